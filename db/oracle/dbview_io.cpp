/*
 * db/oracle/dbview_io.cpp
 *    Views over tables: their drop.
 *
 * INTERFACE ROUTINES
 *    See dbview_io.h.
 */
#include "db/oracle/dbview_io.h"

#include <cstring>
#include <string>

#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "vx_codes.h"

int DB_view_drop(DB_CONTEXT* ctx, const char* view)
{
    if (ctx == nullptr || view == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        char owner[32], name[160];
        int rc = db_table_parse_name_with_default(ctx, view, nullptr, nullptr, owner, name);
        if (rc != 0)
            return rc;
        rc = db_execute_immediate(ctx, (std::string("drop view ") + owner + "." + name).c_str(), 1,
                                  DB_EXEC_DEFAULT);
        if (rc == 0 || rc == VX_OUT_OF_SVMEM)
            return rc;
        /* PostgreSQL's 42809 (a table dropped as a view): the second DBMS found no view */
        if (ctx->error.ext_error == DB_ORA_TABLE_NOT_FOUND ||
            std::strstr(ctx->error.err_msg1, "(SQLSTATE 42809)") != nullptr)
            return VX_VIEW_NOT_FOUND;
        return ctx->error.ext_error == DB_ORA_PRIVILEGES ? VX_NO_PERMISSIONS : VX_DBMS_ERROR;
    });
}
