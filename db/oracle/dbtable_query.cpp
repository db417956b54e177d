/*
 * db/oracle/dbtable_query.cpp
 *    The dictionary queries of the table modules.
 *
 * INTERFACE ROUTINES
 *    See dbtable_query.h.
 */
#include "db/oracle/dbtable_query.h"

#include <cstdio>
#include <cstring>

#include "db/interface/dbgetid.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "vx_codes.h"

DbTableQuery::DbTableQuery(DB_CONTEXT* ctx) : ctx_(ctx)
{
    db_sda_init(ctx, &sda_);
}

DbTableQuery::~DbTableQuery()
{
    db_sda_free(&sda_);
}

// The values are copied into values_ first because each bind hands over the address of its text,
// which has to stay in place until the statement has run; size() + 1 counts the terminator.
int DbTableQuery::open(const std::string& sql, const std::vector<std::string>& values,
                       int32_t columns, int32_t width)
{
    values_ = values;
    width_ = width;
    // Room for one row only: column k starts at byte k * width, so with a width of 64 column 2
    // starts at byte 128, and each fetched row overwrites the one before.
    buffer_.assign(static_cast<size_t>(columns) * static_cast<size_t>(width), '\0');
    indicators_.assign(static_cast<size_t>(columns), 0);
    sda_.wanted_binds = static_cast<int32_t>(values_.size());
    sda_.wanted_defines = columns;
    int rc = db_sda_prepare_stmt(&sda_, sql.c_str());
    for (size_t i = 0; rc == 0 && i < values_.size(); ++i)
        rc = db_sda_bind_by_pos(&sda_, static_cast<int32_t>(i + 1), values_[i].data(),
                                static_cast<int32_t>(values_[i].size() + 1), DB_ORA_STRING, nullptr,
                                nullptr);
    for (int32_t k = 0; rc == 0 && k < columns; ++k)
        rc = db_sda_define_by_pos(&sda_, k + 1, &buffer_[static_cast<size_t>(k * width)], width,
                                  DB_ORA_STRING, &indicators_[static_cast<size_t>(k)], nullptr,
                                  nullptr);
    /* a dictionary answer is a few rows: one round trip takes them whole, where a cursor
     * would cost its declaration, fetch, commit and close */
    if (rc == 0)
        rc = db_sda_execute_stmt(&sda_, 0, DB_EXEC_EXACT);
    // A statement without rows is no failure here; the caller learns of the empty result from the
    // first next().
    return rc == DB_ORA_NO_DATA ? 0 : rc;
}

int DbTableQuery::next()
{
    const int rc = db_sda_fetch(&sda_, 1);
    if (rc == 0 || rc == DB_ORA_NO_DATA)
        return rc;
    db_ctx_set_dbms_error(ctx_, db_sda_oci_error(&sda_));
    return VX_DBMS_ERROR;
}

const char* DbTableQuery::value(int32_t k) const
{
    // For a column with a value the pointer leads into buffer_, so the text has to be copied
    // before the next call of next() or the end of the query.
    return is_null(k) ? "" : &buffer_[static_cast<size_t>(k * width_)];
}

bool DbTableQuery::is_null(int32_t k) const
{
    return indicators_[static_cast<size_t>(k)] == -1;
}

int db_table_present(DB_CONTEXT* ctx, const char* owner, const char* table, bool* present)
{
    // Has to come before the look-up, since the kept names hold only until the next definition.
    db_ctx_check_definitions(ctx);
    auto& known = ctx->sda_descriptions.tables_present;
    const std::string key = std::string(owner) + "." + table;
    if (known.count(key) != 0) {
        *present = true;
        return 0;
    }
    DbTableQuery q(ctx);
    int rc = q.open("SELECT count(*) FROM " + db_dictionary_name(ctx, "all_catalog") +
                        " WHERE owner = :1 AND table_name = :2 AND table_type <> 'SEQUENCE'",
                    {owner, table}, 1, 32);
    if (rc == 0)
        rc = q.next();
    // count(*) gives a row even when nothing matches, so a missing row means a failed query and
    // not an absent table.
    if (rc != 0)
        return rc == DB_ORA_NO_DATA ? VX_DBMS_ERROR : rc;
    *present = std::strcmp(q.value(0), "0") != 0;
    if (*present)
        known.insert(key);
    return 0;
}

int32_t db_table_ddl_error(const DB_CONTEXT* ctx)
{
    return ctx->error.ext_error;
}

std::string db_dictionary_name(const DB_CONTEXT* ctx, const char* view)
{
    return std::string(ctx->admin_schema) + "." + view;
}

int db_check_user_name(DB_CONTEXT* ctx, const char* name, std::string* out)
{
    // The dot is refused separately because DB_check_identifier also takes owner.table names.
    // strnlen stops at 32 bytes: 31 characters pass and, with the terminator, fill upper exactly.
    if (name == nullptr || name[0] == '\0' || strnlen(name, 32) > 31 ||
        std::strchr(name, '.') != nullptr || DB_check_identifier(ctx, name) != 0)
        return VX_INVALID_IDENTIFIER;
    char upper[32];
    std::snprintf(upper, sizeof upper, "%s", name);
    db_upper_name(ctx, upper, sizeof upper);
    *out = upper;
    return 0;
}
