/*
 * tests/server/svr_query_layer_fixture.h
 *    A layer to query through the server, on the instance of an e2e test: zyltest.<table>
 *    (id, shape) with squares and points written through the buffered stream insert of the
 *    database layer and registered with its row-id column; and the rows the database layer
 *    itself returns for a layer query with filters, to compare the server's rows with. The
 *    database layer is reached through db/interface/ alone, so that the program of either
 *    library runs the suites; a layer's storage kind is its DBTUNE keyword's.
 */
#pragma once

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/analyze_filters.h"
#include "common/comp_ftr.h"
#include "db/interface/dbinsert.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dbquery_io.h"
#include "db/interface/dbquery_layer.h"
#include "db/interface/dbregistry_io.h"
#include "db/interface/dbstream.h"
#include "db/interface/dbtrans_io.h"
#include "tests/common/shape_fixture.h"
#include "tests/server/svr_e2e_fixture.h"
#include "tests/support/db_pg_fixture.h"
#include "tests/support/db_worker_layer.h"
#include "vx_constants.h"

namespace svre2e {

inline int32_t layer_next_fid(void* server, int32_t, int32_t count)
{
    auto* next = static_cast<int32_t*>(server);
    return count == 1 ? (*next)++ : *next;
}

inline int32_t layer_no_autolock(void*, int32_t, double, double, double, double, int32_t)
{
    return 0;
}

// The database layer of the instance in schema, as the test role.
class LayerData {
public:
    explicit LayerData(const char* schema)
    {
        DB_INSTANCE_CALLBACKS cb = zyltest::callbacks();
        cb.admin_schema_name = schema;
        cb.layers = 10;
        cb.server_connection = &next_fid_;
        cb.layer_get_fid_range = layer_next_fid;
        ctx_ = zyltest::open_user(cb);
    }
    DB_CONTEXT* ctx() const { return ctx_.get(); }

    int open_stream(DB_STREAM** s) const
    {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 100;
        spec.attribute_bytes = 50000;
        spec.shape_point_bytes = 400000;
        return DB_stream_init(s, ctx_.get(), "ZYLTEST", "9_1", spec);
    }

    // The layer of zyltest.<table> with count features (squares and points), registered; its
    // tables as the DBTUNE keyword given lays them out (none: the defaults).
    void make_layer(int32_t layer_id, int32_t registration_id, const char* table, int count,
                    const char* keyword = "")
    {
        ASSERT_EQ(zyltest::create_worker_layer(ctx_.get(), layer_id, table, 100.0, 1000.0, 10.0,
                                               VX_EFLAG_POINT | VX_EFLAG_AREA, keyword),
                  0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
        DB_STREAM* s = nullptr;
        ASSERT_EQ(open_stream(&s), 0);
        REGISTRATION reg{};
        reg.registration_id = registration_id;
        std::snprintf(reg.database_name, sizeof reg.database_name, "%s",
                      zyltest::pg_settings().database.c_str());
        std::snprintf(reg.owner, sizeof reg.owner, "ZYLTEST");
        std::snprintf(reg.table_name, sizeof reg.table_name, "%s", table);
        std::snprintf(reg.rowid_column, sizeof reg.rowid_column, "ID");
        reg.object_flags = 4 | 2 | 1; /* a layer with a row-id column the system keeps */
        char c0[] = "ID", c1[] = "SHAPE";
        char* columns[] = {c0, c1};
        VX_COLUMN_DEF defs[2] = {{"ID", VX_INTEGER_TYPE, 4, 0, 1, 0},
                                 {"SHAPE", VX_SHAPE_TYPE, 4, 0, 1, 0}};
        ASSERT_EQ(DB_stream_init_insert_table(s, table, &reg, 0, 2, columns, layer_no_autolock),
                  0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
        ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, 1), 0);
        std::mt19937 rng(static_cast<uint32_t>(layer_id));
        std::uniform_int_distribution<int32_t> at(0, 99000);
        for (int32_t id = 1; id <= count; ++id) {
            const int32_t x = at(rng), y = at(rng);
            const int32_t side = id % 5 == 0 ? 1500 : 300;
            zyltest::ShapePtr shape =
                id % 3 == 0 ? zyltest::make_shape(QM_ENTITY_POINT, {{x, y}}) : box(x, y, side);
            ASSERT_EQ(QmsNvelop(shape.get()), 0);
            ASSERT_EQ(VXS_feature_compress(shape.get(), 0), 0);
            int16_t ind[2] = {2, 2};
            void* values[2] = {&id, shape.get()};
            ASSERT_EQ(DB_stream_execute_insert_table(s, ind, values, 1, 0), 0)
                << DB_instance_get_xerr(ctx_.get()).err_msg1;
        }
        ASSERT_EQ(DB_stream_flush_buffered_inserts(s), 0);
        ASSERT_EQ(DB_trans_def_commit(ctx_.get()), 0);
        DB_stream_free(s);
        std::free(s);
        ASSERT_EQ(DB_sp_registry_def_insert(ctx_.get(), &reg), 0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
    }

    static zyltest::ShapePtr box(int32_t x, int32_t y, int32_t side)
    {
        auto s = zyltest::make_shape(QM_ENTITY_AREA, {{x, y}, {x + side, y}, {x + side, y + side},
                                                      {x, y + side}, {x, y}});
        EXPECT_EQ(QmsNvelop(s.get()), 0);
        return s;
    }

    struct Row {
        int32_t id = 0;
        int32_t fid = 0;
        std::vector<int32_t> masks;
        bool operator==(const Row& o) const
        {
            return id == o.id && fid == o.fid && masks == o.masks;
        }
    };

    // The rows of "select id, shape from table" with the filters, straight from the database
    // layer (masks per row when asked for).
    std::vector<Row> rows(const char* table, std::vector<VX_FILTER> filters, bool masks,
                          int* end) const
    {
        std::vector<Row> out;
        DB_STREAM* s = nullptr;
        *end = open_stream(&s);
        if (*end != 0)
            return out;
        std::string t = table;
        char* tables[1] = {t.data()};
        VX_SQL_CONSTRUCT construct{1, tables, nullptr};
        char c0[] = "id", c1[] = "shape";
        char* columns[] = {c0, c1};
        VX_QUERYINFO q{};
        q.num_columns = 2;
        q.columns = columns;
        q.construct = &construct;
        q.query_type = VX_QUERYTYPE_JSFA;
        STATE_FILTER none{};
        int16_t count = 0;
        VX_COLUMN_DEF* defs = nullptr;
        auto shape = zyltest::empty_shape();
        int32_t id = 0;
        void* values[2] = {&id, shape.get()};
        int16_t ind[2] = {};
        std::vector<int32_t> row_masks(filters.size());
        *end = DB_stream_init_query_layer(s, &q, &none, nullptr, nullptr);
        if (*end == 0)
            *end = DB_stream_describe_sql(s, nullptr, &count, &defs, nullptr);
        ENVELOPE window{INT32_MAX, INT32_MAX, 0, 0};
        int32_t empty = 0;
        if (*end == 0 && !filters.empty()) {
            VXS_analyze_filters(static_cast<int16_t>(filters.size()), filters.data(), 1000,
                                &empty, &window);
            *end = DB_stream_set_spatial_constraints(s, static_cast<int16_t>(filters.size()),
                                                     filters.data(), window, masks ? 1 : 0);
        }
        if (*end == 0)
            *end = DB_stream_execute_query(s, -1, 0, values);
        while (*end == 0) {
            Row r;
            *end = DB_stream_fetch_row(s, 0, values, ind, masks ? row_masks.data() : nullptr,
                                       &r.fid);
            if (*end != 0)
                break;
            r.id = id;
            if (masks)
                r.masks = row_masks;
            out.push_back(r);
        }
        DB_stream_free(s);
        std::free(s);
        return out;
    }

private:
    int32_t next_fid_ = 1;
    zyltest::Context ctx_;
};

}  // namespace svre2e
