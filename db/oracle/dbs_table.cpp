/*
 * db/oracle/dbs_table.cpp
 *    The modification stamps of the system tables: reads and writes of the rows of
 *    <admin>.zyl_tables_modified.
 *
 * INTERFACE ROUTINES
 *    See dbs_table.h.
 *
 * NOTES
 *    The second DBMS wrote a stamp in an autonomous transaction; here the write that must be
 *    seen at once runs on the connection's autocommit shared session, and the one that belongs
 *    to the caller's transaction on the main session without a commit.
 */
#include "db/oracle/dbs_table.h"

#include <cctype>
#include <cstring>
#include <string>

#include <libpq-fe.h>

#include "db/common/dbpq.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinstance_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "vx_codes.h"

namespace {

/* The row's name of a qualified system table: 0 and the upper-cased table part, or -37 when
 * the owner part is not the administrator's name. */
int row_name(DB_CONTEXT* ctx, const char* name, std::string* table)
{
    if (ctx == nullptr || name == nullptr)
        return VX_INVALID_POINTER;
    char database[DB_NAME_TEXT_SIZE] = {};
    char owner[DB_NAME_TEXT_SIZE] = {};
    char part[DB_NAME_TEXT_SIZE] = {};
    if (std::strchr(name, '.') == nullptr ||
        DB_table_parse_name(ctx, name, database, owner, part) != 0 ||
        DB_instance_user_is_zyl_admin(ctx, owner) == 0)
        return VX_TABLE_NOT_FOUND;
    table->clear();
    for (const char* p = part; *p != '\0'; ++p)
        table->push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*p))));
    return 0;
}

int failed(DB_SDA* q, int rc)
{
    db_ctx_set_dbms_error(q->context, db_sda_oci_error(q));
    return rc == VX_OUT_OF_SVMEM ? rc : VX_DBMS_ERROR;
}

/* In compress mode a stamp of the caller's transaction whose stored value nobody asks for goes
 * with the step's other writes at its commit, one round trip a step: true. */
bool stamp_kept_for_commit(DB_CONTEXT* ctx, const std::string& table, int32_t stamp)
{
    DbPqSession* s = db_ctx_session(ctx);
    if (s == nullptr || !s->writes_with_commit || s->conn == nullptr)
        return false;
    char* quoted = PQescapeLiteral(s->conn, table.c_str(), table.size());
    if (quoted == nullptr)
        return false;
    const std::string sql = "UPDATE " + std::string(ctx->admin_schema) +
                            ".zyl_tables_modified SET time_last_modified = GREATEST(CAST("
                            "to_timestamp(" + std::to_string(stamp) + ") AT TIME ZONE 'UTC' AS "
                            "timestamp(0)), time_last_modified + interval '1 second') WHERE "
                            "table_name = " + quoted;
    PQfreemem(quoted);
    return pq_defer(s, {sql}, "the states stamp\n");
}

int write_stamp(DB_CONTEXT* ctx, bool shared, const char* name, int32_t stamp, int32_t* stored)
{
    if (stored != nullptr)
        *stored = 0;
    std::string table;
    int rc = row_name(ctx, name, &table);
    if (rc != 0)
        return rc;
    if (!shared && stored == nullptr && stamp_kept_for_commit(ctx, table, stamp))
        return 0;
    /* a query around the write, so that its RETURNING row comes back like any query's */
    const std::string text =
        "WITH moved AS (UPDATE " + std::string(ctx->admin_schema) +
        ".zyl_tables_modified SET time_last_modified = GREATEST(CAST(to_timestamp(:time_last_"
        "modified) AT TIME ZONE 'UTC' AS timestamp(0)), time_last_modified + interval '1 "
        "second') WHERE table_name = :table_name RETURNING time_last_modified) SELECT "
        "CAST(extract(epoch FROM time_last_modified) AS bigint) FROM moved";
    DB_SDA q{};
    if (shared)
        rc = db_sda_init_shared(ctx, &q);
    else
        db_sda_init(ctx, &q);
    q.wanted_binds = 2;
    q.wanted_defines = 1;
    int64_t value = 0;
    if (rc == 0)
        rc = db_sda_prepare_stmt(&q, text.c_str());
    if (rc == 0)
        rc = db_sda_bind_by_name(&q, ":time_last_modified", &stamp, sizeof stamp, DB_ORA_INTEGER,
                                 nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_bind_by_name(&q, ":table_name", const_cast<char*>(table.c_str()),
                                 static_cast<int32_t>(table.size() + 1), DB_ORA_STRING, nullptr,
                                 nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(&q, 1, &value, sizeof value, DB_ORA_INTEGER, nullptr, nullptr,
                                  nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(&q, 1, DB_EXEC_EXACT);
    if (rc == DB_ORA_NO_DATA) {
        rc = 0; /* no row of that table: nothing to move */
        value = 0;
    } else if (rc != 0) {
        rc = failed(&q, rc);
    }
    db_sda_free(&q);
    if (rc == 0 && stored != nullptr)
        *stored = static_cast<int32_t>(value);
    return rc;
}

} // namespace

int db_tables_modified_get(DB_CONTEXT* ctx, const char* name, int32_t* stamp)
{
    if (stamp == nullptr)
        return VX_INVALID_POINTER;
    *stamp = 0;
    std::string table;
    int rc = row_name(ctx, name, &table);
    if (rc != 0)
        return rc;
    db_ctx_clear_error(ctx);
    const std::string text = "SELECT CAST(extract(epoch FROM time_last_modified) AS bigint) FROM " +
                             std::string(ctx->admin_schema) +
                             ".zyl_tables_modified WHERE table_name = :table_name";
    DB_SDA q{};
    rc = db_sda_init_shared(ctx, &q);
    q.wanted_binds = 1;
    q.wanted_defines = 1;
    int64_t value = 0;
    int16_t indicator = 0;
    if (rc == 0)
        rc = db_sda_prepare_stmt(&q, text.c_str());
    if (rc == 0)
        rc = db_sda_bind_by_name(&q, ":table_name", const_cast<char*>(table.c_str()),
                                 static_cast<int32_t>(table.size() + 1), DB_ORA_STRING, nullptr,
                                 nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(&q, 1, &value, sizeof value, DB_ORA_INTEGER, &indicator, nullptr,
                                  nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(&q, 1, DB_EXEC_EXACT);
    if (rc == DB_ORA_NO_DATA)
        rc = VX_TABLE_NOT_FOUND; /* no row of that table */
    else if (rc != 0)
        rc = failed(&q, rc);
    db_sda_free(&q);
    if (rc == 0)
        *stamp = indicator == -1 ? 0 : static_cast<int32_t>(value);
    return rc;
}

int db_tables_modified_set(DB_CONTEXT* ctx, const char* name, int32_t stamp, int32_t* stored)
{
    return write_stamp(ctx, true, name, stamp, stored);
}

int db_tables_modified_set_in(DB_CONTEXT* ctx, const char* name, int32_t stamp, int32_t* stored)
{
    return write_stamp(ctx, false, name, stamp, stored);
}
