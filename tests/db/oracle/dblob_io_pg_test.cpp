/*
 * tests/db/oracle/dblob_io_pg_test.cpp
 *    Binary storage conversions of the second library: what a layer's and a table's conversion
 *    finds to convert in each direction (binary columns of the business and adds tables, the
 *    points of a layer of the source kind), the kind it answers, the refusal when nothing
 *    converts, and the values and column types it leaves exactly as they were; the LOB column
 *    buffers' allocation and release.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "db/interface/dbgetid.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dblob_io.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"

namespace {

using oratest::exec;

// Schema of the instance the library opens. It is made anew for each test and dropped after it, so
// it must not name a schema that anything else uses.
constexpr const char* kAdmin = "zyl_lobconv";

// Each test gets two fresh schemas: the instance's own, and conv_owner with the tables to convert.
// The library works through ctx_, while look_ is a connection of its own that prepares and
// inspects the tables, so it sees only what the library's session has committed.
class OraBinaryConversion : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The instance schema must exist before open_instance is called on it.
        oratest::make_instance_schema(look(), kAdmin);
        // The leading DROP clears what an aborted run left behind. docs has a binary column with
        // one value and one NULL, and plain has none. a5 is the adds table of registration 5, and
        // its binary column counts only for a multiversioned registration.
        exec(look(), "DROP SCHEMA IF EXISTS conv_owner CASCADE; CREATE SCHEMA conv_owner; "
                     "CREATE TABLE conv_owner.docs (id integer, body bytea, shape integer); "
                     "CREATE TABLE conv_owner.plain (id integer, name text, shape integer); "
                     "CREATE TABLE conv_owner.a5 (id integer, body bytea, zyl_state_id integer); "
                     "INSERT INTO conv_owner.docs VALUES (1, '\\x00ff10', 7), (2, NULL, 8)");
        ctx_ = oratest::open_instance(kAdmin);
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override
    {
        // The context goes before the schemas, because a lock still held by its session would make
        // the DROP wait.
        ctx_.reset();
        exec(look(), "DROP SCHEMA IF EXISTS conv_owner CASCADE");
        oratest::drop_schema(look(), kAdmin);
    }

    // The eflags hold the storage kind alone, which decides whether the layer's points count as
    // something to convert.
    static LAYER layer(const char* table, uint32_t eflags)
    {
        LAYER l{};
        l.layer_id = 5;
        std::snprintf(l.owner, sizeof l.owner, "CONV_OWNER");
        std::snprintf(l.table_name, sizeof l.table_name, "%s", table);
        std::snprintf(l.spatial_column, sizeof l.spatial_column, "SHAPE");
        l.eflags = eflags;
        return l;
    }
    static REGISTRATION registration(const char* table, int32_t flags)
    {
        REGISTRATION r{};
        // This id leads to the adds table a5, so it has to change together with the table's name
        // in SetUp.
        r.registration_id = 5;
        std::snprintf(r.owner, sizeof r.owner, "CONV_OWNER");
        std::snprintf(r.table_name, sizeof r.table_name, "%s", table);
        r.object_flags = flags;
        return r;
    }

    /* What the tables hold, to compare before and after. */
    std::string contents()
    {
        // For the rows of SetUp the text starts "1:00ff10,2 a5.id integer,a5.body bytea":
        // concat_ws leaves out the NULL body, so row 2 is a bare "2". Values are read from docs
        // only; a5 and plain are compared by their column types.
        return exec(look(),
                    "SELECT string_agg(concat_ws(':', id, encode(body, 'hex')), ',' ORDER BY id) "
                    "|| ' ' || (SELECT string_agg(table_name || '.' || column_name || ' ' || "
                    "data_type, ',' ORDER BY table_name, ordinal_position) FROM "
                    "information_schema.columns WHERE table_schema = 'conv_owner') FROM "
                    "conv_owner.docs");
    }

    PGconn* look() { return look_.get(); }
    DB_CONTEXT* ctx() { return ctx_.get(); }

    oratest::PgConn look_ = oratest::direct();
    oratest::Context ctx_;
};

// Direction 1 leads to LOB and 2 to LONG RAW, and the new kind is answered even when the call
// fails. A layer already of the target kind has no features to convert, but its binary columns
// still count. So PLAIN as LOB in direction 1 finds 0 and 0 and is refused, while flag 8 adds
// a5.body and makes it 1 and 0.
TEST_F(OraBinaryConversion, LayerConversionsFindWhatTheirDirectionConverts)
{
    struct Case {
        const char* table;
        uint32_t kind;
        int32_t direction, registration_flags;
        int code;
        int32_t new_kind, attributes, features;
    } const cases[] = {
        {"DOCS", DB_STORAGE_LONG_RAW, 1, 4, 0, DB_STORAGE_LOB, 1, 1},
        {"PLAIN", DB_STORAGE_LONG_RAW, 1, 4, 0, DB_STORAGE_LOB, 0, 1},
        {"DOCS", DB_STORAGE_LOB, 1, 4, 0, DB_STORAGE_LOB, 1, 0}, /* the columns only */
        /* nothing of the source form: refused, nothing changes */
        {"PLAIN", DB_STORAGE_LOB, 1, 4, VX_NO_BINARY_COLUMNS, DB_STORAGE_LOB, 0, 0},
        {"PLAIN", DB_STORAGE_LOB, 2, 4, 0, DB_STORAGE_LONG_RAW, 0, 1},
        {"PLAIN", DB_STORAGE_LONG_RAW, 2, 4, VX_NO_BINARY_COLUMNS, DB_STORAGE_LONG_RAW, 0, 0},
        /* a multiversioned table's adds table holds the binary column */
        {"PLAIN", DB_STORAGE_LOB, 1, 4 | 8, 0, DB_STORAGE_LOB, 1, 0},
        {"MISSING", DB_STORAGE_LONG_RAW, 1, 4, VX_TABLE_NOT_FOUND, DB_STORAGE_LOB, 0, 0},
    };
    const std::string before = contents();
    for (const Case& c : cases) {
        const LAYER l = layer(c.table, c.kind);
        // Reset for each case, so that a count left by the case before cannot pass for an answer.
        int32_t new_kind = 0, attributes = 0, features = 0;
        EXPECT_EQ(DB_convert_binary_layer(ctx(), &l, c.direction, &new_kind,
                                          registration(c.table, c.registration_flags), &attributes,
                                          &features),
                  c.code)
            << c.table << " " << c.kind << " " << c.direction;
        EXPECT_EQ(new_kind, c.new_kind) << c.table << " " << c.direction;
        EXPECT_EQ(attributes, c.attributes) << c.table << " " << c.direction;
        EXPECT_EQ(features, c.features) << c.table << " " << c.direction;
        /* the record is the caller's to change */
        EXPECT_EQ(l.eflags, c.kind);
    }
    // Compared once after all the cases, so a difference here does not tell which of them caused
    // it.
    EXPECT_EQ(contents(), before);
}

// The name argument matches no table, so the results can only follow from the registration. The
// last case puts a second statement into the table name, which has to be refused as an identifier
// and not run.
TEST_F(OraBinaryConversion, TableConversionReadsTheRegistrationsTable)
{
    struct Case {
        const char* table;
        int32_t flags;
        int code;
    } const cases[] = {
        {"DOCS", 0, 0},
        {"PLAIN", 0, 0}, /* nothing to convert is no failure for a table */
        {"PLAIN", 8, 0},
        {"MISSING", 0, VX_TABLE_NOT_FOUND},
        {"DOCS; DROP TABLE conv_owner.docs", 0, VX_INVALID_IDENTIFIER},
    };
    const std::string before = contents();
    for (const Case& c : cases)
        for (int32_t direction : {1, 2})
            EXPECT_EQ(DB_convert_binary_table(ctx(), "ignored.name", direction,
                                              registration(c.table, c.flags)),
                      c.code)
                << c.table << " " << direction;
    // This also shows that docs outlived the DROP in the last case's name, since contents() reads
    // from it.
    EXPECT_EQ(contents(), before);
}

TEST_F(OraBinaryConversion, NullArgumentsAreRefused)
{
    // The arguments are valid apart from the one pointer each call sets to null, so the code
    // answered belongs to that pointer.
    const LAYER l = layer("DOCS", DB_STORAGE_LONG_RAW);
    int32_t kind = 0, a = 0, f = 0;
    const REGISTRATION r = registration("DOCS", 4);
    EXPECT_EQ(DB_convert_binary_layer(nullptr, &l, 1, &kind, r, &a, &f), VX_INVALID_POINTER);
    EXPECT_EQ(DB_convert_binary_layer(ctx(), nullptr, 1, &kind, r, &a, &f), VX_INVALID_POINTER);
    EXPECT_EQ(DB_convert_binary_layer(ctx(), &l, 1, nullptr, r, &a, &f), VX_INVALID_POINTER);
    EXPECT_EQ(DB_convert_binary_table(nullptr, "docs", 1, r), VX_INVALID_POINTER);
}

TEST_F(OraBinaryConversion, LobBufferHoldsItsRowsUntilFreed)
{
    DB_LOB_BUFFER b;
    // The buffer is a plain local, so the init has to come before the first allocation or release
    // looks at its pointers and row count.
    db_lob_buffer_init(ctx(), &b);
    EXPECT_EQ(b.rows, 0);
    EXPECT_EQ(b.locators, nullptr);
    // Zero rows are refused, and the buffer can still be allocated afterwards.
    EXPECT_EQ(db_lob_buffer_alloc_locators(ctx(), &b, 0), VX_INVALID_PARAM_VALUE);
    ASSERT_EQ(db_lob_buffer_alloc_locators(ctx(), &b, 3), 0);
    EXPECT_EQ(b.rows, 3);
    ASSERT_NE(b.locators, nullptr);
    ASSERT_NE(b.row_ids, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(b.row_ids[i][0], '\0');
    // Set by hand, as no statement is prepared here, to give the next allocation something to
    // clear.
    b.prepared = 1;
    /* a second allocation replaces the first and clears the prepared flag */
    ASSERT_EQ(db_lob_buffer_alloc_locators(ctx(), &b, 5), 0);
    EXPECT_EQ(b.rows, 5);
    EXPECT_EQ(b.prepared, 0);
    // The release takes the row count from the caller, so b.rows is read before the call sets it
    // to 0.
    EXPECT_EQ(db_lob_buffer_free(&b, b.rows), 0);
    EXPECT_EQ(b.locators, nullptr);
    EXPECT_EQ(b.row_ids, nullptr);
    EXPECT_EQ(b.rows, 0);
    EXPECT_EQ(db_lob_buffer_free(&b, 5), 0); /* twice is harmless */
    // The two descriptors are released on their own, after the row arrays.
    db_sda_free(&b.locator_sda);
    db_sda_free(&b.row_id_sda);
}

} // namespace
