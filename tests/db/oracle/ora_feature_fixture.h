/*
 * tests/db/oracle/ora_feature_fixture.h
 *    The fixture of the second library's feature-fetch and layer-query row tests: an
 *    instance whose feature ids come from a counter, a LONG RAW or LOB layer on a business
 *    table of its own, rows written through the buffered stream insert (every seventh without
 *    shape, every fifth a long line that outgrows a narrow row of the points buffer), and the
 *    stored features read from outside.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/comp_ftr.h"
#include "db/interface/dbinsert.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbstream.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbstream.h"
#include "support/db_owners.h"
#include "tests/common/shape_fixture.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace oratest {

constexpr int32_t kFeatureLayer = 3;

inline int32_t counter_fid(void* server, int32_t, int32_t count)
{
    auto* next = static_cast<int32_t*>(server);
    const int32_t fid = *next;
    *next += count;
    return fid;
}

inline int32_t no_autolock(void*, int32_t, double, double, double, double, int32_t)
{
    return 0;
}

/* Row i's shape: a point, a square, a line, or (every fifth) a line of i * 7 points whose
 * compressed bytes outgrow a narrow row of the points buffer. */
inline zyltest::ShapePtr shape_of(int32_t i)
{
    const int32_t x = 1000 + (i * 37) % 90000, y = 2000 + (i * 53) % 90000;
    zyltest::ShapePtr s;
    if (i % 5 == 4) {
        std::vector<POINT> line;
        for (int32_t k = 0; k < i * 7; ++k)
            line.push_back(POINT{x + k * 300, y + (k % 2) * 9000});
        s = zyltest::make_shape(QM_ENTITY_LINE, line);
    } else if (i % 3 == 0) {
        s = zyltest::make_shape(QM_ENTITY_POINT, {{x, y}});
    } else if (i % 3 == 1) {
        s = zyltest::make_shape(QM_ENTITY_AREA,
                                {{x, y}, {x + 500, y}, {x + 500, y + 500}, {x, y + 500}, {x, y}});
    } else {
        s = zyltest::make_shape(QM_ENTITY_LINE, {{x, y}, {x + 900, y + 40}});
    }
    EXPECT_EQ(QmsNvelop(s.get()), 0);
    EXPECT_EQ(VXS_feature_compress(s.get(), 0), 0);
    return s;
}

/* Row i's point of a points-only load. */
inline zyltest::ShapePtr point_of(int32_t i)
{
    zyltest::ShapePtr s = zyltest::make_shape(
        QM_ENTITY_POINT, {{1000 + (i * 7919) % 150000, 1000 + (i * 104729) % 150000}});
    EXPECT_EQ(QmsNvelop(s.get()), 0);
    EXPECT_EQ(VXS_feature_compress(s.get(), 0), 0);
    return s;
}

/* Whether row i of load() has a shape. */
inline bool has_shape(int32_t i)
{
    return i % 7 != 0;
}

/* A stream of user's (named name) that writes rows (id, shape) into table, array_size rows a
 * batch when buffered; empty, the failure recorded, when a step of its set-up fails. */
inline zyltest::Stream id_shape_writer(DB_CONTEXT* ctx, const std::string& user, const char* name,
                                       const std::string& table, int32_t array_size,
                                       bool buffered = true)
{
    VX_STREAM_SPEC spec{};
    spec.max_array_size = array_size;
    spec.attribute_bytes = 50000;
    spec.shape_point_bytes = 1000000;
    DB_STREAM* raw = nullptr;
    if (DB_stream_init(&raw, ctx, user.c_str(), name, spec) != 0) {
        ADD_FAILURE() << "the stream " << name << " of " << user;
        return nullptr;
    }
    zyltest::Stream s(raw);
    REGISTRATION reg{};
    reg.registration_id = 1;
    reg.object_flags = 4;
    char c0[] = "id", c1[] = "shape";
    char* columns[] = {c0, c1};
    if (DB_stream_init_insert_table(raw, table.c_str(), &reg, 0, 2, columns, no_autolock) != 0) {
        ADD_FAILURE() << table << ": " << DB_stream_get_error(raw)->err_msg1;
        return nullptr;
    }
    const VX_COLUMN_DEF defs[2] = {{"id", VX_INTEGER_TYPE, 4, 0, 1, 0},
                                   {"shape", VX_SHAPE_TYPE, 4, 0, 1, 0}};
    if (DB_stream_init_array_insert(raw, 2, defs, buffered ? 1 : 0) != 0) {
        ADD_FAILURE() << table << ": " << DB_stream_get_error(raw)->err_msg1 << " "
                      << ctx->error.err_msg1;
        return nullptr;
    }
    return s;
}

class FeatureLayerTest : public LayerTablesTest {
  protected:
    explicit FeatureLayerTest(const char* admin) : LayerTablesTest(admin) {}

    void SetUp() override
    {
        LayerTablesTest::SetUp();
        DB_INSTANCE_CALLBACKS cb = callbacks();
        cb.admin_schema_name = admin_;
        cb.layers = 40;
        cb.server_connection = &next_fid_;
        cb.layer_get_fid_range = counter_fid;
        ctx_ = open_user(cb);
        ASSERT_NE(ctx_, nullptr);
    }

    /* Layer 3 (LONG RAW) or 4 (LOB) on a new business table roads3 / roads4 (id, shape,
     * name); more: the entity bits of its eflags. */
    void make_layer(uint32_t kind, uint32_t more = 0)
    {
        layer_ = kind == VX_EFLAG_STORAGE_LOB ? kFeatureLayer + 1 : kFeatureLayer;
        table_ = "roads" + std::to_string(layer_);
        business_table(table_);
        q("ALTER TABLE " + user_ + "." + table_ + " ADD COLUMN name varchar(20)");
        layer_row(layer_, table_, kind | more);
        ASSERT_EQ(
            DB_layer_create_tables(ctx(), layer_, upper(table_).c_str(), kind, 0, 0, "DEFAULTS"), 0)
            << ctx()->error.err_msg1;
        ASSERT_EQ(db_commit(ctx()), 0);
    }

    /* A stream reading the layer's features by a feature scan, as the set-up leaves one for a
     * query of the spatial column alone. */
    zyltest::Stream scan_stream(int32_t array_size = 100, int32_t shape_bytes = 1000000)
    {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = array_size;
        spec.attribute_bytes = 50000;
        spec.shape_point_bytes = shape_bytes;
        DB_STREAM* raw = nullptr;
        EXPECT_EQ(DB_stream_init(&raw, ctx(), user_.c_str(), "scan", spec), 0);
        zyltest::Stream s(raw);
        s->layer = cached(layer_);
        EXPECT_EQ(db_layer_get_storage_type(ctx(), s.get(), layer_, &s->storage_kind), 0);
        s->feature_scan = 1;
        s->shape_selected = 1;
        s->shape_column = 0;
        s->num_columns = 1;
        s->query_kind = 5;
        return s;
    }

    std::string feature_table() { return user_ + ".f" + std::to_string(layer_); }
    std::string business() { return user_ + "." + table_; }

    /* Rows 1..count written through the buffered stream insert (name "n<i>"); points_only:
     * every shape a point. The stored features as "fid numofpts entity hex", by fid. */
    std::map<int32_t, std::string> load(int32_t count, bool points_only = false)
    {
        zyltest::Stream s = id_shape_writer(ctx(), user_, "loads", business(), 100);
        if (!s)
            return {};
        for (int32_t i = 1; i <= count; ++i) {
            zyltest::ShapePtr shape = points_only ? point_of(i) : shape_of(i);
            int16_t ind[2] = {2, static_cast<int16_t>(has_shape(i) ? 2 : 1)};
            int32_t id = i;
            void* values[2] = {&id, has_shape(i) ? shape.get() : nullptr};
            EXPECT_EQ(DB_stream_execute_insert_table(s.get(), ind, values, 1, 0), 0)
                << DB_stream_get_error(s.get())->err_msg1;
        }
        EXPECT_EQ(DB_stream_flush_buffered_inserts(s.get()), 0);
        EXPECT_EQ(db_commit(ctx()), 0);
        q("UPDATE " + business() + " SET name = 'n' || id");
        std::map<int32_t, std::string> stored;
        for (const std::string& row :
             rows(look(), "SELECT fid || ' ' || numofpts || ' ' || entity || ' ' || "
                          "encode(points, 'hex') FROM " +
                              feature_table()))
            stored[std::stoi(row)] = row;
        return stored;
    }

    int32_t next_fid_ = 1;
    int32_t layer_ = kFeatureLayer;
    std::string table_;
};

/* "fid numofpts entity hex" of a shape, "fid 0 0 empty" without points. */
inline std::string feature_text(const FEATURE_STRUCT* shape)
{
    const std::string hex = shape->numofpts > 0 ? zyltest::hex_of(shape) : std::string("empty");
    return std::to_string(shape->fid) + " " + std::to_string(shape->numofpts) + " " +
           std::to_string(shape->entity) + " " + hex;
}

} // namespace oratest
