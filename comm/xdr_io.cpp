/*
 * comm/xdr_io.cpp
 *    The XDR socket transport: a record stream over a TCP socket and the XDR_ family of typed
 *    operations, one value per record.
 *
 * INTERFACE ROUTINES
 *    XDR_create, XDR_destroy, XDR_set_read_mode, XDR_set_write_mode, XDR_flush,
 *    XDR_data_waiting, XDR_socket_recv, XDR_socket_send
 *    XDR_write_<type>, XDR_read_<type>   (the list is in comm/xdr_io.h)
 *
 * NOTES
 *    Every operation is its frame around a body that codes the value on the XDR stream:
 *      write: write_begin (end the previous record, unforced, or turn to encoding), the body;
 *      read:  read_begin (send what is pending and turn to decoding), the body, and after a
 *             successful body read_end (skip the rest of the record).
 *    Bodies use the filters of comm/zyl_xdr.h and the single-value operations of
 *    comm/xdrmemio.h, so the same bytes go into a record as into a memory block.
 *
 *    Allocation by readers is zero-filled calloc, so the caller frees with free(); a reader that
 *    fails frees what it allocated for the value and nulls the references it had set.
 */
#include "comm/xdr_io.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "comm/sock_io.h"
#include "comm/xdrmemio.h"
#include "common/comp_ftr.h"
#include "common/zylmisc.h"
#include "vx_codes.h"
#include "vx_signals.h"

namespace {

// These three codes are what the helpers below hand back. lineage_wire_length also returns failed
// in place of a length, and put_states tests for length < 0, so failed has to stay negative.
constexpr int32_t ok = VX_SUCCESS;
constexpr int32_t failed = VX_OPERATION_FAILED;
constexpr int32_t no_memory = VXS_OUT_OF_MEMORY;

// Folds the yes or no of an XDR filter into a return code. A filter cannot say why it stopped, so
// helpers that allocate return their memory codes directly instead of passing through here.
int32_t result(bool_t coded)
{
    return coded ? ok : failed;
}

// xdr_array and xdr_vector take the element filter as an untyped xdrproc_t, so after this cast the
// compiler no longer checks that the filter suits the element. The list templates pair
// sizeof(Record) with a filter on Record* to keep the two in step.
template <typename Filter> xdrproc_t as_proc(Filter filter)
{
    return reinterpret_cast<xdrproc_t>(filter);
}

/* ---- the frame of every operation ---- */

bool write_begin(XDR_STREAM* stream)
{
    // A record is closed by the operation that follows it, not by the write that filled it.
    // Writing A, then B, then reading: B's write_begin closes A, and the read_begin closes B and
    // sends both. A value written last therefore stays in the buffer until a read, XDR_flush or a
    // full buffer moves it.
    if (stream->xdr.x_op == XDR_ENCODE) {
        stream->info.in_blob = 0;
        // FALSE lets the finished record wait in the send buffer, so several small records can
        // leave in one send.
        return xdrrec_endofrecord(&stream->xdr, FALSE) != 0;
    }
    // Coming from decoding there is no open outgoing record, because each turn to reading has
    // ended it; ending one here would put an empty record on the wire.
    XDR_set_write_mode(&stream->xdr);
    return true;
}

// Gets the stream ready to decode. When it is already decoding this does nothing, so a body may
// call other XDR_read_ operations in the middle of its value, as get_filter_shape does.
bool read_begin(XDR_STREAM* stream)
{
    if (stream->xdr.x_op != XDR_ENCODE) {
        return true;
    }
    // TRUE pushes the record onto the socket now. The peer may be waiting for it before it
    // answers, and with the bytes still buffered here both sides would wait for each other.
    const bool sent = xdrrec_endofrecord(&stream->xdr, TRUE) != 0;
    // The direction changes even when the send failed, so the stream is in read mode in both cases
    // and the failure is reported through the return value.
    XDR_set_read_mode(&stream->xdr);
    return sent;
}

// Drops whatever the body left unread and positions the stream at the next record, which lets a
// reader ignore trailing data. It fails when the remaining fragments of the record cannot be
// received.
bool read_end(XDR_STREAM* stream)
{
    return xdrrec_skiprecord(&stream->xdr) != 0;
}

// Runs a body in a freshly begun record. The record is left open on return and ended by the next
// write_begin, read_begin or XDR_flush, so ok means the value was coded, not that the peer has it.
template <typename Body> int32_t write_value(XDR_STREAM* stream, Body&& body)
{
    if (stream == nullptr || !write_begin(stream)) {
        return failed;
    }
    return body(&stream->xdr);
}

/* The body decodes the value; when the record's end cannot be reached after it (a record cut
   short), release gives back what the body handed out, so a failing read hands out nothing. */
template <typename Body, typename Release>
int32_t read_value(XDR_STREAM* stream, Body&& body, Release&& release)
{
    if (stream == nullptr || !read_begin(stream)) {
        return failed;
    }
    // A failing body returns its own code and read_end is not run, so the rest of that record
    // stays unread. Release is not run either: on this path the body has to clean up after itself.
    const int32_t code = body(&stream->xdr);
    if (code != ok) {
        return code;
    }
    // The body has succeeded by now, so whatever it handed out is reachable through the caller's
    // pointers. Release may dereference those pointers without a null check, because the body
    // refused null ones.
    if (!read_end(stream)) {
        release();
        return failed;
    }
    return ok;
}

// For bodies that fill storage the caller already owns: there is nothing to give back when the end
// of the record cannot be reached.
template <typename Body> int32_t read_value(XDR_STREAM* stream, Body&& body)
{
    return read_value(stream, std::forward<Body>(body), [] {});
}

/* The same for a body that hands out something (a coordinate reference it made for a record)
   before a later part of the value fails: release runs on every failure. */
template <typename Body, typename Release>
int32_t read_value_or_release(XDR_STREAM* stream, Body&& body, Release&& release)
{
    // The inner read gets an empty release so that the real one runs exactly once, here. It also
    // runs when the stream is null or read_begin failed, before the body saw its arguments, so a
    // release passed to this function must cope with null records itself.
    const int32_t code = read_value(stream, std::forward<Body>(body), [] {});
    if (code != ok) {
        release();
    }
    return code;
}

/* A record through its filter; the filters only read the record when encoding. */
template <typename Record>
int32_t write_record(XDR_STREAM* stream, const Record* record, bool_t (*filter)(XDR*, Record*))
{
    // The null test sits inside the body, so write_begin has already ended the previous record
    // when a null record is refused. The const_cast is needed because one filter type serves both
    // directions.
    return write_value(stream, [&](XDR* xdrs) {
        return record != nullptr ? result(filter(xdrs, const_cast<Record*>(record))) : failed;
    });
}

// Decodes straight into the caller's record. There is no copy to fall back on, so fields filled
// before a failure keep their new values.
template <typename Record>
int32_t read_record(XDR_STREAM* stream, Record* record, bool_t (*filter)(XDR*, Record*))
{
    return read_value(stream, [&](XDR* xdrs) {
        return record != nullptr ? result(filter(xdrs, record)) : failed;
    });
}

/* ---- lists: xdr_array over the caller's records ---- */

template <typename Record>
int32_t code_list_out(XDR* xdrs, const Record* records, int32_t count, u_int maximum,
                      bool_t (*filter)(XDR*, Record*))
{
    // A negative count is refused here, and callers use that: the single-record writers pass -1
    // for a null record to get a plain failure instead of an empty list.
    if (count < 0 || (count > 0 && records == nullptr)) {
        return failed;
    }
    auto* base = reinterpret_cast<char*>(const_cast<Record*>(records));
    auto n = static_cast<u_int>(count);
    // xdr_array codes the count and then the elements, and fails for a count above maximum. With
    // count 0 a null records pointer is fine, since no element is visited.
    return result(xdr_array(xdrs, &base, &n, maximum, sizeof(Record), as_proc(filter)));
}

/* Decodes at most min(maximum, capacity) records into records; *count on success. The array is
   never allocated here: a count above the limit fails before xdr_array would. */
template <typename Record>
int32_t code_list_in(XDR* xdrs, Record* records, int32_t capacity, int32_t* count, u_int maximum,
                     bool_t (*filter)(XDR*, Record*))
{
    // Capacity is known to be non-negative before it is cast to unsigned below; -1 would otherwise
    // turn into a limit of 4294967295.
    if (count == nullptr || capacity < 0 || (capacity > 0 && records == nullptr)) {
        return failed;
    }
    // xdr_array allocates when it decodes into a null base. A null records pointer gets past the
    // check above only with capacity 0, which makes the limit 0, and a count of 0 returns before
    // any allocation.
    auto* base = reinterpret_cast<char*>(records);
    u_int n = 0;
    // The smaller of the protocol's maximum and the caller's room wins. With capacity 10 and an
    // announced count of 12, xdr_array fails on the count alone and no record is touched.
    const u_int limit = std::min(maximum, static_cast<u_int>(capacity));
    if (!xdr_array(xdrs, &base, &n, limit, sizeof(Record), as_proc(filter))) {
        return failed;
    }
    *count = static_cast<int32_t>(n);
    return ok;
}

// Codes a whole list as one value in one record: the count, then the elements, with no allocation
// on the way.
template <typename Record>
int32_t write_list(XDR_STREAM* stream, const Record* records, int32_t count, u_int maximum,
                   bool_t (*filter)(XDR*, Record*))
{
    return write_value(
        stream, [&](XDR* xdrs) { return code_list_out(xdrs, records, count, maximum, filter); });
}

// Has no release step, so it suits records whose filter hands out nothing. Layers, spatial
// references, locators, states and raster columns have readers of their own because they attach
// objects or blocks to the record.
template <typename Record>
int32_t read_list(XDR_STREAM* stream, Record* records, int32_t capacity, int32_t* count,
                  u_int maximum, bool_t (*filter)(XDR*, Record*))
{
    return read_value(stream, [&](XDR* xdrs) {
        return code_list_in(xdrs, records, capacity, count, maximum, filter);
    });
}

/* ---- texts and character vectors ---- */

/* A caller's text through xdr_string when encoding. */
bool_t put_string(XDR* xdrs, const char* text, u_int bound)
{
    // xdr_string measures the text itself, so null is stopped first. It sends the length without
    // the terminator and pads to four bytes: "abc" travels as the word 3, three characters and one
    // zero byte. A text longer than bound fails.
    if (text == nullptr) {
        return FALSE;
    }
    char* writable = const_cast<char*>(text);
    return xdr_string(xdrs, &writable, bound);
}

// Sends exactly count characters through the element filter, with no length of its own, so both
// sides must know the count beforehand. The _30 forms use it where the current forms send a packed
// opaque run or a bounded text, and the two cannot be mixed.
bool_t code_char_vector(XDR* xdrs, char* characters, u_int count)
{
    return xdr_vector(xdrs, characters, count, sizeof(char), as_proc(xdr_const_char));
}

/* Length of a text as it travels with a length word: text length + 1, 0 for none. */
int32_t counted_length(const char* text)
{
    // "abc" gives 4, an empty text 1 and null 0, so a receiver can tell an empty text from none.
    return text != nullptr ? static_cast<int32_t>(std::strlen(text) + 1) : 0;
}

/* ---- blocks of pointers followed by their slots ---- */

/* One zero-filled block of count pointers followed by count slots of width bytes, each pointer
   set to its slot (VXS_allocate_string_array); null when memory runs out. Freed with free(). */
char** slot_block(int32_t count, size_t width)
{
    // The width is the full room of a slot. Any failure code becomes null here, and the caller
    // picks the code it reports, since users of this block differ in that.
    char** block = nullptr;
    return VXS_allocate_string_array(&block, count, static_cast<int32_t>(width)) == ok ? block
                                                                                       : nullptr;
}

/* ---- locators ---- */

constexpr size_t property_name_slot = 33;
// put_locator uses the two widths as bounds and get_locator as the slot sizes it allocates, so a
// change of either number affects both directions.
constexpr size_t property_value_slot = 256;

// One function for both directions, so the order of the terms is the wire order. num_properties
// comes last because it tells the reader how many name and value pairs follow.
bool_t code_locator_fields(XDR* xdrs, VX_LOCATORINFO* locator)
{
    return xdr_int(xdrs, &locator->locator_id) &&
           XDR_code_text(xdrs, locator->name, sizeof locator->name, 32) &&
           XDR_code_text(xdrs, locator->owner, sizeof locator->owner, 32) &&
           XDR_code_text(xdrs, locator->category, sizeof locator->category, 32) &&
           xdr_int(xdrs, &locator->type) &&
           XDR_code_text(xdrs, locator->description, sizeof locator->description, 64) &&
           xdr_int(xdrs, &locator->num_properties);
}

int32_t put_locator(XDR* xdrs, const VX_LOCATORINFO& locator)
{
    // The filters take non-const pointers, so they work on a copy. The copy is shallow: the
    // property arrays are still the caller's and are read from the original below.
    VX_LOCATORINFO fields = locator;
    if (!code_locator_fields(xdrs, &fields)) {
        return failed;
    }
    if (locator.num_properties > 0 &&
        (locator.properties == nullptr || locator.values == nullptr)) {
        return failed;
    }
    // Name and value alternate: name 0, value 0, name 1, value 1. A num_properties of 0 or less
    // sends no pairs, and get_locator reads none for such a count.
    for (int32_t i = 0; i < locator.num_properties; ++i) {
        if (!put_string(xdrs, locator.properties[i], property_name_slot) ||
            !put_string(xdrs, locator.values[i], property_value_slot)) {
            return failed;
        }
    }
    return ok;
}

// The pointers and texts of an array share one block, so one free per array is enough. Nulling the
// members makes a second call harmless.
void free_locator_properties(VX_LOCATORINFO& locator)
{
    std::free(locator.properties);
    std::free(locator.values);
    locator.properties = nullptr;
    locator.values = nullptr;
}

int32_t get_locator(XDR* xdrs, VX_LOCATORINFO& locator)
{
    if (!code_locator_fields(xdrs, &locator)) {
        return failed;
    }
    // Pointers the record held before are overwritten, not freed, so a caller that reuses a record
    // must free its old property arrays first.
    locator.properties = nullptr;
    locator.values = nullptr;
    const int32_t n = locator.num_properties;
    if (n <= 0) {
        return ok;
    }
    // The count comes from the peer and decides the size of two allocations, so it is checked
    // before either is made.
    if (n > XDR_MAX_LOCATOR_PROPERTIES) {
        return failed;
    }
    locator.properties = slot_block(n, property_name_slot);
    locator.values = slot_block(n, property_value_slot);
    // One of the two blocks may have been obtained, so both go through the common release; free
    // ignores the null one.
    if (locator.properties == nullptr || locator.values == nullptr) {
        free_locator_properties(locator);
        return no_memory;
    }
    for (int32_t i = 0; i < n; ++i) {
        if (!XDR_code_text(xdrs, locator.properties[i], property_name_slot, property_name_slot) ||
            !XDR_code_text(xdrs, locator.values[i], property_value_slot, property_value_slot)) {
            free_locator_properties(locator);
            return failed;
        }
    }
    return ok;
}

int32_t put_locators(XDR* xdrs, const VX_LOCATORINFO* records, int32_t count)
{
    // The count is tested before it is sent, so a bad argument puts nothing of the list on the
    // wire. XDR_write_locator passes -1 for a null record and ends here.
    if (count < 0 || (count > 0 && records == nullptr) || !xdr_int(xdrs, &count)) {
        return failed;
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t code = put_locator(xdrs, records[i]);
        if (code != ok) {
            return code;
        }
    }
    return ok;
}

int32_t get_locators(XDR* xdrs, VX_LOCATORINFO* records, int32_t capacity, int32_t* count)
{
    int32_t n = 0;
    if (count == nullptr || (capacity > 0 && records == nullptr) || !xdr_int(xdrs, &n)) {
        return failed;
    }
    // A negative capacity also ends here, because every n of 0 or more is above it.
    if (n < 0 || n > capacity || n > XDR_MAX_LOCATOR_LIST) {
        return failed;
    }
    *count = n;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t code = get_locator(xdrs, records[i]);
        if (code != ok) {
            // Stops before record i: get_locator has already released what it allocated for the
            // record that failed.
            for (int32_t j = 0; j < i; ++j) {
                free_locator_properties(records[j]);
            }
            return code;
        }
    }
    return ok;
}

/* ---- column and input descriptions ---- */

constexpr u_int column_name_characters = 32;

// Codes one column in either direction. The older form sends the name as 32 characters with no
// length and leaves out the row id type; the current form sends a bounded text and ends with the
// row id type.
bool_t code_column(XDR* xdrs, VX_COLUMN_DEF* column, bool older)
{
    const bool_t name = older ? code_char_vector(xdrs, column->column_name, column_name_characters)
                              : XDR_code_text(xdrs, column->column_name, sizeof column->column_name,
                                              column_name_characters);
    if (!(name && xdr_int(xdrs, &column->zyl_type) && xdr_int(xdrs, &column->size) &&
          xdr_short(xdrs, &column->decimal_digits) && xdr_int(xdrs, &column->nulls_allowed))) {
        return FALSE;
    }
    if (!older) {
        return xdr_short(xdrs, &column->row_id_type);
    }
    // The older form does not carry a row id type, so the reader supplies the "none" value instead
    // of leaving the zero from calloc. When encoding, the record is left as it is.
    if (xdrs->x_op == XDR_DECODE) {
        column->column_name[sizeof column->column_name - 1] = '\0'; /* all 32 bytes travel */
        column->row_id_type = VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE;
    }
    return TRUE;
}

bool_t code_input(XDR* xdrs, VX_INPUT_DESC* input)
{
    return xdr_int(xdrs, &input->zyl_type) && xdr_int(xdrs, &input->size);
}

/* Short count, then the entries. */
template <typename Entry, typename Coder>
int32_t put_descriptions(XDR* xdrs, int16_t count, const Entry* entries, Coder coder)
{
    // The short count goes out as given. A count of 0 or less is followed by no entries, and
    // get_descriptions expects none after such a count.
    if (!xdr_short(xdrs, &count) || (count > 0 && entries == nullptr)) {
        return failed;
    }
    for (int16_t i = 0; i < count; ++i) {
        // The coder also decodes and so wants a non-const entry; the copy keeps the caller's array
        // untouched.
        Entry entry = entries[i];
        if (!coder(xdrs, &entry)) {
            return failed;
        }
    }
    return ok;
}

/* Short count, then the entries into a new array (null for a count <= 0). */
template <typename Entry, typename Coder>
int32_t get_descriptions(XDR* xdrs, int16_t* count, Entry** entries, Coder coder)
{
    // Both outputs are set once the count is known, with the array still null. It is handed over
    // after its last entry has arrived, so no half-filled array reaches the caller.
    int16_t n = 0;
    if (count == nullptr || entries == nullptr || !xdr_short(xdrs, &n)) {
        return failed;
    }
    *entries = nullptr;
    *count = n;
    if (n <= 0) {
        return ok;
    }
    // n is positive and at most 32767 here, so the cast is exact and the allocation is bounded by
    // the width of the count.
    auto* array = static_cast<Entry*>(std::calloc(static_cast<size_t>(n), sizeof(Entry)));
    if (array == nullptr) {
        return no_memory;
    }
    for (int16_t i = 0; i < n; ++i) {
        if (!coder(xdrs, &array[i])) {
            // code_column and code_input attach nothing to an entry, so freeing the array releases
            // everything.
            std::free(array);
            return failed;
        }
    }
    *entries = array;
    return ok;
}

/* ---- index definitions ---- */

constexpr size_t index_column_slot = SO_INDEX_COLUMN_SLOT;

// The wire order is the column count, then a name and a direction flag per column, then the name
// of the index and its unique flag. get_index reads in this same order.
int32_t put_index(XDR* xdrs, const VX_INDEX_DEF& definition)
{
    int16_t m = definition.num_columns;
    if (!xdr_short(xdrs, &m)) {
        return failed;
    }
    if (m > 0 && (definition.column_names == nullptr || definition.ascending == nullptr)) {
        return failed;
    }
    for (int16_t i = 0; i < m; ++i) {
        // A local int, because the filter wants a pointer it may write through while the
        // definition is const.
        int ascending = definition.ascending[i];
        if (!put_string(xdrs, definition.column_names[i], index_column_slot) ||
            !xdr_int(xdrs, &ascending)) {
            return failed;
        }
    }
    // A shallow copy for the same reason; the column arrays are not touched through it.
    VX_INDEX_DEF fields = definition;
    return result(XDR_code_text(xdrs, fields.index_name, sizeof fields.index_name, 32) &&
                  xdr_int(xdrs, &fields.unique));
}

int32_t get_index(XDR* xdrs, VX_INDEX_DEF& definition)
{
    int16_t m = 0;
    if (!xdr_short(xdrs, &m) || m < 0) {
        return failed;
    }
    // Gives the definition its column arrays before anything is decoded into them. Nothing is
    // freed here when a later step fails: XDR_read_index_def frees the whole array of definitions,
    // including this one.
    if (SO_alloc_index_columns(&definition, m) != 0) {
        return no_memory;
    }
    if (m > 0) {
        for (int16_t i = 0; i < m; ++i) {
            if (!XDR_code_text(xdrs, definition.column_names[i], index_column_slot,
                               index_column_slot) ||
                !xdr_int(xdrs, &definition.ascending[i])) {
                return failed;
            }
        }
    }
    return result(XDR_code_text(xdrs, definition.index_name, sizeof definition.index_name, 32) &&
                  xdr_int(xdrs, &definition.unique));
}

/* ---- SQL constructs ---- */

constexpr size_t construct_table_slot = 194;
constexpr u_int construct_table_bound_out = 194;
constexpr u_int construct_table_bound_in = 161;

// A null construct is sent as one without tables and without a where text, that is two zero words,
// so the peer still reads a complete value.
int32_t put_construct(XDR* xdrs, const VX_SQL_CONSTRUCT* construct, bool older)
{
    int32_t n = construct != nullptr ? construct->num_tables : 0;
    // n can be above 0 only when construct is not null, so the dereference behind the && is
    // reached with a valid pointer.
    if (!xdr_int(xdrs, &n) || (n > 0 && construct->tables == nullptr)) {
        return failed;
    }
    for (int32_t i = 0; i < n; ++i) {
        if (!put_string(xdrs, construct->tables[i], construct_table_bound_out)) {
            return failed;
        }
    }
    char* where = construct != nullptr ? construct->where : nullptr;
    // The length includes the terminator. An empty where text is sent as length 1 with its single
    // zero byte; length 0 stands for no text and ends the value.
    int32_t w = counted_length(where);
    if (!xdr_int(xdrs, &w)) {
        return failed;
    }
    if (w == 0) {
        return ok;
    }
    const auto length = static_cast<u_int>(w);
    // The same characters in two layouts: one by one through the element filter for the older
    // form, packed bytes for the current one. The length word before them is the same.
    return result(older ? code_char_vector(xdrs, where, length) : xdr_opaque(xdrs, where, length));
}

// Frees the parts and not the construct, which belongs to the caller of the XDR_read_construct
// functions.
void free_construct_parts(VX_SQL_CONSTRUCT* construct)
{
    std::free(construct->tables);
    std::free(construct->where);
    construct->tables = nullptr;
    construct->where = nullptr;
}

// Each block is attached to the construct as soon as it exists, and errors simply return.
// get_construct then frees whatever was attached, which keeps the cleanup in one place.
int32_t get_construct_parts(XDR* xdrs, VX_SQL_CONSTRUCT* construct, bool older)
{
    int32_t n = 0;
    if (!xdr_int(xdrs, &n) || n > XDR_MAX_TABLES) {
        return failed;
    }
    construct->num_tables = n;
    if (n > 0) {
        construct->tables = slot_block(n, construct_table_slot);
        if (construct->tables == nullptr) {
            // Constructs and query texts report VX_OUT_OF_SVMEM, unlike the no_memory code used by
            // the other readers, so a caller that tests for lack of memory has to know both.
            return VX_OUT_OF_SVMEM;
        }
        for (int32_t i = 0; i < n; ++i) {
            if (!XDR_code_text(xdrs, construct->tables[i], construct_table_slot,
                               construct_table_bound_in)) {
                return failed;
            }
        }
    }
    int32_t w = 0;
    // The length is the peer's, so it is checked against the limit before it becomes an
    // allocation.
    if (!xdr_int(xdrs, &w) || w < 0 || w > XDR_MAX_DYNAMIC_STRING) {
        return failed;
    }
    if (w == 0) {
        return ok;
    }
    construct->where = static_cast<char*>(std::calloc(static_cast<size_t>(w), 1));
    if (construct->where == nullptr) {
        return VX_OUT_OF_SVMEM;
    }
    const auto length = static_cast<u_int>(w);
    if (!(older ? code_char_vector(xdrs, construct->where, length)
                : xdr_opaque(xdrs, construct->where, length))) {
        return failed;
    }
    construct->where[w - 1] = '\0'; /* the terminator travels; a peer that omits it is cut */
    return ok;
}

int32_t get_construct(XDR* xdrs, VX_SQL_CONSTRUCT* construct, bool older)
{
    if (construct == nullptr) {
        return failed;
    }
    // Both parts are nulled before reading so that the cleanup below frees only blocks made here.
    // Blocks the construct held before are not freed and remain the caller's concern.
    construct->tables = nullptr;
    construct->where = nullptr;
    const int32_t code = get_construct_parts(xdrs, construct, older);
    if (code != ok) {
        free_construct_parts(construct);
    }
    return code;
}

/* ---- raster constraints ---- */

int32_t put_rasconstraint(XDR* xdrs, const VX_RASCONSTRAINT* constraint)
{
    if (constraint == nullptr) {
        return failed;
    }
    // The copy gives the filters something non-const to point at. band_numbers still points to the
    // caller's array, which encoding only reads.
    VX_RASCONSTRAINT c = *constraint;
    if (!xdr_int(xdrs, &c.level_of_detail) || !xdr_int(xdrs, &c.num_bands) ||
        (c.num_bands > 0 && c.band_numbers == nullptr)) {
        return failed;
    }
    for (int32_t i = 0; i < c.num_bands; ++i) {
        if (!xdr_int(xdrs, &c.band_numbers[i])) {
            return failed;
        }
    }
    if (!xdr_int(xdrs, &c.area_flag)) {
        return failed;
    }
    // The four corners of the area travel only when area_flag is not 0; with 0 the interleave word
    // follows the flag directly. The reader takes the same decision from the flag it received.
    if (c.area_flag != 0 && !(xdr_int(xdrs, &c.min_column) && xdr_int(xdrs, &c.min_row) &&
                              xdr_int(xdrs, &c.max_column) && xdr_int(xdrs, &c.max_row))) {
        return failed;
    }
    return result(xdr_int(xdrs, &c.interleave));
}

int32_t get_rasconstraint_fields(XDR* xdrs, VX_RASCONSTRAINT* c)
{
    // The band count is checked on both sides before it sizes the allocation; a negative one would
    // become huge as a size.
    if (!xdr_int(xdrs, &c->level_of_detail) || !xdr_int(xdrs, &c->num_bands) || c->num_bands < 0 ||
        c->num_bands > XDR_MAX_RASTER_BANDS) {
        return failed;
    }
    if (c->num_bands > 0) {
        c->band_numbers = static_cast<int32_t*>(std::calloc(c->num_bands, sizeof(int32_t)));
        if (c->band_numbers == nullptr) {
            return no_memory;
        }
        for (int32_t i = 0; i < c->num_bands; ++i) {
            if (!xdr_int(xdrs, &c->band_numbers[i])) {
                return failed;
            }
        }
    }
    if (!xdr_int(xdrs, &c->area_flag)) {
        return failed;
    }
    // Without an area the corners are not on the wire and keep the zeros from calloc.
    if (c->area_flag != 0 && !(xdr_int(xdrs, &c->min_column) && xdr_int(xdrs, &c->min_row) &&
                               xdr_int(xdrs, &c->max_column) && xdr_int(xdrs, &c->max_row))) {
        return failed;
    }
    return result(xdr_int(xdrs, &c->interleave));
}

int32_t get_rasconstraint(XDR* xdrs, VX_RASCONSTRAINT** constraint)
{
    if (constraint == nullptr) {
        return failed;
    }
    *constraint = nullptr;
    // calloc leaves band_numbers null until it is allocated, so the failure path below can free it
    // whichever field stopped the reading.
    auto* c = static_cast<VX_RASCONSTRAINT*>(std::calloc(1, sizeof(VX_RASCONSTRAINT)));
    if (c == nullptr) {
        return no_memory;
    }
    const int32_t code = get_rasconstraint_fields(xdrs, c);
    if (code != ok) {
        std::free(c->band_numbers);
        std::free(c);
        return code;
    }
    *constraint = c;
    return ok;
}

/* ---- dynamic strings ---- */

int32_t put_dynamic_string(XDR* xdrs, const char* text)
{
    // Null and an empty text are both sent as length 0, so the reader gets null for either. "abc"
    // is sent as the word 4, then xdr_string's own word 3 and four padded bytes, 12 bytes in all.
    // The first word tells the reader how much to allocate.
    int32_t length = text != nullptr && text[0] != '\0' ? counted_length(text) : 0;
    if (!xdr_int(xdrs, &length)) {
        return failed;
    }
    return length == 0 ? ok : result(put_string(xdrs, text, static_cast<u_int>(length)));
}

int32_t get_dynamic_string(XDR* xdrs, char** text, int32_t limit)
{
    // limit comes from the caller and bounds the allocation. A length outside 0 to limit fails
    // before *text is changed.
    int32_t length = 0;
    if (text == nullptr || !xdr_int(xdrs, &length) || length < 0 || length > limit) {
        return failed;
    }
    *text = nullptr;
    if (length == 0) {
        return ok;
    }
    char* block = static_cast<char*>(std::calloc(static_cast<size_t>(length), 1));
    if (block == nullptr) {
        return no_memory;
    }
    /* The block holds length bytes: the text and its terminator. */
    if (!XDR_code_text(xdrs, block, static_cast<u_int>(length), static_cast<u_int>(length))) {
        std::free(block);
        return failed;
    }
    *text = block;
    return ok;
}

/* ---- blobs ---- */

/* The begin of a blob segment or end: a new record for the first segment, else the same one. */
bool blob_begin(XDR_STREAM* stream)
{
    if (stream->info.in_blob == 0) {
        return write_begin(stream);
    }
    // in_blob says that a segment has left its record open. Ending the record here would split the
    // blob over two records, while the reader takes all segments from one.
    XDR_set_write_mode(&stream->xdr);
    return true;
}

u_int blob_padding(int32_t total_length)
{
    if (total_length <= 0) {
        return 0;
    }
    // Segments are put as raw bytes without padding of their own, so the padding is computed from
    // the total: 10 bytes leave remainder 2 and need 2 more, 8 bytes need none.
    const u_int remainder = static_cast<u_int>(total_length) % 4;
    return remainder == 0 ? 0 : 4 - remainder;
}

/* ---- layers with their coordinate references ---- */

struct LayerForm {
    // The layer filter and the coordinate reference filter are chosen as a pair, so one protocol
    // form is used for the whole value and the layer code exists once for both forms.
    bool_t (*layer)(XDR*, LAYER*);
    bool_t (*coordref)(XDR*, COORDREF*);
};

constexpr LayerForm current_layer{xdr_LAYER, xdr_COORDREF};
constexpr LayerForm older_layer{xdr_LAYER_30, xdr_COORDREF_30};

/* A record that receives a coordinate reference without having an object gets a new one. */
int32_t reference_to_code(XDR* xdrs, COORDREF** coordref)
{
    // An object the record already has is reused and overwritten by the decoding that follows.
    if (*coordref != nullptr) {
        return ok;
    }
    // When sending there is nothing to create: a record without its reference cannot be coded and
    // fails.
    if (xdrs->x_op != XDR_DECODE) {
        return failed;
    }
    const int32_t code = QmCoordRefCreate(coordref);
    // The shape library has its own codes, so a failure is translated before it reaches a caller
    // of the XDR_ functions.
    return code == QM_SUCCESS ? ok : VXS_map_shape_error_to_zyl(code);
}

// The layer's fields come first, then its coordinate reference, in the same record. A reference
// made here stays in the layer if decoding it fails; the release steps of XDR_read_layer and
// XDR_read_layer_30 take it back.
int32_t code_layer(XDR* xdrs, LAYER* layer, const LayerForm& form)
{
    if (layer == nullptr || !form.layer(xdrs, layer)) {
        return failed;
    }
    const int32_t code = reference_to_code(xdrs, &layer->coordref);
    return code != ok ? code : result(form.coordref(xdrs, layer->coordref));
}

/* The coordinate references that follow a list of layers, in order. */
int32_t code_layer_coordrefs(XDR* xdrs, LAYER* layers, int32_t count, const LayerForm& form)
{
    // The references come after all the layers, not between them: three layers travel as L0 L1 L2
    // R0 R1 R2. There is no second count, so the reader relies on the count of the layer list.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t code = reference_to_code(xdrs, &layers[i].coordref);
        if (code != ok) {
            return code;
        }
        if (!form.coordref(xdrs, layers[i].coordref)) {
            return failed;
        }
    }
    return ok;
}

/* A spatial reference received into a record that may lack its reference object. */
bool_t code_spatialref_received(XDR* xdrs, VX_SPATIALREF* record)
{
    // Has the shape of an ordinary filter so that xdr_array can call it per element. The object is
    // made just before its record is decoded, so records the list never reaches get none.
    return reference_to_code(xdrs, &record->coordref) == ok && xdr_VX_SPATIALREF(xdrs, record);
}

int32_t put_layer_list(XDR* xdrs, const LAYER* layers, int32_t count, const LayerForm& form)
{
    // The const_cast does not lead to changes of the caller's layers: with the stream encoding,
    // reference_to_code refuses a missing reference instead of creating one.
    const int32_t code = code_list_out(xdrs, layers, count, XDR_MAX_CATALOGUE_LIST, form.layer);
    return code != ok ? code : code_layer_coordrefs(xdrs, const_cast<LAYER*>(layers), count, form);
}

int32_t get_layer_list(XDR* xdrs, LAYER* layers, int32_t capacity, int32_t* count,
                       const LayerForm& form)
{
    int32_t n = 0;
    const int32_t code =
        code_list_in(xdrs, layers, capacity, &n, XDR_MAX_CATALOGUE_LIST, form.layer);
    if (code != ok) {
        return code;
    }
    *count = n;
    return code_layer_coordrefs(xdrs, layers, n, form);
}

/* ---- shapes read into new arrays ---- */

/* Values of a shape read in pieces of at most this many, each piece's room made as it comes: a
   peer's announced point count costs memory only for the values that arrive. */
constexpr int32_t shape_values_piece = 65536;

/* count values decoded by code(xdrs, values, n) into a new array grown piece by piece; *values
   is null for count 0. ok, failed (the array freed) or no_memory. */
template <typename T, typename Code>
int32_t get_growing_values(XDR* xdrs, int32_t count, Code code, T** values)
{
    *values = nullptr;
    int32_t have = 0;
    int32_t room = 0;
    while (have < count) {
        // The last piece is whatever is left. For count 200000 the pieces are 65536 three times
        // and then 3392.
        const int32_t piece = std::min(shape_values_piece, count - have);
        if (have + piece > room) {
            // Room doubles but does not pass count, which keeps the number of reallocations low.
            // For count 200000 it goes 65536, 131072, 200000, and the fourth piece needs no new
            // room.
            room = std::min(count, std::max(have + piece, room * 2));
            void* grown = std::realloc(*values, static_cast<size_t>(room) * sizeof(T));
            if (grown == nullptr) {
                // A failed realloc leaves the old block alive, so it still has to be freed here.
                std::free(*values);
                *values = nullptr;
                return no_memory;
            }
            *values = static_cast<T*>(grown);
        }
        if (!code(xdrs, *values + have, piece)) {
            std::free(*values);
            *values = nullptr;
            return failed;
        }
        have += piece;
    }
    return ok;
}

/* The points, and the Z values and measures the sender flagged, into new arrays that become
   the shape's (its old ones are freed) only when everything arrived. */
int32_t get_shape_into_new_arrays(XDR* xdrs, FEATURE_STRUCT* shape, const XDR_FEATURE_REFS& refs)
{
    // The count was decoded into the shape just before by XDR_code_feature_struct, so it is the
    // peer's number and is checked before any array is built on it.
    const int32_t n = shape->numofpts;
    if (n < 0 || n > XDR_MAX_FEATURE_POINTS) {
        return failed;
    }
    if (n == 0) {
        return ok;
    }
    POINT* points = nullptr;
    int32_t* z = nullptr;
    int32_t* measures = nullptr;
    // Points, Z values, measures is the order on the wire. The Z values and measures are there
    // only if the sender's flags say so, and reading one that was not sent would consume the bytes
    // that follow.
    int32_t code = get_growing_values(xdrs, n, xdr_FEATURE_XYPTS, &points);
    if (code == ok && refs.has_z != 0) {
        code = get_growing_values(xdrs, n, xdr_FEATURE_ZPTS, &z);
    }
    if (code == ok && refs.has_measures != 0) {
        code = get_growing_values(xdrs, n, xdr_FEATURE_MVALS, &measures);
    }
    // An array that was not started, or that failed, is null, so all three can be freed without
    // asking which step stopped.
    if (code != ok) {
        std::free(points);
        std::free(z);
        std::free(measures);
        return code;
    }
    // From here nothing can fail. Until now the shape still had its old arrays, and get_shape
    // depends on that when it restores the shape after an error.
    std::free(shape->points);
    std::free(shape->z);
    std::free(shape->measures);
    shape->points = points;
    shape->z = z;
    shape->measures = measures;
    // Records the room of the new arrays, counted in points.
    shape->allocated = n;
    return ok;
}

int32_t get_shape(XDR* xdrs, FEATURE_STRUCT* shape, bool allocate)
{
    if (shape == nullptr || QmsShapeSetActive(shape) != QM_SUCCESS) {
        return failed;
    }
    if (!allocate) {
        // XDRMEM_feature takes its direction from the stream; the writers call the same function.
        // This path makes no new arrays here, and get_shape does not restore the shape if it
        // fails.
        return XDRMEM_feature(shape, xdrs);
    }
    // A shallow copy is enough for the restore: the old arrays are freed only on the path that
    // succeeds, so the pointers kept here are still valid when they are put back.
    const FEATURE_STRUCT before = *shape;
    XDR_FEATURE_REFS refs{};
    const int32_t code = XDR_code_feature_struct(xdrs, shape, &refs)
                             ? get_shape_into_new_arrays(xdrs, shape, refs)
                             : failed;
    if (code != ok) {
        *shape = before; /* never the sender's values beside the shape's own arrays */
    }
    return code;
}

/* ---- names and counted texts of queries ---- */

int32_t put_names(XDR* xdrs, int32_t count, char* const* names, u_int bound)
{
    // A count of 0 or less is sent as it is, followed by no names, and get_name_list reads none
    // for it.
    if (!xdr_int(xdrs, &count) || (count > 0 && names == nullptr)) {
        return failed;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Every name in the list must be present, because put_string refuses null.
        if (!put_string(xdrs, names[i], bound)) {
            return failed;
        }
    }
    return ok;
}

/* count names into the slots of a block of VXS_allocate_string_array. */
int32_t get_names_into(XDR* xdrs, char** names, int32_t count, size_t slot, u_int bound)
{
    // On failure the names read so far stay in their slots. The block belongs to the caller, and
    // one free of it releases them all.
    for (int32_t i = 0; i < count; ++i) {
        if (!XDR_code_text(xdrs, names[i], static_cast<u_int>(slot), bound)) {
            return failed;
        }
    }
    return ok;
}

/* A text with its length word (text length + 1, 0 for none) and its bytes, terminator
   included. */
int32_t put_counted_text(XDR* xdrs, char* text)
{
    // Unlike put_dynamic_string this keeps an empty text apart from null: an empty one is sent as
    // length 1 and its terminator, null as length 0. "abc" is the word 4 and four bytes, with no
    // second length inside.
    int32_t length = counted_length(text);
    if (!xdr_int(xdrs, &length)) {
        return failed;
    }
    return length == 0 ? ok : result(xdr_opaque(xdrs, text, static_cast<u_int>(length)));
}

/* The same into a new block (null for length 0); no_memory_code when it cannot be had. */
int32_t get_counted_text(XDR* xdrs, char** text, int32_t no_memory_code)
{
    // *text is null from the start and set only at the end, so on any failure the caller has
    // nothing to free from here.
    int32_t length = 0;
    *text = nullptr;
    if (!xdr_int(xdrs, &length) || length < 0 || length > XDR_MAX_DYNAMIC_STRING) {
        return failed;
    }
    if (length == 0) {
        return ok;
    }
    char* block = static_cast<char*>(std::calloc(static_cast<size_t>(length), 1));
    if (block == nullptr) {
        return no_memory_code;
    }
    if (!xdr_opaque(xdrs, block, static_cast<u_int>(length))) {
        std::free(block);
        return failed;
    }
    block[length - 1] = '\0'; /* the terminator travels; a peer that omits it is cut */
    *text = block;
    return ok;
}

/* ---- query information ---- */

constexpr size_t query_column_slot = 259;
constexpr u_int query_column_bound = 260;
constexpr size_t query_table_slot = 227;
constexpr u_int query_table_bound = 227;
constexpr size_t query_hint_slot = 1024;
constexpr u_int query_hint_bound = 1025;

int32_t put_query_info(XDR* xdrs, const VX_QUERYINFO* query_info)
{
    // Null stands for an empty query: both references fall back to zero-initialised locals, so
    // every count and text below exists and is sent as zero.
    const VX_QUERYINFO empty{};
    const VX_SQL_CONSTRUCT no_construct{};
    const VX_QUERYINFO& q = query_info != nullptr ? *query_info : empty;
    const VX_SQL_CONSTRUCT& c = q.construct != nullptr ? *q.construct : no_construct;
    int32_t query_type = q.query_type;
    int32_t entity_type = q.entity_type;
    // Elements of a braced list are evaluated from left to right, so the order of these calls is
    // the wire order and must match get_query_info_parts. All of them run even if an early one
    // fails; the loop then returns the first code that is not ok.
    const int32_t codes[] = {
        put_names(xdrs, q.num_columns, q.columns, query_column_bound),
        put_names(xdrs, c.num_tables, c.tables, query_table_bound),
        put_counted_text(xdrs, c.where),
        result(xdr_int(xdrs, &query_type)),
        put_counted_text(xdrs, q.by_clause),
        put_names(xdrs, q.num_hints, q.hints, query_hint_bound),
        put_counted_text(xdrs, q.logfile),
        result(xdr_int(xdrs, &entity_type)),
    };
    for (const int32_t code : codes) {
        if (code != ok) {
            return code;
        }
    }
    return ok;
}

// Frees what get_query_info_parts attached, including the construct record, which the reader
// allocates itself. The query record stays with the caller, and its nulled pointers make another
// call harmless.
void free_query_info_parts(VX_QUERYINFO* q)
{
    std::free(q->columns);
    if (q->construct != nullptr) {
        std::free(q->construct->tables);
        std::free(q->construct->where);
        std::free(q->construct);
    }
    std::free(q->by_clause);
    std::free(q->hints);
    std::free(q->logfile);
    q->columns = nullptr;
    q->construct = nullptr;
    q->by_clause = nullptr;
    q->hints = nullptr;
    q->logfile = nullptr;
}

/* A count of names and the names into a new block of slots (none for a count <= 0). */
int32_t get_name_list(XDR* xdrs, int32_t* count, char*** names, int32_t limit, size_t slot,
                      u_int bound)
{
    int32_t n = 0;
    // Only the upper limit is tested. A negative count passes through to *count and is treated
    // like 0.
    if (!xdr_int(xdrs, &n) || n > limit) {
        return failed;
    }
    *count = n;
    // *names is left alone when there are no names, so callers must have nulled it before;
    // get_query_info and the calloc of the construct do that.
    if (n <= 0) {
        return ok;
    }
    // The block is attached to *names before the names are decoded, so when one of them fails the
    // owner's cleanup finds the block.
    const int32_t code = VXS_allocate_string_array(names, n, static_cast<int32_t>(slot));
    return code != ok ? code : get_names_into(xdrs, *names, n, slot, bound);
}

int32_t get_query_info_parts(XDR* xdrs, VX_QUERYINFO* q)
{
    int32_t code = get_name_list(xdrs, &q->num_columns, &q->columns, XDR_MAX_QUERY_COLUMNS,
                                 query_column_slot, query_column_bound);
    if (code != ok) {
        return code;
    }
    // The construct is made even when no tables and no where text arrive, so after a successful
    // read query_info->construct is not null.
    q->construct = static_cast<VX_SQL_CONSTRUCT*>(std::calloc(1, sizeof(VX_SQL_CONSTRUCT)));
    if (q->construct == nullptr) {
        return failed;
    }
    VX_SQL_CONSTRUCT* c = q->construct;
    code = get_name_list(xdrs, &c->num_tables, &c->tables, XDR_MAX_TABLES, query_table_slot,
                         query_table_bound);
    // From here each step runs only if the one before succeeded, so the first error is kept and no
    // later field is decoded from the wrong place in the record.
    if (code == ok) {
        code = get_counted_text(xdrs, &c->where, VX_OUT_OF_SVMEM);
    }
    if (code == ok) {
        code = result(xdr_int(xdrs, &q->query_type));
    }
    if (code == ok) {
        code = get_counted_text(xdrs, &q->by_clause, VX_OUT_OF_SVMEM);
    }
    if (code == ok) {
        code = get_name_list(xdrs, &q->num_hints, &q->hints, XDR_MAX_HINTS, query_hint_slot,
                             query_hint_bound);
    }
    if (code == ok) {
        code = get_counted_text(xdrs, &q->logfile, VX_OUT_OF_SVMEM);
    }
    return code == ok ? result(xdr_int(xdrs, &q->entity_type)) : code;
}

int32_t get_query_info(XDR* xdrs, VX_QUERYINFO* query_info)
{
    if (query_info == nullptr) {
        return VX_QUERYINFO_NOT_INIT;
    }
    // Pointers from an earlier use are dropped, not freed. Nulling them lets the cleanup below
    // free exactly what this read attached.
    query_info->columns = nullptr;
    query_info->construct = nullptr;
    query_info->by_clause = nullptr;
    query_info->hints = nullptr;
    query_info->logfile = nullptr;
    const int32_t code = get_query_info_parts(xdrs, query_info);
    if (code != ok) {
        free_query_info_parts(query_info);
    }
    return code;
}

/* ---- states and their lineages ---- */

/* Bytes of a lineage as it travels: its leading varLONG (the byte count of the encoded ids)
   plus the varLONG's own size; 0 without a lineage, -1 for a malformed one. */
int32_t lineage_wire_length(const uint8_t* lineage)
{
    if (lineage == nullptr) {
        return 0;
    }
    // The lineage describes its own size. A leading varLONG that takes 1 byte and holds 6 gives 1
    // + 6 = 7 bytes to send.
    int32_t body = 0;
    const unsigned char* after = VXS_decode_varLONG(lineage, &body);
    if (after == nullptr || body < 0 || body > XDR_MAX_LINEAGE_BYTES) {
        return failed;
    }
    return body + static_cast<int32_t>(after - lineage);
}

/* A received lineage is its leading byte count, then exactly that many bytes holding
   ancestors ids. bytes has 5 readable bytes past length, so no varLONG read leaves the block. */
bool lineage_is_well_formed(const uint8_t* bytes, int32_t length, int32_t ancestors)
{
    int32_t body = 0;
    const unsigned char* p = VXS_decode_varLONG(bytes, &body);
    // end marks the last byte the peer sent, not the end of the allocation. An id that runs into
    // the spare bytes behind it is therefore found and refused.
    const unsigned char* end = bytes + length;
    if (p == nullptr || ancestors < 0 || body < 0 ||
        static_cast<int64_t>(p - bytes) + body != length) {
        return false;
    }
    for (int32_t i = 0; i < ancestors; ++i) {
        int32_t id = 0;
        // Tested before and after each decode. With length 7, a one-byte count and three ids of
        // two bytes, p moves from 1 to 3, 5 and 7 and ends at end. A fourth id would fail at p >=
        // end, and with two ids p stops at 5 and the final comparison fails.
        if (p >= end || (p = VXS_decode_varLONG(p, &id)) == nullptr || p > end) {
            return false;
        }
    }
    return p == end;
}

int32_t put_states(XDR* xdrs, const STATE* states, int32_t count)
{
    // All the state records go first and then one length and lineage per state, in the same order.
    // The lineages carry no count of their own.
    const int32_t code = code_list_out(xdrs, states, count, XDR_MAX_CATALOGUE_LIST, xdr_STATE);
    if (code != ok) {
        return code;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Length 0 is sent for a state without a lineage; a malformed lineage gives a negative
        // length and stops the list.
        int32_t length = lineage_wire_length(states[i].lineage);
        if (length < 0 || !xdr_int(xdrs, &length)) {
            return failed;
        }
        if (length > 0 && !xdr_opaque(xdrs, reinterpret_cast<char*>(states[i].lineage), length)) {
            return failed;
        }
    }
    return ok;
}

int32_t get_lineage(XDR* xdrs, STATE& state)
{
    constexpr int32_t varlong_slack = 5;
    int32_t length = 0;
    // The length is held to the limit before it is used for the allocation. A length of 0 or less
    // means no lineage, whatever number of ancestors the record names.
    if (!xdr_int(xdrs, &length) || length > XDR_MAX_LINEAGE_BYTES) {
        return failed;
    }
    state.lineage = nullptr;
    if (length <= 0) {
        return ok;
    }
    auto* bytes =
        static_cast<uint8_t*>(std::calloc(static_cast<size_t>(length) + varlong_slack, 1));
    if (bytes == nullptr) {
        return no_memory;
    }
    // The ancestor count was decoded earlier with the state record. The block is attached only
    // when its ids agree with that count, so later walks over the lineage can rely on it.
    if (!xdr_opaque(xdrs, reinterpret_cast<char*>(bytes), static_cast<u_int>(length)) ||
        !lineage_is_well_formed(bytes, length, state.lineage_length)) {
        std::free(bytes);
        return failed;
    }
    state.lineage = bytes;
    return ok;
}

int32_t get_states(XDR* xdrs, STATE* states, int32_t capacity, int32_t* count)
{
    int32_t n = 0;
    int32_t code = code_list_in(xdrs, states, capacity, &n, XDR_MAX_CATALOGUE_LIST, xdr_STATE);
    // Takes back the lineages of the states before i. State i itself has none, since get_lineage
    // freed its block before it failed. *count is written only when all lineages have arrived.
    for (int32_t i = 0; code == ok && i < n; ++i) {
        code = get_lineage(xdrs, states[i]);
        if (code != ok) {
            for (int32_t j = 0; j < i; ++j) {
                std::free(states[j].lineage);
                states[j].lineage = nullptr;
            }
        }
    }
    if (code == ok) {
        *count = n;
    }
    return code;
}

/* ---- raster columns with their coordinate references ---- */

int32_t put_rastercolumn_reference(XDR* xdrs, const VX_RASCOLINFO& column)
{
    // A raster column may lack a reference, so a word of 1 or 0 goes first. For layers the
    // reference is required and no such word is sent.
    int32_t present = column.coordref != nullptr ? 1 : 0;
    if (!xdr_int(xdrs, &present)) {
        return failed;
    }
    return present != 0 ? result(xdr_COORDREF(xdrs, column.coordref)) : ok;
}

int32_t get_rastercolumn_reference(XDR* xdrs, VX_RASCOLINFO& column)
{
    int32_t present = 0;
    // Any word other than 0 or 1 is refused, because what follows could not be told apart.
    if (!xdr_int(xdrs, &present) || (present != 0 && present != 1)) {
        return failed;
    }
    if (present == 0) {
        // The sender has no reference, so the one the column came with is dropped, even if the
        // caller had set it. Other pointers to that object must not be used after a read.
        QmCoordRefFree(column.coordref);
        column.coordref = nullptr;
        return ok;
    }
    // An existing object is reused. A new one stays in the column if decoding fails and is taken
    // back by the release step of the reader.
    if (column.coordref == nullptr) {
        const int32_t code = QmCoordRefCreate(&column.coordref);
        if (code != QM_SUCCESS) {
            return VXS_map_shape_error_to_zyl(code);
        }
    }
    return result(xdr_COORDREF(xdrs, column.coordref));
}

int32_t put_rastercolumns(XDR* xdrs, const VX_RASCOLINFO* columns, int32_t count)
{
    // The columns go first, then the presence word and reference of each column in the same order.
    int32_t code = code_list_out(xdrs, columns, count, XDR_MAX_CATALOGUE_LIST, xdr_VX_RASCOLINFO);
    for (int32_t i = 0; code == ok && i < count; ++i) {
        code = put_rastercolumn_reference(xdrs, columns[i]);
    }
    return code;
}

int32_t get_rastercolumns(XDR* xdrs, VX_RASCOLINFO* columns, int32_t capacity, int32_t* count)
{
    int32_t n = 0;
    int32_t code =
        code_list_in(xdrs, columns, capacity, &n, XDR_MAX_CATALOGUE_LIST, xdr_VX_RASCOLINFO);
    for (int32_t i = 0; code == ok && i < n; ++i) {
        // A failure stops the loop and leaves the references made so far in their columns;
        // XDR_read_rastercolumn_list removes them from its record of which columns had one before.
        code = get_rastercolumn_reference(xdrs, columns[i]);
    }
    if (code == ok) {
        *count = n;
    }
    return code;
}

/* ---- filter arrays ---- */

constexpr size_t pattern_slot = 256;
constexpr u_int filter_table_characters = 226;
constexpr u_int filter_column_characters = 32;

/* A shape of a received filter: its arrays, reference, buffer and record. */
void free_filter_shape(FEATURE_STRUCT* shape)
{
    if (shape == nullptr) {
        return;
    }
    // The parts go before the record that points to them. The coordinate reference was made by
    // QmCoordRefCreate and so goes back through QmCoordRefFree, not free().
    std::free(shape->points);
    std::free(shape->z);
    std::free(shape->measures);
    std::free(shape->data);
    QmCoordRefFree(shape->coordref);
    std::free(shape);
}

bool_t code_filter_names(XDR* xdrs, VX_FILTER* filter)
{
    // filter_type ends this part because it decides what follows: a shape or an id with its table.
    return XDR_code_text(xdrs, filter->table, sizeof filter->table, filter_table_characters) &&
           XDR_code_text(xdrs, filter->column, sizeof filter->column, filter_column_characters) &&
           xdr_int(xdrs, &filter->filter_type);
}

/* The shape of a shape filter, its reference as a record of its own, then a new record. */
int32_t put_filter_shape(XDR_STREAM* stream, const FEATURE_STRUCT* shape, bool older)
{
    if (shape == nullptr || shape->coordref == nullptr) {
        return failed;
    }
    // The shape still goes into the record that holds the filter's names. XDR_write_coordref then
    // begins a record for the reference, and the write_begin below begins a third one for method
    // and truth. get_filter_shape passes through the same three records.
    int32_t code = XDRMEM_feature(const_cast<FEATURE_STRUCT*>(shape), &stream->xdr);
    if (code == ok) {
        code = older ? XDR_write_coordref_30(stream, shape->coordref)
                     : XDR_write_coordref(stream, shape->coordref);
    }
    return code == ok && !write_begin(stream) ? failed : code;
}

int32_t put_filter(XDR_STREAM* stream, const VX_FILTER& filter, bool older)
{
    XDR* xdrs = &stream->xdr;
    VX_FILTER f = filter;
    if (!code_filter_names(xdrs, &f)) {
        return failed;
    }
    // Starts as failed, so a filter type that is neither shape nor id is refused.
    int32_t code = failed;
    if (f.filter_type == VX_SHAPE_FILTER) {
        code = put_filter_shape(stream, f.filter.shape, older);
    } else if (f.filter_type == VX_ID_FILTER) {
        code = result(xdr_int(xdrs, &f.filter.id) &&
                      XDR_code_text(xdrs, f.id_table, sizeof f.id_table, filter_table_characters));
    }
    if (code != ok || !xdr_int(xdrs, &f.method) || !xdr_int(xdrs, &f.truth)) {
        return failed;
    }
    // The pattern is on the wire only for this method; for others the filter ends with truth.
    if (f.method != SM_CBM) {
        return ok;
    }
    // The && keeps strlen from running on a null pattern. The bound is taken from the text itself,
    // so the limit of pattern_slot is applied by the reader.
    return result(f.pattern != nullptr &&
                  put_string(xdrs, f.pattern, static_cast<u_int>(std::strlen(f.pattern) + 1)));
}

int32_t get_filter_shape(XDR_STREAM* stream, VX_FILTER& filter, bool older)
{
    auto* shape = static_cast<FEATURE_STRUCT*>(std::calloc(1, sizeof(FEATURE_STRUCT)));
    if (shape == nullptr) {
        return no_memory;
    }
    // Attached at once, with the filter type already decoded, so that XDR_free_filter_array finds
    // and frees the shape whichever step fails below.
    filter.filter.shape = shape;
    // This reads the rest of the current record, and its read_end moves on to the record with the
    // reference. Reading the reference moves on again, so get_filter continues with method and
    // truth in the third record.
    int32_t code = XDR_readf(stream, shape, 1);
    if (code != ok) {
        return code;
    }
    code = QmCoordRefCreate(&shape->coordref);
    if (code != QM_SUCCESS) {
        return VXS_map_shape_error_to_zyl(code);
    }
    return older ? XDR_read_coordref_30(stream, shape->coordref)
                 : XDR_read_coordref(stream, shape->coordref);
}

int32_t get_filter(XDR_STREAM* stream, VX_FILTER& filter, char** next_pattern, bool older)
{
    XDR* xdrs = &stream->xdr;
    if (!code_filter_names(xdrs, &filter)) {
        return failed;
    }
    int32_t code = failed;
    if (filter.filter_type == VX_SHAPE_FILTER) {
        code = get_filter_shape(stream, filter, older);
    } else if (filter.filter_type == VX_ID_FILTER) {
        code = result(
            xdr_int(xdrs, &filter.filter.id) &&
            XDR_code_text(xdrs, filter.id_table, sizeof filter.id_table, filter_table_characters));
    }
    if (code != ok || !xdr_int(xdrs, &filter.method) || !xdr_int(xdrs, &filter.truth)) {
        return code != ok ? code : failed;
    }
    // Nulled for every filter, since most of the fields after them are optional and a filter
    // without a pattern must not appear to have one.
    filter.pattern = nullptr;
    filter.compiled_pattern = nullptr;
    if (filter.method != SM_CBM) {
        return ok;
    }
    // Slots are taken in turn by the filters that have a pattern. There are as many slots as
    // filters, so they cannot run out.
    filter.pattern = *next_pattern;
    *next_pattern += pattern_slot;
    return result(XDR_code_text(xdrs, filter.pattern, pattern_slot, pattern_slot));
}

int32_t write_filters(XDR_STREAM* stream, int16_t count, const VX_FILTER* filters, bool older)
{
    // Does not go through write_value, because put_filter_shape needs the stream itself to begin
    // further records inside the array.
    if (stream == nullptr || !write_begin(stream)) {
        return failed;
    }
    if (!xdr_short(&stream->xdr, &count) || (count > 0 && filters == nullptr)) {
        return failed;
    }
    for (int16_t i = 0; i < count; ++i) {
        const int32_t code = put_filter(stream, filters[i], older);
        if (code != ok) {
            return code;
        }
    }
    return ok;
}

int32_t read_filters(XDR_STREAM* stream, int16_t* count, VX_FILTER** filters, bool older)
{
    int16_t n = 0;
    if (stream == nullptr || count == nullptr || filters == nullptr || !read_begin(stream) ||
        !xdr_short(&stream->xdr, &n)) {
        return failed;
    }
    *filters = nullptr;
    VX_FILTER* block = nullptr;
    if (n > 0) {
        // Records and pattern slots share one zero-filled block. For n = 3 the slots start at 3 *
        // sizeof(VX_FILTER) and take 3 * 256 bytes. The patterns are therefore released with the
        // filters and must not be freed singly.
        const size_t records = static_cast<size_t>(n) * sizeof(VX_FILTER);
        block = static_cast<VX_FILTER*>(
            std::calloc(1, records + static_cast<size_t>(n) * pattern_slot));
        if (block == nullptr) {
            return no_memory;
        }
        char* next_pattern = reinterpret_cast<char*>(block) + records;
        for (int16_t i = 0; i < n; ++i) {
            const int32_t code = get_filter(stream, block[i], &next_pattern, older);
            if (code != ok) {
                // i + 1 takes in the filter that failed, which may already own a shape. If it
                // failed before that, its shape pointer is null and is skipped.
                XDR_free_filter_array(static_cast<int16_t>(i + 1), block);
                return code;
            }
        }
    }
    // Ends the last record of the array; the records between were ended by the shape and reference
    // reads. *count and *filters are set only after this.
    if (!read_end(stream)) {
        XDR_free_filter_array(n, block);
        return failed;
    }
    *count = n;
    *filters = block;
    return ok;
}

/* ---- compressed features ---- */

int32_t put_compressed_feature(XDR* xdrs, const FEATURE_STRUCT* shape)
{
    if (shape == nullptr) {
        return failed;
    }
    // Locals, because the filters need non-const pointers and the shape is const.
    int32_t fid = shape->fid;
    int32_t points = shape->numofpts;
    int16_t entity = shape->entity;
    int32_t length = VXS_get_compressed_buffer_size(shape);
    if (length < 0 || length > shape->data_capacity) {
        return failed; /* a buffer that does not hold its own length */
    }
    if (!(xdr_int(xdrs, &fid) && xdr_int(xdrs, &points) && xdr_short(xdrs, &entity) &&
          xdr_int(xdrs, &length))) {
        return failed;
    }
    if (length > 0 &&
        !xdr_opaque(xdrs, reinterpret_cast<char*>(shape->data), static_cast<u_int>(length))) {
        return failed;
    }
    // The text travels only if the buffer itself says that the feature has an annotation, so the
    // reader can reach the same decision from the bytes.
    if (!VXS_comp_feature_has_anno(shape)) {
        return ok;
    }
    const char* text = shape->anno->text;
    // The search for the terminator stops at the size of the text field. A text that fills the
    // field without a terminator gives characters equal to that size and is refused, so nothing
    // past the field is read.
    const size_t characters = strnlen(text, VX_ANNO_TEXT_SIZE);
    return result(characters < VX_ANNO_TEXT_SIZE &&
                  put_string(xdrs, text, static_cast<u_int>(characters + 1)));
}

int32_t get_compressed_feature(XDR* xdrs, FEATURE_STRUCT* shape)
{
    int32_t length = 0;
    if (shape == nullptr || !xdr_int(xdrs, &shape->fid) || !xdr_int(xdrs, &shape->numofpts) ||
        !xdr_short(xdrs, &shape->entity) || !xdr_int(xdrs, &length)) {
        return failed;
    }
    // Length 0 is a feature without a buffer. A non-empty one must hold at least a whole header,
    // because the annotation test below looks into it, and the upper limit is checked before the
    // buffer grows.
    if (length < 0 || (length > 0 && length < VX_COMPRESSED_HEADER_SIZE) ||
        length > XDR_MAX_FEATURE_BYTES) {
        return failed;
    }
    // A buffer that is large enough is kept, so reading many features into one shape allocates
    // only when a longer one comes. The shape keeps the grown buffer even if the read fails
    // afterwards.
    if (length > 0 && (shape->data == nullptr || shape->data_capacity < length)) {
        void* grown = std::realloc(shape->data, static_cast<size_t>(length));
        if (grown == nullptr) {
            return no_memory;
        }
        shape->data = static_cast<unsigned char*>(grown);
        shape->data_capacity = length;
    }
    if (length > 0 &&
        !xdr_opaque(xdrs, reinterpret_cast<char*>(shape->data), static_cast<u_int>(length))) {
        return failed;
    }
    /* The sender sends the text only with a buffer; a receiver judges from the bytes received. */
    if (length > 0 && VXS_comp_feature_has_anno(shape)) {
        return result(
            XDR_code_text(xdrs, shape->anno->text, VX_ANNO_TEXT_SIZE, VX_ANNO_TEXT_SIZE - 1));
    }
    // A reused shape may still have the text of the feature before it, so it is emptied when none
    // was sent.
    if (shape->anno != nullptr) {
        shape->anno->text[0] = '\0';
    }
    return ok;
}


/* ---- what a read gives back when its record is cut short ---- */

/* A coordinate reference the read made for a record that had none. */
void release_made_reference(COORDREF** coordref, bool had_one)
{
    // An object the caller brought stays, even though the failed read may have changed its
    // contents.
    if (!had_one) {
        QmCoordRefFree(*coordref);
        *coordref = nullptr;
    }
}

/* Which records of a list had a coordinate reference before the read: at most the capacity, and
   no more than a catalogue list may carry (no read fills more), so a large capacity costs
   nothing. */
template <typename Record>
std::vector<bool> references_before(const Record* records, int32_t capacity)
{
    // For null records the vector stays empty, and release_made_references then touches nothing,
    // so the list readers need no null test in their release.
    std::vector<bool> had;
    const int32_t reach = std::min(capacity, static_cast<int32_t>(XDR_MAX_CATALOGUE_LIST));
    for (int32_t i = 0; records != nullptr && i < reach; ++i) {
        had.push_back(records[i].coordref != nullptr);
    }
    return had;
}

/* Every reference the read made in the records (a record it never reached has none made). */
template <typename Record> void release_made_references(Record* records, const std::vector<bool>& had)
{
    for (size_t i = 0; i < had.size(); ++i) {
        release_made_reference(&records[i].coordref, had[i]);
    }
}

// One free is enough, because the entries of column and input descriptions own nothing. It runs
// after a successful body, so both pointers are known to be valid.
template <typename Entry> void release_array(int16_t* count, Entry** entries)
{
    std::free(*entries);
    *entries = nullptr;
    *count = 0;
}

void release_lineages(STATE* states, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        std::free(states[i].lineage);
        states[i].lineage = nullptr;
    }
}

// Used when the shape arrived but the end of its record did not. The old arrays are already gone
// by then, so the shape is left empty, with counts that agree with its null arrays.
void release_new_arrays(FEATURE_STRUCT* shape)
{
    std::free(shape->points);
    std::free(shape->z);
    std::free(shape->measures);
    shape->points = nullptr;
    shape->z = nullptr;
    shape->measures = nullptr;
    shape->allocated = 0;
    shape->numofpts = 0;
}

}  // namespace

/* ---- life and modes ---- */

extern "C" ZYLSHARED_API XDR_STREAM* XDR_create(const int* socket, int32_t send_size,
                                                int32_t receive_size)
{
    if (socket == nullptr || send_size < 0 || receive_size < 0) {
        return nullptr;
    }
    auto* stream = static_cast<XDR_STREAM*>(std::calloc(1, sizeof(XDR_STREAM)));
    if (stream == nullptr) {
        return nullptr;
    }
    // The record stream keeps the pointer to the socket, not its value, and passes it to
    // XDR_socket_recv and XDR_socket_send. The caller's int must therefore live as long as the
    // stream. info.socket below is a separate copy, used by XDR_data_waiting.
    xdrrec_create(&stream->xdr, static_cast<u_int>(send_size), static_cast<u_int>(receive_size),
                  const_cast<int*>(socket), XDR_socket_recv, XDR_socket_send);
    if (stream->xdr.x_private == nullptr) { /* the record stream could not get its areas */
        std::free(stream);
        return nullptr;
    }
    stream->info.socket = *socket;
    stream->info.in_blob = 0;
    // Makes the stream's info reachable for code that is handed only the XDR.
    stream->xdr.x_public = reinterpret_cast<char*>(&stream->info);
    // Starts in read mode with nothing pending, so the first write takes the branch of write_begin
    // that does not end a record.
    XDR_set_read_mode(&stream->xdr);
    // A new record stream counts as standing at the end of a record, and decoding would fail there
    // until this call has been made.
    xdrrec_skiprecord(&stream->xdr); /* positions before the first record; reads nothing */
    return stream;
}

extern "C" ZYLSHARED_API void XDR_destroy(XDR_STREAM* stream, int32_t flush)
{
    if (stream == nullptr) {
        return;
    }
    // With flush 0, a record still waiting in the send buffer is dropped. With flush set, the
    // result of the send is not reported and the stream is destroyed in either case.
    if (flush != 0) {
        XDR_flush(stream);
    }
    xdr_destroy(&stream->xdr);
    std::free(stream);
}

// Changes the direction and nothing else; pending output is not sent. read_begin and XDR_flush end
// and send the record before they call this.
extern "C" ZYLSHARED_API void XDR_set_read_mode(XDR* xdrs)
{
    xdrs->x_op = XDR_DECODE;
}

extern "C" ZYLSHARED_API void XDR_set_write_mode(XDR* xdrs)
{
    xdrs->x_op = XDR_ENCODE;
}

extern "C" ZYLSHARED_API int32_t XDR_flush(XDR_STREAM* stream)
{
    if (stream == nullptr) {
        return failed;
    }
    // Outside write mode nothing is waiting, because each turn from writing to reading sends the
    // record first.
    if (stream->xdr.x_op != XDR_ENCODE) {
        return ok;
    }
    const bool sent = xdrrec_endofrecord(&stream->xdr, TRUE) != 0;
    stream->info.in_blob = 0;
    // Back to read mode, so that the next write begins a new record without ending this one a
    // second time.
    XDR_set_read_mode(&stream->xdr);
    return sent ? ok : failed;
}

extern "C" ZYLSHARED_API int32_t XDR_data_waiting(XDR_STREAM* stream)
{
    if (stream == nullptr) {
        return failed;
    }
    // The question goes to the socket. Bytes the record stream has already taken into its own
    // buffer are not counted.
    struct pollfd readable = {stream->info.socket, POLLIN, 0};
    int ready;
    do {
        // Timeout 0 makes this a glance that does not wait. A closed or broken connection also
        // counts as ready, so 1 can mean that the next read will fail at once.
        ready = poll(&readable, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        return failed;
    }
    return ready > 0 ? 1 : 0;
}

extern "C" ZYLSHARED_API int XDR_socket_recv(void* socket_ref, void* buffer, int n)
{
    const int socket = *static_cast<const int*>(socket_ref);
    ssize_t received;
    do {
        received = recv(socket, buffer, static_cast<size_t>(n), 0);
    } while (received < 0 && errno == EINTR);
    // The record stream knows only -1 as failure. A 0 handed back would look like a successful
    // read without bytes and it would keep asking, so the close of the peer is turned into -1.
    // Fewer than n bytes are fine: the stream asks again.
    return received > 0 ? static_cast<int>(received) : -1; /* 0: the peer closed */
}

extern "C" ZYLSHARED_API int XDR_socket_send(void* socket_ref, void* bytes, int n)
{
    const int socket = *static_cast<const int*>(socket_ref);
    const char* next = static_cast<const char*>(bytes);
    int remaining = n;
    while (remaining > 0) {
        // send may take only part of the bytes: of 1000 it may accept 600, and the loop offers the
        // other 400. MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a
        // SIGPIPE that would end the process.
        const ssize_t sent = send(socket, next, static_cast<size_t>(remaining), MSG_NOSIGNAL);
        if (sent < 1) {
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            return -1;
        }
        next += sent;
        remaining -= static_cast<int>(sent);
    }
    // The record stream compares the result with the number it asked for, so success has to be n
    // exactly.
    return n;
}

/* ---- numbers, arrays, texts ---- */

extern "C" ZYLSHARED_API int32_t XDR_write_long(XDR_STREAM* stream, int32_t value)
{
    return write_value(stream, [&](XDR* xdrs) { return XDRMEM_write_long(xdrs, value); });
}

extern "C" ZYLSHARED_API int32_t XDR_read_long(XDR_STREAM* stream, int32_t* value)
{
    // The null test runs inside the body, so by then pending output has been sent and the stream
    // has turned to reading. The readers of the other numbers below work the same way.
    return read_value(stream, [&](XDR* xdrs) {
        return value != nullptr ? XDRMEM_read_long(xdrs, value) : failed;
    });
}

extern "C" ZYLSHARED_API int32_t XDR_write_ulong(XDR_STREAM* stream, uint32_t value)
{
    return write_value(stream, [&](XDR* xdrs) { return XDRMEM_write_ulong(xdrs, value); });
}

extern "C" ZYLSHARED_API int32_t XDR_read_ulong(XDR_STREAM* stream, uint32_t* value)
{
    return read_value(stream, [&](XDR* xdrs) {
        return value != nullptr ? XDRMEM_read_ulong(xdrs, value) : failed;
    });
}

extern "C" ZYLSHARED_API int32_t XDR_write_short(XDR_STREAM* stream, int16_t value)
{
    return write_value(stream, [&](XDR* xdrs) { return XDRMEM_write_short(xdrs, value); });
}

extern "C" ZYLSHARED_API int32_t XDR_read_short(XDR_STREAM* stream, int16_t* value)
{
    return read_value(stream, [&](XDR* xdrs) {
        return value != nullptr ? XDRMEM_read_short(xdrs, value) : failed;
    });
}

extern "C" ZYLSHARED_API int32_t XDR_write_float(XDR_STREAM* stream, float value)
{
    return write_value(stream, [&](XDR* xdrs) { return XDRMEM_write_float(xdrs, value); });
}

extern "C" ZYLSHARED_API int32_t XDR_read_float(XDR_STREAM* stream, float* value)
{
    return read_value(stream, [&](XDR* xdrs) {
        return value != nullptr ? XDRMEM_read_float(xdrs, value) : failed;
    });
}

extern "C" ZYLSHARED_API int32_t XDR_write_lfloat(XDR_STREAM* stream, double value)
{
    return write_value(stream, [&](XDR* xdrs) { return XDRMEM_write_lfloat(xdrs, value); });
}

extern "C" ZYLSHARED_API int32_t XDR_read_lfloat(XDR_STREAM* stream, double* value)
{
    return read_value(stream, [&](XDR* xdrs) {
        return value != nullptr ? XDRMEM_read_lfloat(xdrs, value) : failed;
    });
}

extern "C" ZYLSHARED_API int32_t XDR_write_lfloat_array(XDR_STREAM* stream, const double* values,
                                                        int32_t count)
{
    // There is no protocol limit here, so the count is its own maximum. A negative count is mapped
    // to 0 to keep it from becoming a large unsigned maximum, and code_list_out then refuses it.
    return write_value(stream, [&](XDR* xdrs) {
        return code_list_out(xdrs, values, count, count < 0 ? 0 : count, xdr_double);
    });
}

extern "C" ZYLSHARED_API int32_t XDR_read_lfloat_array(XDR_STREAM* stream, double* values,
                                                       int32_t count)
{
    // count is the room in values. A longer array fails; a shorter one succeeds, and the number
    // that arrived is not passed on, so both sides should agree on it beforehand.
    int32_t received = 0;
    return read_value(stream, [&](XDR* xdrs) {
        return code_list_in(xdrs, values, count, &received, count < 0 ? 0 : count, xdr_double);
    });
}

extern "C" ZYLSHARED_API int32_t XDR_write_fid_array(XDR_STREAM* stream, const int32_t* ids,
                                                     int32_t count)
{
    // Writer and reader share one maximum, so a list this side can send is one the other side may
    // accept, given the room.
    return write_value(stream, [&](XDR* xdrs) {
        return code_list_out(xdrs, ids, count, XDR_MAX_FID_ARRAY, xdr_int);
    });
}

extern "C" ZYLSHARED_API int32_t XDR_read_fid_array(XDR_STREAM* stream, int32_t* ids, int32_t count)
{
    int32_t received = 0;
    return read_value(stream, [&](XDR* xdrs) {
        return code_list_in(xdrs, ids, count, &received, XDR_MAX_FID_ARRAY, xdr_int);
    });
}

extern "C" ZYLSHARED_API int32_t XDR_write_short_array(XDR_STREAM* stream, int16_t count,
                                                       const int16_t* values)
{
    // The count travels as a short and xdr_vector adds no length of its own. XDR codes a short in
    // four bytes, so three values take 4 + 3 * 4 = 16 bytes. A count of 0 or less sends just the
    // count.
    return write_value(stream, [&](XDR* xdrs) {
        if (!xdr_short(xdrs, &count) || (count > 0 && values == nullptr)) {
            return failed;
        }
        auto* base = reinterpret_cast<char*>(const_cast<int16_t*>(values));
        return count <= 0 ? ok
                          : result(xdr_vector(xdrs, base, static_cast<u_int>(count),
                                              sizeof(int16_t), as_proc(xdr_short)));
    });
}

extern "C" ZYLSHARED_API int32_t XDR_read_short_array(XDR_STREAM* stream, int16_t capacity,
                                                      int16_t* count, int16_t* values)
{
    return read_value(stream, [&](XDR* xdrs) {
        int16_t n = 0;
        // Compared with the capacity before any value is stored. A negative count passes, is
        // handed to the caller and brings no values.
        if (count == nullptr || !xdr_short(xdrs, &n) || n > capacity ||
            (n > 0 && values == nullptr)) {
            return failed;
        }
        if (n > 0 && !xdr_vector(xdrs, reinterpret_cast<char*>(values), static_cast<u_int>(n),
                                 sizeof(int16_t), as_proc(xdr_short))) {
            return failed;
        }
        *count = n;
        return ok;
    });
}

extern "C" ZYLSHARED_API int32_t XDR_write_string(XDR_STREAM* stream, const char* text)
{
    return write_value(stream, [&](XDR* xdrs) { return XDRMEM_write_string(xdrs, text); });
}

extern "C" ZYLSHARED_API int32_t XDR_read_string(XDR_STREAM* stream, char* buffer, int32_t capacity)
{
    return read_value(stream,
                      [&](XDR* xdrs) { return XDRMEM_read_string(xdrs, buffer, capacity); });
}

extern "C" ZYLSHARED_API int32_t XDR_write_dynamic_string(XDR_STREAM* stream, const char* text)
{
    return write_value(stream, [&](XDR* xdrs) { return put_dynamic_string(xdrs, text); });
}

extern "C" ZYLSHARED_API int32_t XDR_read_dynamic_string(XDR_STREAM* stream, char** text)
{
    return XDR_read_bounded_dynamic_string(stream, text, XDR_MAX_DYNAMIC_STRING);
}

extern "C" ZYLSHARED_API int32_t XDR_read_bounded_dynamic_string(XDR_STREAM* stream, char** text,
                                                                 int32_t limit)
{
    // A negative limit becomes 0, which accepts only an absent text; one above the protocol's
    // maximum is brought down to it. A caller can tighten the bound but not widen it.
    limit = std::clamp(limit, 0, XDR_MAX_DYNAMIC_STRING);
    return read_value(
        stream, [&](XDR* xdrs) { return get_dynamic_string(xdrs, text, limit); },
        [&] {
            std::free(*text);
            *text = nullptr;
        });
}

extern "C" ZYLSHARED_API int32_t XDR_write_date(XDR_STREAM* stream, const struct tm* date)
{
    return write_value(stream, [&](XDR* xdrs) { return XDRMEM_write_date(xdrs, date); });
}

extern "C" ZYLSHARED_API int32_t XDR_read_date(XDR_STREAM* stream, struct tm* date)
{
    return read_value(stream, [&](XDR* xdrs) { return XDRMEM_read_date(xdrs, date); });
}

extern "C" ZYLSHARED_API int32_t XDR_write_block(XDR_STREAM* stream, const void* bytes, int32_t n)
{
    return write_value(stream, [&](XDR* xdrs) { return XDRMEM_write_block(xdrs, bytes, n); });
}

extern "C" ZYLSHARED_API int32_t XDR_read_block(XDR_STREAM* stream, void* bytes, int32_t n)
{
    return read_value(stream, [&](XDR* xdrs) { return XDRMEM_read_block(xdrs, bytes, n); });
}

/* ---- blobs ---- */

extern "C" ZYLSHARED_API int32_t XDR_write_blob_seg(XDR_STREAM* stream, const void* data,
                                                    int32_t length, int32_t last)
{
    // The arguments are checked before blob_begin, so a refused call leaves the open record as it
    // was.
    if (stream == nullptr || length < 0 || (length > 0 && data == nullptr) || !blob_begin(stream)) {
        return failed;
    }
    XDR* xdrs = &stream->xdr;
    // Each segment is its length, the last flag and the raw bytes. A blob of 10 bytes in segments
    // of 6 and 4 travels as 6, 0, six bytes, 4, 1, four bytes, and XDR_write_blob_end(10) adds two
    // bytes of padding, all in one record.
    if (!xdr_int(xdrs, &length) || !xdr_int(xdrs, &last)) {
        return failed;
    }
    if (length > 0 &&
        !XDR_PUTBYTES(xdrs, static_cast<const char*>(data), static_cast<u_int>(length))) {
        return failed;
    }
    // Tells the next segment, or the end of the blob, to continue this record.
    stream->info.in_blob = 1;
    return ok;
}

extern "C" ZYLSHARED_API int32_t XDR_read_blob_seg(XDR_STREAM* stream, void* buffer,
                                                   int32_t capacity, int32_t* length, int32_t* last)
{
    if (stream == nullptr || !read_begin(stream)) {
        return failed;
    }
    // With no place for a length the call only turns the stream to reading, sending what was
    // pending, and takes nothing from the record.
    if (length == nullptr) {
        return ok;
    }
    int32_t n = 0;
    int32_t flag = 0;
    XDR* xdrs = &stream->xdr;
    // The length is compared with the caller's room before a byte is copied. There is no read_end
    // in this function, since the next segment lies in the same record.
    if (!xdr_int(xdrs, &n) || !xdr_int(xdrs, &flag) || n < 0 || n > capacity ||
        (n > 0 && buffer == nullptr)) {
        return failed;
    }
    if (n > 0 && !XDR_GETBYTES(xdrs, static_cast<char*>(buffer), static_cast<u_int>(n))) {
        return failed;
    }
    *length = n;
    if (last != nullptr) {
        *last = flag;
    }
    return ok;
}

extern "C" ZYLSHARED_API int32_t XDR_write_blob_end(XDR_STREAM* stream, int32_t total_length,
                                                    int32_t flush)
{
    static const char zeros[4] = {};
    if (stream == nullptr || !blob_begin(stream)) {
        return failed;
    }
    // total_length has to be the sum of the segment lengths, and the reader must be given the same
    // number, or the two sides disagree about the padding bytes.
    const u_int padding = blob_padding(total_length);
    if (padding > 0 && !XDR_PUTBYTES(&stream->xdr, zeros, padding)) {
        return failed;
    }
    // Without flush the record stays open and in_blob stays set, so a segment written next
    // continues the same record, while another kind of write ends it.
    if (flush == 0) {
        return ok;
    }
    // Sends the blob and leaves the stream in read mode, ready for the peer's answer.
    const int32_t code = XDR_flush(stream);
    stream->info.in_blob = 0;
    return code;
}

extern "C" ZYLSHARED_API int32_t XDR_read_blob_end(XDR_STREAM* stream, int32_t total_length,
                                                   int32_t flush)
{
    char dropped[4];
    if (stream == nullptr || !read_begin(stream)) {
        return failed;
    }
    const u_int padding = blob_padding(total_length);
    if (padding > 0 && !XDR_GETBYTES(&stream->xdr, dropped, padding)) {
        return failed;
    }
    // The record is left only when flush is set, which mirrors the writer: without flush more data
    // may follow in the same record, and skipping would lose it.
    return flush != 0 && !read_end(stream) ? failed : ok;
}

/* ---- small records ---- */

extern "C" ZYLSHARED_API int32_t XDR_write_envp(XDR_STREAM* stream, const ENVELOPE* envelope)
{
    return write_record(stream, envelope, xdr_ENVELOPE);
}

extern "C" ZYLSHARED_API int32_t XDR_read_envp(XDR_STREAM* stream, ENVELOPE* envelope)
{
    return read_record(stream, envelope, xdr_ENVELOPE);
}

extern "C" ZYLSHARED_API int32_t XDR_write_pt3d(XDR_STREAM* stream, const POINT3D* point)
{
    return write_record(stream, point, xdr_POINT3D);
}

extern "C" ZYLSHARED_API int32_t XDR_read_pt3d(XDR_STREAM* stream, POINT3D* point)
{
    return read_record(stream, point, xdr_POINT3D);
}

extern "C" ZYLSHARED_API int32_t XDR_write_release(XDR_STREAM* stream, const VX_RELEASE* release)
{
    return write_record(stream, release, xdr_RELEASE);
}

extern "C" ZYLSHARED_API int32_t XDR_read_release(XDR_STREAM* stream, VX_RELEASE* release)
{
    return read_record(stream, release, xdr_RELEASE);
}

/* ---- coordinate references, layers, shapes ---- */

extern "C" ZYLSHARED_API int32_t XDR_write_coordref(XDR_STREAM* stream, const COORDREF* coordref)
{
    return write_record(stream, coordref, xdr_COORDREF);
}

extern "C" ZYLSHARED_API int32_t XDR_read_coordref(XDR_STREAM* stream, COORDREF* coordref)
{
    return read_record(stream, coordref, xdr_COORDREF);
}

extern "C" ZYLSHARED_API int32_t XDR_write_coordref_30(XDR_STREAM* stream, const COORDREF* coordref)
{
    return write_record(stream, coordref, xdr_COORDREF_30);
}

extern "C" ZYLSHARED_API int32_t XDR_read_coordref_30(XDR_STREAM* stream, COORDREF* coordref)
{
    const int32_t code = read_record(stream, coordref, xdr_COORDREF_30);
    if (code == ok) {
        // The srid is cleared after the older form, so a reused object does not keep one from an
        // earlier reference.
        coordref->srid = 0;
    }
    return code;
}

extern "C" ZYLSHARED_API int32_t XDR_write_layer(XDR_STREAM* stream, const LAYER* layer)
{
    // The const_cast is for the shared code_layer; in write mode it creates no reference and a
    // layer without one fails.
    return write_value(stream, [&](XDR* xdrs) {
        return code_layer(xdrs, const_cast<LAYER*>(layer), current_layer);
    });
}

extern "C" ZYLSHARED_API int32_t XDR_read_layer(XDR_STREAM* stream, LAYER* layer)
{
    // Noted before reading, because afterwards a reference made by the read looks the same as one
    // the caller supplied.
    const bool had_reference = layer != nullptr && layer->coordref != nullptr;
    return read_value_or_release(
        stream, [&](XDR* xdrs) { return code_layer(xdrs, layer, current_layer); },
        [&] {
            // This release also runs when the layer is null or the stream could not be used, so
            // the pointer is tested again.
            if (layer != nullptr) {
                release_made_reference(&layer->coordref, had_reference);
            }
        });
}

extern "C" ZYLSHARED_API int32_t XDR_write_layer_30(XDR_STREAM* stream, const LAYER* layer)
{
    return write_value(stream, [&](XDR* xdrs) {
        return code_layer(xdrs, const_cast<LAYER*>(layer), older_layer);
    });
}

extern "C" ZYLSHARED_API int32_t XDR_read_layer_30(XDR_STREAM* stream, LAYER* layer)
{
    // The steps are those of XDR_read_layer; only the pair of filters differs, and the peer must
    // have written with the same pair.
    const bool had_reference = layer != nullptr && layer->coordref != nullptr;
    return read_value_or_release(
        stream, [&](XDR* xdrs) { return code_layer(xdrs, layer, older_layer); },
        [&] {
            if (layer != nullptr) {
                release_made_reference(&layer->coordref, had_reference);
            }
        });
}

extern "C" ZYLSHARED_API int32_t XDR_write_layer_list(XDR_STREAM* stream, const LAYER* layers,
                                                      int32_t count)
{
    return write_value(
        stream, [&](XDR* xdrs) { return put_layer_list(xdrs, layers, count, current_layer); });
}

extern "C" ZYLSHARED_API int32_t XDR_read_layer_list(XDR_STREAM* stream, LAYER* layers,
                                                     int32_t capacity, int32_t* count)
{
    // Taken before the read for the same purpose as in the single-layer reader. On failure the
    // layers get back null where they had null, and objects the caller supplied stay in place.
    const std::vector<bool> had = references_before(layers, capacity);
    return read_value_or_release(
        stream,
        [&](XDR* xdrs) { return get_layer_list(xdrs, layers, capacity, count, current_layer); },
        [&] { release_made_references(layers, had); });
}

extern "C" ZYLSHARED_API int32_t XDR_write_layer_list_30(XDR_STREAM* stream, const LAYER* layers,
                                                         int32_t count)
{
    return write_value(stream,
                       [&](XDR* xdrs) { return put_layer_list(xdrs, layers, count, older_layer); });
}

extern "C" ZYLSHARED_API int32_t XDR_read_layer_list_30(XDR_STREAM* stream, LAYER* layers,
                                                        int32_t capacity, int32_t* count)
{
    const std::vector<bool> had = references_before(layers, capacity);
    return read_value_or_release(
        stream,
        [&](XDR* xdrs) { return get_layer_list(xdrs, layers, capacity, count, older_layer); },
        [&] { release_made_references(layers, had); });
}

extern "C" ZYLSHARED_API int32_t XDR_writef(XDR_STREAM* stream, const FEATURE_STRUCT* shape)
{
    return write_value(stream, [&](XDR* xdrs) {
        return shape != nullptr ? XDRMEM_feature(const_cast<FEATURE_STRUCT*>(shape), xdrs) : failed;
    });
}

extern "C" ZYLSHARED_API int32_t XDR_readf(XDR_STREAM* stream, FEATURE_STRUCT* shape,
                                           int32_t allocate)
{
    // With allocate set, new arrays replace the shape's own and are freed again if the record is
    // cut short. Without it the shape's arrays belong to the caller throughout and the release
    // leaves them alone.
    return read_value(
        stream, [&](XDR* xdrs) { return get_shape(xdrs, shape, allocate != 0); },
        [&] {
            if (allocate != 0) {
                release_new_arrays(shape);
            }
        });
}

/* ---- catalogue records and lists ---- */

extern "C" ZYLSHARED_API int32_t XDR_write_registration(XDR_STREAM* stream,
                                                        const REGISTRATION* record)
{
    return write_record(stream, record, xdr_REGISTRATION);
}

extern "C" ZYLSHARED_API int32_t XDR_read_registration(XDR_STREAM* stream, REGISTRATION* record)
{
    return read_record(stream, record, xdr_REGISTRATION);
}

extern "C" ZYLSHARED_API int32_t XDR_write_registration_list(XDR_STREAM* stream,
                                                             const REGISTRATION* records,
                                                             int32_t count)
{
    return write_list(stream, records, count, XDR_MAX_CATALOGUE_LIST, xdr_REGISTRATION);
}

extern "C" ZYLSHARED_API int32_t XDR_read_registration_list(XDR_STREAM* stream,
                                                            REGISTRATION* records, int32_t capacity,
                                                            int32_t* count)
{
    return read_list(stream, records, capacity, count, XDR_MAX_CATALOGUE_LIST, xdr_REGISTRATION);
}

extern "C" ZYLSHARED_API int32_t XDR_write_version(XDR_STREAM* stream, const VERSION* record)
{
    // A single version travels as a list of one, so its bytes are those of XDR_write_version_list
    // with count 1. A null record becomes count -1 and is refused.
    return write_list(stream, record, record != nullptr ? 1 : -1, XDR_MAX_CATALOGUE_LIST,
                      xdr_VERSION);
}

extern "C" ZYLSHARED_API int32_t XDR_read_version(XDR_STREAM* stream, VERSION* record)
{
    int32_t count = 0;
    // With a maximum of 1 a longer list fails while decoding. An empty list decodes without error,
    // so the count is tested afterwards.
    const int32_t code =
        read_list(stream, record, record != nullptr ? 1 : 0, &count, 1, xdr_VERSION);
    return code == ok && count != 1 ? failed : code;
}

extern "C" ZYLSHARED_API int32_t XDR_write_version_list(XDR_STREAM* stream, const VERSION* records,
                                                        int32_t count)
{
    return write_list(stream, records, count, XDR_MAX_CATALOGUE_LIST, xdr_VERSION);
}

extern "C" ZYLSHARED_API int32_t XDR_read_version_list(XDR_STREAM* stream, VERSION* records,
                                                       int32_t capacity, int32_t* count)
{
    return read_list(stream, records, capacity, count, XDR_MAX_CATALOGUE_LIST, xdr_VERSION);
}

extern "C" ZYLSHARED_API int32_t XDR_write_logfile(XDR_STREAM* stream, const LOGFILE* record)
{
    return write_record(stream, record, xdr_LOGFILE);
}

extern "C" ZYLSHARED_API int32_t XDR_read_logfile(XDR_STREAM* stream, LOGFILE* record)
{
    return read_record(stream, record, xdr_LOGFILE);
}

extern "C" ZYLSHARED_API int32_t XDR_write_logfile_list(XDR_STREAM* stream, const LOGFILE* records,
                                                        int32_t count)
{
    return write_list(stream, records, count, XDR_MAX_CATALOGUE_LIST, xdr_LOGFILE);
}

extern "C" ZYLSHARED_API int32_t XDR_read_logfile_list(XDR_STREAM* stream, LOGFILE* records,
                                                       int32_t capacity, int32_t* count)
{
    return read_list(stream, records, capacity, count, XDR_MAX_CATALOGUE_LIST, xdr_LOGFILE);
}

extern "C" ZYLSHARED_API int32_t XDR_write_spatialref(XDR_STREAM* stream,
                                                      const VX_SPATIALREF* record)
{
    return write_record(stream, record, xdr_VX_SPATIALREF);
}

extern "C" ZYLSHARED_API int32_t XDR_read_spatialref(XDR_STREAM* stream, VX_SPATIALREF* record)
{
    // Same scheme as for a layer: remember whether the caller had an object, so that a failure
    // removes only one made here.
    const bool had_reference = record != nullptr && record->coordref != nullptr;
    return read_value_or_release(
        stream,
        [&](XDR* xdrs) {
            return record != nullptr ? result(code_spatialref_received(xdrs, record)) : failed;
        },
        [&] {
            if (record != nullptr) {
                release_made_reference(&record->coordref, had_reference);
            }
        });
}

extern "C" ZYLSHARED_API int32_t XDR_write_spatialref_list(XDR_STREAM* stream,
                                                           const VX_SPATIALREF* records,
                                                           int32_t count)
{
    return write_list(stream, records, count, XDR_MAX_CATALOGUE_LIST, xdr_VX_SPATIALREF);
}

extern "C" ZYLSHARED_API int32_t XDR_read_spatialref_list(XDR_STREAM* stream,
                                                          VX_SPATIALREF* records, int32_t capacity,
                                                          int32_t* count)
{
    const std::vector<bool> had = references_before(records, capacity);
    return read_value_or_release(
        stream,
        [&](XDR* xdrs) {
            // code_spatialref_received serves as the element filter in place of the plain one, so
            // each record has its reference object before its fields are decoded. The writer uses
            // the plain filter; the bytes are the same.
            return code_list_in(xdrs, records, capacity, count, XDR_MAX_CATALOGUE_LIST,
                                code_spatialref_received);
        },
        [&] { release_made_references(records, had); });
}

extern "C" ZYLSHARED_API int32_t XDR_write_metadata(XDR_STREAM* stream,
                                                    const VX_METADATA* record)
{
    return write_record(stream, record, xdr_VX_METADATAINFO);
}

extern "C" ZYLSHARED_API int32_t XDR_read_metadata(XDR_STREAM* stream, VX_METADATA* record)
{
    return read_record(stream, record, xdr_VX_METADATAINFO);
}

extern "C" ZYLSHARED_API int32_t XDR_write_metadata_list(XDR_STREAM* stream,
                                                         const VX_METADATA* records,
                                                         int32_t count)
{
    return write_list(stream, records, count, XDR_MAX_CATALOGUE_LIST, xdr_VX_METADATAINFO);
}

extern "C" ZYLSHARED_API int32_t XDR_read_metadata_list(XDR_STREAM* stream,
                                                        VX_METADATA* records, int32_t capacity,
                                                        int32_t* count)
{
    return read_list(stream, records, capacity, count, XDR_MAX_CATALOGUE_LIST, xdr_VX_METADATAINFO);
}

extern "C" ZYLSHARED_API int32_t XDR_write_locator(XDR_STREAM* stream, const VX_LOCATORINFO* record)
{
    // Sent as a list of one, so the reader below expects the count word 1 before the record.
    return write_value(
        stream, [&](XDR* xdrs) { return put_locators(xdrs, record, record != nullptr ? 1 : -1); });
}

extern "C" ZYLSHARED_API int32_t XDR_read_locator(XDR_STREAM* stream, VX_LOCATORINFO* record)
{
    return read_value(
        stream,
        [&](XDR* xdrs) {
            int32_t n = 0;
            // The count is consumed before the record pointer is tested; any count but 1 is
            // refused, as there is room for one locator.
            if (!xdr_int(xdrs, &n) || n != 1 || record == nullptr) {
                return failed;
            }
            return get_locator(xdrs, *record);
        },
        [&] { free_locator_properties(*record); });
}

extern "C" ZYLSHARED_API int32_t XDR_write_locator_list(XDR_STREAM* stream,
                                                        const VX_LOCATORINFO* records,
                                                        int32_t count)
{
    return write_value(stream, [&](XDR* xdrs) { return put_locators(xdrs, records, count); });
}

extern "C" ZYLSHARED_API int32_t XDR_read_locator_list(XDR_STREAM* stream, VX_LOCATORINFO* records,
                                                       int32_t capacity, int32_t* count)
{
    return read_value(
        stream, [&](XDR* xdrs) { return get_locators(xdrs, records, capacity, count); },
        [&] {
            // get_locators has stored the count by the time this runs, so it covers the records
            // that received property arrays.
            for (int32_t i = 0; i < *count; ++i) {
                free_locator_properties(records[i]);
            }
        });
}

extern "C" ZYLSHARED_API int32_t XDR_write_object_lock(XDR_STREAM* stream,
                                                       const VX_OBJECTLOCKINFO* record)
{
    return write_record(stream, record, xdr_VX_OBJECT_LOCK);
}

extern "C" ZYLSHARED_API int32_t XDR_read_object_lock(XDR_STREAM* stream, VX_OBJECTLOCKINFO* record)
{
    return read_record(stream, record, xdr_VX_OBJECT_LOCK);
}

extern "C" ZYLSHARED_API int32_t XDR_write_object_lock_list(XDR_STREAM* stream,
                                                            const VX_OBJECTLOCKINFO* records,
                                                            int32_t count)
{
    // The lock lists have a maximum of their own, apart from that of the catalogue lists. Writer
    // and reader of a list must name the same one.
    return write_list(stream, records, count, XDR_MAX_LOCK_LIST, xdr_VX_OBJECT_LOCK);
}

extern "C" ZYLSHARED_API int32_t XDR_read_object_lock_list(XDR_STREAM* stream,
                                                           VX_OBJECTLOCKINFO* records,
                                                           int32_t capacity, int32_t* count)
{
    return read_list(stream, records, capacity, count, XDR_MAX_LOCK_LIST, xdr_VX_OBJECT_LOCK);
}

extern "C" ZYLSHARED_API int32_t XDR_write_vx_layer_locks_list(XDR_STREAM* stream,
                                                               const VX_LAYER_LOCKS* records,
                                                               int32_t count)
{
    return write_list(stream, records, count, XDR_MAX_LOCK_LIST, xdr_VX_LAYER_LOCKS);
}

extern "C" ZYLSHARED_API int32_t XDR_read_vx_layer_locks_list(XDR_STREAM* stream,
                                                              VX_LAYER_LOCKS* records,
                                                              int32_t capacity, int32_t* count)
{
    return read_list(stream, records, capacity, count, XDR_MAX_LOCK_LIST, xdr_VX_LAYER_LOCKS);
}

extern "C" ZYLSHARED_API int32_t XDR_write_vx_table_lock_list(XDR_STREAM* stream,
                                                              const VX_TABLE_LOCK* records,
                                                              int32_t count)
{
    return write_list(stream, records, count, XDR_MAX_LOCK_LIST, xdr_VX_TABLE_LOCK);
}

extern "C" ZYLSHARED_API int32_t XDR_read_vx_table_lock_list(XDR_STREAM* stream,
                                                             VX_TABLE_LOCK* records,
                                                             int32_t capacity, int32_t* count)
{
    return read_list(stream, records, capacity, count, XDR_MAX_LOCK_LIST, xdr_VX_TABLE_LOCK);
}

extern "C" ZYLSHARED_API int32_t XDR_write_vx_version_lock_list(XDR_STREAM* stream,
                                                                const VX_VERSION_LOCK* records,
                                                                int32_t count)
{
    return write_list(stream, records, count, XDR_MAX_LOCK_LIST, xdr_VX_VERSION_LOCK);
}

extern "C" ZYLSHARED_API int32_t XDR_read_vx_version_lock_list(XDR_STREAM* stream,
                                                               VX_VERSION_LOCK* records,
                                                               int32_t capacity, int32_t* count)
{
    return read_list(stream, records, capacity, count, XDR_MAX_LOCK_LIST, xdr_VX_VERSION_LOCK);
}

extern "C" ZYLSHARED_API int32_t XDR_write_vx_layer_stats(XDR_STREAM* stream,
                                                          const VX_LAYER_STATS* stats)
{
    return write_record(stream, stats, xdr_LAYER_STATS);
}

extern "C" ZYLSHARED_API int32_t XDR_read_vx_layer_stats(XDR_STREAM* stream, VX_LAYER_STATS* stats)
{
    return read_record(stream, stats, xdr_LAYER_STATS);
}

extern "C" ZYLSHARED_API int32_t XDR_write_vx_si_stats(XDR_STREAM* stream, const VX_SI_STATS* stats)
{
    return write_record(stream, stats, xdr_S_INDEX_STATS);
}

extern "C" ZYLSHARED_API int32_t XDR_read_vx_si_stats(XDR_STREAM* stream, VX_SI_STATS* stats)
{
    return read_record(stream, stats, xdr_S_INDEX_STATS);
}

/* ---- raster records ---- */

extern "C" ZYLSHARED_API int32_t XDR_write_rasterband(XDR_STREAM* stream,
                                                      const VX_RASBANDINFO* record)
{
    return write_record(stream, record, xdr_VX_RASBANDINFO);
}

extern "C" ZYLSHARED_API int32_t XDR_read_rasterband(XDR_STREAM* stream, VX_RASBANDINFO* record)
{
    return read_record(stream, record, xdr_VX_RASBANDINFO);
}

extern "C" ZYLSHARED_API int32_t XDR_write_rasterband_list(XDR_STREAM* stream,
                                                           const VX_RASBANDINFO* records,
                                                           int32_t count)
{
    // Band lists are held to XDR_MAX_RASTER_BAND_LIST in both directions; the band numbers inside
    // a raster constraint have a different limit.
    return write_list(stream, records, count, XDR_MAX_RASTER_BAND_LIST, xdr_VX_RASBANDINFO);
}

extern "C" ZYLSHARED_API int32_t XDR_read_rasterband_list(XDR_STREAM* stream,
                                                          VX_RASBANDINFO* records, int32_t capacity,
                                                          int32_t* count)
{
    return read_list(stream, records, capacity, count, XDR_MAX_RASTER_BAND_LIST,
                     xdr_VX_RASBANDINFO);
}

extern "C" ZYLSHARED_API int32_t XDR_write_raster(XDR_STREAM* stream, const VX_RASTERINFO* record)
{
    return write_record(stream, record, xdr_VX_RASTERINFO);
}

extern "C" ZYLSHARED_API int32_t XDR_read_raster(XDR_STREAM* stream, VX_RASTERINFO* record)
{
    return read_record(stream, record, xdr_VX_RASTERINFO);
}

extern "C" ZYLSHARED_API int32_t XDR_write_rasterattr(XDR_STREAM* stream,
                                                      const VX_RASTERATTR* record)
{
    return write_record(stream, record, xdr_VX_RASTERATTR);
}

extern "C" ZYLSHARED_API int32_t XDR_read_rasterattr(XDR_STREAM* stream, VX_RASTERATTR* record)
{
    return read_record(stream, record, xdr_VX_RASTERATTR);
}

extern "C" ZYLSHARED_API int32_t XDR_write_rasconstraint(XDR_STREAM* stream,
                                                         const VX_RASCONSTRAINT* constraint)
{
    return write_value(stream, [&](XDR* xdrs) { return put_rasconstraint(xdrs, constraint); });
}

extern "C" ZYLSHARED_API int32_t XDR_read_rasconstraint(XDR_STREAM* stream,
                                                        VX_RASCONSTRAINT** constraint)
{
    // The release frees the band numbers before the constraint that points to them. *constraint is
    // valid there, because the body returned ok only after storing it.
    return read_value(
        stream, [&](XDR* xdrs) { return get_rasconstraint(xdrs, constraint); },
        [&] {
            std::free((*constraint)->band_numbers);
            std::free(*constraint);
            *constraint = nullptr;
        });
}

/* ---- descriptions ---- */

extern "C" ZYLSHARED_API int32_t XDR_write_column_def(XDR_STREAM* stream, int16_t count,
                                                      const VX_COLUMN_DEF* columns)
{
    return write_value(stream, [&](XDR* xdrs) {
        // The lambda fixes the form of the column, since put_descriptions calls its coder with two
        // arguments only.
        return put_descriptions(xdrs, count, columns,
                                [](XDR* x, VX_COLUMN_DEF* c) { return code_column(x, c, false); });
    });
}

extern "C" ZYLSHARED_API int32_t XDR_read_column_def(XDR_STREAM* stream, int16_t* count,
                                                     VX_COLUMN_DEF** columns)
{
    return read_value(
        stream,
        [&](XDR* xdrs) {
            return get_descriptions(xdrs, count, columns, [](XDR* x, VX_COLUMN_DEF* c) {
                return code_column(x, c, false);
            });
        },
        [&] { release_array(count, columns); });
}

extern "C" ZYLSHARED_API int32_t XDR_write_column_def_30(XDR_STREAM* stream, int16_t count,
                                                         const VX_COLUMN_DEF* columns)
{
    return write_value(stream, [&](XDR* xdrs) {
        return put_descriptions(xdrs, count, columns,
                                [](XDR* x, VX_COLUMN_DEF* c) { return code_column(x, c, true); });
    });
}

extern "C" ZYLSHARED_API int32_t XDR_read_column_def_30(XDR_STREAM* stream, int16_t* count,
                                                        VX_COLUMN_DEF** columns)
{
    // Differs from XDR_read_column_def only in the form given to code_column. Both build the array
    // in the same way, and a cut record leaves a null array and count 0.
    return read_value(
        stream,
        [&](XDR* xdrs) {
            return get_descriptions(xdrs, count, columns, [](XDR* x, VX_COLUMN_DEF* c) {
                return code_column(x, c, true);
            });
        },
        [&] { release_array(count, columns); });
}

extern "C" ZYLSHARED_API int32_t XDR_write_input_desc(XDR_STREAM* stream, int16_t count,
                                                      const VX_INPUT_DESC* descriptions)
{
    return write_value(
        stream, [&](XDR* xdrs) { return put_descriptions(xdrs, count, descriptions, code_input); });
}

extern "C" ZYLSHARED_API int32_t XDR_read_input_desc(XDR_STREAM* stream, int16_t* count,
                                                     VX_INPUT_DESC** descriptions)
{
    return read_value(
        stream, [&](XDR* xdrs) { return get_descriptions(xdrs, count, descriptions, code_input); },
        [&] { release_array(count, descriptions); });
}

extern "C" ZYLSHARED_API int32_t XDR_write_index_def(XDR_STREAM* stream, int16_t count,
                                                     const VX_INDEX_DEF* definitions)
{
    // The count goes first, then the definitions one after another. An error in one stops the
    // writing with its part of the list already coded.
    return write_value(stream, [&](XDR* xdrs) {
        if (!xdr_short(xdrs, &count) || (count > 0 && definitions == nullptr)) {
            return failed;
        }
        for (int16_t i = 0; i < count; ++i) {
            const int32_t code = put_index(xdrs, definitions[i]);
            if (code != ok) {
                return code;
            }
        }
        return ok;
    });
}

extern "C" ZYLSHARED_API int32_t XDR_read_index_def(XDR_STREAM* stream, int16_t* count,
                                                    VX_INDEX_DEF** definitions)
{
    return read_value(
        stream,
        [&](XDR* xdrs) {
            int16_t n = 0;
            if (count == nullptr || definitions == nullptr || !xdr_short(xdrs, &n)) {
                return failed;
            }
            *definitions = nullptr;
            *count = n;
            if (n <= 0) {
                return ok;
            }
            // Zero-filled on purpose: the cleanup below passes all n definitions, including those
            // not yet reached, and these then have null column arrays.
            auto* array = static_cast<VX_INDEX_DEF*>(std::calloc(n, sizeof(VX_INDEX_DEF)));
            if (array == nullptr) {
                return no_memory;
            }
            for (int16_t i = 0; i < n; ++i) {
                const int32_t code = get_index(xdrs, array[i]);
                if (code != ok) {
                    XDR_free_index_defs(n, array);
                    return code;
                }
            }
            *definitions = array;
            return ok;
        },
        [&] {
            // The definitions own their column arrays, so they go through XDR_free_index_defs; a
            // plain free of the array would lose those.
            XDR_free_index_defs(*count, *definitions);
            *definitions = nullptr;
            *count = 0;
        });
}

extern "C" ZYLSHARED_API void XDR_free_index_defs(int16_t count, VX_INDEX_DEF* definitions)
{
    SO_free_index_defs(count, definitions);
}

extern "C" ZYLSHARED_API int32_t XDR_write_construct(XDR_STREAM* stream,
                                                     const VX_SQL_CONSTRUCT* construct)
{
    return write_value(stream, [&](XDR* xdrs) { return put_construct(xdrs, construct, false); });
}

extern "C" ZYLSHARED_API int32_t XDR_read_construct(XDR_STREAM* stream, VX_SQL_CONSTRUCT* construct)
{
    // The construct record is the caller's, so the release gives back only its tables and where
    // text. It is known to be non-null there, because get_construct refuses null.
    return read_value(
        stream, [&](XDR* xdrs) { return get_construct(xdrs, construct, false); },
        [&] { free_construct_parts(construct); });
}

extern "C" ZYLSHARED_API int32_t XDR_write_construct_30(XDR_STREAM* stream,
                                                        const VX_SQL_CONSTRUCT* construct)
{
    return write_value(stream, [&](XDR* xdrs) { return put_construct(xdrs, construct, true); });
}

extern "C" ZYLSHARED_API int32_t XDR_read_construct_30(XDR_STREAM* stream,
                                                       VX_SQL_CONSTRUCT* construct)
{
    return read_value(
        stream, [&](XDR* xdrs) { return get_construct(xdrs, construct, true); },
        [&] { free_construct_parts(construct); });
}

/* ---- listener records ---- */

extern "C" ZYLSHARED_API int32_t XDR_write_vx_instance_config(XDR_STREAM* stream,
                                                              const VX_INSTANCE_CONFIG* config)
{
    return write_record(stream, config, xdr_VX_INSTANCE_CONFIG);
}

extern "C" ZYLSHARED_API int32_t XDR_read_vx_instance_config(XDR_STREAM* stream,
                                                             VX_INSTANCE_CONFIG* config)
{
    return read_record(stream, config, xdr_VX_INSTANCE_CONFIG);
}

extern "C" ZYLSHARED_API int32_t XDR_read_vx_instance_config_801(XDR_STREAM* stream,
                                                                 VX_INSTANCE_CONFIG* config)
{
    // This reader, the _30 one and the current one fill the same record type; only the filter, and
    // with it the layout expected on the wire, differs. The caller has to choose by what the peer
    // sends.
    return read_record(stream, config, xdr_VX_INSTANCE_CONFIG_801);
}

extern "C" ZYLSHARED_API int32_t XDR_read_vx_instance_config_30(XDR_STREAM* stream,
                                                                VX_INSTANCE_CONFIG* config)
{
    return read_record(stream, config, xdr_VX_INSTANCE_CONFIG_30);
}

extern "C" ZYLSHARED_API int32_t XDR_write_vx_instance_status(XDR_STREAM* stream,
                                                              const VX_INSTANCE_STATUS* status)
{
    return write_record(stream, status, xdr_VX_INSTANCE_STATUS);
}

extern "C" ZYLSHARED_API int32_t XDR_read_vx_instance_status(XDR_STREAM* stream,
                                                             VX_INSTANCE_STATUS* status)
{
    return read_record(stream, status, xdr_VX_INSTANCE_STATUS);
}

extern "C" ZYLSHARED_API int32_t XDR_write_vx_instance_stats(XDR_STREAM* stream,
                                                             const VX_INSTANCE_STATS* stats)
{
    return write_record(stream, stats, xdr_VX_INSTANCE_STATS);
}

extern "C" ZYLSHARED_API int32_t XDR_read_vx_instance_stats(XDR_STREAM* stream,
                                                            VX_INSTANCE_STATS* stats)
{
    return read_record(stream, stats, xdr_VX_INSTANCE_STATS);
}

extern "C" ZYLSHARED_API int32_t XDR_write_vx_instance_user(XDR_STREAM* stream,
                                                            const VX_INSTANCE_USER* user)
{
    return write_record(stream, user, xdr_VX_INSTANCE_USER);
}

extern "C" ZYLSHARED_API int32_t XDR_read_vx_instance_user(XDR_STREAM* stream,
                                                           VX_INSTANCE_USER* user)
{
    return read_record(stream, user, xdr_VX_INSTANCE_USER);
}

extern "C" ZYLSHARED_API int32_t XDR_write_vx_instance_lock(XDR_STREAM* stream,
                                                            const VX_INSTANCE_LOCK* lock)
{
    return write_record(stream, lock, xdr_VX_INSTANCE_LOCK);
}

extern "C" ZYLSHARED_API int32_t XDR_read_vx_instance_lock(XDR_STREAM* stream,
                                                           VX_INSTANCE_LOCK* lock)
{
    return read_record(stream, lock, xdr_VX_INSTANCE_LOCK);
}

extern "C" ZYLSHARED_API int32_t
XDR_write_vx_instance_state_lock(XDR_STREAM* stream, const VX_INSTANCE_STATE_LOCK* lock)
{
    return write_record(stream, lock, xdr_VX_INSTANCE_STATE_LOCK);
}

extern "C" ZYLSHARED_API int32_t XDR_read_vx_instance_state_lock(XDR_STREAM* stream,
                                                                 VX_INSTANCE_STATE_LOCK* lock)
{
    return read_record(stream, lock, xdr_VX_INSTANCE_STATE_LOCK);
}

extern "C" ZYLSHARED_API int32_t
XDR_write_vx_instance_table_lock(XDR_STREAM* stream, const VX_INSTANCE_TABLE_LOCK* lock)
{
    return write_record(stream, lock, xdr_VX_INSTANCE_TABLE_LOCK);
}

extern "C" ZYLSHARED_API int32_t XDR_read_vx_instance_table_lock(XDR_STREAM* stream,
                                                                 VX_INSTANCE_TABLE_LOCK* lock)
{
    return read_record(stream, lock, xdr_VX_INSTANCE_TABLE_LOCK);
}

extern "C" ZYLSHARED_API int32_t
XDR_write_vx_instance_version_lock(XDR_STREAM* stream, const VX_INSTANCE_VERSION_LOCK* lock)
{
    return write_record(stream, lock, xdr_VX_INSTANCE_VERSION_LOCK);
}

extern "C" ZYLSHARED_API int32_t XDR_read_vx_instance_version_lock(XDR_STREAM* stream,
                                                                   VX_INSTANCE_VERSION_LOCK* lock)
{
    return read_record(stream, lock, xdr_VX_INSTANCE_VERSION_LOCK);
}

extern "C" ZYLSHARED_API int32_t XDR_write_message(XDR_STREAM* stream, const MESSAGE* message)
{
    return write_record(stream, message, xdr_MESSAGE);
}

extern "C" ZYLSHARED_API int32_t XDR_read_message(XDR_STREAM* stream, MESSAGE* message)
{
    return read_record(stream, message, xdr_MESSAGE);
}

extern "C" ZYLSHARED_API int32_t XDR_write_request(XDR_STREAM* stream, const REQUEST* request)
{
    return write_record(stream, request, xdr_REQUEST);
}

extern "C" ZYLSHARED_API int32_t XDR_read_request(XDR_STREAM* stream, REQUEST* request)
{
    return read_record(stream, request, xdr_REQUEST);
}

/* ---- states, raster columns, queries, filters, compressed features ---- */

extern "C" ZYLSHARED_API int32_t XDR_write_state(XDR_STREAM* stream, const STATE* record)
{
    // A single state is a list of one, including its lineage after the record; null becomes count
    // -1 and fails.
    return write_value(
        stream, [&](XDR* xdrs) { return put_states(xdrs, record, record != nullptr ? 1 : -1); });
}

extern "C" ZYLSHARED_API int32_t XDR_read_state(XDR_STREAM* stream, STATE* record)
{
    // Lives outside the body because the release needs it too. get_states sets it only on full
    // success, so it is still 0 after a failure.
    int32_t count = 0;
    return read_value(
        stream,
        [&](XDR* xdrs) {
            const int32_t code = get_states(xdrs, record, record != nullptr ? 1 : 0, &count);
            // An empty list is a valid list but not a state, so it is turned into a failure here.
            if (code == ok && count != 1) {
                release_lineages(record, count);
                return failed;
            }
            return code;
        },
        [&] { release_lineages(record, count); });
}

extern "C" ZYLSHARED_API int32_t XDR_write_state_list(XDR_STREAM* stream, const STATE* records,
                                                      int32_t count)
{
    return write_value(stream, [&](XDR* xdrs) { return put_states(xdrs, records, count); });
}

extern "C" ZYLSHARED_API int32_t XDR_read_state_list(XDR_STREAM* stream, STATE* records,
                                                     int32_t capacity, int32_t* count)
{
    // On failure of the body get_states has already freed the lineages; the release covers the
    // case where all states arrived and the end of the record did not.
    return read_value(
        stream, [&](XDR* xdrs) { return get_states(xdrs, records, capacity, count); },
        [&] { release_lineages(records, *count); });
}

extern "C" ZYLSHARED_API int32_t XDR_write_rastercolumn(XDR_STREAM* stream,
                                                        const VX_RASCOLINFO* record)
{
    return write_value(stream, [&](XDR* xdrs) {
        // The column's fields go first and the presence word with the reference after them, as for
        // one element of a list, but without a count.
        if (record == nullptr || !xdr_VX_RASCOLINFO(xdrs, const_cast<VX_RASCOLINFO*>(record))) {
            return failed;
        }
        return put_rastercolumn_reference(xdrs, *record);
    });
}

extern "C" ZYLSHARED_API int32_t XDR_read_rastercolumn(XDR_STREAM* stream, VX_RASCOLINFO* record)
{
    const bool had_reference = record != nullptr && record->coordref != nullptr;
    return read_value_or_release(
        stream,
        [&](XDR* xdrs) {
            if (record == nullptr || !xdr_VX_RASCOLINFO(xdrs, record)) {
                return failed;
            }
            // May replace or drop the reference the column came with, which is why had_reference
            // is taken before the read.
            return get_rastercolumn_reference(xdrs, *record);
        },
        [&] {
            if (record != nullptr) {
                release_made_reference(&record->coordref, had_reference);
            }
        });
}

extern "C" ZYLSHARED_API int32_t XDR_write_rastercolumn_list(XDR_STREAM* stream,
                                                             const VX_RASCOLINFO* records,
                                                             int32_t count)
{
    return write_value(stream, [&](XDR* xdrs) { return put_rastercolumns(xdrs, records, count); });
}

extern "C" ZYLSHARED_API int32_t XDR_read_rastercolumn_list(XDR_STREAM* stream,
                                                            VX_RASCOLINFO* records,
                                                            int32_t capacity, int32_t* count)
{
    // After a failed read, references made by it are gone. A reference the caller supplied may
    // also be gone if its column arrived without one, since the read itself drops it then.
    const std::vector<bool> had = references_before(records, capacity);
    return read_value_or_release(
        stream, [&](XDR* xdrs) { return get_rastercolumns(xdrs, records, capacity, count); },
        [&] { release_made_references(records, had); });
}

extern "C" ZYLSHARED_API int32_t XDR_write_query_info(XDR_STREAM* stream,
                                                      const VX_QUERYINFO* query_info)
{
    return write_value(stream, [&](XDR* xdrs) { return put_query_info(xdrs, query_info); });
}

extern "C" ZYLSHARED_API int32_t XDR_read_query_info(XDR_STREAM* stream, VX_QUERYINFO* query_info)
{
    // Tested before the stream is touched: pending output is not sent, no record is consumed, and
    // the caller gets a code that names the missing record.
    if (query_info == nullptr) {
        return VX_QUERYINFO_NOT_INIT;
    }
    return read_value(
        stream, [&](XDR* xdrs) { return get_query_info(xdrs, query_info); },
        [&] { free_query_info_parts(query_info); });
}

extern "C" ZYLSHARED_API int32_t XDR_write_filter_array(XDR_STREAM* stream, int16_t count,
                                                        const VX_FILTER* filters)
{
    return write_filters(stream, count, filters, false);
}

extern "C" ZYLSHARED_API int32_t XDR_read_filter_array(XDR_STREAM* stream, int16_t* count,
                                                       VX_FILTER** filters)
{
    return read_filters(stream, count, filters, false);
}

extern "C" ZYLSHARED_API int32_t XDR_write_filter_array_30(XDR_STREAM* stream, int16_t count,
                                                           const VX_FILTER* filters)
{
    // The flag changes only the form of the coordinate reference of shape filters; names, ids,
    // methods and patterns are coded the same in both forms.
    return write_filters(stream, count, filters, true);
}

extern "C" ZYLSHARED_API int32_t XDR_read_filter_array_30(XDR_STREAM* stream, int16_t* count,
                                                          VX_FILTER** filters)
{
    return read_filters(stream, count, filters, true);
}

extern "C" ZYLSHARED_API void XDR_free_filter_array(int16_t count, VX_FILTER* filters)
{
    if (filters == nullptr) {
        return;
    }
    for (int16_t i = 0; i < count; ++i) {
        // filter is a union in use: its shape member is valid only for shape filters, and for id
        // filters the same place holds a number that must not be freed.
        if (filters[i].filter_type == VX_SHAPE_FILTER) {
            free_filter_shape(filters[i].filter.shape);
            filters[i].filter.shape = nullptr;
        }
    }
    // One free releases the records and the patterns behind them, since read_filters puts both in
    // one block. An array built in another way must not be passed here.
    std::free(filters);
}

extern "C" ZYLSHARED_API int32_t XDR_write_compressed_feature(XDR_STREAM* stream,
                                                              const FEATURE_STRUCT* shape)
{
    return write_value(stream, [&](XDR* xdrs) { return put_compressed_feature(xdrs, shape); });
}

extern "C" ZYLSHARED_API int32_t XDR_read_compressed_feature(XDR_STREAM* stream,
                                                             FEATURE_STRUCT* shape)
{
    // No release is given: a buffer grown by the read belongs to the shape and stays with it,
    // whether or not the end of the record was reached.
    return read_value(stream, [&](XDR* xdrs) { return get_compressed_feature(xdrs, shape); });
}
