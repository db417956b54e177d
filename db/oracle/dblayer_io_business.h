/*
 * db/oracle/dblayer_io_business.h
 *    A layer's business table: its spatial column made usable and the cascade triggers that
 *    tie the column to the layer's feature and spatial-index tables.
 *
 * INTERFACE ROUTINES
 *    DB_layer_alter_user_table, DB_layer_create_user_trigger, DB_layer_drop_user_trigger
 *    (db/interface/dblayer_io.h)
 *    db_layer_trigger_function_create - the instance's one cascade function (installation)
 *    db_disable_user_trigger, db_enable_user_trigger - a layer's (or raster column's) triggers
 *
 * NOTES
 *    One PL/pgSQL function in the admin schema, <admin>.spcol_del_cascade, serves every layer:
 *    its trigger arguments are the layer id and the spatial column, and it names the feature
 *    and spatial-index tables in the business table's schema with format('%I'). It runs as
 *    its owner (SECURITY DEFINER, search_path pg_catalog, pg_temp); a layer's trigger creation
 *    grants that owner SELECT and DELETE on the two tables and USAGE on their schema.
 *
 *    A layer n has three triggers on its business table, all named after
 *    spcol_del_cascade_<n>: one after each DELETE statement over the deleted rows (their
 *    features and index rows deleted, planned once per statement), one after each INSERT
 *    statement over the new rows (every non-NULL value must be a feature: refusal ZY014,
 *    "ZYL spatial column integrity error. ..."), and one after each row whose UPDATE changes
 *    the spatial column (NULL to a value: the value must be a feature, ZY014; a value to
 *    NULL: the old feature deleted; a value to another value: refusal ZY013, "Invalid ZYL
 *    spatial column UPDATE. ..."). A refusal undoes the statement that fired it; its caller
 *    sees the DBMS error 20013 or 20014.
 *
 *    The LONG RAW, LOB and SQL kinds are spatially enabled here (the SQL kind's triggers
 *    pass a third argument, 'object': its objects are indexed in F<n> itself, no index table
 *    to clean); the external kind's own geometry-object column is made usable by
 *    db_sdo_alter_spatial_column (dbsdo_layer_alter.cpp) and has no triggers; the normalized
 *    kind answers -196 until its layers are built.
 */
#ifndef DB_ORACLE_DBLAYER_IO_BUSINESS_H
#define DB_ORACLE_DBLAYER_IO_BUSINESS_H

#include <cstdint>

#include "db/interface/dblayer_io.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* The trigger name prefix of layers. */
#define DB_LAYER_TRIGGER_PREFIX "SPCOL_DEL_CASCADE"

/* CREATE OR REPLACE of <admin>.spcol_del_cascade, EXECUTE for the users' role (who make
 * the triggers) and not PUBLIC: 0 or the statement's code. An installation and its re-run (the
 * upgrade path) make it. */
int db_layer_trigger_function_create(DB_CONTEXT* ctx);

/* ALTER TABLE ... DISABLE / ENABLE TRIGGER of every trigger <name>_<id>, <name>_<id>_i and
 * <name>_<id>_u that a table has: 0 also when there is none; -322 for a name that is no
 * identifier; -51 with the DBMS's number as native code. */
int db_disable_user_trigger(DB_CONTEXT* ctx, const char* name, int32_t id);
int db_enable_user_trigger(DB_CONTEXT* ctx, const char* name, int32_t id);

#endif /* DB_ORACLE_DBLAYER_IO_BUSINESS_H */
