/*
 * client/clrowlock.cpp
 *    The client's row-lock commands: locks of a registered table's rows added, removed and
 *    listed, and a stream's row-locking flags.
 *
 * INTERFACE ROUTINES
 *    VX_table_add_rowlocks, VX_table_remove_rowlocks, VX_table_get_rowlocks,
 *    VX_table_get_rowlocks_by_user, VX_table_free_rowlocks_list, VX_stream_set_rowlocking
 *
 * NOTES
 *    Each command validates and locks the connection (or stream), clears its error, checks
 *    its arguments before anything is sent, sends the code and the arguments, reads the
 *    reply and returns through VXS_connection_return or VXS_stream_return. A failed channel
 *    read or write is -10. Counts from the server are bounded before anything is allocated;
 *    a list that cannot be read whole hands nothing out.
 */
#include <cstdlib>
#include <cstring>

#include "client/clnt.h"
#include "client/clstream.h"
#include "comm/chanl_io.h"
#include "vx_codes.h"
#include "vx_rowlock.h"
#include "vx_signals.h"

namespace {

enum : int32_t {
    kRowLockAdd = 160,
    kRowLockRemove = 161,
    kRowLockGet = 162,
    kRowLockGetByUser = 163,
    kRowLockSetStream = 164,
};

constexpr size_t kTableLimit = 260;  /* the server's room for a table name */
constexpr size_t kUserLimit = 64;    /* and for a user name */
constexpr int32_t kMaxLocks = 1 << 22;
constexpr int32_t kAllActions = 0x1ff;

bool ok(int32_t rc) { return rc == 0; }

// The checks of a name argument: null -65; empty or too long for the server -66.
int32_t name_check(const char* name, size_t limit)
{
    if (name == nullptr)
        return VX_INVALID_POINTER;
    return name[0] == '\0' || std::strlen(name) >= limit ? VX_INVALID_PARAM_VALUE : 0;
}

// Commands 160 and 161: the ids sent, the failed row id read after a nonzero code.
int32_t lock_ids(VX_CONNECTION c, int32_t code, const char* table, int32_t num_locks,
                 const int32_t* ids, int32_t state_id, int32_t* failed)
{
    CHANLSYS* ch = c->channel;
    int32_t rc = VXS_srvr_command(ch, code);
    if (rc != 0)
        return rc;
    if (!ok(CH_write_string(ch, table)) || !ok(CH_write_long(ch, num_locks)) ||
        !ok(CH_write_fid_array(ch, ids, num_locks)) || !ok(CH_write_long(ch, state_id)))
        return VX_NETWORK_IO_ERROR;
    rc = clnt_read_code(ch);
    if (rc != 0 && rc != VX_NETWORK_IO_ERROR && CH_read_long(ch, failed) != 0)
        return VX_NETWORK_IO_ERROR;
    return rc;
}

int32_t lock_ids_call(VX_CONNECTION c, int32_t code, const char* table, int32_t num_locks,
                      const int32_t* ids, int32_t state_id, int32_t* failed)
{
    int32_t rc = clnt_call_begin(c, failed != nullptr);
    if (rc != 0)
        return rc;
    *failed = 0;
    rc = name_check(table, kTableLimit);
    if (rc == 0 && num_locks < 1)
        rc = VX_INVALID_PARAM_VALUE;
    if (rc == 0 && ids == nullptr)
        rc = VX_INVALID_POINTER;
    if (rc == 0)
        rc = lock_ids(c, code, table, num_locks, ids, state_id, failed);
    return VXS_connection_return(c, rc);
}

// The count and ids of a list reply; *ids null for a count of 0.
int32_t read_ids(CHANLSYS* ch, int32_t* count, int32_t** ids)
{
    int32_t n = 0;
    if (CH_read_long(ch, &n) != 0 || n < 0 || n > kMaxLocks)
        return VX_NETWORK_IO_ERROR;
    if (n == 0)
        return 0;
    auto* list = static_cast<int32_t*>(std::malloc(static_cast<size_t>(n) * sizeof(int32_t)));
    if (list == nullptr)
        return VX_OUT_OF_CLMEM;
    if (CH_read_fid_array(ch, list, n) != 0) {
        std::free(list);
        return VX_NETWORK_IO_ERROR;
    }
    *count = n;
    *ids = list;
    return 0;
}

// n names into one block: n pointers, then their slots; a longer name is cut to its slot.
int32_t read_names(CHANLSYS* ch, int32_t n, char*** names)
{
    const size_t slot = VX_ROWLOCK_USER_SIZE;
    auto* block = static_cast<char**>(std::malloc(static_cast<size_t>(n) * (sizeof(char*) + slot)));
    if (block == nullptr)
        return VX_OUT_OF_CLMEM;
    char* slots = reinterpret_cast<char*>(block + n);
    for (int32_t i = 0; i < n; ++i) {
        char* name = nullptr;
        const int32_t rc = CH_read_dynamic_string(ch, &name);
        if (rc != 0) {
            std::free(block);
            return rc == VXS_OUT_OF_MEMORY ? VX_OUT_OF_CLMEM : VX_NETWORK_IO_ERROR;
        }
        block[i] = slots + static_cast<size_t>(i) * slot;
        std::strncpy(block[i], name != nullptr ? name : "", slot - 1);
        block[i][slot - 1] = '\0';
        std::free(name);
    }
    *names = block;
    return 0;
}

// The reply of commands 162 (with names) and 163 after its code.
int32_t read_lock_list(CHANLSYS* ch, bool with_names, int32_t* count, int32_t** ids,
                       char*** names)
{
    int32_t n = 0;
    int32_t* list = nullptr;
    int32_t rc = read_ids(ch, &n, &list);
    if (rc != 0 || n == 0)
        return rc;
    if (with_names && (rc = read_names(ch, n, names)) != 0) {
        std::free(list);
        return rc;
    }
    *count = n;
    *ids = list;
    return 0;
}

// The mask rules of a stream's row-locking flags: 0, -66 or -241.
int32_t check_actions(int32_t a)
{
    if ((a & ~kAllActions) != 0 || (a & kAllActions) == 0)
        return VX_INVALID_PARAM_VALUE;
    auto has = [a](int32_t bits) { return (a & bits) != 0; };
    if ((has(0x001) && has(0x008)) || (has(0x004) && has(0x010)) ||
        (has(0x040) && has(0x001 | 0x008)) || (has(0x001) && has(0x020) && !has(0x040 | 0x080)) ||
        (has(0x008) && has(0x080) && !has(0x020 | 0x040)))
        return VX_ROWLOCK_MASK_CONFLICT;
    if (has(0x100) && !has(0x001 | 0x008))
        return VX_INVALID_PARAM_VALUE;
    return 0;
}

}  // namespace

int32_t zyl_impl_table_add_rowlocks(VX_CONNECTION c, const char* table, int32_t num_locks,
                              const int32_t* row_ID, int32_t state_ID, int32_t* failed_rowID)
{
    return lock_ids_call(c, kRowLockAdd, table, num_locks, row_ID, state_ID, failed_rowID);
}

int32_t zyl_impl_table_remove_rowlocks(VX_CONNECTION c, const char* table, int32_t num_locks,
                                 const int32_t* row_ID, int32_t state_ID, int32_t* failed_rowID)
{
    return lock_ids_call(c, kRowLockRemove, table, num_locks, row_ID, state_ID, failed_rowID);
}

int32_t zyl_impl_table_get_rowlocks(VX_CONNECTION c, const char* table, int32_t* num_locks,
                              int32_t** row_id, char*** user_name)
{
    int32_t rc = clnt_call_begin(c, num_locks != nullptr && row_id != nullptr &&
                                        user_name != nullptr);
    if (rc != 0)
        return rc;
    *num_locks = 0;
    *row_id = nullptr;
    *user_name = nullptr;
    if ((rc = name_check(table, kTableLimit)) == 0)
        rc = VXS_srvr_command(c->channel, kRowLockGet);
    if (rc == 0)
        rc = ok(CH_write_string(c->channel, table)) ? clnt_read_code(c->channel)
                                                    : VX_NETWORK_IO_ERROR;
    if (rc == 0)
        rc = read_lock_list(c->channel, true, num_locks, row_id, user_name);
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_table_get_rowlocks_by_user(VX_CONNECTION c, const char* table, const char* user_name,
                                      int32_t* num_locks, int32_t** row_id)
{
    int32_t rc = clnt_call_begin(c, num_locks != nullptr && row_id != nullptr);
    if (rc != 0)
        return rc;
    *num_locks = 0;
    *row_id = nullptr;
    if ((rc = name_check(table, kTableLimit)) == 0 && (rc = name_check(user_name, kUserLimit)) == 0)
        rc = VXS_srvr_command(c->channel, kRowLockGetByUser);
    if (rc == 0)
        rc = ok(CH_write_string(c->channel, table)) && ok(CH_write_string(c->channel, user_name))
                 ? clnt_read_code(c->channel)
                 : VX_NETWORK_IO_ERROR;
    if (rc == 0)
        rc = read_lock_list(c->channel, false, num_locks, row_id, nullptr);
    return VXS_connection_return(c, rc);
}

void zyl_impl_table_free_rowlocks_list(int32_t num_locks, int32_t* row_id, char** user_name)
{
    if (num_locks <= 0)
        return;
    std::free(row_id);
    std::free(user_name);
}

int32_t zyl_impl_stream_set_rowlocking(VX_STREAM s, int32_t rowlock_actions)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if (s->status != STREAM_INACTIVE)
        rc = VX_OUT_OF_SEQUENCE;
    if (rc == 0)
        rc = check_actions(rowlock_actions);
    CHANLSYS* ch = s->connection->channel;
    if (rc == 0)
        rc = VXS_srvr_command(ch, kRowLockSetStream);
    if (rc == 0)
        rc = ok(CH_write_long(ch, s->id)) && ok(CH_write_long(ch, rowlock_actions))
                 ? clnt_read_code(ch)
                 : VX_NETWORK_IO_ERROR;
    if (rc == 0)
        s->rowlocking = (rowlock_actions & VX_ROWLOCK_LOCK_ONLY) != 0 ? 1 : 0;
    return VXS_stream_return(s, rc);
}
