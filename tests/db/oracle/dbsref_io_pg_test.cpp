/*
 * tests/db/oracle/dbsref_io_pg_test.cpp
 *    Spatial references of the second library, on an instance installed in admin schema
 *    zyl_sref as the setup program installs it.
 *
 *    creates:  the shared steps (srids from 1, -254 with the stored srid for an equal
 *              reference, "UNKNOWN" as no text); what a created row holds and reads back as
 *    texts:    the shared lengths around the stored limit; a refused one stores nothing
 *    use:      the shared catalogue rows that make a srid unchangeable (-256, nothing changes);
 *              an unknown srid -255; the layer count of a srid
 *    reads:    250 rows in srid order through three batches; an empty list
 *    lock:     another connection holding the package's lock: -49 and nothing written, while
 *              an equal reference is still found; the package's own refusals under SQL
 *    srids:    the sequence of the layer path after rows of the other path and rows stored by
 *              hand never hands out a stored srid
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbsref_io.h"
#include "geom/qmgeom.h"
#include "tests/db/common/sref_cases.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"

namespace {

using srefcases::Sref;

// The same name fills the suite's template argument, the qualified table names, the package prefix
// and the hashtext key of the lock. It is an array with a name of its own because a string literal
// cannot be a template argument.
constexpr char kAdmin[] = "zyl_sref";

// Works over two connections: ctx_ is the library's instance, while look_ runs plain SQL beside
// it. A count taken through look_ sees just what the library has committed, so the row checks
// below also test that a call committed its work or left nothing behind.
class OraSref : public oratest::InstalledInstanceSuite<kAdmin> {
  protected:
    // Cleaning on entry means that a test which stopped early at an ASSERT leaves no rows to the
    // next one. The tables that can name a srid are emptied before the references themselves.
    void SetUp() override
    {
        sql("DELETE FROM " + table("layers") + "; DELETE FROM " + table("geometry_columns") +
            "; DELETE FROM " + table("raster_columns") + "; DELETE FROM " +
            table("spatial_references"));
        ctx_ = oratest::open_instance(kAdmin);
        // After a fatal failure in SetUp googletest skips the test body, so the tests use ctx_
        // without checking it.
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override { ctx_.reset(); }

    static std::string table(const char* name) { return std::string(kAdmin) + "." + name; }
    // The answer comes back as text: rows() parses a count from it, and a boolean reads as "t".
    std::string sql(const std::string& text) { return oratest::exec(look_.get(), text); }
    // The condition is pasted in as raw SQL; the default "true" counts the whole table.
    int rows(const std::string& where = "true")
    {
        return std::stoi(
            sql("SELECT count(*) FROM " + table("spatial_references") + " WHERE " + where));
    }
    // Stores one catalogue row that refers to srid, or none for kNothing. The ids are constants
    // (layer 7, raster column 8), so a test that loops over users empties the three tables before
    // each round.
    void name_by(srefcases::User user, int32_t srid)
    {
        const std::string id = std::to_string(srid);
        switch (user) {
        case srefcases::User::kNothing:
            return;
        case srefcases::User::kLayer:
            sql("INSERT INTO " + table("layers") +
                " (layer_id, owner, table_name, spatial_column, eflags, layer_mask, gsize1, "
                "gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid, base_layer_id) VALUES (7, "
                "'ZYLTEST', 'T', 'SHAPE', 16777216, 0, 1, 0, 0, 0, 0, 1, 1, 0, " +
                id + ", 0)");
            return;
        case srefcases::User::kGeometryColumn:
            sql("INSERT INTO " + table("geometry_columns") +
                " (f_table_schema, f_table_name, f_geometry_column, g_table_schema, "
                "g_table_name, srid) VALUES ('ZYLTEST', 'G', 'SHAPE', 'ZYLTEST', 'F7', " +
                id + ")");
            return;
        case srefcases::User::kRasterColumn:
            sql("INSERT INTO " + table("raster_columns") +
                " (rastercolumn_id, owner, table_name, raster_column, cdate, "
                "base_rastercolumn_id, rastercolumn_mask, srid) VALUES (8, 'ZYLTEST', 'R', "
                "'IMAGE', 0, 0, 0, " +
                id + ")");
            return;
        }
    }

    // A default member initialiser runs while googletest constructs the fixture, which is before
    // SetUp, so SetUp can already use sql().
    oratest::PgConn look_ = oratest::direct();
    oratest::Context ctx_;
};

// The steps build on one another: what a step returns depends on the rows the earlier ones stored,
// so their order in the shared table matters.
TEST_F(OraSref, CreateStepsTakeTheNextSridAndReuseAnEqualReference)
{
    for (const auto& step : srefcases::kCreateSteps) {
        Sref s(step.falsex, step.text, step.xyunits);
        std::strcpy(s.r.description, "words");
        EXPECT_EQ(DB_spatial_ref_create(ctx_.get(), &s.r), step.result)
            << step.what << ": " << ctx_->error.err_msg1 << " " << ctx_->error.err_msg2;
        // Compared after refusals too, because a create that meets an equal reference still
        // reports a srid, the stored one.
        EXPECT_EQ(s.r.srid, step.srid) << step.what;
    }
    EXPECT_EQ(rows(), srefcases::kRowsAfterCreateSteps);
    EXPECT_EQ(rows("srid = 2 AND srtext = 'UNKNOWN'"), 1);
}

TEST_F(OraSref, ACreatedRowReadsBackWithItsNamesAndRounding)
{
    // The z pair (-5, 10) and the m pair (3, 100) set below have no value in common, so columns
    // exchanged on the way in or out would fail the comparisons.
    Sref a(10, "EPSG:4326");
    std::strcpy(a.r.description, "first");
    std::strcpy(a.r.auth_name, "EPSG");
    a.r.auth_srid = 4326;
    a.r.coordref->falsez = -5;
    a.r.coordref->zunits = 10;
    a.r.coordref->falsem = 3;
    a.r.coordref->munits = 100;
    ASSERT_EQ(DB_spatial_ref_create(ctx_.get(), &a.r), 0) << ctx_->error.err_msg2;
    // The new srid is written into the nested coordinate reference as well as the outer record.
    EXPECT_EQ(a.r.coordref->srid, 1);
    Sref b(20);
    ASSERT_EQ(DB_spatial_ref_create(ctx_.get(), &b.r), 0);
    // Row 2 was created with both names empty. They are stored as NULL, and the second read below
    // must turn them back into empty strings, not null pointers.
    EXPECT_EQ(sql("SELECT description IS NULL AND auth_name IS NULL FROM " +
                  table("spatial_references") + " WHERE srid = 2"),
              "t");

    Sref read;
    ASSERT_EQ(DB_spatial_ref_get_info(ctx_.get(), 1, &read.r), 0);
    // Four bytes are compared, so the terminating zero of the tag counts too.
    EXPECT_EQ(std::memcmp(read.r.tag, "SrF", 4), 0);
    EXPECT_EQ(read.r.srid, 1);
    EXPECT_STREQ(read.r.description, "first");
    EXPECT_STREQ(read.r.auth_name, "EPSG");
    EXPECT_EQ(read.r.auth_srid, 4326);
    // This pointer holds until the second read into the same record, which replaces the reference.
    const COORDREF* cr = read.r.coordref;
    EXPECT_EQ(cr->srid, 1);
    EXPECT_EQ(cr->falsex, 10);
    EXPECT_EQ(cr->xyunits, 1000);
    EXPECT_EQ(cr->falsez, -5);
    EXPECT_EQ(cr->zunits, 10);
    EXPECT_EQ(cr->falsem, 3);
    EXPECT_EQ(cr->munits, 100);
    // The roundings are expected to follow from the scales, so they are computed here with the
    // geometry functions: munits 100 gives mcround and from it mhalfsu, xyunits 1000 gives
    // xycround.
    double round = 0, half = 0;
    QmsCalcCRound(100, &round);
    QmsCalcHalfSU(round, &half);
    EXPECT_EQ(cr->mcround, round);
    EXPECT_EQ(cr->mhalfsu, half);
    QmsCalcCRound(1000, &round);
    EXPECT_EQ(cr->xycround, round);
    ASSERT_NE(cr->description, nullptr);
    EXPECT_STREQ(cr->description, "EPSG:4326");

    /* the record's reference is replaced: the one read before is freed, not leaked */
    ASSERT_EQ(DB_spatial_ref_get_info(ctx_.get(), 2, &read.r), 0);
    // The record still held row 1, so a field that the second read failed to set would show its
    // old value, such as 4326 in auth_srid.
    EXPECT_EQ(read.r.coordref->description, nullptr);
    EXPECT_STREQ(read.r.description, "");
    EXPECT_STREQ(read.r.auth_name, "");
    EXPECT_EQ(read.r.auth_srid, 0);
}

TEST_F(OraSref, TextsUpToTheLimitComeBackWholeAndLongerOnesStoreNothing)
{
    for (const auto& c : srefcases::kTextCases) {
        // The letter follows from the length: 1024 % 26 is 10, which gives 'k', and 1025 gives
        // 'l'. The length is also used as falsex, so two cases of different length cannot match as
        // equal references.
        const std::string text(c.length, static_cast<char>('a' + c.length % 26));
        Sref s(static_cast<double>(c.length), text);
        const int before = rows();
        ASSERT_EQ(DB_spatial_ref_create(ctx_.get(), &s.r), c.result) << c.length;
        if (c.result != 0) {
            EXPECT_EQ(s.r.srid, 0);
            EXPECT_EQ(rows(), before);
            // Srid 1 is the first one create hands out on an empty table. Alter has to refuse the
            // text with the same code as create.
            s.r.srid = 1;
            EXPECT_EQ(DB_spatial_ref_alter(ctx_.get(), &s.r), c.result);
            // AND binds tighter than OR: this counts rows longer than 1024 characters, plus rows
            // with this text's first letter and its full length. Neither kind may exist.
            EXPECT_EQ(rows("length(srtext) > 1024 OR srtext LIKE '" + std::string(1, text[0]) +
                           "%' AND length(srtext) = " + std::to_string(c.length)),
                      0);
            continue;
        }
        Sref read;
        ASSERT_EQ(DB_spatial_ref_get_info(ctx_.get(), s.r.srid, &read.r), 0);
        ASSERT_NE(read.r.coordref->description, nullptr);
        EXPECT_EQ(std::string(read.r.coordref->description), text) << c.length;
    }
}

TEST_F(OraSref, ANamedSridIsNeitherAlteredNorDeleted)
{
    for (const auto& c : srefcases::kUseCases) {
        SCOPED_TRACE(c.what);
        sql("DELETE FROM " + table("layers") + "; DELETE FROM " + table("geometry_columns") +
            "; DELETE FROM " + table("raster_columns"));
        // A refused delete leaves its row for the next round. The rows kept so far hold falsex 1
        // to n, so n + 1 makes a reference that equals none of them and the create succeeds.
        Sref s(static_cast<double>(rows() + 1));
        ASSERT_EQ(DB_spatial_ref_create(ctx_.get(), &s.r), 0) << ctx_->error.err_msg2;
        name_by(c.user, s.r.srid);
        int32_t layers = -1;
        ASSERT_EQ(db_count_layers_with_srid(ctx_.get(), s.r.srid, &layers), 0);
        // The count covers rows of the layers table alone; a geometry or raster column that names
        // the srid gives 0. Starting from -1 shows that the call wrote the result.
        EXPECT_EQ(layers, c.user == srefcases::User::kLayer ? 1 : 0);
        s.r.coordref->falsey = 99;
        std::strcpy(s.r.description, "moved");
        EXPECT_EQ(DB_spatial_ref_alter(ctx_.get(), &s.r), c.alter);
        const std::string row = "srid = " + std::to_string(s.r.srid);
        // Both changed fields must be there after an accepted alter; after a refused one the row
        // must not match.
        EXPECT_EQ(rows(row + " AND falsey = 99 AND description = 'moved'"), c.alter == 0 ? 1 : 0);
        EXPECT_EQ(DB_spatial_ref_delete(ctx_.get(), s.r.srid), c.remove);
        EXPECT_EQ(rows(row), c.remove == 0 ? 0 : 1);
    }
}

TEST_F(OraSref, AnUnknownSridIsNotFound)
{
    Sref s(1);
    s.r.srid = 999;
    EXPECT_EQ(DB_spatial_ref_alter(ctx_.get(), &s.r), VX_SPATIALREF_NOT_FOUND);
    EXPECT_EQ(DB_spatial_ref_delete(ctx_.get(), 999), VX_SPATIALREF_NOT_FOUND);
    Sref none;
    EXPECT_EQ(DB_spatial_ref_get_info(ctx_.get(), 999, &none.r), VX_SPATIALREF_NOT_FOUND);
    // The table is empty, so srid 1 is unknown as well; the null record is reported ahead of that.
    EXPECT_EQ(DB_spatial_ref_get_info(ctx_.get(), 1, nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(DB_spatial_ref_create(ctx_.get(), nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(rows(), 0);
}

TEST_F(OraSref, TheListHoldsEveryRowInSridOrderAcrossBatches)
{
    // Deliberately wrong starting values: an empty table has to overwrite them with null and 0.
    // The pointer is not dereferenced.
    VX_SPATIALREF* list = reinterpret_cast<VX_SPATIALREF*>(1);
    int32_t count = 7;
    ASSERT_EQ(DB_spatial_ref_get_info_list(ctx_.get(), &list, &count), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(DB_spatial_ref_get_info_list(ctx_.get(), nullptr, &count), VX_INVALID_POINTER);

    // Rows go in against srid order: g = 1 gets srid 250 and g = 250 gets srid 1, so a read
    // without sorting would fail. Even g stores a text such as T250, odd g the word UNKNOWN.
    sql("INSERT INTO " + table("spatial_references") +
        " (srid, falsex, falsey, xyunits, falsez, zunits, falsem, munits, srtext) SELECT 251 - "
        "g, g, 0, 1000, 0, 1, 0, 1, CASE WHEN g % 2 = 0 THEN 'T' || g ELSE 'UNKNOWN' END FROM "
        "generate_series(1, 250) g");
    ASSERT_EQ(DB_spatial_ref_get_info_list(ctx_.get(), &list, &count), 0);
    ASSERT_EQ(count, 250);
    for (int32_t i = 0; i < count; ++i) {
        // Undoes srid = 251 - g: index 0 is srid 1 with falsex 250 and text T250, index 1 is srid
        // 2 with falsex 249 and no text.
        const int32_t g = 250 - i;
        EXPECT_EQ(list[i].srid, i + 1);
        EXPECT_EQ(list[i].coordref->falsex, g);
        if (g % 2 == 0) {
            ASSERT_NE(list[i].coordref->description, nullptr);
            EXPECT_EQ(std::string(list[i].coordref->description),
                      std::string("T").append(std::to_string(g)));
        } else {
            EXPECT_EQ(list[i].coordref->description, nullptr);
        }
    }
    DB_spatial_ref_free_info_list(list, count);
    // A null list must be accepted even with a count that is not zero.
    DB_spatial_ref_free_info_list(nullptr, 3);
}

TEST_F(OraSref, AHeldLockRefusesChangesAndWritesNothing)
{
    Sref kept(1, "EPSG:4326");
    ASSERT_EQ(DB_spatial_ref_create(ctx_.get(), &kept.r), 0);
    oratest::PgConn other = oratest::direct();
    // The advisory lock below lasts as long as its transaction. Without BEGIN it would end with
    // its own statement and block nothing.
    oratest::exec(other.get(), "BEGIN");
    oratest::exec(other.get(),
                  std::string("SELECT pg_advisory_xact_lock(90108, hashtext('") + kAdmin + "'))");

    Sref fresh(2);
    EXPECT_EQ(DB_spatial_ref_create(ctx_.get(), &fresh.r), VX_LOCK_CONFLICT);
    EXPECT_EQ(fresh.r.srid, 0);
    // Same values as the stored row: the search for an equal reference gives its answer although
    // the lock is held elsewhere.
    Sref equal(1, "EPSG:4326");
    EXPECT_EQ(DB_spatial_ref_create(ctx_.get(), &equal.r), VX_SPATIALREF_EXISTS);
    EXPECT_EQ(equal.r.srid, 1);
    kept.r.coordref->falsey = 5;
    EXPECT_EQ(DB_spatial_ref_alter(ctx_.get(), &kept.r), VX_LOCK_CONFLICT);
    EXPECT_EQ(DB_spatial_ref_delete(ctx_.get(), 1), VX_LOCK_CONFLICT);
    // The refused calls leave the transaction of ctx_ to the caller, who ends it here before the
    // rows are checked.
    ASSERT_EQ(DB_trans_updt_rollback(ctx_.get()), 0);
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(rows("falsey = 5"), 0);

    // The commit releases the lock. The record refused before then goes through unchanged and gets
    // srid 2, so the refused attempt used up no number.
    oratest::exec(other.get(), "COMMIT");
    EXPECT_EQ(DB_spatial_ref_create(ctx_.get(), &fresh.r), 0);
    EXPECT_EQ(fresh.r.srid, 2);
}

TEST_F(OraSref, ThePackageRefusesWhatTheCallsRefuse)
{
    Sref a(1);
    ASSERT_EQ(DB_spatial_ref_create(ctx_.get(), &a.r), 0);
    name_by(srefcases::User::kLayer, 1);
    // Plain SQL reaches the routines under zyl_sref_sref_util, while the library's error text in
    // the next test writes the same package as zyl_sref.sref_util.
    const std::string p = std::string(kAdmin) + "_sref_util.";
    // Srid 1 is named by a layer and gives ZY256; 99 is not stored and gives ZY255. The two
    // inserts share ZY066 for different causes: the first has the scale 0.5, the second takes srid
    // 1, which exists already.
    struct Case {
        std::string call;
        const char* state;
    } cases[] = {
        {p + "delete_spatial_references(1)", "ZY256"},
        {p + "delete_spatial_references(99)", "ZY255"},
        {p +
             "alter_spatial_references(ROW(99, 'd', NULL, 0, 0, 0, 1, 0, 1, 0, 1, "
             "'UNKNOWN')::" +
             p + "sref_record_t)",
         "ZY255"},
        {p + "alter_spatial_references(ROW(1, 'd', NULL, 0, 0, 0, 1, 0, 1, 0, 1, 'UNKNOWN')::" + p +
             "sref_record_t)",
         "ZY256"},
        {p +
             "insert_spatial_references(ROW(2, 'd', NULL, 0, 0, 0, 0.5, 0, 1, 0, 1, "
             "'UNKNOWN')::" +
             p + "sref_record_t)",
         "ZY066"},
        {p + "insert_spatial_references(ROW(1, 'd', NULL, 0, 7, 0, 1, 0, 1, 0, 1, 'UNKNOWN')::" +
             p + "sref_record_t)",
         "ZY066"},
    };
    for (const auto& c : cases) {
        PGresult* r = PQexec(look_.get(), ("SELECT " + c.call).c_str());
        // The field is null when the statement succeeded. The text belongs to the result, so it
        // has to be compared before PQclear.
        const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        EXPECT_STREQ(state != nullptr ? state : "", c.state) << c.call;
        PQclear(r);
    }
    // No transaction was opened on look_, so each failed statement was undone by itself and the
    // next one could run.
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(rows("srid = 1 AND falsey = 0 AND description IS NULL"), 1);
}

TEST_F(OraSref, ARefusalOfThePackageReachesTheCallerAndCommitsNothing)
{
    Sref a(1);
    ASSERT_EQ(DB_spatial_ref_create(ctx_.get(), &a.r), 0);
    a.r.coordref->xyunits = 0.5; /* below the stored minimum of 1 */
    EXPECT_EQ(DB_spatial_ref_alter(ctx_.get(), &a.r), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(ctx_->error.ext_error, 0);
    EXPECT_STREQ(ctx_->error.err_msg1, (std::string("Error executing stored procedure ") + kAdmin +
                                        ".sref_util.alter_spatial_references")
                                           .c_str());
    // The first message names the procedure; the second is searched for the package's own wording,
    // not compared whole.
    EXPECT_NE(std::string(ctx_->error.err_msg2).find("Invalid spatial reference 1"),
              std::string::npos)
        << ctx_->error.err_msg2;

    Sref b(2, "", 0.5);
    EXPECT_EQ(DB_spatial_ref_create(ctx_.get(), &b.r), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(b.r.srid, 0);
    /* the failed create keeps the lock until the caller ends its transaction */
    oratest::PgConn other = oratest::direct();
    // The try form returns at once instead of waiting, and the cast yields "true" or "false". This
    // session lock conflicts with a transaction lock on the same two keys. The attempt that
    // succeeds below keeps its lock until the connection closes.
    const std::string try_lock =
        std::string("SELECT pg_try_advisory_lock(90108, hashtext('") + kAdmin + "'))::text";
    EXPECT_EQ(oratest::exec(other.get(), try_lock), "false");
    ASSERT_EQ(DB_trans_updt_rollback(ctx_.get()), 0);
    EXPECT_EQ(oratest::exec(other.get(), try_lock), "true");
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(rows("xyunits = 1000"), 1);
}

TEST_F(OraSref, TheLayerPathSequenceNeverHandsOutAStoredSrid)
{
    // Four different falsex values make four different references, so a repeat is found just where
    // a is passed again.
    Sref a(1), b(2), c(3), d(4);
    int32_t srid = 0, found = -1;
    ASSERT_EQ(db_sref_find_or_insert(ctx_.get(), a.r.coordref, nullptr, SridSource::kSequence,
                                     &srid, &found),
              0)
        << ctx_->error.err_msg2;
    EXPECT_EQ(srid, 1);
    EXPECT_EQ(found, 0);
    // This row takes srid 2 without the sequence, whose next number would be 2 as well. The
    // following call must therefore answer 3.
    ASSERT_EQ(DB_spatial_ref_create(ctx_.get(), &b.r), 0);
    EXPECT_EQ(b.r.srid, 2);
    ASSERT_EQ(db_sref_find_or_insert(ctx_.get(), c.r.coordref, nullptr, SridSource::kSequence,
                                     &srid, &found),
              0);
    EXPECT_EQ(srid, 3);
    // Srid 4 is still free after this insert, yet 41 is expected next: numbering goes on above the
    // highest stored srid and does not fill gaps.
    sql("INSERT INTO " + table("spatial_references") +
        " (srid, falsex, falsey, xyunits, falsez, zunits, falsem, munits, srtext) VALUES (40, 9, "
        "9, 1, 0, 1, 0, 1, 'UNKNOWN')");
    ASSERT_EQ(db_sref_find_or_insert(ctx_.get(), d.r.coordref, nullptr, SridSource::kSequence,
                                     &srid, &found),
              0);
    EXPECT_EQ(srid, 41);
    // The same reference again: the stored srid 1 comes back with found set to 1, and no row is
    // added.
    ASSERT_EQ(db_sref_find_or_insert(ctx_.get(), a.r.coordref, nullptr, SridSource::kSequence,
                                     &srid, &found),
              0);
    EXPECT_EQ(srid, 1);
    EXPECT_EQ(found, 1);
    // The rows are 1, 2, 3, 40 and 41.
    EXPECT_EQ(rows(), 5);
}

} // namespace
