/*
 * tests/client/zylxio_test.cpp
 *    The export-file handle and the ZYLX format.
 *
 *    Blocks:      rows straddling the reader's and writer's blocks, blobs larger than a block.
 *    Golden:      a file of one layer with a column of each type, byte for byte against a file
 *                 built by hand from the format's tables.
 *    RoundTrip:   every type with NULLs, shapes of every kind (Z, measures, annotation, CAD).
 *    Header:      the version and variant rules, name resolution, the create checks.
 *    BadFile:     cuts at every offset, every bound of the reader, dates.
 *    Writing:     a refused row leaves the file whole; planted names; a full medium at close.
 *    OldFiles:    the first-row retry of 3.0.0 files, per handle, in two threads at once.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "client/clcad.h"
#include "client/zylxio.h"
#include "client_fixture.h"
#include "common/comp_ftr.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_layer.h"
#include "vx_shape.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A hand builder of XDR items, big-endian in units of four bytes.
struct Xdr {
    // The bytes built so far. opaque pads by the length of this whole vector, so its padding is
    // right only while the items before it end on a multiple of four.
    Bytes b;
    // Writes the highest byte first: the shifts 24, 16, 8, 0 turn 0x01020304 into 01 02 03 04. The
    // other number writers all end here, and each returns the builder so that calls can be chained
    // in file order.
    Xdr& u32(uint32_t v)
    {
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(static_cast<uint8_t>(v >> s));
        return *this;
    }
    Xdr& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    // Copies the bits through an integer rather than casting, then writes the high word before the
    // low one, so the result does not depend on the byte order of the machine.
    Xdr& f64(double d)
    {
        uint64_t v;
        std::memcpy(&v, &d, 8);
        return u32(static_cast<uint32_t>(v >> 32)).u32(static_cast<uint32_t>(v));
    }
    Xdr& f32(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return u32(v);
    }
    // Writes the bytes without a length and fills up with zeros to the next multiple of four: 3
    // bytes gain one zero, a single indicator byte gains three, and 8 bytes or none gain nothing.
    Xdr& opaque(const void* data, size_t n)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        b.insert(b.end(), p, p + n);
        while (b.size() % 4 != 0)
            b.push_back(0);
        return *this;
    }
    // The length counts the text alone, not the padding: "hello" becomes the number 5, five
    // letters and three zeros, 12 bytes in all.
    Xdr& str(const std::string& s) { return u32(static_cast<uint32_t>(s.size())).opaque(s.data(), s.size()); }
    // Appends bytes that are already encoded, with neither length nor padding. This is what lets a
    // test join a header cut to three bytes without it being filled up to four.
    Xdr& raw(const Bytes& more)
    {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
};

// Owns a fresh directory under /tmp for as long as the object lives and removes it with all its
// contents at the end, so the tests need not delete their files one by one.
class ScratchDir {
  public:
    ScratchDir()
    {
        // Must be a writable array, since mkdtemp replaces the six X characters in place.
        char pattern[] = "/tmp/zylxio_test_XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    ~ScratchDir() { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

  private:
    std::string dir_;
};

// Returns the whole content. A file that cannot be opened gives an empty vector, the same answer
// as a file of no bytes.
Bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the bytes are written out before a reader opens the path.
void write_file(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Starts from a zeroed struct and copies at most one byte less than the field holds, so the name
// stays terminated. Columns made here allow NULL and have no decimal digits.
VX_COLUMN_DEF column(const char* name, int32_t type, int32_t size = 0)
{
    VX_COLUMN_DEF d{};
    std::strncpy(d.column_name, name, sizeof d.column_name - 1);
    d.zyl_type = type;
    d.size = size;
    d.nulls_allowed = 1;
    return d;
}

// The order is shared with Row::values and with the indexes in the tests: 1 is the integer, 4 the
// string, 5 the blob, 6 the date and 7 the shape. The string size of 10 matches the 11 bytes of
// Row::t, terminator included.
const std::vector<VX_COLUMN_DEF> kAllTypes = {
    column("s", VX_SMALLINT_TYPE, 5),  column("i", VX_INTEGER_TYPE, 10), column("f", VX_FLOAT_TYPE, 7),
    column("d", VX_DOUBLE_TYPE, 15),   column("t", VX_STRING_TYPE, 10),  column("b", VX_BLOB_TYPE, 0),
    column("dt", VX_DATE_TYPE, 0),     column("shape", VX_SHAPE_TYPE, 0)};

constexpr uint32_t kAllShapeFlags = VX_EFLAG_NIL | VX_EFLAG_POINT | VX_EFLAG_LINE | VX_EFLAG_SIMPLE_LINE |
                                    VX_EFLAG_AREA | VX_EFLAG_3D | VX_EFLAG_MULTI_PART |
                                    VX_EFLAG_MEASURED | VX_EFLAG_ANNO | VX_EFLAG_CAD;

// Needs a layer that VXS_initialize_layerinfo has already prepared, because the last three calls
// write into its coordref. The dates are constants, not the clock, so that layer_bytes computed
// from a second layer filled here equals what the library wrote from the first.
void fill_layer(LAYER* l)
{
    l->layer_id = 7;
    std::strcpy(l->description, "roads of the test");
    l->gsize1 = 100;
    l->envelope = VX_ENVELOPE{0, 0, 1000, 1000};
    l->eflags = kAllShapeFlags;
    std::strcpy(l->database_name, "zyl");
    std::strcpy(l->table_name, "ROADS");
    std::strcpy(l->owner, "TESTER");
    std::strcpy(l->spatial_column, "SHAPE");
    l->cdate = 1700000000;
    l->privileges = 0x1e;
    std::strcpy(l->layer_config, "DEFAULTS");
    l->optimal_array_size = 100;
    l->stats_date = 1700000100;
    l->minimum_id = 1;
    QmCoordRefSetXY(l->coordref, 0, 0, 1000);
    QmCoordRefSetZ(l->coordref, -1000, 1000);
    QmCoordRefSetM(l->coordref, -1000, 1000);
}

// The bytes of a layer record and its reference, built from the format's tables.
Xdr layer_bytes(const LAYER& l)
{
    // The order of these calls is the order of the fields in the file; the strings take their
    // padding from str, so nothing else marks where a field ends.
    Xdr x;
    x.i32(l.layer_id).str(l.description).f64(l.gsize1).f64(l.gsize2).f64(l.gsize3);
    x.f64(l.envelope.minx).f64(l.envelope.miny).f64(l.envelope.maxx).f64(l.envelope.maxy);
    x.u32(l.eflags).str(l.database_name).str(l.table_name).str(l.owner).str(l.spatial_column);
    x.i32(l.cdate).i32(l.privileges).str(l.layer_config).i32(l.optimal_array_size);
    x.i32(l.stats_date).u32(static_cast<uint32_t>(l.minimum_id));
    // Thirteen doubles follow, 104 bytes, grouped by kind and not by axis: the offsets first, then
    // the units, the rounding values and the half units.
    const COORDREF& c = *l.coordref;
    for (double v : {c.falsex, c.falsey, c.falsez, c.falsem, c.xyunits, c.zunits, c.munits,
                     c.xycround, c.zcround, c.mcround, c.xyhalfsu, c.zhalfsu, c.mhalfsu})
        x.f64(v);
    // The length of the coordinate system text stands twice, once as a number of its own and once
    // inside the string. That makes 4 + 4 + 8 = 16 bytes, a figure CoordinateSystemTextsAreBounded
    // relies on to cut this tail off.
    x.i32(7).str("UNKNOWN");
    return x;
}

// Eight bytes: four of magic, then major, minor, patch and variant. Tests read the major number at
// index 4 and the variant at index 7.
Bytes header_bytes(int major, int minor, int patch, int variant)
{
    return Bytes{'Z', 'Y', 'L', 'X', static_cast<uint8_t>(major), static_cast<uint8_t>(minor),
                 static_cast<uint8_t>(patch), static_cast<uint8_t>(variant)};
}

// A count, then five items for each column. A date column is stored with size 36 whatever its
// definition says, which equals nine fields of four bytes in a date value; the reader gives the
// size back as 0.
Xdr columns_bytes(const std::vector<VX_COLUMN_DEF>& defs)
{
    Xdr x;
    x.i32(static_cast<int32_t>(defs.size()));
    for (const VX_COLUMN_DEF& d : defs)
        x.str(d.column_name).i32(d.zyl_type).i32(d.zyl_type == VX_DATE_TYPE ? 36 : d.size)
            .i32(d.decimal_digits).i32(d.nulls_allowed);
    return x;
}

// A shape made from well-known text, compressed as a stream makes it before a row is written.
struct TextShape {
    // Gives up the shape when the TextShape goes out of scope, so a Row that was handed its
    // pointer must not be written after that.
    cltest::Shape shape;
    explicit TextShape(VX_COORDREF ref, const char* wkt) : shape(ref)
    {
        EXPECT_EQ(VX_shape_generate_from_text(wkt, shape.p), 0) << wkt;
    }
    // Derives the flags from the parts the shape has at this moment. Annotation and CAD data
    // therefore have to be attached before the call, or the flags for them are missing. A failed
    // assertion leaves only this function; the calling test goes on.
    void compress()
    {
        uint32_t flags = 0;
        if (shape.p->z != nullptr)
            flags |= VX_EFLAG_3D;
        if (shape.p->measures != nullptr)
            flags |= VX_EFLAG_MEASURED;
        if (shape.p->anno != nullptr)
            flags |= VX_EFLAG_ANNO;
        if (shape.p->cad != nullptr)
            flags |= VX_EFLAG_CAD;
        ASSERT_EQ(VXS_feature_compress(shape.p, static_cast<int32_t>(flags)), 0);
    }
    // Copies the compressed bytes out of the shape. It has a meaning only after compress, which
    // fills the buffer and fixes the size asked for here.
    Bytes compressed() const
    {
        const int32_t n = VXS_get_compressed_buffer_size(shape.p);
        return Bytes(shape.p->data, shape.p->data + n);
    }
};

// One row of values for the columns of kAllTypes.
struct Row {
    // The values array below holds the addresses of these members, so a test changes a member and
    // writes the same row again without binding anew. A copied Row would still point into the one
    // it was copied from, so rows are used where they were made.
    int16_t s = 7;
    int32_t i = 123456;
    float f = 1.5f;
    double d = 2.25;
    char t[11] = "hello";
    char blob_bytes[3] = {1, 2, 3};
    VX_BLOB_INFO b{3, blob_bytes};
    struct tm dt{};
    FEATURE_STRUCT* shape = nullptr;
    // One indicator for each column: 2 for a value, 1 for NULL. A NULL column is skipped by the
    // writer, whatever its value pointer says.
    int16_t ind[8] = {2, 2, 2, 2, 2, 2, 2, 2};
    void* values[8]{};
    Row()
    {
        // 07:06:05 on Thursday, 8 October 2020. The fields agree with each other: nine months of a
        // leap year have 274 days, and 274 + 8 - 1 is the day of year 281.
        dt.tm_sec = 5;
        dt.tm_min = 6;
        dt.tm_hour = 7;
        dt.tm_mday = 8;
        dt.tm_mon = 9;
        dt.tm_year = 120;
        dt.tm_wday = 4;
        dt.tm_yday = 281;
        dt.tm_isdst = -1;
        // The shape slot stays null until set_shape is called; a row written before that needs
        // indicator 1 in column 7.
        void* v[8] = {&s, &i, &f, &d, t, &b, &dt, nullptr};
        std::memcpy(values, v, sizeof v);
    }
    // Stores the pointer only. The shape still belongs to the caller and can be replaced between
    // two rows, as the round trip does.
    void set_shape(FEATURE_STRUCT* p)
    {
        shape = p;
        values[7] = p;
    }
};

// gtest builds a new fixture for each test, so no file name can clash between tests. The members
// are destroyed in reverse order: the reference goes first, then the directory, and the connection
// last.
class ZylxTest : public ::testing::Test {
  protected:
    cltest::OpenConnection open_;
    ScratchDir dir_;
    cltest::Ref ref_;

    // Initialising has to come first because it provides the coordref that fill_layer writes to.
    // Whoever calls this frees that coordref with QmCoordRefFree.
    void make_layer(LAYER* l)
    {
        ASSERT_EQ(VXS_initialize_layerinfo(l), 0);
        fill_layer(l);
    }

    // A handle created on path with the layer and columns, its preamble written and its write
    // columns bound to the row's buffers.
    ExportFileHandle* start_file(const std::string& path, const std::vector<VX_COLUMN_DEF>& defs,
                                 Row* row, const char* version = ZYLX_WRITE_VERSION)
    {
        // The order of the calls below matters: layer and columns are given to the handle before
        // the preamble is written from them, and the row buffers exist before the columns are
        // bound. The caller gets an open handle and must close it; the row has to outlive the
        // writing, since the handle is bound to its arrays.
        LAYER layer{};
        make_layer(&layer);
        ExportFileHandle* h = nullptr;
        EXPECT_EQ(VXS_zylxfile_alloc(&h), 0);
        EXPECT_EQ(VXS_zylxfile_set_layerinfo(h, &layer), 0);
        // Freed while the handle is still to write its preamble, so the test depends on the handle
        // having taken its own copy of the reference.
        QmCoordRefFree(layer.coordref);
        EXPECT_EQ(VXS_zylxfile_set_column_defs(h, static_cast<int16_t>(defs.size()), defs.data()), 0);
        EXPECT_EQ(VXS_zylxfile_create(h, path.c_str(), version, ZYLX_VARIANT_FINAL), 0);
        EXPECT_EQ(VXS_zylxfile_write_preamble(h), 0);
        EXPECT_EQ(VXS_zylxfile_alloc_row_buffers(h), 0);
        EXPECT_EQ(VXS_zylxfile_bind_write_columns(h, static_cast<int16_t>(defs.size()), defs.data(),
                                                  row->values, row->ind),
                  0);
        return h;
    }

    // Passes eight columns at all times, so it fits only files made with kAllTypes. A test with
    // fewer columns calls the library directly. The expected code lets one test demand a refusal.
    void write_row(ExportFileHandle* h, Row* row, int32_t expected = 0)
    {
        EXPECT_EQ(VXS_zylxfile_write_stream_row(h, 8, row->values, row->ind), expected);
    }
};

// A reader over a file: open, preamble, buffers, read columns bound to its own arrays.
struct Reader {
    ExportFileHandle* h = nullptr;
    // Kept for the test to judge, not checked here: the constructor stops at the first failure,
    // and the count then stays 0 with no columns bound.
    int32_t open_rc = 0, preamble_rc = 0;
    int32_t version[3]{}, variant = 0;
    int16_t count = 0;
    // Allocated by VXS_zylxfile_get_column_defs and released with free in the destructor; it stays
    // null when the preamble was not read, which free accepts.
    VX_COLUMN_DEF* defs = nullptr;
    // Starts as null pointers, one for each column. Reading a row sets them, so at and shape may
    // be used only after next has returned 0, and only for columns whose indicator is 2.
    std::vector<void*> values;
    std::vector<int16_t> ind;

    explicit Reader(const std::string& path)
    {
        EXPECT_EQ(VXS_zylxfile_alloc(&h), 0);
        open_rc = VXS_zylxfile_open(h, path.c_str(), version, &variant);
        if (open_rc != 0)
            return;
        preamble_rc = VXS_zylxfile_read_preamble(h);
        if (preamble_rc != 0)
            return;
        EXPECT_EQ(VXS_zylxfile_alloc_row_buffers(h), 0);
        if (VXS_zylxfile_get_column_defs(h, &count, &defs) == 0) {
            values.assign(static_cast<size_t>(count), nullptr);
            ind.assign(static_cast<size_t>(count), 0);
            EXPECT_EQ(VXS_zylxfile_bind_read_columns(h, count, defs), 0);
        }
    }
    // Closes the handle also after a failed open or preamble, and expects 0 even then. A Reader
    // used as a temporary thus releases its file at the end of the statement.
    ~Reader()
    {
        std::free(defs);
        EXPECT_EQ(VXS_zylxfile_close(h), 0);
    }
    int32_t next() { return VXS_zylxfile_read_stream_row(h, count, values.data(), ind.data()); }
    // The cast is unchecked: T has to be the C type of column i, for instance int32_t for column 1
    // of kAllTypes and char for the first letter of column 4.
    template <typename T> T& at(int i) { return *static_cast<T*>(values[static_cast<size_t>(i)]); }
    FEATURE_STRUCT* shape(int i) { return static_cast<FEATURE_STRUCT*>(values[static_cast<size_t>(i)]); }
};

// ---------------------------------------------------------------------------------------------
// Golden bytes
// ---------------------------------------------------------------------------------------------

TEST_F(ZylxTest, GoldenFileOfEveryTypeMatchesTheFormatTables)
{
    TextShape point(ref_.p, "POINT (1.5 2.25)");
    point.shape.p->fid = 41;
    point.compress();
    Row row;
    row.set_shape(point.shape.p);
    const std::string path = dir_.path("golden.zyx");
    ExportFileHandle* h = start_file(path, kAllTypes, &row);
    write_row(h, &row);
    Row nulls;
    for (int16_t& i : nulls.ind)
        i = 1;
    // Leaves a row whose only value is the integer. The shape pointer is set all the same, to show
    // that the indicator and not the pointer decides what is written.
    nulls.ind[1] = 2; /* only the integer */
    nulls.set_shape(point.shape.p);
    write_row(h, &nulls);
    // The close has to come before the file is read, because rows may still sit in a buffer until
    // then.
    ASSERT_EQ(VXS_zylxfile_close(h), 0);

    LAYER layer{};
    make_layer(&layer);
    Xdr expected;
    // Fixes the defaults of start_file as bytes: version 3.0.2 and variant 10.
    expected.raw(header_bytes(3, 0, 2, 10)).raw(layer_bytes(layer).b).raw(columns_bytes(kAllTypes).b);
    QmCoordRefFree(layer.coordref);
    // A row opens with one indicator byte for each column, and eight of them need no padding. The
    // values follow in column order; up to the shape this row takes 8 + 20 + 12 + 8 + 36 = 84
    // bytes.
    const uint8_t all[8] = {2, 2, 2, 2, 2, 2, 2, 2};
    expected.opaque(all, 8).i32(7).i32(123456).f32(1.5f).f64(2.25).str("hello");
    expected.i32(3).opaque("\1\2\3", 3);
    for (int v : {5, 6, 7, 8, 9, 120, 4, 281, -1})
        expected.i32(v);
    const Bytes cf = point.compressed();
    // A shape value is its feature id, number of points, entity type and compressed length, then
    // the compressed bytes and the annotation field.
    expected.i32(41).i32(1).i32(point.shape.p->entity).i32(static_cast<int32_t>(cf.size()));
    expected.opaque(cf.data(), cf.size()).i32(0); /* no annotation */
    // NULL columns take no room beyond their indicator, so this second row is 8 + 4 = 12 bytes
    // long.
    const uint8_t one_value[8] = {1, 2, 1, 1, 1, 1, 1, 1};
    expected.opaque(one_value, 8).i32(123456);
    EXPECT_EQ(read_file(path), expected.b);
}

// ---------------------------------------------------------------------------------------------
// Round trips
// ---------------------------------------------------------------------------------------------

TEST_F(ZylxTest, EveryTypeAndEveryShapeKindReadsBackAsWritten)
{
    const char* shapes[] = {"POINT (1 2)",
                            "MULTIPOINT ((1 2), (3 4))",
                            "LINESTRING (0 0, 10 10, 20 5)",
                            "MULTILINESTRING ((0 0, 1 1), (5 5, 6 7))",
                            "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))",
                            "MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)), ((5 5, 6 5, 6 6, 5 5)))",
                            "LINESTRING Z (0 0 1, 5 5 2)",
                            "LINESTRING M (0 0 3, 5 5 4)",
                            "POINT ZM (1 2 3 4)",
                            "POINT EMPTY"};
    std::vector<std::unique_ptr<TextShape>> made;
    for (const char* wkt : shapes)
        made.push_back(std::make_unique<TextShape>(ref_.p, wkt));
    /* annotation on the first, CAD bytes on the third */
    VX_ANNO anno = nullptr;
    ASSERT_EQ(VX_anno_create(&anno), 0);
    ASSERT_EQ(VX_anno_set_text(anno, "Main Street"), 0);
    ASSERT_EQ(VX_shape_set_anno(made[0]->shape.p, anno), 0);
    // The shape is compressed and written much later, so freeing the annotation here requires that
    // the shape holds a copy. The same goes for the CAD data below.
    VX_anno_free(anno);
    VX_CAD cad = nullptr;
    ASSERT_EQ(VX_cad_create(&cad), 0);
    ASSERT_EQ(VXS_cad_allocate_buffer(cad, 5), 0);
    std::memcpy(cad->data, "\x10\x20\x30\x40\x50", 5);
    cad->length = 5;
    ASSERT_EQ(VX_shape_set_cad(made[2]->shape.p, cad), 0);
    VX_cad_free(cad);

    const std::string path = dir_.path("trip.zyx");
    Row row;
    ExportFileHandle* h = start_file(path, kAllTypes, &row);
    for (size_t k = 0; k < made.size(); ++k) {
        // Set before compressing and written as 100 to 109, so that a reader returning a shape
        // from another row is noticed even where the geometry is alike.
        made[k]->shape.p->fid = static_cast<int32_t>(100 + k);
        made[k]->compress();
        row.set_shape(made[k]->shape.p);
        row.i = static_cast<int32_t>(k);
        std::snprintf(row.t, sizeof row.t, "row %d", static_cast<int>(k % 100));
        // Moves one NULL along the diagonal: row 0 lacks the small integer, row 6 the date, and
        // rows 7 to 9 lack nothing. Each column is thus missing once between rows that have it,
        // and the shape in column 7 is always written.
        for (int c = 0; c < 7; ++c) /* column c is NULL in row c */
            row.ind[c] = static_cast<int16_t>(c == static_cast<int>(k) ? 1 : 2);
        write_row(h, &row);
    }
    ASSERT_EQ(VXS_zylxfile_close(h), 0);

    Reader r(path);
    ASSERT_EQ(r.preamble_rc, 0);
    ASSERT_EQ(r.count, 8);
    EXPECT_EQ(r.defs[6].size, 0); /* a date column reads with size 0 */
    for (size_t k = 0; k < made.size(); ++k) {
        SCOPED_TRACE(shapes[k]);
        ASSERT_EQ(r.next(), 0);
        for (int c = 0; c < 7; ++c)
            EXPECT_EQ(r.ind[static_cast<size_t>(c)], c == static_cast<int>(k) ? 1 : 2);
        // The value checks skip the row in which their own column is NULL, since there is then no
        // value to look at.
        if (k != 1) {
            EXPECT_EQ(r.at<int32_t>(1), static_cast<int32_t>(k));
        }
        if (k != 0) {
            EXPECT_EQ(r.at<int16_t>(0), 7);
        }
        if (k != 2) {
            EXPECT_EQ(r.at<float>(2), 1.5f);
        }
        if (k != 3) {
            EXPECT_EQ(r.at<double>(3), 2.25);
        }
        if (k != 4) {
            EXPECT_EQ(std::string(&r.at<char>(4)), "row " + std::to_string(k));
        }
        if (k != 5) {
            const auto& b = r.at<VX_BLOB_INFO>(5);
            ASSERT_EQ(b.blob_length, 3);
            EXPECT_EQ(std::memcmp(b.blob_buffer, "\1\2\3", 3), 0);
        }
        if (k != 6) {
            const auto& t = r.at<struct tm>(6);
            EXPECT_EQ(t.tm_yday, 281);
            EXPECT_EQ(t.tm_isdst, -1);
        }
        FEATURE_STRUCT* got = r.shape(7);
        EXPECT_EQ(got->fid, static_cast<int32_t>(100 + k));
        const Bytes cf = made[k]->compressed();
        // The sizes must agree before memcmp, which reads as many bytes from the shape read back
        // as the expected one has.
        ASSERT_EQ(VXS_get_compressed_buffer_size(got), static_cast<int32_t>(cf.size()));
        EXPECT_EQ(std::memcmp(got->data, cf.data(), cf.size()), 0); /* shapes byte for byte */
        EXPECT_EQ(VX_shape_is_equal(got, made[k]->shape.p), 1);
        EXPECT_EQ(got->numofpts, made[k]->shape.p->numofpts);
        if (made[k]->shape.p->z != nullptr) {
            ASSERT_NE(got->z, nullptr);
            EXPECT_EQ(got->z[0], made[k]->shape.p->z[0]);
        }
        if (made[k]->shape.p->measures != nullptr) {
            ASSERT_NE(got->measures, nullptr);
            EXPECT_EQ(got->measures[0], made[k]->shape.p->measures[0]);
        }
    }
    EXPECT_EQ(r.next(), VX_STREAM_FINISHED);
}

// Rows cross the handle's blocks of 256 KiB both ways: small rows straddle the block edges,
// and blobs larger than a block are written and read past it.
TEST_F(ZylxTest, RowsAcrossAndBeyondTheBlocksReadBackAsWritten)
{
    constexpr int kRows = 3000;
    // Six rows (7, 507, 1007 and so on up to 2507) get a blob of over 300,000 bytes, more than the
    // 262,144 of a block. The others get 0 to 49 bytes: row 0 none, row 1 has 37, row 2 has 24.
    // The changing lengths make the block edges fall at different places within a row.
    auto blob_size = [](int k) { return k % 500 == 7 ? 300000 + k : (k * 37) % 50; };
    // Depends on both the row and the offset, so a blob that is shifted by a few bytes or taken
    // from the neighbouring row does not compare equal.
    auto blob_byte = [](int k, int at) { return static_cast<char>((k * 131 + at) & 0xff); };
    const std::string path = dir_.path("blocks.zyx");
    Row row;
    ExportFileHandle* h = start_file(path, kAllTypes, &row);
    std::vector<char> bytes;
    row.ind[7] = 1; /* no shape */
    for (int k = 0; k < kRows; ++k) {
        bytes.resize(static_cast<size_t>(blob_size(k)));
        for (size_t at = 0; at < bytes.size(); ++at)
            bytes[at] = blob_byte(k, static_cast<int>(at));
        // Filled in again for each row because the resize may have moved the bytes. The struct
        // itself stays where it is, so the pointer bound at the start remains good.
        row.b = VX_BLOB_INFO{static_cast<int32_t>(bytes.size()), bytes.data()};
        row.i = k;
        // The precision cuts the text to 0 to 10 letters; row 10 has all ten, which fills the
        // column, and row 11 has an empty string.
        std::snprintf(row.t, sizeof row.t, "%.*s", k % 11, "abcdefghij");
        write_row(h, &row);
    }
    ASSERT_EQ(VXS_zylxfile_close(h), 0);

    Reader r(path);
    ASSERT_EQ(r.preamble_rc, 0);
    for (int k = 0; k < kRows; ++k) {
        ASSERT_EQ(r.next(), 0) << "row " << k;
        ASSERT_EQ(r.at<int32_t>(1), k);
        ASSERT_EQ(std::string(&r.at<char>(4)), std::string("abcdefghij", static_cast<size_t>(k % 11)));
        const auto& b = r.at<VX_BLOB_INFO>(5);
        ASSERT_EQ(b.blob_length, blob_size(k)) << "row " << k;
        // Rebuilds the pattern of this row with the same two functions that wrote it, so nothing
        // has to be kept from the writing pass.
        bytes.resize(static_cast<size_t>(b.blob_length));
        for (size_t at = 0; at < bytes.size(); ++at)
            bytes[at] = blob_byte(k, static_cast<int>(at));
        // An empty blob is accepted without looking at its buffer; only its length, checked above,
        // counts.
        ASSERT_TRUE(bytes.empty() || std::memcmp(b.blob_buffer, bytes.data(), bytes.size()) == 0) << "row " << k;
        EXPECT_EQ(r.at<double>(3), 2.25);
        EXPECT_EQ(r.ind[7], 1);
    }
    EXPECT_EQ(r.next(), VX_STREAM_FINISHED);
}

TEST_F(ZylxTest, AnnotationAndCadTravelWithTheShape)
{
    TextShape p(ref_.p, "POINT (3 4)");
    VX_ANNO anno = nullptr;
    ASSERT_EQ(VX_anno_create(&anno), 0);
    ASSERT_EQ(VX_anno_set_text(anno, "Elm"), 0);
    ASSERT_EQ(VX_shape_set_anno(p.shape.p, anno), 0);
    VX_anno_free(anno);
    VX_CAD cad = nullptr;
    ASSERT_EQ(VX_cad_create(&cad), 0);
    ASSERT_EQ(VXS_cad_allocate_buffer(cad, 3), 0);
    std::memcpy(cad->data, "abc", 3);
    cad->length = 3;
    ASSERT_EQ(VX_shape_set_cad(p.shape.p, cad), 0);
    VX_cad_free(cad);
    p.compress();
    const std::vector<VX_COLUMN_DEF> defs = {column("shape", VX_SHAPE_TYPE)};
    const std::string path = dir_.path("anno.zyx");
    Row row;
    // The file has a single column, so the shape goes into slot 0 in place of the small integer.
    // This must happen before start_file, which binds the array.
    row.values[0] = p.shape.p;
    row.ind[0] = 2;
    ExportFileHandle* h = start_file(path, defs, &row);
    EXPECT_EQ(VXS_zylxfile_write_stream_row(h, 1, row.values, row.ind), 0);
    ASSERT_EQ(VXS_zylxfile_close(h), 0);
    Reader r(path);
    ASSERT_EQ(r.next(), 0);
    FEATURE_STRUCT* got = r.shape(0);
    ASSERT_NE(got->anno, nullptr);
    EXPECT_STREQ(got->anno->text, "Elm");
    ASSERT_NE(got->cad, nullptr);
    ASSERT_EQ(got->cad->length, 3);
    EXPECT_EQ(std::memcmp(got->cad->data, "abc", 3), 0);
}

// ---------------------------------------------------------------------------------------------
// Header, names and the create checks
// ---------------------------------------------------------------------------------------------

TEST_F(ZylxTest, HeaderRulesOfTheReader)
{
    LAYER layer{};
    make_layer(&layer);
    // A preamble that is valid by itself, so the outcome of each case depends on the header in
    // front of it alone.
    const Bytes rest = Xdr().raw(layer_bytes(layer).b).raw(columns_bytes({column("i", 2)}).b).b;
    QmCoordRefFree(layer.coordref);
    struct Case {
        Bytes header;
        int32_t open_rc;
    } cases[] = {
        {header_bytes(3, 0, 2, 10), 0},       {header_bytes(3, 0, 0, 1), 0},
        {header_bytes(2, 1, 5, 4), 0},        {header_bytes(3, 0, 2, 7), VX_INVALID_EXPORT_FILE},
        {header_bytes(3, 1, 0, 10), VX_INVALID_EXPORT_FILE},
        {header_bytes(9, 0, 0, 10), VX_FILEINFO_NOT_INIT},
        {header_bytes(8, 0, 0, 10), VX_FILEINFO_NOT_INIT},
        {Bytes{'Z', 'Y', 'L', 'Y', 3, 0, 2, 10}, VX_INVALID_EXPORT_FILE},
        {Bytes{'Z', 'Y', 'L'}, VX_INVALID_EXPORT_FILE}};
    // Minor version 1 under major 3 and the unnamed variant 7 are refused as invalid files, as are
    // a wrong fourth letter and a header of three bytes. Major versions 8 and 9 get a code of
    // their own. Older files, 2.1.5 for example, still open.
    for (const Case& c : cases) {
        const std::string path = dir_.path("h.zyx");
        // The rest is added only to a full header. Behind the three-byte one it would supply the
        // missing bytes, and the case would no longer be a short file.
        write_file(path, Xdr().raw(c.header).raw(c.header.size() == 8 ? rest : Bytes{}).b);
        Reader r(path);
        EXPECT_EQ(r.open_rc, c.open_rc) << int(c.header.size() > 4 ? c.header[4] : 0);
        if (c.open_rc == 0) {
            EXPECT_EQ(r.preamble_rc, 0);
        }
    }
    EXPECT_STREQ(VXS_zylx_variant_name(7), "Invalid_variant_code");
    EXPECT_STREQ(VXS_zylx_variant_name(3), "Spatial_Index_Order");
}

TEST_F(ZylxTest, CreateChecksTheVersionAndNamesTheVariant)
{
    struct Case {
        const char* version;
        int32_t variant;
        int32_t rc;
        int written_variant;
    } cases[] = {{"9.2.0", 10, VX_NO_PERMISSIONS, 0}, {"9.0.0", 10, VX_NO_PERMISSIONS, 0},
                 {"8.2.0", 10, VX_NO_PERMISSIONS, 0}, {"8.1.5", 10, 0, 10},
                 {"3.0.2", 7, 0, 10},                 {"3.0.2", 3, 0, 3}};
    int n = 0;
    // Versions 8.2.0 and above are refused while 8.1.5 passes. An unnamed variant is no error when
    // writing: 7 is accepted and stored as 10, whereas 3 is kept as given.
    for (const Case& c : cases) {
        ExportFileHandle* h = nullptr;
        ASSERT_EQ(VXS_zylxfile_alloc(&h), 0);
        const std::string path = dir_.path("v" + std::to_string(n++) + ".zyx");
        EXPECT_EQ(VXS_zylxfile_create(h, path.c_str(), c.version, c.variant), c.rc) << c.version;
        EXPECT_EQ(VXS_zylxfile_close(h), 0);
        if (c.rc == 0) {
            EXPECT_EQ(read_file(path).size(), 0u); /* nothing before the preamble */
        } else {
            // The version must be checked before the file is made, so that a refusal leaves
            // nothing behind.
            EXPECT_FALSE(VXS_zylxfile_path_exists(path.c_str()));
        }
        // The variant can be seen only once a preamble is written, which the first handle did not
        // do. A second handle writes one, under a new name because create refuses a file that
        // exists.
        if (c.rc == 0 && std::strcmp(c.version, ZYLX_WRITE_VERSION) == 0) {
            ASSERT_EQ(VXS_zylxfile_alloc(&h), 0);
            const std::string again = path + "2";
            // Skips the first definition and passes one column, the integer.
            ASSERT_EQ(VXS_zylxfile_set_column_defs(h, 1, kAllTypes.data() + 1), 0);
            ASSERT_EQ(VXS_zylxfile_create(h, again.c_str(), c.version, c.variant), 0);
            ASSERT_EQ(VXS_zylxfile_write_preamble(h), 0);
            ASSERT_EQ(VXS_zylxfile_close(h), 0);
            EXPECT_EQ(read_file(again)[7], c.written_variant);
        }
    }
}

TEST_F(ZylxTest, NameResolutionTriesTheNameThenTheExtension)
{
    char chosen[512];
    const std::string roads = dir_.path("roads");
    // The result tells whether the chosen name exists: 1 for yes, 0 for no. With neither file
    // there the extension is added, which is the name a writer would then create. The steps build
    // on each other, as each write_file changes what the next call finds.
    EXPECT_EQ(VXS_zylxfile_resolve_name(roads.c_str(), chosen), 0);
    EXPECT_EQ(std::string(chosen), roads + ".zyx");
    write_file(roads + ".zyx", {});
    EXPECT_EQ(VXS_zylxfile_resolve_name(roads.c_str(), chosen), 1);
    EXPECT_EQ(std::string(chosen), roads + ".zyx");
    write_file(roads, {});
    // Both roads and roads.zyx exist now, and the name as given wins.
    EXPECT_EQ(VXS_zylxfile_resolve_name(roads.c_str(), chosen), 1);
    EXPECT_EQ(std::string(chosen), roads);
    // An extension in capitals counts as one, so nothing is added although the file does not
    // exist.
    const std::string upper = dir_.path("roads.ZYX");
    EXPECT_EQ(VXS_zylxfile_resolve_name(upper.c_str(), chosen), 0);
    EXPECT_EQ(std::string(chosen), upper);
    const std::string ab = dir_.path("a.b.zyx");
    // A name with an earlier dot gets the extension once more, a.b.zyx.zyx, as long as no such
    // file exists. Once a.b.zyx is there, the name is taken as it stands.
    EXPECT_EQ(VXS_zylxfile_resolve_name(ab.c_str(), chosen), 0);
    EXPECT_EQ(std::string(chosen), ab + ".zyx");
    write_file(ab, {});
    EXPECT_EQ(VXS_zylxfile_resolve_name(ab.c_str(), chosen), 1);
    EXPECT_EQ(std::string(chosen), ab);
    const std::string dotted = dir_.path("x.");
    // A name that ends in a dot gets only the letters, giving x.zyx and not x..zyx.
    EXPECT_EQ(VXS_zylxfile_resolve_name(dotted.c_str(), chosen), 0);
    EXPECT_EQ(std::string(chosen), dotted + "zyx");
}

TEST_F(ZylxTest, OpeningFailuresLeaveTheHandleToClose)
{
    ExportFileHandle* h = nullptr;
    ASSERT_EQ(VXS_zylxfile_alloc(&h), 0);
    // A null name, an empty name and a missing file each have their own code, and the two output
    // pointers may be null. None of these failures consumes the handle, so the same one serves all
    // three and is closed once afterwards.
    EXPECT_EQ(VXS_zylxfile_open(h, nullptr, nullptr, nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(VXS_zylxfile_open(h, "", nullptr, nullptr), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VXS_zylxfile_open(h, dir_.path("none").c_str(), nullptr, nullptr),
              VX_EXTERNAL_FILE_NOT_FOUND);
    EXPECT_EQ(VXS_zylxfile_close(h), 0);
    // A zeroed struct that did not come from the alloc call must be refused. It lives on the
    // stack, so a close that went on to free it would corrupt memory.
    ExportFileHandle bad{};
    EXPECT_EQ(VXS_zylxfile_close(&bad), VX_INVALID_POINTER);
    EXPECT_EQ(VXS_zylxfile_alloc(nullptr), VX_INVALID_POINTER);
}

// ---------------------------------------------------------------------------------------------
// Bad files
// ---------------------------------------------------------------------------------------------

// A file of one layer and the given columns, then the rows given as bytes.
Bytes file_of(const std::vector<VX_COLUMN_DEF>& defs, const Bytes& rows, const Bytes& header = header_bytes(3, 0, 2, 10))
{
    // Encodes the layer without the library's writer, which lets the tests build files that the
    // writer would refuse to make. The rows are appended as they are and must already be padded.
    LAYER layer{};
    EXPECT_EQ(VXS_initialize_layerinfo(&layer), 0);
    fill_layer(&layer);
    Bytes out = Xdr().raw(header).raw(layer_bytes(layer).b).raw(columns_bytes(defs).b).raw(rows).b;
    QmCoordRefFree(layer.coordref);
    return out;
}

TEST_F(ZylxTest, AFileCutAtEveryOffsetEndsOnItsCode)
{
    TextShape line(ref_.p, "LINESTRING (0 0, 10 10, 20 5)");
    line.compress();
    const std::string path = dir_.path("cut.zyx");
    Row row;
    row.set_shape(line.shape.p);
    // A file without rows has exactly the length of the preamble, so the test need not compute
    // where the first row begins.
    const std::string empty_path = dir_.path("no_rows.zyx");
    ASSERT_EQ(VXS_zylxfile_close(start_file(empty_path, kAllTypes, &row)), 0);
    const size_t preamble = read_file(empty_path).size();
    ExportFileHandle* h = start_file(path, kAllTypes, &row);
    for (int k = 0; k < 3; ++k)
        write_row(h, &row);
    ASSERT_EQ(VXS_zylxfile_close(h), 0);
    const Bytes whole = read_file(path);
    // Equal rows have equal lengths, so the row starts follow from a division by three. The fourth
    // entry in row_starts is the end of the file, which closes the last row.
    ASSERT_EQ((whole.size() - preamble) % 3, 0u); /* three rows of the same values */
    std::vector<size_t> row_starts;
    for (size_t k = 0; k <= 3; ++k)
        row_starts.push_back(preamble + k * (whole.size() - preamble) / 3);
    const std::string cut_path = dir_.path("cut_part.zyx");
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        write_file(cut_path, Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
        Reader r(cut_path);
        // A cut inside the eight header bytes already fails the open; one between there and the
        // first row fails the preamble.
        if (cut < ZYLX_HEADER_SIZE) {
            EXPECT_EQ(r.open_rc, VX_INVALID_EXPORT_FILE) << cut;
            continue;
        }
        ASSERT_EQ(r.open_rc, 0);
        if (cut < row_starts[0]) {
            EXPECT_EQ(r.preamble_rc, VX_OPERATION_FAILED) << cut;
            continue;
        }
        ASSERT_EQ(r.preamble_rc, 0) << cut;
        size_t whole_rows = 0;
        // Counts the rows that lie wholly before the cut. These must still read correctly, and
        // only the call after them may fail.
        while (whole_rows < 3 && row_starts[whole_rows + 1] <= cut)
            ++whole_rows;
        for (size_t k = 0; k < whole_rows; ++k)
            ASSERT_EQ(r.next(), 0) << cut;
        // Reached only by the last cut, the one that removes nothing.
        if (whole_rows == 3)
            continue;
        // A row starts with eight indicator bytes. A cut 0 to 7 bytes into it therefore reads as
        // the end of the rows, and a cut at 8 or beyond as a broken row.
        const size_t into = cut - row_starts[whole_rows];
        /* a cut inside the indicator bytes is the end of the rows */
        EXPECT_EQ(r.next(), into < 8 ? VX_STREAM_FINISHED : VX_OPERATION_FAILED) << cut;
    }
}

TEST_F(ZylxTest, PreambleBoundsRefuseTheFile)
{
    // One more than the limit; the last case shows that 2048 columns are still accepted.
    std::vector<VX_COLUMN_DEF> many(2049, column("c", VX_INTEGER_TYPE));
    struct Case {
        const char* what;
        Bytes file;
        int32_t rc;
    } cases[] = {
        {"2049 columns", file_of(many, {}), VX_INVALID_EXPORT_FILE},
        {"a 32-byte name", file_of({column("x", 2)}, {}), VX_INVALID_EXPORT_FILE},
        {"type 9", file_of({column("r", 9)}, {}), VX_INVALID_EXPORT_FILE},
        {"type 0", file_of({column("r", 0)}, {}), VX_INVALID_EXPORT_FILE},
        {"string size -1", file_of({column("t", 5, -1)}, {}), VX_INVALID_EXPORT_FILE},
        {"string size beyond the limit", file_of({column("t", 5, ZYLX_MAX_STRING_SIZE + 1)}, {}),
         VX_INVALID_EXPORT_FILE},
        {"2048 columns", file_of(std::vector<VX_COLUMN_DEF>(2048, column("c", 2)), {}), 0},
    };
    /* the 32-byte name is patched in by hand: the writer's field cannot hold it */
    {
        LAYER layer{};
        make_layer(&layer);
        // Index 1 is the "32-byte name" entry, whose file in the table is a placeholder, so the
        // order of the cases has to stay. The column written here has type 2, size 0, no digits
        // and allows NULL; only the length of its name is out of bounds.
        cases[1].file = Xdr().raw(header_bytes(3, 0, 2, 10)).raw(layer_bytes(layer).b).i32(1)
                            .str(std::string(32, 'n')).i32(2).i32(0).i32(0).i32(1).b;
        QmCoordRefFree(layer.coordref);
    }
    for (const Case& c : cases) {
        const std::string path = dir_.path("pre.zyx");
        write_file(path, c.file);
        Reader r(path);
        // The header is good in all cases, so the refusal has to come from reading the preamble.
        ASSERT_EQ(r.open_rc, 0) << c.what;
        EXPECT_EQ(r.preamble_rc, c.rc) << c.what;
    }
}

TEST_F(ZylxTest, CoordinateSystemTextsAreBounded)
{
    LAYER layer{};
    make_layer(&layer);
    Xdr base = layer_bytes(layer);
    QmCoordRefFree(layer.coordref);
    // Removes the separate length (4 bytes), the string's own length (4) and the padded text (8),
    // so that another text can take their place.
    const size_t text_at = base.b.size() - 16; /* n = 7, then the string "UNKNOWN" */
    auto with_text = [&](const std::string& text) {
        Xdr x;
        x.raw(header_bytes(3, 0, 2, 10)).raw(Bytes(base.b.begin(), base.b.begin() + static_cast<long>(text_at)));
        // Both lengths agree with the text, which leaves the content or the length itself as the
        // only reason for a refusal.
        x.i32(static_cast<int32_t>(text.size())).u32(static_cast<uint32_t>(text.size())).opaque(text.data(), text.size());
        return x.raw(columns_bytes({column("i", 2)}).b).b;
    };
    const std::string path = dir_.path("cs.zyx");
    write_file(path, with_text(std::string(1025, 'x')));
    EXPECT_EQ(Reader(path).preamble_rc, VX_OPERATION_FAILED);
    // Texts that name a file, through a grid or an init entry, must not be accepted from an export
    // file. The last case has the same projection and datum without such a parameter and is
    // accepted.
    write_file(path, with_text("+proj=longlat +datum=WGS84 +nadgrids=/etc/passwd"));
    EXPECT_NE(Reader(path).preamble_rc, 0);
    write_file(path, with_text("+init=/etc/passwd:x"));
    EXPECT_NE(Reader(path).preamble_rc, 0);
    write_file(path, with_text("+proj=longlat +datum=WGS84 +no_defs"));
    EXPECT_EQ(Reader(path).preamble_rc, 0);
}

TEST_F(ZylxTest, RowBoundsRefuseTheRow)
{
    const std::vector<VX_COLUMN_DEF> blob = {column("b", VX_BLOB_TYPE)};
    const std::vector<VX_COLUMN_DEF> shape = {column("s", VX_SHAPE_TYPE)};
    const std::vector<VX_COLUMN_DEF> date = {column("d", VX_DATE_TYPE)};
    const std::vector<VX_COLUMN_DEF> text = {column("t", VX_STRING_TYPE, 4)};
    const uint8_t value[1] = {2};
    // Builds a row of one column: the indicator byte 2, padded to four bytes, then the integers as
    // they would stand in the file. Blob bytes and shape fields are written as integers too.
    auto row = [&](std::initializer_list<int32_t> ints) {
        Xdr x;
        x.opaque(value, 1);
        for (int32_t v : ints)
            x.i32(v);
        return x.b;
    };
    // Changes one field of a valid date, so each date case fails for that field alone. The
    // positions follow struct tm: 0 is seconds, 3 the day of the month, 4 the month, 5 the year, 7
    // the day of the year and 8 daylight saving.
    auto date_row = [&](int field, int32_t v) {
        int32_t f[9] = {5, 6, 7, 8, 9, 120, 4, 281, 0};
        f[field] = v;
        return row({f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]});
    };
    // Most cases sit just past a limit: month 12 where 11 is the last, a text of 5 letters in a
    // column of 4, a blob of 12 bytes with 4 following. Year INT_MAX - 1899 is refused because
    // adding 1900 gives INT_MAX + 1. A file with no columns reports the end of the rows at once,
    // whatever bytes follow.
    struct Case {
        const char* what;
        Bytes file;
        int32_t rc;
    } cases[] = {
        {"blob count -1", file_of(blob, row({-1})), VX_OPERATION_FAILED},
        {"blob count 2^31-1", file_of(blob, row({INT32_MAX})), VX_OPERATION_FAILED},
        {"blob count past the file", file_of(blob, row({12, 0})), VX_OPERATION_FAILED},
        {"feature count -1", file_of(shape, row({1, 1, 1, -1})), VX_OPERATION_FAILED},
        {"feature count 2^31-1", file_of(shape, row({1, 1, 1, INT32_MAX})), VX_OPERATION_FAILED},
        {"points without a feature", file_of(shape, row({1, 3, 1, 0, 0})), VX_OPERATION_FAILED},
        {"feature length disagreeing", file_of(shape, row({1, 1, 1, 12, 0x08000000, 0, 0, 0})),
         VX_OPERATION_FAILED},
        {"string longer than its column", file_of(text, Xdr().opaque(value, 1).str("abcde").b),
         VX_OPERATION_FAILED},
        {"indicator 3", file_of(blob, Xdr().opaque("\3", 1).i32(0).b), VX_OPERATION_FAILED},
        {"month 12", file_of(date, date_row(4, 12)), VX_OPERATION_FAILED},
        {"day of month 0", file_of(date, date_row(3, 0)), VX_OPERATION_FAILED},
        {"day of year 366", file_of(date, date_row(7, 366)), VX_OPERATION_FAILED},
        {"seconds 61", file_of(date, date_row(0, 61)), VX_OPERATION_FAILED},
        {"years that overflow", file_of(date, date_row(5, INT_MAX - 1899)), VX_OPERATION_FAILED},
        {"daylight saving -1", file_of(date, date_row(8, -1)), 0},
        {"leap second", file_of(date, date_row(0, 60)), 0},
        {"no columns", file_of({}, Bytes(16, 0)), VX_STREAM_FINISHED},
    };
    for (const Case& c : cases) {
        const std::string path = dir_.path("row.zyx");
        write_file(path, c.file);
        Reader r(path);
        ASSERT_EQ(r.preamble_rc, 0) << c.what;
        EXPECT_EQ(r.next(), c.rc) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------------------

TEST_F(ZylxTest, ARefusedRowLeavesTheFileWhole)
{
    TextShape p(ref_.p, "POINT (1 1)");
    p.compress();
    const std::string path = dir_.path("torn.zyx");
    Row row;
    row.set_shape(p.shape.p);
    ExportFileHandle* h = start_file(path, kAllTypes, &row);
    write_row(h, &row);
    std::strcpy(row.t, "elevenchars"); /* the column holds 10 */
    std::fflush(h->file);
    const long before = std::ftell(h->file);
    write_row(h, &row, VX_OPERATION_FAILED);
    std::fflush(h->file);
    EXPECT_EQ(std::ftell(h->file), before);
    std::strcpy(row.t, "after");
    write_row(h, &row);
    ASSERT_EQ(VXS_zylxfile_close(h), 0);
    // The file must hold exactly the two accepted rows, in order. Anything left over from the
    // refused row would shift the second one and show up here.
    Reader r(path);
    ASSERT_EQ(r.next(), 0);
    EXPECT_STREQ(&r.at<char>(4), "hello");
    ASSERT_EQ(r.next(), 0);
    EXPECT_STREQ(&r.at<char>(4), "after");
    EXPECT_EQ(r.next(), VX_STREAM_FINISHED);
}

TEST_F(ZylxTest, CreateRefusesAPlantedFileOrLink)
{
    const std::string target = dir_.path("target");
    write_file(target, Bytes{'k', 'e', 'e', 'p'});
    const std::string link = dir_.path("link.zyx");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string dangling = dir_.path("dangling.zyx");
    ASSERT_EQ(::symlink(dir_.path("nowhere").c_str(), dangling.c_str()), 0);
    // An ordinary file, a link to it and a link to nothing are all refused, since create accepts
    // only a name that is not taken. The dangling link matters because following it would create a
    // file somewhere else; the checks below confirm that the target kept its bytes and that
    // nowhere did not appear.
    for (const std::string& name : {target, link, dangling}) {
        ExportFileHandle* h = nullptr;
        ASSERT_EQ(VXS_zylxfile_alloc(&h), 0);
        EXPECT_EQ(VXS_zylxfile_create(h, name.c_str(), ZYLX_WRITE_VERSION, 10), VX_OPERATION_FAILED)
            << name;
        EXPECT_EQ(VXS_zylxfile_close(h), 0);
    }
    EXPECT_EQ(read_file(target), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(VXS_zylxfile_path_exists(dir_.path("nowhere").c_str()));
    ExportFileHandle* h = nullptr;
    ASSERT_EQ(VXS_zylxfile_alloc(&h), 0);
    EXPECT_EQ(VXS_zylxfile_create(h, "", ZYLX_WRITE_VERSION, 10), VX_OPERATION_FAILED);
    EXPECT_EQ(VXS_zylxfile_close(h), 0);
}

// In a child process whose files may hold at most `limit` bytes: writes a file of many rows
// and exits with 0 when its close answered -1.
int close_on_a_full_medium(const std::string& path, bool standard_output)
{
    const pid_t child = fork();
    // The limits and the replaced standard output stay in the child, so the test process is not
    // affected. The child leaves through _exit, which skips the exit handlers and does not write
    // out stdio buffers inherited from the parent a second time.
    if (child == 0) {
        // Without this the signal would kill the child at the first write past the limit; ignored,
        // the write fails with an error that the library can report.
        std::signal(SIGXFSZ, SIG_IGN);
        if (standard_output) {
            // Writes to this device fail as if the disk were full. The library then writes to
            // standard output, which the name "-" selects below.
            FILE* full = std::freopen("/dev/full", "w", stdout);
            if (full == nullptr)
                _exit(3);
        } else {
            struct rlimit limit{4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        ExportFileHandle* h = nullptr;
        const std::vector<VX_COLUMN_DEF> defs = {column("i", VX_INTEGER_TYPE)};
        if (VXS_zylxfile_alloc(&h) != 0 || VXS_zylxfile_set_column_defs(h, 1, defs.data()) != 0 ||
            VXS_zylxfile_create(h, standard_output ? "-" : path.c_str(), ZYLX_WRITE_VERSION, 10) != 0 ||
            VXS_zylxfile_write_preamble(h) != 0 || VXS_zylxfile_alloc_row_buffers(h) != 0)
            _exit(4);
        int32_t value = 5;
        int16_t indicator = 2;
        void* values[1] = {&value};
        VXS_zylxfile_bind_write_columns(h, 1, defs.data(), values, &indicator);
        // Each row is 8 bytes, a padded indicator and an integer, so 2000 rows make 16,000 bytes
        // against a limit of 4096. The row results are ignored on purpose, as the test is about
        // what the close answers.
        for (int k = 0; k < 2000; ++k) /* stdio may keep a refused write for the close */
            VXS_zylxfile_write_stream_row(h, 1, values, &indicator);
        // Exit 0 means the close reported the failure and 5 that it did not; 3 and 4 stand for a
        // setup that went wrong. The parent turns a child that did not exit normally into 100.
        _exit(VXS_zylxfile_close(h) == VX_OPERATION_FAILED ? 0 : 5);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST_F(ZylxTest, CloseOnAFullMediumAnswersFailure)
{
    EXPECT_EQ(close_on_a_full_medium(dir_.path("full.zyx"), false), 0);
    EXPECT_EQ(close_on_a_full_medium("", true), 0);
}

// ---------------------------------------------------------------------------------------------
// Old files: the first-row retry
// ---------------------------------------------------------------------------------------------

// A 3.0.0 file of (shape, integer) rows, the shape values with or without the annotation field.
Bytes old_file(const Bytes& compressed, int32_t points, int16_t entity, bool annotation_field)
{
    // The integer after the shape is what reveals a wrong guess. Where the annotation field is
    // absent, a reader that expects it takes the 10 of the first row for that field and loses its
    // place.
    Xdr rows;
    const uint8_t both[2] = {2, 2};
    for (int32_t k = 1; k <= 3; ++k) {
        rows.opaque(both, 2).i32(k).i32(points).i32(entity).i32(static_cast<int32_t>(compressed.size()));
        rows.opaque(compressed.data(), compressed.size());
        if (annotation_field)
            rows.i32(0);
        rows.i32(10 * k);
    }
    return file_of({column("shape", VX_SHAPE_TYPE), column("n", VX_INTEGER_TYPE)}, rows.b,
                   header_bytes(3, 0, 0, 10));
}

void expect_read_right(const std::string& path)
{
    Reader r(path);
    ASSERT_EQ(r.preamble_rc, 0);
    for (int32_t k = 1; k <= 3; ++k) {
        // The feature id comes before the doubtful field and the integer after it, so checking 1,
        // 2, 3 together with 10, 20, 30 proves that the reader was in step on both sides of the
        // field.
        ASSERT_EQ(r.next(), 0) << path << " row " << k;
        EXPECT_EQ(r.shape(0)->fid, k);
        EXPECT_EQ(r.at<int32_t>(1), 10 * k);
    }
    EXPECT_EQ(r.next(), VX_STREAM_FINISHED);
}

TEST_F(ZylxTest, EachOldFileGetsItsOwnFirstRowRetry)
{
    TextShape line(ref_.p, "LINESTRING (0 0, 10 10)");
    line.compress();
    const Bytes cf = line.compressed();
    const std::string with1 = dir_.path("with1.zyx"), without = dir_.path("without.zyx"),
                      with2 = dir_.path("with2.zyx");
    write_file(with1, old_file(cf, 2, line.shape.p->entity, true));
    write_file(without, old_file(cf, 2, line.shape.p->entity, false));
    write_file(with2, old_file(cf, 2, line.shape.p->entity, true));
    // Alternates the two layouts so that a choice made for one file and wrongly kept for the next
    // would fail at once. The first file is read again at the end for the same reason.
    for (const std::string& p : {with1, without, with2, without, with1})
        expect_read_right(p);

    /* a first row larger than the reader's block of 256 KiB: the retry goes back past it */
    std::string wkt = "LINESTRING (";
    constexpr int kLongLine = 120000;
    // The remainders make both coordinates jump instead of rising evenly. The assertion on long_cf
    // checks that the compressed line is in fact larger than a block, without which these cases
    // would repeat the short ones.
    for (int k = 0; k < kLongLine; ++k)
        wkt += (k > 0 ? ", " : "") + std::to_string(k % 997) + " " + std::to_string((k * 7) % 991);
    TextShape long_line(ref_.p, (wkt + ")").c_str());
    long_line.compress();
    const Bytes long_cf = long_line.compressed();
    ASSERT_GT(long_cf.size(), 256u * 1024);
    const std::string long_without = dir_.path("long_without.zyx"), long_with = dir_.path("long_with.zyx");
    write_file(long_without, old_file(long_cf, kLongLine, long_line.shape.p->entity, false));
    write_file(long_with, old_file(long_cf, kLongLine, long_line.shape.p->entity, true));
    for (const std::string& p : {long_without, long_with, long_without})
        expect_read_right(p);
    // Both threads read files of both layouts, and the file without the field is shared between
    // them. Each read has its own handle, so a choice kept outside the handle could be overwritten
    // by the other thread.
    std::thread other([&] {
        for (int k = 0; k < 5; ++k)
            for (const std::string& p : {without, with1})
                expect_read_right(p);
    });
    for (int k = 0; k < 5; ++k)
        for (const std::string& p : {with2, without})
            expect_read_right(p);
    // The thread uses the path strings by reference, so it has to finish before they go out of
    // scope.
    other.join();
}

} // namespace
