/*
 * tests/db/oracle/ora_layer_fixture.h
 *    The fixture of the second library's layer-table tests: an instance installed whole, the
 *    test user's schema with a business table, layer rows written into the layers table as
 *    a stored definition leaves them, and looks at the catalogue from outside.
 *
 * NOTES
 *    A layer's row is written with plain SQL (owner, table and column in upper case, as the
 *    catalogue keeps them), so that the layer-table calls are tested on their own; the
 *    context reads it through the layer cache. catalogue() is the checker of what a layer's
 *    creation and drop leave in pg_catalog: the relations of the user's schema with their
 *    kinds, columns (type and NOT NULL) and storage options, and their indexes' definitions.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/interface/dblayer_cache.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_constants.h"

namespace oratest {

class LayerTablesTest : public ::testing::Test {
  protected:
    explicit LayerTablesTest(const char* admin) : admin_(admin) {}

    void SetUp() override
    {
        user_ = zyltest::pg_settings().user;
        ASSERT_NO_FATAL_FAILURE(create_instance(admin_));
        exec(look(), "DROP SCHEMA IF EXISTS " + user_ + " CASCADE; CREATE SCHEMA " + user_);
        exec(look(), "INSERT INTO " + std::string(admin_) +
                         ".spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, "
                         "falsem, munits, srtext) VALUES (1, 0, 0, 1000, 0, 1, 0, 1, 'UNKNOWN')");
        ctx_ = open_instance(admin_);
        ASSERT_NE(ctx_, nullptr);
    }

    void TearDown() override
    {
        ctx_.reset();
        exec(look(), "DROP SCHEMA IF EXISTS " + user_ + " CASCADE");
        drop_schema(look(), admin_);
    }

    /* A business table of the user with an integer spatial column. */
    void business_table(const std::string& table, const std::string& column = "shape")
    {
        exec(look(), "CREATE TABLE " + user_ + "." + table + " (id integer, " + column +
                         " integer)");
    }

    /* The layers row of layer id on the user's table, as a stored definition leaves it. */
    void layer_row(int32_t id, const std::string& table, uint32_t eflags,
                   const std::string& keyword = "DEFAULTS", const std::string& owner = "",
                   const std::string& column = "SHAPE")
    {
        const std::string who = owner.empty() ? upper(user_) : owner;
        exec_formatted(look(),
                       "SELECT format('INSERT INTO %I.layers (layer_id, owner, table_name, "
                       "spatial_column, eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, "
                       "maxx, maxy, cdate, layer_config, srid, base_layer_id) VALUES (" +
                           std::to_string(id) + ", %L, %L, %L, " +
                           std::to_string(static_cast<int32_t>(eflags)) +
                           ", 0, 100, 0, 0, 0, 0, 1000, 1000, 0, %L, 1, 0)', $1::text, "
                           "$2::text, $3::text, $4::text, $5::text)",
                       admin_, who, upper(table), column, keyword);
    }

    /* The cached record of a layer (fails the test when it cannot be read). */
    LAYER* cached(int32_t id)
    {
        LAYER* layer = nullptr;
        EXPECT_EQ(DB_layer_get_info(ctx(), nullptr, id, &layer), 0) << ctx()->error.err_msg1;
        return layer;
    }

    /* What the user's schema holds, one line per relation, sorted: kind, name, columns; and
     * per index its definition and options. */
    std::vector<std::string> catalogue()
    {
        std::vector<std::string> out = rows(
            look(), "SELECT c.relkind || ' ' || c.relname || ' (' || coalesce((SELECT "
                    "string_agg(a.attname || ' ' || format_type(a.atttypid, a.atttypmod) || "
                    "CASE WHEN a.attnotnull THEN ' not null' ELSE '' END, ', ' ORDER BY "
                    "a.attnum) FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attnum > 0 "
                    "AND NOT a.attisdropped), '') || ')' || coalesce(' ' || "
                    "array_to_string(c.reloptions, ','), '') FROM pg_class c WHERE "
                    "c.relnamespace = '" +
                        user_ + "'::regnamespace AND c.relkind IN ('r', 'v') ORDER BY 1");
        for (const std::string& i :
             rows(look(), "SELECT regexp_replace(pg_get_indexdef(i.indexrelid), ' ON " + user_ +
                              "\\.', ' ON ') FROM pg_index i JOIN pg_class c ON c.oid = "
                              "i.indexrelid WHERE c.relnamespace = '" +
                              user_ + "'::regnamespace ORDER BY c.relname"))
            out.push_back(i);
        return out;
    }

    std::string q(const std::string& sql) { return exec(look(), sql); }
    PGconn* look() { return look_.get(); }
    DB_CONTEXT* ctx() { return ctx_.get(); }

    const char* admin_;
    std::string user_;
    PgConn look_ = direct();
    Context ctx_;
};

} // namespace oratest
