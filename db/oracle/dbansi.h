/*
 * db/oracle/dbansi.h
 *    The statement layer of the second database library: a statement descriptor (DB_SDA) per
 *    statement, prepared on the connection's session, bound by name or position, defined by
 *    position, executed in one of a few modes and fetched from; the session of a connection;
 *    one-off statements, commit and rollback; the one form of a stored-package call.
 *
 * INTERFACE ROUTINES
 *    db_connect, db_disconnect          - the connection's session
 *    db_sda_init, db_sda_prepare_stmt, db_stream_prepare_stmt, db_sda_free, db_sda_reset_binds
 *    ScopedSda                          - a descriptor freed at the end of its scope
 *    db_sda_bind_by_pos, db_sda_bind_by_name, db_sda_bind_array_by_name, db_sda_bind_dynamic,
 *    db_sda_bind_object
 *    db_sda_define_by_pos, db_sda_define_array_by_pos, db_sda_define_object
 *    db_sda_execute_stmt, db_sda_execute_nrows, db_sda_fetch, db_sda_set_piece,
 *    db_sda_get_row_count, db_sda_check_status, db_sda_lookup_bind_name
 *    db_sda_send_with_next_open, db_sda_take_sent_with_open - queries travelling with a
 *                                   cursor's opening, and their results
 *    db_sda_oci_error, db_ctx_oci_error - the last error of a descriptor or of the connection
 *    db_sda_describe_result             - the result description of the prepared statement
 *    db_execute_immediate               - one statement on a temporary descriptor
 *    db_sda_buffer_row, db_sda_buffered_rows, db_sda_drop_buffered - rows kept for a batch
 *    db_sda_execute_together, db_sda_execute_together_ahead, db_sda_advance_together,
 *    db_sda_collect_together            - batches of several descriptors in one query
 *    db_oci_commit, db_oci_rollback, db_commit, db_rollback, db_set_rollback_segment
 *    db_cursor_end_read_only_block      - the block a shared cursor's read opened, ended
 *    db_package_call_text, db_package_execute - the stored-package call form
 *
 * NOTES
 *    A descriptor's text is translated once at its prepare (db_translate_named): each
 *    distinct ":name" (case ignored) and each ":n" becomes one "$k", quote-aware (literals, quoted
 * names, dollar-quoted bodies and comments are copied unchanged). PostgreSQL parses it with the
 *    first execution, in the same round trip, so that a failure of the text is an execution's
 *    failure and runs through the error map. The statement is one of the session's kept
 *    prepared statements (at most 64, the least recently used dropped first), so a second
 *    descriptor of the same text takes it without a round trip.
 *
 *    Execution: every statement runs under the session's implicit savepoint, so a failed one
 *    leaves the transaction usable, except the row-data paths: an execution of more than one
 *    iteration (one pipeline of N parameter sets) and a COPY batch (an INSERT of parameters
 *    only, which reads nothing back, with N > 1). Their failure leaves none of their rows: the
 *    transaction is rolled back (with the notifier) before the code returns. A query that only
 *    reads (no package call, row lock, transaction advisory lock or setting) opens no block
 *    while none is open, and a block that only read ends, without waiting for its answer, when
 *    its last cursor closes: an idle block would hold its tables' locks against the
 *    definitions of other connections and keep the privileges it read. A query runs as a
 *    server-side cursor (DECLARE, kept prepared) whose rows come in FETCHes of the access
 *    layer's size; after the first batch the next FETCH is sent before the rows are handed out
 *    (read ahead). The defined arrays keep the sizes their callers give.
 *
 *    Values: the Oracle external types of the binds and defines (DB_ORA_*) are converted to
 *    and from PostgreSQL's text and binary forms here: numbers exactly (a value outside the
 *    defined integer's range is an error, 1426, never wrapped), DATE as timestamp(0), LONG RAW,
 *    RAW and BLOB as bytea, CLOB and the character types as text. A defined string longer than
 *    its buffer is cut (1406, returned as 0, its return code 1406). A LONG RAW, BLOB, CLOB
 *    or LONG defined with size 0 is fetched whole and handed out in pieces through
 *    db_sda_set_piece; a fetch then gives one row at a time (99 when it has such values).
 *    A number outside its defined integer fails the fetch with 1426.
 *
 *    DDL commits: mode 1 commits after success; mode 3, whose rollback segment PostgreSQL has
 *    no counterpart of, is mode 2. A statement of mode 2 that the second DBMS commits
 *    implicitly (DDL: CREATE, ALTER, DROP, TRUNCATE, GRANT, REVOKE, COMMENT, RENAME) commits
 *    after success too, except while the caller holds commits (DB_trans_hold_commits,
 *    HoldCommits) or a user transaction is open.
 *
 *    An object value (DB_ORA_OBJECT) is bound as bytes: the binary record form of a composite
 *    type (size bytes), sent in binary with its type left to its place in the statement, and
 *    written as is into a COPY field of a user-defined type. db_sda_bind_object binds such a
 *    value by its record (DB_OBJECT_VALUE) with the OID of its type, so the server needs no
 *    place to infer the type from; db_sda_define_object reads a column of that type in its
 *    binary record form into per-row records.
 */
#ifndef DB_ORACLE_DBANSI_H
#define DB_ORACLE_DBANSI_H

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "db/common/dbpq.h"
#include "db/oracle/dbmisc_io.h"

struct DB_CONTEXT;
struct DB_STREAM;
struct DbSdaStatement; /* the statement on the session, its values and rows (dbansi.cpp) */

#define DB_SDA_NAME_SIZE 32

/* An object value of the statement layer: the binary record form of a composite type, as the
 * server's record_send writes it and record_recv reads it. A bind reads it at each execution;
 * a define's fetch replaces it with the row's value. */
struct DB_OBJECT_VALUE {
    std::vector<uint8_t> bytes;
};

/* The second DBMS's external types of binds and defines. */
enum : int32_t {
    DB_ORA_VARCHAR2 = 1,
    DB_ORA_NUMBER = 2,  /* the 22-byte form: not taken, -196 */
    DB_ORA_INTEGER = 3, /* signed integer of the size given: 1, 2, 4 or 8 bytes */
    DB_ORA_FLOAT = 4,   /* float (4) or double (8) */
    DB_ORA_STRING = 5,  /* NUL-terminated text */
    DB_ORA_LONG = 8,
    DB_ORA_VARCHAR = 9,
    DB_ORA_DATE = 12, /* the 7 bytes of dbmisc_io.h */
    DB_ORA_RAW = 23,
    DB_ORA_LONG_RAW = 24,
    DB_ORA_UNSIGNED = 68,
    DB_ORA_CHAR = 96,
    DB_ORA_CHARZ = 97,
    DB_ORA_OBJECT = 108,
    DB_ORA_CLOB = 112,
    DB_ORA_BLOB = 113,
};

/* Statuses of the calls below, as their callers read them. */
enum : int32_t {
    DB_SDA_SUCCESS = 0,
    DB_SDA_ERROR = -1,
    DB_SDA_INVALID_HANDLE = -2,
    DB_SDA_NEED_DATA = 99,
    DB_SDA_NO_DATA = 100,
};

/* Execution modes of db_sda_execute_stmt. */
enum : int32_t {
    DB_EXEC_COMMIT = 1, /* commit after success */
    DB_EXEC_DEFAULT = 2,
    DB_EXEC_SEGMENT = 3,  /* as 2 */
    DB_EXEC_DESCRIBE = 4, /* parse and describe only */
    DB_EXEC_EXACT = 5,    /* fetch the iterations' rows with the execution: a query runs
                           * whole, without a cursor (a look-up of a row or a few) */
    DB_EXEC_PLAIN = 6,    /* db_sda_execute_nrows */
};

/* Pieces of a value read in pieces (db_sda_set_piece). */
enum : uint8_t { DB_PIECE_ONE = 0, DB_PIECE_FIRST = 1, DB_PIECE_NEXT = 2, DB_PIECE_LAST = 3 };

/* The value of a dynamic bind for one iteration: *value (length bytes; indicator -1 a NULL). */
typedef int32_t (*DB_BIND_IN_CALLBACK)(void* context, uint32_t iteration, const void** value,
                                       uint32_t* length, int16_t* indicator);
/* A value returned into a dynamic bind: the bind's column of result row `iteration`. */
typedef int32_t (*DB_BIND_OUT_CALLBACK)(void* context, uint32_t iteration, const void* value,
                                        uint32_t length, int16_t indicator);

/* The per-row arrays a dynamic bind's callbacks fill and free. */
typedef struct DB_DYNAMIC_BIND {
    int16_t* indicators;
    uint16_t* return_codes;
    uint32_t* lengths;
    void** values;
    int32_t rows;      /* rows to supply */
    int32_t allocated; /* rows allocated */
} DB_DYNAMIC_BIND;

/* One bind slot: where its value is read from at each execution. */
typedef struct DB_SDA_BIND {
    void* value;
    int32_t size;           /* bytes of one value */
    int32_t type;           /* DB_ORA_* */
    int16_t* indicator;     /* -1 a NULL; may be null */
    uint16_t* length;       /* bytes of the value; may be null (size then) */
    uint32_t max_rows;      /* an array bind's capacity, 0 for a single value */
    uint32_t* current_rows; /* an array bind's rows now, may be null */
    int32_t value_skip;     /* bytes from one row's value to the next's (0: size) */
    int32_t indicator_skip;
    int32_t length_skip;
    uint16_t* return_codes;
    DB_BIND_IN_CALLBACK in_callback; /* a dynamic bind's */
    DB_BIND_OUT_CALLBACK out_callback;
    void* callback_context; /* given to both callbacks: the descriptor's dynamic record */
    int32_t parameter;      /* the "$k" it binds, 0 when unbound */
    uint32_t object_type;   /* an object bind's type OID (value is its DB_OBJECT_VALUE), else 0 */
} DB_SDA_BIND;

/* One define slot: where a column's values are written at each fetch. */
typedef struct DB_SDA_DEFINE {
    void* buffer;
    int32_t size; /* bytes of one value; 0 with LONG RAW: read in pieces */
    int32_t type;
    int16_t* indicator;
    uint16_t* length;
    uint16_t* return_code;
    int32_t value_skip; /* 0: size */
    int32_t indicator_skip;
    int32_t length_skip;
    int32_t piecewise; /* 1: the value is handed out by db_sda_set_piece */
    int32_t defined;
    uint32_t object_type; /* an object define's type OID (buffer holds a DB_OBJECT_VALUE a
                           * row), else 0 */
} DB_SDA_DEFINE;

/* The statement descriptor: plain data, zero-filled is the state before db_sda_init. */
typedef struct DB_SDA {
    DbSdaStatement* statement; /* made at the first prepare; owned */
    DB_SDA_BIND* binds;        /* allocated_binds slots; owned */
    int32_t wanted_binds;      /* set by the caller before the prepare */
    int32_t allocated_binds;
    int32_t used_binds;     /* binds by name since the last prepare or execution */
    DB_SDA_DEFINE* defines; /* allocated_defines slots; owned */
    int32_t wanted_defines; /* set by the caller before the prepare */
    int32_t allocated_defines;
    int32_t last_code; /* 0; 1403 no data; 1406 a cut value; 99 a piece waits; else
                        * the number of the last failure */
    int32_t row_count; /* rows of the last execution or fetch (cumulative) */
    char (*bind_names)[DB_SDA_NAME_SIZE]; /* the name bound in each slot; owned */
    int32_t executed;                     /* set after each successful execution */
    DB_CONTEXT* context;
    DB_DYNAMIC_BIND dynamic; /* left to the dynamic bind's user */
    int32_t on_shared;       /* 1: runs on the connection's shared session (db_sda_init_shared) */
} DB_SDA;

/* ---- session ---- */

/* Opens the connection's session with the context's settings (params, client_encoding, set
 * by the open) for user, with password (null: libpq's own password sources). number 0 on
 * success; else the failure's number and text. */
DB_ORACLE_ERROR db_connect(DB_CONTEXT* ctx, const char* user, const char* password);
/* The connection's shared session: a second backend of the same login, database and settings
 * in autocommit, for what must be committed on its own and seen by every server at once (the
 * shared server state: process rows, liveness, locks, stamps, id fragments). Opened on first
 * use with the main session's password, which libpq keeps; ended with the connection.
 * 0, or the mapped failure recorded in the connection's extended error. The session itself:
 * db_ctx_shared_session (dbinit.h). */
int db_ctx_open_shared(DB_CONTEXT* ctx);
/* Ends the session (its open transaction rolled back); the context's descriptors lose their
 * statements and its cursors (db/common/dbansi.h) are detached. Never fails. */
void db_disconnect(DB_CONTEXT* ctx);

/* ---- descriptor life ---- */

void db_sda_init(DB_CONTEXT* ctx, DB_SDA* sda);
/* db_sda_init for a descriptor on the connection's shared session (autocommit, opened on first
 * use: db_ctx_shared_session): every execution commits on its own, whatever the connection's
 * transaction does, and the execution modes commit nothing more. 0, or the session's failure
 * (recorded in the connection's extended error). */
int db_sda_init_shared(DB_CONTEXT* ctx, DB_SDA* sda);
/* 0; -12; -51 (the text holds more distinct placeholders than wanted_binds: the error is
 * recorded in the connection). */
int db_sda_prepare_stmt(DB_SDA* sda, const char* text);
int db_stream_prepare_stmt(DB_STREAM* stream, DB_SDA* sda, const char* text);
void db_sda_free(DB_SDA* sda);
void db_sda_reset_binds(DB_SDA* sda);

/* A descriptor of a context with the slots wanted, freed at the end of its scope: a read
 * that returns on any of its steps frees it once. */
struct ScopedSda {
    DB_SDA sda{};
    ScopedSda(DB_CONTEXT* ctx, int32_t binds, int32_t defines)
    {
        db_sda_init(ctx, &sda);
        sda.wanted_binds = binds;
        sda.wanted_defines = defines;
    }
    ~ScopedSda() { db_sda_free(&sda); }
    ScopedSda(const ScopedSda&) = delete;
    ScopedSda& operator=(const ScopedSda&) = delete;
    DB_SDA* operator->() { return &sda; }
    DB_SDA* get() { return &sda; }
};

/* ScopedSda on the connection's shared session (db_sda_init_shared); rc is the opening's
 * answer, to be checked before the descriptor is used. */
struct ScopedSharedSda {
    DB_SDA sda{};
    int rc = 0;
    explicit ScopedSharedSda(DB_CONTEXT* ctx, int32_t binds = 0, int32_t defines = 0)
    {
        rc = db_sda_init_shared(ctx, &sda);
        sda.wanted_binds = binds;
        sda.wanted_defines = defines;
    }
    ~ScopedSharedSda() { db_sda_free(&sda); }
    ScopedSharedSda(const ScopedSharedSda&) = delete;
    ScopedSharedSda& operator=(const ScopedSharedSda&) = delete;
};

/* Runs one statement without binds on the connection's shared session: 0, or the code of the
 * failure with the DBMS's error in *failure (recorded nowhere else). */
int db_shared_execute(DB_CONTEXT* ctx, const char* text, DB_ORACLE_ERROR* failure);

/* ---- binding: 0, or the normalised code of a failure (-66 for a name the statement does
 * not hold or beyond the wanted bind count, -196 for an unknown type). Position k is the k-th
 * distinct placeholder of the text. A value is read at each execution from where it was bound:
 * iteration i from value + i * (value_skip, else size), its indicator and length likewise. ---- */

int db_sda_bind_by_pos(DB_SDA* sda, int32_t position, void* value, int32_t size, int32_t type,
                       int16_t* indicator, uint16_t* length);
int db_sda_bind_by_name(DB_SDA* sda, const char* name, void* value, int32_t size, int32_t type,
                        int16_t* indicator, uint16_t* length);
int db_sda_bind_array_by_name(DB_SDA* sda, const char* name, void* value, int32_t size,
                              int32_t type, int16_t* indicator, uint16_t* length, uint32_t max_rows,
                              uint32_t* current_rows, int32_t value_skip, uint16_t* return_codes);
int db_sda_bind_dynamic(DB_SDA* sda, const char* name, void* value, int32_t size, int32_t type,
                        DB_BIND_IN_CALLBACK in_callback, DB_BIND_OUT_CALLBACK out_callback);
/* Binds name to an object value of the composite type type_descriptor (a DB_TYPE_DESCRIPTOR,
 * dbdescribe.h) and type DB_ORA_OBJECT: *value is the caller's DB_OBJECT_VALUE, *indicator its
 * int16_t indicator (-1 a NULL; indicator may be null), both read at each execution from where
 * they are now (iteration i: the i-th record and indicator of arrays). The value goes out in
 * binary as a parameter of that type (in a batch's COPY, as the field of that type).
 * 0; -65; -66 (a name the statement does not hold, or a descriptor without a type); -196
 * (another type than DB_ORA_OBJECT). */
int db_sda_bind_object(DB_SDA* sda, const char* name, const void* type_descriptor, int32_t type,
                       void** value, void** indicator);
/* Re-points the bound value whose indicator is indicator to value and size, as binding its
 * name again would: a value bound anew for each row skips the look-up of its name. 0, or -66
 * when no bind has that indicator. */
int db_sda_repoint_bind(DB_SDA* sda, const int16_t* indicator, void* value, int32_t size);
/* The slot of a name, stored there when new: a name keeps its slot for the descriptor's
 * life (case ignored); a new one takes the slot of the used bind count, else the first slot
 * that holds no name of the statement. -66 when none is left. */
int db_sda_lookup_bind_name(DB_SDA* sda, const char* name);

/* ---- defining ---- */

int db_sda_define_by_pos(DB_SDA* sda, int32_t position, void* buffer, int32_t size, int32_t type,
                         int16_t* indicator, uint16_t* length, uint16_t* return_code);
int db_sda_define_array_by_pos(DB_SDA* sda, int32_t position, void* buffer, int32_t size,
                               int32_t type, int16_t* indicator, uint16_t* length,
                               int32_t value_skip, uint16_t* return_code);
/* Defines select column position as object values of the composite type type_descriptor (a
 * DB_TYPE_DESCRIPTOR) and type DB_ORA_OBJECT: *value is the caller's array of DB_OBJECT_VALUE,
 * one a row of the fetch array, and *indicator its int16_t array (may be null). Each fetched
 * row replaces its record's bytes with the column's binary record form (indicator 0), or
 * empties them for a NULL (indicator -1); a column of another type fails the fetch (-196 as
 * the row's error). 0; -65; -66 (position below 1, or a descriptor without a type); -196. */
int db_sda_define_object(DB_SDA* sda, int32_t position, const void* type_descriptor, int32_t type,
                         void** value, void** indicator);

/* ---- execution and fetching ---- */

/* 0, 1403 (a query or exact fetch without rows), a mapped result code or -51. */
int db_sda_execute_stmt(DB_SDA* sda, int32_t iterations, int32_t mode);
/* Text queries (results in text form) to travel in the round trip of the statement's next
 * cursor opening, ahead of it: what the caller reads to check that the query it built still
 * holds, at no round trip of its own. A failure of one fails that execution. After it, their
 * results by db_sda_take_sent_with_open (fewer, or none, when the execution failed or opened
 * no cursor). The statement must be prepared. */
void db_sda_send_with_next_open(DB_SDA* sda, std::vector<std::string> queries);
std::vector<PgResult> db_sda_take_sent_with_open(DB_SDA* sda);
int db_sda_execute_nrows(DB_SDA* sda, int32_t iterations);
/* 0, 1403 (no more rows; the rows of the last short batch are in the buffers), 99 (a piece
 * waits) or the number of a failure. */
int db_sda_fetch(DB_SDA* sda, int32_t rows);
/* The next piece of a row's values read in pieces (after a fetch gave 99): up to *length
 * bytes into buffer, *length set to the bytes given, *piece the piece it was (DB_PIECE_*).
 * The values come in the order of their columns: a piece DB_PIECE_ONE or DB_PIECE_LAST ends
 * one, and the next piece is the next such column's. 99 while pieces of the row remain; 0
 * once its last one was given (the row is then fetched); -2 when no piece waits. A NULL is
 * one empty piece with indicator -1. */
int db_sda_set_piece(DB_SDA* sda, void* buffer, uint32_t* length, int16_t* indicator,
                     uint8_t* piece, uint16_t* return_code);
/* The pieces of the fetched row's value appended to *out while status (the fetch's or
 * execution's answer) is 99: the status db_sda_set_piece leaves, else status itself. */
int db_sda_take_pieces(DB_SDA* sda, int status, std::vector<uint8_t>* out);
int32_t db_sda_get_row_count(DB_SDA* sda);
/* The status normaliser: -2 as it is; 99 and 100 (as 1403) kept as the last code; any other
 * status the descriptor's error number (24345 as 1406), kept as the last code. */
int db_sda_check_status(DB_SDA* sda, int32_t status);

/* The parsed statement's description (PQdescribePrepared's result, borrowed until the next
 * prepare or the free): parses the text first when no execution has. A statement the session
 * keeps is described once: its later descriptors take the kept description without a round
 * trip. 0 or the mapped code, the error recorded in the connection. */
int db_sda_describe_result(DB_SDA* sda, const PGresult** out);
/* The description db_sda_describe_result gave, shared with the session's kept statement;
 * null before it. */
std::shared_ptr<const PGresult> db_sda_shared_description(const DB_SDA* sda);

/* The description of one column; cleared before it is filled. */
typedef struct DB_COLUMN_DESC {
    uint16_t data_size;
    uint16_t data_type;
    char name[36];
    int16_t precision;
    int16_t scale;
    uint8_t nullable;     /* 1: NULL allowed */
    char type_name[32];   /* object types only */
    char type_schema[32]; /* object types only */
    uint16_t charset_id;  /* set only when not 0 */
    uint8_t charset_form; /* set only when not 0 */
} DB_COLUMN_DESC;

/* What a connection knows of the columns of a kept statement's description: each column as
 * described (db_sda_describe_columns) and, read from the catalogue, whether each takes NULL;
 * held as long as that description. The statement, and its description with it, is forgotten
 * at every definition of this connection or of another of the process and at a refusal by
 * PostgreSQL (db_forget_kept_statements), so a table altered by the library is described
 * again. */
struct DbSdaColumnFacts {
    std::weak_ptr<const PGresult> of;
    bool columns_known = false;
    std::vector<DB_COLUMN_DESC> columns;
    bool nulls_known = false;
    std::vector<uint8_t> nulls_allowed; /* per result column */
};
struct DbSdaDescriptionMemo {
    std::unordered_map<const PGresult*, DbSdaColumnFacts> facts;
    /* "OWNER.TABLE" of the tables the catalogue showed present (db_table_present), forgotten
     * with the kept statements: a drop or rename through the library is a definition */
    std::unordered_set<std::string> tables_present;
    uint64_t definitions_seen = 0; /* the process's count of definitions when last looked at */
};
/* The facts ctx keeps of description, made empty when it has none; null without a context
 * or a description. */
DbSdaColumnFacts* db_ctx_column_facts(DB_CONTEXT* ctx,
                                      const std::shared_ptr<const PGresult>& description);
/* The NULL-taking of each result column of description, as read before on ctx; null when
 * not known (or the description was forgotten). */
const std::vector<uint8_t>* db_ctx_known_nullability(DB_CONTEXT* ctx, const PGresult* description);
void db_ctx_keep_nullability(DB_CONTEXT* ctx, const std::shared_ptr<const PGresult>& description,
                             std::vector<uint8_t> nulls_allowed);
/* Forgets the connection's kept statements and what it knows of their columns when another
 * connection of the process made a definition since it last looked. */
void db_ctx_check_definitions(DB_CONTEXT* ctx);

DB_ORACLE_ERROR db_sda_oci_error(DB_SDA* sda);
DB_ORACLE_ERROR db_ctx_oci_error(DB_CONTEXT* ctx);

/* One statement without binds on a temporary descriptor, executed once in mode: 0, or the
 * execution's code (the error map's: -37 for 942, ...; -51 otherwise) with the failure in the
 * connection's extended error record, whose native code is the number. With print set the text
 * is written under ZYLVERBOSE. (The second DBMS's form answered the positive number.) */
int db_execute_immediate(DB_CONTEXT* ctx, const char* text, int32_t print, int32_t mode);

/* ---- rows buffered for a batch, and batches of several descriptors together ----
 *
 * An INSERT of parameters only (each column's own, in order) keeps rows for a batch: each
 * db_sda_buffer_row writes the values bound now (iteration 0) straight into the descriptor's
 * binary COPY input, in parameter order, converted from the bound C values. A statement of
 * another form, or a value without a binary form of its column's type, keeps its rows as
 * parameter sets for a pipeline instead: what goes out is the same either way. */

/* 0, or the code of a value that cannot be sent (the error recorded in the connection): the
 * rows buffered before it stay as they were. */
int db_sda_buffer_row(DB_SDA* sda);
int32_t db_sda_buffered_rows(const DB_SDA* sda);
/* Drops the buffered rows (none goes out). */
void db_sda_drop_buffered(DB_SDA* sda);

/* One part of a batch: a descriptor's buffered rows (iterations -1) or `iterations` rows of
 * its bound arrays (0: nothing); or, with sda null, a COPY of its own with its whole binary
 * input (copy_data empty: nothing). */
typedef struct DB_SDA_BATCH {
    DB_SDA* sda;
    int32_t iterations;
    const std::string* copy_sql;
    const std::string* copy_data;
} DB_SDA_BATCH;

/* The parts in order, in one query of COPYs when every part copies (else the COPYs, then a
 * pipeline of each other part): the row-data rule, so a failure rolls the
 * transaction back (with the notifier) and leaves none of the rows; *failed is the index of
 * the part that failed (-1 none). The buffered rows are gone either way. 0 or the mapped code
 * (-51 with the DBMS error in the connection's record). */
int db_sda_execute_together(DB_SDA_BATCH* parts, int32_t count, int32_t* failed);
/* db_sda_execute_together without waiting for the outcome when every part copies: *sent 1
 * when the query runs ahead (its outcome read by db_sda_collect_together, which every other
 * statement of the session waits for first), 0 when it ran whole (the result then says). The
 * buffered rows are taken either way: the descriptors may buffer the next batch at once. */
int db_sda_execute_together_ahead(DB_SDA_BATCH* parts, int32_t count, int32_t* sent,
                                  int32_t* failed);
/* Feeds the query running ahead what the server takes, without waiting. */
void db_sda_advance_together(DB_CONTEXT* ctx);
/* The outcome of the query sent ahead with lead as its first part (0 when none), as
 * db_sda_execute_together gives it; a failure rolls the transaction back and drops the rows
 * the parts buffered since. */
int db_sda_collect_together(DB_SDA* lead, int32_t* failed);

/* ---- commit and rollback ---- */

/* The session's COMMIT or ROLLBACK; the status (0, or -1 with the error in the connection's
 * last error). A commit is skipped (0) while the caller holds commits. */
int db_oci_commit(DB_CONTEXT* ctx);
int db_oci_rollback(DB_CONTEXT* ctx);
/* db_oci_commit; db_oci_rollback and then the server's rollback notifier. */
int db_commit(DB_CONTEXT* ctx);
int db_rollback(DB_CONTEXT* ctx);
/* No rollback segment exists on PostgreSQL: 0. */
int db_set_rollback_segment(DB_CONTEXT* ctx);

/* Detaches every shared cursor still attached to the context (its session is ending);
 * dbansi_cursor.cpp defines it with the other calls of db/common/dbansi.h. */
void db_detach_cursors(DB_CONTEXT* ctx);
/* A shared cursor of the main session read to its end or closed: the block it opened ends
 * without waiting when nothing in it wrote (asked of the server: a DECLARE counts as a
 * possible write) and no cursor, user transaction or held commit keeps it, as a descriptor's
 * read-only block does (dbansi_cursor.cpp). */
void db_cursor_end_read_only_block(DB_CONTEXT* ctx);

/* ---- stored packages ---- */

/* "SELECT <admin>_<package>.<procedure>(:a1, ...)" with the given placeholder names; the
 * names of the schema and function are checked identifiers. 0 or -66. */
int db_package_call_text(DB_CONTEXT* ctx, const char* package, const char* procedure,
                         const std::vector<std::string>& placeholders, std::string* out);
/* Runs a prepared and bound package call (iterations: once, or once per record) and applies
 * the outcome rule: 0; a refusal ZYnnn: -nnn with native 0 (ZYAnn: -10nn); another failure: -51
 * with the failure's SQLCODE (its number negated) as native code. The connection's first message is
 * "Error executing stored procedure <admin>.<package>.<procedure>", the second the text of
 * the failure. A failure undoes the call alone: the transaction stays usable. */
int db_package_execute(DB_SDA* sda, const char* package, const char* procedure, int32_t iterations);

#endif /* DB_ORACLE_DBANSI_H */
