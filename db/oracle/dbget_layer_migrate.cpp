/*
 * db/oracle/dbget_layer_migrate.cpp
 *    The migration of an older instance's layers table into the current one, each layer
 *    written by direct SQL with its geometry-columns row.
 *
 * INTERFACE ROUTINES
 *    DB_layers_table_migrate (db/interface/dbget_layer.h)
 *    db_layers_def_insert_row - one layer definition and its geometry-columns row, committed
 *    db_layers_migrated_eflags - the storage bits an older row's eflags become
 *
 * NOTES
 *    The older table's rows are read whole before the first is written, so that the commit of
 *    each row cannot end the read. A row whose layer id the current table holds already is
 *    skipped: a second run after a failure goes on where the first stopped, instead of
 *    answering that the layer exists.
 *
 *    Storage bits: a row of the older kind without a points column (0x2000000) becomes the
 *    business table's own geometry column (0x8000000) and gets no other bit; any other row
 *    without the normalized bit (0x800000) gets LONG RAW (0x1000000). (Adding LONG RAW to the
 *    first as well would give it two kinds, of which the kind rule reads LONG RAW.)
 *
 *    The direct insert is named db_layers_def_insert_row because the interface's
 *    DB_layers_def_insert is the obsolete entry point (dblayer_io_defs.cpp).
 */
#include "db/oracle/dbget_layer_migrate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "common/zylmisc.h"
#include "db/interface/dbenvelope.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinstance_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbget_layer.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io_defs.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "vx_codes.h"

namespace {

constexpr uint32_t kNormalized = 0x800000;
constexpr uint32_t kLongRaw = 0x1000000;
constexpr uint32_t kNoPoints = 0x2000000;
constexpr uint32_t kExternal = 0x8000000;
constexpr int32_t kOldColumns = 26;

/* The older table's 26 columns, in its order, as the current row's columns: it lacks the
 * layer mask, database name, base layer and srid, which stay zero in the row. */
constexpr int32_t kOldColumnsInRow[kOldColumns] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8, 9, /* layer_id .. eflags */
    12, 13, 14, 15, 16, 17, 18, 19,       /* table_name .. minimum_id */
    21, 22, 23, 24, 25, 26, 27, 28,       /* the coordinate reference and its text */
};

/* Defines the older table's columns into a zeroed current row, each with the current
 * column's indicator. */
int define_old_row(DB_SDA* sda, DbLayerRow* r)
{
    const DbLayerRowColumns columns = db_layer_row_columns(r);
    for (int32_t i = 0; i < kOldColumns; ++i) {
        const int32_t in_row = kOldColumnsInRow[i];
        const DbLayerColumn& c = columns.column[in_row];
        if (const int rc = db_sda_define_by_pos(sda, i + 1, c.buffer, c.size, c.type,
                                                &r->indicators[in_row], nullptr, nullptr);
            rc != 0)
            return rc;
    }
    return 0;
}

/* An older row as a layer record (its coordinate reference made here), with the migration's
 * rules for the storage bits and the smallest feature id. */
int old_row_to_layer(const DbLayerRow& r, LAYER* l)
{
    if (const int rc = db_layer_new_coordref(&l->coordref); rc != 0)
        return rc;
    db_layer_row_to_layer(r, l);
    l->eflags = db_layers_migrated_eflags(static_cast<uint32_t>(r.eflags));
    l->minimum_id = 1; /* whatever the older row held */
    return 0;
}

/* Widens the stored envelope by the features' (an empty stored one takes theirs); a failed
 * computation keeps the stored one. */
void merge_feature_envelope(DB_CONTEXT* ctx, LAYER* l)
{
    VX_ENVELOPE e{2147483647.0, 2147483647.0, 0, 0};
    double zmin = 0;
    double zmax = 0;
    if (DB_layer_calculate_envelope(ctx, l, nullptr, nullptr, 0, &e, &zmin, &zmax) != 0)
        return;
    if (e.minx > e.maxx || e.miny > e.maxy)
        return;
    VX_ENVELOPE& s = l->envelope;
    if (s.minx > s.maxx || s.miny > s.maxy) {
        s = e;
        return;
    }
    s.minx = std::min(s.minx, e.minx);
    s.miny = std::min(s.miny, e.miny);
    s.maxx = std::max(s.maxx, e.maxx);
    s.maxy = std::max(s.maxy, e.maxy);
}

/* The older table's rows, read whole. */
int read_old_rows(DB_CONTEXT* ctx, const std::string& source, std::vector<DbLayerRow>* out)
{
    ScopedSda sda(ctx, 0, kOldColumns);
    auto row = std::make_unique<DbLayerRow>(); /* zeroed: some columns are never defined */
    int rc = db_sda_prepare_stmt(
        sda.get(), ("SELECT layer_id, description, gsize, gsize2, gsize3, minx, miny, maxx, "
                    "maxy, eflags, table_name, owner, spatial_column, cdate, layer_config, "
                    "optimal_array_size, stats_date, minimum_id, falsex, falsey, xyunits, "
                    "falsez, zunits, falsem, munits, coord_ref_system FROM " +
                    source + " ORDER BY layer_id\n")
                       .c_str());
    if (rc != 0)
        return rc;
    if (define_old_row(sda.get(), row.get()) != 0)
        return VX_DBMS_ERROR;
    for (rc = db_sda_execute_stmt(sda.get(), 1, DB_EXEC_DEFAULT); rc == 0;
         rc = db_sda_fetch(sda.get(), 1))
        out->push_back(*row);
    if (rc == DB_ORA_NO_DATA)
        return 0;
    const DB_ORACLE_ERROR e = db_sda_oci_error(sda.get());
    db_debug("DB_layers_table_migrate OCI Execute/Fetch error (%d).\n", e.native);
    db_ctx_set_dbms_error(ctx, e);
    return VX_DBMS_ERROR;
}

/* Whether the current layers table holds the layer id already. */
int already_moved(DB_CONTEXT* ctx, int32_t layer_id, bool* moved)
{
    char layers[DB_NAME_TEXT_SIZE];
    db_layers_table_name(ctx, layers);
    ScopedSda sda(ctx, 1, 1);
    int32_t id = layer_id;
    int32_t count = 0;
    int rc = db_sda_prepare_stmt(
        sda.get(),
        (std::string("SELECT count(*) FROM ") + layers + " WHERE layer_id = :layer_id").c_str());
    if (rc == 0)
        rc = db_sda_bind_by_name(sda.get(), ":layer_id", &id, 4, DB_ORA_INTEGER, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(sda.get(), 1, &count, 4, DB_ORA_INTEGER, nullptr, nullptr,
                                  nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(sda.get(), 1, DB_EXEC_EXACT);
    if (rc != 0) {
        db_ctx_set_dbms_error(ctx, db_sda_oci_error(sda.get()));
        return VX_DBMS_ERROR;
    }
    *moved = count > 0;
    return 0;
}

/* Binds a text by name, NULL when null is set. */
int bind_text(DB_SDA* sda, const char* name, const char* value, int16_t* indicator, bool null)
{
    *indicator = null ? -1 : 0;
    return db_sda_bind_by_name(sda, name, const_cast<char*>(value),
                               static_cast<int32_t>(std::strlen(value) + 1), DB_ORA_STRING,
                               indicator, nullptr);
}

/* A failed insert: the error recorded, the row's work rolled back. */
int insert_failure(DB_CONTEXT* ctx, DB_SDA* sda, const char* what)
{
    const DB_ORACLE_ERROR e = db_sda_oci_error(sda);
    db_debug("%s OCI Execute error (%d).\n", what, e.native);
    db_ctx_set_dbms_error(ctx, e);
    db_oci_rollback(ctx);
    return VX_DBMS_ERROR;
}

int insert_layer_row(DB_CONTEXT* ctx, const LAYER& l, const std::string& table, int32_t srid)
{
    char layers[DB_NAME_TEXT_SIZE];
    db_layers_table_name(ctx, layers);
    ScopedSda sda(ctx, 22, 0);
    int rc = db_sda_prepare_stmt(
        sda.get(),
        (std::string("INSERT INTO ") + layers +
         " (layer_id,description,database_name,table_name,owner,spatial_column,eflags,"
         "layer_mask,gsize1,gsize2,gsize3,minx,miny,maxx,maxy,cdate,layer_config,"
         "optimal_array_size,stats_date,minimum_id,srid,base_layer_id) VALUES (:layer_id,"
         ":description,:database_name,:table_name,:owner,:spatial_column,:eflags,:layer_mask,"
         ":gsize1,:gsize2,:gsize3,:minx,:miny,:maxx,:maxy,:cdate,:layer_config,"
         ":optimal_array_size,:stats_date,:minimum_id,:srid,:base_layer_id)")
            .c_str());
    if (rc != 0)
        return rc;
    int32_t ints[] = {l.layer_id,           static_cast<int32_t>(l.eflags),
                      l.layer_mask,         static_cast<int32_t>(std::time(nullptr)),
                      l.optimal_array_size, 0,
                      l.minimum_id,         srid,
                      l.base_layer_id};
    const char* int_names[] = {":layer_id",           ":eflags",     ":layer_mask", ":cdate",
                               ":optimal_array_size", ":stats_date", ":minimum_id", ":srid",
                               ":base_layer_id"};
    int16_t int_nulls[9] = {0,  0, 0, 0, static_cast<int16_t>(l.optimal_array_size == 0 ? -1 : 0),
                            -1, 0, 0, 0};
    for (int i = 0; rc == 0 && i < 9; ++i)
        rc = db_sda_bind_by_name(sda.get(), int_names[i], &ints[i], 4, DB_ORA_INTEGER,
                                 &int_nulls[i], nullptr);
    double doubles[] = {l.gsize1,        l.gsize2,        l.gsize3,       l.envelope.minx,
                        l.envelope.miny, l.envelope.maxx, l.envelope.maxy};
    const char* double_names[] = {":gsize1", ":gsize2", ":gsize3", ":minx",
                                  ":miny",   ":maxx",   ":maxy"};
    for (int i = 0; rc == 0 && i < 7; ++i)
        rc = db_sda_bind_by_name(sda.get(), double_names[i], &doubles[i], 8, DB_ORA_FLOAT, nullptr,
                                 nullptr);
    int16_t text_nulls[6];
    if (rc == 0)
        rc = bind_text(sda.get(), ":description", l.description, &text_nulls[0],
                       l.description[0] == '\0');
    if (rc == 0)
        rc = bind_text(sda.get(), ":database_name", "", &text_nulls[1], true);
    if (rc == 0)
        rc = bind_text(sda.get(), ":table_name", table.c_str(), &text_nulls[2], false);
    if (rc == 0)
        rc = bind_text(sda.get(), ":owner", l.owner, &text_nulls[3], false);
    if (rc == 0)
        rc = bind_text(sda.get(), ":spatial_column", l.spatial_column, &text_nulls[4], false);
    if (rc == 0)
        rc = bind_text(sda.get(), ":layer_config", l.layer_config, &text_nulls[5],
                       l.layer_config[0] == '\0');
    if (rc != 0)
        return VX_DBMS_ERROR;
    rc = db_sda_execute_stmt(sda.get(), 1, DB_EXEC_DEFAULT);
    if (rc == 0)
        return 0;
    if (db_sda_oci_error(sda.get()).native == DB_ORA_UNIQUE_VIOLATED) {
        db_ctx_set_dbms_error(ctx, db_sda_oci_error(sda.get()));
        db_oci_rollback(ctx);
        return VX_LAYER_EXISTS;
    }
    return insert_failure(ctx, sda.get(), "DB_layers_insert_def()");
}

int insert_geometry_column_row(DB_CONTEXT* ctx, const LAYER& l, const std::string& table,
                               int32_t srid)
{
    char columns[DB_NAME_TEXT_SIZE];
    db_geometry_columns_table_name(ctx, columns);
    char feature[DB_NAME_TEXT_SIZE];
    LAYER named = l;
    std::snprintf(named.table_name, sizeof named.table_name, "%s", table.c_str());
    db_layer_feature_table_name(&named, feature, 0);
    ScopedSda sda(ctx, 8, 0);
    int rc = db_sda_prepare_stmt(
        sda.get(), (std::string("INSERT INTO ") + columns +
                    " (f_table_catalog,f_table_schema,f_table_name,f_geometry_column,"
                    "g_table_catalog,g_table_schema,g_table_name,srid) VALUES "
                    "(:f_table_catalog,:f_table_schema,:f_table_name,:f_geometry_column,"
                    ":g_table_catalog,:g_table_schema,:g_table_name,:srid)")
                       .c_str());
    if (rc != 0) {
        db_oci_rollback(ctx);
        return rc;
    }
    int16_t nulls[7];
    int32_t id = srid;
    rc = bind_text(sda.get(), ":f_table_catalog", "", &nulls[0], true);
    if (rc == 0)
        rc = bind_text(sda.get(), ":f_table_schema", l.owner, &nulls[1], false);
    if (rc == 0)
        rc = bind_text(sda.get(), ":f_table_name", table.c_str(), &nulls[2], false);
    if (rc == 0)
        rc = bind_text(sda.get(), ":f_geometry_column", l.spatial_column, &nulls[3], false);
    if (rc == 0)
        rc = bind_text(sda.get(), ":g_table_catalog", "", &nulls[4], true);
    if (rc == 0)
        rc = bind_text(sda.get(), ":g_table_schema", l.owner, &nulls[5], false);
    if (rc == 0)
        rc = bind_text(sda.get(), ":g_table_name", feature, &nulls[6], false);
    if (rc == 0)
        rc = db_sda_bind_by_name(sda.get(), ":srid", &id, 4, DB_ORA_INTEGER, nullptr, nullptr);
    if (rc != 0) {
        db_oci_rollback(ctx);
        return VX_DBMS_ERROR;
    }
    rc = db_sda_execute_stmt(sda.get(), 1, DB_EXEC_DEFAULT);
    return rc == 0 ? 0 : insert_failure(ctx, sda.get(), "DB_layers_def_insert()");
}

} // namespace

uint32_t db_layers_migrated_eflags(uint32_t eflags)
{
    if (eflags & kNoPoints)
        return (eflags & ~kNoPoints) | kExternal;
    if ((eflags & kNormalized) == 0)
        return eflags | kLongRaw;
    return eflags;
}

int db_layers_def_insert_row(DB_CONTEXT* ctx, const LAYER* layer)
{
    if (ctx == nullptr || layer == nullptr || layer->coordref == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        std::string table(layer->table_name);
        table.push_back('\0');
        VXS_RemoveSpaces(table.data());
        table.resize(std::strlen(table.c_str()));
        if (table.empty())
            return VX_INVALID_LAYER_NAME;
        for (const char* name : {layer->owner, table.c_str(), layer->spatial_column})
            if (const int rc = DB_check_identifier(ctx, name); rc != 0)
                return rc;
        int32_t srid = 0;
        int rc = db_sp_find_srid(ctx, layer->coordref, &srid);
        if (rc != 0)
            return rc;
        if ((rc = insert_layer_row(ctx, *layer, table, srid)) != 0)
            return rc;
        if ((rc = insert_geometry_column_row(ctx, *layer, table, srid)) != 0)
            return rc;
        return db_oci_commit(ctx) == 0 ? 0 : VX_DBMS_ERROR;
    });
}

ZYL_BEGIN_DECLS

int DB_layers_table_migrate(DB_CONTEXT* ctx, const char* source)
{
    if (ctx == nullptr || source == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        char user[DB_CTX_NAME_SIZE] = "";
        if (DB_instance_get_current_user(ctx, user) != 0)
            std::snprintf(user, sizeof user, "%s", ctx->user_name);
        char owner[32];
        char table[160];
        int rc = db_table_parse_name_with_default(ctx, source, user, nullptr, owner, table);
        if (rc != 0)
            return rc;
        std::vector<DbLayerRow> rows;
        if ((rc = read_old_rows(ctx, std::string(owner) + "." + table, &rows)) != 0)
            return rc;
        for (const DbLayerRow& row : rows) {
            bool moved = false;
            if ((rc = already_moved(ctx, row.layer_id, &moved)) != 0)
                return rc;
            if (moved)
                continue;
            LAYER layer{};
            if ((rc = old_row_to_layer(row, &layer)) != 0)
                return rc;
            merge_feature_envelope(ctx, &layer);
            rc = db_layers_def_insert_row(ctx, &layer);
            QmCoordRefFree(layer.coordref);
            if (rc != 0)
                return VX_DBMS_ERROR; /* the insert's error stays recorded */
        }
        return 0;
    });
}

ZYL_END_DECLS
