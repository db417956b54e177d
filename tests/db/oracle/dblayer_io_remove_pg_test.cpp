/*
 * tests/db/oracle/dblayer_io_remove_pg_test.cpp
 *    A layer's tables dropped, emptied and thinned by the second library against the private
 *    cluster, with another connection for the locks.
 *
 *    locks:     a drop or truncate while another connection reads a layer table or writes its
 *               business table gives -21 at once and changes nothing; afterwards it succeeds
 *    drop:      a missing spatial-index table is no failure; a drop that fails is reported and
 *               takes back the rest of the drop
 *    entities:  the shared table of entity deletes, feature and index rows removed without a
 *               trigger
 *    max fid:   0 for an empty layer, the largest fid, -37 without the table, -196 by kind
 *    stats:     counts by entity code, ranges over the known codes, averages over every feature,
 *               0 for a range no row touched; the shared cases of both libraries;
 *               the features of a query's condition and tables, of a logfile of feature ids or
 *               of business row ids, each counted once; bad names, versioned reads and a
 *               condition that is no SQL refused
 *    truncate:  both tables emptied, the spatial column nulled, the cascade triggers made again
 *               unless the layer is load-only, and left alone on a multiversioned table
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db/common/dblayer_cache.h"
#include "db/interface/dblayer_io.h"
#include "db/oracle/dblayer_io.h"
#include "tests/db/common/entity_delete_cases.h"
#include "tests/db/common/layer_stats_cases.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "tests/db/oracle/ora_query.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

const char* const kAdmin = "h74rem";

class LayerRemovePg : public oratest::LayerTablesTest {
  protected:
    LayerRemovePg() : LayerTablesTest(kAdmin) {}

    /* Layer id on a business table of its own, with both tables made. */
    void layer(int32_t id, const std::string& table, uint32_t eflags = VX_EFLAG_STORAGE_BINARY)
    {
        business_table(table);
        layer_row(id, table, eflags);
        if (eflags == VX_EFLAG_STORAGE_SQL) /* the object index is an R-tree, never a grid */
            q("UPDATE " + std::string(kAdmin) + ".layers SET gsize1 = -2 WHERE layer_id = " +
              std::to_string(id));
        ASSERT_EQ(DB_layer_create_tables(ctx(), id, oratest::upper(table).c_str(), eflags, 0, 0,
                                         "DEFAULTS"),
                  0)
            << ctx()->error.err_msg1;
    }
    /* Features of the given entity codes, fids from 1, each with an index row (the SQL kind
     * has no index table) and a business row holding it. */
    void features(int32_t id, const std::string& table, const std::vector<int16_t>& codes,
                  bool index_rows = true)
    {
        const std::string f = user_ + ".f" + std::to_string(id);
        const std::string s = user_ + ".s" + std::to_string(id);
        std::string values;
        for (size_t i = 0; i < codes.size(); ++i)
            values += (i > 0 ? ", (" : "(") + std::to_string(i + 1) + ", " +
                      std::to_string(codes[i]) + ")";
        q("DELETE FROM " + user_ + "." + table + "; DELETE FROM " + f + "; INSERT INTO " + f +
          " SELECT g, 1, e, 0, 0, 1, 1, NULL, NULL, NULL, NULL, 0, 0, NULL FROM (VALUES " + values +
          ") v(g, e); INSERT INTO " + user_ + "." + table + " SELECT fid, fid FROM " + f);
        if (index_rows)
            q("DELETE FROM " + s + "; INSERT INTO " + s + " SELECT fid, 0, 0, 0, 0, 1, 1 FROM " +
              f);
    }
    /* The values of a one-column query, ordered, joined by commas. */
    std::string ids(const std::string& sql)
    {
        return q("SELECT coalesce(string_agg(x::text, ',' ORDER BY x), '') FROM (" + sql +
                 ") v(x)");
    }
};

TEST_F(LayerRemovePg, ALayerInUseByAnotherConnectionIsRefusedAtOnceAndKeptWhole)
{
    layer(3, "roads");
    features(3, "roads", {1, 8});
    const std::vector<std::string> before = catalogue();
    oratest::PgConn other = oratest::direct();
    const REGISTRATION reg{};
    /* a reader of the feature table, then a writer of the business table */
    for (const std::string& hold :
         {"SELECT count(*) FROM " + user_ + ".f3", "UPDATE " + user_ + ".roads SET id = id"}) {
        oratest::exec(other.get(), "BEGIN; " + hold);
        EXPECT_EQ(DB_layer_drop_tables(ctx(), 3), VX_LAYER_IN_USE) << hold;
        EXPECT_EQ(DB_layer_truncate(ctx(), 3, &reg), VX_LAYER_IN_USE) << hold;
        EXPECT_EQ(catalogue(), before) << hold;
        EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".f3"), "2");
        oratest::exec(other.get(), "COMMIT");
        /* no lock of the refused call is left behind */
        PGresult* r = PQexec(look(), ("BEGIN; LOCK TABLE " + user_ + ".f3, " + user_ + ".s3, " +
                                      user_ + ".roads IN ACCESS EXCLUSIVE MODE NOWAIT")
                                         .c_str());
        EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQresultErrorMessage(r);
        PQclear(r);
        q("ROLLBACK");
    }
    EXPECT_EQ(DB_layer_drop_tables(ctx(), 3), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(catalogue(), std::vector<std::string>{"r roads (id integer, shape integer)"});
}

TEST_F(LayerRemovePg, DropPassesOverAMissingIndexTableAndReportsARealFailure)
{
    layer(4, "roads");
    q("DROP TABLE " + user_ + ".s4");
    EXPECT_EQ(DB_layer_drop_tables(ctx(), 4), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(catalogue(), std::vector<std::string>{"r roads (id integer, shape integer)"});

    /* a view of the user's over the spatial-index table: its drop fails after the feature
     * table's, and the feature table comes back with the rest */
    layer(5, "rails");
    q("CREATE VIEW " + user_ + ".cells AS SELECT * FROM " + user_ + ".s5");
    const std::vector<std::string> before = catalogue();
    EXPECT_EQ(DB_layer_drop_tables(ctx(), 5), VX_DBMS_ERROR);
    EXPECT_EQ(ctx()->error.ext_error, DB_ORA_TABLE_NOT_EMPTY) << ctx()->error.err_msg1;
    EXPECT_EQ(catalogue(), before);
    q("DROP VIEW " + user_ + ".cells");
    EXPECT_EQ(DB_layer_drop_tables(ctx(), 5), 0) << ctx()->error.err_msg1;
}

TEST_F(LayerRemovePg, EntityDeletesFollowTheSharedTableOfCases)
{
    for (uint32_t kind : {VX_EFLAG_STORAGE_BINARY, VX_EFLAG_STORAGE_LOB, VX_EFLAG_STORAGE_SQL}) {
        const int32_t id = kind == VX_EFLAG_STORAGE_BINARY ? 6 : kind == VX_EFLAG_STORAGE_LOB ? 7 : 10;
        const bool index_table = kind != VX_EFLAG_STORAGE_SQL;
        const std::string table = "roads" + std::to_string(id);
        layer(id, table, kind);
        const std::string f = user_ + ".f" + std::to_string(id);
        const std::string s = user_ + ".s" + std::to_string(id);
        const std::vector<int16_t>& codes = entitycases::kEntityCodes;
        for (const entitycases::EntityCase& c : entitycases::kEntityCases) {
            features(id, table, codes, index_table);
            std::string kept;
            for (size_t i = 0; i < codes.size(); ++i)
                if (c.deleted.count(codes[i]) == 0)
                    kept.append(kept.empty() ? "" : ",").append(std::to_string(i + 1));
            ASSERT_EQ(DB_layer_delete_feat_by_entity(ctx(), id, c.mask), 0)
                << c.what << ": " << ctx()->error.err_msg1;
            EXPECT_EQ(ids("SELECT id FROM " + user_ + "." + table + " WHERE shape IS NOT NULL"),
                      kept)
                << c.what;
            EXPECT_EQ(ids("SELECT fid FROM " + f), kept) << c.what;
            if (index_table) {
                EXPECT_EQ(ids("SELECT sp_fid FROM " + s), kept) << c.what;
            }
        }
    }
}

TEST_F(LayerRemovePg, MaxFidIsZeroForAnEmptyLayerAndRefusesWhatHasNoFeatureTable)
{
    layer(8, "roads");
    int32_t max = -1;
    EXPECT_EQ(DB_layer_get_max_fid(ctx(), 8, &max), 0);
    EXPECT_EQ(max, 0);
    features(8, "roads", {1, 1, 8});
    EXPECT_EQ(DB_layer_get_max_fid(ctx(), 8, &max), 0);
    EXPECT_EQ(max, 3);
    ASSERT_EQ(db_commit(ctx()), 0); /* the read's lock ends with its transaction */
    q("DROP TABLE " + user_ + ".f8");
    EXPECT_EQ(DB_layer_get_max_fid(ctx(), 8, &max), VX_TABLE_NOT_FOUND);

    /* the SQL kind's features are F<n>'s rows too */
    layer(11, "sqlroads", VX_EFLAG_STORAGE_SQL);
    features(11, "sqlroads", {1, 8}, false);
    EXPECT_EQ(DB_layer_get_max_fid(ctx(), 11, &max), 0);
    EXPECT_EQ(max, 2);

    business_table("other");
    layer_row(9, "other", VX_EFLAG_AREA);
    EXPECT_EQ(DB_layer_get_max_fid(ctx(), 9, &max), VX_INVALID_STORAGE_TYPE);
    EXPECT_EQ(DB_layer_get_max_fid(ctx(), 99, &max), VX_LAYER_NOT_FOUND);
    EXPECT_EQ(DB_layer_get_max_fid(ctx(), 8, nullptr), VX_INVALID_POINTER);
}

} // namespace

namespace {

class LayerTruncatePg : public LayerRemovePg {
  protected:
    /* The triggers on the user's table, by name. */
    std::string triggers(const std::string& table)
    {
        return q("SELECT coalesce(string_agg(tgname, ',' ORDER BY tgname), '') FROM pg_trigger "
                 "WHERE NOT tgisinternal AND tgrelid = '" +
                 user_ + "." + table + "'::regclass");
    }
};

TEST_F(LayerTruncatePg, EmptiesTheLayerAndNullsItsColumnKeepingTheTriggersRule)
{
    struct Case {
        const char* what;
        uint32_t flags;
        int32_t object_flags;
        bool triggers_after;
    } cases[] = {
        {"plain", 0, 0, true},
        {"load-only", VX_EFLAG_LOAD_ONLY, 0, false},
        {"multiversioned", 0, 8, true},
    };
    int32_t id = 40;
    for (const Case& c : cases) {
        ++id;
        const std::string table = "trunc" + std::to_string(id);
        layer(id, table);
        LAYER* cached_layer = cached(id);
        ASSERT_NE(cached_layer, nullptr);
        REGISTRATION none{};
        ASSERT_EQ(DB_layer_alter_user_table(ctx(), cached_layer, &none), 0)
            << ctx()->error.err_msg1;
        ASSERT_EQ(db_commit(ctx()), 0);
        const std::string before = triggers(table);
        ASSERT_NE(before, "") << c.what;
        features(id, table, {1, 8, 257});
        /* the layer's mode as its row holds it */
        q("UPDATE " + std::string(kAdmin) + ".layers SET eflags = eflags | " +
          std::to_string(c.flags) + " WHERE layer_id = " + std::to_string(id));
        /* a multiversioned table's adds rows are nulled too */
        REGISTRATION reg{};
        reg.object_flags = c.object_flags;
        reg.registration_id = id;
        q("CREATE TABLE " + user_ + ".a" + std::to_string(id) + " (id integer, shape integer)");
        db_layer_cache_remove(ctx(), id);
        ASSERT_EQ(DB_layer_truncate(ctx(), id, &reg), 0) << c.what << ": " << ctx()->error.err_msg1;
        EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".f" + std::to_string(id)), "0") << c.what;
        EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".s" + std::to_string(id)), "0") << c.what;
        EXPECT_EQ(q("SELECT count(*) || '/' || count(shape) FROM " + user_ + "." + table), "3/0")
            << c.what;
        EXPECT_EQ(triggers(table), c.triggers_after ? before : "") << c.what;
    }
}

} // namespace

namespace {

TEST_F(LayerRemovePg, StatisticsFoldEveryFeatureByItsEntity)
{
    layer(50, "stats");
    VX_LAYER_STATS s{};
    ASSERT_EQ(DB_layer_get_stats(ctx(), 50, &s), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(s.layer_id, 50);
    EXPECT_EQ(s.TotalFeatures, 0);
    EXPECT_EQ(s.minFid, 0);
    EXPECT_EQ(s.minPoints, 0);
    EXPECT_EQ(s.minArea, 0.0);
    /* an empty layer's envelope is (0, 0, 0, 0), never the lowest double */
    EXPECT_EQ(s.bounds.minx, 0.0);
    EXPECT_EQ(s.bounds.maxx, 0.0);
    EXPECT_EQ(s.bounds.maxy, 0.0);

    /* one line of length 10, one point and a row of an unknown entity code */
    q("INSERT INTO " + user_ +
      ".f50 VALUES (4, 2, 2, 1, 2, 11, 2, NULL, NULL, NULL, NULL, 0, 10, NULL), "
      "(9, 1, 1, 5, 5, 5, 5, NULL, NULL, NULL, NULL, 0, 0, NULL), "
      "(12, 7, 99, -50, -50, 50, 50, NULL, NULL, NULL, NULL, 3, 3, NULL)");
    ASSERT_EQ(DB_layer_get_stats(ctx(), 50, &s), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(s.TotalFeatures, 3);
    EXPECT_EQ(s.LINEs, 1);
    EXPECT_EQ(s.POINTs, 1);
    EXPECT_EQ(s.AREAs + s.NILs + s.MultiPOINTs, 0);
    EXPECT_EQ(s.minFid, 4);
    EXPECT_EQ(s.maxFid, 12);
    EXPECT_EQ(s.minPoints, 1);
    EXPECT_EQ(s.maxPoints, 2);
    EXPECT_EQ(s.bounds.minx, 1.0);
    EXPECT_EQ(s.bounds.maxx, 11.0);
    EXPECT_EQ(s.minArea, 0.0); /* no area: a range no row touched is 0 */
    EXPECT_EQ(s.maxArea, 0.0);
    EXPECT_EQ(s.minLength, 10.0);
    EXPECT_EQ(s.maxLength, 10.0);
    EXPECT_DOUBLE_EQ(s.averageLength, 10.0 / 3);
    EXPECT_DOUBLE_EQ(s.averagePoints, 1.0);
    EXPECT_EQ(s.averageArea, 0.0);
}

/* The same rows give the same statistics as on the first library. */
TEST_F(LayerRemovePg, StatisticsOfTheSharedCasesEqualTheFirstLibrarys)
{
    layer(52, "statsc");
    layerstats::run(
        52,
        [&](const std::string& rows) {
            q("DELETE FROM " + user_ + ".f52");
            if (!rows.empty())
                q("INSERT INTO " + user_ + ".f52 VALUES " + rows);
        },
        [&](VX_LAYER_STATS* s) { return DB_layer_get_stats(ctx(), 52, s); });
}

using oratest::Construct;

class LayerQueryStatsPg : public LayerRemovePg {
  protected:
    /* A point, a line, an area and a multipart area (fids 1 to 4, business ids 10 to 40), a
     * business row without a shape, and the logfile rows: 5 feature ids, 6 business ids. */
    void SetUp() override
    {
        LayerRemovePg::SetUp();
        layer(51, "statq");
        q("INSERT INTO " + user_ +
          ".f51 VALUES (1, 1, 1, 5, 5, 5, 5, NULL, NULL, NULL, NULL, 0, 0, NULL), "
          "(2, 3, 2, 1, 2, 11, 2, NULL, NULL, NULL, NULL, 0, 10, NULL), "
          "(3, 5, 8, 0, 0, 4, 4, NULL, NULL, NULL, NULL, 16, 16, NULL), "
          "(4, 9, 264, 20, 20, 30, 30, NULL, NULL, NULL, NULL, 50, 40, NULL); "
          "INSERT INTO " +
          user_ + ".statq VALUES (10, 1), (20, 2), (30, 3), (40, 4), (99, NULL); CREATE TABLE " +
          user_ + ".zyl_logfile_data (logfile_data_id integer, zyl_row_id integer); INSERT INTO " +
          user_ + ".zyl_logfile_data VALUES (5, 2), (5, 4), (5, 4), (6, 10), (6, 30), (6, 99)");
    }
    LOGFILE logfile(int32_t flags, int32_t data_id, const std::string& owner = "")
    {
        LOGFILE lf{};
        const std::string who = owner.empty() ? oratest::upper(user_) : owner;
        std::snprintf(lf.logfile_name, sizeof lf.logfile_name, "%s.LOG1", who.c_str());
        lf.flags = flags;
        lf.logfile_data_id = data_id;
        std::snprintf(lf.registration.owner, sizeof lf.registration.owner, "%s",
                      oratest::upper(user_).c_str());
        std::snprintf(lf.registration.table_name, sizeof lf.registration.table_name, "STATQ");
        std::snprintf(lf.registration.rowid_column, sizeof lf.registration.rowid_column, "ID");
        return lf;
    }
};

TEST_F(LayerQueryStatsPg, QueriesAndLogfilesChooseTheFeaturesCounted)
{
    struct Expected {
        int32_t total, points, lines, areas, multi_areas, min_fid, max_fid;
        double minx, maxx, max_area, average_points;
    };
    struct Case {
        const char* what;
        std::vector<std::string> tables;
        std::string where;
        int32_t log_flags, log_data; /* log_data 0: no logfile */
        Expected e;
    } cases[] = {
        {"all", {}, "", 0, 0, {4, 1, 1, 1, 1, 1, 4, 0, 30, 50, 18.0 / 4}},
        {"business", {"STATQ"}, "id >= 30", 0, 0, {2, 0, 0, 1, 1, 3, 4, 0, 30, 50, 7}},
        /* a condition alone joins the business table too */
        {"condition", {}, "where id = 20", 0, 0, {1, 0, 1, 0, 0, 2, 2, 1, 11, 0, 3}},
        /* the spatial column's name stands for the feature table */
        {"alias", {"SHAPE"}, "shape.numofpts > 3", 0, 0, {2, 0, 0, 1, 1, 3, 4, 0, 30, 50, 7}},
        /* logfiles: flag 4 holds feature ids, else business row ids (the ID column) */
        {"fids", {}, "", 4, 5, {2, 0, 1, 0, 1, 2, 4, 1, 30, 50, 6}},
        {"rows", {}, "", 2, 6, {2, 1, 0, 1, 0, 1, 3, 0, 5, 16, 3}},
        {"rows and condition", {"STATQ"}, "id > 10", 2, 6, {1, 0, 0, 1, 0, 3, 3, 0, 4, 16, 5}},
        {"fids and condition", {}, "id = 40", 4, 5, {1, 0, 0, 0, 1, 4, 4, 20, 30, 50, 9}},
        {"empty logfile", {}, "", 4, 8, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Construct k(c.tables, c.where);
        const LOGFILE lf = logfile(c.log_flags, c.log_data);
        VX_LAYER_STATS s{};
        ASSERT_EQ(DB_layer_get_stats_by_logfile(
                      ctx(), 51, c.tables.empty() && c.where.empty() ? nullptr : k.get(), nullptr,
                      c.log_data != 0 ? &lf : nullptr, &s),
                  0)
            << ctx()->error.err_msg1;
        EXPECT_EQ(s.layer_id, 51);
        EXPECT_EQ(s.TotalFeatures, c.e.total);
        EXPECT_EQ(s.POINTs, c.e.points);
        EXPECT_EQ(s.LINEs, c.e.lines);
        EXPECT_EQ(s.AREAs, c.e.areas);
        EXPECT_EQ(s.MultiAREAs, c.e.multi_areas);
        EXPECT_EQ(s.minFid, c.e.min_fid);
        EXPECT_EQ(s.maxFid, c.e.max_fid);
        EXPECT_EQ(s.bounds.minx, c.e.minx);
        if (c.e.total > 0) {
            EXPECT_EQ(s.bounds.maxx, c.e.maxx);
        }
        EXPECT_EQ(s.maxArea, c.e.max_area);
        EXPECT_DOUBLE_EQ(s.averagePoints, c.e.average_points);
    }
    /* the plain statistics are those of no query */
    VX_LAYER_STATS all{}, none{};
    ASSERT_EQ(DB_layer_get_stats(ctx(), 51, &all), 0);
    ASSERT_EQ(DB_layer_get_stats_by_logfile(ctx(), 51, nullptr, nullptr, nullptr, &none), 0);
    EXPECT_EQ(std::memcmp(&all, &none, sizeof all), 0);
}

TEST_F(LayerQueryStatsPg, BadNamesVersionedReadsAndBadConditionsAreRefused)
{
    VX_LAYER_STATS s{};
    const LOGFILE hostile = logfile(4, 5, "X;DROP TABLE STATQ");
    EXPECT_EQ(DB_layer_get_stats_by_logfile(ctx(), 51, nullptr, nullptr, &hostile, &s),
              VX_INVALID_IDENTIFIER);
    const Construct bad_table({"statq; DROP TABLE statq"}, "");
    EXPECT_EQ(DB_layer_get_stats_by_logfile(ctx(), 51, bad_table.get(), nullptr, nullptr, &s),
              VX_INVALID_IDENTIFIER);
    /* a versioned read of the business table without the state's lineage */
    const oratest::VersionedFilter versioned(4, "statq");
    EXPECT_EQ(DB_layer_get_stats_by_logfile(ctx(), 51, nullptr, versioned.get(), nullptr, &s),
              VX_INVALID_POINTER);
    const Construct not_sql({}, "id = (3");
    EXPECT_EQ(DB_layer_get_stats_by_logfile(ctx(), 51, not_sql.get(), nullptr, nullptr, &s),
              VX_INVALID_SQL);
    EXPECT_NE(DB_layer_get_stats_by_logfile(ctx(), 77, nullptr, nullptr, nullptr, &s), 0);
    /* nothing of the layer went */
    EXPECT_EQ(ids("SELECT fid FROM " + user_ + ".f51"), "1,2,3,4");
    EXPECT_EQ(ids("SELECT id FROM " + user_ + ".statq"), "10,20,30,40,99");
}

}  // namespace
