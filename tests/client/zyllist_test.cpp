/*
 * tests/client/zyllist_test.cpp
 *    The listings of client programs, as golden texts on standard error: a layer (its empty
 *    envelope, its privileges), the schema, one record (NULL, blobs printable and not, longer
 *    than what is shown) and a feature of three points.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "client_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_layer.h"
#include "vx_util.h"

namespace {

// Runs f with standard error redirected and returns what was written there. The capture ends only
// in GetCapturedStderr, and gtest allows one capture of a stream at a time, so f must not call
// listed itself. Expectations placed inside f still count for the running test.
template <typename F> std::string listed(F&& f)
{
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

// Every member not set here is zero, which is why the golden text shows 0 for the third grid size.
// The callers change single fields of the returned copy, so a new value here alters the golden
// text of the first test.
LAYER layer_record()
{
    LAYER l{};
    l.layer_id = 12;
    std::strcpy(l.description, "parcels");
    std::strcpy(l.owner, "TESTER");
    std::strcpy(l.table_name, "PARCELS");
    std::strcpy(l.spatial_column, "SHAPE");
    l.minimum_id = 1;
    l.gsize1 = 100;
    l.gsize2 = 0.5;
    // The entity type line is built from these bits: nil, area and 3D together give "na3".
    l.eflags = VX_EFLAG_NIL | VX_EFLAG_AREA | VX_EFLAG_3D;
    l.cdate = 0;
    std::strcpy(l.layer_config, "DEFAULTS");
    // The two bits come out as the two names "SELECT, INSERT"; with 0 the listing prints "<None>".
    l.privileges = 0x2 | 0x8;
    // The order is minx, miny, maxx, maxy, so x runs from 1 down to 0 while y runs properly from 2
    // to 5. One reversed axis is enough for the listing to say <EMPTY>.
    l.envelope = VX_ENVELOPE{1, 2, 0, 5}; /* inside out */
    return l;
}

TEST(Listing, ALayerWithAnEmptyEnvelope)
{
    const LAYER l = layer_record();
    char date[64];
    // The same instant as the record's cdate of 0. The expected text goes through localtime and
    // "%c" as well, so the test holds in whatever time zone and locale it runs.
    const time_t zero = 0;
    std::strftime(date, sizeof date, "%c", std::localtime(&zero));
    EXPECT_EQ(listed([&] { EXPECT_EQ(VXS_list_layer_info(&l), 0); }),
              "Layer:                 12 \n"
              "Description:           parcels \n"
              "Table Owner:           TESTER \n"
              "Table Name:            PARCELS \n"
              "Spatial Column Name:   SHAPE \n"
              "Minimum Shape ID:      1 \n"
              "Grid Size 0, 1, 2:     100,        0.5,          0 \n"
              "Entity Type:           na3 \n"
              "Creation Date:         " + std::string(date) + " \n"
              "I/O Mode:              NORMAL \n"
              "Layer Config. Keyword: DEFAULTS \n"
              "User Privileges:       SELECT, INSERT \n"
              "Layer Envelope:        <EMPTY>\n");
}

TEST(Listing, ALayerEnvelope)
{
    LAYER l = layer_record();
    l.envelope = VX_ENVELOPE{1, 2, 3.5, 4.25};
    l.privileges = 0;
    // Adding this bit turns the I/O mode line from NORMAL into LOAD-ONLY; the other flags stay
    // set.
    l.eflags |= 0x100000;
    const std::string text = listed([&] { VXS_list_layer_info(&l); });
    EXPECT_NE(text.find("I/O Mode:              LOAD-ONLY \n"), std::string::npos);
    EXPECT_NE(text.find("User Privileges:       <None> \n"), std::string::npos);
    EXPECT_NE(text.find("Layer Envelope: \n minx:        1.00000, miny:        2.00000 \n"
                        " maxx:        3.50000, maxy:        4.25000 \n"),
              std::string::npos);
}

TEST(Listing, SchemaAndNames)
{
    // After name and type come the size, the decimal digits and the NULL flag. The first column
    // has flag 0 and lists as NOT NULL, the second has 1 and leaves that cell blank. Type 9 has no
    // name in the listing and prints as UNKNOWN.
    VX_COLUMN_DEF defs[2] = {{"NAME", VX_STRING_TYPE, 20, 0, 0, 0}, {"RASTER", 9, 0, 0, 1, 0}};
    EXPECT_EQ(listed([&] { EXPECT_EQ(VXS_list_attr_schema_list(2, defs), 0); }),
              "ZYL Attribute Columns: 2 \n"
              "Name                                 Type     Width Decimal Places  NULL?  \n"
              "-------------------------------- ----------- ------ -------------- --------\n"
              "NAME                             VX_STRING       20        0       NOT NULL\n"
              "RASTER                           UNKNOWN          0        0               \n");
    // With a count of 0 the null array is accepted and the table heading is left out; with a count
    // of 1 the same null pointer is refused.
    EXPECT_EQ(listed([&] { VXS_list_attr_schema_list(0, nullptr); }), "ZYL Attribute Columns: 0 \n");
    EXPECT_EQ(VXS_list_attr_schema_list(1, nullptr), VX_OPERATION_FAILED);
    const char* names[] = {"a", "b"};
    EXPECT_EQ(listed([&] { VXS_list_colnames(2, names); }), " 0, <a> \n 1, <b> \n");
}

TEST(Listing, OneRecordOfEveryKind)
{
    // One more byte than fits would do: the listing shows 80 of these 100 bytes, writes "[80/100]"
    // and ends the text with "...". The three raw bytes below are not printable and appear as hex
    // pairs, 010203, without dots.
    std::string long_text(100, 'x');
    VX_BLOB_INFO printable{100, long_text.data()};
    char raw[3] = {1, 2, 3};
    VX_BLOB_INFO binary{3, raw};
    VX_BLOB_INFO empty{0, nullptr};
    int16_t small = -3;
    int32_t integer = 2000000000;
    float f = 1.5f;
    double d = 2.25;
    char text[] = "abc";
    // Year 100 and month 0 mean 1 January 2000. The weekday stays 0 because nothing normalises the
    // struct; the expected text is made from this same struct, so both sides print the same
    // weekday.
    struct tm date{};
    date.tm_year = 100;
    date.tm_mday = 1;
    FEATURE_STRUCT shape{};
    shape.fid = 77;
    VX_COLUMN_DEF defs[10] = {{"S", 1, 0, 0, 1, 0}, {"I", 2, 0, 0, 1, 0}, {"F", 3, 0, 0, 1, 0},
                              {"D", 4, 0, 0, 1, 0}, {"T", 5, 5, 0, 1, 0}, {"B1", 6, 0, 0, 1, 0},
                              {"B2", 6, 0, 0, 1, 0}, {"B3", 6, 0, 0, 1, 0}, {"DT", 7, 0, 0, 1, 0},
                              {"SHAPE", 8, 0, 0, 1, 0}};
    void* values[10] = {&small, &integer, &f, &d, text, &printable, &binary, &empty, &date, &shape};
    // Indicator 2 marks a value that is present and 1 marks NULL.
    int16_t ind[10] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    char when[64];
    std::strftime(when, sizeof when, "%c", &date);
    EXPECT_EQ(listed([&] { EXPECT_EQ(VXS_list_attr_data_record(10, defs, values, ind), 0); }),
              "S                   = -3\n"
              "I                   = 2000000000\n"
              "F                   = 1.500000\n"
              "D                   = 2.250000\n"
              "T                   = abc\n"
              "B1                  = size [80/100]\n" + std::string(80, 'x') + "...\n"
              "B2                  = size [3/3]\n010203\n"
              "B3                  = size [0/0]\n"
              "DT                  = " + std::string(when) + "\n"
              "SHAPE               = 77\n");
    // Two different kinds of nothing: indicator 1 prints the word NULL, while a null value pointer
    // under indicator 2 prints an empty text. Only the first two of the ten columns are listed
    // here.
    ind[1] = 1;
    values[0] = nullptr;
    EXPECT_EQ(listed([&] { VXS_list_attr_data_record(2, defs, values, ind); }),
              "S                   = \nI                   = NULL\n");
    EXPECT_EQ(VXS_list_attr_data_record(2, defs, nullptr, ind), VX_OPERATION_FAILED);
}

TEST(Listing, AFeatureOfThreePoints)
{
    cltest::OpenConnection open;
    cltest::Ref ref(1000);
    cltest::Shape s(ref.p);
    // The segments are 5 long (3 across, 4 up) and 6 long (straight up), which gives the line
    // length of 11 and the distances beside points 2 and 3. Point 1 has no predecessor and so no
    // distance.
    ASSERT_EQ(cltest::line(s.p, {{0, 0}, {3, 4}, {3, 10}}), 0);
    s.p->fid = 5;
    LAYER l{};
    EXPECT_EQ(listed([&] { VXS_list_feature(s.p, &l); }),
              "Feature ID            ........... 5        \n"
              "Feature Entity Type   ........... Line        \n"
              "Number of Points      ........... 3    \n"
              "Feature Envelope MinX ...........         0.00000 \n"
              "                 MinY ...........         0.00000 \n"
              "                 MaxX ...........         3.00000 \n"
              "                 MaxY ...........        10.00000 \n"
              "Line Length           ...........        11.00000  \n"
              "---------------------------------------------------------------\n"
              "Point          X                Y               2D Distance \n"
              "---------------------------------------------------------------\n"
              "    1          0.00000          0.00000\n"
              "    2          3.00000          4.00000            5.000\n"
              "    3          3.00000         10.00000            6.000\n"
              "\n");
}

} // namespace
