/*
 * client/cllocator.cpp
 *    The client's locator calls (commands 183 to 188), the table-locator calls (96 to 98)
 *    and the validation and deletion notice the plug-in "tandru" gets.
 *
 * INTERFACE ROUTINES
 *    VX_locator_create, VX_locator_alter, VX_locator_delete, VX_locator_get_info,
 *    VX_locator_get_info_by_id, VX_locator_get_info_list
 *    VX_table_add_locator, VX_table_delete_locator, VX_table_get_locator_list,
 *    VX_table_free_locator_list
 *    VX_locator_describe_output, VX_locator_free_descriptions, VX_stream_locate_table
 *
 * NOTES
 *    Property text of the plug-in: for each property its name, "=", the value's length in two
 *    upper-case hexadecimal digits, the value in double quotes and ";". A record read from the
 *    server goes into a scratch record first; the caller's is replaced (its old arrays freed)
 *    only when the read is whole. A list is one block of the count rounded up to an even
 *    number of record pointers, then the records.
 */
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/cllist.h"
#include "client/cllocator.h"
#include "client/clnt.h"
#include "client/clstream.h"
#include "comm/chanl_io.h"
#include "vx_codes.h"
#include "vx_locator.h"
#include "vx_stream.h"

namespace {

enum : int32_t {
    kTableAdd = 96,
    kTableDelete = 97,
    kTableGet = 98,
    kAlter = 183,
    kCreate = 184,
    kDelete = 185,
    kGetInfo = 186,
    kGetById = 187,
    kGetList = 188,
};

constexpr size_t kTableNameLimit = 226;
constexpr size_t kLocatorNameLimit = 64;
constexpr int32_t kDescribe = 1;
constexpr int32_t kLocate = 2;
constexpr int32_t kValidate = 5;

int32_t check_table_name(const char* table)
{
    return clnt_check_table_name(table, kTableNameLimit);
}

void free_arrays(VX_LOCATORINFO* l)
{
    std::free(l->properties);
    std::free(l->values);
    l->properties = l->values = nullptr;
    l->num_properties = 0;
}

// The record of the reply into l, which keeps its own tag; -13 or -10 for a failed read.
int32_t read_record(CHANLSYS* ch, VX_LOCATORINFO* l)
{
    VX_LOCATORINFO got{};
    const int32_t rc = CH_read_locator(ch, &got);
    if (rc != 0) {
        free_arrays(&got);
        return rc == -999 ? VX_OUT_OF_CLMEM : VX_NETWORK_IO_ERROR;
    }
    free_arrays(l);
    *l = got;
    std::memcpy(l->tag, "LoC", 4);
    return 0;
}

// The property text of the plug-in; -1 for a value that cannot be written.
int32_t property_text(const VX_LOCATORINFO& l, std::string* out)
{
    out->clear();
    for (int32_t i = 0; i < l.num_properties; ++i) {
        const size_t n = std::strlen(l.values[i]);
        if (n > 255)
            return VX_OPERATION_FAILED;
        char length[3];
        std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(n));
        *out += std::string(l.properties[i]) + "=" + length + "\"" + l.values[i] + "\";";
    }
    return 0;
}

// The qualified name: owner (or the connection's user) upper-cased, a point and the name.
std::string qualified_name(VX_CONNECTION c, const VX_LOCATORINFO& l)
{
    if (std::strchr(l.name, '.') != nullptr)
        return l.name;
    char owner[64] = "";
    if (l.owner[0] != '\0')
        std::snprintf(owner, sizeof owner, "%s", l.owner);
    else
        VX_connection_get_user_name(c, owner);
    for (char* p = owner; *p != '\0'; ++p)
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return std::string(owner) + "." + l.name;
}

// The end of a plug-in call: the stream freed; a failure is -271 with the stream's error in
// the connection's record and its first message as the second.
int32_t plugin_end(VX_CONNECTION c, VX_STREAM stream, int32_t rc)
{
    if (rc == 0) {
        VX_stream_free(stream);
        return 0;
    }
    VX_ERROR e{};
    if (stream != nullptr)
        VX_stream_get_ext_error(stream, &e);
    VX_stream_free(stream);
    if (VXS_connection_ok(c) == 0) {
        c->error = e;
        c->error.zyl_error = VX_INVALID_LOCATOR;
        /* the plug-in's own words, where the server keeps them, else the stream's first */
        const char* words = e.err_msg2[0] != '\0' ? e.err_msg2 : e.err_msg1;
        std::snprintf(c->error.err_msg2, sizeof c->error.err_msg2, "%s", words);
        VXS_concurrency_unlock(c);
    }
    return VX_INVALID_LOCATOR;
}

// Operation 5 of the plug-in (flag 0 validate, 1 deletion notice); -271 for any failure, with
// the stream's error in the connection's record and its first message as the second.
int32_t tell_plugin(VX_CONNECTION c, const VX_LOCATORINFO& l, int32_t flag)
{
    std::string text;
    VX_STREAM stream = nullptr;
    int32_t rc = property_text(l, &text);
    if (rc == 0)
        rc = VX_stream_create(c, &stream);
    if (rc == 0) {
        const std::string name = qualified_name(c, l);
        int32_t operation = kValidate;
        VX_INPUT_DESC inputs[4] = {{VX_INTEGER_TYPE, 0},
                                   {VX_STRING_TYPE, static_cast<int32_t>(text.size())},
                                   {VX_INTEGER_TYPE, 0},
                                   {VX_STRING_TYPE, static_cast<int32_t>(name.size())}};
        void* values[4] = {&operation, const_cast<char*>(text.c_str()), &flag,
                           const_cast<char*>(name.c_str())};
        rc = VX_stream_invoke_ssa(stream, 1, 4, inputs, values, "tandru");
        if (rc == 0)
            rc = VX_stream_execute(stream);
    }
    return plugin_end(c, stream, rc);
}

// A command whose argument is the record (96 with the table before it, 183, 184).
int32_t record_command(VX_CONNECTION c, int32_t code, const char* table, VX_LOCATORINFO* l)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if (table != nullptr || code == kTableAdd)
        rc = check_table_name(table);
    if (rc == 0 && !cllocator_is_valid(l))
        rc = VX_LOCATOR_NOT_INIT;
    if (rc == 0)
        rc = cllocator_check(l);
    if (rc == 0)
        rc = clnt_exchange(c, code, [&](CHANLSYS* ch) {
            return (table == nullptr || CH_write_string(ch, table) == 0) &&
                   CH_write_locator(ch, l) == 0;
        });
    return VXS_connection_return(c, rc);
}

int32_t name_check(const char* name)
{
    if (name == nullptr)
        return VX_INVALID_POINTER;
    const size_t n = strnlen(name, kLocatorNameLimit + 1);
    if (n == 0 || n > kLocatorNameLimit || std::strspn(name, " ") == n)
        return VX_LOCATOR_NOT_FOUND;
    return 0;
}

// The list after a return code of 0.
int32_t read_list(CHANLSYS* ch, VX_LOCATORINFO*** out, int32_t* count_out)
{
    int32_t count = 0;
    if (CH_read_long(ch, &count) != 0 || !cllist_count_ok(count))
        return VX_NETWORK_IO_ERROR;
    if (count == 0)
        return 0;
    const size_t n = static_cast<size_t>(count);
    const size_t slots = (n + 1) / 2 * 2;
    void* block = clversion_alloc_allowed()
                      ? std::calloc(1, slots * (sizeof(VX_LOCATORINFO*) + sizeof(VX_LOCATORINFO)))
                      : nullptr;
    if (block == nullptr) {
        const int32_t dropped = cllist_drop<VX_LOCATORINFO>(
            ch, count, [](CHANLSYS* c, VX_LOCATORINFO* l) { return CH_read_locator(c, l); },
            free_arrays);
        return dropped != 0 ? dropped : VX_OUT_OF_CLMEM;
    }
    auto** pointers = static_cast<VX_LOCATORINFO**>(block);
    auto* records = reinterpret_cast<VX_LOCATORINFO*>(pointers + slots);
    for (size_t i = 0; i < slots; ++i) {
        cllocator_initialize(&records[i]);
        pointers[i] = &records[i];
    }
    int32_t listed = 0;
    const int32_t rc = CH_read_locator_list(ch, records, count, &listed);
    if (rc != 0 || listed != count) {
        for (size_t i = 0; i < n; ++i)
            free_arrays(&records[i]);
        std::free(block);
        return rc == -999 ? VX_OUT_OF_CLMEM : rc == -1 || rc == 0 ? VX_NETWORK_IO_ERROR : rc;
    }
    for (size_t i = 0; i < n; ++i)
        std::memcpy(records[i].tag, "LoC", 4);
    *out = pointers;
    *count_out = count;
    return 0;
}

}  // namespace

int32_t zyl_impl_locator_create(VX_CONNECTION handle, VX_LOCATORINFO* locator)
{
    if (cllocator_is_valid(locator) && locator->type != VX_LOCATOR_TEMPLATE &&
        cllocator_check(locator) == 0) {
        /* the plug-in's stream calls take the connection's lock themselves */
        const int32_t validated = tell_plugin(handle, *locator, 0);
        if (validated != 0)
            return validated;
    }
    return record_command(handle, kCreate, nullptr, locator);
}

int32_t zyl_impl_locator_alter(VX_CONNECTION handle, VX_LOCATORINFO* locator)
{
    return record_command(handle, kAlter, nullptr, locator);
}

int32_t zyl_impl_locator_delete(VX_CONNECTION handle, const char* locator_name)
{
    VX_LOCATORINFO found{};
    cllocator_initialize(&found);
    int32_t rc = VX_locator_get_info(handle, locator_name, &found);
    if (rc != 0)
        return rc;
    rc = clnt_call_begin(handle, 1);
    if (rc == 0) {
        rc = clnt_exchange(handle, kDelete,
                           [&](CHANLSYS* ch) { return CH_write_long(ch, found.locator_id) == 0; });
        rc = VXS_connection_return(handle, rc);
    }
    if (rc == 0 && found.type != VX_LOCATOR_TEMPLATE)
        tell_plugin(handle, found, 1); /* a notice: its outcome changes nothing */
    free_arrays(&found);
    return rc;
}

int32_t zyl_impl_locator_get_info(VX_CONNECTION handle, const char* locator_name,
                            VX_LOCATORINFO* locator)
{
    int32_t rc = clnt_call_begin(handle, 1);
    if (rc != 0)
        return rc;
    if ((rc = name_check(locator_name)) == 0 && !cllocator_is_valid(locator))
        rc = VX_LOCATOR_NOT_INIT;
    if (rc == 0)
        rc = clnt_exchange(handle, kGetInfo,
                           [&](CHANLSYS* ch) { return CH_write_string(ch, locator_name) == 0; });
    if (rc == 0)
        rc = read_record(handle->channel, locator);
    return VXS_connection_return(handle, rc);
}

int32_t zyl_impl_locator_get_info_by_id(VX_CONNECTION handle, int32_t locator_id,
                                  VX_LOCATORINFO* locator)
{
    int32_t rc = clnt_call_begin(handle, 1);
    if (rc != 0)
        return rc;
    rc = cllocator_is_valid(locator)
             ? clnt_exchange(handle, kGetById,
                             [&](CHANLSYS* ch) { return CH_write_long(ch, locator_id) == 0; })
             : VX_LOCATOR_NOT_INIT;
    if (rc == 0)
        rc = read_record(handle->channel, locator);
    return VXS_connection_return(handle, rc);
}

int32_t zyl_impl_locator_get_info_list(VX_CONNECTION handle, const char* where_clause,
                                 VX_LOCATORINFO*** locator_list, int32_t* count_addr)
{
    int32_t rc = clnt_call_begin(handle, locator_list != nullptr && count_addr != nullptr);
    if (rc != 0)
        return rc;
    *locator_list = nullptr;
    *count_addr = 0;
    rc = clnt_exchange(handle, kGetList, [&](CHANLSYS* ch) {
        return CH_write_dynamic_string(ch, where_clause) == 0;
    });
    if (rc == 0)
        rc = read_list(handle->channel, locator_list, count_addr);
    return VXS_connection_return(handle, rc);
}

int32_t zyl_impl_table_add_locator(VX_CONNECTION handle, const char* table, VX_LOCATORINFO* locator)
{
    return record_command(handle, kTableAdd, table, locator);
}

int32_t zyl_impl_table_delete_locator(VX_CONNECTION handle, const char* table,
                                const char* locator_name)
{
    VX_LOCATORINFO found{};
    cllocator_initialize(&found);
    int32_t rc = VX_locator_get_info(handle, locator_name, &found);
    free_arrays(&found);
    if (rc != 0)
        return rc;
    if ((rc = clnt_call_begin(handle, 1)) != 0)
        return rc;
    if ((rc = check_table_name(table)) == 0)
        rc = clnt_exchange(handle, kTableDelete, [&](CHANLSYS* ch) {
            return CH_write_string(ch, table) == 0 && CH_write_long(ch, found.locator_id) == 0;
        });
    return VXS_connection_return(handle, rc);
}

int32_t zyl_impl_table_get_locator_list(VX_CONNECTION handle, const char* table,
                                  VX_LOCATORINFO*** locator_list, int32_t* num_locators)
{
    int32_t rc = clnt_call_begin(handle, 1);
    if (rc != 0)
        return rc;
    if ((rc = check_table_name(table)) == 0 && (locator_list == nullptr || num_locators == nullptr))
        rc = VX_INVALID_POINTER;
    int32_t count = 0;
    int32_t* ids = nullptr;
    if (rc == 0)
        rc = clnt_exchange(handle, kTableGet,
                           [&](CHANLSYS* ch) { return CH_write_string(ch, table) == 0; });
    if (rc == 0 && (CH_read_long(handle->channel, &count) != 0 || !cllist_count_ok(count)))
        rc = VX_NETWORK_IO_ERROR;
    if (rc == 0 && count > 0) {
        ids = static_cast<int32_t*>(std::malloc(static_cast<size_t>(count) * sizeof(int32_t)));
        if (ids == nullptr || CH_read_fid_array(handle->channel, ids, count) != 0)
            rc = ids == nullptr ? VX_OUT_OF_CLMEM : VX_NETWORK_IO_ERROR;
    }
    rc = VXS_connection_return(handle, rc);
    if (rc != 0 || count == 0) {
        std::free(ids);
        if (rc == 0) {
            *locator_list = nullptr;
            *num_locators = 0;
        }
        return rc;
    }
    const size_t slots = (static_cast<size_t>(count) + 1) / 2 * 2;
    void* block = std::calloc(1, slots * (sizeof(VX_LOCATORINFO*) + sizeof(VX_LOCATORINFO)));
    if (block == nullptr) {
        std::free(ids);
        return VX_OUT_OF_CLMEM;
    }
    auto** pointers = static_cast<VX_LOCATORINFO**>(block);
    auto* records = reinterpret_cast<VX_LOCATORINFO*>(pointers + slots);
    for (size_t i = 0; i < slots; ++i) {
        cllocator_initialize(&records[i]);
        pointers[i] = &records[i];
    }
    for (int32_t i = 0; rc == 0 && i < count; ++i)
        rc = VX_locator_get_info_by_id(handle, ids[i], pointers[i]);
    std::free(ids);
    if (rc != 0) {
        VX_locator_free_info_list(count, pointers);
        *num_locators = 0;
        return rc;
    }
    *locator_list = pointers;
    *num_locators = count;
    return 0;
}

void zyl_impl_table_free_locator_list(int32_t num_locators, VX_LOCATORINFO** locator_list)
{
    VX_locator_free_info_list(num_locators, locator_list);
}

int32_t zyl_impl_locator_describe_output(VX_CONNECTION handle, VX_LOCATORINFO* locator,
                                   int16_t* num_columns, VX_COLUMN_DEF** column_def)
{
    if (num_columns != nullptr)
        *num_columns = 0;
    if (column_def != nullptr)
        *column_def = nullptr;
    std::string text;
    VX_STREAM stream = nullptr;
    int32_t rc = num_columns == nullptr || column_def == nullptr ? VX_INVALID_POINTER
                 : !cllocator_is_valid(locator)                  ? VX_LOCATOR_NOT_INIT
                                                                 : property_text(*locator, &text);
    if (rc == 0)
        rc = VX_stream_create(handle, &stream);
    int16_t n = 0;
    VX_COLUMN_DEF* defs = nullptr;
    if (rc == 0) {
        int32_t operation = kDescribe;
        char empty[] = "";
        VX_INPUT_DESC inputs[3] = {{VX_INTEGER_TYPE, 0},
                                   {VX_STRING_TYPE, static_cast<int32_t>(text.size())},
                                   {VX_STRING_TYPE, 0}};
        void* values[3] = {&operation, const_cast<char*>(text.c_str()), empty};
        rc = VX_stream_invoke_ssa(stream, 1, 3, inputs, values, "tandru");
    }
    if (rc == 0)
        rc = VX_stream_num_result_columns(stream, &n);
    if (rc == 0 && n > 0) {
        defs = static_cast<VX_COLUMN_DEF*>(std::calloc(static_cast<size_t>(n), sizeof *defs));
        rc = defs == nullptr ? VX_OUT_OF_CLMEM : 0;
    }
    for (int16_t k = 0; rc == 0 && k < n; ++k)
        rc = VX_stream_describe_column(stream, static_cast<int16_t>(k + 1), &defs[k]);
    if (rc != 0) {
        std::free(defs);
        return plugin_end(handle, stream, rc);
    }
    VX_stream_free(stream);
    *num_columns = n;
    *column_def = defs;
    return 0;
}

void zyl_impl_locator_free_descriptions(VX_COLUMN_DEF* column_def)
{
    std::free(column_def);
}

int32_t zyl_impl_stream_locate_table(VX_STREAM stream, const char* table, const char* where_clause,
                               VX_LOCATORINFO* locator)
{
    int32_t rc = VXS_stream_ok(stream);
    if (rc != 0)
        return rc;
    std::string text;
    if (table == nullptr || where_clause == nullptr)
        rc = VX_INVALID_POINTER;
    else if (!cllocator_is_valid(locator))
        rc = VX_LOCATOR_NOT_INIT;
    else if ((rc = cllocator_check(locator)) == 0)
        rc = property_text(*locator, &text);
    rc = VXS_stream_return(stream, rc);
    if (rc != 0)
        return rc;
    int32_t operation = kLocate;
    VX_INPUT_DESC inputs[4] = {{VX_INTEGER_TYPE, 0},
                               {VX_STRING_TYPE, static_cast<int32_t>(text.size())},
                               {VX_STRING_TYPE, static_cast<int32_t>(std::strlen(table))},
                               {VX_STRING_TYPE, static_cast<int32_t>(std::strlen(where_clause))}};
    void* values[4] = {&operation, const_cast<char*>(text.c_str()), const_cast<char*>(table),
                       const_cast<char*>(where_clause)};
    rc = VX_stream_invoke_ssa(stream, 1, 4, inputs, values, "tandru");
    return rc != 0 ? rc : VX_stream_execute(stream);
}
