/*
 * tests/comm/zyllist_test.cpp
 *    Tests of the record dumps and their text routines.
 *
 *    ListText.*       indent widths, quoting and its cut at 1024, privileges, storage kinds,
 *                     entity names and flag letters both ways, spatial-index texts, hexadecimal
 *                     and text buffers, dates
 *    ListGolden.*     the dump of every record against tests/data/zyllist/ (TZ=UTC, C locale)
 *    ListShape.*      shapes the library cannot read, and the caller's record left unchanged
 *    ListNull.*       a null record, array or stream prints nothing
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comm/zyllist.h"
#include "comm/zyllist_golden.h"
#include "common/comp_ftr.h"
#include "common/shape_fixture.h"
#include "common/zylmisc.h"
#include "geom/qmgeom.h"

using zyltest::capture;
using zyltest::expect_golden;
using zyltest::make_shape;
using zyltest::ShapePtr;

namespace {

constexpr int32_t kDate = 1000000000;   // Sun Sep  9 01:46:40 2001 UTC
constexpr int32_t kLater = 1100000000;  // Tue Nov  9 11:33:20 2004 UTC

// A COORDREF comes from the library, so it must go back through QmCoordRefFree and not through
// delete. The tests hand records the bare pointer from get(), which owns nothing, so the
// CoordRefPtr has to stay in scope until the dump has been captured.
struct CoordRefFree {
    void operator()(COORDREF* c) const noexcept { QmCoordRefFree(c); }
};
using CoordRefPtr = std::unique_ptr<COORDREF, CoordRefFree>;

/* A reference with origins, units and measures of its own and no coordinate system. */
CoordRefPtr make_coordref(const char* travelled_text = nullptr)
{
    // These checks use EXPECT because a gtest ASSERT leaves with a plain return, which does not
    // compile in a function that returns a value. A failed step is recorded and the function goes
    // on.
    COORDREF* raw = nullptr;
    EXPECT_EQ(QmCoordRefCreate(&raw), 0);
    // Ownership passes to the smart pointer at once; raw stays usable for the calls below, but
    // must not be freed through that name.
    CoordRefPtr c(raw);
    EXPECT_EQ(QmCoordRefSetXY(raw, -180.0, -90.0, 1000.0), 0);
    EXPECT_EQ(QmCoordRefSetZ(raw, -100.0, 10.0), 0);
    EXPECT_EQ(QmCoordRefSetM(raw, 0.0, 4.0), 0);
    raw->srid = 12;
    // Without a text the description stays as the library set it. With one, the record gets a heap
    // copy, and once the function returns the record holds the only pointer to it.
    if (travelled_text != nullptr)
        raw->description = strdup(travelled_text);
    return c;
}

// N is deduced from the array, so a plain char pointer does not compile here and the size cannot
// be given wrongly. snprintf keeps at most N - 1 characters and always terminates. The "%s" format
// keeps a percent sign in the text from being read as a conversion.
template <size_t N>
void put(char (&field)[N], const char* text)
{
    std::snprintf(field, N, "%s", text);
}

std::string golden_name(const char* file)
{
    return std::string("zyllist/") + file;
}

}  // namespace

/* ---------------------------------------------------------------------------------------------
 * Text routines
 * ------------------------------------------------------------------------------------------- */

TEST(ListText, IndentCountsTabsAsEightAndAddsExtra)
{
    // A tab adds eight wherever it stands and does not move to the next tab stop: "ab\t" gives 2 +
    // 8 = 10, not 8. A negative extra narrows the indent but stops at zero, so "a" with -5 gives 0
    // and not -4. A null prefix counts as an empty one.
    struct Case {
        const char* prefix;
        int32_t extra;
        int32_t width;
    } cases[] = {{"\t", 2, 10}, {"", 2, 2}, {nullptr, 2, 2}, {"ab\t", 0, 10}, {"abc", -3, 0}, {"a", -5, 0}};
    for (const Case& c : cases) {
        char out[32];
        // The filler makes a missing terminator or an unwritten column visible: any byte the
        // routine skips shows up as an x in the comparison with the blanks.
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(VXS_list_indent(c.prefix, out, c.extra), c.width);
        EXPECT_EQ(std::string(out), std::string(static_cast<size_t>(c.width), ' '));
    }
}

TEST(ListText, QuoteCutsAfter1024Characters)
{
    EXPECT_STREQ(VXS_list_quote(nullptr), "<null>");
    EXPECT_STREQ(VXS_list_quote(""), "\"\"");
    // Exactly 1024 characters pass uncut; one more brings the cut. The three dots then stand
    // inside the closing quote and come on top of the 1024 characters kept.
    const std::string exact(1024, 'a');
    EXPECT_EQ(std::string(VXS_list_quote(exact.c_str())), "\"" + exact + "\"");
    const std::string longer = exact + "b";
    EXPECT_EQ(std::string(VXS_list_quote(longer.c_str())), "\"" + exact + "...\"");
}

TEST(ListText, PrivilegesInFixedOrder)
{
    // The names belong to the bits 2 SELECT, 4 UPDATE, 8 INSERT and 16 DELETE, written in that
    // order. So 0x16 = 16 + 4 + 2 gives SELECT, UPDATE, DELETE. Bit 1 has no name, so a mask of 1
    // reads the same as an empty mask.
    struct Case {
        int32_t mask;
        const char* text;
    } cases[] = {{0x16, "SELECT, UPDATE, DELETE"}, {0x1C, "UPDATE, INSERT, DELETE"}, {0, "<None>"}, {1, "<None>"},
                 {0x1E, "SELECT, UPDATE, INSERT, DELETE"}, {2, "SELECT"}};
    for (const Case& c : cases) {
        char out[VXS_LIST_PRIVILEGES_SIZE];
        // ASSERT ends the test here on failure, before the uninitialised buffer could be read as a
        // string.
        ASSERT_EQ(VXS_list_privileges(c.mask, out), 0);
        EXPECT_STREQ(out, c.text) << c.mask;
    }
    EXPECT_EQ(VXS_list_privileges(2, nullptr), -65);
}

TEST(ListText, StorageKinds)
{
    // The bit 0x4000000 has two names: SQL when it stands alone, SQL_External when 0x8000000 is
    // set as well. The last mask has all six storage bits set and shows the fixed order of the
    // names. Low bits such as 0x12 are no storage kind and leave Unknown.
    struct Case {
        uint32_t eflags;
        const char* text;
    } cases[] = {{0x4000000, "SQL"},
                 {0x8000000 | 0x4000000, "Spatial, SQL_External"},
                 {0, "Unknown"},
                 {0x12, "Unknown"},
                 {0x1000000 | 0x10000000 | 0x800000 | 0x2000000, "ZYL_Binary, ZYL_LOB, Normalized, WKB"},
                 {0x1F800000, "Spatial, ZYL_Binary, ZYL_LOB, Normalized, WKB, SQL_External"}};
    for (const Case& c : cases) {
        char out[VXS_LIST_STORAGE_TYPE_SIZE];
        ASSERT_EQ(VXS_list_storage_type(c.eflags, out), 0);
        EXPECT_STREQ(out, c.text) << std::hex << c.eflags;
    }
}

TEST(ListText, EntityNames)
{
    // Short names are padded with blanks to twelve characters so that columns line up;
    // MultiSimpleLine has fifteen and is not cut. Adding 0x100 to a kind gives its multipart name,
    // as 8 becomes 0x108. Another high bit, as in 0x808, makes the whole value unknown and does
    // not fall back to Area.
    EXPECT_STREQ(VXS_list_entity_name(0), "Nil         ");
    EXPECT_STREQ(VXS_list_entity_name(8), "Area        ");
    EXPECT_STREQ(VXS_list_entity_name(0x104), "MultiSimpleLine");
    EXPECT_STREQ(VXS_list_entity_name(0x108), "Multi Area  ");
    EXPECT_STREQ(VXS_list_entity_name(3), "Unknown Type");
    EXPECT_STREQ(VXS_list_entity_name(0x808), "Unknown Type");
}

TEST(ListText, EflagLettersBothWays)
{
    char out[VXS_LIST_EFLAGS_SIZE];
    ASSERT_EQ(VXS_decode_eflags(0x10 | 0x10000 | 0x80000, out), 0);
    EXPECT_STREQ(out, "a3M");
    // With every bit set only ten letters appear. Bits without a letter are skipped silently, and
    // 0x800000, which the encoder accepts as N below, is not written back. A word can therefore
    // lose bits on a trip through text.
    ASSERT_EQ(VXS_decode_eflags(0xFFFFFFFF, out), 0);
    EXPECT_STREQ(out, "npslaAc3+M");
    ASSERT_EQ(VXS_decode_eflags(0, out), 0);
    EXPECT_STREQ(out, "");

    uint32_t word = 0;
    ASSERT_EQ(VXS_encode_eflags("pN", &word), 0);
    EXPECT_EQ(word, 0x2u | 0x800000u);
    // The ten letters give ten bits: 0x1F for the first five, then 0x10000, 0x40000, 0x80000,
    // 0x200000 and 0x400000, which add up to 0x6D001F.
    ASSERT_EQ(VXS_encode_eflags("npslaAc3+M", &word), 0);
    EXPECT_EQ(word, 0x6D001Fu);
    // The value 77 is a marker. In "px" the p is valid and comes first, so the marker survives
    // only if the encoder stores its result after the whole text has been accepted.
    word = 77;
    EXPECT_EQ(VXS_encode_eflags("px", &word), -66);
    EXPECT_EQ(word, 77u);
    EXPECT_EQ(VXS_encode_eflags(nullptr, &word), -65);
    EXPECT_EQ(VXS_encode_eflags("p", nullptr), -65);
}

TEST(ListText, SpatialIndexTexts)
{
    // The last flag picks the form with parameter names. For a grid of 100, 0, 500 the named form
    // ends at the zero and shows GRID0 only, while the plain form passes over the zero and shows
    // 100,500. With all sizes zero the plain form still prints one 0. Numbers carry up to fifteen
    // significant digits, so 0.1 stays 0.1.
    struct Case {
        int32_t kind;
        double p1, p2, p3;
        int32_t named;
        const char* text;
    } cases[] = {
        {SPIDX_GRID, 100, 0, 500, 1, "SPIDX_GRID,GRID0=100"},
        {SPIDX_GRID, 100, 0, 500, 0, "SPIDX_GRID,100,500"},
        {SPIDX_GRID, 100, 250.5, 1000, 1, "SPIDX_GRID,GRID0=100,GRID1=250.5,GRID2=1000"},
        {SPIDX_GRID, 0, 0, 0, 1, "SPIDX_GRID"},
        {SPIDX_GRID, 0, 0, 0, 0, "SPIDX_GRID,0"},
        {SPIDX_GRID, 0.1, 0, 0, 0, "SPIDX_GRID,0.1"},
        {SPIDX_DBTUNE, 1, 2, 3, 1, "SPIDX_DBTUNE"},
        {SPIDX_HYBRID, 8, 12, 0, 1, "SPIDX_HYBRID,SDO_LEVEL=8,SDO_NUMTILES=12"},
        {SPIDX_HYBRID, 8, 12, 0, 0, "SPIDX_HYBRID,8,12"},
        {SPIDX_FIXED, 6, 0, 0, 1, "SPIDX_FIXED,SDO_LEVEL=6"},
        {SPIDX_FIXED, 6, 0, 0, 0, "SPIDX_FIXED,6"},
        {SPIDX_RTREE, 0, 0, 0, 1, "SPIDX_RTREE"},
        {SPIDX_NONE, 0, 0, 0, 1, "SPIDX_NONE"},
        {7, 0, 0, 0, 1, "SPIDX_UNKNOWN"},
        {SPIDX_GRID, 1.23456789012345678e300, 0, 0, 0, "SPIDX_GRID,1.23456789012346e+300"},
    };
    for (const Case& c : cases) {
        char out[VXS_LIST_SPATIAL_INDEX_SIZE];
        // An unknown kind is not an error: 7 also returns 0 and gives SPIDX_UNKNOWN. Kinds that
        // take no parameters ignore the values passed, as SPIDX_DBTUNE does with 1, 2, 3.
        ASSERT_EQ(VXS_decode_spatial_index_parameters(c.kind, c.p1, c.p2, c.p3, c.named, out), 0);
        EXPECT_STREQ(out, c.text);
    }
}

TEST(ListText, BufferHexShowsAtMostTheLimit)
{
    const unsigned char three[] = {0x0A, 0xFF, 0x00};
    // capture gives the lambda a stream and returns all that was printed to it, so the comparison
    // covers tabs and line ends too. The prefix is repeated on each of the two lines.
    EXPECT_EQ(capture([&](FILE* f) { VXS_list_buffer_hex(f, three, 3, 25, "\t"); }),
              "\tBufferInfo:\t[3/3]\n\tBufferInHex:\t\"0AFF00\"\n");
    // The limit counts bytes, not digits: 25 of the 30 bytes are shown, which makes 50 hexadecimal
    // digits before the dots.
    std::vector<unsigned char> thirty(30, 0xAB);
    std::string digits;
    for (int i = 0; i < 25; ++i)
        digits += "AB";
    EXPECT_EQ(capture([&](FILE* f) { VXS_list_buffer_hex(f, thirty.data(), 30, 25, ""); }),
              "BufferInfo:\t[25/30]\nBufferInHex:\t\"" + digits + "...\"\n");
    // Null data is not dereferenced even though the size says 4. The counts are still printed from
    // the size, and <null> stands without quotes to keep it apart from a text.
    EXPECT_EQ(capture([&](FILE* f) { VXS_list_buffer_hex(f, nullptr, 4, 25, "  "); }),
              "  BufferInfo:\t[4/4]\n  BufferInHex:\t<null>\n");
}

TEST(ListText, BufferTextCutsAtTheLimit)
{
    // The first number in the brackets is the count shown, the second the full length. The dots
    // appear only when the two differ, here 4 of 6.
    EXPECT_EQ(capture([](FILE* f) { VXS_list_buffer_text(f, "abcdef", 6, 4, "\t"); }),
              "\tBufferInfo:\t[4/6]\n\tBufferText:\t\"abcd...\"\n");
    EXPECT_EQ(capture([](FILE* f) { VXS_list_buffer_text(f, "abcdef", 6, 25, ""); }),
              "BufferInfo:\t[6/6]\nBufferText:\t\"abcdef\"\n");
    EXPECT_EQ(capture([](FILE* f) { VXS_list_buffer_text(f, nullptr, 0, 25, ""); }),
              "BufferInfo:\t[0/0]\nBufferText:\t<null>\n");
}

TEST(ListText, DateIsLocalTimeThroughThePattern)
{
    char out[VXS_LIST_DATE_SIZE];
    // The expected text holds only if the process runs in UTC with the C locale, because both the
    // hour and the names in %c depend on them.
    ASSERT_EQ(VXS_list_date(kDate, out, sizeof out, "%c"), 0);
    EXPECT_STREQ(out, "Sun Sep  9 01:46:40 2001");
    // Zero is formatted like any other time and does not count as a missing date.
    ASSERT_EQ(VXS_list_date(0, out, sizeof out, "%Y-%m-%d"), 0);
    EXPECT_STREQ(out, "1970-01-01");
    // The text needs 24 characters and a terminator. A buffer of 5 still returns 0 and leaves an
    // empty string, so callers cannot tell this case from the return code; only a size of 0 or a
    // null buffer gives an error.
    ASSERT_EQ(VXS_list_date(kDate, out, 5, "%c"), 0);  // too small for the text: empty
    EXPECT_STREQ(out, "");
    EXPECT_EQ(VXS_list_date(kDate, nullptr, 5, "%c"), -65);
    EXPECT_EQ(VXS_list_date(kDate, out, 0, "%c"), -66);
}

TEST(ListText, EnvelopeAndRange)
{
    // The initialiser goes minx, miny, maxx, maxy, whereas the dump pairs the two limits of one
    // axis on a line: 1.5 with 1000.125, then -2.25 with 3.0. Each number is right-aligned over
    // sixteen columns after the colon, with five decimals.
    const VX_ENVELOPE e{1.5, -2.25, 1000.125, 3.0};
    EXPECT_EQ(capture([&](FILE* f) { VXS_list_envelope(f, &e, "  "); }),
              "  MinX:         1.50000, MaxX:      1000.12500\n"
              "  MinY:        -2.25000, MaxY:         3.00000\n");
    EXPECT_EQ(capture([](FILE* f) { VXS_list_range(f, -1, 2, "Z", ""); }),
              "MinZ:        -1.00000, MaxZ:         2.00000\n");
}

/* ---------------------------------------------------------------------------------------------
 * Golden dumps
 * ------------------------------------------------------------------------------------------- */

TEST(ListGolden, Layers)
{
    auto coordref = make_coordref();
    // Zeroing the array gives every field not set below a known value, such as the envelope and
    // the database name of the second layer. Without it the dump would print indeterminate memory
    // and could not match a fixed file.
    LAYER layers[2] = {};
    put(layers[0].tag, "LaY");
    layers[0].layer_id = 7;
    layers[0].envelope = VX_ENVELOPE{-10.5, 20.0, 110.25, 80.0};
    put(layers[0].description, "Roads of the county");
    layers[0].gsize1 = 0.5;
    layers[0].gsize2 = 0;
    layers[0].gsize3 = 0;
    // The word mixes low bits that have a letter in VXS_decode_eflags with 0x8000000 and
    // 0x4000000, which VXS_list_storage_type reads as Spatial, SQL_External.
    layers[0].eflags = 0x4 | 0x8 | 0x40000 | 0x8000000 | 0x4000000;
    put(layers[0].database_name, "zyl");
    put(layers[0].owner, "gis");
    put(layers[0].table_name, "roads");
    put(layers[0].spatial_column, "shape");
    layers[0].cdate = kDate;
    layers[0].privileges = 0x1E;
    put(layers[0].layer_config, "DEFAULTS");
    layers[0].optimal_array_size = 100;
    layers[0].minimum_id = 1;
    layers[0].coordref = coordref.get();

    put(layers[1].tag, "LaY");
    layers[1].layer_id = 8;
    put(layers[1].description, "");
    layers[1].gsize1 = 1000;
    layers[1].gsize2 = 3000;
    layers[1].gsize3 = 12345.678;
    // The first three bits read a3M as letters. The bit 0x100000 is not among the ten letters and
    // is no storage bit either.
    layers[1].eflags = 0x10 | 0x10000 | 0x80000 | 0x100000;
    put(layers[1].owner, "gis");
    put(layers[1].table_name, "parcels");
    put(layers[1].spatial_column, "area");
    layers[1].cdate = kDate;
    layers[1].stats_date = kLater;
    layers[1].privileges = 2;
    layers[1].optimal_array_size = 50;
    layers[1].minimum_id = 100;
    // A layer may come without a coordinate reference, so the dump has to get past a null pointer
    // here.
    layers[1].coordref = nullptr;

    expect_golden(golden_name("layers.txt"), capture([&](FILE* f) { VXS_list_layers(f, layers, 2, "\t"); }));
}

TEST(ListGolden, CoordRefs)
{
    auto plain = make_coordref();
    auto travelled = make_coordref("GEOGCS[\"GCS_WGS_1984\"]");
    auto epsg = make_coordref();
    ASSERT_EQ(QmCoordRefSetById(epsg.get(), 4326), 0);
    COORDREF dead = *plain;  // not live: the library gives none of its values
    dead.active = 0;
    // The struct copy is shallow and would share these two pointers with plain. Clearing them
    // leaves plain as their only holder; dead itself lives on the stack and must not be passed to
    // QmCoordRefFree.
    dead.description = nullptr;
    dead.coordsys = nullptr;
    expect_golden(golden_name("coordrefs.txt"), capture([&](FILE* f) {
                      VXS_list_coordref(f, plain.get(), "");
                      VXS_list_coordref(f, travelled.get(), "  ");
                      VXS_list_coordref(f, epsg.get(), "");
                      VXS_list_coordref(f, &dead, "");
                  }));
}

TEST(ListGolden, ColumnAndInputDescriptions)
{
    VX_COLUMN_DEF columns[5] = {};
    put(columns[0].column_name, "objectid");
    columns[0].zyl_type = 2;
    columns[0].size = 10;
    columns[0].row_id_type = 1;
    put(columns[1].column_name, "name");
    columns[1].zyl_type = 5;
    columns[1].size = 64;
    columns[1].nulls_allowed = 1;
    columns[1].row_id_type = 3;
    put(columns[2].column_name, "height");
    columns[2].zyl_type = 4;
    columns[2].size = 38;
    columns[2].decimal_digits = 8;
    columns[2].nulls_allowed = 1;
    columns[2].row_id_type = 2;
    put(columns[3].column_name, "shape");
    columns[3].zyl_type = 8;
    columns[3].row_id_type = 0;
    put(columns[4].column_name, "odd");
    columns[4].zyl_type = 9;
    columns[4].row_id_type = 3;
    VX_INPUT_DESC inputs[3] = {{20, 0}, {5, 255}, {40, 4}};
    expect_golden(golden_name("column_defs.txt"), capture([&](FILE* f) {
                      // These two dumps take the count before the array. The calls with 0 and -1
                      // pass valid arrays, so the golden file also fixes what a list without
                      // entries prints.
                      VXS_list_column_defs(f, 5, columns, "\t");
                      VXS_list_column_defs(f, 0, columns, "\t");
                      VXS_list_input_descs(f, 3, inputs, "\t");
                      VXS_list_input_descs(f, -1, inputs, "\t");
                  }));
}

TEST(ListGolden, Release)
{
    VX_RELEASE release{8, 1, 1, "", 81100};
    put(release.desc, "Release 8.1.1 build 2");
    expect_golden(golden_name("release.txt"), capture([&](FILE* f) { VXS_list_release(f, &release, "\t"); }));
}

TEST(ListGolden, CompressedFeatures)
{
    ShapePtr plain = make_shape(QM_ENTITY_LINE, {{10, 10}, {20, 30}, {40, 35}});
    plain->fid = 41;
    ASSERT_EQ(VXS_feature_compress(plain.get(), 0), 0);

    ShapePtr annotated = make_shape(QM_ENTITY_POINT, {{100, 200}});
    annotated->fid = 42;
    // The anno field is a pointer that the library fills. ASSERT stops the test on failure, before
    // the next line would write through a pointer that was not set.
    ASSERT_EQ(VXS_anno_create(&annotated->anno), 0);
    put(annotated->anno->text, "Main St");
    ASSERT_EQ(VXS_feature_compress(annotated.get(), 0x200000), 0);

    // Enough points that the buffer passes the display limit.
    std::vector<POINT> many;
    // The twenty points run from 1000,5000 to 6700,1200 in steps of 300 and -200.
    for (int32_t i = 0; i < 20; ++i)
        many.push_back(POINT{1000 + i * 300, 5000 - i * 200});
    ShapePtr big = make_shape(QM_ENTITY_MULTIPART | QM_ENTITY_POINT, many);
    big->fid = 43;
    ASSERT_EQ(VXS_feature_compress(big.get(), 0), 0);

    expect_golden(golden_name("compressed_features.txt"), capture([&](FILE* f) {
                      VXS_list_compressed_feature(f, plain.get(), "\t");
                      VXS_list_compressed_feature(f, annotated.get(), "\t");
                      VXS_list_compressed_feature(f, big.get(), "\t");
                  }));
}

TEST(ListGolden, Shapes)
{
    // The outer ring measures 4000 by 3000 and the hole 1000 by 1000, so in stored integer units
    // the area is 12,000,000 - 1,000,000 = 11,000,000 and the two rings together are 14,000 +
    // 4,000 = 18,000 long. The hole turns the opposite way to the outer ring, each ring repeats
    // its first point, and the Z and measure lists hold one value for each of the ten points.
    auto coordref = make_coordref();
    // An area with a hole, Z and measures: the ring table, perimeter and area.
    ShapePtr area = make_shape(QM_ENTITY_AREA,
                               {{0, 0}, {4000, 0}, {4000, 3000}, {0, 3000}, {0, 0},
                                {1000, 1000}, {1000, 2000}, {2000, 2000}, {2000, 1000}, {1000, 1000}},
                               {0, 10, 20, 30, 0, 5, 5, 5, 5, 5}, {1, 2, 3, 4, 1, 9, 9, 9, 9, 9},
                               coordref.get());
    area->fid = 501;
    // The segments measure 5000, 0, 5000 and 8000, together 18,000. The doubled point gives a
    // segment of length zero on purpose, a case that a dump working along the line must get
    // through.
    ShapePtr line = make_shape(QM_ENTITY_LINE, {{0, 0}, {3000, 4000}, {3000, 4000}, {6000, 0}, {6000, 8000}},
                               {}, {}, coordref.get());
    line->fid = 502;
    // Measures without Z: the Z list is left empty while the measure list has its one value.
    ShapePtr point = make_shape(QM_ENTITY_POINT, {{180000, 90000}}, {}, {7}, coordref.get());
    point->fid = 503;
    ShapePtr nil = make_shape(QM_ENTITY_NIL, {}, {}, {}, coordref.get());
    expect_golden(golden_name("shapes.txt"), capture([&](FILE* f) {
                      VXS_list_shape(f, area.get(), "\t");
                      VXS_list_shape(f, line.get(), "");
                      VXS_list_shape(f, point.get(), "  ");
                      VXS_list_shape(f, nil.get(), "");
                  }));
}

TEST(ListGolden, SqlConstructAndQueryInfo)
{
    // The record fields are plain char pointers, hence the casts. The literals must not be written
    // to, which holds as long as the dumps only read.
    char* tables[] = {const_cast<char*>("roads"), const_cast<char*>("gis.parcels")};
    VX_SQL_CONSTRUCT construct{2, tables, const_cast<char*>("roads.id = parcels.road_id")};
    // The count rules, not the array: with 1 only the first of the two table names belongs to this
    // construct. The null pointer stands for a missing where text.
    VX_SQL_CONSTRUCT bare{1, tables, nullptr};
    char* columns[] = {const_cast<char*>("id"), const_cast<char*>("shape")};
    char* hints[] = {const_cast<char*>("/*+ INDEX */")};
    VX_QUERYINFO info{};
    put(info.tag, "QuE");
    info.num_columns = 2;
    info.columns = columns;
    info.construct = &construct;
    info.query_type = 3;
    info.by_clause = const_cast<char*>("ORDER BY id");
    info.num_hints = 1;
    info.hints = hints;
    info.logfile = nullptr;
    expect_golden(golden_name("query.txt"), capture([&](FILE* f) {
                      VXS_list_sql_construct(f, &construct, "\t");
                      VXS_list_sql_construct(f, &bare, "\t");
                      VXS_list_query_info(f, &info, "\t");
                  }));
}

TEST(ListGolden, Filters)
{
    auto coordref = make_coordref();
    ShapePtr shape = make_shape(QM_ENTITY_LINE, {{0, 0}, {3000, 4000}}, {}, {}, coordref.get());
    shape->fid = 9;
    VX_FILTER filters[3] = {};
    put(filters[0].table, "roads");
    put(filters[0].column, "shape");
    filters[0].filter_type = VX_SHAPE_FILTER;
    // The filter_type tells which member of filter carries the value: shape for VX_SHAPE_FILTER,
    // id for VX_ID_FILTER. The two must be set together, or the dump would read the wrong member.
    filters[0].filter.shape = shape.get();
    filters[0].method = SM_ENVP_BY_GRID;
    filters[0].truth = 1;
    put(filters[1].table, "roads");
    put(filters[1].column, "shape");
    filters[1].filter_type = VX_ID_FILTER;
    filters[1].filter.id = 1234;
    put(filters[1].id_table, "parcels");
    filters[1].method = SM_AI;
    filters[1].truth = 0;
    put(filters[2].table, "roads");
    put(filters[2].column, "shape");
    filters[2].filter_type = VX_ID_FILTER;
    filters[2].filter.id = 5;
    put(filters[2].id_table, "parcels");
    filters[2].method = SM_CBM;
    filters[2].truth = 1;
    // Only this filter has a pattern; in the other two the pointer is null from the zeroed array.
    filters[2].pattern = const_cast<char*>("T*F");
    expect_golden(golden_name("filters.txt"), capture([&](FILE* f) { VXS_list_filters(f, filters, 3, "\t"); }));
}

TEST(ListGolden, SpatialIndexStatisticsAndReport)
{
    VX_SI_STATS stats{};
    put(stats.table, "gis.roads");
    put(stats.column, "shape");
    stats.nGrids = 2;
    // The eight counts in the inner braces add up to the leading 200: 120 + 40 + 20 + 10 + 6 + 3 +
    // 1 + 0.
    stats.grids[0] = VX_GRID_STATS{200, 450, {120, 40, 20, 10, 6, 3, 1, 0}, 17, 300, 150};
    // An all-zero grid would make any average over its entries divide by zero, so this record pins
    // down what is printed then.
    stats.grids[1] = VX_GRID_STATS{0, 0, {0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0};
    // This third grid lies beyond nGrids, which is 2. Its figures are neither zero nor those of
    // the first grid, so they can be recognised in the text if the dump reaches them.
    stats.grids[2] = VX_GRID_STATS{5, 5, {5, 0, 0, 0, 0, 0, 0, 0}, 1, 5, 5};
    expect_golden(golden_name("spatial_index.txt"), capture([&](FILE* f) {
                      VXS_list_spatial_index_stats(f, &stats, "\t");
                      VXS_list_spatial_index_report(f, &stats, 100, 900, 0, "");
                  }));
}

TEST(ListGolden, LayerStatistics)
{
    VX_LAYER_STATS s{};
    s.layer_id = 7;
    // The nine counts are 1 to 9, each different, so two swapped rows would change the text. They
    // add up to the total of 45.
    s.NILs = 1;
    s.POINTs = 2;
    s.MultiPOINTs = 3;
    s.LINEs = 4;
    s.MultiLINEs = 5;
    s.SIMPLE_LINEs = 6;
    s.MultiSIMPLE_LINEs = 7;
    s.AREAs = 8;
    s.MultiAREAs = 9;
    s.TotalFeatures = 45;
    s.bounds = VX_ENVELOPE{0, 0, 100, 50};
    s.lastModified = kDate;
    s.minFid = 1;
    s.maxFid = 45;
    s.minPoints = 1;
    s.maxPoints = 1200;
    s.minArea = 0;
    s.maxArea = 12345.678912;
    s.minLength = 0.5;
    // A value just under 1000 shows how many decimals are printed: with fewer than five it would
    // round up to 1000.
    s.maxLength = 999.99999;
    s.averagePoints = 27.333333;
    s.averageArea = 274.3484;
    s.averageLength = 10.25;
    expect_golden(golden_name("layer_stats.txt"), capture([&](FILE* f) { VXS_list_layer_stats(f, &s, "\t"); }));
}

TEST(ListGolden, Locks)
{
    VX_LAYER_LOCKS layer_locks[2] = {{"gis", 1, {0, 0, 10, 10}}, {"editor", 2, {-5, -5, 5, 5}}};
    VX_TABLE_LOCK table_locks[2] = {{"gis", 3}, {"editor", 4}};
    VX_VERSION_LOCK version_locks[1] = {{"gis", 2}};
    VX_OBJECTLOCKINFO object_locks[4] = {};
    // Each of the four records gets its own application number and, in the loop, its own lock type
    // from 0 to 3, so each of these values is dumped once.
    const int32_t applications[4] = {1, 999, 1001, 5};
    for (int i = 0; i < 4; ++i) {
        put(object_locks[i].tag, "ObL");
        object_locks[i].pid = 4000 + i;
        put(object_locks[i].owner, "gis");
        object_locks[i].object_id = 10 + i;
        object_locks[i].object_type = 2;
        object_locks[i].application = applications[i];
        object_locks[i].lock_type = static_cast<int16_t>(i);
    }
    expect_golden(golden_name("locks.txt"), capture([&](FILE* f) {
                      VXS_list_layer_locks(f, layer_locks, 2, "\t");
                      VXS_list_table_locks(f, table_locks, 2, "\t");
                      VXS_list_version_locks(f, version_locks, 1, "\t");
                      VXS_list_object_locks(f, object_locks, 4, "\t");
                  }));
}

TEST(ListGolden, Metadata)
{
    VX_METADATA records[2] = {};
    for (int i = 0; i < 2; ++i) {
        put(records[i].tag, "MtD");
        records[i].record_id = 100 + i;
        put(records[i].object_name, "roads");
        put(records[i].object_owner, "gis");
        records[i].object_type = 1;
        put(records[i].classname, "quality");
        put(records[i].property, i == 0 ? "source" : "accuracy");
        // The second record has an empty value, so a filled text and an empty one are both covered
        // by the same file.
        put(records[i].value, i == 0 ? "survey 2001" : "");
        put(records[i].description, "");
        records[i].date = kDate;
    }
    expect_golden(golden_name("metadata.txt"), capture([&](FILE* f) { VXS_list_metadata(f, records, 2, "\t"); }));
}

TEST(ListGolden, Registrations)
{
    REGISTRATION r[4] = {};
    const int32_t flags[4] = {1 | 2 | 0x20 | 4 | 8, 1 | 4, 8, 0};
    // The last record has a view name but no flag set, so the name by itself must not make the
    // view appear. The two middle ones have flags but no name.
    const char* views[4] = {"roads_mv", "", "", "ignored_without_flag"};
    for (int i = 0; i < 4; ++i) {
        put(r[i].tag, "ReG");
        r[i].registration_id = 20 + i;
        put(r[i].database_name, "");
        put(r[i].owner, "gis");
        put(r[i].table_name, "roads");
        put(r[i].rowid_column, i == 2 ? "" : "objectid");
        r[i].object_flags = flags[i];
        r[i].registration_date = kDate;
        // The last record has the mask 0, for which VXS_list_privileges writes <None>; 0x1E names
        // all four privileges.
        r[i].privileges = i == 3 ? 0 : 0x1E;
        put(r[i].config_keyword, "DEFAULTS");
        r[i].minimum_id = i + 1;
        put(r[i].imv_view_name, views[i]);
    }
    expect_golden(golden_name("registrations.txt"),
                  capture([&](FILE* f) { VXS_list_registrations(f, r, 4, "\t"); }));
}

TEST(ListGolden, Rasters)
{
    VX_RASCOLINFO columns[2] = {};
    for (int i = 0; i < 2; ++i) {
        put(columns[i].tag, "RcI");
        columns[i].rastercolumn_id = 3 + i;
        put(columns[i].database_name, "zyl");
        put(columns[i].owner, "gis");
        put(columns[i].table_name, "images");
        put(columns[i].raster_column, i == 0 ? "raster" : "ortho");
        columns[i].cdate = kDate;
        columns[i].privileges = 2 | 8;
        put(columns[i].config_keyword, "RASTER");
    }
    VX_RASBANDINFO bands[2] = {};
    for (int i = 0; i < 2; ++i) {
        bands[i].rasterband_id = 30 + i;
        bands[i].sequence_nbr = i + 1;
        bands[i].band_width = 4096;
        bands[i].band_height = 2048;
        bands[i].block_width = 128;
        bands[i].block_height = 128;
        bands[i].raster_id = 9;
        bands[i].rastercolumn_id = 3;
        bands[i].cdate = kDate;
        bands[i].mdate = kLater;
    }
    VX_RASTERINFO raster{};
    raster.raster_id = 9;
    raster.rastercolumn_id = 3;
    put(raster.description, "Orthophoto 2001");
    // The constraint only points at this array, so it must outlive the dump, and num_bands must
    // not exceed its three entries.
    int32_t band_numbers[3] = {1, 2, 3};
    VX_RASCONSTRAINT constraint{};
    constraint.level_of_detail = 2;
    constraint.num_bands = 3;
    constraint.band_numbers = band_numbers;
    constraint.min_column = 0;
    constraint.min_row = 1;
    constraint.max_column = 10;
    constraint.max_row = 11;
    expect_golden(golden_name("rasters.txt"), capture([&](FILE* f) {
                      VXS_list_raster_columns(f, columns, 2, "\t");
                      VXS_list_raster_bands(f, bands, 2, "\t");
                      VXS_list_raster(f, &raster, "\t");
                      VXS_list_raster_constraint(f, &constraint, "\t");
                  }));
}

TEST(ListGolden, StatesAndVersions)
{
    // Lineage: byte length 4, then ancestors 0, 3, 7 and 200 (two bytes).
    unsigned char lineage[8];
    // The first byte stays free for the length, which is known only after the ancestors have been
    // encoded behind it.
    unsigned char* pos = lineage + 1;
    for (int32_t id : {0, 3, 7, 200})
        pos = VXS_encode_varLONG(id, pos);
    // One free byte, three ancestors of one byte and 200 with two bytes make 6. ASSERT stops the
    // test if the encoding has another size.
    ASSERT_EQ(pos - lineage, 6);
    // The length written is 6 - 1 = 5 bytes and does not count itself. It must encode to a single
    // byte, or it would run over the first ancestor.
    VXS_encode_varLONG(static_cast<int32_t>(pos - lineage - 1), lineage);

    STATE states[2] = {};
    put(states[0].tag, "StA");
    states[0].state_id = 7;
    put(states[0].owner, "gis");
    states[0].creation_time = kDate;
    states[0].closing_time = 0;
    states[0].lineage_length = 0;
    states[0].lineage = nullptr;
    put(states[1].tag, "StA");
    states[1].state_id = 200;
    put(states[1].owner, "editor");
    states[1].creation_time = kDate;
    states[1].closing_time = kLater;
    // This is the number of ancestors, 4, and not the byte length of 5 stored at the front of the
    // buffer; the two differ as soon as one number takes more than one byte.
    states[1].lineage_length = 4;
    states[1].lineage = lineage;

    VERSION versions[3] = {};
    const uint32_t status[3] = {1, 2, 0};
    for (int i = 0; i < 3; ++i) {
        put(versions[i].tag, "VeR");
        put(versions[i].name, i == 0 ? "DEFAULT" : "edit_1");
        put(versions[i].owner, "gis");
        versions[i].version_id = i;
        versions[i].status = status[i];
        versions[i].state_id = 7 * i;
        put(versions[i].description, "work");
        put(versions[i].parent_name, i == 0 ? "" : "DEFAULT");
        put(versions[i].parent_owner, i == 0 ? "" : "gis");
        // The first version is the root: it has empty parent names and -1 as parent, because 0 is
        // its own valid version_id. The others point to it with 0.
        versions[i].parent_version_id = i == 0 ? -1 : 0;
        versions[i].creation_time = kDate;
    }
    expect_golden(golden_name("states_versions.txt"), capture([&](FILE* f) {
                      VXS_list_states(f, states, 2, "\t");
                      VXS_list_versions(f, versions, 3, "\t");
                  }));
}

TEST(ListGolden, LogfilesIndexesSpatialRefsLocators)
{
    LOGFILE logfiles[2] = {};
    put(logfiles[0].logfile_name, "gis.session_log");
    logfiles[0].logfile_id = 11;
    logfiles[0].flags = 4 | 1;
    put(logfiles[0].table_name, "gis.roads");
    put(logfiles[0].spatial_column, "shape");
    // The number is above the largest signed 32-bit value, so it must be printed as unsigned; a
    // signed format would typically show -1294967296.
    logfiles[0].session_tag = 3000000000u;
    put(logfiles[1].logfile_name, "temp_log");
    logfiles[1].logfile_id = 12;
    logfiles[1].flags = 0;
    put(logfiles[1].table_name, "gis.owners");

    char* columns[] = {const_cast<char*>("road_id"), const_cast<char*>("name")};
    int32_t ascending[] = {1, 0};
    VX_INDEX_DEF indexes[2] = {};
    indexes[0].num_columns = 2;
    indexes[0].column_names = columns;
    put(indexes[0].index_name, "roads_ix");
    indexes[0].unique = 1;
    indexes[0].ascending = ascending;
    // With no columns the name and order arrays stay null, so the dump may touch them only after
    // looking at the count.
    indexes[1].num_columns = 0;
    put(indexes[1].index_name, "empty_ix");

    auto coordref = make_coordref("PROJCS[\"local\"]");
    VX_SPATIALREF spatialref{};
    put(spatialref.tag, "SrF");
    spatialref.srid = 12;
    put(spatialref.description, "County grid");
    put(spatialref.auth_name, "EPSG");
    spatialref.auth_srid = 2229;
    spatialref.coordref = coordref.get();

    char* properties[] = {const_cast<char*>("style"), const_cast<char*>("fields")};
    char* values[] = {const_cast<char*>("address"), const_cast<char*>("street,city")};
    VX_LOCATORINFO locators[3] = {};
    for (int i = 0; i < 3; ++i) {
        put(locators[i].tag, "LoC");
        locators[i].locator_id = 60 + i;
        put(locators[i].name, "streets");
        put(locators[i].owner, "gis");
        put(locators[i].category, "Address");
        // The types are 0, 1 and 5, the last one out of sequence with the others.
        locators[i].type = i == 2 ? 5 : i;
        put(locators[i].description, "");
    }
    // Names and values are parallel arrays of num_properties entries: style goes with address,
    // fields with street,city. The other two locators have a count of 0 and null arrays.
    locators[0].num_properties = 2;
    locators[0].properties = properties;
    locators[0].values = values;
    expect_golden(golden_name("catalogue.txt"), capture([&](FILE* f) {
                      VXS_list_logfiles(f, logfiles, 2, "\t");
                      VXS_list_index_defs(f, 2, indexes, "\t");
                      VXS_list_spatialrefs(f, &spatialref, 1, "\t");
                      VXS_list_locators(f, locators, 3, "\t");
                  }));
}

/* ---------------------------------------------------------------------------------------------
 * Shape dumps the library cannot read
 * ------------------------------------------------------------------------------------------- */

TEST(ListShape, UnreadableShapesPrintTheirMessageAndStop)
{
    // An unknown entity kind, and an area ring that never closes: the library cannot lay out
    // their parts, and the dump prints the library's code and nothing else.
    ShapePtr bad_kind = make_shape(3, {{0, 0}, {10, 10}});
    // The last point 0,10 differs from the first 0,0, which leaves the ring open.
    ShapePtr open_ring = make_shape(QM_ENTITY_AREA, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    for (const FEATURE_STRUCT* shape : {bad_kind.get(), open_ring.get()}) {
        int32_t parts = 0, subparts = 0;
        // The expected message is built from the code the library returns for the same shape, so
        // the test depends on the failure and the wording, not on one fixed number.
        const int32_t rc = QmShapeGetNumParts(shape, &parts, &subparts);
        ASSERT_LT(rc, 0);
        char expected[96];
        std::snprintf(expected, sizeof expected, "Error (%d): Cannot get the number of parts for the feature\n", rc);
        EXPECT_EQ(capture([&](FILE* f) { VXS_list_shape(f, shape, "\t"); }), expected);
    }
}

TEST(ListShape, LeavesTheCallersRecordAsItWas)
{
    ShapePtr shape = make_shape(QM_ENTITY_POINT, {{5, 5}});
    ASSERT_EQ(QmShapeSetReadOnly(shape.get(), 1), 0);
    // The struct copy shares its buffers with shape and owns nothing, so it must not be released
    // on its own and is valid only while shape lives.
    FEATURE_STRUCT received = *shape;  // as a channel reader fills it: not live
    received.active = 0;
    const std::string text = capture([&](FILE* f) { VXS_list_shape(f, &received, ""); });
    // The text proves that a record that is not live is really dumped and not just skipped;
    // without it the next check would pass for a dump that does nothing.
    EXPECT_NE(text.find("Feature Entity Type:   Point       \n"), std::string::npos) << text;
    EXPECT_EQ(received.active, 0);
    EXPECT_EQ(QmShapeIsReadOnly(shape.get()), 1);
    // The second dump takes the live, read-only shape itself. Its text does not matter here; the
    // flag must read 1 afterwards, so a dump that lifts the protection has to put it back.
    capture([&](FILE* f) { VXS_list_shape(f, shape.get(), ""); });
    EXPECT_EQ(QmShapeIsReadOnly(shape.get()), 1);
    // The shape is made writable again before its ShapePtr releases it at the end of the test.
    ASSERT_EQ(QmShapeSetReadOnly(shape.get(), 0), 0);
}

TEST(ListShape, StateLineageIsReadOnlyInsideItsByteLength)
{
    // The byte length says 2, but the count claims 5 ancestors: only the two are shown.
    unsigned char lineage[] = {2, 4, 6, 0x80, 0x80, 0x80, 0x80, 0x80};
    STATE state{};
    state.state_id = 1;
    state.lineage_length = 5;
    state.lineage = lineage;
    const std::string text = capture([&](FILE* f) { VXS_list_states(f, &state, 1, ""); });
    EXPECT_NE(text.find("Lineage:        4, 6\n"), std::string::npos) << text;
}

/* ---------------------------------------------------------------------------------------------
 * Null records
 * ------------------------------------------------------------------------------------------- */

TEST(ListNull, PrintNothing)
{
    // A valid record is needed for the call with count 0, to show that the count alone is enough
    // to print nothing, and for the call without a stream at the end.
    LAYER layer{};
    // All calls write into one text, so a single stray character from any of them fails the test;
    // the text itself has to tell which one it was.
    const std::string text = capture([&](FILE* f) {
        VXS_list_layers(f, nullptr, 3, "\t");
        VXS_list_layers(f, &layer, 0, "\t");
        VXS_list_coordref(f, nullptr, "\t");
        VXS_list_column_defs(f, 2, nullptr, "\t");
        VXS_list_column_def(f, nullptr, "\t");
        VXS_list_release(f, nullptr, "\t");
        VXS_list_compressed_feature(f, nullptr, "\t");
        VXS_list_shape(f, nullptr, "\t");
        VXS_list_sql_construct(f, nullptr, "\t");
        VXS_list_filters(f, nullptr, 1, "\t");
        VXS_list_query_info(f, nullptr, "\t");
        VXS_list_spatial_index_stats(f, nullptr, "\t");
        VXS_list_spatial_index_report(f, nullptr, 1, 2, 3, "\t");
        VXS_list_layer_stats(f, nullptr, "\t");
        VXS_list_raster(f, nullptr, "\t");
        VXS_list_raster_constraint(f, nullptr, "\t");
        VXS_list_states(f, nullptr, 1, "\t");
        VXS_list_index_defs(f, 1, nullptr, "\t");
        VXS_list_locators(f, nullptr, 1, "\t");
        VXS_list_envelope(f, nullptr, "\t");
    });
    EXPECT_EQ(text, "");
    VXS_list_layers(nullptr, &layer, 1, "\t");  // no stream: nothing, no crash
}
