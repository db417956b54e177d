/*
 * tests/db/oracle/dbtable_type_map_pg_test.cpp
 *    The column types of table creation on the second library: the shared cases of both
 *    libraries (tests/db/common/dbtable_type_map_cases.h), created and described back.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/db/common/dbtable_type_map_cases.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"

namespace {

TEST(TableTypeMap, SecondLibraryCreatesAndDescribesEachDefinition)
{
    const std::string user = zyltest::pg_settings().user;
    auto look = oratest::direct();
    oratest::make_instance_schema(look.get(), "h72map");
    oratest::exec(look.get(), "CREATE SCHEMA IF NOT EXISTS " + user);
    oratest::Context ctx = oratest::open_instance("h72map");
    ASSERT_NE(ctx, nullptr);
    typemap::run(ctx.get(), true, "H72MAP");
    oratest::drop_schema(look.get(), "h72map");
}

} // namespace
