/*
 * db/sqlserver/dbversions_io_states.cpp
 *    States of the state tree: read by id, by condition and by scan with their lineages,
 *    inserted, closed and reopened, deleted and trimmed through the state procedures, the check
 *    of a range of states to delete, and the registered tables changed in states.
 *
 * INTERFACE ROUTINES
 *    See dbversions_io.h (states, modified tables, the internal state operations).
 *
 * NOTES
 *    Order: PostgreSQL returns rows in no order without ORDER BY, so a lineage is read ordered
 *    by lineage_id (the state's own row is left out by its id), the children of a state in the
 *    range check by state id, and the scan in state id order, as the clustered keys of the
 *    states and state_lineages tables give them on SQL Server.
 *
 *    The scan and the single reads take each state's lineage ids in their own statement (the
 *    binary form of an integer array per state, in the key's order): the scan 100 states per
 *    round trip, its lineages from the snapshot of its states, and a single state in one round
 *    trip. db_state_lineage_prepare and db_state_read_lineage read a lineage alone.
 *
 *    A delete of states sends its calls of eight ids in one round trip under one savepoint: a
 *    failing call undoes the calls before it, and one commit (or the holder) ends the delete.
 */
#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/comp_ftr.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/sqlserver/dbversions_io.h"
#include "db/sqlserver/dbversions_io_int.h"
#include "vx_codes.h"

using namespace dbversions;

namespace {

const DB_PARAM_TYPE kIdParam[] = {{VX_INTEGER_TYPE, 0}};

std::string table_of(DB_CONTEXT* ctx, void (*builder)(DB_CONTEXT*, char*))
{
    char table[DB_NAME_TEXT_SIZE];
    builder(ctx, table);
    return table;
}

std::string procedure_name(DB_CONTEXT* ctx, const char* name)
{
    char buffer[DB_NAME_TEXT_SIZE];
    db_admin_object_name(ctx, name, 1, buffer);
    return buffer;
}

/* Lineage ids sent as one bytea: the binary form of an integer array (array_send), the ids
 * ascending in the order of the lineages key, so that nothing is sorted. */
std::string lineage_aggregate(DB_CONTEXT* ctx, const char* state_column)
{
    return "array_send(ARRAY(SELECT l.lineage_id FROM " +
           table_of(ctx, db_state_lineages_table_name) + " l WHERE l.state_id = " +
           state_column + " ORDER BY l.lineage_id))";
}

uint32_t big_endian(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

/* The ids of a lineage column (see lineage_aggregate): a one-dimensional array without NULLs,
 * each element 4 bytes long. False for a value of another form, and for an empty array (the
 * state has no lineage row). */
bool lineage_ids(DbCursor* c, int32_t column, std::vector<int32_t>* ids)
{
    constexpr size_t kHead = 20; /* dimensions, NULL flag, element type, size, lower bound */
    const int32_t length = c->m_GetValueLength(column);
    if (length < static_cast<int32_t>(kHead))
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    int32_t ind = DBSTATUS_S_OK, got = 0;
    if (c->m_GetBlob(column, length, &ind, &got, bytes.data()) != 0 || ind != DBSTATUS_S_OK ||
        got != length || big_endian(&bytes[0]) != 1 || big_endian(&bytes[4]) != 0)
        return false;
    const size_t n = big_endian(&bytes[12]);
    if (n == 0 || bytes.size() != kHead + n * 8)
        return false;
    ids->clear();
    for (const uint8_t* at = bytes.data() + kHead; at < bytes.data() + bytes.size(); at += 8) {
        if (big_endian(at) != 4)
            return false;
        ids->push_back(static_cast<int32_t>(big_endian(at + 4)));
    }
    return true;
}

/* The lineage of the state in the current row of a scan or look-up: column 5. */
int scanned_lineage(DbCursor* c, int32_t state_id, uint8_t** lineage, int32_t* length)
{
    std::vector<int32_t> ids;
    if (!lineage_ids(c, 5, &ids))
        return VX_STATE_NOT_FOUND; /* no lineage row */
    return encode_lineage(ids, state_id, lineage, length);
}

std::string scan_statement(DB_CONTEXT* ctx, const char* condition)
{
    std::string inner = "SELECT state_id,owner,creation_time,closing_time FROM " +
                        table_of(ctx, db_states_table_name);
    if (condition != nullptr && condition[0] != '\0')
        inner += std::string(" WHERE ") + db_tonative_copy(ctx, condition, 1);
    return "SELECT s.state_id,s.owner,s.creation_time,s.closing_time," +
           lineage_aggregate(ctx, "s.state_id") + " FROM (" + inner +
           ") s ORDER BY s.state_id";
}

/* Ends the scan's rows: the cursor is reset, the scan stays open until mode 3. */
void end_rows(DB_STATE_SCAN* scan)
{
    scan->free_old_lineage();
    scan->main.m_Reset();
    scan->free_current_lineage();
}

int start_scan(DB_CONTEXT* ctx, DB_STATE_SCAN* scan, const char* condition)
{
    if (scan->open) {
        scan->main.m_Reset();
        scan->open = false;
        scan->free_current_lineage();
    }
    const int rc = scan->main.m_ParseExecuteArray(ctx, nullptr,
                                                  scan_statement(ctx, condition).c_str(),
                                                  DB_CURSOR_DEFAULT, kScanBatch);
    if (rc != 0) {
        scan->free_old_lineage();
        scan->main.m_Reset();
        return rc;
    }
    scan->open = true;
    ctx->states_scanned = 0;
    return 0;
}

/* Fills out from the scan's current row; its lineage becomes the scan's current one. */
int read_scanned_state(DB_CONTEXT* ctx, DB_STATE_SCAN* scan, STATE* out)
{
    std::memset(out, 0, sizeof *out);
    read_state_columns(&scan->main, out);
    uint8_t* lineage = nullptr;
    int32_t length = 0;
    const int rc = scanned_lineage(&scan->main, out->state_id, &lineage, &length);
    ++ctx->states_scanned;
    if (rc != 0)
        return rc;
    scan->free_current_lineage();
    scan->current_lineage = lineage;
    out->lineage = lineage;
    out->lineage_length = length;
    return 0;
}

void print_state_values(const STATE& s, int32_t parent)
{
    db_debug("state_id       = %d\nowner          = \"%s\"\ncreation_time  = %s\n"
             "closing_time   = %s\nparent_state   = %d\n",
             s.state_id, s.owner, "now", s.closing_time != 0 ? "now" : "NULL", parent);
}

/* Runs the commands in one guarded round trip on the main session: all or none take effect. */
int run_together(DB_CONTEXT* ctx, const std::vector<std::string>& statements)
{
    if (ctx->main == nullptr)
        return VX_OPERATION_FAILED;
    if (pq_defer(ctx->main.get(), statements, "state rows\n"))
        return 0; /* a compress's step: they go with its commit */
    std::vector<PqSend> commands;
    for (const std::string& s : statements)
        commands.push_back([&s](PGconn* c) {
            return PQsendQueryParams(c, s.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
        });
    std::vector<PgResult> results;
    DB_DBMS_ERROR rec{};
    const int rc = pq_round_trip(ctx->main.get(), commands, PqOptions{}, &results, &rec);
    if (rc != 0)
        db_ctx_set_dbms_error(ctx, rec);
    return rc;
}

/* The calls of the delete procedure: eight ids each, the last filled up with -1. */
std::vector<std::string> delete_calls(DB_CONTEXT* ctx, const int32_t* ids, int32_t count)
{
    const std::string head = "SELECT " + procedure_name(ctx, "ZYL_state_def_delete") + " (";
    std::vector<std::string> calls;
    int32_t i = 0;
    do {
        std::string call = head;
        for (int32_t k = 0; k < 8; ++k, ++i)
            call += (k ? ", " : "") + std::to_string(i < count ? ids[i] : -1);
        calls.push_back(call + ")");
    } while (i < count);
    return calls;
}

/* A prepared cursor of kind 1 with one integer parameter. */
int parse_with_id(DB_CONTEXT* ctx, DbCursor* c, const std::string& sql)
{
    int rc = c->m_Open(ctx, nullptr, DB_CURSOR_DEFAULT);
    return rc != 0 ? rc : c->m_ParseWithParams(ctx, nullptr, sql.c_str(), 1, kIdParam, 1);
}

int execute_with_id(DbCursor* c, int32_t id)
{
    const int rc = c->m_SetInt(1, DBSTATUS_S_OK, id);
    return rc != 0 ? rc : c->m_Execute(1, nullptr);
}

/* A has-test: 1 when a state matches condition for state_id, else 0 (-172 counts as 0). */
int state_exists_where(DB_CONTEXT* ctx, const char* condition, int32_t state_id, int32_t* flag)
{
    if (ctx == nullptr || flag == nullptr)
        return VX_INVALID_POINTER;
    *flag = 0;
    STATE found{};
    const int rc = db_state_get_where(ctx, condition, state_id, &found);
    std::free(found.lineage);
    if (rc == 0)
        *flag = 1;
    return rc == VX_STATE_NOT_FOUND ? 0 : rc;
}

}  // namespace

/* ---- lineages and single states ---- */

int db_state_lineage_prepare(DB_CONTEXT* ctx, DbCursor* cursor)
{
    return parse_with_id(ctx, cursor,
                         "SELECT lineage_id FROM " + table_of(ctx, db_state_lineages_table_name) +
                             " WHERE state_id = ? ORDER BY lineage_id");
}

int db_state_read_lineage(DB_CONTEXT* ctx, DbCursor* cursor, int32_t state_id,
                          uint8_t** lineage, int32_t* length)
{
    (void)ctx;
    std::vector<int32_t> ids;
    int rc = execute_with_id(cursor, state_id);
    for (; rc == 0; rc = cursor->m_Fetch())
        ids.push_back(read_int(cursor, 1));
    if (rc != VX_STREAM_FINISHED)
        return rc;
    if (ids.empty())
        return VX_STATE_NOT_FOUND;
    return encode_lineage(ids, state_id, lineage, length);
}

int db_state_get_where(DB_CONTEXT* ctx, const char* condition, int32_t state_id, STATE* out)
{
    return db_guard([&]() -> int {
        std::memset(out, 0, sizeof *out);
        /* the state and its lineage in one statement: one round trip */
        DbCursor c;
        int rc = parse_with_id(ctx, &c,
                               "SELECT s.state_id,s.owner,s.creation_time,s.closing_time," +
                                   lineage_aggregate(ctx, "s.state_id") + " FROM " +
                                   table_of(ctx, db_states_table_name) + " s WHERE " +
                                   db_tonative_copy(ctx, condition, 1) + " LIMIT 1");
        c.m_ReadsOnly();
        if (rc == 0)
            rc = execute_with_id(&c, state_id);
        if (rc == 0) {
            read_state_columns(&c, out);
            rc = scanned_lineage(&c, out->state_id, &out->lineage, &out->lineage_length);
            if (rc != 0)
                std::memset(out->tag, 0, sizeof out->tag);
        }
        c.m_Close();
        return rc == VX_STREAM_FINISHED ? VX_STATE_NOT_FOUND : rc;
    });
}

int DB_state_get_by_id(DB_CONTEXT* ctx, int32_t state_id, STATE* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    db_prepare_lookup(ctx);
    return db_state_get_where(ctx, "state_id = ?", state_id, out);
}

int DB_state_has_children(DB_CONTEXT* ctx, int32_t state_id, int32_t* flag)
{
    return state_exists_where(ctx, "parent_state_id = ?", state_id, flag);
}

int DB_state_has_versions(DB_CONTEXT* ctx, int32_t state_id, int32_t* flag)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    const std::string condition = "state_id IN (SELECT state_id FROM " +
                                  table_of(ctx, db_versions_table_name) + " WHERE state_id = ?)";
    return db_guard(
        [&]() -> int { return state_exists_where(ctx, condition.c_str(), state_id, flag); });
}

/* ---- the scan ---- */

int DB_state_scan(DB_CONTEXT* ctx, int32_t mode, const char* condition, STATE* out)
{
    int rc = 0;
    DB_STATE_SCAN* scan = scan_record(ctx, mode, out, &rc);
    if (scan == nullptr)
        return rc;
    if (mode == 3) {
        if (scan->open) {
            scan->main.m_Reset();
            scan->open = false;
            scan->free_current_lineage();
            scan->free_old_lineage();
        }
        return 0;
    }
    return db_guard([&]() -> int {
        if (mode == 1) {
            const int rc = start_scan(ctx, scan, condition);
            if (rc != 0)
                return rc;
        } else {
            if (!scan->open)
                return VX_OUT_OF_CONTEXT;
            const int rc = scan->main.m_Fetch();
            if (rc != 0) {
                end_rows(scan);
                return rc;
            }
        }
        return read_scanned_state(ctx, scan, out);
    });
}

/* ---- writes ---- */

int DB_states_def_insert(DB_CONTEXT* ctx, const STATE* state)
{
    if (ctx == nullptr || state == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        std::string owner;
        if (!field_text(state->owner, sizeof state->owner, &owner))
            return VX_INVALID_PARAM_VALUE;
        const std::string id = std::to_string(state->state_id);
        const std::string sql = "INSERT INTO " + table_of(ctx, db_states_table_name) +
                                " (state_id, owner, creation_time, closing_time, "
                                "parent_state_id) VALUES ($1, $2, " + kNowUtc + ", " +
                                (state->closing_time != 0 ? kNowUtc : "NULL") + ", 0)";
        const int rc = db_query_params(ctx, sql, nullptr, {id.c_str(), owner.c_str()}, true);
        if (rc != 0) {
            db_debug("DB_state_def_insert() Exec error \n");
            print_state_values(*state, 0);
            return rc;
        }
        return commit_unless_held(ctx);
    });
}

int DB_sp_states_def_insert(DB_CONTEXT* ctx, const STATE* state, int32_t* new_id)
{
    if (ctx == nullptr || state == nullptr || new_id == nullptr)
        return VX_INVALID_POINTER;
    *new_id = 0;
    return db_guard([&]() -> int {
        std::vector<int32_t> ancestors;
        std::string owner;
        if (!lineage_of(*state, &ancestors) ||
            !field_text(state->owner, sizeof state->owner, &owner))
            return VX_INVALID_PARAM_VALUE;
        const int32_t parent = ancestors.empty() ? 0 : ancestors.back();
        static const DB_PARAM_TYPE types[] = {
            {VX_INTEGER_TYPE, 0}, {VX_STRING_TYPE, 32}, {VX_INTEGER_TYPE, 0}};
        const std::string sql = "{ call " + procedure_name(ctx, "ZYL_state_def_insert") +
                                " (?, ?, " + kNowUtc + ", " +
                                (state->closing_time != 0 ? kNowUtc : "NULL") + ", ?) }";
        DbCursor c;
        int rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
        if (rc == 0)
            rc = c.m_ParseWithParams(ctx, nullptr, sql.c_str(), 3, types, 1);
        if (rc != 0)
            return rc;
        rc = DbParamSetter(c).i(state->state_id).s(owner.c_str()).i(parent).result();
        if (rc == 0)
            rc = c.m_ExecuteOne();
        c.m_Close();
        if (rc != 0) {
            db_debug("DB_state_def_insert() Exec error \n");
            print_state_values(*state, parent);
            return rc;
        }
        return commit_unless_held(ctx);
    });
}

int DB_sp_states_def_update(DB_CONTEXT* ctx, const STATE* state)
{
    if (ctx == nullptr || state == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        static const DB_PARAM_TYPE types[] = {{VX_DATE_TYPE, 0}, {VX_INTEGER_TYPE, 0}};
        DbCursor c;
        int rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
        if (rc == 0)
            rc = c.m_ParseWithParams(
                ctx, nullptr,
                ("{ call " + procedure_name(ctx, "ZYL_state_def_update") + " (?, ?) }").c_str(),
                2, types, 1);
        if (rc != 0) {
            db_debug("DB_state_def_update parse error.\n");
            return rc;
        }
        rc = c.m_SetDate(1, state->closing_time != 0 ? DBSTATUS_S_OK : DBSTATUS_S_ISNULL,
                         utc_timestamp(state->closing_time));
        if (rc == 0)
            rc = c.m_SetInt(2, DBSTATUS_S_OK, state->state_id);
        if (rc == 0)
            rc = c.m_ExecuteOne();
        c.m_Close();
        return rc != 0 ? rc : commit_unless_held(ctx);
    });
}

int DB_sp_states_def_delete(DB_CONTEXT* ctx, const int32_t* ids, int32_t count)
{
    if (ctx == nullptr || (ids == nullptr && count > 0))
        return VX_INVALID_POINTER;
    if (count < 0)
        return VX_INVALID_PARAM_VALUE;
    return db_guard([&]() -> int {
        const int rc = run_together(ctx, delete_calls(ctx, ids, count));
        if (rc != 0) {
            db_debug("DB_state_def_delete Execute error (%d).\n", rc);
            return rc;
        }
        return commit_unless_held(ctx);
    });
}

std::vector<std::string> db_state_delete_calls(DB_CONTEXT* ctx, const int32_t* ids,
                                               int32_t count)
{
    return delete_calls(ctx, ids, count);
}

int DB_sp_states_def_trim_lineage(DB_CONTEXT* ctx, int32_t state_id, int32_t low, int32_t high)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    if (state_id != high)
        return 0;
    return db_guard([&]() -> int {
        /* the ids written in: one round trip, where a prepared call takes two */
        const std::string call = "SELECT " + procedure_name(ctx, "ZYL_state_def_trim_states") +
                                 " (" + std::to_string(high) + ", " + std::to_string(low) + ")";
        const int rc = run_together(ctx, {call});
        if (rc != 0) {
            db_debug("DB_state_def_trim_states() Exec error \n");
            return rc;
        }
        return commit_unless_held(ctx);
    });
}

/* ---- the range check ---- */

int db_state_single_child(DB_CONTEXT* ctx, int32_t state_id, DbCursor* cursor, int32_t* child,
                          char* owner, int32_t* second_child, int32_t* parse)
{
    int rc = 0;
    if (*parse) {
        /* the base state is its own parent: it is no child of itself */
        rc = parse_with_id(ctx, cursor,
                           "SELECT state_id, owner FROM " + table_of(ctx, db_states_table_name) +
                               " WHERE parent_state_id = ? AND state_id <> parent_state_id"
                               " ORDER BY state_id LIMIT 2");
        if (rc != 0)
            return rc;
        cursor->m_ReadsOnly();
        *parse = 0;
    }
    rc = execute_with_id(cursor, state_id);
    if (rc != 0)
        return rc;
    *child = read_int(cursor, 1);
    if (owner != nullptr)
        read_text(cursor, 2, owner, kOwnerBytes);
    rc = cursor->m_Fetch();
    *second_child = rc == 0 ? 1 : 0;
    return rc == 0 || rc == VX_STREAM_FINISHED ? 0 : rc;
}

int db_state_version_exists(DB_CONTEXT* ctx, int32_t state_id, DbCursor* cursor, int32_t* flag,
                            int32_t* parse)
{
    *flag = 0;
    if (*parse) {
        const int rc = parse_with_id(ctx, cursor,
                                     "SELECT name FROM " + table_of(ctx, db_versions_table_name) +
                                         " WHERE state_id = ? LIMIT 1");
        if (rc != 0)
            return rc;
        cursor->m_ReadsOnly();
        *parse = 0;
    }
    const int rc = execute_with_id(cursor, state_id);
    if (rc == 0)
        *flag = 1;
    return rc == VX_STREAM_FINISHED ? 0 : rc;
}

namespace {

struct RangeWalk {
    DbCursor children;
    DbCursor versions;
    int32_t parse_children = 1;
    int32_t parse_versions = 1;
    char user[DB_NAME_BUFFER] = "";
    char admin[DB_NAME_BUFFER] = "";
};

/* One step below current: 0 to go on to *next, -4 at the end of the walk, or the reason. */
int range_step(DB_CONTEXT* ctx, RangeWalk* w, int32_t current, int32_t bottom, int32_t* next,
               bool* bottom_reached)
{
    int32_t child = 0, second = 0;
    char owner[kOwnerBytes] = "";
    int rc = db_state_single_child(ctx, current, &w->children, &child, owner, &second,
                                   &w->parse_children);
    if (rc != 0)
        return rc;
    if (db_name_compare(ctx, w->user, w->admin) != 0 && db_name_compare(ctx, w->user, owner) != 0)
        return VX_NO_PERMISSIONS;
    if (second)
        return VX_STATE_HAS_CHILDREN;
    int32_t used = 0;
    if ((rc = db_state_version_exists(ctx, child, &w->versions, &used, &w->parse_versions)) != 0)
        return rc;
    if (used)
        return VX_STATE_USED_BY_VERSION;
    *next = child;
    if (child != bottom)
        return 0;
    *bottom_reached = true;
    int32_t grandchild = 0;
    rc = db_state_single_child(ctx, child, &w->children, &grandchild, nullptr, &second,
                               &w->parse_children);
    return rc == 0 ? VX_STATE_HAS_CHILDREN : rc;
}

}  // namespace

int DB_state_range_delete_ok(DB_CONTEXT* ctx, int32_t top, int32_t bottom)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        RangeWalk w;
        int rc = DB_instance_get_current_user(ctx, w.user);
        if (rc == 0)
            rc = DB_instance_get_admin_user(ctx, w.admin);
        if (rc != 0)
            return rc;
        bool top_has_child = false, bottom_reached = false;
        for (int32_t current = top; rc == 0;) {
            int32_t next = current;
            rc = range_step(ctx, &w, current, bottom, &next, &bottom_reached);
            if (current == top && next != top)
                top_has_child = true;
            current = next;
        }
        if (rc == VX_STREAM_FINISHED)
            return top_has_child && bottom_reached ? 0 : VX_STATE_NOT_FOUND;
        return rc;
    });
}

/* ---- registered tables changed in states ---- */

namespace {

/* A long state list's text (DB_state_list_string): its logfile data table and data id. */
bool parse_list_subselect(DB_CONTEXT* ctx, const char* list, std::string* table,
                          int32_t* data_id)
{
    static const char kHead[] = "SELECT DISTINCT zyl_row_id FROM ";
    /* The pretty form ends its clauses with line feeds: runs of white space count as one
     * blank. */
    std::string text;
    for (const char* at = list; *at != '\0'; ++at) {
        const bool blank = std::isspace(static_cast<unsigned char>(*at)) != 0;
        if (!blank)
            text += *at;
        else if (!text.empty() && text.back() != ' ')
            text += ' ';
    }
    if (!text.empty() && text.back() == ' ')
        text.pop_back();
    if (text.compare(0, sizeof kHead - 1, kHead) != 0)
        return false;
    const size_t name_at = sizeof kHead - 1;
    const size_t where = text.find(" WHERE ", name_at);
    if (where == std::string::npos)
        return false;
    *table = text.substr(name_at, where - name_at);
    while (!table->empty() && table->back() == ' ')
        table->pop_back();
    const std::string condition = table->empty() ? std::string()
                                                 : " WHERE " + *table + ".logfile_data_id = ";
    static const char kDataTable[] = ".ZYL_logfile_data";
    const size_t suffix = sizeof kDataTable - 1;
    if (table->size() <= suffix || text.compare(where, condition.size(), condition) != 0 ||
        strcasecmp(table->c_str() + table->size() - suffix, kDataTable) != 0 ||
        DB_check_identifier(ctx, table->c_str()) != 0)
        return false;
    const std::string id = text.substr(where + condition.size());
    if (id.empty() || id.size() > 10 || id.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long long v = std::stoll(id);
    if (v > INT32_MAX)
        return false;
    *data_id = static_cast<int32_t>(v);
    return true;
}

/* "{id,...}" of a list of decimal ids, for a bound integer array. */
int id_array_text(const char* list, std::string* out)
{
    int32_t count = 0;
    int32_t* ids = nullptr;
    const int rc = db_parse_int_list(list, &count, &ids);
    if (rc != 0)
        return rc;
    *out = "{";
    for (int32_t i = 0; i < count; ++i)
        out->append(i ? "," : "").append(std::to_string(ids[i]));
    *out += "}";
    std::free(ids);
    return 0;
}

/* Sets the bits of the registrations that the query's rows name. */
int set_modified_bits(DbCursor* c, int rc, VXS_Bitmap* bitmap)
{
    const int32_t bits = VXS_Bitmap_MaxBits(bitmap);
    for (; rc == 0; rc = c->m_Fetch()) {
        const int32_t id = read_int(c, 1);
        if (id > 0 && id <= bits)
            VXS_Bitmap_Set(bitmap, id - 1, 1);
    }
    return rc == VX_STREAM_FINISHED ? 0 : rc;
}

}  // namespace

int DB_state_get_modified_mvtables(DB_CONTEXT* ctx, const STATE* state, VXS_Bitmap* bitmap)
{
    if (ctx == nullptr || state == nullptr || bitmap == nullptr)
        return VX_INVALID_POINTER;
    char list[16];
    std::snprintf(list, sizeof list, "%d", state->state_id);
    return DB_state_list_get_modified_mvtables(ctx, nullptr, list, bitmap);
}

int DB_state_list_get_modified_mvtables(DB_CONTEXT* ctx, const char* /*owner*/,
                                        const char* list, VXS_Bitmap* bitmap)
{
    if (ctx == nullptr || list == nullptr || bitmap == nullptr)
        return VX_INVALID_POINTER;
    DB_instance_clear_xerr(ctx);
    return db_guard([&]() -> int {
        std::string sql = "SELECT registration_id FROM " +
                          table_of(ctx, db_mvtables_modified_table_name) + " WHERE state_id ";
        std::string data_table, ids;
        int32_t data_id = 0;
        DB_PARAM_TYPE text_param[] = {{VX_STRING_TYPE, 0}};
        const DB_PARAM_TYPE* types = text_param;
        int rc = 0;
        if (parse_list_subselect(ctx, list, &data_table, &data_id)) {
            sql += "IN (SELECT zyl_row_id FROM " + data_table + " WHERE logfile_data_id = ?)";
            types = kIdParam;
        } else if (std::strncmp(list, "SELECT", 6) == 0) {
            return VX_INVALID_PARAM_VALUE;
        } else {
            sql += "= ANY (CAST(? AS integer[]))";
            rc = id_array_text(list, &ids);
            /* a string parameter keeps the bytes it was declared with: all of the array */
            text_param[0].size = static_cast<int32_t>(ids.size()) + 1;
        }
        DbCursor c;
        if (rc == 0)
            rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
        if (rc == 0)
            rc = c.m_ParseWithParams(ctx, nullptr, sql.c_str(), 1, types, 1);
        c.m_ReadsOnly();
        if (rc == 0)
            rc = types == kIdParam ? c.m_SetInt(1, DBSTATUS_S_OK, data_id)
                                   : c.m_SetString(1, DBSTATUS_S_OK, ids.c_str());
        if (rc == 0)
            rc = c.m_ExecuteArray(kScanBatch);
        rc = set_modified_bits(&c, rc, bitmap);
        if (rc == VX_TABLE_NOT_FOUND) {
            db_ctx_clear_error(ctx);
            return 0; /* no such records in this instance */
        }
        return rc;
    });
}

int DB_state_get_all_modified_mvtables(DB_CONTEXT* ctx, int32_t** pairs, int32_t* count)
{
    if (ctx == nullptr || pairs == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *pairs = nullptr;
    *count = 0;
    DB_instance_clear_xerr(ctx);
    return db_guard([&]() -> int {
        PgResult res;
        int rc = db_query_params(ctx,
                                 "SELECT state_id, registration_id FROM " +
                                     table_of(ctx, db_mvtables_modified_table_name) +
                                     " ORDER BY state_id, registration_id",
                                 &res);
        if (rc == VX_TABLE_NOT_FOUND) {
            db_ctx_clear_error(ctx);
            return 0; /* no such records in this instance */
        }
        const int rows = rc == 0 ? PQntuples(res.get()) : 0;
        if (rc != 0 || rows == 0)
            return rc;
        auto* out = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * 2 * rows));
        if (out == nullptr)
            return VX_OUT_OF_SVMEM;
        for (int i = 0; i < rows; ++i) {
            out[2 * i] = std::atoi(PQgetvalue(res.get(), i, 0));
            out[2 * i + 1] = std::atoi(PQgetvalue(res.get(), i, 1));
        }
        *pairs = out;
        *count = rows;
        return 0;
    });
}

int DB_state_unflag_modified_mvtables(DB_CONTEXT* ctx, const STATE* state)
{
    if (ctx == nullptr || state == nullptr)
        return VX_INVALID_POINTER;
    return commit_unless_held(ctx);
}

int DB_state_list_unflag_modified_mvtables(DB_CONTEXT* ctx, const char* /*owner*/,
                                           const char* list)
{
    if (ctx == nullptr || list == nullptr)
        return VX_INVALID_POINTER;
    return commit_unless_held(ctx);
}
