/*
 * tests/db/oracle/dbdescribe_kept_pg_test.cpp
 *    A connection describes a table once: its later describes take the kept description and
 *    the columns' NOT NULL read with it, and a definition made through the library, on this
 *    connection or another of the process, makes the next describe read the table again.
 *
 *    again:    a second describe makes no round trip and gives the same columns
 *    altered:  columns added and dropped (with their NOT NULL) through the library on the same
 *              connection, and on a second connection, show in the next describe
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "db/common/dbpq.h"
#include "db/interface/dbcolumn.h"
#include "db/interface/dbtable_describe.h"
#include "db/interface/dbtable_io.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

using oratest::Context;

constexpr const char* kSchema = "h77kept";
constexpr const char* kTable = "h77kept.kept_t";

/* A column as a describe gives it: its name and whether it takes NULL. */
struct Column {
    std::string name;
    int nulls_allowed;
    bool operator==(const Column& o) const
    {
        return name == o.name && nulls_allowed == o.nulls_allowed;
    }
};

std::ostream& operator<<(std::ostream& os, const Column& c)
{
    return os << c.name << (c.nulls_allowed != 0 ? " NULL" : " NOT NULL");
}

class OraKeptDescribe : public testing::Test {
  protected:
    void SetUp() override
    {
        look_ = oratest::direct();
        oratest::make_instance_schema(look_.get(), kSchema);
        oratest::exec(look_.get(),
                      "CREATE TABLE h77kept.kept_t (id int4 NOT NULL, name varchar(20))");
        DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
        cb.admin_schema_name = kSchema;
        one_ = oratest::open_user(cb);
        two_ = oratest::open_user(cb);
        ASSERT_NE(one_, nullptr);
        ASSERT_NE(two_, nullptr);
    }
    void TearDown() override
    {
        one_.reset();
        two_.reset();
        oratest::drop_schema(look_.get(), kSchema);
    }

    /* The table's columns as ctx describes it. */
    static std::vector<Column> describe(DB_CONTEXT* ctx)
    {
        int16_t count = 0;
        VX_COLUMN_DEF* defs = nullptr;
        const int rc = DB_table_describe(ctx, kTable, nullptr, &count, &defs);
        EXPECT_EQ(rc, 0);
        std::vector<Column> out;
        for (int16_t i = 0; rc == 0 && i < count; ++i)
            out.push_back({defs[i].column_name, defs[i].nulls_allowed});
        std::free(defs);
        return out;
    }

    static VX_COLUMN_DEF integer_column(const char* name, int nulls_allowed)
    {
        VX_COLUMN_DEF c{};
        std::snprintf(c.column_name, sizeof c.column_name, "%s", name);
        c.zyl_type = VX_INTEGER_TYPE;
        c.size = 9;
        c.nulls_allowed = nulls_allowed;
        return c;
    }

    zyltest::PgConn look_;
    Context one_, two_;
};

TEST_F(OraKeptDescribe, ASecondDescribeMakesNoRoundTrip)
{
    const std::vector<Column> first = describe(one_.get());
    const std::vector<Column> expected = {{"ID", 0}, {"NAME", 1}};
    EXPECT_EQ(first, expected);
    const uint64_t before = pq_round_trips();
    EXPECT_EQ(describe(one_.get()), expected);
    EXPECT_EQ(pq_round_trips(), before) << "the kept description and its NOT NULL were taken";
}

TEST_F(OraKeptDescribe, ATableAlteredThroughTheLibraryIsDescribedAgain)
{
    ASSERT_EQ(describe(one_.get()).size(), 2u);
    ASSERT_EQ(describe(two_.get()).size(), 2u);
    const struct {
        const char* step;
        DB_CONTEXT* by;
        std::vector<Column> expected;
    } steps[] = {
        {"add a NOT NULL column on this connection", one_.get(),
         {{"ID", 0}, {"NAME", 1}, {"CODE", 0}}},
        {"drop it on the other connection", two_.get(), {{"ID", 0}, {"NAME", 1}}},
        {"add it back taking NULL on the other connection", two_.get(),
         {{"ID", 0}, {"NAME", 1}, {"CODE", 1}}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        if (s.expected.size() == 3) {
            const VX_COLUMN_DEF code = integer_column("code", s.expected[2].nulls_allowed);
            ASSERT_EQ(DB_table_add_column(s.by, kTable, &code), 0);
        } else {
            ASSERT_EQ(DB_table_drop_column(s.by, kTable, "code"), 0);
        }
        EXPECT_EQ(describe(one_.get()), s.expected) << "the connection that made it";
        EXPECT_EQ(describe(two_.get()), s.expected) << "the other connection";
    }
}

} // namespace
