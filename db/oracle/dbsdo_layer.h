/*
 * db/oracle/dbsdo_layer.h
 *    The layer side of geometry-object columns (the SQL kind's F<n>.points, the external
 *    kind's own column of the business table): the coordinate reference fitted to a column's
 *    dimension elements, the row-id column such a table needs (the user's own integer key, or
 *    OBJECTID added), the spatial references served as cs_srs, the check of a keyword's
 *    SDO_SRID, and the metadata entry and index a layer's creation and modes make.
 *
 * INTERFACE ROUTINES
 *    db_sdo_fit_xy_units            - the xy units of a range and tolerance (pure)
 *    db_sdo_fit_coordref_dims       - a layer's envelope and reference from dimension elements
 *    db_sqltype_fit_coordref        - the same, the column's data extent when the bounds fail
 *    db_sqltype_layer_from_metadata - the same for a layer defined over an entry
 *    db_sqltype_add_rowid_column    - OBJECTID added NULL, numbered, then NOT NULL
 *    db_sqltype_find_rowid_column   - the table's own integer key as its row-id column
 *    db_sqltype_is_integer_not_null - whether a column is an integer NOT NULL one
 *    db_sqltype_select_cs_srs_text  - the text of a srid in the admin schema's cs_srs
 *    db_sqltype_validate_spatial_ref_text - a keyword's SDO_SRID against the layer's reference
 *    db_column_is_sdo_geometry      - whether a described column is of the admin schema's type
 *    db_sdo_layer_metadata_entry    - the layer's metadata entry, made when it has none
 *    db_sdo_layer_object_table      - the table and column that hold a layer's objects
 *
 * NOTES
 *    The xy-units rule: units = 2147483647 / (range x d) for d = 6 down to 1 until tolerance x
 *    units >= 1; a range of 0 (a single point, or bounds not set) takes the tolerance alone
 *    (units = 1 / tolerance), where the rule would divide by zero.
 *
 *    OBJECTID: a NOT NULL column cannot be added to a table that holds rows, so the column is
 *    added NULL, numbered 1.. (from the registration's minimum id) in one statement under an
 *    EXCLUSIVE lock, then made NOT NULL, all in one transaction.
 */
#ifndef DB_ORACLE_DBSDO_LAYER_H
#define DB_ORACLE_DBSDO_LAYER_H

#include <cstdint>
#include <string>

#include "db/oracle/dbdescribe.h"
#include "db/oracle/dblayer_io_metadata.h"
#include "zyl_records.h"

struct DB_CONTEXT;
struct DB_LAYER_STORAGE_CONFIG;

/* The name of the row-id column added to a geometry-object table. */
#define DB_SDO_ROWID_COLUMN "OBJECTID"
/* Room of a cs_srs text. */
#define DB_SDO_SRS_TEXT_SIZE 2046

/* Registration object flags read and set here. */
enum : int32_t {
    DB_SDO_REG_ROWID = 0x1,        /* the registration names a row-id column */
    DB_SDO_REG_SYSTEM_ROWID = 0x2, /* the system keeps its values */
    DB_SDO_REG_MULTIVERSION = 0x8,
};

/* The xy units of range and tolerance (tolerance not above 0: 0.0005): the divisors 6 to 1,
 * the first that makes tolerance x units at least 1; *fits tells whether one did (units are
 * those of the divisor 1 when none did). A range not above 0 gives 1 / tolerance and fits. */
double db_sdo_fit_xy_units(double range, double tolerance, bool* fits);

/* The layer's envelope and coordinate reference from the entry's dimensions (at least 2):
 * false x, y from the lower bounds, false z and m from the third (and fourth) dimension by the
 * layer's 3D and measure flags, xy units by the rule, z and m units by the same rule from their
 * own dimension's range and tolerance (1 without the flag: a unit of 1 would round the
 * elevations and measures of a table's objects to whole numbers). When the bounds do
 * not fit and data is given, the bounds become data's (entry and envelope too) and the units
 * come from the larger extent, shrunk by 0.75 until units >= 1. The units then lose their
 * last decimal digit, at least 1. *needs_data is set (and nothing changed) when the bounds do
 * not fit and data is null. An empty description becomes "UNKNOWN". 0 or the reference's
 * setter's code (-65 for a missing reference). */
int db_sdo_fit_coordref_dims(DB_SDO_GEOM_METADATA* entry, LAYER* layer, const VX_ENVELOPE* data,
                             bool* needs_data);

/* db_sdo_fit_coordref_dims with the column's data extent (db_sqltype_get_extent) when the
 * bounds do not fit. 0, the extent's or the reference's code. */
int db_sqltype_fit_coordref(DB_CONTEXT* ctx, DB_SDO_GEOM_METADATA* entry, LAYER* layer);
/* The envelope and reference of a layer defined over entry (db_sqltype_fit_coordref). */
int db_sqltype_layer_from_metadata(DB_CONTEXT* ctx, DB_SDO_GEOM_METADATA* entry, LAYER* layer);

/* Gives table (owner.table) the row-id column OBJECTID unless its registration (the server's,
 * else reg) names one: added NULL, numbered, NOT NULL; also on the adds table when reg is
 * multiversioned. reg gains DB_SDO_REG_SYSTEM_ROWID when added, and names OBJECTID (with
 * DB_SDO_REG_ROWID) when it was added or reg names none. 0; -322; the look-up's (other than -220)
 * or a statement's code (rolled back). */
int db_sqltype_add_rowid_column(DB_CONTEXT* ctx, const LAYER* layer, const char* table,
                                const char* adds_table, REGISTRATION* reg);

/* The table's own row-id column for reg: the single integer NOT NULL column of its primary
 * key, else of its only unique index of one such column (never the spatial column); reg then
 * names it and gains DB_SDO_REG_ROWID. 0 also when there is none (nothing set) or reg names
 * one already; -322; the look-up's or the query's code. */
int db_sqltype_find_rowid_column(DB_CONTEXT* ctx, const LAYER* layer, REGISTRATION* reg);

/* *flag = 1 when column of the layer's table is an integer column that allows no NULL. 0;
 * -322; the describe's code (-37 for a missing column). */
int db_sqltype_is_integer_not_null(DB_CONTEXT* ctx, const LAYER* layer, const char* column,
                                   int32_t* flag);

/* The text of srid in the admin schema's cs_srs into text (DB_SDO_SRS_TEXT_SIZE bytes, cut to
 * fit). 0; -255 when cs_srs has no such srid; -51 for a failed query (recorded). */
int db_sqltype_select_cs_srs_text(DB_CONTEXT* ctx, int32_t srid, char* text);

/* A keyword's SDO_SRID sdo_srid against the layer's reference. *srid: the layer's srid when
 * cs_srs does not know sdo_srid or its text is no coordinate system (0); left as given when
 * both describe the same system (0); else a spatial reference of the layer's origins and
 * units takes the cs_srs text with sdo_srid as its authority srid (always a new one: a srid a
 * layer names is never altered), *srid = sdo_srid and the layer's cache entry is read again. 0
 * or the first failure. */
int db_sqltype_validate_spatial_ref_text(DB_CONTEXT* ctx, LAYER* layer, int32_t sdo_srid,
                                         int32_t* srid);

/* Whether desc is a column of the admin schema's sdo_geometry (names without regard to case;
 * a type of that name in another or no schema is not). */
bool db_column_is_sdo_geometry(const DB_CONTEXT* ctx, const DB_COLUMN_DESC& desc);

/* The table and column (upper case, as the metadata keeps them) that hold layer's objects:
 * F<n> and POINTS for the SQL kind, the business table's spatial column for the external
 * kind; empty for the other kinds. */
void db_sdo_layer_object_table(const LAYER& layer, std::string* table, std::string* column);

/* The layer's metadata entry (of its object table and column): read; when there is none, made
 * from the layer's coordinate reference and the keyword's SDO_ parameters and inserted. An
 * entry with a srid is checked against the layer's reference (-255 passes). No commit. 0 or
 * the first failure's code. */
int db_sdo_layer_metadata_entry(DB_CONTEXT* ctx, const LAYER& layer,
                                const DB_LAYER_STORAGE_CONFIG* config);

#endif /* DB_ORACLE_DBSDO_LAYER_H */
