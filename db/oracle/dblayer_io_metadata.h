/*
 * db/oracle/dblayer_io_metadata.h
 *    The geometry metadata of geometry-object columns: one entry per table and column (the
 *    dimension array and the srid), read, inserted, replaced and deleted; the dimension
 *    elements of a layer from its coordinate reference or envelope and the DBTUNE SDO_
 *    parameters of its keyword; the entry of an adds table; the own table of old releases;
 *    and the admin objects an installation makes for them.
 *
 * INTERFACE ROUTINES
 *    db_sqltype_select_sdo_geom_metadata   - the entry of owner, table and column
 *    db_sqltype_insert_sdo_geom_metadata   - writes an entry for the connected user
 *    db_sqltype_delete_sdo_geom_metadata   - removes the entry of table and column
 *    db_sqltype_replace_sdo_geom_metadata  - delete, then insert
 *    db_sdo_dim_elements, db_sqltype_make_dim_elements - a layer's entry from its reference or
                                            envelope
 *    db_sqltype_add_delta_table_metadata   - the entry of a versioned table's adds table
 *    db_sqltype_add_marked_table_metadata  - the same for its view
 *    db_sqltype_create_sdo_geom_metadata_table - the own table of releases before 7
 *    db_layer_delete_points_metadata       - the entry of a layer's feature-table points
 *    db_sdo_metadata_objects_create        - the admin schema's metadata table and views
    db_sdo_metadata_table_exists          - whether the admin schema holds the table
 *    db_sdo_metadata_release               - the release code the calls use for 0
 *
 * NOTES
 *    Objects (admin schema, made by the installation after the geometry-object types):
 *      sdo_geom_metadata_table (owner, table_name, column_name, diminfo sdo_dim_element[],
 *        srid), one row per owner, table and column, names in upper case as the catalogue
 *        keeps them;
 *      user_sdo_geom_metadata (table_name, column_name, diminfo, srid): the rows whose owner
 *        is upper(session_user), insertable, updatable and deletable by the instance's users
 *        (WITH CHECK OPTION: no row of another owner is reached or made through it);
 *      all_sdo_geom_metadata (owner, table_name, column_name, diminfo, srid): the user's own
 *        rows and those of tables the user may select from;
 *      cs_srs (srid, wktext): the instance's spatial references and their texts.
 *
 *    Release forms (release code; 0 asks the connection's, db_sdo_metadata_release):
 *      below 7: the user's own table sdo_geom_metadata (table_name, column_name, diminfo) in
 *               the user's schema, no srid;
 *      7:       the views, no srid written or read;
 *      8 on:    the views with the srid (NULL for an entry's srid 0).
 *    A lookup for another owner than the connected user reads all_sdo_geom_metadata (old
 *    releases: the owner's own table) with the owner bound.
 *
 *    Every name and value is bound; names used as identifiers (an old release's table in the
 *    owner's schema) are checked first (-322). -300 means only that no entry is there: a
 *    failing read is its own code, so that no caller inserts a duplicate entry over a read
 *    that failed.
 */
#ifndef DB_ORACLE_DBLAYER_IO_METADATA_H
#define DB_ORACLE_DBLAYER_IO_METADATA_H

#include <cstdint>

#include "zyl_records.h"

struct DB_CONTEXT;
struct DB_LAYER_STORAGE_CONFIG;

#define DB_SDO_DIMNAME_SIZE 64
#define DB_SDO_MAX_DIMS     4

/* Default tolerances of the x and y dimensions, and of the z and measure dimensions. */
#define DB_SDO_XY_TOLERANCE 0.0005
#define DB_SDO_ZM_TOLERANCE 5e-05
/* The largest value of a 32-bit system-unit coordinate: the extent a reference allows. */
#define DB_SDO_MAX_SYSTEM_UNITS 2147483647.0
/* The names of dimensions 1 and 2 that mark an adds table's entry. */
#define DB_SDO_DELTA_TABLE_MARK "_Quellix Delta Table_"
/* The same for the entry of a multiversioned view. */
#define DB_SDO_IMV_TABLE_MARK "_Quellix IMV Table_"

/* Release codes of the metadata forms. */
enum : int32_t {
    DB_SDO_RELEASE_VIEWS = 7, /* the views, without srid */
    DB_SDO_RELEASE_SRID = 8,  /* the views with the srid */
};

typedef struct DB_SDO_DIM_ELEMENT {
    char name[DB_SDO_DIMNAME_SIZE];
    double lower;
    double upper;
    double tolerance;
} DB_SDO_DIM_ELEMENT;

/* One metadata entry. */
typedef struct DB_SDO_GEOM_METADATA {
    char owner[32]; /* the owner given to the lookup */
    char table_name[160];
    char column_name[32];
    DB_SDO_DIM_ELEMENT dims[DB_SDO_MAX_DIMS];
    int32_t dim_count;    /* 2 to 4 */
    int32_t srid;         /* 0: none */
    int32_t fixed_extent; /* 1: the keyword gives all of SDO_LB_1, SDO_UB_1, SDO_LB_2, SDO_UB_2 */
} DB_SDO_GEOM_METADATA;

/* The connection's release code for release 0 (the DBMS's own, read once), else release. */
int32_t db_sdo_metadata_release(DB_CONTEXT* ctx, int32_t release);

/* The entry of owner (null or empty: the connected user), table and column (names compared
 * without regard to case). 0 with *entry filled; -300 when there is no entry; -322 for a name
 * that is no identifier; -65; the read's code otherwise (the error in the connection). */
int db_sqltype_select_sdo_geom_metadata(DB_CONTEXT* ctx, const char* owner, const char* table,
                                        const char* column, int32_t release,
                                        DB_SDO_GEOM_METADATA* entry);

/* Inserts the entry for the connected user (the entry's owner is not used): 2 to 4 dimensions;
 * from release 8 on its srid (NULL when not above 0). No commit. 0; -65 for a dim_count
 * outside 2..4 or empty names; -322; the execution's code (-51, native 1, when the user has
 * an entry of that table and column already). */
int db_sqltype_insert_sdo_geom_metadata(DB_CONTEXT* ctx, const DB_SDO_GEOM_METADATA* entry,
                                        int32_t release);

/* Deletes the connected user's entry of table and column (owner is not used); a missing
 * entry, or a missing own table of an old release, is success. No commit. 0 or the
 * execution's code. */
int db_sqltype_delete_sdo_geom_metadata(DB_CONTEXT* ctx, const char* owner, const char* table,
                                        const char* column, int32_t release);

/* Delete of the entry's table and column, then insert: the first failure. No commit. */
int db_sqltype_replace_sdo_geom_metadata(DB_CONTEXT* ctx, const DB_SDO_GEOM_METADATA* entry,
                                         int32_t release);

/* The dimensions of a layer's entry without its srid (0): db_sqltype_make_dim_elements's rule on
 * the record alone. 0; -65; -66 for source 1 with no coordinate reference or units of a used
 * dimension not above 0. */
int db_sdo_dim_elements(const LAYER* layer, const DB_LAYER_STORAGE_CONFIG* config, int32_t source,
                        DB_SDO_GEOM_METADATA* entry);

/* The entry of a layer (owner, table and spatial column of the record; srid of its coordinate
 * reference, or the keyword's SDO_SRID when the instance has that reference) from source 1 the
 * layer's coordinate reference or source 0 its envelope, with the keyword's SDO_DIMNAME_n,
 * SDO_LB_n, SDO_UB_n and SDO_TOLERANCE_n where set (a double set when not -1.0). 0; -65; -66
 * (db_sdo_dim_elements); a srid read's failure. */
int db_sqltype_make_dim_elements(DB_CONTEXT* ctx, const LAYER* layer,
                                 const DB_LAYER_STORAGE_CONFIG* config, int32_t source,
                                 DB_SDO_GEOM_METADATA* entry);

/* The entry of the adds table of a registered table: a copy of the entry of the table's layer
 * with the adds table's name and dimensions 1 and 2 named DB_SDO_DELTA_TABLE_MARK, inserted.
 * The layer look-up's, the read's (-300 included) or the insert's code. */
int db_sqltype_add_delta_table_metadata(DB_CONTEXT* ctx, const REGISTRATION* registration,
                                        const char* adds_table, int32_t release);
/* The same for another object of the registered table (its multiversioned view: mark
 * DB_SDO_IMV_TABLE_MARK): a copy of the layer's entry named table, dimensions 1 and 2 named
 * mark. */
int db_sqltype_add_marked_table_metadata(DB_CONTEXT* ctx, const REGISTRATION* registration,
                                         const char* table, const char* mark, int32_t release);

/* The connected user's own metadata table of releases before 7; an existing one is success.
 * 0 or the creation's code. */
int db_sqltype_create_sdo_geom_metadata_table(DB_CONTEXT* ctx);

/* Removes the entry of the feature table's POINTS column of a layer (nothing for an external
 * layer); the delete's outcome is not used. 0, or the layer look-up's code. */
int db_layer_delete_points_metadata(DB_CONTEXT* ctx, int32_t layer_id, int32_t release);

/* The admin schema's metadata table, its two views and cs_srs, with their grants to the
 * instance's users' role; what exists already is kept (the views made again). Without the
 * geometry-object types in the admin schema (their extension lives in another schema of the
 * database) nothing is made and a warning printed. On the caller's transaction. 0 or the
 * first failure's code. */
int db_sdo_metadata_objects_create(DB_CONTEXT* ctx);

/* 1 when the admin schema holds the metadata table, 0 when not, or a read's failure. */
int db_sdo_metadata_table_exists(DB_CONTEXT* ctx);

#endif /* DB_ORACLE_DBLAYER_IO_METADATA_H */
