/*
 * comm/zyl_xdr.cpp
 *    The XDR filters of the records that cross a channel of kind CH_XDR.
 *
 * INTERFACE ROUTINES
 *    xdr_<record>   - encodes or decodes one record, as the stream's operation says
 *    XDR_code_text  - a fixed text field as a bounded XDR string
 *    (the list is in comm/zyl_xdr.h)
 *
 * NOTES
 *    Each filter is a chain of field coders joined by &&, in wire order, so it stops at the first
 *    field that fails and keeps what it coded before. The field coders fix the widths: int32
 *    through xdr_int, uint32 through xdr_u_int (an int32 field that travels unsigned is the same
 *    four bytes), int16 through xdr_short, doubles through xdr_double.
 *
 *    Wire forms, by example (big-endian, 4-byte units):
 *      VX_TABLE_LOCK {"ab", 3}    00 00 00 02 61 62 00 00 00 00 00 03
 *      VX_RELEASE major 3         12 bytes of numbers, 64 ints of characters, the release
 *      VX_RASCOLINFO database     00 00 00 20 then all 32 bytes of the field
 */
#include "comm/zyl_xdr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

// The coders below hand the address of a record's field straight to the library filter, which
// reads or writes through it, so the types must be identical and not just of equal size. A
// platform where they differ stops here at compile time. The casts to xdrproc_t further down would
// otherwise hide such a mismatch.
static_assert(std::is_same_v<int32_t, int>, "xdr_int codes the int32 fields");
static_assert(std::is_same_v<uint32_t, u_int>, "xdr_u_int codes the uint32 fields");
static_assert(std::is_same_v<int16_t, short>, "xdr_short codes the int16 fields");

// Each coder works in both directions through one pointer: encoding reads the field, decoding
// overwrites it, and XDR_FREE leaves it alone.
bool_t code_i32(XDR* xdrs, int32_t* value)
{
    return xdr_int(xdrs, value);
}

/* An int32 field that travels as an unsigned long: the same four bytes. */
bool_t code_u32(XDR* xdrs, int32_t* value)
{
    return xdr_u_int(xdrs, reinterpret_cast<u_int*>(value));
}

// The overload for fields declared unsigned. The field's own type picks between the two, so a
// record filter writes code_u32 for either declaration and the wire form is the same.
bool_t code_u32(XDR* xdrs, uint32_t* value)
{
    return xdr_u_int(xdrs, value);
}

// XDR has no two-byte unit: the value is widened to four bytes with its sign, so -1 travels as ff
// ff ff ff and takes as much room as an int32.
bool_t code_i16(XDR* xdrs, int16_t* value)
{
    return xdr_short(xdrs, value);
}

// Eight bytes on the wire, the IEEE form with its high-order word first.
bool_t code_f64(XDR* xdrs, double* value)
{
    return xdr_double(xdrs, value);
}

// N is deduced from the array type, so the size given to XDR_code_text cannot drift from the
// field's declaration, and a plain pointer does not compile here. The bound is the separate wire
// limit; when it equals N, the longest text that passes is N - 1 characters, because the
// terminator must fit in the field.
template <size_t N> bool_t code_text(XDR* xdrs, char (&field)[N], u_int bound)
{
    static_assert(N > 0);
    return XDR_code_text(xdrs, field, N, bound);
}

// No element count travels. The declared size of the array is therefore part of the wire form, and
// both ends must agree on it: resizing such an array in a record shifts every field after it.
template <size_t N> bool_t code_i32_array(XDR* xdrs, int32_t (&values)[N])
{
    for (int32_t& value : values) {
        if (!code_i32(xdrs, &value)) {
            return FALSE;
        }
    }
    return TRUE;
}

/* The description of a release of the older generation: 64 characters, one XDR int each. */
bool_t code_char_vector(XDR* xdrs, char* characters, u_int count)
{
    // The vector steps one byte at a time through memory but four bytes at a time through the
    // stream: 64 characters take 256 bytes. Neither a length nor a terminator is added, so the
    // text ends only where a zero is among the characters sent.
    return xdr_vector(xdrs, characters, count, sizeof(char),
                      reinterpret_cast<xdrproc_t>(xdr_const_char));
}

/* The raster column's database name: sent as the whole 32-byte field with length 32, read as
   a string of at most 32 bytes of which the text before the first zero byte is kept. */
bool_t code_raster_database_name(XDR* xdrs, char (&field)[32])
{
    // xdr_string would stop at the first zero byte, so the length word and the bytes are written
    // separately. For a field holding "gis" the stream gets 32, the three letters and the 29 bytes
    // behind them, whatever they hold. As 32 is a multiple of 4, no padding follows, and a reader
    // can take the result as an ordinary XDR string.
    if (xdrs->x_op == XDR_ENCODE) {
        u_int length = sizeof field;
        return xdr_u_int(xdrs, &length) && xdr_opaque(xdrs, field, sizeof field);
    }
    if (xdrs->x_op != XDR_DECODE) {
        return TRUE;
    }
    // One byte more than the field, because xdr_string puts a terminator after as many as 32
    // received characters. Passing a non-null pointer makes it fill this array instead of
    // allocating one.
    char received[sizeof field + 1] = {};
    char* text = received;
    if (!xdr_string(xdrs, &text, sizeof field)) {
        return FALSE;
    }
    // At most 31 characters are kept so that the field ends in a zero even if all 32 received
    // bytes were text. For "gis" and 29 zeros, kept is 3 and the memset clears the other 29 bytes.
    // The field changes only after the whole string has arrived.
    const size_t kept = strnlen(received, sizeof field - 1);
    std::memcpy(field, received, kept);
    std::memset(field + kept, 0, sizeof field - kept);
    return TRUE;
}

/* ---- coordinate references ---- */

/* The thirteen doubles, grouped on the wire by kind. */
bool_t code_coordref_values(XDR* xdrs, COORDREF* c)
{
    // The wire order is the order of this chain, which need not match the declaration of the
    // record. The group takes 13 * 8 = 104 bytes.
    return code_f64(xdrs, &c->falsex) && code_f64(xdrs, &c->falsey) && code_f64(xdrs, &c->falsez) &&
           code_f64(xdrs, &c->falsem) && code_f64(xdrs, &c->xyunits) &&
           code_f64(xdrs, &c->zunits) && code_f64(xdrs, &c->munits) &&
           code_f64(xdrs, &c->xycround) && code_f64(xdrs, &c->zcround) &&
           code_f64(xdrs, &c->mcround) && code_f64(xdrs, &c->xyhalfsu) &&
           code_f64(xdrs, &c->zhalfsu) && code_f64(xdrs, &c->mhalfsu);
}

/* The description: length n, then when n > 0 the text with the bound n + 1 (so the decoder
   takes exactly the text sent), into a text area resized to n + 1 bytes. */
bool_t code_coordref_description(XDR* xdrs, COORDREF* c)
{
    // Stays 0 for a reference without a description, so a null pointer and an empty text look the
    // same on the wire: a single zero word. When decoding, the value is replaced by the length
    // that arrives.
    int32_t n = 0;
    if (xdrs->x_op == XDR_ENCODE && c->description != nullptr) {
        // Looking one character past the limit is enough to tell the longest permitted text from
        // one that is too long, without scanning further.
        const size_t length = strnlen(c->description, XDR_MAX_COORDSYS_TEXT + 1);
        if (length > XDR_MAX_COORDSYS_TEXT) {
            return FALSE;
        }
        n = static_cast<int32_t>(length);
    }
    if (!code_i32(xdrs, &n)) {
        return FALSE;
    }
    if (n == 0 || xdrs->x_op == XDR_FREE) {
        return TRUE; /* no text: the decoder leaves the reference's text as it was */
    }
    // The length may come from the stream, so it is checked before it becomes an unsigned size: a
    // negative one would otherwise turn into a huge allocation request.
    if (n < 0 || n > XDR_MAX_COORDSYS_TEXT) {
        return FALSE;
    }
    const auto bound = static_cast<u_int>(n);
    if (xdrs->x_op == XDR_ENCODE) {
        // xdr_string writes a length of its own, so the length travels twice: "abc" gives 00 00 00
        // 03, 00 00 00 03, 61 62 63 00. The bound only limits what may be sent and is not itself
        // transmitted.
        return xdr_string(xdrs, &c->description, bound + 1);
    }
    // The description must be null or a block from the malloc family, since realloc takes it over.
    // When realloc fails the old block is still valid and still belongs to the reference, so the
    // pointer is replaced only after the null check.
    void* area = std::realloc(c->description, bound + 1);
    if (area == nullptr) {
        return FALSE;
    }
    // Stored before the text is decoded: the old address may no longer be valid, and the reference
    // must own the new block even if the next step fails.
    c->description = static_cast<char*>(area);
    // If the second length cannot be read or exceeds the bound, xdr_string returns before writing,
    // and the reference then holds an empty text instead of stale or uninitialised bytes.
    c->description[0] = '\0';
    // The bound is n here, not n + 1, because the area has n + 1 bytes and the terminator needs
    // the last one. A second length above the first is refused.
    return xdr_string(xdrs, &c->description, bound);
}

/* ---- shapes ---- */

uint32_t low_word_of(const void* pointer)
{
    // Only the low 32 bits survive: 0x7f0012345678 becomes 0x12345678. The result serves as a mark
    // in the stream, not as an address to return to. The step through uintptr_t is needed because
    // a pointer cannot be cast directly to a narrower integer.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

/* The values of a shape's arrays through a scratch array when the shape has none. */
bool_t code_int_values(XDR* xdrs, int32_t* values, int32_t count)
{
    // The range check comes before the casts to unsigned types below, where -1 would become
    // 4294967295 elements.
    if (count < 0 || count > XDR_MAX_FEATURE_POINTS) {
        return FALSE;
    }
    if (count == 0 || xdrs->x_op == XDR_FREE) {
        return TRUE;
    }
    int32_t* scratch = nullptr;
    // Without an array the values still have to pass through the stream, or everything after them
    // would be read from the wrong place. Decoding into the scratch array drops them; encoding
    // sends zeros, which is why the array comes from calloc.
    if (values == nullptr) {
        scratch = static_cast<int32_t*>(std::calloc(static_cast<size_t>(count), sizeof(int32_t)));
        if (scratch == nullptr) {
            return FALSE;
        }
        values = scratch;
    }
    const bool_t coded =
        xdr_vector(xdrs, reinterpret_cast<char*>(values), static_cast<u_int>(count),
                   sizeof(int32_t), reinterpret_cast<xdrproc_t>(xdr_int));
    // Runs after success and failure alike. When the caller supplied an array, scratch is still
    // null and free does nothing, so the caller's array is not released.
    std::free(scratch);
    return coded;
}

// The part common to both layer forms. xdr_LAYER_30 sends just this, and xdr_LAYER appends two
// words, so a field inserted here changes both forms at once.
bool_t code_layer_fields(XDR* xdrs, LAYER* layer)
{
    return code_i32(xdrs, &layer->layer_id) && code_text(xdrs, layer->description, 64) &&
           code_f64(xdrs, &layer->gsize1) && code_f64(xdrs, &layer->gsize2) &&
           code_f64(xdrs, &layer->gsize3) && xdr_VX_ENVELOPE(xdrs, &layer->envelope) &&
           code_u32(xdrs, &layer->eflags) && code_text(xdrs, layer->database_name, 32) &&
           code_text(xdrs, layer->table_name, 160) && code_text(xdrs, layer->owner, 32) &&
           code_text(xdrs, layer->spatial_column, 32) && code_i32(xdrs, &layer->cdate) &&
           code_i32(xdrs, &layer->privileges) && code_text(xdrs, layer->layer_config, 32) &&
           code_i32(xdrs, &layer->optimal_array_size) && code_i32(xdrs, &layer->stats_date) &&
           code_u32(xdrs, &layer->minimum_id);
}

/* ---- Instance configuration: one table of the 32-bit words in wire order ---- */

enum class ConfigLayout { oldest, release_801, current };

// One row per word. The pointer to member lets the same table drive encoding and decoding, and the
// row order is the wire order. The release_801 and current layouts take every row; only the oldest
// leaves some out.
struct ConfigWord {
    int32_t VX_INSTANCE_CONFIG::*field;
    bool in_oldest; /* part of the oldest layout */
};

/* Fields 1 to 27, before the three paths. */
constexpr ConfigWord config_words_before_paths[] = {
    {&VX_INSTANCE_CONFIG::max_connections, true},
    {&VX_INSTANCE_CONFIG::max_locks, true},
    {&VX_INSTANCE_CONFIG::max_state_locks, false},
    {&VX_INSTANCE_CONFIG::max_table_locks, false},
    {&VX_INSTANCE_CONFIG::max_object_locks, false},
    {&VX_INSTANCE_CONFIG::child_timeout, true},
    {&VX_INSTANCE_CONFIG::min_net_block_size, true},
    {&VX_INSTANCE_CONFIG::max_net_block_size, true},
    {&VX_INSTANCE_CONFIG::min_net_obj_count, true},
    {&VX_INSTANCE_CONFIG::max_mem_dissolve, true},
    {&VX_INSTANCE_CONFIG::max_blob_size, true},
    {&VX_INSTANCE_CONFIG::max_mem_blob, true},
    {&VX_INSTANCE_CONFIG::auto_commit_freq, true},
    {&VX_INSTANCE_CONFIG::max_init_feats, true},
    {&VX_INSTANCE_CONFIG::max_distinct, true},
    {&VX_INSTANCE_CONFIG::max_streams, true},
    {&VX_INSTANCE_CONFIG::stream_pool_size, false},
    {&VX_INSTANCE_CONFIG::max_layers, true},
    {&VX_INSTANCE_CONFIG::max_registrations, false},
    {&VX_INSTANCE_CONFIG::max_raster_columns, false},
    {&VX_INSTANCE_CONFIG::shape_point_buf_size, true},
    {&VX_INSTANCE_CONFIG::attribute_buf_size, true},
    {&VX_INSTANCE_CONFIG::blob_buf_size, true},
    {&VX_INSTANCE_CONFIG::raster_buf_size, false},
    {&VX_INSTANCE_CONFIG::max_array_size, true},
    {&VX_INSTANCE_CONFIG::max_array_bytes, true},
    {&VX_INSTANCE_CONFIG::max_time_diff, true},
};

/* Fields 31 to 35, after the paths: client_count travels before the word that lies between
   dbms_id and client_count in the record. */
constexpr ConfigWord config_words_after_paths[] = {
    {&VX_INSTANCE_CONFIG::dbms_id, true},
    {&VX_INSTANCE_CONFIG::client_count, true},
    {&VX_INSTANCE_CONFIG::dbms_extra, false},
    {&VX_INSTANCE_CONFIG::state_caching, false},
    {&VX_INSTANCE_CONFIG::state_caching_extra, false},
};

// A skipped word takes no room in the stream, and a decoder leaves that field as the caller set
// it. Nothing in the stream names the layout, so both ends must have agreed on it beforehand.
template <size_t N>
bool_t code_config_words(XDR* xdrs, VX_INSTANCE_CONFIG* config, const ConfigWord (&words)[N],
                         ConfigLayout layout)
{
    for (const ConfigWord& word : words) {
        if (layout == ConfigLayout::oldest && !word.in_oldest) {
            continue;
        }
        if (!code_i32(xdrs, &(config->*word.field))) {
            return FALSE;
        }
    }
    return TRUE;
}

// Word counts by layout, besides the three paths: the oldest sends 20 of the 27 words before them
// and 2 of the 5 after, 22 in all; release_801 sends 32; current sends 33, the extra one being
// read_only at the very end.
bool_t code_instance_config(XDR* xdrs, VX_INSTANCE_CONFIG* config, ConfigLayout layout)
{
    return code_config_words(xdrs, config, config_words_before_paths, layout) &&
           code_text(xdrs, config->home_path, 512) && code_text(xdrs, config->log_path, 512) &&
           code_text(xdrs, config->tmp_path, 512) &&
           code_config_words(xdrs, config, config_words_after_paths, layout) &&
           (layout != ConfigLayout::current || code_i32(xdrs, &config->read_only));
}

}  // namespace

/* ---- Texts ---- */

extern "C" ZYLSHARED_API bool_t XDR_code_text(XDR* xdrs, char* field, u_int field_size, u_int bound)
{
    // A zero field_size has to be refused here, because field_size - 1 in the decoding branch
    // would wrap round to the largest unsigned value and lift the limit.
    if (field == nullptr || field_size == 0) {
        return FALSE;
    }
    switch (xdrs->x_op) {
    case XDR_ENCODE: {
        // strnlen never looks beyond the field, so a field without a terminator is detected, not
        // overrun. With a field of 36 bytes and a bound of 36, a text of 35 characters passes and
        // one of 36 fails.
        const size_t length = strnlen(field, field_size);
        if (length == field_size || length > bound) {
            return FALSE; /* not terminated within its field, or over the wire bound */
        }
        // xdr_string wants the address of a pointer; it gets that of the local parameter, which
        // points at the caller's field.
        return xdr_string(xdrs, &field, bound);
    }
    case XDR_DECODE: {
        /* xdr_string writes the text and its terminator: at most field_size bytes. */
        const u_int limit = bound < field_size - 1 ? bound : field_size - 1;
        // A longer text makes the filter fail; it is not cut to fit. With a field of 64 bytes and
        // a bound of 64 the limit is 63. Bytes of the field behind the new terminator keep their
        // old contents.
        return xdr_string(xdrs, &field, limit);
    }
    default:
        return TRUE; /* XDR_FREE: the field is not the stream's to free */
    }
}

/* ---- Small values ---- */

extern "C" ZYLSHARED_API bool_t xdr_const_char(XDR* xdrs, char* character)
{
    // Going through signed char gives the same wire value whether plain char is signed or not: the
    // byte e9 travels as -23, that is ff ff ff e9.
    int value = static_cast<signed char>(*character);
    if (!xdr_int(xdrs, &value)) {
        return FALSE;
    }
    // The mask recovers the byte from either sign convention: -23 and 233 both give e9.
    if (xdrs->x_op == XDR_DECODE) {
        *character = static_cast<char>(value & 0xFF);
    }
    return TRUE;
}

// Integer coordinates, 16 bytes on the wire. It is not interchangeable with xdr_VX_ENVELOPE, which
// has the same four corners as doubles in 32 bytes.
extern "C" ZYLSHARED_API bool_t xdr_ENVELOPE(XDR* xdrs, ENVELOPE* envelope)
{
    return code_i32(xdrs, &envelope->minx) && code_i32(xdrs, &envelope->miny) &&
           code_i32(xdrs, &envelope->maxx) && code_i32(xdrs, &envelope->maxy);
}

extern "C" ZYLSHARED_API bool_t xdr_POINT3D(XDR* xdrs, POINT3D* point)
{
    return code_i32(xdrs, &point->x) && code_i32(xdrs, &point->y) && code_i32(xdrs, &point->z);
}

extern "C" ZYLSHARED_API bool_t xdr_VX_ENVELOPE(XDR* xdrs, VX_ENVELOPE* envelope)
{
    return code_f64(xdrs, &envelope->minx) && code_f64(xdrs, &envelope->miny) &&
           code_f64(xdrs, &envelope->maxx) && code_f64(xdrs, &envelope->maxy);
}

// The nine standard fields, 36 bytes, in the raw convention of struct tm: months from 0, years
// from 1900. Members that a platform adds to struct tm are not touched, so a decoding caller has
// to initialise them.
extern "C" ZYLSHARED_API bool_t xdr_VX_DATE(XDR* xdrs, struct tm* date)
{
    return xdr_int(xdrs, &date->tm_sec) && xdr_int(xdrs, &date->tm_min) &&
           xdr_int(xdrs, &date->tm_hour) && xdr_int(xdrs, &date->tm_mday) &&
           xdr_int(xdrs, &date->tm_mon) && xdr_int(xdrs, &date->tm_year) &&
           xdr_int(xdrs, &date->tm_wday) && xdr_int(xdrs, &date->tm_yday) &&
           xdr_int(xdrs, &date->tm_isdst);
}

// The major number selects the form of the description, so it must be coded before it. When
// decoding, the test uses the number that has just arrived, not one the caller put there.
extern "C" ZYLSHARED_API bool_t xdr_RELEASE(XDR* xdrs, VX_RELEASE* release)
{
    constexpr int32_t first_major_with_string = 4;
    constexpr u_int older_description_length = 64;
    if (!(code_i32(xdrs, &release->major) && code_i32(xdrs, &release->minor) &&
          code_i32(xdrs, &release->bug))) {
        return FALSE;
    }
    // Major 3 takes 12 + 256 + 4 = 272 bytes whatever the text; major 4 with the description "ab"
    // takes 12 + 8 + 4 = 24.
    const bool_t description =
        release->major >= first_major_with_string
            ? code_text(xdrs, release->desc, 96)
            : code_char_vector(xdrs, release->desc, older_description_length);
    // The last word is coded only if the description succeeded, which keeps the rule that a filter
    // stops at its first failure.
    return description && code_i32(xdrs, &release->release);
}

/* ---- Shapes and coordinate references ---- */

extern "C" ZYLSHARED_API bool_t xdr_POINT(XDR* xdrs, POINT* point)
{
    return code_i32(xdrs, &point->x) && code_i32(xdrs, &point->y);
}

// The form without srid. A reference with no description takes 104 + 4 = 108 bytes here and 112
// through xdr_COORDREF.
extern "C" ZYLSHARED_API bool_t xdr_COORDREF_30(XDR* xdrs, COORDREF* coordref)
{
    return code_coordref_values(xdrs, coordref) && code_coordref_description(xdrs, coordref);
}

extern "C" ZYLSHARED_API bool_t xdr_COORDREF(XDR* xdrs, COORDREF* coordref)
{
    return xdr_COORDREF_30(xdrs, coordref) && code_i32(xdrs, &coordref->srid);
}

// Codes the fixed part of a shape, 80 bytes, and reports the four reference words through refs,
// which may be null. The shape's own pointers are read when encoding but not changed when
// decoding, so a caller with its own arrays can keep them and use refs to learn which arrays
// follow. The arrays themselves are coded by separate calls.
extern "C" ZYLSHARED_API bool_t XDR_code_feature_struct(XDR* xdrs, FEATURE_STRUCT* shape,
                                                        XDR_FEATURE_REFS* refs)
{
    // Zeroed so that after a decoding failure the words that never arrived read as absent.
    XDR_FEATURE_REFS sent{};
    if (xdrs->x_op == XDR_ENCODE) {
        sent.points = low_word_of(shape->points);
        sent.has_z = shape->z != nullptr ? 1 : 0;
        sent.has_measures = shape->measures != nullptr ? 1 : 0;
        sent.has_coordref = shape->coordref != nullptr ? 1 : 0;
    }
    FEATURE_STRUCT* f = shape;
    const bool_t coded =
        code_i32(xdrs, &f->calc_flags) && code_u32(xdrs, &f->fid) && code_i32(xdrs, &f->numofpts) &&
        code_i16(xdrs, &f->entity) && xdr_ENVELOPE(xdrs, &f->envelope) &&
        code_i32(xdrs, &f->eminz) && code_i32(xdrs, &f->emaxz) && code_i32(xdrs, &f->min_measure) &&
        code_i32(xdrs, &f->max_measure) && code_f64(xdrs, &f->area) && code_f64(xdrs, &f->len) &&
        xdr_u_int(xdrs, &sent.points) && xdr_u_int(xdrs, &sent.has_z) &&
        xdr_u_int(xdrs, &sent.has_measures) && xdr_u_int(xdrs, &sent.has_coordref);
    // Filled in after a failure as well, so the caller must check the return value before relying
    // on it.
    if (refs != nullptr) {
        *refs = sent;
    }
    return coded;
}

// After decoding, the four pointers hold the sender's words, not addresses in this process: a
// has_z of 1 makes z the pointer value 1. They tell null from non-null and must not be followed or
// freed. Arrays the shape pointed to before are no longer reachable through it, so a caller that
// needs them uses XDR_code_feature_struct instead.
extern "C" ZYLSHARED_API bool_t xdr_FEATURE_STRUCT(XDR* xdrs, FEATURE_STRUCT* shape)
{
    XDR_FEATURE_REFS refs{};
    const bool_t coded = XDR_code_feature_struct(xdrs, shape, &refs);
    if (coded && xdrs->x_op == XDR_DECODE) {
        shape->points = reinterpret_cast<POINT*>(static_cast<uintptr_t>(refs.points));
        shape->z = reinterpret_cast<int32_t*>(static_cast<uintptr_t>(refs.has_z));
        shape->measures = reinterpret_cast<int32_t*>(static_cast<uintptr_t>(refs.has_measures));
        shape->coordref = reinterpret_cast<COORDREF*>(static_cast<uintptr_t>(refs.has_coordref));
    }
    return coded;
}

// The count is not in this part of the stream; the caller has it from the shape's fixed part.
// Unlike the Z values and measures, points have no scratch array, so a positive count needs a real
// one. Three points take 24 bytes.
extern "C" ZYLSHARED_API bool_t xdr_FEATURE_XYPTS(XDR* xdrs, POINT* points, int32_t count)
{
    if (count < 0 || count > XDR_MAX_FEATURE_POINTS || (count > 0 && points == nullptr)) {
        return FALSE;
    }
    // For a count of zero the stream does not move and points may be null.
    return count == 0 ||
           xdr_vector(xdrs, reinterpret_cast<char*>(points), static_cast<u_int>(count),
                      sizeof(POINT), reinterpret_cast<xdrproc_t>(xdr_POINT));
}

// A null array is accepted: decoding then drops the values and encoding sends count zeros.
extern "C" ZYLSHARED_API bool_t xdr_FEATURE_ZPTS(XDR* xdrs, int32_t* z, int32_t count)
{
    return code_int_values(xdrs, z, count);
}

extern "C" ZYLSHARED_API bool_t xdr_FEATURE_MVALS(XDR* xdrs, int32_t* measures, int32_t count)
{
    return code_int_values(xdrs, measures, count);
}

/* ---- Catalogue records ---- */

extern "C" ZYLSHARED_API bool_t xdr_LAYER_30(XDR* xdrs, LAYER* layer)
{
    return code_layer_fields(xdrs, layer);
}

// The two extra words come last, so the older form is an exact prefix of this one. The stream
// carries no mark of which form was sent.
extern "C" ZYLSHARED_API bool_t xdr_LAYER(XDR* xdrs, LAYER* layer)
{
    return code_layer_fields(xdrs, layer) && code_i32(xdrs, &layer->layer_mask) &&
           code_i32(xdrs, &layer->base_layer_id);
}

// Also embedded at the end of xdr_LOGFILE, so a change to the field order here alters that record
// too.
extern "C" ZYLSHARED_API bool_t xdr_REGISTRATION(XDR* xdrs, REGISTRATION* registration)
{
    REGISTRATION* r = registration;
    return code_i32(xdrs, &r->registration_id) && code_text(xdrs, r->database_name, 32) &&
           code_text(xdrs, r->table_name, 160) && code_text(xdrs, r->owner, 32) &&
           code_text(xdrs, r->rowid_column, 32) && code_text(xdrs, r->description, 64) &&
           code_text(xdrs, r->config_keyword, 32) && code_i32(xdrs, &r->object_flags) &&
           code_u32(xdrs, &r->registration_date) && code_i32(xdrs, &r->privileges) &&
           code_u32(xdrs, &r->minimum_id) && code_text(xdrs, r->imv_view_name, 160);
}

// The owner has variable length, so the fields behind it have no fixed offset. With an empty owner
// the record takes 20 bytes.
extern "C" ZYLSHARED_API bool_t xdr_STATE(XDR* xdrs, STATE* state)
{
    return code_i32(xdrs, &state->state_id) && code_text(xdrs, state->owner, 32) &&
           code_u32(xdrs, &state->creation_time) && code_u32(xdrs, &state->closing_time) &&
           code_i32(xdrs, &state->lineage_length);
}

// Starts with two texts, so not even version_id has a fixed place in the stream; the record can
// only be read from its beginning.
extern "C" ZYLSHARED_API bool_t xdr_VERSION(XDR* xdrs, VERSION* version)
{
    VERSION* v = version;
    return code_text(xdrs, v->name, 64) && code_text(xdrs, v->owner, 32) &&
           code_i32(xdrs, &v->version_id) && code_u32(xdrs, &v->status) &&
           code_i32(xdrs, &v->state_id) && code_text(xdrs, v->description, 64) &&
           code_text(xdrs, v->parent_name, 64) && code_text(xdrs, v->parent_owner, 32) &&
           code_i32(xdrs, &v->parent_version_id) && code_u32(xdrs, &v->creation_time);
}

// The whole registration record is nested at the end with no length or marker before it.
extern "C" ZYLSHARED_API bool_t xdr_LOGFILE(XDR* xdrs, LOGFILE* logfile)
{
    LOGFILE* l = logfile;
    return code_text(xdrs, l->logfile_name, 226) && code_text(xdrs, l->table_name, 226) &&
           code_text(xdrs, l->spatial_column, 32) && code_i32(xdrs, &l->logfile_id) &&
           code_i32(xdrs, &l->logfile_data_id) && code_i32(xdrs, &l->flags) &&
           code_u32(xdrs, &l->session_tag) && code_i32(xdrs, &l->layer_id) &&
           code_i32(xdrs, &l->registration_id) && xdr_REGISTRATION(xdrs, &l->registration);
}

extern "C" ZYLSHARED_API bool_t xdr_VX_METADATAINFO(XDR* xdrs, VX_METADATA* metadata)
{
    VX_METADATA* m = metadata;
    // A bound need not be a multiple of 4, because xdr_string pads: a value of 255 characters
    // would take 4 + 256 bytes.
    return code_i32(xdrs, &m->record_id) && code_text(xdrs, m->object_name, 160) &&
           code_text(xdrs, m->object_owner, 32) && code_i32(xdrs, &m->object_type) &&
           code_text(xdrs, m->classname, 32) && code_text(xdrs, m->property, 32) &&
           code_text(xdrs, m->value, 255) && code_text(xdrs, m->description, 64) &&
           code_u32(xdrs, &m->date);
}

extern "C" ZYLSHARED_API bool_t xdr_VX_SPATIALREF(XDR* xdrs, VX_SPATIALREF* spatialref)
{
    VX_SPATIALREF* r = spatialref;
    // The null test sits behind the first four fields, so a record without a coordinate reference
    // fails with those already coded. No reference is allocated here: a decoding caller must
    // attach one first, with a description that is null or can be reallocated.
    return code_i32(xdrs, &r->srid) && code_text(xdrs, r->description, 64) &&
           code_text(xdrs, r->auth_name, 256) && code_i32(xdrs, &r->auth_srid) &&
           r->coordref != nullptr && xdr_COORDREF(xdrs, r->coordref);
}

/* ---- Raster records ---- */

extern "C" ZYLSHARED_API bool_t xdr_VX_RASCOLINFO(XDR* xdrs, VX_RASCOLINFO* rastercolumn)
{
    VX_RASCOLINFO* r = rastercolumn;
    // The database name is the one text here that does not go through code_text: when encoded it
    // takes 36 bytes whatever its length, while the other texts shrink to fit.
    return code_i32(xdrs, &r->rastercolumn_id) && code_text(xdrs, r->description, 64) &&
           code_raster_database_name(xdrs, r->database_name) && code_text(xdrs, r->owner, 32) &&
           code_text(xdrs, r->table_name, 160) && code_text(xdrs, r->raster_column, 32) &&
           code_i32(xdrs, &r->cdate) && code_i32(xdrs, &r->privileges) &&
           code_text(xdrs, r->config_keyword, 32) && code_u32(xdrs, &r->minimum_id) &&
           code_i32(xdrs, &r->base_rastercolumn_id) && code_i32(xdrs, &r->rastercolumn_mask);
}

extern "C" ZYLSHARED_API bool_t xdr_VX_RASBANDINFO(XDR* xdrs, VX_RASBANDINFO* rasterband)
{
    VX_RASBANDINFO* b = rasterband;
    // The result is held back because decoding has a further step. The fixed fields take 96 bytes,
    // and the name follows them.
    const bool_t coded = code_i32(xdrs, &b->rasterband_id) && code_i32(xdrs, &b->sequence_nbr) &&
                         code_i32(xdrs, &b->cdate) && code_i32(xdrs, &b->mdate) &&
                         code_i32(xdrs, &b->band_flags) && code_i32(xdrs, &b->band_types) &&
                         code_i32(xdrs, &b->band_width) && code_i32(xdrs, &b->band_height) &&
                         code_i32(xdrs, &b->block_width) && code_i32(xdrs, &b->block_height) &&
                         code_f64(xdrs, &b->block_origin_x) && code_f64(xdrs, &b->block_origin_y) &&
                         code_i32(xdrs, &b->raster_id) && code_i32(xdrs, &b->rastercolumn_id) &&
                         xdr_VX_ENVELOPE(xdrs, &b->extent) && code_text(xdrs, b->name, 64);
    // Done only when the whole record has arrived; after a failure the three pointers are what the
    // caller left there. Nothing is freed, so a caller that stored its own objects in them must
    // keep other references.
    if (coded && xdrs->x_op == XDR_DECODE) {
        /* The sender's objects travel separately; these references were never ours. */
        b->statistics = nullptr;
        b->colormap = nullptr;
        b->mask = nullptr;
    }
    return coded;
}

extern "C" ZYLSHARED_API bool_t xdr_VX_RASTERINFO(XDR* xdrs, VX_RASTERINFO* raster)
{
    return code_i32(xdrs, &raster->raster_id) && code_i32(xdrs, &raster->rastercolumn_id) &&
           code_text(xdrs, raster->description, 64);
}

extern "C" ZYLSHARED_API bool_t xdr_VX_RASTERATTR(XDR* xdrs, VX_RASTERATTR* rasterattr)
{
    /* In wire order the words at byte offsets 4, 8, 12, 36 ... 64, 80 of the record, the
       envelope at 112, then the words at 68, 76, 72 and 88. */
    VX_RASTERATTR* a = rasterattr;
    // The chain deliberately departs from the record's layout, so sorting it into declaration
    // order would break the exchange with the other end. The total is fixed: 16 words and the
    // envelope, 64 + 32 = 96 bytes.
    return code_i32(xdrs, &a->first_word) && code_i32(xdrs, &a->mosaic) &&
           code_i32(xdrs, &a->raster_id) && code_i32(xdrs, &a->block_width) &&
           code_i32(xdrs, &a->block_height) && code_i32(xdrs, &a->image_width) &&
           code_i32(xdrs, &a->image_height) && code_i32(xdrs, &a->band_count) &&
           code_i32(xdrs, &a->pixel_type) && code_i32(xdrs, &a->compression_type) &&
           code_i32(xdrs, &a->pyramid_levels) && code_i32(xdrs, &a->colormap_length) &&
           xdr_VX_ENVELOPE(xdrs, &a->extent) && code_i32(xdrs, &a->pyramid_flag) &&
           code_i32(xdrs, &a->rebuild_pyramids) && code_i32(xdrs, &a->client_word_72) &&
           code_i32(xdrs, &a->interpolation);
}

/* ---- Locks ---- */

extern "C" ZYLSHARED_API bool_t xdr_VX_OBJECT_LOCK(XDR* xdrs, VX_OBJECTLOCKINFO* lock)
{
    // The lock type is an int16 field here but int32 in the layer, table and version locks below.
    // Both take four bytes on the wire; the coder has to match the field's declaration.
    return code_i32(xdrs, &lock->pid) && code_text(xdrs, lock->owner, 32) &&
           code_i32(xdrs, &lock->object_id) && code_i32(xdrs, &lock->object_type) &&
           code_i32(xdrs, &lock->application) && code_i16(xdrs, &lock->lock_type);
}

extern "C" ZYLSHARED_API bool_t xdr_VX_LAYER_LOCKS(XDR* xdrs, VX_LAYER_LOCKS* lock)
{
    return code_text(xdrs, lock->username, 36) && code_i32(xdrs, &lock->lock_type) &&
           xdr_VX_ENVELOPE(xdrs, &lock->bounds);
}

extern "C" ZYLSHARED_API bool_t xdr_VX_TABLE_LOCK(XDR* xdrs, VX_TABLE_LOCK* lock)
{
    return code_text(xdrs, lock->username, 36) && code_i32(xdrs, &lock->lock_type);
}

// Byte for byte the same form as xdr_VX_TABLE_LOCK, so the receiver must know from the exchange
// which of the two it is reading.
extern "C" ZYLSHARED_API bool_t xdr_VX_VERSION_LOCK(XDR* xdrs, VX_VERSION_LOCK* lock)
{
    return code_text(xdrs, lock->username, 36) && code_i32(xdrs, &lock->lock_type);
}

/* ---- Statistics ---- */

extern "C" ZYLSHARED_API bool_t xdr_LAYER_STATS(XDR* xdrs, VX_LAYER_STATS* stats)
{
    VX_LAYER_STATS* s = stats;
    // A fixed 152 bytes: 11 words, the envelope, 5 words and 7 doubles. The point minimum and
    // maximum are integers, while their average travels as a double.
    return code_i32(xdrs, &s->layer_id) && code_i32(xdrs, &s->NILs) && code_i32(xdrs, &s->POINTs) &&
           code_i32(xdrs, &s->MultiPOINTs) && code_i32(xdrs, &s->LINEs) &&
           code_i32(xdrs, &s->MultiLINEs) && code_i32(xdrs, &s->SIMPLE_LINEs) &&
           code_i32(xdrs, &s->MultiSIMPLE_LINEs) && code_i32(xdrs, &s->AREAs) &&
           code_i32(xdrs, &s->MultiAREAs) && code_i32(xdrs, &s->TotalFeatures) &&
           xdr_VX_ENVELOPE(xdrs, &s->bounds) && code_i32(xdrs, &s->lastModified) &&
           code_i32(xdrs, &s->minFid) && code_i32(xdrs, &s->maxFid) &&
           code_i32(xdrs, &s->minPoints) && code_i32(xdrs, &s->maxPoints) &&
           code_f64(xdrs, &s->minArea) && code_f64(xdrs, &s->maxArea) &&
           code_f64(xdrs, &s->minLength) && code_f64(xdrs, &s->maxLength) &&
           code_f64(xdrs, &s->averagePoints) && code_f64(xdrs, &s->averageArea) &&
           code_f64(xdrs, &s->averageLength);
}

extern "C" ZYLSHARED_API bool_t xdr_VX_GRID_STATS(XDR* xdrs, VX_GRID_STATS* grid)
{
    // The group counts sit in the middle without a count of their own, so the last three words are
    // found only if both ends use the same array size.
    return code_i32(xdrs, &grid->features) && code_i32(xdrs, &grid->indexRecords) &&
           code_i32_array(xdrs, grid->groupCounts) && code_i32(xdrs, &grid->maxFPG) &&
           code_i32(xdrs, &grid->gridCells) && code_i32(xdrs, &grid->featuresInside1);
}

extern "C" ZYLSHARED_API bool_t xdr_S_INDEX_STATS(XDR* xdrs, VX_SI_STATS* stats)
{
    if (!(code_text(xdrs, stats->table, 226) && code_text(xdrs, stats->column, 32) &&
          code_i32(xdrs, &stats->nGrids))) {
        return FALSE;
    }
    // Every slot of the array travels, whatever nGrids says, so an encoding caller should
    // initialise the unused ones as well. A failure part-way leaves the grids decoded so far in
    // the record.
    for (VX_GRID_STATS& grid : stats->grids) {
        if (!xdr_VX_GRID_STATS(xdrs, &grid)) {
            return FALSE;
        }
    }
    return TRUE;
}

/* ---- Listener records ---- */

extern "C" ZYLSHARED_API bool_t xdr_VX_INSTANCE_CONFIG(XDR* xdrs, VX_INSTANCE_CONFIG* config)
{
    return code_instance_config(xdrs, config, ConfigLayout::current);
}

// Differs from the current form only in leaving out read_only; a decoding caller finds that field
// as it was before the call.
extern "C" ZYLSHARED_API bool_t xdr_VX_INSTANCE_CONFIG_801(XDR* xdrs, VX_INSTANCE_CONFIG* config)
{
    return code_instance_config(xdrs, config, ConfigLayout::release_801);
}

// Decoding leaves eleven fields untouched: the ten words marked false in the tables, and
// read_only. The caller should give them values beforehand.
extern "C" ZYLSHARED_API bool_t xdr_VX_INSTANCE_CONFIG_30(XDR* xdrs, VX_INSTANCE_CONFIG* config)
{
    return code_instance_config(xdrs, config, ConfigLayout::oldest);
}

extern "C" ZYLSHARED_API bool_t xdr_VX_INSTANCE_STATUS(XDR* xdrs, VX_INSTANCE_STATUS* status)
{
    // The release comes first and its size depends on its major number, so the two words behind it
    // have no fixed offset.
    return xdr_RELEASE(xdrs, &status->release) && code_i32(xdrs, &status->connections) &&
           code_i32(xdrs, &status->system_mode);
}

extern "C" ZYLSHARED_API bool_t xdr_VX_INSTANCE_USER(XDR* xdrs, VX_INSTANCE_USER* user)
{
    // Three words, then three texts that each cost only their length word and padded characters:
    // with all three empty the record takes 24 bytes.
    return code_i32(xdrs, &user->svrpid) && code_i32(xdrs, &user->cstime) &&
           code_i32(xdrs, &user->xdr_needed) && code_text(xdrs, user->sysname, 512) &&
           code_text(xdrs, user->nodename, 512) && code_text(xdrs, user->username, 512);
}

extern "C" ZYLSHARED_API bool_t xdr_VX_INSTANCE_STATS(XDR* xdrs, VX_INSTANCE_STATS* stats)
{
    VX_INSTANCE_STATS* s = stats;
    // Nine words, 36 bytes, with no variable part.
    return code_i32(xdrs, &s->pid) && code_i32(xdrs, &s->rcount) && code_i32(xdrs, &s->wcount) &&
           code_i32(xdrs, &s->opcount) && code_i32(xdrs, &s->numlocks) &&
           code_i32(xdrs, &s->fb_partial) && code_i32(xdrs, &s->fb_count) &&
           code_i32(xdrs, &s->fb_fcount) && code_i32(xdrs, &s->fb_kbytes);
}

// Here the layer id is the int16 field and the lock type the int32 one, the reverse of the state,
// table and version locks below. All four records still take 12 bytes.
extern "C" ZYLSHARED_API bool_t xdr_VX_INSTANCE_LOCK(XDR* xdrs, VX_INSTANCE_LOCK* lock)
{
    return code_i32(xdrs, &lock->pid) && code_i16(xdrs, &lock->layer_id) &&
           code_i32(xdrs, &lock->lock_type);
}

// This and the next two records share one wire pattern, a process id, an object's id and a short
// lock type; only the meaning of the middle word differs, and nothing in the stream says which.
extern "C" ZYLSHARED_API bool_t xdr_VX_INSTANCE_STATE_LOCK(XDR* xdrs, VX_INSTANCE_STATE_LOCK* lock)
{
    return code_i32(xdrs, &lock->pid) && code_i32(xdrs, &lock->state_id) &&
           code_i16(xdrs, &lock->lock_type);
}

extern "C" ZYLSHARED_API bool_t xdr_VX_INSTANCE_TABLE_LOCK(XDR* xdrs, VX_INSTANCE_TABLE_LOCK* lock)
{
    return code_i32(xdrs, &lock->pid) && code_i32(xdrs, &lock->registration_id) &&
           code_i16(xdrs, &lock->lock_type);
}

extern "C" ZYLSHARED_API bool_t xdr_VX_INSTANCE_VERSION_LOCK(XDR* xdrs,
                                                             VX_INSTANCE_VERSION_LOCK* lock)
{
    return code_i32(xdrs, &lock->pid) && code_i32(xdrs, &lock->version_id) &&
           code_i16(xdrs, &lock->lock_type);
}

extern "C" ZYLSHARED_API bool_t xdr_MESSAGE(XDR* xdrs, MESSAGE* message)
{
    // An empty text still sends its zero length word, so the smallest message is 8 bytes.
    return code_i32(xdrs, &message->code) && code_text(xdrs, message->text, 512);
}

extern "C" ZYLSHARED_API bool_t xdr_REQUEST(XDR* xdrs, REQUEST* request)
{
    if (!(code_i32(xdrs, &request->request_id) && code_text(xdrs, request->name, 64))) {
        return FALSE;
    }
    // The loop variable must be a reference: a copy would decay to a pointer, and code_text could
    // no longer deduce the size. All slots travel, an empty one as a zero length word, so each
    // must hold a terminated text when encoding; one without a terminator fails the whole request.
    for (auto& text : request->strings) {
        if (!code_text(xdrs, text, 32)) {
            return FALSE;
        }
    }
    // A code of nine characters takes 4 + 12 bytes after padding. The values follow without a
    // count, as in the other fixed arrays.
    return code_text(xdrs, request->code, 10) && code_i32_array(xdrs, request->values);
}
