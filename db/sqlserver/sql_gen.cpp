/*
 * db/sqlserver/sql_gen.cpp
 *    This library's part of the versioned read SQL: its names of the versioning tables (with
 *    the database part a name may carry) and its column-name rule.
 *
 * INTERFACE ROUTINES
 *    See sql_gen.h.
 */
#include "db/sqlserver/sql_gen.h"

#include <string>

#include <strings.h>

#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbname.h"

DB_VERSIONING_TABLES db_versioning_tables(DB_CONTEXT* ctx, const char* base,
                                          int32_t registration_id)
{
    std::string database, owner;
    db_table_name_parts(ctx, base, &database, &owner);
    char name[DB_NAME_TEXT_SIZE];
    DB_VERSIONING_TABLES out;
    db_adds_table_name(ctx, registration_id, database.c_str(), owner.c_str(), name);
    out.adds = name;
    db_deletes_table_name(ctx, registration_id, database.c_str(), owner.c_str(), name);
    out.deletes = name;
    db_equivalence_table_name(ctx, registration_id, database.c_str(), owner.c_str(), name);
    out.equivalence = name;
    return out;
}

std::string db_filter_logfile_data_table(DB_CONTEXT* ctx, const LOGFILE* logfile)
{
    std::string database, owner;
    db_table_name_parts(ctx, logfile->logfile_name, &database, &owner);
    char data[DB_NAME_TEXT_SIZE];
    db_logfile_data_table_name(owner.c_str(), data);
    return data;
}

bool db_versioned_same_column(DB_CONTEXT* ctx, const char* a, const char* b)
{
    return ctx != nullptr ? db_name_compare(ctx, a, b) == 0 : strcasecmp(a, b) == 0;
}

ZYL_BEGIN_DECLS

int DB_sql_append_constraint(char* statement, const char* clause)
{
    return db_sql_append_constraint_unbounded(statement, clause);
}

ZYL_END_DECLS
