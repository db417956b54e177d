/*
 * client/cltrans.cpp
 *    Client transactions and facts about the server: its clock, its DBMS kind and properties,
 *    its databases.
 *
 * INTERFACE ROUTINES
 *    VX_connection_start_transaction, VX_connection_commit_transaction,
 *    VX_connection_rollback_transaction, VX_connection_set_transaction_autocommit,
 *    VX_connection_get_server_time, VX_connection_get_dbms_info, VX_database_list,
 *    VX_database_free_list, VX_database_use, VX_connection_get_sql_info,
 *    VX_connection_get_keyword_info, VX_connection_free_keyword_info,
 *    VX_connection_get_user_name, VX_connection_get_zyldba_name,
 *    VX_connection_set_application_ids, VX_connection_import_dbtune, VX_connection_export_dbtune
 *
 * NOTES
 *    Commit first flushes the connection's buffered write streams (a failure commits nothing);
 *    rollback first drops the rows they still buffer. Counts read from the server are bounded
 *    before anything is allocated.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/clnt.h"
#include "client/clstream.h"
#include "client/clutil.h"
#include "vx_codes.h"
#include "vx_stream.h"

namespace {

enum : int32_t {
    kBegin = 20,
    kCommit = 21,
    kRollback = 22,
    kDatabaseList = 28,
    kDatabaseUse = 29,
    kSetAutoCommit = 37,
    kServerTime = 43,
    kDbmsInfo = 125,
    kDbmsFunctions = 167,
    kApplicationIds = 194,
    kReservedKeywords = 203,
    kDbUserName = 212,
    kConvertBinaryLayer = 207,
    kConvertBinaryTable = 208,
    kZyldbaName = 213,
    kDbtuneImport = 215,
    kDbtuneExport = 216,
};

constexpr size_t kMaxFileName = 511;

constexpr int32_t kRelease810 = 81000;
constexpr int32_t kRelease801 = 80100;
constexpr int32_t kMaxNames = 100000;
constexpr int32_t kFunctionOutOfRange = -1009;
constexpr int32_t kFunctionNotSupported = -1008;
constexpr int32_t kApplicationId = 1001;
constexpr int32_t kBadApplicationId = -501;

// The plain reply of 167 and 203: leading value, count, count strings, into a fresh cache.
int32_t read_name_cache(CHANLSYS* ch, int32_t* count, char (**cache)[VX_NAME_LENGTH])
{
    int32_t lead = 0, n = 0;
    if (CH_flush(ch) != 0 || CH_read_long(ch, &lead) != 0 || CH_read_long(ch, &n) != 0)
        return VX_NETWORK_IO_ERROR;
    if (n < 0 || n > kMaxNames)
        return VX_NETWORK_IO_ERROR;
    auto* names = static_cast<char(*)[VX_NAME_LENGTH]>(
        std::calloc(n > 0 ? static_cast<size_t>(n) : 1, VX_NAME_LENGTH));
    if (names == nullptr)
        return VX_OUT_OF_CLMEM; // the channel is out of step now; the next call fails
    for (int32_t i = 0; i < n; ++i) {
        if (CH_read_string(ch, names[i], VX_NAME_LENGTH) != 0) {
            std::free(names);
            return VX_NETWORK_IO_ERROR;
        }
    }
    if (lead != 0) {
        std::free(names);
        return lead;
    }
    *count = n;
    *cache = names;
    return 0;
}

// A reply that is one string and no code (212, 213).
int32_t read_single_name(VX_CONNECTION c, int32_t code, char* name)
{
    int32_t rc = VXS_srvr_command(c->channel, code);
    if (rc == 0 && (CH_flush(c->channel) != 0 ||
                    CH_read_string(c->channel, name, VX_NAME_LENGTH) != 0))
        rc = VX_NETWORK_IO_ERROR;
    return rc;
}

} // namespace

int32_t clnt_read_name_list(CHANLSYS* ch, int32_t* count, char*** names)
{
    constexpr int32_t kMaxListNames = 1000000;
    int32_t n = 0;
    if (CH_read_long(ch, &n) != 0)
        return VX_NETWORK_IO_ERROR;
    if (n < 0 || n > kMaxListNames)
        return VX_NETWORK_IO_ERROR;
    auto** list = static_cast<char**>(std::calloc(n > 0 ? static_cast<size_t>(n) : 1, sizeof(char*)));
    if (list == nullptr)
        return VX_OUT_OF_CLMEM;
    for (int32_t i = 0; i < n; ++i) {
        if (CH_read_dynamic_string(ch, &list[i]) != 0 || list[i] == nullptr) {
            VX_database_free_list(i + 1, list);
            return VX_NETWORK_IO_ERROR;
        }
    }
    *count = n;
    *names = list;
    return 0;
}

int32_t zyl_impl_connection_start_transaction(VX_CONNECTION c)
{
    return clnt_simple_command(c, kBegin);
}

int32_t zyl_impl_connection_commit_transaction(VX_CONNECTION c)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if ((rc = stream_flush_all_buffered(c)) == 0) // rows still buffered belong to the commit
        rc = clnt_command_code(c->channel, kCommit);
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_connection_rollback_transaction(VX_CONNECTION c)
{
    const int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    stream_reset_all_buffered(c); // rows never sent are dropped with the rest
    return VXS_connection_return(c, clnt_command_code(c->channel, kRollback));
}

int32_t zyl_impl_connection_set_transaction_autocommit(VX_CONNECTION c, int32_t interval)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if (interval < 0)
        return VXS_connection_return(c, VX_INVALID_PARAM_VALUE);
    rc = VXS_srvr_command(c->channel, kSetAutoCommit);
    if (rc == 0)
        rc = CH_write_long(c->channel, interval) == 0 ? clnt_read_code(c->channel)
                                                      : VX_NETWORK_IO_ERROR;
    return VXS_connection_return(c, rc);
}

time_t zyl_impl_connection_get_server_time(VX_CONNECTION c)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    rc = clnt_command_code(c->channel, kServerTime); // the clock, not a code
    if (rc < 0)
        return VXS_connection_return(c, rc);
    VXS_concurrency_unlock(c);
    return static_cast<time_t>(static_cast<uint32_t>(rc));
}

int32_t zyl_impl_connection_get_dbms_info(VX_CONNECTION c, int32_t* dbms_id, int32_t* properties)
{
    int32_t rc = clnt_call_begin(c, !(dbms_id == nullptr || properties == nullptr));
    if (rc != 0)
        return rc;
    rc = clnt_command_code(c->channel, kDbmsInfo);
    if (rc == 0 && (CH_read_long(c->channel, dbms_id) != 0 ||
                    CH_read_long(c->channel, properties) != 0))
        rc = VX_NETWORK_IO_ERROR;
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_database_list(VX_CONNECTION c, int32_t* count, char*** names)
{
    int32_t rc = clnt_call_begin(c, !(count == nullptr || names == nullptr));
    if (rc != 0)
        return rc;
    *count = 0;
    *names = nullptr;
    rc = clnt_command_code(c->channel, kDatabaseList);
    if (rc == 0)
        rc = clnt_read_name_list(c->channel, count, names);
    if (rc == 0 && *count >= 2 && std::strcmp((*names)[0], (*names)[*count - 1]) == 0) {
        std::free((*names)[*count - 1]);
        (*names)[--*count] = nullptr;
    }
    return VXS_connection_return(c, rc);
}

void zyl_impl_database_free_list(int32_t count, char** names)
{
    if (names == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

int32_t zyl_impl_database_use(VX_CONNECTION c, const char* database)
{
    int32_t rc = clnt_call_begin(c, !(database == nullptr));
    if (rc != 0)
        return rc;
    cllayer_free_caches(c, 0);
    rc = VXS_srvr_command(c->channel, kDatabaseUse);
    if (rc == 0)
        rc = CH_write_string(c->channel, database) == 0 ? clnt_read_code(c->channel)
                                                        : VX_NETWORK_IO_ERROR;
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_connection_get_sql_info(VX_CONNECTION c, int32_t function_index, char* name)
{
    int32_t rc = clnt_call_begin(c, !(name == nullptr));
    if (rc != 0)
        return rc;
    if (c->functions == nullptr) {
        rc = VXS_srvr_command(c->channel, kDbmsFunctions);
        if (rc == 0)
            rc = read_name_cache(c->channel, &c->function_count, &c->functions);
    }
    if (rc == 0 && (function_index < 0 || function_index >= c->function_count))
        rc = kFunctionOutOfRange;
    if (rc == 0) {
        std::memcpy(name, c->functions[function_index], VX_NAME_LENGTH);
        if (std::strcmp(name, "NONE") == 0)
            rc = kFunctionNotSupported;
    }
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_connection_get_keyword_info(VX_CONNECTION c, int32_t* count, char*** keywords)
{
    int32_t rc = clnt_call_begin(c, !(count == nullptr || keywords == nullptr));
    if (rc != 0)
        return rc;
    *count = 0;
    *keywords = nullptr;
    if (c->keywords == nullptr) {
        rc = VXS_srvr_command(c->channel, kReservedKeywords);
        if (rc == 0)
            rc = read_name_cache(c->channel, &c->keyword_count, &c->keywords);
    }
    if (rc == 0) {
        auto** copy = static_cast<char**>(
            std::calloc(c->keyword_count > 0 ? static_cast<size_t>(c->keyword_count) : 1, sizeof(char*)));
        for (int32_t i = 0; copy != nullptr && i < c->keyword_count; ++i) {
            copy[i] = static_cast<char*>(std::malloc(VX_NAME_LENGTH));
            if (copy[i] == nullptr) {
                VX_connection_free_keyword_info(i, copy);
                copy = nullptr;
                break;
            }
            std::memcpy(copy[i], c->keywords[i], VX_NAME_LENGTH);
        }
        if (copy == nullptr)
            rc = VX_OUT_OF_CLMEM;
        else {
            *count = c->keyword_count;
            *keywords = copy;
        }
    }
    return VXS_connection_return(c, rc);
}

void zyl_impl_connection_free_keyword_info(int32_t count, char** keywords)
{
    VX_database_free_list(count, keywords);
}

int32_t zyl_impl_connection_get_user_name(VX_CONNECTION c, char* name)
{
    int32_t rc = clnt_call_begin(c, !(name == nullptr));
    if (rc != 0)
        return rc;
    if (c->release.release >= kRelease810)
        rc = read_single_name(c, kDbUserName, name);
    else
        std::memcpy(name, c->user, VX_NAME_LENGTH);
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_connection_get_zyldba_name(VX_CONNECTION c, char* name)
{
    int32_t rc = clnt_call_begin(c, !(name == nullptr));
    if (rc != 0)
        return rc;
    if (c->release.release >= kRelease810)
        rc = read_single_name(c, kZyldbaName, name);
    else
        std::snprintf(name, VX_NAME_LENGTH, "%s", "zyl");
    return VXS_connection_return(c, rc);
}

namespace {

constexpr int32_t kDbmsKindOracle = 1;
constexpr int32_t kDbmsKindSqlServer = 5;

enum class DatabaseName { Administrative, Current };

// The current database of an older server: asked of the database itself on a stream of its own.
int32_t current_database_by_query(VX_CONNECTION c, char* name)
{
    VX_STREAM stream = nullptr;
    int32_t rc = VX_stream_create(c, &stream);
    if (rc != 0)
        return rc;
    if ((rc = VX_stream_prepare_sql(stream, "SELECT current_database()")) == 0 &&
        (rc = VX_stream_execute(stream)) == 0 && (rc = VX_stream_fetch(stream)) == 0) {
        char value[1024] = "";
        if ((rc = VX_stream_get_string(stream, 1, value)) == 0) {
            const size_t length = strnlen(value, VX_NAME_LENGTH - 1);
            std::memcpy(name, value, length);
            name[length] = '\0';
        }
    }
    if (rc != 0) {
        VX_ERROR error{};
        if (VX_stream_get_ext_error(stream, &error) == 0)
            c->error = error;
    }
    VX_stream_free(stream);
    return rc;
}

// The first (current) or last (administrative) name of the database list.
int32_t database_from_list(VX_CONNECTION c, DatabaseName which, char* name)
{
    int32_t rc = clnt_command_code(c->channel, kDatabaseList);
    int32_t count = 0;
    char** names = nullptr;
    if (rc == 0)
        rc = clnt_read_name_list(c->channel, &count, &names);
    if (rc == 0 && count > 0) {
        const char* chosen = which == DatabaseName::Current ? names[0] : names[count - 1];
        std::snprintf(name, VX_NAME_LENGTH, "%s", chosen);
    }
    for (int32_t i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
    return rc;
}

int32_t connection_database(VX_CONNECTION c, DatabaseName which, char* name)
{
    if (name == nullptr)
        return VX_INVALID_POINTER;
    name[0] = '\0';
    int32_t kind = 0;
    int32_t rc = VXS_get_dbms_id(c, &kind);
    if (rc != 0)
        return rc;
    if (kind == kDbmsKindOracle)
        return 0;
    if (kind == kDbmsKindSqlServer && c->release.release < kRelease810) {
        if (which == DatabaseName::Administrative) {
            std::snprintf(name, VX_NAME_LENGTH, "%s", "zyl");
            return 0;
        }
        return current_database_by_query(c, name);
    }
    rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    return VXS_connection_return(c, database_from_list(c, which, name));
}

int32_t valid_conversion(int32_t kind)
{
    return kind == 1 || kind == 2 ? 0 : VX_INVALID_PARAM_VALUE;
}

} // namespace

int32_t zyl_impl_connection_get_admin_database(VX_CONNECTION c, char* admin_database)
{
    return connection_database(c, DatabaseName::Administrative, admin_database);
}

int32_t zyl_impl_connection_get_database(VX_CONNECTION c, char* database)
{
    return connection_database(c, DatabaseName::Current, database);
}

namespace {

// Commands 207 and 208: the table, the column (the layer's only), the kind; the reply's code.
int32_t convert_binary(VX_CONNECTION c, int32_t command, const char* table, const char* column,
                       int32_t kind)
{
    if (valid_conversion(kind) != 0)
        return VX_INVALID_PARAM_VALUE;
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    rc = VXS_srvr_command(c->channel, command);
    if (rc == 0 && (CH_write_string(c->channel, table) != 0 ||
                    (column != nullptr && CH_write_string(c->channel, column) != 0) ||
                    CH_write_long(c->channel, kind) != 0))
        rc = VX_NETWORK_IO_ERROR;
    if (rc == 0)
        rc = clnt_read_code(c->channel);
    return VXS_connection_return(c, rc);
}

} // namespace

int32_t VXS_convert_binary_layer(VX_CONNECTION c, const char* table, const char* column,
                                 int32_t kind)
{
    if (table == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return convert_binary(c, kConvertBinaryLayer, table, column, kind);
}

int32_t VXS_convert_binary_table(VX_CONNECTION c, const char* table, int32_t kind)
{
    if (table == nullptr)
        return VX_INVALID_POINTER;
    return convert_binary(c, kConvertBinaryTable, table, nullptr, kind);
}

int32_t VX_connection_set_application_ids(VX_CONNECTION c, const int32_t* ids, int32_t count)
{
    int32_t rc = clnt_call_begin(c, !(ids == nullptr && count != 0));
    if (rc != 0)
        return rc;
    if (count < 0)
        return VXS_connection_return(c, VX_INVALID_PARAM_VALUE);
    for (int32_t i = 0; i < count; ++i)
        if (ids[i] != kApplicationId)
            return VXS_connection_return(c, kBadApplicationId);
    if (c->release.release < kRelease801)
        return VXS_connection_return(c, VX_UNSUPPORTED_BY_SERVER);
    rc = VXS_srvr_command(c->channel, kApplicationIds);
    if (rc == 0 && CH_write_long(c->channel, count) != 0)
        rc = VX_NETWORK_IO_ERROR;
    if (rc == 0 && count > 0 && CH_write_fid_array(c->channel, ids, count) != 0)
        rc = VX_NETWORK_IO_ERROR;
    if (rc == 0)
        rc = clnt_read_code(c->channel);
    return VXS_connection_return(c, rc);
}

namespace {

// The checks both DBTUNE calls begin with, after the connection's: -88 before release 8.1, -66
// for a name of 512 characters or more.
int32_t dbtune_call_begin(VX_CONNECTION c, const char* file)
{
    if (c->release.release < kRelease810)
        return VX_UNSUPPORTED_BY_SERVER;
    return std::strlen(file) > kMaxFileName ? VX_INVALID_PARAM_VALUE : 0;
}

}  // namespace

int32_t zyl_impl_connection_import_dbtune(VX_CONNECTION c, const char* file, VX_DBTUNE_ENTRY* entry)
{
    int32_t rc = clnt_call_begin(c, !(file == nullptr || entry == nullptr));
    if (rc != 0)
        return rc;
    *entry = VX_DBTUNE_ENTRY{};
    if ((rc = dbtune_call_begin(c, file)) != 0)
        return VXS_connection_return(c, rc);
    if ((rc = VXS_srvr_command(c->channel, kDbtuneImport)) != 0)
        return VXS_connection_return(c, rc);
    if (CH_write_string(c->channel, file) != 0 || CH_flush(c->channel) != 0 ||
        CH_read_long(c->channel, &rc) != 0)
        return VXS_connection_return(c, VX_NETWORK_IO_ERROR);
    /* the server follows every failure it answers with the failing entry */
    if (rc != 0 &&
        (CH_read_string(c->channel, entry->keyword, sizeof entry->keyword) != 0 ||
         CH_read_string(c->channel, entry->parameter_name, sizeof entry->parameter_name) != 0 ||
         CH_read_string(c->channel, entry->config_string, sizeof entry->config_string) != 0))
        rc = VX_NETWORK_IO_ERROR;
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_connection_export_dbtune(VX_CONNECTION c, const char* file)
{
    int32_t rc = clnt_call_begin(c, !(file == nullptr));
    if (rc != 0)
        return rc;
    if ((rc = dbtune_call_begin(c, file)) != 0)
        return VXS_connection_return(c, rc);
    rc = VXS_srvr_command(c->channel, kDbtuneExport);
    if (rc == 0)
        rc = CH_write_string(c->channel, file) == 0 ? clnt_read_code(c->channel)
                                                    : VX_NETWORK_IO_ERROR;
    return VXS_connection_return(c, rc);
}
