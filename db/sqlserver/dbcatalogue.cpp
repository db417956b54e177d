/*
 * db/sqlserver/dbcatalogue.cpp
 *    The procedure call and result values the catalogue-object modules share (see
 *    dbcatalogue.h).
 *
 * INTERFACE ROUTINES
 *    db_call_admin_procedure, db_result_int, db_result_text, db_quoted_literal
 */
#include "db/sqlserver/dbcatalogue.h"

#include <cstdio>
#include <cstdlib>

#include "db/sqlserver/dbname.h"
#include "vx_codes.h"

int db_call_admin_procedure(DB_CONTEXT* ctx, const char* procedure,
                            const std::vector<DB_PARAM_TYPE>& types,
                            const std::function<void(DbParamSetter&)>& set, bool* parsed)
{
    char name[DB_NAME_TEXT_SIZE];
    db_admin_object_name(ctx, procedure, 3, name);
    std::string sql = std::string("{ call ") + name;
    for (size_t k = 0; k < types.size(); ++k)
        sql += k == 0 ? " (?" : ", ?";
    sql += types.empty() ? " }" : ") }";
    DbCursor c;
    int rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
    if (rc == 0)
        rc = c.m_ParseWithParams(ctx, nullptr, sql.c_str(), static_cast<int32_t>(types.size()),
                                 types.data(), 0);
    if (parsed != nullptr)
        *parsed = rc == 0;
    if (rc == 0) {
        DbParamSetter p(c);
        set(p);
        rc = p.result();
        if (rc == 0) {
            rc = c.m_ExecuteOne();
            if (rc == VX_STREAM_FINISHED)
                rc = 0;
        }
    }
    c.m_Close();
    return rc;
}

int32_t db_result_int(const PGresult* r, int row, int column)
{
    return PQgetisnull(r, row, column)
               ? 0
               : static_cast<int32_t>(std::strtoll(PQgetvalue(r, row, column), nullptr, 10));
}

void db_result_text(const PGresult* r, int row, int column, char* out, size_t size)
{
    std::snprintf(out, size, "%s", PQgetisnull(r, row, column) ? "" : PQgetvalue(r, row, column));
}

std::string db_quoted_literal(const char* text)
{
    std::string out = "'";
    for (const char* p = text; *p != '\0'; ++p) {
        out += *p;
        if (*p == '\'')
            out += '\'';
    }
    return out + "'";
}
