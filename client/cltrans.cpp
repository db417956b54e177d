/*
 * client/cltrans.cpp
 *    Client transactions and facts about the server: its clock, its DBMS kind and properties,
 *    its databases.
 *
 * INTERFACE ROUTINES
 *    VX_connection_start_transaction, VX_connection_commit_transaction,
 *    VX_connection_rollback_transaction, VX_connection_set_transaction_autocommit,
 *    VX_connection_get_server_time, VX_connection_get_dbms_info, VX_database_list,
 *    VX_database_free_list, VX_database_use
 *
 * NOTES
 *    Commit and rollback have no buffered stream writes to flush or drop yet: streams come with
 *    the stream modules. Counts read from the server are bounded before anything is allocated.
 */
#include <cstdlib>
#include <cstring>

#include "client/clnt.h"
#include "vx_codes.h"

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
};

constexpr int32_t kMaxDatabases = 100000;

// Reads a database list reply after its code: count, then count dynamic strings.
int32_t read_name_list(CHANLSYS* ch, int32_t* count, char*** names)
{
    int32_t n = 0;
    if (CH_read_long(ch, &n) != 0)
        return VX_NETWORK_IO_ERROR;
    if (n < 0 || n > kMaxDatabases)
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

} // namespace

int32_t VX_connection_start_transaction(VX_CONNECTION c)
{
    return clnt_simple_command(c, kBegin);
}

int32_t VX_connection_commit_transaction(VX_CONNECTION c)
{
    return clnt_simple_command(c, kCommit);
}

int32_t VX_connection_rollback_transaction(VX_CONNECTION c)
{
    return clnt_simple_command(c, kRollback);
}

int32_t VX_connection_set_transaction_autocommit(VX_CONNECTION c, int32_t interval)
{
    int32_t rc = VXS_connection_ok(c);
    if (rc != 0)
        return rc;
    VXS_clear_connection_error(c);
    if (interval < 0)
        return VXS_connection_return(c, VX_INVALID_PARAM_VALUE);
    rc = VXS_srvr_command(c->channel, kSetAutoCommit);
    if (rc == 0)
        rc = CH_write_long(c->channel, interval) == 0 ? clnt_read_code(c->channel)
                                                      : VX_NETWORK_IO_ERROR;
    return VXS_connection_return(c, rc);
}

time_t VX_connection_get_server_time(VX_CONNECTION c)
{
    int32_t rc = VXS_connection_ok(c);
    if (rc != 0)
        return rc;
    VXS_clear_connection_error(c);
    rc = VXS_srvr_command(c->channel, kServerTime);
    if (rc == 0)
        rc = clnt_read_code(c->channel); // the clock, not a code
    if (rc < 0)
        return VXS_connection_return(c, rc);
    VXS_concurrency_unlock(c);
    return static_cast<time_t>(static_cast<uint32_t>(rc));
}

int32_t VX_connection_get_dbms_info(VX_CONNECTION c, int32_t* dbms_id, int32_t* properties)
{
    int32_t rc = VXS_connection_ok(c);
    if (rc != 0)
        return rc;
    VXS_clear_connection_error(c);
    if (dbms_id == nullptr || properties == nullptr)
        return VXS_connection_return(c, VX_INVALID_POINTER);
    rc = VXS_srvr_command(c->channel, kDbmsInfo);
    if (rc == 0)
        rc = clnt_read_code(c->channel);
    if (rc == 0 && (CH_read_long(c->channel, dbms_id) != 0 ||
                    CH_read_long(c->channel, properties) != 0))
        rc = VX_NETWORK_IO_ERROR;
    return VXS_connection_return(c, rc);
}

int32_t VX_database_list(VX_CONNECTION c, int32_t* count, char*** names)
{
    int32_t rc = VXS_connection_ok(c);
    if (rc != 0)
        return rc;
    VXS_clear_connection_error(c);
    if (count == nullptr || names == nullptr)
        return VXS_connection_return(c, VX_INVALID_POINTER);
    *count = 0;
    *names = nullptr;
    rc = VXS_srvr_command(c->channel, kDatabaseList);
    if (rc == 0)
        rc = clnt_read_code(c->channel);
    if (rc == 0)
        rc = read_name_list(c->channel, count, names);
    if (rc == 0 && *count >= 2 && std::strcmp((*names)[0], (*names)[*count - 1]) == 0) {
        std::free((*names)[*count - 1]);
        (*names)[--*count] = nullptr;
    }
    return VXS_connection_return(c, rc);
}

void VX_database_free_list(int32_t count, char** names)
{
    if (names == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

int32_t VX_database_use(VX_CONNECTION c, const char* database)
{
    int32_t rc = VXS_connection_ok(c);
    if (rc != 0)
        return rc;
    VXS_clear_connection_error(c);
    if (database == nullptr)
        return VXS_connection_return(c, VX_INVALID_POINTER);
    rc = VXS_srvr_command(c->channel, kDatabaseUse);
    if (rc == 0)
        rc = CH_write_string(c->channel, database) == 0 ? clnt_read_code(c->channel)
                                                        : VX_NETWORK_IO_ERROR;
    return VXS_connection_return(c, rc);
}
