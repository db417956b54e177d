/*
 * db/oracle/dbview_io.h
 *    Views over tables: their creation, with the layer and raster column a view shows, and
 *    their drop.
 *
 * INTERFACE ROUTINES
 *    DB_table_create_view, DB_view_drop
 *
 * NOTES
 *    The view's name, its column names and the construct's tables are checked before the
 *    statement is built (-322); without an owner a name is the connection user's. The select
 *    items and the where clause are the caller's SQL and run with the caller's rights, one
 *    statement (a second one fails the prepare).
 *
 *    The layer and raster column the select list shows are found before anything is made: two
 *    layers' spatial columns give -133 and two raster columns -247, with no view made. A view
 *    over a layer of the external kind (a geometry-object column of the business table) also
 *    shows the registration's row-id column as VX_SDO_ROWID, and VX_ANNO_CAD_DATA and
 *    VX_ANNO_TEXT as the layer's annotation and CAD flags ask (unless a select item is named
 *    so), and gets a geometry metadata entry of its own from the layer's extent and keyword;
 *    when that entry cannot be made the view is dropped again. CREATE VIEW commits as other
 *    definitions do (dbansi.h). 942 gives -37, 904 -38, 955 -238; another failure -51 with
 *    the view's name appended to the error's first message.
 *
 *    A view that is missing, or a table named as a view, gives -239 to the drop.
 */
#ifndef DB_ORACLE_DBVIEW_IO_H
#define DB_ORACLE_DBVIEW_IO_H

#include "db/interface/dbview_io.h"

#endif /* DB_ORACLE_DBVIEW_IO_H */
