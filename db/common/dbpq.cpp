/*
 * db/common/dbpq.cpp
 *    libpq sessions of the database layer: connect, round trips in pipeline mode with the
 *    implicit savepoint, transaction blocks and portal bookkeeping.
 *
 * INTERFACE ROUTINES
 *    pq_connect, pq_session_close, pq_cancel_all, pq_round_trip, pq_exec_text, pq_commit,
 * pq_rollback, pq_transaction_holds_writes, pq_new_name, pq_portal_register, pq_portal_alive,
 *    pq_portal_close, pq_portal_name, pq_portal_name_free, pq_queue_cleanup, pq_copy_in,
 *    pq_copy_in_all, pq_copy_in_all_ahead, pq_copy_ahead_advance, pq_copy_ahead_collect,
 *    pq_copy_ahead_disown,
 *    pq_send_ahead, pq_collect_ahead, pq_drop_ahead, pq_ahead_take_input, pq_settle,
 *    pq_commit_ahead, pq_exec_script,
 *    pq_round_trips, pq_fetch_round_trips,
 *    pq_copy_round_trips, pq_statement_key, pq_statement_take, pq_statement_keep,
 *    pq_statement_release, pq_statement_forget, pq_statements_forget_all
 *
 * NOTES
 *    See dbpq.h. Every round trip enters pipeline mode, sends its commands and one Sync (one
 *    more Sync per cleanup outside a transaction block), reads every result up to the Sync and
 *    leaves pipeline mode, so the connection is idle between round trips; a round trip sent
 *    ahead stays in pipeline mode until pq_settle reads it, which every other use does first.
 */
#include "db/common/dbpq.h"
#include "common/zylmisc.h"
#include "vx_codes.h"

#include <poll.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

namespace {

std::atomic<uint64_t> g_round_trips{0};
std::atomic<uint64_t> g_fetch_round_trips{0};
std::atomic<uint64_t> g_copy_round_trips{0};

const char* const kBegin = "BEGIN ISOLATION LEVEL READ COMMITTED";
const char* const kSavepoint = "SAVEPOINT zyl_sp";
const char* const kRelease = "RELEASE SAVEPOINT zyl_sp";
const char* const kRollbackTo = "ROLLBACK TO SAVEPOINT zyl_sp";

int send_text(PGconn* c, const char* sql)
{
    return PQsendQueryParams(c, sql, 0, nullptr, nullptr, nullptr, nullptr, 0);
}

/* Fills rec for a failure that libpq reports without a result. */
int connection_failure(const DbPqSession* s, DB_DBMS_ERROR* rec)
{
    return db_get_dbms_error(nullptr, s->conn, rec);
}

int synthesized_failure(const char* sqlstate, const char* message, DB_DBMS_ERROR* rec)
{
    return db_pq_error_to_dbms(sqlstate, message, nullptr, rec);
}

/* 0 when the session's connection works, else its failure (rec filled). */
int usable(const DbPqSession* s, DB_DBMS_ERROR* rec)
{
    if (s->conn == nullptr)
        return synthesized_failure("08003", "the session has no connection", rec);
    return PQstatus(s->conn) == CONNECTION_OK ? 0 : connection_failure(s, rec);
}

void notice_receiver(void* arg, const PGresult* res)
{
    auto* s = static_cast<DbPqSession*>(arg);
    const char* msg = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
    s->last_notice = msg != nullptr ? msg : "";
    const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
    std::snprintf(s->last_notice_sqlstate, sizeof s->last_notice_sqlstate, "%s",
                  state != nullptr ? state : "");
    VXS_print_debug(stderr, "%s", PQresultErrorMessage(res));
}

/* Waits for the connection's socket as PQconnectPoll asks; false when the wait failed. */
bool wait_socket(PGconn* c, PostgresPollingStatusType st)
{
    struct pollfd fd;
    fd.fd = PQsocket(c);
    fd.events = st == PGRES_POLLING_READING ? POLLIN : POLLOUT;
    fd.revents = 0;
    if (fd.fd < 0)
        return false;
    for (;;) {
        const int n = poll(&fd, 1, -1);
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

/* What one slot of a pipeline stands for. */
enum class Slot { kPrefix, kDeferred, kCleanup, kCommand, kRelease, kWriteCheck, kSync };

constexpr const char* kWriteCheck = "SELECT pg_current_xact_id_if_assigned() IS NOT NULL";

struct Pipeline {
    std::vector<Slot> slots;
    std::vector<PqDeferred> deferred; /* the kept writes it carries, in their slots' order */
    std::vector<int> command_of_slot; /* index into the caller's commands, -1 otherwise */
    int savepoint_slot = -1;          /* slot of the SAVEPOINT, -1 when unguarded */
    bool cleanups_in_block = false;   /* cleanups were sent inside the savepoint */
    bool cleanups_sent = false;
    int bound_slot = -1;              /* slot of the SET LOCAL lock_timeout, -1 when none */
    bool opened_unguarded = false;    /* a guarded round trip that opened the block went
                                       * without a savepoint: a failure rolls the block back */
    int writes = -1; /* the write check's answer (PqOptions::report_writes): 1 the transaction
                      * holds writes, 0 none, -1 not asked or not answered */
};

}  // namespace

/* A round trip sent ahead: its pipeline until it is read, then its results for the owner. */
struct PqAhead {
    const void* owner = nullptr;
    PqOptions opt;
    Pipeline pipeline;
    bool ends_block = false; /* a COMMIT nobody collects (pq_commit_ahead) */
    size_t front = 0;        /* the CLOSEs in its block, in front of it */
    size_t cleanups = 0;     /* its cleanups, each with a Sync of its own */
    bool sent = false; /* libpq took every command */
    bool read = false; /* the results below are in */
    bool in_block = false; /* sent inside a transaction block, which it neither opens nor ends */
    std::vector<PgResult> results;
    DB_DBMS_ERROR rec{};
    int code = 0;
};

/* A query of COPYs: their data, how far the server got and the outcome, kept on the session
 * while it runs ahead of its owner (pq_copy_in_all_ahead). */
struct PqCopyRun {
    const void* owner = nullptr;
    std::vector<std::unique_ptr<std::string>> owned; /* inputs copied from their lenders */
    std::vector<const std::string*> data;
    size_t started = 0; /* COPYs fed their data */
    size_t done = 0;    /* COPYs complete */
    int64_t rows = 0;   /* rows of the last complete COPY */
    PgResult failure;
    int failed = -1; /* index of the COPY that failed */
    bool guarded = false;
    bool bound = false;
    bool finished = false;
    int code = 0;
    DB_DBMS_ERROR rec{};
};

namespace {

bool in_block(const DbPqSession* s)
{
    return s->want_transaction || PQtransactionStatus(s->conn) != PQTRANS_IDLE;
}

/* Sends everything; false when libpq refused a send (the connection is then broken). */
bool send_pipeline(DbPqSession* s, const std::vector<PqSend>& commands, const PqOptions& opt,
                   bool with_cleanups, Pipeline* p)
{
    PGconn* c = s->conn;
    auto add = [p](Slot slot, int cmd) {
        p->slots.push_back(slot);
        p->command_of_slot.push_back(cmd);
    };
    const bool idle = PQtransactionStatus(c) == PQTRANS_IDLE;
    const bool kept = !s->deferred.empty();
    const bool opens = s->want_transaction && idle && (!opt.block_optional || kept);
    const bool block = opens || !idle;
    /* A block opened by this round trip holds nothing before its commands: rolling the whole
     * block back undoes a failure as a savepoint would, so none is needed (no cleanups may
     * travel in it then, as a rollback would undo them too; nor kept writes, which a failure
     * of the commands must not undo). */
    const bool no_cleanups = !with_cleanups || s->cleanups.empty();
    p->opened_unguarded = opens && opt.guard == PqGuard::kSavepoint && no_cleanups && !kept;
    const bool guarded = block && opt.guard == PqGuard::kSavepoint && !p->opened_unguarded;
    if (idle) { /* a block this pipeline opens starts with nothing written */
        s->lock_bound_set = false;
        s->may_have_written = false;
        s->block_wrote = false;
    }
    if (opens) {
        if (!send_text(c, kBegin))
            return false;
        add(Slot::kPrefix, -1);
    }
    if (block && s->lock_bound_ms > 0 && !s->lock_bound_set) {
        const std::string bound = "SET LOCAL lock_timeout = " + std::to_string(s->lock_bound_ms);
        if (!send_text(c, bound.c_str()))
            return false;
        add(Slot::kPrefix, -1);
        p->bound_slot = static_cast<int>(p->slots.size()) - 1;
    }
    /* before the savepoint: a failure of the commands must not undo them */
    p->deferred = std::move(s->deferred);
    s->deferred.clear();
    for (const PqDeferred& d : p->deferred) {
        if (!send_text(c, d.sql.c_str()))
            return false;
        add(Slot::kDeferred, -1);
    }
    if (guarded) {
        if (!send_text(c, kSavepoint))
            return false;
        p->savepoint_slot = static_cast<int>(p->slots.size());
        add(Slot::kPrefix, -1);
    }
    p->cleanups_in_block = with_cleanups && guarded && !s->cleanups.empty();
    if (with_cleanups && (guarded || !block)) {
        p->cleanups_sent = true;
        for (const auto& cleanup : s->cleanups) {
            if (!send_text(c, cleanup.c_str()))
                return false;
            add(Slot::kCleanup, -1);
            if (!block) {
                /* Outside a block each cleanup is a transaction of its own. */
                if (!PQpipelineSync(c))
                    return false;
                add(Slot::kSync, -1);
            }
        }
    }
    for (size_t i = 0; i < commands.size(); ++i) {
        if (!commands[i](c))
            return false;
        add(Slot::kCommand, static_cast<int>(i));
    }
    /* inside the savepoint: should the check fail, it fails the round trip as a command would */
    if (block && opt.report_writes) {
        if (!send_text(c, kWriteCheck))
            return false;
        add(Slot::kWriteCheck, -1);
    }
    if (guarded) {
        if (!send_text(c, kRelease))
            return false;
        add(Slot::kRelease, -1);
    }
    if (!PQpipelineSync(c))
        return false;
    add(Slot::kSync, -1);
    return true;
}

/* The last result of one command of a pipeline into *last, *failed whether it failed. false
 * when the connection broke. */
bool read_command(PGconn* c, PgResult* last, bool* failed)
{
    for (PGresult* r = PQgetResult(c); r != nullptr; r = PQgetResult(c))
        last->reset(r);
    if (PQstatus(c) == CONNECTION_BAD)
        return false;
    const ExecStatusType st = *last ? PQresultStatus(last->get()) : PGRES_FATAL_ERROR;
    *failed = st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE;
    return true;
}

/* Reads the results of every slot. The first failing slot's index goes to *failed_slot (-1
 * when all went well) and its result to *failure; command results go to results. false when
 * the connection broke. */
bool read_pipeline(DbPqSession* s, Pipeline* p, std::vector<PgResult>* results,
                   int* failed_slot, PgResult* failure)
{
    PGconn* c = s->conn;
    *failed_slot = -1;
    for (size_t i = 0; i < p->slots.size(); ++i) {
        if (p->slots[i] == Slot::kSync) {
            PgResult r(PQgetResult(c));
            if (r == nullptr || PQresultStatus(r.get()) != PGRES_PIPELINE_SYNC)
                return false;
            continue;
        }
        PgResult last;
        bool failed = false;
        if (!read_command(c, &last, &failed))
            return false;
        const ExecStatusType st = last ? PQresultStatus(last.get()) : PGRES_FATAL_ERROR;
        /* Outside a block a cleanup has a Sync of its own: its failure touches nothing else. */
        const bool ignorable = p->slots[i] == Slot::kCleanup && !p->cleanups_in_block;
        if (failed && !ignorable && *failed_slot < 0) {
            *failed_slot = static_cast<int>(i);
            *failure = std::move(last);
            continue;
        }
        if (p->slots[i] == Slot::kWriteCheck && st == PGRES_TUPLES_OK && PQntuples(last.get()) == 1)
            p->writes = PQgetvalue(last.get(), 0, 0)[0] == 't' ? 1 : 0;
        if (p->slots[i] == Slot::kCommand && st != PGRES_PIPELINE_ABORTED)
            (*results)[p->command_of_slot[i]] = std::move(last);
    }
    return true;
}

/* A kept write that failed, with its note. */
void print_failed_write(const PqDeferred& write)
{
    VXS_print_debug(stderr, "%sSQL Stmt: <%s>\n", write.note.c_str(), write.sql.c_str());
}

/* The kept write of the pipeline's failed slot. */
void print_failed_write(const Pipeline& p, int failed_slot)
{
    size_t at = 0;
    for (int i = 0; i < failed_slot; ++i)
        at += p.slots[static_cast<size_t>(i)] == Slot::kDeferred ? 1 : 0;
    if (at < p.deferred.size())
        print_failed_write(p.deferred[at]);
}

/* Undoes the failed command of a guarded round trip; the transaction stays usable. */
void roll_back_to_savepoint(DbPqSession* s)
{
    PGconn* c = s->conn;
    if (!PQenterPipelineMode(c))
        return;
    const bool sent = send_text(c, kRollbackTo) && send_text(c, kRelease) && PQpipelineSync(c);
    if (sent) {
        for (int i = 0; i < 2; ++i)
            for (PGresult* r = PQgetResult(c); r != nullptr; r = PQgetResult(c))
                PQclear(r);
        PQclear(PQgetResult(c)); /* the Sync */
    }
    PQexitPipelineMode(c);
    g_round_trips++;
}

void forget_unpersisted_portals(DbPqSession* s);

/* Rolls back a block that a failed round trip opened without a savepoint: it held nothing
 * else, so the session is as before the round trip, and its next statement opens a block. */
void roll_back_opened_block(DbPqSession* s)
{
    PGconn* c = s->conn;
    if (!PQenterPipelineMode(c))
        return;
    if (send_text(c, "ROLLBACK") && PQpipelineSync(c)) {
        for (PGresult* r = PQgetResult(c); r != nullptr; r = PQgetResult(c))
            PQclear(r);
        PQclear(PQgetResult(c)); /* the Sync */
    }
    PQexitPipelineMode(c);
    g_round_trips++;
    forget_unpersisted_portals(s);
    s->may_have_written = false;
    s->block_wrote = false;
    s->lock_bound_set = false;
}

/* A second round trip sent ahead behind the one whose pipeline p just failed is read to its
 * end before anything undoes the failure (it ran in the aborted block and failed there). */
void drain_second_ahead(DbPqSession* s, const Pipeline* p);

/* Whether a second round trip sent ahead, other than p's own, is still unread. */
bool second_ahead_pending(const DbPqSession* s, const Pipeline* p)
{
    const PqAhead* next = s->ahead_next.get();
    return next != nullptr && !next->read && &next->pipeline != p;
}

/* The second half of a round trip: reads the results of the pipeline p that was sent (sent:
 * whether libpq took every command), leaves pipeline mode and keeps the session's bookkeeping.
 */
int finish_round_trip(DbPqSession* s, Pipeline* p, const PqOptions& opt, bool sent,
                      std::vector<PgResult>* results, DB_DBMS_ERROR* rec, bool* cleanup_failed)
{
    *cleanup_failed = false;
    PGconn* c = s->conn;
    int failed_slot = -1;
    PgResult failure;
    if (!sent || !read_pipeline(s, p, results, &failed_slot, &failure)) {
        const int code = connection_failure(s, rec);
        drain_second_ahead(s, p);
        if (PQstatus(c) != CONNECTION_BAD)
            PQexitPipelineMode(c);
        return code;
    }
    if (failed_slot >= 0)
        drain_second_ahead(s, p);
    if (!second_ahead_pending(s, p)) /* while it is on its way the session stays in the mode */
        PQexitPipelineMode(c);
    if (p->bound_slot >= 0 && (failed_slot < 0 || failed_slot > p->bound_slot))
        s->lock_bound_set = true;
    if (p->cleanups_sent && failed_slot < 0)
        s->cleanups.clear();
    else if (p->cleanups_sent && !p->cleanups_in_block)
        s->cleanups.clear(); /* outside a block their failures do not matter */
    if ((opt.may_write || !p->deferred.empty()) && in_block(s))
        s->may_have_written = true;
    if (p->writes >= 0) { /* asked last: it covers the whole block so far */
        s->may_have_written = p->writes == 1;
        s->block_wrote = p->writes == 1;
    }
    if (failed_slot < 0)
        return 0;
    const char* state = PQresultErrorField(failure.get(), PG_DIAG_SQLSTATE);
    std::snprintf(s->last_sqlstate, sizeof s->last_sqlstate, "%s", state != nullptr ? state : "");
    const int code = db_get_dbms_error(failure.get(), c, rec);
    if (p->slots[failed_slot] == Slot::kDeferred)
        print_failed_write(*p, failed_slot);
    if (p->savepoint_slot >= 0 && failed_slot > p->savepoint_slot)
        roll_back_to_savepoint(s);
    else if (p->opened_unguarded)
        roll_back_opened_block(s);
    if (p->slots[failed_slot] == Slot::kCleanup)
        *cleanup_failed = true;
    return code;
}

void drain_second_ahead(DbPqSession* s, const Pipeline* p)
{
    if (!second_ahead_pending(s, p))
        return;
    PqAhead* next = s->ahead_next.get();
    next->read = true;
    int failed_slot = -1;
    PgResult failure;
    if (!next->sent || !read_pipeline(s, &next->pipeline, &next->results, &failed_slot, &failure))
        next->code = connection_failure(s, &next->rec);
    else if (failed_slot >= 0)
        next->code = db_get_dbms_error(failure.get(), s->conn, &next->rec);
    else /* cannot happen in an aborted block; its results would have no rows before them */
        next->code = synthesized_failure("25P02", "the round trip before it failed", &next->rec);
}

/* The first half: enters pipeline mode and sends; false when nothing could be sent (the
 * failure is in rec and *code). */
bool start_round_trip(DbPqSession* s, const std::vector<PqSend>& commands, const PqOptions& opt,
                      bool with_cleanups, Pipeline* p, bool* sent, DB_DBMS_ERROR* rec, int* code)
{
    if (!PQenterPipelineMode(s->conn)) {
        *code = connection_failure(s, rec);
        return false;
    }
    *sent = send_pipeline(s, commands, opt, with_cleanups, p);
    g_round_trips++;
    if (opt.is_fetch)
        g_fetch_round_trips++;
    return true;
}

int run_once(DbPqSession* s, const std::vector<PqSend>& commands, const PqOptions& opt,
             bool with_cleanups, std::vector<PgResult>* results, DB_DBMS_ERROR* rec,
             bool* cleanup_failed)
{
    *cleanup_failed = false;
    Pipeline p;
    bool sent = false;
    int code = 0;
    if (!start_round_trip(s, commands, opt, with_cleanups, &p, &sent, rec, &code))
        return code;
    return finish_round_trip(s, &p, opt, sent, results, rec, cleanup_failed);
}

void forget_unpersisted_portals(DbPqSession* s)
{
    for (auto it = s->portals.begin(); it != s->portals.end();) {
        if (!s->persisted[it->first]) {
            s->persisted.erase(it->first);
            it = s->portals.erase(it);
        } else {
            ++it;
        }
    }
}

void persist_portals_at_commit(DbPqSession* s)
{
    for (auto it = s->portals.begin(); it != s->portals.end();) {
        if (it->second) {
            s->persisted[it->first] = true;
            ++it;
        } else {
            s->persisted.erase(it->first);
            it = s->portals.erase(it);
        }
    }
}

/* The first half of end_block: sends front (statements of the block, may be empty), sql
 * (COMMIT or ROLLBACK) and the pending cleanups, each in a transaction of its own; false when
 * nothing could be sent. *cleanups: how many went. */
bool start_end_block(DbPqSession* s, const char* sql, const std::vector<std::string>& front,
                     size_t* cleanups, bool* sent, DB_DBMS_ERROR* rec, int* code)
{
    PGconn* c = s->conn;
    *cleanups = 0;
    if (!PQenterPipelineMode(c)) {
        *code = connection_failure(s, rec);
        return false;
    }
    *sent = true;
    for (const std::string& f : front)
        *sent = *sent && send_text(c, f.c_str());
    *sent = *sent && send_text(c, sql) && PQpipelineSync(c);
    const bool rollback = std::strcmp(sql, "ROLLBACK") == 0;
    for (const auto& cleanup : s->cleanups) {
        if (s->closed_by_end.count(cleanup) != 0 ||
            (rollback && s->closed_by_rollback.count(cleanup) != 0))
            continue; /* the portal ends with the block */
        if (!*sent)
            break;
        *sent = send_text(c, cleanup.c_str()) && PQpipelineSync(c);
        ++*cleanups;
    }
    g_round_trips++;
    return true;
}

/* The results of the front statements: the first failure to *failure (may be null), its
 * index to *failed_at. false when the connection broke. */
bool read_front(PGconn* c, size_t front, PgResult* failure, size_t* failed_at)
{
    for (size_t f = 0; f < front; ++f) {
        PgResult last;
        bool failed = false;
        if (!read_command(c, &last, &failed))
            return false;
        if (failed && failure != nullptr && *failure == nullptr) {
            *failure = std::move(last);
            *failed_at = f;
        }
    }
    return true;
}

/* The second half: reads the results, leaves pipeline mode; the command's result to *end, the
 * first failure of the front statements (front of them) to *failure. */
int finish_end_block(DbPqSession* s, size_t cleanups, bool sent, PgResult* end,
                     DB_DBMS_ERROR* rec, size_t front = 0, PgResult* failure = nullptr,
                     size_t* failed_at = nullptr)
{
    PGconn* c = s->conn;
    size_t at = 0;
    bool ok = sent && read_front(c, front, failure, failed_at != nullptr ? failed_at : &at);
    for (size_t i = 0; ok && i < cleanups + 1; ++i) {
        PgResult last;
        bool failed = false; /* the caller reads the end's status; a cleanup's does not matter */
        ok = read_command(c, &last, &failed);
        if (i == 0)
            *end = std::move(last);
        PgResult sync(ok ? PQgetResult(c) : nullptr);
        ok = sync != nullptr && PQresultStatus(sync.get()) == PGRES_PIPELINE_SYNC;
    }
    if (!ok) {
        const int code = connection_failure(s, rec);
        if (PQstatus(c) != CONNECTION_BAD)
            PQexitPipelineMode(c);
        return code;
    }
    PQexitPipelineMode(c);
    s->cleanups.clear(); /* outside a block their failures do not matter */
    s->closed_by_end.clear();
    s->closed_by_rollback.clear();
    s->may_have_written = false;
    s->block_wrote = false;
    s->lock_bound_set = false;
    return 0;
}

/* Ends the transaction block with sql (COMMIT or ROLLBACK) and, in the same round trip, sends
 * the pending cleanups, each in a transaction of its own. The command's result goes to *end. */
int end_block(DbPqSession* s, const char* sql, PgResult* end, DB_DBMS_ERROR* rec)
{
    size_t cleanups = 0;
    bool sent = false;
    int code = 0;
    if (!start_end_block(s, sql, {}, &cleanups, &sent, rec, &code))
        return code;
    return finish_end_block(s, cleanups, sent, end, rec);
}

/* The portals after the COMMIT answered r (end_block's code 0): 0, or the failure. */
int after_commit(DbPqSession* s, const PgResult& r, DB_DBMS_ERROR* rec)
{
    int code = 0;
    if (r == nullptr || PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
        code = db_get_dbms_error(r.get(), s->conn, rec);
        forget_unpersisted_portals(s);
    } else if (std::strcmp(PQcmdStatus(r.get()), "COMMIT") != 0) {
        /* PostgreSQL answers the COMMIT of an aborted transaction with ROLLBACK. */
        code = synthesized_failure(
            "25P02", "the transaction had failed and was rolled back instead of committed", rec);
        forget_unpersisted_portals(s);
    } else {
        persist_portals_at_commit(s);
    }
    return code;
}

/* The cancel keys of the process's connected sessions: a key is freed only under the lock, so
 * a cancel sent from another thread never uses a freed one. */
struct CancelKeys {
    std::mutex lock;
    std::unordered_set<PGcancel*> keys;
};

CancelKeys& cancel_keys()
{
    static CancelKeys* k = new CancelKeys; /* never freed: sessions may close at exit */
    return *k;
}

void keep_cancel_key(DbPqSession* s)
{
    s->cancel = PQgetCancel(s->conn);
    if (s->cancel == nullptr)
        return;
    CancelKeys& k = cancel_keys();
    std::lock_guard<std::mutex> hold(k.lock);
    k.keys.insert(s->cancel);
}

void drop_cancel_key(DbPqSession* s)
{
    if (s->cancel == nullptr)
        return;
    CancelKeys& k = cancel_keys();
    std::lock_guard<std::mutex> hold(k.lock);
    k.keys.erase(s->cancel);
    PQfreeCancel(s->cancel);
    s->cancel = nullptr;
}

}  // namespace

int pq_cancel_all()
{
    CancelKeys& k = cancel_keys();
    std::lock_guard<std::mutex> hold(k.lock);
    int sent = 0;
    for (PGcancel* key : k.keys) {
        char error[256];
        if (PQcancel(key, error, sizeof error) == 1)
            ++sent;
    }
    return sent;
}

DbPqSession::DbPqSession() = default;

DbPqSession::~DbPqSession()
{
    pq_session_close(this);
}

void pq_session_close(DbPqSession* s)
{
    s->ahead_next.reset(); /* their results end with the connection */
    s->ahead.reset();
    s->may_have_written = false;
    s->block_wrote = false;
    s->copy_ahead.reset();
    s->deferred.clear();
    drop_cancel_key(s);
    if (s->conn != nullptr)
        PQfinish(s->conn);
    s->conn = nullptr;
    s->serial = 0;
    s->portals.clear();
    s->persisted.clear();
    s->cleanups.clear();
    s->closed_by_end.clear();
    s->closed_by_rollback.clear();
    s->kept.clear(); /* prepared statements end with their backend */
    s->free_portal_names.clear();
}

int pq_notifications_take(DbPqSession* s, const char* channel)
{
    if (s->conn == nullptr || PQconsumeInput(s->conn) == 0)
        return -1;
    int count = 0;
    while (PGnotify* n = PQnotifies(s->conn)) {
        if (std::strcmp(n->relname, channel) == 0)
            ++count;
        PQfreemem(n);
    }
    return count;
}

int pq_connect(DbPqSession* s, const DbConnectParams& params, const char* password,
               const char* client_encoding, DbSessionRole role, int lock_timeout_ms,
               DB_DBMS_ERROR* rec)
{
    pq_session_close(s);
    s->role = role;
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    /* libpq takes an empty value for "not given" and then falls back on PGPASSWORD; an empty
     * password given in a connection string is kept as given. Only the first dbname is read
     * as a connection string: the real dbname follows. */
    const bool empty_password = password != nullptr && *password == '\0';
    if (empty_password) {
        keywords.push_back("dbname");
        values.push_back("password=''");
    }
    for (size_t i = 0; i < params.keywords.size(); ++i) {
        keywords.push_back(params.keywords[i].c_str());
        values.push_back(params.values[i].c_str());
    }
    if (password != nullptr && !empty_password) {
        keywords.push_back("password");
        values.push_back(password);
    }
    if (client_encoding != nullptr) {
        keywords.push_back("client_encoding");
        values.push_back(client_encoding);
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);

    PGconn* c = PQconnectStartParams(keywords.data(), values.data(), empty_password ? 1 : 0);
    if (c == nullptr)
        return VX_OUT_OF_SVMEM;
    s->conn = c;
    /* Verbose messages carry the SQLSTATE of a refused login ("FATAL:  28P01: ..."). */
    PQsetErrorVerbosity(c, PQERRORS_VERBOSE);
    PostgresPollingStatusType st = PGRES_POLLING_WRITING;
    while (PQstatus(c) != CONNECTION_BAD && st != PGRES_POLLING_OK && st != PGRES_POLLING_FAILED) {
        if (!wait_socket(c, st))
            break;
        st = PQconnectPoll(c);
    }
    if (PQstatus(c) != CONNECTION_OK) {
        /* The server asked for a password and the call gave none: a refused login. */
        const int code = PQconnectionNeedsPassword(c)
                             ? db_pq_error_to_dbms("28P01", PQerrorMessage(c), nullptr, rec)
                             : connection_failure(s, rec);
        pq_session_close(s);
        return code;
    }
    PQsetErrorVerbosity(c, PQERRORS_DEFAULT);
    PQsetNoticeReceiver(c, notice_receiver, s);
    keep_cancel_key(s);
    static std::atomic<uint64_t> connections{0};
    s->serial = ++connections;
    if (role != DbSessionRole::kMain) {
        /* A pooled or shared session must not wait for ever on the main session's locks. */
        const std::string set = "SET lock_timeout = " + std::to_string(lock_timeout_ms);
        PgResult r;
        PqOptions opt;
        opt.guard = PqGuard::kNone;
        opt.may_write = false;
        const int code = pq_exec_text(s, set.c_str(), opt, &r, rec);
        if (code != 0) {
            pq_session_close(s);
            return code;
        }
    }
    return 0;
}

namespace {

/* The kept writes in a round trip of their own (a COPY cannot carry them): 0 or the failure. */
int send_kept_writes(DbPqSession* s, DB_DBMS_ERROR* rec)
{
    if (s->deferred.empty())
        return 0;
    std::vector<PgResult> results;
    PqOptions opt;
    opt.guard = PqGuard::kNone;
    bool cleanup_failed = false;
    return run_once(s, {}, opt, false, &results, rec, &cleanup_failed);
}

/* The COPYs of one simple query, sent: *run holds their data and receives the outcome. False
 * with run->code set when nothing could be sent. */
bool start_copy_run(DbPqSession* s, const std::vector<std::string>& copy_sqls, PqGuard guard,
                    PqCopyRun* run)
{
    if (copy_sqls.empty() || copy_sqls.size() != run->data.size()) {
        run->code = synthesized_failure("22023", "each COPY needs its data", &run->rec);
        return false;
    }
    pq_settle(s);
    if ((run->code = usable(s, &run->rec)) != 0 || (run->code = send_kept_writes(s, &run->rec)) != 0)
        return false;
    PGconn* c = s->conn;
    if (PQtransactionStatus(c) == PQTRANS_INERROR) {
        run->code = synthesized_failure(
            "25P02", "the transaction was aborted by an earlier error; roll it back first",
            &run->rec);
        return false;
    }
    /* COPY cannot run in pipeline mode: the prefix of the block travels in the same simple
     * query, so the COPYs cost one round trip as a pipeline would (and one wait for each
     * COPY's start). */
    std::string sql;
    if (PQtransactionStatus(c) == PQTRANS_IDLE)
        s->lock_bound_set = false;
    if (s->want_transaction && PQtransactionStatus(c) == PQTRANS_IDLE)
        sql += std::string(kBegin) + "; ";
    run->bound = in_block(s) && s->lock_bound_ms > 0 && !s->lock_bound_set;
    if (run->bound)
        sql += "SET LOCAL lock_timeout = " + std::to_string(s->lock_bound_ms) + "; ";
    /* a savepoint needs a block (outside one a failed COPY undoes itself) */
    run->guarded = guard == PqGuard::kSavepoint && in_block(s);
    if (run->guarded)
        sql += std::string(kSavepoint) + "; ";
    for (size_t k = 0; k < copy_sqls.size(); ++k)
        sql += (k > 0 ? "; " : "") + copy_sqls[k];
    if (run->guarded)
        sql += std::string("; ") + kRelease;
    g_round_trips++;
    g_copy_round_trips++;
    if (!PQsendQuery(c, sql.c_str())) {
        run->code = connection_failure(s, &run->rec);
        return false;
    }
    return true;
}

/* The end of a run whose results are all read: its code, and the session's marks. */
void finish_copy_run(DbPqSession* s, PqCopyRun* run)
{
    run->finished = true;
    PGconn* c = s->conn;
    if (in_block(s))
        s->may_have_written = true;
    if (run->failure != nullptr) {
        run->code = db_get_dbms_error(run->failure.get(), c, &run->rec);
        if (run->guarded && PQstatus(c) == CONNECTION_OK)
            roll_back_to_savepoint(s);
        return;
    }
    if (PQstatus(c) != CONNECTION_OK || run->done != run->data.size()) {
        run->code = connection_failure(s, &run->rec);
        return;
    }
    if (run->bound)
        s->lock_bound_set = true;
    run->code = 0;
}

/* Reads the run's results as they come, feeding each COPY its data when the server asks for
 * it. Without wait it takes only what has arrived and returns false while results are still
 * due; true once the run is finished. */
bool advance_copy_run(DbPqSession* s, PqCopyRun* run, bool wait)
{
    PGconn* c = s->conn;
    while (!run->finished) {
        if (!wait && (PQconsumeInput(c) == 0 || PQisBusy(c) != 0) &&
            PQstatus(c) == CONNECTION_OK)
            return false;
        PGresult* r = PQgetResult(c);
        if (r == nullptr) {
            finish_copy_run(s, run);
            break;
        }
        PgResult res(r);
        const ExecStatusType st = PQresultStatus(r);
        if (st == PGRES_COPY_IN && run->started < run->data.size()) {
            const std::string& d = *run->data[run->started++];
            const bool put = PQputCopyData(c, d.data(), static_cast<int>(d.size())) == 1 &&
                             PQputCopyEnd(c, nullptr) == 1;
            if (!put) {
                run->finished = true;
                run->code = connection_failure(s, &run->rec);
            }
        } else if (st == PGRES_COMMAND_OK && run->started > run->done) {
            ++run->done;
            const char* n = PQcmdTuples(r);
            run->rows = *n != '\0' ? std::strtoll(n, nullptr, 10) : 0;
        } else if (st != PGRES_COMMAND_OK && run->failure == nullptr) {
            run->failure = std::move(res);
            run->failed = static_cast<int>(run->done);
        }
    }
    return true;
}

/* The COPYs in one simple query, each fed its data when the server asks for it; *rows the
 * rows of the last, *failed the index of the COPY that failed. */
int copy_in(DbPqSession* s, const std::vector<std::string>& copy_sqls,
            const std::vector<const std::string*>& data, int64_t* rows, int* failed,
            DB_DBMS_ERROR* rec, PqGuard guard = PqGuard::kNone)
{
    PqCopyRun run;
    run.data = data;
    if (start_copy_run(s, copy_sqls, guard, &run))
        advance_copy_run(s, &run, true);
    if (rows != nullptr)
        *rows = run.rows;
    if (failed != nullptr && run.failed >= 0)
        *failed = run.failed;
    *rec = run.rec;
    return run.code;
}

}  // namespace

int pq_copy_in(DbPqSession* s, const std::string& copy_sql, const std::string& data,
               int64_t* rows, DB_DBMS_ERROR* rec)
{
    return copy_in(s, {copy_sql}, {&data}, rows, nullptr, rec);
}

int pq_copy_in_guarded(DbPqSession* s, const std::string& copy_sql, const std::string& data,
                       int64_t* rows, DB_DBMS_ERROR* rec)
{
    return copy_in(s, {copy_sql}, {&data}, rows, nullptr, rec, PqGuard::kSavepoint);
}

int pq_copy_in_all(DbPqSession* s, const std::vector<std::string>& copy_sqls,
                   const std::vector<const std::string*>& data, int* failed, DB_DBMS_ERROR* rec)
{
    return copy_in(s, copy_sqls, data, nullptr, failed, rec);
}

bool pq_copy_in_all_ahead(DbPqSession* s, const std::vector<std::string>& copy_sqls,
                          const std::vector<const std::string*>& data, const void* owner)
{
    pq_settle(s);
    if (s->copy_ahead != nullptr || owner == nullptr)
        return false;
    auto run = std::make_unique<PqCopyRun>();
    run->owner = owner;
    run->data = data;
    if (!start_copy_run(s, copy_sqls, PqGuard::kNone, run.get()))
        return false;
    advance_copy_run(s, run.get(), false);
    s->copy_ahead = std::move(run);
    return true;
}

void pq_copy_ahead_disown(DbPqSession* s, const std::string* data)
{
    PqCopyRun* run = s != nullptr ? s->copy_ahead.get() : nullptr;
    if (run == nullptr || run->finished)
        return;
    for (size_t k = run->started; k < run->data.size(); ++k)
        if (run->data[k] == data) {
            run->owned.push_back(std::make_unique<std::string>(*data));
            run->data[k] = run->owned.back().get();
        }
}

void pq_copy_ahead_advance(DbPqSession* s)
{
    if (s->copy_ahead != nullptr && !s->copy_ahead->finished)
        advance_copy_run(s, s->copy_ahead.get(), false);
}

bool pq_copy_ahead_collect(DbPqSession* s, const void* owner, int* failed, DB_DBMS_ERROR* rec,
                           int* code)
{
    PqCopyRun* run = s->copy_ahead.get();
    if (run == nullptr || run->owner != owner)
        return false;
    if (!run->finished)
        advance_copy_run(s, run, true);
    *failed = run->failed;
    *rec = run->rec;
    *code = run->code;
    s->copy_ahead.reset();
    return true;
}

int pq_round_trip(DbPqSession* s, const std::vector<PqSend>& commands, const PqOptions& opt,
                  std::vector<PgResult>* results, DB_DBMS_ERROR* rec)
{
    pq_settle(s);
    s->last_sqlstate[0] = '\0';
    results->clear();
    results->resize(commands.size());
    if (const int code = usable(s, rec); code != 0)
        return code;
    if (PQtransactionStatus(s->conn) == PQTRANS_INERROR)
        return synthesized_failure(
            "25P02", "the transaction was aborted by an earlier error; roll it back first", rec);
    bool cleanup_failed = false;
    int code = run_once(s, commands, opt, true, results, rec, &cleanup_failed);
    if (cleanup_failed) {
        /* A cleanup met an object that was already gone: drop it and run the commands alone. */
        s->cleanups.clear();
        results->clear();
        results->resize(commands.size());
        code = run_once(s, commands, opt, false, results, rec, &cleanup_failed);
    }
    return code;
}

namespace {

std::unique_ptr<PqAhead> start_ahead(DbPqSession* s, const std::vector<PqSend>& commands,
                                     const PqOptions& opt, const void* owner)
{
    auto ahead = std::make_unique<PqAhead>();
    ahead->owner = owner;
    ahead->opt = opt;
    ahead->results.resize(commands.size());
    if (!start_round_trip(s, commands, opt, false, &ahead->pipeline, &ahead->sent, &ahead->rec,
                          &ahead->code))
        return nullptr;
    return ahead;
}

/* Reads one round trip sent ahead and keeps its results for its owner. */
void read_ahead(DbPqSession* s, PqAhead* a)
{
    a->read = true;
    if (a->ends_block) {
        /* nobody waits for this COMMIT: its failure (the block ended either way) is logged */
        PgResult end;
        int code = finish_end_block(s, a->cleanups, a->sent, &end, &a->rec, a->front);
        if (code == 0)
            code = after_commit(s, end, &a->rec);
        if (code != 0)
            VXS_print_debug(stderr, "COMMIT sent ahead failed: %s\n", a->rec.text);
        s->ahead.reset();
        return;
    }
    bool cleanup_failed = false; /* none travel ahead */
    a->code = finish_round_trip(s, &a->pipeline, a->opt, a->sent, &a->results, &a->rec,
                                &cleanup_failed);
}

}  // namespace

bool pq_send_ahead(DbPqSession* s, const std::vector<PqSend>& commands, const PqOptions& opt,
                   const void* owner)
{
    DB_DBMS_ERROR rec;
    pq_settle(s); /* a query of COPYs ahead is read first */
    if (s->ahead != nullptr || !s->deferred.empty() || usable(s, &rec) != 0)
        return false;
    const PGTransactionStatusType status = PQtransactionStatus(s->conn);
    if (status != PQTRANS_IDLE && status != PQTRANS_INTRANS)
        return false;
    auto ahead = start_ahead(s, commands, opt, owner);
    if (ahead == nullptr)
        return false;
    ahead->in_block = status == PQTRANS_INTRANS;
    s->ahead = std::move(ahead);
    return true;
}

bool pq_send_second_ahead(DbPqSession* s, const std::vector<PqSend>& commands,
                          const PqOptions& opt, const void* owner)
{
    const PqAhead* first = s->ahead.get();
    if (first == nullptr || first->owner != owner || first->read || !first->sent ||
        !first->in_block || first->ends_block || s->ahead_next != nullptr ||
        s->copy_ahead != nullptr || !s->deferred.empty() || s->conn == nullptr ||
        PQstatus(s->conn) != CONNECTION_OK)
        return false;
    /* the first is on its way: the session reads as busy, so this one is sent as inside the
     * block (no BEGIN, its own savepoint), which it is */
    auto ahead = start_ahead(s, commands, opt, owner);
    if (ahead == nullptr)
        return false;
    ahead->in_block = true;
    s->ahead_next = std::move(ahead);
    return true;
}

void pq_ahead_take_input(DbPqSession* s, const void* owner)
{
    const PqAhead* a = s->ahead.get();
    if (a == nullptr || a->read || a->owner != owner || !a->sent)
        return;
    /* never waits: what has arrived is read and parsed into the results being built */
    if (PQconsumeInput(s->conn) == 1)
        (void)PQisBusy(s->conn);
}

namespace {

/* A query of COPYs ahead is read to its end; its outcome waits for its owner. */
void finish_copy_ahead(DbPqSession* s)
{
    if (s->copy_ahead != nullptr && !s->copy_ahead->finished)
        advance_copy_run(s, s->copy_ahead.get(), true);
}

}  // namespace

void pq_settle(DbPqSession* s)
{
    finish_copy_ahead(s);
    if (s->ahead != nullptr && !s->ahead->read)
        read_ahead(s, s->ahead.get());
    if (s->ahead_next != nullptr && !s->ahead_next->read)
        read_ahead(s, s->ahead_next.get());
}

bool pq_collect_ahead(DbPqSession* s, const void* owner, std::vector<PgResult>* results,
                      DB_DBMS_ERROR* rec, int* code)
{
    if (s->ahead == nullptr || s->ahead->owner != owner)
        return false;
    finish_copy_ahead(s);
    if (!s->ahead->read)
        read_ahead(s, s->ahead.get()); /* only the first: the second stays on its way */
    *results = std::move(s->ahead->results);
    *rec = s->ahead->rec;
    *code = s->ahead->code;
    s->ahead = std::move(s->ahead_next);
    return true;
}

void pq_drop_ahead(DbPqSession* s, const void* owner)
{
    const bool first = s->ahead != nullptr && s->ahead->owner == owner;
    const bool second = s->ahead_next != nullptr && s->ahead_next->owner == owner;
    if (!first && !second)
        return;
    pq_settle(s);
    if (first)
        s->ahead.reset();
    if (second || first) /* a second is never another owner's than its first */
        s->ahead_next.reset();
}

int pq_exec_text(DbPqSession* s, const char* sql, const PqOptions& opt, PgResult* result,
                 DB_DBMS_ERROR* rec)
{
    std::vector<PgResult> results;
    const int code = pq_round_trip(s, {[sql](PGconn* c) { return send_text(c, sql); }}, opt,
                                   &results, rec);
    *result = std::move(results[0]);
    return code;
}

int pq_exec_script(DbPqSession* s, const char* sql, DB_DBMS_ERROR* rec)
{
    pq_settle(s);
    s->last_sqlstate[0] = '\0';
    if (const int code = usable(s, rec); code != 0)
        return code;
    if (const int code = send_kept_writes(s, rec); code != 0)
        return code;
    PGconn* c = s->conn;
    if (PQtransactionStatus(c) == PQTRANS_INERROR)
        return synthesized_failure(
            "25P02", "the transaction was aborted by an earlier error; roll it back first", rec);
    /* Several statements need the simple query protocol, which pipeline mode refuses: the
     * block's prefix travels in the same query. The script's own last line may be a comment,
     * so the release follows on a line of its own. */
    std::string text;
    if (PQtransactionStatus(c) == PQTRANS_IDLE)
        s->lock_bound_set = false;
    if (s->want_transaction && PQtransactionStatus(c) == PQTRANS_IDLE)
        text += std::string(kBegin) + ";\n";
    const bool bound = in_block(s) && s->lock_bound_ms > 0 && !s->lock_bound_set;
    if (bound)
        text += "SET LOCAL lock_timeout = " + std::to_string(s->lock_bound_ms) + ";\n";
    const bool guarded = in_block(s);
    if (guarded)
        text += std::string(kSavepoint) + ";\n";
    text += sql;
    if (guarded)
        text += std::string("\n;") + kRelease;
    g_round_trips++;
    if (!PQsendQuery(c, text.c_str()))
        return connection_failure(s, rec);
    PgResult failure;
    for (PGresult* r = PQgetResult(c); r != nullptr; r = PQgetResult(c)) {
        PgResult res(r);
        const ExecStatusType st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY &&
            failure == nullptr)
            failure = std::move(res);
    }
    if (PQstatus(c) != CONNECTION_OK)
        return connection_failure(s, rec);
    if (in_block(s))
        s->may_have_written = true;
    if (failure == nullptr) {
        if (bound)
            s->lock_bound_set = true;
        return 0;
    }
    const char* state = PQresultErrorField(failure.get(), PG_DIAG_SQLSTATE);
    std::snprintf(s->last_sqlstate, sizeof s->last_sqlstate, "%s", state != nullptr ? state : "");
    const int code = db_get_dbms_error(failure.get(), c, rec);
    if (guarded && PQtransactionStatus(c) == PQTRANS_INERROR)
        roll_back_to_savepoint(s);
    return code;
}

namespace {

/* The kept writes and the COMMIT in one round trip, the block opened in front of them when
 * none is open yet. A write that fails is the failure: the block is rolled back, the cleanups
 * still pending for the rollback's round trip. */
int commit_with_writes(DbPqSession* s, DB_DBMS_ERROR* rec)
{
    const std::vector<PqDeferred> writes = std::move(s->deferred);
    s->deferred.clear();
    std::vector<std::string> front;
    if (PQtransactionStatus(s->conn) == PQTRANS_IDLE) {
        front.push_back(kBegin);
        s->lock_bound_set = false;
    }
    if (s->lock_bound_ms > 0 && !s->lock_bound_set)
        front.push_back("SET LOCAL lock_timeout = " + std::to_string(s->lock_bound_ms));
    const size_t prefix = front.size();
    for (const PqDeferred& w : writes)
        front.push_back(w.sql);
    const auto cleanups_before = s->cleanups;
    const auto closed_by_end = s->closed_by_end, closed_by_rollback = s->closed_by_rollback;
    size_t cleanups = 0;
    bool sent = false;
    int code = 0;
    if (!start_end_block(s, "COMMIT", front, &cleanups, &sent, rec, &code))
        return code;
    PgResult end, failure;
    size_t failed_at = 0;
    code = finish_end_block(s, cleanups, sent, &end, rec, front.size(), &failure, &failed_at);
    if (code != 0 || failure == nullptr)
        return code != 0 ? code : after_commit(s, end, rec);
    const char* state = PQresultErrorField(failure.get(), PG_DIAG_SQLSTATE);
    std::snprintf(s->last_sqlstate, sizeof s->last_sqlstate, "%s", state != nullptr ? state : "");
    code = db_get_dbms_error(failure.get(), s->conn, rec);
    if (failed_at >= prefix)
        print_failed_write(writes[failed_at - prefix]);
    /* the cleanups met the aborted block: they go again after its rollback */
    s->cleanups = cleanups_before;
    s->closed_by_end = closed_by_end;
    s->closed_by_rollback = closed_by_rollback;
    if (PQtransactionStatus(s->conn) != PQTRANS_IDLE) {
        PgResult r;
        DB_DBMS_ERROR ignored;
        end_block(s, "ROLLBACK", &r, &ignored);
    }
    forget_unpersisted_portals(s);
    return code;
}

}  // namespace

bool pq_defer(DbPqSession* s, const std::vector<std::string>& statements, const char* note)
{
    if (!s->writes_with_commit || s->conn == nullptr || PQstatus(s->conn) != CONNECTION_OK)
        return false;
    pq_settle(s); /* the status of a session with a round trip ahead reads "active" */
    const PGTransactionStatusType status = PQtransactionStatus(s->conn);
    if (status != PQTRANS_INTRANS && (status != PQTRANS_IDLE || !s->want_transaction))
        return false;
    for (const std::string& sql : statements)
        s->deferred.push_back({sql, note != nullptr ? note : ""});
    return true;
}

int pq_commit(DbPqSession* s, DB_DBMS_ERROR* rec)
{
    pq_settle(s);
    int code = usable(s, rec);
    if (code == 0 && !s->deferred.empty())
        return commit_with_writes(s, rec);
    if (code != 0 || PQtransactionStatus(s->conn) == PQTRANS_IDLE)
        return code;
    PgResult r;
    code = end_block(s, "COMMIT", &r, rec);
    return code != 0 ? code : after_commit(s, r, rec);
}

namespace {

/* The CLOSEs of holdable portals the block declared, taken out of the cleanups to go inside
 * the block in front of its COMMIT: after it each went with a Sync, and so a write, of its
 * own. Only for a block that only read: should such a CLOSE fail, the COMMIT answers as a
 * rollback, which loses nothing and ends those portals too. */
std::vector<std::string> take_block_closes(DbPqSession* s)
{
    std::vector<std::string> front;
    auto& cleanups = s->cleanups;
    for (auto it = cleanups.begin(); it != cleanups.end();) {
        if (s->closed_by_rollback.count(*it) != 0 && s->closed_by_end.count(*it) == 0) {
            front.push_back(std::move(*it));
            it = cleanups.erase(it);
        } else {
            ++it;
        }
    }
    return front;
}

}  // namespace

bool pq_commit_ahead(DbPqSession* s)
{
    pq_settle(s);
    DB_DBMS_ERROR rec;
    if (usable(s, &rec) != 0 || PQtransactionStatus(s->conn) != PQTRANS_INTRANS ||
        !s->deferred.empty())
        return false;
    auto ahead = std::make_unique<PqAhead>();
    ahead->ends_block = true;
    const std::vector<std::string> front = take_block_closes(s);
    ahead->front = front.size();
    if (!start_end_block(s, "COMMIT", front, &ahead->cleanups, &ahead->sent, &ahead->rec,
                         &ahead->code)) {
        s->cleanups.insert(s->cleanups.begin(), front.begin(), front.end());
        return false;
    }
    s->ahead_next.reset(); /* read by the settle above; its owner has gone */
    s->ahead = std::move(ahead);
    return true;
}

int pq_rollback(DbPqSession* s, DB_DBMS_ERROR* rec)
{
    pq_settle(s);
    s->deferred.clear();
    int code = usable(s, rec);
    if (code != 0 || PQtransactionStatus(s->conn) == PQTRANS_IDLE)
        return code;
    PgResult r;
    code = end_block(s, "ROLLBACK", &r, rec);
    forget_unpersisted_portals(s);
    if (code != 0)
        return code;
    if (r == nullptr || PQresultStatus(r.get()) != PGRES_COMMAND_OK)
        return db_get_dbms_error(r.get(), s->conn, rec);
    return 0;
}

bool pq_transaction_holds_writes(DbPqSession* s)
{
    pq_settle(s);
    if (s->conn == nullptr)
        return false;
    if (!s->deferred.empty())
        return true; /* kept writes travel in this block */
    switch (PQtransactionStatus(s->conn)) {
    case PQTRANS_IDLE:
        return false;
    case PQTRANS_INTRANS:
        break;
    default:
        return true;
    }
    if (!s->may_have_written)
        return false;
    if (s->block_wrote)
        return true; /* a block that wrote holds its transaction id to its end */
    PgResult r;
    DB_DBMS_ERROR rec;
    PqOptions opt;
    opt.guard = PqGuard::kNone;
    opt.may_write = false;
    const int code =
        pq_exec_text(s, "SELECT pg_current_xact_id_if_assigned() IS NOT NULL", opt, &r, &rec);
    if (code != 0 || r == nullptr || PQntuples(r.get()) != 1)
        return true; /* when in doubt, keep to the main session */
    const bool writes = PQgetvalue(r.get(), 0, 0)[0] == 't';
    if (!writes)
        s->may_have_written = false;
    s->block_wrote = writes;
    return writes;
}

std::string pq_new_name(DbPqSession* s, const char* prefix)
{
    return prefix + std::to_string(++s->next_id);
}

void pq_portal_register(DbPqSession* s, const std::string& name, bool hold)
{
    pq_settle(s);
    s->portals[name] = hold;
    /* Declared outside a block, a WITH HOLD cursor is committed (persisted) at once. */
    s->persisted[name] = hold && PQtransactionStatus(s->conn) == PQTRANS_IDLE;
}

bool pq_portal_alive(const DbPqSession* s, const std::string& name)
{
    return s->portals.count(name) != 0;
}

void pq_portal_close(DbPqSession* s, const std::string& name)
{
    /* first: a COMMIT sent ahead ends portals when its answer is read, which must not happen
     * under the iterator below */
    pq_settle(s);
    auto it = s->portals.find(name);
    if (it != s->portals.end()) {
        const std::string close = "CLOSE " + name;
        s->cleanups.push_back(close);
        /* this portal's own fate decides, not that of an earlier one of the same name */
        s->closed_by_end.erase(close);
        s->closed_by_rollback.erase(close);
        const bool in_block = PQtransactionStatus(s->conn) != PQTRANS_IDLE;
        if (in_block && !it->second)
            s->closed_by_end.insert(close);
        else if (in_block && !s->persisted[name])
            s->closed_by_rollback.insert(close);
        s->portals.erase(it);
    }
    s->persisted.erase(name);
}

std::string pq_portal_name(DbPqSession* s)
{
    if (s->free_portal_names.empty())
        return pq_new_name(s, "zc");
    std::string name = std::move(s->free_portal_names.back());
    s->free_portal_names.pop_back();
    return name;
}

void pq_portal_name_free(DbPqSession* s, const std::string& name)
{
    if (s->portals.count(name) == 0)
        s->free_portal_names.push_back(name);
}

void pq_queue_cleanup(DbPqSession* s, std::string command)
{
    s->cleanups.push_back(std::move(command));
}

std::string pq_statement_key(const std::string& text, const std::vector<Oid>& types)
{
    std::string key = text;
    key += '\0';
    for (Oid t : types)
        key += std::to_string(t) + ",";
    return key;
}

const PqKeptStatement* pq_statement_take(DbPqSession* s, const std::string& key)
{
    auto it = s->kept.find(key);
    if (it == s->kept.end())
        return nullptr;
    it->second.users++;
    it->second.last_used = ++s->kept_uses;
    return &it->second;
}

bool pq_statement_take_or_prepare(DbPqSession* s, const std::string& key, const char* prefix,
                                  const std::string& text, const std::vector<Oid>& types,
                                  std::string* name, std::vector<PqSend>* cmds)
{
    if (const PqKeptStatement* k = key.empty() ? nullptr : pq_statement_take(s, key)) {
        *name = k->name;
        return true;
    }
    *name = pq_new_name(s, prefix);
    cmds->push_back([n = *name, text, types](PGconn* c) {
        return PQsendPrepare(c, n.c_str(), text.c_str(), static_cast<int>(types.size()),
                             types.empty() ? nullptr : types.data());
    });
    return false;
}

namespace {

/* Deallocates the least recently used unused statements while more than the limit are kept. */
void trim_kept(DbPqSession* s)
{
    while (s->kept.size() > kPqKeptStatements) {
        auto oldest = s->kept.end();
        for (auto it = s->kept.begin(); it != s->kept.end(); ++it)
            if (it->second.users == 0 &&
                (oldest == s->kept.end() || it->second.last_used < oldest->second.last_used))
                oldest = it;
        if (oldest == s->kept.end())
            return; /* all in use: they go back under the limit as their cursors close */
        pq_queue_cleanup(s, "DEALLOCATE " + oldest->second.name);
        s->kept.erase(oldest);
    }
}

}  // namespace

void pq_statement_keep(DbPqSession* s, const std::string& key, const std::string& name,
                       PgResult description)
{
    pq_statement_forget(s, key);
    PqKeptStatement e;
    e.name = name;
    e.description = std::shared_ptr<const PGresult>(description.release(), PQclear);
    e.users = 1;
    e.last_used = ++s->kept_uses;
    s->kept.emplace(key, std::move(e));
    trim_kept(s);
}

void pq_statement_release(DbPqSession* s, const std::string& key, const std::string& name)
{
    auto it = s->kept.find(key);
    if (it == s->kept.end() || it->second.name != name) {
        pq_queue_cleanup(s, "DEALLOCATE " + name); /* forgotten while in use */
        return;
    }
    if (it->second.users > 0)
        it->second.users--;
    trim_kept(s);
}

int pq_run_kept(DbPqSession* s, const std::string& text, const std::vector<const char*>& values,
                const char* prefix, const PqOptions& opt, PgResult* out, DB_DBMS_ERROR* rec)
{
    const std::vector<Oid> types(values.size(), 0); /* inferred, as for the unnamed form */
    const std::string key = pq_statement_key(text, types);
    std::vector<PqSend> cmds;
    std::string name;
    const bool taken = pq_statement_take_or_prepare(s, key, prefix, text, types, &name, &cmds);
    cmds.push_back([&](PGconn* c) {
        return PQsendQueryPrepared(c, name.c_str(), static_cast<int>(values.size()),
                                   values.data(), nullptr, nullptr, 0);
    });
    std::vector<PgResult> results;
    const int code = pq_round_trip(s, cmds, opt, &results, rec);
    const bool prepared = taken || (!results.empty() && results[0] != nullptr);
    if (prepared) {
        if (!taken)
            pq_statement_keep(s, key, name, PgResult());
        if (code != 0)
            pq_statement_forget(s, key); /* a failed statement is not kept for the next run */
        pq_statement_release(s, key, name);
    }
    if (code == 0 && out != nullptr && !results.empty())
        *out = std::move(results.back());
    return code;
}

bool pq_failed_on_changed_columns(const DbPqSession* s)
{
    return std::strcmp(s->last_sqlstate, "0A000") == 0;
}

bool pq_statement_outgrown(const DbPqSession* s, const std::string& key)
{
    auto it = s->kept.find(key);
    return it != s->kept.end() && it->second.outgrown;
}

void pq_statement_set_outgrown(DbPqSession* s, const std::string& key, bool outgrown)
{
    if (auto it = s->kept.find(key); it != s->kept.end())
        it->second.outgrown = outgrown;
}

void pq_statement_forget(DbPqSession* s, const std::string& key)
{
    auto it = s->kept.find(key);
    if (it == s->kept.end())
        return;
    if (it->second.users == 0)
        pq_queue_cleanup(s, "DEALLOCATE " + it->second.name);
    s->kept.erase(it);
}

void pq_statements_forget_all(DbPqSession* s)
{
    for (auto& [key, e] : s->kept)
        if (e.users == 0)
            pq_queue_cleanup(s, "DEALLOCATE " + e.name);
    s->kept.clear();
}

uint64_t pq_round_trips()
{
    return g_round_trips.load();
}

uint64_t pq_copy_round_trips()
{
    return g_copy_round_trips.load();
}

uint64_t pq_fetch_round_trips()
{
    return g_fetch_round_trips.load();
}
