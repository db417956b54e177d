/*
 * db/oracle/sql_gen.cpp
 *    This library's part of the versioned read SQL: its names of the versioning tables and of
 *    a logfile's data table, and its column-name rule (names compared without case).
 *
 * INTERFACE ROUTINES
 *    See sql_gen.h.
 */
#include "db/oracle/sql_gen.h"

#include <string>

#include <strings.h>

#include "db/common/dblogopen_io.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbname.h"

DB_VERSIONING_TABLES db_versioning_tables(DB_CONTEXT* ctx, const char* base,
                                          int32_t registration_id)
{
    std::string database, owner;
    db_table_name_parts(ctx, base, &database, &owner);
    char name[DB_NAME_TEXT_SIZE];
    DB_VERSIONING_TABLES out;
    db_adds_table_name(registration_id, owner.c_str(), name);
    out.adds = name;
    db_deletes_table_name(registration_id, owner.c_str(), name);
    out.deletes = name;
    db_equivalence_table_name(registration_id, owner.c_str(), name);
    out.equivalence = name;
    return out;
}

std::string db_filter_logfile_data_table(DB_CONTEXT* ctx, const LOGFILE* logfile)
{
    /* the logfile's owner as its name gives it, checked: it names a schema in the text */
    char owner[32] = "", name[160] = "";
    if (ctx != nullptr && db_log_split_name(ctx, logfile->logfile_name, nullptr, owner, name) == 0)
        return db_log_data_table(owner);
    return db_log_data_table(ctx != nullptr ? ctx->user_name : "");
}

bool db_versioned_same_column(DB_CONTEXT* /*ctx*/, const char* a, const char* b)
{
    return strcasecmp(a, b) == 0;
}

int DB_sql_append_constraint(char* statement, const char* clause)
{
    return db_sql_append_constraint_unbounded(statement, clause);
}
