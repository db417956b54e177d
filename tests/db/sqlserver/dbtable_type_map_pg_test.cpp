/*
 * tests/db/sqlserver/dbtable_type_map_pg_test.cpp
 *    The column types of table creation on the first library: the shared cases of both
 *    libraries (tests/db/common/dbtable_type_map_cases.h), created and described back.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/db_pg_fixture.h"
#include "tests/db/common/dbtable_type_map_cases.h"

namespace {

TEST(TableTypeMap, FirstLibraryCreatesAndDescribesEachDefinition)
{
    const std::string user = zyltest::pg_settings().user;
    auto look = zyltest::direct();
    zyltest::exec(look.get(), "CREATE SCHEMA IF NOT EXISTS " + user +
                                  "; DROP SCHEMA IF EXISTS "
                                  "h72map CASCADE; CREATE SCHEMA h72map");
    zyltest::Context ctx = zyltest::open_instance("h72map");
    ASSERT_NE(ctx, nullptr);
    typemap::run(ctx.get(), false, "H72MAP");
    zyltest::exec(look.get(), "DROP SCHEMA h72map CASCADE");
}

} // namespace
