/*
 * db/oracle/dbview_io.h
 *    Views over tables: their drop.
 *
 * INTERFACE ROUTINES
 *    DB_view_drop
 *
 * NOTES
 *    The view's name is checked before the statement is built (-322); without an owner it is
 *    the connection user's. A view that is missing, or a table named as a view, gives -239.
 */
#ifndef DB_ORACLE_DBVIEW_IO_H
#define DB_ORACLE_DBVIEW_IO_H

#include "db/interface/dbview_io.h"

#endif /* DB_ORACLE_DBVIEW_IO_H */
