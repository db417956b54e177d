/*
 * tests/comm/sock_io_geometry_test.cpp
 *    Plan:
 *      GeometryLayout.coordref*    - the 128-byte reference and its text (120 bytes for the older
 *                                    generation, read back with srid 0)
 *      GeometryLayout.shape*       - the 96-byte shape and its points, Z and measures; allocate
 *                                    mode, caller-buffer mode with dropped and zeroed values, the
 *                                    receiver's room
 *      GeometryLayout.layer*       - 456 bytes then the reference; the older 448-byte form; a
 *                                    list cut in a reference hands out none
 *      GeometryLayout.spatialref*, rastercolumn* - the records that carry a reference
 *      GeometryLayout.filters*     - the filter array with a pattern text and a shape, and its
 *                                    older 504-byte form
 *    Expected images are written out by offset (Image); reads go through a piece-mode port.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "comm/sock_io.h"
#include "common/anno.h"
#include "tests/comm/port_fixture.h"

namespace {

using zyltest::CapturePort;
using zyltest::Image;
using zyltest::set_text;

// Lets a CoordRef free its reference when an ASSERT leaves the test early, since a fatal assertion
// is a plain return.
struct CoordRefFree {
    void operator()(COORDREF* c) const noexcept { QmCoordRefFree(c); }
};
using CoordRef = std::unique_ptr<COORDREF, CoordRefFree>;

// Same purpose as CoordRefFree, for shapes obtained from QmShapeCreate.
struct ShapeFree {
    void operator()(FEATURE_STRUCT* s) const noexcept { QmShapeFree(s); }
};
using Shape = std::unique_ptr<FEATURE_STRUCT, ShapeFree>;

// Gives the 13 doubles distinct values, so two swapped or shifted fields change the bytes compared
// with coordref_image. The numbers are repeated there by hand and must be changed in both places.
// EXPECT is used because ASSERT needs a function returning void.
CoordRef make_coordref(const char* text, int32_t srid)
{
    COORDREF* c = nullptr;
    EXPECT_EQ(QmCoordRefCreate(&c), 0);
    c->falsex = -100.5;
    c->falsey = 200.25;
    c->xyunits = 1000;
    c->xycround = 0.001;
    c->xyhalfsu = 0.0005;
    c->falsez = 1;
    c->zunits = 2;
    c->zcround = 3;
    c->zhalfsu = 4;
    c->falsem = 5;
    c->munits = 6;
    c->mcround = 7;
    c->mhalfsu = 8;
    c->srid = srid;
    c->coordsys_id = 4326;
    if (text != nullptr) {
        // The buffer has room for the longest description, not just for this text, and comes from
        // the C heap because it becomes part of a C record.
        c->description = static_cast<char*>(calloc(QM_DESCRIPTION_MAX + 1, 1));
        strcpy(c->description, text);
    }
    return CoordRef(c);
}

/* The 128 bytes of make_coordref's reference (description pointer set or not). */
Image coordref_image(bool with_text, int32_t srid)
{
    Image img(128);
    // active is the first field and coordsys_id the second, so the doubles start at 8.
    img.i32(0, QM_ACTIVE).i32(4, 4326);
    const double values[] = {-100.5, 200.25, 1000, 0.001, 0.0005, 1, 2, 3, 4, 5, 6, 7, 8};
    // Value i lies at 8 + 8 * i: falsex at 8, xyunits (i = 2) at 24 and mhalfsu (i = 12) at 104,
    // ending at 112.
    for (int i = 0; i < 13; ++i)
        img.f64(8 + 8 * i, values[i]);
    // The description pointer travels as a flag, never as an address. The bytes at 112 to 115 and
    // 124 to 127 are not set here and stay zero.
    img.i32(116, with_text ? 1 : 0).i32(120, srid);
    return img;
}

// Builds a text as it travels: a 32-bit length that counts the terminator, the characters, then
// the terminator. "EPSG:4326" has 9 characters, so the length is 10 and the whole value takes 14
// bytes. An absent text is a bare zero length instead, written in these tests as Image(4).
Image text_value(const std::string& s)
{
    Image img = Image(4).i32(0, int32_t(s.size() + 1));
    for (char c : s)
        img.b.push_back(uint8_t(c));
    img.b.push_back(0);
    return img;
}

TEST(GeometryLayout, coordrefIs128BytesThenItsText)
{
    CoordRef c = make_coordref("EPSG:4326", 7);
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_coordref(&p, c.get()), 0);
    Image expected = coordref_image(true, 7);
    expected.append(text_value("EPSG:4326"));
    EXPECT_EQ(cp.bytes, expected.b);

    // The receiver starts with another text, srid and falsex, so the matches below can only come
    // from the read and not from make_coordref's shared values.
    CoordRef back = make_coordref("old text", 0);
    back->falsex = 0;
    ASSERT_EQ(SO_read_coordref(&p, back.get()), 0);
    EXPECT_EQ(back->active, QM_ACTIVE); /* kept */
    EXPECT_EQ(back->falsex, -100.5);
    EXPECT_EQ(back->mhalfsu, 8);
    EXPECT_EQ(back->srid, 7);
    EXPECT_STREQ(back->description, "EPSG:4326");
}

TEST(GeometryLayout, coordrefWithoutTextSendsAZeroLength)
{
    CoordRef c = make_coordref(nullptr, 0);
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_coordref(&p, c.get()), 0);
    Image expected = coordref_image(false, 0);
    // Four zero bytes are the length; neither characters nor a terminator follow, unlike an empty
    // string, which would have length 1.
    expected.append(Image(4));
    EXPECT_EQ(cp.bytes, expected.b);
    // The receiver starts with a text so that the null below shows the read removing it, not
    // merely leaving an unset pointer alone.
    CoordRef back = make_coordref("gone", 3);
    ASSERT_EQ(SO_read_coordref(&p, back.get()), 0);
    EXPECT_EQ(back->description, nullptr);
}

TEST(GeometryLayout, olderCoordrefIs120BytesAndReadsSridZero)
{
    CoordRef c = make_coordref("UNKNOWN", 9);
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_coordref_30(&p, c.get()), 0);
    Image expected = coordref_image(true, 0);
    // srid begins at offset 120, so the cut drops it and the sender's 9 has no place in the older
    // image. The text follows directly after the shortened record.
    expected.b.resize(120);
    expected.append(text_value("UNKNOWN"));
    EXPECT_EQ(cp.bytes, expected.b);
    // Starts with srid 5 so that reading 0 proves the field is set, although the older form does
    // not carry it.
    CoordRef back = make_coordref(nullptr, 5);
    ASSERT_EQ(SO_read_coordref_30(&p, back.get()), 0);
    EXPECT_EQ(back->srid, 0);
    EXPECT_STREQ(back->description, "UNKNOWN");
}

// Makes a line of n points with Z and measures as asked. shape_image repeats these constants, so
// the two functions must change together. The envelope, length and Z range are fixed test values
// and are not computed from the points.
Shape make_shape(int32_t n, bool z, bool m)
{
    FEATURE_STRUCT* s = nullptr;
    EXPECT_EQ(QmShapeCreate(nullptr, &s), 0);
    EXPECT_EQ(QmShapeAllocate(s, n, z, m), 0);
    s->fid = 41;
    // Set by hand after the allocation; tests take the room from allocated, which is a separate
    // value from the point count.
    s->numofpts = n;
    s->entity = QM_ENTITY_LINE;
    s->calc_flags = QM_FLAG_EXTENT;
    s->envelope = {10, 20, 30, 40};
    s->eminz = -1;
    s->emaxz = 1;
    s->min_measure = 2;
    s->max_measure = 3;
    s->area = 0;
    s->len = 28.5;
    for (int32_t i = 0; i < n; ++i) {
        // x grows by 1 and y by 2, so point 2 is (12, 24). Z counts from 100 and measures from
        // 200, which makes an array sent in the wrong place easy to recognise.
        s->points[i] = {10 + i, 20 + 2 * i};
        if (z)
            s->z[i] = 100 + i;
        if (m)
            s->measures[i] = 200 + i;
    }
    return Shape(s);
}

// Builds the expected bytes for a shape from make_shape. Only active, numofpts and allocated are
// taken from the shape itself; the other values are written out, so a wrong field in the record
// cannot hide by also changing the expectation.
Image shape_image(const FEATURE_STRUCT& s, bool z, bool m)
{
    Image img(96);
    img.i32(0, s.active).i32(4, QM_FLAG_EXTENT).i32(8, 41).i32(12, s.numofpts);
    // The entity takes two bytes at 16 and the next field starts at 20, leaving 18 and 19 zero.
    // The envelope travels as four 32-bit integers.
    img.i16(16, QM_ENTITY_LINE).i32(20, 10).i32(24, 20).i32(28, 30).i32(32, 40);
    // The measure range ends at 52, but area starts at 56 to keep the double on an 8-byte
    // boundary; the gap is zero.
    img.i32(36, -1).i32(40, 1).i32(44, 2).i32(48, 3).f64(56, 0).f64(64, 28.5);
    // The flags at 76 and 80 tell the reader whether Z and measures follow, so they have to agree
    // with the arrays appended below.
    img.i32(72, 1).i32(76, z ? 1 : 0).i32(80, m ? 1 : 0).i32(84, s.allocated).i32(92, 1);
    Image points(size_t(s.numofpts) * 8);
    for (int32_t i = 0; i < s.numofpts; ++i)
        points.i32(8 * i, 10 + i).i32(8 * i + 4, 20 + 2 * i);
    img.append(points);
    // An absent array takes no bytes at all: measures follow the points directly when there is no
    // Z.
    if (z) {
        Image values(size_t(s.numofpts) * 4);
        for (int32_t i = 0; i < s.numofpts; ++i)
            values.i32(4 * i, 100 + i);
        img.append(values);
    }
    if (m) {
        Image values(size_t(s.numofpts) * 4);
        for (int32_t i = 0; i < s.numofpts; ++i)
            values.i32(4 * i, 200 + i);
        img.append(values);
    }
    return img;
}

TEST(GeometryLayout, shapeIs96BytesThenPointsZAndMeasures)
{
    Shape s = make_shape(3, true, true);
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_writef(&p, s.get()), 0);
    EXPECT_EQ(cp.bytes, shape_image(*s, true, true).b);
    // One piece for the record and one for each array: 3 points of 8 bytes give 24, and 3 values
    // of 4 bytes give 12 each.
    EXPECT_EQ(cp.pieces, (std::vector<int32_t>{96, 24, 12, 12}));

    // A zeroed record has no arrays of its own, so the last argument 1 makes SO_readf allocate
    // them.
    FEATURE_STRUCT back = {};
    ASSERT_EQ(SO_readf(&p, &back, 1), 0);
    EXPECT_EQ(back.active, 0); /* the receiver's own */
    EXPECT_EQ(back.fid, 41);
    EXPECT_EQ(back.numofpts, 3);
    EXPECT_EQ(back.allocated, 3);
    ASSERT_NE(back.points, nullptr);
    EXPECT_EQ(back.points[2].y, 24);
    EXPECT_EQ(back.z[1], 101);
    EXPECT_EQ(back.measures[0], 200);
    // SO_readf brings no reference, even though make_shape's shape has one. Records that need it,
    // such as the filters, send it separately after the shape.
    EXPECT_EQ(back.coordref, nullptr);
    EXPECT_EQ(back.len, 28.5);
    // The allocated arrays belong to the caller. This record lives on the stack without a Shape
    // holder, so they are freed one by one.
    free(back.points);
    free(back.z);
    free(back.measures);
}

TEST(GeometryLayout, shapeWithoutZOrMeasuresSendsOnlyPoints)
{
    Shape s = make_shape(2, false, false);
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_writef(&p, s.get()), 0);
    EXPECT_EQ(cp.bytes, shape_image(*s, false, false).b);
    // Starting from null pointers, Z and measures must stay null: allocate mode makes arrays only
    // for what was announced.
    FEATURE_STRUCT back = {};
    ASSERT_EQ(SO_readf(&p, &back, 1), 0);
    EXPECT_EQ(back.z, nullptr);
    EXPECT_EQ(back.measures, nullptr);
    free(back.points);
}

TEST(GeometryLayout, shapeIntoTheCallersArraysDropsAndZeroes)
{
    /* The sender has Z but no measures; the receiver has measures but no Z. */
    Shape s = make_shape(2, true, false);
    // Room for 4 points against 2 sent, so this test is about the mismatched arrays and not about
    // space. Its measures start as 200 and up, which makes the zeroes visible on the first pass.
    Shape back = make_shape(4, false, true);
    // Runs with and without piece mode, because dropping the unwanted Z values has to work both
    // ways.
    for (auto port_mode : {true, false}) {
        CapturePort cp;
        cp.piece_mode = port_mode;
        SO_PORT p = cp.port();
        ASSERT_EQ(SO_writef(&p, s.get()), 0);
        // The pointers are remembered before the read: with the last argument 0 the reader must
        // fill these arrays and may not replace them.
        POINT* own_points = back->points;
        int32_t* own_measures = back->measures;
        ASSERT_EQ(SO_readf(&p, back.get(), 0), 0);
        // The 8 bytes of Z must be consumed although the receiver has nowhere to put them;
        // otherwise the next read on the port would start inside them.
        EXPECT_TRUE(cp.all_read());
        EXPECT_EQ(back->points, own_points);
        EXPECT_EQ(back->measures, own_measures);
        EXPECT_EQ(back->z, nullptr);
        EXPECT_EQ(back->numofpts, 2);
        EXPECT_EQ(back->points[1].x, 11);
        EXPECT_EQ(back->measures[0], 0); /* the sender had none: zeroed */
        EXPECT_EQ(back->measures[1], 0);
        EXPECT_EQ(back->active, QM_ACTIVE);
    }
}

TEST(GeometryLayout, shapeWithMorePointsThanTheReceiversRoomIsRefused)
{
    Shape s = make_shape(5, false, false);
    Shape back = make_shape(2, false, false);
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_writef(&p, s.get()), 0);
    int32_t room = back->allocated;
    // Checks the premise of the test: if the allocation left room for 5 points or more, the read
    // would have no reason to fail.
    ASSERT_LT(room, 5);
    EXPECT_EQ(SO_readf(&p, back.get(), 0), -1);
}

TEST(GeometryLayout, shapeOfZeroPointsKeepsTheReceiversArrays)
{
    Shape s = make_shape(0, false, false);
    // A shallow copy: only its points pointer is cleared, and s still owns everything else, so
    // empty must not be freed.
    FEATURE_STRUCT empty = *s;
    empty.points = nullptr;
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_writef(&p, &empty), 0);
    EXPECT_EQ(cp.bytes.size(), 96u);
    Shape back = make_shape(2, false, false);
    POINT* own = back->points;
    // Even in allocate mode, zero points bring no new array and do not release the old one; only
    // the count changes.
    ASSERT_EQ(SO_readf(&p, back.get(), 1), 0);
    EXPECT_EQ(back->points, own);
    EXPECT_EQ(back->numofpts, 0);
}

TEST(GeometryLayout, shapeWithTooManyPointsIsRefusedBeforeAllocating)
{
    CapturePort cp;
    cp.piece_mode = false;
    // A record made by hand with a count one above the bound and the points flag set. No point
    // data follows, and no write recorded any pieces, so piece mode is off.
    cp.bytes = Image(96).i32(12, SO_MAX_SHAPE_POINTS + 1).i32(72, 1).b;
    SO_PORT p = cp.port();
    FEATURE_STRUCT back = {};
    EXPECT_EQ(SO_readf(&p, &back, 1), -1);
    EXPECT_EQ(back.points, nullptr);
}

/* A 10-byte compressed buffer (L = 2) whose feature flags announce Z and, when asked, an
   annotation. */
void set_buffer(FEATURE_STRUCT* s, bool anno)
{
    // Byte 5 is 0x05 with an annotation and 0x01 without. The tests rely on that difference to
    // decide whether a text follows the buffer.
    const uint8_t bytes[10] = {0x02, 0, 0, 0, 0, uint8_t(anno ? 0x05 : 0x01), 0, 0, 0x0A, 0x14};
    // Overwrites the data pointer without freeing it, so a caller that sets a buffer twice must
    // free the first one before the second call.
    s->data = static_cast<unsigned char*>(malloc(sizeof bytes));
    memcpy(s->data, bytes, sizeof bytes);
    s->data_capacity = sizeof bytes;
}

TEST(GeometryLayout, compressedFeatureIsIdsLengthBytesThenTheAnnotationText)
{
    Shape s = make_shape(1, false, false);
    set_buffer(s.get(), true);
    VX_ANNO anno = nullptr;
    ASSERT_EQ(VXS_anno_create(&anno), 0);
    strcpy(anno->text, "Main St");
    s->anno = anno;
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_compressed_feature(&p, s.get()), 0);
    // The last field of the 16-byte head is the buffer length, 10. The reader needs it before it
    // can make room.
    Image expected = Image(16).i32(0, 41).i32(4, 1).i16(8, QM_ENTITY_LINE).i32(12, 10);
    expected.append_bytes({0x02, 0, 0, 0, 0, 0x05, 0, 0, 0x0A, 0x14});
    expected.append(text_value("Main St"));
    EXPECT_EQ(cp.bytes, expected.b);
    // The head goes out as 12 + 4 bytes, then the 10-byte buffer, the text length and the 8 bytes
    // of "Main St" with its terminator: 38 bytes in total.
    EXPECT_EQ(cp.pieces, (std::vector<int32_t>{12, 4, 10, 4, 8}));

    /* A receiver with a small buffer and an annotation record, then one without the record. */
    FEATURE_STRUCT back = {};
    back.data = static_cast<unsigned char*>(malloc(2));
    // A capacity of 2 is too small for the 10 bytes, which forces the reader to enlarge the buffer
    // and update data_capacity. The old block comes from malloc so that it can be replaced.
    back.data_capacity = 2;
    VX_ANNO back_anno = nullptr;
    ASSERT_EQ(VXS_anno_create(&back_anno), 0);
    back.anno = back_anno;
    ASSERT_EQ(SO_read_compressed_feature(&p, &back), 0);
    EXPECT_EQ(back.fid, 41);
    EXPECT_EQ(back.numofpts, 1);
    EXPECT_EQ(back.data_capacity, 10);
    EXPECT_EQ(back.data[9], 0x14);
    EXPECT_STREQ(back_anno->text, "Main St");

    CapturePort again;
    SO_PORT ap = again.port();
    ASSERT_EQ(SO_write_compressed_feature(&ap, s.get()), 0);
    // With no buffer and no annotation record, the reader has to allocate the data itself and
    // still read past the text.
    FEATURE_STRUCT plain = {};
    ASSERT_EQ(SO_read_compressed_feature(&ap, &plain), 0);
    EXPECT_TRUE(again.all_read()); /* the text was read and dropped */
    free(plain.data);

    /* Without the annotation bit no text travels, and the receiver's text is emptied. */
    free(s->data);
    set_buffer(s.get(), false);
    CapturePort bare;
    SO_PORT bp = bare.port();
    ASSERT_EQ(SO_write_compressed_feature(&bp, s.get()), 0);
    // 16 bytes of head and 10 of buffer. The shape still has its annotation record here, so the
    // flag in the buffer decides, not the pointer.
    EXPECT_EQ(bare.bytes.size(), 26u);
    ASSERT_EQ(SO_read_compressed_feature(&bp, &back), 0);
    EXPECT_STREQ(back_anno->text, "");
    free(back.data);
    VXS_anno_free(back_anno);
    // Cleared before the record is freed, because the shape's own release runs later, at the end
    // of the test, and must not find a dangling pointer.
    s->anno = nullptr;
    VXS_anno_free(anno);
}

TEST(GeometryLayout, compressedFeatureLongerThanTheBoundIsRefused)
{
    CapturePort cp;
    cp.piece_mode = false;
    // Only the length at 12 is set, one above the bound. The null data afterwards shows that the
    // length is checked before a buffer is made.
    cp.bytes = Image(16).i32(12, SO_MAX_COMPRESSED_FEATURE + 1).b;
    SO_PORT p = cp.port();
    FEATURE_STRUCT back = {};
    EXPECT_EQ(SO_read_compressed_feature(&p, &back), -1);
    EXPECT_EQ(back.data, nullptr);
}

// Fills a layer with the values that layer_image expects. The layer borrows the reference, so the
// caller must keep it alive, and several layers may share one.
LAYER make_layer(COORDREF* c)
{
    LAYER l = {};
    set_text(l.tag, "LaY");
    l.layer_id = 3;
    l.envelope = {1, 2, 3, 4};
    set_text(l.description, "roads");
    l.gsize1 = 100;
    l.gsize2 = 300;
    l.eflags = 0x1000004;
    set_text(l.database_name, "db");
    set_text(l.owner, "own");
    set_text(l.table_name, "roads");
    set_text(l.spatial_column, "shape");
    l.cdate = 11;
    l.privileges = 30;
    set_text(l.layer_config, "DEFAULTS");
    l.optimal_array_size = 50;
    l.stats_date = 12;
    l.minimum_id = 1;
    l.coordref = c;
    l.layer_mask = 0x5;
    l.base_layer_id = 2;
    return l;
}

Image layer_image()
{
    // The flag at 440 says that a reference follows, with the mask at 444 and the base layer at
    // 448. The last four bytes, from 452, stay zero.
    return Image(456)
        .text(0, "LaY")
        .i32(4, 3)
        .f64(8, 1)
        .f64(16, 2)
        .f64(24, 3)
        .f64(32, 4)
        .text(40, "roads")
        .f64(104, 100)
        .f64(112, 300)
        .u32(128, 0x1000004)
        .text(132, "db")
        .text(164, "own")
        .text(196, "roads")
        .text(356, "shape")
        .i32(388, 11)
        .i32(392, 30)
        .text(396, "DEFAULTS")
        .i32(428, 50)
        .i32(432, 12)
        .i32(436, 1)
        .i32(440, 1)
        .i32(444, 5)
        .i32(448, 2);
}

TEST(GeometryLayout, layerIs456BytesThenItsReference)
{
    CoordRef c = make_coordref(nullptr, 4);
    LAYER l = make_layer(c.get());
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_layer(&p, &l), 0);
    Image expected = layer_image();
    expected.append(coordref_image(false, 4)).append(Image(4));
    EXPECT_EQ(cp.bytes, expected.b);

    // The receiver brings its own reference, which the read must fill in place; the pointer check
    // below would catch a replacement.
    CoordRef own = make_coordref(nullptr, 0);
    LAYER back = {};
    set_text(back.tag, "mine");
    back.coordref = own.get();
    ASSERT_EQ(SO_read_layer(&p, &back), 0);
    // set_text shortens "mine" to fit the 4-byte tag, so the comparison covers "min" and its
    // terminator.
    EXPECT_EQ(memcmp(back.tag, "min", 4), 0); /* the receiver keeps its tag */
    EXPECT_EQ(back.coordref, own.get());
    EXPECT_EQ(back.coordref->srid, 4);
    EXPECT_EQ(back.layer_mask, 5);
    EXPECT_EQ(back.base_layer_id, 2);
    EXPECT_EQ(back.gsize2, 300);
    EXPECT_STREQ(back.layer_config, "DEFAULTS");
}

TEST(GeometryLayout, olderLayerIs448BytesAndReadsMaskAndBaseAsZero)
{
    CoordRef c = make_coordref(nullptr, 4);
    LAYER l = make_layer(c.get());
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_layer_30(&p, &l), 0);
    Image expected = layer_image();
    // The cut removes base_layer_id at 448. The mask at 444 is inside the remaining bytes and
    // still has its 5 there, yet the older reader reports 0 for it.
    expected.b.resize(448);
    Image ref = coordref_image(false, 0);
    // The older layer carries the older reference: 448 + 120 + 4 bytes of zero text length, 572 in
    // total.
    ref.b.resize(120);
    expected.append(ref).append(Image(4));
    EXPECT_EQ(cp.bytes, expected.b);
    LAYER back = {};
    // Nonzero starting values show that the reader resets both fields and does not just leave them
    // alone.
    back.layer_mask = 9;
    back.base_layer_id = 9;
    ASSERT_EQ(SO_read_layer_30(&p, &back), 0);
    EXPECT_EQ(back.layer_mask, 0);
    EXPECT_EQ(back.base_layer_id, 0);
    ASSERT_NE(back.coordref, nullptr); /* made for a record that had none */
    EXPECT_EQ(back.coordref->srid, 0);
    QmCoordRefFree(back.coordref);
}

TEST(GeometryLayout, layerListIsCountThenEachLayerWithItsReference)
{
    CoordRef c = make_coordref("EPSG:2056", 1);
    // Both layers share one reference, but it is sent in full after each of them.
    LAYER l[2] = {make_layer(c.get()), make_layer(c.get())};
    l[1].layer_id = 4;
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_layer_list(&p, l, 2), 0);
    Image one = layer_image();
    one.append(coordref_image(true, 1)).append(text_value("EPSG:2056"));
    Image expected = Image(4).i32(0, 2);
    expected.append(one);
    Image two = one;
    // layer_id is at offset 4 of the record, so changing it in a copy gives the second layer's
    // bytes.
    two.i32(4, 4);
    expected.append(two);
    EXPECT_EQ(cp.bytes, expected.b);
    LAYER back[2] = {};
    int32_t count = 0;
    ASSERT_EQ(SO_read_layer_list(&p, back, 2, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(back[1].layer_id, 4);
    EXPECT_STREQ(back[1].coordref->description, "EPSG:2056");
    // Each layer read receives a reference of its own, so both are freed, unlike the single shared
    // one on the sending side.
    QmCoordRefFree(back[0].coordref);
    QmCoordRefFree(back[1].coordref);
}

/* A list whose second layer's reference never arrives: the read fails and no reference it made
   for a record that had none is left behind (the single read is the list's first step). */
TEST(GeometryLayout, layerListCutInAReferenceHandsOutNoReference)
{
    CoordRef c = make_coordref(nullptr, 1);
    LAYER l[2] = {make_layer(c.get()), make_layer(c.get())};
    CapturePort cp;
    cp.piece_mode = false;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_layer_list(&p, l, 2), 0);
    // A layer takes 456 + 128 + 4 = 588 bytes, so the list has 1180 and 1120 remain. The second
    // reference starts at 1048 and is cut after 72 of its 128 bytes.
    cp.bytes.resize(cp.bytes.size() - 60); /* into the second reference */
    LAYER back[2] = {};
    int32_t count = 0;
    EXPECT_EQ(SO_read_layer_list(&p, back, 2, &count), -1);
    // The first layer arrived whole, but its reference is withdrawn too, so a caller has nothing
    // to free after a failed list.
    EXPECT_EQ(back[0].coordref, nullptr);
    EXPECT_EQ(back[1].coordref, nullptr);
    // Both pointers are null when the test passes; these calls matter only if an expectation above
    // has failed.
    QmCoordRefFree(back[0].coordref);
    QmCoordRefFree(back[1].coordref);
}

TEST(GeometryLayout, spatialrefIs336BytesThenItsReference)
{
    CoordRef c = make_coordref(nullptr, 12);
    VX_SPATIALREF r = {};
    set_text(r.tag, "SrF");
    r.srid = 12;
    set_text(r.description, "swiss");
    set_text(r.auth_name, "EPSG");
    r.auth_srid = 2056;
    r.coordref = c.get();
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_spatialref_list(&p, &r, 1), 0);
    Image expected = Image(4).i32(0, 1);
    // The srid at 4 belongs to the record and travels again inside the reference, at its offset
    // 120. The flag at 332 announces that reference.
    expected.append(Image(336).text(0, "SrF").i32(4, 12).text(8, "swiss").text(72, "EPSG")
                        .i32(328, 2056).i32(332, 1));
    expected.append(coordref_image(false, 12)).append(Image(4));
    EXPECT_EQ(cp.bytes, expected.b);
    VX_SPATIALREF back = {};
    int32_t count = 0;
    ASSERT_EQ(SO_read_spatialref_list(&p, &back, 1, &count), 0);
    EXPECT_EQ(back.auth_srid, 2056);
    EXPECT_EQ(back.coordref->srid, 12);
    QmCoordRefFree(back.coordref);
}

TEST(GeometryLayout, rastercolumnCarriesAReferenceOnlyWhenItHasOne)
{
    CoordRef c = make_coordref(nullptr, 5);
    VX_RASCOLINFO col = {};
    set_text(col.tag, "RcI");
    col.rastercolumn_id = 8;
    set_text(col.description, "dem");
    set_text(col.database_name, "db");
    set_text(col.owner, "own");
    set_text(col.table_name, "tiles");
    set_text(col.raster_column, "raster");
    col.cdate = 1;
    col.privileges = 2;
    set_text(col.config_keyword, "RASTER");
    col.minimum_id = 3;
    col.base_rastercolumn_id = 4;
    col.rastercolumn_mask = 0x100000;
    col.coordref = c.get();
    VX_RASCOLINFO bare = col;
    bare.coordref = nullptr;
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_rastercolumn(&p, &col), 0);
    // Both records go into the same port back to back, so reading the second one also proves that
    // the first read stopped at the right byte.
    ASSERT_EQ(SO_write_rastercolumn(&p, &bare), 0);
    Image record = Image(384)
                       .text(0, "RcI")
                       .i32(4, 8)
                       .text(8, "dem")
                       .text(72, "db")
                       .text(104, "own")
                       .text(136, "tiles")
                       .text(296, "raster")
                       .i32(328, 1)
                       .i32(332, 2)
                       .text(336, "RASTER")
                       .i32(368, 3)
                       .i32(372, 4)
                       .i32(376, 0x100000);
    Image expected = record;
    // The flag is set only in the first copy. The second record ends the stream with its flag at 0
    // and without even a zero text length: 384 + 128 + 4 + 384 = 900 bytes.
    expected.i32(380, 1).append(coordref_image(false, 5)).append(Image(4)).append(record);
    EXPECT_EQ(cp.bytes, expected.b);

    VX_RASCOLINFO back = {};
    ASSERT_EQ(SO_read_rastercolumn(&p, &back), 0);
    ASSERT_NE(back.coordref, nullptr); /* made: the receiver had none */
    EXPECT_EQ(back.coordref->srid, 5);
    // Reads into the same record, which still holds the reference made by the first read. This is
    // also why the test frees nothing at its end.
    ASSERT_EQ(SO_read_rastercolumn(&p, &back), 0);
    EXPECT_EQ(back.coordref, nullptr); /* none followed: the receiver's own is freed */
    EXPECT_EQ(back.rastercolumn_mask, 0x100000);
}

TEST(GeometryLayout, filtersSendRecordsPatternTextsThenShapes)
{
    Shape shape = make_shape(2, false, false);
    // Changes one field of the reference that QmShapeCreate supplied, so the expected reference
    // below uses the library's defaults and not make_coordref's values.
    shape->coordref->srid = 6;
    char pattern[] = "T********";
    VX_FILTER f[2] = {};
    set_text(f[0].table, "roads");
    set_text(f[0].column, "shape");
    f[0].filter_type = VX_SHAPE_FILTER;
    f[0].filter.shape = shape.get();
    f[0].method = SM_CBM;
    f[0].truth = 1;
    // The filter only borrows this local array, as it does the shape.
    f[0].pattern = pattern;
    set_text(f[1].table, "roads");
    f[1].filter_type = VX_ID_FILTER;
    f[1].filter.id = 77;
    set_text(f[1].id_table, "parcels");
    f[1].method = SM_CP;
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_filter_array(&p, 2, f), 0);

    // The count is 16 bits here, not 32 as in the layer and spatial reference lists.
    Image expected = Image(2).i16(0, 2);
    // The field at 264 depends on the type at 260: for a shape filter it is a flag that a shape
    // follows, for an id filter the id itself. The flag at 504 announces the pattern text.
    expected.append(Image(512).text(0, "roads").text(226, "shape").i32(260, 1).i32(264, 1)
                        .i32(496, SM_CBM).i32(500, 1).i32(504, 1));
    // The text comes directly after its own record, before the second record, while the shape
    // waits until both records are out. A reader must follow this order because nothing in the
    // stream marks where a part begins.
    expected.append(text_value("T********"));
    expected.append(Image(512).text(0, "roads").i32(260, 2).i32(264, 77).text(268, "parcels")
                        .i32(496, SM_CP));
    expected.append(shape_image(*shape, false, false));
    Image ref(128);
    // The default reference has units and rounding of 1 and a half unit of 0.5 in each of the
    // three groups, starting at 24, 56 and 88. Offsets and coordsys_id are zero.
    ref.i32(0, QM_ACTIVE).f64(24, 1).f64(32, 1).f64(40, 0.5).f64(56, 1).f64(64, 1);
    ref.f64(72, 0.5).f64(88, 1).f64(96, 1).f64(104, 0.5).i32(120, 6);
    expected.append(ref).append(Image(4));
    EXPECT_EQ(cp.bytes, expected.b);

    int16_t count = 0;
    VX_FILTER* back = nullptr;
    ASSERT_EQ(SO_read_filter_array(&p, &count, &back), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(back[0].pattern, "T********");
    EXPECT_EQ(back[0].compiled_pattern, nullptr);
    FEATURE_STRUCT* got = back[0].filter.shape;
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(QmsShapeIsActive(got), 1);
    EXPECT_EQ(got->points[1].x, 11);
    EXPECT_EQ(got->coordref->srid, 6);
    EXPECT_EQ(back[1].filter.id, 77);
    EXPECT_EQ(back[1].pattern, nullptr);
    EXPECT_STREQ(back[1].id_table, "parcels");
    // The shape is released separately from the array that pointed to it. The pattern text needs
    // no release of its own.
    QmShapeFree(got);
    free(back);
}

TEST(GeometryLayout, olderFiltersAre504BytesWithoutPatternTexts)
{
    VX_FILTER f = {};
    set_text(f.table, "t");
    f.filter_type = VX_ID_FILTER;
    f.filter.id = 5;
    f.method = SM_CBM;
    char pattern[] = "T********";
    // Set although the older form cannot carry it: the expected bytes end at 504, where the newer
    // record has its pattern flag, and no text follows.
    f.pattern = pattern;
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_filter_array_30(&p, 1, &f), 0);
    Image expected = Image(2).i16(0, 1);
    expected.append(Image(504).text(0, "t").i32(260, 2).i32(264, 5).i32(496, SM_CBM));
    EXPECT_EQ(cp.bytes, expected.b);
    int16_t count = 0;
    VX_FILTER* back = nullptr;
    ASSERT_EQ(SO_read_filter_array_30(&p, &count, &back), 0);
    EXPECT_EQ(back[0].pattern, nullptr);
    free(back);
}

TEST(GeometryLayout, filtersCutShortFreeWhatWasRead)
{
    Shape shape = make_shape(3, true, false);
    VX_FILTER f = {};
    f.filter_type = VX_SHAPE_FILTER;
    f.filter.shape = shape.get();
    CapturePort writer;
    SO_PORT wp = writer.port();
    ASSERT_EQ(SO_write_filter_array(&wp, 1, &f), 0);
    /* Everything but the last bytes of the reference's text: the shape was read, then it fails. */
    CapturePort cp;
    cp.piece_mode = false;
    // The stream ends with the reference's 4-byte zero text length, so half of that length is left
    // and the last read of the shape's reference fails.
    cp.bytes.assign(writer.bytes.begin(), writer.bytes.end() - 2);
    SO_PORT p = cp.port();
    int16_t count = 0;
    // A non-null start value that is never dereferenced: only a reader that clears the output on
    // failure can make it null.
    VX_FILTER* back = reinterpret_cast<VX_FILTER*>(1);
    EXPECT_EQ(SO_read_filter_array(&p, &count, &back), -1);
    EXPECT_EQ(back, nullptr); /* and nothing leaks (the sanitizer build checks) */
}

}  // namespace
