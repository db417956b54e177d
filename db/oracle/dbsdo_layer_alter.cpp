/*
 * db/oracle/dbsdo_layer_alter.cpp
 *    An external layer's business table made usable (see dbsdo_layer_alter.h).
 *
 * INTERFACE ROUTINES
 *    See dbsdo_layer_alter.h.
 */
#include "db/oracle/dbsdo_layer_alter.h"

#include <strings.h>

#include <memory>
#include <string>

#include "db/common/dbident.h"
#include "db/interface/dbmisc_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbdescribe.h"
#include "db/oracle/dbfeat_sdo_index.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_config.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbsdo_layer.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// Brings an external layer's business table to the state its object column needs, each step
// running only if the one before returned 0. The column's state is looked up first and picks the
// path: another type is refused before any DDL runs, a missing column is added together with a
// row-id column, and an existing one only has its row-id column looked up. Annotation columns come
// next, then, outside load-only mode, the metadata entry and the index built after it. Column
// additions tolerate a duplicate, so a repeated call passes over columns already there.
int run(DB_CONTEXT* ctx, const std::string& sql)
{
    return db_execute_immediate(ctx, sql.c_str(), 1, DB_EXEC_SEGMENT);
}

/* ADD COLUMN that passes when the column is there already. */
int add_column(DB_CONTEXT* ctx, const std::string& table, const std::string& definition,
               const char* failure)
{
    if (run(ctx, "ALTER TABLE " + table + " ADD COLUMN " + definition) == 0)
        return 0;
    // The native code is read before anything clears the context's error, since both the duplicate
    // test and the mapping below depend on it.
    const int32_t native = db_ctx_oci_error(ctx).native;
    if (native == DB_ORA_DUPLICATE_COLUMN) {
        DB_instance_clear_xerr(ctx);
        return 0;
    }
    db_debug(failure, table.c_str(), native);
    // The context keeps VX_DBMS_ERROR even when the caller gets VX_NO_PERMISSIONS for a table that
    // was not found.
    ctx->error.zyl_error = VX_DBMS_ERROR;
    return native == DB_ORA_TABLE_NOT_FOUND ? VX_NO_PERMISSIONS : VX_DBMS_ERROR;
}

/* How the business table holds the column: missing, of the type, or of another type. */
enum class Column { kMissing, kObject, kOther };

int column_state(DB_CONTEXT* ctx, const DbLayerNames& n, Column* out)
{
    DB_COLUMN_DESC* columns = nullptr;
    int32_t count = 0;
    const int rc =
        db_describe_table_columns(ctx, n.owner.c_str(), n.table.c_str(), &columns, &count);
    if (rc != 0)
        return rc == VX_TABLE_NOT_FOUND ? VX_NO_PERMISSIONS : rc;
    // Takes over the described array once the call has succeeded, so it is released on return.
    std::unique_ptr<DB_COLUMN_DESC[]> owned(columns);
    *out = Column::kMissing;
    // Names match without regard to case, and with no match the state stays kMissing.
    for (int32_t i = 0; i < count; ++i)
        if (strcasecmp(columns[i].name, n.column.c_str()) == 0)
            *out = db_column_is_sdo_geometry(ctx, columns[i]) ? Column::kObject : Column::kOther;
    return 0;
}

/* The new column and its row-id column; a failing row-id column drops the new column again. */
int add_object_column(DB_CONTEXT* ctx, const LAYER& layer, const DbLayerNames& n,
                      const std::string& adds, REGISTRATION* reg)
{
    const std::string type = db_ascii_lower(ctx->admin_schema) + ".sdo_geometry";
    int rc = add_column(ctx, n.business, n.column + " " + type + " NULL",
                        "S_enable_spatial_type_column::Error adding column(%s, %d)\n");
    if (rc == 0 && !adds.empty())
        rc = add_column(ctx, adds, n.column + " " + type,
                        "S_alter_spatial_column::Error adding %s adds column (%d)\n");
    if (rc != 0)
        return rc;
    /* a table with a key of its own keeps it as its row-id column; OBJECTID only without one */
    rc = db_sqltype_find_rowid_column(ctx, &layer, reg);
    // The look-up also returns 0 when the table has no suitable key, so the flag in reg, not rc,
    // decides whether OBJECTID is added.
    if (rc == 0 && (reg->object_flags & DB_SDO_REG_ROWID) == 0)
        rc = db_sqltype_add_rowid_column(ctx, &layer, n.business.c_str(),
                                         adds.empty() ? nullptr : adds.c_str(), reg);
    if (rc != 0) {
        // The DROP statements run on the same context and may overwrite its error, so the original
        // failure is saved here and put back afterwards; their own results are ignored.
        const VX_ERROR kept = ctx->error;
        run(ctx, "ALTER TABLE " + n.business + " DROP COLUMN IF EXISTS " + n.column);
        if (!adds.empty())
            run(ctx, "ALTER TABLE " + adds + " DROP COLUMN IF EXISTS " + n.column);
        ctx->error = kept;
    }
    return rc;
}

/* vx_anno_cad_data (both binary forms are bytea) and, with annotation, vx_anno_text. */
int add_anno_columns(DB_CONTEXT* ctx, const LAYER& layer, const std::string& table)
{
    static const char* const kFailure = "S_alter_spatial_column::Error adding %s column (%d)\n";
    int rc = add_column(ctx, table, "vx_anno_cad_data bytea", kFailure);
    // A CAD layer without the annotation flag gets vx_anno_cad_data alone; an annotated one gets
    // both columns.
    if (rc == 0 && (layer.eflags & VX_EFLAG_ANNO) != 0)
        rc = add_column(ctx, table, "vx_anno_text varchar(256)", kFailure);
    return rc;
}

/* The metadata entry and the spatial index of a layer in normal mode. */
int metadata_and_index(DB_CONTEXT* ctx, const LAYER& layer)
{
    DbLayerConfig config;
    int rc = db_layer_read_config(ctx, layer.layer_config, &config);
    if (rc != 0)
        return rc;
    {
        // Ownership is read before the metadata work starts. The inner block then ends the hold
        // before db_layer_end_transaction gets rc, and the index is only reached when that returns
        // 0.
        const bool owned = db_layer_owns_transaction(ctx);
        {
            HoldCommits hold(ctx);
            rc = db_sdo_layer_metadata_entry(ctx, layer, config.rec);
        }
        if ((rc = db_layer_end_transaction(ctx, owned, rc)) != 0)
            return rc;
    }
    return db_sqltype_create_index(ctx, &layer, config.rec);
}

} // namespace

int db_sdo_alter_spatial_column(DB_CONTEXT* ctx, const LAYER& layer, const DbLayerNames& n,
                                const std::string& adds, REGISTRATION* reg)
{
    Column state = Column::kMissing;
    int rc = column_state(ctx, n, &state);
    if (rc != 0)
        return rc;
    // Stands in for a null reg, because the row-id steps record their result in the registration
    // and add_object_column reads its flags; what lands here is dropped on return.
    REGISTRATION none{};
    REGISTRATION* r = reg != nullptr ? reg : &none;
    switch (state) {
    case Column::kOther:
        db_debug("S_alter_spatial_column:: spatial column not SDO_GEOMETRY type. \n");
        return VX_WRONG_COLUMN_TYPE;
    case Column::kMissing:
        rc = add_object_column(ctx, layer, n, adds, r);
        break;
    case Column::kObject:
        rc = db_sqltype_find_rowid_column(ctx, &layer, r);
        break;
    }
    if (rc != 0)
        return rc;
    if ((layer.eflags & VX_EFLAG_SPATIAL_TABLE) == 0 &&
        (layer.eflags & (VX_EFLAG_ANNO | VX_EFLAG_CAD)) != 0) {
        if ((rc = add_anno_columns(ctx, layer, n.business)) != 0)
            return rc;
        if (!adds.empty() && (rc = add_anno_columns(ctx, layer, adds)) != 0)
            return rc;
    }
    // Load-only layers stop here with their columns in place but no metadata entry or index made
    // by this call.
    if ((layer.eflags & VX_EFLAG_LOAD_ONLY) != 0)
        return 0;
    return metadata_and_index(ctx, layer);
}
