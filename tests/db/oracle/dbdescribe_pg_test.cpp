/*
 * tests/db/oracle/dbdescribe_pg_test.cpp
 *    Describing queries, tables, the LOB columns of an insert target and composite types on
 *    the private cluster.
 *
 *    types:   every column type of PostgreSQL's side of the type table, described from a table
 *             and from a query of it
 *    queries: a statement that returns no rows gives 1007; positions out of range
 *    lobs:    an insert target's BLOB and CLOB columns counted and typed per column definition;
 *             the LOB column sets of a query, of column definitions and of names
 *    names:   names that may not reach SQL give -322 before any round trip
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "db/common/dbpq.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbdescribe.h"
#include "db/oracle/dbinit.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"

namespace {

using oratest::Context;

// One column's expected describe result, shared by the table path and the query path. Integers,
// numerics and floats all expect type 2 and size 22 and differ in precision and scale alone: int4
// gives (10, 0), an unconstrained numeric (0, -127), float8 (126, -127).
struct Expected {
    const char* name;
    uint16_t type;
    uint16_t size;
    int16_t precision;
    int16_t scale;
    // Holds for the table path alone; a query's describe is expected to report 1 whatever the
    // column's constraint.
    uint8_t nullable;
    // True for the varchar, char and text columns, which must report character set form 1 and a
    // nonzero character set id.
    bool character;
};

/* The table of every column type, and what its describe gives. */
const Expected kColumns[] = {
    {"C_INT2", 2, 22, 5, 0, 1, false},        {"C_INT4", 2, 22, 10, 0, 0, false},
    {"C_INT8", 2, 22, 19, 0, 1, false},       {"C_NUM", 2, 22, 12, 3, 1, false},
    {"C_NUM38", 2, 22, 38, 0, 1, false},      {"C_NUMNEG", 2, 22, 7, -2, 1, false},
    {"C_NUMANY", 2, 22, 0, -127, 1, false},   {"C_FLOAT4", 2, 22, 63, -127, 1, false},
    {"C_FLOAT8", 2, 22, 126, -127, 1, false}, {"C_VARCHAR", 1, 40, 0, 0, 1, true},
    {"C_CHAR", 96, 8, 0, 0, 1, true},         {"C_TEXT", 112, 4000, 0, 0, 1, true},
    {"C_BYTEA", 113, 4000, 0, 0, 1, false},   {"C_DATE", 12, 7, 0, 0, 0, false},
};

// Works with two connections: look_ creates and inspects objects directly, ctx_ is the library
// context that the describers under test are given. Each test gets its own schema, so tables a
// test adds need no cleanup of their own.
class OraDescribe : public testing::Test {
  protected:
    void SetUp() override
    {
        look_ = oratest::direct();
        oratest::make_instance_schema(look_.get(), "h71desc");
        // The columns stand in the order of kColumns, because the tests pair them by position. A
        // column added here needs its row at the same place there. C_INT4 and C_DATE are the two
        // NOT NULL columns, matching the two rows with nullable 0.
        oratest::exec(look_.get(),
                      "CREATE TABLE h71desc.every (c_int2 int2, c_int4 int4 NOT NULL, c_int8 "
                      "int8, c_num numeric(12,3), c_num38 numeric(38), c_numneg numeric(7,-2), "
                      "c_numany numeric, "
                      "c_float4 float4, c_float8 float8, c_varchar varchar(40), c_char char(8), "
                      "c_text text, c_bytea bytea, c_date timestamp(0) NOT NULL)");
        DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
        // Makes the test schema the admin schema as well, which CompositeTypesByName needs to find
        // POINT_TYPE without an owner.
        cb.admin_schema_name = "h71desc";
        ctx_ = oratest::open_user(cb);
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override
    {
        // The library's session ends before the schema is dropped, since a transaction still open
        // on these tables could hold locks that make the drop wait.
        ctx_.reset();
        oratest::drop_schema(look_.get(), "h71desc");
    }

    zyltest::PgConn look_;
    Context ctx_;
};

// Compares one describe result field by field. The checks do not stop at the first mismatch, and
// the column name in each message tells which row of kColumns failed.
void expect_column(const DB_COLUMN_DESC& d, const Expected& e, bool from_table)
{
    EXPECT_STREQ(d.name, e.name);
    EXPECT_EQ(d.data_type, e.type) << e.name;
    EXPECT_EQ(d.data_size, e.size) << e.name;
    EXPECT_EQ(d.precision, e.precision) << e.name;
    EXPECT_EQ(d.scale, e.scale) << e.name;
    // For C_INT4 the table path expects 0 and the query path 1.
    EXPECT_EQ(d.nullable, from_table ? e.nullable : 1) << e.name;
    EXPECT_EQ(d.charset_form, e.character ? 1 : 0) << e.name;
    if (!e.character) {
        EXPECT_EQ(d.charset_id, 0) << e.name << ": no character set for other columns";
    } else {
        // The id depends on the character set in use, so only its presence is checked.
        EXPECT_NE(d.charset_id, 0) << e.name;
    }
    EXPECT_STREQ(d.type_name, "") << e.name;
}

TEST_F(OraDescribe, EveryColumnTypeOfATable)
{
    DB_COLUMN_DESC* columns = nullptr;
    int32_t count = 0;
    ASSERT_EQ(db_describe_table_columns(ctx_.get(), "h71desc", "every", &columns, &count), 0);
    // Takes ownership of the returned array at once, so that it is released even when the count
    // check below leaves the test.
    std::unique_ptr<DB_COLUMN_DESC[]> hold(columns);
    // Has to stop the test on a mismatch, as the loop indexes kColumns with the returned count.
    ASSERT_EQ(count, static_cast<int32_t>(std::size(kColumns)));
    for (int32_t i = 0; i < count; ++i)
        expect_column(columns[i], kColumns[i], true);

    // columns still points at the array owned by hold, so the null check afterwards shows that a
    // failed describe resets the caller's pointer. The first array is still released once, by
    // hold.
    EXPECT_EQ(db_describe_table_columns(ctx_.get(), "H71DESC", "NOSUCH", &columns, &count),
              VX_TABLE_NOT_FOUND);
    EXPECT_EQ(columns, nullptr);
}

TEST_F(OraDescribe, EveryColumnTypeOfAQuery)
{
    DB_SDA sda;
    db_sda_init(ctx_.get(), &sda);
    ASSERT_EQ(db_sda_prepare_stmt(&sda, "SELECT * FROM h71desc.every"), 0);
    // Describe positions start at 1, hence kColumns[k - 1].
    for (int32_t k = 1; k <= static_cast<int32_t>(std::size(kColumns)); ++k) {
        DB_COLUMN_DESC d;
        ASSERT_EQ(db_sda_describe_column(&sda, &d, k), 0) << k;
        expect_column(d, kColumns[k - 1], false);
        // The first describe already makes the number of result columns known, 14 here, before the
        // other positions are asked for.
        if (k == 1) {
            EXPECT_EQ(sda.wanted_defines, static_cast<int32_t>(std::size(kColumns)));
        }
    }
    DB_COLUMN_DESC d;
    // One past the 14 columns.
    EXPECT_EQ(db_sda_describe_column(&sda, &d, 15), VX_INVALID_PARAM_VALUE);
    db_sda_free(&sda);

    // The same descriptor is used again, which takes a free followed by a new init.
    db_sda_init(ctx_.get(), &sda);
    // Supplies both NOT NULL columns, so the statement is valid and the code below can come only
    // from its having no result columns.
    ASSERT_EQ(db_sda_prepare_stmt(&sda, "INSERT INTO h71desc.every (c_int4, c_date) VALUES "
                                        "(1, now())"),
              0);
    EXPECT_EQ(db_sda_describe_column(&sda, &d, 1), DB_NOT_A_QUERY);
    db_sda_free(&sda);
}

TEST_F(OraDescribe, TheLobColumnsOfAnInsertTarget)
{
    oratest::exec(look_.get(),
                  "CREATE TABLE h71desc.parcels (id integer, shape bytea, notes text)");
    // Zeroed, so the names copied in are terminated and unset fields are 0. The names mix upper
    // and lower case while PostgreSQL stores the unquoted names in lower case, so matching has to
    // ignore case.
    VX_COLUMN_DEF defs[3] = {};
    std::strcpy(defs[0].column_name, "ID");
    defs[0].zyl_type = 2;
    std::strcpy(defs[1].column_name, "SHAPE");
    defs[1].zyl_type = 6;
    std::strcpy(defs[2].column_name, "notes");
    defs[2].zyl_type = 5;
    DB_LOB_COLUMNS set{};
    ASSERT_EQ(db_describe_insert_lob_columns(ctx_.get(), &set, "h71desc", "parcels", defs, 3), 0);
    EXPECT_EQ(set.described, 1);
    EXPECT_EQ(set.count, 2);
    ASSERT_NE(set.types, nullptr);
    // A column that is no LOB keeps type 0 here, whereas the three describers in the next test
    // report 2 for the same id column.
    EXPECT_EQ(set.types[0], 0);
    EXPECT_EQ(set.types[1], DB_ORA_BLOB);
    EXPECT_EQ(set.types[2], DB_ORA_CLOB);
    EXPECT_NE(set.buffers, nullptr) << "one buffer per column definition";
    // The free also nulls the buffers pointer, which lets the set be passed to the next describe.
    db_lob_columns_free(&set);
    EXPECT_EQ(set.buffers, nullptr);

    oratest::exec(look_.get(), "CREATE TABLE h71desc.plain (id integer)");
    // Only the first definition, ID, is passed, so no LOB is found and no buffers are allocated.
    ASSERT_EQ(db_describe_insert_lob_columns(ctx_.get(), &set, "h71desc", "plain", defs, 1), 0);
    EXPECT_EQ(set.count, 0);
    EXPECT_EQ(set.buffers, nullptr);
    db_lob_columns_free(&set);
}

/* The three describers of a LOB column set agree on one table: from a query, from column
 * definitions and from names that carry their table or owner and table. */
TEST_F(OraDescribe, TheLobColumnsOfAQueryOfDefinitionsAndOfNames)
{
    oratest::exec(look_.get(),
                  "CREATE TABLE h71desc.parcels (id integer, shape bytea, notes text)");
    // zyl_type stays 0 in these definitions, so the LOB types expected below have to come from the
    // table.
    VX_COLUMN_DEF defs[3] = {};
    std::strcpy(defs[0].column_name, "ID");
    std::strcpy(defs[1].column_name, "SHAPE");
    std::strcpy(defs[2].column_name, "notes");
    // One name in each accepted form: column, table.column and owner.table.column.
    const char* const names[3] = {"id", "parcels.shape", "h71desc.parcels.notes"};
    const int32_t expected[3] = {2, DB_ORA_BLOB, DB_ORA_CLOB};
    for (int how = 0; how < 3; ++how) {
        // A fresh set for each describer, so no result can be left over from the one before.
        DB_LOB_COLUMNS set{};
        const int code =
            how == 0   ? db_describe_lob_columns(ctx_.get(), &set,
                                                 "SELECT id, shape, notes FROM h71desc.parcels", 3)
            : how == 1 ? db_describe_lob_columns_by_defs(ctx_.get(), &set, "h71desc", "parcels", 3,
                                                         defs)
                       : db_describe_lob_columns_by_names(ctx_.get(), &set, "h71desc",
                                                          "parcels", 3, names);
        ASSERT_EQ(code, 0) << how;
        EXPECT_EQ(set.described, 1);
        EXPECT_EQ(set.columns, 3);
        EXPECT_EQ(set.count, 2) << "the BLOB and the CLOB";
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(set.types[k], expected[k]) << how << " column " << k;
        EXPECT_NE(set.buffers, nullptr) << "one buffer per column with LOBs among them";
        db_lob_columns_free(&set);
    }

    DB_LOB_COLUMNS set{};
    ASSERT_EQ(db_describe_lob_columns(ctx_.get(), &set, "SELECT id FROM h71desc.parcels", 1), 0);
    EXPECT_EQ(set.count, 0);
    EXPECT_EQ(set.buffers, nullptr) << "no buffers without a LOB";
    db_lob_columns_free(&set);
    // A missing table leaves the set marked as not described.
    EXPECT_EQ(db_describe_lob_columns_by_defs(ctx_.get(), &set, "h71desc", "missing", 1, defs),
              VX_TABLE_NOT_FOUND);
    EXPECT_EQ(set.described, 0);
}

TEST_F(OraDescribe, TheLobDescribersCheckEveryNameBeforeAnySql)
{
    oratest::exec(look_.get(), "CREATE TABLE h71desc.parcels (id integer, shape bytea)");
    // Taken after the table is created, so that the count covers the describe calls alone.
    const uint64_t before = pq_round_trips();
    DB_LOB_COLUMNS set{};
    // A second statement, a quoted name, an embedded quote, a reserved word and an empty name.
    // Each is tried in turn as column, table and owner.
    for (const char* bad : {"id; DROP TABLE h71desc.parcels", "\"id\"", "i'd", "select", ""}) {
        VX_COLUMN_DEF def{};
        std::snprintf(def.column_name, sizeof def.column_name, "%s", bad);
        EXPECT_EQ(db_describe_lob_columns_by_defs(ctx_.get(), &set, "h71desc", "parcels", 1, &def),
                  VX_INVALID_IDENTIFIER)
            << bad;
        const char* const names[1] = {bad};
        EXPECT_EQ(db_describe_lob_columns_by_names(ctx_.get(), &set, "h71desc", "parcels", 1,
                                                   names),
                  VX_INVALID_IDENTIFIER)
            << bad;
        // A valid definition, so the two refusals below are caused by the table name and by the
        // owner.
        VX_COLUMN_DEF id{};
        std::strcpy(id.column_name, "ID");
        EXPECT_EQ(db_describe_lob_columns_by_defs(ctx_.get(), &set, "h71desc", bad, 1, &id),
                  VX_INVALID_IDENTIFIER)
            << bad;
        EXPECT_EQ(db_describe_lob_columns_by_defs(ctx_.get(), &set, bad, "parcels", 1, &id),
                  VX_INVALID_IDENTIFIER)
            << bad;
    }
    // Compared before the query below, which sends a statement itself.
    EXPECT_EQ(pq_round_trips(), before) << "nothing was sent";
    EXPECT_EQ(oratest::exec(look_.get(), "SELECT count(*) FROM pg_tables WHERE tablename = "
                                         "'parcels'"),
              "1");
}

TEST_F(OraDescribe, CompositeTypesByName)
{
    oratest::exec(look_.get(), "CREATE TYPE h71desc.point_type AS (x float8, y float8, z float8)");
    DB_TYPE_DESCRIPTOR t;
    ASSERT_EQ(db_get_type_descriptor(ctx_.get(), "h71desc.point_type", &t), 0);
    EXPECT_NE(t.oid, 0u);
    EXPECT_EQ(t.attributes, 3);
    // The name comes back in upper case although PostgreSQL stores it in lower case.
    EXPECT_STREQ(t.name, "POINT_TYPE");
    ASSERT_EQ(db_get_type_descriptor(ctx_.get(), "POINT_TYPE", &t), 0) << "in the admin schema";
    EXPECT_EQ(db_get_type_descriptor(ctx_.get(), "h71desc.no_type", &t), VX_TABLE_NOT_FOUND);
    // PostgreSQL creates a row type named after each table, so a lookup by type name alone would
    // find this one.
    EXPECT_EQ(db_get_type_descriptor(ctx_.get(), "h71desc.every", &t), VX_TABLE_NOT_FOUND)
        << "a table's row type is no composite type of its own";
}

TEST_F(OraDescribe, HostileNamesReachNoSql)
{
    const uint64_t before = pq_round_trips();
    DB_COLUMN_DESC* columns = nullptr;
    int32_t count = 0;
    DB_TYPE_DESCRIPTOR t;
    // The last entry is a well-formed qualified name, but a table or owner argument takes a single
    // identifier. Behind the type prefix it becomes h71desc.h71desc.every, one part too many; the
    // empty entry becomes "h71desc." with nothing after the dot.
    for (const char* bad : {"every; DROP TABLE h71desc.every", "\"every\"", "ev'ery", "select", "",
                            "h71desc.every"}) {
        EXPECT_EQ(db_describe_table_columns(ctx_.get(), "h71desc", bad, &columns, &count),
                  VX_INVALID_IDENTIFIER)
            << bad;
        EXPECT_EQ(db_describe_table_columns(ctx_.get(), bad, "every", &columns, &count),
                  VX_INVALID_IDENTIFIER)
            << bad;
        EXPECT_EQ(db_get_type_descriptor(ctx_.get(), (std::string("h71desc.") + bad).c_str(), &t),
                  VX_INVALID_IDENTIFIER)
            << bad;
    }
    EXPECT_EQ(pq_round_trips(), before) << "nothing was sent";
    EXPECT_EQ(oratest::exec(look_.get(), "SELECT count(*) FROM pg_tables WHERE tablename = "
                                         "'every'"),
              "1");
}

} // namespace
