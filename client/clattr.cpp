/*
 * client/clattr.cpp
 *    The client's table commands: DBMS tables, their columns, attribute indexes, views, schema
 *    locks, grants and row-id ranges, each one command over the connection's channel.
 *
 * INTERFACE ROUTINES
 *    VX_table_create, VX_table_delete, VX_table_truncate, VX_table_describe,
 *    VX_table_free_descriptions, VX_table_list, VX_table_free_list, VX_table_get_permissions,
 *    VX_table_rename, VX_table_add_column, VX_table_drop_column, VX_table_create_index,
 *    VX_table_delete_index, VX_table_create_indexes, VX_table_describe_indexes,
 *    VX_table_free_index_descriptions, VX_table_create_view, VX_table_update_dbms_stats,
 *    VX_table_create_mv_view, VX_table_delete_mv_view,
 *    VX_table_lock, VX_table_free_lock, VX_table_get_locks, VX_table_free_locks,
 *    VX_table_grant_access, VX_table_revoke_access, VX_table_get_ids, VX_table_return_ids,
 *    VX_blob_free
 *
 * NOTES
 *    Every command function validates and locks the connection, clears its extended error,
 *    checks its arguments (the first failure is the result, nothing is sent), sends the code
 *    and the arguments, reads the reply code and then the results; every exit after the lock
 *    goes through VXS_connection_return. A failed channel read or write is -10 and leaves the
 *    channel where it stopped. Counts from the server are bounded before anything is
 *    allocated. The qualified names are in clattr_names.cpp.
 */
#include <cstdlib>
#include <cstring>

#include "client/clattr.h"
#include "client/clnt.h"
#include "comm/sock_io.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_table.h"

namespace {

enum : int32_t {
    kTableCreate = 24,
    kTableDelete = 25,
    kTableDescribe = 26,
    kTableList = 27,
    kTableGetPermissions = 30,
    kTableCreateIndex = 31,
    kTableDeleteIndex = 32,
    kTableGrantAccess = 85,
    kTableRevokeAccess = 86,
    kTableRename = 87,
    kTableAddColumn = 88,
    kTableDropColumn = 89,
    kTableCreateIndexes = 90,
    kTableDescribeIndexes = 91,
    kTableCreateView = 92,
    kTableLock = 93,
    kTableFreeLock = 94,
    kTableGetLocks = 95,
    kTableCreateMvView = 181,
    kTableDeleteMvView = 182,
    kTableUpdateDbmsStats = 195,
    kRowIdsGetRange = 205,
    kRowIdsReturnRange = 206,
    kTableCreateLongIndex = 217,
};

constexpr int32_t kMaxColumns = 256;
constexpr size_t kTableNameLimit = 160;   // table names of create, delete, truncate, views
constexpr size_t kRuleNameLimit = 226;    // the name rule
constexpr size_t kKeywordLimit = 32;
constexpr size_t kUserLimit = 32;
constexpr size_t kColumnLimit = 33;
constexpr size_t kShortColumnLimit = 32;  // index definitions
constexpr size_t kIndexNameLimit = 160;
constexpr size_t kDeleteIndexLimit = 193;
constexpr size_t kPermissionsTableLimit = 194;
constexpr size_t kViewColumnLimit = 260;
constexpr int32_t kReleaseSpatialTypes = 3020;
constexpr int32_t kReleaseLongIndex = 81099;
constexpr int32_t kMaxLocks = 10000;
constexpr int32_t kSpatialTypeFirst = VX_GEOTYPE_POINT;
constexpr int32_t kSpatialTypeLast = VX_GEOTYPE_GEOMETRY;
constexpr int32_t kStatsTableBits = 0x7e;
constexpr int32_t kLockWords = 10;        // 32-bit words of one lock entry on the channel

bool blank_only(const char* s)
{
    for (; *s != '\0'; ++s)
        if (*s != ' ')
            return false;
    return true;
}

// The name rule: null -65; empty, 226 characters or more, or blanks only: code.
int32_t name_rule(const char* name, int32_t code)
{
    if (name == nullptr)
        return VX_INVALID_POINTER;
    const size_t n = strnlen(name, kRuleNameLimit);
    return n == 0 || n >= kRuleNameLimit || blank_only(name) ? code : 0;
}

// 1..limit-1 characters.
bool length_within(const char* s, size_t limit)
{
    const size_t n = strnlen(s, limit);
    return n > 0 && n < limit;
}

bool is_spatial_type(int32_t type)
{
    return type >= kSpatialTypeFirst && type <= kSpatialTypeLast;
}

// Name and type of one column definition (create and add column).
int32_t check_column(VX_CONNECTION c, const VX_COLUMN_DEF& col)
{
    if (strnlen(col.column_name, sizeof col.column_name) == 0)
        return VX_INVALID_COLUMN_DEF;
    if (col.zyl_type >= VX_SMALLINT_TYPE && col.zyl_type <= VX_DATE_TYPE)
        return 0;
    if (is_spatial_type(col.zyl_type) && c->release.release >= kReleaseSpatialTypes)
        return 0;
    return VX_INVALID_COLUMN_TYPE;
}

int32_t check_create_columns(VX_CONNECTION c, int16_t count, const VX_COLUMN_DEF* defs)
{
    int spatial = 0;
    for (int16_t i = 0; i < count; ++i) {
        const int32_t rc = check_column(c, defs[i]);
        if (rc != 0)
            return rc;
        if (is_spatial_type(defs[i].zyl_type) && ++spatial > 1)
            return VX_MULTIPLE_SPATIAL_COLUMNS;
        if (defs[i].size < 0)
            return VX_INVALID_COLUMN_DEF;
    }
    return 0;
}

// The keyword as sent: the first 31 characters; fallback when none or empty.
void keyword_text(const char* keyword, const char* fallback, char (&out)[kKeywordLimit])
{
    std::memset(out, 0, sizeof out);
    if (keyword == nullptr || keyword[0] == '\0')
        std::strncpy(out, fallback, sizeof out - 1);
    else
        std::strncpy(out, keyword, sizeof out - 1);
}

bool ok(int32_t write_result)
{
    return write_result == 0;
}

// A command whose only argument is the table name.
int32_t table_command(VX_CONNECTION c, int32_t code, const char* table)
{
    return clnt_exchange(c, code, [&](CHANLSYS* ch) { return ok(CH_write_string(ch, table)); });
}

int32_t read_locks(CHANLSYS* ch, int32_t* num_locks, VX_TABLE_LOCK** locks)
{
    int32_t count = 0;
    if (CH_read_long(ch, &count) != 0 || count > kMaxLocks)
        return VX_NETWORK_IO_ERROR;
    if (count < 1) {
        *num_locks = count < 0 ? 0 : count;
        *locks = nullptr;
        return 0;
    }
    auto* list = static_cast<VX_TABLE_LOCK*>(std::calloc(static_cast<size_t>(count),
                                                         sizeof(VX_TABLE_LOCK)));
    if (list == nullptr) {
        // Keep the channel in step: the list's own count, then the entries.
        int32_t word = 0;
        for (int32_t i = 0; i < 1 + count * kLockWords; ++i)
            if (CH_read_long(ch, &word) != 0)
                return VX_NETWORK_IO_ERROR;
        return VX_OUT_OF_CLMEM;
    }
    int32_t read = 0;
    if (CH_read_vx_table_lock_list(ch, list, count, &read) != 0 || read != count) {
        std::free(list);
        return VX_NETWORK_IO_ERROR;
    }
    *num_locks = count;
    *locks = list;
    return 0;
}

} // namespace

int32_t zyl_impl_table_create(VX_CONNECTION c, const char* table, int16_t num_columns,
                        const VX_COLUMN_DEF* column_defs, const char* config_keyword)
{
    int32_t rc = clnt_call_begin(c, !(table == nullptr || column_defs == nullptr));
    if (rc != 0)
        return rc;
    if (num_columns < 1 || num_columns > kMaxColumns || !length_within(table, kTableNameLimit) ||
        (config_keyword != nullptr && strnlen(config_keyword, kKeywordLimit) >= kKeywordLimit))
        return VXS_connection_return(c, VX_INVALID_PARAM_VALUE);
    rc = check_create_columns(c, num_columns, column_defs);
    if (rc != 0)
        return VXS_connection_return(c, rc);
    char keyword[kKeywordLimit];
    keyword_text(config_keyword, "DEFAULTS", keyword);
    rc = clnt_exchange(c, kTableCreate, [&](CHANLSYS* ch) {
        return ok(CH_write_string(ch, table)) && ok(CH_write_short(ch, num_columns)) &&
               ok(CH_write_column_def(ch, num_columns, column_defs)) &&
               ok(CH_write_string(ch, keyword));
    });
    return VXS_connection_return(c, rc);
}

namespace {

int32_t table_delete(VX_CONNECTION c, const char* table, int32_t drop)
{
    int32_t rc = clnt_call_begin(c, table != nullptr);
    if (rc != 0)
        return rc;
    if (!length_within(table, kTableNameLimit))
        return VXS_connection_return(c, VX_INVALID_PARAM_VALUE);
    rc = clnt_exchange(c, kTableDelete, [&](CHANLSYS* ch) {
        return ok(CH_write_string(ch, table)) && ok(CH_write_long(ch, drop));
    });
    return VXS_connection_return(c, rc);
}

} // namespace

int32_t zyl_impl_table_delete(VX_CONNECTION c, const char* table)
{
    return table_delete(c, table, 1);
}

int32_t zyl_impl_table_truncate(VX_CONNECTION c, const char* table)
{
    return table_delete(c, table, 0);
}

int32_t zyl_impl_table_describe(VX_CONNECTION c, const char* table, int16_t* num_columns,
                          VX_COLUMN_DEF** column_defs)
{
    int32_t rc = clnt_call_begin(c, !(table == nullptr || num_columns == nullptr ||
                                      column_defs == nullptr));
    if (rc != 0)
        return rc;
    if (table[0] == '\0')
        return VXS_connection_return(c, VX_INVALID_PARAM_VALUE);
    char name[kTableNameLimit] = "";
    std::strncpy(name, table, sizeof name - 1); // longer names are cut at 159 characters
    if (c->release.major < 4)
        clattr_strip_database(c, name);
    rc = table_command(c, kTableDescribe, name);
    if (rc == 0) {
        int16_t count = 0;
        VX_COLUMN_DEF* defs = nullptr;
        if (CH_read_column_def(c->channel, &count, &defs) != 0) {
            rc = VX_NETWORK_IO_ERROR;
        } else {
            *num_columns = count;
            *column_defs = defs;
        }
    }
    return VXS_connection_return(c, rc);
}

void zyl_impl_table_free_descriptions(VX_COLUMN_DEF* column_defs)
{
    std::free(column_defs);
}

int32_t zyl_impl_table_list(VX_CONNECTION c, int32_t permissions, int32_t* num_tables, char*** tables)
{
    int32_t rc = clnt_call_begin(c, !(num_tables == nullptr || tables == nullptr));
    if (rc != 0)
        return rc;
    if ((permissions & VX_ALL_PRIVILEGES) == 0)
        return VXS_connection_return(c, VX_INVALID_PARAM_VALUE);
    rc = clnt_exchange(c, kTableList,
                       [&](CHANLSYS* ch) { return ok(CH_write_long(ch, permissions)); });
    if (rc == 0) {
        int32_t count = 0;
        char** names = nullptr;
        rc = clnt_read_name_list(c->channel, &count, &names);
        if (rc == 0) {
            *num_tables = count;
            if (count > 0)
                *tables = names;
            else
                std::free(names);
        }
    }
    return VXS_connection_return(c, rc);
}

void zyl_impl_table_free_list(int32_t num_tables, char** tables)
{
    if (num_tables < 1 || tables == nullptr)
        return;
    for (int32_t i = 0; i < num_tables; ++i)
        std::free(tables[i]);
    std::free(tables);
}

int32_t zyl_impl_table_get_permissions(VX_CONNECTION c, const char* table, int32_t* permissions)
{
    int32_t rc = clnt_call_begin(c, !(table == nullptr || permissions == nullptr));
    if (rc != 0)
        return rc;
    if (!length_within(table, kPermissionsTableLimit))
        return VXS_connection_return(c, VX_INVALID_PARAM_VALUE);
    rc = table_command(c, kTableGetPermissions, table);
    if (rc == 0 && CH_read_long(c->channel, permissions) != 0)
        rc = VX_NETWORK_IO_ERROR;
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_table_rename(VX_CONNECTION c, const char* old_name, const char* new_name)
{
    int32_t rc = clnt_call_begin(c, !(old_name == nullptr || new_name == nullptr));
    if (rc != 0)
        return rc;
    rc = name_rule(old_name, VX_TABLE_NOT_FOUND);
    if (rc == 0)
        rc = name_rule(new_name, VX_TABLE_NOT_FOUND);
    if (rc == 0)
        rc = clnt_exchange(c, kTableRename, [&](CHANLSYS* ch) {
            return ok(CH_write_string(ch, old_name)) && ok(CH_write_string(ch, new_name));
        });
    return VXS_connection_return(c, rc);
}

namespace {

// Table under the name rule, then the grantee: null -65; empty, 32 or more, blanks only -9.
int32_t check_grant(const char* table, const char* user)
{
    int32_t rc = name_rule(table, VX_TABLE_NOT_FOUND);
    if (rc != 0)
        return rc;
    if (user == nullptr)
        return VX_INVALID_POINTER;
    return length_within(user, kUserLimit) && !blank_only(user) ? 0 : VX_BAD_LOGIN_USER;
}

} // namespace

int32_t zyl_impl_table_grant_access(VX_CONNECTION c, const char* table, int32_t privilege,
                              int16_t grant, const char* user)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    rc = check_grant(table, user);
    if (rc == 0)
        rc = clnt_exchange(c, kTableGrantAccess, [&](CHANLSYS* ch) {
            return ok(CH_write_string(ch, table)) && ok(CH_write_long(ch, privilege)) &&
                   ok(CH_write_short(ch, grant)) && ok(CH_write_string(ch, user));
        });
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_table_revoke_access(VX_CONNECTION c, const char* table, int32_t privilege,
                               const char* user)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    rc = check_grant(table, user);
    if (rc == 0)
        rc = clnt_exchange(c, kTableRevokeAccess, [&](CHANLSYS* ch) {
            return ok(CH_write_string(ch, table)) && ok(CH_write_long(ch, privilege)) &&
                   ok(CH_write_string(ch, user));
        });
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_table_add_column(VX_CONNECTION c, const char* table, const VX_COLUMN_DEF* column_def)
{
    int32_t rc = clnt_call_begin(c, !(table == nullptr || column_def == nullptr));
    if (rc != 0)
        return rc;
    rc = name_rule(table, VX_TABLE_NOT_FOUND);
    if (rc == 0)
        rc = check_column(c, *column_def);
    if (rc == 0)
        rc = clnt_exchange(c, kTableAddColumn, [&](CHANLSYS* ch) {
            return ok(CH_write_string(ch, table)) && ok(CH_write_column_def(ch, 1, column_def));
        });
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_table_drop_column(VX_CONNECTION c, const char* table, const char* column)
{
    int32_t rc = clnt_call_begin(c, !(table == nullptr || column == nullptr));
    if (rc != 0)
        return rc;
    rc = name_rule(table, VX_TABLE_NOT_FOUND);
    if (rc == 0 && (!length_within(column, kColumnLimit) || blank_only(column)))
        rc = VX_INVALID_COLUMN_DEF;
    if (rc == 0)
        rc = clnt_exchange(c, kTableDropColumn, [&](CHANLSYS* ch) {
            return ok(CH_write_string(ch, table)) && ok(CH_write_string(ch, column));
        });
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_table_create_index(VX_CONNECTION c, const char* table, const char* column,
                              int32_t unique, int32_t ascending, const char* index_name,
                              const char* config_keyword)
{
    int32_t rc = clnt_call_begin(c, !(table == nullptr || column == nullptr ||
                                      index_name == nullptr));
    if (rc != 0)
        return rc;
    const bool long_form = c->release.release > kReleaseLongIndex;
    if (!length_within(table, kTableNameLimit) || column[0] == '\0' ||
        !length_within(index_name, kIndexNameLimit) ||
        (config_keyword != nullptr && strnlen(config_keyword, kKeywordLimit) >= kKeywordLimit) ||
        (!long_form && strnlen(column, kShortColumnLimit + 1) > kShortColumnLimit))
        return VXS_connection_return(c, VX_INVALID_PARAM_VALUE);
    char keyword[kKeywordLimit];
    keyword_text(config_keyword, "", keyword);
    rc = clnt_exchange(c, long_form ? kTableCreateLongIndex : kTableCreateIndex, [&](CHANLSYS* ch) {
        return ok(CH_write_string(ch, table)) &&
               ok(long_form ? CH_write_dynamic_string(ch, column) : CH_write_string(ch, column)) &&
               ok(CH_write_long(ch, unique)) && ok(CH_write_long(ch, ascending)) &&
               ok(CH_write_string(ch, index_name)) && ok(CH_write_string(ch, keyword));
    });
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_table_delete_index(VX_CONNECTION c, const char* table, const char* index)
{
    int32_t rc = clnt_call_begin(c, index != nullptr);
    if (rc != 0)
        return rc;
    const char* name = table != nullptr ? table : "";
    if (!length_within(index, kDeleteIndexLimit) || strnlen(name, kRuleNameLimit) >= kRuleNameLimit)
        return VXS_connection_return(c, VX_INVALID_PARAM_VALUE);
    rc = clnt_exchange(c, kTableDeleteIndex, [&](CHANLSYS* ch) {
        return ok(CH_write_string(ch, name)) && ok(CH_write_string(ch, index));
    });
    return VXS_connection_return(c, rc);
}

namespace {

int32_t check_index_def(const VX_INDEX_DEF& def)
{
    if (!length_within(def.index_name, sizeof def.index_name))
        return VX_INVALID_PARAM_VALUE;
    if (def.ascending == nullptr || (def.num_columns > 0 && def.column_names == nullptr))
        return VX_INVALID_POINTER;
    if (def.num_columns < 1)
        return VX_INVALID_PARAM_VALUE;
    for (int16_t i = 0; i < def.num_columns; ++i) {
        if (def.column_names[i] == nullptr)
            return VX_INVALID_POINTER;
        if (!length_within(def.column_names[i], kShortColumnLimit))
            return VX_INVALID_PARAM_VALUE;
    }
    return 0;
}

} // namespace

int32_t zyl_impl_table_create_indexes(VX_CONNECTION c, const char* table, int16_t num_indexes,
                                const VX_INDEX_DEF* index_defs, const char* config_keyword)
{
    int32_t rc = clnt_call_begin(c, !(table == nullptr || index_defs == nullptr));
    if (rc != 0)
        return rc;
    rc = name_rule(table, VX_TABLE_NOT_FOUND);
    if (rc == 0 && num_indexes < 1)
        rc = VX_INVALID_PARAM_VALUE;
    for (int16_t i = 0; rc == 0 && i < num_indexes; ++i)
        rc = check_index_def(index_defs[i]);
    if (rc != 0)
        return VXS_connection_return(c, rc);
    char keyword[kKeywordLimit];
    keyword_text(config_keyword, "", keyword);
    rc = clnt_exchange(c, kTableCreateIndexes, [&](CHANLSYS* ch) {
        return ok(CH_write_string(ch, table)) && ok(CH_write_short(ch, num_indexes)) &&
               ok(CH_write_index_def(ch, num_indexes, index_defs)) &&
               ok(CH_write_string(ch, keyword));
    });
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_table_describe_indexes(VX_CONNECTION c, const char* table, int16_t* num_indexes,
                                  VX_INDEX_DEF** index_defs)
{
    int32_t rc = clnt_call_begin(c, !(table == nullptr || num_indexes == nullptr ||
                                      index_defs == nullptr));
    if (rc != 0)
        return rc;
    rc = name_rule(table, VX_TABLE_NOT_FOUND);
    if (rc == 0)
        rc = table_command(c, kTableDescribeIndexes, table);
    if (rc == 0) {
        int16_t count = 0;
        VX_INDEX_DEF* defs = nullptr;
        if (CH_read_index_def(c->channel, &count, &defs) != 0) {
            rc = VX_NETWORK_IO_ERROR;
        } else {
            *num_indexes = count;
            *index_defs = defs;
        }
    }
    return VXS_connection_return(c, rc);
}

void zyl_impl_table_free_index_descriptions(int16_t count, VX_INDEX_DEF* index_defs)
{
    SO_free_index_defs(count, index_defs);
}

namespace {

int32_t check_view(const char* view, int16_t num_view_columns, int16_t num_table_columns,
                   char** view_columns, char** table_columns, const VX_SQL_CONSTRUCT* sqlc)
{
    if (num_table_columns < 1 || num_table_columns > kMaxColumns ||
        (view_columns != nullptr && (num_view_columns < 1 || num_view_columns > kMaxColumns)) ||
        !length_within(view, kTableNameLimit))
        return VX_INVALID_PARAM_VALUE;
    for (int32_t i = 0; i < sqlc->num_tables; ++i) {
        if (sqlc->tables == nullptr || sqlc->tables[i] == nullptr)
            return VX_INVALID_POINTER;
        if (sqlc->tables[i][0] == '\0')
            return VX_INVALID_PARAM_VALUE;
    }
    const int16_t counts[2] = {num_table_columns, view_columns != nullptr ? num_view_columns
                                                                          : int16_t{0}};
    char** const lists[2] = {table_columns, view_columns};
    for (int l = 0; l < 2; ++l) {
        for (int16_t i = 0; i < counts[l]; ++i) {
            if (lists[l][i] == nullptr)
                return VX_INVALID_POINTER;
            if (!length_within(lists[l][i], kViewColumnLimit))
                return VX_INVALID_COLUMN_DEF;
        }
    }
    return 0;
}

bool write_texts(CHANLSYS* ch, int16_t count, char** texts)
{
    for (int16_t i = 0; i < count; ++i)
        if (CH_write_dynamic_string(ch, texts[i]) != 0)
            return false;
    return true;
}

} // namespace

int32_t zyl_impl_table_create_view(VX_CONNECTION c, const char* view, int16_t num_view_columns,
                             int16_t num_table_columns, char** view_columns,
                             char** table_columns, const VX_SQL_CONSTRUCT* sqlc)
{
    int32_t rc = clnt_call_begin(c, !(view == nullptr || sqlc == nullptr ||
                                      table_columns == nullptr));
    if (rc != 0)
        return rc;
    rc = check_view(view, num_view_columns, num_table_columns, view_columns, table_columns, sqlc);
    if (rc != 0)
        return VXS_connection_return(c, rc);
    // Without view columns no count is announced: the server then reads none.
    const int16_t view_count = view_columns != nullptr ? num_view_columns : int16_t{0};
    rc = clnt_exchange(c, kTableCreateView, [&](CHANLSYS* ch) {
        return ok(CH_write_string(ch, view)) && ok(CH_write_short(ch, view_count)) &&
               ok(CH_write_short(ch, num_table_columns)) &&
               write_texts(ch, view_count, view_columns) &&
               write_texts(ch, num_table_columns, table_columns) &&
               ok(CH_write_construct(ch, sqlc));
    });
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_table_create_mv_view(VX_CONNECTION c, const char* table, const char* mv_view)
{
    int32_t rc = clnt_call_begin(c, table != nullptr && mv_view != nullptr);
    if (rc != 0)
        return rc;
    rc = name_rule(table, VX_TABLE_NOT_REGISTERED);
    const size_t n = strnlen(mv_view, 160);
    if (rc == 0 && (n == 0 || n >= 160 || blank_only(mv_view)))
        rc = VX_INVALID_PARAM_VALUE;
    if (rc == 0)
        rc = clnt_exchange(c, kTableCreateMvView, [&](CHANLSYS* ch) {
            return ok(CH_write_string(ch, table)) && ok(CH_write_string(ch, mv_view));
        });
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_table_delete_mv_view(VX_CONNECTION c, const char* table)
{
    int32_t rc = clnt_call_begin(c, table != nullptr);
    if (rc != 0)
        return rc;
    rc = name_rule(table, VX_TABLE_NOT_REGISTERED);
    if (rc == 0)
        rc = clnt_exchange(c, kTableDeleteMvView,
                           [&](CHANLSYS* ch) { return ok(CH_write_string(ch, table)); });
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_table_update_dbms_stats(VX_CONNECTION c, const char* table, const char* index,
                                   const char* option_text, int32_t table_mask)
{
    int32_t rc = VXS_connection_ok(c);
    if (rc != 0)
        return rc;
    VXS_clear_connection_error(c);
    if (table == nullptr)
        return VXS_connection_return(c, VX_INVALID_POINTER);
    const bool has_index = index != nullptr && index[0] != '\0';
    if (!(table_mask >= 0 && (table_mask & kStatsTableBits) != 0) && !has_index)
        return VXS_connection_return(c, VX_INVALID_PARAM_VALUE);
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    rc = VX_table_describe(c, table, &count, &defs); // takes the lock again: it is recursive
    VX_table_free_descriptions(defs);
    if (rc == VX_TABLE_NOT_FOUND)
        return VXS_connection_return(c, rc);
    rc = name_rule(table, VX_TABLE_NOT_FOUND);
    if (rc == 0)
        rc = clnt_exchange(c, kTableUpdateDbmsStats, [&](CHANLSYS* ch) {
            return ok(CH_write_string(ch, table)) && ok(CH_write_dynamic_string(ch, index)) &&
                   ok(CH_write_dynamic_string(ch, option_text)) &&
                   ok(CH_write_long(ch, table_mask));
        });
    return VXS_connection_return(c, rc);
}

namespace {

// Common checks of the lock commands: null -65, empty -66.
int32_t lock_call_begin(VX_CONNECTION c, const char* table, bool outputs_ok = true)
{
    int32_t rc = clnt_call_begin(c, table != nullptr && outputs_ok);
    if (rc != 0)
        return rc;
    if (table[0] == '\0')
        return VXS_connection_return(c, VX_INVALID_PARAM_VALUE);
    return 0;
}

} // namespace

int32_t zyl_impl_table_lock(VX_CONNECTION c, const char* table, int32_t lock_mode)
{
    int32_t rc = lock_call_begin(c, table);
    if (rc != 0)
        return rc;
    if (lock_mode != VX_TABLE_SHARED_SCHEMA_LOCK && lock_mode != VX_TABLE_EXCLUSIVE_SCHEMA_LOCK)
        return VXS_connection_return(c, VX_INVALID_LOCK_MODE);
    rc = clnt_exchange(c, kTableLock, [&](CHANLSYS* ch) {
        return ok(CH_write_string(ch, table)) && ok(CH_write_long(ch, lock_mode));
    });
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_table_free_lock(VX_CONNECTION c, const char* table)
{
    const int32_t rc = lock_call_begin(c, table);
    if (rc != 0)
        return rc;
    return VXS_connection_return(c, table_command(c, kTableFreeLock, table));
}

int32_t zyl_impl_table_get_locks(VX_CONNECTION c, const char* table, int32_t* num_locks,
                           VX_TABLE_LOCK** locks)
{
    int32_t rc = lock_call_begin(c, table, !(num_locks == nullptr || locks == nullptr));
    if (rc != 0)
        return rc;
    rc = table_command(c, kTableGetLocks, table);
    if (rc == 0)
        rc = read_locks(c->channel, num_locks, locks);
    return VXS_connection_return(c, rc);
}

void zyl_impl_table_free_locks(VX_TABLE_LOCK* lock_list, int32_t lock_count)
{
    if (lock_list != nullptr && lock_count >= 0)
        std::free(lock_list);
}

int32_t zyl_impl_table_get_ids(VX_CONNECTION c, const char* table, int32_t num_ids, int32_t* start_id,
                         int32_t* id_count)
{
    int32_t rc = clnt_call_begin(c, !(table == nullptr || start_id == nullptr ||
                                      id_count == nullptr));
    if (rc != 0)
        return rc;
    if (table[0] == '\0' || num_ids < 1)
        return VXS_connection_return(c, VX_INVALID_PARAM_VALUE);
    rc = clnt_exchange(c, kRowIdsGetRange, [&](CHANLSYS* ch) {
        return ok(CH_write_string(ch, table)) && ok(CH_write_long(ch, num_ids));
    });
    if (rc == 0 && (CH_read_long(c->channel, start_id) != 0 ||
                    CH_read_long(c->channel, id_count) != 0))
        rc = VX_NETWORK_IO_ERROR;
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_table_return_ids(VX_CONNECTION c, const char* table, int32_t start_id,
                            int32_t ids_returned)
{
    int32_t rc = clnt_call_begin(c, table != nullptr);
    if (rc != 0)
        return rc;
    if (table[0] == '\0' || start_id < 0 || ids_returned < 1)
        return VXS_connection_return(c, VX_INVALID_PARAM_VALUE);
    rc = clnt_exchange(c, kRowIdsReturnRange, [&](CHANLSYS* ch) {
        return ok(CH_write_string(ch, table)) && ok(CH_write_long(ch, start_id)) &&
               ok(CH_write_long(ch, ids_returned));
    });
    return VXS_connection_return(c, rc);
}

void zyl_impl_blob_free(VX_BLOB_INFO* blob)
{
    if (blob == nullptr)
        return;
    std::free(blob->blob_buffer);
    blob->blob_buffer = nullptr;
    blob->blob_length = 0;
}
