/*
 * db/common/dbpq.h
 *    libpq sessions of the database layer: connecting, and running the commands of one round
 *    trip in pipeline mode under the implicit savepoint that keeps a transaction usable after a
 *    failed statement.
 *
 * INTERFACE ROUTINES
 *    pq_connect            - opens a libpq connection; a failure carries its SQLSTATE
 *    pq_session_close      - ends a session's connection
 *    pq_cancel_all         - asks the server to cancel what every session of the process runs
 *    pq_round_trip         - sends commands in one pipeline and reads their results
 *    pq_send_ahead, pq_collect_ahead, pq_drop_ahead, pq_ahead_take_input, pq_settle - a
 *                            round trip whose results are read later, while the server
 *                            works on it
 *    pq_commit, pq_rollback - end the session's transaction block
 *    pq_defer              - writes kept to travel with the next round trip or the COMMIT
 *    pq_commit_ahead       - the COMMIT of a block that only read, not waited for
 *    pq_portal_register, pq_portal_alive, pq_portal_close, pq_portal_name,
 *    pq_portal_name_free   - the session's cursors (portals) and their names
 *    pq_queue_cleanup      - a CLOSE or DEALLOCATE sent with the next guarded round trip
 *    pq_copy_in            - one COPY ... FROM STDIN with its whole data, unguarded
 *    pq_copy_in_all        - several COPY ... FROM STDIN in one query, each with its data
 *    pq_copy_in_all_ahead, pq_copy_ahead_advance, pq_copy_ahead_collect,
 *    pq_copy_ahead_disown  - such a query fed
 *                            while the caller goes on, its outcome read later
 *    pq_copy_in_guarded    - one COPY ... FROM STDIN undone alone when it fails
 *    pq_new_name           - a fresh statement or cursor name of the session
 *    pq_statement_key, pq_statement_take, pq_statement_take_or_prepare,
 *    pq_statement_keep, pq_statement_release,
 *    pq_statement_forget, pq_statements_forget_all, pq_statement_outgrown,
 *    pq_statement_set_outgrown - the session's kept prepared statements
 *    pq_transaction_holds_writes - whether the open transaction has written or changed DDL
 *    pq_fetch_round_trips  - test hook: FETCH round trips made by this process
 *    pq_copy_round_trips   - test hook: COPY round trips made by this process
 *
 * NOTES
 *    A DbPqSession is one backend. want_transaction asks that statements run inside a
 *    transaction block: the BEGIN is sent lazily, in the same pipeline as the first statement
 *    after a commit or rollback, so that a commit costs one round trip. A guarded round trip
 *    (PqGuard::kSavepoint) inside a transaction block reads
 *        [BEGIN] SAVEPOINT zyl_sp; <cleanups>; <commands>; RELEASE SAVEPOINT zyl_sp; Sync
 *    and, when a command fails, a second round trip "ROLLBACK TO SAVEPOINT zyl_sp; RELEASE
 *    SAVEPOINT zyl_sp" undoes that command only. Unguarded round trips (the row-data paths)
 *    leave a failed transaction aborted; the caller rolls it back, and a COMMIT of it is reported
 *    as a failure (SQLSTATE 25P02). Outside a transaction block every cleanup has a Sync of its
 *    own, so a failing CLOSE never takes a statement down with it.
 *
 *    lock_bound_ms bounds the lock waits of a session's transaction blocks (SET LOCAL
 *    lock_timeout, sent once per block in front of its first statement): the main session gets
 *    it while the connection's own pooled sessions hold open transactions, whose locks it would
 *    otherwise wait on for ever.
 *
 *    Portals: a cursor declared WITH HOLD survives the commit of its transaction (then it is
 *    "persisted") but not the rollback of the transaction that declared it; one declared without
 *    HOLD ends with its transaction. The session keeps this bookkeeping so that a CLOSE is only
 *    ever sent for a portal that exists.
 *
 *    Kept statements: a statement prepared by a cursor stays prepared in its session after the
 *    cursor closes, under its text and parameter types, with its description; a later cursor
 *    of the same text takes it without a round trip. Several cursors may use one statement at
 *    a time (users). At most kPqKeptStatements are kept: the least recently used unused one
 *    is deallocated (with the next round trip) when a new one would exceed them. A statement
 *    forgotten while cursors still use it is deallocated by the last of them at its release.
 *    PostgreSQL plans a kept statement again when the tables it reads change; one whose
 *    result columns changed fails (0A000) and is forgotten by its cursor.
 *
 *    Round trips sent ahead: a cursor being read sends its next FETCH before it works on the
 *    rows it has, so the server computes the next rows meanwhile. A session holds at most one,
 *    or two of one owner inside a transaction block (pq_send_second_ahead); every other use
 *    of the session (round trips, COPY, commit, rollback, portal bookkeeping, close) first
 *    reads them and keeps their results for their owner (pq_settle), so what the session
 *    sends and what each command sees is as if the round trips had been made at once.
 *
 *    Kept writes: while writes_with_commit is set, pq_defer keeps statements whose results
 *    nobody reads (the set statements of a state delete or fold) instead of sending them. They
 *    travel in the session's next pipeline, in front of its commands and before its savepoint,
 *        [BEGIN] <kept writes>; SAVEPOINT zyl_sp; <commands>; RELEASE SAVEPOINT zyl_sp; Sync
 *    or in front of its COMMIT, "[BEGIN] <kept writes>; COMMIT; Sync", so a transaction of
 *    writes alone costs one round trip. A kept write that fails fails the round trip that
 *    carried it and leaves the transaction aborted (no savepoint undoes it); with the COMMIT it
 *    is rolled back there and reported as the commit's failure. A rollback drops them.
 *
 *    Ownership: the session owns its PGconn; results come back as PgResult (unique_ptr) owned by
 *    the caller.
 */
#ifndef DB_COMMON_DBPQ_H
#define DB_COMMON_DBPQ_H

#include <libpq-fe.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "db/common/dbmisc_io.h"

struct PqClear {
    void operator()(PGresult* r) const noexcept { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, PqClear>;

enum class DbSessionRole { kMain, kPooled, kShared };

/* A prepared statement the session keeps for later cursors of the same text. */
struct PqKeptStatement {
    std::string name;
    std::shared_ptr<const PGresult> description; /* PQdescribePrepared's result */
    int users = 0;                 /* cursors using the statement now */
    uint64_t last_used = 0;        /* the session's use counter at its last taking */
    bool outgrown = false;         /* a search's first-batch form whose last result held more
                                    * than a batch: its cursors declare at once */
};

constexpr size_t kPqKeptStatements = 64;

/* The libpq connection settings of a context: keywords and values for PQconnectStartParams,
 * without the password. */
struct PqAhead; /* a round trip sent ahead (dbpq.cpp) */

/* A write kept to travel with the next round trip or the COMMIT (pq_defer). */
struct PqDeferred {
    std::string sql;
    std::string note; /* printed with the statement when it fails */
};
struct PqCopyRun; /* a query of COPYs sent ahead (dbpq.cpp) */

struct DbConnectParams {
    std::vector<std::string> keywords;
    std::vector<std::string> values;
};

struct DbPqSession {
    PGconn* conn = nullptr;
    DbSessionRole role = DbSessionRole::kMain;
    bool want_transaction = false;   /* statements run inside a transaction block */
    bool may_have_written = false;   /* a statement ran since the transaction block began */
    bool block_wrote = false;        /* the block was found holding writes (it does to its end) */
    unsigned next_id = 0;            /* counter of statement and portal names */
    std::vector<std::string> cleanups;                 /* CLOSE / DEALLOCATE still to send */
    std::unordered_set<std::string> closed_by_end;     /* CLOSEs the end of the block makes
                                                        * needless (portals without HOLD) */
    std::unordered_set<std::string> closed_by_rollback; /* CLOSEs a rollback makes needless */
    std::unordered_map<std::string, bool> portals;     /* name -> declared WITH HOLD */
    std::unordered_map<std::string, bool> persisted;   /* name -> survives a rollback */
    std::string last_notice;         /* text of the last NOTICE the server sent */
    char last_notice_sqlstate[6] = ""; /* SQLSTATE of that notice or warning */
    int lock_bound_ms = 0;           /* >0: the transaction waits at most this long for locks */
    bool lock_bound_set = false;     /* the bound is set in the open transaction block */
    char last_sqlstate[6] = "";      /* SQLSTATE of the last failed command, "" when none */
    std::unordered_map<std::string, PqKeptStatement> kept; /* key -> kept statement */
    std::unordered_map<std::string, double> rows_per_area; /* a search window's key -> the
                                                            * rows per unit of area its last
                                                            * execution found (DbCursor) */
    std::vector<std::string> free_portal_names; /* names no cursor uses, to be used again */
    uint64_t kept_uses = 0;          /* counter of takings, for the least recently used */
    std::unique_ptr<PqAhead> ahead;  /* the round trip sent ahead, null when none */
    std::unique_ptr<PqAhead> ahead_next; /* a second one of the same owner sent after it */
    std::unique_ptr<PqCopyRun> copy_ahead; /* the query of COPYs sent ahead, null when none */
    PGcancel* cancel = nullptr;      /* the connection's cancel key, while it is connected */
    bool writes_with_commit = false; /* pq_defer keeps writes for the next round trip */
    uint64_t serial = 0;             /* this connection's number in the process (pq_connect),
                                      * 0 while closed: what was set up on one connection, such
                                      * as a LISTEN, is known lost when the number changed */
    std::vector<PqDeferred> deferred; /* writes kept by pq_defer, in their order */

    DbPqSession();
    DbPqSession(const DbPqSession&) = delete;
    DbPqSession& operator=(const DbPqSession&) = delete;
    ~DbPqSession();
};

enum class PqGuard {
    kSavepoint, /* a failed command is undone alone; the transaction stays usable */
    kNone,      /* row-data paths: a failure aborts the transaction */
};

/* One command of a round trip: sends itself with a PQsend... call, returns that call's result. */
using PqSend = std::function<int(PGconn*)>;

struct PqOptions {
    PqGuard guard = PqGuard::kSavepoint;
    bool is_fetch = false;     /* counted by pq_fetch_round_trips */
    bool may_write = true;     /* marks the transaction as possibly holding writes */
    bool report_writes = false; /* inside a block the round trip ends by asking whether the
                                 * transaction holds writes, so that the next
                                 * pq_transaction_holds_writes needs no round trip of its own */
    bool block_optional = false; /* the commands need no transaction block: when none is
                                  * open they run without one (a wanted BEGIN waits for the
                                  * next commands that need it) */
};

/* Opens a connection with params plus password (null: none, libpq's defaults apply) and
 * client_encoding (null: the server's). On failure returns the mapped code with rec filled
 * (the SQLSTATE of the failure decides the native number); 0 on success. role decides the
 * settings a session gets (lock_timeout on pooled and shared sessions). */
int pq_connect(DbPqSession* s, const DbConnectParams& params, const char* password,
               const char* client_encoding, DbSessionRole role, int lock_timeout_ms,
               DB_DBMS_ERROR* rec);

void pq_session_close(DbPqSession* s);

/* The notifications on channel that reached the session since the last call, read without
 * waiting (others are dropped): their count, -1 when the connection failed. */
int pq_notifications_take(DbPqSession* s, const char* channel);

/* Sends a cancel request for every connected session of the process, over a connection of its
 * own (libpq's cancel), so it may run on any thread while the sessions' own threads wait in
 * them: a statement that runs fails with SQLSTATE 57014, an idle session is left alone. Returns
 * the requests sent. */
int pq_cancel_all();

/* Sends commands in one pipeline and reads one result per command into results (the result of
 * a command that was not run or failed is null). 0, or the mapped code of the first failure
 * with rec filled. */
int pq_round_trip(DbPqSession* s, const std::vector<PqSend>& commands, const PqOptions& opt,
                  std::vector<PgResult>* results, DB_DBMS_ERROR* rec);

/* Sends commands as pq_round_trip would (without the pending cleanups, which wait for the
 * next round trip) and returns at once: the results are read by pq_collect_ahead(owner), or
 * kept for it by the next other use of the session. false, with nothing sent, when the
 * session already has a round trip ahead, keeps writes or cannot run one now. */
bool pq_send_ahead(DbPqSession* s, const std::vector<PqSend>& commands, const PqOptions& opt,
                   const void* owner);
/* As pq_send_ahead, a second round trip behind owner's first one still on its way, so that the
 * server goes on with it as soon as it has sent the first's results: only while the first is
 * unread and was sent inside a transaction block (the second's block is the first's), never
 * behind a COMMIT. pq_collect_ahead gives them in turn. A failure of the first one fails the
 * second as the aborted transaction's. */
bool pq_send_second_ahead(DbPqSession* s, const std::vector<PqSend>& commands,
                          const PqOptions& opt, const void* owner);
/* The results of owner's round trip sent ahead (the first of two), as pq_round_trip gives them
 * (*code 0 or the mapped code of the first failure with rec filled): true; false when owner
 * has none. */
bool pq_collect_ahead(DbPqSession* s, const void* owner, std::vector<PgResult>* results,
                      DB_DBMS_ERROR* rec, int* code);
/* Owner no longer wants its round trip sent ahead: it is read, when still outstanding, and
 * dropped. */
void pq_drop_ahead(DbPqSession* s, const void* owner);
/* Reads what has arrived of owner's round trip sent ahead, without waiting (nothing when owner
 * has none): PostgreSQL, which stops sending once the socket is full, goes on computing the
 * rest while the caller works. A broken connection is left for the collect to report. */
void pq_ahead_take_input(DbPqSession* s, const void* owner);
/* Reads an outstanding round trip sent ahead and keeps its results for its owner, so that the
 * connection is idle again; the session's other functions do this first. */
void pq_settle(DbPqSession* s);

/* One text command without parameters, results in text form. */
int pq_exec_text(DbPqSession* s, const char* sql, const PqOptions& opt, PgResult* result,
                 DB_DBMS_ERROR* rec);

/* A script of several statements (no parameters, results not read) in one simple query inside
 * the session's transaction block (opened when one is wanted), under the implicit savepoint:
 * a failure undoes the whole script and leaves the transaction usable. 0, or the mapped code
 * of the failing statement with rec filled. */
int pq_exec_script(DbPqSession* s, const char* sql, DB_DBMS_ERROR* rec);

/* Runs copy_sql (a COPY ... FROM STDIN) inside the session's transaction block, sending data
 * as its whole input, in one round trip. Like the unguarded round trips, a failure leaves the
 * transaction aborted for the caller to roll back. *rows (may be null) the rows copied. */
int pq_copy_in(DbPqSession* s, const std::string& copy_sql, const std::string& data,
               int64_t* rows, DB_DBMS_ERROR* rec);
/* pq_copy_in under the guarded round trips' savepoint, sent in the same query: a failure
 * undoes the COPY alone (one more round trip) and leaves the transaction usable. */
int pq_copy_in_guarded(DbPqSession* s, const std::string& copy_sql, const std::string& data,
                       int64_t* rows, DB_DBMS_ERROR* rec);
/* The COPYs (each a COPY ... FROM STDIN with its whole data) in one simple query, as pq_copy_in
 * runs one: the server goes from each to the next without a round trip between them. 0, or
 * the failure with *failed (may be null) the index of the COPY that failed, the rest not run. */
int pq_copy_in_all(DbPqSession* s, const std::vector<std::string>& copy_sqls,
                   const std::vector<const std::string*>& data, int* failed,
                   DB_DBMS_ERROR* rec);

/* pq_copy_in_all without waiting: the query is sent and the data (borrowed: each input must
 * stay as it is until the run has fed it, the run is collected, or pq_copy_ahead_disown gives
 * the run a copy of it) is fed as the server asks for it, while the caller goes on.
 * pq_copy_ahead_advance feeds it without blocking, pq_copy_ahead_collect(owner) waits for its
 * end and gives its outcome as pq_copy_in_all would (*failed -1 when none failed); every other
 * use of the session reads it to its end first and keeps the outcome for its owner. false,
 * with nothing sent, when the session already has a query of COPYs ahead or cannot run one. */
bool pq_copy_in_all_ahead(DbPqSession* s, const std::vector<std::string>& copy_sqls,
                          const std::vector<const std::string*>& data, const void* owner);
/* The run ahead on s (if any) takes a copy of the input data where it has not fed it yet, so
 * that its lender may change or free it (s may be null). */
void pq_copy_ahead_disown(DbPqSession* s, const std::string* data);
void pq_copy_ahead_advance(DbPqSession* s);
bool pq_copy_ahead_collect(DbPqSession* s, const void* owner, int* failed, DB_DBMS_ERROR* rec,
                           int* code);

/* COMMIT of the open transaction block (nothing to do when there is none), the kept writes
 * in front of it (opening the block when none is open yet). A transaction that was already
 * aborted is rolled back by PostgreSQL: that is reported as a failure; so is a kept write that
 * fails, after which the block is rolled back. */
int pq_commit(DbPqSession* s, DB_DBMS_ERROR* rec);
/* Sends the COMMIT of a transaction that only read (its caller knows) and returns at once:
 * the next use of the session reads its answer, and a failure is only logged. false, with
 * nothing sent, when no usable block is open or writes are kept; the caller then commits
 * with pq_commit. */
bool pq_commit_ahead(DbPqSession* s);
/* ROLLBACK of the open transaction block, when there is one; the kept writes are dropped. */
int pq_rollback(DbPqSession* s, DB_DBMS_ERROR* rec);

/* Keeps the statements (texts without parameters whose results nobody reads) for the
 * session's next round trip or COMMIT, all of them, when the session has writes_with_commit
 * set and a usable transaction block is open or wanted: true. false, with nothing kept: the
 * caller sends them itself. note is printed with a statement that fails. */
bool pq_defer(DbPqSession* s, const std::vector<std::string>& statements, const char* note);

/* Whether the session's open transaction has an xid: it wrote rows or changed definitions.
 * Asks the server only when a statement ran since the block began; an aborted transaction
 * counts as holding writes (its locks are still held). */
bool pq_transaction_holds_writes(DbPqSession* s);

std::string pq_new_name(DbPqSession* s, const char* prefix);

/* The key of a statement text with its declared parameter types. */
std::string pq_statement_key(const std::string& text, const std::vector<Oid>& types);
/* The kept statement of key, now used by one more cursor; null when none is kept. */
const PqKeptStatement* pq_statement_take(DbPqSession* s, const std::string& key);
/* The statement kept under key (none when key is empty), taken: true with *name its name;
 * else false with *name a new name of prefix, its prepare of text added to cmds (the caller
 * keeps it once the prepare succeeded). */
bool pq_statement_take_or_prepare(DbPqSession* s, const std::string& key, const char* prefix,
                                  const std::string& text, const std::vector<Oid>& types,
                                  std::string* name, std::vector<PqSend>* cmds);
/* Keeps the statement name (prepared, used by the calling cursor) under key with its
 * description; the least recently used unused statements beyond the limit are deallocated. */
void pq_statement_keep(DbPqSession* s, const std::string& key, const std::string& name,
                       PgResult description);
/* A cursor no longer uses the statement name it took or kept under key; a statement that is
 * no longer kept is deallocated. */
void pq_statement_release(DbPqSession* s, const std::string& key, const std::string& name);
/* Whether the kept statement of key outgrew its first batch (false when none is kept), and
 * setting it. */
bool pq_statement_outgrown(const DbPqSession* s, const std::string& key);
/* Whether the session's last failure was PostgreSQL refusing a kept statement whose result
 * columns changed since its prepare (SQLSTATE 0A000): a table it reads was altered. */
bool pq_failed_on_changed_columns(const DbPqSession* s);
void pq_statement_set_outgrown(DbPqSession* s, const std::string& key, bool outgrown);
/* Runs text with its text parameters (a null pointer is NULL; their types inferred) through
 * the statement the session keeps for it, prepared in the same round trip the first time
 * (named from prefix), so that a statement repeated with new values is parsed once and, once
 * its generic plan serves, planned no more. 0 with *out (may be null) the statement's result;
 * else the failure, and the statement is no longer kept. */
int pq_run_kept(DbPqSession* s, const std::string& text, const std::vector<const char*>& values,
                const char* prefix, const PqOptions& opt, PgResult* out, DB_DBMS_ERROR* rec);
/* Stops keeping the statement of key (its users deallocate it at their release). */
void pq_statement_forget(DbPqSession* s, const std::string& key);
/* Stops keeping every statement of the session. */
void pq_statements_forget_all(DbPqSession* s);
void pq_portal_register(DbPqSession* s, const std::string& name, bool hold);
bool pq_portal_alive(const DbPqSession* s, const std::string& name);
/* Forgets the portal and queues its CLOSE when it still exists. */
void pq_portal_close(DbPqSession* s, const std::string& name);
/* A portal name for a cursor: one no cursor uses any more, else a fresh one. A name used again
 * follows the CLOSE of its last portal, which travels first in the next round trip that sends
 * cleanups, so the DECLAREs of kept queries repeat their text. */
std::string pq_portal_name(DbPqSession* s);
/* The cursor no longer uses the portal name (closed with pq_portal_close first). */
void pq_portal_name_free(DbPqSession* s, const std::string& name);
void pq_queue_cleanup(DbPqSession* s, std::string command);

/* Test hooks: round trips of this process (all, and those that fetched cursor rows). */
uint64_t pq_round_trips();
uint64_t pq_fetch_round_trips();
uint64_t pq_copy_round_trips();

#endif /* DB_COMMON_DBPQ_H */
