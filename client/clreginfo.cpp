/*
 * client/clreginfo.cpp
 *    The registration-information object VX_REGINFO: life cycle, accessors and flag tests over
 *    the local REGISTRATION record.
 *
 * INTERFACE ROUTINES
 *    VX_reginfo_create, VX_reginfo_free, VX_reginfo_duplicate, clreginfo_initialize,
 *    clreginfo_is_live, clreginfo_restamp, VX_reginfo_get_... / _set_... / _is_... / _has_... /
 *    VX_reginfo_allow_rowlocks (see vx_registration.h)
 *
 * NOTES
 *    The checks run in one order: an open connection (-5), a live handle (-189), then the
 *    pointers (-65) and values. A failed setter leaves the record unchanged.
 */
#include "client/clreginfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "client/clnt.h"
#include "comm/reentrant.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr char kLiveTag[4] = {'R', 'e', 'G', '\0'};
constexpr char kFreedTag[4] = {'g', 'E', 'r', '\0'};
constexpr int32_t kRowIdBits = VX_REG_ROWID_COLUMN | VX_REG_ZYL_ROWIDS;
constexpr int32_t kProtectionBits = VX_REG_DEFINITION_PROTECTED | VX_REG_DATA_PROTECTED;

int32_t check(const REGISTRATION* r)
{
    const int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    return clreginfo_is_live(r) ? 0 : VX_REGINFO_NOT_INIT;
}

int32_t check_out(const REGISTRATION* r, const void* out)
{
    const int32_t rc = check(r);
    if (rc != 0)
        return rc;
    return out == nullptr ? VX_INVALID_POINTER : 0;
}

// A string of spaces only (the empty string too).
bool blank_only(const char* s)
{
    return std::strspn(s, " ") == std::strlen(s);
}

int32_t flag(const REGISTRATION* r, int32_t bit)
{
    return clreginfo_is_live(r) ? (r->object_flags & bit) : 0;
}

int32_t set_flag(REGISTRATION* r, int32_t bit, int32_t value)
{
    const int32_t rc = check(r);
    if (rc != 0)
        return rc;
    r->object_flags = value != 0 ? (r->object_flags | bit) : (r->object_flags & ~bit);
    return 0;
}

// A text field into the caller's buffer of the field's width.
template <size_t N>
int32_t get_text(const REGISTRATION* r, char (REGISTRATION::*field)[N], char* out)
{
    const int32_t rc = check_out(r, out);
    if (rc != 0)
        return rc;
    std::memcpy(out, r->*field, N);
    out[N - 1] = '\0';
    return 0;
}

template <size_t N>
void store_text(char (&field)[N], const char* text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text, strnlen(text, N - 1));
}

int32_t get_value(const REGISTRATION* r, int32_t REGISTRATION::*field, int32_t* out)
{
    const int32_t rc = check_out(r, out);
    if (rc == 0)
        *out = r->*field;
    return rc;
}

} // namespace

void clreginfo_initialize(REGISTRATION* r)
{
    std::memset(r, 0, sizeof *r);
    std::memcpy(r->tag, kLiveTag, sizeof kLiveTag);
    r->minimum_id = 1;
}

bool clreginfo_is_live(const REGISTRATION* r)
{
    return r != nullptr && std::memcmp(r->tag, kLiveTag, sizeof kLiveTag) == 0;
}

void clreginfo_restamp(REGISTRATION* r)
{
    std::memcpy(r->tag, kLiveTag, sizeof kLiveTag);
}

int32_t zyl_impl_reginfo_create(VX_REGINFO* registration)
{
    const int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    if (registration == nullptr)
        return VX_INVALID_POINTER;
    auto* r = static_cast<REGISTRATION*>(std::malloc(sizeof(REGISTRATION)));
    if (r == nullptr)
        return VX_OUT_OF_SVMEM;
    clreginfo_initialize(r);
    *registration = r;
    return 0;
}

void zyl_impl_reginfo_free(VX_REGINFO registration)
{
    if (registration == nullptr)
        return;
    std::memcpy(registration->tag, kFreedTag, sizeof kFreedTag);
    std::free(registration);
}

int32_t zyl_impl_reginfo_duplicate(VX_REGINFO src_reginfo, VX_REGINFO tgt_reginfo)
{
    const int32_t rc = check(src_reginfo);
    if (rc != 0)
        return rc;
    if (!clreginfo_is_live(tgt_reginfo))
        return VX_REGINFO_NOT_INIT;
    if (src_reginfo != tgt_reginfo)
        *tgt_reginfo = *src_reginfo;
    return 0;
}

/* ---- getters ---- */

int32_t zyl_impl_reginfo_get_id(VX_REGINFO r, int32_t* reg_id)
{
    return get_value(r, &REGISTRATION::registration_id, reg_id);
}

int32_t zyl_impl_reginfo_get_access(VX_REGINFO r, int32_t* privileges)
{
    return get_value(r, &REGISTRATION::privileges, privileges);
}

int32_t zyl_impl_reginfo_get_description(VX_REGINFO r, char* description)
{
    return get_text(r, &REGISTRATION::description, description);
}

int32_t zyl_impl_reginfo_get_creation_keyword(VX_REGINFO r, char* config_keyword)
{
    return get_text(r, &REGISTRATION::config_keyword, config_keyword);
}

int32_t zyl_impl_reginfo_get_mv_view_name(VX_REGINFO r, char* mv_view_name)
{
    return get_text(r, &REGISTRATION::imv_view_name, mv_view_name);
}

int32_t zyl_impl_reginfo_get_minimum_id(VX_REGINFO r, int32_t* minimum_id)
{
    const int32_t rc = get_value(r, &REGISTRATION::minimum_id, minimum_id);
    if (rc == 0 && (r->object_flags & VX_REG_ZYL_ROWIDS) == 0)
        *minimum_id = 0;
    return rc;
}

int32_t zyl_impl_reginfo_get_reg_date(VX_REGINFO r, struct tm* reg_date)
{
    const int32_t rc = check_out(r, reg_date);
    if (rc != 0)
        return rc;
    const time_t t = r->registration_date;
    if (VXS_localtime(&t, reg_date) == nullptr)
        std::memset(reg_date, 0, sizeof *reg_date);
    return 0;
}

int32_t zyl_impl_reginfo_get_rowid_allocation(VX_REGINFO r, int32_t* method)
{
    const int32_t rc = check_out(r, method);
    if (rc != 0)
        return rc;
    if ((r->object_flags & VX_REG_ZYL_ROWIDS) == 0)
        return VX_NO_ZYL_ROW_ID_COLUMN;
    *method = (r->object_flags & VX_REG_ALLOCATION_SINGLE) != 0
                  ? VX_REGISTRATION_ROWID_ALLOCATION_SINGLE
                  : VX_REGISTRATION_ROWID_ALLOCATION_MANY;
    return 0;
}

int32_t zyl_impl_reginfo_get_rowid_column(VX_REGINFO r, char* rowid_column, int32_t* type)
{
    int32_t rc = check_out(r, rowid_column);
    if (rc == 0 && type == nullptr)
        rc = VX_INVALID_POINTER;
    if (rc != 0)
        return rc;
    if ((r->object_flags & VX_REG_ROWID_COLUMN) == 0) {
        *type = VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE;
        rowid_column[0] = '\0';
        return 0;
    }
    *type = (r->object_flags & VX_REG_ZYL_ROWIDS) != 0 ? VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL
                                                       : VX_REGISTRATION_ROW_ID_COLUMN_TYPE_USER;
    return get_text(r, &REGISTRATION::rowid_column, rowid_column);
}

int32_t zyl_impl_reginfo_get_table_name(VX_REGINFO r, char* table_name)
{
    const int32_t rc = check_out(r, table_name);
    if (rc != 0)
        return rc;
    char database[sizeof r->database_name], owner[sizeof r->owner], table[sizeof r->table_name];
    store_text(database, r->database_name);
    store_text(owner, r->owner);
    store_text(table, r->table_name);
    // The widths of the three parts and two separators.
    const size_t room = sizeof database + sizeof owner + sizeof table;
    if (database[0] == ' ')
        std::snprintf(table_name, room, "%s:%s.%s", database, owner, table);
    else if (database[0] != '\0')
        std::snprintf(table_name, room, "%s.%s.%s", database, owner, table);
    else if (owner[0] == ' ')
        std::snprintf(table_name, room, "%s", table);
    else
        std::snprintf(table_name, room, "%s.%s", owner, table);
    return 0;
}

int32_t VX_reginfo_get_application_id(VX_REGINFO r, int32_t* application_id,
                                      int32_t* definition_protected, int32_t* data_protected)
{
    const int32_t rc = check(r);
    if (rc != 0)
        return rc;
    if (application_id == nullptr || definition_protected == nullptr || data_protected == nullptr)
        return VX_INVALID_POINTER;
    *definition_protected = (r->object_flags & VX_REG_DEFINITION_PROTECTED) != 0 ? 1 : 0;
    *data_protected = (r->object_flags & VX_REG_DATA_PROTECTED) != 0 ? 1 : 0;
    *application_id = (r->object_flags & kProtectionBits) != 0 ? VX_APPLICATION_ID_PROTECTED
                                                               : VX_APPLICATION_ID_NONE;
    return 0;
}

/* ---- setters ---- */

int32_t zyl_impl_reginfo_set_table_name(VX_REGINFO r, const char* table_name)
{
    const int32_t rc = check_out(r, table_name);
    if (rc != 0)
        return rc;
    if (strnlen(table_name, sizeof r->table_name) >= sizeof r->table_name ||
        blank_only(table_name))
        return VX_INVALID_PARAM_VALUE;
    store_text(r->table_name, table_name);
    return 0;
}

int32_t zyl_impl_reginfo_set_description(VX_REGINFO r, const char* description)
{
    const int32_t rc = check_out(r, description);
    if (rc != 0)
        return rc;
    if (strnlen(description, sizeof r->description) >= sizeof r->description)
        return VX_INVALID_PARAM_VALUE;
    store_text(r->description, description);
    return 0;
}

int32_t zyl_impl_reginfo_set_creation_keyword(VX_REGINFO r, const char* config_keyword)
{
    const int32_t rc = check_out(r, config_keyword);
    if (rc != 0)
        return rc;
    if (strnlen(config_keyword, sizeof r->config_keyword) >= sizeof r->config_keyword)
        return VX_INVALID_PARAM_VALUE;
    store_text(r->config_keyword, blank_only(config_keyword) ? "" : config_keyword);
    return 0;
}

int32_t zyl_impl_reginfo_set_minimum_id(VX_REGINFO r, int32_t minimum_id)
{
    const int32_t rc = check(r);
    if (rc != 0)
        return rc;
    if (minimum_id == 0)
        return VX_INVALID_PARAM_VALUE;
    r->minimum_id = minimum_id;
    return 0;
}

int32_t zyl_impl_reginfo_set_rowid_column(VX_REGINFO r, const char* rowid_column, int32_t type)
{
    const int32_t rc = check(r);
    if (rc != 0)
        return rc;
    if (type < VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL ||
        type > VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE)
        return VX_INVALID_PARAM_VALUE;
    if (type == VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE) {
        r->object_flags &= ~kRowIdBits;
        std::memset(r->rowid_column, 0, sizeof r->rowid_column);
        return 0;
    }
    if (rowid_column == nullptr)
        return VX_INVALID_POINTER;
    if (strnlen(rowid_column, sizeof r->rowid_column) >= sizeof r->rowid_column ||
        blank_only(rowid_column))
        return VX_INVALID_PARAM_VALUE;
    r->object_flags |= VX_REG_ROWID_COLUMN;
    if (type == VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL)
        r->object_flags |= VX_REG_ZYL_ROWIDS;
    else
        r->object_flags &= ~VX_REG_ZYL_ROWIDS;
    store_text(r->rowid_column, rowid_column);
    return 0;
}

int32_t zyl_impl_reginfo_set_rowid_allocation(VX_REGINFO r, int32_t method)
{
    const int32_t rc = check(r);
    if (rc != 0)
        return rc;
    if (method != VX_REGISTRATION_ROWID_ALLOCATION_SINGLE &&
        method != VX_REGISTRATION_ROWID_ALLOCATION_MANY)
        return VX_INVALID_PARAM_VALUE;
    if ((r->object_flags & VX_REG_ZYL_ROWIDS) == 0)
        return VX_NO_ZYL_ROW_ID_COLUMN;
    return set_flag(r, VX_REG_ALLOCATION_SINGLE, method == VX_REGISTRATION_ROWID_ALLOCATION_SINGLE);
}

int32_t zyl_impl_reginfo_set_multiversion(VX_REGINFO r, int32_t is_multiversion)
{
    return set_flag(r, VX_REG_MULTIVERSION, is_multiversion);
}

int32_t zyl_impl_reginfo_set_rowlocks(VX_REGINFO r, int32_t allow_row_lock)
{
    return set_flag(r, VX_REG_ROWLOCKS, allow_row_lock);
}

int32_t zyl_impl_reginfo_set_view(VX_REGINFO r, int32_t is_view)
{
    return set_flag(r, VX_REG_VIEW, is_view);
}

int32_t zyl_impl_reginfo_set_locator(VX_REGINFO r, int32_t has_locator)
{
    return set_flag(r, VX_REG_LOCATOR, has_locator);
}

int32_t zyl_impl_reginfo_set_hidden(VX_REGINFO r, int32_t is_hidden)
{
    return set_flag(r, VX_REG_HIDDEN, is_hidden);
}

int32_t VX_reginfo_set_application_id(VX_REGINFO r, int32_t application_id,
                                      int32_t definition_protected, int32_t data_protected)
{
    const int32_t rc = check(r);
    if (rc != 0)
        return rc;
    if (application_id != VX_APPLICATION_ID_NONE && application_id != VX_APPLICATION_ID_PROTECTED)
        return VX_INVALID_APPLICATION_ID;
    r->object_flags &= ~kProtectionBits;
    if (application_id == VX_APPLICATION_ID_PROTECTED) {
        if (definition_protected != 0)
            r->object_flags |= VX_REG_DEFINITION_PROTECTED;
        if (data_protected != 0)
            r->object_flags |= VX_REG_DATA_PROTECTED;
    }
    return 0;
}

/* ---- flag tests ---- */

int32_t zyl_impl_reginfo_has_layer(VX_REGINFO r)
{
    return flag(r, VX_REG_HAS_LAYER);
}

int32_t zyl_impl_reginfo_is_hidden(VX_REGINFO r)
{
    return flag(r, VX_REG_HIDDEN);
}

int32_t zyl_impl_reginfo_is_multiversion(VX_REGINFO r)
{
    return flag(r, VX_REG_MULTIVERSION);
}

int32_t zyl_impl_reginfo_allow_rowlocks(VX_REGINFO r)
{
    return flag(r, VX_REG_ROWLOCKS);
}

int32_t zyl_impl_reginfo_is_view(VX_REGINFO r)
{
    return flag(r, VX_REG_VIEW);
}

int32_t zyl_impl_reginfo_has_locator(VX_REGINFO r)
{
    return flag(r, VX_REG_LOCATOR);
}
