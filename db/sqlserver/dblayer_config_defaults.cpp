/*
 * db/sqlserver/dblayer_config_defaults.cpp
 *    Built-in DBTUNE keywords: default rows, presence, completeness and cluster candidates.
 *
 * INTERFACE ROUTINES
 *    db_dbtune_builtin_keyword, db_dbtune_builtin_name, db_dbtune_default_rows,
 *    db_dbtune_default_value, db_dbtune_mark_present, db_dbtune_load_candidates,
 *    db_dbtune_load_finish, db_dbtune_presence_for_keyword, db_dbtune_insert_defaults,
 *    S_insert_dbtuneTab_defaults_data - see dblayer_config_defaults.h
 *
 * NOTES
 *    A table may have one clustered index. A candidate gives one index of a table the
 *    clustered default unless the keyword already makes another index of that table
 *    clustered; the other cluster parameters of each candidate are listed with it.
 */
#include "db/sqlserver/dblayer_config_defaults.h"

#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "common/zylmisc.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dblayer_config_table.h"

namespace {

// Works out which rows the built-in DBTUNE keywords lack and supplies defaults for them, choosing
// the cluster defaults from the values already there. The Spec lists are expanded once into a row
// table whose row numbers index the present flags, while positions in the candidate list index the
// candidate flags. A file load marks rows and sets candidates keyword by keyword, then
// db_dbtune_load_finish settles completeness; a migration does all of this for one keyword in
// db_dbtune_presence_for_keyword. db_dbtune_insert_defaults runs last and only reads the results.
// The functions here set flags but never reset them, so the record must be zero before the first
// step.
constexpr const char* kKeywords[DB_DBTUNE_BUILTIN_COUNT] = {
    "DEFAULTS", "LOGFILE_DEFAULTS", "NETWORK_DEFAULTS", "NETWORK_DEFAULTS::NETWORK",
    "NETWORK_DEFAULTS::DESC", "DATA_DICTIONARY"};

// One cluster parameter whose missing row may default to "1". keyword is a DbBuiltinKeyword value,
// and the entry's position in candidates() is its index in DB_DBTUNE_PRESENCE.candidate.
struct Candidate {
    int keyword;
    const char* name;
    std::vector<const char*> others;      /* their value 1 clears the candidate */
    std::vector<const char*> old_others;  /* the same under earlier names (file loads only) */
};

// Built on first use and kept for the process. The order is the layout of the candidate array:
// DEFAULTS 0 to 3, LOGFILE_DEFAULTS 4, NETWORK_DEFAULTS 5 to 8, NETWORK_DEFAULTS::NETWORK 9 to 11,
// NETWORK_DEFAULTS::DESC 12 to 14. The loops below index that fixed array up to the size of this
// list, so a new entry needs a larger DB_DBTUNE_CANDIDATE_COUNT too.
const std::vector<Candidate>& candidates() {
    static const std::vector<Candidate> list = [] {
        std::vector<Candidate> c;
        for (int kw : {DB_KW_DEFAULTS, DB_KW_LOGFILE_DEFAULTS, DB_KW_NETWORK_DEFAULTS,
                       DB_KW_NETWORK_NETWORK, DB_KW_NETWORK_DESC}) {
            if (kw == DB_KW_LOGFILE_DEFAULTS) {
                c.push_back({kw, "LD_CLUSTER_ROWID", {"LD_CLUSTER_ALL", "LD_CLUSTER_DATA_ID"},
                             {"LD_IX1_CLUSTER"}});
            } else if (kw == DB_KW_DEFAULTS || kw == DB_KW_NETWORK_DEFAULTS) {
                c.push_back({kw, "B_CLUSTER_SHAPE", {"B_CLUSTER_USER", "B_CLUSTER_ROWID"}, {}});
                c.push_back({kw, "S_CLUSTER_ALL", {"S_CLUSTER_SP_FID"}, {"S_IX2_CLUSTER"}});
                c.push_back({kw, "A_CLUSTER_SHAPE",
                             {"A_CLUSTER_ROWID", "A_CLUSTER_USER", "A_CLUSTER_STATEID"}, {}});
                c.push_back({kw, "D_CLUSTER_DELETED_AT", {"D_CLUSTER_ALL"}, {"D_IX1_CLUSTER"}});
            } else {
                // The two sub-keywords have no B_CLUSTER_SHAPE or A_CLUSTER_SHAPE row, so the
                // ROWID parameter is the candidate here instead of one of the others.
                c.push_back({kw, "B_CLUSTER_ROWID", {"B_CLUSTER_USER"}, {}});
                c.push_back({kw, "A_CLUSTER_ROWID", {"A_CLUSTER_USER", "A_CLUSTER_STATEID"}, {}});
                c.push_back({kw, "D_CLUSTER_DELETED_AT", {"D_CLUSTER_ALL"}, {"D_IX1_CLUSTER"}});
            }
        }
        return c;
    }();
    return list;
}

// Compares names with case, unlike row_index, so the spelling in a Spec list and in candidates()
// must be identical.
int candidate_of(int keyword, const char* name) {
    const auto& c = candidates();
    for (size_t i = 0; i < c.size(); ++i) {
        if (c[i].keyword == keyword && std::strcmp(c[i].name, name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// Parameter lists of the keywords. cluster: '0' or '1' fixes a cluster default, 'C' makes the
// parameter the keyword's candidate for its table.
struct Spec {
    const char* name;
    char cluster;
};

// The order matters beyond the insertion order: row_table reuses elements 1 to 33 for
// NETWORK_DEFAULTS. A row added or moved in that range changes both keywords and the bounds of the
// slice.
constexpr Spec kDefaultsRows[] = {
    {"UI_TEXT", 0}, {"B_STORAGE", 0}, {"B_INDEX_SHAPE", 0}, {"B_INDEX_ROWID", 0},
    {"B_INDEX_USER", 0}, {"B_CLUSTER_SHAPE", 'C'}, {"B_CLUSTER_USER", '0'},
    {"B_CLUSTER_ROWID", '0'}, {"B_TEXT_IN_ROW", 0}, {"F_STORAGE", 0}, {"F_INDEX_FID", 0},
    {"F_INDEX_AREA", 0}, {"F_INDEX_LEN", 0}, {"F_CLUSTER_FID", '1'}, {"F_TEXT_IN_ROW", 0},
    {"S_STORAGE", 0}, {"S_INDEX_SP_FID", 0}, {"S_INDEX_ALL", 0}, {"S_CLUSTER_SP_FID", '0'},
    {"S_CLUSTER_ALL", 'C'}, {"A_STORAGE", 0}, {"A_INDEX_ROWID", 0}, {"A_INDEX_USER", 0},
    {"A_INDEX_SHAPE", 0}, {"A_INDEX_STATEID", 0}, {"A_CLUSTER_SHAPE", 'C'},
    {"A_CLUSTER_USER", '0'}, {"A_CLUSTER_ROWID", '0'}, {"A_CLUSTER_STATEID", '0'},
    {"D_STORAGE", 0}, {"D_INDEX_DELETED_AT", 0}, {"D_INDEX_ALL", 0}, {"D_CLUSTER_ALL", '0'},
    {"D_CLUSTER_DELETED_AT", 'C'}, {"RAS_STORAGE", 0}, {"RAS_CLUSTER_ID", '1'},
    {"RAS_INDEX_ID", 0}, {"BND_STORAGE", 0}, {"BND_CLUSTER_COMPOSITE", '0'},
    {"BND_INDEX_COMPOSITE", 0}, {"BND_CLUSTER_ID", '0'}, {"BND_INDEX_ID", 0}, {"AUX_STORAGE", 0},
    {"AUX_CLUSTER_COMPOSITE", '1'}, {"AUX_INDEX_COMPOSITE", 0}, {"BLK_STORAGE", 0},
    {"BLK_CLUSTER_COMPOSITE", '1'}, {"BLK_INDEX_COMPOSITE", 0}, {"NUM_DEFAULT_CURSORS", 0}};
constexpr Spec kLogfileRows[] = {
    {"UI_TEXT", 0}, {"LF_STORAGE", 0}, {"LD_STORAGE", 0}, {"LD_INDEX_ALL", 0},
    {"LD_INDEX_DATA_ID", 0}, {"LD_INDEX_ROWID", 0}, {"LD_CLUSTER_ROWID", 'C'},
    {"LD_CLUSTER_ALL", '0'}, {"LD_CLUSTER_DATA_ID", '0'}, {"LF_INDEX_DATA_ID", 0},
    {"LF_INDEX_ID", 0}, {"LF_INDEX_NAME", 0}, {"LF_CLUSTER_DATA_ID", '0'},
    {"LF_CLUSTER_ID", '0'}, {"LF_CLUSTER_NAME", '0'}};
constexpr Spec kNetworkSubRows[] = {
    {"B_STORAGE", 0}, {"B_INDEX_ROWID", 0}, {"B_INDEX_USER", 0}, {"B_CLUSTER_USER", '0'},
    {"B_CLUSTER_ROWID", 'C'}, {"B_TEXT_IN_ROW", 0}, {"A_STORAGE", 0}, {"A_INDEX_ROWID", 0},
    {"A_INDEX_USER", 0}, {"A_INDEX_STATEID", 0}, {"A_CLUSTER_USER", '0'},
    {"A_CLUSTER_ROWID", 'C'}, {"A_CLUSTER_STATEID", '0'}, {"D_STORAGE", 0},
    {"D_INDEX_DELETED_AT", 0}, {"D_INDEX_ALL", 0}, {"D_CLUSTER_ALL", '0'},
    {"D_CLUSTER_DELETED_AT", 'C'}};
// No row is marked 'C', so the cluster defaults of this keyword are fixed at "0" and do not depend
// on the candidate flags.
constexpr Spec kDataDictionaryRows[] = {
    {"B_STORAGE", 0}, {"B_INDEX_ROWID", 0}, {"B_INDEX_USER", 0}, {"B_CLUSTER_USER", '0'},
    {"B_CLUSTER_ROWID", '0'}, {"STATE_LINEAGES_TABLE", 0}, {"STATE_LINEAGES_INDEX", 0},
    {"STATES_TABLE", 0}, {"STATES_INDEX", 0}, {"VERSIONS_TABLE", 0}, {"VERSIONS_INDEX", 0},
    {"MVTABLES_MODIFIED_TABLE", 0}, {"MVTABLES_MODIFIED_INDEX", 0}};

// 49 + 15 + 2 + 33 + 18 + 18 + 13 = 148, the size of the row array and of the present flags. Only
// the lengths are checked here; a changed order still compiles.
static_assert(std::size(kDefaultsRows) == 49 && std::size(kLogfileRows) == 15 &&
                  std::size(kNetworkSubRows) == 18 && std::size(kDataDictionaryRows) == 13,
              "2 + 33 rows of NETWORK_DEFAULTS make 148 with these");

struct RowTable {
    DbtuneDefaultRow rows[DB_DBTUNE_DEFAULT_ROW_COUNT];
    int count = 0;

    // Appends the specs in order under keyword kw. The count test keeps the writes inside the
    // array; specs beyond its end would be dropped without a message.
    void add(int kw, const Spec* begin, const Spec* end) {
        for (const Spec* s = begin; s != end && count < DB_DBTUNE_DEFAULT_ROW_COUNT; ++s) {
            // A 'C' spec needs an entry in candidates() for the same keyword. Without one it gets
            // candidate -1 and no fixed value, and db_dbtune_default_value would then treat it by
            // the rules for plain names.
            rows[count++] = DbtuneDefaultRow{kw, s->name,
                                             s->cluster == 'C' ? candidate_of(kw, s->name) : -1,
                                             s->cluster == '0' ? "0" : s->cluster == '1' ? "1"
                                                                                         : nullptr};
        }
    }
};

// The calls run in the order of DbBuiltinKeyword, and the resulting row numbers are shared with
// DB_DBTUNE_PRESENCE.present. Changing the order of the calls moves the flags of the later
// keywords.
const RowTable& row_table() {
    static const RowTable table = [] {
        static constexpr Spec kNetworkHead[] = {{"UI_NETWORK_TEXT", 0}, {"COMMENT", 0}};
        RowTable t;
        t.add(DB_KW_DEFAULTS, std::begin(kDefaultsRows), std::end(kDefaultsRows));
        t.add(DB_KW_LOGFILE_DEFAULTS, std::begin(kLogfileRows), std::end(kLogfileRows));
        // These two take rows 64 and 65, so B_STORAGE of NETWORK_DEFAULTS, the first row of the
        // slice, is row 66.
        t.add(DB_KW_NETWORK_DEFAULTS, std::begin(kNetworkHead), std::end(kNetworkHead));
        // the rows of DEFAULTS from B_STORAGE to D_CLUSTER_DELETED_AT
        t.add(DB_KW_NETWORK_DEFAULTS, std::begin(kDefaultsRows) + 1, std::begin(kDefaultsRows) + 34);
        t.add(DB_KW_NETWORK_NETWORK, std::begin(kNetworkSubRows), std::end(kNetworkSubRows));
        t.add(DB_KW_NETWORK_DESC, std::begin(kNetworkSubRows), std::end(kNetworkSubRows));
        t.add(DB_KW_DATA_DICTIONARY, std::begin(kDataDictionaryRows), std::end(kDataDictionaryRows));
        return t;
    }();
    return table;
}

// The keyword is part of the search because the same parameter name occurs under several keywords:
// B_STORAGE is row 1 for DEFAULTS and row 66 for NETWORK_DEFAULTS.
int row_index(int keyword, const char* name) {
    const DbtuneDefaultRow* rows = row_table().rows;
    for (int i = 0; i < DB_DBTUNE_DEFAULT_ROW_COUNT; ++i) {
        if (rows[i].keyword == keyword && db_dbtune_iequal(rows[i].name, name))
            return i;
    }
    return -1;
}

bool ends_with(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The cluster value of name in records: -1 when the records have no such field.
int16_t cluster_value(const DbtuneRecords& records, const char* name) {
    const DbtuneParam* p = db_dbtune_find_param(name);
    // Guards the cast below: only a 16-bit field may be read through an int16_t pointer.
    if (p == nullptr || p->type != DbtuneFieldType::kInt16)
        return -1;
    const void* field = db_dbtune_field(records, *p);
    return field == nullptr ? -1 : *static_cast<const int16_t*>(field);
}

// False for an empty list, so a candidate without earlier names is not held back by that test.
// Values of 0 and the -1 of a missing field count alike as not clustered.
bool any_is_one(const DbtuneRecords& records, const std::vector<const char*>& names) {
    for (const char* n : names) {
        if (cluster_value(records, n) == 1)
            return true;
    }
    return false;
}

bool is_present(const DB_DBTUNE_PRESENCE& presence, int keyword, const char* name) {
    int i = row_index(keyword, name);
    return i >= 0 && presence.present[i] != 0;
}

// Sets apart the two sizes that a file load may lack while its keyword still counts as complete.
bool text_in_row(const char* name) {
    return std::strcmp(name, "B_TEXT_IN_ROW") == 0 || std::strcmp(name, "F_TEXT_IN_ROW") == 0;
}

}  // namespace

// The position in kKeywords is the DbBuiltinKeyword value, so that array and the enum must keep
// the same order.
int db_dbtune_builtin_keyword(const char* name) {
    for (int k = 0; k < DB_DBTUNE_BUILTIN_COUNT; ++k) {
        if (db_dbtune_iequal(kKeywords[k], name))
            return k;
    }
    return -1;
}

const char* db_dbtune_builtin_name(int keyword) {
    return keyword >= 0 && keyword < DB_DBTUNE_BUILTIN_COUNT ? kKeywords[keyword] : nullptr;
}

const DbtuneDefaultRow* db_dbtune_default_rows() {
    return row_table().rows;
}

// The candidate and the fixed value are tried before the name, which leaves the name rules to rows
// that are not cluster parameters. A name that matches no rule gets the COMMENT text, so a new
// kind of parameter needs its own test above that last return.
std::string db_dbtune_default_value(const DbtuneDefaultRow& row, const DB_DBTUNE_PRESENCE& presence) {
    if (row.candidate >= 0)
        return presence.candidate[row.candidate] != 0 ? "1" : "0";
    if (row.fixed != nullptr)
        return row.fixed;
    const std::string name = row.name;
    if (name == "UI_TEXT" || ends_with(name, "_STORAGE") || ends_with(name, "_TABLE"))
        return "";
    // Has to stand before the general _INDEX test, which also matches these three names and would
    // return the spelling with blanks around the equals sign.
    if (name == "LF_INDEX_ID" || name == "LF_INDEX_DATA_ID" || name == "LF_INDEX_NAME")
        return "WITH (fillfactor=75)";
    if (name.find("_INDEX") != std::string::npos)
        return "WITH (fillfactor = 75)";
    if (text_in_row(row.name))
        return "256";
    if (name == "NUM_DEFAULT_CURSORS")
        return "-1";
    if (name == "UI_NETWORK_TEXT")
        return "The network default configuration";
    return "The base system initialization parameters for NETWORK_DEFAULTS";  // COMMENT
}

// A name outside the keyword's set is ignored, and marking a name twice has no further effect.
void db_dbtune_mark_present(DB_DBTUNE_PRESENCE* presence, int keyword, const char* name) {
    int i = row_index(keyword, name);
    if (i >= 0)
        presence->present[i] = 1;
}

// Needs records to hold the values of this keyword alone. For DEFAULTS with S_CLUSTER_SP_FID = 1,
// candidate 1 (S_CLUSTER_ALL) stays 0, so a missing S_CLUSTER_ALL row is later written as "0";
// with S_CLUSTER_SP_FID = 0 and no S_IX2_CLUSTER of 1 it is written as "1".
void db_dbtune_load_candidates(DB_DBTUNE_PRESENCE* presence, int keyword,
                               const DbtuneRecords& records) {
    const auto& c = candidates();
    for (size_t j = 0; j < c.size(); ++j) {
        if (c[j].keyword == keyword && !any_is_one(records, c[j].others) &&
            !any_is_one(records, c[j].old_others))
            presence->candidate[j] = 1;
    }
}

// Must follow the last db_dbtune_mark_present, since it judges by the present flags alone.
// complete is filled here and needs no preparation by the caller.
void db_dbtune_load_finish(DB_DBTUNE_PRESENCE* presence, int complete[DB_DBTUNE_BUILTIN_COUNT]) {
    const DbtuneDefaultRow* rows = db_dbtune_default_rows();
    for (int k = 0; k < DB_DBTUNE_BUILTIN_COUNT; ++k)
        complete[k] = 1;
    for (int i = 0; i < DB_DBTUNE_DEFAULT_ROW_COUNT; ++i) {
        // One missing row is enough to make the keyword incomplete. If only B_TEXT_IN_ROW is
        // missing, DEFAULTS stays complete and that row is not inserted; if B_STORAGE is missing
        // as well, both are.
        if (presence->present[i] == 0 && !text_in_row(rows[i].name))
            complete[rows[i].keyword] = 0;
    }
    const auto& c = candidates();
    for (size_t j = 0; j < c.size(); ++j) {
        // A complete keyword gets no default rows, so its candidates would not be read.
        if (complete[c[j].keyword])
            continue;
        // Covers keywords that the load did not write at all, for which db_dbtune_load_candidates
        // had no records to look at. With none of the table's cluster parameters present, the
        // candidate becomes the clustered index.
        bool any = is_present(*presence, c[j].keyword, c[j].name);
        for (const char* other : c[j].others)
            any = any || is_present(*presence, c[j].keyword, other);
        if (!any)
            presence->candidate[j] = 1;
    }
}

bool db_dbtune_presence_for_keyword(DB_DBTUNE_PRESENCE* presence, int keyword,
                                    const std::set<std::string>& params,
                                    const DbtuneRecords& records) {
    const DbtuneDefaultRow* rows = db_dbtune_default_rows();
    bool complete = true;
    for (int i = 0; i < DB_DBTUNE_DEFAULT_ROW_COUNT; ++i) {
        if (rows[i].keyword != keyword)
            continue;
        // The set is searched with case, so params must hold the names in upper case, as the row
        // table spells them.
        if (params.count(rows[i].name) != 0)
            presence->present[i] = 1;
        else
            complete = false;
    }
    const auto& c = candidates();
    for (size_t j = 0; j < c.size(); ++j) {
        // The earlier names are not consulted on this path. A candidate whose parameter exists
        // keeps the flag 0, which is harmless because its row is present and will not be inserted.
        if (c[j].keyword == keyword && params.count(c[j].name) == 0 &&
            !any_is_one(records, c[j].others))
            presence->candidate[j] = 1;
    }
    // Replaces the result of the loop above: a missing STATES_TABLE alone leaves the keyword
    // complete. Its present flag is still 0, though, so if one of the five B_ parameters is
    // missing too, STATES_TABLE is inserted along with it.
    if (keyword == DB_KW_DATA_DICTIONARY) {
        complete = true;
        for (const char* name : {"B_STORAGE", "B_INDEX_USER", "B_INDEX_ROWID", "B_CLUSTER_USER",
                                 "B_CLUSTER_ROWID"})
            complete = complete && params.count(name) != 0;
    }
    return complete;
}

// A failure of the sink stops the loop. The rows before it have already been handed over, and
// undoing them is left to the caller.
int db_dbtune_insert_defaults(const char* source, const int complete[DB_DBTUNE_BUILTIN_COUNT],
                              const DB_DBTUNE_PRESENCE& presence, const DbtuneRowSink& sink) {
    const DbtuneDefaultRow* rows = db_dbtune_default_rows();
    for (int i = 0; i < DB_DBTUNE_DEFAULT_ROW_COUNT; ++i) {
        const DbtuneDefaultRow& row = rows[i];
        // The keyword's flag outranks the row's: a complete keyword is skipped even where single
        // rows are absent.
        if (complete[row.keyword] != 0 || presence.present[i] != 0)
            continue;
        const char* keyword = kKeywords[row.keyword];
        VXS_print_debug(stderr, "WARNING: File %s does not contain %s config parameter '%s'. \n"
                        "\t Inserting the default values.\n", source, keyword, row.name);
        std::string value = db_dbtune_default_value(row, presence);
        int rc = sink(keyword, row.name, value.c_str());
        if (rc != 0)
            return rc;
    }
    return 0;
}

// row is not checked for null here; it is passed on to the insert sink as it is.
int S_insert_dbtuneTab_defaults_data(DB_CONTEXT* ctx, const char* source, int defaults_complete,
                                     int logfile_complete, int network_complete,
                                     int network_network_complete, int network_desc_complete,
                                     int data_dictionary_complete, DB_DBTUNE_ROW* row,
                                     DB_DBTUNE_PRESENCE* presence) {
    if (ctx == nullptr || source == nullptr || presence == nullptr)
        return -65;
    DbCursor insert;
    int rc = db_dbtune_open_insert(ctx, &insert);
    if (rc != 0) {
        VXS_print_debug(stderr, "S_insert_dbtuneTab_data error\n");
        return rc;
    }
    // The elements must follow the order of DbBuiltinKeyword, because they are looked up by
    // row.keyword.
    const int complete[DB_DBTUNE_BUILTIN_COUNT] = {defaults_complete, logfile_complete,
                                                   network_complete, network_network_complete,
                                                   network_desc_complete, data_dictionary_complete};
    // Building the values and the sink can run out of memory. Catching that here lets the cursor
    // be closed on this path as well, with rc kept for the caller.
    try {
        rc = db_dbtune_insert_defaults(source, complete, *presence,
                                       db_dbtune_insert_sink(&insert, row));
    } catch (const std::bad_alloc&) {
        rc = -12;
    }
    insert.m_Close();
    return rc;
}
