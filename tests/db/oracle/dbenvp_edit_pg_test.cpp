/*
 * tests/db/oracle/dbenvp_edit_pg_test.cpp
 *    The regions of the second library's updates and deletes on an installed instance: a
 *    layer's business table with features written by hand (the layer's reference: 1000 system
 *    units a coordinate unit), a stream prepared as an update leaves it (the layer, the column
 *    definitions, the where clause). The where-clause update over rows with and without shapes
 *    and a new shape or NULL; one row before its update and its widening; one row before its
 *    delete (-22 for a missing row or a row without a shape); id lists by row id over several
 *    statements and by feature id; outputs untouched where there is no region; hostile
 *    addressing columns.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/interface/dbenvelope.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbstream.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbregistry_io.h"
#include "db/oracle/dbstream.h"
#include "geom/qmgeom.h"
#include "support/db_owners.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// The feature table .f40 filled in SetUp carries this number in its name, so the two have to
// change together.
constexpr int32_t kLayer = 40;
// Outputs start with this value, which no region here can equal since all the features have
// positive coordinates. Finding it afterwards means that the call wrote nothing.
const ENVELOPE kUntouched{-7, -7, -7, -7};
// The empty region: its minimum lies above its maximum. An id list without any feature yields
// this, unlike the update and delete calls, which leave the output alone.
const ENVELOPE kNone{2147483647, 2147483647, 0, 0};

// Envelopes are compared as text so that a failure prints all four bounds.
std::string text(const ENVELOPE& e)
{
    return std::string("(").append(std::to_string(e.minx)) +
           std::string(", ").append(std::to_string(e.miny)) + ", " + std::to_string(e.maxx) + ", " +
           std::to_string(e.maxy) + ")";
}

// Sets up 300 features whose position follows from their id, so that expected regions can be
// worked out by hand: row 1000 + g holds the square from g to g + 1. Ten more rows have no shape.
// The helpers put the stream and the bind arrays into the state an update would have.
class OraEditEnvelopes : public oratest::LayerTablesTest {
  protected:
    OraEditEnvelopes() : LayerTablesTest("zyl_edit_envp") {}

    void SetUp() override
    {
        // A fatal failure in the base's SetUp only returns from that function; this check ends the
        // set-up here too.
        ASSERT_NO_FATAL_FAILURE(LayerTablesTest::SetUp());
        q("CREATE TABLE " + user_ + ".parcels (id integer, kind varchar(10), shape integer)");
        layer_row(kLayer, "parcels", VX_EFLAG_STORAGE_BINARY | VX_EFLAG_AREA);
        ASSERT_EQ(DB_layer_create_tables(ctx(), kLayer, "PARCELS", 0, 0, 0, "DEFAULTS"), 0)
            << ctx()->error.err_msg1;
        /* fid g: the square (g, g) .. (g + 1, g + 1); row id 1000 + g; rows 1001..1300 have a
         * feature, rows 1301..1310 have none (kind 'bare') */
        q("INSERT INTO " + user_ +
          ".f40 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len, points) SELECT "
          "g, 1, 1, g, g, g + 1, g + 1, 0, 0, '\\x00' FROM generate_series(1, 300) g; INSERT "
          "INTO " +
          user_ +
          ".parcels SELECT 1000 + g, CASE WHEN g > 300 THEN 'bare' WHEN g % 2 = 0 THEN 'even' "
          "ELSE 'odd' END, CASE WHEN g <= 300 THEN g END FROM generate_series(1, 310) g");
        // Ends the transaction on ctx, so that the rollbacks in the where-clause test cannot undo
        // what was set up.
        ASSERT_EQ(db_commit(ctx()), 0);
        layer_ = cached(kLayer);
        ASSERT_NE(layer_, nullptr);
        // system() converts through this reference, so the tests cannot compute their expected
        // regions without it.
        ASSERT_NE(layer_->coordref, nullptr);
        ASSERT_EQ(open_stream("edits", &stream_), 0);
    }
    void TearDown() override
    {
        // Closes the stream before the base tears down; left to the member's destructor, it would
        // be closed only afterwards.
        stream_.reset();
        LayerTablesTest::TearDown();
    }

    /* The stream as an update of (KIND, SHAPE) under where leaves it; with_shape false: the
     * columns are (KIND, ID). */
    void prepare_update(const char* where, bool with_shape = true)
    {
        DB_STREAM* s = stream();
        s->layer = layer_;
        // A test calls this several times on one stream, so the previous definitions and where
        // text are released first. They come from calloc and strdup to match these free calls.
        std::free(s->column_defs);
        s->column_defs = static_cast<VX_COLUMN_DEF*>(std::calloc(2, sizeof(VX_COLUMN_DEF)));
        std::snprintf(s->column_defs[0].column_name, 32, "KIND");
        s->column_defs[0].zyl_type = VX_STRING_TYPE;
        std::snprintf(s->column_defs[1].column_name, 32, with_shape ? "SHAPE" : "ID");
        s->column_defs[1].zyl_type = with_shape ? VX_SHAPE_TYPE : VX_INTEGER_TYPE;
        s->num_columns = 2;
        std::free(s->where_text);
        // A null where clause stands for every row.
        s->where_text = where != nullptr ? strdup(where) : nullptr;
    }
    /* A new shape whose envelope is the given system units. */
    void new_shape(const ENVELOPE& e)
    {
        // Only the envelope is filled in, as the regions are computed from it and not from points.
        shape_ = FEATURE_STRUCT{};
        shape_.envelope = e;
        // Index 1 is the SHAPE column of prepare_update, and the pointer refers to a member, so it
        // stays valid after this returns.
        values_[1] = &shape_;
        indicators_[1] = VX_INDICATOR_VALUE;
    }
    void null_shape()
    {
        // The pointer stays set and shape_ may still hold the envelope of an earlier case. The
        // indicator alone says NULL, so code that ignored it would widen the region and fail the
        // comparison.
        values_[1] = &shape_;
        indicators_[1] = VX_INDICATOR_NULL;
    }
    /* The system-unit envelope of coordinates. */
    ENVELOPE system(double minx, double miny, double maxx, double maxy)
    {
        // On a failed conversion the check is recorded and the zeroed envelope is returned. With
        // 1000 system units a coordinate unit, system(5, 5, 8, 8) is 5000, 5000, 8000, 8000.
        ENVELOPE e{};
        EXPECT_EQ(QmsEnvelopeToSystem(layer_->coordref, minx, miny, maxx, maxy, &e), 0);
        return e;
    }
    // The flags choose how rows are addressed: with DB_REG_SYSTEM_ROWID the ids are values of
    // rowid_column, with DB_REG_LAYER alone they are feature ids and the column name is empty.
    REGISTRATION registration(int32_t flags, const char* rowid_column)
    {
        return user_registration(5, "PARCELS", flags, rowid_column);
    }
    DB_STREAM* stream() { return stream_.get(); }

    LAYER* layer_ = nullptr;
    zyltest::Stream stream_;
    FEATURE_STRUCT shape_{};
    int32_t kind_ = 0;
    void* values_[2] = {&kind_, nullptr};
    // The shape starts as NULL until new_shape is called.
    int16_t indicators_[2] = {VX_INDICATOR_VALUE, VX_INDICATOR_NULL};
};

TEST_F(OraEditEnvelopes, AWhereClauseUpdateTakesTheRowsAndTheNewShape)
{
    const ENVELOPE point{500000, 600000, 500000, 600000};
    // The expected region is the union of the selected features and the new shape. Rows 1003 and
    // 1010 hold squares starting at 3 and 10, so the minimum is 3000, and the distant point
    // supplies the maximum. Rows 1005 to 1007 reach from 5 to 7 + 1 = 8. The clause on shape.emaxx
    // compares coordinates, so g + 1 <= 3 keeps features 1 and 2.
    const struct Case {
        const char* what;
        const char* where;
        bool shape; /* the new shape is point, else NULL */
        int result;
        ENVELOPE region;
        // -1 is the starting value and remains when there is no region.
        int32_t layer_id;
    } cases[] = {
        {"rows and a point", "id IN (1003, 1010)", true, 0, {3000, 3000, 500000, 600000}, kLayer},
        {"rows without shapes and a point", "kind = 'bare'", true, 0, point, kLayer},
        {"rows and NULL", "WHERE id BETWEEN 1005 AND 1007", false, 0, system(5, 5, 8, 8), kLayer},
        {"no rows and NULL", "id > 99999", false, 0, kUntouched, -1},
        {"rows without shapes and NULL", "kind = 'bare'", false, 0, kUntouched, -1},
        /* the where clause may name the feature's columns through the spatial column */
        {"a feature column", "shape.emaxx <= 3", false, 0, system(1, 1, 3, 3), kLayer},
        {"every row", nullptr, false, 0, system(1, 1, 301, 301), kLayer},
        {"a failing where clause", "no_such_column = 1", true, VX_COLUMN_NOT_FOUND, kUntouched, -1},
    };
    for (const Case& c : cases) {
        prepare_update(c.where);
        if (c.shape)
            new_shape(point);
        else
            null_shape();
        ENVELOPE out = kUntouched;
        int32_t layer_id = -1;
        EXPECT_EQ(DB_envelope_get_update(stream(), indicators_, values_, &out, &layer_id), c.result)
            << c.what << ": " << stream()->error.err_msg1;
        EXPECT_EQ(text(out), text(c.region)) << c.what;
        EXPECT_EQ(layer_id, c.layer_id) << c.what;
        if (c.result != 0) { /* the DBMS's error, copied from the connection */
            EXPECT_EQ(stream()->error.ext_error, DB_ORA_COLUMN_NOT_FOUND) << c.what;
            EXPECT_NE(std::string(stream()->error.err_msg1), "") << c.what;
        }
        // Ends each case's transaction, which gives up its locks and clears the failed state
        // PostgreSQL keeps after an error until a rollback.
        db_rollback(ctx());
    }
    /* no shape column among the update's columns: nothing to lock */
    prepare_update("id = 1003", false);
    ENVELOPE out = kUntouched;
    int32_t layer_id = -1;
    EXPECT_EQ(DB_envelope_get_update(stream(), indicators_, values_, &out, &layer_id), 0);
    EXPECT_EQ(text(out), text(kUntouched));
    EXPECT_EQ(layer_id, -1);
}

TEST_F(OraEditEnvelopes, OneRowBeforeItsUpdateThenWidenedByTheNewShape)
{
    prepare_update(nullptr);
    // Starts as the empty extent, so the bounds checked below must come from the row.
    VX_ENVELOPE old{2147483647.0, 2147483647.0, 0, 0};
    int32_t layer_id = -1;
    const int32_t row = 1007;
    ASSERT_EQ(DB_envelope_get_rows_update(stream(), indicators_, &old, 0, &row, "ID", &layer_id), 0)
        << stream()->error.err_msg1;
    EXPECT_EQ(layer_id, kLayer);
    // This envelope is in coordinates, not system units: row 1007 gives 7 to 8, where a region
    // would give 7000 to 8000.
    EXPECT_DOUBLE_EQ(old.minx, 7);
    EXPECT_DOUBLE_EQ(old.miny, 7);
    EXPECT_DOUBLE_EQ(old.maxx, 8);
    EXPECT_DOUBLE_EQ(old.maxy, 8);
    /* the same statement serves the next row */
    VX_ENVELOPE bare{1, 2, 3, 4};
    const int32_t bare_row = 1305;
    ASSERT_EQ(
        DB_envelope_get_rows_update(stream(), indicators_, &bare, 0, &bare_row, "ID", &layer_id),
        0);
    // It went in with 1 below 3, so the reversed bounds show that the call wrote an empty
    // envelope.
    EXPECT_GT(bare.minx, bare.maxx) << "a row without a shape has no envelope";

    const VX_ENVELOPE none{2147483647.0, 2147483647.0, 0, 0};
    const ENVELOPE far{100000, 200000, 150000, 250000};
    // DB_envelope_readjust takes the old envelope in coordinates and gives the region in system
    // units. The old square starts at 7, so its 7000 becomes the minimum, and the new shape's
    // 150000 and 250000 the maximum. An empty old envelope adds nothing, and with a NULL shape as
    // well the output is left as it was.
    const struct Case {
        const char* what;
        VX_ENVELOPE old;
        bool shape;
        ENVELOPE region;
    } cases[] = {
        {"old and new", old, true, {7000, 7000, 150000, 250000}},
        {"old and NULL", old, false, system(7, 7, 8, 8)},
        {"no old and new", none, true, far},
        {"no old and NULL", none, false, kUntouched},
    };
    for (const Case& c : cases) {
        if (c.shape)
            new_shape(far);
        else
            null_shape();
        ENVELOPE out = kUntouched;
        EXPECT_EQ(DB_envelope_readjust(stream(), indicators_, values_, &c.old, &out), 0) << c.what;
        EXPECT_EQ(text(out), text(c.region)) << c.what;
    }

    // The addressing column must be a plain identifier; an expression is refused.
    EXPECT_EQ(DB_envelope_get_rows_update(stream(), indicators_, &old, 0, &row, "ID = 1 OR 1 = 1",
                                          &layer_id),
              VX_INVALID_IDENTIFIER);
    // Without SHAPE among the update's columns the call succeeds, and both the envelope and the
    // layer id keep their values.
    prepare_update(nullptr, false);
    VX_ENVELOPE kept{1, 2, 3, 4};
    layer_id = -1;
    EXPECT_EQ(DB_envelope_get_rows_update(stream(), indicators_, &kept, 0, &row, "ID", &layer_id),
              0);
    EXPECT_DOUBLE_EQ(kept.minx, 1);
    EXPECT_EQ(layer_id, -1);
}

TEST_F(OraEditEnvelopes, ARowBeforeItsDelete)
{
    // The two registrations read the same kind of number differently: 1020 is a value of the ID
    // column and leads to feature 20, while 30 under by_fid is the feature id itself.
    const REGISTRATION by_id = registration(DB_REG_SYSTEM_ROWID | DB_REG_LAYER, "ID");
    const REGISTRATION by_fid = registration(DB_REG_LAYER, "");
    const struct Case {
        const char* what;
        // Refers to the registrations above, which must outlive the table of cases.
        const REGISTRATION& reg;
        int32_t row;
        // A row that exists without a shape gives the same code as a missing row, so the code does
        // not tell the two apart.
        int result;
        ENVELOPE region;
        int32_t layer_id;
    } cases[] = {
        {"a row", by_id, 1020, 0, system(20, 20, 21, 21), kLayer},
        {"a feature id", by_fid, 30, 0, system(30, 30, 31, 31), kLayer},
        {"a missing row", by_id, 5000, VX_ROW_NOT_FOUND, kUntouched, -1},
        {"a row without a shape", by_id, 1301, VX_ROW_NOT_FOUND, kUntouched, -1},
    };
    for (const Case& c : cases) {
        ENVELOPE out = kUntouched;
        int32_t layer_id = -1;
        EXPECT_EQ(DB_envelope_get_delete(stream(), &c.reg, c.row, &out, &layer_id), c.result)
            << c.what << ": " << stream()->error.err_msg1;
        EXPECT_EQ(text(out), text(c.region)) << c.what;
        EXPECT_EQ(layer_id, c.layer_id) << c.what;
    }
    const REGISTRATION hostile = registration(DB_REG_SYSTEM_ROWID, "ID = ID OR TRUE");
    ENVELOPE out = kUntouched;
    int32_t layer_id = -1;
    EXPECT_EQ(DB_envelope_get_delete(stream(), &hostile, 1020, &out, &layer_id),
              VX_INVALID_IDENTIFIER);
    // The refusal leaves the region as it was.
    EXPECT_EQ(text(out), text(kUntouched));
}

TEST_F(OraEditEnvelopes, TheRowsOfAnIdList)
{
    std::vector<int32_t> rows; /* 1001..1200 and 1301..1305: two statements */
    for (int32_t id = 1001; id <= 1200; ++id)
        rows.push_back(id);
    for (int32_t id = 1301; id <= 1305; ++id)
        rows.push_back(id);
    // The ids without a row come first, so the search has to go on past them.
    std::vector<int32_t> late{9000, 9001, 1250}; /* only the last exists */
    std::vector<int32_t> missing{9000, 9001};
    // Not adjacent: the squares of 40 and 299 span 40 to 300, and 41 lies between.
    std::vector<int32_t> fids{40, 41, 299};
    std::vector<int32_t> no_fids{777, 778};
    // The first 160 ids match no row, so the first statement returns nothing. That must neither
    // end the search nor spoil the region from row 1100, which is feature 100.
    std::vector<int32_t> far(160, 9999); /* the 161st id is in the second statement */
    far.push_back(1100);
    const REGISTRATION by_id = registration(DB_REG_SYSTEM_ROWID | DB_REG_LAYER, "ID");
    const REGISTRATION by_fid = registration(DB_REG_LAYER, "");
    // The 205 ids cover features 1 to 200, whose last square ends at 201; the five rows without
    // shapes add nothing. Lists that match nothing still return 0, with the empty region written
    // over the marker.
    const struct Case {
        const char* what;
        const REGISTRATION& reg;
        const std::vector<int32_t>& ids;
        ENVELOPE region;
    } cases[] = {
        {"205 row ids", by_id, rows, system(1, 1, 201, 201)},
        {"one existing row id", by_id, late, system(250, 250, 251, 251)},
        {"the second statement's row", by_id, far, system(100, 100, 101, 101)},
        {"no such row ids", by_id, missing, kNone},
        {"feature ids", by_fid, fids, system(40, 40, 300, 300)},
        {"no such feature ids", by_fid, no_fids, kNone},
    };
    for (const Case& c : cases) {
        ENVELOPE out = kUntouched;
        EXPECT_EQ(DB_envelope_get_id_list(stream(), &c.reg, layer_, c.ids.data(),
                                          static_cast<int32_t>(c.ids.size()), &out),
                  0)
            << c.what << ": " << stream()->error.err_msg1;
        EXPECT_EQ(text(out), text(c.region)) << c.what;
    }
    ENVELOPE out = kUntouched;
    // An empty list may be passed as a null pointer and gives the empty region.
    EXPECT_EQ(DB_envelope_get_id_list(stream(), &by_id, layer_, nullptr, 0, &out), 0);
    EXPECT_EQ(text(out), text(kNone));
    // Flags of 0 name neither a row id column nor a layer, so the ids cannot be resolved and the
    // call is refused.
    const REGISTRATION none = registration(0, "");
    EXPECT_EQ(DB_envelope_get_id_list(stream(), &none, layer_, rows.data(), 3, &out),
              VX_NO_ROW_ID_OR_SPATIAL_COLUMN);
}

} // namespace
