/*
 * server/svr_rastercolumn.h
 *    Raster column workers: create a raster column on a business table (its tables, triggers,
 *    the administrator's grant and the table's registration), alter its definition and load
 *    mode, delete or empty it, read one or the list, pass grants and revokes to the table
 *    workers; the raster column of a new view; the look-ups and the application check that the
 *    raster, band and tile workers use.
 *
 * INTERFACE ROUTINES
 *    S_rastercolumn_create, S_rastercolumn_alter, S_rastercolumn_delete - definition changes
 *    S_rastercolumn_get_info_by_id, S_rastercolumn_get_info, S_rastercolumn_get_info_list,
 *    S_rastercolumn_free_list - reads
 *    S_rastercolumn_grant_access, S_rastercolumn_revoke_access - grants
 *    S_rastercolumn_create_view - the raster column of a view over a table that has one
 *    S_rastercolumn_check_application, S_rastercolumn_set_load_mode,
 *    S_rastercolumn_get_view_ids - what the other workers share
 *
 * NOTES
 *    Workers that change something answer the connection's read-only code on a read-only
 *    connection, run in the update transaction (started, committed and rolled back only when no
 *    user transaction is open) and copy a database failure's extended error into the
 *    connection's error record. Definition rows change only through svr_portmgr.
 *
 *    A VX_RASCOLINFO filled here owns its coordinate reference (coordref, null when the raster
 *    column has none; freed with QmCoordRefFree). A record handed in with a coordinate
 *    reference keeps it filled in place; one handed in without gets a new one when the raster
 *    column has a spatial reference.
 */
#ifndef SERVER_SVR_RASTERCOLUMN_H
#define SERVER_SVR_RASTERCOLUMN_H

#include <stdint.h>

#include "server/svr_main.h"

/* Protection bits of a registration's application check. */
#define SVR_PROTECT_DEFINITION 512
#define SVR_PROTECT_DATA 1024

/* Command 130. column: the business table (table_name, owner and database_name may be empty:
 * then the connection's user and current database), raster_column, description,
 * config_keyword (empty: "DEFAULTS"), minimum_id, rastercolumn_mask, coordref. On success
 * column->rastercolumn_id is the new id and the defaults are filled in. 0 (also when only
 * the registration failed); read-only code; -96 another owner; -193 the column holds values
 * or is the row-id column; -114/-26 an existing column of the wrong type or NOT NULL; -289;
 * -228 no id left; -247 the table has a raster column already; -25; a database code. A
 * failure leaves no definition, tables, grant or id behind. */
int32_t S_rastercolumn_create(SVR_CONNECTION* conn, VX_RASCOLINFO* column);

/* Command 129: stores column's description, config_keyword, minimum_id and
 * rastercolumn_mask for the raster column named by table_name and raster_column, switching
 * load mode (0x100000) when it changes; views derived from it follow its minimum_id and mask.
 * 0; read-only code; -289; -251 a change of minimum_id or load mode of a view's raster
 * column; -226; -25; -51 a failed definition update; a database code. */
int32_t S_rastercolumn_alter(SVR_CONNECTION* conn, const VX_RASCOLINFO* column);

/* Command 131 (and the table workers): flag not 0 deletes the raster column of table (its
 * triggers, tables or views, the column's values, its id generators, its definition and the
 * registration's flag 0x40); flag 0 empties its tables. Left in the open update transaction
 * (the next transaction start or commit ends it). 0; read-only code; -68 a user transaction
 * is open; -25 neither owner nor administrator; -289; -251 emptying a view's raster column;
 * -226; -51; a database code. */
int32_t S_rastercolumn_delete(SVR_CONNECTION* conn, const char* table, const char* column,
                              int32_t flag);

/* Command 132 and the raster workers: raster column id into *out (see NOTES for its
 * coordinate reference). 0; -226; -25 the user may not select it; a database code. */
int32_t S_rastercolumn_get_info_by_id(SVR_CONNECTION* conn, int32_t id, VX_RASCOLINFO* out);
/* Command 133: the raster column of table (qualified or not; owner defaults to the
 * connection's user) named column (null or empty: the table's only one) into *out. 0; -65;
 * -226; -247 several and none named; -25; a database code. */
int32_t S_rastercolumn_get_info(SVR_CONNECTION* conn, const char* table, const char* column,
                                VX_RASCOLINFO* out);
/* Command 134: the raster columns the user may select, leaving out those of hidden tables.
 * *list is a new array of *count records (null with count 0 when there are none), each owning
 * its coordinate reference: free it with S_rastercolumn_free_list. 0; -12; a database code
 * (nothing handed out). */
int32_t S_rastercolumn_get_info_list(SVR_CONNECTION* conn, VX_RASCOLINFO** list,
                                     int32_t* count);
/* Frees a list of S_rastercolumn_get_info_list with the records' coordinate references. */
void S_rastercolumn_free_list(VX_RASCOLINFO* list, int32_t count);

/* Commands 135 and 136: grant or revoke privileges (2 select, 4 update, 8 insert, 0x10
 * delete) on the raster column's table to user, through the table workers. 0; read-only code;
 * -226; -25; the table workers' codes. */
int32_t S_rastercolumn_grant_access(SVR_CONNECTION* conn, const char* table, const char* column,
                                    int32_t privileges, int32_t grant_option, const char* user);
int32_t S_rastercolumn_revoke_access(SVR_CONNECTION* conn, const char* table, const char* column,
                                     int32_t privileges, const char* user);

/* The raster column column of the new view view over the tables of raster column base: a
 * definition (mask 0x20000000, base_rastercolumn_id base) with four views of the base's tables
 * and the view's registration flag 0x40. 0 (also when only the registration failed); -226;
 * -228; -25; a database code (nothing left behind). */
int32_t S_rastercolumn_create_view(SVR_CONNECTION* conn, const char* view, const char* column,
                                   int32_t base);

/* 0 when the connection may change the raster column's business table under protection bit
 * (SVR_PROTECT_DEFINITION or SVR_PROTECT_DATA); -289 when the table is protected by an
 * application the connection has not set; the registration look-up's code (-220 for an
 * unregistered table). */
int32_t S_rastercolumn_check_application(SVR_CONNECTION* conn, const VX_RASCOLINFO* column,
                                         int32_t bit);
/* Switches the raster column into (flag 1) or out of (0) load mode in the database (its
 * triggers and block table key). 0 or the failure's code, also stored in conn->error. */
int32_t S_rastercolumn_set_load_mode(SVR_CONNECTION* conn, const VX_RASCOLINFO* column,
                                     int32_t flag);
/* The ids of every raster column derived from id, breadth first (direct ones first, then those
 * derived from each in the order found). *ids is a malloc'ed array of *count ids (null when
 * count is 0) that the caller frees with free. 0; -12; a database code (nothing handed out). */
int32_t S_rastercolumn_get_view_ids(SVR_CONNECTION* conn, int32_t id, int32_t* count,
                                    int32_t** ids);

#endif /* SERVER_SVR_RASTERCOLUMN_H */
