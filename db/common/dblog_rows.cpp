/*
 * db/common/dblog_rows.cpp
 *    The logfiles' header rows and the operations on whole logfiles, alike in both database
 *    libraries over the shared cursor; each library gives its tables, its bound-name
 *    statements and its look-ups (the library's part of dblog_rows.h).
 *
 * INTERFACE ROUTINES
 *    See dblog_rows.h.
 *
 * NOTES
 *    A combination into one of its inputs fills a temporary work logfile first, then gives
 *    the input a fresh data id (its old ids become orphans) and copies the result there. A
 *    logfile an operation made and could not fill is deleted again; the failure, not the
 *    clean-up, is reported.
 */
#include "db/common/dblog_rows.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/zylmisc.h"
#include "db/common/dbadvisory.h"
#include "db/common/dbansi.h"
#include "db/interface/dblayer_cache.h"
#include "db/common/dblogopen_io.h"
#include "db/interface/dblog_io.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kPersistent = 1;
constexpr int32_t kRowIds = 2;
constexpr int32_t kFeatureIds = 4;
constexpr int32_t kListRows = 100;  /* rows of a listing a round trip */
constexpr size_t kNameBytes = 257; /* a stored logfile name and its terminator */
const DB_PARAM_TYPE kNameParam[] = {{VX_STRING_TYPE, static_cast<int32_t>(kNameBytes)}};

const char* const kListColumns =
    "SELECT logfile_name, logfile_id, logfile_data_id, registration_id, flags, session_tag "
    "FROM ";

/* One statement in the current transaction. */
int run(DB_CONTEXT* ctx, const std::string& sql)
{
    const int code = db_log_run(ctx, sql);
    return code == VX_NO_PERMISSIONS ? VX_NO_LOGFILE_ACCESS : code;
}

std::string data_table(const char* owner) { return db_log_data_table(owner); }

/* The layer of a feature-id logfile's table: its id and spatial column. */
int take_layer(DB_CONTEXT* ctx, LOGFILE* lf)
{
    LAYER* layer = nullptr;
    const int code = DB_layer_get_info_by_table_name(ctx, nullptr, lf->registration.table_name,
                                                     nullptr, lf->registration.owner, &layer);
    if (code != 0)
        return code;
    if (layer == nullptr || layer->layer_id == 0)
        return VX_TABLE_NOT_FOUND;
    lf->layer_id = layer->layer_id;
    std::snprintf(lf->spatial_column, sizeof lf->spatial_column, "%s", layer->spatial_column);
    return 0;
}

void fill_table_and_layer(DB_CONTEXT* ctx, LOGFILE* lf)
{
    if (lf->registration_id == -1) { /* a list of no registered table (state ids) */
        lf->registration.registration_id = -1;
        return;
    }
    REGISTRATION reg{};
    if (db_log_find_registration(ctx, lf->registration_id, &reg) != 0)
        return;
    lf->registration = reg;
    db_log_table_name(reg, lf);
    if ((lf->flags & kFeatureIds) != 0)
        take_layer(ctx, lf); /* a layer not found leaves the fields as they are */
}

/* One listed row: the earlier record of the same registration lends its look-ups. */
void complete_row(DB_CONTEXT* ctx, const std::vector<LOGFILE>& earlier_rows, LOGFILE* lf)
{
    const LOGFILE* earlier = nullptr;
    for (const LOGFILE& e : earlier_rows)
        if (e.registration_id == lf->registration_id)
            earlier = &e;
    if (earlier == nullptr) {
        fill_table_and_layer(ctx, lf);
        return;
    }
    lf->registration = earlier->registration;
    std::memcpy(lf->table_name, earlier->table_name, sizeof lf->table_name);
    if ((lf->flags & kFeatureIds) != 0 && (earlier->flags & kFeatureIds) != 0) {
        lf->layer_id = earlier->layer_id;
        std::memcpy(lf->spatial_column, earlier->spatial_column, sizeof lf->spatial_column);
    }
}

/* One row of a listing's cursor as a record of owner's logfile. */
LOGFILE listed_row(DbCursor& c, const char* owner)
{
    LOGFILE lf{};
    std::memcpy(lf.tag, "LoG", 4);
    char stored[kNameBytes] = "";
    int32_t ind = DBSTATUS_S_OK;
    c.m_GetString(1, &ind, stored);
    std::snprintf(lf.logfile_name, sizeof lf.logfile_name, "%.31s.%.192s", owner, stored);
    c.m_GetInt(2, nullptr, &lf.logfile_id);
    c.m_GetInt(3, nullptr, &lf.logfile_data_id);
    c.m_GetInt(4, nullptr, &lf.registration_id);
    c.m_GetInt(5, nullptr, &lf.flags);
    int32_t tag = 0;
    c.m_GetInt(6, nullptr, &tag);
    lf.session_tag = static_cast<uint32_t>(tag);
    return lf;
}

/* The rows of owner's logfiles that match condition (SQL of this module, may be empty), with
 * name bound when condition uses a parameter. */
int read_list(DB_CONTEXT* ctx, const char* owner, const std::string& condition, const char* name,
              std::vector<LOGFILE>* out)
{
    std::string sql = kListColumns + db_log_logfiles_table(owner);
    if (!condition.empty())
        sql += " WHERE " + condition;
    sql += " ORDER BY logfile_id";
    DbCursor c;
    int code = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
    if (code == 0)
        code = name != nullptr
                   ? c.m_ParseWithParams(ctx, nullptr, sql.c_str(), 1, kNameParam, 1)
                   : c.m_Parse(ctx, nullptr, sql.c_str(), DB_CURSOR_DEFAULT_SERVER);
    if (code == 0 && name != nullptr)
        code = c.m_SetString(1, DBSTATUS_S_OK, name);
    if (code == 0)
        code = c.m_Execute(kListRows, nullptr);
    for (; code == 0; code = c.m_Fetch()) {
        LOGFILE lf = listed_row(c, owner);
        complete_row(ctx, *out, &lf);
        out->push_back(lf);
    }
    c.m_Close();
    if (code == VX_NO_PERMISSIONS)
        return VX_NO_LOGFILE_ACCESS;
    return code == VX_STREAM_FINISHED ? 0 : code;
}

int hand_out_list(const std::vector<LOGFILE>& rows, LOGFILE** list, int32_t* count)
{
    *list = nullptr;
    *count = 0;
    if (rows.empty())
        return 0;
    auto* array = static_cast<LOGFILE*>(std::malloc(rows.size() * sizeof(LOGFILE)));
    if (array == nullptr)
        return VX_OUT_OF_SVMEM;
    std::memcpy(array, rows.data(), rows.size() * sizeof(LOGFILE));
    *list = array;
    *count = static_cast<int32_t>(rows.size());
    return 0;
}

/* The parts of a name given to an operation (database empty where the library keeps none). */
struct LogName {
    char database[32] = "";
    char owner[32] = "";
    char name[160] = "";
};

int split(DB_CONTEXT* ctx, const char* text, LogName* out)
{
    return db_log_split_name(ctx, text, out->database, out->owner, out->name);
}

/* The name of a logfile the current user is to change: the split's code, -44 not allowed. */
int split_to_change(DB_CONTEXT* ctx, const char* text, LogName* out)
{
    const int code = split(ctx, text, out);
    if (code != 0)
        return code;
    return db_log_may_change(ctx, out->owner) ? 0 : VX_NO_LOGFILE_ACCESS;
}

bool same_logfile(DB_CONTEXT* ctx, const LogName& a, const LogName& b)
{
    return db_log_same_name(ctx, a.owner, b.owner) && db_log_same_name(ctx, a.name, b.name);
}

/* Deletes the owner's logfile row of that name: -253 open here, -44 no right, -43 no such row. */
int delete_by_name(DB_CONTEXT* ctx, const LogName& n)
{
    if (db_log_is_open(ctx, n.owner, n.name))
        return VX_LOGFILE_IS_OPEN;
    if (!db_log_may_change(ctx, n.owner))
        return VX_NO_LOGFILE_ACCESS;
    int32_t rows = 0;
    const int code = db_log_delete_row(ctx, n.owner, n.name, &rows);
    if (code == VX_NO_PERMISSIONS)
        return VX_NO_LOGFILE_ACCESS;
    return code == 0 && rows == 0 ? VX_LOGFILE_NOT_FOUND : code;
}

/* Deletes a logfile made by a failed operation; the failure, not the clean-up, is reported. */
int undo_created(DB_CONTEXT* ctx, const LogName& n, int code)
{
    VX_ERROR* error = db_log_error(ctx);
    const VX_ERROR saved = *error;
    int32_t rows = 0;
    db_log_delete_row(ctx, n.owner, n.name, &rows);
    *error = saved;
    return code;
}

/* Copies the ids of data id `from` of from_owner into data id `to` of to_owner. */
int copy_ids(DB_CONTEXT* ctx, const char* to_owner, int32_t to, const char* from_owner,
             int32_t from)
{
    const int code = run(ctx, "INSERT INTO " + data_table(to_owner) +
                                  " (logfile_data_id, zyl_row_id) SELECT " + std::to_string(to) +
                                  ", zyl_row_id FROM " + data_table(from_owner) +
                                  " WHERE logfile_data_id = " + std::to_string(from) +
                                  " ON CONFLICT DO NOTHING");
    return code == VX_LOGFILE_NOT_FOUND ? 0 : code;
}

/* The ids of one data id of a data table, as a query of the set operations. */
std::string ids_of(const std::string& table, int32_t data_id, const std::string& result_id)
{
    return "SELECT " + result_id + ", zyl_row_id FROM " + table +
           " WHERE logfile_data_id = " + std::to_string(data_id);
}

/* Whether a combination is filled by a join of its inputs (the intersection; benchmarks
 * leave it off by VXS_lever_off "log_merge_join", for INTERSECT). */
bool fills_by_join(int32_t op)
{
    return op == DB_LOG_INTERSECT && VXS_lever_off("log_merge_join") == 0;
}

/* The fill of a combination: ids of operation op of (a, ida) and (b, idb) into (r, idr). The
 * intersection is a join of the two id lists on the id (each input holds an id once, by the
 * data table's unique key), so its rows come out in id order with no second pass for
 * duplicates (by_join, else INTERSECT); the others are set operations of the two lists. */
std::string combine_sql(int32_t op, bool by_join, const std::string& r, int32_t idr,
                        const std::string& a, int32_t ida, const std::string& b, int32_t idb)
{
    const std::string R = std::to_string(idr);
    const std::string head = "INSERT INTO " + r + " (logfile_data_id, zyl_row_id) ";
    if (by_join)
        return head + "SELECT " + R + ", x.zyl_row_id FROM " + a + " x JOIN " + b +
               " y ON y.zyl_row_id = x.zyl_row_id WHERE x.logfile_data_id = " +
               std::to_string(ida) + " AND y.logfile_data_id = " + std::to_string(idb);
    const std::string A = ids_of(a, ida, R), B = ids_of(b, idb, R);
    switch (op) {
    case DB_LOG_INTERSECT:
        return head + A + " INTERSECT " + B;
    case DB_LOG_UNION:
        return head + A + " UNION " + B;
    case DB_LOG_DIFFERENCE:
        return head + A + " EXCEPT " + B;
    default: /* DB_LOG_SYMMETRIC_DIFFERENCE */
        return head + "(" + A + " EXCEPT " + B + ") UNION (" + B + " EXCEPT " + A + ")";
    }
}

/* Runs the join of a combination as a merge join, whatever the statistics say: on statistics
 * taken before the ids were written the planner takes each input for a few rows and nests its
 * loops over both whole lists; the merge join reads each list once in id order (by the key's
 * index or a sort) and writes the result in that order. The session's planner settings come
 * back after the statement, failed or not. */
int run_merge_join(DB_CONTEXT* ctx, const std::string& sql)
{
    int code = run(ctx, "SELECT set_config('zyl.enable_nestloop', "
                        "current_setting('enable_nestloop'), true), "
                        "set_config('enable_nestloop', 'off', true), "
                        "set_config('zyl.enable_hashjoin', current_setting('enable_hashjoin'), "
                        "true), set_config('enable_hashjoin', 'off', true)");
    if (code != 0)
        return code;
    code = run(ctx, sql);
    VX_ERROR* error = db_log_error(ctx);
    const VX_ERROR saved = *error;
    const int restored =
        run(ctx, "SELECT set_config('enable_nestloop', current_setting('zyl.enable_nestloop'), "
                 "true), set_config('enable_hashjoin', current_setting('zyl.enable_hashjoin'), "
                 "true)");
    if (code != 0) {
        *error = saved;
        return code;
    }
    return restored;
}

/* The registration a new logfile's record names by its table, when it has none yet. */
int take_registration(DB_CONTEXT* ctx, LOGFILE* lf)
{
    REGISTRATION reg{};
    const int code = db_log_lookup_table(ctx, lf->table_name, &reg);
    if (code != 0)
        return code;
    if (reg.registration_id == 0)
        return VX_TABLE_NOT_FOUND;
    lf->registration = reg;
    db_log_table_name(reg, lf);
    return 0;
}

/* A creation: registration and target, then the row. */
int create_logfile(DB_CONTEXT* ctx, const LogName& n, LOGFILE* lf)
{
    const int32_t tag = (lf->flags & kPersistent) != 0 ? 0 : db_log_session_tag(ctx);
    const bool fixed = lf->registration_id == -1 && lf->registration.registration_id == -1;
    if (!fixed && (lf->registration_id == 0 || lf->registration.registration_id == 0)) {
        const int code = take_registration(ctx, lf);
        if (code != 0)
            return code;
    }
    lf->registration_id = lf->registration.registration_id;
    if (!fixed && (lf->flags & kRowIds) != 0 && lf->registration.rowid_column[0] == '\0')
        return VX_NO_ROW_ID_OR_SPATIAL_COLUMN;
    if ((lf->flags & kFeatureIds) != 0 && (lf->layer_id == 0 || lf->spatial_column[0] == '\0')) {
        const int code = take_layer(ctx, lf);
        if (code != 0)
            return code;
    }
    int32_t id = 0;
    int code = db_log_insert_row(ctx, n.owner, n.name, *lf, tag, &id);
    if (code == VX_NO_PERMISSIONS)
        code = VX_NO_LOGFILE_ACCESS;
    if (code != 0)
        return code;
    if (n.database[0] != '\0')
        std::snprintf(lf->logfile_name, sizeof lf->logfile_name, "%s.%s.%s", n.database, n.owner,
                      n.name);
    else
        std::snprintf(lf->logfile_name, sizeof lf->logfile_name, "%s.%s", n.owner, n.name);
    lf->session_tag = static_cast<uint32_t>(tag);
    lf->logfile_id = id;
    lf->logfile_data_id = id;
    return 0;
}

/* The source of a copy or an input of a combination: read and not open here. */
int read_closed(DB_CONTEXT* ctx, const LogName& n, LOGFILE* out)
{
    const int code = db_log_read(ctx, n.owner, n.name, out);
    if (code != 0)
        return code;
    return db_log_is_open(ctx, n.owner, n.name) ? VX_LOGFILE_IS_OPEN : 0;
}

/* A new record for a target made from model (its name is given at the creation). */
LOGFILE target_record(const LOGFILE& model)
{
    LOGFILE t = model;
    t.session_tag = 0;
    t.logfile_id = 0;
    t.logfile_data_id = 0;
    return t;
}

/* Gives the input of a combination the ids of the work logfile, then deletes the work one. */
int fill_input(DB_CONTEXT* ctx, const LogName& r, LOGFILE* input, const LogName& work,
               const LOGFILE& result)
{
    int code = db_log_fresh_data_id(ctx, r.owner, input);
    if (code == 0)
        code = copy_ids(ctx, r.owner, input->logfile_data_id, work.owner, result.logfile_data_id);
    return code != 0 ? code : delete_by_name(ctx, work);
}

int combine(DB_CONTEXT* ctx, const LogName& a, const LogName& b, const LogName& r, int32_t op,
            int32_t* count)
{
    const bool into_input = same_logfile(ctx, r, a) || same_logfile(ctx, r, b);
    LogName work = r;
    if (into_input) {
        char temporary[sizeof(LOGFILE::logfile_name)];
        DB_log_make_name(ctx, temporary);
        if (split(ctx, temporary, &work) != 0)
            return VX_INVALID_PARAM_VALUE;
    }
    LOGFILE la{}, lb{}, existing{};
    int code = read_closed(ctx, a, &la);
    if (code == 0)
        code = read_closed(ctx, b, &lb);
    if (code != 0)
        return code;
    if (!into_input && db_log_read(ctx, r.owner, r.name, &existing) == 0)
        return VX_LOGFILE_EXISTS;
    if ((la.flags & (kRowIds | kFeatureIds)) != (lb.flags & (kRowIds | kFeatureIds)) ||
        la.layer_id != lb.layer_id || la.registration_id != lb.registration_id)
        return VX_INVALID_PARAM_VALUE;
    LOGFILE result = target_record(la);
    if (into_input)
        result.flags &= ~kPersistent; /* the work logfile is temporary */
    code = create_logfile(ctx, work, &result);
    if (code != 0)
        return code;
    const bool by_join = fills_by_join(op);
    const std::string fill =
        combine_sql(op, by_join, data_table(work.owner), result.logfile_data_id,
                    data_table(a.owner), la.logfile_data_id, data_table(b.owner),
                    lb.logfile_data_id);
    code = by_join ? run_merge_join(ctx, fill) : run(ctx, fill);
    if (code == 0)
        code = db_log_count_ids(ctx, work.owner, result.logfile_data_id, count);
    if (code == 0 && into_input)
        code = fill_input(ctx, r, same_logfile(ctx, r, a) ? &la : &lb, work, result);
    if (code != 0) {
        *count = 0;
        return undo_created(ctx, work, code);
    }
    return 0;
}

/* The entry of each call once logfiles are started: their check's code, else body in the
 * guard. */
template <class F> int started_call(DB_CONTEXT* ctx, F&& body)
{
    const int code = db_log_check_started(ctx);
    return code != 0 ? code : db_memory_guard(body);
}

std::string temporary_flags()
{
    return "(flags = " + std::to_string(kRowIds) + " OR flags = " + std::to_string(kFeatureIds) +
           ")";
}

} // namespace

int db_log_count_ids(DB_CONTEXT* ctx, const char* owner, int32_t data_id, int32_t* count)
{
    *count = 0;
    const int code = db_log_select_int(ctx,
                                       "SELECT CAST(count(*) AS integer) FROM " +
                                           data_table(owner) +
                                           " WHERE logfile_data_id = " + std::to_string(data_id),
                                       count);
    return code == VX_NO_PERMISSIONS ? VX_NO_LOGFILE_ACCESS : code;
}

void db_log_delete_stale(DB_CONTEXT* ctx, const char* owner)
{
    run(ctx, "DELETE FROM " + db_log_logfiles_table(owner) + " WHERE " + temporary_flags() +
                 " AND NOT " + db_logfile_tag_held_sql("session_tag"));
}

void db_log_delete_own_temporary(DB_CONTEXT* ctx, const char* owner, int32_t tag)
{
    run(ctx, "DELETE FROM " + db_log_logfiles_table(owner) +
                 " WHERE session_tag = " + std::to_string(tag) + " AND " + temporary_flags());
}

void db_log_delete_orphans(DB_CONTEXT* ctx, const char* owner)
{
    run(ctx, "DELETE FROM " + data_table(owner) + " d WHERE NOT EXISTS (SELECT 1 FROM " +
                 db_log_logfiles_table(owner) + " l WHERE l.logfile_data_id = d.logfile_data_id)");
}

int db_log_read(DB_CONTEXT* ctx, const char* owner, const char* name, LOGFILE* out)
{
    std::vector<LOGFILE> rows;
    const int code = read_list(ctx, owner, "logfile_name = ?", name, &rows);
    if (code != 0)
        return code;
    if (rows.empty())
        return VX_LOGFILE_NOT_FOUND;
    *out = rows.front();
    return 0;
}

/* ---- header rows ---- */

int DB_log_create(DB_CONTEXT* ctx, LOGFILE* logfile)
{
    return started_call(ctx, [&]() -> int {
        if (logfile == nullptr)
            return VX_INVALID_PARAM_VALUE;
        LogName n;
        const int rc = split_to_change(ctx, logfile->logfile_name, &n);
        return rc != 0 ? rc : create_logfile(ctx, n, logfile);
    });
}

int DB_log_delete(DB_CONTEXT* ctx, const char* name)
{
    return started_call(ctx, [&]() -> int {
        LogName n;
        const int rc = split(ctx, name, &n);
        return rc != 0 ? rc : delete_by_name(ctx, n);
    });
}

int DB_log_alter(DB_CONTEXT* ctx, const LOGFILE* logfile)
{
    return started_call(ctx, [&]() -> int {
        if (logfile == nullptr)
            return VX_INVALID_PARAM_VALUE;
        LogName n;
        const int rc = split_to_change(ctx, logfile->logfile_name, &n);
        if (rc != 0)
            return rc;
        return run(ctx, "UPDATE " + db_log_logfiles_table(n.owner) +
                            " SET flags = " + std::to_string(logfile->flags) +
                            " WHERE logfile_id = " + std::to_string(logfile->logfile_id));
    });
}

int DB_log_get_by_name(DB_CONTEXT* ctx, const char* name, LOGFILE* out)
{
    return started_call(ctx, [&]() -> int {
        if (out == nullptr)
            return VX_INVALID_PARAM_VALUE;
        LogName n;
        const int rc = split(ctx, name, &n);
        return rc != 0 ? rc : db_log_read(ctx, n.owner, n.name, out);
    });
}

int DB_log_get_by_owner(DB_CONTEXT* ctx, const char* owner, LOGFILE** list, int32_t* count)
{
    return started_call(ctx, [&]() -> int {
        if (list == nullptr || count == nullptr)
            return VX_INVALID_PARAM_VALUE;
        char user[32] = "";
        if (db_log_listing_owner(ctx, owner, user) != 0)
            return VX_INVALID_IDENTIFIER;
        std::vector<LOGFILE> rows;
        const int rc = read_list(ctx, user, "", nullptr, &rows);
        return rc != 0 ? rc : hand_out_list(rows, list, count);
    });
}

int DB_log_get_by_table(DB_CONTEXT* ctx, const char* owner, const char* table, LOGFILE** list,
                        int32_t* count)
{
    return started_call(ctx, [&]() -> int {
        if (table == nullptr || list == nullptr || count == nullptr)
            return VX_INVALID_PARAM_VALUE;
        char user[32] = "";
        if (db_log_listing_owner(ctx, owner, user) != 0)
            return VX_INVALID_IDENTIFIER;
        REGISTRATION reg{};
        int rc = db_log_lookup_table(ctx, table, &reg);
        if (rc != 0)
            return rc;
        std::vector<LOGFILE> rows;
        rc = read_list(ctx, user, "(registration_id = " + std::to_string(reg.registration_id) + ")",
                       nullptr, &rows);
        return rc != 0 ? rc : hand_out_list(rows, list, count);
    });
}

int DB_log_count(DB_CONTEXT* ctx, const LOGFILE* logfile, int32_t* count)
{
    return started_call(ctx, [&]() -> int {
        if (logfile == nullptr || count == nullptr)
            return VX_INVALID_PARAM_VALUE;
        *count = 0;
        LogName n;
        int rc = split(ctx, logfile->logfile_name, &n);
        if (rc == 0)
            rc = db_log_flush_open(ctx, n.owner, n.name);
        return rc != 0 ? rc : db_log_count_ids(ctx, n.owner, logfile->logfile_data_id, count);
    });
}

/* ---- whole logfiles ---- */

int DB_log_sort(DB_CONTEXT* ctx, const char* name, int32_t* count)
{
    return started_call(ctx, [&]() -> int {
        if (name == nullptr || count == nullptr)
            return VX_INVALID_POINTER;
        *count = 0;
        LogName n;
        const int rc = split_to_change(ctx, name, &n);
        if (rc != 0)
            return rc;
        LOGFILE lf{};
        int code = read_closed(ctx, n, &lf);
        if (code == 0)
            code = db_log_remove_repeats(ctx, n.owner, lf.logfile_data_id);
        return code != 0 ? code : db_log_count_ids(ctx, n.owner, lf.logfile_data_id, count);
    });
}

int DB_log_copy(DB_CONTEXT* ctx, const char* source, const char* target)
{
    return started_call(ctx, [&]() -> int {
        if (source == nullptr || target == nullptr)
            return VX_INVALID_PARAM_VALUE;
        LogName s, t;
        if (split(ctx, source, &s) != 0 || split(ctx, target, &t) != 0)
            return VX_INVALID_PARAM_VALUE;
        if (!db_log_may_change(ctx, t.owner))
            return VX_NO_LOGFILE_ACCESS;
        LOGFILE from{}, existing{};
        int rc = read_closed(ctx, s, &from);
        if (rc != 0)
            return rc;
        if (db_log_read(ctx, t.owner, t.name, &existing) == 0 &&
            (rc = delete_by_name(ctx, t)) != 0)
            return rc;
        LOGFILE to = target_record(from);
        rc = create_logfile(ctx, t, &to);
        if (rc != 0)
            return rc;
        rc = copy_ids(ctx, t.owner, to.logfile_data_id, s.owner, from.logfile_data_id);
        return rc != 0 ? undo_created(ctx, t, rc) : 0;
    });
}

int DB_log_combine(DB_CONTEXT* ctx, const char* first, const char* second, const char* result,
                   int32_t operation, int32_t* count)
{
    return started_call(ctx, [&]() -> int {
        if (first == nullptr || second == nullptr || result == nullptr || count == nullptr)
            return VX_INVALID_PARAM_VALUE;
        *count = 0;
        LogName a, b, r;
        int rc = split_to_change(ctx, result, &r);
        if (rc == 0)
            rc = split(ctx, first, &a);
        if (rc == 0)
            rc = split(ctx, second, &b);
        if (rc != 0)
            return rc;
        if (operation < DB_LOG_INTERSECT || operation > DB_LOG_SYMMETRIC_DIFFERENCE)
            return VX_INVALID_PARAM_VALUE;
        return combine(ctx, a, b, r, operation, count);
    });
}
