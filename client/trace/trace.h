/*
 * client/trace/trace.h
 *    The API trace inside the client library: the trace state, the frame every wrapper follows,
 *    the line writers and the printers of every type word.
 *
 * INTERFACE ROUTINES
 *    trace_begin_call, trace_begin_result, trace_begin_void, trace_end_block - the frame
 *    trace_print_function, trace_print_return, trace_print_time, trace_label   - line writers
 *    trace_init_from_env      - tracing from ZYLTRACELOC and ZYLTRACEMODE (the connect wrapper)
 *    trace_print_<type>       - one printer per type word (name, pointer, label kind)
 *    trace_print_pointer, trace_print_null - the generic address and NULL lines
 *    trace_name_<enumeration> - names of the codes of the public enumerations and flag words
 *
 * NOTES
 *    The mode is read atomically. The trace lock (a recursive in-process mutex) is made the first
 *    time tracing is switched on and lives until the process ends, so no wrapper ever meets a
 *    destroyed lock. A wrapper writes only while it holds the lock and only after it has read
 *    the mode again under it; while the mode reads 0 it takes no lock at all. Printers are
 *    called only inside a block, with the lock held.
 *
 *    A printer is always handed a pointer: to the value (a text, a handle, a record, the caller's
 *    output variable or the wrapper's own copy of a by-value argument), or the address to show.
 */
#ifndef CLIENT_TRACE_TRACE_H
#define CLIENT_TRACE_TRACE_H

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "vx_trace.h"

namespace zyltrace {

// Label kinds handed to the printers.
constexpr int32_t TRACE_NONE = 0;
constexpr int32_t TRACE_IV = 32;
constexpr int32_t TRACE_OV = 64;
constexpr int32_t TRACE_IA = 128;
constexpr int32_t TRACE_OA = 256;

extern std::atomic<int32_t> g_mode;

// One half of a call record: the mode seen under the lock and whether the lock is held.
struct Block {
    int32_t mode = 0;
    bool held = false;
};

bool begin_call_locked(Block& block, const char* function);
bool begin_after_locked(Block& block, int32_t wanted_bits);
void end_block_locked(Block& block, bool flush);

// Before the call: the header (and time stamp). True when the input items are to be written.
inline bool trace_begin_call(Block& block, const char* function)
{
    if (g_mode.load(std::memory_order_acquire) == 0)
        return false;
    return begin_call_locked(block, function);
}

// After the call of a function with a result: true when the output items and the Return line
// are to be written.
inline bool trace_begin_result(Block& block)
{
    if (g_mode.load(std::memory_order_acquire) == 0)
        return false;
    return begin_after_locked(block, VX_TRACE_API_VERBOSE);
}

// After the call of a function without a result: writes the time stamp when M or H is set.
void trace_after_void_locked(Block& block);
inline void trace_begin_void(Block& block)
{
    if (g_mode.load(std::memory_order_acquire) != 0)
        trace_after_void_locked(block);
}

// Ends a block: flushes under F (unless the row says otherwise) and releases the lock.
inline void trace_end_block(Block& block, bool flush = true)
{
    if (block.held)
        end_block_locked(block, flush);
}

} // namespace zyltrace

// The trace file; valid only inside a block.
std::FILE* trace_file();
int32_t trace_mode_in_block();

// Line writers.
void trace_print_function(const char* function);
void trace_print_return(long long result);
void trace_print_time();
const char* trace_label(int32_t kind, char* buffer);

int32_t trace_init_from_env();

// Writes the ZYLTRACELOC start of the connect wrapper: its failure goes to standard error.
void trace_start_from_env();

// Generic lines.
void trace_print_pointer(const char* name, const char* type_word, const void* ptr, int32_t kind);
void trace_print_null(const char* name, const char* type_word, int32_t kind);

// A field line of a record: indent blanks, the label padded to width, then the value.
void trace_field(int indent, int width, const char* label, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// A title line alone: indent blanks and the label, nothing after it.
void trace_title(int indent, const char* label);
// The text of an address value, "%#" PRIxPTR; "NULL" for a null one when null_word is set.
const char* trace_address_text(const void* ptr, char* buffer, bool null_word);

// Scalar printers.
void trace_print_bool(const char* name, const void* ptr, int32_t kind);
void trace_print_short(const char* name, const void* ptr, int32_t kind);
void trace_print_long(const char* name, const void* ptr, int32_t kind);
void trace_print_ulong(const char* name, const void* ptr, int32_t kind);
void trace_print_log(const char* name, const void* ptr, int32_t kind);
void trace_print_float(const char* name, const void* ptr, int32_t kind);
void trace_print_lfloat(const char* name, const void* ptr, int32_t kind);
void trace_print_char(const char* name, const void* ptr, int32_t kind);
void trace_print_string(const char* name, const void* ptr, int32_t kind);
void trace_print_password(const char* name, const void* ptr, int32_t kind);
void trace_print_build_mode(const char* name, const void* ptr, int32_t kind);
void trace_print_rotation(const char* name, const void* ptr, int32_t kind);

// Head-only printers.
void trace_print_cad(const char* name, const void* ptr, int32_t kind);
void trace_print_function_ptr(const char* name, const void* ptr, int32_t kind);
void trace_print_void(const char* name, const void* ptr, int32_t kind);
void trace_print_file(const char* name, const void* ptr, int32_t kind);

// Record printers.
#define ZYL_TRACE_RECORD_PRINTERS(X)                                                              \
    X(error) X(envelope) X(point) X(zylpoint) X(tm) X(stats) X(release)        \
    X(stream_spec) X(column_def) X(input_desc) X(blob_info) X(connection) X(stream) X(anno)      \
    X(shape) X(coordref) X(coordsys) X(geogtran) X(cbm_info) X(filter) X(layerinfo) X(loginfo)   \
    X(reginfo) X(stateinfo) X(versioninfo) X(spatialref) X(locatorinfo) X(metadatainfo)         \
    X(objectlockinfo) X(queryinfo) X(sql_construct) X(snapped_point) X(ptable) X(stable)         \
    X(fileinfo)                                                                                  \
    X(index_def) X(layer_locks) X(table_lock) X(version_lock) X(instance_lock)                  \
    X(instance_state_lock) X(instance_table_lock) X(instance_version_lock) X(instance_stats)     \
    X(instance_status) X(instance_user) X(instance_config) X(layer_stats) X(si_stats)
#define ZYL_TRACE_DECLARE_PRINTER(n) void trace_print_##n(const char* name, const void* ptr, int32_t kind);
ZYL_TRACE_RECORD_PRINTERS(ZYL_TRACE_DECLARE_PRINTER)
#undef ZYL_TRACE_DECLARE_PRINTER

// Enumeration and flag-word names: copied into the caller's buffer (at least 64 bytes), which is
// returned.
const char* trace_name_bool(int32_t code, char* buffer);
const char* trace_name_column_type(int32_t code, char* buffer);
const char* trace_name_policy(int32_t code, char* buffer);
const char* trace_name_rowid_column_type(int32_t code, char* buffer);
const char* trace_name_shape_type(int32_t code, char* buffer);
const char* trace_name_anno_placement(int32_t code, char* buffer);
const char* trace_name_rotation(int32_t code, char* buffer);
const char* trace_name_stream_operation(int32_t code, char* buffer);
const char* trace_name_stream_state(int32_t code, char* buffer);
const char* trace_name_system_mode(int32_t code, char* buffer);
const char* trace_name_instance_lock_type(int32_t code, char* buffer);
const char* trace_name_state_lock_type(int32_t code, char* buffer);
const char* trace_name_build_mode(int32_t code, char* buffer);
const char* trace_name_search_method(int32_t code, char* buffer);
const char* trace_name_layer_lock_type(int32_t code, char* buffer);
const char* trace_name_objectlock_type(int32_t code, char* buffer);
const char* trace_name_version_lock_type(int32_t code, char* buffer);
const char* trace_name_table_lock_type(int32_t code, char* buffer);
const char* trace_name_query_type(int32_t code, char* buffer);
// The flag words need room for every name: 80 bytes.
const char* trace_name_shape_flags(uint32_t flags, char* buffer);
const char* trace_name_privileges(int32_t mask, char* buffer);

#endif /* CLIENT_TRACE_TRACE_H */
