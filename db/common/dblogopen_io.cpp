/*
 * db/common/dblogopen_io.cpp
 *    Open logfiles of a connection, alike in both database libraries: buffered additions and
 *    removals, batched reads, fills from a query. Each library gives its context's slots, its
 *    tables and its name rules (the library's part of dblogopen_io.h).
 *
 * INTERFACE ROUTINES
 *    See dblogopen_io.h.
 *
 * NOTES
 *    A batch of buffered ids is written as one statement whose values are the integers
 *    themselves; it runs under the access layer's savepoint, so a failed batch leaves the
 *    connection's transaction usable. Additions are written once a piece of 10,000 is full,
 *    sorted and each id once, so a list of any length costs one statement and a query's
 *    logging one a piece: as a binary COPY under a savepoint of its own while the logfile held
 *    none of them, else as one array insert (unnest of an integer array) with ON CONFLICT DO
 *    NOTHING (an id already in the logfile, or repeated in the list or by a query over two
 *    tables, stays one row). A removal takes the id's row out of the logfile and keeps it
 *    under data id -1 for the orphan clean-up, or drops it when a row of that id already waits
 *    there: either way the id has left the logfile when the call succeeds.
 */
#include "db/common/dblogopen_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/zylmisc.h"
#include "db/common/dbansi.h"
#include "db/common/dbcopy.h"
#include "db/common/dbpq.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dblog_io.h"
#include "vx_codes.h"

constexpr int32_t kBatch = 100;      /* removals a statement */
constexpr int32_t kAddPiece = 10000; /* additions buffered before one array insert */
constexpr int32_t kReadBatch = 1000; /* rows a reader fetches a round trip: a batch of command 158 */
constexpr int32_t kFeatureIds = 4;

/* One open logfile of a connection. */
struct DB_LOG_ENTRY {
    int32_t descriptor = 0;
    LOGFILE logfile{};
    char owner[32] = ""; /* parts of the logfile's name */
    char name[160] = "";
    int32_t mode = 0;
    DbCursor* reader = nullptr;   /* the running query of a reading entry */
    int32_t write_ready = 0;      /* additions can be written */
    int32_t remove_ready = 0;     /* removals can be written */
    int32_t removals_pending = 0; /* the buffer holds removals */
    std::vector<int32_t> buffer;  /* ids not yet written */
    bool copies_additions = true; /* additions go out as a COPY while none has failed
                                   * (benchmarks leave it off by VXS_lever_off "log_copy") */
    int32_t last_result = 0;
    DB_LOG_ENTRY* next = nullptr;
};

namespace {

std::string data_table(const char* owner) { return db_log_data_table(owner); }

DB_LOG_ENTRY*& open_head(DB_CONTEXT* ctx) { return *db_log_open_slots(ctx).head; }

void count_batch(DB_CONTEXT* ctx) { ++*db_log_open_slots(ctx).batches_written; }

DB_LOG_ENTRY* find(DB_CONTEXT* ctx, int32_t descriptor)
{
    for (DB_LOG_ENTRY* e = open_head(ctx); e != nullptr; e = e->next)
        if (e->descriptor == descriptor)
            return e;
    return nullptr;
}

DB_LOG_ENTRY* find_by_name(DB_CONTEXT* ctx, const char* owner, const char* name,
                           DB_LOG_ENTRY* after = nullptr)
{
    for (DB_LOG_ENTRY* e = after != nullptr ? after->next : open_head(ctx); e != nullptr;
         e = e->next)
        if (db_log_same_name(ctx, e->owner, owner) && db_log_same_name(ctx, e->name, name))
            return e;
    return nullptr;
}

void release_reader(DB_LOG_ENTRY* e)
{
    if (e->reader != nullptr) {
        e->reader->m_Close();
        delete e->reader;
        e->reader = nullptr;
    }
}

/* The buffered ids as an integer array literal: the server's own integers, never caller text. */
std::string id_array(const DB_LOG_ENTRY* e)
{
    std::string ids = "'{";
    for (size_t i = 0; i < e->buffer.size(); ++i)
        ids.append(i == 0 ? "" : ",").append(std::to_string(e->buffer[i]));
    return ids + "}'::integer[]";
}

/* Runs the statement of the buffered ids and empties the buffer; a failure makes the kind of
 * statement unusable (*ready 0) and is kept as the entry's last result. */
int write_batch(DB_CONTEXT* ctx, DB_LOG_ENTRY* e, const std::string& sql, int32_t* ready)
{
    int code = db_log_run(ctx, sql);
    count_batch(ctx);
    e->buffer.clear();
    if (code == VX_NO_PERMISSIONS)
        code = VX_NO_LOGFILE_ACCESS;
    if (code != 0)
        *ready = 0;
    e->last_result = code;
    return code;
}

/* The two integers of a data row in binary COPY form. */
void add_copy_row(std::string* data, int32_t data_id, int32_t row_id)
{
    unsigned char v[2][4];
    for (int k = 0; k < 2; ++k) {
        const uint32_t n = static_cast<uint32_t>(k == 0 ? data_id : row_id);
        for (int b = 0; b < 4; ++b)
            v[k][b] = static_cast<unsigned char>((n >> (24 - 8 * b)) & 0xff);
    }
    const char* const values[2] = {reinterpret_cast<const char*>(v[0]),
                                   reinterpret_cast<const char*>(v[1])};
    const int lengths[2] = {4, 4};
    db_copy_add_row(data, 2, values, lengths);
}

/* The buffered ids (sorted, each once) copied into the data table under a savepoint of their
 * own: true when every one was new and went in. A COPY cannot skip a row the logfile holds
 * already, so it fails then, undone alone, and the caller writes the array insert instead. */
bool copy_additions(DB_CONTEXT* ctx, const DB_LOG_ENTRY* e)
{
    DbPqSession* session = db_log_session(ctx);
    if (session == nullptr)
        return false;
    std::string data;
    data.reserve(e->buffer.size() * 18 + 32);
    db_copy_begin(&data);
    for (int32_t id : e->buffer)
        add_copy_row(&data, e->logfile.logfile_data_id, id);
    db_copy_end(&data);
    DB_DBMS_ERROR rec;
    const std::string sql = db_copy_statement(data_table(e->owner), "logfile_data_id, zyl_row_id");
    if (pq_copy_in_guarded(session, sql, data, nullptr, &rec) != 0)
        return false;
    count_batch(ctx);
    return true;
}

int write_additions(DB_CONTEXT* ctx, DB_LOG_ENTRY* e)
{
    if (e->removals_pending || e->buffer.empty())
        return 0;
    /* in key order the rows reach neighbouring index pages one after the other */
    std::sort(e->buffer.begin(), e->buffer.end());
    e->buffer.erase(std::unique(e->buffer.begin(), e->buffer.end()), e->buffer.end());
    /* Mostly new ids: one COPY writes them at a third of the insert's cost (its three indexes
     * are maintained row by row either way). Once a COPY met an id the logfile held, this
     * entry writes the array insert only. */
    if (e->write_ready && e->copies_additions) {
        if (copy_additions(ctx, e)) {
            e->buffer.clear();
            e->last_result = 0;
            return 0;
        }
        e->copies_additions = false;
    }
    const std::string sql = "INSERT INTO " + data_table(e->owner) +
                            " (logfile_data_id, zyl_row_id) SELECT " +
                            std::to_string(e->logfile.logfile_data_id) + ", unnest(" +
                            id_array(e) + ") ON CONFLICT DO NOTHING";
    return write_batch(ctx, e, sql, &e->write_ready);
}

int write_removals(DB_CONTEXT* ctx, DB_LOG_ENTRY* e)
{
    if (!e->removals_pending)
        return 0;
    if (!e->remove_ready)
        return VX_LOGFILE_NOT_OPEN;
    std::string ids;
    for (int32_t id : e->buffer)
        ids.append(ids.empty() ? "" : ",").append(std::to_string(id));
    const std::string t = data_table(e->owner);
    const std::string sql = "WITH moved AS (DELETE FROM " + t + " WHERE logfile_data_id = " +
                            std::to_string(e->logfile.logfile_data_id) + " AND zyl_row_id IN (" +
                            ids + ") RETURNING zyl_row_id) INSERT INTO " + t +
                            " (logfile_data_id, zyl_row_id) SELECT -1, zyl_row_id FROM moved"
                            " ON CONFLICT DO NOTHING";
    e->removals_pending = 0;
    return write_batch(ctx, e, sql, &e->remove_ready);
}

int flush(DB_CONTEXT* ctx, DB_LOG_ENTRY* e)
{
    if (e->mode == 0)
        return 0;
    const int code = write_additions(ctx, e);
    return code != 0 ? code : write_removals(ctx, e);
}

void unlink_entry(DB_CONTEXT* ctx, DB_LOG_ENTRY* e)
{
    for (DB_LOG_ENTRY** p = &open_head(ctx); *p != nullptr; p = &(*p)->next)
        if (*p == e) {
            *p = e->next;
            break;
        }
    release_reader(e);
    delete e;
}

/* The checks every id operation makes; *entry is the entry found. */
int check_ids_call(DB_CONTEXT* ctx, int32_t descriptor, bool writing, DB_LOG_ENTRY** entry)
{
    if (descriptor <= 0)
        return VX_LOGFILE_NOT_OPEN;
    DB_LOG_ENTRY* e = find(ctx, descriptor);
    if (e == nullptr)
        return VX_LOGFILE_NOT_OPEN;
    if ((e->mode != 0) != writing)
        return VX_NO_LOGFILE_ACCESS;
    if (writing && !e->write_ready)
        return VX_LOGFILE_NOT_OPEN;
    *entry = e;
    return 0;
}

/* Buffers the ids above 0 of one kind. Removals go out batch by batch; additions as one array
 * insert once a piece of kAddPiece is full, however many the call brought, so a query's
 * logging (one id a call) and lists of any length cost a statement per piece. */
int buffer_ids(DB_CONTEXT* ctx, DB_LOG_ENTRY* e, const int32_t* ids, int32_t count, bool removal)
{
    for (int32_t i = 0; i < count; ++i) {
        if (ids[i] <= 0)
            continue;
        e->buffer.push_back(ids[i]);
        e->removals_pending = removal ? 1 : 0;
        if (removal && static_cast<int32_t>(e->buffer.size()) >= kBatch) {
            const int code = write_removals(ctx, e);
            if (code != 0)
                return code;
            e->removals_pending = 0;
        }
    }
    if (!removal && static_cast<int32_t>(e->buffer.size()) >= kAddPiece) {
        const int code = write_additions(ctx, e);
        if (code != 0)
            return code;
    }
    e->last_result = 0;
    return 0;
}

/* Steps 3 to 6 of an opening: the stored logfile and the refusals and changes of the mode. */
int prepare_logfile(DB_CONTEXT* ctx, LOGFILE* logfile, int32_t mode, const char* owner,
                    const char* name)
{
    const int may_write = db_log_may_change(ctx, owner);
    LOGFILE stored{};
    int code = db_log_read(ctx, owner, name, &stored);
    const bool exists = code == 0;
    if (code != 0 && code != VX_LOGFILE_NOT_FOUND)
        return code;
    if (exists) {
        if (logfile->table_name[0] != '\0' && stored.table_name[0] != '\0' &&
            !db_log_same_table(ctx, logfile->table_name, stored.table_name, owner))
            return VX_LOGFILE_EXISTS;
        *logfile = stored;
    }
    if ((mode == 0 || mode == 2) && !exists)
        return code;
    if (mode != 0 && !may_write)
        return VX_NO_LOGFILE_ACCESS;
    if (mode == 3 && exists)
        return VX_LOGFILE_EXISTS;
    for (DB_LOG_ENTRY* e = find_by_name(ctx, owner, name); e != nullptr;
         e = find_by_name(ctx, owner, name, e)) {
        if (mode != 0)
            return VX_LOGFILE_IO_ERROR;
        code = flush(ctx, e);
        if (code != 0)
            return code;
    }
    if (mode == 1 && exists)
        return db_log_fresh_data_id(ctx, owner, logfile);
    if (mode == 1 || mode == 3)
        return DB_log_create(ctx, logfile);
    return 0;
}

int start_reading(DB_CONTEXT* ctx, DB_LOG_ENTRY* e)
{
    e->reader = new DbCursor();
    const std::string sql = "SELECT zyl_row_id FROM " + data_table(e->owner) +
                            " WHERE logfile_data_id = " +
                            std::to_string(e->logfile.logfile_data_id) + " ORDER BY zyl_row_id";
    int code = e->reader->m_Parse(ctx, nullptr, sql.c_str(), DB_CURSOR_DEFAULT_SERVER);
    if (code == 0)
        code = e->reader->m_Execute(kReadBatch, nullptr);
    return code;
}

/* An addition or a removal of ids: the other kind's buffered ids go out first. */
int change_ids(DB_CONTEXT* ctx, int32_t descriptor, const int32_t* ids, int32_t count,
               bool removal)
{
    int code = db_log_check_started(ctx);
    if (code != 0)
        return code;
    if (ids == nullptr || count < 0)
        return VX_INVALID_PARAM_VALUE;
    return db_memory_guard([&]() -> int {
        DB_LOG_ENTRY* e = nullptr;
        int rc = check_ids_call(ctx, descriptor, true, &e);
        if (rc != 0 || count == 0)
            return rc;
        rc = removal ? write_additions(ctx, e) : write_removals(ctx, e);
        if (rc != 0)
            return rc;
        if (removal && !e->remove_ready)
            return VX_LOGFILE_NOT_OPEN;
        return buffer_ids(ctx, e, ids, count, removal);
    });
}

}  // namespace

int db_log_flush_open(DB_CONTEXT* ctx, const char* owner, const char* name)
{
    for (DB_LOG_ENTRY* e = find_by_name(ctx, owner, name); e != nullptr;
         e = find_by_name(ctx, owner, name, e)) {
        const int code = flush(ctx, e);
        if (code != 0)
            return code;
    }
    return 0;
}

int db_log_is_open(DB_CONTEXT* ctx, const char* owner, const char* name)
{
    return find_by_name(ctx, owner, name) != nullptr ? 1 : 0;
}

void db_log_free_open(DB_CONTEXT* ctx, int32_t write_out)
{
    while (open_head(ctx) != nullptr) {
        if (write_out)
            flush(ctx, open_head(ctx));
        unlink_entry(ctx, open_head(ctx));
    }
}

int DB_log_open(DB_CONTEXT* ctx, LOGFILE* logfile, int32_t mode, int32_t* descriptor)
{
    int code = db_log_check_started(ctx);
    if (code != 0)
        return code;
    if (descriptor == nullptr || logfile == nullptr)
        return VX_INVALID_POINTER;
    if (mode < 0 || mode > 3)
        return VX_INVALID_PARAM_VALUE;
    *descriptor = 0;
    return db_memory_guard([&]() -> int {
        char owner[32], name[160];
        int rc = db_log_split_name(ctx, logfile->logfile_name, nullptr, owner, name);
        if (rc != 0)
            return rc;
        LOGFILE work = *logfile;
        rc = prepare_logfile(ctx, &work, mode, owner, name);
        if (rc != 0)
            return rc;
        auto* e = new (std::nothrow) DB_LOG_ENTRY();
        if (e == nullptr)
            return VX_OUT_OF_SVMEM;
        e->logfile = work;
        e->mode = mode;
        std::snprintf(e->owner, sizeof e->owner, "%s", owner);
        std::snprintf(e->name, sizeof e->name, "%s", name);
        e->write_ready = mode != 0;
        e->remove_ready = mode != 0;
        e->copies_additions = VXS_lever_off("log_copy") == 0;
        e->buffer.reserve(kBatch);
        e->descriptor = ++*db_log_open_slots(ctx).counter;
        e->next = open_head(ctx);
        open_head(ctx) = e;
        *logfile = work;
        *descriptor = e->descriptor;
        return 0;
    });
}

int DB_log_close(DB_CONTEXT* ctx, int32_t descriptor)
{
    int code = db_log_check_started(ctx);
    if (code != 0)
        return code;
    return db_memory_guard([&]() -> int {
        DB_LOG_ENTRY* e = find(ctx, descriptor);
        if (e == nullptr)
            return VX_LOGFILE_NOT_OPEN;
        const int rc = flush(ctx, e);
        unlink_entry(ctx, e);
        return rc;
    });
}

int DB_log_get_by_fdes(DB_CONTEXT* ctx, int32_t descriptor, LOGFILE* out)
{
    int code = db_log_check_started(ctx);
    if (code != 0)
        return code;
    DB_LOG_ENTRY* e = descriptor != 0 ? find(ctx, descriptor) : nullptr;
    if (e == nullptr)
        return VX_LOGFILE_NOT_OPEN;
    if (out == nullptr)
        return VX_INVALID_PARAM_VALUE;
    *out = e->logfile;
    return 0;
}

int DB_log_add_id_list(DB_CONTEXT* ctx, int32_t descriptor, const int32_t* ids, int32_t count)
{
    return change_ids(ctx, descriptor, ids, count, false);
}

int DB_log_delete_id_list(DB_CONTEXT* ctx, int32_t descriptor, const int32_t* ids,
                          int32_t count)
{
    return change_ids(ctx, descriptor, ids, count, true);
}

int DB_log_batches_written(DB_CONTEXT* ctx)
{
    return ctx != nullptr ? *db_log_open_slots(ctx).batches_written : 0;
}

int DB_log_get_id_list(DB_CONTEXT* ctx, int32_t descriptor, int32_t maximum, int32_t* ids,
                       int32_t* count)
{
    int code = db_log_check_started(ctx);
    if (code != 0)
        return code;
    if (ids == nullptr || count == nullptr || maximum <= 0)
        return VX_INVALID_PARAM_VALUE;
    return db_memory_guard([&]() -> int {
        DB_LOG_ENTRY* e = nullptr;
        int rc = check_ids_call(ctx, descriptor, false, &e);
        if (rc != 0)
            return rc;
        *count = 0;
        if (e->last_result != 0)
            return e->last_result;
        if (e->reader == nullptr) {
            rc = start_reading(ctx, e);
            if (rc != 0) {
                e->last_result = rc;
                release_reader(e);
                return rc;
            }
        }
        int32_t n = 0;
        rc = 0;
        while (n < maximum && rc == 0) {
            e->reader->m_GetInt(1, nullptr, &ids[n++]);
            rc = e->reader->m_Fetch();
        }
        *count = n;
        e->last_result = rc;
        if (rc != 0)
            release_reader(e);
        return rc;
    });
}

int db_log_add_query_rows(DB_CONTEXT* ctx, int32_t descriptor, const char* /*unused*/,
                          const char* from, const char* where)
{
    int code = db_log_check_started(ctx);
    if (code != 0)
        return code;
    return db_memory_guard([&]() -> int {
        DB_LOG_ENTRY* e = nullptr;
        int rc = check_ids_call(ctx, descriptor, true, &e);
        if (rc != 0)
            return rc;
        const LOGFILE& lf = e->logfile;
        const char* column = (lf.flags & kFeatureIds) != 0 ? lf.spatial_column
                                                             : lf.registration.rowid_column;
        if (DB_check_identifier(ctx, column) != 0)
            return VX_INVALID_IDENTIFIER;
        const std::string data_id = std::to_string(lf.logfile_data_id);
        std::string sql = "INSERT INTO " + data_table(e->owner) +
                          " (logfile_data_id, zyl_row_id) SELECT DISTINCT " + data_id + ", ";
        if (from != nullptr && from[0] != '\0')
            sql += std::string(lf.table_name) + "." + column + " FROM " + from;
        else
            sql += std::string(column) + " FROM " + lf.table_name;
        if (where != nullptr && where[0] != '\0')
            sql += std::string(" WHERE ") + where;
        sql += " ON CONFLICT DO NOTHING";
        rc = db_log_run(ctx, sql);
        return rc == VX_NO_PERMISSIONS ? VX_NO_LOGFILE_ACCESS : rc;
    });
}
