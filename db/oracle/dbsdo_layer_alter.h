/*
 * db/oracle/dbsdo_layer_alter.h
 *    An external layer's business table made usable: its own geometry-object column (added when
 *    missing, with the OBJECTID row-id column), the row-id column it already has, the
 *    annotation columns, the metadata entry and the spatial index.
 *
 * INTERFACE ROUTINES
 *    db_sdo_alter_spatial_column - the external branch of DB_layer_alter_user_table
 *
 * NOTES
 *    A column of another type is refused (-114) and the table left as it is: a table is never
 *    dropped and made again around its column (which would lose its rows). When the column was
 *    added and the row-id column cannot be, the new column is dropped again, never the table.
 */
#ifndef DB_ORACLE_DBSDO_LAYER_ALTER_H
#define DB_ORACLE_DBSDO_LAYER_ALTER_H

#include <string>

#include "db/oracle/dblayer_io.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* The external kind's step of DB_layer_alter_user_table on layer (its checked names n; adds:
 * the adds table, owner-qualified, when reg is multiversioned, else empty). The column added
 * as <admin>.sdo_geometry NULL, or a column of the type; the table's own row-id column
 * (db_sqltype_find_rowid_column), else for a new column OBJECTID (db_sqltype_add_rowid_column);
 * vx_anno_cad_data and
 * vx_anno_text for annotated and CAD layers not adopted (0x20); unless load-only the metadata
 * entry and the spatial index (db_sqltype_create_index). reg (may be null) gains the row-id
 * column found or added. 0; -114; -322; a step's code. */
int db_sdo_alter_spatial_column(DB_CONTEXT* ctx, const LAYER& layer, const DbLayerNames& n,
                                const std::string& adds, REGISTRATION* reg);

#endif /* DB_ORACLE_DBSDO_LAYER_ALTER_H */
