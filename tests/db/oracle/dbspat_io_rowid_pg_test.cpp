/*
 * tests/db/oracle/dbspat_io_rowid_pg_test.cpp
 *    The row ids of an external layer's query against the private cluster: a layer made on a
 *    table without a key of its own (so that it gets OBJECTID), queried with and without its
 *    row-id column, with stars, attributes alone, the shapes alone, a spatial filter and a
 *    list of row ids; every row comes with its own row id and shape, and the caller sees only
 *    the columns it selected. Free SQL on the same stream afterwards reads no hidden column.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "db/common/dblayer_cache.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbquery_io.h"
#include "db/interface/dbquery_layer.h"
#include "db/interface/dbstream.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io_verify.h"
#include "db/oracle/dbsdo_layer.h"
#include "db/oracle/dbsql_io.h"
#include "db/oracle/dbstream.h"
#include "geom/qmgeom.h"
#include "tests/common/shape_fixture.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "tests/db/oracle/ora_query.h"
#include "tests/db/oracle/ora_sdo_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_layer.h"
#include "vx_registration.h"

namespace {

using oratest::upper;

constexpr const char* kAdmin = "h78rowid";
constexpr int32_t kLayer = 51;
constexpr int32_t kFirstId = 100;
constexpr int kRows = 6;
constexpr int kNullShape = 3; /* the row without an object */

/* The registration the server keeps of the springs table, handed out by name. */
int32_t springs_registration(void* server, const char*, REGISTRATION* out)
{
    *out = *static_cast<const REGISTRATION*>(server);
    return 0;
}

/* The text the geometry library writes back for text on the layer's coordinate reference. */
std::string wkt(const std::string& text)
{
    zyltest::ShapePtr shape = zyltest::empty_shape();
    EXPECT_EQ(QmCoordRefSetXY(shape->coordref, 0, 0, 1000), 0);
    int32_t used = 0;
    EXPECT_EQ(QmShapeFromText(0, text.c_str(), &used, shape.get()), 0) << text;
    return oratest::shape_wkt(shape.get());
}

/* Row k's object: a point at (10k + 1, 10k + 1), a square for row 4, none for kNullShape. */
std::string object_of(int k)
{
    const std::string at = std::to_string(10 * k + 1);
    if (k == kNullShape)
        return "NULL";
    if (k == 4)
        return "ROW(2003, NULL, NULL, '{1,1003,3}', '{41,41, 43,43}')";
    return "ROW(2001, NULL, ROW(" + at + ", " + at + ", NULL), NULL, NULL)";
}

std::string shape_text_of(int k)
{
    const std::string at = std::to_string(10 * k + 1);
    if (k == kNullShape)
        return "null";
    if (k == 4)
        return wkt("POLYGON ((41 41, 43 41, 43 43, 41 43, 41 41))");
    return wkt("POINT (" + at + " " + at + ")");
}

class RowIdPg : public oratest::LayerTablesTest {
  protected:
    RowIdPg() : LayerTablesTest(kAdmin) {}

    void SetUp() override
    {
        LayerTablesTest::SetUp();
        if (HasFatalFailure())
            return;
        q("CREATE TABLE " + user_ + ".springs (name varchar(20), depth integer); INSERT INTO " +
          user_ + ".springs SELECT 's' || g, 10 * g FROM generate_series(0, " +
          std::to_string(kRows - 1) + ") g ORDER BY g");
        ASSERT_NO_FATAL_FAILURE(create_layer());
        for (int k = 0; k < kRows; ++k)
            q("UPDATE " + user_ + ".springs SET geom = " + object_sql(object_of(k)) +
              " WHERE name = 's" + std::to_string(k) + "'");
        /* the server's look-up of registrations, which the query set-up asks */
        ctx()->callbacks.server_connection = &reg_;
        ctx()->callbacks.registration_find_by_name = springs_registration;
    }

    std::string object_sql(const std::string& text) const
    {
        return text == "NULL" ? text : text + "::" + std::string(admin_) + ".sdo_geometry";
    }

    /* The external layer on the key-less table: the layer calls the server runs, which give
     * the table OBJECTID numbered from kFirstId in the order of its rows. */
    void create_layer()
    {
        LAYER rec{};
        ASSERT_EQ(db_layer_new_coordref(&rec.coordref), 0);
        rec.layer_id = kLayer;
        rec.eflags = VX_EFLAG_STORAGE_EXTERNAL | VX_EFLAG_POINT | VX_EFLAG_AREA;
        rec.gsize1 = SPIDX_RTREE;
        rec.envelope = {0, 0, 1000, 1000};
        rec.minimum_id = 1;
        rec.coordref->xyunits = 1000;
        rec.coordref->zunits = 1;
        rec.coordref->munits = 1;
        std::snprintf(rec.coordref->description, DB_COORDREF_TEXT_SIZE, "UNKNOWN");
        std::snprintf(rec.table_name, sizeof rec.table_name, "SPRINGS");
        std::snprintf(rec.spatial_column, sizeof rec.spatial_column, "GEOM");
        std::snprintf(rec.layer_config, sizeof rec.layer_config, "DEFAULTS");
        std::snprintf(rec.owner, sizeof rec.owner, "%s", upper(user_).c_str());
        reg_.minimum_id = kFirstId;
        int rc = DB_layer_verify_table(ctx(), &rec);
        if (rc == 0)
            rc = DB_layer_verify(ctx(), &rec);
        if (rc == 0)
            rc = DB_sp_layers_def_insert(ctx(), &rec);
        if (rc == 0)
            rc = DB_layer_create_tables(ctx(), kLayer, rec.table_name, rec.eflags, 0, 0,
                                        rec.layer_config);
        LAYER* layer = nullptr;
        if (rc == 0)
            rc = DB_layer_get_info(ctx(), nullptr, kLayer, &layer);
        if (rc == 0)
            rc = DB_layer_alter_user_table(ctx(), layer, &reg_);
        if (rc == 0)
            rc = db_commit(ctx());
        QmCoordRefFree(rec.coordref);
        ASSERT_EQ(rc, 0) << ctx()->error.err_msg1 << ctx()->error.err_msg2;
        ASSERT_STREQ(reg_.rowid_column, DB_SDO_ROWID_COLUMN);
        std::snprintf(reg_.owner, sizeof reg_.owner, "%s", upper(user_).c_str());
        std::snprintf(reg_.table_name, sizeof reg_.table_name, "SPRINGS");
        reg_.registration_id = 7;
        reg_.object_flags |= VX_REG_HAS_LAYER;
    }

    /* A query of columns under where, filtered by a box of (0, 0) to (25, 25) with_box,
     * described (the caller's column count in *described) and read whole: per row its row id
     * and, for each column it selects, the value's text ("null" for none). */
    std::vector<std::string> rows(const std::vector<std::string>& columns, const std::string& where,
                                  bool with_box, int16_t* described)
    {
        zyltest::Stream s;
        EXPECT_EQ(open_stream("rowids", &s), 0);
        oratest::Query query(columns, {"SPRINGS"}, where);
        STATE_FILTER state{};
        EXPECT_EQ(DB_stream_init_query_layer(s.get(), &query.info, &state, nullptr, nullptr), 0)
            << s->error.err_msg1;
        VX_COLUMN_DEF* defs = nullptr;
        EXPECT_EQ(DB_stream_describe_sql(s.get(), &reg_, described, &defs, nullptr), 0)
            << s->error.err_msg1;
        const int16_t n = *described;
        if (n <= 0 || n > 8)
            return {};
        zyltest::ShapePtr box = zyltest::make_shape(
            QM_ENTITY_AREA, {{0, 0}, {25000, 0}, {25000, 25000}, {0, 25000}, {0, 0}});
        EXPECT_EQ(QmsNvelop(box.get()), 0);
        VX_FILTER filter{};
        std::snprintf(filter.table, sizeof filter.table, "SPRINGS");
        std::snprintf(filter.column, sizeof filter.column, "GEOM");
        filter.filter_type = VX_SHAPE_FILTER;
        filter.filter.shape = box.get();
        filter.method = SM_AI;
        filter.truth = 1;
        if (with_box) {
            EXPECT_EQ(DB_stream_set_spatial_constraints(s.get(), 1, &filter, box->envelope, 0), 0)
                << s->error.err_msg1;
        }
        std::vector<zyltest::ShapePtr> shapes;
        std::vector<int32_t> ints(static_cast<size_t>(n));
        std::vector<std::string> texts(static_cast<size_t>(n), std::string(64, '\0'));
        std::vector<void*> values(static_cast<size_t>(n));
        for (int16_t k = 0; k < n; ++k) {
            if (defs[k].zyl_type == VX_SHAPE_TYPE) {
                shapes.push_back(zyltest::empty_shape());
                values[k] = shapes.back().get();
            } else if (defs[k].zyl_type == VX_STRING_TYPE) {
                values[k] = texts[k].data();
            } else {
                values[k] = &ints[k];
            }
        }
        EXPECT_EQ(DB_stream_execute_query(s.get(), 0, 0, values.data()), 0) << s->error.err_msg1;
        std::vector<int16_t> ind(static_cast<size_t>(n));
        std::vector<std::string> out;
        int32_t row_id = 0;
        int rc = 0;
        while ((rc = DB_stream_fetch_row(s.get(), 0, values.data(), ind.data(), nullptr,
                                         &row_id)) == 0 &&
               out.size() < 20) {
            std::string row = std::to_string(row_id);
            for (int16_t k = 0; k < n; ++k) {
                std::string value;
                if (ind[k] == 1)
                    value = "null";
                else if (defs[k].zyl_type == VX_SHAPE_TYPE)
                    value = oratest::shape_wkt(static_cast<FEATURE_STRUCT*>(values[k]));
                else if (defs[k].zyl_type == VX_STRING_TYPE)
                    value = texts[k].c_str();
                else
                    value = std::to_string(ints[k]);
                row += " " + value;
            }
            out.push_back(row);
        }
        EXPECT_EQ(rc, VX_STREAM_FINISHED) << s->error.err_msg1;
        std::sort(out.begin(), out.end());
        return out;
    }

    /* The rows k of ks as rows() writes them (row id -1 without ids), with their values by
     * kind per column: 'i' the row id, 'n' the name, 'd' the depth, 's' the shape. */
    static std::vector<std::string> wanted(const std::vector<int>& ks, const std::string& kinds,
                                           bool ids = true)
    {
        std::vector<std::string> out;
        for (int k : ks) {
            std::string row = ids ? std::to_string(kFirstId + k) : std::string("-1");
            for (char c : kinds)
                row.append(" ").append(c == 'i'   ? std::to_string(kFirstId + k)
                                       : c == 'n' ? std::string("s").append(std::to_string(k))
                                       : c == 'd' ? std::to_string(10 * k)
                                                  : shape_text_of(k));
            out.push_back(row);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    REGISTRATION reg_{};
};

TEST_F(RowIdPg, EveryQueryGivesEachRowWithItsOwnRowIdAndOnlyTheCallersColumns)
{
    const std::vector<int> all = {0, 1, 2, 3, 4, 5};
    struct Case {
        const char* what;
        std::vector<std::string> columns;
        std::string where;
        bool box;
        std::vector<int> rows;
        std::string kinds;
        bool ids = true; /* false: a query without the layer's column or filter reads a plain
                          * table, whose rows have no row ids (-1) */
    };
    const std::vector<Case> cases = {
        {"the shapes alone", {"GEOM"}, "", false, all, "s"},
        {"the shapes alone in a box", {"GEOM"}, "", true, {0, 1, 2}, "s"},
        {"attributes alone", {"NAME", "DEPTH"}, "", false, all, "nd", false},
        {"attributes under a condition", {"NAME"}, "depth >= 30", false, {3, 4, 5}, "n", false},
        {"attributes in a box", {"NAME"}, "", true, {0, 1, 2}, "n"},
        {"a shape and an attribute in a box", {"NAME", "GEOM"}, "", true, {0, 1, 2}, "ns"},
        {"the row-id column selected", {"OBJECTID", "GEOM"}, "", true, {0, 1, 2}, "is"},
        {"the row-id column qualified", {"SPRINGS.OBJECTID", "NAME"}, "", true, {0, 1, 2}, "in"},
        {"the row id by its keyword", {"VX_ROW_ID", "GEOM"}, "", true, {0, 1, 2}, "is"},
        {"the row-id column without a filter", {"OBJECTID", "NAME"}, "", false, all, "in", false},
        {"a list of row ids", {"GEOM"}, "objectid IN (101, 103, 104)", false, {1, 3, 4}, "s"},
        {"a list of row ids in a box",
         {"DEPTH", "GEOM"},
         "objectid IN (101, 103, 104)",
         true,
         {1},
         "ds"},
    };
    for (const Case& c : cases) {
        int16_t described = 0;
        const std::vector<std::string> got = rows(c.columns, c.where, c.box, &described);
        EXPECT_EQ(described, static_cast<int16_t>(c.columns.size())) << c.what;
        EXPECT_EQ(got, wanted(c.rows, c.kinds, c.ids)) << c.what;
    }
}

/* A box over attributes alone reads the shapes behind them: the window and the shape column
 * go into one statement, prepared once at the execution (one text with the window). */
TEST_F(RowIdPg, AFilteredQueryOfAttributesAlonePreparesOneStatementWithItsWindow)
{
    ctx()->named_forms.by_text.clear();
    int16_t described = 0;
    EXPECT_EQ(rows({"NAME"}, "", true, &described), wanted({0, 1, 2}, "n"));
    int windows = 0;
    for (const auto& entry : ctx()->named_forms.by_text)
        windows += entry.first.find(":zyl_window") != std::string::npos ? 1 : 0;
    EXPECT_EQ(windows, 1) << "a statement with the window and without the shape was prepared";
}

TEST_F(RowIdPg, AStarSelectsTheRowIdColumnItselfAndTheObjectPacked)
{
    /* name, depth, the layer's column and OBJECTID, in the table's order */
    const auto row = [](int k) {
        const std::string id = std::to_string(kFirstId + k);
        return id + " s" + std::to_string(k) + " " + std::to_string(10 * k) + " " +
               shape_text_of(k) + " " + id;
    };
    struct Case {
        const char* entry;
        std::string where;
        bool box;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"*", "depth < 20", false, {row(0), row(1)}},
        {"SPRINGS.*", "", true, {row(0), row(1), row(2)}},
        {"*", "depth >= 30", false, {row(3), row(4), row(5)}},
    };
    for (const Case& c : cases) {
        int16_t described = 0;
        EXPECT_EQ(rows({c.entry}, c.where, c.box, &described), c.rows) << c.entry << " " << c.where;
        EXPECT_EQ(described, 4) << c.entry;
    }
}

TEST_F(RowIdPg, FreeSqlAfterALayerQueryReadsNoHiddenColumn)
{
    zyltest::Stream s;
    ASSERT_EQ(open_stream("rowids", &s), 0);
    oratest::Query query({"GEOM"}, {"SPRINGS"});
    STATE_FILTER state{};
    ASSERT_EQ(DB_stream_init_query_layer(s.get(), &query.info, &state, nullptr, nullptr), 0)
        << s->error.err_msg1;
    EXPECT_EQ(s->fetch_row_id, 1);
    ASSERT_EQ(DB_stream_close(s.get(), 1, 0), 0);
    const std::string sql = "SELECT name, depth FROM " + user_ + ".springs ORDER BY depth";
    ASSERT_EQ(DB_stream_prepare_sql(s.get(), sql.c_str()), 0) << s->error.err_msg1;
    int16_t n = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(s.get(), nullptr, &n, &defs, nullptr), 0) << s->error.err_msg1;
    EXPECT_EQ(n, 2);
    char name[21] = "";
    int32_t depth = -1;
    void* values[2] = {name, &depth};
    int16_t ind[2] = {0, 0};
    ASSERT_EQ(DB_stream_execute_query(s.get(), 0, 0, values), 0) << s->error.err_msg1;
    std::vector<std::string> got;
    int rc = 0;
    while ((rc = DB_stream_fetch_row(s.get(), 0, values, ind, nullptr, nullptr)) == 0 &&
           got.size() < 10)
        got.push_back(std::string(name) + " " + std::to_string(depth));
    EXPECT_EQ(rc, VX_STREAM_FINISHED) << s->error.err_msg1;
    EXPECT_EQ(got, (std::vector<std::string>{"s0 0", "s1 10", "s2 20", "s3 30", "s4 40", "s5 50"}));
}

} // namespace
