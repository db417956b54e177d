/*
 * tests/client/clfile_e2e_test.cpp
 *    Export files end to end, by direct connect and through zylport by each way its listener
 *    connects (cltest::all_roads()): a layer of 10,000
 *    features with a column of each type fetched from the server and written to a ".zyx" file
 *    through a file insert stream, read back through a file query stream and loaded into a new
 *    layer by buffered inserts; the new layer's rows equal the old, shapes byte for byte with
 *    their annotation (text, size, placement) and CAD bytes; on the second library also from a
 *    layer that keeps its shapes as large objects.
 *    Column names that differ only in letter case are found by the query and refused (-38) by
 *    the insert.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "client/clcad.h"
#include "client/clstream.h"
#include "tests/client/client_e2e_fixture.h"
#include "vx.h"

namespace {

// The schema name set here is also spelled as a literal in UtilitiesThatAskTheServer, so a change
// has to be made in both places.
struct FileSuite {
    static constexpr const char* kSchema = "clfile_e2e";
};

constexpr int kFeatures = 10000;
constexpr int kColumns = 8;
// The position in this list is used throughout as the column's identity: RowVars::data(), the
// indicators and the NULL handling in load_source() and rows_of() rely on 1 being the row's key, 5
// the blob and 7 the shape. Stream calls take the position plus one.
const char* kNames[kColumns] = {"s", "i", "f", "d", "t", "b", "dt", "shape"};

// The bound variables of one row of the layer's columns.
struct RowVars {
    int16_t s = 0;
    int32_t i = 0;
    float f = 0;
    double d = 0;
    char t[21] = "";
    char blob_bytes[64] = {};
    // Points into this same object, so a copied RowVars would still refer to the blob bytes of the
    // one it was copied from.
    VX_BLOB_INFO b{0, blob_bytes};
    struct tm dt{};
    VX_SHAPE shape = nullptr;
    // One indicator for each column: 1 marks a NULL, 2 a value. Input and output bindings use the
    // same meaning, so a fetched row can be inserted again without translation.
    int16_t ind[kColumns] = {};
    // The other columns give the address of their variable, but the shape gives the handle itself.
    // VX_shape_create must therefore run before the columns are bound; otherwise a null pointer
    // would be bound and a later create would not be noticed.
    void* data(int c)
    {
        void* v[kColumns] = {&s, &i, &f, &d, t, &b, &dt, shape};
        return v[c];
    }
    // Before a fetch blob_length states the room available, 64 bytes; afterwards it is read as the
    // length of the value. It has to be set back before each fetch, or a 3-byte value would leave
    // room for only 3 bytes for the next row.
    void reset_blob() { b = VX_BLOB_INFO{static_cast<int32_t>(sizeof blob_bytes), blob_bytes}; }
};

// What a row holds, as compared between the layers (the shape as its WKB, its annotation as
// a line of its text and figures, its CAD bytes).
struct Seen {
    int16_t s;
    float f;
    double d;
    std::string t, b;
    // The date is compared by its year and day of the year; the time of day takes no part. The
    // integer column is missing here because it is the key of the map that holds these rows.
    int year, yday;
    std::vector<int16_t> ind;
    std::string wkb, anno, cad;
    bool operator==(const Seen&) const = default;
};

// Every fifth feature carries an annotation, every seventh CAD bytes: both kinds, and shapes
// with one, with both and with neither follow one another.
bool annotated(int n)
{
    // With with_cad() this gives all four combinations: 35 has both, 5 only an annotation, 7 only
    // CAD bytes and 1 neither. travel() calls the same two functions to work out what it expects,
    // so the rule is kept in one place.
    return n % 5 == 0;
}
bool with_cad(int n)
{
    return n % 7 == 0;
}

// Gives the shape the extras that belong to row n. For n = 35 these are the text "label 35", size
// 3.5 with gap 0.25, level 3, and the five CAD bytes 35 to 39.
void attach_extras(int n, VX_SHAPE shape)
{
    VX_ANNO anno = nullptr;
    ASSERT_EQ(VX_anno_create(&anno), 0);
    if (annotated(n)) {
        const std::string text = "label " + std::to_string(n);
        ASSERT_EQ(VX_anno_set_text(anno, text.c_str()), 0);
        ASSERT_EQ(VX_anno_set_text_size(anno, 1.5 + n % 3, 0.25), 0);
        ASSERT_EQ(VX_anno_set_justification(anno, VX_ANNO_LOWER_LEFT + n % 3), 0);
        ASSERT_EQ(VX_anno_set_level(anno, n % 4), 0);
        ASSERT_EQ(VX_anno_set_offset(anno, 0.5, -0.5), 0);
        ASSERT_EQ(VX_shape_set_anno(shape, anno), 0);
    } else {
        // load_source() uses one shape for all rows, so the annotation of an earlier row has to be
        // taken off explicitly; otherwise row 6 could still carry the label of row 5.
        ASSERT_EQ(VX_shape_set_anno(shape, nullptr), 0);
    }
    VX_anno_free(anno);
    VX_CAD cad = nullptr;
    ASSERT_EQ(VX_cad_create(&cad), 0);
    if (with_cad(n)) {
        const int32_t length = 3 + n % 11;
        ASSERT_EQ(VXS_cad_allocate_buffer(cad, length), 0);
        for (int32_t k = 0; k < length; ++k)
            cad->data[k] = static_cast<unsigned char>(n + k);
        // The allocation only provides room; length says how many bytes count. The values wrap at
        // 256, so row 259 starts with byte 3. Without CAD bytes the new, empty object is attached
        // instead, which clears those of the row before.
        cad->length = length;
    }
    ASSERT_EQ(VX_shape_set_cad(shape, cad), 0);
    VX_cad_free(cad);
}

// The shape's annotation as one line ("" without one).
std::string anno_line(VX_SHAPE shape)
{
    // Any shape with an annotation yields a line with its separators, so an empty string can only
    // mean that there is none. travel() counts annotated rows on that basis.
    if (!VX_shape_has_anno(shape))
        return "";
    VX_ANNO anno = nullptr;
    // EXPECT is used because the ASSERT macros return without a value and so compile only in
    // functions returning void. The same holds for the other helpers here that return something.
    EXPECT_EQ(VX_anno_create(&anno), 0);
    EXPECT_EQ(VX_shape_get_anno(shape, anno), 0);
    char text[1024] = "";
    double height = 0, gap = 0, dx = 0, dy = 0;
    int32_t justification = 0, level = 0;
    VX_anno_get_text(anno, text);
    VX_anno_get_text_size(anno, &height, &gap);
    VX_anno_get_justification(anno, &justification);
    VX_anno_get_level(anno, &level);
    VX_anno_get_offset(anno, &dx, &dy);
    VX_anno_free(anno);
    char line[1200];
    std::snprintf(line, sizeof line, "%s|%g|%g|%d|%d|%g|%g", text, height, gap,
                  static_cast<int>(justification), static_cast<int>(level), dx, dy);
    return line;
}

// The shape's CAD bytes ("" without any).
std::string cad_bytes(VX_SHAPE shape)
{
    if (!VX_shape_has_cad(shape))
        return "";
    VX_CAD cad = nullptr;
    EXPECT_EQ(VX_cad_create(&cad), 0);
    EXPECT_EQ(VX_shape_get_cad(shape, cad), 0);
    // Built from pointer and length because the bytes may include zero: row 252 has 13 of them,
    // running from 252 through 255 and on from 0. Reading them as a C string would cut them short.
    std::string bytes(reinterpret_cast<const char*>(cad->data), static_cast<size_t>(cad->length));
    VX_cad_free(cad);
    return bytes;
}

class FileE2e : public cltest::RoadSuite<FileSuite> {
  protected:
    void SetUp() override
    {
        RoadSuite::SetUp();
        // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
        // array and not a string literal.
        char pattern[] = "/tmp/clfile_e2e_XXXXXX";
        dir_ = mkdtemp(pattern);
        road_ = GetParam();
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // The road is part of the name, so runs over different roads work on different tables.
    std::string table(const char* what) const { return std::string("xf_") + what + "_" + road_; }

    VX_CONNECTION c() const { return c_.c; }

    // The layer on a new table name of the suite's columns, its tables as the DBTUNE keyword
    // given lays them out (none: the defaults).
    void create_layer(const std::string& name, VX_COORDREF ref, const char* keyword = "")
    {
        // Only the first seven columns are made with the table. The shape column is added by
        // VX_layer_create, which takes its name from the layer information set below.
        VX_COLUMN_DEF cols[kColumns - 1] = {};
        const int32_t types[] = {VX_SMALLINT_TYPE, VX_INTEGER_TYPE, VX_FLOAT_TYPE, VX_DOUBLE_TYPE,
                                 VX_STRING_TYPE,   VX_BLOB_TYPE,    VX_DATE_TYPE};
        for (int k = 0; k < kColumns - 1; ++k) {
            std::strcpy(cols[k].column_name, kNames[k]);
            cols[k].zyl_type = types[k];
            // Twenty characters plus the terminator fill RowVars::t exactly; raising this size
            // means enlarging that array too.
            cols[k].size = types[k] == VX_STRING_TYPE ? 20 : 0;
            cols[k].nulls_allowed = 1;
            cols[k].row_id_type = VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE;
        }
        // Clears away a table left by an earlier run. The result is not checked, since normally
        // there is no such table.
        VX_table_delete(c(), name.c_str());
        ASSERT_EQ(VX_table_create(c(), name.c_str(), kColumns - 1, cols, nullptr), 0);
        VX_LAYERINFO layer = nullptr;
        ASSERT_EQ(VX_layerinfo_create(ref, &layer), 0);
        ASSERT_EQ(VX_layerinfo_set_spatial_column(layer, name.c_str(), "shape"), 0);
        // The types follow what load_source() writes: points, polygons, and NULL shapes for the
        // rows where n % 9 is 7.
        ASSERT_EQ(VX_layerinfo_set_shape_types(layer, VX_EFLAG_NIL | VX_EFLAG_POINT | VX_EFLAG_AREA |
                                                          VX_EFLAG_MULTI_PART),
                  0);
        ASSERT_EQ(VX_layerinfo_set_grid_sizes(layer, 100, 0, 0), 0);
        ASSERT_EQ(VX_layerinfo_set_anno(layer, 1), 0);
        ASSERT_EQ(VX_layerinfo_set_cad(layer, 1), 0);
        if (keyword[0] != '\0') {
            ASSERT_EQ(VX_layerinfo_set_creation_keyword(layer, keyword), 0);
        }
        ASSERT_EQ(VX_layer_create(c(), layer, kFeatures, 5), 0);
        VX_layerinfo_free(layer);
    }

    // A buffered insert stream on table with every column bound to vars.
    VX_STREAM insert_stream(const std::string& name, RowVars* vars)
    {
        VX_STREAM s = nullptr;
        EXPECT_EQ(VX_stream_create(c(), &s), 0);
        EXPECT_EQ(VX_stream_insert_table(s, name.c_str(), kColumns, kNames), 0) << s->error.err_msg1;
        // With buffered writes, rows may still be waiting in the stream after an execute. Users of
        // this stream call VX_stream_flush_buffered_writes before they free it or read the table.
        EXPECT_EQ(VX_stream_set_write_mode(s, 1), 0);
        // The stream keeps the addresses of the variables and reads them at each execute, so vars
        // must outlive it, and its shape must have been created already.
        for (int k = 0; k < kColumns; ++k)
            EXPECT_EQ(VX_stream_bind_input_column(s, static_cast<int16_t>(k + 1), vars->data(k),
                                                  &vars->ind[k]),
                      0);
        return s;
    }

    void bind_output(VX_STREAM s, RowVars* vars)
    {
        for (int k = 0; k < kColumns; ++k)
            ASSERT_EQ(VX_stream_bind_output_column(s, static_cast<int16_t>(k + 1), vars->data(k),
                                                   &vars->ind[k]),
                      0)
                << k;
    }

    void load_source(const std::string& name, VX_COORDREF ref, const char* keyword = "")
    {
        create_layer(name, ref, keyword);
        RowVars v;
        ASSERT_EQ(VX_shape_create(ref, &v.shape), 0);
        VX_STREAM s = insert_stream(name, &v);
        // The values are all derived from n, which starts at 1 and is stored in the integer
        // column. Quarters and eighths of this size are exact in float and double, so the later
        // comparison by == needs no tolerance.
        for (int n = 1; n <= kFeatures; ++n) {
            v.s = static_cast<int16_t>(n % 300);
            v.i = n;
            v.f = static_cast<float>(n) / 4;
            v.d = n * 1.125;
            std::snprintf(v.t, sizeof v.t, "feature %d", n);
            v.b.blob_length = n % 7 + 1;
            // The whole buffer is filled, but only blob_length bytes, 1 to 7 of them, belong to
            // the value.
            std::memset(v.blob_bytes, n % 251, sizeof v.blob_bytes);
            v.dt = tm{};
            // tm_year counts from 1900 and tm_mon from 0. Days stop at 28 so that each is valid in
            // any month: n = 59 gives 4 December 2019, 11 o'clock.
            v.dt.tm_year = 100 + n % 20;
            v.dt.tm_mon = n % 12;
            v.dt.tm_mday = 1 + n % 28;
            v.dt.tm_hour = n % 24;
            // Lays the features out on a grid with a step of 10: 99 lies at (990, 0), 100 at (0,
            // 10). The squares have sides of 5, so neighbours do not touch.
            const double x = (n % 100) * 10.0, y = (n / 100) * 10.0;
            if (n % 3 == 0) {
                const VX_POINT p{x, y};
                ASSERT_EQ(VX_shape_generate_point(1, &p, nullptr, nullptr, v.shape), 0);
            } else {
                // The fifth point repeats the first to close the ring, which runs
                // counter-clockwise.
                const VX_POINT ring[5] = {{x, y}, {x + 5, y}, {x + 5, y + 5}, {x, y + 5}, {x, y}};
                ASSERT_EQ(VX_shape_generate_polygon(5, 1, nullptr, ring, nullptr, nullptr, v.shape), 0);
            }
            // An ASSERT inside the helper only leaves the helper; this wrapper is what stops the
            // load as well.
            ASSERT_NO_FATAL_FAILURE(attach_extras(n, v.shape));
            // The key column, 1, is exempt because rows_of() needs it to find the row. Rows with n
            // % 9 equal to 1 or 8 thus have no NULL, while row 7 has a NULL shape and loses its
            // CAD bytes with it.
            for (int k = 0; k < kColumns; ++k) /* column n % 9 is NULL: every column sometimes */
                v.ind[k] = static_cast<int16_t>(k == n % 9 && k != 1 ? 1 : 2);
            ASSERT_EQ(VX_stream_execute(s), 0) << n << " " << s->error.err_msg1;
        }
        ASSERT_EQ(VX_stream_flush_buffered_writes(s), 0) << s->error.err_msg1;
        VX_stream_free(s);
        VX_shape_free(v.shape);
    }

    // A query of every column of the layer of table, executed.
    VX_STREAM query_layer(const std::string& name)
    {
        VX_STREAM s = nullptr;
        EXPECT_EQ(VX_stream_create(c(), &s), 0);
        VX_SQL_CONSTRUCT* construct = nullptr;
        EXPECT_EQ(VX_sql_construct_alloc(1, &construct), 0);
        std::strcpy(construct->tables[0], name.c_str());
        // No order is requested, so rows may arrive in any sequence. Callers bind their variables
        // and call VX_stream_execute themselves before the first fetch; travel() also describes
        // the columns in between.
        EXPECT_EQ(VX_stream_query(s, kColumns, kNames, construct), 0) << s->error.err_msg1;
        VX_sql_construct_free(construct);
        return s;
    }

    // Every row of the layer by its integer.
    std::map<int32_t, Seen> rows_of(const std::string& name, VX_COORDREF ref)
    {
        // Keying by the integer makes two layers comparable whatever order their rows come in. A
        // repeated integer would overwrite its earlier row and show up as a map that is too small.
        std::map<int32_t, Seen> rows;
        RowVars v;
        EXPECT_EQ(VX_shape_create(ref, &v.shape), 0);
        VX_STREAM s = query_layer(name);
        bind_output(s, &v);
        EXPECT_EQ(VX_stream_execute(s), 0) << s->error.err_msg1;
        v.reset_blob();
        while (VX_stream_fetch(s) == 0) {
            // For a NULL blob the length is still the 64 set by reset_blob(), which stays within
            // the buffer; the bytes picked up here are dropped further down.
            Seen seen{v.s, v.f, v.d, v.t, std::string(v.blob_bytes, static_cast<size_t>(v.b.blob_length)),
                      v.dt.tm_year, v.dt.tm_yday, std::vector<int16_t>(v.ind, v.ind + kColumns), ""};
            int32_t size = 0;
            // A NULL shape leaves the handle with the geometry of an earlier row, so it is read
            // only when the indicator says 2. Otherwise its WKB, annotation and CAD strings stay
            // empty.
            if (v.ind[7] == 2 && VX_shape_get_WKB_size(v.shape, &size) == 0 && size > 0) {
                seen.wkb.resize(static_cast<size_t>(size));
                int32_t written = 0;
                EXPECT_EQ(VX_shape_as_WKB(v.shape, size, &written,
                                          reinterpret_cast<unsigned char*>(seen.wkb.data())),
                          0);
                seen.anno = anno_line(v.shape);
                seen.cad = cad_bytes(v.shape);
            }
            // What is left over depends on the row fetched before, and that order may differ
            // between the layers. Without this, equal rows could compare as different; that the
            // value was NULL is still recorded in ind.
            for (int k = 0; k < kColumns; ++k) /* NULL values leave their variables as they were */
                if (v.ind[k] == 1) {
                    if (k == 0) seen.s = 0;
                    if (k == 2) seen.f = 0;
                    if (k == 3) seen.d = 0;
                    if (k == 4) seen.t.clear();
                    if (k == 5) seen.b.clear();
                    if (k == 6) seen.year = seen.yday = 0;
                }
            rows[v.i] = seen;
            v.reset_blob();
        }
        VX_stream_free(s);
        VX_shape_free(v.shape);
        return rows;
    }

    void travel(const std::string& source, const std::string& target, const char* keyword);

    std::string dir_, road_;
};

// The layer of source, made with the DBTUNE keyword given and loaded, exported into a file
// through its layer query and imported into the new layer of target: the same rows, with their
// annotations and CAD bytes.
void FileE2e::travel(const std::string& source, const std::string& target, const char* keyword)
{
    const std::string path = dir_ + "/layer.zyx";
    VX_COORDREF ref = nullptr;
    ASSERT_EQ(VX_coordref_create(&ref), 0);
    ASSERT_EQ(VX_coordref_set_xy(ref, -10, -10, 1000), 0);
    ASSERT_NO_FATAL_FAILURE(load_source(source, ref, keyword));

    // Export: the server's rows through a file insert stream.
    VX_LAYERINFO layer = nullptr;
    ASSERT_EQ(VX_layerinfo_create(nullptr, &layer), 0);
    ASSERT_EQ(VX_layer_get_info(c(), source.c_str(), "shape", layer), 0);
    VX_STREAM query = query_layer(source);
    std::vector<VX_COLUMN_DEF> defs(kColumns);
    // The descriptions the server gives become the column definitions of the file, so the file
    // carries the names in the letter case the server reports.
    for (int k = 0; k < kColumns; ++k)
        ASSERT_EQ(VX_stream_describe_column(query, static_cast<int16_t>(k + 1), &defs[static_cast<size_t>(k)]), 0);
    VX_FILEINFO out = nullptr;
    ASSERT_EQ(VX_fileinfo_create(&out), 0);
    ASSERT_EQ(VX_fileinfo_set_name(out, path.c_str()), 0);
    ASSERT_EQ(VX_fileinfo_set_type(out, VX_FILEINFO_OBJECT_TYPE_EXPORT_FMT, ""), 0);
    ASSERT_EQ(VX_fileinfo_set_layerinfo(out, layer), 0);
    std::string described_defs;
    for (const VX_COLUMN_DEF& d : defs)
        described_defs += std::string(d.column_name) + "/" + std::to_string(d.zyl_type) + "/" +
                          std::to_string(d.size) + " ";
    ASSERT_EQ(VX_file_create(out, kColumns, defs.data()), 0) << described_defs;
    // The refused second create must leave the object usable, since the export goes on writing
    // through it.
    EXPECT_EQ(VX_file_create(out, kColumns, defs.data()), VX_EXTERNAL_FILE_EXISTS);
    RowVars v;
    VX_COORDREF layer_ref = nullptr;
    ASSERT_EQ(VX_coordref_create(&layer_ref), 0);
    ASSERT_EQ(VX_layerinfo_get_coordref(layer, layer_ref), 0);
    ASSERT_EQ(VX_shape_create(layer_ref, &v.shape), 0);
    bind_output(query, &v);
    ASSERT_EQ(VX_stream_execute(query), 0) << query->error.err_msg1;
    VX_STREAM to_file = nullptr;
    ASSERT_EQ(VX_stream_create(c(), &to_file), 0);
    std::vector<const char*> upper(kColumns);
    // Sized in advance because upper keeps pointers into these strings; growing the vector could
    // move them and leave the pointers dangling.
    std::vector<std::string> upper_names(kColumns);
    for (int k = 0; k < kColumns; ++k) {
        upper_names[static_cast<size_t>(k)] = defs[static_cast<size_t>(k)].column_name;
        // Flips the case of each letter, so the names differ from the file's whichever case the
        // server reports: "shape" becomes "SHAPE" and "SHAPE" becomes "shape". The list is used
        // again for the import, where it has to be accepted.
        for (char& ch : upper_names[static_cast<size_t>(k)])
            ch = static_cast<char>(ch == std::toupper(ch) ? std::tolower(ch) : std::toupper(ch));
        upper[static_cast<size_t>(k)] = upper_names[static_cast<size_t>(k)].c_str();
    }
    EXPECT_EQ(VX_stream_insert_into_file(to_file, out, kColumns, upper.data()), VX_COLUMN_NOT_FOUND);
    std::vector<const char*> exact(kColumns);
    for (int k = 0; k < kColumns; ++k)
        exact[static_cast<size_t>(k)] = defs[static_cast<size_t>(k)].column_name;
    // Uses the stream that has just refused the flipped names, so a failed attempt must not spoil
    // it.
    ASSERT_EQ(VX_stream_insert_into_file(to_file, out, kColumns, exact.data()), 0) << to_file->error.err_msg1;
    // Binds the very variables and indicators the query writes into. Each fetch thus prepares the
    // next insert, NULLs included, with no copying in between.
    for (int k = 0; k < kColumns; ++k)
        ASSERT_EQ(VX_stream_bind_input_column(to_file, static_cast<int16_t>(k + 1), v.data(k), &v.ind[k]), 0);
    int written = 0;
    v.reset_blob();
    int32_t rc = 0;
    while ((rc = VX_stream_fetch(query)) == 0) {
        ASSERT_EQ(VX_stream_execute(to_file), 0) << written << " " << to_file->error.err_msg1;
        ++written;
        // The reset belongs after the insert: done between fetch and execute, it would send all 64
        // bytes of the buffer instead of the value's own.
        v.reset_blob();
    }
    VX_ERROR fetch_error{};
    // The loop ends on any nonzero code, so the error details are fetched to tell a real failure
    // from the normal end of the rows.
    VX_stream_get_ext_error(query, &fetch_error);
    EXPECT_EQ(rc, VX_STREAM_FINISHED)
        << fetch_error.ext_error << " " << fetch_error.err_msg1 << " / " << fetch_error.err_msg2;
    EXPECT_EQ(written, kFeatures);
    // The file has to be closed before the import opens it, as its last bytes may still be held in
    // memory until then.
    ASSERT_EQ(VX_file_close(out), 0);
    VX_stream_free(to_file);
    VX_stream_free(query);
    VX_fileinfo_free(out);
    VX_shape_free(v.shape);

    // Import: the file's rows through a file query stream into a new layer.
    VX_FILEINFO in = nullptr;
    ASSERT_EQ(VX_fileinfo_create(&in), 0);
    ASSERT_EQ(VX_fileinfo_set_name(in, (dir_ + "/layer").c_str()), 0); /* ".zyx" found */
    // The type must be set before the open, which is refused without one. The letters may stay
    // empty, as the file supplies its own.
    ASSERT_EQ(VX_fileinfo_set_type(in, VX_FILEINFO_OBJECT_TYPE_EXPORT_FMT, ""), 0);
    ASSERT_EQ(VX_file_open(in), 0);
    int16_t count = 0;
    VX_COLUMN_DEF* described = nullptr;
    ASSERT_EQ(VX_file_describe(in, &count, &described), 0);
    EXPECT_EQ(count, kColumns);
    VX_file_free_descriptions(described);
    VX_LAYERINFO file_layer = nullptr;
    ASSERT_EQ(VX_layerinfo_create(nullptr, &file_layer), 0);
    ASSERT_EQ(VX_fileinfo_get_layerinfo(in, file_layer), 0);
    VX_COORDREF file_ref = nullptr;
    ASSERT_EQ(VX_coordref_create(&file_ref), 0);
    ASSERT_EQ(VX_layerinfo_get_coordref(file_layer, file_ref), 0);
    // The new layer takes its coordinate reference from the file, so that has to survive the trip
    // too. No keyword is passed: the target has default storage even when the source keeps large
    // objects.
    ASSERT_NO_FATAL_FAILURE(create_layer(target, file_ref));
    RowVars w;
    ASSERT_EQ(VX_shape_create(file_ref, &w.shape), 0);
    VX_STREAM from_file = nullptr;
    ASSERT_EQ(VX_stream_create(c(), &from_file), 0);
    ASSERT_EQ(VX_stream_query_from_file(from_file, in, kColumns, upper.data()), 0)
        << from_file->error.err_msg1; /* letter case ignored */
    bind_output(from_file, &w);
    ASSERT_EQ(VX_stream_execute(from_file), 0) << from_file->error.err_msg1;
    VX_STREAM load = insert_stream(target, &w);
    int read = 0;
    w.reset_blob();
    while ((rc = VX_stream_fetch(from_file)) == 0) {
        ASSERT_EQ(VX_stream_execute(load), 0) << read << " " << load->error.err_msg1;
        ++read;
        w.reset_blob();
    }
    EXPECT_EQ(rc, VX_STREAM_FINISHED);
    EXPECT_EQ(read, kFeatures);
    // Sends the rows still buffered; without it rows_of() could find the end of the new layer
    // missing.
    ASSERT_EQ(VX_stream_flush_buffered_writes(load), 0) << load->error.err_msg1;
    VX_stream_free(load);
    VX_stream_free(from_file);
    ASSERT_EQ(VX_file_close(in), 0);
    VX_fileinfo_free(in);
    VX_shape_free(w.shape);

    const auto before = rows_of(source, layer_ref), after = rows_of(target, file_ref);
    EXPECT_EQ(before.size(), static_cast<size_t>(kFeatures));
    // This single check also catches rows that exist only in the new layer, which the loop below
    // does not visit. The loop adds which rows differ, naming the first three.
    EXPECT_TRUE(before == after);
    int with_anno = 0, with_cad_bytes = 0, differing = 0;
    for (const auto& [id, seen] : before) {
        // An extra is expected only where the shape is not NULL. Row 25 is due an annotation but
        // has a NULL shape, as 25 % 9 is 7.
        EXPECT_EQ(!seen.anno.empty(), seen.ind[7] == 2 && annotated(id)) << id;
        EXPECT_EQ(!seen.cad.empty(), seen.ind[7] == 2 && with_cad(id)) << id;
        with_anno += !seen.anno.empty();
        with_cad_bytes += !seen.cad.empty();
        const auto other = after.find(id);
        if (other == after.end() || !(other->second == seen)) {
            if (++differing <= 3)
                ADD_FAILURE() << "row " << id << " differs after the round trip: anno '"
                              << seen.anno << "' / '"
                              << (other == after.end() ? "(missing)" : other->second.anno)
                              << "', cad " << seen.cad.size() << " / "
                              << (other == after.end() ? 0 : other->second.cad.size());
        }
    }
    // Guards against both layers having lost their extras alike. Of 2000 annotated rows 222 have a
    // NULL shape, leaving 1778 against a bound of 1666; of 1428 with CAD bytes 159 do, leaving
    // 1269 against 1111.
    EXPECT_GT(with_anno, kFeatures / 6);
    EXPECT_GT(with_cad_bytes, kFeatures / 9);
    if (!before.empty()) {
        // The first row is number 1, a polygon without any NULL. If no WKB were read at all, the
        // two layers would still compare equal, and this would show it.
        EXPECT_FALSE(before.begin()->second.wkb.empty());
    }
    VX_coordref_free(ref);
    VX_coordref_free(layer_ref);
    VX_coordref_free(file_ref);
    VX_layerinfo_free(layer);
    VX_layerinfo_free(file_layer);
}

TEST_P(FileE2e, ALayerTravelsThroughAFileIntoANewLayer)
{
    travel(table("src"), table("dst"), "");
}

TEST_P(FileE2e, ALargeObjectLayerTravelsThroughAFileIntoANewLayer)
{
    // Skipped before anything is written to the DBTUNE table.
    if (svre2e::this_library() != svre2e::Library::second)
        GTEST_SKIP() << "the first library keeps one binary storage";
    const std::string dbtune = svre2e::admin_table(FileSuite::kSchema, "dbtune");
    // The delete keeps the keyword from piling up when the test runs again over another road. The
    // entry must be in place before travel(), whose layer creation refers to it.
    svre2e::run_sql("DELETE FROM " + dbtune + " WHERE keyword = 'LOBS'; INSERT INTO " + dbtune +
                    " (keyword, parameter_name, config_string) VALUES ('LOBS', "
                    "'GEOMETRY_STORAGE', 'ZYLLOB')");
    const std::string source = table("lsrc");
    travel(source, table("ldst"), "LOBS");
    VX_LAYERINFO layer = nullptr;
    ASSERT_EQ(VX_layerinfo_create(nullptr, &layer), 0);
    ASSERT_EQ(VX_layer_get_info(c(), source.c_str(), "shape", layer), 0);
    int32_t kind = 0;
    VX_layerinfo_get_storage_type(layer, &kind);
    VX_layerinfo_free(layer);
    // Confirms that the keyword took effect; without this the test could pass on a layer with
    // ordinary storage.
    EXPECT_EQ(kind, VX_EFLAG_STORAGE_LOB);
}

TEST_P(FileE2e, UtilitiesThatAskTheServer)
{
    const std::string versions = svre2e::admin_table("clfile_e2e", "versions");
    // Both queries use the same order and limit, so the name and the expected state come from the
    // same version row.
    const std::string version = cltest::query_text("SELECT owner || '.' || name FROM " + versions +
                                                   " ORDER BY version_id LIMIT 1");
    ASSERT_FALSE(version.empty());
    const int expected =
        cltest::query_int("SELECT state_id FROM " + versions + " ORDER BY version_id LIMIT 1");
    int32_t state = -1;
    EXPECT_EQ(VXS_version_get_state_id(c(), version.c_str(), &state), 0);
    EXPECT_EQ(state, expected);
    EXPECT_NE(VXS_version_get_state_id(c(), "NOBODY.NOTHING", &state), 0);

    VX_COLUMN_DEF defs[2] = {{"NAME", VX_STRING_TYPE, 10, 0, 1, 0}, {"SHAPE", VX_SHAPE_TYPE, 0, 0, 1, 0}};
    char** slots = nullptr;
    ASSERT_EQ(VXS_alloc_colnames(2, 258, &slots), 0);
    ASSERT_EQ(VXS_make_qualified_colnames(c(), nullptr, "ZYLTEST", "PARCELS", 2, defs, slots), 0);
    for (int k = 0; k < 2; ++k) {
        // The list function has to agree with the one for single names, column by column. The
        // buffer has the same 258 characters as a slot.
        char one[258] = "";
        ASSERT_EQ(VX_table_make_qualified_name(c(), nullptr, "ZYLTEST", "PARCELS", defs[k].column_name, one), 0);
        EXPECT_STREQ(slots[k], one);
        // Keeps two equally empty or incomplete answers from passing as a match.
        EXPECT_NE(std::string(one).find(defs[k].column_name), std::string::npos);
    }
    std::free(slots);
}

// The tests above run once for each value listed here; SetUp() reads it with GetParam() and builds
// the table names from it.
INSTANTIATE_TEST_SUITE_P(Roads, FileE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            cltest::all_roads())),
                         cltest::road_name);

} // namespace
