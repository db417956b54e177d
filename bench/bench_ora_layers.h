/*
 * bench/bench_ora_layers.h
 *    The second library as a side of the query benchmarks: an instance of its own, made by its
 *    own calls (dlopen, bench_libs.h), and layers of its two binary kinds (LONG RAW and LOB)
 *    holding the very rows of a first-library layer of the same run; a box query of such a
 *    layer through the interface calls a server makes (DB_stream_init_query_layer, the
 *    spatial constraints, describe, execute, the row fetch); and rounds of several sides.
 *
 * NOTES
 *    Both libraries keep a layer in the same tables (F<n>: fid, numofpts, entity, envelope,
 *    area, len, points bytea; S<n>: sp_fid, gx, gy, envelope; the business table's spatial
 *    column holds the fid), so a copy of the first library's rows by INSERT ... SELECT gives
 *    the second library the same features, cells and shapes without a load of its own. Its
 *    layers are defined, verified and made by its own calls, as the server's layer creation
 *    does, in the login's schema with ids of their own (no table name meets the first
 *    library's). The copies are made once: a later run finds them (the layers row and as many
 *    feature rows as the source) and only analyzes them.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_db.h"
#include "bench/bench_libs.h"
#include "bench/bench_login_layer.h"
#include "bench/interleave.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dblayer_config_table.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbquery_io.h"
#include "db/interface/dbquery_layer.h"
#include "db/interface/dbsrch_io.h"
#include "db/interface/dbstream.h"
#include "db/interface/shared.h"
#include "geom/qmgeom.h"
#include "vx_constants.h"

namespace zylbench {

inline constexpr uint32_t kLob = 0x10000000;

/* The second library's calls the query benchmarks make beyond bench_libs.h's. */
struct OraCalls {
    decltype(&DB_layer_verify_table) verify_table = nullptr;
    decltype(&DB_layer_verify) verify = nullptr;
    decltype(&DB_sp_layers_def_insert) define = nullptr;
    decltype(&DB_layer_create_tables) create = nullptr;
    decltype(&DB_layer_alter_user_table) alter = nullptr;
    decltype(&DB_instance_dbtune_table_create) dbtune = nullptr;
    decltype(&DB_instance_import_dbtune) import = nullptr;
    decltype(&DB_stream_init_query_layer) init_query = nullptr;
    decltype(&DB_stream_set_spatial_constraints) constraints = nullptr;
    decltype(&DB_stream_get_xerr) stream_xerr = nullptr;
    decltype(&SM_master_create) master_create = nullptr;
    decltype(&SM_master_destroy) master_destroy = nullptr;
    bool ok = false;
};

inline const OraCalls& ora_calls()
{
    static const OraCalls c = [] {
        OraCalls o;
        void* h = second_library().handle;
        o.ok = h != nullptr && take_call(h, "DB_layer_verify_table", &o.verify_table) &&
               take_call(h, "DB_layer_verify", &o.verify) &&
               take_call(h, "DB_sp_layers_def_insert", &o.define) &&
               take_call(h, "DB_layer_create_tables", &o.create) &&
               take_call(h, "DB_layer_alter_user_table", &o.alter) &&
               take_call(h, "DB_instance_dbtune_table_create", &o.dbtune) &&
               take_call(h, "DB_instance_import_dbtune", &o.import) &&
               take_call(h, "DB_stream_init_query_layer", &o.init_query) &&
               take_call(h, "DB_stream_set_spatial_constraints", &o.constraints) &&
               take_call(h, "DB_stream_get_xerr", &o.stream_xerr) &&
               take_call(h, "SM_master_create", &o.master_create) &&
               take_call(h, "SM_master_destroy", &o.master_destroy);
        return o;
    }();
    return c;
}

/* The message of the context's last failure. */
inline std::string ora_error(DB_CONTEXT* ctx)
{
    return ctx != nullptr ? second_library().xerr(ctx).err_msg1 : "no context";
}

/* A context of the second library on its instance in schema: the instance made when the
 * schema holds none (its system tables, procedures and the home's DBTUNE rows); null when a
 * step fails (printed). One context per schema for the process. The instance is in the
 * environment's database, which on (when given) is a connection to. */
inline DB_CONTEXT* ora_instance(const char* schema, PGconn* on = nullptr)
{
    const DbLibrary& l = second_library();
    const OraCalls& c = ora_calls();
    PGconn* pg = on != nullptr ? on : plain_connection();
    if (l.handle == nullptr || !c.ok || pg == nullptr)
        return nullptr;
    const bool made = text_of(pg, std::string("SELECT to_regclass('") + schema +
                                      ".layers') IS "
                                      "NOT NULL") == "t";
    /* a layer cache of ten layers, as a server's context has */
    DB_INSTANCE_CALLBACKS cb{};
    cb.admin_schema_name = schema;
    cb.layers = 10;
    DB_CONTEXT* ctx = nullptr;
    if (l.open(std::getenv("PGDATABASE"), std::getenv("PGUSER"), std::getenv("PGPASSWORD"), &cb,
               &ctx) != 0) {
        std::fprintf(stderr, "%s: no context: %s\n", schema, ora_error(ctx).c_str());
        if (ctx != nullptr)
            l.close(ctx);
        return nullptr;
    }
    if (made)
        return ctx;
    /* as the setup program makes one: tables, procedures, DBTUNE, the shared server state */
    SM_SERVER* master = nullptr;
    const bool ok = l.system_tables(ctx, nullptr) == 0 && l.procedures(ctx) == 0 &&
                    c.dbtune(ctx, nullptr, nullptr) == 0 &&
                    c.import(ctx, "dbtune.zyl", nullptr) == 0 && l.commit(ctx) == 0 &&
                    c.master_create(ctx, schema, "", 0, 0, 0, 0, 0, 0, 0, 0, "", &master) == 0;
    if (master != nullptr)
        c.master_destroy(master);
    if (!ok) {
        std::fprintf(stderr, "%s: the second library's instance: %s\n", schema,
                     ora_error(ctx).c_str());
        l.close(ctx);
        exec(pg, std::string("DROP SCHEMA IF EXISTS ") + schema + " CASCADE");
        return nullptr;
    }
    return ctx;
}

/* The second library's layer and registration ids of the instance in schema raised to at
 * least first, so that the tables it names after them in the login's schema (F<n>, S<n>,
 * a<n>, d<n>) meet none of a first-library instance's of the same run, nor, with a first of
 * its own for each benchmark, another second-library instance's. */
inline bool ora_ids_from(const char* schema, int64_t first)
{
    PGconn* pg = plain_connection();
    std::string sql;
    for (const char* g : {"layer_id_generator", "table_id_generator"}) {
        const std::string seq = std::string(schema) + "." + g;
        sql += "SELECT setval('" + seq + "', greatest(" + std::to_string(first) +
               ", (SELECT last_value FROM " + seq + ")));";
    }
    return pg != nullptr && exec(pg, sql);
}

/* The second library's instance in schema, made when missing, for client connections (its
 * context closed); with first > 0 its ids raised to at least first (ora_ids_from). */
inline bool ora_client_instance(const char* schema, int64_t first = 0)
{
    DB_CONTEXT* ctx = ora_instance(schema);
    if (ctx == nullptr)
        return false;
    second_library().close(ctx);
    return first <= 0 || ora_ids_from(schema, first);
}

/* A first-library layer's tables, to be copied into a second-library layer. */
struct OraLayerSource {
    std::string business, feature, spix; /* qualified tables of the source */
    std::string columns;                 /* the business columns but the spatial one: "id, num" */
    std::string column_types;            /* their definitions: "id integer, num integer" */
    uint32_t entities = 0;               /* VX_EFLAG_POINT, VX_EFLAG_AREA, ... */
    VX_ENVELOPE envelope{};
    double grid = 0;    /* grid level 1, coordinate units */
    double xyunits = 0; /* system units per coordinate unit */
    /* for the SQL geometry-object kind: a table (id, shape) of the same features' geometry
     * objects, id the source's fid, that gives F<n>.points */
    std::string objects;
    double false_origin =
        0; /* of x and y, coordinate units: where the objects' vertices may lie below 0 */
    /* the row-id column a registration of the business table names (empty: none): the
     * business index carries it, as the first library's layer of a registered table does */
    std::string rowid_column;
};

/* The table of second-library layer layer_id in the login's schema (lower case). */
inline std::string ora_table(int32_t layer_id)
{
    return "zylb_ora_" + std::to_string(layer_id);
}

/* Makes (or finds made) layer layer_id of kind (kLongRaw or kLob) in the second library's
 * instance of ctx, holding the source's rows, and analyzes its tables; on (when given) is a
 * connection to the instance's database, which holds the source. */
inline bool ora_copy_layer(DB_CONTEXT* ctx, const char* schema, int32_t layer_id, uint32_t kind,
                           const OraLayerSource& src, PGconn* on = nullptr)
{
    PGconn* pg = on != nullptr ? on : plain_connection();
    const OraCalls& c = ora_calls();
    const std::string owner = login_schema(), n = std::to_string(layer_id);
    const std::string table = owner + "." + ora_table(layer_id), f = owner + ".f" + n,
                      s = owner + ".s" + n;
    const std::string source_rows = text_of(pg, "SELECT count(*) FROM " + src.feature);
    const bool made = text_of(pg, std::string("SELECT count(*) FROM ") + schema +
                                      ".layers WHERE layer_id = " + n) == "1" &&
                      text_of(pg, "SELECT CASE WHEN to_regclass('" + f +
                                      "') IS NULL THEN -1 ELSE (SELECT "
                                      "count(*) FROM " +
                                      f + ") END") == source_rows;
    if (!made) {
        /* an SQL-kind layer's metadata entry of F<n>.POINTS (none in the binary kinds) */
        exec(pg, std::string("DELETE FROM ") + schema +
                     ".sdo_geom_metadata_table WHERE upper(table_name) = 'F" + n + "'");
        exec(pg, std::string("DELETE FROM ") + schema + ".layers WHERE layer_id = " + n +
                     "; DELETE FROM " + schema + ".geometry_columns WHERE f_table_name = '" +
                     upper(ora_table(layer_id)) + "'");
        if (!exec(pg, "DROP TABLE IF EXISTS " + table + ", " + f + ", " + s +
                          " CASCADE; CREATE SCHEMA IF NOT EXISTS " + owner + "; CREATE TABLE " +
                          table + " (" + src.column_types + ", shape integer)"))
            return false;
        COORDREF* ref = millimetre_ref();
        if (ref == nullptr)
            return false;
        ref->xyunits = src.xyunits;
        ref->xycround = 1.0 / src.xyunits;
        ref->xyhalfsu = 0.5 / src.xyunits;
        ref->falsex = ref->falsey = src.false_origin;
        LAYER layer = login_layer(layer_id, ora_table(layer_id), src.entities, src.envelope, ref);
        /* the verification makes the SQL kind asked for on a business table the external kind
         * (its own column of objects): that kind is verified as LONG RAW and then defined and
         * made as the SQL kind, as the layer creation's own tests reach it */
        const bool sql_kind = kind == VX_EFLAG_STORAGE_SQL;
        layer.eflags = (sql_kind ? kLongRaw : kind) | src.entities;
        layer.gsize1 = src.grid;
        REGISTRATION reg{};
        std::snprintf(reg.rowid_column, sizeof reg.rowid_column, "%s", src.rowid_column.c_str());
        const char* step = "verify the table";
        int rc = c.verify_table(ctx, &layer);
        if (rc == 0 && (step = "verify", rc = c.verify(ctx, &layer)) == 0 && sql_kind) {
            layer.eflags = (layer.eflags & ~kLongRaw) | VX_EFLAG_STORAGE_SQL;
            layer.gsize1 = -2.0; /* the R-tree kind its GiST index stands for, as verified */
            layer.gsize2 = layer.gsize3 = 0;
        }
        if (rc == 0 && (step = "define", rc = c.define(ctx, &layer)) == 0 &&
            (step = "create",
             rc = c.create(ctx, layer_id, layer.table_name, layer.eflags, 0, 0, "DEFAULTS")) == 0 &&
            (step = "alter",
             rc = c.alter(ctx, &layer, src.rowid_column.empty() ? nullptr : &reg)) == 0)
            (step = "commit", rc = second_library().commit(ctx));
        QmCoordRefFree(ref);
        if (rc != 0) {
            std::fprintf(stderr, "second library's layer %d: %s %d %s\n", layer_id, step, rc,
                         ora_error(ctx).c_str());
            return false;
        }
        /* features first: the business table's trigger takes only shapes that are features */
        const char* fcols = "fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len, points";
        const char* scols = "sp_fid, gx, gy, eminx, eminy, emaxx, emaxy";
        /* the SQL kind: the same feature rows with the objects for the compressed points, and
         * no grid index (its GiST index is on F<n>.points) */
        const char* ocols = "f.fid, f.numofpts, f.entity, f.eminx, f.eminy, f.emaxx, f.emaxy, "
                            "f.area, f.len, o.shape";
        const bool features_copied =
            sql_kind ? exec(pg, std::string("INSERT INTO ") + f + " (" + fcols + ") SELECT " +
                                    ocols + " FROM " + src.feature + " f JOIN " + src.objects +
                                    " o ON o.id = f.fid")
                     : exec(pg, std::string("INSERT INTO ") + f + " (" + fcols + ") SELECT " +
                                    fcols + " FROM " + src.feature) &&
                           exec(pg, std::string("INSERT INTO ") + s + " (" + scols + ") SELECT " +
                                        scols + " FROM " + src.spix);
        if (!features_copied ||
            !exec(pg, "INSERT INTO " + table + " (" + src.columns + ", shape) SELECT " +
                          src.columns + ", shape FROM " + src.business))
            return false;
        /* the rows went in through indexes made empty, in the source's cell order, so the
         * indexes on fid and the grid key grew by page splits (the grid key's half empty);
         * built again, as a load in load-only mode builds them, they have the size the
         * library's index clauses give, like the source layer's built at its switch */
        for (const std::string& t : sql_kind ? std::vector<std::string>{table, f}
                                             : std::vector<std::string>{table, f, s})
            if (!exec(pg, "REINDEX TABLE " + t))
                return false;
    }
    /* the context's transaction ended first: an open one would hold the horizon back and
     * leave pages that index-only scans must visit */
    return second_library().commit(ctx) == 0 &&
           vacuum_analyze(pg, kind == VX_EFLAG_STORAGE_SQL ? std::vector<std::string>{table, f}
                                                           : std::vector<std::string>{table, f, s});
}

/* A box query of a second-library layer through the interface, as a server makes it: the
 * layer query of the business table's columns (the shape, with_id the id before it), the box
 * as a shape filter of method, execute, every row fetched. */
struct OraBoxQuery {
    DB_CONTEXT* ctx = nullptr;
    DB_STREAM* stream = nullptr;
    FEATURE_STRUCT* shape = nullptr;
    FEATURE_STRUCT* filter = nullptr;
    /* the stream keeps the addresses of the filter and the state filter until it is freed,
     * and the query's names are kept beside them */
    VX_FILTER f{};
    STATE_FILTER state{};
    std::string table, id_col = "ID", shape_col = "SHAPE";
    char* columns[2] = {};
    char* tables[1] = {};
    VX_SQL_CONSTRUCT construct{};
    VX_QUERYINFO q{};
    int32_t id = 0;
    int16_t count = 0;
    std::string error;

    explicit OraBoxQuery(DB_CONTEXT* c) : ctx(c) {}
    ~OraBoxQuery()
    {
        if (stream != nullptr) {
            second_library().stream_free(stream);
            std::free(stream);
        }
        QmShapeFree(shape);
        QmShapeFree(filter);
    }
    OraBoxQuery(const OraBoxQuery&) = delete;
    OraBoxQuery& operator=(const OraBoxQuery&) = delete;

    bool failed(const char* step, int rc)
    {
        error = std::string(step) + ": " + std::to_string(rc) + " " +
                (stream != nullptr ? ora_calls().stream_xerr(stream).err_msg1 : "");
        return false;
    }

    /* box in system units. */
    bool set_up(int32_t layer_id, const ENVELOPE& box, int32_t method, bool with_id)
    {
        const DbLibrary& l = second_library();
        const OraCalls& c = ora_calls();
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 250;
        spec.attribute_bytes = 1000000;
        spec.shape_point_bytes = 1000000;
        const std::string owner = upper(login_schema());
        int rc = l.stream_init(&stream, ctx, owner.c_str(), "q", spec);
        if (rc != 0)
            return failed("stream", rc);
        table = upper(ora_table(layer_id));
        columns[0] = id_col.data();
        columns[1] = shape_col.data();
        tables[0] = table.data();
        construct = VX_SQL_CONSTRUCT{1, tables, nullptr};
        q = VX_QUERYINFO{};
        q.num_columns = with_id ? 2 : 1;
        q.columns = with_id ? columns : columns + 1;
        q.construct = &construct;
        q.query_type = VX_QUERYTYPE_JSFA;
        if ((rc = c.init_query(stream, &q, &state, nullptr, nullptr)) != 0)
            return failed("init query", rc);
        VX_COLUMN_DEF* defs = nullptr; /* the stream's own */
        rc = l.describe(stream, nullptr, &count, &defs, nullptr);
        if (rc != 0)
            return failed("describe", rc);
        if (QmShapeCreate(nullptr, &shape) != 0 || QmShapeCreate(nullptr, &filter) != 0 ||
            QmsShapeAllocate(filter, 5, 0, 0) != 0)
            return failed("shapes", -12);
        const POINT corners[5] = {{box.minx, box.miny},
                                  {box.maxx, box.miny},
                                  {box.maxx, box.maxy},
                                  {box.minx, box.maxy},
                                  {box.minx, box.miny}};
        filter->numofpts = 5;
        filter->entity = QM_ENTITY_AREA;
        for (int k = 0; k < 5; ++k)
            filter->points[k] = corners[k];
        if (QmsNvelop(filter) != 0)
            return failed("filter", -1);
        f.filter_type = VX_SHAPE_FILTER;
        f.filter.shape = filter;
        f.method = method;
        f.truth = 1;
        if ((rc = c.constraints(stream, 1, &f, box, 0)) != 0)
            return failed("constraints", rc);
        return true;
    }

    /* The rows, or -1 (error says why). */
    int64_t read()
    {
        const DbLibrary& l = second_library();
        void* values[2] = {shape, nullptr};
        if (count == 2) {
            values[0] = &id;
            values[1] = shape;
        }
        int rc = l.execute(stream, -1, 0, values);
        if (rc != 0) {
            failed("execute", rc);
            return -1;
        }
        int64_t rows = 0;
        int16_t ind[2];
        int32_t fid = 0;
        while ((rc = l.fetch(stream, 0, values, ind, nullptr, &fid)) == 0)
            ++rows;
        if (rc != -4) {
            failed("fetch", rc);
            return -1;
        }
        return rows;
    }
};

/* Rounds of several sides, the order turning each round. Each side times its own part (what
 * it sets up before the clock stays out) and returns its seconds, negative when it failed. Each
 * side's median seconds per round, or an empty vector when a side failed. */
inline std::vector<double> rounds(benchmark::State& state,
                                  const std::vector<std::function<double()>>& sides)
{
    const size_t n = sides.size();
    std::vector<std::vector<double>> times(n);
    size_t turn = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < n; ++k) {
            const size_t side = (turn + k) % n;
            const double took = sides[side]();
            if (took < 0)
                return {};
            times[side].push_back(took);
        }
        ++turn;
    }
    std::vector<double> medians;
    for (const std::vector<double>& t : times)
        medians.push_back(bench::median(t));
    return medians;
}

/* Seconds since start. */
inline double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace zylbench
