/*
 * tests/comm/xdrmemio_test.cpp
 *    Single values on a caller's XDR memory stream.
 *
 *    values: every type written and read back, with its bytes
 *    blocks: padding to a multiple of 4 on both sides
 *    direction: a write after a read turns the stream to encoding
 *    failures: strings over the bound or the buffer, a date that fails half-way
 *    shapes: either direction, Z values and measures present or not on either side, no room
 *    shapes: either direction, Z values and measures present or not on either side, no room
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm/xdrmemio.h"
#include "geom/qmgeom.h"
#include "tests/comm/zyl_xdr_wire.h"

namespace {

using xdrtest::Bytes;
using xdrtest::hex;
using xdrtest::Wire;

/* A memory stream over its own area. */
class MemoryStream {
public:
    // The vector zero-fills the area. Its size is the hard limit of the stream: a write that does
    // not fit fails, which ShortStreamFails relies on.
    explicit MemoryStream(size_t size = 8192) : area_(size)
    {
        xdrmem_create(&xdrs_, area_.data(), static_cast<u_int>(size), XDR_ENCODE);
    }
    // The bytes are copied into area_, so the argument may be a temporary. The stream ends exactly
    // at the last byte, and a read past it fails.
    explicit MemoryStream(const Bytes& bytes) : area_(bytes.begin(), bytes.end())
    {
        xdrmem_create(&xdrs_, area_.data(), static_cast<u_int>(area_.size()), XDR_DECODE);
    }
    ~MemoryStream() { xdr_destroy(&xdrs_); }
    XDR* get() { return &xdrs_; }
    // Runs from the start of the area to the current position, so it has to be taken before
    // rewind().
    Bytes written() { return Bytes(area_.begin(), area_.begin() + xdr_getpos(&xdrs_)); }
    u_int position() { return xdr_getpos(&xdrs_); }
    // Only the position moves; x_op keeps its direction.
    void rewind() { xdr_setpos(&xdrs_, 0); }

private:
    // xdrs_ holds a raw pointer into this vector, so it must not be resized or replaced while the
    // stream lives.
    std::vector<char> area_;
    XDR xdrs_;
};

TEST(XdrMem, EveryValueWithItsBytes)
{
    MemoryStream out;
    ASSERT_EQ(XDRMEM_write_long(out.get(), -2), 0);
    ASSERT_EQ(XDRMEM_write_ulong(out.get(), 0xFFFFFFF0u), 0);
    ASSERT_EQ(XDRMEM_write_float(out.get(), 1.5f), 0);
    ASSERT_EQ(XDRMEM_write_lfloat(out.get(), -0.25), 0);
    ASSERT_EQ(XDRMEM_write_short(out.get(), -3), 0);
    ASSERT_EQ(XDRMEM_write_string(out.get(), "abc"), 0);
    struct tm date {};
    date.tm_year = 124;
    date.tm_mday = 31;
    ASSERT_EQ(XDRMEM_write_date(out.get(), &date), 0);
    // The short takes a full 4 bytes and "abc" takes 8: a length word, three characters and one
    // zero. The date is nine ints with tm_mday fourth and tm_year sixth. Together that is
    // 4+4+4+8+4+8+36 = 68 bytes.
    const Bytes expected = Wire()
                               .i32(-2)
                               .u32(0xFFFFFFF0u)
                               .f32(1.5f)
                               .f64(-0.25)
                               .i32(-3)
                               .str("abc")
                               .i32(0)
                               .i32(0)
                               .i32(0)
                               .i32(31)
                               .i32(0)
                               .i32(124)
                               .i32(0)
                               .i32(0)
                               .i32(0);
    EXPECT_EQ(out.written(), expected);

    MemoryStream in(expected);
    int32_t l = 0;
    uint32_t u = 0;
    float f = 0;
    double d = 0;
    int16_t s = 0;
    char text[8];
    struct tm back {};
    EXPECT_EQ(XDRMEM_read_long(in.get(), &l), 0);
    EXPECT_EQ(XDRMEM_read_ulong(in.get(), &u), 0);
    EXPECT_EQ(XDRMEM_read_float(in.get(), &f), 0);
    EXPECT_EQ(XDRMEM_read_lfloat(in.get(), &d), 0);
    EXPECT_EQ(XDRMEM_read_short(in.get(), &s), 0);
    EXPECT_EQ(XDRMEM_read_string(in.get(), text, sizeof text), 0);
    EXPECT_EQ(XDRMEM_read_date(in.get(), &back), 0);
    EXPECT_EQ(l, -2);
    EXPECT_EQ(u, 0xFFFFFFF0u);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, -0.25);
    EXPECT_EQ(s, -3);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(back.tm_year, 124);
    EXPECT_EQ(back.tm_mday, 31);
}

TEST(XdrMem, BlocksArePaddedToFourBytes)
{
    struct Case {
        int32_t n;
        size_t wire;
    };
    const char data[9] = "abcdefgh";
    // Five bytes gain three zeros and take 8, eight need no padding, and a length of 0 writes
    // nothing. No length word is sent, so the reader must already know n.
    for (const Case c : {Case{5, 8}, Case{8, 8}, Case{1, 4}, Case{0, 0}}) {
        MemoryStream out;
        ASSERT_EQ(XDRMEM_write_block(out.get(), data, c.n), 0) << c.n;
        const Bytes bytes = out.written();
        ASSERT_EQ(bytes.size(), c.wire) << c.n;
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + c.n), Bytes(data, data + c.n));
        for (size_t i = static_cast<size_t>(c.n); i < c.wire; ++i) {
            EXPECT_EQ(bytes[i], 0) << c.n;
        }
        // The word 77 leaves data behind the padding, so a read that takes too much shows in the
        // position.
        MemoryStream in(Wire().append(bytes).i32(77));
        char back[8] = {};
        ASSERT_EQ(XDRMEM_read_block(in.get(), back, c.n), 0);
        EXPECT_EQ(in.position(), c.wire); /* the padding is consumed */
        EXPECT_EQ(std::memcmp(back, data, static_cast<size_t>(c.n)), 0);
    }
    MemoryStream out;
    EXPECT_EQ(XDRMEM_write_block(out.get(), data, -1), -1);
}

TEST(XdrMem, WriteAfterReadTurnsTheStreamToEncoding)
{
    // The stream opens for decoding. The first read moves it to offset 4; the write then has to
    // switch x_op before it stores 9 there, as a decoding stream would read the word instead.
    MemoryStream stream(Wire().i32(5).i32(0).i32(0));
    int32_t value = 0;
    ASSERT_EQ(XDRMEM_read_long(stream.get(), &value), 0);
    ASSERT_EQ(XDRMEM_write_long(stream.get(), 9), 0); /* overwrites the second word */
    EXPECT_EQ(stream.get()->x_op, XDR_ENCODE);
    // The stream is still encoding here, so the next read must switch it back. The two reads then
    // give 5 and 9.
    stream.rewind();
    ASSERT_EQ(XDRMEM_read_long(stream.get(), &value), 0);
    ASSERT_EQ(XDRMEM_read_long(stream.get(), &value), 0);
    EXPECT_EQ(value, 9);
}

TEST(XdrMem, StringsOverTheBoundOrTheBufferAreRefused)
{
    const std::string longest(4096, 's');
    MemoryStream out(8192);
    EXPECT_EQ(XDRMEM_write_string(out.get(), longest.c_str()), 0);
    EXPECT_EQ(XDRMEM_write_string(out.get(), (longest + "s").c_str()), -1);
    EXPECT_EQ(XDRMEM_write_string(out.get(), nullptr), -1);

    // The buffer has room for 4097 characters and the NUL, so only the limit of 4096 can refuse
    // this text.
    std::vector<char> buffer(4097 + 8, 'x');
    MemoryStream big(Wire().str(longest + "s"));
    EXPECT_EQ(XDRMEM_read_string(big.get(), buffer.data(), 4097 + 8), -1); /* over 4096 */
    EXPECT_EQ(buffer[0], 'x');

    char small[4];
    std::memset(small, 'x', sizeof small);
    MemoryStream four(Wire().str("abcd"));
    EXPECT_EQ(XDRMEM_read_string(four.get(), small, sizeof small), -1); /* no room for the NUL */
    EXPECT_EQ(small[0], 'x');
    MemoryStream three(Wire().str("abc"));
    EXPECT_EQ(XDRMEM_read_string(three.get(), small, sizeof small), 0);
    EXPECT_STREQ(small, "abc");
}

TEST(XdrMem, DateThatFailsHalfWayLeavesNoOldValues)
{
    struct tm date;
    // The 0x7F fill makes a field that was never set show as a huge number. Seconds, minutes and
    // hours arrive; the fields behind them must come out as 0 and not keep the fill.
    std::memset(&date, 0x7F, sizeof date);
    MemoryStream in(Wire().i32(1).i32(2).i32(3)); /* three of nine fields */
    EXPECT_EQ(XDRMEM_read_date(in.get(), &date), -1);
    EXPECT_EQ(date.tm_hour, 3);
    EXPECT_EQ(date.tm_mday, 0);
    EXPECT_EQ(date.tm_isdst, 0);
}

TEST(XdrMem, ShortStreamFails)
{
    MemoryStream in(hex("00 00"));
    int32_t value = 0;
    EXPECT_EQ(XDRMEM_read_long(in.get(), &value), -1);
    MemoryStream out(4);
    EXPECT_EQ(XDRMEM_write_lfloat(out.get(), 1.0), -1);
}

/* ---- shapes ---- */

/* A live shape from the geometry library with room for n points (and Z, measures). */
struct Shape {
    FEATURE_STRUCT* s = nullptr;
    Shape(int32_t n, bool z, bool m)
    {
        // EXPECT is used because ASSERT contains a return that a constructor does not allow.
        EXPECT_EQ(QmShapeCreate(nullptr, &s), 0);
        EXPECT_EQ(QmShapeAllocate(s, n, z ? 1 : 0, m ? 1 : 0), 0);
    }
    // Runs also when an ASSERT leaves the test early. Each Shape is the one owner of its s.
    ~Shape() { QmShapeFree(s); }
};

// n must not exceed the room the shape was allocated with. Each value tells its array and index:
// for i = 2 the point is (20, 21), Z is 102 and the measure is 202.
void fill_line(FEATURE_STRUCT* s, int32_t n)
{
    s->numofpts = n;
    s->entity = 2;
    s->fid = 41;
    for (int32_t i = 0; i < n; ++i) {
        s->points[i] = POINT{10 * i, 10 * i + 1};
        if (s->z != nullptr) {
            s->z[i] = 100 + i;
        }
        if (s->measures != nullptr) {
            s->measures[i] = 200 + i;
        }
    }
}

TEST(XdrMem, ShapeWithZAndMeasuresBothWays)
{
    Shape sent(3, true, true);
    fill_line(sent.s, 3);
    MemoryStream out;
    ASSERT_EQ(XDRMEM_feature(sent.s, out.get()), 0);
    const Bytes bytes = out.written();
    // The fixed part takes 80 bytes, three points 24, Z values 12 and measures 12, so 128 in all.
    // The measures come last.
    EXPECT_EQ(bytes.size(), 80u + 3 * 8 + 3 * 4 + 3 * 4);
    EXPECT_EQ(Bytes(bytes.end() - 12, bytes.end()), Wire().i32(200).i32(201).i32(202).bytes());

    Shape received(3, true, true);
    // The wire holds a word made from the sender's points pointer and flags for the other arrays.
    // The receiver's pointers must survive that, or its arrays would be lost.
    POINT* own_points = received.s->points;
    COORDREF* own_coordref = received.s->coordref;
    MemoryStream in(bytes);
    ASSERT_EQ(XDRMEM_feature(received.s, in.get()), 0);
    EXPECT_EQ(received.s->points, own_points); /* read into its own arrays */
    EXPECT_EQ(received.s->coordref, own_coordref);
    EXPECT_EQ(received.s->fid, 41);
    EXPECT_EQ(received.s->points[2].y, 21);
    EXPECT_EQ(received.s->z[1], 101);
    EXPECT_EQ(received.s->measures[2], 202);
}

TEST(XdrMem, ShapeReceiverWithoutZDropsThemAndOneWithZGetsZeros)
{
    Shape with_z(2, true, false);
    fill_line(with_z.s, 2);
    MemoryStream out;
    ASSERT_EQ(XDRMEM_feature(with_z.s, out.get()), 0);
    // The marker lies at 80 + 16 + 8 = 104. If the receiver skipped the two Z values without
    // reading them, the next long would be 100 and not 77.
    ASSERT_EQ(XDRMEM_write_long(out.get(), 77), 0);
    Shape no_z(2, false, false);
    MemoryStream in(out.written());
    ASSERT_EQ(XDRMEM_feature(no_z.s, in.get()), 0);
    int32_t after = 0;
    ASSERT_EQ(XDRMEM_read_long(in.get(), &after), 0);
    EXPECT_EQ(after, 77); /* the Z values were consumed */
    EXPECT_EQ(no_z.s->z, nullptr);

    Shape flat(2, false, false);
    fill_line(flat.s, 2);
    MemoryStream flat_out;
    ASSERT_EQ(XDRMEM_feature(flat.s, flat_out.get()), 0);
    Shape receiver(2, true, false);
    // Non-zero values beforehand prove that the decoder writes the zeros itself when the sender
    // has no Z.
    receiver.s->z[0] = 55;
    receiver.s->z[1] = 56;
    MemoryStream flat_in(flat_out.written());
    ASSERT_EQ(XDRMEM_feature(receiver.s, flat_in.get()), 0);
    EXPECT_EQ(receiver.s->z[0], 0);
    EXPECT_EQ(receiver.s->z[1], 0);
}

TEST(XdrMem, ShapeWithoutRoomIsRefusedAndTheStreamReturns)
{
    Shape sent(5, false, false);
    fill_line(sent.s, 5);
    MemoryStream out;
    ASSERT_EQ(XDRMEM_feature(sent.s, out.get()), 0);
    Shape small(2, false, false);
    small.s->fid = 3;
    small.s->numofpts = 0;
    // Five points arrive for a shape with room for two. The refusal must come before any field is
    // changed, and the position goes back to where the call began.
    MemoryStream in(out.written());
    EXPECT_EQ(XDRMEM_feature(small.s, in.get()), -1);
    EXPECT_EQ(in.position(), 0u);
    EXPECT_EQ(small.s->fid, 3); /* the shape is as it was */
    EXPECT_EQ(small.s->numofpts, 0);
    const Bytes whole = out.written();
    // 90 bytes are the whole fixed part and 10 of the 40 bytes of points, so the failure falls
    // inside the second point, after the fixed part was read.
    MemoryStream cut(Bytes(whole.begin(), whole.begin() + 90));
    Shape room(5, false, false);
    EXPECT_EQ(XDRMEM_feature(room.s, cut.get()), -1); /* points cut short */
    EXPECT_EQ(cut.position(), 0u);
}

}  // namespace
