/*
 * db/oracle/dblayer_config_table.cpp
 *    The DBTUNE table: test, creation, export, system-table storage and the row insert.
 *
 * INTERFACE ROUTINES
 *    DB_instance_dbtune_table_exists, DB_instance_dbtune_table_create,
 *    DB_instance_export_dbtune, db_copy_dbtune_TableToFile, DB_read_system_tab_storage_config,
 *    db_dbtune_prepare_insert, db_dbtune_insert_row, db_dbtune_end_work,
 *    db_dbtune_generation, db_dbtune_changed
 *    - see dblayer_config_table.h
 */
#include "db/oracle/dblayer_config_table.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "common/zylmisc.h"
#include "db/common/dblayer_config_clause.h"
#include "db/common/dbname.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_config_file.h"
#include "db/oracle/dblayer_config_params.h"
#include "db/oracle/dbmisc_io.h"

namespace {

/* Without a found storage record: 5 percent free space for the key and the table. */
constexpr const char* kDefaultKeyClause = "WITH (fillfactor=95)";
// Used for the WITH part of the table itself, kept apart from the key's so that either can change
// without the other.
constexpr const char* kDefaultTableClause = "WITH (fillfactor=95)";

// Frees the statement on every way out of the scope. It holds only a pointer, so it must be
// declared after the DB_SDA it guards; it is then destroyed first.
struct SdaFree {
    DB_SDA* sda;
    ~SdaFree() { db_sda_free(sda); }
};

// Hands rc back unchanged, so a caller can report and return in one statement.
int create_failed(int rc, const char* what)
{
    VXS_print_debug(stderr, "DB_instance_dbtune_table_create()::\n\t%s: %d\n", what, rc);
    return rc;
}

/* The DDL of the table with the storage's clauses, each checked by the grammar. */
int table_ddl(const DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage, std::string* out)
{
    // A null storage and a score below 100 both count as not found. A found record can still leave
    // one clause empty; that clause alone then takes its default.
    const bool found = storage != nullptr && storage->score >= 100;
    const char* key =
        found && storage->b_index_user[0] != '\0' ? storage->b_index_user : kDefaultKeyClause;
    const char* table =
        found && storage->b_storage[0] != '\0' ? storage->b_storage : kDefaultTableClause;
    std::string key_clause, table_clause;
    // The key's clause is checked as a constraint clause and the table's as a table clause. *out
    // is assigned only after both pass, so a refused clause leaves no partial DDL behind.
    int rc = db_storage_clause_suffix(true, key, DB_CLAUSE_CONSTRAINT, &key_clause);
    if (rc == 0)
        rc = db_storage_clause_suffix(true, table, DB_CLAUSE_TABLE, &table_clause);
    if (rc != 0)
        return rc;
    *out = std::string("CREATE TABLE ") + ctx->admin_schema +
           ".dbtune (keyword varchar(32) NOT NULL, parameter_name varchar(32) NOT NULL, "
           "config_string varchar(2048) NULL, CONSTRAINT dbtune_uk UNIQUE (keyword, "
           "parameter_name)" +
           key_clause + ")" + table_clause;
    return 0;
}

/* The file text of the rows (ordered by keyword). */
std::string export_text(const std::vector<DbtuneRow>& rows)
{
    // Relies on rows of one keyword standing together, since a section opens wherever the keyword
    // differs from the row before. Rows (A,x), (A,y), (B,z) give ##A, x, y, END, an empty line,
    // ##B, z, END. Without rows the text is empty.
    std::string text;
    for (size_t i = 0; i < rows.size(); ++i) {
        const DbtuneRow& r = rows[i];
        if (i == 0 || !db_dbtune_iequal(r.keyword.c_str(), rows[i - 1].keyword.c_str())) {
            if (i > 0)
                text += "END\n\n";
            text += "##" + r.keyword + "\n";
        }
        // Escaped before the surrounding quotes are added, so those two stay the only bare quotes
        // of the value.
        const std::string value = db_dbtune_escape_value(r.value);
        text += r.name + "\t";
        text += db_dbtune_param_is_quoted(r.name.c_str()) ? "\"" + value + "\"" : value;
        text += "\n";
    }
    if (!rows.empty())
        text += "END\n";
    return text;
}

void copy_row(DB_DBTUNE_ROW* row, const char* keyword, const char* name, const char* value)
{
    // The row is optional for callers of the insert, so null is accepted here once for both calls.
    if (row == nullptr)
        return;
    /* terminated whatever the lengths: the caller prints the row it gets back */
    db_name_copy_part(row->keyword, sizeof row->keyword, keyword);
    db_name_copy_part(row->parameter_name, sizeof row->parameter_name, name);
    db_name_copy_part(row->config_string, sizeof row->config_string, value);
}

void print_row(const char* keyword, const char* name, const char* value)
{
    VXS_print_debug(stderr, "Error inserting following data into DBTUNE table:\n");
    VXS_print_debug(stderr, "\tConfig keyword: %s\n", keyword);
    VXS_print_debug(stderr, "\tParameter name: %s\n", name);
    VXS_print_debug(stderr, "\tConfig String : %s\n", value);
}

} // namespace

// Asks the server for the name instead of selecting from the table. to_regclass yields null for an
// unknown relation rather than an error, so a missing table gives -37 while a failed statement
// keeps its own code.
int DB_instance_dbtune_table_exists(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return -65;
    const std::string relation = std::string(ctx->admin_schema) + ".dbtune";
    DB_SDA sda{};
    db_sda_init(ctx, &sda);
    sda.wanted_binds = 1;
    sda.wanted_defines = 1;
    SdaFree free_sda{&sda};
    int32_t present = 0;
    // Room for two names, the dot and the terminator. The copy stops one byte short of the zeroed
    // buffer, so the text is always terminated.
    char name[2 * DB_CTX_NAME_SIZE + 2] = {};
    std::strncpy(name, relation.c_str(), sizeof name - 1);
    // The cast turns the boolean into 1 or 0, which the four-byte integer define of present can
    // take.
    int rc = db_sda_prepare_stmt(&sda, "SELECT (pg_catalog.to_regclass(:t) IS NOT NULL)::integer");
    if (rc == 0)
        rc = db_sda_bind_by_name(&sda, ":t", name, sizeof name, DB_ORA_STRING, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(&sda, 1, &present, 4, DB_ORA_INTEGER, nullptr, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_DEFAULT);
    if (rc != 0)
        return rc;
    return present == 1 ? 0 : -37;
}

int DB_instance_dbtune_table_create(DB_CONTEXT* ctx, const char* /*file*/,
                                    const DB_SYSTEM_TABLE_STORAGE* storage)
{
    if (ctx == nullptr)
        return -65;
    std::string ddl, role;
    try {
        // Built before the role and schema steps, so a refused clause ends the call while the
        // database is still untouched.
        int rc = table_ddl(ctx, storage, &ddl);
        if (rc != 0)
            return create_failed(rc, "                     Error creating dbtune table");
        if ((rc = db_instance_role_name(ctx, &role)) != 0 ||
            (rc = db_instance_prepare_schema(ctx)) != 0)
            return rc;
        rc = db_execute_immediate(ctx, ddl.c_str(), 1, DB_EXEC_SEGMENT);
        if (rc != 0)
            return create_failed(rc, "                     Error creating dbtune table");
        const std::string grant =
            std::string("GRANT SELECT ON ") + ctx->admin_schema + ".dbtune TO " + role;
        // Of the two statements run here, only this last one takes the connection's commit mode.
        rc = db_execute_immediate(ctx, grant.c_str(), 1, db_commit_mode(ctx));
        if (rc != 0)
            return create_failed(rc, "          Error GRANT permission on dbtune table to "
                                     "the users' role");
        return 0;
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

int DB_instance_export_dbtune(DB_CONTEXT* ctx, const char* file)
{
    return db_copy_dbtune_TableToFile(ctx, file);
}

int db_copy_dbtune_TableToFile(DB_CONTEXT* ctx, const char* file)
{
    if (ctx == nullptr)
        return -65;
    try {
        std::string path;
        int rc = db_dbtune_export_path(file, &path);
        if (rc != 0)
            return rc;
        DBTUNE_ROWS rows;
        // The rows are read completely before the file is replaced, so a failed select leaves the
        // existing file as it was.
        rc = db_dbtune_select_rows(ctx, nullptr, nullptr, &rows, DB_DBTUNE_ALL);
        if (rc != 0)
            return rc;
        const std::string text = export_text(rows.rows);
        // A short write gives -156, which is then reported as an export failure; other codes pass
        // through. An empty table writes zero bytes and counts as success.
        rc = db_dbtune_replace_file(path, [&text](FILE* out) {
            return std::fwrite(text.data(), 1, text.size(), out) == text.size() ? 0 : -156;
        });
        return rc == -156 ? db_dbtune_export_failed("Error Opening DBTUNE file.") : rc;
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

int DB_read_system_tab_storage_config(DB_CONTEXT* ctx, const char* keyword, const char* file,
                                      DB_SYSTEM_TABLE_STORAGE* storage)
{
    if (ctx == nullptr || keyword == nullptr || storage == nullptr)
        return -65;
    // Cleared before anything can fail. If the caller passes the record on to the table creation
    // after an error, its zero score selects the default clauses.
    std::memset(storage, 0, sizeof *storage);
    try {
        auto layer = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
        auto logfile = std::make_unique<DB_LOGFILE_STORAGE_CONFIG>();
        auto raster = std::make_unique<DB_RASTER_STORAGE_CONFIG>();
        db_layer_storage_config_reset(layer.get());
        int rc = DB_instance_dbtune_table_exists(ctx);
        // Any nonzero result leads to the file, not just -37. Only the layer record is used
        // afterwards; the logfile and raster records are there because the file reader fills them
        // too.
        if (rc != 0)
            rc = db_read_system_tab_storage_file(ctx, keyword, file, layer.get(), logfile.get(),
                                                 raster.get());
        else
            rc = db_read_layer_config_keyword(ctx, layer.get(), keyword);
        if (rc != 0) {
            VXS_print_debug(stderr,
                            "DB_read_system_tab_storage_config() Warning: DBTUNE Parameters not "
                            "found: %d\n",
                            rc);
            return rc;
        }
        db_system_storage_from_layer(layer.get(), storage);
        return 0;
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

int db_dbtune_prepare_insert(DB_CONTEXT* ctx, DB_SDA* sda)
{
    db_sda_init(ctx, sda);
    // One bind for each argument of the call below. The argument names must match the placeholders
    // db_dbtune_insert_row binds.
    sda->wanted_binds = 3;
    std::string text;
    int rc = db_package_call_text(ctx, "dbtune_util", "insert_dbtune",
                                  {"key", "param_name", "config_str"}, &text);
    return rc != 0 ? rc : db_sda_prepare_stmt(sda, text.c_str());
}

namespace {
// Starts at 1, so a reader whose kept count is still 0 finds no match.
std::atomic<uint64_t> dbtune_writes{1};
} // namespace

// A reader should take the count before it reads the rows: a write in between then makes its copy
// look stale instead of current.
uint64_t db_dbtune_generation()
{
    return dbtune_writes.load(std::memory_order_acquire);
}

void db_dbtune_changed()
{
    dbtune_writes.fetch_add(1, std::memory_order_acq_rel);
}

// The statement can be reused for many rows, but key and param live on this call's stack, so the
// binds are made anew each time and are of no use after the return.
int db_dbtune_insert_row(DB_CONTEXT* ctx, DB_SDA* sda, const char* keyword, const char* name,
                         const char* value, DB_DBTUNE_ROW* row)
{
    if (ctx == nullptr || sda == nullptr || keyword == nullptr || name == nullptr)
        return -65;
    if (value == nullptr)
        value = "";
    // Blanked first, so a reused row does not show an earlier failure after a success.
    copy_row(row, "", "", "");
    // The extra byte holds the terminator: a keyword of exactly DB_DBTUNE_KEYWORD_SIZE characters
    // passes the length test and still fits.
    char key[DB_DBTUNE_KEYWORD_SIZE + 1] = {};
    char param[DB_DBTUNE_KEYWORD_SIZE + 1] = {};
    int rc = 0;
    if (std::strlen(keyword) > DB_DBTUNE_KEYWORD_SIZE ||
        std::strlen(name) > DB_DBTUNE_KEYWORD_SIZE || std::strlen(value) > DB_DBTUNE_VALUE_SIZE) {
        // The refusal is made here without the server, so whatever an earlier call left in the
        // record is cleared before -66 is set.
        db_ctx_clear_error(ctx);
        ctx->error.zyl_error = -66;
        std::snprintf(ctx->error.err_msg1, sizeof ctx->error.err_msg1,
                      "A DBTUNE keyword, parameter name or value is too long");
        rc = -66;
    } else {
        std::strncpy(key, keyword, sizeof key - 1);
        std::strncpy(param, name, sizeof param - 1);
        db_upper_name(ctx, key, static_cast<int32_t>(sizeof key));
        db_upper_name(ctx, param, static_cast<int32_t>(sizeof param));
        rc = db_sda_bind_by_name(sda, ":key", key, sizeof key, DB_ORA_STRING, nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_bind_by_name(sda, ":param_name", param, sizeof param, DB_ORA_STRING,
                                     nullptr, nullptr);
        // The bound length includes the terminator, so an empty value binds one byte.
        if (rc == 0)
            rc = db_sda_bind_by_name(sda, ":config_str", const_cast<char*>(value),
                                     static_cast<int32_t>(std::strlen(value) + 1), DB_ORA_STRING,
                                     nullptr, nullptr);
        if (rc == 0) {
            rc = db_package_execute(sda, "dbtune_util", "insert_dbtune", 1);
            db_dbtune_changed(); /* a failed insert may still have written in its transaction */
        } else if (ctx->error.zyl_error == 0) {
            // Reached only when a bind failed without setting zyl_error; a code already recorded
            // is kept.
            db_ctx_set_dbms_error(ctx, db_sda_oci_error(sda));
            rc = -51;
        }
    }
    if (rc == 0)
        return 0;
    // After a length refusal key and param are still empty, so the caller's own texts are copied,
    // cut to the row's fields. Otherwise the row shows the upper-cased forms that were bound.
    copy_row(row, key[0] != '\0' ? key : keyword, param[0] != '\0' ? param : name, value);
    print_row(keyword, name, value);
    // Callers get only 0 or a negative code: -25 stays -25, while a positive 1 becomes -51.
    return rc < 0 ? rc : -51;
}

void db_dbtune_end_work(DB_CONTEXT* ctx, bool commit)
{
    // With commits held even a rollback is skipped, so the rows of a failed load stay in the open
    // transaction until the holder ends it.
    if (db_commits_held(ctx))
        return;
    if (commit)
        db_oci_commit(ctx);
    else
        db_oci_rollback(ctx);
}
