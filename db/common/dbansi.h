/*
 * db/common/dbansi.h
 *    DbCursor, the statement object both database libraries run their statements with over
 *    libpq, the memory stream of binary values written back, and the calls the cursor asks of
 *    the library whose context it runs on.
 *
 * INTERFACE ROUTINES
 *    DbCursor          - parse and prepare, typed parameters by number with several parameter
 *                        sets per execute, execute with batches of rows per fetch, typed getters,
 *                        blobs in pieces, rows changed and written back
 *    DbMemStream       - growable in-memory stream of one binary value
 *    db_apply_property_sets, db_cursor_set_commit_preserve, db_is_out_of_memory
 *    db_open_cursor, db_parse_cursor, db_open_parse_cursor, db_parse_cursor_with_params,
 *    db_close_cursor, db_release_rowset - raw commands: cursors made and freed here
 *    db_session_ints   - one row of integers of a statement with one integer parameter
 *
 *    Defined by each library on its own context (see "The library's part" below):
 *    db_cursor_take_session, db_cursor_give_session, db_cursor_use_database, db_set_dbms_error,
 *    db_describe_select, db_ctx_codepage, db_tonative_copy, db_tocpg_inplace,
 *    db_forget_kept_statements, db_ctx_kept_descriptions, db_ctx_add_cursor,
 *    db_ctx_remove_cursor
 *
 * NOTES
 *    A cursor runs on the session its kind chooses: the library serves each kind on one of its
 *    sessions (the main session, a pooled session or the shared session). Its statement is
 * translated once (dbsqlform.h), prepared as a named statement of that session (parameter types
 * declared, values and results in binary) and described: each result column gets a VX_COLUMN_DEF, a
 * size and a type code.
 *
 *    A query or row-data statement is prepared once per session: the session keeps it after the
 *    cursor closes (dbpq.h), and a later cursor of the same text and parameter types takes it
 *    with its description without a round trip. Any other statement (definitions, settings)
 *    makes every session of the context forget what it keeps, so no description outlives a
 *    change of the tables it describes that this connection made; a look-up whose kept
 *    statement PostgreSQL refuses because its result columns changed is prepared afresh and,
 *    when the columns are the same as described, run again; a batch whose columns differ from
 *    the description fails.
 *
 *    Execution takes one of three paths:
 *      - no result columns: PQexecPrepared, one per parameter set, all sets in one pipeline;
 *      - a look-up (m_Execute with a batch of 1: m_ExecuteOne, m_ExecuteCount, m_Query,
 *        m_ParseExecute) and every procedure call: PQexecPrepared, the result read whole;
 *      - a batch (a batch above 1, or m_ExecuteArray): the statement runs as a server-side
 *        cursor, "DECLARE ... NO SCROLL CURSOR [WITH HOLD] FOR ..." with its parameters, and
 *        each batch is one "FETCH n" round trip. Once a cursor is read past its first batch
 *        (of at least kFetchAheadRows rows), each FETCH is sent ahead as the batch before it
 *        arrives (dbpq.h), so PostgreSQL computes the next rows while the caller works on
 *        these. A cursor that reads ahead (m_ReadAhead, the searches of a stream) asks its
 *        FETCHes after the first for up to kReadAheadRows rows, and sends its second at once.
 *        On the main and the shared session the cursor
 *        is declared WITH HOLD, so it survives the commits of the connection (PostgreSQL then
 *        keeps the rest of the result); on a pooled session it lives in the session's own
 *        transaction, which only the cursor's close commits.
 *    Each execution and fetch runs under the implicit savepoint, except the row-data paths
 *    (INSERT, UPDATE, DELETE and MERGE, every execution of several parameter sets, the writing
 *    back of changed rows), whose failure leaves the transaction to be rolled back.
 *
 *    Values: setters store each parameter encoded for its declared type in the current
 *    parameter set; sets persist between executions as a parameter buffer does. A batch that
 *    goes out as a binary COPY (m_CopyWhenBatched, several sets per execute) has each set's
 *    values encoded once, straight into the COPY input, while they come in parameter order;
 *    anything else (out of order, set twice, left unset, a value only text can carry) moves
 *    the batch's values into their sets, and the batch goes on as a parameter buffer. Null
 *    indicators are status values: 0 a value, 3 NULL; a getter whose column's value cannot be
 *    given in the asked form reports 2 (cannot convert) and leaves the value untouched, as it
 *    does for NULL. A BLOB column (unbounded binary or text, VX_BLOB_TYPE with size -1) is read
 *    in pieces with m_GetBlob straight from the fetched row.
 *
 *    Rows written back: a rowset made updatable (DBPROP_IRowsetChange) reads the row identity
 *    (ctid) of its single table as a hidden column; m_SetColumn changes a value of the current
 *    row, m_UpdateRow writes the changed columns (at once, or kept until m_CommitUpdates when
 *    DBPROP_IRowsetUpdate is set), and m_CommitUpdates sends the kept rows in one pipeline. A
 *    row that was changed by another transaction after it was read is not overwritten: -51.
 *
 *    Strings: m_SetString converts its value to the database code page (slot 1 of the
 *    conversion buffers), m_GetString converts the value back to the client code page. Out of
 *    memory inside a conversion is thrown as the text "VX_OUT_OF_SVMEM" and becomes -12.
 *
 *    Ownership: the cursor owns its statement names, results, parameter values and holder; a
 *    holder of a pooled or shared session goes back to the pool at close. m_GetColumnInfo's
 *    arrays belong to the caller (free). A cursor is used by the thread that uses its context.
 */
#ifndef DB_COMMON_DBANSI_H
#define DB_COMMON_DBANSI_H

#include <libpq-fe.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/codepage.h"
#include "db/common/dbmisc_io.h"
#include "db/common/dbpq.h"
#include "db/common/dbpqvalue.h"
#include "db/common/dbsqlform.h"
#include "zyl_records.h"

struct DB_CONTEXT;
struct DB_STREAM;
class DbCursor;

/* ---- cursor kinds, rowset properties and sessions ---- */

enum DB_CURSOR_KIND {
    DB_CURSOR_DEFAULT_SERVER = 0, /* main session, default server cursor */
    DB_CURSOR_DEFAULT = 1,        /* pooled session while the pool allows it */
    DB_CURSOR_DYNAMIC_READ_ONLY = 2,
    DB_CURSOR_STATIC_READ_ONLY = 3,
    DB_CURSOR_COMMIT_PRESERVE = 4, /* as a cursor kind: 0 */
    DB_CURSOR_POOLED = 5,          /* pooled session without a limit */
    DB_CURSOR_SHARED = 6,          /* the shared session */
    DB_CURSOR_SERVER_PREPARED = 7,
};

/* Rowset property ids (DBPROPSET_ROWSET) the cursor knows. */
enum DB_ROWSET_PROPERTY {
    DBPROP_BOOKMARKS = 0x0e,
    DBPROP_CANHOLDROWS = 0x10,
    DBPROP_CANFETCHBACKWARDS = 0x15,
    DBPROP_CANSCROLLBACKWARDS = 0x16,
    DBPROP_COMMITPRESERVE = 0x2b,
    DBPROP_DEFERRED = 0x2c,
    DBPROP_IMMOBILEROWS = 0x57,
    DBPROP_LITERALBOOKMARKS = 0x59,
    DBPROP_OTHERINSERT = 0x66,
    DBPROP_OTHERUPDATEDELETE = 0x67,
    DBPROP_OWNINSERT = 0x68,
    DBPROP_OWNUPDATEDELETE = 0x69,
    DBPROP_UPDATABILITY = 0x75,
    DBPROP_IRowsetChange = 0x7f,
    DBPROP_IRowsetLocate = 0x7c,
    DBPROP_IRowsetResynch = 0x84,
    DBPROP_IRowsetScroll = 0x85,
    DBPROP_IRowsetUpdate = 0x86,
    DBPROP_REMOVEDELETED = 0x8d,
    DBPROP_SERVERCURSOR = 0x8e,
    DBPROP_CHANGEINSERTEDROWS = 0xbc,
    DBPROP_UNIQUEROWS = 0xee,
    DBPROP_SERVERDATAONINSERT = 0x103,
};

#define DBPROPOPTIONS_REQUIRED 0
#define DBPROPOPTIONS_OPTIONAL 1

/* One rowset property: id, option, value (a boolean as 0 / non-zero, or an integer). */
struct DBPROP {
    uint32_t id;
    uint32_t options;
    int32_t value;
};

/* A set of rowset properties. */
struct DBPROPSET {
    const DBPROP* properties;
    uint32_t count;
};

/* What a cursor's rowset properties mean on PostgreSQL. */
struct DbRowsetProperties {
    bool commit_preserve = false; /* keep the rowset open across commits */
    bool row_change = false;      /* rows can be changed (IRowsetChange) */
    bool row_update = false;      /* changes are sent on demand (IRowsetUpdate) */
};

/* A pool entry (pooled session) or the holder of a cursor's session. */
struct DB_SESSION {
    DbPqSession* session;    /* the session's connection; a pool entry owns it */
    int32_t transaction;     /* 1 while the pooled session's transaction is open */
    int32_t default_session; /* 1 for pool entries and shared-session holders */
    int32_t sequence;        /* order of creation of pool entries */
    int32_t free_flag;       /* 1 when no cursor uses the entry */
    char database[64];       /* database the session is in */
    DB_SESSION* next;        /* next pool entry */
};

/* Applies count property sets; properties the cursor does not know are ignored. */
void db_apply_property_sets(DbRowsetProperties* props, int32_t count, const DBPROPSET* sets);
int db_cursor_set_commit_preserve(DbCursor* cursor);

/* Parameter declaration of the parameterised parses: type 1..7 and, for type 5, the length. */
struct DB_PARAM_TYPE {
    int32_t type;
    int32_t size;
};

/* A kept statement's description as a cursor takes it: described once per kept statement,
 * while the statement's own description (of) lives. The context keeps them by that
 * description (db_ctx_kept_descriptions). */
struct DbKeptDescription {
    std::weak_ptr<const PGresult> of;
    std::vector<Oid> param_types;
    std::vector<VX_COLUMN_DEF> defs;
    std::vector<int32_t> sizes;
    std::vector<int32_t> dbms_types;
    std::vector<Oid> column_types;
    std::vector<int> column_mods;
    std::vector<Oid> column_tables;
    std::vector<int32_t> column_attnums;
};
using DbKeptDescriptions = std::unordered_map<const PGresult*, DbKeptDescription>;

/* The text of the layer's out-of-memory exception (thrown by the code-page conversions), and
 * whether e is it. */
extern const char* const kDbOutOfMemory;
bool db_is_out_of_memory(const char* e);

/* Runs body; running out of memory (std::bad_alloc, or the layer's exception text) becomes
 * VX_OUT_OF_SVMEM (-12), so no exception of the shared modules' own leaves their calls. */
template <class F> int db_memory_guard(F&& body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return -12; /* VX_OUT_OF_SVMEM */
    } catch (const std::length_error&) {
        return -12; /* VX_OUT_OF_SVMEM */
    } catch (const char* e) {
        if (db_is_out_of_memory(e))
            return -12; /* VX_OUT_OF_SVMEM */
        throw;
    }
}

/* Status values of cursor values. */
#define DBSTATUS_S_OK               0
#define DBSTATUS_E_CANTCONVERTVALUE 2
#define DBSTATUS_S_ISNULL           3

/* The in-memory stream of one binary value (a written-back BLOB). Reads and writes answer
 * S_OK (0), S_FALSE (1), or a failure. */
class DbMemStream {
  public:
    static constexpr int32_t kOk = 0;
    static constexpr int32_t kFalse = 1;
    static constexpr int32_t kInvalidPointer = -2147287031;     /* STG_E_INVALIDPOINTER */
    static constexpr int32_t kInsufficientMemory = -2147287032; /* STG_E_INSUFFICIENTMEMORY */

    DbMemStream() = default;
    DbMemStream(const DbMemStream&) = delete;
    DbMemStream& operator=(const DbMemStream&) = delete;
    ~DbMemStream();

    int32_t AddRef();
    /* Drops a reference; the stream deletes itself at 0 and then returns 0. */
    int32_t Release();
    int32_t Read(void* buffer, uint32_t count, uint32_t* read);
    int32_t Write(const void* buffer, uint32_t count, uint32_t* written);
    int32_t SetPosition(int32_t position);
    int32_t Clear();
    int32_t Equals(const void* bytes) const;
    int32_t GetSize() const { return length_; }
    const char* GetBuffer() const { return buffer_; }

  private:
    int32_t references_ = 1;
    char* buffer_ = nullptr;
    int32_t length_ = 0;
    int32_t position_ = 0;
};

/* Batches of at least this many rows are fetched ahead (smaller ones are look-ups). */
constexpr int32_t kFetchAheadRows = 32;
/* A cursor that reads ahead (m_ReadAhead) asks each FETCH after its first for this many rows,
 * or fewer when its rows so far say they would exceed kReadAheadBytes; never fewer than its
 * batch. The byte bound is the one that holds for rows of a shape and a few numbers (about
 * 6,500 points' rows, 1,800 polygons' rows of 50 vertices): each FETCH less is a wait of the
 * backend for the next one, which was a tenth of a point query's time at 1,000 rows. */
constexpr int32_t kReadAheadRows = 10000;
constexpr int64_t kReadAheadBytes = 550000;
/* With two FETCHes on their way (m_ReadAhead) the server never waits for the next one, so each
 * FETCH after the first batch asks for up to this many bytes' rows instead (at most
 * kReadAheadRows): the rows of the last FETCH are worked on after the server has sent them,
 * so the smaller they are, the sooner a read ends, and two of them in flight still hold what
 * a reader that stops early drops to about kReadAheadBytes. */
constexpr int64_t kTwoAheadBytes = 192 * 1024;
/* Each FETCH after the second asks for up to this many bytes' rows instead (still at most
 * kReadAheadRows): PostgreSQL waits between two FETCHes for the next to arrive (a median
 * 0.5 to 0.9 ms on a busy host), so fewer of them keep it busier. The second stays at
 * kReadAheadBytes, so a reader that stops early drops no more than before. */
constexpr int64_t kReadAheadWideBytes = 2200000;
/* While such a cursor's rows are worked on, what has arrived of the FETCH sent ahead is read
 * after every this many bytes of rows: PostgreSQL stops computing once the socket is full
 * (about 200 KiB), and would otherwise wait for the collect to finish the rest. */
constexpr int64_t kTakeInputBytes = 64 * 1024;
/* Benchmarks leave m_ReadAhead's larger FETCHes off by name (VXS_lever_off "read_ahead"). */

class DbCursor {
  public:
    DbCursor();
    virtual ~DbCursor();
    DbCursor(const DbCursor&) = delete;
    DbCursor& operator=(const DbCursor&) = delete;

    /* ---- lifecycle and statements ---- */
    void m_Reset();
    int m_Open(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t kind);
    int m_Parse(DB_CONTEXT* ctx, DB_STREAM* stream, const char* statement, int32_t kind);
    int m_ParseDefault(DB_CONTEXT* ctx, DB_STREAM* stream, const char* statement);
    int m_ParseParams(DB_CONTEXT* ctx, DB_STREAM* stream, const char* statement, int32_t count,
                      const DB_PARAM_TYPE* types, int32_t returns_rows, int32_t with_status,
                      int32_t prepare);
    int m_ParseWithParams(DB_CONTEXT* ctx, DB_STREAM* stream, const char* statement, int32_t count,
                          const DB_PARAM_TYPE* types, int32_t returns_rows);
    int m_ParseCallWithStatus(DB_CONTEXT* ctx, DB_STREAM* stream, const char* statement,
                              int32_t count, const DB_PARAM_TYPE* types, int32_t returns_rows);
    int m_PrepareWithParams(DB_CONTEXT* ctx, DB_STREAM* stream, const char* statement,
                            int32_t count, const DB_PARAM_TYPE* types);
    /* Executes and makes the first row current: 0, -4 when there is none, or a failure. */
    int m_Execute(int32_t batch, int32_t* rows_affected);
    int m_ExecuteOne();
    int m_ExecuteArray(int32_t batch);
    int m_ExecuteCount(int32_t* rows_affected);
    int m_ParseExecute(DB_CONTEXT* ctx, DB_STREAM* stream, const char* statement, int32_t kind);
    int m_ParseExecuteArray(DB_CONTEXT* ctx, DB_STREAM* stream, const char* statement, int32_t kind,
                            int32_t batch);
    int m_Query(DB_CONTEXT* ctx, DB_STREAM* stream, const char* statement);
    int m_Fetch();
    /* Whether the statement writes (dbsqlform.h): it is read whole, never by a cursor. */
    bool m_Writes() const { return form_.writes; }
    int m_SetProperties(int32_t count, const DBPROPSET* sets);
    int m_GetColumnInfo(int16_t* count, VX_COLUMN_DEF** defs, int32_t** sizes,
                        int32_t** dbms_types);
    int m_UseDatabase(const char* name);
    void m_CloseRowset();
    int m_Close();

    /* ---- parameters (k from 1; ind 0 value, 3 NULL) ---- */
    int m_SetInt(int32_t k, int32_t ind, int32_t value);
    int m_SetLong(int32_t k, int32_t ind, int32_t value);
    int m_SetShort(int32_t k, int32_t ind, int16_t value);
    int m_SetFloat(int32_t k, int32_t ind, float value);
    int m_SetDouble(int32_t k, int32_t ind, double value);
    int m_SetString(int32_t k, int32_t ind, const char* value);
    int m_SetDate(int32_t k, int32_t ind, DBTIMESTAMP value);
    int m_SetBlob(int32_t k, int32_t ind, const VX_BLOB_INFO* value);
    int m_SetParamSetCount(int32_t n);
    int m_NextParamSet();
    /* For a parsed INSERT of one row of parameters ("INSERT INTO t (c, ...) VALUES (?, ...)"):
     * an execution of several parameter sets goes out as one binary COPY into t (c, ...), when
     * every parameter is encoded in binary for its column's own type; otherwise (and for any
     * other statement) as the INSERT's pipeline. A new statement forgets it. */
    void m_CopyWhenBatched();
    /* The statement only reads tables (no function of it writes): read whole while its session
     * has no open transaction block, it runs without one, so no commit has to follow it. A
     * new statement forgets it. */
    void m_ReadsOnly() { reads_only_ = true; }
    /* The statement's rows are read to their end, or the cursor is closed early, by a reader
     * that writes nothing through them: each FETCH after the first batch asks PostgreSQL for
     * up to kReadAheadRows rows (about kReadAheadBytes at the rows' size so far for the
     * second, kReadAheadWideBytes for each later one), sent ahead while the caller works on
     * the rows it has. The rows, their order and m_Fetch's answers are those of the plain
     * cursor; rows_in_batch() counts the rows of the last FETCH. The cursor holds at most two
     * FETCHes' results (the one read, the one on its way): about 2 x kReadAheadWideBytes
     * (4.4 MB), at most 2 x kReadAheadRows rows. Its query is first run as the
     * kept statement "SELECT * FROM (query) LIMIT batch + 1", whose plan PostgreSQL keeps
     * (a DECLARE plans its query afresh each time); a result that fits the first batch is
     * the whole result, read at once without a transaction block on a pooled session, and
     * only a larger one opens the cursor. Once a result outgrew it, the session's cursors of
     * that query declare at once until a declared result fits its first batch again. Its
     * DECLARE is planned for all its rows (cursor_tuple_fraction 1 for that statement and its
     * first FETCH, the session's own value again after them): PostgreSQL plans a cursor for
     * its first tenth, which over unique indexes is nested loops of look-ups where reading
     * everything wants hash and merge joins. A new statement forgets it. */
    void m_ReadAhead();
    /* Only m_ReadAhead's first-batch form, for a query that may be left unread: its
     * execution first runs the kept statement with a LIMIT of the batch + 1, so a result that
     * fits the batch is read whole in one round trip, without a cursor and, on a pooled
     * session, without a transaction block; a larger one is run again as the cursor, whose
     * FETCHes go out one at a time as asked. Its failure is the execution's (run again the
     * query might not fail alike: a cancel), but for a text that does not take the form
     * (refused at its prepare) and columns changed since its prepare: the cursor runs those
     * as before. Taken only by a query that runs again alike (db_query_runs_again_alike; lever
     * "first_batch" off: never). A new statement forgets it. */
    void m_FirstBatch();
    /* With m_ReadAhead: every FETCH asks for the first batch's rows again (none of the larger
     * ones), each still sent before the rows of the last are handed out, for a reader that
     * hands its rows on a batch at a time at once (a raster buffer's tiles). A FETCH's rows
     * arrive all together, so those of a larger last one would all be handed on after
     * PostgreSQL has finished; in batches only the last batch's are. Lever "batch_fetches"
     * off: the larger FETCHes. A new statement forgets it.
     * With bytes > 0 a FETCH asks instead for the rows of bytes at the mean value of column
     * (1-based) in the last batch plus overhead a row, the first of them only the rest of the
     * first buffer: a reader that fills buffers of bytes from the rows finds each buffer's rows
     * in one FETCH, whatever the first batch's estimate of a row (the mean,
     * not the widest: a few wider rows, such as a band's edge tiles with their masks, would
     * otherwise shrink every FETCH below a buffer). */
    void m_FetchBatches(int64_t bytes = 0, int32_t column = 0, int32_t overhead = 0);
    /* The window of a read-ahead search's next execution: key names what its rows are counted
     * under on the session (the search's index table and level), area is the window's. The
     * first-batch form is then chosen by the rows per area the session's last execution under
     * key found: tried when this window's share of them fits the batch (or none ran yet),
     * else the cursor declares at once, so that a large window never runs its query twice.
     * Each execution under key updates it (the first batch's rows, more than a batch, or a
     * declared result read whole). An empty key (the default), or the lever "window_choice"
     * off at m_ReadAhead, leaves the choice to the query's last result, as m_ReadAhead says. */
    void m_SetWindow(const std::string& key, double area);
    bool copies() const { return copy_state_ > 0; }
    /* Executes the parameter sets pending on each cursor (null, or none pending: skipped) in
     * one round trip when each goes out as a binary COPY (m_CopyWhenBatched): their COPYs in
     * one query, unguarded as every row-data path. Otherwise each executes alone, in order.
     * 0, or the first failure with its cursor's error set and *failed its index. */
    static int m_ExecuteTogether(DbCursor* const* cursors, int32_t count, int32_t* failed);
    /* m_ExecuteTogether that may leave its COPYs running: where they go out as one query of
     * COPYs, it is sent and fed while the caller goes on (0 returned, *sent the bits of the
     * cursors that went out, count at most 32); its outcome, as m_ExecuteTogether would give it,
     * is m_CollectTogether(owner) with the same cursors and bits. Otherwise it executes as
     * m_ExecuteTogether (*sent 0). */
    static int m_ExecuteTogetherAhead(DbCursor* const* cursors, int32_t count, const void* owner,
                                      uint32_t* sent, int32_t* failed);
    /* The outcome of owner's COPYs sent by m_ExecuteTogetherAhead, waited for: 0, or the failure
     * with its cursor's error set and *failed its index; 0 when owner has none. */
    static int m_CollectTogether(DbCursor* const* cursors, int32_t count, const void* owner,
                                 uint32_t sent, int32_t* failed);
    /* Lets the COPYs sent ahead on the cursor's session take what the server asks, without
     * waiting. */
    void m_AdvanceAhead();
    /* Drops the parameter sets pending (rows of a batch that will not go out). */
    void m_DropParamSets() { finish_execution(pending_sets()); }
    /* The parameter set (from 0) whose statement failed in the last execution of a statement
     * without result columns, as the pipeline answered (on a lost connection the first set
     * without an answer); -1 when it succeeded, failed before its sets went out or as a COPY. */
    int32_t m_FailedSet() const { return failed_set_; }

    /* ---- values of the current row (columns from 1; ind may be null) ---- */
    void m_GetInt(int32_t column, int32_t* ind, int32_t* value);
    void m_GetLong(int32_t column, int32_t* ind, int32_t* value);
    void m_GetShort(int32_t column, int32_t* ind, int16_t* value);
    void m_GetFloat(int32_t column, int32_t* ind, float* value);
    void m_GetDouble(int32_t column, int32_t* ind, double* value);
    /* value: a buffer of at least the column's size (declared length + 1) */
    void m_GetString(int32_t column, int32_t* ind, char* value);
    void m_GetDate(int32_t column, int32_t* ind, DBTIMESTAMP* value);
    void m_GetReturnStatus(int32_t* ind, int32_t* value);
    int m_GetBlob(int32_t column, int32_t size, int32_t* ind, int32_t* length, void* buffer);
    /* Bytes of the current row's value of the column; -1 when it is NULL or absent. */
    int32_t m_GetValueLength(int32_t column) const;
    /* The current row's bytes of a binary column as fetched, lent: valid until the cursor
     * takes its next batch, runs again or is reset. Null (*length 0) when the value is NULL,
     * absent, changed on this row or of another type. */
    const unsigned char* m_LendBlob(int32_t column, int32_t* length) const;

    /* ---- rows changed and written back ---- */
    int m_SetColumn(int32_t column, int32_t ind, const void* value);
    int m_UpdateRow();
    int m_CommitUpdates();

    /* what the cursor holds, for its callers and tests */
    int16_t column_count() const { return column_count_; }
    DB_SESSION* holder() const { return holder_; }
    int32_t kind() const { return kind_; }
    int32_t rows_in_batch() const { return rows_in_batch_; }
    /* Rows of this statement's executions written straight into their COPY input. */
    int64_t direct_rows() const { return direct_rows_; }
    const std::string& statement_text() const { return form_.text; }

    /* The context is closing: forget its sessions without sending anything. */
    void detach();

  private:
    struct Param {
        Oid type = 0;          /* PostgreSQL type of the parameter */
        int32_t max_bytes = 0; /* strings: bytes kept with the terminator; 0 no limit */
    };
    struct Slot {
        int32_t status = DBSTATUS_S_OK;
        PqValue value;             /* encoded value (the zero value until set) */
        const char* ref = nullptr; /* a blob referenced, not copied (one parameter set) */
        int32_t ref_length = 0;
        bool set = false;
    };
    /* A counted reference to a DbMemStream. */
    struct StreamRef {
        DbMemStream* p = nullptr;
        StreamRef() = default;
        explicit StreamRef(DbMemStream* s) : p(s) {}
        StreamRef(const StreamRef& o) : p(o.p)
        {
            if (p != nullptr)
                p->AddRef();
        }
        StreamRef& operator=(const StreamRef& o)
        {
            if (o.p != nullptr)
                o.p->AddRef();
            if (p != nullptr)
                p->Release();
            p = o.p;
            return *this;
        }
        ~StreamRef()
        {
            if (p != nullptr)
                p->Release();
        }
    };
    /* A new value of a column of the current row. */
    struct Change {
        bool set = false;
        int32_t status = DBSTATUS_S_OK;
        PqValue value;  /* encoded for the column's type */
        StreamRef blob; /* the bytes of a BLOB column */
    };
    struct PendingRow {
        std::string identity;         /* the row's ctid, binary */
        std::vector<int32_t> columns; /* changed columns (0-based) */
        std::vector<Change> values;
    };
    /* One value of the current row as it is read. */
    struct Cell {
        const char* value = nullptr;
        int length = 0;
        Oid type = 0;
        int format = 1;
        int32_t status = DBSTATUS_S_OK;
    };
    enum class Path { kNoRows, kLookUp, kBatch };

    void attach(DB_CONTEXT* ctx, DB_STREAM* stream);
    int open_on_session(int32_t kind);
    DbPqSession* session() const;
    bool in_block() const;
    int fail(int code, const DB_DBMS_ERROR& rec);
    int fail_text(const char* sqlstate, const char* message);
    int fail_execution(int code, const DB_DBMS_ERROR& rec);

    int set_statement(const char* statement);
    void clear_statement_state();
    void release_statements();
    int prepare_and_describe(bool record_all);
    bool keepable() const;
    int check_kept_shape(const PGresult* rows);
    int renew_kept_statement(bool* same_shape);
    int describe_from(const PGresult* description);
    int describe_kept(const std::shared_ptr<const PGresult>& description);
    int declare_parameters(int32_t count, const DB_PARAM_TYPE* types, int32_t with_status);
    int parameters_from_description();

    Slot* slot_for(int32_t k, int* code);
    /* fill(param, slot) encodes a value into its slot, put(param, out) appends its binary form
     * to a COPY row (false: the type takes it only as text): templates, so that a setter's
     * encoder is called directly (setters run for every value of every buffered row) */
    template <class Fill, class Put>
    int set_value(int32_t k, int32_t ind, const Fill& fill, const Put& put);
    /* set_value with a value's encoder into a slot and its appender into a COPY row */
    template <class T, class Encode, class Append>
    int set_typed(int32_t k, int32_t ind, const T& value, Encode encode, Append append);
    template <class Put> bool put_direct(int32_t k, int32_t ind, const Put& put);
    void begin_batch();
    void spill_direct();
    void restore_set(size_t set, const std::string& input, size_t at, size_t fields, bool executed);
    void restore_kept_from(size_t first);
    void settle_kept();
    void rotate_inputs(int32_t sets);
    void reset_inputs();
    const std::string* copy_input(int32_t sets);
    void params_of_set(int32_t set, std::vector<const char*>* values, std::vector<int>* lengths,
                       std::vector<int>* formats);
    std::vector<Oid> param_types() const;
    void forget_copied_blobs();

    int execute(int32_t batch, int32_t* rows_affected, bool look_up_allowed);
    int execute_statement(Path path, int32_t sets, int32_t* rows_affected);
    int execute_batch(int32_t batch);
    void release_declare();
    bool tries_first_batch() const;
    bool window_outgrows(int32_t batch) const;
    void note_window_rows(int64_t rows);
    int execute_first_batch(int32_t batch, bool* done);
    void release_first();
    int copy_fits();
    int execute_copy(int32_t sets, int32_t* rows_affected);
    bool copy_data(int32_t sets, std::string* data);
    int32_t pending_sets() const;
    PqSend send_fetch(int32_t rows) const;
    PqOptions fetch_options() const;
    bool reports_writes() const;
    bool reads_ahead() const;
    bool keeps_two_ahead() const;
    int32_t next_fetch_rows() const;
    int32_t buffer_fetch_rows() const;
    void note_mean_value(const PGresult* r);
    void send_fetch_ahead(DbPqSession* s);
    int fetch_batch();
    void take_batch(int32_t asked);
    void take_ahead_input();
    int first_row();
    void row_changed();
    void finish_execution(int32_t sets);
    void read_return_status(const PGresult* r);
    std::string select_text() const;
    int make_updatable();
    int send_rows(const std::vector<PendingRow>& rows);

    bool cell(int32_t column, Cell* c) const;
    int32_t get_integer(int32_t column, int64_t* v) const;
    int32_t get_double(int32_t column, double* v) const;

    DB_CONTEXT* ctx_ = nullptr;
    DB_STREAM* stream_ = nullptr;
    DB_SESSION* holder_ = nullptr;
    int32_t kind_ = 0;
    DbRowsetProperties props_;

    /* statement */
    DbStatementForm form_;
    bool have_statement_ = false;
    std::string stmt_name_; /* prepared statement of the session */
    bool prepared_ = false;
    bool kept_ = false; /* the statement is one the session keeps (kept_key_) */
    std::string kept_key_;
    std::string declare_name_; /* prepared DECLARE of the batch path */
    bool declare_prepared_ = false;
    bool declare_hold_ = false;
    bool declare_kept_ = false; /* the DECLARE is one the session keeps (declare_key_) */
    std::string declare_key_;
    std::string first_name_; /* prepared "first batch" form of a search: the query with
                              * LIMIT batch + 1, kept under first_key_ */
    std::string first_key_;
    int32_t first_limit_ = 0; /* its LIMIT */
    bool first_prepared_ = false;
    std::string update_name_; /* prepared statement of an updatable rowset */
    bool update_prepared_ = false;
    std::string portal_; /* name of the server-side cursor */

    /* parameters */
    bool params_known_ = false; /* parameter types declared or described */
    std::vector<Param> params_; /* the "$n" parameters */
    std::vector<Oid> described_param_types_;
    int32_t param_count_ = 0; /* bindings, the return status included */
    bool return_status_ = false;
    bool blob_param_ = false;
    int32_t sets_per_execute_ = 1;
    int32_t current_set_ = -1;
    int32_t failed_set_ = -1; /* m_FailedSet */
    std::vector<std::vector<Slot>> sets_;
    std::string copy_table_; /* COPY target of several parameter sets, empty when none */
    std::string copy_columns_;
    int copy_state_ = 0; /* 1 copies, -1 cannot (column types), 0 not yet known */
    /* Rows written straight into the COPY input (see "Direct rows" in dbansi.cpp). */
    bool direct_lever_ = false; /* lever "direct_rows" left on (read at m_CopyWhenBatched) */
    bool batch_open_ = false;   /* a value was set since the last execution */
    bool direct_ = false;       /* this batch's rows go straight into inputs_[building_] */
    bool input_ended_ = false;  /* its trailer is written */
    int32_t next_param_ = 0;    /* the next parameter of the direct row being set; 0 none */
    int building_ = 0;
    std::string inputs_[2];        /* the COPY input being built, and the one built before */
    std::vector<size_t> row_at_;   /* offsets of the direct rows in the input being built */
    std::vector<int64_t> kept_at_; /* per set: the offset in the input built before of the
                                    * row whose values the set keeps, -1 when in its slots */
    int32_t kept_rows_ = 0;        /* sets with kept_at_ >= 0 */
    int64_t direct_rows_ = 0;
    bool slot_blobs_ = false;    /* a bytea slot may hold bytes (forget_copied_blobs) */
    bool reads_only_ = false;    /* m_ReadsOnly */
    bool read_ahead_ = false;    /* m_ReadAhead */
    bool wide_fetches_ = false;  /* m_ReadAhead with its larger FETCHes left on: read at
                                  * m_ReadAhead, not at every FETCH (an environment look-up) */
    bool batch_fetches_ = false; /* m_FetchBatches (lever "batch_fetches" left on) */
    int64_t batch_bytes_ = 0;    /* m_FetchBatches' bytes, column and overhead; 0 none */
    int32_t batch_column_ = 0;
    int32_t batch_overhead_ = 0;
    int64_t mean_value_ = 0;     /* bytes of batch_column_ a row in the last batch */
    bool two_ahead_ = false;     /* m_ReadAhead with a second FETCH kept behind the first
                                  * (lever "two_ahead") */
    bool first_batch_ = false;   /* m_ReadAhead or m_FirstBatch with the first-batch form
                                  * left on (lever "first_batch") */
    bool first_only_ = false;    /* m_FirstBatch */
    bool take_input_ = false;    /* m_ReadAhead with the FETCH ahead read while rows are
                                  * worked on (lever "take_input") */
    bool window_choice_ = false; /* m_ReadAhead with m_SetWindow's choice left on (lever
                                  * "window_choice") */
    bool all_rows_plan_ = false; /* m_ReadAhead with its DECLARE planned for all its rows
                                  * (lever "all_rows_plan") */
    std::string window_key_;     /* m_SetWindow; empty none */
    double window_area_ = 0;
    int64_t window_rows_ = 0; /* rows the declared cursor gave so far */
    int32_t input_rows_ = 0;  /* rows of the batch between two such reads */
    bool wrote_ = false;      /* since the holder was taken, a statement ran that may have
                               * written: anything but a cursor over a plain query */
    int32_t status_ind_ = DBSTATUS_S_OK;
    int32_t status_value_ = 0;

    /* description */
    bool described_ = false;
    bool returns_rows_ = true;
    int16_t column_count_ = 0;
    std::vector<VX_COLUMN_DEF> defs_;
    std::vector<int32_t> sizes_;
    std::vector<int32_t> dbms_types_;
    std::vector<Oid> column_types_;
    std::vector<int> column_mods_; /* the type modifiers (a varchar's width) */
    std::vector<Oid> column_tables_;
    std::vector<int32_t> column_attnums_;

    /* rowset */
    bool rowset_open_ = false;
    PgResult batch_;
    int32_t rows_in_batch_ = 0;
    int32_t next_row_ = 0;
    int32_t batch_size_ = 0;
    int32_t ahead_rows_ = 0;    /* rows asked by the FETCH sent ahead, 0 when none */
    int32_t second_rows_ = 0;   /* rows asked by a second FETCH behind it, 0 when none */
    bool fetches_in_block_ = false; /* the cursor was declared inside a transaction block */
    int64_t row_bytes_ = 0;     /* values' bytes per row of the last FETCH (read-ahead) */
    int32_t fetches_ahead_ = 0; /* FETCHes asked after the first batch */
    bool exhausted_ = false;
    int hidden_ = 0; /* leading hidden columns (the row identity) */
    std::vector<int32_t> blob_positions_;

    /* updatable rowset */
    bool update_checked_ = false;
    bool updatable_ = false;
    Oid target_oid_ = 0;
    std::string target_table_;                /* the rowset's table, quoted as regclass writes it */
    std::vector<std::string> target_columns_; /* quoted column names by attribute number */
    std::vector<Change> changes_;
    std::vector<PendingRow> pending_;
};

/* The parameters of one execution set in order, numbered from 1; the first failure is kept. */
class DbParamSetter {
  public:
    explicit DbParamSetter(DbCursor& c) : c_(c) {}
    DbParamSetter& i(int32_t v) { return put(c_.m_SetInt(++k_, DBSTATUS_S_OK, v)); }
    /* NULL when v is 0 */
    DbParamSetter& i_or_null(int32_t v) { return i_or_null(v == 0, v); }
    DbParamSetter& i_or_null(bool null, int32_t v)
    {
        return put(c_.m_SetInt(++k_, null ? DBSTATUS_S_ISNULL : DBSTATUS_S_OK, v));
    }
    DbParamSetter& d(double v) { return put(c_.m_SetDouble(++k_, DBSTATUS_S_OK, v)); }
    DbParamSetter& s(const char* v) { return put(c_.m_SetString(++k_, DBSTATUS_S_OK, v)); }
    /* NULL when v is empty */
    DbParamSetter& s_or_null(const char* v)
    {
        return put(c_.m_SetString(++k_, v[0] == '\0' ? DBSTATUS_S_ISNULL : DBSTATUS_S_OK, v));
    }
    DbParamSetter& t(const DBTIMESTAMP& v) { return put(c_.m_SetDate(++k_, DBSTATUS_S_OK, v)); }
    int result() const { return rc_; }

  private:
    DbParamSetter& put(int rc)
    {
        if (rc_ == 0)
            rc_ = rc;
        return *this;
    }
    DbCursor& c_;
    int32_t k_ = 0;
    int rc_ = 0;
};

/* ---- raw commands ---- */

/* A new raw command (a cursor of kind 0) in *command; the caller frees it with
 * db_close_cursor. */
int db_open_cursor(DB_CONTEXT* ctx, DB_STREAM* stream, DbCursor** command);
/* Sets and prepares the statement; on failure the command is freed and *command cleared. */
int db_parse_cursor(DB_CONTEXT* ctx, DB_STREAM* stream, DbCursor** command, const char* statement);
int db_open_parse_cursor(DB_CONTEXT* ctx, DB_STREAM* stream, DbCursor** command,
                         const char* statement);
/* Sets the statement with count declared parameters, not prepared; -66 for a type outside
 * 1..7 (the command is kept); on another failure the command is freed. */
int db_parse_cursor_with_params(DB_CONTEXT* ctx, DB_STREAM* stream, DbCursor** command,
                                const char* statement, int32_t count, const DB_PARAM_TYPE* types);
void db_close_cursor(DbCursor** command);
/* Closes the command's rowset (its current result); the command stays. */
void db_release_rowset(DbCursor* command);

/* One row of sql, which takes one integer parameter (value), on the session of cursor kind kind
 * (DB_CURSOR_SHARED, DB_CURSOR_DEFAULT_SERVER for the main session): its first count integer
 * columns into out (may be null when count is 0). 0, -4 when there is no row, or the failure;
 * running out of memory is VX_OUT_OF_SVMEM. */
int db_session_ints(DB_CONTEXT* ctx, int32_t kind, const char* sql, int32_t value, int32_t* out,
                    int count);

/* ---- the library's part ----
 * Each database library defines these on its own DB_CONTEXT and DB_STREAM, which the cursor
 * holds as opaque pointers and never reads. The stream may be null. */

/* A holder of the session that serves a cursor of kind: *served the kind it is served as,
 * *props that kind's rowset properties. 0, or a failure recorded in the stream or the
 * connection (then *holder is null). */
int db_cursor_take_session(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t kind, int32_t* served,
                           DbRowsetProperties* props, DB_SESSION** holder);
/* Gives a holder of db_cursor_take_session back and clears *holder: a pooled session's
 * transaction ends (its commit only sent when reads_only: the cursor wrote nothing). 0 or the
 * code of a failed commit. */
int db_cursor_give_session(DB_CONTEXT* ctx, DB_STREAM* stream, DB_SESSION** holder,
                           bool reads_only);
/* The cursor's "use database": 0 when name is the instance's database, else a failure. */
int db_cursor_use_database(DB_CONTEXT* ctx, DbPqSession* session, const char* name);
/* Records rec in the stream when one is given, else in the connection. */
void db_set_dbms_error(DB_CONTEXT* ctx, DB_STREAM* stream, const DB_DBMS_ERROR& rec);
/* Describes the result columns of a prepared statement's description in the library's
 * terms: new arrays of count definitions, bind widths (a string's: its length + 1; -1 an
 * unbounded value) and type codes, owned by the caller (free). 0; VX_NOT_A_SELECT without
 * columns; another failure with the arrays freed. */
int db_describe_select(DB_CONTEXT* ctx, DB_STREAM* stream, const PGresult* description,
                       int16_t* count, VX_COLUMN_DEF** defs, int32_t** widths, int32_t** types);
/* The connection's code pages (null: none). */
const CODEPAGE_HANDLE* db_ctx_codepage(DB_CONTEXT* ctx);
/* The string in the database code page: the string itself without a conversion, else a copy
 * converted in slot n (valid until the next conversion into that slot). Throws the text
 * "VX_OUT_OF_SVMEM" when memory runs out. */
const char* db_tonative_copy(DB_CONTEXT* ctx, const char* string, int32_t slot);
/* Converts a string in place into the client code page (when a conversion is configured). */
int db_tocpg_inplace(DB_CONTEXT* ctx, char* string);
/* Every session of the context forgets the statements it keeps (after a definition change). */
void db_forget_kept_statements(DB_CONTEXT* ctx);
/* The context's kept descriptions (DbKeptDescription); null when it keeps none. */
DbKeptDescriptions* db_ctx_kept_descriptions(DB_CONTEXT* ctx);
/* The cursors attached to the context, which its close detaches (DbCursor::detach). */
void db_ctx_add_cursor(DB_CONTEXT* ctx, DbCursor* cursor);
void db_ctx_remove_cursor(DB_CONTEXT* ctx, DbCursor* cursor);

#endif /* DB_COMMON_DBANSI_H */
