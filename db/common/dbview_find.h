/*
 * db/common/dbview_find.h
 *    The layer and raster column a view shows: the search of a view's select items over its
 *    tables that both database libraries make before or after their CREATE VIEW.
 *
 * INTERFACE ROUTINES
 *    DbViewTable, DbViewItem       - a table and a select item, split and checked by the library
 *    DbViewSpecial                 - what the view shows (the caller's four outputs)
 *    DbViewNames                   - the library's name rules
 *    DbViewRequest, db_view_check_request - the arguments of a view's creation, checked
 *    db_view_find_layer_columns    - the search
 *    DB_table_create_view          - the request checked, the library's creation run
 *    Defined by each library (its dbview_io): db_view_create
 *
 * NOTES
 *    A plain column (owner.table.column) or a star (owner.table.*) with an owner names its
 *    table; one with a table part and no owner (fewer than two dots) is looked for in the
 *    view's tables of that name, one without a table part in every table, in order, until a
 *    table has it. A star checks every column of its table in order up to the first that is a
 *    spatial or raster column; expressions show nothing.
 *
 *    A column is a layer's spatial column when the layer cache finds the layer of its table
 *    and column; else, when that read answered -20, a raster column when the raster column
 *    read finds it. Any other failure of the layer read counts the column as plain. A second
 *    layer gives -133, a second raster column -247, a failure of the raster column read other
 *    than -226 (or of a star's describe) is returned. The names reported are the view column
 *    at the item's position (a star's columns take the positions from there on) or the
 *    column's own, upper-cased by the library's rule.
 */
#ifndef DB_COMMON_DBVIEW_FIND_H
#define DB_COMMON_DBVIEW_FIND_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zyl_records.h"

struct DB_CONTEXT;

/* A table as the library's readers take it: qualified is the name passed to them, owner the
 * owner passed beside it, name the table part compared with an item's. */
struct DbViewTable {
    std::string qualified;
    std::string owner;
    std::string name;
};

struct DbViewItem {
    enum Kind { kExpression, kColumn, kStar } kind = kExpression;
    bool has_owner = false; /* two dots or more: table names the table itself */
    bool has_table = false;
    DbViewTable table;
    std::string column; /* empty for a star */
};

/* What a view shows of the layers and raster columns of its tables. */
struct DbViewSpecial {
    int32_t* layer_id;
    char* spatial_column; /* 32 bytes */
    int32_t* rastercolumn_id;
    char* raster_column; /* 32 bytes */
};

struct DbViewNames {
    /* 0 when a and b name the same table */
    int (*compare)(DB_CONTEXT* ctx, const char* a, const char* b);
    /* upper-cases a reported name of size bytes in place */
    void (*upper)(DB_CONTEXT* ctx, char* name, size_t size);
};

/* The arguments of DB_table_create_view. */
struct DbViewRequest {
    const char* view;
    int16_t view_count;
    int16_t count;
    char** view_columns;
    char** columns;
    const VX_SQL_CONSTRUCT* construct;
};

/* Before anything runs: -65 for a missing name, column, construct or output; -66 without a
 * select item or a table, or for a negative number of view columns. */
int db_view_check_request(const DB_CONTEXT* ctx, const DbViewRequest& r, const DbViewSpecial& out);

/* 0 (what was found in out), or -133, -247, a read's failure. */
int db_view_find_layer_columns(DB_CONTEXT* ctx, const DbViewNames& names,
                               const std::vector<DbViewItem>& items,
                               const std::vector<DbViewTable>& tables, int16_t view_count,
                               char** view_columns, const DbViewSpecial& out);

/* ---- the library's part ---- */

/* The view of a checked request created, what it shows of layers and raster columns in out.
 * 0 or the code. */
int db_view_create(DB_CONTEXT* ctx, const DbViewRequest& r, const DbViewSpecial& out);

#endif /* DB_COMMON_DBVIEW_FIND_H */
