/*
 * client/clregistration.cpp
 *    The client's registration commands: create, alter and delete a registration, read one by
 *    name or id, the lists of visible and of changed registrations, the dependent tables.
 *
 * INTERFACE ROUTINES
 *    VX_registration_create, VX_registration_alter, VX_registration_delete,
 *    VX_registration_get_info_by_id, VX_registration_get_info, VX_registration_get_info_list,
 *    VX_registration_get_difference_list, VX_registration_free_info_list,
 *    VX_registration_get_dependent_tables, VX_registration_free_dependent_tables,
 *    clregistration_read_list
 *
 * NOTES
 *    A list is one block: count rounded up to even pointer slots, then the records, each set up
 *    as a new VX_REGINFO before the server's record is read into it (the live tag is put back
 *    after the read, whatever tag the server sent). Counts are bounded before anything is
 *    allocated; a block that cannot be had is read past record by record (-13), so the channel
 *    stays in step. Names are checked before anything is sent: null -65; empty, 160
 *    characters or more, or blanks only -37.
 */
#include <cstdlib>
#include <cstring>

#include "client/clnt.h"
#include "client/clreginfo.h"
#include "common/zylmisc.h"
#include "vx_codes.h"
#include "vx_registration.h"

namespace {

enum : int32_t {
    kRegistrationAlter = 76,
    kRegistrationCreate = 77,
    kRegistrationDelete = 78,
    kRegistrationGetById = 79,
    kRegistrationGetByName = 80,
    kRegistrationGetDiffList = 81,
    kRegistrationGetList = 82,
    kRegistrationGetDependentTab = 211,
};

constexpr size_t kTableNameLimit = 160;
constexpr int32_t kMaxListRecords = 1000000;

bool ok(int32_t write_result)
{
    return write_result == 0;
}

int32_t check_table_name(const char* table)
{
    return clnt_check_table_name(table, kTableNameLimit);
}

int32_t check_record(VX_REGINFO reginfo)
{
    return clreginfo_is_live(reginfo) ? VXS_verify_registration(reginfo) : VX_REGINFO_NOT_INIT;
}

int32_t send_record(VX_CONNECTION c, int32_t code, VX_REGINFO reginfo)
{
    return clnt_exchange(c, code,
                         [&](CHANLSYS* ch) { return ok(CH_write_registration(ch, reginfo)); });
}

// The record of a look-up's reply (after its code 0) into the caller's object.
int32_t read_record(VX_CONNECTION c, int32_t rc, VX_REGINFO reginfo)
{
    if (rc != 0)
        return rc;
    REGISTRATION got;
    clreginfo_initialize(&got);
    if (CH_read_registration(c->channel, &got) != 0)
        return VX_NETWORK_IO_ERROR;
    clreginfo_restamp(&got);
    *reginfo = got;
    return 0;
}

size_t slots_of(int32_t count)
{
    return static_cast<size_t>(count + (count & 1));
}

// Reads count records one by one into a scratch record: the channel stays in step.
int32_t skip_records(CHANLSYS* ch, int32_t count)
{
    REGISTRATION scratch;
    for (int32_t i = 0; i < count; ++i)
        if (CH_read_registration(ch, &scratch) != 0)
            return VX_NETWORK_IO_ERROR;
    return VX_OUT_OF_CLMEM;
}

// The list form's own count must agree with the count read before it.
int32_t read_records(CHANLSYS* ch, REGISTRATION* records, int32_t count)
{
    int32_t listed = 0;
    if (CH_read_registration_list(ch, records, count, &listed) != 0 || listed != count)
        return VX_NETWORK_IO_ERROR;
    return 0;
}

void begin_list(VX_REGINFO** reg_list_addr, int32_t* count_addr)
{
    if (reg_list_addr != nullptr)
        *reg_list_addr = nullptr;
    if (count_addr != nullptr)
        *count_addr = 0;
}

int32_t read_list_reply(VX_CONNECTION c, int32_t rc, VX_REGINFO** list, int32_t* count)
{
    return rc != 0 ? rc : clregistration_read_list(c->channel, list, count);
}

} // namespace

int32_t clregistration_read_list(CHANLSYS* ch, VX_REGINFO** list, int32_t* count)
{
    int32_t n = 0;
    if (CH_read_long(ch, &n) != 0 || n < 0 || n > kMaxListRecords)
        return VX_NETWORK_IO_ERROR;
    if (n == 0)
        return 0;
    // The records follow the pointer slots, whose even count keeps them aligned.
    const size_t slots = slots_of(n);
    void* block = std::malloc(slots * sizeof(VX_REGINFO) +
                              static_cast<size_t>(n) * sizeof(REGISTRATION));
    if (block == nullptr) {
        int32_t listed = 0;
        if (CH_read_long(ch, &listed) != 0 || listed != n)
            return VX_NETWORK_IO_ERROR;
        return skip_records(ch, n);
    }
    auto* handles = static_cast<VX_REGINFO*>(block);
    auto* records = reinterpret_cast<REGISTRATION*>(handles + slots);
    for (int32_t i = 0; i < n; ++i) {
        clreginfo_initialize(&records[i]);
        handles[i] = &records[i];
    }
    if (read_records(ch, records, n) != 0) {
        std::free(block);
        return VX_NETWORK_IO_ERROR;
    }
    for (int32_t i = 0; i < n; ++i)
        clreginfo_restamp(&records[i]);
    *list = handles;
    *count = n;
    return 0;
}

int32_t zyl_impl_registration_create(VX_CONNECTION c, VX_REGINFO reginfo)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if ((rc = check_record(reginfo)) == 0)
        rc = send_record(c, kRegistrationCreate, reginfo);
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_registration_alter(VX_CONNECTION c, VX_REGINFO reginfo)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if ((rc = check_record(reginfo)) == 0 && reginfo->registration_id < 1)
        rc = VX_INVALID_REGISTRATION_ID;
    if (rc == 0)
        rc = send_record(c, kRegistrationAlter, reginfo);
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_registration_delete(VX_CONNECTION c, const char* table_name)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if ((rc = check_table_name(table_name)) == 0)
        rc = clnt_exchange(c, kRegistrationDelete,
                           [&](CHANLSYS* ch) { return ok(CH_write_string(ch, table_name)); });
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_registration_get_info_by_id(VX_CONNECTION c, int32_t reg_id, VX_REGINFO reginfo)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if (!clreginfo_is_live(reginfo))
        rc = VX_REGINFO_NOT_INIT;
    else if (reg_id < 1)
        rc = VX_INVALID_REGISTRATION_ID;
    else
        rc = read_record(c, clnt_exchange(c, kRegistrationGetById, [&](CHANLSYS* ch) {
                             return ok(CH_write_long(ch, reg_id));
                         }), reginfo);
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_registration_get_info(VX_CONNECTION c, const char* table, VX_REGINFO reginfo)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if (!clreginfo_is_live(reginfo))
        rc = VX_REGINFO_NOT_INIT;
    else if ((rc = check_table_name(table)) == 0)
        rc = read_record(c, clnt_exchange(c, kRegistrationGetByName, [&](CHANLSYS* ch) {
                             return ok(CH_write_string(ch, table));
                         }), reginfo);
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_registration_get_info_list(VX_CONNECTION c, VX_REGINFO** reg_list_addr,
                                      int32_t* count_addr)
{
    begin_list(reg_list_addr, count_addr);
    int32_t rc = clnt_call_begin(c, reg_list_addr != nullptr && count_addr != nullptr);
    if (rc != 0)
        return rc;
    rc = clnt_exchange(c, kRegistrationGetList, [](CHANLSYS*) { return true; });
    return VXS_connection_return(c, read_list_reply(c, rc, reg_list_addr, count_addr));
}

int32_t zyl_impl_registration_get_difference_list(VX_CONNECTION c, int32_t state1_id,
                                            int32_t state2_id, VX_REGINFO** reg_list_addr,
                                            int32_t* count_addr)
{
    begin_list(reg_list_addr, count_addr);
    int32_t rc = clnt_call_begin(c, reg_list_addr != nullptr && count_addr != nullptr);
    if (rc != 0)
        return rc;
    if (state1_id < 0 || state2_id < 0)
        return VXS_connection_return(c, VX_INVALID_STATE_ID);
    rc = clnt_exchange(c, kRegistrationGetDiffList, [&](CHANLSYS* ch) {
        return ok(CH_write_long(ch, state1_id)) && ok(CH_write_long(ch, state2_id));
    });
    return VXS_connection_return(c, read_list_reply(c, rc, reg_list_addr, count_addr));
}

void zyl_impl_registration_free_info_list(int32_t count, VX_REGINFO* reg_list)
{
    if (count > 0 && reg_list != nullptr)
        std::free(reg_list);
}

int32_t zyl_impl_registration_get_dependent_tables(VX_CONNECTION c, const char* table,
                                             char*** table_list, int32_t* table_count)
{
    if (table_list != nullptr)
        *table_list = nullptr;
    if (table_count != nullptr)
        *table_count = 0;
    int32_t rc = clnt_call_begin(c, table != nullptr && table_list != nullptr &&
                                        table_count != nullptr);
    if (rc != 0)
        return rc;
    rc = clnt_exchange(c, kRegistrationGetDependentTab,
                       [&](CHANLSYS* ch) { return ok(CH_write_string(ch, table)); });
    if (rc == 0) {
        int32_t count = 0;
        char** names = nullptr;
        if ((rc = clnt_read_name_list(c->channel, &count, &names)) == 0 && count > 0) {
            *table_list = names;
            *table_count = count;
        } else if (rc == 0) {
            std::free(names);
        }
    }
    return VXS_connection_return(c, rc);
}

void zyl_impl_registration_free_dependent_tables(char** table_list, int32_t* table_count)
{
    const int32_t count = table_count != nullptr ? *table_count : 0;
    if (count > 0 && table_list != nullptr) {
        for (int32_t i = 0; i < count; ++i)
            std::free(table_list[i]);
        std::free(table_list);
    }
    if (table_count != nullptr)
        *table_count = 0;
}
