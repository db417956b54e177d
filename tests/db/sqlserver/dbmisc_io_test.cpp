/*
 * tests/db/sqlserver/dbmisc_io_test.cpp
 *    DBMS error mapping and extended error records, without a database.
 *
 *    map:      the result-code table of (SQLSTATE, native number), with the stored numbers
 *    pgstate:  PostgreSQL SQLSTATEs to the pairs of the table, procedure codes in DETAIL
 *    verbose:  the SQLSTATE of a failed connect read from libpq's verbose text
 *    text:     composed message texts (a verbose connect text without its source locations)
 *              and their cut at 511 bytes
 *    records:  recording, appending, copying and clearing VX_ERROR
 *    kinds:    resolution of cursor kinds and the rowset properties of each kind
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbmisc_io.h"

namespace {

// One input pair with the expected result code and the number expected in the record.
struct MapCase {
    const char* sqlstate;
    int32_t native;
    int code;
    int32_t stored; /* native number stored in the record (0: untouched) */
};

TEST(DbmsErrorMap, TableOfSqlstateAndNativeNumber)
{
    // The pair decides, not the number alone: 4060 gives -162 under 42000 but falls through to -51
    // under 08004, where 911 gives -162. With native 0 the leading digits of the SQLSTATE are
    // stored instead, so 57014 stores 57014 and 2BP01 stores 2.
    const MapCase cases[] = {
        {"42000", 208, -37, 0},     {"42000", 3705, -37, 0},   {"42000", 156, -42, 156},
        {"42000", 170, -42, 170},   {"42000", 107, -38, 0},    {"42000", 229, -25, 0},
        {"42000", 262, -25, 0},     {"42000", 4060, -162, 0},  {"42000", 3728, -64, 0},
        {"42000", 8180, -296, 0},   {"42000", 1222, -49, 0},   {"42000", 9999, -51, 9999},
        {"42S22", 207, -38, 0},     {"42S22", 4924, -38, 0},   {"42S22", 9999, -51, 9999},
        {"42S11", 1, -63, 0},       {"42S12", 1, -64, 0},      {"HY000", 2727, -64, 0},
        {"42S02", 1, -37, 0},       {"22018", 409, -296, 0},   {"08004", 911, -162, 0},
        {"08004", 4060, -51, 4060}, {"42S01", 2714, -62, 0},   {"23000", 2627, -51, 2627},
        {"57014", 0, -51, 57014},   {"2BP01", 0, -51, 2},
    };
    for (const auto& c : cases) {
        // A fresh zeroed record for each row. An expected 0 then shows that the mapper left native
        // alone, which a number kept from the previous row would hide.
        DB_DBMS_ERROR rec{};
        EXPECT_EQ(db_map_dbms_to_zyl_error(c.sqlstate, c.native, &rec), c.code)
            << c.sqlstate << " " << c.native;
        EXPECT_EQ(rec.native, c.stored) << c.sqlstate << " " << c.native;
    }
}

// Covers both stages: ss_state and native are the translated pair, code is the result after that
// pair has gone through the table.
struct PgCase {
    const char* pg_state;
    const char* detail;
    const char* ss_state;
    int32_t native;
    int code;
};

TEST(DbmsErrorMap, PostgresStatesGiveThePairsOfTheTable)
{
    // For P0001 the DETAIL text supplies the number: "50171" is taken as it is, while "no code"
    // falls back to 50000. A state without a counterpart, such as 22012, passes through unchanged
    // with native 0.
    const PgCase cases[] = {
        {"42P01", nullptr, "42S02", 208, -37},   {"42703", nullptr, "42S22", 207, -38},
        {"42601", nullptr, "42000", 156, -42},   {"42501", nullptr, "42000", 229, -25},
        {"3D000", nullptr, "42000", 4060, -162}, {"42P07", nullptr, "42S01", 2714, -62},
        {"55P03", nullptr, "42000", 1222, -49},  {"23505", nullptr, "23000", 2627, -51},
        {"40P01", nullptr, "40001", 1205, -51},  {"42P16", nullptr, "42000", 1779, -51},
        {"28P01", nullptr, "28000", 18456, -51}, {"28000", nullptr, "28000", 18456, -51},
        {"57P03", nullptr, "08004", 921, -51},   {"42704", nullptr, "42000", 3728, -64},
        {"P0001", "50171", "42000", 50171, -51}, {"P0001", "no code", "42000", 50000, -51},
        {"22012", nullptr, "22012", 0, -51},     {"42701", nullptr, "42S21", 2705, -51},
        {"22003", nullptr, "22003", 8115, -51},  {"22P02", nullptr, "22018", 245, -51},
    };
    for (const auto& c : cases) {
        // Room for the five characters of a SQLSTATE and the terminator.
        char ss[6];
        // A start value that no row expects, so a call that failed to write native would be
        // noticed, even in the row that expects 0.
        int32_t native = -7;
        db_map_pg_sqlstate(c.pg_state, c.detail, ss, &native);
        EXPECT_STREQ(ss, c.ss_state) << c.pg_state;
        EXPECT_EQ(native, c.native) << c.pg_state;
        DB_DBMS_ERROR rec{};
        EXPECT_EQ(db_pq_error_to_dbms(c.pg_state, "m", c.detail, &rec), c.code) << c.pg_state;
        // The table lookup alone leaves native at 0 for pairs such as 42S01 with 2714. The full
        // path must still put a number in the record for those states.
        EXPECT_NE(rec.native, 0) << c.pg_state;
    }
}

TEST(DbmsErrorMap, StatementKindRefinesTheMeaning)
{
    // One SQLSTATE can cover several kinds of object, and the statement text tells them apart.
    // 42P07 becomes -63 with 1913 for an index but stays -62 with 2714 for a table. Letter case,
    // leading blanks and double blanks must not matter, and "CREATE INDEXES" must not match as
    // INDEX.
    struct Case {
        const char* pg_state;
        const char* statement;
        int code;
        int32_t native;
    } cases[] = {
        {"42P07", "CREATE INDEX ix on u.t (a) ", -63, 1913},
        {"42P07", " create  unique index ix on u.t (a)", -63, 1913},
        {"42P07", "CREATE TABLE u.t (a integer)", -62, 2714},
        {"42P07", "CREATE INDEXES", -62, 2714},
        {"42704", "DROP TRIGGER tr ON u.t", -37, 3701},
        {"42704", "DROP INDEX u.ix", -64, 3728},
        {"42704", "ALTER TABLE u.t DROP CONSTRAINT c", -64, 3728},
        {"42883", "DROP FUNCTION u.i7_get_ids(integer, integer)", -37, 3701},
        {"42883", "SELECT * FROM u.f()", -51, 2812},
    };
    for (const auto& c : cases) {
        DB_DBMS_ERROR rec{};
        // Refinement is a second step: it takes the code from the first mapping and corrects the
        // native number in the same record. For DROP TRIGGER, -64 with 3728 turns into -37 with
        // 3701.
        const int code = db_pq_error_to_dbms(c.pg_state, "m", nullptr, &rec);
        EXPECT_EQ(db_refine_statement_error(c.statement, code, &rec), c.code) << c.statement;
        EXPECT_EQ(rec.native, c.native) << c.statement;
    }
}

TEST(DbmsErrorMap, UnmappedStateStoresItsLeadingDigits)
{
    DB_DBMS_ERROR rec{};
    EXPECT_EQ(db_pq_error_to_dbms("22012", "division by zero", nullptr, &rec), -51);
    EXPECT_EQ(rec.native, 22012);
    // The record still holds 22012 from the call above, so this also shows that an empty state
    // overwrites the old number.
    EXPECT_EQ(db_pq_error_to_dbms("", "client-side failure", nullptr, &rec), -51);
    EXPECT_EQ(rec.native, -1); /* a failure never reads as "no error" */
}

TEST(DbmsErrorVerbose, SqlstateReadFromLayoutNotWords)
{
    char state[6];
    // The code is found by its position after a colon and two blanks and before the next colon.
    // The earlier colons and the port number 5432 must not be taken for it.
    db_sqlstate_from_verbose_text(
        "connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  28P01: password "
        "authentication failed for user \"bob\"\n",
        state);
    EXPECT_STREQ(state, "28P01");
    // A localized severity word must make no difference, because the server translates it
    // according to its message language.
    db_sqlstate_from_verbose_text("SCHWERWIEGEND:  3D000: Datenbank existiert nicht", state);
    EXPECT_STREQ(state, "3D000");
    // There is a colon here but no code after it. state still holds "3D000" from the previous
    // call, so the function has to write the empty string itself.
    db_sqlstate_from_verbose_text("could not connect to server: Connection refused", state);
    EXPECT_STREQ(state, "");
    db_sqlstate_from_verbose_text("FATAL:  28p01: lower case is no code", state);
    EXPECT_STREQ(state, "");
    // A null text is accepted and handled like one without a code.
    db_sqlstate_from_verbose_text(nullptr, state);
    EXPECT_STREQ(state, "");
}

TEST(DbmsErrorText, CarriesMessageStateAndDetail)
{
    DB_DBMS_ERROR rec{};
    db_pq_error_to_dbms("42P01", "relation \"x\" does not exist", nullptr, &rec);
    EXPECT_STREQ(rec.text, "PostgreSQL: relation \"x\" does not exist (SQLSTATE 42P01)");
    // A DETAIL that is ordinary text goes on a line of its own after the SQLSTATE. The record is
    // reused, so the new text must replace the old one completely.
    db_pq_error_to_dbms("23505", "duplicate key", "Key (id)=(1) already exists.", &rec);
    EXPECT_STREQ(rec.text,
                 "PostgreSQL: duplicate key (SQLSTATE 23505)\nKey (id)=(1) already exists.");
    /* the procedure's code in DETAIL is the native number, not text */
    db_pq_error_to_dbms("P0001", "Version V already exists.", "50177", &rec);
    EXPECT_STREQ(rec.text, "PostgreSQL: Version V already exists. (SQLSTATE P0001)");
    EXPECT_EQ(rec.native, 50177);
}

TEST(DbmsErrorText, AVerboseConnectTextLosesItsSourceLocations)
{
    DB_DBMS_ERROR rec{};
    // Both the LOCATION line and the line break before it must go, so that the SQLSTATE suffix
    // follows the message on the same line.
    const char* one = "connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  3D000: "
                      "database \"x\" does not exist\nLOCATION:  InitPostgres, postinit.c:948\n";
    db_pq_error_to_dbms("3D000", one, nullptr, &rec);
    EXPECT_EQ(rec.native, 4060);
    EXPECT_STREQ(rec.text, "PostgreSQL: connection to server at \"127.0.0.1\", port 5432 failed: "
                           "FATAL:  3D000: database \"x\" does not exist (SQLSTATE 3D000)");
    /* every host tried keeps its line */
    const char* two = "connection to server at \"a\" failed: FATAL:  28P01: refused\n"
                      "LOCATION:  auth_failed, auth.c:334\n"
                      "connection to server at \"b\" failed: FATAL:  28P01: refused\n"
                      "LOCATION:  auth_failed, auth.c:334\n";
    // LOCATION lines are removed in the middle as well as at the end, while the line break between
    // the two hosts stays.
    db_pq_error_to_dbms("28P01", two, nullptr, &rec);
    EXPECT_STREQ(rec.text, "PostgreSQL: connection to server at \"a\" failed: FATAL:  28P01: "
                           "refused\nconnection to server at \"b\" failed: FATAL:  28P01: "
                           "refused (SQLSTATE 28P01)");
}

TEST(DbmsErrorText, LongTextIsCutWithoutSplittingACharacter)
{
    // The prefix "PostgreSQL: " takes 12 bytes, so offset 498 of the message is offset 510 of the
    // text. A plain cut at 511 bytes would keep the first byte of the two-byte character and lose
    // the second, leaving invalid UTF-8. The cut therefore moves back to 510.
    std::string msg(600, 'a');
    msg.replace(498, 2, "\xc3\xa9"); /* é at bytes 510 and 511 of the text */
    DB_DBMS_ERROR rec{};
    db_pq_error_to_dbms("XX000", msg.c_str(), nullptr, &rec);
    EXPECT_LE(std::strlen(rec.text), 511u);
    EXPECT_EQ(std::strlen(rec.text), 510u); /* cut before the é, not inside it */
}

TEST(ExtendedError, RecordAppendCopyClear)
{
    DB_CONTEXT ctx{};
    DB_STREAM stream{};
    DB_DBMS_ERROR rec{};
    rec.native = 208;
    std::strcpy(rec.text, "PostgreSQL: missing");
    // The record carries no result code, so the context gets the general -51 and the native number
    // goes to ext_error. The pair 42000 and 208 would map to -37, but that lookup is not part of
    // this call.
    db_ctx_set_dbms_error(&ctx, rec);
    EXPECT_EQ(ctx.error.zyl_error, -51);
    EXPECT_EQ(ctx.error.ext_error, 208);
    EXPECT_STREQ(ctx.error.err_msg1, "PostgreSQL: missing");
    // The added text is put in parentheses directly after the message, without a blank.
    db_ctx_append_error_text(&ctx, "table t");
    EXPECT_STREQ(DB_instance_get_xerr(&ctx).err_msg1, "PostgreSQL: missing(table t)");
    // The copy has to come before the context is cleared below, since the stream takes its error
    // from there.
    db_stream_copy_ctx_error(&ctx, &stream);
    EXPECT_EQ(DB_stream_get_xerr(&stream).ext_error, 208);
    DB_instance_clear_xerr(&ctx);
    EXPECT_EQ(ctx.error.zyl_error, 0);
    EXPECT_STREQ(ctx.error.err_msg1, "");
    // The context was cleared just above, so the 208 checked next can come only from this call.
    db_set_dbms_error(&ctx, nullptr, rec); /* no stream: the connection */
    EXPECT_EQ(ctx.error.ext_error, 208);
    DB_stream_clear_xerr(&stream);
    // Clearing a null stream must be harmless.
    DB_stream_clear_xerr(nullptr);
    EXPECT_EQ(stream.error.ext_error, 0);
}

TEST(ExtendedError, AppendStopsAtTheFieldsEnd)
{
    DB_CONTEXT ctx{};
    // 500 bytes are in place and the addition is 102 with its parentheses, 602 in total. Only 11
    // of the added bytes fit below the limit of 511, and the string must still end in a
    // terminator.
    std::memset(ctx.error.err_msg1, 'x', 500);
    ctx.error.err_msg1[500] = '\0';
    db_ctx_append_error_text(&ctx, std::string(100, 'y').c_str());
    EXPECT_EQ(std::strlen(ctx.error.err_msg1), 511u);
}

TEST(CursorKinds, ResolutionWithoutAndWithStream)
{
    DB_CONTEXT ctx{};
    // Kind 1 is kept while default_cursor_count is below this limit. At 2 it falls back to kind 2
    // without a stream and to kind 0 with one.
    ctx.pooled_cursor_limit = 2;
    DB_STREAM stream{};
    // With a stream, the operation mode counts too: modes 0 and 3 keep kind 1, modes 1 and 2 turn
    // it into 0. Inputs 4, 9 and -3 resolve to 0. Kinds 5 and 6 stay as they are even with a count
    // of 9, far above the limit.
    struct Case {
        int32_t in;
        int32_t count;
        DB_STREAM* stream;
        int32_t mode;
        int32_t out;
    } cases[] = {
        {1, 0, nullptr, 0, 1}, {1, 2, nullptr, 0, 2}, {1, 1, &stream, 0, 1},
        {1, 1, &stream, 3, 1}, {1, 1, &stream, 1, 0}, {1, 1, &stream, 2, 0},
        {1, 2, &stream, 0, 0}, {4, 0, nullptr, 0, 0}, {9, 0, nullptr, 0, 0},
        {-3, 0, nullptr, 0, 0}, {5, 9, nullptr, 0, 5}, {6, 9, nullptr, 0, 6},
        {7, 0, nullptr, 0, 7}, {2, 0, nullptr, 0, 2}, {3, 0, nullptr, 0, 3},
    };
    for (const auto& c : cases) {
        // The context and stream are shared by the rows, so both inputs are set again on each
        // pass.
        ctx.default_cursor_count = c.count;
        stream.operation_mode = c.mode;
        // The call replaces the kind in place. Working on a copy keeps the input for the failure
        // message.
        int32_t kind = c.in;
        db_resolve_cursor_kind(&ctx, c.stream, &kind);
        EXPECT_EQ(kind, c.out) << c.in << " count " << c.count << " mode " << c.mode;
    }
}

TEST(CursorKinds, EveryKindKeepsItsRowsetAcrossCommits)
{
    // The range includes 4, which db_resolve_cursor_kind would have turned into 0, so the property
    // function has to cope with unresolved kinds as well. It must also accept null for its first
    // two arguments.
    for (int32_t kind = 0; kind <= 8; ++kind) {
        DbRowsetProperties props;
        EXPECT_EQ(db_cursor_set_properties(nullptr, nullptr, &props, kind), 0);
        EXPECT_TRUE(props.commit_preserve) << kind;
        EXPECT_FALSE(props.row_change) << kind;
    }
}

TEST(CursorKinds, PropertySetsMakeAnUpdatableRowset)
{
    const DBPROP updatable[] = {
        {DBPROP_UPDATABILITY, DBPROPOPTIONS_REQUIRED, 3},
        {DBPROP_IRowsetChange, DBPROPOPTIONS_REQUIRED, 1},
        {DBPROP_IRowsetUpdate, DBPROPOPTIONS_REQUIRED, 1},
        {DBPROP_OWNINSERT, DBPROPOPTIONS_REQUIRED, 0},
    };
    // The set holds a pointer to the array and its length, so the 4 must be kept in step with the
    // entries above.
    const DBPROPSET set = {updatable, 4};
    DbRowsetProperties props;
    db_apply_property_sets(&props, 1, &set);
    EXPECT_TRUE(props.row_change);
    EXPECT_TRUE(props.row_update);
    // None of the four properties asks for the rowset to survive a commit, so this stays false,
    // unlike the result of db_cursor_set_properties in the test above.
    EXPECT_FALSE(props.commit_preserve);
}

}  // namespace
