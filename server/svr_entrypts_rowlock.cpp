/*
 * server/svr_entrypts_rowlock.cpp
 *    Entry points of the row-lock commands 160 to 164 (workers in svr_rowlock.cpp).
 *
 * INTERFACE ROUTINES
 *    SV_rowlock_add, SV_rowlock_remove, SV_rowlock_get, SV_rowlock_get_by_user,
 *    SV_rowlock_set_stream
 *
 * NOTES
 *    A count of row ids below 1 is answered -66 after the arguments are read. A reply of the
 *    lock list carries the count, the ids and, for command 162, one user name per id.
 */
#include <cstdlib>

#include "server/svr_args.h"
#include "server/svr_buf.h"
#include "server/svr_entrypts.h"
#include "server/svr_rowlock.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kTableName = 260;
constexpr int32_t kUserName = 64;

// Commands 160 and 161: the table, the ids and the state; on a failure the row id it names.
int32_t lock_ids_command(SVR_CONNECTION* conn, bool adding)
{
    char table[kTableName];
    int32_t count = 0, state_id = 0;
    int32_t* ids = nullptr;
    SvrArgReader in{conn};
    in.read_string(table, kTableName);
    in.read_long(&count);
    in.read_fid_array(count, &ids);
    in.read_long(&state_id);
    if (const int32_t rc = in.finish()) {
        std::free(ids);
        return rc;
    }
    int32_t failed = 0;
    int32_t rc = VX_INVALID_PARAM_VALUE;
    if (count >= 1)
        rc = adding ? S_rowlock_add(conn, table, &count, ids, state_id, &failed)
                    : S_rowlock_remove(conn, table, count, ids, state_id, &failed);
    std::free(ids);
    if (S_write_return_code(conn, rc) != 0 ||
        (rc != 0 && CH_write_long(conn->channel, failed) != 0))
        return VX_NETWORK_IO_ERROR;
    return rc;
}

// Commands 162 and 163: every user's locks with their names, or one user's ids.
int32_t lock_list_command(SVR_CONNECTION* conn, bool by_user)
{
    char table[kTableName];
    char user[kUserName] = "";
    SvrArgReader in{conn};
    in.read_string(table, kTableName);
    if (by_user)
        in.read_string(user, kUserName);
    if (const int32_t rc = in.finish())
        return rc;
    int32_t count = 0, multiversion = 0;
    int32_t* ids = nullptr;
    char** names = nullptr;
    const int32_t rc = S_rowlock_get(conn, table, user, &count, &ids, &names, &multiversion);
    CHANLSYS* ch = conn->channel;
    bool sent = S_write_return_code(conn, rc) == 0;
    if (sent && rc == 0) {
        sent = CH_write_long(ch, count) == 0 &&
               (count <= 0 || CH_write_fid_array(ch, ids, count) == 0);
        for (int32_t i = 0; sent && !by_user && i < count; ++i)
            sent = CH_write_dynamic_string(ch, names != nullptr ? names[i] : "") == 0;
    }
    S_rowlock_free_list(ids, names);
    return sent ? rc : VX_NETWORK_IO_ERROR;
}

}  // namespace

int32_t SV_rowlock_add(SVR_CONNECTION* conn) { return lock_ids_command(conn, true); }

int32_t SV_rowlock_remove(SVR_CONNECTION* conn) { return lock_ids_command(conn, false); }

int32_t SV_rowlock_get(SVR_CONNECTION* conn) { return lock_list_command(conn, false); }

int32_t SV_rowlock_get_by_user(SVR_CONNECTION* conn) { return lock_list_command(conn, true); }

int32_t SV_rowlock_set_stream(SVR_CONNECTION* conn)
{
    int32_t id = 0, mask = 0;
    SvrArgReader in{conn};
    in.read_long(&id);
    SVR_STREAM* stream = nullptr;
    const int32_t found = in.ok() ? S_stream_find(id, conn, &stream) : 0;
    if (stream != nullptr)
        S_stream_clear_error(stream);
    in.read_long(&mask);
    if (const int32_t rc = in.finish())
        return rc;
    int32_t rc = found;
    if (conn->read_only)
        rc = conn->read_only_code;
    else if (rc == 0)
        rc = S_rowlock_set_stream(stream, mask);
    return S_write_return_code(conn, rc) == 0 ? rc : VX_NETWORK_IO_ERROR;
}
