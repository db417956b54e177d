/*
 * tests/db/oracle/dblayer_io_indexes_pg_test.cpp
 *    The indexes of a layer's tables dropped and made again by the second library against the
 *    private cluster.
 *
 *    feature and spatial-index indexes: dropped twice without failure, made again with the
 *               keyword's clauses; a failing one leaves those before it, names itself in the
 *               error text and stops the rest
 *    business and adds indexes: made once (-63 the second time), dropped twice without
 *               failure; a keyword only the DEFAULTS rows answer gives -87 for them, while the
 *               feature indexes still take the DEFAULTS clauses
 *    primary key: dropped when there is one, 2441 when there is none
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/interface/dblayer_cache.h"
#include "db/interface/dblayer_io.h"
#include "db/oracle/dblayer_io.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

const char* const kAdmin = "h74idx";

class LayerIndexesPg : public oratest::LayerTablesTest {
  protected:
    LayerIndexesPg() : LayerTablesTest(kAdmin) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LayerTablesTest::SetUp());
        business_table("roads");
        layer_row(12, "roads", VX_EFLAG_STORAGE_BINARY);
        ASSERT_EQ(
            DB_layer_create_tables(ctx(), 12, "ROADS", VX_EFLAG_STORAGE_BINARY, 0, 0, "DEFAULTS"),
            0)
            << ctx()->error.err_msg1;
    }
    /* The user's indexes on table with their definitions' column lists and options. */
    std::vector<std::string> indexes(const std::string& table)
    {
        return oratest::rows(look(), "SELECT indexname || ' ' || regexp_replace(indexdef, '^.* "
                                     "USING btree ', '') FROM pg_indexes WHERE schemaname = '" +
                                         user_ + "' AND tablename = '" + table +
                                         "' ORDER BY indexname");
    }
};

TEST_F(LayerIndexesPg, FeatureAndIndexTableIndexesGoAndComeBack)
{
    const std::vector<std::string> feature = {"f12_area_ix2 (area) WITH (fillfactor='75')",
                                              "f12_len_ix3 (len) WITH (fillfactor='75')",
                                              "f12_uk1 (fid) WITH (fillfactor='75')"};
    const std::vector<std::string> spix = {
        "s12_ix1 (gx, gy, emaxx, emaxy, eminx, eminy, sp_fid) WITH (fillfactor='75')",
        "s12_ix2 (sp_fid) WITH (fillfactor='75')"};
    ASSERT_EQ(indexes("f12"), feature);
    ASSERT_EQ(indexes("s12"), spix);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(DB_layer_disable_feat_indices(ctx(), 12), 0) << round;
        EXPECT_EQ(DB_layer_disable_spix_indices(ctx(), 12), 0) << round;
        EXPECT_EQ(indexes("f12"), std::vector<std::string>{});
        EXPECT_EQ(indexes("s12"), std::vector<std::string>{});
    }
    EXPECT_EQ(DB_layer_enable_feat_indices(ctx(), 12), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(DB_layer_enable_spix_indices(ctx(), 12), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(indexes("f12"), feature);
    EXPECT_EQ(indexes("s12"), spix);
}

TEST_F(LayerIndexesPg, AFailingIndexStopsTheRestAndNamesItself)
{
    ASSERT_EQ(DB_layer_disable_feat_indices(ctx(), 12), 0);
    q("CREATE TABLE " + user_ + ".other (x integer); CREATE INDEX f12_area_ix2 ON " + user_ +
      ".other (x)");
    EXPECT_EQ(DB_layer_enable_feat_indices(ctx(), 12), VX_DBMS_ERROR);
    EXPECT_EQ(ctx()->error.zyl_error, VX_DBMS_ERROR);
    const std::string message = ctx()->error.err_msg1;
    EXPECT_TRUE(message.ends_with("(" + user_ + ".f12_area_ix2)")) << message;
    EXPECT_EQ(indexes("f12"), std::vector<std::string>{"f12_uk1 (fid) WITH (fillfactor='75')"});
}

TEST_F(LayerIndexesPg, BusinessAndAddsIndexesWantTheKeywordItself)
{
    LAYER* layer = cached(12);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(DB_layer_enable_attr_indices(ctx(), layer), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(indexes("roads"), std::vector<std::string>{"a12_ix1 (shape) WITH (fillfactor='75')"});
    EXPECT_EQ(
        q("SELECT indisunique FROM pg_index WHERE indexrelid = '" + user_ + ".a12_ix1'::regclass"),
        "t");
    EXPECT_EQ(DB_layer_enable_attr_indices(ctx(), layer), VX_INDEX_EXISTS);

    q("CREATE TABLE " + user_ + ".a7 (id integer, shape integer, state_id integer)");
    EXPECT_EQ(DB_layer_enable_adds_indices(ctx(), layer, 7), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(indexes("a7"), std::vector<std::string>{"a12_ix1_a (shape) WITH (fillfactor='75')"});
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(DB_layer_disable_attr_indices(ctx(), 12), 0) << round;
        EXPECT_EQ(DB_layer_disable_adds_indices(ctx(), 12, 7), 0) << round;
    }
    EXPECT_EQ(indexes("roads"), std::vector<std::string>{});
    EXPECT_EQ(indexes("a7"), std::vector<std::string>{});

    /* a keyword with no rows of its own: only the DEFAULTS rows answer it */
    business_table("rails");
    layer_row(13, "rails", VX_EFLAG_STORAGE_BINARY | VX_EFLAG_LOAD_ONLY, "NO_SUCH_KEYWORD");
    ASSERT_EQ(DB_layer_create_tables(ctx(), 13, "RAILS", 0, 0, 0, ""), 0);
    LAYER* unknown = cached(13);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(DB_layer_enable_attr_indices(ctx(), unknown), VX_INVALID_LAYER_KEYWORD);
    EXPECT_EQ(DB_layer_enable_adds_indices(ctx(), unknown, 7), VX_INVALID_LAYER_KEYWORD);
    EXPECT_EQ(indexes("rails"), std::vector<std::string>{});
    EXPECT_EQ(DB_layer_enable_feat_indices(ctx(), 13), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(indexes("f13").size(), 3u);
    EXPECT_EQ(indexes("f13")[0], "f13_area_ix2 (area) WITH (fillfactor='75')");
}

TEST_F(LayerIndexesPg, ThePrimaryKeyIsDroppedWhenThereIsOne)
{
    EXPECT_EQ(db_drop_primary_constraint(ctx(), 12), DB_ORA_TABLE_NOT_EMPTY);
    ASSERT_EQ(db_commit(ctx()), 0);
    q("ALTER TABLE " + user_ + ".f12 ADD CONSTRAINT f12_pk PRIMARY KEY (fid)");
    EXPECT_EQ(db_drop_primary_constraint(ctx(), 12), 0) << ctx()->error.err_msg1;
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(q("SELECT count(*) FROM pg_constraint WHERE conrelid = '" + user_ +
                ".f12'::regclass AND contype = 'p'"),
              "0");
}

} // namespace
