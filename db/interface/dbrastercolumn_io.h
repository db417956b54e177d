/*
 * db/interface/dbrastercolumn_io.h
 *    From dbrastercolumn_io.h, what the server and the tools call and the records and constants
 *    they pass or read. The module: Raster columns in the database: their definition rows
 *    (written through the admin schema's procedures, scanned), the column and triggers of their
 *    business table, their four tables (or, for a raster column of a view, four views), load
 *    mode, emptying and grants.
 */
#ifndef DB_INTERFACE_DBRASTERCOLUMN_IO_H
#define DB_INTERFACE_DBRASTERCOLUMN_IO_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* rastercolumn_mask bits */
#define DB_RASCOL_LOAD_ONLY 0x100000
#define DB_RASCOL_VIEW 0x20000000

ZYL_BEGIN_DECLS
/* Inserts the definition row of column (column->rastercolumn_id set by the caller). Its
 * coordinate reference, when it has one, is found or added as a spatial reference first; an
 * empty database_name is stored as the current database; cdate is now. The caller's record is
 * not changed. 0; -65 without a record; -194 when the id or the column exists (native 2627);
 * -322 for a name that is no identifier; the spatial-reference look-up's or DBMS's code. */
ZYLSQLSRVR81_API int DB_sp_rastercolumn_def_insert(DB_CONTEXT* ctx, const VX_RASCOLINFO* column);
/* Stores description, config_keyword, minimum_id and rastercolumn_mask of the row of
 * column->rastercolumn_id. 0; -65; -226 when there is no such row; -194; a DBMS code. */
ZYLSQLSRVR81_API int DB_sp_rastercolumn_def_update(DB_CONTEXT* ctx, const VX_RASCOLINFO* column);
/* Deletes the row of id. 0; -226 when there is no such row; -194; a DBMS code. */
ZYLSQLSRVR81_API int DB_sp_rastercolumn_def_delete(DB_CONTEXT* ctx, int32_t id);
/* Sets table_name of the row of id to table (unqualified, as stored). 0; -65 for an empty
 * name; -322; -226 when there is no such row; -194; a DBMS code. */
ZYLSQLSRVR81_API int DB_sp_rastercolumn_def_rename(DB_CONTEXT* ctx, int32_t id,
                                                   const char* table);

/* Every raster column in id order, one per call: first starts the scan, next goes on. out must
 * carry a coordinate reference (out->coordref, owned by the caller) before each call: a row
 * with a spatial reference fills it, a row without one sets out->coordref to null (the
 * caller keeps the object it had and gives it again). 0 with the record and the current
 * user's privileges; -25 for a raster column the user may not select (the record is filled;
 * the next call goes on); -4 at the end (the scan is reset); -65; a DBMS code. */
ZYLSQLSRVR81_API int DB_rastercolumn_first(DB_CONTEXT* ctx, VX_RASCOLINFO* out);
ZYLSQLSRVR81_API int DB_rastercolumn_next(DB_CONTEXT* ctx, VX_RASCOLINFO* out);

/* The ids of the raster columns whose base_rastercolumn_id is base, appended to *ids (a
 * malloc'ed array that grows by 10 from 10; the caller sets *count to 0 and *ids to null
 * before the call and frees the array with free). With none: 0, *count 0, nothing allocated.
 * 0; -65; -12; a DBMS code (the array is then freed and null). */
ZYLSQLSRVR81_API int DB_view_rastercolumn_get_ids(DB_CONTEXT* ctx, int32_t base, int32_t* count,
                                                  int32_t** ids);

/* Checks a new raster column's owner, table and column: an empty owner becomes the current
 * user (written into column->owner); another owner than the current user gives -96; a column
 * named like its table -193; an existing column must be an integer column (-114) that allows
 * NULL (-26); a missing column is no error (it is added later). 0; -65; -322; -37 no such
 * table; a DBMS code. */
ZYLSQLSRVR81_API int DB_rastercolumn_verify_table(DB_CONTEXT* ctx, VX_RASCOLINFO* column);
/* Makes sure the business table has the raster column (added as INTEGER NULL, also on the adds
 * table of a multiversioned table), that every value of it is NULL (else -193), and, for a
 * table that is not multiversioned (reg null or without flag 8), the two triggers. 0; -65;
 * -322; -25 when the table cannot be altered (or does not exist); a DBMS code. */
ZYLSQLSRVR81_API int DB_rastercolumn_alter_user_table(DB_CONTEXT* ctx, const VX_RASCOLINFO* column,
                                                      const REGISTRATION* reg);
/* The two triggers of column on its business table (the insert trigger first). 0; -65; -322;
 * a DBMS code (-37 when the table does not exist). */
ZYLSQLSRVR81_API int DB_rastercolumn_create_user_trigger(DB_CONTEXT* ctx,
                                                         const VX_RASCOLINFO* column);
/* Drops the two triggers of raster column id (its definition read for the business table).
 * 0; -226 for an unknown raster column; -322; a DBMS code (-37 when the table or a trigger
 * does not exist). */
ZYLSQLSRVR81_API int DB_rastercolumn_drop_user_trigger(DB_CONTEXT* ctx, int32_t id);
/* Sets the raster column of every business row (and of every row of a multiversioned table's
 * adds table) to NULL. 0; -65; -322; a DBMS code (-37 no table, -25 no right). */
ZYLSQLSRVR81_API int DB_rastercolumn_set_null(DB_CONTEXT* ctx, const VX_RASCOLINFO* column,
                                              const REGISTRATION* reg);
/* Grants (grant 1) or revokes (0) SELECT on the business table to the administrator. 0; -65;
 * -322; a DBMS code (-37 when the table does not exist). */
ZYLSQLSRVR81_API int DB_rastercolumn_grant_zyl_privileges(DB_CONTEXT* ctx,
                                                          const VX_RASCOLINFO* column,
                                                          int32_t grant);

/* Creates the four tables of raster column id (its definition read by id) next to the business
 * table table, with the storage of its DBTUNE raster keyword. 0; -226 unknown raster column;
 * -313 the keyword has no rows; -322; -66; a DBMS code. */
ZYLSQLSRVR81_API int DB_rastercolumn_create_tables(DB_CONTEXT* ctx, int32_t id, const char* table);
/* Drops the four tables of raster column id (raster, band, auxiliary, block); a missing table
 * is no error; all four drops are tried. 0; -226 unknown raster column; the first failure. */
ZYLSQLSRVR81_API int DB_rastercolumn_drop_tables(DB_CONTEXT* ctx, int32_t id);
/* Empties the four tables, sets the business table's raster column to NULL, and drops and
 * re-creates the triggers around that (not for a multiversioned table; not re-created in load
 * mode). Commits. 0; -65; -51 a failed commit; the first failure. */
ZYLSQLSRVR81_API int DB_rastercolumn_truncate_tables(DB_CONTEXT* ctx, const VX_RASCOLINFO* column,
                                                     const REGISTRATION* reg);
/* The four views of raster column id (a view's raster column, next to the view table) over the
 * four tables of base, with the business table's grants copied onto them. A failure drops the
 * views created so far. 0; -226 unknown raster column; -322; a DBMS code. */
ZYLSQLSRVR81_API int DB_rastercolumn_create_views(DB_CONTEXT* ctx, int32_t id, const char* table,
                                                  int32_t base);
/* Drops the four views of raster column id; a missing view is no error. 0; -239 when none of
 * them existed; -226; the last failure other than -239. */
ZYLSQLSRVR81_API int DB_rastercolumn_drop_views(DB_CONTEXT* ctx, int32_t id);
/* on 1: the triggers disabled (not for a multiversioned table) and the block table's key
 * dropped; on 0: the triggers enabled and the key added again with the storage of the
 * raster column's keyword. 0; -65; -322; -313; a DBMS code. */
ZYLSQLSRVR81_API int DB_rastercolumn_set_load_mode(DB_CONTEXT* ctx, const VX_RASCOLINFO* column,
                                                   const REGISTRATION* reg, int32_t on);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBRASTERCOLUMN_IO_H */
