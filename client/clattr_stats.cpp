/*
 * client/clattr_stats.cpp
 *    Column statistics of a table (command 14), primary-key, unique and dropped constraints run
 *    as statements of a stream of their own, the multiversion test of a table and the DBTUNE
 *    look-up through a stream.
 *
 * INTERFACE ROUTINES
 *    VX_table_calculate_stats, VX_stream_calculate_table_statistics, VX_table_free_stats,
 *    clattr_read_stats, clattr_check_construct,
 *    VX_table_create_primarykey_constraint, VX_table_create_unique_constraint,
 *    VX_table_delete_constraint, VXS_table_is_multiversion, S_connection_get_config_str,
 *    VX_table_get_mvedit_states
 *
 * NOTES
 *    The constraint statements are built here from the caller's names, so every name (table,
 *    constraint, each column) must pass VXS_check_identifier before any text is built (-322).
 *    The DBTUNE look-up puts its keyword and parameter name into the query as quoted literals
 *    (quotes doubled; control characters and backslashes refused with -66).
 *
 *    A statistics reply is bounded before anything is allocated: at most kMaxDistinct values,
 *    strings of at most kMaxStringWidth bytes. A read that fails part-way leaves what was read
 *    in the record, which the caller frees with VX_table_free_stats.
 */
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/clattr.h"
#include "client/clnt.h"
#include "client/clstream.h"
#include "client/clutil.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_registration.h"
#include "vx_stream.h"
#include "vx_table.h"
#include "vx_version.h"

namespace {

constexpr int32_t kAttributeStats = 14;
constexpr int32_t kStreamCalcAttributeStats = 189;
constexpr int32_t kStatsMin = 0x01;
constexpr int32_t kStatsAverage = 0x02;
constexpr int32_t kStatsMax = 0x04;
constexpr int32_t kStatsStdDev = 0x08;
constexpr int32_t kStatsCount = 0x10;
constexpr int32_t kStatsDistinct = 0x20;
constexpr int32_t kMaxDistinct = 1000000;
constexpr int32_t kMaxStringWidth = 1 << 20;
constexpr size_t kMaxStringBlock = size_t{256} << 20;
constexpr size_t kConstraintTableLimit = 226;
constexpr size_t kConstraintNameLimit = 192;
constexpr size_t kKeywordLimit = 32;
constexpr size_t kStatementLimit = 2560;
constexpr int32_t kReleaseDbtune = 81000;
constexpr int32_t kDbmsOracle = 1;
constexpr int32_t kDbmsInformix = 2;
constexpr int32_t kConfigValueRoom = 16;
constexpr size_t kConfigStringBuffer = 8192; // the value column, converted
constexpr size_t kKeywordBuffer = 256;

bool blank_only(const char* s)
{
    return std::strspn(s, " ") == std::strlen(s);
}

int32_t read_distinct_value(CHANLSYS* ch, int32_t type, int32_t width, char* slot,
                            VX_STATS_VALUE* e)
{
    if (CH_read_long(ch, &e->occurrences) != 0)
        return VX_NETWORK_IO_ERROR;
    int32_t rc = 0;
    switch (type) {
    case VX_INTEGER_TYPE: rc = CH_read_long(ch, &e->value.ival); break;
    case VX_DOUBLE_TYPE: rc = CH_read_lfloat(ch, &e->value.dval); break;
    case VX_STRING_TYPE:
        e->value.sval = slot;
        rc = CH_read_string(ch, slot, width + 1);
        break;
    case VX_DATE_TYPE: rc = CH_read_date(ch, &e->value.tval); break;
    default: break;
    }
    return rc == 0 ? 0 : VX_NETWORK_IO_ERROR;
}

// The distinct list of a reply into list (allocated zeroed by the caller).
int32_t read_distinct(CHANLSYS* ch, VX_STATS_DISTINCT* list)
{
    int32_t count = 0, type = 0, width = 0;
    if (CH_read_long(ch, &count) != 0 || CH_read_long(ch, &type) != 0)
        return VX_NETWORK_IO_ERROR;
    if (count < 0 || count > kMaxDistinct)
        return VX_NETWORK_IO_ERROR;
    list->value_type = type;
    if (count == 0)
        return 0;
    char* block = nullptr;
    if (type == VX_STRING_TYPE) {
        if (CH_read_long(ch, &width) != 0 || width < 0 || width > kMaxStringWidth ||
            static_cast<size_t>(width + 1) * static_cast<size_t>(count) > kMaxStringBlock)
            return VX_NETWORK_IO_ERROR;
        block = static_cast<char*>(std::calloc(static_cast<size_t>(count),
                                               static_cast<size_t>(width) + 1));
        if (block == nullptr)
            return VX_OUT_OF_CLMEM;
    }
    list->values = static_cast<VX_STATS_VALUE*>(
        std::calloc(static_cast<size_t>(count), sizeof(VX_STATS_VALUE)));
    if (list->values == nullptr) {
        std::free(block);
        return VX_OUT_OF_CLMEM;
    }
    if (block != nullptr)
        list->values[0].value.sval = block; // the block is the first entry's slot
    for (int32_t i = 0; i < count; ++i) {
        char* slot = block != nullptr ? block + static_cast<size_t>(i) * (width + 1) : nullptr;
        list->num_values = i + 1; // counted at once, so a free after a failed read sees the block
        const int32_t rc = read_distinct_value(ch, type, width, slot, &list->values[i]);
        if (rc != 0)
            return rc;
    }
    return 0;
}

int32_t check_stats_arguments(const char* column, int32_t mask,
                              const VX_SQL_CONSTRUCT* construct, int32_t max_distinct)
{
    if (column == nullptr || construct == nullptr || construct->tables == nullptr)
        return VX_INVALID_POINTER;
    if (mask <= 0 || max_distinct < 0 || construct->num_tables < 1)
        return VX_INVALID_PARAM_VALUE;
    if (column[0] == '\0' && mask != kStatsCount)
        return VX_INVALID_PARAM_VALUE;
    return clattr_check_construct(construct);
}

/* ---- statements through a stream of their own ---- */

int32_t run_statement(VX_CONNECTION c, const std::string& sql)
{
    VX_STREAM s = nullptr;
    int32_t rc = VX_stream_create(c, &s);
    if (rc != 0)
        return rc;
    rc = VX_stream_prepare_sql(s, sql.c_str());
    if (rc == 0)
        rc = VX_stream_execute(s);
    VX_stream_free(s);
    return rc;
}

// The joined non-empty column names, each checked as an identifier.
int32_t column_list(int32_t num_columns, const char** columns, std::string* out)
{
    for (int32_t i = 0; i < num_columns; ++i) {
        if (columns[i] == nullptr || columns[i][0] == '\0')
            continue;
        const int32_t rc = VXS_check_identifier(columns[i]);
        if (rc != 0)
            return rc;
        if (!out->empty())
            *out += ",";
        *out += columns[i];
    }
    return out->empty() ? VX_INVALID_PARAM_VALUE : 0;
}

// An index clause as the servers store it on PostgreSQL ("[WITH (...)] [TABLESPACE name]") in
// the place a key constraint takes it: the WITH part after the columns, the tablespace as
// USING INDEX TABLESPACE (PostgreSQL refuses storage options after USING INDEX).
std::string constraint_index_text(const std::string& clause)
{
    size_t at = std::string::npos;
    for (size_t i = 0; i + 10 <= clause.size(); ++i) {
        const bool starts = i == 0 || std::isspace(static_cast<unsigned char>(clause[i - 1]));
        const bool ends = i + 10 == clause.size() ||
                          std::isspace(static_cast<unsigned char>(clause[i + 10]));
        if (starts && ends && strncasecmp(clause.c_str() + i, "TABLESPACE", 10) == 0) {
            at = i;
            break;
        }
    }
    const auto trimmed = [](std::string t) {
        const size_t b = t.find_first_not_of(" \t");
        const size_t e = t.find_last_not_of(" \t");
        return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
    };
    const std::string with = trimmed(clause.substr(0, at));
    const std::string space = at == std::string::npos ? "" : trimmed(clause.substr(at + 10));
    return (with.empty() ? "" : " " + with) +
           (space.empty() ? "" : " USING INDEX TABLESPACE " + space);
}

// The statement of a constraint by DBMS kind; index_clause: the B_INDEX_USER value or "".
std::string constraint_statement(int32_t kind, const char* what, const char* table,
                                 const std::string& columns, const char* name,
                                 const char* index_clause)
{
    char sql[kStatementLimit];
    if (kind == kDbmsInformix)
        std::snprintf(sql, sizeof sql, "ALTER TABLE %s ADD CONSTRAINT %s (%s) CONSTRAINT %s",
                      table, what, columns.c_str(), name);
    else if (kind == kDbmsOracle && index_clause[0] != '\0')
        std::snprintf(sql, sizeof sql, "ALTER TABLE %s ADD CONSTRAINT %s %s (%s)%s", table, name,
                      what, columns.c_str(), constraint_index_text(index_clause).c_str());
    else
        std::snprintf(sql, sizeof sql, "ALTER TABLE %s ADD CONSTRAINT %s %s (%s)", table, name,
                      what, columns.c_str());
    return sql;
}

// The DBTUNE value that an index of the constraint takes on the DBMS kinds that use one.
int32_t constraint_index_clause(VX_CONNECTION c, int32_t kind, const char* keyword,
                                std::string* out)
{
    if (kind != kDbmsOracle || c->release.release < kReleaseDbtune)
        return 0;
    char* value = nullptr;
    const int32_t rc = S_connection_get_config_str(c, keyword, "B_INDEX_USER", &value, 0);
    if (rc == 0 && value != nullptr)
        *out = value;
    std::free(value);
    return rc == VX_UNSUPPORTED_BY_SERVER ? 0 : rc;
}

int32_t create_constraint(VX_CONNECTION c, const char* what, const char* table,
                          int32_t num_columns, const char** columns, const char* constraint_name,
                          const char* config_keyword)
{
    int32_t rc = clnt_call_begin(c, table != nullptr && columns != nullptr &&
                                        constraint_name != nullptr && config_keyword != nullptr);
    if (rc != 0)
        return rc;
    const size_t n = strnlen(table, kConstraintTableLimit);
    if (n == 0 || n >= kConstraintTableLimit || blank_only(table))
        return VXS_connection_return(c, VX_TABLE_NOT_FOUND);
    char keyword[kKeywordLimit] = "";
    std::snprintf(keyword, sizeof keyword, "%s", config_keyword[0] != '\0' ? config_keyword
                                                                            : "DEFAULTS");
    if (num_columns < 1)
        return VXS_connection_return(c, VX_INVALID_PARAM_VALUE);
    std::string names;
    if ((rc = VXS_check_identifier(table)) != 0 ||
        (rc = VXS_check_identifier(constraint_name)) != 0 ||
        (rc = column_list(num_columns, columns, &names)) != 0)
        return VXS_connection_return(c, rc);
    int32_t kind = 0;
    VX_RELEASE release{};
    if ((rc = VXS_get_dbms_id(c, &kind)) != 0 || (rc = VX_connection_get_release(c, &release)) != 0)
        return VXS_connection_return(c, rc);
    std::string index_clause;
    if ((rc = constraint_index_clause(c, kind, keyword, &index_clause)) != 0)
        return VXS_connection_return(c, rc);
    rc = VXS_table_is_multiversion(c, table);
    if (rc == 0)
        return VXS_connection_return(c, VX_MULTIVERSION_UNSUPPORTED);
    if (rc != VX_TABLE_NOT_MULTIVERSION)
        return VXS_connection_return(c, rc);
    const std::string sql =
        constraint_statement(kind, what, table, names, constraint_name, index_clause.c_str());
    return VXS_connection_return(c, run_statement(c, sql));
}

/* ---- the DBTUNE look-up ---- */

// A text as an SQL literal: quotes doubled; false for control characters and backslashes,
// which no keyword holds and which a session without standard strings would read as escapes.
bool quoted(const char* text, std::string* out)
{
    out->assign(1, '\'');
    for (const char* p = text; *p != '\0'; ++p) {
        if (static_cast<unsigned char>(*p) < 0x20 || *p == '\\')
            return false;
        *out += *p;
        if (*p == '\'')
            *out += '\'';
    }
    *out += "'";
    return true;
}

int32_t config_query(VX_CONNECTION c, const char* keyword, const char* parameter_name,
                     int32_t both, std::string* sql)
{
    char admin[VX_NAME_LENGTH] = "";
    int32_t rc = VX_connection_get_zyldba_name(c, admin);
    if (rc != 0)
        return rc;
    if ((rc = VXS_check_identifier(admin)) != 0)
        return rc;
    std::string key, param;
    if (!quoted(keyword, &key) || !quoted(parameter_name, &param))
        return VX_INVALID_PARAM_VALUE;
    *sql = "SELECT keyword, CAST(config_string AS VARCHAR(2048)) FROM " + std::string(admin) +
           ".dbtune WHERE parameter_name = " + param + " AND keyword " +
           (both ? "IN (" + key + ", 'DEFAULTS')" : "= " + key);
    return 0;
}

// Copies text into *value, growing it to the text plus kConfigValueRoom when too small.
int32_t keep_value(const char* text, char** value, size_t* capacity)
{
    const size_t need = std::strlen(text) + 1;
    if (*value == nullptr || *capacity < need) {
        char* grown = static_cast<char*>(std::realloc(*value, need + kConfigValueRoom));
        if (grown == nullptr)
            return VX_OUT_OF_CLMEM;
        *value = grown;
        *capacity = need + kConfigValueRoom;
    }
    std::memcpy(*value, text, need);
    return 0;
}

int32_t fetch_config(VX_STREAM s, int32_t both, char** value)
{
    std::vector<char> row_keyword(kKeywordBuffer), row_value(kConfigStringBuffer);
    size_t capacity = 0;
    for (;;) {
        int32_t rc = VX_stream_fetch(s);
        if (rc == VX_STREAM_FINISHED)
            return 0;
        if (rc != 0)
            return rc;
        if ((rc = VX_stream_get_string(s, 1, row_keyword.data())) != 0)
            return rc;
        rc = VX_stream_get_string(s, 2, row_value.data());
        if (rc == VX_NULL_VALUE || (rc == 0 && row_value[0] == '\0'))
            continue;
        if (rc != 0 || (rc = keep_value(row_value.data(), value, &capacity)) != 0)
            return rc;
        if (!both || strcasecmp(row_keyword.data(), "DEFAULTS") != 0)
            return 0; // the keyword's own row wins over the defaults
    }
}

} // namespace

int32_t clattr_check_construct(const VX_SQL_CONSTRUCT* construct)
{
    if (construct->tables == nullptr)
        return VX_INVALID_POINTER;
    if (construct->num_tables < 1)
        return VX_INVALID_PARAM_VALUE;
    for (int32_t i = 0; i < construct->num_tables; ++i) {
        if (construct->tables[i] == nullptr)
            return VX_INVALID_POINTER;
        if (construct->tables[i][0] == '\0')
            return VX_INVALID_PARAM_VALUE;
    }
    return 0;
}

int32_t clattr_read_stats(CHANLSYS* ch, int32_t mask, VX_STATS* stats)
{
    const int32_t bits[4] = {kStatsMin, kStatsAverage, kStatsMax, kStatsStdDev};
    double* fields[4] = {&stats->min, &stats->average, &stats->max, &stats->std_dev};
    for (int i = 0; i < 4; ++i)
        if ((mask & bits[i]) != 0 && CH_read_lfloat(ch, fields[i]) != 0)
            return VX_NETWORK_IO_ERROR;
    if ((mask & kStatsCount) != 0 && CH_read_long(ch, &stats->count) != 0)
        return VX_NETWORK_IO_ERROR;
    if ((mask & kStatsDistinct) == 0)
        return 0;
    stats->distinct =
        static_cast<VX_STATS_DISTINCT*>(std::calloc(1, sizeof(VX_STATS_DISTINCT)));
    if (stats->distinct == nullptr)
        return VX_OUT_OF_CLMEM;
    return read_distinct(ch, stats->distinct);
}

int32_t zyl_impl_table_calculate_stats(VX_CONNECTION c, const char* column, int32_t mask,
                                 const VX_SQL_CONSTRUCT* construct, int32_t max_distinct,
                                 VX_STATS** stats)
{
    int32_t rc = clnt_call_begin(c, stats != nullptr);
    if (rc != 0)
        return rc;
    *stats = nullptr;
    if ((rc = check_stats_arguments(column, mask, construct, max_distinct)) != 0)
        return VXS_connection_return(c, rc);
    const int32_t code = clnt_exchange(c, kAttributeStats, [&](CHANLSYS* ch) {
        return CH_write_dynamic_string(ch, column) == 0 && CH_write_long(ch, mask) == 0 &&
               CH_write_construct(ch, construct) == 0 && CH_write_long(ch, max_distinct) == 0;
    });
    if (code != 0 && code != VX_TOO_MANY_DISTINCTS)
        return VXS_connection_return(c, code);
    auto* record = static_cast<VX_STATS*>(std::calloc(1, sizeof(VX_STATS)));
    if (record == nullptr)
        return VXS_connection_return(c, VX_OUT_OF_CLMEM);
    *stats = record;
    rc = clattr_read_stats(c->channel, mask, record);
    return VXS_connection_return(c, rc != 0 ? rc : code);
}

int32_t zyl_impl_stream_calculate_table_statistics(VX_STREAM s, const char* column, int32_t mask,
                                             const VX_QUERYINFO* query_info,
                                             int32_t max_distinct, VX_STATS** stats)
{
    int32_t rc = stream_call_begin(s);
    if (rc != 0)
        return rc;
    if (stats != nullptr)
        *stats = nullptr;
    if (column == nullptr || stats == nullptr)
        return VXS_stream_return(s, VX_INVALID_POINTER);
    if ((column[0] == '\0' && mask != kStatsCount) || mask <= 0 || max_distinct < 0)
        return VXS_stream_return(s, VX_INVALID_PARAM_VALUE);
    if ((rc = VXS_query_info_ok(query_info)) != 0)
        return VXS_stream_return(s, rc);
    if (query_info->construct == nullptr)
        return VXS_stream_return(s, VX_INVALID_POINTER);
    if ((rc = clattr_check_construct(query_info->construct)) != 0)
        return VXS_stream_return(s, rc);
    if (s->status != STREAM_CLOSED && s->status != STREAM_INACTIVE)
        return VXS_stream_return(s, VX_STREAM_IN_PROGRESS);
    const int32_t code = clnt_exchange(s->connection, kStreamCalcAttributeStats, [&](CHANLSYS* ch) {
        return CH_write_long(ch, s->id) == 0 && CH_write_dynamic_string(ch, column) == 0 &&
               CH_write_long(ch, mask) == 0 && CH_write_query_info(ch, query_info) == 0 &&
               CH_write_long(ch, max_distinct) == 0;
    });
    if (code != 0 && code != VX_TOO_MANY_DISTINCTS)
        return VXS_stream_return(s, code);
    auto* record = static_cast<VX_STATS*>(std::calloc(1, sizeof(VX_STATS)));
    if (record == nullptr)
        return VXS_stream_return(s, VX_OUT_OF_CLMEM);
    *stats = record;
    rc = clattr_read_stats(s->connection->channel, mask, record);
    return VXS_stream_return(s, rc != 0 ? rc : code);
}

void zyl_impl_table_free_stats(VX_STATS* stats)
{
    if (stats == nullptr)
        return;
    VX_STATS_DISTINCT* list = stats->distinct;
    if (list != nullptr) {
        if (list->value_type == VX_STRING_TYPE && list->values != nullptr && list->num_values > 0)
            std::free(list->values[0].value.sval);
        std::free(list->values);
        std::free(list);
    }
    std::free(stats);
}

int32_t zyl_impl_table_create_primarykey_constraint(VX_CONNECTION c, const char* table,
                                              int32_t num_columns, const char** columns,
                                              const char* constraint_name,
                                              const char* config_keyword)
{
    return create_constraint(c, "PRIMARY KEY", table, num_columns, columns, constraint_name,
                             config_keyword);
}

int32_t zyl_impl_table_create_unique_constraint(VX_CONNECTION c, const char* table, int32_t num_columns,
                                          const char** columns, const char* constraint_name,
                                          const char* config_keyword)
{
    return create_constraint(c, "UNIQUE", table, num_columns, columns, constraint_name,
                             config_keyword);
}

int32_t zyl_impl_table_delete_constraint(VX_CONNECTION c, const char* table,
                                   const char* constraint_name)
{
    int32_t rc = clnt_call_begin(c, table != nullptr && constraint_name != nullptr);
    if (rc != 0)
        return rc;
    const size_t name_length = strnlen(constraint_name, kConstraintNameLimit + 1);
    if (name_length < 1 || name_length > kConstraintNameLimit ||
        strnlen(table, kConstraintTableLimit) >= kConstraintTableLimit)
        return VXS_connection_return(c, VX_INVALID_PARAM_VALUE);
    if ((rc = VXS_check_identifier(table)) != 0 ||
        (rc = VXS_check_identifier(constraint_name)) != 0)
        return VXS_connection_return(c, rc);
    const std::string sql =
        "ALTER TABLE " + std::string(table) + " DROP CONSTRAINT " + constraint_name;
    return VXS_connection_return(c, run_statement(c, sql));
}

int32_t zyl_impl_table_get_mvedit_states(VX_CONNECTION c, const char* table,
                                   STATE*** state_list, int32_t* num_states)
{
    int32_t rc = VXS_connection_ok(c);
    if (rc != 0)
        return rc;
    VXS_clear_connection_error(c);
    if (table == nullptr || state_list == nullptr || num_states == nullptr)
        return VXS_connection_return(c, VX_INVALID_POINTER);
    *state_list = nullptr;
    *num_states = 0;
    VX_REGINFO reg = nullptr;
    if ((rc = VX_reginfo_create(&reg)) != 0)
        return VXS_connection_return(c, rc);
    rc = VX_registration_get_info(c, table, reg);
    int32_t id = 0;
    if (rc == VX_TABLE_NOT_REGISTERED) {
        int32_t permissions = 0;
        if (VX_table_get_permissions(c, table, &permissions) == VX_TABLE_NOT_FOUND)
            rc = VX_TABLE_NOT_FOUND;
    } else if (rc == 0) {
        rc = VX_reginfo_is_multiversion(reg) != 0 ? VX_reginfo_get_id(reg, &id)
                                                  : VX_TABLE_NOT_MULTIVERSION;
    }
    VX_reginfo_free(reg);
    // The modified-tables table of the instance's admin schema, in the current database, as
    // the DBMS kind names it.
    char admin[VX_NAME_LENGTH] = "";
    int32_t kind = 0;
    if (rc == 0 && (rc = VX_connection_get_zyldba_name(c, admin)) == 0)
        rc = VXS_check_identifier(admin);
    if (rc == 0)
        rc = VXS_get_dbms_id(c, &kind);
    if (rc != 0)
        return VXS_connection_return(c, rc);
    const char* marks = kind == 5 ? ".ZYL_mvtables_modified" : ".mvtables_modified";
    const std::string where = "state_id IN (SELECT state_id FROM " + std::string(admin) + marks +
                              " WHERE registration_id = " + std::to_string(id) + ")";
    return VX_state_get_info_list(c, where.c_str(), state_list, num_states);
}

int32_t VXS_table_is_multiversion(VX_CONNECTION c, const char* table)
{
    VX_REGINFO reg = nullptr;
    int32_t rc = VX_reginfo_create(&reg);
    if (rc != 0)
        return rc;
    rc = VX_registration_get_info(c, table, reg);
    if (rc == VX_TABLE_NOT_REGISTERED) {
        int32_t permissions = 0;
        rc = VX_table_get_permissions(c, table, &permissions);
        if (rc == 0)
            rc = VX_TABLE_NOT_MULTIVERSION;
    } else if (rc == 0) {
        rc = VX_reginfo_is_multiversion(reg) != 0 ? 0 : VX_TABLE_NOT_MULTIVERSION;
    }
    VX_reginfo_free(reg);
    return rc;
}

int32_t S_connection_get_config_str(VX_CONNECTION c, const char* keyword,
                                    const char* parameter_name, char** value,
                                    int32_t with_defaults)
{
    if (value == nullptr)
        return VX_INVALID_POINTER;
    *value = nullptr;
    VX_RELEASE release{};
    int32_t rc = VX_connection_get_release(c, &release);
    if (rc != 0)
        return rc;
    if (release.release < kReleaseDbtune)
        return VX_UNSUPPORTED_BY_SERVER;
    if (keyword == nullptr || keyword[0] == '\0' || parameter_name == nullptr ||
        parameter_name[0] == '\0')
        return VX_INVALID_PARAM_VALUE;
    const int32_t both = with_defaults != 0 && strcasecmp(keyword, "DEFAULTS") != 0;
    std::string sql;
    if ((rc = config_query(c, keyword, parameter_name, both, &sql)) != 0)
        return rc;
    VX_STREAM s = nullptr;
    if ((rc = VX_stream_create(c, &s)) != 0)
        return rc;
    rc = VX_stream_prepare_sql(s, sql.c_str());
    if (rc == 0)
        rc = VX_stream_execute(s);
    if (rc == 0)
        rc = fetch_config(s, both, value);
    VX_stream_free(s);
    if (rc != 0) {
        std::fprintf(stderr, "Error: S_connection_get_config_str rc=%d \n", rc);
        std::fprintf(stderr, "\t%s/%s = %s\n", keyword, parameter_name,
                     *value != nullptr ? *value : "<Null>");
        std::free(*value);
        *value = nullptr;
    }
    return rc;
}
