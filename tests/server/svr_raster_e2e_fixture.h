/*
 * tests/server/svr_raster_e2e_fixture.h
 *    What the raw-protocol raster suites share: the tables of a raster column in the test
 *    user's schema, its definition row with its business table's registration, and what each
 *    database library leaves of a raster column besides its tables.
 *
 * NOTES
 *    The database layer is reached through db/interface/ alone, and the admin schema's tables
 *    by the names the linked library gives them, so that the program of either library runs
 *    the suites.
 */
#pragma once

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "db/interface/dbgetid.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbregistry_io.h"
#include "tests/server/svr_e2e_fixture.h"
#include "tests/support/db_pg_fixture.h"

namespace svre2e {

inline std::string upper_case(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A table of raster column `column` ("ras", "bnd", "aux" or "blk") in the test user's schema.
inline std::string raster_table(const char* kind, int32_t column)
{
    return zyltest::pg_settings().user + ".zyl_" + kind + "_" + std::to_string(column);
}

// The raster and band id generators of a raster column on the second library: sequences of
// the owner's schema named by the column, made at the first id drawn and outliving the
// column's tables, so that a column made again would draw on after them. The first library
// keeps its generators in the registration's id table, which the admin schema takes along.
inline void drop_raster_id_sequences(int32_t column)
{
    if (this_library() != Library::second)
        return;
    const std::string s = zyltest::pg_settings().user + ".zyl_";
    const std::string id = std::to_string(column);
    run_sql("DROP SEQUENCE IF EXISTS " + s + "rid_" + id + ", " + s + "bid_" + id);
}

// The definition row of raster column `column` on the column IMAGE of the test user's table
// `business`, and the table's registration `registration` with user row ids in ID (flags: the
// registration's object flags beside the raster column's 0x40 and the row ids' 0x1).
inline void define_raster_column(const std::string& schema, int32_t column,
                                 const char* description, int32_t registration,
                                 const std::string& business, int32_t flags = 0)
{
    const std::string owner = upper_case(zyltest::pg_settings().user);
    const std::string table = upper_case(business);
    drop_raster_id_sequences(column);
    run_sql("INSERT INTO " + admin_table(schema, "raster_columns") + " VALUES (" +
            std::to_string(column) + ", '" + description + "', upper(current_database()), '" +
            owner + "', '" + table + "', 'IMAGE', 1000, NULL, 1, 0, 0, NULL)");
    zyltest::Context ctx = zyltest::open_instance(schema.c_str());
    ASSERT_NE(ctx, nullptr);
    REGISTRATION r{};
    std::memcpy(r.tag, "ReG", 4);
    r.registration_id = registration;
    ASSERT_EQ(DB_database_get_current(ctx.get(), r.database_name), 0);
    std::snprintf(r.owner, sizeof r.owner, "%s", owner.c_str());
    std::snprintf(r.table_name, sizeof r.table_name, "%s", table.c_str());
    std::strcpy(r.rowid_column, "ID");
    r.object_flags = 0x40 | 0x1 | flags;
    r.registration_date = static_cast<int32_t>(std::time(nullptr));
    r.minimum_id = 1;
    ASSERT_EQ(DB_sp_registry_def_insert(ctx.get(), &r), 0)
        << DB_instance_get_xerr(ctx.get()).err_msg1;
}

}  // namespace svre2e
