/*
 * tools/zyllayer_usage.cpp
 *    The layer command's usage texts: the full usage (with the operation and option lists on
 *    request) and the usage of one operation, both adapted to the instance's DBMS kind.
 *
 * INTERFACE ROUTINES
 *    lyr_print_usage           - help, or a command line with no argument
 *    lyr_print_operation_usage - after a wrong command line
 *
 * NOTES
 *    Every text is written as one line. A block's last line names -u as optional for the
 *    kinds that may log in without a user (5 and 10) and as required for the others; in the
 *    full usage that line leaves an empty line after it.
 */
#include <cstdio>

#include "common/zylmisc.h"
#include "tools/zyllayer.h"

namespace zyllayer {
namespace {

// Prints the text as data, not as a format, so a percent sign in it comes out as it stands. The
// newline is added here: a text that ends in one of its own leaves an empty line after it.
void line(const char* text)
{
    std::printf("%s\n", text);
}

// The one test behind both forms of the -u option: u_line, add_block and list_block ask it, so a
// further kind that logs in without a user is added here alone. register_block does not ask it.
bool user_optional(int32_t kind)
{
    return kind == 5 || kind == 10;
}

// The block's last line: the optional or the required form, with an empty line after it in the
// full usage.
void u_line(const char* optional, const char* required, int32_t kind, bool full)
{
    // Both forms must be complete lines, since one replaces the other whole. Kind 5 with full set
    // prints the optional form and an empty line; kind 2 without full prints the required form and
    // nothing after it.
    std::printf("%s\n%s", user_optional(kind) ? optional : required, full ? "\n" : "");
}

void add_block(int32_t kind, bool full)
{
    line("zyllayer -o add    -l <table,column> -e <entity_mask> [Spatial_Index]");
    line("                  [{-R <SRID> | [Spatial_Ref_Opts]}] [-M <mininum_id>]");
    line("                  [{-f <init_features,avg_points> | -k <config_keyword>}]");
    line("                  [-E {empty | xmin,ymin,xmax,ymax}] [-t <storage_type>]");
    line("                  [-S <layer_description_str>] [-i <service>]");
    // In this block -u stands one line before the last, so the choice between the two forms is
    // made here and not by u_line.
    line(user_optional(kind)
             ? "                  [-s <server_name] [-D <database>] [-u <DB_User_name>]"
             : "                  [-s <server_name] [-D <database>] -u <DB_User_name>");
    // Both forms are the same text because -u has been printed already; the call serves to end the
    // block with the empty line of the full usage.
    u_line("                  [-p <DB_User_password>] [-q]",
           "                  [-p <DB_User_password>] [-q]", kind, full);
}

// Uses the [Spatial_Index] placeholder but not [Spatial_Ref_Opts]; -G is spelled out in the block
// itself. The operation usage therefore explains just the index table after it.
void alter_block(int32_t kind, bool full)
{
    line("zyllayer -o alter  -l <table,column> [-e <entity_mask>] [-M <minimum_id>]");
    line("                  [-S <layer_description_str>]");
    line("                  [-k <config_keyword>] [-i <service>] [-s <server_name>]");
    line("                  [-D <database>] [Spatial_Index]");
    line("                  [-E {empty | calc | xmin,ymin,xmax,ymax}]");
    line("                  [-G {<projection_ID> | file=<proj_file_name>}]");
    u_line("                  [-u <DB_User_name>] [-p <DB_User_password>] [-N] [-q]",
           "                   -u <DB_User_name> [-p <DB_User_password>] [-N] [-q]", kind, full);
}

// One text serves both grant and revoke, so an option changed here changes in the usage of both.
void grant_block(int32_t kind, bool full)
{
    line("zyllayer -o {grant | revoke} -l <table,column> -U <user>");
    line("                   -A <SELECT,UPDATE,INSERT,DELETE>");
    line("                  [-i <service>] [-s <server_name>] [-D <database>]");
    u_line("                  [-u <DB_User_name>] [-p <DB_User_password>] [-I] [-q]",
           "                   -u <DB_User_name> [-p <DB_User_password>] [-I] [-q]", kind, full);
}

// The last lines of the blocks that name only the connection after their first two lines.
enum class Tail { plain, no_verify };

// A block of its first line, the server and database line, and the u-line of tail.
void short_block(const char* first, Tail tail, int32_t kind, bool full)
{
    // The caller's first line carries the operation, the layer and -i, without a newline at its
    // end. The two lines that follow are the same for each caller, apart from -N, which
    // Tail::no_verify adds.
    line(first);
    line("                  [-s <server_name>] [-D <database>]");
    if (tail == Tail::no_verify)
        u_line("                  [-u <DB_User_name>] [-p <DB_User_password>] [-N] [-q]",
               "                   -u <DB_User_name> [-p <DB_User_password>] [-N] [-q]", kind,
               full);
    else
        u_line("                  [-u <DB_User_name>] [-p <DB_User_password>] [-q]",
               "                   -u <DB_User_name> [-p <DB_User_password>] [-q]", kind, full);
}

// Written out instead of going through short_block because -i shares the second line with the
// server and database, where short_block expects it in the first.
void describe_block(int32_t kind, bool full)
{
    line("zyllayer -o {describe | describe_long} [{-O <owner> | -l <table,column>}]");
    line("                  [-i <service>] [-s <server_name>] [-D <database>]");
    u_line("                  [-u <DB_User_name>] [-p <DB_User_password>] [-q]",
           "                   -u <DB_User_name> [-p <DB_User_password>] [-q]", kind, full);
}

// The operation usage's required form of the list block lacks the ">" after DB_User_name.
void list_block(int32_t kind, bool full)
{
    const char* first = "zyllayer -o list   -l <table,column> -v <shape_id> [-i <service>]";
    // Kind 2 in the full usage and kind 5 in either usage take this path. Kind 2 in the operation
    // usage goes on to the lines below, which need no empty line at their end because full is
    // false there.
    if (full || user_optional(kind)) {
        short_block(first, Tail::plain, kind, full);
        return;
    }
    line(first);
    line("                  [-s <server_name>] [-D <database>]");
    line("                   -u <DB_User_name [-p <DB_User_password>] [-q]");
}

// A delete removes the layer's own tables and its definition: the business table stays, with
// its spatial column set to NULL, which the block says before its u-line.
void delete_block(int32_t kind, bool full)
{
    // short_block cannot print this block: the note on the table has to come between the server
    // line and the u-line.
    line("zyllayer -o delete -l <table,column> [-i <service>]");
    line("                  [-s <server_name>] [-D <database>]");
    line("                  (the table keeps its spatial column, set to NULL)");
    u_line("                  [-u <DB_User_name>] [-p <DB_User_password>] [-N] [-q]",
           "                   -u <DB_User_name> [-p <DB_User_password>] [-N] [-q]", kind, full);
}

void truncate_block(int32_t kind, bool full)
{
    // The one caller that asks for the no_verify tail, so truncate shows -N as delete does, while
    // list, stats and the I/O modes do not.
    short_block("zyllayer -o truncate -l <table,column> [-i <service>]", Tail::no_verify, kind,
                full);
}

void stats_block(int32_t kind, bool full)
{
    short_block("zyllayer -o {stats | si_stats} -l <table,column> [-i <service>]", Tail::plain,
                kind, full);
}

void io_block(int32_t kind, bool full)
{
    short_block("zyllayer -o {load_only_io | normal_io} -l <table,column> [-i <service>]",
                Tail::plain, kind, full);
}

// Takes no full flag: the text is the same in both usages, names -u as required for each kind and
// leaves no empty line after it. In the full usage it comes last, directly before the "Where"
// part.
void register_block(int32_t kind)
{
    line("zyllayer -o register -l <table,column> -e <entity_mask>");
    // Kinds 2 and 7 get the block without the row id column options; the lines around this one are
    // the same for each kind.
    if (kind != 2 && kind != 7)
        line("                  [{-c <row_id_column> -C {ZYL | USER} } | {-C NONE}] ");
    line("                  [Spatial_Index] [-S <layer_description_str>]");
    line("                  [-k <config_keyword>] [-i <service>] [-s <server_name]");
    line("                   -u <DB_User_name> [-p <DB_User_password>] [-D <database>] [-q]");
}

// Explains the placeholder [Spatial_Ref_Opts] that add_block prints. The name has to stay the same
// in both places, or a reader cannot find the definition.
void spatial_ref_options()
{
    line("      [Spatial_Ref_Opts] := [-x <xoffset,yoffset,xyscale>] ");
    line("                            [-z <zoffset,zscale>]  [-m <moffset,mscale>] ");
    line("                            [-G {<projection_ID> | file=<proj_file_name>}] ");
}

// Explains the placeholder [Spatial_Index] named by the add, alter and register blocks. The
// alternatives share one pair of braces, opened on the first line and closed on the last, so a new
// one goes between them with a bar after it.
void spatial_index_table()
{
    line("      [Spatial_Index]    := [-g {<grid_sz0>[,<grid_sz1>[,<grid_sz2>]] |");
    line("                                 GRID,<grid_sz0>[,<grid_sz2>[,<grid_sz2>]] |");
    line("                                 DBTUNE | ");
    line("                                 NONE | ");
    line("                                 RTREE  | ");
    line("                                 FIXED,<sdo_level> | ");
    line("                                 HYBRID,<sdo_level>,<sdo_numtiles>}] ");
}

void operation_list()
{
    line("zyllayer -o { add | alter | grant | revoke | list | delete  |");
    line("              describe | describe_long | truncate | stats | si_stats |");
    line("              load_only_io | normal_io } ");
}

void closing_lines()
{
    line("zyllayer -h");
    // The newline in the text and the one from line() together leave an empty line, which sets off
    // the lists of the long help or ends the output.
    line("zyllayer -?\n");
}

// The names are padded to 14 characters so that the tab after them reaches the same column in each
// row. The loop that prints the table takes its length from the array, so a row can be added
// without changing a count.
constexpr const char* kOperationHelp[] = {
    "\tadd           \tAdd a New Map Layer",
    "\talter         \tModify Map Layer Definitions",
    "\tgrant         \tGrant Access to a Map Layer for a User",
    "\trevoke        \tRevoke Access to a Map Layer for a User",
    "\tdescribe      \tList Map Layer Definitions",
    "\tdescribe_long \tList Map Layer Definition Fields",
    "\tlist          \tList Lists the fields of a Shape Record",
    "\tdelete        \tDelete Entire Map Layer",
    "\ttruncate      \tDelete All Shape Records in the Map Layer",
    "\tstats         \tMap Layer Statistics",
    "\tsi_stats      \tSpatial Index Statistics",
    "\tload_only_io  \tPut the Map Layer in LOAD-ONLY I/O Mode",
    "\tnormal_io     \tPut the Map Layer in NORMAL I/O Mode",
    "\tregister      \tRegister the Map Layer",
};

// Rows that start with blanks in place of an option continue the -g row above them and must stay
// directly below it. The three blanks are as wide as an option and its space, which keeps the
// texts in one column.
constexpr const char* kOptionHelp[] = {
    "\t-o \t\tOperation",
    "\t-A \t\tAccess Privilege",
    "\t-c \t\tPrimary Key column",
    "\t-D \t\tDatabase name",
    "\t-e \t\tEntity Types Allowed (npslaAc3+M)",
    "\t-E \t\tLayer Envelope (calc, empty, xmin,ymin,xmax,ymax)",
    "\t-f \t\tinit_features,avg_points",
    "\t-g \t\tLayer spatial index type and parameters ",
    "\t   \t\tGRID,<grid_sz0,grid_sz1,grid_s2> or ",
    "\t   \t\t<grid_sz0,grid_sz1,grid_s2> -- Create multi-level grid index",
    "\t   \t\t                          grid_sz1, grid_s2 are optional ",
    "\t   \t\tDBTUNE                 -- Use DBTUNE parameters to index",
    "\t   \t\tNONE                   -- No spatial index is created",
    "\t   \t\tRTREE                  -- Create Rtree index ",
    "\t   \t\tFIXED,<level>          -- Create fixed Quadtree index",
    "\t   \t\tHYBRID,<level,n_tiles> -- Create hybrid Quadtree index",
    "\t-G \t\tprojection_ID or file containing projection def. string",
    "\t-i \t\tZYL instance to use",
    "\t-I \t\tInherit grant privilege",
    "\t-k \t\tConfiguration Keyword",
    "\t-l \t\ttable,column",
    "\t-m \t\tmoffset,mscale",
    "\t-M \t\tminimum_id",
    "\t-N \t\tNo Verification",
    "\t-O \t\tOwner of the layer",
    "\t-p \t\tDB User Password",
    "\t-q \t\tQuiet",
    "\t-R \t\tSpatial Reference ID (SRID)",
    "\t-s \t\tServer name",
    "\t-S \t\tMap Layer Description String",
    "\t-t \t\tStorage Types Allowed (N | B | W | Q | S)",
    "\t-u \t\tDB User name",
    "\t-U \t\tUser name",
    "\t-v \t\tShape ID",
    "\t-x \t\txoffset,yoffset,xyscale",
    "\t-z \t\tzoffset,zscale",
    "\t-? \t\tPrint Options",
    "\t-h \t\tPrint Options",
};

// Goes to standard output like the printf calls, so the banner and the text stay in order, also
// when the usage follows a wrong command line.
void banner()
{
    VXS_print_banner(stdout, "", "Layer");
}

}  // namespace

// Needs the kind alone and no parsed settings, so it can be called before there are any. The
// program name appears just in the heading; the blocks spell out zyllayer themselves.
void lyr_print_usage(const char* program, bool long_help, int32_t kind)
{
    banner();
    std::printf("Usage for %s:\n\n", program);
    add_block(kind, true);
    alter_block(kind, true);
    grant_block(kind, true);
    describe_block(kind, true);
    list_block(kind, true);
    delete_block(kind, true);
    truncate_block(kind, true);
    stats_block(kind, true);
    io_block(kind, true);
    register_block(kind);
    line("  Where");
    spatial_ref_options();
    line(" ");
    spatial_index_table();
    closing_lines();
    // The short form ends here, after the closing lines; the two lists are an addition behind a
    // complete usage.
    if (!long_help)
        return;
    line("Operations:");
    for (const char* text : kOperationHelp)
        line(text);
    line("Options:");
    for (const char* text : kOptionHelp)
        line(text);
}

void lyr_print_operation_usage(const LayerSettings& s)
{
    const int32_t kind = s.dbms_kind;
    banner();
    switch (s.operation) {
    case Operation::add:
        // Registering arrives as the add operation with this flag set, so the flag is tested
        // before the add block is printed. The break leaves the switch, which skips the "Where"
        // part but still reaches the closing lines.
        if (s.register_flag) {
            register_block(kind);
            break;
        }
        add_block(kind, false);
        line("  Where");
        spatial_ref_options();
        line(" ");
        spatial_index_table();
        break;
    case Operation::alter:
        alter_block(kind, false);
        line("  Where");
        spatial_index_table();
        break;
    case Operation::grant:
    case Operation::revoke: grant_block(kind, false); break;
    case Operation::describe:
    case Operation::describe_long: describe_block(kind, false); break;
    case Operation::list: list_block(kind, false); break;
    case Operation::del: delete_block(kind, false); break;
    case Operation::truncate: truncate_block(kind, false); break;
    case Operation::stats:
    case Operation::si_stats: stats_block(kind, false); break;
    case Operation::load_only_io:
    case Operation::normal_io: io_block(kind, false); break;
    // Without an operation there is no block to choose, so the user gets the names to pick from.
    // The switch has no default: a value without a case would print just the banner and the
    // closing lines.
    case Operation::none: operation_list(); break;
    }
    closing_lines();
}

}  // namespace zyllayer
