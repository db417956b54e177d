/*
 * tests/db/oracle/dbfeat_sdo_index_pg_test.cpp
 *    The spatial index of geometry-object layers on an installed instance.
 *
 *    names:      the external kind's index on its business column as a<n>_ix1, the SQL kind's
 *                on F<n>.points; a GiST index on the box of the column, its parameters kept as
 *                its comment, the table analyzed
 *    kinds:      a grid kind -318 and nothing made; SPIDX_NONE drops the index and answers 0,
 *                also when there is none; an adopted layer's index is never dropped
 *    failures:   a CREATE INDEX that fails is -51 naming the index type, rolled back, and no
 *                index of the name stays; a box index already there under another name is
 *                success and no second one is made
 *    parameters: an index from an explicit text or the keyword's; hostile names -322 and a
 *                hostile text -66, nothing made
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "db/interface/dbgetid.h"
#include "db/interface/dblayer_cache.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbfeat_sdo_index.h"
#include "db/oracle/dblayer_config.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_layer.h"

namespace {

const char* const kAdmin = "h77sdoix";

class SdoIndexPg : public oratest::LayerTablesTest {
  protected:
    SdoIndexPg() : LayerTablesTest(kAdmin) {}

    std::string q(const std::string& sql) { return oratest::exec(look(), sql); }

    /* A business table whose column holds geometry objects, with three point rows. */
    void object_table(const std::string& table, const std::string& column = "shape")
    {
        q("CREATE TABLE " + user_ + "." + table + " (id integer, " + column + " " + admin_ +
          ".sdo_geometry); INSERT INTO " + user_ + "." + table +
          " SELECT g, ROW(2001, NULL, ROW(g, g, NULL)::" + admin_ +
          ".sdo_point_type, NULL, "
          "NULL)::" +
          admin_ + ".sdo_geometry FROM generate_series(1, 3) g");
    }
    /* The layer record of layer id as the cache reads it, with the given index kind. */
    LAYER layer(int32_t id, double gsize1, double gsize2 = 0, double gsize3 = 0)
    {
        LAYER* cached = nullptr;
        EXPECT_EQ(DB_layer_get_info(ctx(), nullptr, id, &cached), 0);
        LAYER copy = cached != nullptr ? *cached : LAYER{};
        copy.gsize1 = gsize1;
        copy.gsize2 = gsize2;
        copy.gsize3 = gsize3;
        return copy;
    }
    /* "name|definition|comment" of the indexes of a table, ordered by name. */
    std::string indexes(const std::string& table)
    {
        return q("SELECT coalesce(string_agg(i.indexname || '|' || i.indexdef || '|' || "
                 "coalesce(obj_description((quote_ident(i.schemaname) || '.' || "
                 "quote_ident(i.indexname))::regclass, 'pg_class'), ''), ';' ORDER BY "
                 "i.indexname), '') FROM pg_indexes i WHERE i.schemaname = '" +
                 user_ + "' AND i.tablename = '" + table + "'");
    }
};

TEST_F(SdoIndexPg, TheExternalKindIndexesItsColumnAndTheSqlKindItsFeaturePoints)
{
    object_table("parcels");
    layer_row(5, "parcels", VX_EFLAG_STORAGE_EXTERNAL | VX_EFLAG_AREA);
    q("CREATE TABLE " + user_ + ".f6 (fid integer, points " + admin_ +
      ".sdo_geometry); INSERT INTO " + user_ + ".f6 VALUES (1, NULL), (2, NULL)");
    object_table("roads");
    layer_row(6, "roads", VX_EFLAG_STORAGE_SQL | VX_EFLAG_LINE);
    EXPECT_EQ(q("SELECT reltuples FROM pg_class WHERE relname = 'parcels'"), "-1");

    /* the keyword reader's own default commit interval is 1000: the call's 100 is for unset
     * values only */
    LAYER external = layer(5, 0);
    ASSERT_EQ(DB_sqltype_create_index(ctx(), &external), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(indexes("parcels"), "a5_ix1|CREATE INDEX a5_ix1 ON " + user_ +
                                      ".parcels USING gist (" + admin_ +
                                      ".sdo_box(shape))|SDO_LEVEL = 6,SDO_MAXLEVEL = "
                                      "30,SDO_COMMIT_INTERVAL = 1000");
    EXPECT_EQ(q("SELECT reltuples FROM pg_class WHERE relname = 'parcels'"), "3");

    LAYER sql_kind = layer(6, SPIDX_HYBRID, 8, 120);
    ASSERT_EQ(DB_sqltype_create_index(ctx(), &sql_kind), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(indexes("f6"), "f6_sdo_ix1|CREATE INDEX f6_sdo_ix1 ON " + user_ + ".f6 USING gist (" +
                                 admin_ +
                                 ".sdo_box(points))|SDO_LEVEL = 8,SDO_NUMTILES = "
                                 "120,SDO_MAXLEVEL = 30,SDO_COMMIT_INTERVAL = 1000");
    EXPECT_EQ(indexes("roads"), "");
    EXPECT_EQ(q("SELECT reltuples FROM pg_class WHERE relname = 'f6'"), "2");

    /* the index serves the window test of the queries */
    q("SET enable_seqscan = off");
    EXPECT_NE(q("EXPLAIN SELECT id FROM " + user_ + ".parcels WHERE " + admin_ +
                ".sdo_box(shape) && box(point(0, 0), point(1, 1))")
                  .find("a5_ix1"),
              std::string::npos);
}

TEST_F(SdoIndexPg, AGridKindIsRefusedAndNoneDropsTheIndex)
{
    object_table("parcels");
    layer_row(5, "parcels", VX_EFLAG_STORAGE_EXTERNAL | VX_EFLAG_AREA);
    LAYER grid = layer(5, 100);
    EXPECT_EQ(DB_sqltype_create_index(ctx(), &grid), VX_INVALID_INDEX_TYPE);
    EXPECT_EQ(indexes("parcels"), "");

    LAYER none = layer(5, SPIDX_NONE);
    EXPECT_EQ(DB_sqltype_create_index(ctx(), &none), 0); /* no index to drop */
    LAYER rtree = layer(5, SPIDX_RTREE);
    ASSERT_EQ(DB_sqltype_create_index(ctx(), &rtree), 0) << ctx()->error.err_msg1;
    EXPECT_NE(indexes("parcels"), "");
    EXPECT_EQ(DB_sqltype_create_index(ctx(), &none), 0);
    EXPECT_EQ(indexes("parcels"), "");

    /* a layer adopted from existing tables keeps the owner's index */
    ASSERT_EQ(DB_sqltype_create_index(ctx(), &rtree), 0);
    LAYER adopted = layer(5, SPIDX_NONE);
    adopted.eflags |= 0x20;
    EXPECT_EQ(db_sqltype_drop_index(ctx(), &adopted), 0);
    EXPECT_NE(indexes("parcels"), "");
}

TEST_F(SdoIndexPg, AFailedCreationIsRolledBackAndLeavesNoIndex)
{
    /* an integer column has no box: the CREATE INDEX fails */
    business_table("plain");
    layer_row(7, "plain", VX_EFLAG_STORAGE_EXTERNAL | VX_EFLAG_AREA);
    q("INSERT INTO " + user_ + ".plain VALUES (1, 1)");
    ASSERT_EQ(db_commit(ctx()), 0);
    ASSERT_EQ(db_execute_immediate(ctx(), ("DELETE FROM " + user_ + ".plain").c_str(), 0,
                                   DB_EXEC_DEFAULT),
              0);
    LAYER l = layer(7, 0);
    EXPECT_EQ(DB_sqltype_create_index(ctx(), &l), VX_DBMS_ERROR);
    EXPECT_NE(std::strstr(ctx()->error.err_msg1, "(" DB_SDO_INDEX_TYPE_NAME ")"), nullptr)
        << ctx()->error.err_msg1;
    EXPECT_NE(ctx()->error.ext_error, 0);
    EXPECT_EQ(indexes("plain"), "");
    /* the connection's transaction was rolled back: the uncommitted delete is gone */
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".plain"), "1");
}

TEST_F(SdoIndexPg, ABoxIndexUnderAnotherNameIsSuccessAndNoSecondOneIsMade)
{
    object_table("parcels");
    layer_row(5, "parcels", VX_EFLAG_STORAGE_EXTERNAL | VX_EFLAG_AREA);
    q("CREATE INDEX their_ix ON " + user_ + ".parcels USING gist (" + admin_ + ".sdo_box(shape))");
    LAYER l = layer(5, 0);
    EXPECT_EQ(DB_sqltype_create_index(ctx(), &l), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(q("SELECT string_agg(indexname, ',') FROM pg_indexes WHERE tablename = "
                "'parcels'"),
              "their_ix");
}

TEST_F(SdoIndexPg, AnIndexFromExplicitParametersOrTheKeywordsAndHostileInputRefused)
{
    object_table("wells", "geom");
    const std::string table = user_ + ".wells";
    ASSERT_EQ(db_sqltype_create_index_by_param(ctx(), table.c_str(), "wells_ix", "geom",
                                               "sdo_level=4", nullptr),
              0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(indexes("wells"), "wells_ix|CREATE INDEX wells_ix ON " + user_ +
                                    ".wells USING gist (" + admin_ + ".sdo_box(geom))|sdo_level=4");
    q("DROP INDEX " + user_ + ".wells_ix");
    /* no text: the keyword's SDO_INDEX_SHAPE, none in DEFAULTS: a blank */
    ASSERT_EQ(db_sqltype_create_index_by_param(ctx(), table.c_str(), "wells_ix", "geom", nullptr,
                                               "DEFAULTS"),
              0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(q("SELECT obj_description('" + user_ + ".wells_ix'::regclass, 'pg_class')"), " ");
    q("DROP INDEX " + user_ + ".wells_ix");

    const struct {
        const char* table;
        const char* index;
        const char* column;
        const char* parameters;
        int result;
    } bad[] = {
        {"wells; DROP TABLE x", "ix", "geom", "", VX_INVALID_IDENTIFIER},
        {"wells", "ix\"", "geom", "", VX_INVALID_IDENTIFIER},
        {"wells", "ix", "geom) ; --", "", VX_INVALID_IDENTIFIER},
        {"wells", "ix", "a.geom", "", VX_INVALID_IDENTIFIER},
        {"wells", "ix", "geom", "x'; DROP TABLE wells; --", VX_INVALID_PARAM_VALUE},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.table + std::string(" ") + b.index + " " + b.column);
        const std::string qualified = b.table == std::string("wells") ? table : b.table;
        EXPECT_EQ(db_sqltype_create_index_by_param(ctx(), qualified.c_str(), b.index, b.column,
                                                   b.parameters, nullptr),
                  b.result);
    }
    EXPECT_EQ(indexes("wells"), "");
    EXPECT_EQ(q("SELECT count(*) FROM " + table), "3");
}

} // namespace
