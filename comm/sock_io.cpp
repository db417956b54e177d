/*
 * comm/sock_io.cpp
 *    The native socket transport: the buffered socket stream and the typed family that moves
 *    every value as its 32-bit Windows memory image, field by field.
 *
 * INTERFACE ROUTINES
 *    SO_create, SO_destroy, SO_flush, SO_data_waiting, SO_write_bytes, SO_read_bytes,
 *    SO_stream_port, and SO_write_<type> / SO_read_<type> for every type (see sock_io.h)
 *
 * NOTES
 *    Stream areas: one block from VXS_buffer_alloc, receive area first, send area behind it.
 *      receive_area <= read_position <= fill_end <= receive_area + receive_size
 *      pending output = send_end - send_area, never above send_size once a call has returned
 *
 *    Record images (offsets in bytes, little-endian; ptr = 4 bytes sent as 0 for null, 1 for
 *    any other address; pads and bytes after a text's NUL are sent as 0):
 *      VX_RELEASE        112: major 0, minor 4, bug 8, desc[96] 12, release 108
 *                   3.0:  80: major 0, minor 4, bug 8, desc[64] 12, release 76
 *      REGISTRATION      536: tag 0, id 4, database 8, owner 40, table 72, rowid_column 232,
 *                             description 264, object_flags 328, registration_date 332,
 *                             privileges 336, config_keyword 340, minimum_id 372, imv_view 376
 *      STATE              56: tag 0, state_id 4, owner 8, creation 40, closing 44,
 *                             lineage_length 48, ptr lineage 52
 *      VERSION           280: tag 0, name 4, owner 68, version_id 100, status 104, state_id 108,
 *                             description 112, parent_name 176, parent_owner 240,
 *                             parent_version_id 272, creation_time 276
 *      LOGFILE          1048: tag 0, logfile_name 4, table_name 230, spatial_column 456,
 *                             registration_id 488, logfile_id 492, data id 496, flags 500,
 *                             session_tag 504, layer_id 508, REGISTRATION 512
 *      VX_METADATA   592: tag 0, record_id 4, object_name 8, object_owner 168,
 *                             object_type 200, classname 204, property 236, value 268,
 *                             description 523, pad 587, date 588
 *      VX_LOCATORINFO    184: tag 0, locator_id 4, name 8, owner 40, category 72, type 104,
 *                             description 108, num_properties 172, ptr properties 176,
 *                             ptr values 180
 *      VX_OBJECTLOCKINFO  56: tag 0, pid 4, owner 8, object_id 40, object_type 44,
 *                             application 48, lock_type (int16) 52, pad 54
 *      VX_LAYER_LOCKS     72: username[36] 0, lock_type 36, bounds (4 doubles) 40
 *      VX_TABLE_LOCK, VX_VERSION_LOCK 40: username[36] 0, lock_type 36
 *      VX_LAYER_STATS    160: layer_id 0, ten counts 4..40, pad 44, bounds 48, lastModified 80,
 *                             minFid 84, maxFid 88, minPoints 92, maxPoints 96, pad 100,
 *                             seven doubles 104..152
 *      VX_SI_STATS       420: table[226] 0, column[32] 226, pad 258, nGrids 260,
 *                             3 x VX_GRID_STATS (13 int32) 264, 316, 368
 *      VX_RASBANDINFO    184: tag 0, ten int32 4..40, pad word 44, origin x 48, origin y 56,
 *                             raster_id 64, rastercolumn_id 68, extent 72, name 104,
 *                             ptr statistics 168, ptr colormap 172, reserved 176, ptr mask 180
 *      VX_RASTERINFO      76: tag 0, raster_id 4, rastercolumn_id 8, description 12
 *      VX_RASTERATTR     160: tag 0, words 4..100 (pointers at 20, 24, 84, 92), ptr band list
 *                             104, word 108, extent 112, 16 bytes 144
 *      VX_RASCONSTRAINT   40: tag 0, level 4, num_bands 8, ptr bands 12, area_flag 16,
 *                             min_column 20, min_row 24, max_column 28, max_row 32,
 *                             interleave 36; then num_bands int32
 *      VX_COLUMN_DEF      52: column_name 0, zyl_type 32, size 36, decimal_digits (int16) 40,
 *                             pad 42, nulls_allowed 44, row_id_type (int16) 48, pad 50
 *                   3.0:  48: the same without row_id_type and its pad
 *      VX_INPUT_DESC       8: zyl_type 0, size 4
 *
 *    Fixed text fields read from a peer are terminated at their last byte.
 */
#include "comm/sock_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "comm/buffer_alloc.h"
#include "comm/chanl_io.h"
#include "common/anno.h"
#include "common/comp_ftr.h"
#include "common/zylmisc.h"
#include "vx_codes.h"
#include "vx_signals.h"

// Numbers in records are coded byte by byte and would travel correctly from any host, but point,
// id, short and double arrays are passed to the port as raw memory. On a big-endian host those
// arrays would arrive with the right length and swapped bytes, which no length check would notice.
static_assert(std::endian::native == std::endian::little,
              "arrays of int32 and double travel in host order: a little-endian host is required");

namespace {

/* ---- pieces over a port -------------------------------------------------------------------- */

int32_t put(const SO_PORT* port, const void* bytes, int32_t n)
{
    // A zero length never reaches the port, so callers may pass a null pointer with it.
    // put_text_value relies on this for a null text and put_lineages for a state without a
    // lineage.
    if (n == 0)
        return 0;
    // The port answers n for success. A socket error, a short transfer and an ended peer all
    // become -1 here, so callers of the typed family can't tell them apart.
    return port->write_bytes(port->handle, bytes, n) == n ? 0 : -1;
}

// Takes exactly n bytes or fails. On a transport that hands over whole pieces, a get must ask for
// the size its matching put wrote, so the way a reader splits its gets is part of the wire format
// and must change together with the writer.
int32_t get(const SO_PORT* port, void* bytes, int32_t n)
{
    // An empty value returns before the port is called. On a socket stream it therefore doesn't
    // flush pending output either, which a real read does first.
    if (n == 0)
        return 0;
    // When this fails the destination may already hold part of the bytes, so callers must not use
    // it.
    return port->read_bytes(port->handle, bytes, n) == n ? 0 : -1;
}

/* Size in bytes of count elements of width bytes, or -1 when it does not fit an int32. */
int32_t array_bytes(int32_t count, int32_t width)
{
    // The limit is tested by division before multiplying, so the product can't overflow. For width
    // 8 the largest count is 268435455, giving 2147483640 bytes; one element more is refused.
    if (count < 0 || count > INT32_MAX / width)
        return -1;
    return count * width;
}

/* ---- little-endian image fields ------------------------------------------------------------ */

void put_u32(uint8_t* img, size_t off, uint32_t v)
{
    // Shifts write the low byte first whatever the host order, and single-byte stores need no
    // alignment: 0x01020304 becomes the bytes 04 03 02 01. This matters because image buffers are
    // plain byte arrays.
    img[off] = static_cast<uint8_t>(v);
    img[off + 1] = static_cast<uint8_t>(v >> 8);
    img[off + 2] = static_cast<uint8_t>(v >> 16);
    img[off + 3] = static_cast<uint8_t>(v >> 24);
}

// Each byte is widened to uint32_t before it is shifted. As a plain int, a top byte of 0x80 or
// more shifted by 24 would run into the sign bit.
uint32_t get_u32(const uint8_t* img, size_t off)
{
    return uint32_t{img[off]} | uint32_t{img[off + 1]} << 8 | uint32_t{img[off + 2]} << 16 |
           uint32_t{img[off + 3]} << 24;
}

// The cast to unsigned keeps the two's complement bits, so -1 is stored as FF FF FF FF and get_i32
// turns it back into -1.
void put_i32(uint8_t* img, size_t off, int32_t v)
{
    put_u32(img, off, static_cast<uint32_t>(v));
}

int32_t get_i32(const uint8_t* img, size_t off)
{
    return static_cast<int32_t>(get_u32(img, off));
}

// Writes two bytes only. Where the image has a pad behind a 16-bit field, nothing is stored there
// and the caller's zeroed image supplies it.
void put_i16(uint8_t* img, size_t off, int16_t v)
{
    uint16_t u = static_cast<uint16_t>(v);
    img[off] = static_cast<uint8_t>(u);
    img[off + 1] = static_cast<uint8_t>(u >> 8);
}

// The two bytes combine to a value in 0..65535, and the final cast restores the sign: FE FF gives
// 0xFFFE, which is -2.
int16_t get_i16(const uint8_t* img, size_t off)
{
    return static_cast<int16_t>(uint16_t{img[off]} | uint16_t{img[off + 1]} << 8);
}

// The bit pattern goes out as two 32-bit halves, low half first, so 1.0 becomes 00 00 00 00 00 00
// F0 3F. That equals a double's memory on a little-endian host, so single doubles and raw double
// arrays look alike on the wire.
void put_f64(uint8_t* img, size_t off, double v)
{
    uint64_t u = std::bit_cast<uint64_t>(v);
    put_u32(img, off, static_cast<uint32_t>(u));
    put_u32(img, off + 4, static_cast<uint32_t>(u >> 32));
}

double get_f64(const uint8_t* img, size_t off)
{
    uint64_t u = uint64_t{get_u32(img, off)} | uint64_t{get_u32(img, off + 4)} << 32;
    return std::bit_cast<double>(u);
}

/* A pointer slot: receivers only test it against null. */
void put_ptr(uint8_t* img, size_t off, const void* p)
{
    // The address itself is never sent. Some readers do use the mark to decide what follows, such
    // as SO_readf for z values and measures and get_rastercolumn for the reference.
    put_u32(img, off, p != nullptr ? 1u : 0u);
}

/* Text up to its NUL; the rest of the field stays 0. */
void put_text(uint8_t* img, size_t off, const char* text, size_t width)
{
    // The copy stops at the field's width, so an unterminated text can't run into the next field.
    // The bytes behind the text are not written, so the image must have been zeroed first.
    size_t n = strnlen(text, width);
    memcpy(img + off, text, n);
}

// The whole field is copied, then its last byte is overwritten with NUL. A text that filled its
// field completely therefore loses its last character: a 4-byte field keeps at most 3. The width
// must be at least 1.
void get_text(const uint8_t* img, size_t off, char* field, size_t width)
{
    memcpy(field, img + off, width);
    field[width - 1] = '\0';
}

// Takes 32 bytes in the order minx, miny, maxx, maxy. This is the envelope of doubles; the
// ENVELOPE of SO_write_envp is a different 16-byte image of int32 values.
void put_envelope(uint8_t* img, size_t off, const VX_ENVELOPE& e)
{
    put_f64(img, off, e.minx);
    put_f64(img, off + 8, e.miny);
    put_f64(img, off + 16, e.maxx);
    put_f64(img, off + 24, e.maxy);
}

void get_envelope(const uint8_t* img, size_t off, VX_ENVELOPE& e)
{
    e.minx = get_f64(img, off);
    e.miny = get_f64(img, off + 8);
    e.maxx = get_f64(img, off + 16);
    e.maxy = get_f64(img, off + 24);
}

/* ---- fixed records: one piece each, lists in pieces of up to kPieceBytes ------------------- */

constexpr int32_t kPieceBytes = 16384;

// Encodes records into a stack buffer and sends it whenever a batch is full. With 536-byte records
// a batch holds 30 of them, 16080 bytes, so 100 records go out as batches of 30, 30, 30 and 10. No
// count is sent here; put_list or put_counted does that first.
template <size_t Size, typename Rec, typename Encode>
int32_t put_records(const SO_PORT* port, const Rec* records, int32_t count, Encode encode)
{
    // The lower bound of 1 keeps the loop moving for a record larger than a piece. get_records
    // computes the same number, and both must agree, since a hand-over transport needs reads of
    // the size that was written.
    constexpr int32_t per_piece = std::max<int32_t>(1, kPieceBytes / int32_t{Size});
    uint8_t buffer[per_piece * Size];
    for (int32_t done = 0; done < count; done += per_piece) {
        int32_t n = std::min(per_piece, count - done);
        // Encoders skip pads and the bytes after a text's NUL. Without clearing the buffer for
        // each batch, those gaps would carry stack contents or remains of the batch before.
        memset(buffer, 0, n * Size);
        for (int32_t i = 0; i < n; ++i)
            encode(records[done + i], buffer + i * Size);
        if (put(port, buffer, static_cast<int32_t>(n * Size)) != 0)
            return -1;
    }
    return 0;
}

// Reads the batches that put_records writes, with the same arithmetic, and decodes a batch only
// once it has arrived whole. When a later batch fails, the records of earlier batches have already
// been overwritten.
template <size_t Size, typename Rec, typename Decode>
int32_t get_records(const SO_PORT* port, Rec* records, int32_t count, Decode decode)
{
    constexpr int32_t per_piece = std::max<int32_t>(1, kPieceBytes / int32_t{Size});
    uint8_t buffer[per_piece * Size];
    for (int32_t done = 0; done < count; done += per_piece) {
        int32_t n = std::min(per_piece, count - done);
        if (get(port, buffer, static_cast<int32_t>(n * Size)) != 0)
            return -1;
        // The decoder writes straight into the caller's record and some decoders leave fields
        // alone, such as tags. Whatever the record held there before the read is still there
        // afterwards.
        for (int32_t i = 0; i < n; ++i)
            decode(buffer + i * Size, records[done + i]);
    }
    return 0;
}

/* int32 count, then the records. */
template <size_t Size, typename Rec, typename Encode>
int32_t put_list(const SO_PORT* port, const Rec* records, int32_t count, Encode encode)
{
    // The count is a 4-byte piece of its own, apart from the records, and a count of zero sends
    // nothing else. get_list reads it the same way.
    if (SO_write_long(port, count) != 0)
        return -1;
    return count > 0 ? put_records<Size>(port, records, count, encode) : 0;
}

/* Reads the count into *count, refuses one outside 0..capacity, then the records. */
int32_t get_list_count(const SO_PORT* port, int32_t capacity, int32_t* count)
{
    // The count is stored before it is judged, so after a failure *count may hold a refused value
    // and only the return code tells. The records of a refused list stay unread on the port.
    if (SO_read_long(port, count) != 0)
        return -1;
    return *count < 0 || *count > capacity ? -1 : 0;
}

template <size_t Size, typename Rec, typename Decode>
int32_t get_list(const SO_PORT* port, Rec* records, int32_t capacity, int32_t* count,
                 Decode decode)
{
    if (get_list_count(port, capacity, count) != 0)
        return -1;
    // With a count of 0 the loop in get_records doesn't run and the call succeeds without touching
    // the records.
    return get_records<Size>(port, records, *count, decode);
}

/* ---- record encoders and decoders ---------------------------------------------------------- */

constexpr size_t kReleaseSize = 112;
// The 3.0 image has a 64-byte text where the current one has 96, so release follows at 12 + 64 =
// 76 and the image ends at 80.
constexpr size_t kRelease30Size = 80;
constexpr size_t kRegistrationSize = 536;
constexpr size_t kStateSize = 56;
constexpr size_t kVersionSize = 280;
// The log file's own fields take 512 bytes and a complete registration image of 536 follows, which
// makes 1048. A change to the registration image changes this size as well.
constexpr size_t kLogfileSize = 1048;
constexpr size_t kMetadataSize = 592;
constexpr size_t kLocatorSize = 184;
constexpr size_t kObjectLockSize = 56;
constexpr size_t kLayerLocksSize = 72;
constexpr size_t kUserLockSize = 40;
constexpr size_t kLayerStatsSize = 160;
// 264 bytes come before the grids, and three grids of 52 bytes follow: 264 + 3 * 52 = 420.
constexpr size_t kSiStatsSize = 420;
// Thirteen int32 values. It is also the stride between the grids inside the VX_SI_STATS image.
constexpr size_t kGridStatsSize = 52;
constexpr size_t kRasterBandSize = 184;
constexpr size_t kRasterSize = 76;
constexpr size_t kRasterAttrSize = 160;
constexpr size_t kRasConstraintSize = 40;
constexpr size_t kColumnDefSize = 52;
// Without the 16-bit row_id_type and its 2-byte pad the record is 4 bytes shorter than the current
// 52.
constexpr size_t kColumnDef30Size = 48;
constexpr size_t kInputDescSize = 8;

// Offsets are written as numbers while text widths come from the struct, here as in the other
// encoders. The two must agree: desc starts at 12 and has 96 bytes, so release sits at 108.
// Enlarging a text member would run over the field behind it.
void encode_release(const VX_RELEASE& r, uint8_t* img)
{
    put_i32(img, 0, r.major);
    put_i32(img, 4, r.minor);
    put_i32(img, 8, r.bug);
    put_text(img, 12, r.desc, sizeof r.desc);
    put_i32(img, 108, r.release);
}

void decode_release(const uint8_t* img, VX_RELEASE& r)
{
    r.major = get_i32(img, 0);
    r.minor = get_i32(img, 4);
    r.bug = get_i32(img, 8);
    get_text(img, 12, r.desc, sizeof r.desc);
    r.release = get_i32(img, 108);
}

// Terminating at byte 63 hides whatever the last 32 bytes of desc still hold, since the text ends
// before them. release comes from 76 here, not from 108.
void decode_release_30(const uint8_t* img, VX_RELEASE& r)
{
    r.major = get_i32(img, 0);
    r.minor = get_i32(img, 4);
    r.bug = get_i32(img, 8);
    get_text(img, 12, r.desc, 64); /* the last 32 bytes of desc keep what they held */
    r.release = get_i32(img, 76);
}

// Offsets are relative to img, because this encoder also fills the part at 512 of a log file
// image. It must not assume that img is the start of a buffer.
void encode_registration(const REGISTRATION& r, uint8_t* img)
{
    put_text(img, 0, r.tag, sizeof r.tag);
    put_i32(img, 4, r.registration_id);
    put_text(img, 8, r.database_name, sizeof r.database_name);
    put_text(img, 40, r.owner, sizeof r.owner);
    put_text(img, 72, r.table_name, sizeof r.table_name);
    put_text(img, 232, r.rowid_column, sizeof r.rowid_column);
    put_text(img, 264, r.description, sizeof r.description);
    put_i32(img, 328, r.object_flags);
    put_i32(img, 332, r.registration_date);
    put_i32(img, 336, r.privileges);
    put_text(img, 340, r.config_keyword, sizeof r.config_keyword);
    put_i32(img, 372, r.minimum_id);
    put_text(img, 376, r.imv_view_name, sizeof r.imv_view_name);
}

/* The whole record, tag included, replaces the receiver's. */
void decode_registration(const uint8_t* img, REGISTRATION& r)
{
    get_text(img, 0, r.tag, sizeof r.tag);
    r.registration_id = get_i32(img, 4);
    get_text(img, 8, r.database_name, sizeof r.database_name);
    get_text(img, 40, r.owner, sizeof r.owner);
    get_text(img, 72, r.table_name, sizeof r.table_name);
    get_text(img, 232, r.rowid_column, sizeof r.rowid_column);
    get_text(img, 264, r.description, sizeof r.description);
    r.object_flags = get_i32(img, 328);
    r.registration_date = get_i32(img, 332);
    r.privileges = get_i32(img, 336);
    get_text(img, 340, r.config_keyword, sizeof r.config_keyword);
    r.minimum_id = get_i32(img, 372);
    get_text(img, 376, r.imv_view_name, sizeof r.imv_view_name);
}

// The lineage travels apart, through put_lineages. lineage_length counts the ancestor ids, not
// bytes; the byte length is worked out from the buffer itself in lineage_wire_length.
void encode_state(const STATE& s, uint8_t* img)
{
    put_text(img, 0, s.tag, sizeof s.tag);
    put_i32(img, 4, s.state_id);
    put_text(img, 8, s.owner, sizeof s.owner);
    put_u32(img, 40, s.creation_time);
    put_u32(img, 44, s.closing_time);
    put_i32(img, 48, s.lineage_length);
    put_ptr(img, 52, s.lineage);
}

/* The lineage pointer is set by the lineage read that follows. */
void decode_state(const uint8_t* img, STATE& s)
{
    get_text(img, 0, s.tag, sizeof s.tag);
    s.state_id = get_i32(img, 4);
    get_text(img, 8, s.owner, sizeof s.owner);
    s.creation_time = get_u32(img, 40);
    s.closing_time = get_u32(img, 44);
    s.lineage_length = get_i32(img, 48);
    // The old pointer is overwritten, not freed, so a lineage that the receiver's record still
    // owns must be released before the read. The null also matters when no lineage follows,
    // because get_lineage then leaves the field as it is.
    s.lineage = nullptr;
}

// The fields are packed without a pad: name at 4 takes 64 bytes up to owner at 68, and
// creation_time ends the image at 280. The 32-bit status and creation_time are unsigned and go
// through put_u32.
void encode_version(const VERSION& v, uint8_t* img)
{
    put_text(img, 0, v.tag, sizeof v.tag);
    put_text(img, 4, v.name, sizeof v.name);
    put_text(img, 68, v.owner, sizeof v.owner);
    put_i32(img, 100, v.version_id);
    put_u32(img, 104, v.status);
    put_i32(img, 108, v.state_id);
    put_text(img, 112, v.description, sizeof v.description);
    put_text(img, 176, v.parent_name, sizeof v.parent_name);
    put_text(img, 240, v.parent_owner, sizeof v.parent_owner);
    put_i32(img, 272, v.parent_version_id);
    put_u32(img, 276, v.creation_time);
}

void decode_version(const uint8_t* img, VERSION& v)
{
    get_text(img, 0, v.tag, sizeof v.tag);
    get_text(img, 4, v.name, sizeof v.name);
    get_text(img, 68, v.owner, sizeof v.owner);
    v.version_id = get_i32(img, 100);
    v.status = get_u32(img, 104);
    v.state_id = get_i32(img, 108);
    get_text(img, 112, v.description, sizeof v.description);
    get_text(img, 176, v.parent_name, sizeof v.parent_name);
    get_text(img, 240, v.parent_owner, sizeof v.parent_owner);
    v.parent_version_id = get_i32(img, 272);
    v.creation_time = get_u32(img, 276);
}

// Two 226-byte texts put table_name at 230 and spatial_column at 456. Offset 230 is not a multiple
// of 4, which is harmless because all fields are copied bytewise.
void encode_logfile(const LOGFILE& l, uint8_t* img)
{
    put_text(img, 0, l.tag, sizeof l.tag);
    put_text(img, 4, l.logfile_name, sizeof l.logfile_name);
    put_text(img, 230, l.table_name, sizeof l.table_name);
    put_text(img, 456, l.spatial_column, sizeof l.spatial_column);
    put_i32(img, 488, l.registration_id);
    put_i32(img, 492, l.logfile_id);
    put_i32(img, 496, l.logfile_data_id);
    put_i32(img, 500, l.flags);
    put_u32(img, 504, l.session_tag);
    put_i32(img, 508, l.layer_id);
    encode_registration(l.registration, img + 512);
}

void decode_logfile(const uint8_t* img, LOGFILE& l)
{
    get_text(img, 0, l.tag, sizeof l.tag);
    get_text(img, 4, l.logfile_name, sizeof l.logfile_name);
    get_text(img, 230, l.table_name, sizeof l.table_name);
    get_text(img, 456, l.spatial_column, sizeof l.spatial_column);
    l.registration_id = get_i32(img, 488);
    l.logfile_id = get_i32(img, 492);
    l.logfile_data_id = get_i32(img, 496);
    l.flags = get_i32(img, 500);
    l.session_tag = get_u32(img, 504);
    l.layer_id = get_i32(img, 508);
    // The nested registration is replaced whole, its tag included.
    decode_registration(img + 512, l.registration);
}

// value has 255 bytes and ends at 523, and description has 64 and ends at 587. One pad byte then
// brings date to the 4-byte boundary at 588.
void encode_metadata(const VX_METADATA& m, uint8_t* img)
{
    put_text(img, 0, m.tag, sizeof m.tag);
    put_i32(img, 4, m.record_id);
    put_text(img, 8, m.object_name, sizeof m.object_name);
    put_text(img, 168, m.object_owner, sizeof m.object_owner);
    put_i32(img, 200, m.object_type);
    put_text(img, 204, m.classname, sizeof m.classname);
    put_text(img, 236, m.property, sizeof m.property);
    put_text(img, 268, m.value, sizeof m.value);
    put_text(img, 523, m.description, sizeof m.description);
    put_i32(img, 588, m.date);
}

/* The receiver keeps its tag. */
void decode_metadata(const uint8_t* img, VX_METADATA& m)
{
    m.record_id = get_i32(img, 4);
    get_text(img, 8, m.object_name, sizeof m.object_name);
    get_text(img, 168, m.object_owner, sizeof m.object_owner);
    m.object_type = get_i32(img, 200);
    get_text(img, 204, m.classname, sizeof m.classname);
    get_text(img, 236, m.property, sizeof m.property);
    get_text(img, 268, m.value, sizeof m.value);
    get_text(img, 523, m.description, sizeof m.description);
    m.date = get_i32(img, 588);
}

// The image carries the number of properties and two marks for the arrays. The names and values
// themselves are sent by put_properties after the records.
void encode_locator(const VX_LOCATORINFO& l, uint8_t* img)
{
    put_text(img, 0, l.tag, sizeof l.tag);
    put_i32(img, 4, l.locator_id);
    put_text(img, 8, l.name, sizeof l.name);
    put_text(img, 40, l.owner, sizeof l.owner);
    put_text(img, 72, l.category, sizeof l.category);
    put_i32(img, 104, l.type);
    put_text(img, 108, l.description, sizeof l.description);
    put_i32(img, 172, l.num_properties);
    put_ptr(img, 176, l.properties);
    put_ptr(img, 180, l.values);
}

/* The receiver keeps its tag; the property blocks are set by the property read that follows. */
void decode_locator(const uint8_t* img, VX_LOCATORINFO& l)
{
    l.locator_id = get_i32(img, 4);
    get_text(img, 8, l.name, sizeof l.name);
    get_text(img, 40, l.owner, sizeof l.owner);
    get_text(img, 72, l.category, sizeof l.category);
    l.type = get_i32(img, 104);
    get_text(img, 108, l.description, sizeof l.description);
    // Taken as the peer sent it. get_properties_of checks it against the limit before anything is
    // allocated, so that call must follow before the count is used.
    l.num_properties = get_i32(img, 172);
    l.properties = nullptr;
    l.values = nullptr;
}

// The 16-bit lock_type at 52 is followed by a 2-byte pad that rounds the image to 56. The pad
// stays zero because put_records clears its buffer.
void encode_object_lock(const VX_OBJECTLOCKINFO& o, uint8_t* img)
{
    put_text(img, 0, o.tag, sizeof o.tag);
    put_i32(img, 4, o.pid);
    put_text(img, 8, o.owner, sizeof o.owner);
    put_i32(img, 40, o.object_id);
    put_i32(img, 44, o.object_type);
    put_i32(img, 48, o.application);
    put_i16(img, 52, o.lock_type);
}

void decode_object_lock(const uint8_t* img, VX_OBJECTLOCKINFO& o)
{
    get_text(img, 0, o.tag, sizeof o.tag);
    o.pid = get_i32(img, 4);
    get_text(img, 8, o.owner, sizeof o.owner);
    o.object_id = get_i32(img, 40);
    o.object_type = get_i32(img, 44);
    o.application = get_i32(img, 48);
    o.lock_type = get_i16(img, 52);
}

void encode_layer_locks(const VX_LAYER_LOCKS& l, uint8_t* img)
{
    put_text(img, 0, l.username, sizeof l.username);
    put_i32(img, 36, l.lock_type);
    put_envelope(img, 40, l.bounds);
}

void decode_layer_locks(const uint8_t* img, VX_LAYER_LOCKS& l)
{
    get_text(img, 0, l.username, sizeof l.username);
    l.lock_type = get_i32(img, 36);
    get_envelope(img, 40, l.bounds);
}

/* VX_TABLE_LOCK and VX_VERSION_LOCK share one image. */
template <typename Lock>
void encode_user_lock(const Lock& l, uint8_t* img)
{
    // Works for a type with a username text and an int32 lock_type. The username must have 36
    // bytes, since lock_type is stored right behind it at 36.
    put_text(img, 0, l.username, sizeof l.username);
    put_i32(img, 36, l.lock_type);
}

template <typename Lock>
void decode_user_lock(const uint8_t* img, Lock& l)
{
    get_text(img, 0, l.username, sizeof l.username);
    l.lock_type = get_i32(img, 36);
}

void encode_layer_stats(const VX_LAYER_STATS& s, uint8_t* img)
{
    // The position in this list is the wire offset: entry i goes to 4 * i, so layer_id lands at 0
    // and TotalFeatures, entry 10, at 40. Moving an entry changes the format without any error
    // from the compiler.
    const int32_t counts[] = {s.layer_id,     s.NILs,  s.POINTs,        s.MultiPOINTs,
                              s.LINEs,        s.MultiLINEs, s.SIMPLE_LINEs, s.MultiSIMPLE_LINEs,
                              s.AREAs,        s.MultiAREAs, s.TotalFeatures};
    for (size_t i = 0; i < std::size(counts); ++i)
        put_i32(img, 4 * i, counts[i]);
    put_envelope(img, 48, s.bounds);
    put_i32(img, 80, s.lastModified);
    put_i32(img, 84, s.minFid);
    put_i32(img, 88, s.maxFid);
    put_i32(img, 92, s.minPoints);
    put_i32(img, 96, s.maxPoints);
    // Seven doubles start at 104, behind a pad at 100 that keeps them on 8-byte offsets. The last
    // one, averageLength, is at 152 and ends the image at 160.
    const double measures[] = {s.minArea,       s.maxArea,     s.minLength,    s.maxLength,
                               s.averagePoints, s.averageArea, s.averageLength};
    for (size_t i = 0; i < std::size(measures); ++i)
        put_f64(img, 104 + 8 * i, measures[i]);
}

void decode_layer_stats(const uint8_t* img, VX_LAYER_STATS& s)
{
    // This list of addresses must keep the order of the encoder's list. A swap would put values
    // into the wrong members, and nothing would report it.
    int32_t* counts[] = {&s.layer_id,     &s.NILs,       &s.POINTs,        &s.MultiPOINTs,
                         &s.LINEs,        &s.MultiLINEs, &s.SIMPLE_LINEs,  &s.MultiSIMPLE_LINEs,
                         &s.AREAs,        &s.MultiAREAs, &s.TotalFeatures};
    for (size_t i = 0; i < std::size(counts); ++i)
        *counts[i] = get_i32(img, 4 * i);
    get_envelope(img, 48, s.bounds);
    s.lastModified = get_i32(img, 80);
    s.minFid = get_i32(img, 84);
    s.maxFid = get_i32(img, 88);
    s.minPoints = get_i32(img, 92);
    s.maxPoints = get_i32(img, 96);
    double* measures[] = {&s.minArea,       &s.maxArea,     &s.minLength,    &s.maxLength,
                          &s.averagePoints, &s.averageArea, &s.averageLength};
    for (size_t i = 0; i < std::size(measures); ++i)
        *measures[i] = get_f64(img, 104 + 8 * i);
}

// The group counts start at 8 and must number eight, since maxFPG is stored at the fixed offset 40
// = 8 + 4 * 8.
void encode_grid_stats(const VX_GRID_STATS& g, uint8_t* img)
{
    put_i32(img, 0, g.features);
    put_i32(img, 4, g.indexRecords);
    for (size_t i = 0; i < std::size(g.groupCounts); ++i)
        put_i32(img, 8 + 4 * i, g.groupCounts[i]);
    put_i32(img, 40, g.maxFPG);
    put_i32(img, 44, g.gridCells);
    put_i32(img, 48, g.featuresInside1);
}

void decode_grid_stats(const uint8_t* img, VX_GRID_STATS& g)
{
    g.features = get_i32(img, 0);
    g.indexRecords = get_i32(img, 4);
    for (size_t i = 0; i < std::size(g.groupCounts); ++i)
        g.groupCounts[i] = get_i32(img, 8 + 4 * i);
    g.maxFPG = get_i32(img, 40);
    g.gridCells = get_i32(img, 44);
    g.featuresInside1 = get_i32(img, 48);
}

// All grid slots are sent whatever nGrids says, so the image keeps its fixed size. Slot i starts
// at 264 + 52 * i, which gives 264, 316 and 368.
void encode_si_stats(const VX_SI_STATS& s, uint8_t* img)
{
    put_text(img, 0, s.table, sizeof s.table);
    put_text(img, 226, s.column, sizeof s.column);
    put_i32(img, 260, s.nGrids);
    for (size_t i = 0; i < VX_SI_STATS_GRIDS; ++i)
        encode_grid_stats(s.grids[i], img + 264 + kGridStatsSize * i);
}

void decode_si_stats(const uint8_t* img, VX_SI_STATS& s)
{
    get_text(img, 0, s.table, sizeof s.table);
    get_text(img, 226, s.column, sizeof s.column);
    s.nGrids = get_i32(img, 260);
    for (size_t i = 0; i < VX_SI_STATS_GRIDS; ++i)
        decode_grid_stats(img + 264 + kGridStatsSize * i, s.grids[i]);
}

void encode_rasterband(const VX_RASBANDINFO& b, uint8_t* img)
{
    put_text(img, 0, b.tag, sizeof b.tag);
    // Eleven consecutive words from offset 4, so alignment, the last, is at 44 and the doubles
    // start at 48. As with the layer statistics, the order of the list is the wire order, and
    // decode_rasterband repeats it.
    const int32_t words[] = {b.rasterband_id, b.sequence_nbr, b.cdate,       b.mdate,
                             b.band_flags,    b.band_types,   b.band_width,  b.band_height,
                             b.block_width,   b.block_height, b.alignment};
    for (size_t i = 0; i < std::size(words); ++i)
        put_i32(img, 4 + 4 * i, words[i]);
    put_f64(img, 48, b.block_origin_x);
    put_f64(img, 56, b.block_origin_y);
    put_i32(img, 64, b.raster_id);
    put_i32(img, 68, b.rastercolumn_id);
    put_envelope(img, 72, b.extent);
    put_text(img, 104, b.name, sizeof b.name);
    // statistics, colormap and mask are sent as marks only, and the receiver nulls its own
    // pointers. reserved lies between them in the image but is an ordinary value that is copied.
    put_ptr(img, 168, b.statistics);
    put_ptr(img, 172, b.colormap);
    put_i32(img, 176, b.reserved);
    put_ptr(img, 180, b.mask);
}

/* The receiver keeps its tag; the objects that travel separately are nulled. */
void decode_rasterband(const uint8_t* img, VX_RASBANDINFO& b)
{
    int32_t* words[] = {&b.rasterband_id, &b.sequence_nbr, &b.cdate,      &b.mdate,
                        &b.band_flags,    &b.band_types,   &b.band_width, &b.band_height,
                        &b.block_width,   &b.block_height, &b.alignment};
    for (size_t i = 0; i < std::size(words); ++i)
        *words[i] = get_i32(img, 4 + 4 * i);
    b.block_origin_x = get_f64(img, 48);
    b.block_origin_y = get_f64(img, 56);
    b.raster_id = get_i32(img, 64);
    b.rastercolumn_id = get_i32(img, 68);
    get_envelope(img, 72, b.extent);
    get_text(img, 104, b.name, sizeof b.name);
    b.statistics = nullptr;
    b.colormap = nullptr;
    b.reserved = get_i32(img, 176);
    b.mask = nullptr;
}

void encode_raster(const VX_RASTERINFO& r, uint8_t* img)
{
    put_text(img, 0, r.tag, sizeof r.tag);
    put_i32(img, 4, r.raster_id);
    put_i32(img, 8, r.rastercolumn_id);
    put_text(img, 12, r.description, sizeof r.description);
}

// The tag is in the image but isn't taken over, so the receiver's tag stays as it was.
void decode_raster(const uint8_t* img, VX_RASTERINFO& r)
{
    r.raster_id = get_i32(img, 4);
    r.rastercolumn_id = get_i32(img, 8);
    get_text(img, 12, r.description, sizeof r.description);
}

/* The 32-bit words of VX_RASTERATTR from offset 4 to 108, pointers excluded, by offset. */
template <typename Attr, typename Word>
void for_each_rasterattr_word(Attr& a, Word word)
{
    // One list of offsets serves both directions: Attr is const when encoding and not const when
    // decoding, so word receives either a value or a reference that can be assigned. The offsets
    // left out, 20, 24, 84, 92 and 104, are the pointer slots.
    word(4, a.first_word);
    word(8, a.mosaic);
    word(12, a.raster_id);
    word(16, a.rastercolumn_id);
    word(28, a.tile_mode);
    word(32, a.client_word_32);
    word(36, a.block_width);
    word(40, a.block_height);
    word(44, a.image_width);
    word(48, a.image_height);
    word(52, a.band_count);
    word(56, a.pixel_type);
    word(60, a.compression_type);
    word(64, a.pyramid_levels);
    word(68, a.pyramid_flag);
    word(72, a.client_word_72);
    word(76, a.rebuild_pyramids);
    word(80, a.colormap_length);
    word(88, a.interpolation);
    word(96, a.client_word_96);
    word(100, a.update_switch);
    word(108, a.client_word_108);
}

void encode_rasterattr(const VX_RASTERATTR& a, uint8_t* img)
{
    put_text(img, 0, a.tag, sizeof a.tag);
    for_each_rasterattr_word(a, [img](size_t off, int32_t v) { put_i32(img, off, v); });
    // Written by hand because a function pointer doesn't convert to the const void* that put_ptr
    // takes.
    put_u32(img, 20, a.data_callback != nullptr ? 1u : 0u);
    put_ptr(img, 24, a.user_data);
    put_ptr(img, 84, a.colormap_data);
    put_ptr(img, 92, a.connection);
    put_ptr(img, 104, a.band_list);
    put_envelope(img, 112, a.extent);
    // These 16 bytes are copied as they are in both directions, without any change of byte order.
    memcpy(img + 144, a.client_bytes_144, sizeof a.client_bytes_144);
}

/* The receiver keeps its own pointers. */
void decode_rasterattr(const uint8_t* img, VX_RASTERATTR& a)
{
    get_text(img, 0, a.tag, sizeof a.tag);
    for_each_rasterattr_word(a, [img](size_t off, int32_t& v) { v = get_i32(img, off); });
    get_envelope(img, 112, a.extent);
    memcpy(a.client_bytes_144, img + 144, sizeof a.client_bytes_144);
}

// The band numbers follow the record as a raw int32 array, sent by SO_write_rasconstraint. The
// image holds only their count and a mark.
void encode_rasconstraint(const VX_RASCONSTRAINT& c, uint8_t* img)
{
    put_text(img, 0, c.tag, sizeof c.tag);
    put_i32(img, 4, c.level_of_detail);
    put_i32(img, 8, c.num_bands);
    put_ptr(img, 12, c.band_numbers);
    put_i32(img, 16, c.area_flag);
    put_i32(img, 20, c.min_column);
    put_i32(img, 24, c.min_row);
    put_i32(img, 28, c.max_column);
    put_i32(img, 32, c.max_row);
    put_i32(img, 36, c.interleave);
}

void decode_rasconstraint(const uint8_t* img, VX_RASCONSTRAINT& c)
{
    get_text(img, 0, c.tag, sizeof c.tag);
    c.level_of_detail = get_i32(img, 4);
    c.num_bands = get_i32(img, 8);
    // Stays null until SO_read_rasconstraint has checked num_bands and allocated the array.
    c.band_numbers = nullptr;
    c.area_flag = get_i32(img, 16);
    c.min_column = get_i32(img, 20);
    c.min_row = get_i32(img, 24);
    c.max_column = get_i32(img, 28);
    c.max_row = get_i32(img, 32);
    c.interleave = get_i32(img, 36);
}

// Fills the 48 bytes that both forms share. Bytes 42 and 43 behind the 16-bit decimal_digits are a
// pad and are left at zero.
void encode_column_def(const VX_COLUMN_DEF& c, uint8_t* img)
{
    put_text(img, 0, c.column_name, sizeof c.column_name);
    put_i32(img, 32, c.zyl_type);
    put_i32(img, 36, c.size);
    put_i16(img, 40, c.decimal_digits);
    put_i32(img, 44, c.nulls_allowed);
}

// Adds row_id_type behind the shared part. The encoder must match the image size given to
// put_counted: with the 48-byte size this store at 48 would fall outside the record.
void encode_column_def_52(const VX_COLUMN_DEF& c, uint8_t* img)
{
    encode_column_def(c, img);
    put_i16(img, 48, c.row_id_type);
}

void decode_column_def_30(const uint8_t* img, VX_COLUMN_DEF& c)
{
    get_text(img, 0, c.column_name, sizeof c.column_name);
    c.zyl_type = get_i32(img, 32);
    c.size = get_i32(img, 36);
    c.decimal_digits = get_i16(img, 40);
    c.nulls_allowed = get_i32(img, 44);
    // The 48-byte image has no such field, so the member gets a defined value instead of what the
    // memory held.
    c.row_id_type = VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE;
}

void decode_column_def_52(const uint8_t* img, VX_COLUMN_DEF& c)
{
    // This call must come first, because it sets row_id_type to its default; in the other order
    // the received value would be lost.
    decode_column_def_30(img, c);
    c.row_id_type = get_i16(img, 48);
}

void encode_input_desc(const VX_INPUT_DESC& d, uint8_t* img)
{
    put_i32(img, 0, d.zyl_type);
    put_i32(img, 4, d.size);
}

void decode_input_desc(const uint8_t* img, VX_INPUT_DESC& d)
{
    d.zyl_type = get_i32(img, 0);
    d.size = get_i32(img, 4);
}

/* One fixed record in one piece. */
template <size_t Size, typename Rec, typename Encode>
int32_t put_record(const SO_PORT* port, const Rec& record, Encode encode)
{
    // A single record is a batch of one, with no count in front. The reader has to know that
    // exactly one record comes.
    return put_records<Size>(port, &record, 1, encode);
}

template <size_t Size, typename Rec, typename Decode>
int32_t get_record(const SO_PORT* port, Rec& record, Decode decode)
{
    return get_records<Size>(port, &record, 1, decode);
}

/* ---- allocated texts ----------------------------------------------------------------------- */

/* Length of the text on the wire: 0 for null or empty, else its length plus 1. */
int32_t wire_length(const char* text)
{
    // Null and empty look the same on the wire, so a reader can't tell which one was sent. The
    // text "abc" has length 4, as its NUL is counted.
    if (text == nullptr || text[0] == '\0')
        return 0;
    size_t n = strlen(text);
    // A text of INT32_MAX - 1 characters still gets a valid length; for a longer one the added NUL
    // would no longer fit an int32.
    return n < INT32_MAX ? static_cast<int32_t>(n + 1) : -1;
}

/* int32 length L and L bytes (the text and its NUL). */
int32_t put_text_value(const SO_PORT* port, const char* text)
{
    int32_t length = wire_length(text);
    if (length < 0)
        return -1;
    if (SO_write_long(port, length) != 0)
        return -1;
    // For length 0 put returns at once, so a null text is never read.
    return put(port, text, length);
}

/* int32 length L and L bytes into a new block of L bytes (null for L = 0). The length must lie
   within 0..max_length. Returns 0, -1, or no_memory when the block cannot be had. */
/* Reads n bytes and drops them, so that the value that could not be kept is passed over and
   the next read starts at the next value. 0; -1 when the bytes do not arrive or the transport
   must read a value in the piece it was written in (then nothing can be passed over). */
int32_t drop_bytes(const SO_PORT* port, int32_t n)
{
    if (!port->byte_stream)
        return -1;
    uint8_t scratch[4096];
    while (n > 0) {
        // A long value is taken in steps of the scratch size: 10000 bytes are dropped as 4096,
        // 4096 and 1808.
        const int32_t piece = n < static_cast<int32_t>(sizeof scratch) ? n : sizeof scratch;
        if (get(port, scratch, piece) != 0)
            return -1;
        n -= piece;
    }
    return 0;
}

// Reads a length and a text into a block that the caller frees with free(). *text is null after
// each failure and also for an empty text. no_memory lets each caller choose its own code for a
// failed allocation: the dynamic string uses VXS_OUT_OF_MEMORY, the query clauses VX_OUT_OF_SVMEM.
int32_t get_text_value(const SO_PORT* port, char** text, int32_t max_length, int32_t no_memory)
{
    *text = nullptr;
    int32_t length = 0;
    if (SO_read_long(port, &length) != 0)
        return -1;
    // The peer's length is bounded before it sizes an allocation. Nothing is passed over after a
    // refusal, so the following bytes can't be read as the next value.
    if (length < 0 || length > max_length)
        return -1;
    if (length == 0)
        return 0;
    char* block = static_cast<char*>(calloc(static_cast<size_t>(length), 1));
    // The text is still on its way when memory runs out. If it can be passed over, the caller gets
    // no_memory and the connection remains in step; if not, -1 says that the position is lost.
    if (block == nullptr)
        return drop_bytes(port, length) == 0 ? no_memory : -1;
    if (get(port, block, length) != 0) {
        free(block);
        return -1;
    }
    // The sent length includes the NUL, so this normally rewrites a zero. For a peer that sent
    // none, it cuts the last byte and keeps later string functions inside the block.
    block[length - 1] = '\0';
    *text = block;
    return 0;
}

/* One block of count pointers followed by count slots of width bytes, each pointer addressing
   its slot; null without memory. Freed with one free(). */
char** alloc_string_slots(int32_t count, size_t width)
{
    // For 3 strings of width 33 with 8-byte pointers, calloc takes 3 * 41 = 123 bytes. The slots
    // start at 24, behind the pointers, and the third is at 24 + 66 = 90. calloc also zeroes the
    // block, so each slot is an empty string until it is filled.
    size_t n = static_cast<size_t>(count);
    char** block = static_cast<char**>(calloc(n, sizeof(char*) + width));
    if (block == nullptr)
        return nullptr;
    char* slots = reinterpret_cast<char*>(block + n);
    for (size_t i = 0; i < n; ++i)
        block[i] = slots + i * width;
    return block;
}

/* count strings into the slots of a new block; at most max_count. */
int32_t get_string_slots(const SO_PORT* port, int32_t count, size_t width, int32_t max_count,
                         char*** names)
{
    *names = nullptr;
    // A count of zero or less is a success with *names null, matching writers that send no strings
    // for it.
    if (count <= 0)
        return 0;
    // The limit is checked before the allocation, so a count sent by the peer can't ask for more
    // than max_count slots.
    if (count > max_count)
        return -1;
    char** block = alloc_string_slots(count, width);
    if (block == nullptr)
        return VXS_OUT_OF_MEMORY;
    for (int32_t i = 0; i < count; ++i) {
        // The width includes the NUL. One string that doesn't fit its slot fails the whole list,
        // and the single free releases the pointers and the slots together.
        if (SO_read_string(port, block[i], static_cast<int32_t>(width)) != 0) {
            free(block);
            return -1;
        }
    }
    *names = block;
    return 0;
}

int32_t put_strings(const SO_PORT* port, int32_t count, char* const* names)
{
    // names isn't touched for a count of zero or less, so it may be null then.
    for (int32_t i = 0; i < count; ++i)
        if (SO_write_string(port, names[i]) != 0)
            return -1;
    return 0;
}

/* ---- state lineages ------------------------------------------------------------------------ */

/* Decodes one varLONG of at most 5 bytes from bytes[0..limit). Returns its size, 0 when it is
   cut off or longer than 5 bytes. */
int32_t decode_varlong(const uint8_t* bytes, int32_t limit, int64_t* value)
{
    // The first byte holds 6 value bits, the sign in 0x40 and a continuation bit in 0x80; later
    // bytes hold 7 bits each, lowest group first. 85 01 gives 5 + (1 << 6) = 69, and C5 01 gives
    // -69. The first byte is read unconditionally, so limit must be at least 1.
    int64_t magnitude = bytes[0] & 0x3F;
    bool negative = (bytes[0] & 0x40) != 0;
    int32_t size = 1;
    int shift = 6;
    bool more = (bytes[0] & 0x80) != 0;
    while (more) {
        // The test comes before the next byte is read, so the decoder never goes past limit. Five
        // bytes carry up to 6 + 4 * 7 = 34 bits, which is why the value is an int64_t.
        if (size >= limit || size >= 5)
            return 0;
        uint8_t b = bytes[size++];
        magnitude |= int64_t{b & 0x7F} << shift;
        shift += 7;
        more = (b & 0x80) != 0;
    }
    *value = negative ? -magnitude : magnitude;
    return size;
}

/* Bytes of a lineage buffer: its leading varLONG gives the byte count of the ids behind it. */
int32_t lineage_wire_length(const uint8_t* lineage)
{
    // A state without a lineage sends length 0 and no bytes.
    if (lineage == nullptr)
        return 0;
    int64_t body = 0;
    // The buffer comes without a length of its own, so the 5-byte maximum of a varLONG serves as
    // the limit here.
    int32_t head = decode_varlong(lineage, 5, &body);
    if (head == 0 || body < 0 || body > SO_MAX_TEXT_LENGTH)
        return -1;
    // Counts the leading number as well as the ids. A buffer that starts with 03 has one head byte
    // and three id bytes, so 4 bytes are sent.
    return head + static_cast<int32_t>(body);
}

/* A received lineage must be exactly its leading count plus that many bytes of ids, holding
   ancestors ids, so that later decoding never runs past the buffer. */
bool lineage_is_well_formed(const uint8_t* bytes, int32_t length, int32_t ancestors)
{
    int64_t body = 0;
    int32_t at = decode_varlong(bytes, length, &body);
    // The leading count must match the remaining bytes exactly. With the bytes 02 05 07 and 2
    // ancestors, the head takes one byte and names the two that remain, and the loop below then
    // reads the ids 5 and 7 and ends at 3. length must be at least 1, as get_lineage ensures.
    if (at == 0 || body != length - at || ancestors < 0)
        return false;
    for (int32_t i = 0; i < ancestors; ++i) {
        int64_t id = 0;
        if (at >= length)
            return false;
        int32_t size = decode_varlong(bytes + at, length - at, &id);
        if (size == 0)
            return false;
        at += size;
    }
    // Bytes left over after the last ancestor are refused too, so lineage_length and the buffer
    // can't disagree.
    return at == length;
}

int32_t put_lineages(const SO_PORT* port, const STATE* states, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        // Each state gets its own length, a 0 included, in the order of the records. The reader
        // counts on one length per state, so none may be skipped.
        int32_t length = lineage_wire_length(states[i].lineage);
        if (length < 0)
            return -1;
        if (SO_write_long(port, length) != 0 || put(port, states[i].lineage, length) != 0)
            return -1;
    }
    return 0;
}

// Reads the lineage of one state whose record has already been decoded: it needs the null pointer
// set by decode_state and the ancestor count in lineage_length. The field is set only when the
// buffer has passed the check, so a failure leaves nothing to free.
int32_t get_lineage(const SO_PORT* port, STATE& state)
{
    int32_t length = 0;
    if (SO_read_long(port, &length) != 0)
        return -1;
    if (length <= 0)
        return 0;
    if (length > SO_MAX_TEXT_LENGTH)
        return -1;
    auto* buffer = static_cast<uint8_t*>(malloc(static_cast<size_t>(length)));
    if (buffer == nullptr)
        return VXS_OUT_OF_MEMORY;
    if (get(port, buffer, length) != 0 ||
        !lineage_is_well_formed(buffer, length, state.lineage_length)) {
        free(buffer);
        return -1;
    }
    state.lineage = buffer;
    return 0;
}

/* Reads the lineages of count states; on failure frees those read and nulls their fields. */
int32_t get_lineages(const SO_PORT* port, STATE* states, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        int32_t rc = get_lineage(port, states[i]);
        if (rc != 0) {
            // The loop stops before i, because get_lineage frees its own buffer when it fails.
            // States after i still have the null pointer from decode_state.
            for (int32_t j = 0; j < i; ++j) {
                free(states[j].lineage);
                states[j].lineage = nullptr;
            }
            return rc;
        }
    }
    return 0;
}

/* ---- locator properties -------------------------------------------------------------------- */

constexpr size_t kPropertyNameSlot = 33;
// Both slot widths count the NUL, so names may have 32 characters and values 255. A longer one
// makes SO_read_string fail.
constexpr size_t kPropertyValueSlot = 256;

int32_t put_properties(const SO_PORT* port, const VX_LOCATORINFO* locators, int32_t count)
{
    // Sends the properties of all locators after all records have gone, each as its name followed
    // by its value. Both arrays must hold num_properties entries; a count of zero or less sends
    // nothing and leaves them untouched.
    for (int32_t i = 0; i < count; ++i) {
        const VX_LOCATORINFO& l = locators[i];
        for (int32_t p = 0; p < l.num_properties; ++p)
            if (SO_write_string(port, l.properties[p]) != 0 ||
                SO_write_string(port, l.values[p]) != 0)
                return -1;
    }
    return 0;
}

void free_properties(VX_LOCATORINFO& l)
{
    // One free per block is enough, because alloc_string_slots puts the pointers and their texts
    // into one allocation. The nulls make a second call harmless.
    free(l.properties);
    free(l.values);
    l.properties = nullptr;
    l.values = nullptr;
}

// Fills the two blocks of one locator. On a failure they stay attached to l, possibly only one of
// them or only partly filled, and get_properties releases them.
int32_t get_properties_of(const SO_PORT* port, VX_LOCATORINFO& l)
{
    if (l.num_properties <= 0)
        return 0;
    if (l.num_properties > SO_MAX_LOCATOR_PROPERTIES)
        return -1;
    l.properties = alloc_string_slots(l.num_properties, kPropertyNameSlot);
    l.values = alloc_string_slots(l.num_properties, kPropertyValueSlot);
    if (l.properties == nullptr || l.values == nullptr)
        return VXS_OUT_OF_MEMORY;
    for (int32_t p = 0; p < l.num_properties; ++p)
        if (SO_read_string(port, l.properties[p], kPropertyNameSlot) != 0 ||
            SO_read_string(port, l.values[p], kPropertyValueSlot) != 0)
            return -1;
    return 0;
}

/* On failure the property blocks of all locators read so far are freed and nulled. */
int32_t get_properties(const SO_PORT* port, VX_LOCATORINFO* locators, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        int32_t rc = get_properties_of(port, locators[i]);
        if (rc != 0) {
            // The loop includes i, unlike the one for lineages, since the failing locator may
            // already own one or both blocks.
            for (int32_t j = 0; j <= i; ++j)
                free_properties(locators[j]);
            return rc;
        }
    }
    return 0;
}

/* ---- counted description arrays ------------------------------------------------------------ */

/* int16 count, then the records; the reader allocates the array (null for count <= 0). */
template <size_t Size, typename Rec, typename Encode>
int32_t put_counted(const SO_PORT* port, int16_t count, const Rec* records, Encode encode)
{
    // The count is 16 bits wide here, while put_list sends 32. The two forms can't be read by each
    // other's reader.
    if (SO_write_short(port, count) != 0)
        return -1;
    return count > 0 ? put_records<Size>(port, records, count, encode) : 0;
}

template <size_t Size, typename Rec, typename Decode>
int32_t get_counted(const SO_PORT* port, int16_t* count, Rec** records, Decode decode)
{
    *records = nullptr;
    // *count receives the peer's number even when a later step fails, while *records is then null.
    // Callers should go by the return code before they use the count.
    if (SO_read_short(port, count) != 0)
        return -1;
    if (*count <= 0)
        return 0;
    // The array is zeroed, so members that a decoder doesn't set start at 0. The 16-bit count
    // limits it to 32767 records.
    Rec* array = static_cast<Rec*>(calloc(static_cast<size_t>(*count), sizeof(Rec)));
    if (array == nullptr)
        return VXS_OUT_OF_MEMORY;
    if (get_records<Size>(port, array, *count, decode) != 0) {
        free(array);
        return -1;
    }
    *records = array;
    return 0;
}

/* ---- socket stream ------------------------------------------------------------------------- */

int32_t pending_bytes(const SO_STREAM* s)
{
    // A stream without areas has two null pointers here, whose difference is 0, so it never has
    // pending output.
    return static_cast<int32_t>(s->send_end - s->send_area);
}

void empty_send_area(SO_STREAM* s)
{
    // Both positions go back together. They are equal between calls, as SO_write_bytes sets
    // send_end to write_position after each copy.
    s->write_position = s->send_area;
    s->send_end = s->send_area;
}

void empty_receive_area(SO_STREAM* s)
{
    s->read_position = s->receive_area;
    s->fill_end = s->receive_area;
}

int32_t unread_bytes(const SO_STREAM* s)
{
    // Bytes that were received ahead of the current request and still wait in the area.
    return static_cast<int32_t>(s->fill_end - s->read_position);
}

/* Receives at least want and at most max bytes into p; returns the count received (below want
   when the peer closed), or -1 on a socket error. */
int32_t recv_at_least(int socket, uint8_t* p, int32_t want, int32_t max)
{
    // Waits only until want bytes are there but offers room for max, so one call can also bring in
    // the start of later values. With want 10 and max 1000, a result of 300 is normal.
    int32_t got = 0;
    while (got < want) {
        int32_t ask = std::min<int32_t>(max - got, 0xFFFF);
        ssize_t r = recv(socket, p + got, static_cast<size_t>(ask), 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        // A result of 0 means the peer closed its side. The short count goes back to the caller,
        // which compares it with what it needed.
        if (r == 0)
            break;
        got += static_cast<int32_t>(r);
    }
    return got;
}

// Sends n_first bytes of first and then n_second of second, as one write where the socket takes
// them all; true when every byte went out.
bool send_both(int socket, const uint8_t* first, int32_t n_first, const uint8_t* second,
               int32_t n_second)
{
    // iovec has no const base pointer, so the casts are needed although sendmsg only reads the
    // bytes.
    iovec parts[2] = {{const_cast<uint8_t*>(first), static_cast<size_t>(n_first)},
                      {const_cast<uint8_t*>(second), static_cast<size_t>(n_second)}};
    msghdr message{};
    // With nothing pending, the list starts at the second part, so no empty entry goes out.
    message.msg_iov = n_first > 0 ? parts : parts + 1;
    message.msg_iovlen = n_first > 0 ? 2 : 1;
    while (message.msg_iovlen > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return. Without it the
        // process would get SIGPIPE, which ends it by default.
        ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        // The socket may take only part of the bytes. With parts of 10 and 100 and 30 sent, the
        // first part is dropped, and the second then moves on by the remaining 20 with 80 bytes
        // left for the next round.
        while (message.msg_iovlen > 0 && static_cast<size_t>(sent) >= message.msg_iov->iov_len) {
            sent -= static_cast<ssize_t>(message.msg_iov->iov_len);
            ++message.msg_iov;
            --message.msg_iovlen;
        }
        if (message.msg_iovlen > 0) {
            message.msg_iov->iov_base = static_cast<uint8_t*>(message.msg_iov->iov_base) + sent;
            message.msg_iov->iov_len -= static_cast<size_t>(sent);
        }
    }
    return true;
}

int32_t round_up_8(int32_t size)
{
    // Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16. The send area starts right
    // behind the receive area, so it then begins at a multiple of 8 from the start of the block.
    return (size + 7) & ~7;
}

// Gives SO_write_bytes the signature that SO_PORT needs, turning the untyped handle back into the
// stream. The handle must be the one that SO_stream_port stored.
int32_t stream_write(void* handle, const void* bytes, int32_t n)
{
    return SO_write_bytes(static_cast<SO_STREAM*>(handle), bytes, n);
}

int32_t stream_read(void* handle, void* destination, int32_t n)
{
    return SO_read_bytes(static_cast<SO_STREAM*>(handle), destination, n);
}

}  // namespace

/* ================================================================================================
 * Socket stream
 * ============================================================================================== */

SO_STREAM* SO_create(const int* socket, int32_t send_size, int32_t receive_size)
{
    // The zeroed record is already a valid stream without areas. Only the socket's number is
    // copied, and SO_destroy doesn't close it, so closing it remains with the caller.
    auto* s = static_cast<SO_STREAM*>(calloc(1, sizeof(SO_STREAM)));
    if (s == nullptr)
        return nullptr;
    s->socket = *socket;
    // One unusable size switches off both areas. With all sizes 0, SO_write_bytes finds no room
    // and sends directly, and SO_read_bytes takes its direct branch.
    if (send_size <= 0 || receive_size <= 0)
        return s; /* no areas: every transfer goes straight to the socket */
    // Keeps the sum of the two rounded sizes within an int32. The largest size allowed,
    // 1073741815, rounds to 1073741816, and twice that is 2147483632.
    if (send_size > INT32_MAX / 2 - 8 || receive_size > INT32_MAX / 2 - 8) {
        free(s);
        return nullptr;
    }
    s->send_size = round_up_8(send_size);
    s->receive_size = round_up_8(receive_size);
    auto* block = static_cast<uint8_t*>(
        VXS_buffer_alloc(static_cast<uint32_t>(s->send_size + s->receive_size)));
    if (block == nullptr) {
        free(s);
        return nullptr;
    }
    s->receive_area = block;
    // The two areas share one block, so the end of the receive area is the start of the send area.
    // SO_destroy depends on this: it frees the block through receive_area with the sum of both
    // sizes.
    s->send_area = block + s->receive_size;
    empty_receive_area(s);
    empty_send_area(s);
    return s;
}

// Sends what is still pending, then frees the block and the record. The result of the flush is
// ignored, so a caller that must know whether the last bytes went out has to call SO_flush first.
void SO_destroy(SO_STREAM* stream)
{
    if (stream == nullptr)
        return;
    (void)SO_flush(stream);
    // The size must be the one given to VXS_buffer_alloc, so send_size and receive_size may not
    // change during the life of the stream.
    if (stream->receive_area != nullptr)
        VXS_buffer_free(stream->receive_area,
                        static_cast<uint32_t>(stream->send_size + stream->receive_size));
    free(stream);
}

int32_t SO_flush(SO_STREAM* stream)
{
    int32_t pending = pending_bytes(stream);
    if (pending == 0)
        return 0;
    if (CH_writen(stream->socket, stream->send_area, pending) != pending)
        return -1;
    // The area is emptied only after all its bytes were written; after a failure they are still
    // counted as pending.
    empty_send_area(stream);
    return 0;
}

int32_t SO_data_waiting(SO_STREAM* stream)
{
    // Bytes already received must be checked first, because the socket itself may be idle while
    // the area still holds a whole message.
    if (unread_bytes(stream) > 0)
        return 1;
    struct pollfd pfd = {stream->socket, POLLIN, 0};
    int r;
    do {
        // A timeout of 0 makes this a test without waiting. poll also reports a closed or broken
        // connection, so a result of 1 doesn't promise data; the next read finds out which it is.
        r = poll(&pfd, 1, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0)
        return -1;
    return r > 0 ? 1 : 0;
}

int32_t SO_write_bytes(SO_STREAM* s, const void* bytes, int32_t n)
{
    if (n <= 0)
        return n;
    const auto* p = static_cast<const uint8_t*>(bytes);
    const int32_t pending = pending_bytes(s);
    // Bytes that exactly fill the room still take the copying path. With an area of 4096 and 4000
    // pending, 96 bytes are copied and the full area is then sent, while 97 go out together with
    // the 4000 in one call.
    if (n > s->send_size - pending) {
        /* More than the area's room: what it holds and the bytes leave in place, in one send,
           so that a header written before a large block does not go out on its own. */
        if (!send_both(s->socket, s->send_area, pending, p, n))
            return -1;
        empty_send_area(s);
        return n;
    }
    memcpy(s->write_position, p, static_cast<size_t>(n));
    s->write_position += n;
    s->send_end = s->write_position;
    // A full area is sent at once, so between successful calls there is always some room left in a
    // stream that has areas.
    if (pending_bytes(s) == s->send_size) {
        if (CH_writen(s->socket, s->send_area, s->send_size) != s->send_size)
            return -1;
        empty_send_area(s);
    }
    return n;
}

// Delivers exactly n bytes or -1. It first uses what an earlier call read ahead, then receives the
// rest into the area or, for large requests, straight into the destination. total keeps the
// requested count, because n shrinks as parts are copied out.
int32_t SO_read_bytes(SO_STREAM* s, void* destination, int32_t n)
{
    auto* d = static_cast<uint8_t*>(destination);
    const int32_t total = n;
    // Without this flush, both sides could wait for each other: the peer for a request still in
    // the send area, and this side for the answer.
    if (pending_bytes(s) > 0)
        (void)SO_flush(s); /* a request always leaves before its answer is awaited */
    if (n <= 0)
        return n == 0 ? 0 : -1;

    // need is what is missing beyond the unread bytes, and room is the free space behind them. A
    // need of zero or less means the area can serve the request without touching the socket.
    int32_t need = n - unread_bytes(s);
    int32_t room = static_cast<int32_t>(s->receive_area + s->receive_size - s->fill_end);
    while (need > 0) {
        if (need <= room) {
            // Asks for need bytes but lets the socket fill all the room, so the small reads that
            // follow are served from memory.
            int32_t got = recv_at_least(s->socket, s->fill_end, need, room);
            if (got < need)
                return -1;
            s->fill_end += got;
            need -= got;
            room -= got;
        } else if (unread_bytes(s) > 0) {
            // The missing bytes don't fit behind the unread ones, so those go to the destination
            // and the area starts afresh. With an area of 100 filled to 95 and read to 90, a
            // request for 20 copies 5, resets, and receives the missing 15 at the start.
            int32_t held = unread_bytes(s);
            memcpy(d, s->read_position, static_cast<size_t>(held));
            d += held;
            n -= held;
            empty_receive_area(s);
            room = s->receive_size;
        } else {
            /* Empty area and more than it holds: receive straight into the destination. */
            return recv_at_least(s->socket, d, need, need) == need ? total : -1;
        }
    }
    memcpy(d, s->read_position, static_cast<size_t>(n));
    s->read_position += n;
    // Resetting as soon as nothing is unread gives the next request the whole area as room. The
    // direct branch above also relies on it, as it takes an area without unread bytes to be empty
    // from the start.
    if (s->read_position == s->fill_end)
        empty_receive_area(s);
    return total;
}

SO_PORT SO_stream_port(SO_STREAM* stream)
{
    // The last value sets byte_stream: a socket lets a value be read in other pieces than it was
    // written in, which drop_bytes and drop_piece make use of. The port only points to the stream
    // and must not be used after SO_destroy.
    return SO_PORT{stream, stream_write, stream_read, 1};
}

/* ================================================================================================
 * Numbers, arrays, texts
 * ============================================================================================== */

int32_t SO_write_long(const SO_PORT* port, int32_t value)
{
    uint8_t img[4];
    put_i32(img, 0, value);
    return put(port, img, 4);
}

int32_t SO_read_long(const SO_PORT* port, int32_t* value)
{
    uint8_t img[4];
    // On a failure *value keeps what it held, as in the other readers of single numbers, so a
    // caller can't take a default from it.
    if (get(port, img, 4) != 0)
        return -1;
    *value = get_i32(img, 0);
    return 0;
}

int32_t SO_write_ulong(const SO_PORT* port, uint32_t value)
{
    uint8_t img[4];
    put_u32(img, 0, value);
    return put(port, img, 4);
}

int32_t SO_read_ulong(const SO_PORT* port, uint32_t* value)
{
    uint8_t img[4];
    if (get(port, img, 4) != 0)
        return -1;
    *value = get_u32(img, 0);
    return 0;
}

int32_t SO_write_short(const SO_PORT* port, int16_t value)
{
    uint8_t img[2];
    put_i16(img, 0, value);
    return put(port, img, 2);
}

int32_t SO_read_short(const SO_PORT* port, int16_t* value)
{
    uint8_t img[2];
    if (get(port, img, 2) != 0)
        return -1;
    *value = get_i16(img, 0);
    return 0;
}

int32_t SO_write_float(const SO_PORT* port, float value)
{
    // The bits travel unchanged as a 32-bit word, so NaN patterns and negative zero arrive as they
    // were.
    return SO_write_ulong(port, std::bit_cast<uint32_t>(value));
}

int32_t SO_read_float(const SO_PORT* port, float* value)
{
    uint32_t bits = 0;
    if (SO_read_ulong(port, &bits) != 0)
        return -1;
    *value = std::bit_cast<float>(bits);
    return 0;
}

int32_t SO_write_lfloat(const SO_PORT* port, double value)
{
    uint8_t img[8];
    put_f64(img, 0, value);
    return put(port, img, 8);
}

int32_t SO_read_lfloat(const SO_PORT* port, double* value)
{
    uint8_t img[8];
    if (get(port, img, 8) != 0)
        return -1;
    *value = get_f64(img, 0);
    return 0;
}

int32_t SO_write_lfloat_array(const SO_PORT* port, const double* values, int32_t count)
{
    // Only the elements are sent, as raw memory in one piece. The count isn't, so both sides must
    // already know it, and a negative count is refused before anything is written.
    int32_t bytes = array_bytes(count, 8);
    return bytes < 0 ? -1 : put(port, values, bytes);
}

int32_t SO_read_lfloat_array(const SO_PORT* port, double* values, int32_t count)
{
    int32_t bytes = array_bytes(count, 8);
    return bytes < 0 ? -1 : get(port, values, bytes);
}

int32_t SO_write_fid_array(const SO_PORT* port, const int32_t* ids, int32_t count)
{
    // As with the double arrays, no count travels. The raster constraint sends its band numbers
    // this way, with the count in the record before them.
    int32_t bytes = array_bytes(count, 4);
    return bytes < 0 ? -1 : put(port, ids, bytes);
}

int32_t SO_read_fid_array(const SO_PORT* port, int32_t* ids, int32_t count)
{
    int32_t bytes = array_bytes(count, 4);
    return bytes < 0 ? -1 : get(port, ids, bytes);
}

int32_t SO_write_short_array(const SO_PORT* port, int16_t count, const int16_t* values)
{
    // Unlike the id and double arrays, this one sends its count first. The product count * 2 is
    // computed as an int, so 32767 values give 65534 without overflow.
    if (SO_write_short(port, count) != 0)
        return -1;
    return count > 0 ? put(port, values, count * 2) : 0;
}

int32_t SO_read_short_array(const SO_PORT* port, int16_t capacity, int16_t* count,
                            int16_t* values)
{
    int16_t n = 0;
    if (SO_read_short(port, &n) != 0)
        return -1;
    // The peer's count is held in a local and compared with the capacity before *count is set, so
    // a refused array changes neither output. A count of zero or less is handed on and no values
    // are read for it.
    if (n > capacity)
        return -1;
    *count = n;
    return n > 0 ? get(port, values, n * 2) : 0;
}

int32_t SO_write_string(const SO_PORT* port, const char* text)
{
    return put_text_value(port, text);
}

int32_t SO_read_string(const SO_PORT* port, char* buffer, int32_t capacity)
{
    // capacity includes the NUL, so a text of 32 characters needs a buffer of 33. A capacity of
    // zero or less is refused, since even an empty text needs one byte.
    int32_t length = 0;
    if (SO_read_long(port, &length) != 0)
        return -1;
    if (length < 0 || length > capacity || capacity <= 0)
        return -1;
    // An empty text has no bytes on the wire, not even its NUL, so the terminator is stored here.
    // The rest of the buffer keeps its old contents.
    if (length == 0) {
        buffer[0] = '\0';
        return 0;
    }
    if (get(port, buffer, length) != 0)
        return -1;
    buffer[length - 1] = '\0';
    return 0;
}

int32_t SO_write_dynamic_string(const SO_PORT* port, const char* text)
{
    return put_text_value(port, text);
}

int32_t SO_read_dynamic_string(const SO_PORT* port, char** text)
{
    // The caller owns the block and frees it with free(). An empty or null text arrives as a null
    // pointer, so callers must be ready for null after a success.
    return get_text_value(port, text, SO_MAX_TEXT_LENGTH, VXS_OUT_OF_MEMORY);
}

int32_t SO_write_date(const SO_PORT* port, const struct tm* date)
{
    // Nine int32 values, 36 bytes, in the order of this list. Members that a platform adds to
    // struct tm, such as a time zone offset, don't travel.
    const int fields[9] = {date->tm_sec,  date->tm_min,  date->tm_hour,
                           date->tm_mday, date->tm_mon,  date->tm_year,
                           date->tm_wday, date->tm_yday, date->tm_isdst};
    uint8_t img[36];
    for (size_t i = 0; i < 9; ++i)
        put_i32(img, 4 * i, fields[i]);
    return put(port, img, 36);
}

int32_t SO_read_date(const SO_PORT* port, struct tm* date)
{
    uint8_t img[36];
    if (get(port, img, 36) != 0)
        return -1;
    // Only these nine members are set. Further members of the receiver's struct tm keep their
    // contents, so it should be initialised if they matter.
    int* fields[9] = {&date->tm_sec,  &date->tm_min,  &date->tm_hour,
                      &date->tm_mday, &date->tm_mon,  &date->tm_year,
                      &date->tm_wday, &date->tm_yday, &date->tm_isdst};
    for (size_t i = 0; i < 9; ++i)
        *fields[i] = get_i32(img, 4 * i);
    return 0;
}

int32_t SO_write_block(const SO_PORT* port, const void* bytes, int32_t n)
{
    // The length isn't sent, so the reader must learn n from something it has read before. A
    // negative n is refused before the port is called.
    return n < 0 ? -1 : put(port, bytes, n);
}

int32_t SO_read_block(const SO_PORT* port, void* bytes, int32_t n)
{
    return n < 0 ? -1 : get(port, bytes, n);
}

int32_t SO_write_blob_seg(const SO_PORT* port, const void* data, int32_t length, int32_t last)
{
    if (length < 0)
        return -1;
    // The length and the last mark go out together in one 8-byte piece, and the data follows as a
    // second piece when there is any.
    uint8_t img[8];
    put_i32(img, 0, length);
    put_i32(img, 4, last);
    if (put(port, img, 8) != 0)
        return -1;
    return put(port, data, length);
}

int32_t SO_read_blob_seg(const SO_PORT* port, void* buffer, int32_t capacity, int32_t* length,
                         int32_t* last)
{
    uint8_t img[8];
    if (get(port, img, 8) != 0)
        return -1;
    int32_t n = get_i32(img, 0);
    // The length is judged before either output is set or a data byte is read. A segment larger
    // than the buffer therefore fails with its data still on the port.
    if (n < 0 || n > capacity)
        return -1;
    *length = n;
    *last = get_i32(img, 4);
    return get(port, buffer, n);
}

// Neither this call nor its reading counterpart moves any bytes, so calling them or leaving them
// out doesn't change what is on the wire.
int32_t SO_write_blob_end(const SO_PORT*, int32_t, int32_t)
{
    return 0;
}

int32_t SO_read_blob_end(const SO_PORT*, int32_t, int32_t)
{
    return 0;
}

/* ================================================================================================
 * Small records
 * ============================================================================================== */

int32_t SO_write_envp(const SO_PORT* port, const ENVELOPE* e)
{
    // Sixteen bytes of int32 coordinates. The VX_ENVELOPE in layers and statistics holds doubles
    // and takes 32, so the two images can't stand in for each other.
    uint8_t img[16];
    put_i32(img, 0, e->minx);
    put_i32(img, 4, e->miny);
    put_i32(img, 8, e->maxx);
    put_i32(img, 12, e->maxy);
    return put(port, img, 16);
}

int32_t SO_read_envp(const SO_PORT* port, ENVELOPE* e)
{
    uint8_t img[16];
    if (get(port, img, 16) != 0)
        return -1;
    e->minx = get_i32(img, 0);
    e->miny = get_i32(img, 4);
    e->maxx = get_i32(img, 8);
    e->maxy = get_i32(img, 12);
    return 0;
}

int32_t SO_write_pt3d(const SO_PORT* port, const POINT3D* p)
{
    uint8_t img[12];
    put_i32(img, 0, p->x);
    put_i32(img, 4, p->y);
    put_i32(img, 8, p->z);
    return put(port, img, 12);
}

int32_t SO_read_pt3d(const SO_PORT* port, POINT3D* p)
{
    uint8_t img[12];
    if (get(port, img, 12) != 0)
        return -1;
    p->x = get_i32(img, 0);
    p->y = get_i32(img, 4);
    p->z = get_i32(img, 8);
    return 0;
}

int32_t SO_write_release(const SO_PORT* port, const VX_RELEASE* release)
{
    return put_record<kReleaseSize>(port, *release, encode_release);
}

int32_t SO_read_release(const SO_PORT* port, VX_RELEASE* release)
{
    return get_record<kReleaseSize>(port, *release, decode_release);
}

int32_t SO_read_release_30(const SO_PORT* port, VX_RELEASE* release)
{
    // Must be chosen by the caller from what it knows of the peer: the image is 32 bytes shorter
    // than the current one, and nothing in the bytes says which form was sent.
    return get_record<kRelease30Size>(port, *release, decode_release_30);
}

/* ================================================================================================
 * Catalogue records
 * ============================================================================================== */

int32_t SO_write_registration(const SO_PORT* port, const REGISTRATION* record)
{
    return put_record<kRegistrationSize>(port, *record, encode_registration);
}

int32_t SO_read_registration(const SO_PORT* port, REGISTRATION* record)
{
    return get_record<kRegistrationSize>(port, *record, decode_registration);
}

int32_t SO_write_registration_list(const SO_PORT* port, const REGISTRATION* records,
                                   int32_t count)
{
    return put_list<kRegistrationSize>(port, records, count, encode_registration);
}

int32_t SO_read_registration_list(const SO_PORT* port, REGISTRATION* records, int32_t capacity,
                                  int32_t* count)
{
    return get_list<kRegistrationSize>(port, records, capacity, count, decode_registration);
}

int32_t SO_write_state(const SO_PORT* port, const STATE* record)
{
    // The record goes first, because its lineage_length is what the reader checks the ids against.
    // The lineage follows as a length and its bytes, also when it is empty.
    if (put_record<kStateSize>(port, *record, encode_state) != 0)
        return -1;
    return put_lineages(port, record, 1);
}

int32_t SO_read_state(const SO_PORT* port, STATE* record)
{
    if (get_record<kStateSize>(port, *record, decode_state) != 0)
        return -1;
    // After a success the caller owns the lineage buffer and frees it with free(). After a failure
    // the pointer is null.
    return get_lineages(port, record, 1);
}

int32_t SO_write_state_list(const SO_PORT* port, const STATE* records, int32_t count)
{
    // All records go out first and then all lineages, not record by record. This differs from the
    // layer and spatial reference lists, whose dependents directly follow each record.
    if (put_list<kStateSize>(port, records, count, encode_state) != 0)
        return -1;
    return put_lineages(port, records, count);
}

int32_t SO_read_state_list(const SO_PORT* port, STATE* records, int32_t capacity,
                           int32_t* count)
{
    if (get_list<kStateSize>(port, records, capacity, count, decode_state) != 0)
        return -1;
    // Uses the count just received, which get_list has already checked against the capacity. When
    // a lineage fails, those read before it are freed, but the plain fields of the records stay
    // overwritten.
    return get_lineages(port, records, *count);
}

int32_t SO_write_version(const SO_PORT* port, const VERSION* record)
{
    return put_record<kVersionSize>(port, *record, encode_version);
}

int32_t SO_read_version(const SO_PORT* port, VERSION* record)
{
    return get_record<kVersionSize>(port, *record, decode_version);
}

int32_t SO_write_version_list(const SO_PORT* port, const VERSION* records, int32_t count)
{
    return put_list<kVersionSize>(port, records, count, encode_version);
}

int32_t SO_read_version_list(const SO_PORT* port, VERSION* records, int32_t capacity,
                             int32_t* count)
{
    return get_list<kVersionSize>(port, records, capacity, count, decode_version);
}

int32_t SO_write_logfile(const SO_PORT* port, const LOGFILE* record)
{
    return put_record<kLogfileSize>(port, *record, encode_logfile);
}

int32_t SO_read_logfile(const SO_PORT* port, LOGFILE* record)
{
    return get_record<kLogfileSize>(port, *record, decode_logfile);
}

int32_t SO_write_logfile_list(const SO_PORT* port, const LOGFILE* records, int32_t count)
{
    return put_list<kLogfileSize>(port, records, count, encode_logfile);
}

int32_t SO_read_logfile_list(const SO_PORT* port, LOGFILE* records, int32_t capacity,
                             int32_t* count)
{
    return get_list<kLogfileSize>(port, records, capacity, count, decode_logfile);
}

int32_t SO_write_metadata(const SO_PORT* port, const VX_METADATA* record)
{
    return put_record<kMetadataSize>(port, *record, encode_metadata);
}

int32_t SO_read_metadata(const SO_PORT* port, VX_METADATA* record)
{
    return get_record<kMetadataSize>(port, *record, decode_metadata);
}

int32_t SO_write_metadata_list(const SO_PORT* port, const VX_METADATA* records,
                               int32_t count)
{
    return put_list<kMetadataSize>(port, records, count, encode_metadata);
}

int32_t SO_read_metadata_list(const SO_PORT* port, VX_METADATA* records, int32_t capacity,
                              int32_t* count)
{
    return get_list<kMetadataSize>(port, records, capacity, count, decode_metadata);
}

int32_t SO_write_locator(const SO_PORT* port, const VX_LOCATORINFO* record)
{
    // The image carries num_properties, which tells the reader how many pairs of strings follow.
    // The order can't be turned round.
    if (put_record<kLocatorSize>(port, *record, encode_locator) != 0)
        return -1;
    return put_properties(port, record, 1);
}

int32_t SO_read_locator(const SO_PORT* port, VX_LOCATORINFO* record)
{
    if (get_record<kLocatorSize>(port, *record, decode_locator) != 0)
        return -1;
    // After a success the caller owns two blocks, properties and values, and each needs a single
    // free(). Both are null when the locator has no properties.
    return get_properties(port, record, 1);
}

int32_t SO_write_locator_list(const SO_PORT* port, const VX_LOCATORINFO* records, int32_t count)
{
    if (put_list<kLocatorSize>(port, records, count, encode_locator) != 0)
        return -1;
    // The properties of all locators follow after the last record, in record order, as
    // get_properties expects.
    return put_properties(port, records, count);
}

int32_t SO_read_locator_list(const SO_PORT* port, VX_LOCATORINFO* records, int32_t capacity,
                             int32_t* count)
{
    if (get_list<kLocatorSize>(port, records, capacity, count, decode_locator) != 0)
        return -1;
    return get_properties(port, records, *count);
}

int32_t SO_write_object_lock(const SO_PORT* port, const VX_OBJECTLOCKINFO* record)
{
    return put_record<kObjectLockSize>(port, *record, encode_object_lock);
}

int32_t SO_read_object_lock(const SO_PORT* port, VX_OBJECTLOCKINFO* record)
{
    return get_record<kObjectLockSize>(port, *record, decode_object_lock);
}

int32_t SO_write_object_lock_list(const SO_PORT* port, const VX_OBJECTLOCKINFO* records,
                                  int32_t count)
{
    return put_list<kObjectLockSize>(port, records, count, encode_object_lock);
}

int32_t SO_read_object_lock_list(const SO_PORT* port, VX_OBJECTLOCKINFO* records,
                                 int32_t capacity, int32_t* count)
{
    return get_list<kObjectLockSize>(port, records, capacity, count, decode_object_lock);
}

int32_t SO_write_vx_layer_locks_list(const SO_PORT* port, const VX_LAYER_LOCKS* records,
                                     int32_t count)
{
    return put_list<kLayerLocksSize>(port, records, count, encode_layer_locks);
}

int32_t SO_read_vx_layer_locks_list(const SO_PORT* port, VX_LAYER_LOCKS* records,
                                    int32_t capacity, int32_t* count)
{
    return get_list<kLayerLocksSize>(port, records, capacity, count, decode_layer_locks);
}

int32_t SO_write_vx_table_lock_list(const SO_PORT* port, const VX_TABLE_LOCK* records,
                                    int32_t count)
{
    // The template argument must be written out: put_list deduces Encode from the function it
    // gets, and a bare template name names no single function.
    return put_list<kUserLockSize>(port, records, count, encode_user_lock<VX_TABLE_LOCK>);
}

int32_t SO_read_vx_table_lock_list(const SO_PORT* port, VX_TABLE_LOCK* records,
                                   int32_t capacity, int32_t* count)
{
    return get_list<kUserLockSize>(port, records, capacity, count,
                                   decode_user_lock<VX_TABLE_LOCK>);
}

int32_t SO_write_vx_version_lock_list(const SO_PORT* port, const VX_VERSION_LOCK* records,
                                      int32_t count)
{
    return put_list<kUserLockSize>(port, records, count, encode_user_lock<VX_VERSION_LOCK>);
}

int32_t SO_read_vx_version_lock_list(const SO_PORT* port, VX_VERSION_LOCK* records,
                                     int32_t capacity, int32_t* count)
{
    return get_list<kUserLockSize>(port, records, capacity, count,
                                   decode_user_lock<VX_VERSION_LOCK>);
}

int32_t SO_write_vx_layer_stats(const SO_PORT* port, const VX_LAYER_STATS* stats)
{
    return put_record<kLayerStatsSize>(port, *stats, encode_layer_stats);
}

int32_t SO_read_vx_layer_stats(const SO_PORT* port, VX_LAYER_STATS* stats)
{
    return get_record<kLayerStatsSize>(port, *stats, decode_layer_stats);
}

int32_t SO_write_vx_si_stats(const SO_PORT* port, const VX_SI_STATS* stats)
{
    return put_record<kSiStatsSize>(port, *stats, encode_si_stats);
}

int32_t SO_read_vx_si_stats(const SO_PORT* port, VX_SI_STATS* stats)
{
    return get_record<kSiStatsSize>(port, *stats, decode_si_stats);
}

/* ================================================================================================
 * Raster records
 * ============================================================================================== */

int32_t SO_write_rasterband(const SO_PORT* port, const VX_RASBANDINFO* record)
{
    return put_record<kRasterBandSize>(port, *record, encode_rasterband);
}

int32_t SO_read_rasterband(const SO_PORT* port, VX_RASBANDINFO* record)
{
    // statistics, colormap and mask are null afterwards, without their old targets being freed, so
    // a record that owns such objects must give them up before the read.
    return get_record<kRasterBandSize>(port, *record, decode_rasterband);
}

int32_t SO_write_rasterband_list(const SO_PORT* port, const VX_RASBANDINFO* records,
                                 int32_t count)
{
    return put_list<kRasterBandSize>(port, records, count, encode_rasterband);
}

int32_t SO_read_rasterband_list(const SO_PORT* port, VX_RASBANDINFO* records, int32_t capacity,
                                int32_t* count)
{
    return get_list<kRasterBandSize>(port, records, capacity, count, decode_rasterband);
}

int32_t SO_write_raster(const SO_PORT* port, const VX_RASTERINFO* record)
{
    return put_record<kRasterSize>(port, *record, encode_raster);
}

int32_t SO_read_raster(const SO_PORT* port, VX_RASTERINFO* record)
{
    return get_record<kRasterSize>(port, *record, decode_raster);
}

int32_t SO_write_rasterattr(const SO_PORT* port, const VX_RASTERATTR* record)
{
    return put_record<kRasterAttrSize>(port, *record, encode_rasterattr);
}

int32_t SO_read_rasterattr(const SO_PORT* port, VX_RASTERATTR* record)
{
    return get_record<kRasterAttrSize>(port, *record, decode_rasterattr);
}

int32_t SO_write_rasconstraint(const SO_PORT* port, const VX_RASCONSTRAINT* constraint)
{
    // A negative band count travels unchanged in the record, but it counts as zero for the array
    // behind it.
    int32_t bands = constraint->num_bands > 0 ? constraint->num_bands : 0;
    if (bands > 0 && constraint->band_numbers == nullptr)
        return -1; /* nothing sent: the record promises band numbers it does not have */
    if (put_record<kRasConstraintSize>(port, *constraint, encode_rasconstraint) != 0)
        return -1;
    // With no bands this is a put of zero bytes, which sends nothing and doesn't look at the
    // pointer, so a null band_numbers is fine.
    return SO_write_fid_array(port, constraint->band_numbers, bands);
}

// Builds the constraint in a new block with a second block for its band numbers, both to be freed
// by the caller. The result is stored only at the very end, so every failure leaves *constraint
// null and frees what was made so far.
int32_t SO_read_rasconstraint(const SO_PORT* port, VX_RASCONSTRAINT** constraint)
{
    *constraint = nullptr;
    auto* c = static_cast<VX_RASCONSTRAINT*>(calloc(1, sizeof(VX_RASCONSTRAINT)));
    if (c == nullptr)
        return VXS_OUT_OF_MEMORY;
    if (get_record<kRasConstraintSize>(port, *c, decode_rasconstraint) != 0) {
        free(c);
        return -1;
    }
    // The limit is checked before the count sizes an allocation. A negative count passes and gives
    // a constraint with a null band_numbers, as no array follows the record then.
    if (c->num_bands > SO_MAX_RASTER_BANDS) {
        free(c);
        return -1;
    }
    if (c->num_bands > 0) {
        c->band_numbers = static_cast<int32_t*>(calloc(static_cast<size_t>(c->num_bands), 4));
        if (c->band_numbers == nullptr) {
            free(c);
            return VXS_OUT_OF_MEMORY;
        }
        if (SO_read_fid_array(port, c->band_numbers, c->num_bands) != 0) {
            free(c->band_numbers);
            free(c);
            return -1;
        }
    }
    *constraint = c;
    return 0;
}

/* ================================================================================================
 * Descriptions
 * ============================================================================================== */

int32_t SO_write_column_def(const SO_PORT* port, int16_t count, const VX_COLUMN_DEF* columns)
{
    return put_counted<kColumnDefSize>(port, count, columns, encode_column_def_52);
}

int32_t SO_read_column_def(const SO_PORT* port, int16_t* count, VX_COLUMN_DEF** columns)
{
    return get_counted<kColumnDefSize>(port, count, columns, decode_column_def_52);
}

int32_t SO_write_column_def_30(const SO_PORT* port, int16_t count, const VX_COLUMN_DEF* columns)
{
    // The 3.0 form uses the shorter image and its own encoder, so row_id_type is not transmitted;
    // the reader sets it to its default.
    return put_counted<kColumnDef30Size>(port, count, columns, encode_column_def);
}

int32_t SO_read_column_def_30(const SO_PORT* port, int16_t* count, VX_COLUMN_DEF** columns)
{
    return get_counted<kColumnDef30Size>(port, count, columns, decode_column_def_30);
}

int32_t SO_write_input_desc(const SO_PORT* port, int16_t count,
                            const VX_INPUT_DESC* descriptions)
{
    return put_counted<kInputDescSize>(port, count, descriptions, encode_input_desc);
}

int32_t SO_read_input_desc(const SO_PORT* port, int16_t* count, VX_INPUT_DESC** descriptions)
{
    return get_counted<kInputDescSize>(port, count, descriptions, decode_input_desc);
}

namespace {

// Sends the column count, then name and ascending word for each column, then the index name and
// the unique word. The parts have varying lengths, so they go field by field and not as one record
// image.
int32_t put_index_def(const SO_PORT* port, const VX_INDEX_DEF& d)
{
    int16_t columns = d.num_columns > 0 ? d.num_columns : 0;
    if (SO_write_short(port, d.num_columns) != 0)
        return -1;
    for (int16_t c = 0; c < columns; ++c)
        if (SO_write_string(port, d.column_names[c]) != 0 ||
            SO_write_long(port, d.ascending[c]) != 0)
            return -1;
    if (SO_write_string(port, d.index_name) != 0)
        return -1;
    return SO_write_long(port, d.unique);
}

int32_t get_index_def(const SO_PORT* port, VX_INDEX_DEF& d)
{
    int16_t columns = 0;
    if (SO_read_short(port, &columns) != 0 || columns < 0)
        return -1;
    // From here on d may own two arrays. A later failure leaves them in place, and
    // SO_read_index_def releases them.
    const int32_t rc = SO_alloc_index_columns(&d, columns);
    if (rc != 0)
        return rc;
    for (int16_t c = 0; c < d.num_columns; ++c)
        if (SO_read_string(port, d.column_names[c], SO_INDEX_COLUMN_SLOT) != 0 ||
            SO_read_long(port, &d.ascending[c]) != 0)
            return -1;
    if (SO_read_string(port, d.index_name, sizeof d.index_name) != 0)
        return -1;
    return SO_read_long(port, &d.unique);
}

}  // namespace

int32_t SO_alloc_index_columns(VX_INDEX_DEF* definition, int16_t count)
{
    // The fields are set without freeing what they held, so the definition must not own arrays
    // already. Clearing them first leaves a state that SO_free_index_defs can handle when count is
    // zero or memory runs out.
    definition->num_columns = 0;
    definition->column_names = nullptr;
    definition->ascending = nullptr;
    if (count <= 0)
        return 0;
    definition->column_names = alloc_string_slots(count, SO_INDEX_COLUMN_SLOT);
    definition->ascending = static_cast<int32_t*>(calloc(static_cast<size_t>(count), 4));
    // Either allocation may have failed, so both pointers are freed, which is harmless for a null
    // one. The caller sees both arrays or neither.
    if (definition->column_names == nullptr || definition->ascending == nullptr) {
        free(definition->column_names);
        free(definition->ascending);
        definition->column_names = nullptr;
        definition->ascending = nullptr;
        return VXS_OUT_OF_MEMORY;
    }
    // The count is set last, so num_columns is above zero only when both arrays exist.
    definition->num_columns = count;
    return 0;
}

void SO_free_index_defs(int16_t count, VX_INDEX_DEF* definitions)
{
    if (definitions == nullptr)
        return;
    // The column names of a definition are one block, so two frees per definition are enough.
    // Definitions that were zeroed and never filled hold null pointers, and freeing those does
    // nothing.
    for (int16_t i = 0; i < count; ++i) {
        free(definitions[i].column_names);
        free(definitions[i].ascending);
    }
    free(definitions);
}

int32_t SO_write_index_def(const SO_PORT* port, int16_t count, const VX_INDEX_DEF* definitions)
{
    if (SO_write_short(port, count) != 0)
        return -1;
    for (int16_t i = 0; i < count; ++i)
        if (put_index_def(port, definitions[i]) != 0)
            return -1;
    return 0;
}

int32_t SO_read_index_def(const SO_PORT* port, int16_t* count, VX_INDEX_DEF** definitions)
{
    *definitions = nullptr;
    if (SO_read_short(port, count) != 0)
        return -1;
    if (*count <= 0)
        return 0;
    auto* array = static_cast<VX_INDEX_DEF*>(calloc(static_cast<size_t>(*count),
                                                    sizeof(VX_INDEX_DEF)));
    if (array == nullptr)
        return VXS_OUT_OF_MEMORY;
    for (int16_t i = 0; i < *count; ++i) {
        int32_t rc = get_index_def(port, array[i]);
        if (rc != 0) {
            // Passes i + 1 so that the failing definition is included, as it may already own its
            // column arrays.
            SO_free_index_defs(static_cast<int16_t>(i + 1), array);
            return rc;
        }
    }
    *definitions = array;
    return 0;
}

namespace {

constexpr size_t kConstructTableSlot = 194;
constexpr size_t kQueryColumnSlot = 259;
// These slot widths include the NUL: table names may have 193 characters, query columns 258 and
// hints 1023.
constexpr size_t kQueryHintSlot = 1024;

void free_construct_parts(VX_SQL_CONSTRUCT& c)
{
    // The table names and their pointers are one block, so no loop is needed. The construct itself
    // isn't freed, because it may lie inside the caller's memory.
    free(c.tables);
    free(c.where);
    c.tables = nullptr;
    c.where = nullptr;
}

/* Length of an optional clause on the wire and its bytes, as the where clause travels. */
int32_t put_clause(const SO_PORT* port, const char* text)
{
    return put_text_value(port, text);
}

}  // namespace

int32_t SO_write_construct(const SO_PORT* port, const VX_SQL_CONSTRUCT* construct)
{
    // A null construct is sent as one with no tables and no clause, which is 8 bytes: a table
    // count of 0 and a text length of 0. The reader can't tell it from an empty construct.
    static const VX_SQL_CONSTRUCT empty = {0, nullptr, nullptr};
    const VX_SQL_CONSTRUCT& c = construct != nullptr ? *construct : empty;
    int32_t tables = c.num_tables > 0 ? c.num_tables : 0;
    if (SO_write_long(port, c.num_tables) != 0 || put_strings(port, tables, c.tables) != 0)
        return -1;
    return put_clause(port, c.where);
}

int32_t SO_read_construct(const SO_PORT* port, VX_SQL_CONSTRUCT* construct)
{
    VX_SQL_CONSTRUCT& c = *construct;
    // Both pointers are nulled before the first read, so the clean-up below never frees an
    // indeterminate value. Earlier contents of the construct are dropped without being freed.
    c.tables = nullptr;
    c.where = nullptr;
    if (SO_read_long(port, &c.num_tables) != 0)
        return -1;
    int32_t rc = get_string_slots(port, c.num_tables, kConstructTableSlot,
                                  SO_MAX_CONSTRUCT_TABLES, &c.tables);
    if (rc == 0)
        rc = get_text_value(port, &c.where, SO_MAX_TEXT_LENGTH, VX_OUT_OF_SVMEM);
    if (rc != 0) {
        free_construct_parts(c);
        // The table names report lack of memory with one code and the where clause with another.
        // The caller gets VX_OUT_OF_SVMEM for both.
        return rc == VXS_OUT_OF_MEMORY ? VX_OUT_OF_SVMEM : rc;
    }
    return 0;
}

int32_t SO_write_query_info(const SO_PORT* port, const VX_QUERYINFO* query_info)
{
    // A null query is sent as an all-zero record. With no names and no clauses that makes eight
    // 4-byte words, 32 bytes in all, and the reader builds a query with an empty construct from
    // it.
    static const VX_QUERYINFO empty = {};
    const VX_QUERYINFO& q = query_info != nullptr ? *query_info : empty;
    int32_t columns = q.num_columns > 0 ? q.num_columns : 0;
    int32_t hints = q.num_hints > 0 ? q.num_hints : 0;
    // The order of these calls is the wire order that get_query_parts follows, and || stops at the
    // first failure. Each count goes directly before its strings.
    if (SO_write_long(port, q.num_columns) != 0 || put_strings(port, columns, q.columns) != 0 ||
        SO_write_construct(port, q.construct) != 0 || SO_write_long(port, q.query_type) != 0 ||
        put_clause(port, q.by_clause) != 0 || SO_write_long(port, q.num_hints) != 0 ||
        put_strings(port, hints, q.hints) != 0 || put_clause(port, q.logfile) != 0)
        return -1;
    return SO_write_long(port, q.entity_type);
}

namespace {

void free_query_parts(VX_QUERYINFO& q)
{
    free(q.columns);
    // The parts of the construct must be freed while the construct still exists, so this comes
    // before the free of the construct itself.
    if (q.construct != nullptr)
        free_construct_parts(*q.construct);
    free(q.construct);
    free(q.by_clause);
    free(q.hints);
    free(q.logfile);
    q.columns = nullptr;
    q.construct = nullptr;
    q.by_clause = nullptr;
    q.hints = nullptr;
    q.logfile = nullptr;
}

// Reads the parts in wire order and stops at the first failure. Whatever was allocated by then
// stays in q, and SO_read_query_info frees it.
int32_t get_query_parts(const SO_PORT* port, VX_QUERYINFO& q)
{
    if (SO_read_long(port, &q.num_columns) != 0)
        return -1;
    int32_t rc = get_string_slots(port, q.num_columns, kQueryColumnSlot, SO_MAX_QUERY_NAMES,
                                  &q.columns);
    if (rc != 0)
        return rc;
    q.construct = static_cast<VX_SQL_CONSTRUCT*>(calloc(1, sizeof(VX_SQL_CONSTRUCT)));
    if (q.construct == nullptr)
        return -1;
    // A failing construct read frees its own parts and nulls them. The construct block stays in
    // q.construct and is released with the rest of the query.
    if ((rc = SO_read_construct(port, q.construct)) != 0)
        return rc;
    if (SO_read_long(port, &q.query_type) != 0)
        return -1;
    if ((rc = get_text_value(port, &q.by_clause, SO_MAX_TEXT_LENGTH, VX_OUT_OF_SVMEM)) != 0)
        return rc;
    if (SO_read_long(port, &q.num_hints) != 0)
        return -1;
    rc = get_string_slots(port, q.num_hints, kQueryHintSlot, SO_MAX_QUERY_NAMES, &q.hints);
    if (rc != 0)
        return rc;
    if ((rc = get_text_value(port, &q.logfile, SO_MAX_TEXT_LENGTH, VX_OUT_OF_SVMEM)) != 0)
        return rc;
    return SO_read_long(port, &q.entity_type);
}

}  // namespace

// Releases what SO_read_query_info allocated and nulls the pointers, so a second call does no
// harm. The record itself stays with the caller.
void SO_free_query_info(VX_QUERYINFO* query_info)
{
    if (query_info != nullptr)
        free_query_parts(*query_info);
}

int32_t SO_read_query_info(const SO_PORT* port, VX_QUERYINFO* query_info)
{
    if (query_info == nullptr)
        return VX_QUERYINFO_NOT_INIT;
    VX_QUERYINFO& q = *query_info;
    // All owned pointers start as null, since a failure can come before any of them is set and
    // free_query_parts then runs over all of them. A query that still owns parts must go through
    // SO_free_query_info before it is read into again.
    q.columns = nullptr;
    q.construct = nullptr;
    q.by_clause = nullptr;
    q.hints = nullptr;
    q.logfile = nullptr;
    int32_t rc = get_query_parts(port, q);
    if (rc != 0)
        free_query_parts(q);
    return rc;
}

/* ================================================================================================
 * Geometry: coordinate references, shapes and the records that hold them
 *
 *    COORDREF        128: active 0 (kept by receivers), coordsys_id 4, 13 doubles 8..104 in
 *                         record order (xy, z, m groups), ptr coordsys 112 (kept), ptr
 *                         description 116, srid 120, pad 124; then the description text
 *                    3.0: the first 120 bytes
 *    FEATURE_STRUCT   96: active 0 (kept), calc_flags 4, fid 8, numofpts 12, entity 16, pad 18,
 *                         envelope 20, eminz 36, emaxz 40, min_measure 44, max_measure 48,
 *                         pad 52, area 56, len 64, ptr points 72, ptr z 76, ptr measures 80,
 *                         allocated 84 and spare 88 (not interpreted; kept), ptr coordref 92
 *    LAYER           456: tag 0 (kept), layer_id 4, envelope 8, description 40, gsize1..3 104,
 *                         eflags 128, database 132, owner 164, table 196, spatial_column 356,
 *                         cdate 388, privileges 392, layer_config 396, optimal_array_size 428,
 *                         stats_date 432, minimum_id 436, ptr coordref 440 (kept),
 *                         layer_mask 444, base_layer_id 448, pad 452
 *                    3.0: the first 448 bytes
 *    VX_SPATIALREF   336: tag 0 (kept), srid 4, description 8, auth_name 72, auth_srid 328,
 *                         ptr coordref 332 (kept)
 *    VX_RASCOLINFO   384: tag 0 (kept), id 4, description 8, database 72, owner 104, table 136,
 *                         raster_column 296, cdate 328, privileges 332, config_keyword 336,
 *                         minimum_id 368, base id 372, mask 376, ptr coordref 380 (the sign
 *                         that a reference follows)
 *    compressed feature: fid, numofpts and entity with its pad (the 12 bytes at 8 of the shape
 *                         record), int32 L (the buffer's L + 8), the L bytes, and when the
 *                         buffer's feature flags (byte 5) have the annotation bit, the
 *                         annotation text as a string
 *    VX_FILTER       512: table 0, column 226, pad 258, filter_type 260, ptr shape or row id
 *                         264, id_table 268, pad 494, method 496, truth 500, ptr pattern 504,
 *                         ptr compiled pattern 508
 *                    3.0: the first 504 bytes
 * ============================================================================================== */

namespace {

constexpr size_t kCoordrefSize = 128;
// Ends before srid, which sits at 120. The 3.0 form is the current image cut off at the end, not a
// different layout.
constexpr size_t kCoordref30Size = 120;
constexpr size_t kFeatureSize = 96;
constexpr size_t kLayerSize = 456;
// Ends before base_layer_id at 448. layer_mask at 444 is still inside the 3.0 image.
constexpr size_t kLayer30Size = 448;
constexpr size_t kSpatialrefSize = 336;
constexpr size_t kRasterColumnSize = 384;
constexpr size_t kFilterSize = 512;
// Ends before the two pattern marks at 504 and 508.
constexpr size_t kFilter30Size = 504;
constexpr size_t kPatternSlot = 256;

/* The geometry library's results as result codes. */
int32_t geometry_result(int32_t code)
{
    return VXS_map_shape_error_to_zyl(code);
}

/* ---- coordinate references ----------------------------------------------------------------- */

void encode_coordref(const COORDREF& c, uint8_t* img)
{
    // Covers the part up to 120 that both forms share; put_coordref adds srid behind it. The
    // thirteen doubles run from 8 to 104 in the order of the list, and decode_coordref must keep
    // the same order.
    put_i32(img, 0, c.active);
    put_i32(img, 4, c.coordsys_id);
    const double values[] = {c.falsex, c.falsey, c.xyunits, c.xycround, c.xyhalfsu,
                             c.falsez, c.zunits, c.zcround, c.zhalfsu,  c.falsem,
                             c.munits, c.mcround, c.mhalfsu};
    for (size_t i = 0; i < std::size(values); ++i)
        put_f64(img, 8 + 8 * i, values[i]);
    put_ptr(img, 112, c.coordsys);
    put_ptr(img, 116, c.description);
}

void decode_coordref(const uint8_t* img, COORDREF& c)
{
    // active, coordsys and description aren't taken from the image. They describe the receiver's
    // own object, and overwriting them would lose its resources.
    c.coordsys_id = get_i32(img, 4);
    double* values[] = {&c.falsex, &c.falsey, &c.xyunits, &c.xycround, &c.xyhalfsu,
                        &c.falsez, &c.zunits, &c.zcround, &c.zhalfsu,  &c.falsem,
                        &c.munits, &c.mcround, &c.mhalfsu};
    for (size_t i = 0; i < std::size(values); ++i)
        *values[i] = get_f64(img, 8 + 8 * i);
}

// Always builds the complete image and sends only the first 120 bytes for a 3.0 peer, which cuts
// off srid. The description follows as a separate string in both forms, with length 0 when there
// is none.
int32_t put_coordref(const SO_PORT* port, const COORDREF* c, bool older)
{
    uint8_t img[kCoordrefSize] = {};
    encode_coordref(*c, img);
    put_i32(img, 120, c->srid);
    if (put(port, img, older ? kCoordref30Size : kCoordrefSize) != 0)
        return -1;
    return SO_write_dynamic_string(port, c->description);
}

/* The text goes into a buffer of QM_DESCRIPTION_MAX + 1 bytes, the room the geometry library
   expects of every description buffer it later writes into. */
int32_t get_description(const SO_PORT* port, COORDREF& c)
{
    // The old text is released before anything is read, and the pointer is nulled. Any failure
    // after this leaves a reference without a description, not one with a stale text.
    free(c.description);
    c.description = nullptr;
    int32_t length = 0;
    if (SO_read_long(port, &length) != 0)
        return -1;
    // The length counts the NUL, so the longest accepted text just fills the buffer of
    // QM_DESCRIPTION_MAX + 1 bytes allocated below.
    if (length < 0 || length > QM_DESCRIPTION_MAX + 1)
        return -1;
    if (length == 0)
        return 0;
    char* text = static_cast<char*>(calloc(QM_DESCRIPTION_MAX + 1, 1));
    if (text == nullptr)
        return VXS_OUT_OF_MEMORY;
    if (get(port, text, length) != 0) {
        free(text);
        return -1;
    }
    text[length - 1] = '\0';
    c.description = text;
    return 0;
}

int32_t get_coordref(const SO_PORT* port, COORDREF* c, bool older)
{
    uint8_t img[kCoordrefSize];
    if (get(port, img, older ? kCoordref30Size : kCoordrefSize) != 0)
        return -1;
    decode_coordref(img, *c);
    // The 3.0 form leaves the last 8 bytes of the image unread, so srid must not be taken from
    // them and is set to 0.
    c->srid = older ? 0 : get_i32(img, 120);
    return get_description(port, *c);
}

/* A record's coordinate-reference object, made when the record has none. */
int32_t own_coordref(COORDREF** slot)
{
    if (*slot != nullptr)
        return 0;
    return geometry_result(QmCoordRefCreate(slot));
}

/* The reference of a record read into its object, made when the record has none; a failing read
   frees an object it made, so the record hands nothing out. */
int32_t get_owned_coordref(const SO_PORT* port, COORDREF** slot, bool older)
{
    // Whether the record came without a reference must be noted before own_coordref fills the
    // slot. A reference that the receiver brought along survives a failure, though its values may
    // already have been changed.
    const bool made = *slot == nullptr;
    int32_t rc = own_coordref(slot);
    if (rc == 0)
        rc = get_coordref(port, *slot, older);
    if (rc != 0 && made) {
        QmCoordRefFree(*slot);
        *slot = nullptr;
    }
    return rc;
}

/* ---- shapes -------------------------------------------------------------------------------- */

void encode_feature(const FEATURE_STRUCT& s, uint8_t* img)
{
    // The marks at 76 and 80 tell SO_readf which arrays follow the record. The pads at 18 and 52
    // are left to the zeroed image; the second one keeps area on an 8-byte offset.
    put_i32(img, 0, s.active);
    put_i32(img, 4, s.calc_flags);
    put_i32(img, 8, s.fid);
    put_i32(img, 12, s.numofpts);
    put_i16(img, 16, s.entity);
    put_i32(img, 20, s.envelope.minx);
    put_i32(img, 24, s.envelope.miny);
    put_i32(img, 28, s.envelope.maxx);
    put_i32(img, 32, s.envelope.maxy);
    put_i32(img, 36, s.eminz);
    put_i32(img, 40, s.emaxz);
    put_i32(img, 44, s.min_measure);
    put_i32(img, 48, s.max_measure);
    put_f64(img, 56, s.area);
    put_f64(img, 64, s.len);
    put_ptr(img, 72, s.points);
    put_ptr(img, 76, s.z);
    put_ptr(img, 80, s.measures);
    put_i32(img, 84, s.allocated);
    put_i16(img, 88, s.spare);
    put_ptr(img, 92, s.coordref);
}

void decode_feature(const uint8_t* img, FEATURE_STRUCT& s)
{
    // The array pointers, allocated, spare and coordref of the receiver are left alone.
    // get_into_arrays depends on this, because it compares the peer's point count with the
    // receiver's own allocated.
    s.calc_flags = get_i32(img, 4);
    s.fid = get_i32(img, 8);
    s.numofpts = get_i32(img, 12);
    s.entity = get_i16(img, 16);
    s.envelope.minx = get_i32(img, 20);
    s.envelope.miny = get_i32(img, 24);
    s.envelope.maxx = get_i32(img, 28);
    s.envelope.maxy = get_i32(img, 32);
    s.eminz = get_i32(img, 36);
    s.emaxz = get_i32(img, 40);
    s.min_measure = get_i32(img, 44);
    s.max_measure = get_i32(img, 48);
    s.area = get_f64(img, 56);
    s.len = get_f64(img, 64);
}

/* ---- compressed features ------------------------------------------------------------------ */

constexpr int32_t kFeatureFlagsByte = 5;
constexpr uint8_t kFeatureFlagAnno = 4;

bool buffer_has_anno(const uint8_t* buffer, int32_t length)
{
    // The length is tested first, since a buffer of 5 bytes or fewer has no byte at index 5.
    return length > kFeatureFlagsByte && (buffer[kFeatureFlagsByte] & kFeatureFlagAnno) != 0;
}

int32_t report_write_failure(const char* step)
{
    // errno is printed as it stands, so no other call may come between the failed write and this
    // one. step names the part of the shape that was being sent.
    fprintf(stderr, "%s: errno = %d\n", step, errno);
    return -1;
}

/* Reads n bytes and drops them, without allocating on a byte stream; a hand-over transport must
   take the piece in one read, so there it needs scratch memory of the piece's size. */
int32_t drop_piece(const SO_PORT* port, int32_t n)
{
    if (port->byte_stream) {
        uint8_t scratch[4096];
        for (int32_t left = n; left > 0;) {
            int32_t take = std::min<int32_t>(left, sizeof scratch);
            if (get(port, scratch, take) != 0)
                return -1;
            left -= take;
        }
        return 0;
    }
    void* scratch = malloc(static_cast<size_t>(n));
    if (scratch == nullptr)
        return VXS_OUT_OF_MEMORY;
    int32_t rc = get(port, scratch, n);
    free(scratch);
    return rc;
}

/* Z values or measures: into the receiver's array, dropped, or the receiver's array zeroed. */
int32_t get_values(const SO_PORT* port, bool sent, int32_t* array, int32_t n)
{
    // Values that were sent must be taken from the port even when the receiver has no array for
    // them. Otherwise the next read would start in the middle of them.
    if (sent && array != nullptr)
        return get(port, array, n * 4);
    if (sent)
        return drop_piece(port, n * 4);
    if (array != nullptr)
        memset(array, 0, static_cast<size_t>(n) * 4);
    return 0;
}

void free_new_arrays(FEATURE_STRUCT& s)
{
    // allocated isn't reset here. A caller that goes on using the shape has to set it to 0 itself,
    // as get_new_arrays does.
    free(s.points);
    free(s.z);
    free(s.measures);
    s.points = nullptr;
    s.z = nullptr;
    s.measures = nullptr;
}

int32_t get_new_arrays(const SO_PORT* port, FEATURE_STRUCT& s, bool has_z, bool has_m)
{
    int32_t n = s.numofpts;
    // The point count comes from the peer and is bounded before it sizes three allocations.
    if (n > SO_MAX_SHAPE_POINTS)
        return -1;
    // The new pointers replace the old ones without freeing them, so in allocate mode the shape
    // must not own arrays. z and measures stay null when the peer sent none.
    s.points = static_cast<POINT*>(malloc(static_cast<size_t>(n) * sizeof(POINT)));
    s.z = has_z ? static_cast<int32_t*>(malloc(static_cast<size_t>(n) * 4)) : nullptr;
    s.measures = has_m ? static_cast<int32_t*>(malloc(static_cast<size_t>(n) * 4)) : nullptr;
    // Records the capacity of the new arrays, so a later read without allocation can check its
    // point count against it.
    s.allocated = n;
    int32_t rc = 0;
    // All allocations are checked before the first byte of points is read. A lack of memory
    // therefore leaves the point data on the port.
    if (s.points == nullptr || (has_z && s.z == nullptr) || (has_m && s.measures == nullptr))
        rc = VXS_OUT_OF_MEMORY;
    else if (get(port, s.points, n * 8) != 0 || get_values(port, has_z, s.z, n) != 0 ||
             get_values(port, has_m, s.measures, n) != 0)
        rc = -1;
    if (rc != 0) {
        free_new_arrays(s);
        s.allocated = 0;
    }
    return rc;
}

int32_t get_into_arrays(const SO_PORT* port, FEATURE_STRUCT& s, bool has_z, bool has_m)
{
    int32_t n = s.numofpts;
    if (n > s.allocated || s.points == nullptr)
        return -1; /* the receiver's arrays have no room for the peer's points */
    // Points, z values and measures come as separate pieces in this order, 8 bytes per point and
    // then 4 per value. The arrays are the receiver's, so nothing is freed on a failure.
    if (get(port, s.points, n * 8) != 0)
        return -1;
    int32_t rc = get_values(port, has_z, s.z, n);
    return rc != 0 ? rc : get_values(port, has_m, s.measures, n);
}

/* ---- records with a coordinate reference --------------------------------------------------- */

void encode_layer(const LAYER& l, uint8_t* img)
{
    // The tag is sent although decode_layer ignores it. The mark at 440 is ignored as well,
    // because a reference follows each layer anyway.
    put_text(img, 0, l.tag, sizeof l.tag);
    put_i32(img, 4, l.layer_id);
    put_envelope(img, 8, l.envelope);
    put_text(img, 40, l.description, sizeof l.description);
    put_f64(img, 104, l.gsize1);
    put_f64(img, 112, l.gsize2);
    put_f64(img, 120, l.gsize3);
    put_u32(img, 128, l.eflags);
    put_text(img, 132, l.database_name, sizeof l.database_name);
    put_text(img, 164, l.owner, sizeof l.owner);
    put_text(img, 196, l.table_name, sizeof l.table_name);
    put_text(img, 356, l.spatial_column, sizeof l.spatial_column);
    put_i32(img, 388, l.cdate);
    put_i32(img, 392, l.privileges);
    put_text(img, 396, l.layer_config, sizeof l.layer_config);
    put_i32(img, 428, l.optimal_array_size);
    put_i32(img, 432, l.stats_date);
    put_i32(img, 436, l.minimum_id);
    put_ptr(img, 440, l.coordref);
    put_i32(img, 444, l.layer_mask);
    put_i32(img, 448, l.base_layer_id);
}

/* The receiver keeps its tag and its coordinate reference. */
void decode_layer(const uint8_t* img, LAYER& l, bool older)
{
    l.layer_id = get_i32(img, 4);
    get_envelope(img, 8, l.envelope);
    get_text(img, 40, l.description, sizeof l.description);
    l.gsize1 = get_f64(img, 104);
    l.gsize2 = get_f64(img, 112);
    l.gsize3 = get_f64(img, 120);
    l.eflags = get_u32(img, 128);
    get_text(img, 132, l.database_name, sizeof l.database_name);
    get_text(img, 164, l.owner, sizeof l.owner);
    get_text(img, 196, l.table_name, sizeof l.table_name);
    get_text(img, 356, l.spatial_column, sizeof l.spatial_column);
    l.cdate = get_i32(img, 388);
    l.privileges = get_i32(img, 392);
    get_text(img, 396, l.layer_config, sizeof l.layer_config);
    l.optimal_array_size = get_i32(img, 428);
    l.stats_date = get_i32(img, 432);
    l.minimum_id = get_i32(img, 436);
    // Both fields are set to 0 for a 3.0 peer. base_layer_id lies outside the shorter image, and
    // reading it would take bytes that never arrived.
    l.layer_mask = older ? 0 : get_i32(img, 444);
    l.base_layer_id = older ? 0 : get_i32(img, 448);
}

int32_t put_layer(const SO_PORT* port, const LAYER& l, bool older)
{
    if (l.coordref == nullptr)
        return -1; /* nothing sent: a layer always travels with its coordinate reference */
    uint8_t img[kLayerSize] = {};
    encode_layer(l, img);
    if (put(port, img, older ? kLayer30Size : kLayerSize) != 0)
        return -1;
    return put_coordref(port, l.coordref, older);
}

// Reads the record and then its reference. A reference the layer already has is reused, so its
// address stays valid for others that hold it; otherwise a new one is made and belongs to the
// layer.
int32_t get_layer(const SO_PORT* port, LAYER& l, bool older)
{
    uint8_t img[kLayerSize];
    if (get(port, img, older ? kLayer30Size : kLayerSize) != 0)
        return -1;
    decode_layer(img, l, older);
    return get_owned_coordref(port, &l.coordref, older);
}

void encode_spatialref(const VX_SPATIALREF& r, uint8_t* img)
{
    put_text(img, 0, r.tag, sizeof r.tag);
    put_i32(img, 4, r.srid);
    put_text(img, 8, r.description, sizeof r.description);
    put_text(img, 72, r.auth_name, sizeof r.auth_name);
    put_i32(img, 328, r.auth_srid);
    put_ptr(img, 332, r.coordref);
}

void decode_spatialref(const uint8_t* img, VX_SPATIALREF& r)
{
    r.srid = get_i32(img, 4);
    get_text(img, 8, r.description, sizeof r.description);
    get_text(img, 72, r.auth_name, sizeof r.auth_name);
    r.auth_srid = get_i32(img, 328);
}

int32_t put_spatialref(const SO_PORT* port, const VX_SPATIALREF& r)
{
    // Refused before the first byte is sent, because get_spatialref always reads a reference after
    // the record.
    if (r.coordref == nullptr)
        return -1;
    uint8_t img[kSpatialrefSize] = {};
    encode_spatialref(r, img);
    if (put(port, img, kSpatialrefSize) != 0)
        return -1;
    return put_coordref(port, r.coordref, false);
}

int32_t get_spatialref(const SO_PORT* port, VX_SPATIALREF& r)
{
    uint8_t img[kSpatialrefSize];
    if (get(port, img, kSpatialrefSize) != 0)
        return -1;
    decode_spatialref(img, r);
    return get_owned_coordref(port, &r.coordref, false);
}

void encode_rastercolumn(const VX_RASCOLINFO& c, uint8_t* img)
{
    put_text(img, 0, c.tag, sizeof c.tag);
    put_i32(img, 4, c.rastercolumn_id);
    put_text(img, 8, c.description, sizeof c.description);
    put_text(img, 72, c.database_name, sizeof c.database_name);
    put_text(img, 104, c.owner, sizeof c.owner);
    put_text(img, 136, c.table_name, sizeof c.table_name);
    put_text(img, 296, c.raster_column, sizeof c.raster_column);
    put_i32(img, 328, c.cdate);
    put_i32(img, 332, c.privileges);
    put_text(img, 336, c.config_keyword, sizeof c.config_keyword);
    put_i32(img, 368, c.minimum_id);
    put_i32(img, 372, c.base_rastercolumn_id);
    put_i32(img, 376, c.rastercolumn_mask);
    put_ptr(img, 380, c.coordref);
}

void decode_rastercolumn(const uint8_t* img, VX_RASCOLINFO& c)
{
    c.rastercolumn_id = get_i32(img, 4);
    get_text(img, 8, c.description, sizeof c.description);
    get_text(img, 72, c.database_name, sizeof c.database_name);
    get_text(img, 104, c.owner, sizeof c.owner);
    get_text(img, 136, c.table_name, sizeof c.table_name);
    get_text(img, 296, c.raster_column, sizeof c.raster_column);
    c.cdate = get_i32(img, 328);
    c.privileges = get_i32(img, 332);
    get_text(img, 336, c.config_keyword, sizeof c.config_keyword);
    c.minimum_id = get_i32(img, 368);
    c.base_rastercolumn_id = get_i32(img, 372);
    c.rastercolumn_mask = get_i32(img, 376);
}

int32_t put_rastercolumn(const SO_PORT* port, const VX_RASCOLINFO& c)
{
    uint8_t img[kRasterColumnSize] = {};
    encode_rastercolumn(c, img);
    if (put(port, img, kRasterColumnSize) != 0)
        return -1;
    // The reference is optional here, unlike for layers and spatial references. The mark at 380
    // tells the reader whether one follows, so it must agree with this test.
    return c.coordref != nullptr ? put_coordref(port, c.coordref, false) : 0;
}

int32_t get_rastercolumn(const SO_PORT* port, VX_RASCOLINFO& c)
{
    uint8_t img[kRasterColumnSize];
    if (get(port, img, kRasterColumnSize) != 0)
        return -1;
    decode_rastercolumn(img, c);
    // The peer's raster column has no reference, so the receiver's own is freed and nulled to
    // match. Without this, an old reference would pass for the new column's.
    if (get_u32(img, 380) == 0) {
        QmCoordRefFree(c.coordref);
        c.coordref = nullptr;
        return 0;
    }
    return get_owned_coordref(port, &c.coordref, false);
}

/* List of records, each followed by its dependents: the count, then record by record. */
template <typename Rec, typename Put>
int32_t put_dependent_list(const SO_PORT* port, const Rec* records, int32_t count, Put put_one)
{
    // Each record is followed at once by its reference and text, so the records can't share one
    // piece as put_records would do it.
    if (SO_write_long(port, count) != 0)
        return -1;
    for (int32_t i = 0; i < count; ++i)
        if (put_one(port, records[i]) != 0)
            return -1;
    return 0;
}

template <typename Rec, typename Get>
int32_t get_dependent_list(const SO_PORT* port, Rec* records, int32_t capacity, int32_t* count,
                           Get get_one)
{
    if (get_list_count(port, capacity, count) != 0)
        return -1;
    // Remembers which records came in with a reference of their own, so that a failure takes back
    // only those made here. The extra element avoids a zero-sized request, and nothrow turns lack
    // of memory into a result code instead of an exception.
    std::unique_ptr<bool[]> had(new (std::nothrow) bool[static_cast<size_t>(*count) + 1]);
    if (!had)
        return VXS_OUT_OF_MEMORY;
    for (int32_t i = 0; i < *count; ++i)
        had[i] = records[i].coordref != nullptr;
    for (int32_t i = 0; i < *count; ++i) {
        int32_t rc = get_one(port, records[i]);
        if (rc == 0)
            continue;
        // The loop stops before i, because get_owned_coordref already cleans up after the record
        // that failed.
        for (int32_t j = 0; j < i; ++j) { /* a failing list hands out no reference it made */
            if (!had[j]) {
                QmCoordRefFree(records[j].coordref);
                records[j].coordref = nullptr;
            }
        }
        return rc;
    }
    return 0;
}

/* ---- filters ------------------------------------------------------------------------------- */

void encode_filter(const VX_FILTER& f, uint8_t* img)
{
    put_text(img, 0, f.table, sizeof f.table);
    put_text(img, 226, f.column, sizeof f.column);
    put_i32(img, 260, f.filter_type);
    // The word at 264 has two meanings: for a shape filter a mark that a shape follows, for the
    // other types the row id itself. filter_type must be read first to know which one it is.
    if (f.filter_type == VX_SHAPE_FILTER)
        put_ptr(img, 264, f.filter.shape);
    else
        put_i32(img, 264, f.filter.id);
    put_text(img, 268, f.id_table, sizeof f.id_table);
    put_i32(img, 496, f.method);
    put_i32(img, 500, f.truth);
    put_ptr(img, 504, f.pattern);
    put_ptr(img, 508, f.compiled_pattern);
}

void decode_filter(const uint8_t* img, VX_FILTER& f)
{
    get_text(img, 0, f.table, sizeof f.table);
    get_text(img, 226, f.column, sizeof f.column);
    f.filter_type = get_i32(img, 260);
    // Null until get_filter_shape stores a shape. free_filters relies on this to pass over shape
    // filters whose shape was never read.
    f.filter.shape = nullptr;
    if (f.filter_type != VX_SHAPE_FILTER)
        f.filter.id = get_i32(img, 264);
    get_text(img, 268, f.id_table, sizeof f.id_table);
    f.method = get_i32(img, 496);
    f.truth = get_i32(img, 500);
    f.pattern = nullptr;
    f.compiled_pattern = nullptr;
}

bool has_pattern(const VX_FILTER& f, bool older)
{
    // Both sides decide from the method, not from the mark at 504, whether a pattern string
    // follows the record. A 3.0 peer never gets one, whatever the method.
    return !older && f.method == SM_CBM;
}

int32_t put_filters(const SO_PORT* port, int16_t count, const VX_FILTER* filters, bool older)
{
    for (int16_t i = 0; i < count; ++i)
        if (filters[i].filter_type == VX_SHAPE_FILTER && (filters[i].filter.shape == nullptr ||
                                                          filters[i].filter.shape->coordref ==
                                                              nullptr))
            return -1; /* nothing sent: a shape filter needs its shape and reference */
    if (SO_write_short(port, count) != 0)
        return -1;
    // The first pass sends the records, each directly followed by its pattern when it has one. The
    // shapes wait for the second pass, so the reader knows all filter types before the first shape
    // arrives.
    for (int16_t i = 0; i < count; ++i) {
        uint8_t img[kFilterSize] = {};
        encode_filter(filters[i], img);
        if (put(port, img, older ? kFilter30Size : kFilterSize) != 0)
            return -1;
        if (has_pattern(filters[i], older) && SO_write_string(port, filters[i].pattern) != 0)
            return -1;
    }
    for (int16_t i = 0; i < count; ++i) {
        const FEATURE_STRUCT* shape = filters[i].filter.shape;
        if (filters[i].filter_type != VX_SHAPE_FILTER)
            continue;
        // SO_writef sends the shape without its coordinate reference, so the reference goes right
        // behind it, in the form the peer understands.
        if (SO_writef(port, shape) != 0 || put_coordref(port, shape->coordref, older) != 0)
            return -1;
    }
    return 0;
}

void free_filters(int16_t count, VX_FILTER* filters)
{
    for (int16_t i = 0; i < count; ++i) {
        if (filters[i].filter_type != VX_SHAPE_FILTER || filters[i].filter.shape == nullptr)
            continue;
        FEATURE_STRUCT* shape = filters[i].filter.shape;
        // A finished shape is live and is freed by the geometry library. One whose read failed
        // halfway isn't live yet, so its arrays, its reference and its record are freed one by
        // one.
        if (QmsShapeIsActive(shape))
            QmShapeFree(shape);
        else {
            free_new_arrays(*shape);
            QmCoordRefFree(shape->coordref);
            free(shape);
        }
    }
    // The patterns lie in the same block as the filters and go with it.
    free(filters);
}

/* A shape filter's shape: a zeroed record read in allocate mode, a new reference read into it,
   then made live so that its owner frees it with QmShapeFree. */
int32_t get_filter_shape(const SO_PORT* port, VX_FILTER& f, bool older)
{
    auto* shape = static_cast<FEATURE_STRUCT*>(calloc(1, sizeof(FEATURE_STRUCT)));
    if (shape == nullptr)
        return VXS_OUT_OF_MEMORY;
    // The shape is attached to the filter before anything is read into it, so free_filters finds
    // and releases it when a later step fails.
    f.filter.shape = shape;
    // Allocate mode fits the zeroed record, which has no arrays yet. Each step below runs only
    // when those before it succeeded, and the shape is made live last, once its arrays and
    // reference are complete.
    int32_t rc = SO_readf(port, shape, 1);
    if (rc == 0)
        rc = own_coordref(&shape->coordref);
    if (rc == 0)
        rc = get_coordref(port, shape->coordref, older);
    if (rc == 0)
        rc = geometry_result(QmsShapeSetActive(shape));
    return rc;
}

int32_t get_filters(const SO_PORT* port, int16_t count, VX_FILTER* filters, bool older)
{
    // The pattern slots start right behind the last filter in the block made by read_filter_array.
    // Slot i is at 256 * i, so the second filter's pattern begins 256 bytes in. The slots of
    // filters without a pattern stay unused.
    auto* slots = reinterpret_cast<char*>(filters + count);
    for (int16_t i = 0; i < count; ++i) {
        uint8_t img[kFilterSize];
        if (get(port, img, older ? kFilter30Size : kFilterSize) != 0)
            return -1;
        decode_filter(img, filters[i]);
        if (has_pattern(filters[i], older)) {
            filters[i].pattern = slots + kPatternSlot * i;
            if (SO_read_string(port, filters[i].pattern, kPatternSlot) != 0)
                return -1;
        }
    }
    for (int16_t i = 0; i < count; ++i) {
        if (filters[i].filter_type != VX_SHAPE_FILTER)
            continue;
        int32_t rc = get_filter_shape(port, filters[i], older);
        if (rc != 0)
            return rc;
    }
    return 0;
}

int32_t read_filter_array(const SO_PORT* port, int16_t* count, VX_FILTER** filters, bool older)
{
    *filters = nullptr;
    if (SO_read_short(port, count) != 0)
        return -1;
    if (*count <= 0)
        return 0;
    size_t n = static_cast<size_t>(*count);
    // One block holds n filters and n pattern slots. It is zeroed, so filters not reached before a
    // failure have a null shape and are passed over by free_filters.
    auto* block = static_cast<VX_FILTER*>(calloc(1, n * (sizeof(VX_FILTER) + kPatternSlot)));
    if (block == nullptr)
        return VXS_OUT_OF_MEMORY;
    int32_t rc = get_filters(port, *count, block, older);
    if (rc != 0) {
        free_filters(*count, block);
        return rc;
    }
    *filters = block;
    return 0;
}

}  // namespace

int32_t SO_write_coordref(const SO_PORT* port, const COORDREF* coordref)
{
    return put_coordref(port, coordref, false);
}

int32_t SO_read_coordref(const SO_PORT* port, COORDREF* coordref)
{
    return get_coordref(port, coordref, false);
}

int32_t SO_write_coordref_30(const SO_PORT* port, const COORDREF* coordref)
{
    return put_coordref(port, coordref, true);
}

int32_t SO_read_coordref_30(const SO_PORT* port, COORDREF* coordref)
{
    return get_coordref(port, coordref, true);
}

int32_t SO_writef(const SO_PORT* port, const FEATURE_STRUCT* shape)
{
    // Sends the record, then the points, z values and measures, each array as one piece, and
    // leaves out arrays that are null. The reference isn't sent; a caller that needs it sends it
    // separately, as put_filters does.
    int32_t n = shape->numofpts;
    if (n < 0 || n > SO_MAX_SHAPE_POINTS || (n > 0 && shape->points == nullptr))
        return -1; /* nothing sent: the record does not hold the points it counts */
    uint8_t img[kFeatureSize] = {};
    encode_feature(*shape, img);
    if (put(port, img, kFeatureSize) != 0)
        return report_write_failure("WRITE FEAT");
    // A shape without points ends with its record, even when its z or measure marks are set.
    // SO_readf stops at the same place.
    if (n == 0)
        return 0;
    if (put(port, shape->points, n * 8) != 0)
        return report_write_failure("WRITE XY PTS");
    if (shape->z != nullptr && put(port, shape->z, n * 4) != 0)
        return report_write_failure("WRITE Z PTS");
    if (shape->measures != nullptr && put(port, shape->measures, n * 4) != 0)
        return report_write_failure("WRITE M VALS");
    return 0;
}

int32_t SO_readf(const SO_PORT* port, FEATURE_STRUCT* shape, int32_t allocate)
{
    uint8_t img[kFeatureSize];
    if (get(port, img, kFeatureSize) != 0)
        return -1;
    // The shape's numbers are overwritten before the point count is judged. After a failure it can
    // therefore hold the peer's counts together with the receiver's old arrays.
    decode_feature(img, *shape);
    if (shape->numofpts < 0)
        return -1;
    if (shape->numofpts == 0)
        return 0;
    // The marks come from the raw image, since decode_feature doesn't hand them on. Any value
    // other than 0 counts as present.
    bool has_z = get_u32(img, 76) != 0;
    bool has_m = get_u32(img, 80) != 0;
    return allocate ? get_new_arrays(port, *shape, has_z, has_m)
                    : get_into_arrays(port, *shape, has_z, has_m);
}

int32_t SO_write_compressed_feature(const SO_PORT* port, const FEATURE_STRUCT* shape)
{
    int32_t length = VXS_get_compressed_buffer_size(shape);
    if (length < 0 || length > shape->data_capacity)
        return -1; /* nothing sent: the buffer's own length is malformed */
    // The 12 bytes are fid, numofpts, and the 16-bit entity with a 2-byte pad that the initialiser
    // keeps at zero.
    uint8_t img[12] = {};
    put_i32(img, 0, shape->fid);
    put_i32(img, 4, shape->numofpts);
    put_i16(img, 8, shape->entity);
    if (put(port, img, 12) != 0 || SO_write_long(port, length) != 0)
        return report_write_failure("WRITE COMPRESSED FEATURE BUFFER SIZE");
    if (put(port, shape->data, length) != 0)
        return report_write_failure("WRITE COMPRESSED FEATURE BUFFER");
    if (!buffer_has_anno(shape->data, length))
        return 0;
    // The flag in the buffer promises a text to the reader. Without an annotation record an empty
    // string is sent, so that the reader still finds its length word.
    return SO_write_string(port, shape->anno != nullptr ? shape->anno->text : "");
}

int32_t SO_read_compressed_feature(const SO_PORT* port, FEATURE_STRUCT* shape)
{
    uint8_t img[12];
    int32_t length = 0;
    if (get(port, img, 12) != 0 || SO_read_long(port, &length) != 0)
        return -1;
    shape->fid = get_i32(img, 0);
    shape->numofpts = get_i32(img, 4);
    shape->entity = get_i16(img, 8);
    if (length < 0 || length > SO_MAX_COMPRESSED_FEATURE)
        return -1;
    // The buffer only ever grows, so a shape read again and again soon stops allocating. A shape
    // without a buffer is covered as well, as realloc of null allocates.
    if (length > 0 && (length > shape->data_capacity || shape->data == nullptr)) {
        void* grown = realloc(shape->data, static_cast<size_t>(length));
        // realloc leaves the old block alone when it fails, so data and data_capacity are still a
        // valid pair and the receiver loses nothing.
        if (grown == nullptr)
            return VXS_OUT_OF_MEMORY;
        shape->data = static_cast<unsigned char*>(grown);
        shape->data_capacity = length;
    }
    if (get(port, shape->data, length) != 0)
        return -1;
    // A shape can be reused for many features. Clearing the text keeps the annotation of the
    // feature before from showing up on one that has none.
    if (!buffer_has_anno(shape->data, length)) {
        if (shape->anno != nullptr)
            shape->anno->text[0] = '\0';
        return 0;
    }
    if (shape->anno != nullptr)
        return SO_read_string(port, shape->anno->text, sizeof shape->anno->text);
    // The string must still be taken off the port, or the next value would be read from the middle
    // of it. A text that doesn't fit VX_ANNO_TEXT_SIZE bytes fails here too.
    char dropped[VX_ANNO_TEXT_SIZE]; /* no annotation record to receive it */
    return SO_read_string(port, dropped, sizeof dropped);
}

int32_t SO_write_layer(const SO_PORT* port, const LAYER* record)
{
    return put_layer(port, *record, false);
}

int32_t SO_read_layer(const SO_PORT* port, LAYER* record)
{
    return get_layer(port, *record, false);
}

int32_t SO_write_layer_30(const SO_PORT* port, const LAYER* record)
{
    return put_layer(port, *record, true);
}

int32_t SO_read_layer_30(const SO_PORT* port, LAYER* record)
{
    return get_layer(port, *record, true);
}

int32_t SO_write_layer_list(const SO_PORT* port, const LAYER* records, int32_t count)
{
    // put_dependent_list calls its function with a port and a record only, so the lambda fixes the
    // choice of the current form.
    return put_dependent_list(port, records, count,
                              [](const SO_PORT* p, const LAYER& l) { return put_layer(p, l, false); });
}

int32_t SO_read_layer_list(const SO_PORT* port, LAYER* records, int32_t capacity, int32_t* count)
{
    return get_dependent_list(port, records, capacity, count,
                              [](const SO_PORT* p, LAYER& l) { return get_layer(p, l, false); });
}

int32_t SO_write_layer_list_30(const SO_PORT* port, const LAYER* records, int32_t count)
{
    return put_dependent_list(port, records, count,
                              [](const SO_PORT* p, const LAYER& l) { return put_layer(p, l, true); });
}

int32_t SO_read_layer_list_30(const SO_PORT* port, LAYER* records, int32_t capacity,
                              int32_t* count)
{
    // Fixes the 3.0 form for the record and for its reference alike. Both must be of the same
    // form, since each image is shorter than the current one.
    return get_dependent_list(port, records, capacity, count,
                              [](const SO_PORT* p, LAYER& l) { return get_layer(p, l, true); });
}

int32_t SO_write_spatialref(const SO_PORT* port, const VX_SPATIALREF* record)
{
    return put_spatialref(port, *record);
}

int32_t SO_read_spatialref(const SO_PORT* port, VX_SPATIALREF* record)
{
    return get_spatialref(port, *record);
}

int32_t SO_write_spatialref_list(const SO_PORT* port, const VX_SPATIALREF* records,
                                 int32_t count)
{
    return put_dependent_list(port, records, count, put_spatialref);
}

int32_t SO_read_spatialref_list(const SO_PORT* port, VX_SPATIALREF* records, int32_t capacity,
                                int32_t* count)
{
    return get_dependent_list(port, records, capacity, count, get_spatialref);
}

int32_t SO_write_rastercolumn(const SO_PORT* port, const VX_RASCOLINFO* record)
{
    return put_rastercolumn(port, *record);
}

int32_t SO_read_rastercolumn(const SO_PORT* port, VX_RASCOLINFO* record)
{
    return get_rastercolumn(port, *record);
}

int32_t SO_write_rastercolumn_list(const SO_PORT* port, const VX_RASCOLINFO* records,
                                   int32_t count)
{
    return put_dependent_list(port, records, count, put_rastercolumn);
}

int32_t SO_read_rastercolumn_list(const SO_PORT* port, VX_RASCOLINFO* records, int32_t capacity,
                                  int32_t* count)
{
    // A mark of 0 for an entry frees the reference that the caller's record brought along, so
    // entries may come back with a null coordref after a success.
    return get_dependent_list(port, records, capacity, count, get_rastercolumn);
}

int32_t SO_write_filter_array(const SO_PORT* port, int16_t count, const VX_FILTER* filters)
{
    return put_filters(port, count, filters, false);
}

// On success *filters is one block that also contains the patterns, so they must not be freed
// singly. Each shape is a live object of its own and has to be freed before the block. A count of
// zero or less gives a null array.
int32_t SO_read_filter_array(const SO_PORT* port, int16_t* count, VX_FILTER** filters)
{
    return read_filter_array(port, count, filters, false);
}

int32_t SO_write_filter_array_30(const SO_PORT* port, int16_t count, const VX_FILTER* filters)
{
    // The 3.0 form shortens the filter images and the shapes' references and leaves out all
    // patterns. A filter with method SM_CBM therefore arrives there without its pattern.
    return put_filters(port, count, filters, true);
}

int32_t SO_read_filter_array_30(const SO_PORT* port, int16_t* count, VX_FILTER** filters)
{
    return read_filter_array(port, count, filters, true);
}
