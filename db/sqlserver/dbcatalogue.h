/*
 * db/sqlserver/dbcatalogue.h
 *    What the catalogue-object modules (spatial references, metadata, locators) share: the call
 *    of an admin-schema procedure with bound parameters, and the values of a text result.
 *
 * INTERFACE ROUTINES
 *    db_call_admin_procedure - "{ call <admin>.<procedure> (?, ...) }" with typed parameters
 *    db_result_int, db_result_text - a value of a text result (NULL: 0, an empty text)
 *    db_quoted_literal       - a text as an SQL string literal, its single quotes doubled
 */
#ifndef DB_SQLSERVER_DBCATALOGUE_H
#define DB_SQLSERVER_DBCATALOGUE_H

#include <libpq-fe.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/sqlserver/dbansi.h"

struct DB_CONTEXT;

/* Runs the procedure on the main session in the connection's transaction (under its implicit
 * savepoint). *parsed (may be null) is false when the call could not be prepared. 0 or the
 * mapped failure, recorded in the connection's extended error. */
int db_call_admin_procedure(DB_CONTEXT* ctx, const char* procedure,
                            const std::vector<DB_PARAM_TYPE>& types,
                            const std::function<void(DbParamSetter&)>& set, bool* parsed = nullptr);

int32_t db_result_int(const PGresult* r, int row, int column);
/* Copies the value into out (size bytes, cut to fit and terminated). */
void db_result_text(const PGresult* r, int row, int column, char* out, size_t size);
std::string db_quoted_literal(const char* text);

#endif /* DB_SQLSERVER_DBCATALOGUE_H */
