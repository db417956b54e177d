/*
 * bench/feature_load.h
 *    The features the load benchmarks write, and the PostGIS side they are compared with:
 *    ZYLB_FEATURES (default 1,000,000) points or 50-vertex polygons in a 100 km square from a
 *    fixed seed, compressed and as WKB; a binary COPY of the WKB, or multi-row prepared INSERTs,
 *    into a PostGIS table with or without its GiST index.
 */
#pragma once

#include <libpq-fe.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_db.h"
#include "common/comp_ftr.h"
#include "db/common/dbcopy.h"
#include "geom/qmgeom.h"

namespace featureload {

inline constexpr double kUnits = 1000.0; /* system units per metre */
inline constexpr int kPolygonVertices = 50;
inline constexpr int kRowsPerInsert = 100;

inline int32_t feature_count()
{
    const char* v = std::getenv("ZYLB_FEATURES");
    const long n = v != nullptr ? std::strtol(v, nullptr, 10) : 1000000;
    return static_cast<int32_t>(n > 0 ? n : 1000000);
}

/* One feature in both encodings. */
struct Feature {
    FEATURE_STRUCT shape{};   /* header only: data points into Data::compressed */
    std::string wkb;
};

struct Data {
    std::vector<Feature> features;
    std::vector<std::unique_ptr<unsigned char[]>> compressed;
};

inline void put_u32(std::string* s, uint32_t v)
{
    s->append(reinterpret_cast<const char*>(&v), 4); /* WKB in the machine's order (NDR here) */
}

inline void put_f64(std::string* s, double v)
{
    s->append(reinterpret_cast<const char*>(&v), 8);
}

inline std::string wkb_of(const std::vector<POINT>& pts, bool polygon)
{
    std::string w(1, '\1');
    put_u32(&w, polygon ? 3 : 1);
    if (polygon) {
        put_u32(&w, 1);
        put_u32(&w, static_cast<uint32_t>(pts.size()));
    }
    for (const POINT& p : pts) {
        put_f64(&w, p.x / kUnits);
        put_f64(&w, p.y / kUnits);
    }
    return w;
}

/* Calls fn(i, points) for the n = feature_count() features in order: points, or closed
 * 50-vertex rings of 5 to 50 m radius, in system units, from seed 42. */
template <typename Fn> void for_each_feature(bool polygons, Fn fn)
{
    std::mt19937 rng(42);
    std::uniform_int_distribution<int32_t> where(100000, 99900000);
    std::uniform_real_distribution<double> radius(5.0, 50.0);
    const int32_t n = feature_count();
    std::vector<POINT> pts;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t cx = where(rng), cy = where(rng);
        pts.clear();
        if (!polygons) {
            pts.push_back(POINT{cx, cy});
        } else {
            const double r = radius(rng) * kUnits;
            for (int k = 0; k < kPolygonVertices - 1; ++k) {
                const double a = -2 * M_PI * k / (kPolygonVertices - 1);
                pts.push_back(POINT{cx + static_cast<int32_t>(r * std::cos(a)),
                                    cy + static_cast<int32_t>(r * std::sin(a))});
            }
            pts.push_back(pts.front());
        }
        fn(i, pts);
    }
}

/* The features of for_each_feature, compressed and as WKB, made once. */
inline const Data& data(bool polygons)
{
    static Data sets[2];
    Data& d = sets[polygons ? 1 : 0];
    if (!d.features.empty())
        return d;
    FEATURE_STRUCT* tmp = nullptr;
    QmShapeCreate(nullptr, &tmp);
    d.features.resize(static_cast<size_t>(feature_count()));
    for_each_feature(polygons, [&](int32_t i, const std::vector<POINT>& pts) {
        QmsShapeAllocate(tmp, static_cast<int32_t>(pts.size()), 0, 0);
        tmp->numofpts = static_cast<int32_t>(pts.size());
        tmp->entity = polygons ? QM_ENTITY_AREA : QM_ENTITY_POINT;
        std::memcpy(tmp->points, pts.data(), pts.size() * sizeof(POINT));
        VXS_calc_notransmit_fields(tmp);
        VXS_feature_compress(tmp, 0);
        const int32_t size = VXS_get_compressed_buffer_size(tmp);
        auto bytes = std::make_unique<unsigned char[]>(static_cast<size_t>(size));
        std::memcpy(bytes.get(), tmp->data, static_cast<size_t>(size));
        Feature& f = d.features[static_cast<size_t>(i)];
        f.shape = *tmp;
        f.shape.points = nullptr;
        f.shape.z = f.shape.measures = nullptr;
        f.shape.allocated = 0;
        f.shape.coordref = nullptr;
        f.shape.anno = nullptr;
        f.shape.cad = nullptr;
        f.shape.data = bytes.get();
        f.shape.data_capacity = size;
        f.wkb = wkb_of(pts, polygons);
        d.compressed.push_back(std::move(bytes));
    });
    QmShapeFree(tmp);
    return d;
}

struct Finish {
    void operator()(PGconn* c) const noexcept { PQfinish(c); }
};
using Conn = std::unique_ptr<PGconn, Finish>;
using zylbench::exec;

/* The PostGIS side: COPY of WKB, or multi-row INSERTs, into a table with or without index. */
struct Peer {
    Conn c;
    bool polygons;
    std::string table;

    /* table: the PostGIS table (id integer, name varchar(8), geom geometry), qualified or
     * not; by default gis_polys or gis_points of the role's schema. */
    explicit Peer(bool polys, std::string table_name = "")
        : c(PQconnectdb("")), polygons(polys),
          table(!table_name.empty() ? std::move(table_name) : polys ? "gis_polys" : "gis_points")
    {
        PQclear(PQexec(c.get(), "SET client_min_messages = warning"));
    }

    bool reset(bool with_index)
    {
        return exec(c.get(), "DROP INDEX IF EXISTS " + table + "_gix; TRUNCATE " + table) &&
               (!with_index || make_index());
    }
    bool make_index()
    {
        const std::string name = table.substr(table.find('.') + 1) + "_gix"; /* not qualified */
        return exec(c.get(), "CREATE INDEX " + name + " ON " + table + " USING gist (geom)");
    }

    bool copy(int64_t count)
    {
        const Data& d = data(polygons);
        std::string buf;
        db_copy_begin(&buf);
        static const char kName[] = "feature";
        for (int64_t i = 0; i < count; ++i) {
            const int32_t be = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(i)));
            const std::string& w = d.features[static_cast<size_t>(i)].wkb;
            const char* v[3] = {reinterpret_cast<const char*>(&be), kName, w.data()};
            const int l[3] = {4, 7, static_cast<int>(w.size())};
            db_copy_add_row(&buf, 3, v, l);
        }
        db_copy_end(&buf);
        PGresult* r = PQexec(c.get(), ("COPY " + table + " (id, name, geom) FROM STDIN (FORMAT "
                                       "binary)").c_str());
        const bool started = PQresultStatus(r) == PGRES_COPY_IN;
        PQclear(r);
        if (!started || PQputCopyData(c.get(), buf.data(), static_cast<int>(buf.size())) != 1 ||
            PQputCopyEnd(c.get(), nullptr) != 1)
            return false;
        r = PQgetResult(c.get());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok)
            std::fprintf(stderr, "COPY: %s", PQerrorMessage(c.get()));
        PQclear(r);
        while ((r = PQgetResult(c.get())) != nullptr)
            PQclear(r);
        return ok;
    }

    /* INSERT ... VALUES of 100 rows, prepared once, binary parameters, one transaction. */
    bool inserts(int64_t count)
    {
        const Data& d = data(polygons);
        static bool prepared[2] = {false, false};
        const std::string name = "ins_" + table;
        if (!prepared[polygons ? 1 : 0]) {
            std::string sql = "INSERT INTO " + table + " (id, name, geom) VALUES ";
            for (int k = 0; k < kRowsPerInsert; ++k)
                sql += (k > 0 ? ", ($" : "($") + std::to_string(3 * k + 1) + "::integer, $" +
                       std::to_string(3 * k + 2) + "::varchar, $" + std::to_string(3 * k + 3) +
                       ")";
            PGresult* r = PQprepare(c.get(), name.c_str(), sql.c_str(), 0, nullptr);
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
            if (!ok)
                return false;
            prepared[polygons ? 1 : 0] = true;
        }
        if (!exec(c.get(), "BEGIN"))
            return false;
        std::vector<const char*> v(3 * kRowsPerInsert);
        std::vector<int> l(3 * kRowsPerInsert), f(3 * kRowsPerInsert, 1);
        std::vector<int32_t> ids(kRowsPerInsert);
        for (int64_t first = 0; first + kRowsPerInsert <= count; first += kRowsPerInsert) {
            for (int k = 0; k < kRowsPerInsert; ++k) {
                const size_t i = static_cast<size_t>(first + k);
                ids[static_cast<size_t>(k)] =
                    static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(i)));
                v[3 * k] = reinterpret_cast<const char*>(&ids[static_cast<size_t>(k)]);
                l[3 * k] = 4;
                v[3 * k + 1] = "feature";
                l[3 * k + 1] = 7;
                v[3 * k + 2] = d.features[i].wkb.data();
                l[3 * k + 2] = static_cast<int>(d.features[i].wkb.size());
            }
            PGresult* r = PQexecPrepared(c.get(), name.c_str(), 3 * kRowsPerInsert, v.data(),
                                         l.data(), f.data(), 0);
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
            if (!ok) {
                std::fprintf(stderr, "INSERT: %s", PQerrorMessage(c.get()));
                exec(c.get(), "ROLLBACK");
                return false;
            }
        }
        return exec(c.get(), "COMMIT");
    }
};

}  // namespace featureload
