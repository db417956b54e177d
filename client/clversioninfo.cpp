/*
 * client/clversioninfo.cpp
 *    The version-information object VX_VERSIONINFO: life cycle and accessors over the local
 *    VERSION record.
 *
 * INTERFACE ROUTINES
 *    VX_versioninfo_create, VX_versioninfo_free, VX_versioninfo_duplicate,
 *    VX_versioninfo_get_... / _set_... (see vx_version.h), VX_version_free_info_list,
 *    VX_version_free_locks, clversioninfo_initialize, clversioninfo_is_live,
 *    clversioninfo_restamp
 *
 * NOTES
 *    Checks in one order: an open connection (-5), a live handle (-180), the pointers (-65) and
 *    values. A failed setter leaves the record unchanged. Access lives in the two low bits of
 *    status (1 public, 2 protected, neither private); the other bits are kept.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "client/clnt.h"
#include "client/clversion.h"
#include "comm/buffer_alloc.h"
#include "comm/reentrant.h"
#include "vx_codes.h"

namespace {

constexpr char kLiveTag[4] = {'V', 'e', 'R', '\0'};
constexpr char kFreedTag[4] = {'r', 'E', 'v', '\0'};
constexpr uint32_t kPublic = 1;
constexpr uint32_t kProtected = 2;
constexpr size_t kNameMax = 62;          /* a name of the set function */
constexpr size_t kQualifiedMax = 96;
constexpr size_t kPlainNameMax = 63;
constexpr size_t kOwnerMax = 31;

int32_t check(const VERSION* v)
{
    const int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    return clversioninfo_is_live(v) ? 0 : VX_VERSIONINFO_NOT_INIT;
}

int32_t check_out(const VERSION* v, const void* out)
{
    const int32_t rc = check(v);
    if (rc != 0)
        return rc;
    return out == nullptr ? VX_INVALID_POINTER : 0;
}

template <size_t N>
void copy_field(char* out, const char (&field)[N])
{
    std::memcpy(out, field, N);
    out[N - 1] = '\0';
}

} // namespace

void clversioninfo_initialize(VERSION* version)
{
    std::memset(version, 0, sizeof *version);
    std::memcpy(version->tag, kLiveTag, sizeof kLiveTag);
    version->state_id = -1;
    version->status = kPublic;
}

bool clversioninfo_is_live(const VERSION* version)
{
    return version != nullptr && std::memcmp(version->tag, kLiveTag, sizeof kLiveTag) == 0;
}

void clversioninfo_restamp(VERSION* version)
{
    std::memcpy(version->tag, kLiveTag, sizeof kLiveTag);
}

int32_t zyl_impl_versioninfo_create(VX_VERSIONINFO* version)
{
    const int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    if (version == nullptr)
        return VX_INVALID_POINTER;
    auto* v = static_cast<VERSION*>(std::malloc(sizeof(VERSION)));
    if (v == nullptr)
        return VX_OUT_OF_SVMEM;
    clversioninfo_initialize(v);
    *version = v;
    return 0;
}

void zyl_impl_versioninfo_free(VX_VERSIONINFO version)
{
    if (version == nullptr)
        return;
    std::memcpy(version->tag, kFreedTag, sizeof kFreedTag);
    std::free(version);
}

int32_t zyl_impl_versioninfo_duplicate(VX_VERSIONINFO src_version, VX_VERSIONINFO tgt_version)
{
    int32_t rc = check(src_version);
    if (rc == 0 && !clversioninfo_is_live(tgt_version))
        rc = VX_VERSIONINFO_NOT_INIT;
    if (rc == 0 && src_version != tgt_version)
        *tgt_version = *src_version;
    return rc;
}

int32_t zyl_impl_versioninfo_get_name(VX_VERSIONINFO version, char* name)
{
    const int32_t rc = check_out(version, name);
    if (rc == 0)
        std::snprintf(name, kQualifiedMax + 1, "%.*s.%.*s", static_cast<int>(kOwnerMax),
                      version->owner, static_cast<int>(kPlainNameMax), version->name);
    return rc;
}

int32_t zyl_impl_versioninfo_set_name(VX_VERSIONINFO version, const char* name)
{
    const int32_t rc = check_out(version, name);
    if (rc != 0)
        return rc;
    const size_t n = strnlen(name, kNameMax + 1);
    if (n == 0 || n > kNameMax || std::strchr(name, '.') != nullptr)
        return VX_INVALID_PARAM_VALUE;
    std::memcpy(version->name, name, n + 1);
    return 0;
}

int32_t zyl_impl_versioninfo_get_description(VX_VERSIONINFO version, char* description)
{
    const int32_t rc = check_out(version, description);
    if (rc == 0)
        copy_field(description, version->description);
    return rc;
}

int32_t zyl_impl_versioninfo_set_description(VX_VERSIONINFO version, const char* description)
{
    const int32_t rc = check(version);
    if (rc != 0)
        return rc;
    const char* text = description != nullptr ? description : "";
    const size_t n = strnlen(text, sizeof version->description);
    if (n >= sizeof version->description)
        return VX_INVALID_PARAM_VALUE;
    std::memcpy(version->description, text, n + 1);
    return 0;
}

int32_t zyl_impl_versioninfo_get_access(VX_VERSIONINFO version, int32_t* access)
{
    const int32_t rc = check_out(version, access);
    if (rc != 0)
        return rc;
    if ((version->status & kPublic) != 0)
        *access = VX_VERSION_ACCESS_PUBLIC;
    else if ((version->status & kProtected) != 0)
        *access = VX_VERSION_ACCESS_PROTECTED;
    else
        *access = VX_VERSION_ACCESS_PRIVATE;
    return 0;
}

int32_t zyl_impl_versioninfo_set_access(VX_VERSIONINFO version, int32_t access)
{
    const int32_t rc = check(version);
    if (rc != 0)
        return rc;
    uint32_t bits = 0;
    switch (access) {
    case VX_VERSION_ACCESS_PUBLIC: bits = kPublic; break;
    case VX_VERSION_ACCESS_PROTECTED: bits = kProtected; break;
    case VX_VERSION_ACCESS_PRIVATE: bits = 0; break;
    default: return VX_INVALID_PARAM_VALUE;
    }
    version->status = (version->status & ~(kPublic | kProtected)) | bits;
    return 0;
}

int32_t zyl_impl_versioninfo_get_id(VX_VERSIONINFO version, int32_t* version_id)
{
    const int32_t rc = check_out(version, version_id);
    if (rc == 0)
        *version_id = version->version_id;
    return rc;
}

int32_t zyl_impl_versioninfo_get_state_id(VX_VERSIONINFO version, int32_t* state_id)
{
    const int32_t rc = check_out(version, state_id);
    if (rc == 0)
        *state_id = version->state_id;
    return rc;
}

int32_t zyl_impl_versioninfo_set_state_id(VX_VERSIONINFO version, int32_t state_id)
{
    const int32_t rc = check(version);
    if (rc != 0)
        return rc;
    if (state_id < 0)
        return VX_INVALID_STATE_ID;
    version->state_id = state_id;
    return 0;
}

int32_t zyl_impl_versioninfo_get_parent_id(VX_VERSIONINFO version, int32_t* parent_id)
{
    const int32_t rc = check_out(version, parent_id);
    if (rc == 0)
        *parent_id = version->parent_version_id;
    return rc;
}

int32_t zyl_impl_versioninfo_get_parent_name(VX_VERSIONINFO version, char* parent_name)
{
    const int32_t rc = check_out(version, parent_name);
    if (rc != 0)
        return rc;
    if (version->parent_owner[0] == '\0')
        parent_name[0] = '\0';
    else
        std::snprintf(parent_name, kQualifiedMax + 1, "%.*s.%.*s", static_cast<int>(kOwnerMax),
                      version->parent_owner, static_cast<int>(kPlainNameMax),
                      version->parent_name);
    return 0;
}

int32_t zyl_impl_versioninfo_set_parent_name(VX_VERSIONINFO version, const char* parent_name)
{
    const int32_t rc = check_out(version, parent_name);
    if (rc != 0)
        return rc;
    const size_t n = strnlen(parent_name, kQualifiedMax + 1);
    if (n == 0 || n > kQualifiedMax)
        return VX_INVALID_PARAM_VALUE;
    const char* dot = std::strchr(parent_name, '.');
    const size_t owner_length = dot != nullptr ? static_cast<size_t>(dot - parent_name) : 0;
    const char* plain = dot != nullptr ? dot + 1 : parent_name;
    if ((dot != nullptr && (owner_length < 1 || owner_length > kOwnerMax)) ||
        std::strlen(plain) > kPlainNameMax)
        return VX_INVALID_PARAM_VALUE;
    std::memset(version->parent_owner, 0, sizeof version->parent_owner);
    std::memcpy(version->parent_owner, parent_name, owner_length);
    std::snprintf(version->parent_name, sizeof version->parent_name, "%s", plain);
    return 0;
}

int32_t zyl_impl_versioninfo_get_creation_time(VX_VERSIONINFO version, struct tm* created_time)
{
    const int32_t rc = check_out(version, created_time);
    if (rc != 0)
        return rc;
    const time_t t = static_cast<time_t>(version->creation_time);
    return VXS_localtime(&t, created_time) != nullptr ? 0 : VX_INVALID_PARAM_VALUE;
}

void zyl_impl_version_free_info_list(int32_t count, VX_VERSIONINFO* version_list)
{
    if (count <= 0 || version_list == nullptr)
        return;
    const uint32_t slots = static_cast<uint32_t>(count + (count & 1));
    VXS_buffer_free(version_list,
                    slots * static_cast<uint32_t>(sizeof(VERSION*) + sizeof(VERSION)));
}

void zyl_impl_version_free_locks(VX_VERSION_LOCK* lock_list, int32_t lock_count)
{
    if (lock_list != nullptr && lock_count >= 0)
        std::free(lock_list);
}
