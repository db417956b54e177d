/*
 * db/oracle/dbs_lock.cpp
 *    Lock rows of the shared server state: the calls of the lock_util package with their row
 *    encodings, and the scans that read the rows back into lock records.
 *
 * INTERFACE ROUTINES
 *    See dbs_lock.h.
 *
 * NOTES
 *    The rows' letters are the shared archive's (db/common/dbs_lock_codes.h). The adds and the
 * object delete pass the package's record type, made in the statement from the bound fields:
 * "SELECT <admin>_lock_util.add_layer_lock(ROW(:zyl_id, ...):: <admin>_lock_util.layer_lock_t)";
 * the other calls take plain arguments.
 */
#include "db/oracle/dbs_lock.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "db/common/dbs_lock_codes.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "vx_codes.h"

namespace {

// Rows asked for by each execute and fetch of a scan. It is also the row dimension of DBS_SCAN's
// arrays, so the two must stay the same number or a fetch could write past a column's buffer.
constexpr int32_t kBatch = 100;
// The widest scan sets these limits: a layer lock has zyl_id, layer_id and four bounds as
// integers, autolock and lock_type as letters. scan_start does not check them, so a scan with more
// columns of a kind needs them raised first.
constexpr int kMaxInts = 6;
constexpr int kMaxCodes = 2;

/* One argument of a package call: an integer, or a one-letter code when code is set; null
 * makes it NULL. */
struct Arg {
    // Without the colon, which bind_args adds. For a call that passes a record, the order of the
    // arguments is the order of the type's fields, because ROW(...) is matched by position and not
    // by name.
    const char* name;
    int32_t value;
    // Also selects the bind: null means value is bound as an integer, anything else is bound as a
    // string.
    const char* code;
    bool null;
};

Arg int_arg(const char* name, int32_t value, bool null = false)
{
    return Arg{name, value, nullptr, null};
}

Arg code_arg(const char* name, const char* code)
{
    // A missing code becomes "" with the null flag set, not a null pointer: bind_args would take a
    // null pointer for an integer argument and bind the wrong type.
    return Arg{name, 0, code != nullptr ? code : "", code == nullptr};
}

/* The call text of procedure; with record_type its arguments make one record of that type. */
int call_text(DB_CONTEXT* ctx, const char* procedure, const char* record_type,
              const std::vector<Arg>& args, std::string* text)
{
    std::vector<std::string> names;
    names.reserve(args.size());
    for (const Arg& a : args)
        names.emplace_back(a.name);
    const int rc = db_package_call_text(ctx, "lock_util", procedure, names, text);
    if (rc != 0 || record_type == nullptr)
        return rc;
    /* "SELECT s.p(:a, :b)" -> "SELECT s.p(ROW(:a, :b)::s.type)" */
    const size_t dot = text->find('.');
    const size_t open = text->find('(');
    // 7 is the length of "SELECT ". In "SELECT adm_lock_util.add_table_lock(:zyl_id)" the dot is
    // at 20, so 13 characters are taken: "adm_lock_util", the schema in which the record type
    // lives too.
    const std::string schema = text->substr(7, dot - 7);
    text->insert(open + 1, "ROW(");
    // The size is read after the first insertion, so size() - 1 is where the final ")" now stands.
    // This relies on the call text ending in that parenthesis, with nothing after it.
    text->insert(text->size() - 1, ")::" + schema + "." + record_type);
    return 0;
}

/* Binds every argument by its name; 0, or -51 with the failure in the connection. */
int bind_args(DB_SDA* sda, const std::vector<Arg>& args, std::vector<int32_t>* values,
              std::vector<int16_t>* indicators)
{
    // Both vectors must already have one element per argument. The binds get the addresses of
    // these elements, so lock_call sizes the vectors once and keeps them, unresized, until the
    // statement has run.
    for (size_t i = 0; i < args.size(); ++i) {
        const Arg& a = args[i];
        (*indicators)[i] = a.null ? -1 : 0;
        (*values)[i] = a.value;
        const std::string name = std::string(":") + a.name;
        // A code is bound with 2 bytes, the letter and its terminating zero; an integer with the 4
        // bytes of an int32_t. The indicator, -1 or 0, decides whether the value or NULL is sent.
        const int rc = a.code != nullptr
                           ? db_sda_bind_by_name(sda, name.c_str(), const_cast<char*>(a.code), 2,
                                                 DB_ORA_STRING, &(*indicators)[i], nullptr)
                           : db_sda_bind_by_name(sda, name.c_str(), &(*values)[i], 4,
                                                 DB_ORA_INTEGER, &(*indicators)[i], nullptr);
        if (rc != 0) {
            // The error has to be copied to the connection here, because lock_call frees the
            // statement that holds it right after this return.
            db_ctx_set_dbms_error(sda->context, db_sda_oci_error(sda));
            return VX_DBMS_ERROR;
        }
    }
    return 0;
}

/* Runs procedure of lock_util with args on the shared session: the package's outcome rule; a
 * failed preparation returns its own code. */
int lock_call(DB_CONTEXT* ctx, const char* procedure, const char* record_type,
              const std::vector<Arg>& args)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    std::string text;
    // The text is made before the statement is opened, so a failure up to here can return with
    // nothing to free.
    int rc = call_text(ctx, procedure, record_type, args, &text);
    if (rc != 0)
        return rc;
    std::vector<int32_t> values(args.size());
    std::vector<int16_t> indicators(args.size());
    // Zeroed first, because the single db_sda_free below runs on every path from here on, also
    // when the initialisation itself failed. Each step in between is skipped once rc is not 0, and
    // the first failure's code is returned.
    DB_SDA sda{};
    rc = db_sda_init_shared(ctx, &sda);
    if (rc == 0) {
        sda.wanted_binds = static_cast<int32_t>(args.size());
        rc = db_sda_prepare_stmt(&sda, text.c_str());
    }
    if (rc == 0)
        rc = bind_args(&sda, args, &values, &indicators);
    if (rc == 0)
        rc = db_package_execute(&sda, "lock_util", procedure, 1);
    db_sda_free(&sda);
    return rc;
}

// Shared by add and modify, which send the same eight-field record. An unknown lock type is
// refused before the database is touched.
int layer_lock_call(DB_CONTEXT* ctx, const char* procedure, int32_t zyl_id, int32_t layer_id,
                    int32_t lock_type, const ENVELOPE& area)
{
    SM_LOCK_CODE code{};
    if (!sm_layer_lock_code(lock_type, &code))
        return VX_INVALID_PARAM_VALUE;
    // Types 0 and 1 lock the layer as a whole: the four bounds go as NULL whatever area holds.
    // With lock_type 1 and an area of 5,5,9,9 the row gets four NULLs, and decode_layer_lock later
    // reads the NULL minx as "no area".
    const bool whole_layer = lock_type == 0 || lock_type == 1;
    return lock_call(
        ctx, procedure, "layer_lock_t",
        {int_arg("zyl_id", zyl_id), int_arg("layer_id", layer_id),
         code_arg("autolock", code.autolock), code_arg("lock_type", code.lock_type),
         int_arg("minx", area.minx, whole_layer), int_arg("miny", area.miny, whole_layer),
         int_arg("maxx", area.maxx, whole_layer), int_arg("maxy", area.maxy, whole_layer)});
}

/* ---- scans ---- */

enum class Column { Int, Code };

} // namespace

/* An open scan of one lock table: the statement and the current batch, by column. */
struct DBS_SCAN {
    // Set only after the first execute has succeeded; scan_step refuses a NEXT without it.
    bool open = false;
    // The server has no rows after this batch. Rows of the batch itself may still be waiting, so
    // the scan ends only when pos has reached rows as well.
    bool end_of_data = false;
    int32_t pos = 0;     /* the next row of the batch */
    int32_t rows = 0;    /* rows of the batch */
    int32_t fetched = 0; /* rows fetched so far */
    DB_SDA sda{};
    // Indexed by column first, so that each column is one contiguous array for the array define.
    // The column index counts integer columns only, and codes is counted separately in the same
    // way.
    int32_t ints[kMaxInts][kBatch] = {};
    int16_t int_nulls[kMaxInts][kBatch] = {};
    char codes[kMaxCodes][kBatch][2] = {};
};

namespace {

// Takes the slot's address so that it can be nulled: a later close then does nothing and a later
// NEXT is refused, where a stale pointer would be used again. An empty slot is accepted.
void free_scan(DBS_SCAN** slot)
{
    if (*slot == nullptr)
        return;
    db_sda_free(&(*slot)->sda);
    delete *slot;
    *slot = nullptr;
}

// Ends a scan after a failed define, execute or fetch. The context and the error are read out of
// the scan before it is freed. Running out of memory keeps its own code and leaves the
// connection's error alone; every other failure becomes VX_DBMS_ERROR.
int scan_failure(DBS_SCAN** slot, int rc)
{
    DB_CONTEXT* ctx = (*slot)->sda.context;
    if (rc != VX_OUT_OF_SVMEM)
        db_ctx_set_dbms_error(ctx, db_sda_oci_error(&(*slot)->sda));
    free_scan(slot);
    return rc == VX_OUT_OF_SVMEM ? rc : VX_DBMS_ERROR;
}

/* Operation 1: the statement over columns of table, its first batch. */
int scan_start(DB_CONTEXT* ctx, const char* columns, const char* table,
               const std::vector<Column>& kinds, const char* condition, DBS_SCAN** slot)
{
    // The slot must therefore hold null or a live scan when a FIRST is made; an uninitialised
    // pointer would be freed here.
    free_scan(slot); /* one scan per slot: an earlier one left open goes */
    auto* scan = new (std::nothrow) DBS_SCAN;
    if (scan == nullptr)
        return VX_OUT_OF_SVMEM;
    *slot = scan;
    // The condition is SQL text without the word WHERE, placed in the statement as it is.
    // "zyl_id=5" gives "... WHERE zyl_id=5"; null or "" leaves only blanks and so reads the whole
    // table.
    const bool where = condition != nullptr && condition[0] != '\0';
    const std::string sql = std::string("SELECT ") + columns + " FROM   " + ctx->admin_schema +
                            "." + table + " " + (where ? "WHERE" : " ") + " " +
                            (where ? condition : " ");
    DB_SDA* q = &scan->sda;
    db_sda_init(ctx, q);
    q->wanted_defines = static_cast<int32_t>(kinds.size());
    int rc = db_sda_prepare_stmt(q, sql.c_str());
    // A failed preparation returns its own code, unlike the later steps, which go through
    // scan_failure.
    if (rc != 0) {
        free_scan(slot);
        return rc;
    }
    // Select-list positions run over all columns, but each kind fills its own arrays. In the layer
    // scan, position 3 (autolock) goes to codes[0] and position 5 (minx) to ints[2]; the decoders
    // depend on exactly this numbering.
    int ints = 0, codes = 0;
    for (size_t i = 0; rc == 0 && i < kinds.size(); ++i) {
        const int32_t position = static_cast<int32_t>(i) + 1;
        if (kinds[i] == Column::Int) {
            rc = db_sda_define_array_by_pos(q, position, scan->ints[ints], 4, DB_ORA_INTEGER,
                                            scan->int_nulls[ints], nullptr, 4, nullptr);
            ++ints;
        } else {
            // No null indicators for the letters: the lock tables declare these columns NOT NULL.
            // The integers need them for the bounds of a layer lock.
            rc = db_sda_define_array_by_pos(q, position, scan->codes[codes], 2, DB_ORA_STRING,
                                            nullptr, nullptr, 2, nullptr);
            ++codes;
        }
    }
    if (rc == 0)
        rc = db_sda_execute_stmt(q, kBatch, DB_EXEC_PLAIN);
    // "No data" is not a failure here. It marks this batch as the last, and the rows counted below
    // are still handed out.
    if (rc != 0 && rc != DB_ORA_NO_DATA && rc != DB_ORA_TRUNCATED)
        return scan_failure(slot, rc);
    scan->end_of_data = rc == DB_ORA_NO_DATA;
    scan->rows = scan->fetched = db_sda_get_row_count(q);
    scan->pos = 0;
    scan->open = true;
    return 0;
}

/* Moves to the next row: 0 with scan->pos on it, -4 at the end (the scan freed), -51. */
int scan_row(DBS_SCAN** slot)
{
    DBS_SCAN* scan = *slot;
    // A loop, since a fetch may bring no row. If exactly 100 rows matched and the first batch did
    // not yet report the end, the next fetch adds 0 rows with "no data", and the second pass
    // finishes the scan.
    while (scan->pos >= scan->rows) {
        if (scan->end_of_data) {
            free_scan(slot);
            return VX_STREAM_FINISHED;
        }
        // Cleared so that nothing of the previous batch can show through in a buffer the next
        // fetch leaves unwritten.
        std::memset(scan->ints, 0, sizeof scan->ints);
        std::memset(scan->int_nulls, 0, sizeof scan->int_nulls);
        std::memset(scan->codes, 0, sizeof scan->codes);
        const int rc = db_sda_fetch(&scan->sda, kBatch);
        if (rc != 0 && rc != DB_ORA_NO_DATA && rc != DB_ORA_TRUNCATED)
            return scan_failure(slot, rc);
        scan->end_of_data = rc == DB_ORA_NO_DATA;
        const int32_t total = db_sda_get_row_count(&scan->sda);
        // The statement's count is the total since the execute, so the batch is the difference.
        // For 250 rows the totals are 100, 200 and 250, and the batches 100, 100 and 50.
        scan->rows = total - scan->fetched;
        scan->fetched = total;
        scan->pos = 0;
    }
    return 0;
}

/* One operation of a scan; on 0 the current row is (*slot)->pos - 1 of the batch. */
int scan_step(DB_CONTEXT* ctx, int32_t operation, const char* columns, const char* table,
              const std::vector<Column>& kinds, const char* condition, DBS_SCAN** slot)
{
    if (slot == nullptr)
        return VX_INVALID_POINTER;
    // Handled before the context is looked at, so a close works with a null context and on an
    // empty slot.
    if (operation == DBS_SCAN_CLOSE) {
        free_scan(slot);
        return 0;
    }
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    // A FIRST opens the scan and goes on to scan_row, so it already delivers a row. When nothing
    // matches it returns VX_STREAM_FINISHED with the scan freed, and no close is needed.
    if (operation == DBS_SCAN_FIRST) {
        const int rc = scan_start(ctx, columns, table, kinds, condition, slot);
        if (rc != 0)
            return rc;
    } else if (operation != DBS_SCAN_NEXT) {
        return VX_INVALID_PARAM_VALUE;
    } else if (*slot == nullptr || !(*slot)->open) {
        return VX_OUT_OF_CONTEXT;
    }
    const int rc = scan_row(slot);
    if (rc == 0)
        ++(*slot)->pos;
    return rc;
}

char code_at(const DBS_SCAN& s, int column, int32_t row)
{
    return s.codes[column][row][0];
}

/* One step of a lock scan: the row decoded into *out (reset first) after each step that gives
 * one. */
template <class Record>
int lock_scan(DB_CONTEXT* ctx, int32_t operation, const char* columns, const char* table,
              const std::vector<Column>& kinds, const char* condition, Record* out, DBS_SCAN** slot,
              void (*decode)(const DBS_SCAN& s, int32_t row, Record* out))
{
    // Checked before the step, so that a FIRST without a record to fill does not open a scan.
    if (out == nullptr && operation != DBS_SCAN_CLOSE)
        return VX_INVALID_POINTER;
    const int rc = scan_step(ctx, operation, columns, table, kinds, condition, slot);
    // At the end or on a failure *out keeps what it held before the call.
    if (rc != 0 || operation == DBS_SCAN_CLOSE)
        return rc;
    *out = Record{};
    decode(**slot, (*slot)->pos - 1, out);
    return 0;
}

void decode_layer_lock(const DBS_SCAN& s, int32_t i, SM_LAYER_LOCK* out)
{
    out->zyl_id = s.ints[0][i];
    out->layer_id = s.ints[1][i];
    // minx stands for all four bounds, since layer_lock_call sends either all of them or none.
    const bool area = s.int_nulls[2][i] != -1;
    out->lock_type = sm_layer_lock_type(code_at(s, 0, i), code_at(s, 1, i), area);
    if (area) {
        // The columns are signed integers, the record's bounds are converted as unsigned: a stored
        // -1 reads back as 4294967295.
        out->minx = static_cast<uint32_t>(s.ints[2][i]);
        out->miny = static_cast<uint32_t>(s.ints[3][i]);
        out->maxx = static_cast<uint32_t>(s.ints[4][i]);
        out->maxy = static_cast<uint32_t>(s.ints[5][i]);
    } else {
        out->minx = out->miny = kSmEmptyAreaMin;
        out->maxx = out->maxy = 0;
    }
}

void decode_state_lock(const DBS_SCAN& s, int32_t i, SM_STATE_LOCK* out)
{
    out->zyl_id = s.ints[0][i];
    out->state_id = s.ints[1][i];
    out->lock_type = sm_state_lock_type(code_at(s, 0, i), code_at(s, 1, i));
}

void decode_table_lock(const DBS_SCAN& s, int32_t i, SM_TABLE_LOCK* out)
{
    out->zyl_id = s.ints[0][i];
    out->registration_id = s.ints[1][i];
    // This table has no autolock column, so letter column 0 is lock_type here, where the other
    // lock tables have it at 1.
    out->lock_type = sm_table_lock_type(code_at(s, 0, i));
}

void decode_object_lock(const DBS_SCAN& s, int32_t i, SM_OBJECT_LOCK* out)
{
    out->zyl_id = s.ints[0][i];
    out->object_id = s.ints[1][i];
    out->object_type = s.ints[2][i];
    out->application_id = s.ints[3][i];
    out->lock_type = sm_object_lock_type(code_at(s, 0, i), code_at(s, 1, i));
}

} // namespace

/* ==== layer locks ==== */

int DBS_add_layer_lock(DB_CONTEXT* ctx, int32_t zyl_id, int32_t layer_id, int32_t lock_type,
                       ENVELOPE area)
{
    return layer_lock_call(ctx, "add_layer_lock", zyl_id, layer_id, lock_type, area);
}

int DBS_modify_layer_lock(DB_CONTEXT* ctx, int32_t zyl_id, int32_t layer_id, int32_t lock_type,
                          ENVELOPE area)
{
    return layer_lock_call(ctx, "modify_layer_lock", zyl_id, layer_id, lock_type, area);
}

int DBS_delete_layer_lock(DB_CONTEXT* ctx, int32_t zyl_id, int32_t layer_id, int32_t autolock)
{
    // The autolock letter goes along with the two ids, but neither the lock type nor the area
    // does.
    return lock_call(ctx, "delete_layer_lock", nullptr,
                     {int_arg("zyl_id", zyl_id), int_arg("layer_id", layer_id),
                      code_arg("autolock", sm_lock_flag(autolock))});
}

int DBS_delete_layer_locks_by_zyl_id(DB_CONTEXT* ctx, int32_t zyl_id)
{
    return lock_call(ctx, "delete_layer_locks_by_zyl_id", nullptr, {int_arg("zyl_id", zyl_id)});
}

int DBS_select_layer_locks(DB_CONTEXT* ctx, int32_t operation, const char* condition,
                           SM_LAYER_LOCK* out, DBS_SCAN** slot)
{
    // Must match the column list below in order and kind, and decode_layer_lock must match both: a
    // column added to one has to be added to all three.
    static const std::vector<Column> kinds = {Column::Int, Column::Int, Column::Code, Column::Code,
                                              Column::Int, Column::Int, Column::Int,  Column::Int};
    return lock_scan(ctx, operation, "zyl_id,layer_id,autolock,lock_type,minx,miny,maxx,maxy",
                     "layer_locks", kinds, condition, out, slot, decode_layer_lock);
}

/* ==== state locks ==== */

int DBS_add_state_lock(DB_CONTEXT* ctx, int32_t zyl_id, int32_t state_id, int32_t lock_type)
{
    SM_LOCK_CODE code{};
    if (!sm_state_lock_code(lock_type, &code))
        return VX_INVALID_PARAM_VALUE;
    return lock_call(ctx, "add_state_lock", "state_lock_t",
                     {int_arg("zyl_id", zyl_id), int_arg("state_id", state_id),
                      code_arg("autolock", code.autolock), code_arg("lock_type", code.lock_type)});
}

int DBS_delete_state_lock(DB_CONTEXT* ctx, int32_t zyl_id, int32_t state_id, int32_t autolock)
{
    return lock_call(ctx, "delete_state_lock", nullptr,
                     {int_arg("zyl_id", zyl_id), int_arg("state_id", state_id),
                      code_arg("autolock", sm_lock_flag(autolock))});
}

int DBS_delete_state_locks_by_zyl_id(DB_CONTEXT* ctx, int32_t zyl_id)
{
    return lock_call(ctx, "delete_state_locks_by_zyl_id", nullptr, {int_arg("zyl_id", zyl_id)});
}

int DBS_select_state_locks(DB_CONTEXT* ctx, int32_t operation, const char* condition,
                           SM_STATE_LOCK* out, DBS_SCAN** slot)
{
    static const std::vector<Column> kinds = {Column::Int, Column::Int, Column::Code, Column::Code};
    return lock_scan(ctx, operation, "zyl_id,state_id,autolock,lock_type", "state_locks", kinds,
                     condition, out, slot, decode_state_lock);
}

/* ==== table locks ==== */

int DBS_add_table_lock(DB_CONTEXT* ctx, int32_t zyl_id, int32_t registration_id, int32_t lock_type)
{
    // Table locks know two types, 1 sent as "S" and 2 as "E". They have no autolock variant, so
    // the letter is chosen here without a code table.
    if (lock_type != 1 && lock_type != 2)
        return VX_INVALID_PARAM_VALUE;
    return lock_call(ctx, "add_table_lock", "table_lock_t",
                     {int_arg("zyl_id", zyl_id), int_arg("registration_id", registration_id),
                      code_arg("lock_type", lock_type == 2 ? "E" : "S")});
}

int DBS_delete_table_lock(DB_CONTEXT* ctx, int32_t zyl_id, int32_t registration_id)
{
    return lock_call(ctx, "delete_table_lock", nullptr,
                     {int_arg("zyl_id", zyl_id), int_arg("registration_id", registration_id)});
}

int DBS_delete_table_locks_by_zyl_id(DB_CONTEXT* ctx, int32_t zyl_id)
{
    return lock_call(ctx, "delete_table_locks_by_zyl_id", nullptr, {int_arg("zyl_id", zyl_id)});
}

int DBS_select_table_locks(DB_CONTEXT* ctx, int32_t operation, const char* condition,
                           SM_TABLE_LOCK* out, DBS_SCAN** slot)
{
    static const std::vector<Column> kinds = {Column::Int, Column::Int, Column::Code};
    return lock_scan(ctx, operation, "zyl_id,registration_id,lock_type", "table_locks", kinds,
                     condition, out, slot, decode_table_lock);
}

/* ==== object locks ==== */

int DBS_add_object_lock(DB_CONTEXT* ctx, const SM_OBJECT_LOCK* lock, int32_t lock_type)
{
    if (lock == nullptr)
        return VX_INVALID_POINTER;
    SM_LOCK_CODE code{};
    if (!sm_object_lock_code(lock_type, &code))
        return VX_INVALID_PARAM_VALUE;
    // The type comes from the lock_type argument; the lock_type field of *lock is not read.
    return lock_call(ctx, "add_object_lock", "object_lock_t",
                     {int_arg("zyl_id", lock->zyl_id), int_arg("object_id", lock->object_id),
                      int_arg("object_type", lock->object_type),
                      int_arg("application_id", lock->application_id),
                      code_arg("autolock", code.autolock), code_arg("lock_type", code.lock_type)});
}

int DBS_delete_object_lock(DB_CONTEXT* ctx, const SM_OBJECT_LOCK* lock, int32_t autolock)
{
    if (lock == nullptr)
        return VX_INVALID_POINTER;
    // The delete passes the same record type as the add, so all six fields must be present for the
    // cast to succeed. The lock type plays no part in the request and is sent as NULL.
    return lock_call(
        ctx, "delete_object_lock", "object_lock_t",
        {int_arg("zyl_id", lock->zyl_id), int_arg("object_id", lock->object_id),
         int_arg("object_type", lock->object_type), int_arg("application_id", lock->application_id),
         code_arg("autolock", sm_lock_flag(autolock)), code_arg("lock_type", nullptr)});
}

int DBS_delete_object_locks_by_zyl_id(DB_CONTEXT* ctx, int32_t zyl_id)
{
    return lock_call(ctx, "delete_object_locks_by_zyl_id", nullptr, {int_arg("zyl_id", zyl_id)});
}

int DBS_select_object_locks(DB_CONTEXT* ctx, int32_t operation, const char* condition,
                            SM_OBJECT_LOCK* out, DBS_SCAN** slot)
{
    static const std::vector<Column> kinds = {Column::Int, Column::Int,  Column::Int,
                                              Column::Int, Column::Code, Column::Code};
    return lock_scan(ctx, operation,
                     "zyl_id,object_id,object_type,application_id,autolock,lock_type",
                     "object_locks", kinds, condition, out, slot, decode_object_lock);
}

// For a caller that stops before the last row. After the end or a failed fetch the scan is already
// freed and the slot null, so calling this again is harmless.
void DBS_scan_close(DBS_SCAN** slot)
{
    if (slot != nullptr)
        free_scan(slot);
}
