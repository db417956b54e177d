/*
 * db/oracle/dbfeat_sdo_index.h
 *    The spatial index of a geometry-object column: a GiST expression index on the box of the
 *    column's values, <admin>.sdo_box(<column>), in the owner's schema: for the external kind
 *    on the business table's own column under the layer's index name a<n>_ix1, for the SQL
 *    kind on F<n>.points as f<n>_sdo_ix1 (a<n>_ix1 is the index of that layer's business
 *    column of feature ids); its creation from the layer's spatial-index kind and DBTUNE
 *    keyword, its drop, its creation from an explicit parameter text, and the statistics of
 *    its table.
 *
 * INTERFACE ROUTINES
 *    DB_sqltype_create_index (db/interface/dbgetid.h)
 *    db_sqltype_create_index           - creates the layer's index, or drops it for SPIDX_NONE
 *    db_sqltype_drop_index             - drops the layer's index
 *    db_sqltype_index_parameters       - the parameter list of a layer's index kind and keyword
 *    db_sqltype_create_index_by_param  - an index on a table column with explicit parameters
 *    db_sqltype_analyze_index          - ANALYZE of the index's table
 *
 * NOTES
 *    Parameters: the list the layer's kind and keyword give ("SDO_LEVEL = 6,SDO_MAXLEVEL = 30,
 *    SDO_COMMIT_INTERVAL = 100" for SPIDX_DBTUNE with the defaults) is built and checked (-318
 *    for a grid kind; an SDO_INDEX_SHAPE text outside "NAME=value" items of letters, digits,
 *    '_', '.', '-' and blanks is -66) and kept as the index's comment. PostgreSQL's GiST index
 *    has no tiling levels or commit intervals, so they do not change the index itself.
 *
 *    Existing index: a GiST sdo_box index already on the column (under any name) is success
 *    without the statistics step. A failed CREATE INDEX is -51 with the DBMS error recorded,
 *    "MDSYS.SPATIAL_INDEX" in parentheses appended to its first message; the transaction is
 *    rolled back and the index name dropped again, so that no half-made index stays.
 *
 *    Adopted layers (eflags 0x20): their index is the table owner's, never dropped here.
 *
 *    Every name is checked (-322) before it reaches a statement.
 */
#ifndef DB_ORACLE_DBFEAT_SDO_INDEX_H
#define DB_ORACLE_DBFEAT_SDO_INDEX_H

#include <cstdint>
#include <string>

#include "db/interface/dbgetid.h"
#include "zyl_records.h"

struct DB_CONTEXT;
struct DB_LAYER_STORAGE_CONFIG;

/* The index type named in a failure's message. */
#define DB_SDO_INDEX_TYPE_NAME "MDSYS.SPATIAL_INDEX"

/* Creates the spatial index of the layer's table and spatial column with the keyword's
 * parameters, then ANALYZE of the table. SPIDX_NONE (first grid size -1.0): the index is
 * dropped and the result is 0 whatever the drop answered. 0; -318 (grid kind, nothing run);
 * -66; -322; -196 for a kind without a geometry object; -51 for a failed CREATE INDEX; the
 * analyze's code. */
int db_sqltype_create_index(DB_CONTEXT* ctx, const LAYER* layer,
                            const DB_LAYER_STORAGE_CONFIG* config);

/* Drops the layer's index: 0 when it is gone or was not there, and for an adopted layer
 * (eflags 0x20: nothing done); -322; the DROP's code otherwise. */
int db_sqltype_drop_index(DB_CONTEXT* ctx, const LAYER* layer);

/* Appends to *text the parameter items of the layer's kind and the keyword, each followed by a
 * comma, then removes the last character and appends "')" (the text ends in "PARAMETERS('").
 * 0; the kind reader's code; -318 for SPIDX_GRID and other kinds; -66 for an SDO_INDEX_SHAPE
 * text outside the items' grammar. */
int db_sqltype_index_parameters(std::string* text, const LAYER* layer,
                                const DB_LAYER_STORAGE_CONFIG* config);

/* Creates index (owner-qualified or not) on table (owner-qualified or not) and column with
 * parameters (null: the keyword's SDO_INDEX_SHAPE, or none when that is empty) kept as its
 * comment. 0; -322; -66; -51 for a failed CREATE INDEX (rolled back, the name dropped). */
int db_sqltype_create_index_by_param(DB_CONTEXT* ctx, const char* table, const char* index,
                                     const char* column, const char* parameters,
                                     const char* keyword);

/* ANALYZE of the table of layer layer_id's spatial index (its business table for the external
 * kind, its feature table for the SQL kind; owner is not used: the layer names it). 0, -322,
 * -196 for another kind, or the layer look-up's or ANALYZE's code. */
int db_sqltype_analyze_index(DB_CONTEXT* ctx, int32_t layer_id, const char* owner);

#endif /* DB_ORACLE_DBFEAT_SDO_INDEX_H */
