/*
 * db/oracle/dbspat_io_long.cpp
 *    Binary columns of a layer query and the columns an entry "*" stands for.
 *
 * NOTES
 *    A LONG RAW or BLOB column is a bytea on this DBMS, fetched whole in its row like every
 *    other value: there is no second statement that reads it again by row id, and any number
 *    of such columns arrive in line. The set-up only clears what a read by row id would need.
 */
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "db/oracle/dbdescribe.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbspat_io.h"
#include "vx_codes.h"

namespace {

/* The columns of owner.table as entries: " owner.table.column" when qualified, else the
 * plain column names. */
int table_entries(DB_STREAM* s, const char* owner, const char* table, bool qualified,
                  std::vector<std::string>* out)
{
    DB_COLUMN_DESC* described = nullptr;
    int32_t n = 0;
    const int rc = db_describe_table_columns(s->context, owner, table, &described, &n);
    if (rc != 0)
        return rc;
    std::unique_ptr<DB_COLUMN_DESC[]> hold(described);
    for (int32_t k = 0; k < n; ++k)
        out->push_back(qualified
                           ? std::string(" ").append(owner) + "." + table + "." + described[k].name
                           : std::string(described[k].name));
    return 0;
}

} // namespace

int db_setup_long_raw_columns(DB_STREAM* s, int16_t count, const DB_COLUMN_DESC* columns)
{
    (void)count;
    (void)columns;
    s->num_long_raw = 0;
    s->has_long_raw = 0;
    s->blob_stmt_versioned = 0;
    std::free(s->blob_sql);
    s->blob_sql = nullptr;
    return 0;
}

int db_expand_star_column(DB_STREAM* s, const char* entry, std::vector<std::string>* out)
{
    out->clear();
    try {
        const std::string e(entry != nullptr ? entry : "");
        const VX_SQL_CONSTRUCT* c = s->query_info != nullptr ? s->query_info->construct : nullptr;
        if (e == "*") {
            for (int32_t i = 0; c != nullptr && i < c->num_tables; ++i) {
                char owner[DB_STREAM_NAME_PART] = "";
                char table[DB_STREAM_TABLE_SIZE] = "";
                if (db_table_parse_name_with_default(s->context, c->tables[i], s->user_name,
                                                     nullptr, owner, table) != 0)
                    return VX_INVALID_IDENTIFIER;
                if (const int rc = table_entries(s, owner, table, false, out); rc != 0)
                    return rc;
            }
            return 0;
        }
        if (e.size() < 3 || e.compare(e.size() - 2, 2, ".*") != 0)
            return VX_INVALID_IDENTIFIER;
        char owner[DB_STREAM_NAME_PART] = "";
        char table[DB_STREAM_TABLE_SIZE] = "";
        if (db_table_parse_name_with_default(s->context, e.substr(0, e.size() - 2).c_str(),
                                             s->user_name, nullptr, owner, table) != 0)
            return VX_INVALID_IDENTIFIER;
        return table_entries(s, owner, table, true, out);
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}
