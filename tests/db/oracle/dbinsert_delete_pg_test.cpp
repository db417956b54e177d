/*
 * tests/db/oracle/dbinsert_delete_pg_test.cpp
 *    Plain deletes of the second library on an installed instance: a layer's business table
 *    with its F<n> and S<n> made by the library and rows written by hand, deleted under where
 *    clauses and by id lists with the cascade trigger live, disabled (load-only) and absent;
 *    after each delete a checker query finds no feature or grid row without its row and no row
 *    without its feature. Also the addressing column of a registration, the statement's
 *    errors (nothing deleted, the transaction usable), hostile names, a multiversioned table
 *    whose features stay, and the caller's transaction left open. A layer's table with a
 *    raster column loses the deleted rows' rasters with them, and an update whose condition
 *    names the feature table finds the rasters it replaces.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/interface/dbinsert.h"
#include "db/interface/dbraster_io.h"
#include "db/interface/dbrastercolumn_io.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbregtable_io.h"
#include "db/interface/dbstream.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io_business.h"
#include "db/oracle/dbrascol_io.h"
#include "db/oracle/dbregistry_io.h"
#include "db/oracle/dbstream.h"
#include "support/db_owners.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// Runs the stream's two delete calls, by where clause and by id list, and compares what is left in
// the business, feature and grid tables with counts worked out from a fixed load. A test calls
// fill() to reset the three tables and set the trigger's state, deletes through the fixture's
// stream, ends the transaction on the context, then reads the counts. The stream works inside the
// context's transaction while left() looks from another session, so the moment of the commit is
// part of the result. A second fixture checks which column a registration yields for addressing
// rows.
constexpr int32_t kLayer = 30;
// The expected strings in the tests are literals derived from this count: 400 rows, less the 40
// whose number divides by ten, give 360 features and 720 grid rows. A change here means working
// out those literals again.
constexpr int32_t kRows = 400;

// With kLive the database can remove features itself when a row goes; with kDisabled and kNone it
// cannot, so the same counts then prove that the delete call took the features along.
enum class Trigger { kLive, kDisabled, kNone };

class OraDeletes : public oratest::LayerTablesTest {
  protected:
    OraDeletes() : LayerTablesTest("zyl_deletes") {}

    // The order matters: the business table and the layer's row in the registry exist before the
    // feature and grid tables are made for them, and the stream is opened last, on a context with
    // nothing pending.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LayerTablesTest::SetUp());
        business_table("parcels");
        layer_row(kLayer, "parcels", VX_EFLAG_STORAGE_BINARY | VX_EFLAG_AREA);
        ASSERT_EQ(DB_layer_create_tables(ctx(), kLayer, "PARCELS", 0, 0, 0, "DEFAULTS"), 0)
            << ctx()->error.err_msg1;
        // Until this commit other sessions cannot see the new feature and grid tables, and fill()
        // and the counting queries work on them by name.
        ASSERT_EQ(db_commit(ctx()), 0);
        ASSERT_EQ(open_stream("deletes", &stream_), 0);
    }
    // The stream is a member of this class, so without the reset it would outlive the base's
    // tear-down and be released only when the fixture object is destroyed.
    void TearDown() override
    {
        stream_.reset();
        LayerTablesTest::TearDown();
    }

    /* Rows 1..kRows: business row id = fid + 1000, shape = fid, two grid rows a feature; every
     * tenth business row has no shape. The trigger as asked. */
    void fill(Trigger trigger)
    {
        const std::string t = user_ + ".parcels";
        // The three tables are emptied in one statement, so a loop can call fill() again for each
        // case and start from the same state, whatever the previous delete left.
        q("TRUNCATE " + t + ", " + user_ + ".f30, " + user_ + ".s30");
        // Features go in first, then two grid rows derived from each feature, then the business
        // rows. On a second call the trigger of the previous one may still be in place, so a row
        // must find its feature already written. Row g = 7 becomes id 1007 with shape 7 and eminx
        // 7; g = 10 becomes id 1010 with a NULL shape and no feature.
        q("INSERT INTO " + user_ +
          ".f30 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len, points) SELECT g, "
          "1, 1, g, g, g + 1, g + 1, 0, 0, '\\x00' FROM generate_series(1, " +
          std::to_string(kRows) + ") g WHERE g % 10 <> 0; INSERT INTO " + user_ +
          ".s30 SELECT fid, k, 0, 0, 0, 0, 0 FROM " + user_ +
          ".f30, generate_series(1, 2) k; INSERT INTO " + t +
          " SELECT g + 1000, CASE WHEN g % 10 <> 0 THEN g END FROM generate_series(1, " +
          std::to_string(kRows) + ") g");
        // Dropping whatever trigger the last call left makes the three states independent of the
        // order in which the cases run; kNone is then finished and needs nothing from the library.
        q("DROP TRIGGER IF EXISTS spcol_del_cascade_30 ON " + t);
        if (trigger == Trigger::kNone)
            return;
        LAYER* layer = cached(kLayer);
        ASSERT_NE(layer, nullptr);
        ASSERT_EQ(DB_layer_create_user_trigger(ctx(), layer), 0) << ctx()->error.err_msg1;
        // A disabled trigger is first created like a live one and then switched off by prefix and
        // layer id, so it still exists on the table but does not fire.
        if (trigger == Trigger::kDisabled) {
            ASSERT_EQ(db_disable_user_trigger(ctx(), DB_LAYER_TRIGGER_PREFIX, kLayer), 0);
        }
        // Ends the context's transaction, so that the delete under test starts in a fresh one and
        // a later rollback cannot take the trigger with it.
        ASSERT_EQ(db_commit(ctx()), 0);
    }

    /* Features without a row, grid rows without a feature, rows without their feature. */
    std::string orphans()
    {
        // Joins three counts with blanks, so one string comparison covers all directions and a
        // failure shows which one broke. "0 0 0" means consistent; nine features that outlived
        // their rows would read "9 0 0". Rows with a NULL shape are left out of the third count,
        // since they never had a feature.
        return q("SELECT (SELECT count(*) FROM " + user_ +
                 ".f30 f WHERE NOT EXISTS (SELECT 1 FROM " + user_ +
                 ".parcels p WHERE p.shape = f.fid)) || ' ' || (SELECT count(*) FROM " + user_ +
                 ".s30 s WHERE NOT EXISTS (SELECT 1 FROM " + user_ +
                 ".f30 f WHERE f.fid = s.sp_fid)) || ' ' || (SELECT count(*) FROM " + user_ +
                 ".parcels p WHERE p.shape IS NOT NULL AND NOT EXISTS (SELECT 1 FROM " + user_ +
                 ".f30 f WHERE f.fid = p.shape))");
    }
    /* Rows left: business, features, grid rows. */
    std::string left() { return rows_left("parcels", kLayer); }
    REGISTRATION registration(int32_t flags, const char* rowid_column)
    {
        return user_registration(9, "PARCELS", flags, rowid_column);
    }
    // A two-part name in upper case, which spells out the owner; the tests that pass plain PARCELS
    // instead rely on the stream's user.
    std::string table() { return oratest::upper(user_) + ".PARCELS"; }
    DB_STREAM* stream() { return stream_.get(); }

    zyltest::Stream stream_;
};

const Trigger kTriggers[] = {Trigger::kLive, Trigger::kDisabled, Trigger::kNone};

/* The server's registration look-up of the raster test: parcels is a layer's table with
 * rasters, addressed by ID. */
int32_t find_raster_registration(void* owner, const char*, REGISTRATION* out)
{
    *out = REGISTRATION{};
    out->registration_id = 9;
    out->object_flags = DB_REG_RASTER | DB_REG_LAYER | DB_REG_SYSTEM_ROWID;
    std::snprintf(out->rowid_column, sizeof out->rowid_column, "ID");
    // The owner pointer is the context's server connection, which the raster test sets to the
    // owner's name as a C string.
    std::snprintf(out->owner, sizeof out->owner, "%s", static_cast<const char*>(owner));
    std::snprintf(out->table_name, sizeof out->table_name, "PARCELS");
    return 0;
}


TEST_F(OraDeletes, AWhereClauseTakesTheRowsWithTheirFeaturesAndGridRows)
{
    /* 400 rows, 360 features, 720 grid rows */
    const struct Case {
        const char* where;
        int result;
        const char* left;
    } cases[] = {
        {"id <= 1010", 0, "390 351 702"},
        {"WHERE id = 1005", 0, "399 359 718"},
        {"  where shape > 200 or shape is null", 0, "180 180 360"},
        {"id > 99999", VX_NO_ROWS_DELETED, "400 360 720"},
        {"", 0, "0 0 0"},
        {nullptr, 0, "0 0 0"},
    };
    for (Trigger trigger : kTriggers)
        for (const Case& c : cases) {
            // The null clause needs its own label, because building a std::string from a null
            // pointer is undefined.
            const std::string what = std::string(c.where != nullptr ? c.where : "(null)") +
                                     " trigger " + std::to_string(static_cast<int>(trigger));
            // fill() uses ASSERT macros, which only return from fill() itself; the wrapper is what
            // stops the test when the load fails.
            ASSERT_NO_FATAL_FAILURE(fill(trigger));
            EXPECT_EQ(DB_stream_delete_where(stream(), table().c_str(), c.where), c.result)
                << what << ": " << stream()->error.err_msg1;
            // The commit is asserted after the case that deletes nothing too: VX_NO_ROWS_DELETED
            // is an answer, not a failure that spoils the transaction.
            ASSERT_EQ(db_commit(ctx()), 0);
            EXPECT_EQ(left(), c.left) << what;
            EXPECT_EQ(orphans(), "0 0 0") << what;
        }
}

TEST_F(OraDeletes, IdListsGoIn150IdStatementsAndCountAnyBatchThatDeleted)
{
    // Ids 1001 to 1150 fill the first statement and 5001 to 5150 the second, so a result taken
    // from the last statement alone would wrongly report that nothing was deleted.
    std::vector<int32_t> first_exist; /* 150 row ids that exist, then 150 that do not */
    for (int32_t i = 1; i <= 150; ++i)
        first_exist.push_back(1000 + i);
    for (int32_t i = 1; i <= 150; ++i)
        first_exist.push_back(5000 + i);
    std::vector<int32_t> none(first_exist.begin() + 150, first_exist.end());
    std::vector<int32_t> last_exists(none);
    // The mirror case: the first 150 ids match nothing and the one in the second statement does,
    // so the call must go on after an empty batch. Row 1400 has no shape, hence one row fewer but
    // the same 360 features.
    last_exists.push_back(1400); /* the 151st id, in a second statement */
    std::vector<int32_t> fids;   /* without a row-id column the ids are feature ids */
    for (int32_t fid = 1; fid <= 160; ++fid)
        fids.push_back(fid);
    // The ids member is a reference, so the vectors above have to outlive this array. For the
    // feature ids, 1 to 160 contain 16 multiples of ten that no row carries: 144 rows go, leaving
    // 256 rows, 216 features and 432 grid rows.
    const struct Case {
        const char* what;
        int32_t flags;
        const char* rowid_column;
        const std::vector<int32_t>& ids;
        int result;
        const char* left;
    } cases[] = {
        {"first 150 exist", DB_REG_SYSTEM_ROWID | DB_REG_LAYER, "ID", first_exist, 0,
         "250 225 450"},
        {"none exists", DB_REG_SYSTEM_ROWID | DB_REG_LAYER, "ID", none, VX_NO_ROWS_DELETED,
         "400 360 720"},
        {"only the 151st exists", DB_REG_SYSTEM_ROWID | DB_REG_LAYER, "ID", last_exists, 0,
         "399 360 720"},
        {"feature ids", DB_REG_LAYER, "", fids, 0, "256 216 432"},
    };
    for (Trigger trigger : {Trigger::kLive, Trigger::kNone})
        for (const Case& c : cases) {
            ASSERT_NO_FATAL_FAILURE(fill(trigger));
            const REGISTRATION reg = registration(c.flags, c.rowid_column);
            EXPECT_EQ(DB_stream_delete_by_ids(stream(), &reg, c.ids.data(),
                                              static_cast<int32_t>(c.ids.size())),
                      c.result)
                << c.what << ": " << stream()->error.err_msg1;
            ASSERT_EQ(db_commit(ctx()), 0);
            EXPECT_EQ(left(), c.left) << c.what;
            EXPECT_EQ(orphans(), "0 0 0") << c.what;
        }
    ASSERT_NO_FATAL_FAILURE(fill(Trigger::kLive));
    const REGISTRATION reg = registration(DB_REG_SYSTEM_ROWID, "ID");
    // An empty list is a success, and its pointer may be null; only a list with ids that match no
    // row gives VX_NO_ROWS_DELETED.
    EXPECT_EQ(DB_stream_delete_by_ids(stream(), &reg, nullptr, 0), 0);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(left(), "400 360 720");
}

TEST_F(OraDeletes, FailedStatementsDeleteNothingAndLeaveTheTransactionUsable)
{
    ASSERT_NO_FATAL_FAILURE(fill(Trigger::kLive));
    // notes is the bystander that the hostile conditions try to delete from; its one row must
    // survive each of them.
    q("CREATE TABLE " + user_ + ".notes (id integer, shape integer); INSERT INTO " + user_ +
      ".notes VALUES (1, 1)");
    const struct Case {
        const char* table;
        const char* where;
        int result;
    } cases[] = {
        {"PARCELS", "no_such_column = 1", VX_COLUMN_NOT_FOUND},
        {"PARCELS", "id = = 1", VX_INVALID_SQL},
        {"NO_SUCH_TABLE", "id = 1", VX_TABLE_NOT_FOUND},
        {"PARCELS; DROP TABLE PARCELS", "id = 1", VX_INVALID_IDENTIFIER},
        {"PARCELS\" x", "", VX_INVALID_IDENTIFIER},
        /* a condition that would close its parentheses and add a statement of its own */
        {"PARCELS", "1 = 1) RETURNING shape), x AS (DELETE FROM notes RETURNING 1",
         VX_INVALID_SQL},
        {"PARCELS", "id = 1001; DELETE FROM notes", VX_INVALID_SQL},
        {"PARCELS", "id = 1001 /* ) */ )", VX_INVALID_SQL},
        {"PARCELS", "'unended", VX_INVALID_SQL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DB_stream_delete_where(stream(), c.table, c.where), c.result) << c.table;
        // A refused table name is checked by its return code alone; for the other errors the
        // stream must also carry the code and a message.
        if (c.result != VX_INVALID_IDENTIFIER) {
            EXPECT_EQ(stream()->error.zyl_error, c.result) << c.table;
            EXPECT_NE(std::string(stream()->error.err_msg1), "") << c.table;
        }
        // Each failure is followed by a commit that must succeed, and by counts over all rows: one
        // failed statement must neither delete anything nor block the ones after it.
        ASSERT_EQ(db_commit(ctx()), 0);
        EXPECT_EQ(left(), "400 360 720") << c.table << " " << c.where;
        EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".notes"), "1") << c.where;
    }
    /* one that fits the rest of the statement exactly: refused all the same */
    const std::string breakout =
        "id = 1001) RETURNING shape AS v), x AS (DELETE FROM " + user_ + ".notes WHERE (id = 1";
    EXPECT_EQ(DB_stream_delete_where(stream(), "PARCELS", breakout.c_str()), VX_INVALID_SQL);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".notes"), "1");
    EXPECT_EQ(left(), "400 360 720");
    /* parentheses, quotes and comments of a sound condition pass */
    EXPECT_EQ(DB_stream_delete_where(stream(), "PARCELS",
                                     "id IN (1001, (1002)) AND ')' <> E'\\')' AND \"id\" > 0 "
                                     "AND $q$)$q$ <> '' -- )"),
              0)
        << stream()->error.err_msg1;
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(left(), "398 358 716");
    /* a one-part name is the stream's user's table; the transaction took the failures */
    EXPECT_EQ(DB_stream_delete_where(stream(), "PARCELS", "id = 1003"), 0)
        << stream()->error.err_msg1;
    // The success must also clear the error code that the refused statements left on the stream.
    EXPECT_EQ(stream()->error.zyl_error, 0);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(left(), "397 357 714");

    // The row-id column is an identifier that ends up in the statement, so it is checked like a
    // table name; accepted as text, this one would make the condition true for every row.
    REGISTRATION hostile = registration(DB_REG_SYSTEM_ROWID, "ID) OR (1 = 1");
    const int32_t id = 1004;
    EXPECT_EQ(DB_stream_delete_by_ids(stream(), &hostile, &id, 1), VX_INVALID_IDENTIFIER);
    // With neither a row-id flag nor the layer flag there is no column to compare the id with, and
    // the call must say so rather than pick one.
    REGISTRATION no_column = registration(0, "");
    EXPECT_EQ(DB_stream_delete_by_ids(stream(), &no_column, &id, 1),
              VX_NO_ROW_ID_OR_SPATIAL_COLUMN);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(left(), "397 357 714");
}

TEST_F(OraDeletes, TheDeleteIsTheCallersTransaction)
{
    ASSERT_NO_FATAL_FAILURE(fill(Trigger::kLive));
    // The first 100 rows hold 90 features. A call that committed by itself would already show 300
    // 270 540 to the other session here, and the rollback below could not bring the rows back.
    ASSERT_EQ(DB_stream_delete_where(stream(), table().c_str(), "id <= 1100"), 0);
    /* uncommitted: another session still sees every row */
    EXPECT_EQ(left(), "400 360 720");
    ASSERT_EQ(db_rollback(ctx()), 0);
    EXPECT_EQ(left(), "400 360 720");
    ASSERT_EQ(DB_stream_delete_where(stream(), table().c_str(), "id <= 1100"), 0);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(left(), "300 270 540");
}

TEST_F(OraDeletes, AMultiversionedTableKeepsTheFeaturesItsAddsTableMayHold)
{
    // Without a trigger nothing but the delete call itself could remove features, so the unchanged
    // feature count shows the library's own choice.
    ASSERT_NO_FATAL_FAILURE(fill(Trigger::kNone));
    // The multiversion flag reaches the delete through this registry row, as the call takes only a
    // table name and a condition.
    q("INSERT INTO " + std::string(admin_) +
      ".table_registry (registration_id, table_name, owner, object_flags, registration_date) "
      "VALUES (9, 'PARCELS', '" +
      oratest::upper(user_) + "', " + std::to_string(DB_REG_LAYER | DB_REG_MULTIVERSION) + ", 0)");
    EXPECT_EQ(DB_stream_delete_where(stream(), table().c_str(), "id <= 1010"), 0)
        << stream()->error.err_msg1;
    ASSERT_EQ(db_commit(ctx()), 0);
    // Ten rows are gone but all 360 features and 720 grid rows stay. orphans() is not asked here,
    // since it would count the nine features kept on purpose.
    EXPECT_EQ(left(), "390 360 720");
}

TEST_F(OraDeletes, APlainTableLosesItsRowsOnly)
{
    q("CREATE TABLE " + user_ + ".notes (id integer); INSERT INTO " + user_ +
      ".notes SELECT generate_series(1, 20)");
    ASSERT_NO_FATAL_FAILURE(fill(Trigger::kNone));
    const std::string notes = oratest::upper(user_) + ".NOTES";
    // The first call takes 15 of the 20 rows. The second runs in the same transaction, sees that
    // delete although it is uncommitted, and so finds nothing.
    EXPECT_EQ(DB_stream_delete_where(stream(), notes.c_str(), "id > 5"), 0);
    EXPECT_EQ(DB_stream_delete_where(stream(), notes.c_str(), "id > 5"), VX_NO_ROWS_DELETED);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".notes"), "5");
    EXPECT_EQ(left(), "400 360 720");
}

class OraRowQueryColumn : public oratest::LayerTablesTest {
  protected:
    OraRowQueryColumn() : LayerTablesTest("zyl_rowquery") {}
};

TEST_F(OraRowQueryColumn, TheColumnThatAddressesRows)
{
    q("CREATE TABLE " + user_ +
      ".parcels (id integer, code varchar(10), big numeric(38), "
      "small smallint, shape integer)");
    layer_row(31, "parcels", VX_EFLAG_STORAGE_BINARY | VX_EFLAG_AREA);
    q("CREATE TABLE " + user_ + ".plain (code varchar(10))");
    const std::string owner = oratest::upper(user_);
    // The row-id column wins if its type is numeric, be it integer, smallint or numeric(38).
    // Otherwise a registration with the layer flag falls back on the spatial column, and one
    // without it has nothing left. PLAIN with the layer flag has no layer registered, which is a
    // different error.
    const struct Case {
        const char* table;
        int32_t flags;
        const char* rowid_column;
        int result;
        const char* column;
    } cases[] = {
        {"PARCELS", DB_REG_SYSTEM_ROWID | DB_REG_LAYER, "ID", 0, "ID"},
        {"PARCELS", DB_REG_USER_ROWID | DB_REG_LAYER, "SMALL", 0, "SMALL"},
        {"PARCELS", DB_REG_USER_ROWID, "BIG", 0, "BIG"},
        /* a text column cannot address a row: the layer's spatial column does */
        {"PARCELS", DB_REG_USER_ROWID | DB_REG_LAYER, "CODE", 0, "SHAPE"},
        {"PARCELS", DB_REG_LAYER, "", 0, "SHAPE"},
        {"PLAIN", DB_REG_USER_ROWID, "CODE", VX_NO_ROW_ID_OR_SPATIAL_COLUMN, ""},
        {"PLAIN", 0, "", VX_NO_ROW_ID_OR_SPATIAL_COLUMN, ""},
        {"PLAIN", DB_REG_LAYER, "", VX_LAYER_NOT_FOUND, ""},
        {"PLAIN", DB_REG_SYSTEM_ROWID, "CODE; DROP TABLE X", VX_INVALID_IDENTIFIER, ""},
        {"PLAIN\"; --", DB_REG_SYSTEM_ROWID, "CODE", VX_INVALID_IDENTIFIER, ""},
    };
    for (const Case& c : cases) {
        REGISTRATION reg{};
        reg.registration_id = 4;
        reg.object_flags = c.flags;
        std::snprintf(reg.owner, sizeof reg.owner, "%s", owner.c_str());
        std::snprintf(reg.table_name, sizeof reg.table_name, "%s", c.table);
        std::snprintf(reg.rowid_column, sizeof reg.rowid_column, "%s", c.rowid_column);
        // Filled beforehand, so that a call returning 0 without writing a column name fails the
        // comparison below.
        char column[32] = "stale";
        EXPECT_EQ(DB_registered_table_get_row_query_column(ctx(), &reg, column), c.result)
            << c.table << " " << c.rowid_column;
        if (c.result == 0) {
            EXPECT_STREQ(column, c.column) << c.table << " " << c.rowid_column;
        }
    }
}

/* A layer's table with a raster column: a delete by where clause or by ids takes its rows'
 * features and their rasters in one go, and leaves the other rows' rasters. */
TEST_F(OraDeletes, ALayerTableWithRastersLosesTheDeletedRowsRasters)
{
    // No cascade trigger here: the features and the rasters have to be removed by the delete call
    // alone.
    ASSERT_NO_FATAL_FAILURE(fill(Trigger::kNone));
    const std::string owner = oratest::upper(user_);
    VX_RASCOLINFO c{};
    c.rastercolumn_id = 6;
    std::snprintf(c.owner, sizeof c.owner, "%s", owner.c_str());
    std::snprintf(c.table_name, sizeof c.table_name, "PARCELS");
    std::snprintf(c.raster_column, sizeof c.raster_column, "RASTER");
    c.minimum_id = 1;
    c.base_rastercolumn_id = 6;
    // The raster column goes through four steps in order: the table is verified, the definition
    // stored, the raster tables made and the column added to the business table. The loop after it
    // can then store rasters for column 6.
    ASSERT_EQ(DB_rastercolumn_verify_table(ctx(), &c), 0) << ctx()->error.err_msg1;
    ASSERT_EQ(DB_sp_rastercolumn_def_insert(ctx(), &c), 0) << ctx()->error.err_msg2;
    ASSERT_EQ(DB_rastercolumn_create_tables(ctx(), 6, "PARCELS"), 0) << ctx()->error.err_msg1;
    ASSERT_EQ(DB_rastercolumn_alter_user_table(ctx(), &c, nullptr), 0) << ctx()->error.err_msg1;
    for (int32_t id : {1, 2, 3}) {
        VX_RASTERINFO r{};
        r.raster_id = id;
        r.rastercolumn_id = 6;
        ASSERT_EQ(DB_raster_def_insert(ctx(), &r), 0) << ctx()->error.err_msg1;
    }
    ASSERT_EQ(db_commit(ctx()), 0);
    // Rows 1001, 1002 and 1003 get rasters 1, 2 and 3. The other rows keep a NULL raster, so they
    // show that a row without one is deleted just the same.
    q("UPDATE " + user_ + ".parcels SET raster = id - 1000 WHERE id IN (1001, 1002, 1003)");
    // The where-clause delete gets only a table name, so it learns through this callback that the
    // table has rasters and is addressed by ID.
    ctx()->callbacks.registration_find_by_name = find_raster_registration;
    ctx()->callbacks.server_connection = const_cast<char*>(owner.c_str());
    const auto rasters_left = [&] {
        return q("SELECT coalesce(string_agg(raster_id::text, ',' ORDER BY raster_id), '') FROM " +
                 user_ + ".zyl_ras_6");
    };

    /* the rasters a where-clause update of the raster column replaces, the feature table
     * named through the spatial column */
    char raster[] = "RASTER";
    char* columns[] = {raster};
    // fill() gave each feature an eminx equal to its fid, so the condition selects shapes 2 to 8.
    // Of their rows only 1002 and 1003 have a raster, hence {2, 3}.
    ASSERT_EQ(DB_stream_init_update_table(stream(), "PARCELS", 1, columns,
                                          strdup("SHAPE.eminx >= 2 AND SHAPE.eminx < 9")),
              0)
        << stream()->error.err_msg1;
    int32_t* found = nullptr;
    int32_t count = 0;
    ASSERT_EQ(DB_stream_query_raster_ids(stream(), &found, &count), 0) << stream()->error.err_msg1;
    // The ids come in an array that the caller frees, so they are copied first; sorting makes the
    // comparison independent of the order in which the query returned them.
    std::vector<int32_t> replaced(found, found + count);
    std::free(found);
    std::sort(replaced.begin(), replaced.end());
    EXPECT_EQ(replaced, (std::vector<int32_t>{2, 3}));

    ASSERT_EQ(DB_stream_delete_where(stream(), table().c_str(), "id <= 1001"), 0)
        << stream()->error.err_msg1;
    EXPECT_EQ(rasters_left(), "2,3");
    EXPECT_EQ(left(), "399 359 718");
    REGISTRATION reg{};
    // A delete by ids takes the registration as an argument, so the test fills one with the same
    // function the callback uses.
    find_raster_registration(const_cast<char*>(owner.c_str()), "PARCELS", &reg);
    // Row 1002 has feature 2 and raster 2, row 1010 has neither: two rows, one feature, two grid
    // rows and one raster go, and raster 3 stays.
    const int32_t ids[] = {1002, 1010};
    ASSERT_EQ(DB_stream_delete_by_ids(stream(), &reg, ids, 2), 0) << stream()->error.err_msg1;
    EXPECT_EQ(rasters_left(), "3");
    EXPECT_EQ(left(), "397 358 716");
    EXPECT_EQ(orphans(), "0 0 0");
    ASSERT_EQ(db_commit(ctx()), 0);
    q("DROP TABLE IF EXISTS " + user_ + ".zyl_ras_6, " + user_ + ".zyl_bnd_6, " + user_ +
      ".zyl_aux_6, " + user_ + ".zyl_blk_6");
}

} // namespace
