/*
 * db/oracle/dblayer_io_discover.cpp
 *    Existing geometry-object tables discovered and registered as layers (see
 *    dblayer_io_discover.h).
 *
 * INTERFACE ROUTINES
 *    DB_layer_discover_spatial_tables, DB_layer_register_spatial_table,
 *    db_discover_shape_types, db_discover_layer_metadata, db_is_layer_feature_table,
 *    db_sdo_gtype_eflags
 *
 * NOTES
 *    Every name a metadata row gives is checked before it reaches a statement: the rows are
 *    written by the users themselves through user_sdo_geom_metadata.
 */
#include "db/oracle/dblayer_io_discover.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/zylmisc.h"
#include "db/common/dbident.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbregistry_io.h"
#include "db/interface/dbsref_io.h"
#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinstance_tables.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbtrans_io.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// Rows taken by one fetch. The host arrays in metadata_rows have this many elements, so the count
// handed to db_sda_fetch must not be larger than this.
constexpr int32_t kFetchRows = 20;
// Size of one reference text, matching the char [1024] elements that the discovery takes.
// db_discover_layer_metadata gets a bare char pointer, so its caller must supply at least this
// many bytes.
constexpr int32_t kTextSize = 1024;
constexpr int32_t kRegisteredLayer = 0x4;
// Stands for "no description" in a reference text. In a COORDREF the same state is a null
// description, and set_text turns one into the other.
constexpr char kUnknown[] = "UNKNOWN";

// One row as the query returned it. The names are unchecked text until discover has passed each of
// them through identifier.
struct MetadataRow {
    std::string owner, table, column;
};

// Copies text into a fixed field, always terminated. Text longer than size - 1 bytes is cut
// without any error.
void copy_cut(char* field, size_t size, const std::string& text)
{
    std::snprintf(field, size, "%s", text.c_str());
}

// True for a name that can stand as one part of a qualified name. A dot is refused here so that
// "a.b" cannot pass as a single owner, table or column.
bool identifier(DB_CONTEXT* ctx, const std::string& name)
{
    return !name.empty() && name.find('.') == std::string::npos &&
           DB_check_identifier(ctx, name.c_str()) == 0;
}

/* The rows of the discovery query: every visible entry that is neither a layer nor an adds
 * table's, at most limit of them, in name order. */
int metadata_rows(DB_CONTEXT* ctx, int32_t limit, std::vector<MetadataRow>* out)
{
    const std::string admin = ctx->admin_schema;
    // The schema name has to be concatenated because a bind variable cannot name a schema. The
    // mark and the limit are values and are bound.
    const std::string sql =
        "SELECT m.owner::text, m.table_name::text, m.column_name::text FROM " + admin +
        ".all_sdo_geom_metadata m WHERE NOT EXISTS (SELECT 1 FROM " + admin +
        ".layers l WHERE l.owner = m.owner AND l.table_name = m.table_name AND l.spatial_column "
        "= m.column_name) AND NOT (m.table_name LIKE 'A%' AND EXISTS (SELECT 1 FROM "
        "unnest(m.diminfo) d WHERE d.sdo_dimname = :mark)) ORDER BY 1, 2, 3 LIMIT :n";
    ScopedSda q(ctx, 2, 3);
    char mark[] = DB_SDO_DELTA_TABLE_MARK;
    int32_t n = limit;
    // Each define below passes the size of one element, so row i of a fetch lands in element i.
    // The widths leave one byte for the terminator.
    char owner[kFetchRows][32 + 1], table[kFetchRows][160 + 1], column[kFetchRows][32 + 1];
    int rc = db_sda_prepare_stmt(q.get(), sql.c_str());
    // Each step runs only while rc is 0, so the message below reports the first call that failed.
    if (rc == 0)
        rc = db_sda_bind_by_name(q.get(), ":mark", mark, sizeof mark, DB_ORA_STRING, nullptr,
                                 nullptr);
    if (rc == 0)
        rc = db_sda_bind_by_name(q.get(), ":n", &n, sizeof n, DB_ORA_INTEGER, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(q.get(), 1, owner, sizeof owner[0], DB_ORA_STRING, nullptr,
                                  nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(q.get(), 2, table, sizeof table[0], DB_ORA_STRING, nullptr,
                                  nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(q.get(), 3, column, sizeof column[0], DB_ORA_STRING, nullptr,
                                  nullptr, nullptr);
    if (rc != 0) {
        std::fprintf(stderr, " DB_layer_register_spatial_tables:: OCI Bind error (%d).\n", rc);
        return VX_DBMS_ERROR;
    }
    rc = db_sda_execute_stmt(q.get(), 0, DB_EXEC_PLAIN);
    // The row count is a running total, so the rows of this batch are the total less those already
    // seen. With 45 rows the totals are 20, 40 and 45, giving batches of 20, 20 and 5, and the
    // short third batch ends the loop. With exactly 40 rows a third fetch brings nothing and ends
    // it.
    for (int32_t seen = 0, batch = 0; rc == 0; ++batch) {
        rc = db_sda_fetch(q.get(), kFetchRows);
        if (rc != 0 && rc != DB_ORA_NO_DATA) {
            std::fprintf(stderr,
                         batch == 0
                             ? "S_get_non_registered_spatial_tables::OCI Exec/Fetch error "
                               "(%d).\n"
                             : "S_get_non_registered_spatial_tables::OCI Fetch error (%d).\n",
                         rc);
            // Negative codes go to the caller as they are. A positive one is a database error
            // number and becomes VX_DBMS_ERROR.
            return rc < 0 ? rc : VX_DBMS_ERROR;
        }
        const int32_t got = db_sda_get_row_count(q.get()) - seen;
        for (int32_t i = 0; i < got; ++i)
            out->push_back({owner[i], table[i], column[i]});
        seen += got;
        // Tested only after the rows are stored, because the fetch that reports the end of data
        // can still have delivered a last, partial batch.
        if (rc == DB_ORA_NO_DATA || got < kFetchRows)
            return 0;
    }
    // Reached only when the execute itself did not return 0, since the loop otherwise leaves
    // through its own returns.
    return rc == DB_ORA_NO_DATA ? 0 : rc;
}

/* One integer of a one-row read with text parameters; 0 when there is no row. */
int read_int(DB_CONTEXT* ctx, const std::string& sql, const std::vector<std::string>& params,
             int32_t* value)
{
    *value = 0;
    const int rc = db_catalogue_read_ints(ctx, sql.c_str(), params, value, 1);
    return rc == DB_ORA_NO_DATA ? 0 : rc;
}

/* The description of a discovered layer: the table for 2 dimensions, the extra dimensions'
 * names for more. */
std::string description_of(int32_t dims, const std::string& table)
{
    const char* rest = dims >= 4   ? "with Elevation and Measure"
                       : dims == 3 ? "with Elevation"
                                   : table.c_str();
    // The fixed prefix takes 18 of the 63 usable characters, so a table name longer than 45
    // characters is cut.
    char text[64];
    std::snprintf(text, sizeof text, "Oracle Spatial 2D %s", rest);
    return text;
}

/* xy units that keep range within 32-bit system units with room to grow (a sixth of the
 * range, then less), fine enough for the tolerance where they can be; a range of 0 takes the
 * tolerance alone. Rounded down to a multiple of 10 above 10. */
double fitted_units(double range, double tolerance)
{
    // The tolerance must be above 0, which fit_reference ensures, since the branch for an empty
    // range divides by it. For a range of 0 and a tolerance of 0.005 the result is 200.
    double units = 1.0;
    if (range <= 0.0) {
        units = 1.0 / tolerance;
    } else {
        // Smaller divisors give larger units and leave less room to grow. The loop stops at the
        // first one where a step of 1 / units is no coarser than the tolerance. If none is fine
        // enough, divisor 1 stands and the range fills the whole span.
        for (int divisor = 6; divisor >= 1; --divisor) {
            units = DB_SDO_MAX_SYSTEM_UNITS / (range * divisor);
            if (tolerance * units >= 1.0)
                break;
        }
    }
    // For example 1234.5 has the whole part 1234 and the remainder 4, and gives 1230, while 7.6 is
    // not above 10 and stays 7.6.
    const double whole = std::floor(units);
    const double tens = std::fmod(whole, 10.0);
    if (tens != 0.0 && whole > 10.0)
        units = whole - tens;
    // Units below 1, which a very large range would give, are raised to 1.
    return units >= 1.0 ? units : 1.0;
}

// Derives a reference from the extent and tolerances of the metadata. It reads the first two
// dimensions unconditionally, so the caller must have checked that dim_count is at least 2.
void fit_reference(const DB_SDO_GEOM_METADATA& e, uint32_t eflags, COORDREF* cr)
{
    const DB_SDO_DIM_ELEMENT& x = e.dims[0];
    const DB_SDO_DIM_ELEMENT& y = e.dims[1];
    // The finer of the two tolerances counts, because both axes share one xyunits. The negated
    // test below also catches a NaN, for which a plain "<= 0" would be false.
    double tolerance = std::fmin(x.tolerance, y.tolerance);
    if (!(tolerance > 0.0))
        tolerance = DB_SDO_XY_TOLERANCE;
    // The longer side decides, so that the single scale fits both axes. With the false origin at
    // the lower bounds, coordinates inside the extent have offsets of 0 or more.
    const double range = std::fmax(x.upper - x.lower, y.upper - y.lower);
    cr->falsex = x.lower;
    cr->falsey = y.lower;
    cr->xyunits = fitted_units(range, tolerance);
    cr->falsez = cr->falsem = 0.0;
    cr->zunits = cr->munits = 1.0;
    // Index of the next unused dimension: z takes it first and m takes the one after. With four
    // dimensions and both flags, z reads dims[2] and m reads dims[3]. With only three, dims[2]
    // goes to z, and falsem stays 0 because index 3 is past the count.
    int32_t next = 2;
    if ((eflags & VX_EFLAG_3D) != 0 && e.dim_count > next)
        cr->falsez = e.dims[next++].lower;
    if ((eflags & VX_EFLAG_MEASURED) != 0 && e.dim_count > next)
        cr->falsem = e.dims[next].lower;
    // The order within each pair matters: the half unit is calculated from the rounding value that
    // the call before it has just stored.
    QmsCalcCRound(cr->xyunits, &cr->xycround);
    QmsCalcHalfSU(cr->xycround, &cr->xyhalfsu);
    QmsCalcCRound(cr->zunits, &cr->zcround);
    QmsCalcHalfSU(cr->zcround, &cr->zhalfsu);
    QmsCalcCRound(cr->munits, &cr->mcround);
    QmsCalcHalfSU(cr->mcround, &cr->mhalfsu);
}

/* The instance's spatial reference srid into cr and text; false when it has none. */
bool stored_reference(DB_CONTEXT* ctx, int32_t srid, COORDREF* cr, char* text)
{
    VX_SPATIALREF ref{};
    // A failed lookup is not an error for the discovery, because the caller then fits a reference
    // of its own. The context's error is therefore cleared before returning.
    if (srid <= 0 || DB_spatial_ref_get_info(ctx, srid, &ref) != 0) {
        QmCoordRefFree(ref.coordref);
        db_ctx_clear_error(ctx);
        return false;
    }
    const int rc = QmCoordRefDuplicate(ref.coordref, cr);
    // The description belongs to ref.coordref, so it has to be copied into text before that
    // reference is freed.
    const char* description = ref.coordref != nullptr ? ref.coordref->description : nullptr;
    std::snprintf(text, kTextSize, "%s",
                  description != nullptr && description[0] != '\0' ? description : kUnknown);
    QmCoordRefFree(ref.coordref);
    cr->srid = srid;
    return rc == 0;
}

// Replaces the description with a heap copy that cr then owns. The old one is released with free,
// so it must be null or come from malloc. If the allocation fails, the description stays null.
void set_text(COORDREF* cr, const char* text)
{
    std::free(cr->description);
    cr->description = nullptr;
    if (std::strcmp(text, kUnknown) == 0)
        return;
    const size_t n = std::strlen(text);
    cr->description = static_cast<char*>(std::malloc(n + 1));
    if (cr->description != nullptr)
        std::memcpy(cr->description, text, n + 1);
}

/* Entry i of the discovery from a row that passed every check. */
int fill_entry(DB_CONTEXT* ctx, const MetadataRow& row, uint32_t eflags, LAYER* layer,
               COORDREF* coordref, char* text)
{
    // Built in a local and copied out only on success, so a row that fails leaves the caller's
    // LAYER slot as it was.
    LAYER l{};
    std::memcpy(l.tag, "LaY", 4);
    copy_cut(l.owner, sizeof l.owner, row.owner);
    copy_cut(l.table_name, sizeof l.table_name, row.table);
    copy_cut(l.spatial_column, sizeof l.spatial_column, row.column);
    copy_cut(l.layer_config, sizeof l.layer_config, "DEFAULTS");
    l.eflags = eflags;
    // The layer refers to the caller's own coordref rather than to a copy, so that coordref must
    // live as long as the layer is used.
    l.coordref = coordref;
    // Table name, eflags and coordref must be set before this call: the description is made from
    // the first, and a fitted reference depends on the other two.
    int rc = db_discover_layer_metadata(ctx, row.owner.c_str(), row.table.c_str(),
                                        row.column.c_str(), &l, text);
    if (rc != 0)
        return rc;
    *layer = l;
    return 0;
}

// On entry count is the capacity of the three arrays, on return the number of entries filled. It
// is raised after each finished entry, so after an error it still tells how many are valid.
int discover(DB_CONTEXT* ctx, LAYER* layers, VX_COORDREF* coordrefs, char (*texts)[1024],
             int32_t* count)
{
    const int32_t capacity = *count;
    *count = 0;
    std::vector<MetadataRow> rows;
    // The capacity is also the row limit, so filled cannot run past the arrays. Skipped rows use
    // up the limit too: of 10 rows read with 3 skipped, 7 entries come back.
    int rc = metadata_rows(ctx, capacity, &rows);
    if (rc != 0)
        return rc;
    int32_t filled = 0;
    for (const MetadataRow& row : rows) {
        // A row with an unusable name is passed over instead of ending the discovery, so one
        // user's entry does not hide the tables of the others.
        if (!identifier(ctx, row.owner) || !identifier(ctx, row.table) ||
            !identifier(ctx, row.column))
            continue;
        // Testing the first letter here spares a catalogue query for tables that cannot match.
        if ((row.table[0] == 'F' || row.table[0] == 'f') &&
            db_is_layer_feature_table(ctx, row.owner.c_str(), row.table.c_str()) == 1)
            continue;
        uint32_t eflags = 0;
        rc = db_discover_shape_types(ctx, row.owner.c_str(), row.table.c_str(), row.column.c_str(),
                                     &eflags);
        // A dropped table, a column of another type or a table without shapes is only skipped.
        // Other failures end the discovery, with the entries before it kept.
        if (rc == VX_NO_SHAPES)
            continue;
        if (rc != 0)
            return rc;
        // Checked only once an entry is about to be written, so a null handle in a slot that is
        // never reached does no harm.
        if (coordrefs[filled] == nullptr)
            return VX_INVALID_POINTER;
        rc = fill_entry(ctx, row, eflags, &layers[filled], coordrefs[filled], texts[filled]);
        // filled has not moved, so the next row reuses this slot.
        if (rc == VX_NO_SHAPES)
            continue;
        if (rc != 0)
            return rc;
        *count = ++filled;
    }
    return 0;
}

/* The registration written with an adopted layer: a new one completed from the layer, or the
 * caller's own gaining the layer flag. */
void complete_registration(const LAYER& layer, int32_t registration_id, REGISTRATION* reg)
{
    if (reg->registration_id == 0) {
        // The object flags and the rowid column are the caller's input for a new registration, so
        // they are saved before the structure is reset and then put back. strnlen bounds the read
        // in case the field has no terminator.
        const int32_t flags = reg->object_flags;
        const std::string rowid(reg->rowid_column,
                                strnlen(reg->rowid_column, sizeof reg->rowid_column));
        *reg = REGISTRATION{};
        std::memcpy(reg->tag, "ReG", 4);
        reg->registration_id = registration_id;
        reg->object_flags = flags;
        copy_cut(reg->rowid_column, sizeof reg->rowid_column, rowid);
        copy_cut(reg->database_name, sizeof reg->database_name, layer.database_name);
        copy_cut(reg->owner, sizeof reg->owner, layer.owner);
        // The spaces are removed from a terminated copy, because the layer is const and must keep
        // its own name unchanged.
        char table[sizeof layer.table_name];
        std::memcpy(table, layer.table_name, sizeof table);
        table[sizeof table - 1] = '\0';
        VXS_RemoveSpaces(table);
        copy_cut(reg->table_name, sizeof reg->table_name, table);
        copy_cut(reg->config_keyword, sizeof reg->config_keyword, layer.layer_config);
        reg->minimum_id = 1;
        reg->registration_date = static_cast<int32_t>(std::time(nullptr));
    }
    // A new registration was just reset and so takes the layer's description. An existing one
    // keeps its own unless it is empty.
    if (reg->description[0] == '\0')
        copy_cut(reg->description, sizeof reg->description, layer.description);
    reg->object_flags |= kRegisteredLayer;
}

// Adopts one table: writes the layer definition, then inserts a new registration or updates the
// caller's existing one.
int register_table(DB_CONTEXT* ctx, LAYER* layer, REGISTRATION* reg, int32_t registration_id)
{
    // Must be read before complete_registration, which sets the id of a new registration. Read
    // afterwards, it would choose the update for a row that does not exist yet.
    const bool registered = reg->registration_id != 0;
    if (registered && (reg->object_flags & kRegisteredLayer) != 0)
        return VX_LAYER_EXISTS;
    if (!registered && registration_id <= 0)
        return VX_INVALID_REGISTRATION_ID;
    /* one transaction where the caller has none of its own; else the definition goes again
     * when the registration cannot be written */
    const bool hold = ctx->commits_held == 0 && ctx->user_transaction == 0;
    int rc = hold ? DB_trans_hold_commits(ctx) : 0;
    if (rc != 0)
        return rc;
    rc = DB_sp_layers_def_insert(ctx, layer);
    if (rc == 0) {
        complete_registration(*layer, registration_id, reg);
        rc = registered ? DB_sp_registry_def_update(ctx, reg) : DB_sp_registry_def_insert(ctx, reg);
        // The transaction is the caller's in this case and is not this function's to end, so the
        // definition is deleted explicitly. The error is saved around the delete, which may
        // overwrite it, so that the caller sees why the registration failed.
        if (rc != 0 && !hold) {
            const VX_ERROR kept = ctx->error;
            DB_sp_layers_def_delete(ctx, layer->layer_id);
            ctx->error = kept;
        }
    }
    if (rc != 0) {
        std::fprintf(stderr, "Error Auto-Registering %s.%s (%d,%d)\n", layer->owner,
                     layer->table_name, rc, ctx->error.ext_error);
        if (ctx->error.err_msg2[0] != '\0')
            std::fprintf(stderr, "Error text: %s\n", ctx->error.err_msg2);
    }
    // A hold started here is ended here, with rc telling how the work went. Otherwise the outcome
    // is left to the caller's transaction.
    return hold ? db_trans_end_held_after(ctx, rc) : rc;
}

} // namespace

// Reads the dimensions from the thousands of the gtype and the kind of shape from its last digit.
// For example 2001 is a point, 3003 an area with 3D, and 4002 a line with 3D and measures. The
// multipart digits 5, 6 and 7 join 1, 2 and 3, since the multipart flag is set for every type.
uint32_t db_sdo_gtype_eflags(int32_t gtype)
{
    uint32_t eflags =
        VX_EFLAG_STORAGE_EXTERNAL | VX_EFLAG_MULTI_PART | VX_EFLAG_SPATIAL_TABLE | VX_EFLAG_CAD;
    if (gtype >= 3000 && gtype <= 3999)
        eflags |= VX_EFLAG_3D;
    else if (gtype > 4000)
        eflags |= VX_EFLAG_3D | VX_EFLAG_MEASURED;
    switch (gtype % 10) {
    case 1:
    case 5:
        return eflags | VX_EFLAG_POINT;
    case 2:
    case 6:
        return eflags | VX_EFLAG_LINE;
    case 3:
    case 7:
        return eflags | VX_EFLAG_AREA;
    // Other digits, such as the 4 of 2004, name no single kind, so no shape flag is added.
    default:
        return eflags;
    }
}

// Returns 1 only for a table named F and digits that has all the columns listed below. F12 is
// looked up, while F and FOO are refused without a query.
int db_is_layer_feature_table(DB_CONTEXT* ctx, const char* owner, const char* table)
{
    if (ctx == nullptr || owner == nullptr || table == nullptr ||
        (table[0] != 'F' && table[0] != 'f') || table[1] == '\0')
        return 0;
    for (const char* p = table + 1; *p != '\0'; ++p)
        if (*p < '0' || *p > '9')
            return 0;
    static const char* const kSql =
        "SELECT count(*)::int4 FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON "
        "c.oid = a.attrelid JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE "
        "n.nspname = :1 AND c.relname = :2 AND a.attnum > 0 AND NOT a.attisdropped AND "
        "a.attname IN ('fid', 'numofpts', 'entity', 'eminx', 'eminy', 'emaxx', 'emaxy', "
        "'eminz', 'emaxz', 'min_measure', 'max_measure', 'area', 'len', 'points')";
    // The comparison with 14 below is the length of the column list in the statement, so the two
    // must change together. Further columns in the table do not matter. A failed query counts as
    // "no" and leaves no error in the context.
    int32_t found = 0;
    const int rc = read_int(ctx, kSql, {db_ascii_lower(owner), db_ascii_lower(table)}, &found);
    db_ctx_clear_error(ctx);
    return rc == 0 && found == 14 ? 1 : 0;
}

// Takes the flags from the gtype of a single row, whichever the database returns first, so a table
// of mixed shapes is described by that one row. eflags is written only when the result is 0.
int db_discover_shape_types(DB_CONTEXT* ctx, const char* owner, const char* table,
                            const char* column, uint32_t* eflags)
{
    if (ctx == nullptr || owner == nullptr || table == nullptr || column == nullptr ||
        eflags == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        // The names are concatenated into the sampling statement below, so they have to pass this
        // check first.
        if (!identifier(ctx, owner) || !identifier(ctx, table) || !identifier(ctx, column))
            return VX_INVALID_IDENTIFIER;
        const std::string o = db_ascii_lower(owner), t = db_ascii_lower(table),
                          c = db_ascii_lower(column);
        const std::string type = std::string(ctx->admin_schema) + ".sdo_geometry";
        /* the catalogue tells a dropped table or column, or one of another type, without a
         * failing statement */
        int32_t typed = 0;
        // to_regtype gives NULL for a type that does not exist, so a missing sdo_geometry type
        // also counts 0 instead of raising an error.
        int rc = read_int(ctx,
                          "SELECT count(*)::int4 FROM pg_catalog.pg_attribute a JOIN "
                          "pg_catalog.pg_class r ON r.oid = a.attrelid JOIN "
                          "pg_catalog.pg_namespace n ON n.oid = r.relnamespace WHERE n.nspname = "
                          ":1 AND r.relname = :2 AND a.attname = :3 AND NOT a.attisdropped AND "
                          "a.atttypid = pg_catalog.to_regtype(:4)",
                          {o, t, c, type}, &typed);
        if (rc != 0)
            return rc;
        if (typed == 0)
            return VX_NO_SHAPES;
        // The parentheses around the column in the statement below are required: without them
        // PostgreSQL would read the column name as a table name.
        int32_t gtype[1] = {0};
        /* (an object with a NULL field is neither IS NULL nor IS NOT NULL: its gtype tells) */
        const std::string sample = "SELECT (" + c + ").sdo_gtype FROM " + o + "." + t + " WHERE (" +
                                   c + ").sdo_gtype IS NOT NULL LIMIT 1";
        rc = db_catalogue_read_ints(ctx, sample.c_str(), {}, gtype, 1);
        // No row means that the table is empty or that no gtype is set. The table can also have
        // been dropped since the catalogue was read, which gives the same answer.
        if (rc == DB_ORA_NO_DATA || rc == VX_TABLE_NOT_FOUND) {
            db_ctx_clear_error(ctx);
            return VX_NO_SHAPES;
        }
        if (rc != 0) {
            std::fprintf(stderr,
                         "S_get_non_registered_spatial_tables::OCI Exec/Fetch error (%d).\n",
                         ctx->error.ext_error);
            return rc < 0 ? rc : VX_DBMS_ERROR;
        }
        *eflags = db_sdo_gtype_eflags(gtype[0]);
        return 0;
    });
}

// Fills in the envelope, description and reference of a layer whose table_name, eflags and
// coordref are already set. Its failures return before coordref or text is written.
int db_discover_layer_metadata(DB_CONTEXT* ctx, const char* owner, const char* table,
                               const char* column, LAYER* layer, char* text)
{
    if (ctx == nullptr || layer == nullptr || layer->coordref == nullptr || text == nullptr)
        return VX_INVALID_POINTER;
    DB_SDO_GEOM_METADATA e{};
    int rc = db_sqltype_select_sdo_geom_metadata(ctx, owner, table, column, 0, &e);
    if (rc != 0)
        return rc;
    // The negated comparisons refuse NaN bounds as well as reversed ones. Equal bounds pass, and
    // on both axes they give the range of 0 that fitted_units handles.
    if (e.dim_count < 2 || !(e.dims[0].upper >= e.dims[0].lower) ||
        !(e.dims[1].upper >= e.dims[1].lower))
        return VX_INVALID_PARAM_VALUE;
    layer->envelope = {e.dims[0].lower, e.dims[1].lower, e.dims[0].upper, e.dims[1].upper};
    const std::string description = description_of(e.dim_count, layer->table_name);
    copy_cut(layer->description, sizeof layer->description, description);
    // A reference already stored under the metadata's srid is preferred. Only without one is a
    // reference fitted to the extent, with UNKNOWN as its text and a null description.
    if (!stored_reference(ctx, e.srid, layer->coordref, text)) {
        fit_reference(e, layer->eflags, layer->coordref);
        std::snprintf(text, kTextSize, "%s", kUnknown);
        set_text(layer->coordref, kUnknown);
    }
    return 0;
}

ZYL_BEGIN_DECLS

int DB_layer_discover_spatial_tables(DB_CONTEXT* ctx, LAYER* layers, VX_COORDREF* coordrefs,
                                     char (*texts)[1024], int32_t* count)
{
    if (ctx == nullptr || layers == nullptr || coordrefs == nullptr || texts == nullptr ||
        count == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    // Without any capacity the answer is 0 entries, and no query is run.
    if (*count <= 0) {
        *count = 0;
        return 0;
    }
    return db_guard([&]() -> int { return discover(ctx, layers, coordrefs, texts, count); });
}

int DB_layer_register_spatial_table(DB_CONTEXT* ctx, LAYER* layer, REGISTRATION* reg,
                                    int32_t registration_id)
{
    if (ctx == nullptr || layer == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    // Cleared first so that the error details printed by register_table on a failure do not come
    // from an earlier call.
    db_ctx_clear_error(ctx);
    return db_guard([&]() -> int { return register_table(ctx, layer, reg, registration_id); });
}

ZYL_END_DECLS
