/*
 * db/oracle/dbsdo_layer.cpp
 *    The layer side of geometry-object columns (see dbsdo_layer.h).
 *
 * INTERFACE ROUTINES
 *    See dbsdo_layer.h.
 */
#include "db/oracle/dbsdo_layer.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "db/common/dbident.h"
#include "db/common/dblayer_cache.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbsref_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_config.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbtable_query.h"
#include "db/oracle/dbtrans_io.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// The fits divide 2^31 - 1, the largest signed 32-bit integer, by a coordinate range to get units
// per coordinate unit.
constexpr double kMaxUnits = 2147483647.0;
constexpr double kDefaultTolerance = 0.0005;

// A zero, negative, infinite or NaN tolerance takes the default, so the result can be used as a
// divisor: the default gives 1 / 0.0005 = 2000 units.
double positive_tolerance(double t)
{
    return t > 0 && std::isfinite(t) ? t : kDefaultTolerance;
}

/* The units lose their last decimal digit (a value ending in 0 stays), at least 1. */
double round_units(double units)
{
    // 1073.74 has the whole part 1073 and the digit 3; 1070.74 is left and floored to 1070. The
    // fraction goes only on that path: 2000.5 ends in 0 and stays 2000.5.
    const double whole = std::floor(units);
    const auto digit = static_cast<int64_t>(std::fmod(whole, 10.0));
    if (digit != 0)
        units = std::floor(units - static_cast<double>(digit));
    // Values below 10 can drop to 0 here (7.9 loses 7, then floors to 0), so 1 is the floor of the
    // result.
    return units < 1.0 ? 1.0 : units;
}

/* Units from a data extent's range: divisors 5 to 1, the range shrunk by 0.75 after each round
 * until one gives at least 1. */
double units_from_range(double range)
{
    // This test also guards the loop below: an infinite or NaN range would never shrink to a value
    // that gives at least 1, and 0 would divide by zero.
    if (!(range > 0) || !std::isfinite(range))
        return 1.0;
    for (;;) {
        // The largest divisor that works wins. A range of 1e9 gives 0.43, 0.54 and 0.72 for 5, 4
        // and 3, then 1.07 for 2, which is returned.
        for (int d = 5; d >= 1; --d) {
            const double u = kMaxUnits / (range * d);
            if (u >= 1.0)
                return u;
        }
        range *= 0.75;
    }
}

std::string lower(const char* s)
{
    return db_ascii_lower(s != nullptr ? s : "");
}

/* owner.table of the layer, lower case and checked. */
int layer_table(DB_CONTEXT* ctx, const LAYER& layer, std::string* owner, std::string* table)
{
    *owner = lower(layer.owner);
    *table = lower(layer.table_name);
    // The caller joins the two parts with a dot and looks the result up as one name, so a dot
    // inside either part is refused along with an empty part.
    if (owner->empty() || table->empty() || owner->find('.') != std::string::npos ||
        table->find('.') != std::string::npos || DB_check_identifier(ctx, owner->c_str()) != 0 ||
        DB_check_identifier(ctx, table->c_str()) != 0)
        return VX_INVALID_IDENTIFIER;
    return 0;
}

/* A qualified name owner.table with both parts checked, lower case. */
int checked_qualified(DB_CONTEXT* ctx, const char* name, std::string* out)
{
    const std::string n = lower(name);
    const size_t dot = n.find('.');
    // Exactly one dot is accepted; a bare name, a three-part name and a null pointer (read as
    // empty text) all give the identifier error, and *out is written only on success.
    if (n.empty() || dot == std::string::npos || n.find('.', dot + 1) != std::string::npos ||
        DB_check_identifier(ctx, n.substr(0, dot).c_str()) != 0 ||
        DB_check_identifier(ctx, n.substr(dot + 1).c_str()) != 0)
        return VX_INVALID_IDENTIFIER;
    *out = n;
    return 0;
}

// The statement text is executed as it stands, so a table name must have passed checked_qualified
// before it is spliced in.
int run(DB_CONTEXT* ctx, const std::string& sql)
{
    return db_execute_immediate(ctx, sql.c_str(), 1, DB_EXEC_DEFAULT);
}

/* Whether table has a column of that name. */
int has_column(DB_CONTEXT* ctx, const std::string& table, const char* column, bool* found)
{
    DbTableQuery q(ctx);
    // to_regclass yields null for an unknown table, so such a table counts 0 columns instead of
    // failing. System columns and dropped ones are left out of the count.
    int rc = q.open("SELECT count(*) FROM pg_catalog.pg_attribute WHERE attrelid = "
                    "pg_catalog.to_regclass(:1) AND attname = lower(:2) AND attnum > 0 AND NOT "
                    "attisdropped",
                    {table, column}, 1, 16);
    if (rc == 0)
        rc = q.next();
    // count(*) returns one row even when nothing matches, so "no data" here can only be a failure
    // and is reported as a DBMS error.
    if (rc != 0)
        return rc == DB_ORA_NO_DATA ? VX_DBMS_ERROR : rc;
    *found = std::strcmp(q.value(0), "0") != 0;
    return 0;
}

/* OBJECTID on one table: added NULL, numbered from first under an EXCLUSIVE lock, then NOT
 * NULL; *added tells whether the column was new. */
int add_objectid(DB_CONTEXT* ctx, const std::string& table, int64_t first, bool* added)
{
    const std::string column = lower(DB_SDO_ROWID_COLUMN);
    bool exists = false;
    int rc = has_column(ctx, table, column.c_str(), &exists);
    *added = false;
    // A column that is already there is success with *added false: its values and its nullability
    // are left alone.
    if (rc != 0 || exists)
        return rc;
    // The lock lasts until the transaction ends and keeps other sessions from writing rows between
    // the numbering and the NOT NULL step. It needs the three statements after it to run in the
    // same transaction.
    rc = run(ctx, "LOCK TABLE " + table + " IN EXCLUSIVE MODE");
    if (rc == 0)
        rc = run(ctx, "ALTER TABLE " + table + " ADD COLUMN " + column + " integer NULL");
    // row_number() starts at 1, so first - 1 is added: with first 100 the rows get 100, 101, 102.
    // Rows are matched by ctid because the table may have no key, and no order among them is
    // promised. A number beyond the integer range fails the statement.
    if (rc == 0)
        rc = run(ctx, "UPDATE " + table + " t SET " + column +
                          " = s.n FROM (SELECT ctid AS row_ref, CAST(row_number() OVER () + " +
                          std::to_string(first - 1) + " AS integer) AS n FROM " + table +
                          ") s WHERE t.ctid = s.row_ref");
    if (rc == 0)
        rc = run(ctx, "ALTER TABLE " + table + " ALTER COLUMN " + column + " SET NOT NULL");
    *added = rc == 0;
    return rc;
}

/* The first library's choice of a table's own row-id column: the single integer NOT NULL
 * column of its primary key, else of its only unique index of one such column. */
int own_rowid_column(DB_CONTEXT* ctx, const std::string& table, const char* spatial_column,
                     std::string* out)
{
    out->clear();
    DbTableQuery q(ctx);
    // The primary key's column wins through the FILTER; without one, the count must be exactly 1,
    // so two candidate unique indexes give null, not an arbitrary pick. Partial and expression
    // indexes are excluded since they do not make the plain column unique over the whole table. A
    // primary key of several columns is no candidate either.
    int rc = q.open(
        "SELECT CAST(COALESCE(max(c) FILTER (WHERE p), CASE WHEN count(*) = 1 THEN max(c) END) "
        "AS text) FROM (SELECT a.attname::text AS c, i.indisprimary AS p FROM "
        "pg_catalog.pg_index i JOIN pg_catalog.pg_attribute a ON a.attrelid = i.indrelid AND "
        "a.attnum = i.indkey[0] WHERE i.indrelid = pg_catalog.to_regclass(:1) AND i.indisunique "
        "AND i.indnatts = 1 AND i.indpred IS NULL AND i.indexprs IS NULL AND a.attnotnull AND "
        "a.atttypid IN ('int4'::regtype, 'int2'::regtype) AND lower(a.attname) <> lower(:2)) k",
        {table, spatial_column}, 1, 64);
    if (rc == 0)
        rc = q.next();
    if (rc == DB_ORA_NO_DATA)
        return 0;
    if (rc != 0)
        return rc;
    // The aggregate returns a row with a null when no column qualifies; *out then stays empty,
    // which the caller reads as "none".
    if (!q.is_null(0))
        *out = q.value(0);
    return 0;
}

// Text longer than the field is cut to size - 1 characters and always terminated.
void copy_text(char* dst, size_t size, const std::string& text)
{
    std::snprintf(dst, size, "%s", text.c_str());
}

/* The upper-case form of a name, as the metadata keeps it. */
std::string upper(const char* s)
{
    std::string out = s != nullptr ? s : "";
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

/* The units of a z or m dimension: the xy rule on its own range and tolerance, rounded as the
 * xy units are (a range of 0 takes the tolerance alone). */
double dimension_units(const DB_SDO_DIM_ELEMENT& d)
{
    // The fit flag is dropped on purpose of the call: a z or m range too wide for its tolerance
    // still gets the units of divisor 1. A range of 1000 at 0.0005 gives 357913.9, rounded to
    // 357910.
    bool fits = false;
    return round_units(
        db_sdo_fit_xy_units(d.upper - d.lower, positive_tolerance(d.tolerance), &fits));
}

} // namespace

// Finds the units per coordinate unit at which one tolerance step is at least one whole unit,
// trying to use as little of the integer range as it can. When no divisor manages that, *fits is
// false and the units of divisor 1 are returned; fits may be null.
double db_sdo_fit_xy_units(double range, double tolerance, bool* fits)
{
    const double t = positive_tolerance(tolerance);
    bool ok = true;
    double units = 0;
    if (!(range > 0) || !std::isfinite(range)) {
        units = 1.0 / t; /* one point, or no bounds: the rule would divide by zero */
    } else {
        ok = false;
        // Divisor 6 spends a sixth of the integer range on the bounds and leaves the rest as
        // headroom. For a range of 1e6 and a tolerance of 0.001, divisors 6 to 3 give 358 to 716
        // units, too coarse; 2 gives 1073.7 and stops the loop.
        for (int d = 6; d >= 1 && !ok; --d) {
            units = kMaxUnits / (range * d);
            ok = t * units >= 1.0;
        }
    }
    if (fits != nullptr)
        *fits = ok;
    return units;
}

// Sets the layer's envelope and reference from the metadata dimensions, falling back to the data
// extent when the declared bounds are too wide for the tolerance. It works in two passes: call
// with data null first, and if *needs_data comes back true, call again with the extent.
int db_sdo_fit_coordref_dims(DB_SDO_GEOM_METADATA* entry, LAYER* layer, const VX_ENVELOPE* data,
                             bool* needs_data)
{
    if (entry == nullptr || layer == nullptr || layer->coordref == nullptr ||
        entry->dim_count < 2 || entry->dim_count > DB_SDO_MAX_DIMS)
        return VX_INVALID_POINTER;
    if (needs_data != nullptr)
        *needs_data = false;
    DB_SDO_DIM_ELEMENT* d = entry->dims;
    // X and Y share one units value, so the finer of the two tolerances and, below, the wider of
    // the two ranges decide it.
    const double tolerance = positive_tolerance(
        std::min(positive_tolerance(d[0].tolerance), positive_tolerance(d[1].tolerance)));
    double range = std::max(d[0].upper - d[0].lower, d[1].upper - d[1].lower);
    bool fits = false;
    double units = db_sdo_fit_xy_units(range, tolerance, &fits);
    if (!fits) {
        // The return is 0 although nothing was set: the layer and the entry are untouched, and
        // only *needs_data tells the caller that the fit is still to be done.
        if (data == nullptr) {
            if (needs_data != nullptr)
                *needs_data = true;
            return 0;
        }
        // The entry's own bounds are overwritten too, so the metadata, the envelope and the origin
        // set below all describe the same extent.
        d[0].lower = data->minx;
        d[0].upper = data->maxx;
        d[1].lower = data->miny;
        d[1].upper = data->maxy;
        range = std::max(data->maxx - data->minx, data->maxy - data->miny);
        // An extent of no width, such as a single point, has no range to divide by, so the
        // tolerance alone sets the units.
        units = range > 0 ? units_from_range(range) : 1.0 / tolerance;
    }
    layer->envelope = VX_ENVELOPE{d[0].lower, d[1].lower, d[0].upper, d[1].upper};
    double falsez = 0, falsem = 0, zunits = 1, munits = 1;
    if (entry->dim_count > 2) {
        // Z comes before M when both exist: a 3D measured layer has them at 2 and 3, a
        // measured-only layer has M at 2. With only three dimensions the M of a 3D layer keeps
        // origin 0 and units 1.
        int next = 2;
        if ((layer->eflags & VX_EFLAG_3D) != 0) {
            falsez = d[next].lower;
            zunits = dimension_units(d[next++]);
        }
        if ((layer->eflags & VX_EFLAG_MEASURED) != 0 && next < entry->dim_count) {
            falsem = d[next].lower;
            munits = dimension_units(d[next]);
        }
    }
    // The lower bounds become the origin.
    int rc = QmCoordRefSetXY(layer->coordref, d[0].lower, d[1].lower, round_units(units));
    if (rc == 0)
        rc = QmCoordRefSetZ(layer->coordref, falsez, zunits);
    if (rc == 0)
        rc = QmCoordRefSetM(layer->coordref, falsem, munits);
    // A reference with no coordinate system is given the description "UNKNOWN", the word
    // same_system tests for.
    char description[QM_DESCRIPTION_MAX + 1] = "";
    if (rc == 0 && QmCoordRefGetDescription(layer->coordref, description) == 0 &&
        description[0] == '\0')
        rc = QmCoordRefSetByDescription(layer->coordref, "UNKNOWN");
    return rc;
}

// Layer 12 of the SQL kind gives F12 and POINTS. Any storage kind other than the two handled
// leaves both names empty, which callers must test for.
void db_sdo_layer_object_table(const LAYER& layer, std::string* table, std::string* column)
{
    table->clear();
    column->clear();
    const int32_t kind = db_layer_storage_kind(layer.eflags);
    if (kind == DB_STORAGE_SQL) {
        *table = std::string("F").append(std::to_string(layer.layer_id));
        *column = "POINTS";
    } else if (kind == DB_STORAGE_EXTERNAL) {
        *table = upper(layer.table_name);
        *column = upper(layer.spatial_column);
    }
}

// Adds the row-id column to the business table and, for a multiversioned registration, to its adds
// table, in one transaction. The registration passed in is changed only in memory and only once
// the transaction has ended well; storing it is left to the caller.
int db_sqltype_add_rowid_column(DB_CONTEXT* ctx, const LAYER* layer, const char* table,
                                const char* adds_table, REGISTRATION* reg)
{
    if (ctx == nullptr || layer == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        std::string business, adds;
        int rc = checked_qualified(ctx, table, &business);
        if (rc != 0)
            return rc;
        const bool versioned = reg != nullptr && (reg->object_flags & DB_SDO_REG_MULTIVERSION) != 0;
        // The adds table is looked at only when the registration is multiversioned; it may be null
        // otherwise, but here a null is refused as an identifier.
        if (versioned && (rc = checked_qualified(ctx, adds_table, &adds)) != 0)
            return rc;
        REGISTRATION found{};
        rc = db_ctx_lookup_registration(ctx, table, &found);
        if (rc != 0 && rc != VX_TABLE_NOT_REGISTERED)
            return rc;
        // Either source naming a row-id column is enough to stop before any table is altered; a
        // table that is not registered is no error.
        if ((rc == 0 && (found.object_flags & DB_SDO_REG_ROWID) != 0) ||
            (reg != nullptr && (reg->object_flags & DB_SDO_REG_ROWID) != 0))
            return 0;
        const int64_t first = reg != nullptr && reg->minimum_id > 0 ? reg->minimum_id : 1;
        // Ownership is asked before the hold begins, and the block ends the hold before the
        // transaction is closed. Keep that order when adding steps.
        const bool owned = db_layer_owns_transaction(ctx);
        bool added = false, added_adds = false;
        {
            HoldCommits hold(ctx);
            rc = add_objectid(ctx, business, first, &added);
            if (rc == 0 && versioned)
                rc = add_objectid(ctx, adds, first, &added_adds);
        }
        // The result of the alterations goes in, so a failure on the adds table also decides the
        // fate of the column already added to the business table.
        if ((rc = db_layer_end_transaction(ctx, owned, rc)) != 0)
            return rc;
        if (reg != nullptr) {
            /* the server registers a row-id column its registration marks (flag 1) */
            if (added)
                reg->object_flags |= DB_SDO_REG_SYSTEM_ROWID;
            // A column that existed before the call is recorded too if the registration names
            // none, but without the system flag; a name already present is kept.
            if (added || reg->rowid_column[0] == '\0') {
                copy_text(reg->rowid_column, sizeof reg->rowid_column, DB_SDO_ROWID_COLUMN);
                reg->object_flags |= DB_SDO_REG_ROWID;
            }
        }
        return 0;
    });
}

// Looks for a usable key column of the table itself and alters nothing in the database. Finding
// none is success with reg unchanged, so the caller must check the row-id flag, not the return
// code.
int db_sqltype_find_rowid_column(DB_CONTEXT* ctx, const LAYER* layer, REGISTRATION* reg)
{
    if (ctx == nullptr || layer == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        std::string owner, table;
        int rc = layer_table(ctx, *layer, &owner, &table);
        if (rc != 0)
            return rc;
        const std::string qualified = owner + "." + table;
        REGISTRATION found{};
        rc = db_ctx_lookup_registration(ctx, qualified.c_str(), &found);
        if (rc != 0 && rc != VX_TABLE_NOT_REGISTERED)
            return rc;
        if ((rc == 0 && (found.object_flags & DB_SDO_REG_ROWID) != 0) ||
            (reg->object_flags & DB_SDO_REG_ROWID) != 0)
            return 0;
        std::string column;
        if ((rc = own_rowid_column(ctx, qualified, layer->spatial_column, &column)) != 0) {
            db_debug("db_sqltype_find_rowid_column:: OCI Exec/Fetc error (%d).\n", rc);
            return rc;
        }
        if (column.empty())
            return 0;
        copy_text(reg->rowid_column, sizeof reg->rowid_column, upper(column.c_str()));
        reg->object_flags |= DB_SDO_REG_ROWID;
        return 0;
    });
}

// *flag is 1 only for a NOT NULL integer column; a column that does not exist gives its own code,
// so 0 with a flag of 0 means it exists but does not qualify.
int db_sqltype_is_integer_not_null(DB_CONTEXT* ctx, const LAYER* layer, const char* column,
                                   int32_t* flag)
{
    if (ctx == nullptr || layer == nullptr || column == nullptr || flag == nullptr)
        return VX_INVALID_POINTER;
    *flag = 0;
    return db_guard([&]() -> int {
        std::string owner, table;
        int rc = layer_table(ctx, *layer, &owner, &table);
        if (rc != 0)
            return rc;
        if (DB_check_identifier(ctx, column) != 0)
            return VX_INVALID_IDENTIFIER;
        DB_COLUMN_DESC* columns = nullptr;
        int32_t count = 0;
        if ((rc = db_describe_table_columns(ctx, owner.c_str(), table.c_str(), &columns, &count)) !=
            0)
            return rc;
        // The described array belongs to this function from here on and is released on every
        // return below.
        std::unique_ptr<DB_COLUMN_DESC[]> owned(columns);
        for (int32_t i = 0; i < count; ++i) {
            if (strcasecmp(columns[i].name, column) != 0)
                continue;
            /* integer: a NUMBER of no scale and at most 10 digits (int2, int4) */
            const DB_COLUMN_DESC& c = columns[i];
            *flag = c.data_type == DB_TYPE_NUMBER && c.scale == 0 && c.precision > 0 &&
                            c.precision <= 10 && c.nullable == 0
                        ? 1
                        : 0;
            return 0;
        }
        return VX_COLUMN_NOT_FOUND;
    });
}

// text must have room for DB_SDO_SRS_TEXT_SIZE bytes; it is emptied first, so it holds an empty
// string whenever the call fails.
int db_sqltype_select_cs_srs_text(DB_CONTEXT* ctx, int32_t srid, char* text)
{
    if (ctx == nullptr || text == nullptr)
        return VX_INVALID_POINTER;
    text[0] = '\0';
    return db_guard([&]() -> int {
        DbTableQuery q(ctx);
        int rc = q.open("SELECT wktext FROM " + std::string(ctx->admin_schema) +
                            ".cs_srs WHERE srid = CAST(:1 AS integer)",
                        {std::to_string(srid)}, 1, DB_SDO_SRS_TEXT_SIZE);
        if (rc == 0)
            rc = q.next();
        if (rc == DB_ORA_NO_DATA) {
            db_debug("db_sqltype_select_cs_srs_text::Spatial Ref(%d) not found.\n", srid);
            return VX_SPATIALREF_NOT_FOUND;
        }
        // Other failures are folded into one code; the DBMS's own number stays in the connection's
        // error record.
        if (rc != 0) {
            db_debug("db_sqltype_select_cs_srs_text::Execute/Fetch error(%d)\n",
                     ctx->error.ext_error);
            return VX_DBMS_ERROR;
        }
        std::snprintf(text, DB_SDO_SRS_TEXT_SIZE, "%s", q.value(0));
        return 0;
    });
}

// The schema must match as well as the name: a type called sdo_geometry outside the admin schema
// is not accepted.
bool db_column_is_sdo_geometry(const DB_CONTEXT* ctx, const DB_COLUMN_DESC& desc)
{
    return ctx != nullptr && desc.data_type == DB_ORA_OBJECT && desc.type_schema[0] != '\0' &&
           strcasecmp(desc.type_schema, ctx->admin_schema) == 0 &&
           strcasecmp(desc.type_name, "sdo_geometry") == 0;
}

// Makes the metadata row of the layer's geometry column when there is none; an existing row is
// kept, and its srid is only checked against the layer's reference.
int db_sdo_layer_metadata_entry(DB_CONTEXT* ctx, const LAYER& layer,
                                const DB_LAYER_STORAGE_CONFIG* config)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        // The work is done on a copy because the table and column names are replaced by those of
        // the object table, F12 and POINTS for instance, while the caller's layer is const.
        LAYER object = layer;
        std::string table, column;
        db_sdo_layer_object_table(layer, &table, &column);
        if (table.empty())
            return VX_INVALID_STORAGE_TYPE;
        copy_text(object.table_name, sizeof object.table_name, table);
        copy_text(object.spatial_column, sizeof object.spatial_column, column);
        DB_SDO_GEOM_METADATA entry{};
        int rc = db_sqltype_select_sdo_geom_metadata(ctx, layer.owner, table.c_str(),
                                                     column.c_str(), 0, &entry);
        if (rc == VX_INVALID_SDO_GEOM_METADATA) {
            DB_SDO_GEOM_METADATA made{};
            rc = db_sqltype_make_dim_elements(ctx, &object, config, 1, &made);
            if (rc == 0)
                rc = db_sqltype_insert_sdo_geom_metadata(ctx, &made, 0);
            return rc;
        }
        // There is nothing to validate when the row has no srid, and validation is skipped when no
        // keyword record was given.
        if (rc != 0 || entry.srid == 0 || config == nullptr)
            return rc;
        // The srid that validation settles on is not used further here; the call matters for the
        // reference it may create.
        int32_t srid = entry.srid;
        rc = db_sqltype_validate_spatial_ref_text(ctx, &object, entry.srid, &srid);
        return rc == VX_SPATIALREF_NOT_FOUND ? 0 : rc;
    });
}

namespace {

/* The authority name of a reference taken over from the DBMS, by its release code. */
const char* authority_of_release(int32_t release)
{
    switch (release) {
    case 7:
        return "ORACLE816";
    case 8:
        return "ORACLE817";
    case 10:
        return "ORACLE900";
    default:
        return "ORACLE000";
    }
}

/* A coordinate reference freed at the end of its scope. */
struct OwnedCoordref {
    // The holder frees this pointer in its destructor, so it must not be copied: two holders of
    // one reference would free it twice.
    COORDREF* p = nullptr;
    ~OwnedCoordref() { QmCoordRefFree(p); }
};

/* The layer's reference with the coordinate system of text: 1 when text is a coordinate system
 * and the layer's is the same one, 0 when it is another, -1 when text is none. */
int same_system(const COORDREF* layer, const char* text)
{
    OwnedCoordref theirs;
    // Starting from a duplicate of the layer's reference gives both the same origins and units, so
    // the final comparison can differ only in the coordinate system.
    if (QmCoordRefCreate(&theirs.p) != 0 || QmCoordRefDuplicate(layer, theirs.p) != 0 ||
        QmCoordRefSetByDescription(theirs.p, text) != 0)
        return -1;
    char description[QM_DESCRIPTION_MAX + 1] = "";
    if (QmCoordRefGetDescription(theirs.p, description) != 0 ||
        std::strcmp(description, "UNKNOWN") == 0)
        return -1;
    /* the same origins and units: equal references have the same coordinate system */
    return QmCoordRefIsEqual(theirs.p, layer) != 0 ? 1 : 0;
}

/* A reference of the layer's origins and units with the cs_srs text and sdo_srid as its
 * authority srid, made beside the layer's own (-254, an equal one there, passes). The layer's
 * reference is never altered in place: a srid a layer names stays as its rows were written. */
int take_over_reference(DB_CONTEXT* ctx, const LAYER& layer, int32_t sdo_srid, const char* text)
{
    int32_t layer_srid = 0;
    QmCoordRefGetSrId(layer.coordref, &layer_srid);
    VX_SPATIALREF ref{};
    // ref starts as the layer's stored reference, which supplies the origins and units; only its
    // authority and coordinate system are replaced before it is created as a new one.
    int rc = DB_spatial_ref_get_info(ctx, layer_srid, &ref);
    if (rc != 0)
        return rc;
    std::snprintf(ref.auth_name, sizeof ref.auth_name, "%s",
                  authority_of_release(db_sdo_metadata_release(ctx, 0)));
    ref.auth_srid = sdo_srid;
    rc = QmCoordRefSetByDescription(ref.coordref, text);
    if (rc == 0) {
        rc = DB_spatial_ref_create(ctx, &ref);
        if (rc == VX_SPATIALREF_EXISTS)
            rc = 0;
    }
    // Reached after success and failure alike, so the reference obtained above is freed on both
    // paths.
    QmCoordRefFree(ref.coordref);
    return rc;
}

} // namespace

// Compares the coordinate system stored under sdo_srid with the layer's. An unknown or unreadable
// one falls back to the layer's own srid, a different one is taken over as a new reference, and an
// equal one changes nothing.
int db_sqltype_validate_spatial_ref_text(DB_CONTEXT* ctx, LAYER* layer, int32_t sdo_srid,
                                         int32_t* srid)
{
    if (ctx == nullptr || layer == nullptr || srid == nullptr || layer->coordref == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        char text[DB_SDO_SRS_TEXT_SIZE];
        int rc = db_sqltype_select_cs_srs_text(ctx, sdo_srid, text);
        if (rc != 0 && rc != VX_SPATIALREF_NOT_FOUND)
            return rc;
        int32_t layer_srid = 0;
        QmCoordRefGetSrId(layer->coordref, &layer_srid);
        const int same = rc == 0 ? same_system(layer->coordref, text) : -1;
        // Both a missing row and a text that is no coordinate system end here as success, so the
        // error the lookup may have recorded is cleared.
        if (same < 0) {
            db_debug(rc != 0 ? "db_sqltype_validate_spatial_ref_text::DBTune SDO_SRID (%d) does "
                               "not exits in mdsys.CS_SRS\n"
                             : "db_sqltype_validate_spatial_ref_text::DBTune SDO_SRID (%d) cannot "
                               "be validated (kv_coordsys_from_string\n",
                     sdo_srid);
            db_debug("Using input projection...\n");
            db_ctx_clear_error(ctx);
            *srid = layer_srid;
            return 0;
        }
        // *srid is not written on this path; the caller must set it beforehand, as
        // db_sdo_layer_metadata_entry does.
        if (same == 1)
            return 0;
        if ((rc = take_over_reference(ctx, *layer, sdo_srid, text)) != 0)
            return rc;
        *srid = sdo_srid;
        // The cached layer is reloaded after the new reference is made, and a failed reload
        // becomes the result even though the reference already exists.
        return db_layer_cache_reload_by_id(ctx, nullptr, layer->layer_id);
    });
}
