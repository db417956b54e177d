/*
 * db/sqlserver/dblayer_config_migrate.cpp
 *    Successors of older DBTUNE parameter names: the rows of a file keyword and the conversion
 *    of the DBTUNE table.
 *
 * INTERFACE ROUTINES
 *    db_dbtune_fill_failed_row, db_dbtune_emit_row, db_dbtune_write_keyword, DbtuneMigration,
 *    DB_dbtune_table_migrate - see dblayer_config_migrate.h
 */
#include "db/sqlserver/dblayer_config_migrate.h"

#include <climits>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "common/zylmisc.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/sqlserver/dblayer_config_table.h"
#include "db/sqlserver/dblayer_config_clause.h"

namespace {

// Unused places in a successors array have a null name, so loops over it must test name before
// comparing it.
struct Successor {
    const char* name;
    const char* fixed;  /* a value of its own instead of the old one, or null */
};

// The earlier generation, in the order a migration treats it.
struct Conversion {
    const char* old_name;
    Successor successors[3];
};

// An entry without successors, such as A_INDEX_2, means that the migration deletes the old row and
// puts nothing in its place. Each successor stands under one old name only, which lets
// earlier_value stop at the first match. An old LD_IX2_CLUSTER of 1 yields 1 for LD_CLUSTER_ROWID
// and LF_CLUSTER_DATA_ID but 0 for LF_CLUSTER_NAME.
constexpr Conversion kConversions[] = {
    {"B_INDEX_1", {{"B_INDEX_SHAPE", nullptr}}},
    {"B_IX1_CLUSTER", {{"B_CLUSTER_SHAPE", nullptr}}},
    {"A_INDEX_1", {{"A_INDEX_SHAPE", nullptr}}},
    {"A_IX1_CLUSTER", {{"A_CLUSTER_SHAPE", nullptr}}},
    {"A_INDEX_2", {}},
    {"A_IX2_CLUSTER", {}},
    {"D_INDEX_1", {{"D_INDEX_ALL", nullptr}}},
    {"D_IX1_CLUSTER", {{"D_CLUSTER_ALL", nullptr}}},
    {"D_INDEX_2", {{"D_INDEX_DELETED_AT", nullptr}}},
    {"D_IX2_CLUSTER", {{"D_CLUSTER_DELETED_AT", nullptr}}},
    {"F_INDEX_1", {{"F_INDEX_FID", nullptr}}},
    {"F_IX1_CLUSTER", {{"F_CLUSTER_FID", nullptr}}},
    {"S_INDEX_1", {{"S_INDEX_ALL", nullptr}}},
    {"S_IX1_CLUSTER", {{"S_CLUSTER_ALL", nullptr}}},
    {"S_INDEX_2", {{"S_INDEX_SP_FID", nullptr}}},
    {"S_IX2_CLUSTER", {{"S_CLUSTER_SP_FID", nullptr}}},
    {"LD_INDEX_1", {{"LD_INDEX_DATA_ID", nullptr}, {"LF_INDEX_ID", nullptr}}},
    {"LD_IX1_CLUSTER", {{"LD_CLUSTER_DATA_ID", nullptr}, {"LF_CLUSTER_ID", nullptr}}},
    {"LD_INDEX_2", {{"LD_INDEX_ROWID", nullptr}, {"LF_INDEX_DATA_ID", nullptr},
                    {"LF_INDEX_NAME", nullptr}}},
    {"LD_IX2_CLUSTER", {{"LD_CLUSTER_ROWID", nullptr}, {"LF_CLUSTER_DATA_ID", nullptr},
                        {"LF_CLUSTER_NAME", "0"}}},
    {"RAS_INDEX_1", {{"RAS_INDEX_ID", nullptr}}},
    {"RAS_IX1_CLUSTER", {{"RAS_CLUSTER_ID", nullptr}}},
    {"BND_INDEX_1", {{"BND_INDEX_ID", nullptr}}},
    {"BND_IX1_CLUSTER", {{"BND_CLUSTER_ID", nullptr}}},
    {"BND_INDEX_2", {{"BND_INDEX_COMPOSITE", nullptr}}},
    {"BND_IX2_CLUSTER", {{"BND_CLUSTER_COMPOSITE", nullptr}}},
    {"AUX_INDEX_1", {{"AUX_INDEX_COMPOSITE", nullptr}}},
    {"AUX_IX1_CLUSTER", {{"AUX_CLUSTER_COMPOSITE", nullptr}}},
    {"BLK_INDEX_1", {{"BLK_INDEX_COMPOSITE", nullptr}}},
    {"BLK_IX1_CLUSTER", {{"BLK_CLUSTER_COMPOSITE", nullptr}}},
};

// The 39 successors in the order a file load writes them.
constexpr const char* kSuccessors[] = {
    "F_STORAGE", "F_INDEX_FID", "F_CLUSTER_FID", "B_STORAGE", "B_INDEX_SHAPE",
    "B_CLUSTER_SHAPE", "S_STORAGE", "S_INDEX_SP_FID", "S_INDEX_ALL", "S_CLUSTER_ALL",
    "S_CLUSTER_SP_FID", "A_INDEX_SHAPE", "A_CLUSTER_SHAPE", "D_INDEX_ALL", "D_INDEX_DELETED_AT",
    "D_CLUSTER_ALL", "D_CLUSTER_DELETED_AT", "LF_STORAGE", "LF_INDEX_ID", "LF_INDEX_DATA_ID",
    "LF_INDEX_NAME", "LF_CLUSTER_ID", "LF_CLUSTER_DATA_ID", "LF_CLUSTER_NAME", "LD_STORAGE",
    "LD_INDEX_DATA_ID", "LD_INDEX_ROWID", "LD_CLUSTER_DATA_ID", "LD_CLUSTER_ROWID",
    "RAS_INDEX_ID", "RAS_CLUSTER_ID", "BND_INDEX_ID", "BND_INDEX_COMPOSITE", "BND_CLUSTER_ID",
    "BND_CLUSTER_COMPOSITE", "AUX_INDEX_COMPOSITE", "AUX_CLUSTER_COMPOSITE",
    "BLK_INDEX_COMPOSITE", "BLK_CLUSTER_COMPOSITE"};
static_assert(sizeof kSuccessors / sizeof kSuccessors[0] == 39, "39 successors");

// Successors that the oldest words' clause slots feed.
struct SlotRef {
    const char* successor;
    // Chooses the array that slot indexes: the logfile clauses when true, the layer clauses when
    // false.
    bool logfile;
    int slot;
};

// One slot may feed several successors: logfile slot 4 feeds two and slot 5 three. Each successor
// is listed once, since slot_value takes the first match. The slot numbers must follow the order
// in which db_dbtune_old_layer_clauses and db_dbtune_old_logfile_clauses fill their arrays.
constexpr SlotRef kSlots[] = {
    {"F_STORAGE", false, 0},       {"F_INDEX_FID", false, 1},      {"B_STORAGE", false, 3},
    {"B_INDEX_SHAPE", false, 4},   {"S_STORAGE", false, 6},        {"S_INDEX_ALL", false, 7},
    {"S_INDEX_SP_FID", false, 8},  {"LF_STORAGE", true, 0},        {"LD_STORAGE", true, 3},
    {"LF_INDEX_ID", true, 4},      {"LD_INDEX_DATA_ID", true, 4},  {"LF_INDEX_DATA_ID", true, 5},
    {"LF_INDEX_NAME", true, 5},    {"LD_INDEX_ROWID", true, 5}};

// A parameter's value in records when it is given: a text that is not empty, a cluster
// switch that is not -1.
std::optional<std::string> given_value(const DbtuneRecords& records, const char* name) {
    // An unknown name and a record that is absent from the view both count as not given.
    const DbtuneParam* p = db_dbtune_find_param(name);
    const void* field = p != nullptr ? db_dbtune_field(records, *p) : nullptr;
    if (field == nullptr)
        return std::nullopt;
    switch (p->type) {
    case DbtuneFieldType::kClause:
    case DbtuneFieldType::kWord: {
        const char* text = static_cast<const char*>(field);
        return text[0] != '\0' ? std::optional<std::string>(text) : std::nullopt;
    }
    case DbtuneFieldType::kInt16: {
        int16_t v = *static_cast<const int16_t*>(field);
        return v != -1 ? std::optional<std::string>(std::to_string(v)) : std::nullopt;
    }
    // There is no unset mark for this type here, so a 32-bit field always counts as given, 0
    // included.
    case DbtuneFieldType::kInt32:
        return std::to_string(*static_cast<const int32_t*>(field));
    case DbtuneFieldType::kNone:
        break;
    }
    return std::nullopt;
}

// The value of successor from its earlier name, when that is given.
std::optional<std::string> earlier_value(const DbtuneRecords& records, const char* successor) {
    for (const Conversion& c : kConversions) {
        for (const Successor& s : c.successors) {
            if (s.name == nullptr || std::strcmp(s.name, successor) != 0)
                continue;
            auto old = given_value(records, c.old_name);
            // The fixed value replaces a given old value only; without an old value the successor
            // gets nothing from here.
            if (old && s.fixed != nullptr)
                return std::string(s.fixed);
            return old;
        }
    }
    return std::nullopt;
}

// The last source db_dbtune_write_keyword tries. An empty slot gives no value, so the successor is
// then not written from the records at all.
std::optional<std::string> slot_value(const char* successor,
                                      char layer[DB_OLD_LAYER_SLOTS][DB_OLD_CLAUSE_SIZE],
                                      char logfile[DB_OLD_LOGFILE_SLOTS][DB_OLD_CLAUSE_SIZE]) {
    for (const SlotRef& s : kSlots) {
        if (std::strcmp(s.successor, successor) == 0) {
            const char* text = s.logfile ? logfile[s.slot] : layer[s.slot];
            return text[0] != '\0' ? std::optional<std::string>(text) : std::nullopt;
        }
    }
    return std::nullopt;
}

// Fills a fixed-width field: the rest is padded with zero bytes, and a longer text is cut at size.
// With size 4, "ab" becomes a, b, 0, 0, while "abcde" becomes a, b, c, d with no closing zero.
void copy_field(char* to, size_t size, const char* from) {
    size_t n = strnlen(from, size);
    std::memcpy(to, from, n);
    if (n < size)
        std::memset(to + n, 0, size - n);
}

// A table value as the migration reads a number: a signed decimal integer, 0 without one,
// held within [min, max].
int32_t table_number(const char* text, int32_t min, int32_t max) {
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    int64_t v = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        v = v * 10 + (*text - '0');
        // Stopping just past max + 1 keeps v far from overflow however many digits follow, yet
        // lets the magnitude of min through. For int16, "-32768" reaches 32768 and is kept, while
        // "40000" stops at 40000 and is held to 32767 below.
        if (v > static_cast<int64_t>(max) + 1)
            break;
    }
    v = negative ? -v : v;
    return static_cast<int32_t>(v < min ? min : v > max ? max : v);
}

// Gives a table value to the record field of its parameter. false for a text too long for it.
bool set_from_table(const DbtuneRecords& records, const DbtuneParam& p, const std::string& value) {
    void* field = db_dbtune_field(records, p);
    // A parameter without a field in these records has nothing to store, which is no failure. Only
    // the two text types can return false; numbers are clamped instead.
    if (field == nullptr)
        return true;
    switch (p.type) {
    case DbtuneFieldType::kClause:
        return db_dbtune_copy_text(static_cast<char*>(field), DB_STORAGE_CLAUSE_SIZE, value.c_str());
    case DbtuneFieldType::kWord:
        return db_dbtune_copy_text(static_cast<char*>(field), DB_STORAGE_WORD_SIZE, value.c_str());
    case DbtuneFieldType::kInt16:
        *static_cast<int16_t*>(field) =
            static_cast<int16_t>(table_number(value.c_str(), INT16_MIN, INT16_MAX));
        return true;
    case DbtuneFieldType::kInt32:
        *static_cast<int32_t*>(field) = table_number(value.c_str(), INT32_MIN, INT32_MAX);
        return true;
    case DbtuneFieldType::kNone:
        return true;
    }
    return true;
}

// Compares without regard to case, unlike the exact comparisons on successor names, which come
// from the tables above.
bool is_earlier_name(const char* name) {
    for (const Conversion& c : kConversions) {
        if (db_dbtune_iequal(c.old_name, name))
            return true;
    }
    return false;
}

}  // namespace

void db_dbtune_fill_failed_row(DB_DBTUNE_ROW* row, const char* keyword, const char* name,
                               const char* value) {
    // Callers that do not want the details pass a null row; null texts are stored as empty fields.
    if (row == nullptr)
        return;
    copy_field(row->keyword, sizeof row->keyword, keyword != nullptr ? keyword : "");
    copy_field(row->parameter_name, sizeof row->parameter_name, name != nullptr ? name : "");
    copy_field(row->config_string, sizeof row->config_string, value != nullptr ? value : "");
}

// Both the file load and the table conversion send their rows through here, so every value they
// write is translated first. The sink receives the translated text, not the one passed in.
int db_dbtune_emit_row(const DbtuneRowSink& sink, const char* keyword, const char* name,
                       const char* value, DB_DBTUNE_ROW* row) {
    std::string stored;
    std::vector<std::string> warnings;
    int rc = db_dbtune_translate_value(name, value, &stored, &warnings);
    // Warnings are printed before the result is looked at, so they appear for a refused value too.
    for (const std::string& w : warnings)
        VXS_print_debug(stderr, "WARNING: %s %s: %s.\n", keyword, name, w.c_str());
    if (rc != 0) {
        VXS_print_debug(stderr, "%s %s: \"%s\" is not a storage clause.\n", keyword, name, value);
        // The row gets the value as it was given, so the caller can report the text that was
        // refused.
        db_dbtune_fill_failed_row(row, keyword, name, value);
        return rc;
    }
    return sink(keyword, name, stored.c_str());
}

// Writes in two passes: the plain parameters from the list in file order, then the successors from
// the records in the order of kSuccessors. The records must hold this keyword's values, with gaps
// already filled. The list is emptied only on success.
int db_dbtune_write_keyword(const char* keyword, DBTUNE_PARAM_LIST* list,
                            const DbtuneRecords& records, DB_DBTUNE_ROW* row,
                            DB_DBTUNE_PRESENCE* presence, const DbtuneRowSink& sink) {
    if (keyword == nullptr || list == nullptr || records.layer == nullptr ||
        records.logfile == nullptr || records.raster == nullptr || presence == nullptr)
        return -65;
    try {
        char layer_slots[DB_OLD_LAYER_SLOTS][DB_OLD_CLAUSE_SIZE];
        char logfile_slots[DB_OLD_LOGFILE_SLOTS][DB_OLD_CLAUSE_SIZE];
        // The oldest words are turned into clauses once per keyword, from the filled records, so
        // they can serve as the fallback for each successor below.
        db_dbtune_old_layer_clauses(records.layer, layer_slots);
        db_dbtune_old_logfile_clauses(records.logfile, logfile_slots);
        const std::string kw = db_dbtune_upper_keyword(keyword);
        for (const DbtuneListRow& r : list->rows) {
            // Other names are passed over here; a successor or an earlier name among them reaches
            // the output through the records in the second pass.
            if (db_dbtune_is_plain_param(r.name.c_str())) {
                int rc = db_dbtune_emit_row(sink, kw.c_str(), r.name.c_str(), r.value.c_str(), row);
                if (rc != 0)
                    return rc;
            }
        }
        const int builtin = db_dbtune_builtin_keyword(keyword);
        if (builtin >= 0) {
            // Every name in the list is marked, also those the first pass did not write.
            for (const DbtuneListRow& r : list->rows)
                db_dbtune_mark_present(presence, builtin, r.name.c_str());
        }
        // The sources are tried in order of age: the successor's own value, then its earlier name,
        // then the slot of the oldest words. With S_INDEX_ALL and S_INDEX_1 both given,
        // S_INDEX_ALL is written with its own value and S_INDEX_1 is ignored.
        for (const char* successor : kSuccessors) {
            bool from_older = false;
            auto value = given_value(records, successor);
            if (!value && (value = earlier_value(records, successor)))
                from_older = true;
            if (!value && (value = slot_value(successor, layer_slots, logfile_slots)))
                from_older = true;
            if (!value)
                continue;
            int rc = db_dbtune_emit_row(sink, kw.c_str(), successor, value->c_str(), row);
            if (rc != 0)
                return rc;
            // A successor derived from an older name is not in the list, so the loop above could
            // not mark it. Without this mark it would still count as missing when the built-in
            // defaults are added.
            if (from_older && builtin >= 0)
                db_dbtune_mark_present(presence, builtin, successor);
        }
        if (builtin >= 0)
            db_dbtune_load_candidates(presence, builtin, records);
        list->rows.clear();
        return 0;
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

/* ---- DbtuneMigration ---- */

DbtuneMigration::DbtuneMigration(DbtuneRowSink insert, DbtuneDeleteSink remove, DB_DBTUNE_ROW* row)
    : insert_(std::move(insert)), remove_(std::move(remove)), row_(row),
      layer_(std::make_unique<DB_LAYER_STORAGE_CONFIG>()),
      logfile_(std::make_unique<DB_LOGFILE_STORAGE_CONFIG>()),
      raster_(std::make_unique<DB_RASTER_STORAGE_CONFIG>()) {}

DbtuneMigration::~DbtuneMigration() = default;

// A view without ownership. start_keyword clears the records in place, so the pointers stay the
// same for the life of the object.
DbtuneRecords DbtuneMigration::records() {
    return DbtuneRecords{layer_.get(), logfile_.get(), raster_.get()};
}

// Resets what belongs to one keyword. presence_ and complete_ are left alone, because they collect
// results across keywords until finish().
void DbtuneMigration::start_keyword(const std::string& keyword) {
    keyword_ = keyword;
    params_.clear();
    stored_.clear();
    db_layer_storage_config_clear(layer_.get());
    db_logfile_storage_config_clear(logfile_.get());
    db_raster_storage_config_clear(raster_.get());
    started_ = true;
}

int DbtuneMigration::add(const DbtuneTableRow& row) {
    try {
        // A change of keyword closes the one before it, so rows must arrive grouped by keyword.
        // The comparison is exact, case included. The last group has no following row to close it,
        // which is why finish() must be called.
        if (!started_ || row.keyword != keyword_) {
            if (started_) {
                int rc = finish_keyword();
                if (rc != 0)
                    return rc;
            }
            start_keyword(row.keyword);
        }
        std::string name = db_dbtune_upper_keyword(row.name.c_str());
        // The name is noted before the value is looked at, so a successor row that exists with a
        // NULL value still counts as present and convert_keyword adds no second one.
        params_.insert(name);
        // Keeps the spelling found in the table under the upper-case name, since the delete must
        // name the row as it is stored.
        stored_[name] = row.name;
        const DbtuneParam* p = db_dbtune_find_param(name.c_str());
        // A NULL or empty value gives nothing: an earlier name without a value is dropped.
        if (p == nullptr || !row.value || row.value->empty())
            return 0;
        // An over-long text is refused only for an earlier name, whose value has to be carried
        // over to its successors. A row under any other name stays in the table as it is, so the
        // migration goes on.
        if (!set_from_table(records(), *p, *row.value) && is_earlier_name(p->name)) {
            db_dbtune_fill_failed_row(row_, row.keyword.c_str(), row.name.c_str(),
                                      row.value->c_str());
            return -66;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

// For each earlier name the keyword has, deletes its row and inserts the successors that are not
// there yet. With LD_IX2_CLUSTER 1 and an existing LD_CLUSTER_ROWID, the old row goes,
// LD_CLUSTER_ROWID stays untouched, and LF_CLUSTER_DATA_ID 1 and LF_CLUSTER_NAME 0 are added.
int DbtuneMigration::convert_keyword() {
    for (const Conversion& c : kConversions) {
        auto stored = stored_.find(c.old_name);
        if (stored == stored_.end())
            continue;
        int rc = remove_(keyword_.c_str(), stored->second.c_str());
        if (rc != 0)
            return rc;
        // given_value returns a copy, so old stays valid while the records are changed in the loop
        // below.
        auto old = given_value(records(), c.old_name);
        for (const Successor& s : c.successors) {
            // Without an old value nothing is inserted, and a successor already in the table keeps
            // its row and value.
            if (s.name == nullptr || !old || params_.count(s.name) != 0)
                continue;
            const char* value = s.fixed != nullptr ? s.fixed : old->c_str();
            rc = db_dbtune_emit_row(insert_, keyword_.c_str(), s.name, value, row_);
            if (rc != 0)
                return rc;
            // The new row is entered in the sets and the records as if it had been read from the
            // table, because finish_keyword judges the keyword's presence from them.
            params_.insert(s.name);
            stored_[s.name] = s.name;
            set_from_table(records(), *db_dbtune_find_param(s.name), value);
        }
    }
    return 0;
}

int DbtuneMigration::finish_keyword() {
    // Conversion has to come first: the presence check must see the successors it adds, or they
    // would be taken for missing.
    int rc = convert_keyword();
    if (rc != 0)
        return rc;
    int k = db_dbtune_builtin_keyword(keyword_.c_str());
    if (k >= 0)
        complete_[k] = db_dbtune_presence_for_keyword(&presence_, k, params_, records()) ? 1 : 0;
    return 0;
}

int DbtuneMigration::finish() {
    // Without a single row there is no open keyword, and no defaults are inserted either.
    if (!started_)
        return 0;
    try {
        int rc = finish_keyword();
        if (rc != 0)
            return rc;
        // One incomplete built-in keyword is enough: a single call receives the whole array and
        // handles them all, hence the return inside the loop. When all are complete, nothing is
        // inserted.
        for (int done : complete_) {
            if (!done)
                return db_dbtune_insert_defaults("ZYL_dbtune", complete_, presence_, insert_);
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

/* ---- on the DBTUNE table ---- */

namespace {

// "DELETE ... WHERE keyword = ? AND parameter_name = ?" on the main session.
int open_delete(DB_CONTEXT* ctx, DbCursor* cursor) {
    static const DB_PARAM_TYPE kTypes[] = {{VX_STRING_TYPE, DB_DBTUNE_KEYWORD_SIZE + 1},
                                           {VX_STRING_TYPE, DB_DBTUNE_KEYWORD_SIZE + 1}};
    char table[DB_NAME_TEXT_SIZE];
    db_dbtune_table_name(ctx, table);
    // The table name depends on the context and cannot be a bound parameter in SQL, so it is put
    // into the text; keyword and name are bound for each row.
    const std::string sql =
        std::string("DELETE FROM ") + table + " WHERE keyword = ? AND parameter_name = ?";
    // Opened and parsed once; delete_row then only binds and executes for each row.
    int rc = cursor->m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
    return rc != 0 ? rc : cursor->m_ParseWithParams(ctx, nullptr, sql.c_str(), 2, kTypes, 0);
}

// Positions 1 and 2 follow the order of the question marks in open_delete's statement. The first
// failing step ends the call with its code.
int delete_row(DbCursor* cursor, const char* keyword, const char* name) {
    int rc = cursor->m_SetString(1, 0, keyword);
    if (rc == 0)
        rc = cursor->m_SetString(2, 0, name);
    return rc != 0 ? rc : cursor->m_ExecuteOne();
}

}  // namespace

int DB_dbtune_table_migrate(DB_CONTEXT* ctx, DB_DBTUNE_ROW* row) {
    if (ctx == nullptr)
        return -65;
    try {
        // Both cursors are declared before the migration, whose two sinks use them by reference,
        // so they outlive it.
        DbCursor insert, remove;
        int rc = db_dbtune_open_insert(ctx, &insert);
        if (rc == 0)
            rc = open_delete(ctx, &remove);
        if (rc != 0) {
            VXS_print_debug(stderr, "db_migrate_dbtune_tab_indexes error\n");
            return rc;
        }
        DbtuneMigration migration(
            db_dbtune_insert_sink(&insert, row),
            [&remove](const char* k, const char* n) { return delete_row(&remove, k, n); }, row);
        bool any = false;
        // The rows have to come from the scan grouped by keyword, as DbtuneMigration::add relies
        // on it. Its code is passed back to the scan as the callback's result.
        rc = db_dbtune_scan(ctx, [&](const DbtuneTableRow& r) {
            any = true;
            return migration.add(r);
        });
        // finish() converts the last keyword and adds missing defaults, so it runs only after a
        // scan that succeeded and saw a row. An empty table stays empty and returns 0 without a
        // commit.
        if (rc == 0 && any)
            rc = migration.finish();
        insert.m_Close();
        remove.m_Close();
        if (rc != 0 || !any)
            return rc;  // a failure leaves the transaction uncommitted
        // All deletes and inserts are committed together, after the last one has succeeded and
        // both cursors are closed.
        return db_commit(ctx);
    } catch (const std::bad_alloc&) {
        // Running out of memory also returns before the commit.
        return -12;
    }
}
