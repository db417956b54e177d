/*
 * tests/db/sqlserver/dbfeature_pg_fixture.h
 *    Features for pg tests that read them back: a context whose feature ids come from a
 *    counter (the server's feature-id service as the tests stand in for it), generated features
 *    written through the buffered stream insert, and the stored features read back by plain SQL.
 */
#ifndef TESTS_DB_SQLSERVER_DBFEATURE_PG_FIXTURE_H
#define TESTS_DB_SQLSERVER_DBFEATURE_PG_FIXTURE_H

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <random>
#include <string>
#include <vector>

#include "common/comp_ftr.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbstream.h"
#include "tests/common/shape_fixture.h"
#include "tests/db/sqlserver/db_pg_support.h"

namespace dbtest {

/* The server's feature-id service as the tests stand in for it: ids from *server upwards. */
inline int32_t next_fid(void* server, int32_t /*layer_id*/, int32_t count)
{
    auto* next = static_cast<int32_t*>(server);
    return count == 1 ? (*next)++ : *next;
}

/* A context of the instance in schema whose feature ids come from *next. */
inline Context open_feature_writer(const char* schema, int32_t* next)
{
    DB_INSTANCE_CALLBACKS cb = callbacks();
    cb.admin_schema_name = schema;
    cb.layers = 10;
    cb.server_connection = next;
    cb.layer_get_fid_range = next_fid;
    return open_user(cb);
}

/* fid and shape of each row of a statement (fid, numofpts, entity, points from column
 * first_column on), its n integer parameters bound. */
inline std::vector<zyltest::ShapePtr> feature_shapes(PGconn* pg, const std::string& sql,
                                                int n_params, const int32_t* params,
                                                int first_column)
{
    std::vector<std::string> text(static_cast<size_t>(n_params));
    std::vector<const char*> values(static_cast<size_t>(n_params));
    for (int k = 0; k < n_params; ++k) {
        text[k] = std::to_string(params[k]);
        values[k] = text[k].c_str();
    }
    zyltest::PgResult r(PQexecParams(pg, sql.c_str(), n_params, nullptr, values.data(),
                                     nullptr, nullptr, 1));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(pg);
    std::vector<zyltest::ShapePtr> out;
    auto int_at = [&](int row, int col) {
        const auto* b = reinterpret_cast<const unsigned char*>(PQgetvalue(r.get(), row, col));
        return PQgetlength(r.get(), row, col) == 2
                   ? static_cast<int32_t>(static_cast<int16_t>((b[0] << 8) | b[1]))
                   : static_cast<int32_t>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) |
                                          (uint32_t(b[2]) << 8) | uint32_t(b[3]));
    };
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        auto shape = zyltest::empty_shape();
        const auto* p =
            reinterpret_cast<const uint8_t*>(PQgetvalue(r.get(), i, first_column + 3));
        zyltest::load_buffer(shape.get(),
                             std::vector<uint8_t>(p, p + PQgetlength(r.get(), i,
                                                                     first_column + 3)));
        shape->fid = int_at(i, first_column);
        shape->numofpts = int_at(i, first_column + 1);
        shape->entity = static_cast<int16_t>(int_at(i, first_column + 2));
        out.push_back(std::move(shape));
    }
    return out;
}

inline int32_t no_area_autolock(void*, int32_t, double, double, double, double, int32_t)
{
    return 0;
}

/* Writes count generated features (ids 1 to count, at random in 0..99000 from seed) into the
 * table of layer_id through the buffered stream insert of stream s: squares of sides 300,
 * 1500 and 9000, every third one a point, or points alone. The caller commits. */
inline void insert_generated_features(DB_STREAM* s, int32_t layer_id, const char* table,
                                      int32_t registration_id, int count, uint32_t seed,
                                      bool points_only)
{
    LAYER* cached = nullptr;
    ASSERT_EQ(DB_layer_get_info(s->context, s, layer_id, &cached), 0);
    REGISTRATION reg{};
    reg.registration_id = registration_id;
    reg.object_flags = 4;
    char c0[] = "ID", c1[] = "SHAPE";
    char* columns[] = {c0, c1};
    VX_COLUMN_DEF defs[2] = {{"ID", VX_INTEGER_TYPE, 4, 0, 1, 0},
                             {"SHAPE", VX_SHAPE_TYPE, 4, 0, 1, 0}};
    ASSERT_EQ(DB_stream_init_insert_table(s, table, &reg, 0, 2, columns, no_area_autolock), 0)
        << DB_instance_get_xerr(s->context).err_msg1;
    ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, 1), 0);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> at(0, 99000);
    for (int32_t id = 1; id <= count; ++id) {
        const int32_t x = at(rng), y = at(rng);
        const int32_t side = id % 40 == 0 ? 9000 : id % 5 == 0 ? 1500 : 300;
        zyltest::ShapePtr shape =
            points_only || id % 3 == 0
                ? zyltest::make_shape(QM_ENTITY_POINT, {{x, y}})
                : zyltest::make_shape(QM_ENTITY_AREA, {{x, y}, {x + side, y},
                                                       {x + side, y + side}, {x, y + side},
                                                       {x, y}});
        ASSERT_EQ(QmsNvelop(shape.get()), 0);
        ASSERT_EQ(VXS_feature_compress(shape.get(), 0), 0);
        int16_t ind[2] = {2, 2};
        void* values[2] = {&id, shape.get()};
        ASSERT_EQ(DB_stream_execute_insert_table(s, ind, values, 1, 0), 0)
            << DB_instance_get_xerr(s->context).err_msg1;
    }
    ASSERT_EQ(DB_stream_flush_buffered_inserts(s), 0);
}

}  // namespace dbtest

#endif /* TESTS_DB_SQLSERVER_DBFEATURE_PG_FIXTURE_H */
