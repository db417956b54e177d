/*
 * client/clmetadata.cpp
 *    The client's metadata calls (commands 173 to 179).
 *
 * INTERFACE ROUTINES
 *    VX_table_metadata_add, VX_table_metadata_alter, VX_table_metadata_delete,
 *    VX_table_metadata_delete_where, VX_table_metadata_get_info_list,
 *    VX_table_metadata_free_info_list, VX_metadata_get_info_by_id, VX_metadata_get_info_list,
 *    VX_metadata_free_info_list
 *
 * NOTES
 *    Arguments are checked before anything is sent. A list is one block: the count rounded up
 *    to an even number of record pointers, then the records; a list whose block cannot be
 *    had is read past (-13), a count out of bounds is a broken reply (-10).
 */
#include <cstdlib>
#include <cstring>

#include "client/cllist.h"
#include "client/clnt.h"
#include "comm/chanl_io.h"
#include "vx_codes.h"
#include "vx_metadata.h"

namespace {

// The values are sent to the server as command codes. Alter comes before add in this numbering,
// which is easy to swap by mistake.
enum : int32_t {
    kAlter = 173,
    kAdd = 174,
    kDelete = 175,
    kDeleteWhere = 176,
    kTableList = 177,
    kGetById = 178,
    kList = 179,
};

constexpr size_t kTableNameLimit = 226;
constexpr char kValidTag[4] = {'M', 't', 'D', '\0'};

int32_t check_table_name(const char* table)
{
    return clnt_check_table_name(table, kTableNameLimit);
}

// Null is accepted and gives false, so the record arrays below can be checked entry by entry
// without a separate null test.
bool valid(const VX_METADATA* m) { return m != nullptr && std::memcmp(m->tag, kValidTag, 4) == 0; }

// 173 and 174: the table, the count and each record.
int32_t records_command(VX_CONNECTION c, int32_t code, const char* table, int32_t count,
                        VX_METADATA** records)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    // The table name is judged first, then the count, then the array, and the first fault found
    // decides the code.
    if ((rc = check_table_name(table)) == 0) {
        if (count <= 0)
            rc = VX_INVALID_PARAM_VALUE;
        else if (records == nullptr)
            rc = VX_INVALID_POINTER;
        // The rc test in the loop condition does two jobs: it keeps a null array from being
        // indexed and stops at the first bad record. All records are checked before sending
        // because a fault found halfway would leave the server waiting for the rest.
        for (int32_t i = 0; rc == 0 && i < count; ++i)
            if (!valid(records[i]))
                rc = VX_METADATAINFO_NOT_INIT;
    }
    if (rc == 0)
        rc = clnt_exchange(c, code, [&](CHANLSYS* ch) {
            if (CH_write_string(ch, table) != 0 || CH_write_long(ch, count) != 0)
                return false;
            // The server has been told the count, so exactly that many records must follow. A
            // failed write ends the loop at once and the exchange fails.
            for (int32_t i = 0; i < count; ++i)
                if (CH_write_metadata(ch, records[i]) != 0)
                    return false;
            return true;
        });
    return VXS_connection_return(c, rc);
}

// Rounds up to an even number: 3 gives 4, 4 stays 4. The records therefore start at a multiple of
// two pointer sizes; with 8-byte pointers and 3 records that is byte 32 instead of 24.
size_t even(size_t n) { return (n + 1) / 2 * 2; }

// The list after a return code of 0: the count, then (above 0) the records into one block.
int32_t read_list(CHANLSYS* ch, VX_METADATA*** list_addr, int32_t* count_addr)
{
    int32_t count = 0;
    if (CH_read_long(ch, &count) != 0 || !cllist_count_ok(count))
        return VX_NETWORK_IO_ERROR;
    // Nothing follows a count of 0, and the caller keeps the null list set by list_command.
    if (count == 0)
        return 0;
    const size_t n = static_cast<size_t>(count);
    const size_t slots = even(n);
    void* block = nullptr;
    // When the allocation is not allowed, block stays null and the code goes the same way as when
    // memory has run out.
    if (clversion_alloc_allowed())
        block = std::calloc(1, slots * sizeof(VX_METADATA*) + n * sizeof(VX_METADATA));
    if (block == nullptr) {
        // The records are on their way already, so they are read and thrown away; otherwise the
        // next command would take them for its reply. A failure while doing so is returned in
        // place of the memory error.
        const int32_t dropped = cllist_drop<VX_METADATA>(
            ch, count, [](CHANLSYS* c, VX_METADATA* m) { return CH_read_metadata(c, m); },
            [](VX_METADATA*) {});
        return dropped != 0 ? dropped : VX_OUT_OF_CLMEM;
    }
    // The pointer array sits at the very start of the block, so the address handed to the caller
    // is also the one that free needs.
    auto** pointers = static_cast<VX_METADATA**>(block);
    auto* records = reinterpret_cast<VX_METADATA*>(pointers + slots);
    int32_t listed = 0;
    // The list repeats its count, and a different one is a broken reply: some pointers would lead
    // to records that were never read.
    if (CH_read_metadata_list(ch, records, count, &listed) != 0 || listed != count) {
        std::free(block);
        return VX_NETWORK_IO_ERROR;
    }
    for (size_t i = 0; i < n; ++i) {
        // The tag makes each record acceptable to valid, so a listed record can be handed straight
        // to the alter call.
        std::memcpy(records[i].tag, kValidTag, sizeof kValidTag);
        pointers[i] = &records[i];
    }
    *list_addr = pointers;
    *count_addr = count;
    return 0;
}

// 177 and 179: write puts the argument; the list read after a code of 0.
template <typename Write>
int32_t list_command(VX_CONNECTION c, int32_t code, int32_t checked, Write write,
                     VX_METADATA*** list, int32_t* count)
{
    int32_t rc = clnt_call_begin(c, list != nullptr && count != nullptr);
    if (rc != 0)
        return rc;
    *list = nullptr;
    *count = 0;
    // checked is the result of the caller's own argument test. It is held back until the
    // connection has been taken and the outputs cleared, so a bad connection is reported first and
    // a bad argument still leaves an empty list.
    rc = checked != 0 ? checked : clnt_exchange(c, code, write);
    if (rc == 0)
        rc = read_list(c->channel, list, count);
    return VXS_connection_return(c, rc);
}

}  // namespace

int32_t zyl_impl_table_metadata_add(VX_CONNECTION handle, const char* table, int32_t record_count,
                              VX_METADATAINFO* metadata_records)
{
    return records_command(handle, kAdd, table, record_count, metadata_records);
}

int32_t zyl_impl_table_metadata_alter(VX_CONNECTION handle, const char* table, int32_t record_count,
                                VX_METADATAINFO* metadata_records)
{
    return records_command(handle, kAlter, table, record_count, metadata_records);
}

int32_t zyl_impl_table_metadata_delete(VX_CONNECTION handle, const char* table, int32_t record_count,
                                 const int32_t* record_id_list)
{
    int32_t rc = clnt_call_begin(handle, 1);
    if (rc != 0)
        return rc;
    if ((rc = check_table_name(table)) == 0) {
        if (record_count <= 0)
            rc = VX_INVALID_PARAM_VALUE;
        else if (record_id_list == nullptr)
            rc = VX_INVALID_POINTER;
    }
    // Only an untouched rc of 0 leads to the exchange, so a bad table, count or id array costs no
    // round trip. The ids themselves are not examined here.
    if (rc == 0)
        rc = clnt_exchange(handle, kDelete, [&](CHANLSYS* ch) {
            return CH_write_string(ch, table) == 0 && CH_write_long(ch, record_count) == 0 &&
                   CH_write_fid_array(ch, record_id_list, record_count) == 0;
        });
    return VXS_connection_return(handle, rc);
}

int32_t zyl_impl_table_metadata_delete_where(VX_CONNECTION handle, const char* table,
                                       const char* where_clause)
{
    int32_t rc = clnt_call_begin(handle, 1);
    if (rc != 0)
        return rc;
    if ((rc = check_table_name(table)) == 0)
        rc = clnt_exchange(handle, kDeleteWhere, [&](CHANLSYS* ch) {
            return CH_write_string(ch, table) == 0 &&
                   CH_write_dynamic_string(ch, where_clause) == 0;
        });
    return VXS_connection_return(handle, rc);
}

int32_t zyl_impl_table_metadata_get_info_list(VX_CONNECTION handle, const char* table,
                                        VX_METADATAINFO** metadata_list, int32_t* record_count)
{
    return list_command(
        handle, kTableList, check_table_name(table),
        [&](CHANLSYS* ch) { return CH_write_string(ch, table) == 0; }, metadata_list,
        record_count);
}

// One free releases pointers and records together, since both lie in the block built by read_list.
// Record pointers copied out of the list are invalid afterwards. A count of 0 or less frees
// nothing, which suits an empty list because its pointer is null.
void zyl_impl_table_metadata_free_info_list(int32_t record_count, VX_METADATAINFO* metadata_list)
{
    if (record_count > 0 && metadata_list != nullptr)
        std::free(metadata_list);
}

int32_t zyl_impl_metadata_get_info_by_id(VX_CONNECTION handle, int32_t record_id,
                                   VX_METADATAINFO metadata_record)
{
    int32_t rc = clnt_call_begin(handle, 1);
    if (rc != 0)
        return rc;
    // The target must be an initialized record, as the reply fills it in place; it is checked
    // before the id, which has to be above 0.
    if (!valid(metadata_record))
        rc = VX_METADATAINFO_NOT_INIT;
    else if (record_id <= 0)
        rc = VX_INVALID_RECORD_ID;
    else
        rc = clnt_exchange(handle, kGetById,
                           [&](CHANLSYS* ch) { return CH_write_long(ch, record_id) == 0; });
    if (rc == 0) {
        // The reply is read into a local record first, so a read that breaks off leaves the
        // caller's record unchanged.
        VX_METADATA got{};
        if (CH_read_metadata(handle->channel, &got) != 0) {
            rc = VX_NETWORK_IO_ERROR;
        } else {
            *metadata_record = got;
            // The assignment above copied the tag of got as well, so the mark has to be put back
            // or the next call would refuse the record.
            std::memcpy(metadata_record->tag, kValidTag, sizeof kValidTag);
        }
    }
    return VXS_connection_return(handle, rc);
}

int32_t zyl_impl_metadata_get_info_list(VX_CONNECTION handle, const char* where_clause,
                                  VX_METADATAINFO** metadata_list, int32_t* record_count)
{
    // The 0 stands for a passed argument check: this list takes no table name, so nothing is
    // tested before the where clause is sent.
    return list_command(
        handle, kList, 0,
        [&](CHANLSYS* ch) { return CH_write_dynamic_string(ch, where_clause) == 0; },
        metadata_list, record_count);
}

void zyl_impl_metadata_free_info_list(int32_t record_count, VX_METADATAINFO* metadata_list)
{
    // Both list calls get their block from the same read_list, so one release serves the two. If
    // their layouts ever differ, this forwarding has to go.
    VX_table_metadata_free_info_list(record_count, metadata_list);
}
