/*
 * tests/db/oracle/dbs_upgrade_pg_test.cpp
 *    The instance upgrade of the second library on an instance with its shared state, over the
 *    test user's tables: ROADS (registration 1, row ids by the system, layer 1), PARCELS
 *    (registration 2, row ids from 500, a row-id sequence and a fragment of an earlier
 *    release), a registration of another owner's, one whose table is gone, and layer 2 whose
 *    sequence exists.
 *
 *    main path: a schema upgrade rebuilds the row-id sequences at the largest row id + 1
 *               raised to the minimum id, throws the old fragments away, makes the missing
 *               feature-id sequence, keeps the existing one, passes over the table that is
 *               gone and the other owner's, and logs each step
 *    refusals:  a live server connection of another session, or the instance lock held
 *               elsewhere, gives -49 and changes nothing; the caller's own server does not
 *               count; a global upgrade without the ten privileges gives -25, touching nothing
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "db/interface/shared.h"
#include "db/oracle/dbs_registry.h"
#include "db/oracle/dbs_upgrade.h"
#include "tests/db/oracle/ora_shared_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr const char* kService = "oraupgradetest";

struct CloseServer {
    void operator()(SM_SERVER* s) const noexcept { SM_server_close(s); }
};
using Server = std::unique_ptr<SM_SERVER, CloseServer>;

class Upgrade : public oratest::SharedStateTest {
  protected:
    Upgrade() : SharedStateTest("zylt_oupg") {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SharedStateTest::SetUp());
        user_ = value("SELECT lower(current_user)");
        owner_ = oratest::upper(user_);
        ASSERT_EQ(DBS_rowid_fragments_table_create(ctx(), nullptr), 0)
            << DB_instance_get_xerr(ctx()).err_msg1;
        const std::string u = user_;
        value("DROP SCHEMA IF EXISTS " + u + " CASCADE; CREATE SCHEMA " + u + ";"
              "CREATE TABLE " + u + ".roads (objectid integer, shape integer);"
              "INSERT INTO " + u + ".roads SELECT g, g FROM generate_series(1, 99) g;"
              "CREATE TABLE " + u + ".f1 (fid integer);"
              "INSERT INTO " + u + ".f1 SELECT g FROM generate_series(1, 40) g;"
              "CREATE TABLE " + u + ".parcels (objectid integer, shape integer);"
              "INSERT INTO " + u + ".parcels SELECT g, g FROM generate_series(1, 99) g;"
              "CREATE TABLE " + u + ".f2 (fid integer);"
              "CREATE SEQUENCE " + u + ".r2 START 3 INCREMENT 16;"
              "CREATE SEQUENCE " + u + ".i2 START 77 INCREMENT 10");
        value("INSERT INTO " + table("spatial_references") +
              " (srid, falsex, falsey, xyunits, falsez, zunits, falsem, munits, srtext) VALUES "
              "(1, 0, 0, 1000, 0, 1, 0, 1, 'UNKNOWN')");
        registration(1, "ROADS", owner_, 0x2 | 0x4, 1);
        registration(2, "PARCELS", owner_, 0x2 | 0x4, 500);
        registration(3, "THEIRS", "SOMEONE_ELSE", 0x2, 1);
        registration(4, "GONE", owner_, 0x2, 1);
        layer(1, "ROADS");
        layer(2, "PARCELS");
        ASSERT_EQ(db_rowid_fragment_put(ctx(), 2, 40, 16), 0);
        log_path_ = std::string(std::getenv("ZYLHOME")) + "/etc/upgrade.log";
        std::remove(log_path_.c_str());
    }
    void TearDown() override
    {
        value("DROP SCHEMA IF EXISTS " + user_ + " CASCADE");
        SharedStateTest::TearDown();
    }

    void registration(int32_t id, const std::string& name, const std::string& owner,
                      int32_t flags, int32_t minimum)
    {
        value("INSERT INTO " + table("table_registry") +
              " (registration_id, table_name, owner, rowid_column, object_flags, "
              "registration_date, minimum_id) VALUES (" + std::to_string(id) + ", '" + name +
              "', '" + owner + "', 'OBJECTID', " + std::to_string(flags) + ", 0, " +
              std::to_string(minimum) + ")");
    }
    void layer(int32_t id, const std::string& name)
    {
        value("INSERT INTO " + table("layers") +
              " (layer_id, owner, table_name, spatial_column, eflags, layer_mask, gsize1, "
              "gsize2, gsize3, minx, miny, maxx, maxy, cdate, layer_config, srid, "
              "base_layer_id) VALUES (" + std::to_string(id) + ", '" + owner_ + "', '" + name +
              "', 'SHAPE', " + std::to_string(VX_EFLAG_STORAGE_BINARY) +
              ", 0, 100, 0, 0, 0, 0, 1000, 1000, 0, 'DEFAULTS', 1, 0)");
    }
    /* "start increment" of each of the user's sequences, by name. */
    std::string sequences()
    {
        return value("SELECT string_agg(sequencename || ' ' || start_value || ' ' || "
                     "increment_by, ', ' ORDER BY sequencename) FROM pg_sequences WHERE "
                     "schemaname = '" + user_ + "'");
    }
    std::string log() { return oratest::read_text(log_path_); }
    Server open_server(DB_CONTEXT* on)
    {
        SM_SERVER* s = nullptr;
        EXPECT_EQ(SM_server_open(on, kService, "", 1, nullptr, &s), 0)
            << DB_instance_get_xerr(on).err_msg1;
        if (s != nullptr) { /* a server registers its connection once it runs */
            EXPECT_EQ(SM_pinfo_add(s, SM_shared_info(s, 28)), 0)
                << DB_instance_get_xerr(on).err_msg1;
        }
        return Server(s);
    }

    std::string user_, owner_, log_path_;
};

TEST_F(Upgrade, SchemaUpgradeRebuildsRowIdSequencesAndMakesMissingOnes)
{
    const Server own = open_server(ctx()); /* the caller's own connection is no other server */
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(SM_convert(ctx(), 0), 0) << DB_instance_get_xerr(ctx()).err_msg1 << "\n" << log();
    EXPECT_EQ(sequences(), "i1 41 10, i2 77 10, r1 100 16, r2 500 16")
        << "row ids above the largest, raised to the minimum; the existing layer sequence kept";
    EXPECT_EQ(value("SELECT count(*) FROM " + table("rowid_fragments")), "0")
        << "ranges of the old sequence are never handed out";
    const std::string text = log();
    for (const std::string& line : std::vector<std::string>{
             "Upgrade Type:   schema\n",
             "Successfully created layer cache for 10 layers (rounded up).\n",
             "Scan found " + owner_ + ".ROADS (1): / ZYL-maintained row ids / Layer \n",
             "Sequence " + user_ + ".r1 successfully created for table " + owner_ +
                 ".ROADS (1) with a starting id of 100.\n",
             "Deleting existing sequence " + user_ + ".r2 for table " + owner_ +
                 ".PARCELS (2).\n",
             "Sequence " + user_ + ".i1 successfully created for layer " + owner_ +
                 ".ROADS,SHAPE (1) with a starting id of 41.\n",
             "Sequence " + user_ + ".i2 for layer " + owner_ + ".PARCELS,SHAPE (2) already "
                                                              "exists.\n",
             "Not upgrading SOMEONE_ELSE.THEIRS (3), not owner and not performing global "
             "upgrade.\n",
             "Table " + owner_ + ".GONEnot found.\n",
             "\nUpgrade Finish: ",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
    EXPECT_EQ(text.find(user_ + ".r3"), std::string::npos) << "another owner's table untouched";
}

TEST_F(Upgrade, ALiveServerOrTheInstanceLockElsewhereRefusesTheUpgrade)
{
    const std::string before = sequences();
    {
        oratest::Context other = oratest::open_instance(admin_.c_str());
        const Server live = open_server(other.get());
        ASSERT_NE(live, nullptr);
        EXPECT_EQ(SM_convert(ctx(), 0), VX_LOCK_CONFLICT);
        EXPECT_NE(log().find("1 server connections are alive"), std::string::npos) << log();
    }
    oratest::PgConn holder = oratest::direct();
    oratest::exec(holder.get(), "BEGIN; LOCK TABLE " + table("version") + " IN EXCLUSIVE MODE");
    EXPECT_EQ(SM_convert(ctx(), 0), VX_LOCK_CONFLICT);
    oratest::exec(holder.get(), "ROLLBACK");
    EXPECT_EQ(SM_convert(ctx(), 1), VX_NO_PERMISSIONS) << "the test login is no superuser";
    EXPECT_NE(log().find("Check for special privileges failed with error -25.\n"),
              std::string::npos);
    EXPECT_EQ(sequences(), before);
    EXPECT_EQ(value("SELECT count(*) FROM " + table("rowid_fragments")), "1");
    EXPECT_EQ(SM_convert(ctx(), 0), 0) << "the instance idle again";
}

} // namespace
