/*
 * tests/db/oracle/ora_layer_fixture.h
 *    The fixture of the second library's layer-table tests: an instance installed whole, the
 *    test user's schema with a business table, layer rows written into the layers table as
 *    a stored definition leaves them, and looks at the catalogue from outside.
 *
 * NOTES
 *    A layer's row is written with plain SQL (owner, table and column in upper case, as the
 *    catalogue keeps them), so that the layer-table calls are tested on their own; the DBTUNE
 *    table holds the rows of the home's dbtune file (DEFAULTS: index fill factor 75); the
 *    context reads it through the layer cache. catalogue() is the checker of what a layer's
 *    creation and drop leave in pg_catalog: the relations of the user's schema with their
 *    kinds, columns (type and NOT NULL) and storage options, and their indexes' definitions.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "db/interface/dblayer_cache.h"
#include "db/interface/dblayer_config_table.h"
#include "db/interface/dblayer_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "support/db_owners.h"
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
        ctx_ = open_instance(admin_, 40);
        ASSERT_NE(ctx_, nullptr);
        /* the DBTUNE rows of the home's file, as the setup program loads them */
        ASSERT_EQ(DB_instance_import_dbtune(ctx(), "dbtune.zyl", nullptr), 0)
            << ctx()->error.err_msg1;
        ASSERT_EQ(db_commit(ctx()), 0);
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
        const std::string id_text = std::to_string(id);
        const std::string flags = std::to_string(static_cast<int32_t>(eflags));
        const std::string t = upper(table);
        const char* values[] = {id_text.c_str(), who.c_str(),   t.c_str(),
                                column.c_str(),  flags.c_str(), keyword.c_str()};
        const std::string sql = "INSERT INTO " + std::string(admin_) +
                                ".layers (layer_id, owner, table_name, spatial_column, eflags, "
                                "layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, "
                                "cdate, layer_config, srid, base_layer_id) VALUES ($1::integer, "
                                "$2, $3, $4, $5::integer, 0, 100, 0, 0, 0, 0, 1000, 1000, 0, $6, "
                                "1, 0)";
        PgResult r(PQexecParams(look(), sql.c_str(), 6, nullptr, values, nullptr, nullptr, 0));
        ASSERT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << PQresultErrorMessage(r.get());
    }

    /* *out: a stream of the user's (upper case, as the catalogue keeps the name) on ctx
     * (the fixture's when null), batches of 100 rows of up to 50000 attribute bytes; the
     * stream keeps a pointer to its user's name, so the fixture holds the name. */
    int open_stream(const char* name, zyltest::Stream* out, DB_CONTEXT* on = nullptr)
    {
        stream_user_ = upper(user_);
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 100;
        spec.attribute_bytes = 50000;
        DB_STREAM* s = nullptr;
        const int rc =
            DB_stream_init(&s, on != nullptr ? on : ctx(), stream_user_.c_str(), name, spec);
        out->reset(s);
        return rc;
    }

    /* The rows left in the user's table and in the feature and grid tables of layer id:
     * "business features grid". */
    std::string rows_left(const std::string& table, int32_t id)
    {
        const std::string n = std::to_string(id);
        return exec(look(), "SELECT (SELECT count(*) FROM " + user_ + "." + table +
                                ") || ' ' || (SELECT count(*) FROM " + user_ + ".f" + n +
                                ") || ' ' || (SELECT count(*) FROM " + user_ + ".s" + n + ")");
    }

    /* The registration id of the user's table (upper case, as the catalogue keeps it) with
     * object flags and row-id column. */
    REGISTRATION user_registration(int32_t id, const char* table, int32_t flags,
                                   const char* rowid_column)
    {
        REGISTRATION r{};
        r.registration_id = id;
        r.object_flags = flags;
        std::snprintf(r.owner, sizeof r.owner, "%s", upper(user_).c_str());
        std::snprintf(r.table_name, sizeof r.table_name, "%s", table);
        std::snprintf(r.rowid_column, sizeof r.rowid_column, "%s", rowid_column);
        return r;
    }

    /* A layer id of binary shapes on a new business table of the user, its tables made as
     * the DEFAULTS keyword lays them out. */
    void binary_layer(int32_t id, const std::string& table)
    {
        business_table(table);
        layer_row(id, table, VX_EFLAG_STORAGE_BINARY);
        ASSERT_EQ(DB_layer_create_tables(ctx(), id, upper(table).c_str(), VX_EFLAG_STORAGE_BINARY,
                                         0, 0, "DEFAULTS"),
                  0)
            << ctx()->error.err_msg1;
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
        std::vector<std::string> out =
            rows(look(), "SELECT c.relkind::text || ' ' || c.relname || ' (' || coalesce((SELECT "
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
    std::string stream_user_;
    PgConn look_ = direct();
    Context ctx_;
};

} // namespace oratest
