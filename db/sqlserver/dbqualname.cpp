/*
 * db/sqlserver/dbqualname.cpp
 *    Splitting of qualified table and column names.
 *
 * INTERFACE ROUTINES
 *    db_split_table_name, db_split_column_name, db_table_name_equal
 */
#include "db/sqlserver/dbqualname.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db/sqlserver/dbinstance_io.h"

namespace {

/* The parts of a name between its full stops. */
std::vector<std::string> parts_of(const char* name)
{
    std::vector<std::string> parts;
    std::string current;
    for (const char* p = name != nullptr ? name : ""; *p != '\0'; ++p) {
        if (*p == '.') {
            parts.push_back(current);
            current.clear();
        } else {
            current += *p;
        }
    }
    // The last part is pushed even when empty, so the result has at least one element and the
    // callers may read p[n - 1] unchecked. A null or empty name gives one empty part; "a..b" gives
    // "a", "" and "b".
    parts.push_back(current);
    return parts;
}

// Cuts value to size - 1 characters plus the terminator, then changes case in place within the
// same buffer.
void put(DB_CONTEXT* ctx, char* out, size_t size, const std::string& value)
{
    std::snprintf(out, size, "%s", value.c_str());
    db_upper_name(ctx, out, size);
}

// Writes all four fields, empty ones too, so a reused record keeps nothing from an earlier name.
void fill(DB_CONTEXT* ctx, DB_SPLIT_NAME* out, const std::string& database,
          const std::string& owner, const std::string& table, const std::string& column)
{
    put(ctx, out->database, sizeof out->database, database);
    put(ctx, out->owner, sizeof out->owner, owner);
    put(ctx, out->table, sizeof out->table, table);
    put(ctx, out->column, sizeof out->column, column);
}

// A part left empty between full stops counts as missing: in "db..t" the owner takes the default.
std::string or_default(const std::string& value, const char* fallback)
{
    return value.empty() && fallback != nullptr ? std::string(fallback) : value;
}

}  // namespace

void db_split_table_name(DB_CONTEXT* ctx, const char* name, const char* default_owner,
                         DB_SPLIT_NAME* out)
{
    const std::vector<std::string> p = parts_of(name);
    const size_t n = p.size();
    // Parts are counted from the end, so surplus leading ones are ignored: "a.b.c.d" gives table
    // d, owner c, database b.
    const std::string table = p[n - 1];
    const std::string owner = n >= 2 ? p[n - 2] : "";
    const std::string database = n >= 3 ? p[n - 3] : "";
    const char* current = ctx != nullptr ? db_ctx_get_current_database(ctx) : nullptr;
    fill(ctx, out, or_default(database, current), or_default(owner, default_owner), table, "");
}

void db_split_column_name(DB_CONTEXT* ctx, const char* name, const char* default_owner,
                          DB_SPLIT_NAME* out)
{
    const std::vector<std::string> p = parts_of(name);
    const size_t n = p.size();
    const std::string column = p[n - 1];
    const std::string table = n >= 2 ? p[n - 2] : "";
    std::string owner = n >= 3 ? p[n - 3] : "";
    const std::string database = n >= 4 ? p[n - 4] : "";
    const char* current = ctx != nullptr ? db_ctx_get_current_database(ctx) : nullptr;
    // Defaults apply only once a table is named. "id" yields just the column, while "t.id" also
    // takes the default owner and the current database. With an empty table, as in "o..id", the
    // owner stays as written.
    if (table.empty())
        fill(ctx, out, database, owner, table, column);
    else
        fill(ctx, out, or_default(database, current), or_default(owner, default_owner), table,
             column);
}

bool db_table_name_equal(const char* owner1, const char* table1, const char* database1,
                         const char* owner2, const char* table2, const char* database2)
{
    // Owners and tables must not be null here; only the databases may be.
    if (strcasecmp(owner1, owner2) != 0 || strcasecmp(table1, table2) != 0)
        return false;
    const bool has1 = database1 != nullptr && database1[0] != '\0';
    const bool has2 = database2 != nullptr && database2[0] != '\0';
    if (has1 != has2)
        return false;
    // Both databases are non-null when strcasecmp is reached, since has1 equals has2 by now.
    return !has1 || strcasecmp(database1, database2) == 0;
}
