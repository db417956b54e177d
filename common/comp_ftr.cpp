/*
 * common/comp_ftr.cpp
 *    The compressed feature: the byte string in which every shape travels and is stored, with
 *    its variable-length integers (varLONG), the sizing of a shape's buffer, the encoder, the
 *    decoder and the values recomputed after decoding.
 *
 * INTERFACE ROUTINES
 *    see comp_ftr.h (byte layouts in its NOTES)
 *
 * NOTES
 *    Encoding and decoding make one pass over the buffer without temporary arrays. The encoder
 *    first grows the buffer to the worst case of what it will write (5 bytes a value), so the
 *    writer itself needs no checks; the decoder reads through a cursor that never passes the
 *    end of the valid bytes.
 */
#include "common/comp_ftr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/zylmisc.h"

namespace {

/* ---- constants of the format ---- */

constexpr int kMaxVarLongBytes = 5;
// The largest magnitude a varLONG may carry is 2^31 - 1, so the range is symmetric and INT32_MIN
// has no encoding. The writer refuses such a value and the reader rejects it.
constexpr int64_t kMaxMagnitude = INT32_MAX;
constexpr uint8_t kMoreBit = 0x80;
constexpr uint8_t kSignBit = 0x40;
constexpr uint8_t kFirstBits = 0x3F;
constexpr uint8_t kNextBits = 0x7F;
constexpr int kHeaderBytes = VX_COMPRESSED_HEADER_SIZE;
constexpr int kFeatureFlagsOffset = 5;
constexpr int kAnnoFlagsOffset = 6;

// These bits are stored in the byte at offset 5 and tell the decoder which blocks follow the
// points. The blocks carry no tags of their own, so they must stand in the order Z, measures,
// annotation, CAD.
enum FeatureFlag : uint8_t { kHasZ = 1, kHasMeasures = 2, kHasAnno = 4, kHasCad = 8 };
// These bits are stored in the byte at offset 6. The Z and measure bits of a shape are used only
// when its own bit, kLeader or kPlacement, is set.
enum AnnoFlag : uint8_t {
    kLeader = 1, kLeaderZ = 2, kLeaderMeasures = 4,
    kPlacement = 8, kPlacementZ = 0x10, kPlacementMeasures = 0x20,
};
// The highest flags in use are 8 and 0x20, so a set bit here means that the buffer is not a valid
// feature. A flags byte below 0x40 also reads as a one-byte varLONG of the same value.
constexpr uint8_t kOneByteFlagMask = 0xC0;  // sign and continuation: never set in a flags byte

// The eflags bits by which a caller asks for optional parts. They size the buffer in the
// allocation routines and, in VXS_feature_compress, select what is written. They differ from the
// FeatureFlag bits stored in the buffer.
constexpr int32_t kEflag3D = 0x10000;
constexpr int32_t kEflagMeasured = 0x80000;
constexpr int32_t kEflagAnno = 0x200000;
constexpr int32_t kEflagCad = 0x400000;

/* Worst-case and sizing figures. */
constexpr int64_t kPointBytes = 2 * kMaxVarLongBytes;
constexpr int64_t kValueBytes = kMaxVarLongBytes;
// write_anno_block needs at most 52 of these bytes: four varLONGs of 5 bytes and four doubles of
// 8. The alignment record and the two annotation shapes are counted separately in
// worst_case_bytes.
constexpr int64_t kAnnoFixedBytes = 72;
constexpr int64_t kAlignmentBytes = VX_ANNO_ALIGNMENT_SIZE;
constexpr int64_t kCadLengthBytes = kMaxVarLongBytes;
constexpr int64_t kHeadroomPoints = 50;

constexpr int32_t kBadShape = -27;
constexpr int32_t kNoMemory = -999;

constexpr char kCadFreedTag[] = "dAc";

/* ---- varLONG primitives ---- */

/* Writes magnitude with its sign; the magnitude is at most 2^31 - 1. */
inline uint8_t* put_varlong(uint32_t magnitude, bool negative, uint8_t* out)
{
    // The first byte holds the continuation bit, the sign and the low 6 bits of the magnitude;
    // later bytes hold 7 bits each, lowest group first. For 100 the low 6 bits are 36 and 1
    // remains, giving A4 01; -100 gives E4 01.
    const uint8_t first = static_cast<uint8_t>((negative ? kSignBit : 0) | (magnitude & kFirstBits));
    magnitude >>= 6;
    if (magnitude == 0) {
        *out++ = first;
        return out;
    }
    *out++ = first | kMoreBit;
    while (magnitude >= 0x80) {
        *out++ = static_cast<uint8_t>((magnitude & kNextBits) | kMoreBit);
        magnitude >>= 7;
    }
    *out++ = static_cast<uint8_t>(magnitude);
    return out;
}

// Takes 64 bits because callers pass differences of two 32-bit values, which can reach 2^32 - 1 in
// magnitude and must be judged before they are narrowed.
inline bool encodable(int64_t value)
{
    return value >= -kMaxMagnitude && value <= kMaxMagnitude;
}

inline uint8_t* put_varlong(int64_t value, uint8_t* out)
{
    return value < 0 ? put_varlong(static_cast<uint32_t>(-value), true, out)
                     : put_varlong(static_cast<uint32_t>(value), false, out);
}

/* Reads one varLONG from [pos, end). False, leaving pos inside the range, for a value that runs
 * past end, takes more than 5 bytes or has a magnitude above 2^31 - 1. */
inline bool get_varlong(const uint8_t*& pos, const uint8_t* end, int32_t& value)
{
    if (pos >= end)
        return false;
    // From here on pos has moved, even when the read fails later, so a caller must not take pos as
    // the start of the value after a false return.
    uint8_t byte = *pos++;
    if (!(byte & kMoreBit)) {  // the common one-byte value
        const int32_t magnitude = byte & kFirstBits;
        value = (byte & kSignBit) ? -magnitude : magnitude;
        return true;
    }
    const bool negative = byte & kSignBit;
    // Five bytes carry 6 + 4 * 7 = 34 bits, more than a 32-bit integer holds. The 64-bit sum keeps
    // the excess bits so that the range check after the loop can see them.
    uint64_t magnitude = byte & kFirstBits;
    int shift = 6;
    for (int count = 1; byte & kMoreBit; ++count) {
        // count is the number of bytes already read. A fifth byte that still has its continuation
        // bit ends the read here, before a sixth is touched.
        if (count == kMaxVarLongBytes || pos >= end)
            return false;
        byte = *pos++;
        magnitude |= static_cast<uint64_t>(byte & kNextBits) << shift;
        shift += 7;
    }
    if (magnitude > static_cast<uint64_t>(kMaxMagnitude))
        return false;
    value = negative ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
    return true;
}

inline int32_t varlong_size(int32_t value)
{
    // Negating in unsigned arithmetic avoids the signed overflow that -INT32_MIN would cause. The
    // limits below follow the 6 bits of the first byte and 7 of each further one: 63 takes one
    // byte, 64 takes two and 8192 takes three.
    const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    if (magnitude < (1u << 6))
        return 1;
    if (magnitude < (1u << 13))
        return 2;
    if (magnitude < (1u << 20))
        return 3;
    if (magnitude < (1u << 27))
        return 4;
    return 5;
}

/* ---- writing ---- */

/* Writes the body of a compressed feature into a buffer sized for the worst case. Every put
 * returns false for a value that has no encoding. */
class BodyWriter {
public:
    // out must point to enough room for everything written afterwards, since no method compares
    // the position with an end. worst_case_bytes supplies that bound, so a new kind of output must
    // be added there as well.
    explicit BodyWriter(uint8_t* out) : out_(out) {}
    uint8_t* position() const { return out_; }

    bool value(int64_t v)
    {
        if (!encodable(v))
            return false;
        out_ = put_varlong(v, out_);
        return true;
    }

    /* Point 0 absolute, then differences, computed here so the shape stays as it is. */
    bool points(const POINT* points, int32_t count)
    {
        // The differences are taken in 64 bits so they cannot overflow. The points (100,200) and
        // (103,198) are written as 100, 200, 3, -2, which takes 6 bytes. A step from 2000000000 to
        // -2000000000 has no encoding and makes the whole call fail.
        int64_t prev_x = 0, prev_y = 0;
        for (int32_t i = 0; i < count; ++i) {
            const int64_t x = points[i].x, y = points[i].y;
            if (!value(x - prev_x) || !value(y - prev_y))
                return false;
            prev_x = x;
            prev_y = y;
        }
        return true;
    }

    bool values(const int32_t* values, int32_t count)
    {
        // Starting from 0 makes the first value absolute, by the same rule as for points;
        // BodyReader::values starts its sum at 0 to match.
        int64_t prev = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (!value(values[i] - prev))
                return false;
            prev = values[i];
        }
        return true;
    }

    void bytes(const void* data, size_t count)
    {
        std::memcpy(out_, data, count);
        out_ += count;
    }

    // Shifting the bytes out, lowest first, gives the same buffer whatever the byte order of the
    // machine. These fixed-width forms also take values that varLONG cannot hold, such as
    // INT32_MIN.
    void int32_le(int32_t v)
    {
        const uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            *out_++ = static_cast<uint8_t>(u >> (8 * i));
    }

    void int16_le(int16_t v)
    {
        const uint16_t u = static_cast<uint16_t>(v);
        *out_++ = static_cast<uint8_t>(u);
        *out_++ = static_cast<uint8_t>(u >> 8);
    }

    void double_le(double v)
    {
        uint64_t u;
        // memcpy moves the bit pattern without converting the number and without breaking the
        // aliasing rules; double_le of the reader does the reverse.
        std::memcpy(&u, &v, sizeof u);
        for (int i = 0; i < 8; ++i)
            *out_++ = static_cast<uint8_t>(u >> (8 * i));
    }

private:
    uint8_t* out_;
};

/* ---- reading ---- */

/* A cursor over the valid bytes of a buffer; every read fails instead of passing the end. */
class BodyReader {
public:
    BodyReader(const uint8_t* begin, const uint8_t* end) : pos_(begin), end_(end) {}
    const uint8_t* position() const { return pos_; }
    int64_t remaining() const { return end_ - pos_; }

    bool value(int32_t& v) { return get_varlong(pos_, end_, v); }

    /* Reads count coded points and undoes the differences. */
    bool points(POINT* points, int32_t count)
    {
        // The running sums are 64 bits wide and checked after each step. Each difference may be
        // valid by itself while the sum leaves the int32 range, and storing that sum would
        // silently give a wrong coordinate.
        int64_t x = 0, y = 0;
        for (int32_t i = 0; i < count; ++i) {
            int32_t dx, dy;
            if (!value(dx) || !value(dy))
                return false;
            x += dx;
            y += dy;
            if (!fits_int32(x) || !fits_int32(y))
                return false;
            points[i].x = static_cast<int32_t>(x);
            points[i].y = static_cast<int32_t>(y);
        }
        return true;
    }

    // On failure the entries before the bad one have already been stored, so the array is then
    // partly filled and must not be used.
    bool values(int32_t* values, int32_t count)
    {
        int64_t sum = 0;
        for (int32_t i = 0; i < count; ++i) {
            int32_t d;
            if (!value(d))
                return false;
            sum += d;
            if (!fits_int32(sum))
                return false;
            values[i] = static_cast<int32_t>(sum);
        }
        return true;
    }

    // The values have to be decoded to be passed over, because their lengths vary from 1 to 5
    // bytes and the buffer holds no length for the block.
    bool skip_values(int64_t count)
    {
        int32_t ignored;
        for (int64_t i = 0; i < count; ++i)
            if (!value(ignored))
                return false;
        return true;
    }

    bool bytes(void* out, int64_t count)
    {
        // The comparison uses the bytes left rather than pos_ + count, which could form a pointer
        // beyond the buffer when count is large.
        if (count < 0 || count > remaining())
            return false;
        if (count > 0)
            std::memcpy(out, pos_, static_cast<size_t>(count));
        pos_ += count;
        return true;
    }

    bool skip(int64_t count)
    {
        if (count < 0 || count > remaining())
            return false;
        pos_ += count;
        return true;
    }

    bool int32_le(int32_t& v)
    {
        uint8_t b[4];
        if (!bytes(b, 4))
            return false;
        v = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
        return true;
    }

    bool int16_le(int16_t& v)
    {
        uint8_t b[2];
        if (!bytes(b, 2))
            return false;
        v = static_cast<int16_t>(uint16_t(b[0]) | uint16_t(b[1]) << 8);
        return true;
    }

    bool double_le(double& v)
    {
        uint8_t b[8];
        if (!bytes(b, 8))
            return false;
        uint64_t u = 0;
        for (int i = 7; i >= 0; --i)
            u = (u << 8) | b[i];
        std::memcpy(&v, &u, sizeof v);
        return true;
    }

    /* True when count points with the given number of value arrays can still be there (each
     * value takes at least one byte); checked before anything is allocated for them. */
    bool can_hold(int64_t count, int values_per_point) const
    {
        // For 10 points with Z and measures, values_per_point is 4 and at least 40 bytes must
        // remain. This keeps a corrupt count from causing a huge allocation, and a negative count
        // is refused too. It is only a lower bound, so the reads that follow still check
        // themselves.
        return count >= 0 && count * values_per_point <= remaining();
    }

private:
    static bool fits_int32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

    const uint8_t* pos_;
    const uint8_t* end_;
};

/* The header of a buffer: its length field and flags, checked against the valid bytes. */
struct Header {
    int32_t body_length;  // L
    uint8_t feature_flags;
    uint8_t anno_flags;
};

// Checks the header before anything else is read, so the body range built from body_length lies
// inside the valid bytes. A buffer cut short in transfer is rejected here and not halfway through
// decoding.
int32_t read_header(const uint8_t* data, int64_t valid_bytes, Header& header)
{
    if (!data || valid_bytes < kHeaderBytes)
        return kBadShape;
    const uint8_t* pos = data;
    int32_t length;
    // The length is read with the first flags byte as its limit, so a damaged length cannot run on
    // into the flags.
    if (!get_varlong(pos, data + kMaxVarLongBytes, length) || length < 0 ||
        static_cast<int64_t>(length) + kHeaderBytes > valid_bytes)
        return kBadShape;
    header.body_length = length;
    header.feature_flags = data[kFeatureFlagsOffset];
    header.anno_flags = data[kAnnoFlagsOffset];
    if ((header.feature_flags | header.anno_flags) & kOneByteFlagMask)
        return kBadShape;
    return 0;
}

/* ---- buffer sizing ---- */

/* Reallocates the shape's buffer to capacity bytes (a new one zero-filled). On failure the shape
 * is left without a buffer, so the next sizing call allocates anew. */
int32_t resize_buffer(FEATURE_STRUCT* shape, int64_t capacity)
{
    // This refusal comes before any reallocation, so the old buffer and its capacity stay as they
    // are. data_capacity is an int32 and could not record the larger size.
    if (capacity > INT32_MAX)
        return kNoMemory;
    void* grown = shape->data ? std::realloc(shape->data, static_cast<size_t>(capacity))
                              : std::calloc(1, static_cast<size_t>(capacity));
    if (!grown) {
        // A failed realloc leaves the old block allocated, so it is released here; pointer and
        // capacity are then cleared together to keep them consistent.
        std::free(shape->data);
        shape->data = nullptr;
        shape->data_capacity = 0;
        return kNoMemory;
    }
    shape->data = static_cast<unsigned char*>(grown);
    shape->data_capacity = static_cast<int32_t>(capacity);
    return 0;
}

int64_t worst_case_points(int64_t count, int32_t eflags)
{
    // A plain point takes 10 bytes at most, one with Z 15, and one with Z and measures 20.
    return count * (kPointBytes + ((eflags & kEflag3D) ? kValueBytes : 0) + ((eflags & kEflagMeasured) ? kValueBytes : 0));
}

/* ---- encoding a shape ---- */

bool has_cad_data(const FEATURE_STRUCT* shape)
{
    return shape->cad && shape->cad->length > 0;
}

/* The most bytes an annotation shape can take, with its type and count. */
int64_t worst_case_anno_shape(const FEATURE_STRUCT* shape)
{
    // A missing annotation shape costs nothing, because write_anno_shape writes no bytes for it
    // and its absence shows only in the annotation flags. Z and measures are counted by the arrays
    // present, not by eflags, just as the writer treats them.
    if (!shape)
        return 0;
    const int64_t per_point = kPointBytes + (shape->z ? kValueBytes : 0) + (shape->measures ? kValueBytes : 0);
    return 2 * kValueBytes + per_point * shape->numofpts;
}

// Settles once which optional parts are written. Checking, sizing and writing all take the same
// plan, so the size that was reserved matches the blocks that are written.
struct EncodePlan {
    bool z;
    bool measures;
    bool anno;
    bool cad;
};

// Must run before worst_case_bytes and write_body. Both rely on it: a negative count would make
// the bound too small, and both go through the annotation and CAD pointers without testing them.
int32_t check_parts(const FEATURE_STRUCT* shape, const EncodePlan& plan)
{
    const auto bad_points = [](const FEATURE_STRUCT* s) { return s->numofpts < 0 || (s->numofpts > 0 && !s->points); };
    if (bad_points(shape))
        return kBadShape;
    if (plan.anno) {
        if (VXS_anno_info_ok(shape->anno) != 0)
            return -71;
        for (const FEATURE_STRUCT* part : {shape->anno->leader_line, shape->anno->placement})
            if (part && bad_points(part))
                return kBadShape;
    }
    // A length above size would make the writer copy beyond the end of the CAD data.
    if (plan.cad && (!shape->cad->data || shape->cad->length > shape->cad->size))
        return -125;
    return 0;
}

int64_t worst_case_bytes(const FEATURE_STRUCT* shape, const EncodePlan& plan)
{
    // The k constants are 64-bit, so the products are computed in 64 bits and cannot wrap for a
    // large point count. The caller compares the total with INT32_MAX afterwards.
    int64_t bytes = kHeaderBytes + shape->numofpts * kPointBytes;
    if (plan.z)
        bytes += shape->numofpts * kValueBytes;
    if (plan.measures)
        bytes += shape->numofpts * kValueBytes;
    if (plan.anno) {
        const ANNO_STRUCT* anno = shape->anno;
        bytes += kAnnoFixedBytes + (anno->alignment ? kAlignmentBytes : 0) + worst_case_anno_shape(anno->leader_line) +
                 worst_case_anno_shape(anno->placement);
    }
    if (plan.cad)
        bytes += kCadLengthBytes + shape->cad->length;
    return bytes;
}

// The fields go out one by one instead of as a memory copy, which keeps padding and byte order out
// of the format. read_alignment must take them in exactly this order.
void write_alignment(BodyWriter& out, const ANNO_ALIGNMENT& a)
{
    out.int32_le(a.alignment);
    out.int32_le(a.word1);
    for (int16_t v : a.values1)
        out.int16_le(v);
    for (int16_t v : a.values2)
        out.int16_le(v);
    for (double v : a.doubles)
        out.double_le(v);
}

/* Writes one annotation shape and returns its annotation flags (0 on an unencodable value,
 * signalled through ok). */
uint8_t write_anno_shape(BodyWriter& out, const FEATURE_STRUCT* shape, uint8_t flag, uint8_t z_flag,
                         uint8_t measure_flag, bool& ok)
{
    if (!shape)
        return 0;
    // Type and count come first because the reader needs the count to size its arrays. Once ok is
    // false the short-circuit stops all further writing, though flags are still returned;
    // write_anno_block then reports the failure and the caller drops them.
    ok = ok && out.value(shape->entity) && out.value(shape->numofpts) && out.points(shape->points, shape->numofpts);
    uint8_t flags = flag;
    if (shape->z) {
        ok = ok && out.values(shape->z, shape->numofpts);
        flags |= z_flag;
    }
    if (shape->measures) {
        ok = ok && out.values(shape->measures, shape->numofpts);
        flags |= measure_flag;
    }
    return flags;
}

int32_t write_anno_block(BodyWriter& out, const ANNO_STRUCT& anno, uint8_t& anno_flags)
{
    // The fourth value is 1 or 0 and tells the reader whether an alignment record follows. It
    // needs its own marker because the annotation flags byte has no bit for it.
    bool ok = out.value(anno.level) && out.value(anno.symbol) && out.value(anno.justification) &&
              out.value(anno.alignment ? 1 : 0);
    if (!ok)
        return kBadShape;
    if (anno.alignment)
        write_alignment(out, *anno.alignment);
    for (double v : {anno.height, anno.gap_ratio, anno.x_offset, anno.y_offset})
        out.double_le(v);
    anno_flags = write_anno_shape(out, anno.leader_line, kLeader, kLeaderZ, kLeaderMeasures, ok);
    anno_flags |= write_anno_shape(out, anno.placement, kPlacement, kPlacementZ, kPlacementMeasures, ok);
    return ok ? 0 : kBadShape;
}

int32_t write_body(const FEATURE_STRUCT* shape, const EncodePlan& plan, uint8_t*& end, uint8_t& feature_flags,
                   uint8_t& anno_flags)
{
    // The body starts behind the fixed-size header, so it can be written before its length is
    // known.
    BodyWriter out(shape->data + kHeaderBytes);
    feature_flags = 0;
    anno_flags = 0;
    if (!out.points(shape->points, shape->numofpts))
        return kBadShape;
    if (plan.z) {
        if (!out.values(shape->z, shape->numofpts))
            return kBadShape;
        feature_flags |= kHasZ;
    }
    if (plan.measures) {
        if (!out.values(shape->measures, shape->numofpts))
            return kBadShape;
        feature_flags |= kHasMeasures;
    }
    if (plan.anno) {
        const int32_t rc = write_anno_block(out, *shape->anno, anno_flags);
        if (rc != 0)
            return rc;
        feature_flags |= kHasAnno;
    }
    if (plan.cad) {
        // The result needs no check: plan.cad is set only for a length above 0, and each positive
        // int32 can be encoded.
        out.value(shape->cad->length);
        out.bytes(shape->cad->data, static_cast<size_t>(shape->cad->length));
        feature_flags |= kHasCad;
    }
    end = out.position();
    return 0;
}

void write_header(uint8_t* data, int32_t body_length, uint8_t feature_flags, uint8_t anno_flags)
{
    // The length takes 1 to 5 bytes of a field of fixed width. Clearing first leaves zeros behind
    // a short one: a body of 100 bytes gives A4 01 00 00 00 ahead of the flags.
    std::memset(data, 0, kHeaderBytes);
    put_varlong(static_cast<int64_t>(body_length), data);
    data[kFeatureFlagsOffset] = feature_flags;
    data[kAnnoFlagsOffset] = anno_flags;
}

/* ---- decoding a shape ---- */

/* The Z or measure array of count entries: read when the buffer has it, skipped when the shape
 * has no array but later blocks must be reached, else the array is filled with fill. */
bool read_or_fill(BodyReader& in, bool in_buffer, int32_t* array, int32_t count, int32_t fill, bool more_follows)
{
    if (in_buffer) {
        if (array)
            return in.values(array, count);
        // With no array and nothing further to read, the values can be left where they are.
        // Otherwise they must be passed over, or the next block would be read from the wrong
        // place.
        return !more_follows || in.skip_values(count);
    }
    if (array)
        for (int32_t i = 0; i < count; ++i)
            array[i] = fill;
    return true;
}

int32_t read_alignment(BodyReader& in, ANNO_ALIGNMENT& a)
{
    bool ok = in.int32_le(a.alignment) && in.int32_le(a.word1);
    for (int16_t& v : a.values1)
        ok = ok && in.int16_le(v);
    for (int16_t& v : a.values2)
        ok = ok && in.int16_le(v);
    for (double& v : a.doubles)
        ok = ok && in.double_le(v);
    return ok ? 0 : kBadShape;
}

/* Reads the entity type and point count of an annotation shape and checks them. */
int32_t read_anno_shape_head(BodyReader& in, bool z, bool measures, int32_t& entity, int32_t& count)
{
    // The type is stored in a 16-bit field, so a value outside that range is refused rather than
    // cut down. The count is tested against the remaining bytes before read_anno_shape allocates
    // for it.
    if (!in.value(entity) || entity < INT16_MIN || entity > INT16_MAX)
        return kBadShape;
    if (!in.value(count) || !in.can_hold(count, 2 + (z ? 1 : 0) + (measures ? 1 : 0)))
        return kBadShape;
    return 0;
}

/* Reads one annotation shape into *slot (created when missing). */
int32_t read_anno_shape(BodyReader& in, FEATURE_STRUCT** slot, bool z, bool measures)
{
    int32_t entity, count;
    int32_t rc = read_anno_shape_head(in, z, measures, entity, count);
    if (rc != 0)
        return rc;
    // An existing shape is reused along with its storage. If creation fails the slot is set to
    // null, so that later cleanup does not touch an unfinished shape.
    if (!*slot) {
        rc = QmShapeCreate(nullptr, slot);
        if (rc != 0) {
            *slot = nullptr;
            return VXS_map_shape_error_to_zyl(rc);
        }
    }
    FEATURE_STRUCT* shape = *slot;
    rc = QmsShapeAllocate(shape, count, z, measures);
    if (rc != 0)
        return VXS_map_shape_error_to_zyl(rc);
    if (count > 0 && !shape->points)
        return kBadShape;
    shape->numofpts = count;
    shape->entity = static_cast<int16_t>(entity);
    QmsShapeSetCalcFlags(shape, 0);  // envelope, area and length no longer describe the points
    if (!in.points(shape->points, count) || !read_or_fill(in, z, shape->z, count, 0, true) ||
        !read_or_fill(in, measures, shape->measures, count, -1, true))
        return kBadShape;
    return 0;
}

int32_t skip_anno_shape(BodyReader& in, bool z, bool measures)
{
    int32_t entity, count;
    const int32_t rc = read_anno_shape_head(in, z, measures, entity, count);
    if (rc != 0)
        return rc;
    return in.skip_values(static_cast<int64_t>(count) * (2 + (z ? 1 : 0) + (measures ? 1 : 0))) ? 0 : kBadShape;
}

void free_shape(FEATURE_STRUCT** shape)
{
    if (*shape)
        QmShapeFree(*shape);
    *shape = nullptr;
}

/* One of the two annotation shapes: read into the record, skipped without one, or, when the
 * block has none, the record's freed. */
int32_t anno_shape_part(BodyReader& in, uint8_t anno_flags, uint8_t flag, uint8_t z_flag, uint8_t measure_flag,
                        FEATURE_STRUCT** slot)
{
    const bool z = anno_flags & z_flag, measures = anno_flags & measure_flag;
    if (!(anno_flags & flag)) {
        // Freeing the record's old shape keeps one from an earlier decoding from passing for part
        // of this feature.
        if (slot)
            free_shape(slot);
        return 0;
    }
    return slot ? read_anno_shape(in, slot, z, measures) : skip_anno_shape(in, z, measures);
}

/* Reads the annotation block into anno, or skips it when anno is NULL. */
int32_t read_anno_block(BodyReader& in, uint8_t anno_flags, ANNO_STRUCT* anno)
{
    int32_t level, symbol, justification, has_alignment;
    if (!in.value(level) || !in.value(symbol) || !in.value(justification) || !in.value(has_alignment) ||
        (has_alignment != 0 && has_alignment != 1))
        return kBadShape;
    int32_t rc = 0;
    if (!anno) {
        // Skips the alignment record, if there is one, and the four doubles. Both have fixed
        // sizes, so no decoding is needed, and the reader ends up where the annotation shapes
        // begin.
        rc = in.skip((has_alignment ? kAlignmentBytes : 0) + 4 * 8) ? 0 : kBadShape;
    } else {
        anno->level = level;
        anno->symbol = symbol;
        anno->justification = justification;
        if (has_alignment) {
            if (!anno->alignment && VXS_anno_alignment_alloc(&anno->alignment) != 0)
                return kNoMemory;
            rc = read_alignment(in, *anno->alignment);
        } else {
            VXS_anno_alignment_free(&anno->alignment);
        }
        // The order must match the list of doubles in write_anno_block. rc still holds the result
        // of the alignment read, so after a failure there nothing more is taken from the buffer.
        for (double* v : {&anno->height, &anno->gap_ratio, &anno->x_offset, &anno->y_offset})
            if (rc == 0 && !in.double_le(*v))
                rc = kBadShape;
    }
    if (rc == 0)
        rc = anno_shape_part(in, anno_flags, kLeader, kLeaderZ, kLeaderMeasures, anno ? &anno->leader_line : nullptr);
    if (rc == 0)
        rc = anno_shape_part(in, anno_flags, kPlacement, kPlacementZ, kPlacementMeasures,
                             anno ? &anno->placement : nullptr);
    return rc;
}

// Stores the block in the caller's record, which keeps ownership of the data. The length is
// checked against the remaining bytes before any allocation, so a false length cannot ask for more
// memory than the buffer could fill.
int32_t read_cad_block(BodyReader& in, CAD_STRUCT* cad)
{
    int32_t length;
    if (!in.value(length) || length < 0 || length > in.remaining())
        return kBadShape;
    if (!cad)
        return 0;  // nothing to keep it in
    // The block only grows: shorter data reuses it and leaves size unchanged. size decides between
    // realloc and calloc, so data is not looked at while size is 0.
    if (length > cad->size) {
        void* grown = cad->size > 0 ? std::realloc(cad->data, static_cast<size_t>(length))
                                    : std::calloc(1, static_cast<size_t>(length));
        if (!grown) {
            // The old block survives a failed realloc and is released here, then all three fields
            // are reset so that the record describes an empty block.
            if (cad->size > 0)
                std::free(cad->data);
            cad->data = nullptr;
            cad->size = 0;
            cad->length = 0;
            return kNoMemory;
        }
        cad->data = static_cast<unsigned char*>(grown);
        cad->size = length;
    }
    cad->length = length;
    return in.bytes(cad->data, length) ? 0 : kBadShape;
}

// The buffer does not hold the number of points, so the caller must set shape->numofpts first.
// Blocks are read strictly in the order write_body wrote them, since each one's start is known
// only from the end of the one before. After a failure the arrays may be partly filled.
int32_t decode(int32_t geometry_only, FEATURE_STRUCT* shape, int64_t valid_bytes)
{
    Header header;
    int32_t rc = read_header(shape->data, valid_bytes, header);
    if (rc != 0)
        return rc;
    const bool z = header.feature_flags & kHasZ;
    const bool measures = header.feature_flags & kHasMeasures;
    // With geometry_only set, both wishes are false and reading ends with the points, Z and
    // measures; the annotation and CAD records of the shape stay untouched.
    const bool anno_wanted = (header.feature_flags & kHasAnno) && !geometry_only;
    const bool cad_wanted = (header.feature_flags & kHasCad) && !geometry_only;
    const int32_t n = shape->numofpts;
    BodyReader in(shape->data + kHeaderBytes, shape->data + kHeaderBytes + header.body_length);
    if (!in.can_hold(n, 2 + (z ? 1 : 0) + (measures ? 1 : 0)))
        return kBadShape;
    rc = QmsShapeAllocate(shape, n, z, measures);
    if (rc != 0)
        return VXS_map_shape_error_to_zyl(rc);
    if (n > 0 && !shape->points)
        return kBadShape;
    if (!in.points(shape->points, n) ||
        !read_or_fill(in, z, shape->z, n, 0, measures || anno_wanted || cad_wanted) ||
        !read_or_fill(in, measures, shape->measures, n, -1, anno_wanted || cad_wanted))
        return kBadShape;
    // The annotation block is also read when the shape has no annotation record but CAD data is
    // wanted, because the CAD block lies behind it. If neither holds, it can be left unread.
    if (anno_wanted && (shape->anno || cad_wanted)) {
        rc = read_anno_block(in, header.anno_flags, shape->anno);
        if (rc != 0)
            return rc;
    }
    if (cad_wanted)
        rc = read_cad_block(in, shape->cad);
    return rc;
}

/* The flags byte of a shape's buffer, or 0 without one. */
uint8_t feature_flags_of(const FEATURE_STRUCT* shape)
{
    if (!shape || !shape->data || shape->data_capacity < kHeaderBytes)
        return 0;
    return shape->data[kFeatureFlagsOffset];
}

}  // namespace

// Returns the position after the last byte written, so calls can be chained. The caller must
// provide up to 5 bytes of room. INT32_MIN gives null and writes nothing.
unsigned char* VXS_encode_varLONG(int32_t value, unsigned char* out)
{
    if (value == INT32_MIN || !out)
        return nullptr;
    return put_varlong(static_cast<int64_t>(value), out);
}

// No buffer length is passed, so in must hold a complete value; reading stops at the first byte
// without a continuation bit and after 5 bytes at the latest. On failure the result is null and
// *value, if given, is set to 0.
unsigned char* VXS_decode_varLONG(const unsigned char* in, int32_t* value)
{
    int32_t decoded = 0;
    const uint8_t* pos = in;
    const bool ok = in && get_varlong(pos, in + kMaxVarLongBytes, decoded);
    if (value)
        *value = ok ? decoded : 0;
    return ok ? const_cast<unsigned char*>(pos) : nullptr;
}

// Adds up the sizes of the values as they stand, not of their differences. For 5, 100 and 10000
// the result is 1 + 2 + 3 = 6. The sum is kept in 64 bits and capped at INT32_MAX so it cannot
// turn negative.
int32_t VXS_size_varLONG_array(const int32_t* values, int32_t count)
{
    if (!values || count <= 0)
        return 0;
    int64_t bytes = 0;
    for (int32_t i = 0; i < count; ++i)
        bytes += varlong_size(values[i]);
    return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

int32_t VXS_comp_feature_alloc(FEATURE_STRUCT* shape, int32_t num_points, int32_t eflags, int32_t allocate_shape)
{
    if (!shape)
        return -65;
    if (num_points < 0)
        return -66;
    if (allocate_shape == 1) {
        const int32_t rc =
            QmsShapeAllocate(shape, num_points, (eflags & kEflag3D) != 0, (eflags & kEflagMeasured) != 0);
        if (rc != 0)
            return VXS_map_shape_error_to_zyl(rc);
    }
    const int64_t anno_bytes = (eflags & kEflagAnno) ? kAnnoFixedBytes : 0;
    if (shape->data) {
        // An existing buffer is kept if it covers the points without the headroom, which avoids a
        // reallocation for each shape. For 10 points with Z, 150 bytes are enough to keep it,
        // while a new buffer gets 60 * 15 = 900.
        const int64_t need =
            worst_case_points(num_points, eflags) + anno_bytes + ((eflags & kEflagCad) ? kCadLengthBytes : 0);
        if (shape->data_capacity >= need)
            return 0;
    }
    /* The 50 points of headroom also cover the header; the encoder grows the buffer itself should
     * a shape need more than this. */
    return resize_buffer(shape, worst_case_points(num_points + kHeadroomPoints, eflags) + anno_bytes);
}

int32_t VXS_comp_feature_alloc_by_size(FEATURE_STRUCT* shape, int32_t eflags, int32_t size)
{
    if (!shape)
        return -65;
    if (size < 0)
        return -66;
    if (shape->data && shape->data_capacity >= size)
        return 0;
    // The same 50 points of headroom as in VXS_comp_feature_alloc, in bytes: 50 * 10 = 500, or 50
    // * 15 = 750 with Z, and 50 * 5 = 250 more for measures.
    const int64_t headroom = ((eflags & kEflag3D) ? 750 : 500) + ((eflags & kEflagMeasured) ? 250 : 0);
    return resize_buffer(shape, static_cast<int64_t>(size) + headroom);
}

// Releases all that the shape owns but not the shape itself. Pointers, counts and capacity are
// reset together, so a second call finds nothing left to free and the shape can be allocated
// again.
int32_t VXS_comp_feature_free(FEATURE_STRUCT* shape)
{
    if (!shape)
        return -65;
    std::free(shape->points);
    std::free(shape->z);
    std::free(shape->measures);
    std::free(shape->data);
    shape->points = nullptr;
    shape->z = nullptr;
    shape->measures = nullptr;
    shape->data = nullptr;
    shape->numofpts = 0;
    shape->allocated = 0;
    shape->data_capacity = 0;
    VXS_anno_free(shape->anno);
    shape->anno = nullptr;
    if (shape->cad) {
        std::free(shape->cad->data);
        std::memcpy(shape->cad->tag, kCadFreedTag, sizeof kCadFreedTag);
        std::free(shape->cad);
        shape->cad = nullptr;
    }
    return 0;
}

int32_t VXS_feature_compress(FEATURE_STRUCT* shape, int32_t eflags)
{
    if (!shape)
        return -65;
    EncodePlan plan;
    // A part is written only when the shape has it and eflags asks for it. Asking for a missing
    // part is no error; its flag just stays clear in the buffer.
    plan.z = shape->z && (eflags & kEflag3D);
    plan.measures = shape->measures && (eflags & kEflagMeasured);
    plan.anno = shape->anno && (eflags & kEflagAnno);
    plan.cad = has_cad_data(shape) && (eflags & kEflagCad);
    int32_t rc = check_parts(shape, plan);
    if (rc != 0)
        return rc;
    const int64_t worst = worst_case_bytes(shape, plan);
    // Past this check the size fits data_capacity, and the body length computed below fits an
    // int32, since the body cannot be longer than the worst case.
    if (worst > INT32_MAX)
        return kBadShape;
    if (!shape->data || shape->data_capacity < worst) {
        rc = resize_buffer(shape, worst);
        if (rc != 0)
            return rc;
    }
    uint8_t* end = nullptr;
    uint8_t feature_flags, anno_flags;
    rc = write_body(shape, plan, end, feature_flags, anno_flags);
    if (rc != 0)
        return rc;
    // The header comes last because the body length and both flags bytes are known only once the
    // body has been written.
    write_header(shape->data, static_cast<int32_t>(end - shape->data - kHeaderBytes), feature_flags, anno_flags);
    return 0;
}

int32_t VXS_feature_uncompress(int32_t geometry_only, FEATURE_STRUCT* shape)
{
    if (!shape)
        return -65;
    return decode(geometry_only, shape, shape->data_capacity);
}

int32_t VXS_feature_uncompress_received(int32_t geometry_only, FEATURE_STRUCT* shape, int32_t bytes_received)
{
    if (!shape)
        return -65;
    // The smaller of the two limits applies, so bytes left in the buffer from an earlier, longer
    // feature are not decoded as part of this one. A negative bytes_received fails the header
    // check and gives -27.
    const int64_t valid = bytes_received < shape->data_capacity ? bytes_received : shape->data_capacity;
    return decode(geometry_only, shape, valid);
}

// Area, length and envelope are not in the buffer, so this must run after the points have been
// decoded. For other kinds of entity, area and length are left as they were, but the envelope is
// still computed.
int32_t VXS_calc_notransmit_fields(FEATURE_STRUCT* shape)
{
    if (!shape)
        return -65;
    switch (QM_ENTITY_KIND(shape->entity)) {
    case QM_ENTITY_NIL:
    case QM_ENTITY_POINT:
        shape->area = 0.0;
        shape->len = 0.0;
        break;
    case QM_ENTITY_AREA:
        QmsShapeArea(shape);
        QmsShapeSetAreaFlag(shape, 1);
        QmsShapeLength(shape);
        QmsShapeSetLengthFlag(shape, 1);
        break;
    case QM_ENTITY_LINE:
    case QM_ENTITY_SIMPLE_LINE:
        QmsShapeLength(shape);
        QmsShapeSetLengthFlag(shape, 1);
        shape->area = 0.0;
        break;
    default:
        break;
    }
    const int32_t rc = QmsNvelop(shape);
    // The flag marks the envelope as valid, so it is set only when the computation succeeded.
    if (rc == 0)
        QmsShapeSetExtentFlag(shape, 1);
    return VXS_map_shape_error_to_zyl(rc);
}

int32_t VXS_get_compressed_buffer_size(const FEATURE_STRUCT* shape)
{
    if (!shape || !shape->data || shape->data_capacity <= 0)
        return 0;
    const uint8_t* pos = shape->data;
    // A very small buffer may be shorter than the longest length field, so the limit is the
    // smaller of the two.
    const int32_t readable = shape->data_capacity < kMaxVarLongBytes ? shape->data_capacity : kMaxVarLongBytes;
    int32_t length;
    // The last test keeps the sum returned below from overflowing. The length is not compared with
    // data_capacity, so the result is what the header states and not proof that all those bytes
    // are present.
    if (!get_varlong(pos, shape->data + readable, length) || length < 0 || length > INT32_MAX - kHeaderBytes)
        return kBadShape;
    return length + kHeaderBytes;
}

int32_t VXS_get_compressed_anno_cad(const FEATURE_STRUCT* shape, unsigned char** address, int32_t* length)
{
    if (!shape || !address || !length)
        return -65;
    *address = nullptr;
    *length = 0;
    if (!shape->data)
        return 0;
    Header header;
    const int32_t rc = read_header(shape->data, shape->data_capacity, header);
    if (rc != 0)
        return rc;
    if (!(header.feature_flags & (kHasAnno | kHasCad)))
        return 0;
    // The start of the annotation and CAD bytes is stored nowhere. It is found by stepping over
    // the geometry, so numofpts must be the count the buffer was encoded with. The address
    // returned points into the shape's own buffer and lasts only until that is resized or freed.
    BodyReader in(shape->data + kHeaderBytes, shape->data + kHeaderBytes + header.body_length);
    const int64_t values = static_cast<int64_t>(shape->numofpts) *
                           (2 + ((header.feature_flags & kHasZ) ? 1 : 0) + ((header.feature_flags & kHasMeasures) ? 1 : 0));
    if (shape->numofpts < 0 || !in.skip_values(values))
        return kBadShape;
    *address = const_cast<unsigned char*>(in.position());
    *length = static_cast<int32_t>(in.remaining());
    return 0;
}

// Record and flag are both tested, because decode leaves an existing annotation record alone when
// the buffer has no annotation block; the record by itself proves nothing about the current
// buffer. The three queries below pair their tests in the same way.
int32_t VXS_comp_feature_has_anno(const FEATURE_STRUCT* shape)
{
    return shape && shape->anno && (feature_flags_of(shape) & kHasAnno) ? 1 : 0;
}

int32_t VXS_comp_feature_has_cad(const FEATURE_STRUCT* shape)
{
    return shape && shape->cad && shape->cad->length != 0 && (feature_flags_of(shape) & kHasCad) ? 1 : 0;
}

int32_t VXS_comp_feature_has_3D(const FEATURE_STRUCT* shape)
{
    return shape && shape->z && (feature_flags_of(shape) & kHasZ) ? 1 : 0;
}

int32_t VXS_comp_feature_has_measure(const FEATURE_STRUCT* shape)
{
    return shape && shape->measures && (feature_flags_of(shape) & kHasMeasures) ? 1 : 0;
}
