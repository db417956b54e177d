/*
 * client/clversion.cpp
 *    The client's version commands: alter, move to another state, create, delete, rename, read
 *    by name and by id, the list of versions, and the version locks with their listing.
 *
 * INTERFACE ROUTINES
 *    VX_version_alter, VX_version_change_state, VX_version_create, VX_version_delete,
 *    VX_version_rename, VX_version_get_info, VX_version_get_info_by_id,
 *    VX_version_get_info_list, VX_version_lock, VX_version_free_lock, VX_version_get_locks
 *
 * NOTES
 *    Version names are checked before anything is sent: null -65, more than 96 characters
 *    -66. A record sent is a live VX_VERSIONINFO (-180) that VXS_verify_version accepts (-171
 *    empty name, -181 negative state). A list or lock list that cannot be allocated (-13) is
 *    still read from the channel through its typed list read, keeping nothing, so the next
 *    command finds the channel in step.
 */
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "client/clnt.h"
#include "client/clversion.h"
#include "comm/buffer_alloc.h"
#include "common/zylmisc.h"
#include "vx_codes.h"
#include "vx_signals.h"

namespace {

enum : int32_t {
    kVersionAlter = 99,
    kVersionChangeState = 100,
    kVersionCreate = 101,
    kVersionDelete = 102,
    kVersionRename = 103,
    kVersionGet = 104,
    kVersionGetList = 105,
    kVersionLock = 199,
    kVersionUnlock = 200,
    kVersionGetLocks = 201,
    kVersionGetById = 202,
};

constexpr size_t kQualifiedMax = 96;
constexpr int32_t kMaxListRecords = 1000000;

bool ok(int32_t write_result)
{
    return write_result == 0;
}

int32_t check_name(const char* name)
{
    if (name == nullptr)
        return VX_INVALID_POINTER;
    return strnlen(name, kQualifiedMax + 1) > kQualifiedMax ? VX_INVALID_PARAM_VALUE : 0;
}

int32_t check_record(const VERSION* v)
{
    return clversioninfo_is_live(v) ? VXS_verify_version(v) : VX_VERSIONINFO_NOT_INIT;
}

int32_t list_read_code(int32_t r)
{
    if (r == VXS_OUT_OF_MEMORY)
        return VX_OUT_OF_CLMEM;
    return r == 0 ? 0 : VX_NETWORK_IO_ERROR;
}

// The version of a reply (after its code 0) into the caller's record.
int32_t read_version(VX_CONNECTION c, int32_t rc, VERSION* out)
{
    if (rc != 0)
        return rc;
    VERSION got;
    clversioninfo_initialize(&got);
    if (CH_read_version(c->channel, &got) != 0)
        return VX_NETWORK_IO_ERROR;
    clversioninfo_restamp(&got);
    *out = got;
    return 0;
}

// Reads n records of a list past through its typed list read (into scratch records).
template <class Record, class Read>
int32_t drain_list(CHANLSYS* ch, int32_t n, Read read)
{
    std::vector<Record> scratch;
    try {
        scratch.assign(static_cast<size_t>(n), Record{});
    } catch (const std::bad_alloc&) {
        return VX_NETWORK_IO_ERROR;
    }
    int32_t listed = 0;
    return read(ch, scratch.data(), n, &listed) == 0 && listed == n ? VX_OUT_OF_CLMEM
                                                                    : VX_NETWORK_IO_ERROR;
}

int32_t read_count(CHANLSYS* ch, int32_t* n)
{
    return CH_read_long(ch, n) != 0 || *n > kMaxListRecords ? VX_NETWORK_IO_ERROR : 0;
}

int32_t read_version_list(CHANLSYS* ch, VX_VERSIONINFO** list, int32_t* count)
{
    int32_t n = 0;
    if (read_count(ch, &n) != 0)
        return VX_NETWORK_IO_ERROR;
    if (n <= 0)
        return 0;
    const uint32_t slots = static_cast<uint32_t>(n + (n & 1));
    const uint32_t size = slots * static_cast<uint32_t>(sizeof(VERSION*) + sizeof(VERSION));
    void* block = clversion_list_alloc(size);
    if (block == nullptr)
        return drain_list<VERSION>(ch, n, CH_read_version_list);
    auto* handles = static_cast<VERSION**>(block);
    auto* records = reinterpret_cast<VERSION*>(handles + slots);
    for (uint32_t i = 0; i < slots; ++i) {
        clversioninfo_initialize(&records[i]);
        handles[i] = &records[i];
    }
    int32_t listed = 0;
    int32_t rc = list_read_code(CH_read_version_list(ch, records, n, &listed));
    if (rc == 0 && listed != n)
        rc = VX_NETWORK_IO_ERROR;
    if (rc != 0) {
        VXS_buffer_free(block, size);
        return rc;
    }
    for (int32_t i = 0; i < n; ++i)
        clversioninfo_restamp(&records[i]);
    *list = handles;
    *count = n;
    return 0;
}

int32_t read_lock_list(CHANLSYS* ch, int32_t* num_locks, VX_VERSION_LOCK** locks)
{
    int32_t n = 0;
    if (read_count(ch, &n) != 0)
        return VX_NETWORK_IO_ERROR;
    if (n <= 0)
        return 0;
    const size_t bytes = static_cast<size_t>(n) * sizeof(VX_VERSION_LOCK);
    auto* entries = static_cast<VX_VERSION_LOCK*>(
        clversion_alloc_allowed() ? std::malloc(bytes) : nullptr);
    if (entries == nullptr)
        return drain_list<VX_VERSION_LOCK>(ch, n, CH_read_vx_version_lock_list);
    int32_t listed = 0;
    int32_t rc = list_read_code(CH_read_vx_version_lock_list(ch, entries, n, &listed));
    if (rc == 0 && listed != n)
        rc = VX_NETWORK_IO_ERROR;
    if (rc != 0) {
        std::free(entries);
        return rc;
    }
    *locks = entries;
    *num_locks = n;
    return 0;
}

// A command whose only argument is a version name.
int32_t name_command(VX_CONNECTION c, int32_t code, const char* name)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if ((rc = check_name(name)) == 0)
        rc = clnt_exchange(c, code, [&](CHANLSYS* ch) { return ok(CH_write_string(ch, name)); });
    return VXS_connection_return(c, rc);
}

} // namespace

int32_t zyl_impl_version_alter(VX_CONNECTION c, VX_VERSIONINFO version)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if ((rc = check_record(version)) == 0)
        rc = clnt_exchange(c, kVersionAlter,
                           [&](CHANLSYS* ch) { return ok(CH_write_version(ch, version)); });
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_version_change_state(VX_CONNECTION c, VX_VERSIONINFO version, int32_t new_state_id)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if ((rc = check_record(version)) == 0 && new_state_id < 0)
        rc = VX_INVALID_STATE_ID;
    if (rc == 0)
        rc = clnt_exchange(c, kVersionChangeState, [&](CHANLSYS* ch) {
            return ok(CH_write_version(ch, version)) && ok(CH_write_long(ch, new_state_id));
        });
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_version_create(VX_CONNECTION c, VX_VERSIONINFO version, int16_t unique_name,
                          VX_VERSIONINFO result_version)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if ((rc = check_record(version)) == 0 && !clversioninfo_is_live(result_version))
        rc = VX_VERSIONINFO_NOT_INIT;
    if (rc == 0)
        rc = read_version(c, clnt_exchange(c, kVersionCreate, [&](CHANLSYS* ch) {
                              return ok(CH_write_version(ch, version)) &&
                                     ok(CH_write_short(ch, unique_name));
                          }),
                          result_version);
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_version_delete(VX_CONNECTION c, const char* version)
{
    return name_command(c, kVersionDelete, version);
}

int32_t zyl_impl_version_free_lock(VX_CONNECTION c, const char* version)
{
    return name_command(c, kVersionUnlock, version);
}

int32_t zyl_impl_version_rename(VX_CONNECTION c, const char* old_name, const char* new_name)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if ((rc = check_name(old_name)) == 0)
        rc = check_name(new_name);
    if (rc == 0)
        rc = clnt_exchange(c, kVersionRename, [&](CHANLSYS* ch) {
            return ok(CH_write_string(ch, old_name)) && ok(CH_write_string(ch, new_name));
        });
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_version_get_info(VX_CONNECTION c, const char* name, VX_VERSIONINFO version)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if (!clversioninfo_is_live(version))
        rc = VX_VERSIONINFO_NOT_INIT;
    else if ((rc = check_name(name)) == 0)
        rc = read_version(c, clnt_exchange(c, kVersionGet, [&](CHANLSYS* ch) {
                              return ok(CH_write_string(ch, name));
                          }),
                          version);
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_version_get_info_by_id(VX_CONNECTION c, int32_t version_id, VX_VERSIONINFO version)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if (version_id <= 0)
        rc = VX_INVALID_VERSION_ID;
    else if (!clversioninfo_is_live(version))
        rc = VX_VERSIONINFO_NOT_INIT;
    else
        rc = read_version(c, clnt_exchange(c, kVersionGetById, [&](CHANLSYS* ch) {
                              return ok(CH_write_long(ch, version_id));
                          }),
                          version);
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_version_get_info_list(VX_CONNECTION c, const char* where_clause,
                                 VX_VERSIONINFO** version_list, int32_t* count)
{
    int32_t rc = clnt_call_begin(c, version_list != nullptr && count != nullptr);
    if (rc != 0)
        return rc;
    *version_list = nullptr;
    *count = 0;
    rc = clnt_exchange(c, kVersionGetList, [&](CHANLSYS* ch) {
        return ok(CH_write_dynamic_string(ch, where_clause));
    });
    if (rc == 0)
        rc = read_version_list(c->channel, version_list, count);
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_version_lock(VX_CONNECTION c, const char* version, int16_t lock_mode)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if ((rc = check_name(version)) == 0 && lock_mode != VX_VERSION_SHARED_LOCK &&
        lock_mode != VX_VERSION_EXCLUSIVE_LOCK)
        rc = VX_INVALID_PARAM_VALUE;
    if (rc == 0)
        rc = clnt_exchange(c, kVersionLock, [&](CHANLSYS* ch) {
            return ok(CH_write_string(ch, version)) && ok(CH_write_short(ch, lock_mode));
        });
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_version_get_locks(VX_CONNECTION c, const char* version, int32_t* num_locks,
                             VX_VERSION_LOCK** locks)
{
    int32_t rc = clnt_call_begin(c, num_locks != nullptr && locks != nullptr);
    if (rc != 0)
        return rc;
    *num_locks = 0;
    *locks = nullptr;
    if ((rc = check_name(version)) == 0)
        rc = clnt_exchange(c, kVersionGetLocks,
                           [&](CHANLSYS* ch) { return ok(CH_write_string(ch, version)); });
    if (rc == 0)
        rc = read_lock_list(c->channel, num_locks, locks);
    return VXS_connection_return(c, rc);
}
