/*
 * tests/client/trace_print_test.cpp
 *    The trace printers.
 *
 *    - Scalar, head-only and record printers: the NULL line, the address line (the whole
 *      pointer) and the value form of every type word, one table.
 *    - Record printers on fixture records: their field lines against tests/data/trace/.
 *    - A shape and its coordinate reference write what the geometry library answers; a shape
 *      whose geometry queries fail writes the error words.
 *    - Point and shape tables, the file info object and a snapped point.
 *    - Enumeration and flag-word names: unknown codes and the flag order.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

#include "client/trace/trace.h"
#include "common/anno.h"
#include "client/clnt.h"
#include "common/comp_ftr.h"
#include "vx.h"

namespace {

using Printer = void (*)(const char*, const void*, int32_t);

// A path that cannot be opened yields an empty string and no error, so a missing expected file
// under tests/data/trace shows up in the tests below as a text mismatch.
std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs writes with tracing on to a file of its own and hands back what they wrote.
std::string captured(const std::function<void()>& writes)
{
    // Each call gets a file of its own, because switching tracing on appends to whatever the file
    // already holds. Only the name is needed here, so the descriptor is closed at once and the
    // trace switch opens the file again by its path.
    char path[] = "/tmp/zyl_trace_print_XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    // Tracing must be off on entry: a second VX_trace_on answers -215, so calls of captured cannot
    // be nested. The checks are EXPECT and not ASSERT, since a fatal assertion can only stand in a
    // function returning void.
    EXPECT_EQ(VX_trace_on(path, VX_TRACE_API_VERBOSE), 0);
    writes();
    // The mode has no flush bit, so the lines may still wait in the stream. Switching off has to
    // come before read_file, or the text could come back empty or cut short.
    EXPECT_EQ(VX_trace_off(), 0);
    std::string text = read_file(path);
    unlink(path);
    return text;
}

// The address form the printers are held to: 0x and lower-case hex digits without leading zeros. A
// null pointer would give 0x0 here while the printers write NULL, so the tests spell out NULL
// themselves.
std::string address_of(const void* ptr)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(ptr));
    return text;
}

// Fills a label up to 23 columns. "Input Value:" has 12 characters and gets 11 spaces; the tests
// add one more space before the type word, which therefore starts at column 25 whatever the label.
std::string pad(const char* label)
{
    char text[64];
    std::snprintf(text, sizeof text, "%-23s", label);
    return text;
}

// One row of the table test. The value is held by address and read when the loop runs, so it has
// to outlive the table; the rows below point at globals.
struct PrinterCase {
    Printer printer;
    const char* type_word;
    const void* value;
    const char* value_text; // what follows the name on the value line; "" for a head-only line
};

// 7 and not 1, so that the row shows that a nonzero value other than 1 is written as TRUE.
int32_t g_true = 7;
int16_t g_short = -12;
int32_t g_long = -123456;
// Above the largest signed 32-bit number, 2147483647. Printed as signed it would come out as
// -294967296, so the ULONG row fails if the printer takes the wrong type.
uint32_t g_ulong = 4000000000u;
// 1.5 and -2.25 are exact in binary, so the five decimals expected in the table do not hang on
// rounding.
float g_float = 1.5f;
double g_lfloat = -2.25;
int32_t g_build_mode = 3;
// A code without a name: the expected word is UKNOWN, spelt the same way here and in the test of
// names at the end. Both compare it letter by letter.
int32_t g_rotation = 5;
char g_text[] = "roads";
VX_ENVELOPE g_envelope{1, 2, 3, 4};
// Only its address matters. The VX_CAD, FUNCTION, VOID and FILE rows pass it although it is a
// plain int, so their printers must write the head line without reading an object behind the
// pointer.
int g_opaque = 0;

// Calls each printer four times: once with null, then with a real value as input address, output
// address and output value. The password row takes the same text as the STRING row, "roads", and
// expects eight stars for its five letters, so neither the text nor its length shows.
TEST(TracePrinters, EveryTypeWordWritesItsNullAddressAndValueLines)
{
    const PrinterCase cases[] = {
        {trace_print_bool, "BOOL", &g_true, " TRUE"},
        {trace_print_short, "SHORT", &g_short, " -12"},
        {trace_print_long, "LONG", &g_long, " -123456"},
        {trace_print_ulong, "ULONG", &g_ulong, " 4000000000"},
        {trace_print_log, "VX_LOG", &g_long, " -123456"},
        {trace_print_float, "FLOAT", &g_float, " 1.50000"},
        {trace_print_lfloat, "LFLOAT", &g_lfloat, " -2.25000"},
        {trace_print_string, "STRING", g_text, " 'roads'"},
        {trace_print_password, "STRING", g_text, " '********'"},
        {trace_print_build_mode, "VX_BUILD_MODE", &g_build_mode,
         " VX_Build_Polygons_From_Clockwise_Rings"},
        {trace_print_rotation, "VX_ROTATION_TYPE", &g_rotation, " UKNOWN"},
        {trace_print_cad, "VX_CAD", &g_opaque, ""},
        {trace_print_function_ptr, "FUNCTION", &g_opaque, ""},
        {trace_print_void, "VOID", &g_opaque, ""},
        {trace_print_file, "FILE", &g_opaque, ""},
        {trace_print_envelope, "VX_ENVELOPE", &g_envelope, ""},
    };
    for (const PrinterCase& c : cases) {
        SCOPED_TRACE(c.type_word);
        std::string text = captured([&] {
            c.printer("arg", nullptr, zyltrace::TRACE_IV);
            c.printer("arg", c.value, zyltrace::TRACE_IA);
            c.printer("arg", c.value, zyltrace::TRACE_OA);
            c.printer("arg", c.value, zyltrace::TRACE_OV);
        });
        std::string type = std::string(" ") + c.type_word + " arg";
        // For the SHORT row this gives "SHORT arg NULL", two lines with the address of g_short,
        // and "SHORT arg -12", each behind its padded label. The null call asks for a value line
        // and still gets NULL, so a printer must test the pointer before reading it.
        std::string expected = pad("Input Value:") + type + " NULL\n" + pad("Input Address:") +
                               type + " " + address_of(c.value) + "\n" + pad("Output Address:") +
                               type + " " + address_of(c.value) + "\n" + pad("Output Value:") +
                               type + c.value_text + "\n";
        // A record's value line is its head line, its fields follow.
        EXPECT_EQ(text.substr(0, expected.size()), expected);
    }
}

// A list has no single value to write, so trace_print_pointer turns the value kinds TRACE_IV and
// TRACE_OV into address labels, for a null pointer too. trace_print_null keeps the kind it is
// given: with TRACE_OV its label stays "Output Value:".
TEST(TracePrinters, GenericLinesTurnValueKindsIntoAddressKinds)
{
    int value = 0;
    std::string text = captured([&] {
        trace_print_pointer("list", "VX_LAYERINFO", &value, zyltrace::TRACE_IV);
        trace_print_pointer("list", "VX_LAYERINFO", &value, zyltrace::TRACE_OV);
        trace_print_pointer("list", "VX_LAYERINFO", nullptr, zyltrace::TRACE_OV);
        trace_print_null("list[3]", "VX_REGINFO", zyltrace::TRACE_OV);
    });
    EXPECT_EQ(text, pad("Input Address:") + " VX_LAYERINFO list " + address_of(&value) + "\n" +
                        pad("Output Address:") + " VX_LAYERINFO list " + address_of(&value) +
                        "\n" + pad("Output Address:") + " VX_LAYERINFO list NULL\n" +
                        pad("Output Value:") + " VX_REGINFO list[3] NULL\n");
}

TEST(TracePrinters, AddressLinesCarryTheWholePointer)
{
    // A pointer above 4 GiB: the old 32-bit form would cut it.
    const void* high = reinterpret_cast<const void*>(uintptr_t{0x7f12345678a0});
    std::string text = captured([&] { trace_print_shape("shape", high, zyltrace::TRACE_IA); });
    EXPECT_EQ(text, pad("Input Address:") + " VX_SHAPE shape 0x7f12345678a0\n");
}

// The fixture records of the field-line test.
struct Fixtures {
    // Every record starts out zeroed, and the constructor sets only the fields that matter.
    // Several records point at other members of the same object, so a copy of Fixtures would still
    // point into the original.
    ANNO_STRUCT anno{};
    STATE open_state{};
    STATE child_state{};
    uint8_t lineage[16]{};
    VX_SI_STATS si{};
    VX_OBJECTLOCKINFO lock{};
    VX_BLOB_INFO blob{};
    char blob_bytes[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    LAYER layer{};
    VX_COLUMN_DEF column{};
    VX_ERROR error{};
    VX_QUERYINFO query{};
    VX_SQL_CONSTRUCT construct{};
    char* tables[2] = {const_cast<char*>("roads"), const_cast<char*>("rivers")};
    char* columns[2] = {const_cast<char*>("name"), const_cast<char*>("shape")};
    VX_CBM_INFO cbm{};
    VX_FILTER filter{};

    Fixtures()
    {
        anno.level = 2;
        anno.symbol = 4;
        anno.justification = VX_ANNO_LOWER_RIGHT;
        anno.height = 10;
        anno.gap_ratio = 0.5;
        anno.x_offset = 1.25;
        anno.y_offset = -1;
        // A made-up address, fixed so that the expected file can hold it. It must be printed as a
        // pointer and never followed.
        anno.leader_line = reinterpret_cast<FEATURE_STRUCT*>(uintptr_t{0x7f0000001230});
        std::strcpy(open_state.owner, "zyltest");
        open_state.state_id = 0;
        open_state.creation_time = 86400 + 3600 * 5 + 7; // day 2 of 1970, 05:00:07 UTC
        open_state.lineage_length = 1;
        // The encoder returns the position after the bytes it wrote, which chains the calls. The
        // buffer holds one number more than lineage_length says: 2 and 0 for a length of 1, and
        // below 2, 9 and 4 for a length of 2.
        uint8_t* p = lineage;
        p = VXS_encode_varLONG(2, p);
        p = VXS_encode_varLONG(0, p);
        open_state.lineage = lineage;
        // Copies the lineage pointer along with the rest, so the closed state must be given its
        // own buffer and length afterwards, or both states would share one lineage.
        child_state = open_state;
        child_state.state_id = 9;
        // Forty days after the epoch, midnight UTC on 10 February 1970. The open state keeps a
        // closing time of zero.
        child_state.closing_time = 86400 * 40;
        child_state.lineage_length = 2;
        child_state.lineage = child_lineage;
        p = child_lineage;
        p = VXS_encode_varLONG(2, p);
        p = VXS_encode_varLONG(9, p);
        VXS_encode_varLONG(4, p);
        std::strcpy(si.table, "roads");
        std::strcpy(si.column, "shape");
        si.nGrids = 1;
        // All three grids are filled although nGrids is 1. The numbers differ from grid to grid,
        // for example features 10, 20 and 30, so values taken from the wrong grid change the text.
        for (int g = 0; g < 3; ++g) {
            si.grids[g].features = 10 * (g + 1);
            si.grids[g].indexRecords = 11 * (g + 1);
            for (int k = 0; k < 8; ++k)
                si.grids[g].groupCounts[k] = k + g;
            si.grids[g].maxFPG = 3;
            si.grids[g].gridCells = 4;
            si.grids[g].featuresInside1 = 5;
        }
        lock.application = 1;
        // 99 is the code that the test of names expects as VX_OBJECTLOCK_NO_LOCK_SET.
        lock.lock_type = 99;
        // Shorter than the buffer of six bytes: e and f lie past the end of the blob.
        blob.blob_length = 4;
        blob.blob_buffer = blob_bytes;
        layer.layer_id = 3;
        std::strcpy(layer.description, "roads of the town");
        layer.privileges = 2 | 8;
        layer.optimal_array_size = 100;
        layer.envelope = {0, 1, 100, 101};
        layer.gsize1 = 50;
        // The same flag word that the test of names below expects as POINT AREA MULTI_PART.
        layer.eflags = 0x40012;
        layer.minimum_id = 1;
        std::strcpy(layer.table_name, "roads");
        std::strcpy(layer.spatial_column, "shape");
        std::strcpy(column.column_name, "name");
        column.zyl_type = 5;
        column.size = 40;
        column.nulls_allowed = 1;
        column.row_id_type = 3;
        error.zyl_error = -37;
        error.ext_error = 42;
        std::strcpy(error.err_msg1, "no such table");
        construct.num_tables = 2;
        construct.tables = tables;
        construct.where = const_cast<char*>("id > 3");
        query.num_columns = 2;
        query.columns = columns;
        query.construct = &construct;
        query.query_type = 3;
        cbm.primary_entity_type = 8;
        cbm.secondary_entity_type = 260;
        cbm.mask = 1;
        // Runs from -2 to 2 and changes sign across the diagonal: row 0, column 2 is -2 and row 2,
        // column 0 is 2. Swapping rows and columns would therefore show.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                cbm.sectdims[i][j] = i - j;
        std::strcpy(filter.table, "roads");
        std::strcpy(filter.column, "shape");
        filter.filter_type = VX_ID_FILTER;
        // The filter type set above says that the filter holds an id and not a shape, so the two
        // assignments belong together.
        filter.filter.id = 17;
        std::strcpy(filter.id_table, "rivers");
        // A method without a name, which the test of names expects as UNKNOWN.
        filter.method = 14;
        filter.truth = 1;
    }
    // Declared after the constructor that uses it, which is fine: all members are initialised
    // before the constructor body runs, so the zeroing cannot wipe the encoded bytes.
    uint8_t child_lineage[16]{};
};

TEST(TracePrinters, RecordsWriteTheirFieldLines)
{
    Fixtures f;
    std::string text = captured([&] {
        trace_print_anno("anno", &f.anno, zyltrace::TRACE_OV);
        trace_print_stateinfo("open", &f.open_state, zyltrace::TRACE_OV);
        trace_print_stateinfo("closed", &f.child_state, zyltrace::TRACE_OV);
        trace_print_si_stats("stats", &f.si, zyltrace::TRACE_OV);
        trace_print_objectlockinfo("lock", &f.lock, zyltrace::TRACE_IV);
        trace_print_blob_info("blob", &f.blob, zyltrace::TRACE_IV);
        trace_print_layerinfo("layer", &f.layer, zyltrace::TRACE_OV);
        trace_print_column_def("column_defs[0]", &f.column, zyltrace::TRACE_IV);
        trace_print_error("error", &f.error, zyltrace::TRACE_OV);
        trace_print_queryinfo("query_info", &f.query, zyltrace::TRACE_OV);
        trace_print_cbm_info("cbm", &f.cbm, zyltrace::TRACE_OV);
        trace_print_filter("filters[0]", &f.filter, zyltrace::TRACE_IV);
    });
    // Compared as it stands, with no address replaced. A new fixture must not make a printer write
    // an address that changes from run to run.
    EXPECT_EQ(text, read_file(ZYL_TEST_DATA_DIR "/trace/records.txt"));
}

TEST(TracePrinters, AShapeWhoseQueriesFailWritesTheErrorWords)
{
    // A record the geometry library never made: every query refuses it.
    FEATURE_STRUCT broken{};
    std::memset(&broken, 0xff, sizeof broken);
    // After the fill these pointers would be all ones, neither null nor valid. They are set to
    // null so that the printer does not follow them and only the failing queries are tested.
    broken.anno = nullptr;
    broken.cad = nullptr;
    broken.coordref = nullptr;
    std::string text = captured([&] { trace_print_shape("shape", &broken, zyltrace::TRACE_IV); });
    EXPECT_EQ(text, read_file(ZYL_TEST_DATA_DIR "/trace/shape_errors.txt"));
}

TEST(TracePrinters, AShapeAndItsReferenceWriteWhatTheGeometryLibraryAnswers)
{
    int token = 0;
    // The token is listed by its address, so it has to stay alive until connection_list_remove
    // gets the same address at the end.
    ASSERT_EQ(connection_list_add(&token), 0);
    VX_COORDREF ref = nullptr;
    VX_SHAPE shape = nullptr;
    ASSERT_EQ(VX_coordref_create(&ref), 0);
    ASSERT_EQ(VX_coordref_set_xy(ref, -100, -100, 1000), 0);
    ASSERT_EQ(VX_shape_create(ref, &shape), 0);
    const VX_ENVELOPE box{1, 2, 4, 6};
    ASSERT_EQ(VX_shape_generate_rectangle(&box, shape), 0);
    // The shape and its reference are made before tracing goes on and freed after it is off, so no
    // records of those public calls mix with the printed lines.
    std::string text = captured([&] {
        trace_print_shape("shape", shape, zyltrace::TRACE_OV);
        trace_print_coordref("coordref", ref, zyltrace::TRACE_IV);
    });
    // The addresses of the shape's own objects vary: compare them apart.
    const std::string coordref_line = "coordref:         " + address_of(shape->coordref) + "\n";
    const size_t at = text.find(coordref_line);
    // Has to stop the test here: replacing at npos would throw.
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, coordref_line.size(), "coordref:         REF\n");
    EXPECT_EQ(text, read_file(ZYL_TEST_DATA_DIR "/trace/shape_and_coordref.txt"));
    VX_shape_free(shape);
    VX_coordref_free(ref);
    connection_list_remove(&token);
}

TEST(TracePrinters, ClientTablesAndFileInfoWriteTheirFields)
{
    int token = 0;
    ASSERT_EQ(connection_list_add(&token), 0);
    VX_COORDREF ref = nullptr;
    ASSERT_EQ(VX_coordref_create(&ref), 0);
    ASSERT_EQ(VX_coordref_set_xy(ref, 0, 0, 10), 0);
    const VX_ENVELOPE window{1, 2, 30, 40};
    VX_PTABLE points = nullptr;
    VX_STABLE shapes = nullptr;
    VX_FILEINFO info = nullptr;
    ASSERT_EQ(VX_ptable_create(&window, ref, &points), 0);
    ASSERT_EQ(VX_stable_create(&window, ref, &shapes), 0);
    ASSERT_EQ(VX_fileinfo_create(&info), 0);
    ASSERT_EQ(VX_fileinfo_set_name(info, "roads.zylx"), 0);
    const VX_SNAPPED_POINT snapped{1.5, 2.5, 0, 6};
    std::string text = captured([&] {
        trace_print_ptable("table", points, zyltrace::TRACE_OV);
        trace_print_stable("sHandle", shapes, zyltrace::TRACE_OV);
        trace_print_fileinfo("fileinfo", info, zyltrace::TRACE_OV);
        trace_print_snapped_point("spt", &snapped, zyltrace::TRACE_OV);
    });
    // Turns every address into one word, while a null pointer still reads NULL, so the expected
    // file continues to tell a set pointer from an unset one.
    text = std::regex_replace(text, std::regex("0x[0-9a-f]+"), "ADDR");
    EXPECT_EQ(text, read_file(ZYL_TEST_DATA_DIR "/trace/tables.txt"));
    VX_fileinfo_free(info);
    VX_stable_free(shapes);
    VX_ptable_free(points);
    VX_coordref_free(ref);
    connection_list_remove(&token);
}

TEST(TracePrinters, NamesOfCodesAndFlags)
{
    // Shared by all the calls. Each result is compared before the next call, which may overwrite
    // it.
    char buffer[80];
    EXPECT_STREQ(trace_name_rotation(5, buffer), "UKNOWN");
    EXPECT_STREQ(trace_name_stream_operation(3, buffer), "UNKNOWN");
    EXPECT_STREQ(trace_name_stream_operation(11, buffer), "STREAM_UPDATE_TABLE");
    EXPECT_STREQ(trace_name_search_method(14, buffer), "UNKNOWN");
    // Three bits are set, 0x2, 0x10 and 0x40000, and three words come back, each followed by a
    // space, the last one too. No bits give an empty text.
    EXPECT_STREQ(trace_name_shape_flags(0x40012, buffer), "POINT AREA MULTI_PART ");
    EXPECT_STREQ(trace_name_shape_flags(0, buffer), "");
    EXPECT_STREQ(trace_name_privileges(2 | 16, buffer), "SELECT DELETE ");
    EXPECT_STREQ(trace_name_objectlock_type(99, buffer), "VX_OBJECTLOCK_NO_LOCK_SET");
    // Kind 0 gives a single space as its label, while the unknown kind 3 gets a label that says
    // so.
    EXPECT_STREQ(trace_label(0, buffer), " ");
    EXPECT_STREQ(trace_label(3, buffer), "Unknown I/O Type:");
}

} // namespace
