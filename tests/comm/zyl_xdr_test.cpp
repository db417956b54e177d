/*
 * tests/comm/zyl_xdr_test.cpp
 *    The XDR filters of the records, against bytes written by hand from the record layouts and
 *    the XDR standard.
 *
 *    primitives: strings, characters of the older generation, shorts, dates
 *    golden: each record's bytes, then a decode that codes the same bytes again
 *    shapes: coordinate references with and without text, the fixed part of a shape, its points
 *    older forms: release with major 3, layer without its last two fields, the three instance
 *                 configuration layouts
 *    special fields: the raster column's database name, raster band object references, spatial
 *                    index statistics with fewer grids
 *    rejects: texts over their bound or their field, with nothing written past the field
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comm/zyl_xdr.h"
#include "tests/comm/zyl_xdr_wire.h"

namespace {

using xdrtest::Bytes;
using xdrtest::decode;
using xdrtest::encode;
using xdrtest::hex;
using xdrtest::Wire;

/* A record's encoding equals the expected bytes, and decoding those bytes into a fresh record
   and encoding it again gives the same bytes (every coded field came back). */
template <typename Record, typename Filter>
void expect_golden(Filter filter, Record record, const Bytes& expected)
{
    // Starts as false, so a true result has to come from the encoder. The ASSERTs here leave only
    // this helper; the calling test goes on.
    bool ok = false;
    const Bytes bytes = encode(filter, record, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(bytes, expected);
    // The fresh record is all zeros, so a coded field that the decoder missed would be sent as 0
    // the second time. This shows only for fields with a non-zero sample value. Pointers in the
    // record are null too, so a filter that needs an object behind a pointer cannot be tested
    // through this helper.
    Record decoded{};
    size_t consumed = 0;
    ASSERT_TRUE(decode(filter, expected, decoded, &consumed));
    // Equal sizes show that the decoder stopped exactly at the end of the record, which matters
    // when another record follows in the same stream.
    EXPECT_EQ(consumed, expected.size());
    EXPECT_EQ(encode(filter, decoded), expected);
}

// At most N - 1 characters are copied into the cleared field, so its last byte stays 0. A longer
// text is cut without notice: a 36-byte field takes 35 characters.
template <size_t N> void set_text(char (&field)[N], const char* text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text, strnlen(text, N - 1));
}

/* ---- primitives ---- */

TEST(XdrPrimitive, EmptyAndShortStringsArePaddedToFourBytes)
{
    // An empty text is just its length word of 0, followed here by lock_type. With "ab" the length
    // is 2, then come the two characters, two zeros of padding and the 3.
    VX_TABLE_LOCK lock{};
    EXPECT_EQ(encode(xdr_VX_TABLE_LOCK, lock), hex("00 00 00 00  00 00 00 00"));
    set_text(lock.username, "ab");
    lock.lock_type = 3;
    EXPECT_EQ(encode(xdr_VX_TABLE_LOCK, lock), hex("00 00 00 02 61 62 00 00  00 00 00 03"));
}

TEST(XdrPrimitive, CharacterTravelsSignExtendedAndComesBackAsItsByte)
{
    // As a signed byte 0xE9 is -23, which widens to FF FF FF E9. The decoder keeps the low byte
    // and does not check the other three, so 0x141 comes back as 0x41, the letter A.
    char character = static_cast<char>(0xE9);
    EXPECT_EQ(encode(xdr_const_char, character), hex("FF FF FF E9"));
    char decoded = 0;
    ASSERT_TRUE(decode(xdr_const_char, hex("FF FF FF E9"), decoded));
    EXPECT_EQ(static_cast<unsigned char>(decoded), 0xE9);
    ASSERT_TRUE(decode(xdr_const_char, hex("00 00 01 41"), decoded));
    EXPECT_EQ(decoded, 'A'); /* the low byte only */
}

TEST(XdrPrimitive, ShortIsSignExtendedAndDecodedToItsLowSixteenBits)
{
    // layer_id is the second member. It takes 4 bytes on the wire although it is a short, and a
    // value beyond 16 bits is cut and not refused: 0x00012345 becomes 0x2345.
    VX_INSTANCE_LOCK lock{9, -2, 5};
    expect_golden(xdr_VX_INSTANCE_LOCK, lock, Wire().i32(9).i32(-2).i32(5));
    VX_INSTANCE_LOCK decoded{};
    ASSERT_TRUE(decode(xdr_VX_INSTANCE_LOCK, Wire().i32(1).u32(0x00012345).i32(0), decoded));
    EXPECT_EQ(decoded.layer_id, 0x2345);
}

TEST(XdrPrimitive, DateIsNineIntsSecondsFirst)
{
    // Nearly every member has its own value, so two exchanged members would show. The -1 in
    // tm_isdst checks that the sign survives.
    struct tm date {};
    date.tm_sec = 1;
    date.tm_min = 2;
    date.tm_hour = 3;
    date.tm_mday = 4;
    date.tm_mon = 11;
    date.tm_year = 124;
    date.tm_wday = 6;
    date.tm_yday = 338;
    date.tm_isdst = -1;
    expect_golden(xdr_VX_DATE, date,
                  Wire().i32(1).i32(2).i32(3).i32(4).i32(11).i32(124).i32(6).i32(338).i32(-1));
}

TEST(XdrPrimitive, EnvelopesAndPoints)
{
    // The largest 32-bit int and a negative number cover both ends of the sign bit.
    expect_golden(xdr_ENVELOPE, ENVELOPE{1, -2, 3, 2147483647},
                  hex("00 00 00 01 FF FF FF FE 00 00 00 03 7F FF FF FF"));
    expect_golden(xdr_POINT3D, POINT3D{10, 20, -30}, Wire().i32(10).i32(20).i32(-30));
    expect_golden(xdr_VX_ENVELOPE, VX_ENVELOPE{1.0, -2.5, 3.25, 1e10},
                  Wire().f64(1.0).f64(-2.5).f64(3.25).f64(1e10));
    /* 1.0 as a big-endian binary64, most significant word first. */
    EXPECT_EQ(Wire().f64(1.0).bytes(), hex("3F F0 00 00 00 00 00 00"));
}

/* ---- release ---- */

VX_RELEASE sample_release(int32_t major)
{
    // The major is the parameter because it decides how desc is coded. set_text leaves zeros
    // behind the text, and the major-3 form sends those as well.
    VX_RELEASE release{};
    release.major = major;
    release.minor = 1;
    release.bug = 1;
    set_text(release.desc, "Release 8.1.1");
    release.release = 81100;
    return release;
}

TEST(XdrRelease, CurrentMajorSendsTheDescriptionAsAString)
{
    expect_golden(xdr_RELEASE, sample_release(8),
                  Wire().i32(8).i32(1).i32(1).str("Release 8.1.1").i32(81100));
}

TEST(XdrRelease, MajorThreeSendsSixtyFourCharacterInts)
{
    // Each of the 64 characters becomes an int of its own. The text has 13 characters, so 51 of
    // these ints are 0; no length word is sent. Three ints, 256 bytes of text and the release
    // number make 272 bytes.
    const VX_RELEASE release = sample_release(3);
    const Bytes expected = Wire().i32(3).i32(1).i32(1).chars(release.desc, 64).i32(81100);
    EXPECT_EQ(expected.size(), 12u + 256u + 4u);
    expect_golden(xdr_RELEASE, release, expected);
}

TEST(XdrRelease, DecoderFollowsTheMajorItJustRead)
{
    /* A major-3 record carrying 64 arbitrary characters: all 64 ints are taken. */
    Wire wire;
    wire.i32(3).i32(0).i32(0);
    for (int i = 0; i < 64; ++i) {
        wire.i32('a' + i % 26);
    }
    wire.i32(30200);
    // major is 0 in the fresh record, so the decoder can only pick the 64-int form from the value
    // it has just taken off the wire. It must therefore read major before desc.
    VX_RELEASE decoded{};
    size_t consumed = 0;
    ASSERT_TRUE(decode(xdr_RELEASE, wire, decoded, &consumed));
    EXPECT_EQ(consumed, wire.bytes().size());
    // 63 % 26 is 11, so the last character is an l. It sits in the final element of desc: this
    // form stores all 64 characters and adds no terminator, so desc cannot be read as a C string
    // here.
    EXPECT_EQ(decoded.desc[63], 'a' + 63 % 26);
    EXPECT_EQ(decoded.release, 30200);
}

/* ---- coordinate references and shapes ---- */

COORDREF sample_coordref()
{
    // The doubles are numbered 1 to 13, so one in the wrong place can be told by its value. active
    // is set although it is not sent, to show that the encoder leaves it out.
    COORDREF c{};
    c.active = 123;
    c.falsex = 1;
    c.falsey = 2;
    c.xyunits = 3;
    c.xycround = 4;
    c.xyhalfsu = 5;
    c.falsez = 6;
    c.zunits = 7;
    c.zcround = 8;
    c.zhalfsu = 9;
    c.falsem = 10;
    c.munits = 11;
    c.mcround = 12;
    c.mhalfsu = 13;
    c.srid = 4326;
    return c;
}

/* The doubles grouped by kind: origins, units, rounds, half units. */
Wire coordref_values_wire()
{
    // The numbers are those of sample_coordref: 1, 2, 6 and 10 are falsex, falsey, falsez and
    // falsem. Thirteen doubles make 104 bytes. The callers add the length of the text, the text if
    // there is one and, in the current form, the srid.
    return Wire()
        .f64(1)
        .f64(2)
        .f64(6)
        .f64(10)
        .f64(3)
        .f64(7)
        .f64(11)
        .f64(4)
        .f64(8)
        .f64(12)
        .f64(5)
        .f64(9)
        .f64(13);
}

TEST(XdrCoordRef, WithoutTextIs108BytesOrWithTheSrid112)
{
    COORDREF c = sample_coordref();
    // The added 0 is the length of a missing text, and no string follows it. That gives 104 + 4 =
    // 108 bytes; the current form has 4 more for the srid.
    const Bytes older = coordref_values_wire().i32(0);
    EXPECT_EQ(older.size(), 108u);
    EXPECT_EQ(encode(xdr_COORDREF_30, c), older);
    const Bytes current = Wire().append(older).i32(4326);
    EXPECT_EQ(current.size(), 112u);
    EXPECT_EQ(encode(xdr_COORDREF, c), current);
}

TEST(XdrCoordRef, TextTravelsWithItsLengthAndIsReadIntoAResizedArea)
{
    COORDREF c = sample_coordref();
    char text[] = "EPSG:4326";
    c.description = text;
    // The length is sent twice: once as an int of its own and once inside the XDR string. Nine
    // characters take three zeros of padding, and the srid comes after the text.
    const Bytes wire = coordref_values_wire().i32(9).str("EPSG:4326").i32(4326);
    EXPECT_EQ(encode(xdr_COORDREF, c), wire);

    COORDREF back{};
    back.active = 77;
    // This area must come from malloc, since the decoder resizes it and the test releases it with
    // free. Its 2 bytes are too small for the 10 that the new text needs with its NUL.
    back.description = static_cast<char*>(std::malloc(2));
    std::strcpy(back.description, "x");
    ASSERT_TRUE(decode(xdr_COORDREF, wire, back));
    EXPECT_STREQ(back.description, "EPSG:4326");
    EXPECT_EQ(back.active, 77); /* the receiver's own */
    EXPECT_EQ(back.mhalfsu, 13);
    EXPECT_EQ(back.srid, 4326);
    /* A reference without text leaves the receiver's text as it was. */
    ASSERT_TRUE(decode(xdr_COORDREF, coordref_values_wire().i32(0).i32(1), back));
    EXPECT_STREQ(back.description, "EPSG:4326");
    std::free(back.description);
}

TEST(XdrCoordRef, TextOverItsLengthOrOver1024IsRefused)
{
    COORDREF back{};
    // The separate length says 3 but the string has 4 characters, and the decoder refuses the
    // mismatch.
    EXPECT_FALSE(decode(xdr_COORDREF, coordref_values_wire().i32(3).str("abcd").i32(0), back));
    // The decoder may have allocated an area before it failed, and that belongs to the caller. The
    // reset to null matters for the next case, which expects the pointer to be still null
    // afterwards.
    std::free(back.description);
    back.description = nullptr;
    const std::string long_text(1025, 't');
    EXPECT_FALSE(
        decode(xdr_COORDREF, coordref_values_wire().i32(1025).str(long_text).i32(0), back));
    EXPECT_EQ(back.description, nullptr); /* refused before anything was allocated */
    COORDREF c = sample_coordref();
    std::string text(1025, 't');
    c.description = text.data();
    // ok starts as true, so the refusal has to store false. A text of 1024 characters is the
    // longest that passes.
    bool ok = true;
    encode(xdr_COORDREF, c, &ok);
    EXPECT_FALSE(ok);
    text.resize(1024);
    encode(xdr_COORDREF, c, &ok);
    EXPECT_TRUE(ok);
}

TEST(XdrShape, PointAndTheFixedPartOfAShape)
{
    expect_golden(xdr_POINT, POINT{7, -8}, Wire().i32(7).i32(-8));
    POINT points[2] = {{1, 2}, {3, 4}};
    int32_t z[2] = {5, 6};
    // An empty reference is enough, because the fixed part sends only the fact that there is one
    // and none of its values.
    COORDREF c{};
    FEATURE_STRUCT shape{};
    shape.calc_flags = 7;
    shape.fid = -5; /* travels as the unsigned 0xFFFFFFFB */
    shape.numofpts = 2;
    shape.entity = 2;
    shape.envelope = ENVELOPE{1, 2, 3, 4};
    shape.eminz = 5;
    shape.emaxz = 6;
    shape.min_measure = -1;
    shape.max_measure = -1;
    shape.area = 0;
    shape.len = 2.5;
    shape.points = points;
    shape.z = z;
    shape.coordref = &c;
    // The points pointer travels as its low 32 bits. The address differs from run to run, so the
    // expected word is worked out here, while z, measures and coordref are sent as 1 or 0.
    const auto points_word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(points));
    // Twelve ints take 48 bytes, the two doubles 16 and the four pointer words 16, which gives 80.
    // The doubles must stay behind min_measure and max_measure.
    const Bytes wire = Wire()
                           .i32(7)
                           .u32(0xFFFFFFFBu)
                           .i32(2)
                           .i32(2)
                           .i32(1)
                           .i32(2)
                           .i32(3)
                           .i32(4)
                           .i32(5)
                           .i32(6)
                           .i32(-1)
                           .i32(-1)
                           .f64(0)
                           .f64(2.5)
                           .u32(points_word)
                           .u32(1)
                           .u32(0)
                           .u32(1);
    EXPECT_EQ(wire.size(), 80u);
    EXPECT_EQ(encode(xdr_FEATURE_STRUCT, shape), wire);

    /* The parts decoder keeps the receiver's pointers and hands over what was sent. */
    FEATURE_STRUCT back{};
    // refs takes the four pointer words, so that back keeps its own pointers. Use it to learn
    // which arrays follow the fixed part.
    XDR_FEATURE_REFS refs{};
    std::vector<char> area(wire.begin(), wire.end());
    XDR xdrs;
    // The stream is set up by hand because this decoder takes a third argument. It works on a
    // copy, since xdrmem_create wants a plain char pointer.
    xdrmem_create(&xdrs, area.data(), static_cast<u_int>(area.size()), XDR_DECODE);
    ASSERT_TRUE(XDR_code_feature_struct(&xdrs, &back, &refs));
    xdr_destroy(&xdrs);
    EXPECT_EQ(back.points, nullptr);
    EXPECT_EQ(back.len, 2.5);
    EXPECT_EQ(refs.points, points_word);
    EXPECT_EQ(refs.has_z, 1u);
    EXPECT_EQ(refs.has_measures, 0u);
    EXPECT_EQ(refs.has_coordref, 1u);

    /* The single filter stores the flags in the pointer fields, as its callers expect. */
    FEATURE_STRUCT flagged{};
    // After this call z holds the number 1 and not an address. A caller must test such a field and
    // then replace it; following or freeing it would crash.
    ASSERT_TRUE(decode(xdr_FEATURE_STRUCT, wire, flagged));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(flagged.z), 1u);
    EXPECT_EQ(flagged.measures, nullptr);
}

TEST(XdrShape, ValuesWithoutAnArrayAreConsumedAndDropped)
{
    const Bytes wire = Wire().i32(1).i32(2).i32(3).i32(99);
    std::vector<char> area(wire.begin(), wire.end());
    XDR xdrs;
    xdrmem_create(&xdrs, area.data(), static_cast<u_int>(area.size()), XDR_DECODE);
    // With a null array the three values are still read, so the stream stands at the next item and
    // the 99 comes out. Without this, a receiver that has no room for Z would lose its place.
    ASSERT_TRUE(xdr_FEATURE_ZPTS(&xdrs, nullptr, 3));
    int32_t after = 0;
    ASSERT_TRUE(xdr_int(&xdrs, &after));
    EXPECT_EQ(after, 99);
    // The count is limited to XDR_MAX_FEATURE_POINTS even when the values would be dropped. A null
    // array is not accepted for the points themselves, unlike for Z.
    EXPECT_FALSE(xdr_FEATURE_MVALS(&xdrs, nullptr, XDR_MAX_FEATURE_POINTS + 1));
    EXPECT_FALSE(xdr_FEATURE_XYPTS(&xdrs, nullptr, 1));
    xdr_destroy(&xdrs);
}

TEST(XdrCatalogue, SpatialReferenceWithItsCoordinateReference)
{
    COORDREF c = sample_coordref();
    VX_SPATIALREF r{};
    r.srid = 12;
    set_text(r.description, "web mercator");
    set_text(r.auth_name, "EPSG");
    r.auth_srid = 3857;
    r.coordref = &c;
    // expect_golden is not used because its fresh record has a null coordref, which the decoder
    // refuses. The receiver has to supply the object before the call, and the decoder fills it.
    // The outer srid 12 and the inner 4326 are separate values.
    const Bytes wire = Wire()
                           .i32(12)
                           .str("web mercator")
                           .str("EPSG")
                           .i32(3857)
                           .append(coordref_values_wire().i32(0).i32(4326));
    EXPECT_EQ(encode(xdr_VX_SPATIALREF, r), wire);
    COORDREF c_back{};
    VX_SPATIALREF back{};
    back.coordref = &c_back;
    ASSERT_TRUE(decode(xdr_VX_SPATIALREF, wire, back));
    EXPECT_EQ(back.auth_srid, 3857);
    EXPECT_EQ(c_back.srid, 4326);
    VX_SPATIALREF without{};
    EXPECT_FALSE(decode(xdr_VX_SPATIALREF, wire, without)); /* needs a reference object */
}

/* ---- catalogue records ---- */

LAYER sample_layer()
{
    // The samples have 0 in few places, so a field that got lost would mostly show. eflags has its
    // top bit set, which checks that it travels as unsigned bits.
    LAYER layer{};
    set_text(layer.tag, "LaY");
    layer.layer_id = 12;
    set_text(layer.description, "parcels");
    layer.gsize1 = 100.0;
    layer.gsize2 = 0.0;
    layer.gsize3 = 0.0;
    layer.envelope = VX_ENVELOPE{0.0, 1.0, 1000.0, 2000.0};
    layer.eflags = 0x80010012u;
    set_text(layer.database_name, "zyl");
    set_text(layer.owner, "gis");
    set_text(layer.table_name, "PARCELS");
    set_text(layer.spatial_column, "SHAPE");
    layer.cdate = 1700000000;
    layer.privileges = 0x1E;
    set_text(layer.layer_config, "DEFAULTS");
    layer.optimal_array_size = 100;
    layer.stats_date = 0;
    layer.minimum_id = 5;
    layer.layer_mask = 3;
    layer.base_layer_id = -1;
    return layer;
}

// The table name comes before the owner, and the privileges follow the creation date. Both layer
// forms begin with these bytes; the current one adds two ints.
Wire layer_30_wire()
{
    Wire wire;
    wire.i32(12).str("parcels").f64(100.0).f64(0.0).f64(0.0);
    wire.f64(0.0).f64(1.0).f64(1000.0).f64(2000.0);
    wire.u32(0x80010012u).str("zyl").str("PARCELS").str("gis").str("SHAPE");
    wire.i32(1700000000).i32(0x1E).str("DEFAULTS").i32(100).i32(0).u32(5);
    return wire;
}

TEST(XdrLayer, CurrentFormEndsWithMaskAndBaseLayer)
{
    expect_golden(xdr_LAYER, sample_layer(), layer_30_wire().i32(3).i32(-1));
}

TEST(XdrLayer, OlderFormStopsAtTheMinimumIdAndKeepsTheLastTwoFields)
{
    expect_golden(xdr_LAYER_30, sample_layer(), layer_30_wire());
    LAYER decoded{};
    // Values unlike 0 and unlike the sample show that the older decoder leaves these two alone. A
    // caller that reads the older form must set them itself.
    decoded.layer_mask = 77;
    decoded.base_layer_id = 78;
    ASSERT_TRUE(decode(xdr_LAYER_30, layer_30_wire(), decoded));
    EXPECT_EQ(decoded.layer_mask, 77);
    EXPECT_EQ(decoded.base_layer_id, 78);
    EXPECT_STREQ(decoded.table_name, "PARCELS");
    EXPECT_EQ(decoded.tag[0], 0); /* the tag is not on the wire */
}

REGISTRATION sample_registration()
{
    REGISTRATION r{};
    set_text(r.tag, "ReG");
    r.registration_id = 7;
    set_text(r.database_name, "zyl");
    set_text(r.owner, "gis");
    set_text(r.table_name, "PARCELS");
    set_text(r.rowid_column, "OBJECTID");
    set_text(r.description, "parcels of the city");
    r.object_flags = 0x1234;
    // The value does not fit a signed int, so it is stored as a negative one. The four bytes on
    // the wire are the same as for the unsigned number, which is why the expected bytes use u32.
    r.registration_date = static_cast<int32_t>(0xF0000001u);
    r.privileges = 0x1E;
    set_text(r.config_keyword, "DEFAULTS");
    r.minimum_id = 100;
    set_text(r.imv_view_name, "PARCELS_MV");
    return r;
}

Wire registration_wire()
{
    // The configuration keyword is sent right after the description and before the numbers. The
    // log file record contains this same sequence, so a change here alters both tests.
    Wire wire;
    wire.i32(7).str("zyl").str("PARCELS").str("gis").str("OBJECTID").str("parcels of the city");
    wire.str("DEFAULTS").i32(0x1234).u32(0xF0000001u).i32(0x1E).u32(100).str("PARCELS_MV");
    return wire;
}

TEST(XdrCatalogue, Registration)
{
    expect_golden(xdr_REGISTRATION, sample_registration(), registration_wire());
}

TEST(XdrCatalogue, StateWithoutItsLineage)
{
    STATE state{};
    state.state_id = 42;
    set_text(state.owner, "gis");
    // This time has its top bit set and must come back unsigned. The lineage_length of 3 is sent
    // although no lineage values follow the record, so a reader must not take it as a count of
    // further ints here.
    state.creation_time = 0xFFFFFFF0u;
    state.closing_time = 0;
    state.lineage_length = 3;
    expect_golden(xdr_STATE, state, Wire().i32(42).str("gis").u32(0xFFFFFFF0u).u32(0).i32(3));
}

TEST(XdrCatalogue, Version)
{
    VERSION v{};
    set_text(v.name, "DEFAULT");
    set_text(v.owner, "zyl");
    v.version_id = 1;
    v.status = 1;
    v.state_id = 0;
    set_text(v.description, "the default version");
    // An empty parent name is not left out: it takes four zero bytes, and so does the empty owner.
    // The reader always finds the same sequence of fields.
    set_text(v.parent_name, "");
    set_text(v.parent_owner, "");
    v.parent_version_id = -1;
    v.creation_time = 1700000000u;
    expect_golden(xdr_VERSION, v,
                  Wire()
                      .str("DEFAULT")
                      .str("zyl")
                      .i32(1)
                      .u32(1)
                      .i32(0)
                      .str("the default version")
                      .str("")
                      .str("")
                      .i32(-1)
                      .u32(1700000000u));
}

TEST(XdrCatalogue, LogfileWithItsRegistration)
{
    LOGFILE l{};
    set_text(l.logfile_name, "gis.LOG_1");
    set_text(l.table_name, "zyl.gis.PARCELS");
    set_text(l.spatial_column, "SHAPE");
    l.registration_id = 7;
    l.logfile_id = 1;
    l.logfile_data_id = 2;
    l.flags = 4;
    l.session_tag = 0x80000000u;
    l.layer_id = 12;
    l.registration = sample_registration();
    Wire wire;
    // registration_id is sent after layer_id, directly in front of the whole registration, which
    // is coded in place. The 7 therefore appears twice in a row: once for the log file and once as
    // the first field of the registration.
    wire.str("gis.LOG_1").str("zyl.gis.PARCELS").str("SHAPE").i32(1).i32(2).i32(4);
    wire.u32(0x80000000u).i32(12).i32(7).append(registration_wire());
    expect_golden(xdr_LOGFILE, l, wire);
}

TEST(XdrCatalogue, Metadata)
{
    VX_METADATA m{};
    m.record_id = 3;
    set_text(m.object_name, "PARCELS");
    set_text(m.object_owner, "gis");
    m.object_type = 1;
    set_text(m.classname, "INFO");
    set_text(m.property, "SOURCE");
    set_text(m.value, "survey 2024");
    set_text(m.description, "where the data came from");
    m.date = 1700000001;
    expect_golden(xdr_VX_METADATAINFO, m,
                  Wire()
                      .i32(3)
                      .str("PARCELS")
                      .str("gis")
                      .i32(1)
                      .str("INFO")
                      .str("SOURCE")
                      .str("survey 2024")
                      .str("where the data came from")
                      .u32(1700000001));
}

/* ---- raster records ---- */

TEST(XdrRaster, RasterColumnSendsTheWholeDatabaseField)
{
    VX_RASCOLINFO r{};
    r.rastercolumn_id = 5;
    set_text(r.description, "orthophotos");
    set_text(r.database_name, "db");
    r.database_name[10] = 'x'; /* bytes after the terminator travel too */
    set_text(r.owner, "gis");
    set_text(r.table_name, "PHOTOS");
    set_text(r.raster_column, "RASTER");
    r.cdate = 1;
    r.privileges = 2;
    set_text(r.config_keyword, "RASTER");
    r.minimum_id = 3;
    r.base_rastercolumn_id = 4;
    r.rastercolumn_mask = 6;
    Wire wire;
    // The database name is sent as a counted block: the length 32, then all 32 bytes of the field
    // with no further padding. "db" with an x at index 10 therefore takes 36 bytes and not 8.
    wire.i32(5).str("orthophotos").u32(32).opaque(r.database_name, 32);
    wire.str("gis").str("PHOTOS").str("RASTER").i32(1).i32(2).str("RASTER").u32(3).i32(4).i32(6);
    bool ok = false;
    EXPECT_EQ(encode(xdr_VX_RASCOLINFO, r, &ok), wire.bytes());
    // This test does not go through expect_golden, because the decoder drops the x behind the
    // terminator and a second encoding would differ from the first.
    VX_RASCOLINFO decoded{};
    ASSERT_TRUE(decode(xdr_VX_RASCOLINFO, wire, decoded));
    EXPECT_STREQ(decoded.database_name, "db");
    EXPECT_EQ(decoded.database_name[10], 0); /* only the text is kept */
    EXPECT_EQ(decoded.rastercolumn_mask, 6);
}

TEST(XdrRaster, RasterColumnDatabaseNameWithoutZeroKeepsThirtyOneCharacters)
{
    VX_RASCOLINFO decoded{};
    // The 0x55 fill leaves no zeros in the record, so the terminator has to be written by the
    // decoder. Otherwise the text would run on into the memory behind it.
    std::memset(&decoded, 0x55, sizeof decoded);
    const std::string name(32, 'd');
    Wire wire;
    // All 32 bytes are letters. The decoder keeps 31 of them and sets the last byte to 0, where a
    // string that is too long for its field would be refused.
    wire.i32(5).str("").u32(32).opaque(name.data(), 32);
    wire.str("").str("").str("").i32(0).i32(0).str("").u32(0).i32(0).i32(0);
    ASSERT_TRUE(decode(xdr_VX_RASCOLINFO, wire, decoded));
    EXPECT_EQ(std::string(decoded.database_name), std::string(31, 'd'));
    EXPECT_STREQ(decoded.owner, ""); /* the next field follows the 32-byte field unharmed */
}

TEST(XdrRaster, RasterBandDecodeNullsItsObjectReferences)
{
    VX_RASBANDINFO b{};
    b.rasterband_id = 1;
    b.sequence_nbr = 2;
    b.cdate = 3;
    b.mdate = 4;
    b.band_flags = 5;
    b.band_types = 6;
    b.band_width = 1024;
    b.band_height = 768;
    b.block_width = 128;
    b.block_height = 128;
    b.block_origin_x = -0.5;
    b.block_origin_y = 0.5;
    b.raster_id = 9;
    b.rastercolumn_id = 10;
    b.extent = VX_ENVELOPE{0, 0, 1024, 768};
    set_text(b.name, "red");
    // Neither the statistics, the colormap nor the mask has a word on the wire, so the receiver
    // cannot learn from this record whether the sender had them.
    const Bytes wire = Wire()
                           .i32(1)
                           .i32(2)
                           .i32(3)
                           .i32(4)
                           .i32(5)
                           .i32(6)
                           .i32(1024)
                           .i32(768)
                           .i32(128)
                           .i32(128)
                           .f64(-0.5)
                           .f64(0.5)
                           .i32(9)
                           .i32(10)
                           .f64(0)
                           .f64(0)
                           .f64(1024)
                           .f64(768)
                           .str("red");
    expect_golden(xdr_VX_RASBANDINFO, b, wire);
    int object = 0;
    VX_RASBANDINFO decoded{};
    // The pointers lead to a local int, so the decoder must set them to null without freeing
    // anything. A receiver that owns objects here has to save or release them before it decodes; a
    // shape, in contrast, keeps its pointers in the parts decoder.
    decoded.statistics = &object;
    decoded.colormap = &object;
    decoded.mask = &object;
    ASSERT_TRUE(decode(xdr_VX_RASBANDINFO, wire, decoded));
    EXPECT_EQ(decoded.statistics, nullptr);
    EXPECT_EQ(decoded.colormap, nullptr);
    EXPECT_EQ(decoded.mask, nullptr);
}

TEST(XdrRaster, RasterInfo)
{
    VX_RASTERINFO r{};
    r.raster_id = 1;
    r.rastercolumn_id = 2;
    set_text(r.description, "tile set");
    expect_golden(xdr_VX_RASTERINFO, r, Wire().i32(1).i32(2).str("tile set"));
}

TEST(XdrRaster, RasterAttributesTravelInTheirWireOrderAndKeepTheRest)
{
    VX_RASTERATTR a{};
    // The array lists the members in wire order, so the first gets 100 and the last 115. A new
    // member belongs at its wire position and needs the loop bounds below changed with it.
    int32_t* words[] = {&a.first_word,   &a.mosaic,           &a.raster_id,      &a.block_width,
                        &a.block_height, &a.image_width,      &a.image_height,   &a.band_count,
                        &a.pixel_type,   &a.compression_type, &a.pyramid_levels, &a.colormap_length,
                        &a.pyramid_flag, &a.rebuild_pyramids, &a.client_word_72, &a.interpolation};
    int32_t value = 100;
    for (int32_t* word : words) {
        *word = value++;
    }
    a.extent = VX_ENVELOPE{1, 2, 3, 4};
    a.rastercolumn_id = 555; /* not on the wire */
    a.update_switch = 556;
    Wire wire;
    // Twelve ints come first, then the extent, then the last four: pyramid_flag is 112 and
    // interpolation is 115. The values 555 and 556 must not appear anywhere.
    for (int32_t v = 100; v < 112; ++v) {
        wire.i32(v);
    }
    wire.f64(1).f64(2).f64(3).f64(4).i32(112).i32(113).i32(114).i32(115);
    bool ok = false;
    EXPECT_EQ(encode(xdr_VX_RASTERATTR, a, &ok), wire.bytes());
    VX_RASTERATTR decoded{};
    // The 7 stays because this decoder does not touch a member that is not sent. A caller has to
    // fill rastercolumn_id and update_switch on its own.
    decoded.rastercolumn_id = 7;
    ASSERT_TRUE(decode(xdr_VX_RASTERATTR, wire, decoded));
    EXPECT_EQ(decoded.rastercolumn_id, 7);
    EXPECT_EQ(decoded.update_switch, 0);
    EXPECT_EQ(decoded.interpolation, 115);
    EXPECT_EQ(decoded.client_word_72, 114);
    EXPECT_EQ(decoded.extent.maxy, 4.0);
}

/* ---- locks and statistics ---- */

TEST(XdrLocks, EveryLockRecord)
{
    VX_OBJECTLOCKINFO o{};
    o.pid = 100;
    set_text(o.owner, "gis");
    o.object_id = 5;
    o.object_type = 6;
    o.application = 7;
    o.lock_type = 2;
    expect_golden(xdr_VX_OBJECT_LOCK, o, Wire().i32(100).str("gis").i32(5).i32(6).i32(7).i32(2));

    VX_LAYER_LOCKS l{};
    set_text(l.username, "gis");
    l.lock_type = 1;
    l.bounds = VX_ENVELOPE{1, 2, 3, 4};
    expect_golden(xdr_VX_LAYER_LOCKS, l, Wire().str("gis").i32(1).f64(1).f64(2).f64(3).f64(4));

    VX_VERSION_LOCK v{};
    // 35 characters need a field of at least 36 bytes. In a shorter one set_text would cut the
    // name, and the bytes would no longer match.
    set_text(v.username, std::string(35, 'u').c_str());
    v.lock_type = 2;
    expect_golden(xdr_VX_VERSION_LOCK, v, Wire().str(std::string(35, 'u')).i32(2));
}

TEST(XdrStatistics, LayerStatistics)
{
    VX_LAYER_STATS s{};
    // The first eleven ints are numbered 1 to 11 in wire order. The bounds, the date, the four
    // limits and then the seven doubles follow.
    int32_t* counts[] = {&s.layer_id, &s.NILs,       &s.POINTs,       &s.MultiPOINTs,
                         &s.LINEs,    &s.MultiLINEs, &s.SIMPLE_LINEs, &s.MultiSIMPLE_LINEs,
                         &s.AREAs,    &s.MultiAREAs, &s.TotalFeatures};
    int32_t value = 1;
    for (int32_t* count : counts) {
        *count = value++;
    }
    s.bounds = VX_ENVELOPE{-1, -2, 3, 4};
    s.lastModified = 20;
    s.minFid = 21;
    s.maxFid = 22;
    s.minPoints = 23;
    s.maxPoints = 24;
    double* measures[] = {&s.minArea,       &s.maxArea,     &s.minLength,    &s.maxLength,
                          &s.averagePoints, &s.averageArea, &s.averageLength};
    // Doubling from 0.5 gives 0.5, 1, 2 and so on up to 32. These values are exact in binary, so
    // the bytes can be compared without rounding.
    double measure = 0.5;
    for (double* m : measures) {
        *m = measure;
        measure *= 2;
    }
    Wire wire;
    for (int32_t v = 1; v <= 11; ++v) {
        wire.i32(v);
    }
    wire.f64(-1).f64(-2).f64(3).f64(4).i32(20).i32(21).i32(22).i32(23).i32(24);
    wire.f64(0.5).f64(1).f64(2).f64(4).f64(8).f64(16).f64(32);
    expect_golden(xdr_LAYER_STATS, s, wire);
}

TEST(XdrStatistics, SpatialIndexStatisticsAlwaysCarryThreeGrids)
{
    VX_SI_STATS s{};
    set_text(s.table, "PARCELS");
    set_text(s.column, "SHAPE");
    // nGrids is 1, yet all three grids are filled and expected on the wire. The count does not
    // shorten the record; it only tells the reader how many grids to use.
    s.nGrids = 1;
    int32_t value = 0;
    for (VX_GRID_STATS& grid : s.grids) {
        grid.features = value++;
        grid.indexRecords = value++;
        for (int32_t& count : grid.groupCounts) {
            count = value++;
        }
        grid.maxFPG = value++;
        grid.gridCells = value++;
        grid.featuresInside1 = value++;
    }
    Wire wire;
    wire.str("PARCELS").str("SHAPE").i32(1);
    // Each grid has 13 ints: two, then eight group counts, then three. Three grids give 39 values,
    // numbered 0 to 38 without a break.
    for (int32_t v = 0; v < 39; ++v) {
        wire.i32(v);
    }
    expect_golden(xdr_S_INDEX_STATS, s, wire);
}

/* ---- listener records ---- */

VX_INSTANCE_CONFIG sample_config()
{
    VX_INSTANCE_CONFIG c{};
    // Each word gets its own wire field number as its value: max_state_locks is 3,
    // stream_pool_size is 17 and max_time_diff is 27. config_head counts on this, so the order of
    // this list must not change alone.
    int32_t* words[] = {&c.max_connections,    &c.max_locks,          &c.max_state_locks,
                        &c.max_table_locks,    &c.max_object_locks,   &c.child_timeout,
                        &c.min_net_block_size, &c.max_net_block_size, &c.min_net_obj_count,
                        &c.max_mem_dissolve,   &c.max_blob_size,      &c.max_mem_blob,
                        &c.auto_commit_freq,   &c.max_init_feats,     &c.max_distinct,
                        &c.max_streams,        &c.stream_pool_size,   &c.max_layers,
                        &c.max_registrations,  &c.max_raster_columns, &c.shape_point_buf_size,
                        &c.attribute_buf_size, &c.blob_buf_size,      &c.raster_buf_size,
                        &c.max_array_size,     &c.max_array_bytes,    &c.max_time_diff};
    int32_t value = 1;
    for (int32_t* word : words) {
        *word = value++;
    }
    set_text(c.home_path, "/opt/zyl");
    set_text(c.log_path, "/opt/zyl/log");
    set_text(c.tmp_path, "/tmp");
    c.dbms_id = 5;
    c.dbms_extra = 31;
    c.client_count = 2;
    c.state_caching = 1;
    c.state_caching_extra = 33;
    c.read_only = 1;
    return c;
}

/* Wire fields 1 to 27; without the oldest layout's absentees when oldest. */
Wire config_head(bool oldest)
{
    // The numbers are positions in the list of sample_config: the state, table and object lock
    // limits, stream_pool_size, max_registrations, max_raster_columns and raster_buf_size. Without
    // these seven the oldest layout starts with 20 ints.
    const int absent_in_oldest[] = {3, 4, 5, 17, 19, 20, 24};
    Wire wire;
    for (int field = 1; field <= 27; ++field) {
        bool absent = false;
        for (int a : absent_in_oldest) {
            absent = absent || a == field;
        }
        if (!(oldest && absent)) {
            wire.i32(field);
        }
    }
    wire.str("/opt/zyl").str("/opt/zyl/log").str("/tmp");
    return wire;
}

TEST(XdrListener, InstanceConfigurationInItsThreeLayouts)
{
    const VX_INSTANCE_CONFIG config = sample_config();
    /* dbms_id and client_count come before the word that lies between them in the record. */
    expect_golden(xdr_VX_INSTANCE_CONFIG, config,
                  config_head(false).i32(5).i32(2).i32(31).i32(1).i32(33).i32(1));
    // This layout ends before read_only. The oldest one stops after client_count, so it also lacks
    // dbms_extra and both state caching words.
    expect_golden(xdr_VX_INSTANCE_CONFIG_801, config,
                  config_head(false).i32(5).i32(2).i32(31).i32(1).i32(33));
    expect_golden(xdr_VX_INSTANCE_CONFIG_30, config, config_head(true).i32(5).i32(2));
}

TEST(XdrListener, OlderConfigurationLeavesTheFieldsItLacks)
{
    VX_INSTANCE_CONFIG decoded{};
    // Negative marks show that the decoder skips the fields that are not sent. max_time_diff is
    // still 27, which proves that the later ints did not slide into the gaps.
    decoded.max_state_locks = -7;
    decoded.read_only = -8;
    ASSERT_TRUE(decode(xdr_VX_INSTANCE_CONFIG_30, config_head(true).i32(5).i32(2), decoded));
    EXPECT_EQ(decoded.max_state_locks, -7);
    EXPECT_EQ(decoded.read_only, -8);
    EXPECT_EQ(decoded.max_time_diff, 27);
    EXPECT_EQ(decoded.client_count, 2);
    /* A short current-layout read fails: the client then asks for an older layout. */
    VX_INSTANCE_CONFIG current{};
    // The current layout wants 27 ints. It finds 20 and takes the first two paths as the other 7
    // words, reads "/tmp" as the home path, then takes the 5 as the length of the next text. Only
    // 4 bytes remain, so it fails.
    EXPECT_FALSE(decode(xdr_VX_INSTANCE_CONFIG, config_head(true).i32(5).i32(2), current));
}

TEST(XdrListener, StatusUserStatisticsAndInstanceLocks)
{
    VX_INSTANCE_STATUS status{};
    status.release = sample_release(8);
    status.connections = 3;
    // The mode is an enumeration and travels as an int; VX_INSTANCE_ACCEPTING is 1. The release is
    // coded in place, so its major decides the form here as well.
    status.system_mode = VX_INSTANCE_ACCEPTING;
    expect_golden(xdr_VX_INSTANCE_STATUS, status,
                  Wire().i32(8).i32(1).i32(1).str("Release 8.1.1").i32(81100).i32(3).i32(1));

    VX_INSTANCE_USER user{};
    user.svrpid = 4000;
    user.cstime = 1700000000;
    user.xdr_needed = 1;
    set_text(user.sysname, "Linux");
    set_text(user.nodename, "gis01");
    // 32 characters with the NUL fill the 33-byte field completely, which is the longest name that
    // can come back.
    set_text(user.username, std::string(32, 'u').c_str());
    expect_golden(xdr_VX_INSTANCE_USER, user,
                  Wire()
                      .i32(4000)
                      .i32(1700000000)
                      .i32(1)
                      .str("Linux")
                      .str("gis01")
                      .str(std::string(32, 'u')));

    // The members are set by position, so their order in the structure is also the wire order that
    // this test expects.
    VX_INSTANCE_STATS stats{1, 2, 3, 4, 5, 6, 7, 8, 9};
    expect_golden(xdr_VX_INSTANCE_STATS, stats,
                  Wire().i32(1).i32(2).i32(3).i32(4).i32(5).i32(6).i32(7).i32(8).i32(9));

    expect_golden(xdr_VX_INSTANCE_STATE_LOCK, VX_INSTANCE_STATE_LOCK{1, 2, 3},
                  Wire().i32(1).i32(2).i32(3));
    expect_golden(xdr_VX_INSTANCE_TABLE_LOCK, VX_INSTANCE_TABLE_LOCK{4, 5, -6},
                  Wire().i32(4).i32(5).i32(-6));
    expect_golden(xdr_VX_INSTANCE_VERSION_LOCK, VX_INSTANCE_VERSION_LOCK{7, 8, 9},
                  Wire().i32(7).i32(8).i32(9));
}

TEST(XdrListener, MessageAndRequest)
{
    MESSAGE message{};
    message.code = -51;
    set_text(message.text, "DBMS error");
    expect_golden(xdr_MESSAGE, message, Wire().i32(-51).str("DBMS error"));

    REQUEST request{};
    request.request_id = 2;
    set_text(request.name, "Win32");
    const char* strings[] = {"host", "zyl", "gis", "pw"};
    for (int i = 0; i < 4; ++i) {
        set_text(request.strings[i], strings[i]);
    }
    set_text(request.code, "0123456789");
    // The five values are 0, 10, 20, 30 and 40. They follow all the texts, and no count is sent
    // for either the strings or the values.
    for (int i = 0; i < 5; ++i) {
        request.values[i] = 10 * i;
    }
    expect_golden(xdr_REQUEST, request,
                  Wire()
                      .i32(2)
                      .str("Win32")
                      .str("host")
                      .str("zyl")
                      .str("gis")
                      .str("pw")
                      .str("0123456789")
                      .i32(0)
                      .i32(10)
                      .i32(20)
                      .i32(30)
                      .i32(40));
}

/* ---- rejects ---- */

/* A decoder given a text too long for its field (or bound) fails and writes nothing past the
   field; the encoder refuses texts over the bound and texts not terminated in their field. */
TEST(XdrReject, TextsOverTheirFieldOrBoundWriteNothingPastTheField)
{
    struct Case {
        const char* what;
        size_t length;
    };
    /* VX_TABLE_LOCK.username: 36 bytes, wire bound 36, so 35 characters at most. */
    for (const Case c : {Case{"field - 1 fits", 35}, Case{"field", 36}, Case{"bound + 1", 37}}) {
        VX_TABLE_LOCK lock;
        std::memset(&lock, 0xAA, sizeof lock);
        const bool ok =
            decode(xdr_VX_TABLE_LOCK, Wire().str(std::string(c.length, 'n')).i32(1), lock);
        EXPECT_EQ(ok, c.length <= 35) << c.what;
        int32_t untouched = 0;
        // The same 0xAA pattern as in the record gives the value lock_type has when nobody wrote
        // to it. An overrun of username or a decoder that went on after the failure would change
        // it.
        std::memset(&untouched, 0xAA, sizeof untouched);
        if (!ok) {
            EXPECT_EQ(lock.lock_type, untouched) << c.what;
        }
    }
    /* VX_INSTANCE_USER: wire bound 512, field 33: a 33-character name is refused. */
    VX_INSTANCE_USER user;
    // The refused name goes to sysname, and the 512 allowed on the wire would let it through.
    // nodename is coded after it and must still hold the fill.
    std::memset(&user, 0xAA, sizeof user);
    EXPECT_FALSE(
        decode(xdr_VX_INSTANCE_USER, Wire().i32(1).i32(2).i32(0).str(std::string(33, 's')), user));
    EXPECT_EQ(static_cast<unsigned char>(user.nodename[0]), 0xAA);
}

TEST(XdrReject, EncoderRefusesTextsOverTheBoundOrUnterminated)
{
    MESSAGE message{};
    std::memset(message.text, 'm', 512); /* 512 characters: the bound, still terminated */
    bool ok = false;
    encode(xdr_MESSAGE, message, &ok);
    EXPECT_TRUE(ok);

    VX_TABLE_LOCK lock;
    // All 36 bytes are letters. The encoder must not search for the end of the text outside the
    // field, so it fails; ok is still true from the call before and has to be set to false.
    std::memset(lock.username, 'u', sizeof lock.username); /* no terminator in the field */
    lock.lock_type = 1;
    encode(xdr_VX_TABLE_LOCK, lock, &ok);
    EXPECT_FALSE(ok);

    REQUEST request{};
    // Ten characters are the full length that code holds here, and the zeroed record supplies the
    // terminator behind them.
    std::memset(request.code, 'c', 10);
    encode(xdr_REQUEST, request, &ok);
    EXPECT_TRUE(ok);
}

TEST(XdrReject, ShortInputFailsAtTheFieldThatIsMissing)
{
    VX_TABLE_LOCK lock{};
    // A failed decode is not rolled back: the fields before the missing one already have their new
    // values and the later ones keep the old. Callers must treat the whole record as invalid.
    lock.lock_type = 99;
    EXPECT_FALSE(decode(xdr_VX_TABLE_LOCK, Wire().str("ab"), lock));
    EXPECT_STREQ(lock.username, "ab"); /* coded before the failure: kept */
    EXPECT_EQ(lock.lock_type, 99);
}

TEST(XdrFree, FreeModeCodesNothing)
{
    VX_TABLE_LOCK lock{};
    set_text(lock.username, "ab");
    XDR xdrs;
    // The 4 bytes are too few for the text, which needs 8, so a filter that tried to code anything
    // would fail. In this mode it must succeed and leave the record untouched, as the text is part
    // of the record and not allocated.
    char area[4];
    xdrmem_create(&xdrs, area, sizeof area, XDR_FREE);
    EXPECT_TRUE(xdr_VX_TABLE_LOCK(&xdrs, &lock));
    EXPECT_STREQ(lock.username, "ab");
}

}  // namespace
