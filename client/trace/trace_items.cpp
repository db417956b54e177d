/*
 * client/trace/trace_items.cpp
 *    The hand-written item lists of the wrappers (trace_items.h).
 *
 * INTERFACE ROUTINES
 *    see trace_items.h
 */
#include "client/trace/trace_items.h"

#include <cstdio>
#include <cstring>

#include "client/trace/trace.h"

namespace {

using zyltrace::TRACE_IA;
using zyltrace::TRACE_IV;
using zyltrace::TRACE_OV;

// A text of a fixed array of the caller's record, terminated within the array.
template <size_t N> void bounded_string(const char* name, const char (&text)[N], int32_t kind)
{
    char copy[N + 1];
    std::memcpy(copy, text, N);
    copy[N] = '\0';
    trace_print_string(name, copy, kind);
}

void dbtune_items(const VX_DBTUNE_ENTRY* entry, bool addresses)
{
    if (entry == nullptr)
        return;
    if (addresses) {
        trace_print_string("keyword", entry->keyword, TRACE_IA);
        trace_print_string("parameter_name", entry->parameter_name, TRACE_IA);
        trace_print_string("config_string", entry->config_string, TRACE_IA);
        return;
    }
    bounded_string("keyword", entry->keyword, TRACE_OV);
    bounded_string("parameter_name", entry->parameter_name, TRACE_OV);
    bounded_string("config_string", entry->config_string, TRACE_OV);
}

} // namespace

void trace_items_VX_connection_import_dbtune_before(VX_CONNECTION, const char*,
                                                    VX_DBTUNE_ENTRY* entry)
{
    dbtune_items(entry, true);
}

// The record receives the refused line on a failure, so it is written after any call.
void trace_items_VX_connection_import_dbtune_after(bool, VX_CONNECTION, const char*,
                                                   VX_DBTUNE_ENTRY* entry)
{
    dbtune_items(entry, false);
}

void trace_items_VX_table_get_rowlocks_after(bool ok, VX_CONNECTION, const char*,
                                             int32_t* num_locks, int32_t** row_id,
                                             char*** user_name)
{
    if (!ok || num_locks == nullptr || *num_locks <= 0 || row_id == nullptr ||
        *row_id == nullptr || user_name == nullptr || *user_name == nullptr)
        return;
    for (int32_t i = 0; i < *num_locks; ++i) {
        char label[64];
        char value[320];
        std::snprintf(label, sizeof label, "rowID, usrNames [%d] -->", i);
        const char* user = (*user_name)[i] != nullptr ? (*user_name)[i] : "";
        std::snprintf(value, sizeof value, "%d, \"%s\"", (*row_id)[i], user);
        trace_print_string(label, value, TRACE_OV);
    }
}

void trace_items_VX_table_get_rowlocks_by_user_after(bool ok, VX_CONNECTION, const char*,
                                                     const char*, int32_t* num_locks,
                                                     int32_t** row_id)
{
    if (!ok || num_locks == nullptr || *num_locks <= 0 || row_id == nullptr || *row_id == nullptr)
        return;
    for (int32_t i = 0; i < *num_locks; ++i) {
        char label[64];
        char value[32];
        std::snprintf(label, sizeof label, "rowID[%d] -->", i);
        std::snprintf(value, sizeof value, "%d", (*row_id)[i]);
        trace_print_string(label, value, TRACE_OV);
    }
}

namespace {

// The line of one input value by its column type; false when the type has no line.
bool ssa_value(const char* label, int32_t column_type, const void* value)
{
    switch (column_type) {
    case 1: trace_print_short(label, value, TRACE_IV); return true;
    case 2: trace_print_long(label, value, TRACE_IV); return true;
    case 3: trace_print_float(label, value, TRACE_IV); return true;
    case 4: trace_print_lfloat(label, value, TRACE_IV); return true;
    case 5: trace_print_string(label, value, TRACE_IV); return true;
    case 6: trace_print_blob_info(label, value, TRACE_IV); return true;
    case 7: trace_print_tm(label, value, TRACE_IV); return true;
    case 8: trace_print_shape(label, value, TRACE_IV); return true;
    default: return false;
    }
}

} // namespace

void trace_items_VX_stream_invoke_ssa_before(VX_STREAM, int32_t, int32_t num_inputs,
                                             VX_INPUT_DESC* input_desc, void** data,
                                             const char* ssa_name)
{
    // The plug-in's name carries the label of the element line written just before it.
    char label[64] = "";
    if (input_desc != nullptr) {
        for (int32_t i = 0; i < num_inputs; ++i) {
            std::snprintf(label, sizeof label, "input_desc[%d]", i);
            trace_print_input_desc(label, &input_desc[i], TRACE_IV);
        }
    }
    trace_print_input_desc("input_desc", input_desc, TRACE_IV);
    if (input_desc != nullptr && data != nullptr) {
        for (int32_t i = 0; i < num_inputs; ++i) {
            char value_label[64];
            std::snprintf(value_label, sizeof value_label, "data[%d]", i);
            if (ssa_value(value_label, input_desc[i].zyl_type, data[i]))
                std::strcpy(label, value_label);
        }
    }
    trace_print_string(label, ssa_name, TRACE_IV);
}
