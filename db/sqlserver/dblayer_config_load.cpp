/*
 * db/sqlserver/dblayer_config_load.cpp
 *    Loading a dbtune file into DBTUNE rows, and the export form of the table.
 *
 * INTERFACE ROUTINES
 *    db_dbtune_load_keywords, db_dbtune_load_all_defaults, DbtuneExportWriter
 *    - see dblayer_config_load.h
 *
 * NOTES
 *    The load holds one keyword at a time: its row list and its three records (about 150 KB,
 *    on the heap).
 */
#include "db/sqlserver/dblayer_config_load.h"

#include <memory>
#include <new>

#include "db/sqlserver/dblayer_config_defaults.h"
#include "db/sqlserver/dblayer_config_file.h"
#include "db/sqlserver/dblayer_config_migrate.h"

namespace {

// Older names a keyword takes from the file's DEFAULTS (or LOGFILE_DEFAULTS) when it lacks
// them, so that its successors come out as the defaults' would.
constexpr const char* kLayerGapTexts[] = {"F_STORE",  "F_INDEX_1", "F_IX1_FILL", "B_INDEX_1",
                                          "A_STORE",  "A_IX_STORE", "A_IX_FILL",  "S_INDEX_1",
                                          "S_INDEX_2", "S_IX1_FILL", "S_IX2_FILL"};
// Kept apart from the texts because fill_gaps reads each list through one field type: these are
// int16 fields with -1 for unset, the others character fields with an empty string for unset. A
// name in the wrong list would be read through the wrong type.
constexpr const char* kLayerGapSwitches[] = {"F_IX1_CLUSTER", "B_IX1_CLUSTER", "S_IX1_CLUSTER",
                                             "S_IX2_CLUSTER"};
constexpr const char* kLogfileGapTexts[] = {"LF_STORE",     "LD_STORE",     "LD_IX1_STORE",
                                            "LD_IX1_FILL",  "LD_IX2_STORE", "LD_IX2_FILL"};
constexpr const char* kLogfileGapSwitches[] = {"LD_IX1_CLUSTER", "LD_IX2_CLUSTER"};

// Copies a value only where the target has none and the source has one, so what the keyword itself
// says wins. Each name must be in the parameter table and belong to the layer or logfile record:
// the lookup result is used directly, and the source view carries no raster record.
template <size_t T, size_t S>
void fill_gaps(const DbtuneRecords& to, const DbtuneRecords& from, const char* const (&texts)[T],
               const char* const (&switches)[S]) {
    for (const char* name : texts) {
        const DbtuneParam* p = db_dbtune_find_param(name);
        auto* dst = static_cast<char*>(db_dbtune_field(to, *p));
        auto* src = static_cast<const char*>(db_dbtune_field(from, *p));
        // The two text types have fields of different length, so the copy is bounded by the type
        // of the parameter found.
        size_t size = p->type == DbtuneFieldType::kWord ? DB_STORAGE_WORD_SIZE : DB_STORAGE_CLAUSE_SIZE;
        if (dst[0] == '\0' && src[0] != '\0')
            db_dbtune_copy_text(dst, size, src);
    }
    for (const char* name : switches) {
        const DbtuneParam* p = db_dbtune_find_param(name);
        auto* dst = static_cast<int16_t*>(db_dbtune_field(to, *p));
        auto* src = static_cast<const int16_t*>(db_dbtune_field(from, *p));
        // A switch of 0 is a given value and stays. With -1 in the keyword and 0 in the defaults,
        // the keyword gets 0; with 0 in the keyword and 1 in the defaults, it keeps 0.
        if (*dst == -1 && *src != -1)
            *dst = *src;
    }
}

// Only text is folded to upper case, so part has to be passed in upper case.
bool contains_nocase(const std::string& text, const char* part) {
    std::string upper = db_dbtune_upper_keyword(text.c_str());
    return upper.find(part) != std::string::npos;
}

// Gap filling of a keyword that is neither DEFAULTS nor LOGFILE_DEFAULTS.
void fill_from_defaults(const std::string& keyword, const DbtuneRecords& records,
                        const DB_LAYER_STORAGE_CONFIG* defaults_layer,
                        const DB_LOGFILE_STORAGE_CONFIG* defaults_logfile) {
    // The test is on the beginning of the keyword, so a longer name such as DEFAULTS_X is left
    // unfilled as well.
    if (db_dbtune_istarts(keyword.c_str(), "DEFAULTS") ||
        db_dbtune_istarts(keyword.c_str(), "LOGFILE_DEFAULTS"))
        return;
    // read only: the records view is shared with the writers
    DbtuneRecords from{const_cast<DB_LAYER_STORAGE_CONFIG*>(defaults_layer),
                       const_cast<DB_LOGFILE_STORAGE_CONFIG*>(defaults_logfile), nullptr};
    // LOGFILE_ may stand anywhere in the keyword: MY_LOGFILE_A takes its gaps from the logfile
    // defaults and gets none from the layer defaults.
    if (contains_nocase(keyword, "LOGFILE_"))
        fill_gaps(records, from, kLogfileGapTexts, kLogfileGapSwitches);
    else
        fill_gaps(records, from, kLayerGapTexts, kLayerGapSwitches);
}

// A keyword without a UI_TEXT row gets an empty one (not the NETWORK_DEFAULTS keywords).
int add_ui_text(const std::string& keyword, DBTUNE_PARAM_LIST* list) {
    for (const DbtuneListRow& r : list->rows) {
        if (db_dbtune_istarts(r.name.c_str(), "UI_TEXT"))
            return 0;
    }
    int k = db_dbtune_builtin_keyword(keyword.c_str());
    if (k == DB_KW_NETWORK_DEFAULTS || k == DB_KW_NETWORK_NETWORK || k == DB_KW_NETWORK_DESC)
        return 0;
    // The row goes into the list, not straight to the sink, so this has to run before
    // db_dbtune_write_keyword, which writes the list and then empties it.
    return db_dbtune_list_append(list, keyword.c_str(), "UI_TEXT", "");
}

// Owns the three records for the whole load. clear() resets them in place and hands out plain
// pointers, so a DbtuneRecords view is valid only while this object lives, and its contents only
// until the next clear().
struct KeywordRecords {
    std::unique_ptr<DB_LAYER_STORAGE_CONFIG> layer = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
    std::unique_ptr<DB_LOGFILE_STORAGE_CONFIG> logfile =
        std::make_unique<DB_LOGFILE_STORAGE_CONFIG>();
    std::unique_ptr<DB_RASTER_STORAGE_CONFIG> raster = std::make_unique<DB_RASTER_STORAGE_CONFIG>();

    DbtuneRecords clear() {
        db_layer_storage_config_clear(layer.get());
        db_logfile_storage_config_clear(logfile.get());
        db_raster_storage_config_clear(raster.get());
        return DbtuneRecords{layer.get(), logfile.get(), raster.get()};
    }
};

}  // namespace

int db_dbtune_load_keywords(FILE* file, const char* source,
                            const DB_LAYER_STORAGE_CONFIG* defaults_layer,
                            const DB_LOGFILE_STORAGE_CONFIG* defaults_logfile,
                            DB_DBTUNE_ROW* row, const DbtuneRowSink& sink) {
    // row is not tested here because it may be null: the failure details are then simply not
    // filled in.
    if (file == nullptr || source == nullptr || defaults_layer == nullptr ||
        defaults_logfile == nullptr)
        return -65;
    try {
        auto presence = std::make_unique<DB_DBTUNE_PRESENCE>();
        KeywordRecords records;
        DBTUNE_PARAM_LIST list;
        DBTUNE_LINE line;
        std::string keyword;
        for (;;) {
            int rc = db_dbtune_read_line(file, &line);
            if (rc == -4)
                break;
            // After a good read, rc is reused for the keyword test: negative is a refused line, 0
            // a line that is no keyword line and is skipped, positive a keyword now held in
            // keyword.
            if (rc != 0 || (rc = db_dbtune_keyword_line(line.text, &keyword)) < 0)
                return rc;
            if (rc == 0)
                continue;
            list.rows.clear();
            DbtuneRecords r = records.clear();
            // The parameter reader expects its first raw line already in line. When the file ends
            // right after the keyword line, the loop is left and that keyword writes no rows.
            rc = db_dbtune_read_line(file, &line);
            if (rc == -4)
                break;
            if (rc == 0)
                rc = db_read_dbtuneFile_paramsForAKeyword(file, r.layer, r.logfile, r.raster, 0,
                                                          keyword.c_str(), &list, &line);
            if (rc == 0) {
                // Gaps are filled after the keyword's own lines are read, and only in the records,
                // not in the list. A filled older name therefore shows up solely through the
                // successors that db_dbtune_write_keyword derives from the records.
                fill_from_defaults(keyword, r, defaults_layer, defaults_logfile);
                rc = add_ui_text(keyword, &list);
            }
            if (rc == 0)
                rc = db_dbtune_write_keyword(keyword.c_str(), &list, r, row, presence.get(), sink);
            // Rows of earlier keywords have already gone to the sink by now, so undoing them is up
            // to the caller.
            if (rc != 0)
                return rc;
        }
        int complete[DB_DBTUNE_BUILTIN_COUNT];
        // Presence has been gathered over all keywords of the file, so what is missing can be
        // settled only after the loop.
        db_dbtune_load_finish(presence.get(), complete);
        return db_dbtune_insert_defaults(source, complete, *presence, sink);
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

int db_dbtune_load_all_defaults(const char* source, const DbtuneRowSink& sink) {
    try {
        auto presence = std::make_unique<DB_DBTUNE_PRESENCE>();
        for (int16_t& c : presence->candidate)
            c = 1;
        // All zeros marks none of the built-in keywords as complete.
        const int complete[DB_DBTUNE_BUILTIN_COUNT] = {};
        return db_dbtune_insert_defaults(source, complete, *presence, sink);
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

void DbtuneExportWriter::row(const DbtuneTableRow& row, std::string* out) {
    // Only the previous keyword is remembered, so the rows must come grouped by keyword. Rows
    // K/A/1, K/B/NULL and L/A/2, with an unquoted A, give "##K", "A", tab, "1", "END", a blank
    // line, "##L", "A", tab, "2"; the last END comes from finish().
    if (first_ || !db_dbtune_iequal(row.keyword.c_str(), previous_.c_str())) {
        if (!first_)
            *out += "END\n\n";
        *out += "##" + row.keyword + "\n";
        previous_ = row.keyword;
        first_ = false;
    }
    // The test stands after the keyword line is written, so a keyword whose values are all NULL
    // still appears in the export.
    if (!row.value)
        return;
    *out += row.name + "\t";
    if (db_dbtune_is_quoted_param(row.name.c_str()))
        *out += "\"" + *row.value + "\"\n";
    else
        *out += *row.value + "\n";
}

void DbtuneExportWriter::finish(std::string* out) {
    *out += first_ ? "##DEFAULTS\n\nEND\n" : "END\n";
}
