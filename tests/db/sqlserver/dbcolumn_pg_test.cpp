/*
 * tests/db/sqlserver/dbcolumn_pg_test.cpp
 *    Column descriptions against the private cluster, in a schema of the test role's own name.
 *
 *    types:     a table with every mapped type, nullability from the catalogue, upper-cased
 *               names, a query's result columns
 *    marks:     row-id types from a registration, shape and raster columns of a stream
 *    failures:  missing table and column, hostile names, unmapped type
 *    streams:   a query of one stream keeps fetching after another stream closes (a commit)
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbcolumn.h"
#include "db/sqlserver/dbstream.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "vx_codes.h"

namespace {

class ColumnDefsPg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The tables are made over a separate direct connection, not through the context under
        // test. In parts, shape and image are plain integers, so only a registration and a stream
        // can make them shape or raster columns.
        dbtest::PgConn c = dbtest::direct();
        dbtest::exec(c.get(),
                     "CREATE SCHEMA IF NOT EXISTS zyltest;"
                     "DROP TABLE IF EXISTS zyltest.coltypes;"
                     "CREATE TABLE zyltest.coltypes (c_small smallint NOT NULL, c_int integer, "
                     "c_real real, c_double double precision, c_big bigint, c_vc varchar(40), "
                     "c_ch char(8), c_text text, c_vcu varchar, c_bytes bytea, c_bool boolean, "
                     "c_date date, c_ts timestamp, c_n40 numeric(4,0), c_n90 numeric(9,0), "
                     "c_n100 numeric(10,0), c_n62 numeric(6,2), c_n72 numeric(7,2), "
                     "c_json json, c_point point);"
                     "DROP TABLE IF EXISTS zyltest.many;"
                     "CREATE TABLE zyltest.many AS SELECT g AS n FROM generate_series(1, 300) g;"
                     "DROP TABLE IF EXISTS zyltest.parts;"
                     "CREATE TABLE zyltest.parts (a integer, b integer, objectid integer NOT "
                     "NULL, shape integer, image integer)");
    }
    static void TearDownTestSuite()
    {
        dbtest::PgConn c = dbtest::direct();
        dbtest::exec(c.get(), "DROP TABLE IF EXISTS zyltest.coltypes, zyltest.many, zyltest.parts");
    }
    void SetUp() override { ctx_ = dbtest::open_user(); }

    // Runs DB_table_get_column_defs and copies its arrays into vectors, so that no test has to
    // free them. On failure *out keeps its earlier contents. Leaving layers null also passes a
    // null layer array, which changes how a shape column is described.
    int describe(const char* table, std::vector<std::string> names, const REGISTRATION* reg,
                 DB_STREAM* stream, std::vector<VX_COLUMN_DEF>* out,
                 std::vector<LAYER*>* layers = nullptr)
    {
        // These pointers refer into the by-value copy of names, which must not be changed until
        // the call is done.
        std::vector<char*> p;
        for (auto& n : names)
            p.push_back(n.data());
        VX_COLUMN_DEF* defs = nullptr;
        LAYER** l = nullptr;
        const int code = DB_table_get_column_defs(ctx_.get(), stream, table, reg,
                                                  static_cast<int16_t>(p.size()), p.data(),
                                                  &defs, layers != nullptr ? &l : nullptr);
        if (code == 0) {
            out->assign(defs, defs + p.size());
            if (layers != nullptr)
                layers->assign(l, l + p.size());
        }
        // Both arrays belong to the caller. They start as null, so freeing them is also right when
        // the call failed before allocating.
        std::free(defs);
        std::free(l);
        return code;
    }

    dbtest::Context ctx_;
};

TEST_F(ColumnDefsPg, EveryMappedTypeOfATable)
{
    struct Expect {
        const char* column;
        int32_t type;
        int32_t size;
        int16_t digits;
        int32_t nulls;
    };
    // For whole numbers the size is the count of decimal digits: 5, 10 and 19 for smallint,
    // integer and bigint. Text and bytea without a length give -1. A numeric is mapped by
    // precision and scale: (4,0) gives 1, (9,0) gives 2 and (10,0) gives 4, while with decimals
    // (6,2) gives 3 and (7,2) gives 4.
    const Expect expected[] = {
        {"C_SMALL", 1, 5, 0, 0},  {"C_INT", 2, 10, 0, 1},  {"C_REAL", 3, 0, 0, 1},
        {"C_DOUBLE", 4, 0, 0, 1}, {"C_BIG", 4, 19, 0, 1},  {"C_VC", 5, 40, 0, 1},
        {"C_CH", 5, 8, 0, 1},     {"C_TEXT", 6, -1, 0, 1}, {"C_VCU", 6, -1, 0, 1},
        {"C_BYTES", 6, -1, 0, 1}, {"C_BOOL", 1, 1, 0, 1},  {"C_DATE", 7, 0, 0, 1},
        {"C_TS", 7, 0, 0, 1},     {"C_N40", 1, 4, 0, 1},   {"C_N90", 2, 9, 0, 1},
        {"C_N100", 4, 10, 0, 1},  {"C_N62", 3, 6, 2, 1},   {"C_N72", 4, 7, 2, 1},
    };
    std::vector<std::string> names;
    for (const Expect& e : expected)
        names.push_back(e.column);
    std::vector<VX_COLUMN_DEF> defs;
    ASSERT_EQ(describe("coltypes", names, nullptr, nullptr, &defs), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    // The definitions come back in the order the names were passed, not by position in the table,
    // so index i fits both arrays.
    for (size_t i = 0; i < defs.size(); ++i) {
        const Expect& e = expected[i];
        EXPECT_STREQ(defs[i].column_name, e.column);
        EXPECT_EQ(defs[i].zyl_type, e.type) << e.column;
        EXPECT_EQ(defs[i].size, e.size) << e.column;
        EXPECT_EQ(defs[i].decimal_digits, e.digits) << e.column;
        EXPECT_EQ(defs[i].nulls_allowed, e.nulls) << e.column;
        // Without a registration no column can be a row id.
        EXPECT_EQ(defs[i].row_id_type, VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE) << e.column;
    }
    /* a qualified name, any case */
    ASSERT_EQ(describe("ZYLTEST.CoLtYpEs", {"c_int"}, nullptr, nullptr, &defs), 0);
    // The name was passed in lower case, so this shows that the upper-casing is done by the call;
    // the names in the table above were upper-case already.
    EXPECT_STREQ(defs[0].column_name, "C_INT");
}

TEST_F(ColumnDefsPg, TypesWithoutMappingAndBadNamesAreRefused)
{
    std::vector<VX_COLUMN_DEF> defs;
    EXPECT_EQ(describe("coltypes", {"c_point"}, nullptr, nullptr, &defs),
              VX_ATTR_CONVERSION_ERROR);
    EXPECT_EQ(describe("no_such_table", {"a"}, nullptr, nullptr, &defs), VX_TABLE_NOT_FOUND);
    EXPECT_EQ(describe("coltypes", {"no_such_column"}, nullptr, nullptr, &defs),
              VX_COLUMN_NOT_FOUND);
    // A malformed name gets a different code from a well-formed one that doesn't exist.
    EXPECT_EQ(describe("coltypes", {"c_int FROM pg_authid --"}, nullptr, nullptr, &defs),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(describe("coltypes; drop table x", {"c_int"}, nullptr, nullptr, &defs),
              VX_INVALID_IDENTIFIER);
    // One bad name refuses the whole call, even when a good one comes before it.
    EXPECT_EQ(describe("coltypes", {"c_int", "(select 1)"}, nullptr, nullptr, &defs),
              VX_INVALID_IDENTIFIER);
}

TEST_F(ColumnDefsPg, ResultColumnsOfAQuery)
{
    DbCursor* cursor = nullptr;
    // The cursor is opened without a stream, and the query is only parsed: its columns can be
    // described before it is executed.
    ASSERT_EQ(db_open_parse_cursor(ctx_.get(), nullptr, &cursor,
                                   "SELECT c_vc, c_n62, count(*) AS n FROM zyltest.coltypes "
                                   "GROUP BY c_vc, c_n62"),
              0);
    int16_t n = 0;
    VX_COLUMN_DEF* defs = nullptr;
    int32_t* sizes = nullptr;
    int32_t* types = nullptr;
    ASSERT_EQ(cursor->m_GetColumnInfo(&n, &defs, &sizes, &types), 0);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(defs[0].zyl_type, VX_STRING_TYPE);
    EXPECT_EQ(defs[0].size, 40);
    // numeric(6,2) maps to the same type in a query result as in the table description.
    EXPECT_EQ(defs[1].zyl_type, VX_FLOAT_TYPE);
    EXPECT_EQ(defs[2].zyl_type, VX_DOUBLE_TYPE); /* count(*) is bigint */
    // The three arrays are the caller's to free, separately from the cursor.
    std::free(defs);
    std::free(sizes);
    std::free(types);
    db_close_cursor(&cursor);
}

TEST_F(ColumnDefsPg, RowIdTypesFromTheRegistration)
{
    // With both flag bits set, the column named in rowid_column gets type 1 and the others 3. With
    // bit 2 cleared, the same column becomes a USER row id. The name is stored in upper case but
    // requested in lower case, so the match ignores case.
    REGISTRATION reg{};
    reg.object_flags = 1 | 2;
    std::strcpy(reg.rowid_column, "OBJECTID");
    std::vector<VX_COLUMN_DEF> defs;
    const std::vector<std::string> names = {"a", "b", "objectid", "shape", "image"};
    ASSERT_EQ(describe("parts", names, &reg, nullptr, &defs), 0);
    const int16_t with_system[] = {3, 3, 1, 3, 3};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(defs[i].row_id_type, with_system[i]) << i;
    // The column is declared NOT NULL, and the registration doesn't alter what the catalogue says.
    EXPECT_EQ(defs[2].nulls_allowed, 0);
    reg.object_flags = 1;
    ASSERT_EQ(describe("parts", names, &reg, nullptr, &defs), 0);
    EXPECT_EQ(defs[2].row_id_type, VX_REGISTRATION_ROW_ID_COLUMN_TYPE_USER);
}

TEST_F(ColumnDefsPg, ShapeAndRasterColumnsOfAStream)
{
    VX_STREAM_SPEC spec{};
    DB_STREAM* s = nullptr;
    ASSERT_EQ(DB_stream_init(&s, ctx_.get(), "ZYLTEST", "1_1", spec), 0);
    // The target and raster names are filled in by hand, so the test needs no stored layer or
    // raster column. A column is recognised by owner, table and column name together.
    std::strcpy(s->target_owner, "ZYLTEST");
    std::strcpy(s->target_table, "PARTS");
    std::strcpy(s->target_column, "SHAPE");
    std::strcpy(s->raster_owner, "ZYLTEST");
    std::strcpy(s->raster_table, "PARTS");
    std::strcpy(s->raster_column, "IMAGE");
    LAYER layer{};
    s->current_layer = &layer;
    REGISTRATION reg{};
    reg.object_flags = 4 | 0x40;
    std::vector<VX_COLUMN_DEF> defs;
    std::vector<LAYER*> layers;
    // Shape and raster columns are integers in the database; the stream and registration turn them
    // into their own types here, while the ordinary column "a" stays an integer.
    ASSERT_EQ(describe("parts", {"a", "shape", "image"}, &reg, s, &defs, &layers), 0);
    EXPECT_EQ(defs[0].zyl_type, VX_INTEGER_TYPE);
    EXPECT_EQ(defs[1].zyl_type, VX_SHAPE_TYPE);
    EXPECT_EQ(defs[1].size, 0);
    // The layer entry is the stream's own pointer, not a copy, so it is valid only as long as that
    // layer. Ordinary columns get null.
    EXPECT_EQ(layers[1], &layer);
    EXPECT_EQ(layers[0], nullptr);
    EXPECT_EQ(defs[2].zyl_type, VX_RASTER_TYPE);
    /* without the layer array the shape column stays an integer */
    ASSERT_EQ(describe("parts", {"shape"}, &reg, s, &defs), 0);
    EXPECT_EQ(defs[0].zyl_type, VX_INTEGER_TYPE);
    // The layer is a local of this test, so the stream must not hold it when it is freed.
    s->current_layer = nullptr;
    DB_stream_free(s);
    // DB_stream_free releases what the stream holds but not the structure itself, which needs its
    // own free.
    std::free(s);
}

// Both streams share one context and so one connection. In PostgreSQL a commit closes an ordinary
// cursor, so a query read in pieces would lose its remaining rows if it depended on the
// transaction staying open.
TEST_F(ColumnDefsPg, StreamQueryFetchesEveryRowAcrossAnotherStreamsClose)
{
    VX_STREAM_SPEC spec{};
    spec.max_array_size = 50;
    DB_STREAM* reader = nullptr;
    DB_STREAM* other = nullptr;
    ASSERT_EQ(DB_stream_init(&reader, ctx_.get(), "ZYLTEST", "1_1", spec), 0);
    ASSERT_EQ(DB_stream_init(&other, ctx_.get(), "ZYLTEST", "1_2", spec), 0);
    ASSERT_EQ(db_open_parse_cursor(ctx_.get(), reader, &reader->cursors[0],
                                   "SELECT n FROM zyltest.many ORDER BY n"),
              0);
    DbCursor* c = reader->cursors[0];
    // Executing already makes the first row current, so each loop reads the value before it
    // fetches the next row.
    ASSERT_EQ(c->m_ExecuteArray(25), 0);
    int32_t expected = 1;
    int32_t value = 0;
    // Reads rows 1 to 40 and leaves row 41 current. That is past the first 25 rows and well short
    // of 300, so the other stream closes in the middle of the result.
    for (int i = 0; i < 40; ++i) {
        c->m_GetInt(1, nullptr, &value);
        EXPECT_EQ(value, expected++);
        ASSERT_EQ(c->m_Fetch(), 0);
    }
    ASSERT_EQ(DB_stream_close(other, 0, 0), 0); /* commits the connection's transaction */
    int code = 0;
    // Row 41 is already current, so the loop reads before it tests. The fetch after row 300 ends
    // it, by which time expected has moved on to 301.
    do {
        c->m_GetInt(1, nullptr, &value);
        EXPECT_EQ(value, expected++);
        code = c->m_Fetch();
    } while (code == 0);
    EXPECT_EQ(code, VX_STREAM_FINISHED);
    EXPECT_EQ(expected, 301);
    DB_stream_free(reader);
    // Readable because the structure outlives DB_stream_free, which closes the stream's cursors
    // and clears their slots.
    EXPECT_EQ(reader->cursors[0], nullptr);
    DB_stream_free(other);
    std::free(reader);
    std::free(other);
}

}  // namespace
