/*
 * db/oracle/dblayer_io_defs.cpp
 *    Layer definitions written through the layers_util package, and the obsolete entry points
 *    of the direct writes.
 *
 * INTERFACE ROUTINES
 *    DB_layers_def_insert, DB_layers_def_delete, DB_layers_def_update,
 *    DB_layers_def_change_table_name - obsolete: -1 with the first library's message
 *
 * NOTES
 *    The interface's DB_layers_def_insert is the obsolete one, as in the first library: the
 *    direct insert the layers-table migration writes with is db_layers_def_insert_row
 *    (dbget_layer_migrate.cpp), a name of this library only.
 */
#include <cstdio>

#include "db/interface/dblayer_io.h"
#include "vx_codes.h"

namespace {

int obsolete(const char* name)
{
    std::fprintf(stderr, "Obsolete function %s() called!", name);
    return VX_OPERATION_FAILED;
}

} // namespace

ZYL_BEGIN_DECLS

int DB_layers_def_insert(...)
{
    return obsolete("DB_layers_def_insert");
}

int DB_layers_def_delete(...)
{
    return obsolete("DB_layers_def_delete");
}

int DB_layers_def_update(...)
{
    return obsolete("DB_layers_def_update");
}

int DB_layers_def_change_table_name(...)
{
    return obsolete("DB_layers_def_change_table_name");
}

ZYL_END_DECLS
