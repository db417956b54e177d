/*
 * db/oracle/dbversions_io_states.cpp
 *    States read with their lineages (one state by a condition, the scan), the tables
 *    modified in states, the direct insert of the root state, and the state changes through
 *    version_util.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <libpq-fe.h>

#include "common/bitmap.h"
#include "db/common/dbpq.h"
#include "db/oracle/dbversions_io.h"
#include "db/oracle/dbversions_io_int.h"
#include "vx_codes.h"

using namespace dbversions;

namespace {

/* A lineage too long for its row slot, read alone: the whole text, in pieces. */
int read_lineage_rows(DB_CONTEXT* ctx, int32_t state_id, uint8_t** lineage, int32_t* length)
{
    // The record is local to this call, so reading one long lineage leaves the open scan or
    // look-up that asked for it undisturbed.
    DB_SDA q{};
    db_sda_init(ctx, &q);
    q.wanted_binds = 1;
    q.wanted_defines = 1;
    int32_t id = state_id;
    int rc = db_sda_prepare_stmt(&q, ("SELECT " + lineage_text_sql(ctx, ":state_id")).c_str());
    std::vector<char> buffer;
    if (rc == 0)
        rc = db_sda_bind_by_name(&q, ":state_id", &id, 4, DB_ORA_INTEGER, nullptr, nullptr);
    /* the whole text, read in pieces */
    if (rc == 0)
        rc = db_sda_define_by_pos(&q, 1, nullptr, 0, DB_ORA_LONG, nullptr, nullptr, nullptr);
    // The column was defined with no buffer and length 0, so the execute does not deliver the text
    // itself. It answers DB_SDA_NEED_DATA and the loop below supplies the space piece by piece.
    if (rc == 0)
        rc = db_sda_execute_stmt(&q, 1, DB_EXEC_PLAIN);
    while (rc == DB_SDA_NEED_DATA) {
        char piece[4096];
        // n goes in as the room in piece and comes back as the bytes put there, so it must be set
        // again for each round. A text of 10000 bytes needs at least three pieces of 4096.
        uint32_t n = sizeof piece;
        int16_t ind = 0;
        uint8_t kind = 0;
        uint16_t code = 0;
        rc = db_sda_set_piece(&q, piece, &n, &ind, &kind, &code);
        // Appended before rc is looked at again: the call that delivers the last piece no longer
        // returns DB_SDA_NEED_DATA, and its bytes would be lost if the test came first.
        buffer.insert(buffer.end(), piece, piece + n);
    }
    if (rc != 0 && rc != DB_ORA_NO_DATA) {
        // The error is read from the record, so this must come before the free.
        rc = read_failure(&q, rc);
        db_sda_free(&q);
        return rc;
    }
    db_sda_free(&q);
    // The pieces are joined by length alone. lineage_from_text gets no length, so the text needs
    // its terminator here; when no row came, it is given an empty string.
    buffer.push_back('\0');
    return lineage_from_text(buffer.data(), lineage, length);
}

/* The lineage of a fetched row: its text, or read alone when the text was cut. */
int row_lineage(DB_CONTEXT* ctx, int32_t state_id, const char* text, uint16_t code,
                uint8_t** lineage, int32_t* length)
{
    // A cut text may end in the middle of an id, so none of it is used: the lineage is read again
    // in full by state id.
    if (code == DB_ORA_TRUNCATED)
        return read_lineage_rows(ctx, state_id, lineage, length);
    return lineage_from_text(text, lineage, length);
}

// The one select list for look-ups and the scan. Both define their columns by position (1 id, 2
// owner, 3 created, 4 closed, 5 lineage), so a change of order here must be made in both.
// Conditions appended to it rely on the alias s.
std::string state_select(DB_CONTEXT* ctx)
{
    return "SELECT s.state_id, s.owner, s.creation_time, s.closing_time, " +
           lineage_text_sql(ctx, "s.state_id") + " FROM " + table(ctx, "states") + " s";
}

/* Prepares a look-up of the connection: its statement, binds and defines on its own record. */
int prepare_look_up(DB_CONTEXT* ctx, StateLookUp* l, const std::string& condition)
{
    // The binds and defines below hold addresses inside *l, so the look-up must stay where it is
    // for as long as its statement is ready.
    DB_SDA* q = &l->sda;
    db_sda_init(ctx, q);
    q->wanted_binds = 1;
    q->wanted_defines = 5;
    // LIMIT 1 because a condition may match many states: a parent with three children matches
    // three rows, and one is enough to answer the question.
    int rc =
        db_sda_prepare_stmt(q, (state_select(ctx) + " WHERE " + condition + " LIMIT 1").c_str());
    // Only the address is bound here. The value is read at each execute, which is why the caller
    // can set l->id afterwards and run the same statement again.
    if (rc == 0)
        rc = db_sda_bind_by_name(q, ":id", &l->id, 4, DB_ORA_INTEGER, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(q, 1, &l->state_id, 4, DB_ORA_INTEGER, nullptr, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(q, 2, l->owner, sizeof l->owner, DB_ORA_STRING, nullptr, nullptr,
                                  nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(q, 3, l->created, DB_ORACLE_DATE_SIZE, DB_ORA_DATE, nullptr,
                                  nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(q, 4, l->closed, DB_ORACLE_DATE_SIZE, DB_ORA_DATE,
                                  &l->closed_null, nullptr, nullptr);
    // lineage_code is where a text longer than the slot is reported; row_lineage decides by it
    // whether to read the lineage again.
    if (rc == 0)
        rc = db_sda_define_by_pos(q, 5, l->lineage, sizeof l->lineage, DB_ORA_STRING, nullptr,
                                  nullptr, &l->lineage_code);
    // ready is still false here, and the emptied record lets the next use prepare from the start.
    if (rc != 0) {
        db_sda_free(q);
        *q = DB_SDA{};
        return rc;
    }
    l->ready = true;
    return 0;
}

/* One state by a condition on s with :id bound: the connection's look-up of that kind,
 * prepared at its first use and executed again with each id. */
int db_state_get_where(DB_CONTEXT* ctx, LookUpKind kind, const std::string& condition, int32_t id,
                    STATE* out)
{
    DB_VERSIONS_SCANS* scans_of = scans(ctx);
    if (scans_of == nullptr)
        return VX_OUT_OF_SVMEM;
    StateLookUp* l = &scans_of->look_ups[kind];
    // The condition counts only when the statement is prepared; later calls with the same kind
    // ignore it. Each kind must therefore go with one fixed condition, and a new condition needs a
    // kind of its own.
    if (!l->ready)
        if (const int rc = prepare_look_up(ctx, l, condition); rc != 0)
            return rc;
    // Set before every execute: the id is the bound variable, and the two indicators are cleared
    // so that nothing from the state read before, such as a null closing time, carries over to
    // this one.
    l->id = id;
    l->closed_null = 0;
    l->lineage_code = 0;
    int rc = db_sda_execute_stmt(&l->sda, 1, DB_EXEC_EXACT);
    // Not a failure of the statement, so it stays prepared for the next id.
    if (rc == DB_ORA_NO_DATA)
        return VX_STATE_NOT_FOUND;
    if (rc != 0) {
        // The error is taken from the record before the record is freed.
        rc = read_failure(&l->sda, rc);
        /* prepared afresh at the next use: the failure may have been its table's */
        db_sda_free(&l->sda);
        l->sda = DB_SDA{};
        l->ready = false;
        return rc;
    }
    // Built in a local and copied to *out only after the lineage has been decoded, so on an error
    // the caller's STATE is left as it was.
    STATE s{};
    s.state_id = l->state_id;
    copy_text(s.owner, sizeof s.owner, l->owner);
    s.creation_time = date_seconds(l->created);
    // A null closing time becomes 0, the value by which the insert and update calls below tell an
    // open state from a closed one.
    s.closing_time = l->closed_null == -1 ? 0 : date_seconds(l->closed);
    // The lineage is allocated for this STATE and passes to the caller with it, to be released
    // with free(), as state_test does.
    rc = row_lineage(ctx, l->state_id, l->lineage, l->lineage_code, &s.lineage, &s.lineage_length);
    if (rc != 0)
        return rc;
    std::memcpy(s.tag, "StA", 4);
    *out = s;
    return 0;
}

/* 1 when a state matches the condition, else 0 (-172 is no failure here). */
int state_test(DB_CONTEXT* ctx, LookUpKind kind, const std::string& condition, int32_t id,
               int32_t* flag)
{
    if (ctx == nullptr || flag == nullptr)
        return VX_INVALID_POINTER;
    *flag = 0;
    return db_guard([&]() -> int {
        STATE s{};
        const int rc = db_state_get_where(ctx, kind, condition, id, &s);
        // s starts zeroed and is filled only on success, so after a failure or a state not found
        // this frees a null pointer, which does nothing.
        std::free(s.lineage);
        if (rc == 0)
            *flag = 1;
        return rc == VX_STATE_NOT_FOUND ? 0 : rc;
    });
}

/* ---- the scan ---- */

void free_scan_lineage(DB_VERSIONS_SCANS* s)
{
    // Cleared after the free because the close, restart and next paths can each come here for the
    // same scan.
    std::free(s->state_lineage);
    s->state_lineage = nullptr;
}

// Starts the scan afresh, closing one still open, and fetches the first batch. The row arrays are
// allocated at the first scan and kept for later ones.
int scan_start(DB_CONTEXT* ctx, DB_VERSIONS_SCANS* s, const char* condition)
{
    if (s->state.open) {
        close_scan(&s->state);
        free_scan_lineage(s);
    }
    if (s->state_rows == nullptr &&
        (s->state_rows = static_cast<StateRows*>(std::calloc(1, sizeof(StateRows)))) == nullptr)
        return VX_OUT_OF_SVMEM;
    StateRows& r = *s->state_rows;
    DB_SDA* q = &s->state.sda;
    db_sda_init(ctx, q);
    q->wanted_defines = 5;
    std::string sql = state_select(ctx);
    // The condition is SQL text without the word WHERE, joined as it stands, and may use the alias
    // s. Null or empty scans every state.
    if (condition != nullptr && condition[0] != '\0')
        sql += std::string(" WHERE ") + condition;
    int rc = db_sda_prepare_stmt(q, sql.c_str());
    if (rc != 0) {
        close_scan(&s->state);
        return rc;
    }
    rc = define_state_columns(q, &r);
    // One slot of kLineageSlot bytes and one code per row: the code of row i tells whether the
    // text in slot i was cut.
    if (rc == 0)
        rc = db_sda_define_array_by_pos(q, 5, r.lineage, kLineageSlot, DB_ORA_STRING, nullptr,
                                        nullptr, kLineageSlot, r.lineage_code);
    if (rc == 0)
        rc = db_sda_execute_stmt(q, kBatch, DB_EXEC_PLAIN);
    // DB_ORA_NO_DATA is no error here: the table may simply end within the first batch, which can
    // still hold rows. rc is handed on to scan_opened for that reason.
    if (rc != 0 && rc != DB_ORA_NO_DATA) {
        rc = read_failure(q, rc);
        close_scan(&s->state);
        return rc;
    }
    scan_opened(&s->state, rc);
    return 0;
}

// Gives the next row. out->lineage belongs to the scan, not to the caller: it must not be freed,
// and it is valid only until the next call or the close.
int scan_next(DB_CONTEXT* ctx, DB_VERSIONS_SCANS* s, STATE* out)
{
    if (!s->state.open)
        return VX_OUT_OF_CONTEXT;
    // Nonzero at the end of the rows as well as on a failure; either way the scan is closed, and a
    // further call gets VX_OUT_OF_CONTEXT.
    int rc = scan_advance(&s->state, read_failure);
    if (rc != 0)
        close_scan(&s->state);
    // Done before rc is returned, so that the last row's lineage is released at the end of the
    // scan too.
    free_scan_lineage(s);
    if (rc != 0)
        return rc;
    const StateRows& r = *s->state_rows;
    // The position moves on before the lineage is read. If that read fails the scan stays open,
    // and the next call goes on with the following row.
    const int32_t i = s->state.pos++;
    state_of_row(r, i, out);
    rc = row_lineage(ctx, r.id[i], r.lineage[i], r.lineage_code[i], &s->state_lineage,
                     &out->lineage_length);
    if (rc == 0)
        out->lineage = s->state_lineage;
    return rc;
}

/* ---- the package calls ---- */

int call_with_state(DB_CONTEXT* ctx, const char* procedure, int32_t state_id)
{
    DB_SDA q{};
    db_sda_init(ctx, &q);
    // A copy, since the bind needs the address of a variable that lives until the execute.
    int32_t id = state_id;
    int rc = prepare_call(&q, procedure, {":state_id"}, 0);
    if (rc == 0)
        rc = db_sda_bind_by_name(&q, ":state_id", &id, 4, DB_ORA_INTEGER, nullptr, nullptr);
    if (rc == 0)
        rc = execute_call(&q, procedure);
    db_sda_free(&q);
    return rc;
}

// Calls a procedure with two integers. first and second are the placeholders in the order of the
// procedure's arguments. With segment the call goes through execute_call, without it through
// db_package_execute.
int call_with_pair(DB_CONTEXT* ctx, const char* procedure, const char* first, int32_t a,
                   const char* second, int32_t b, bool segment)
{
    DB_SDA q{};
    db_sda_init(ctx, &q);
    int32_t x = a, y = b;
    int rc = prepare_call(&q, procedure, {first, second}, 0);
    if (rc == 0)
        rc = db_sda_bind_by_name(&q, first, &x, 4, DB_ORA_INTEGER, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_bind_by_name(&q, second, &y, 4, DB_ORA_INTEGER, nullptr, nullptr);
    if (rc == 0)
        rc = segment ? execute_call(&q, procedure)
                     : db_package_execute(&q, "version_util", procedure, 1);
    db_sda_free(&q);
    return rc;
}

/* The registration ids of the states listed ("5,9"): bit (id - 1) set for each. */
int mark_modified(DB_CONTEXT* ctx, const char* list, VXS_Bitmap* bitmap)
{
    // Turns the list into a PostgreSQL array literal: "5, 9" becomes "{5,9}". Any character but a
    // digit, comma, minus or space is refused before a statement is prepared. An empty list gives
    // "{}", which matches no row and ends in success with no bit set.
    std::string ids = "{";
    for (const char* p = list; *p != '\0'; ++p) {
        if ((*p < '0' || *p > '9') && *p != ',' && *p != '-' && *p != ' ')
            return VX_INVALID_PARAM_VALUE;
        if (*p != ' ')
            ids += *p;
    }
    ids += "}";
    DB_SDA q{};
    db_sda_init(ctx, &q);
    q.wanted_binds = 1;
    q.wanted_defines = 1;
    int32_t regs[kBatch];
    int rc =
        db_sda_prepare_stmt(&q, ("SELECT registration_id FROM " + table(ctx, "mvtables_modified") +
                                 " WHERE state_id = ANY (:ids::int4[])")
                                    .c_str());
    // The whole list is a single text parameter cast to int4[], so the statement is the same for
    // one id or a thousand. The length includes the terminator, and ids must outlive the execute.
    if (rc == 0)
        rc = db_sda_bind_by_name(&q, ":ids", ids.data(), static_cast<int32_t>(ids.size() + 1),
                                 DB_ORA_STRING, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_array_by_pos(&q, 1, regs, 4, DB_ORA_INTEGER, nullptr, nullptr, 4,
                                        nullptr);
    int32_t seen = 0;
    if (rc == 0)
        rc = db_sda_execute_stmt(&q, kBatch, DB_EXEC_PLAIN);
    // DB_ORA_NO_DATA enters the loop too, because the last, partly filled batch arrives with that
    // code and its rows must still be marked.
    while (rc == 0 || rc == DB_ORA_NO_DATA) {
        // The row count runs over all fetches, while each fetch fills regs from its start. If the
        // count goes from 100 to 130, the new rows are regs[0] to regs[29].
        const int32_t total = db_sda_get_row_count(&q);
        // Registration 1 is bit 0. Ids of 0 or less have no bit and are passed over. An id
        // modified in several states sets the same bit again, and bits already set in the caller's
        // bitmap are kept.
        for (int32_t i = 0; i < total - seen; ++i)
            if (regs[i] > 0)
                VXS_Bitmap_Set(bitmap, regs[i] - 1, 1);
        seen = total;
        if (rc == DB_ORA_NO_DATA)
            break;
        rc = db_sda_fetch(&q, kBatch);
    }
    // The loop ends with DB_ORA_NO_DATA, meaning all rows were read, or with a real error; the
    // first becomes 0.
    if (rc != DB_ORA_NO_DATA)
        rc = read_failure(&q, rc);
    else
        rc = 0;
    db_sda_free(&q);
    return rc;
}

} // namespace

// On success out->lineage is the caller's to free; on an error *out is not written.
int DB_state_get_by_id(DB_CONTEXT* ctx, int32_t state_id, STATE* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard(
        [&] { return db_state_get_where(ctx, kLookUpById, "s.state_id = :id", state_id, out); });
}

int DB_state_has_children(DB_CONTEXT* ctx, int32_t state_id, int32_t* flag)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return state_test(ctx, kLookUpChildren, "s.parent_state_id = :id", state_id, flag);
}

int DB_state_has_versions(DB_CONTEXT* ctx, int32_t state_id, int32_t* flag)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    // The state must have its own row in states as well as at least one in versions; rows in
    // versions alone leave the flag at 0.
    return state_test(ctx, kLookUpVersions,
                      "s.state_id IN (SELECT state_id FROM " + table(ctx, "versions") +
                          " WHERE state_id = :id)",
                      state_id, flag);
}

// One entry for the whole scan: scan_entry is given a close, a start and a next step, in that
// order, and the mode chooses among them. Closing a scan that is not open does nothing.
int DB_state_scan(DB_CONTEXT* ctx, int32_t mode, const char* condition, STATE* out)
{
    return scan_entry(
        ctx, mode, out != nullptr,
        [](DB_VERSIONS_SCANS* s) {
            if (s->state.open) {
                close_scan(&s->state);
                free_scan_lineage(s);
            }
        },
        [&](DB_VERSIONS_SCANS* s) {
            const int rc = scan_start(ctx, s, condition);
            if (rc != 0)
                free_scan_lineage(s);
            return rc;
        },
        [&](DB_VERSIONS_SCANS* s) { return scan_next(ctx, s, out); });
}

int DB_state_get_modified_mvtables(DB_CONTEXT* ctx, const STATE* state, VXS_Bitmap* bitmap)
{
    if (ctx == nullptr || state == nullptr || bitmap == nullptr)
        return VX_INVALID_POINTER;
    // A list of one: state 7 is passed as "7".
    const std::string list = std::to_string(state->state_id);
    return DB_state_list_get_modified_mvtables(ctx, nullptr, list.c_str(), bitmap);
}

int DB_state_list_get_modified_mvtables(DB_CONTEXT* ctx, const char* owner, const char* list,
                                        VXS_Bitmap* bitmap)
{
    (void)owner;
    if (ctx == nullptr || bitmap == nullptr)
        return VX_INVALID_POINTER;
    // A missing list has a code of its own, unlike the other null arguments.
    if (list == nullptr)
        return VX_OPERATION_FAILED;
    DB_instance_clear_xerr(ctx);
    return db_guard([&] { return mark_modified(ctx, list, bitmap); });
}

// Does nothing and reports success: the marks in mvtables_modified stay in place.
int DB_state_unflag_modified_mvtables(DB_CONTEXT*, const STATE*)
{
    return 0;
}

int DB_state_list_unflag_modified_mvtables(DB_CONTEXT*, const char*, const char*)
{
    return 0;
}

// Inserts through insert_state, which gives back the new state's id. *new_id is 0 unless the call
// succeeds.
int DB_sp_states_def_insert(DB_CONTEXT* ctx, const STATE* state, int32_t* new_id)
{
    if (ctx == nullptr || state == nullptr || new_id == nullptr)
        return VX_INVALID_POINTER;
    *new_id = 0;
    return db_guard([&]() -> int {
        std::vector<int32_t> ids;
        if (!lineage_ids(*state, &ids))
            return VX_INVALID_PARAM_VALUE;
        // The parent is the last id of the lineage: 0, 4, 9 gives parent 9. An empty lineage gives
        // 0.
        int32_t parent = ids.empty() ? 0 : ids.back();
        // 1 for an open state, 2 for a closed one.
        int32_t open_or_closed = state->closing_time == 0 ? 1 : 2;
        int32_t id = 0;
        int16_t id_null = 0;
        DB_SDA q{};
        db_sda_init(ctx, &q);
        int rc = prepare_call(&q, "insert_state", {":parent_state_id", ":open_or_closed"}, 1);
        if (rc == 0)
            rc = db_sda_bind_by_name(&q, ":parent_state_id", &parent, 4, DB_ORA_INTEGER, nullptr,
                                     nullptr);
        if (rc == 0)
            rc = db_sda_bind_by_name(&q, ":open_or_closed", &open_or_closed, 4, DB_ORA_INTEGER,
                                     nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_define_by_pos(&q, 1, &id, 4, DB_ORA_INTEGER, &id_null, nullptr, nullptr);
        if (rc == 0)
            rc = execute_call(&q, "insert_state");
        db_sda_free(&q);
        if (rc == 0)
            *new_id = id;
        return rc;
    });
}

// Only the open or closed status is sent: a nonzero closing_time calls close_state, zero calls
// open_state. The time itself and the other fields are not passed on.
int DB_sp_states_def_update(DB_CONTEXT* ctx, const STATE* state)
{
    if (ctx == nullptr || state == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] {
        return call_with_state(ctx, state->closing_time != 0 ? "close_state" : "open_state",
                               state->state_id);
    });
}

namespace {

/* In compress mode a state call goes with the step's other writes at its commit, one round
 * trip a step, as the package call would have committed: true with *rc the outcome. */
bool call_kept_for_commit(DB_CONTEXT* ctx, const std::string& call, int* rc)
{
    // When the session does not take the call, false tells the caller to run it at once with bound
    // arguments.
    if (!pq_defer(db_ctx_session(ctx), {call}, "state rows\n"))
        return false;
    *rc = commit_unless_held(ctx);
    return true;
}

/* The text of a package call with its integer arguments written into it. */
int call_text_with(DB_CONTEXT* ctx, const char* procedure, const std::string& arguments,
                   std::string* out)
{
    std::string text;
    // Asked for with no arguments, so the text must end in ")". That last character is cut off and
    // put back after the arguments: "trim_state()" with "9, 4" becomes "trim_state(9, 4)".
    const int rc = db_package_call_text(ctx, "version_util", procedure, {}, &text);
    if (rc == 0)
        *out = text.substr(0, text.size() - 1) + arguments + ")";
    return rc;
}

} // namespace

int DB_sp_states_def_delete(DB_CONTEXT* ctx, const int32_t* ids, int32_t count)
{
    if (ctx == nullptr || (ids == nullptr && count > 0))
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        std::string call;
        int rc = db_state_delete_call(ctx, ids, count, &call);
        // The order matters: a failed text is returned without being deferred, and for a deferred
        // call rc is by then the outcome of the commit step. Only a call that was not kept goes on
        // to the bound form below.
        if (rc != 0 || call_kept_for_commit(ctx, call, &rc))
            return rc;
        // The same array as in the call text, but without quotes and cast because it is bound: ids
        // 4 and 7 give "{4,7}", and a count of 0 gives "{}".
        std::string list = "{";
        for (int32_t i = 0; i < count; ++i)
            list.append(i > 0 ? "," : "").append(std::to_string(ids[i]));
        list += "}";
        DB_SDA q{};
        db_sda_init(ctx, &q);
        rc = prepare_call(&q, "delete_states", {":state_list"}, 0);
        if (rc == 0)
            rc = db_sda_bind_by_name(&q, ":state_list", list.data(),
                                     static_cast<int32_t>(list.size() + 1), DB_ORA_STRING, nullptr,
                                     nullptr);
        if (rc == 0)
            rc = execute_call(&q, "delete_states");
        db_sda_free(&q);
        return rc;
    });
}

// Builds the call with its ids as a literal, '{4,7}'::integer[]. Only numbers are written into it,
// so nothing needs quoting. The caller must have checked ids and count.
int db_state_delete_call(DB_CONTEXT* ctx, const int32_t* ids, int32_t count, std::string* out)
{
    std::string list = "'{";
    for (int32_t i = 0; i < count; ++i)
        list.append(i > 0 ? "," : "").append(std::to_string(ids[i]));
    return call_text_with(ctx, "delete_states", list + "}'::integer[]", out);
}

int DB_sp_states_def_trim_lineage(DB_CONTEXT* ctx, int32_t state_id, int32_t low, int32_t high)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    // Only a call whose state is the high end of the range does any work; for others this is a
    // success with nothing sent.
    if (state_id != high)
        return 0;
    return db_guard([&] {
        std::string call;
        // High comes before low, in the text and in the bound call below alike; the two forms must
        // keep the same order.
        int rc = call_text_with(ctx, "trim_state",
                                std::to_string(high) + ", " + std::to_string(low), &call);
        if (rc != 0 || call_kept_for_commit(ctx, call, &rc))
            return rc;
        return call_with_pair(ctx, "trim_state", ":high_state_id", high, ":low_state_id", low,
                              true);
    });
}

// The return code is the answer, so this call is run at once and not offered for the commit as the
// delete and trim calls are.
int DB_state_range_delete_ok(DB_CONTEXT* ctx, int32_t top, int32_t bottom)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] {
        return call_with_pair(ctx, "range_delete_ok", ":start_id", top, ":end_id", bottom, false);
    });
}

int DB_states_def_insert(DB_CONTEXT* ctx, const STATE* state)
{
    if (ctx == nullptr || state == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DB_SDA q{};
        db_sda_init(ctx, &q);
        q.wanted_binds = 5;
        // The id is the caller's own, and the parent is fixed at 0.
        int32_t id = state->state_id, parent = 0;
        char owner[kOwnerBytes + 1];
        copy_text(owner, sizeof owner, state->owner);
        uint8_t now[DB_ORACLE_DATE_SIZE];
        // The creation time is the present time, not state->creation_time. The closing time is
        // bound to the same value and made null by its indicator while the state is open, so a
        // closed state gets equal times.
        now_utc(now);
        int16_t closed_null = state->closing_time == 0 ? -1 : 0;
        int rc = db_sda_prepare_stmt(&q, ("INSERT INTO " + table(ctx, "states") +
                                          " (state_id, owner, creation_time, closing_time, "
                                          "parent_state_id) VALUES (:state_id, :owner, "
                                          ":creation_time, :closing_time, :parent_state_id)")
                                             .c_str());
        // The record is freed first; the test for a lost connection reads the error kept in the
        // context, not the record.
        if (rc != 0) {
            db_sda_free(&q);
            if (ctx->error.ext_error == DB_ORA_CONNECTION_LOST)
                return ctx->error.zyl_error = VX_DBMS_CONNECTION_LOST;
            db_debug("DB_state_def_insert OCI oparse error.\n");
            return rc;
        }
        rc = db_sda_bind_by_name(&q, ":state_id", &id, 4, DB_ORA_INTEGER, nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_bind_by_name(&q, ":owner", owner, sizeof owner, DB_ORA_STRING, nullptr,
                                     nullptr);
        if (rc == 0)
            rc = db_sda_bind_by_name(&q, ":creation_time", now, DB_ORACLE_DATE_SIZE, DB_ORA_DATE,
                                     nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_bind_by_name(&q, ":closing_time", now, DB_ORACLE_DATE_SIZE, DB_ORA_DATE,
                                     &closed_null, nullptr);
        if (rc == 0)
            rc = db_sda_bind_by_name(&q, ":parent_state_id", &parent, 4, DB_ORA_INTEGER, nullptr,
                                     nullptr);
        if (rc == 0)
            rc = db_sda_execute_stmt(&q, 1, DB_EXEC_DEFAULT);
        if (rc != 0) {
            db_debug("DB_state_def_insert() OCI Exec error (%d).\n", db_sda_oci_error(&q).native);
            // Copied into the context before the free, since the error is held by the record.
            db_ctx_set_dbms_error(ctx, db_sda_oci_error(&q));
            db_sda_free(&q);
            return VX_DBMS_ERROR;
        }
        db_sda_free(&q);
        return commit_unless_held(ctx);
    });
}

/* Every (state, registration) mark of the instance, ordered: one read for a compress. */
int DB_state_get_all_modified_mvtables(DB_CONTEXT* ctx, int32_t** pairs, int32_t* count)
{
    if (ctx == nullptr || pairs == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *pairs = nullptr;
    *count = 0;
    db_ctx_clear_error(ctx);
    return db_guard([&]() -> int {
        // Ordered by state, so all the marks of one state stand together and a caller can take
        // them in one pass.
        const std::string sql = "SELECT state_id, registration_id FROM " +
                                table(ctx, "mvtables_modified") +
                                " ORDER BY state_id, registration_id";
        std::vector<PgResult> results;
        DB_DBMS_ERROR rec{};
        PqOptions opt;
        opt.may_write = false;
        const int rc = pq_round_trip(db_ctx_session(ctx),
                                     {[&sql](PGconn* c) {
                                         // The last argument, 0, asks for results as text, which
                                         // is why the values are read with atoi below.
                                         return PQsendQueryParams(c, sql.c_str(), 0, nullptr,
                                                                  nullptr, nullptr, nullptr, 0);
                                     }},
                                     opt, &results, &rec);
        if (rc != 0) {
            db_ctx_set_dbms_error(ctx, rec);
            return rc;
        }
        const PGresult* res = results.back().get();
        const int rows = PQntuples(res);
        // Success with no marks leaves *pairs null and *count 0, so the caller must go by the
        // count.
        if (rows == 0)
            return 0;
        // Two integers a row, state then registration: rows (3,12) and (3,15) give 3, 12, 3, 15
        // with a count of 2, so the count is of pairs, not integers. The caller releases the array
        // with free().
        auto* out = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * 2 * rows));
        if (out == nullptr)
            return VX_OUT_OF_SVMEM;
        for (int i = 0; i < rows; ++i) {
            out[2 * i] = std::atoi(PQgetvalue(res, i, 0));
            out[2 * i + 1] = std::atoi(PQgetvalue(res, i, 1));
        }
        *pairs = out;
        *count = rows;
        return 0;
    });
}
