/*
 * tests/server/svr_query_layer_fixture.h
 *    A layer to query through the server, on the instance of an e2e test: zyltest.<table>
 *    (id, shape) with squares and points written through the buffered stream insert of the
 *    database layer and registered with its row-id column; and the rows the database layer
 *    itself returns for a layer query with filters, to compare the server's rows with. The
 *    database layer is reached through db/interface/ alone, so that the program of either
 *    library runs the suites; a layer's storage kind is its DBTUNE keyword's, or the storage
 *    bit its record asks for. The features made are kept as well-known text in system units,
 *    for a brute force to test them.
 */
#pragma once

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/analyze_filters.h"
#include "common/comp_ftr.h"
#include "common/zylmisc.h"
#include "db/interface/dbinsert.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dbquery_io.h"
#include "db/interface/dbquery_layer.h"
#include "db/interface/dbregistry_io.h"
#include "db/interface/shared.h"
#include "db/interface/dbstream.h"
#include "db/interface/dbtrans_io.h"
#include "tests/common/shape_fixture.h"
#include "tests/server/svr_e2e_fixture.h"
#include "tests/support/db_pg_fixture.h"
#include "tests/support/db_worker_layer.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace svre2e {

// What the server's connection gives the database layer of a LayerData: feature ids and the
// registrations of the layers made, by table name.
struct LayerServer {
    int32_t next_fid = 1;
    std::map<std::string, REGISTRATION> registrations; /* by upper-case unqualified name */
};

inline std::string registered_name(const char* table)
{
    const char* dot = std::strrchr(table, '.');
    std::string name = dot != nullptr ? dot + 1 : table;
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

inline int32_t layer_next_fid(void* server, int32_t, int32_t count)
{
    int32_t& next = static_cast<LayerServer*>(server)->next_fid;
    return count == 1 ? next++ : next;
}

/* The registration of a table, as the server's registry look-up gives it (the row ids of a
 * layer of geometry objects are its registration's). */
inline int32_t layer_registration(void* server, const char* table, REGISTRATION* out)
{
    const auto& known = static_cast<LayerServer*>(server)->registrations;
    const auto it = known.find(registered_name(table));
    if (it == known.end())
        return VX_TABLE_NOT_REGISTERED;
    *out = it->second;
    return 0;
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
        cb.server_connection = &server_;
        cb.layer_get_fid_range = layer_next_fid;
        cb.registration_find_by_name = layer_registration;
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
    // tables as the DBTUNE keyword given lays them out (none: the defaults), or as the storage
    // bit its record asks for.
    void make_layer(int32_t layer_id, int32_t registration_id, const char* table, int count,
                    const char* keyword = "", uint32_t storage_bit = 0)
    {
        ASSERT_EQ(zyltest::create_worker_layer(ctx_.get(), layer_id, table, 100.0, 1000.0, 10.0,
                                               VX_EFLAG_POINT | VX_EFLAG_AREA | storage_bit,
                                               keyword),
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
            made_[layer_id][id] = Made{x, y, id % 3 == 0 ? 0 : side};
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
        server_.registrations[registered_name(table)] = reg;
    }

    // Brings the id generators of the registrations made in line with their records through
    // the shared state of service, as the server's registration does (make_layer writes the
    // registry row alone).
    void align_registrations(const char* service)
    {
        SM_SERVER* shared = nullptr;
        ASSERT_EQ(SM_server_open(ctx_.get(), service, nullptr, 1, nullptr, &shared), 0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
        for (const auto& [name, reg] : server_.registrations)
            EXPECT_EQ(SM_shared_registration_set(shared, reg.registration_id, &reg), 0)
                << name << ": " << DB_instance_get_xerr(ctx_.get()).err_msg1;
        SM_server_close(shared);
    }

    static zyltest::ShapePtr box(int32_t x, int32_t y, int32_t side)
    {
        auto s = zyltest::make_shape(QM_ENTITY_AREA, {{x, y}, {x + side, y}, {x + side, y + side},
                                                      {x, y + side}, {x, y}});
        EXPECT_EQ(QmsNvelop(s.get()), 0);
        return s;
    }

    // A feature made: a square of side `side` at (x, y) system units, or the point there when
    // side is 0.
    struct Made {
        int32_t x = 0, y = 0, side = 0;
        // as well-known text in system units
        std::string text() const
        {
            char out[160];
            if (side == 0)
                std::snprintf(out, sizeof out, "POINT (%d %d)", x, y);
            else
                std::snprintf(out, sizeof out, "POLYGON ((%d %d, %d %d, %d %d, %d %d, %d %d))", x,
                              y, x + side, y, x + side, y + side, x, y + side, x, y);
            return out;
        }
    };
    // The features made for the layer, by business id.
    const std::map<int32_t, Made>& made(int32_t layer_id) { return made_[layer_id]; }

    // The points of a shape in system units behind a head of its entity kind and point count
    // (empty for a NULL shape): the shape as a comparison sees it.
    static std::vector<POINT> shape_points(const FEATURE_STRUCT* s)
    {
        if (s == nullptr)
            return {};
        std::vector<POINT> out{{QM_ENTITY_KIND(s->entity), s->numofpts}};
        out.insert(out.end(), s->points, s->points + s->numofpts);
        return out;
    }

    struct Row {
        int32_t id = 0;
        int32_t fid = 0;
        std::vector<int32_t> masks;
        std::vector<POINT> points; /* shape_points of its shape, when asked for */
        bool operator==(const Row& o) const
        {
            return id == o.id && fid == o.fid && masks == o.masks;
        }
    };

    // The rows of "select id, shape from table" with the filters (and their shapes' points when
    // asked for), straight from the database
    // layer (masks per row when asked for).
    std::vector<Row> rows(const char* table, std::vector<VX_FILTER> filters, bool masks, int* end,
                          bool with_points = false) const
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
        /* the table's registration, as the server's layer query describes it with */
        const auto known = server_.registrations.find(registered_name(table));
        const REGISTRATION* reg = known != server_.registrations.end() ? &known->second : nullptr;
        if (*end == 0)
            *end = DB_stream_describe_sql(s, reg, &count, &defs, nullptr);
        ENVELOPE window{INT32_MAX, INT32_MAX, 0, 0};
        int32_t empty = 0, grid = 0;
        if (*end == 0 && !filters.empty())
            *end = grid_of(s, table, &grid);
        if (*end == 0 && !filters.empty()) {
            VXS_analyze_filters(static_cast<int16_t>(filters.size()), filters.data(), grid, &empty,
                                &window);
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
            if (with_points && ind[1] == 3) /* the shape of the row before */
                r.points = out.empty() ? std::vector<POINT>{} : out.back().points;
            else if (with_points && ind[1] != 1) {
                if (shape->data != nullptr) {
                    EXPECT_EQ(VXS_feature_uncompress(1, shape.get()), 0) << "row " << id;
                }
                r.points = shape_points(shape.get());
            }
            out.push_back(r);
        }
        DB_stream_free(s);
        std::free(s);
        return out;
    }

private:
  // The grid size in system units of the table's layer that the search window is made for,
  // as the server takes it: the first grid size of a grid index, else 0 (the window then in
  // system units).
  int grid_of(DB_STREAM* s, const char* table, int32_t* grid) const
  {
      LAYER* layer = nullptr;
      int rc = DB_layer_get_info_by_table_name(ctx_.get(), s, table, "shape", "ZYLTEST", &layer);
      int32_t kind = 0;
      double sizes[3] = {};
      if (rc == 0)
          rc = VXS_layerinfo_get_spatial_index(layer, &kind, &sizes[0], &sizes[1], &sizes[2], 0);
      *grid = 0;
      if (rc == 0 && kind == 1)
          rc = QmsValueToSystem(0.0, layer->coordref->xyunits, sizes[0], grid);
      return rc;
  }

  LayerServer server_;
  std::map<int32_t, std::map<int32_t, Made>> made_;
  zyltest::Context ctx_;
};

}  // namespace svre2e
