/*
 * tests/server/svr_dbms_e2e_test.cpp
 *    The DBMS description commands through a direct-connect server, spoken to in the raw
 *    protocol.
 *
 *    shape attribute names (165): the table, the spatial column and the attribute id are read;
 *    this database library names no attributes, so each answer is -1008 alone, and the next
 *    reply is read in step
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/server/svr_e2e_fixture.h"
#include "vx_codes.h"

namespace {

using namespace svre2e;

constexpr const char* kSchema = "svrdbms";
constexpr const char* kInstance = "svrdbms_zyl";

class DbmsE2e : public testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        setenv("ZYLHOME", home_dir().c_str(), 1);
        create_instance(kSchema, kInstance);
    }
    static void TearDownTestSuite()
    {
        run_sql(std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE");
    }
};

// Command 165 with its three arguments: the code.
int32_t resolve_attribute(CHANLSYS* ch, const char* table, const char* column, int32_t attribute)
{
    if (CH_write_command(ch, 165) != 0 || CH_write_string(ch, table) != 0 ||
        CH_write_string(ch, column) != 0 || CH_write_long(ch, attribute) != 0 || CH_flush(ch) != 0)
        return -10;
    return read_long(ch);
}

TEST_F(DbmsE2e, ShapeAttributeNamesAreNotSupportedAndTheCodeComesAlone)
{
    ReadyServer server(kSchema);
    ASSERT_TRUE(server.ok());
    CHANLSYS* ch = server.ch();
    struct Case {
        const char* table;
        const char* column;
        int32_t attribute;
    };
    const Case cases[] = {
        {"roads", "shape", 0},         {"bob.roads", "shape", 10}, {"roads", "shape", 13},
        {"roads", "shape", 14},        {"roads", "shape", -1},     {"", "", 1},
        {"no_such_table", "shape", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.column + " " + std::to_string(c.attribute));
        EXPECT_EQ(resolve_attribute(ch, c.table, c.column, c.attribute), VX_DBMS_NOT_SUPPORTED);
        /* the next command's reply is the next thing on the channel: nothing followed the code,
         * and every argument was read */
        EXPECT_EQ(call(ch, 125), 0);
        EXPECT_EQ(read_long(ch), 5);  /* the DBMS kind */
        EXPECT_EQ(read_long(ch), 15); /* its property flags */
    }
}

} // namespace
