/*
 * db/sqlserver/dblayer_config_table.cpp
 *    The DBTUNE table: creation, existence, import, load, export and its statements.
 *
 * INTERFACE ROUTINES
 *    DB_instance_dbtune_table_exists, DB_instance_dbtune_table_create, DB_instance_import_dbtune,
 *    DB_instance_export_dbtune, DB_instance_load_dbtune_table, db_copy_dbtune_TableToFile,
 *    db_copy_dbtune_FileToTable, db_dbtune_open_insert, db_dbtune_insert_row,
 *    db_dbtune_insert_sink, db_dbtune_select_keyword, db_dbtune_scan
 *    - see dblayer_config_table.h
 */
#include "db/sqlserver/dblayer_config_table.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/zylmisc.h"
#include "include/vx_codes.h"
#include "include/vx_constants.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_config_clause.h"
#include "db/sqlserver/dblayer_config_defaults.h"
#include "db/sqlserver/dblayer_config_file.h"
#include "db/sqlserver/dblayer_config_load.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/common/dbpq.h"
#include "db/sqlserver/dbtrans_io.h"

namespace {

constexpr int32_t kBatch = 100;          /* rows per fetch */
constexpr int kCommit = 1;               /* one-off statement committed */
constexpr int kNoCommit = 2;
constexpr const char* kColumns = "keyword, parameter_name, config_string";
// Parameter declarations: keyword and name VARCHAR(32), value VARCHAR(2048) (a string
// parameter holds its declared size less one).
constexpr DB_PARAM_TYPE kRowTypes[] = {{VX_STRING_TYPE, DB_DBTUNE_KEYWORD_SIZE + 1},
                                       {VX_STRING_TYPE, DB_DBTUNE_KEYWORD_SIZE + 1},
                                       {VX_STRING_TYPE, DB_DBTUNE_VALUE_SIZE + 1}};
constexpr DB_PARAM_TYPE kNameType[] = {{VX_STRING_TYPE, DB_NAME_TEXT_SIZE}};

// The admin schema as PostgreSQL stores it ("zyl" when the connection has none).
std::string admin_schema(DB_CONTEXT* ctx) {
    std::string admin;
    if (db_lower_identifier(ctx->admin_schema[0] != '\0' ? ctx->admin_schema : "zyl", &admin) != 0)
        admin = "zyl";
    return admin;
}

std::string table_name(DB_CONTEXT* ctx) {
    char buffer[DB_NAME_TEXT_SIZE];
    db_dbtune_table_name(ctx, buffer);
    return buffer;
}

std::string view_name(DB_CONTEXT* ctx) {
    return admin_schema(ctx) + ".dbtune";
}

// Whether the admin schema holds a relation of that (lower-case) name: a catalogue look-up,
// so that a missing table is no failed statement.
int relation_exists(DB_CONTEXT* ctx, const char* relation, bool* exists) {
    static const char* const kSql =
        "SELECT CAST(count(*) AS integer) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace"
        " n ON n.oid = c.relnamespace WHERE n.nspname = ? AND c.relname = ?";
    DbCursor c;
    int rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
    if (rc == 0)
        rc = c.m_ParseWithParams(ctx, nullptr, kSql, 2, kRowTypes, 1);
    const std::string admin = admin_schema(ctx);
    if (rc == 0 && (rc = c.m_SetString(1, 0, admin.c_str())) == 0 &&
        (rc = c.m_SetString(2, 0, relation)) == 0)
        rc = c.m_ExecuteOne();
    int32_t ind = 0, count = 0;
    if (rc == 0)
        c.m_GetInt(1, &ind, &count);
    c.m_Close();
    *exists = rc == 0 && count > 0;
    return rc;
}

// SELECT on an object for the instance's users.
int grant_select(DB_CONTEXT* ctx, const std::string& object) {
    std::string role;
    int rc = db_instance_role_name(ctx, &role);
    if (rc != 0)
        return rc;
    const std::string sql = "GRANT SELECT ON " + object + " TO " + role;
    return db_execute_immediate(ctx, sql.c_str(), 1, kCommit);
}

int create_view(DB_CONTEXT* ctx) {
    const std::string view = view_name(ctx);
    const std::string sql = "CREATE VIEW " + view + " AS SELECT * FROM " + table_name(ctx);
    int rc = db_execute_immediate(ctx, sql.c_str(), 1, kCommit);
    return rc != 0 ? rc : grant_select(ctx, view);
}

// The three columns of the current row.
DbtuneTableRow current_row(DbCursor* c) {
    char keyword[DB_DBTUNE_KEYWORD_SIZE + 1] = "";
    char name[DB_DBTUNE_KEYWORD_SIZE + 1] = "";
    auto value = std::make_unique<char[]>(DB_DBTUNE_VALUE_SIZE + 1);
    int32_t ind = 0;
    c->m_GetString(1, &ind, keyword);
    c->m_GetString(2, &ind, name);
    c->m_GetString(3, &ind, value.get());
    DbtuneTableRow row{keyword, name, std::nullopt};
    if (ind == DBSTATUS_S_OK)
        row.value = value.get();
    return row;
}

// Reads the rows of an executed cursor (first: the execution's result) into each.
int each_row(DbCursor* c, int first, const std::function<int(const DbtuneTableRow&)>& each) {
    int rc = first;
    while (rc == 0) {
        int stop = each(current_row(c));
        if (stop != 0)
            return stop;
        rc = c->m_Fetch();
    }
    return rc == VX_STREAM_FINISHED ? 0 : rc;
}

/* The transaction of an import or load. Alone it commits or rolls back the connection's
   transaction; inside a user transaction it is a savepoint of it, so a failure undoes only the
   import and a success waits for the user's commit (committing or rolling back the user's
   transaction from here lost or kept the user's other work, and the import itself, behind the
   user's back). */
struct DbtuneUpdate {
    DB_CONTEXT* ctx;
    bool savepoint = false;
};

/* A savepoint statement of the import's own, sent without the access layer's per-statement
   savepoint (releasing or rolling back to an outer savepoint would end that one too). */
int savepoint_statement(DB_CONTEXT* ctx, const char* verb) {
    if (ctx->main == nullptr || ctx->main->conn == nullptr)
        return -51;
    const std::string text = std::string(verb) + " zyl_dbtune_update";
    PqOptions opt;
    opt.guard = PqGuard::kNone;
    PgResult result;
    DB_DBMS_ERROR rec;
    const int rc = pq_exec_text(ctx->main.get(), text.c_str(), opt, &result, &rec);
    if (rc != 0)
        db_ctx_set_dbms_error(ctx, rec);
    return rc;
}

int begin_update(DB_CONTEXT* ctx, DbtuneUpdate* update) {
    *update = DbtuneUpdate{ctx};
    if (!ctx->user_transaction)
        return 0;
    const int rc = savepoint_statement(ctx, "SAVEPOINT");
    update->savepoint = rc == 0;
    return rc;
}

int finish_update(const DbtuneUpdate& update) {
    return update.savepoint ? savepoint_statement(update.ctx, "RELEASE SAVEPOINT")
                            : db_commit(update.ctx);
}

int rollback_with(const DbtuneUpdate& update, int rc) {
    DB_CONTEXT* ctx = update.ctx;
    VX_ERROR saved = DB_instance_get_xerr(ctx);
    if (update.savepoint)
        savepoint_statement(ctx, "ROLLBACK TO SAVEPOINT");
    else
        db_rollback(ctx);
    ctx->error = saved;
    return rc;
}

// A missing file for a new table: the built-in rows, committed whatever their result.
int load_builtin_rows(const DbtuneUpdate& update, const char* file, DB_DBTUNE_ROW* row) {
    DB_CONTEXT* ctx = update.ctx;
    const char* home = std::getenv("ZYLHOME");
    VXS_print_debug(stderr, "WARNING: File %s is not found in %s directory.\n\t Inserting the "
                    "default values.\n", file != nullptr ? file : "", home != nullptr ? home : "");
    auto presence = std::make_unique<DB_DBTUNE_PRESENCE>();
    for (int16_t& c : presence->candidate)
        c = 1;
    S_insert_dbtuneTab_defaults_data(ctx, file != nullptr ? file : "", 0, 0, 0, 0, 0, 0, row,
                                     presence.get());
    finish_update(update);
    return -287;
}

// Writes text to f; false on a failed write.
bool put(FILE* f, std::string* text) {
    bool ok = text->empty() || std::fwrite(text->data(), 1, text->size(), f) == text->size();
    text->clear();
    return ok;
}

}  // namespace

int db_dbtune_open_insert(DB_CONTEXT* ctx, DbCursor* cursor) {
    if (ctx == nullptr || cursor == nullptr)
        return -65;
    char procedure[DB_NAME_TEXT_SIZE];
    db_admin_object_name(ctx, "ZYL_dbtune_def_insert", 1, procedure);
    const std::string call = std::string("{ call ") + procedure + " (?, ?, ?) }";
    int rc = cursor->m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
    return rc != 0 ? rc : cursor->m_ParseWithParams(ctx, nullptr, call.c_str(), 3, kRowTypes, 0);
}

int db_dbtune_insert_row(DbCursor* cursor, const char* keyword, const char* name,
                         const char* value, DB_DBTUNE_ROW* row) {
    if (cursor == nullptr || keyword == nullptr || name == nullptr || value == nullptr)
        return -65;
    const std::string upper = db_dbtune_upper_keyword(name);
    int rc = cursor->m_SetString(1, 0, keyword);
    if (rc == 0)
        rc = cursor->m_SetString(2, 0, upper.c_str());
    if (rc == 0)
        rc = cursor->m_SetString(3, 0, value);
    if (rc == 0)
        rc = cursor->m_ExecuteOne();
    if (rc != 0) {
        if (row != nullptr) {
            /* terminated whatever the lengths: the caller prints the row it gets back */
            db_name_copy_part(row->keyword, sizeof row->keyword, keyword);
            db_name_copy_part(row->parameter_name, sizeof row->parameter_name, upper);
            db_name_copy_part(row->config_string, sizeof row->config_string, value);
        }
        VXS_print_debug(stderr, "Error inserting following data into DBTUNE table:\n");
        VXS_print_debug(stderr, "\tConfig keyword: %s\n", keyword);
        VXS_print_debug(stderr, "\tParameter name: %s\n", upper.c_str());
        VXS_print_debug(stderr, "\tConfig String : %s\n", value);
    }
    return rc;
}

DbtuneRowSink db_dbtune_insert_sink(DbCursor* cursor, DB_DBTUNE_ROW* row) {
    return [cursor, row](const char* keyword, const char* name, const char* value) {
        return db_dbtune_insert_row(cursor, keyword, name, value, row);
    };
}

int db_dbtune_select_keyword(DB_CONTEXT* ctx, const char* keyword, const char* defaults_keyword,
                             std::vector<DbtuneTableRow>* rows) {
    if (ctx == nullptr || defaults_keyword == nullptr || rows == nullptr)
        return -65;
    try {
        rows->clear();
        std::string sql = std::string("SELECT ") + kColumns + " FROM " + table_name(ctx) +
                          " WHERE keyword = ?";
        if (keyword != nullptr)
            sql += " OR keyword = ?";
        DbCursor c;
        int rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT);
        if (rc == 0)
            rc = c.m_ParseWithParams(ctx, nullptr, sql.c_str(), keyword != nullptr ? 2 : 1,
                                     kRowTypes, 1);
        if (rc == 0)
            rc = c.m_SetString(1, 0, defaults_keyword);
        if (rc == 0 && keyword != nullptr)
            rc = c.m_SetString(2, 0, keyword);
        /* Read whole, outside a transaction while the session has none open: the open of a
         * connection reads its cursor limit here before its first statement, and an idle
         * transaction would keep a lock on the table until the connection's first commit. */
        c.m_ReadsOnly();
        if (rc == 0)
            rc = each_row(&c, c.m_ExecuteOne(), [rows](const DbtuneTableRow& r) {
                rows->push_back(r);
                return 0;
            });
        c.m_Close();
        return rc;
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

int db_dbtune_table_exists(DB_CONTEXT* ctx) {
    if (ctx == nullptr)
        return -65;
    try {
        DbCursor c;
        int rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT);
        if (rc == 0)
            rc = c.m_ParseWithParams(ctx, nullptr,
                                     "SELECT 1 WHERE pg_catalog.to_regclass(?) IS NOT NULL", 1,
                                     kNameType, 1);
        if (rc == 0)
            rc = c.m_SetString(1, 0, table_name(ctx).c_str());
        c.m_ReadsOnly();
        if (rc == 0)
            rc = c.m_ExecuteOne();
        c.m_Close();
        return rc == -4 ? -37 : rc;
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

int db_dbtune_scan(DB_CONTEXT* ctx, const std::function<int(const DbtuneTableRow&)>& each) {
    if (ctx == nullptr)
        return -65;
    try {
        const std::string sql = std::string("SELECT ") + kColumns + " FROM " + table_name(ctx) +
                                " ORDER BY keyword COLLATE \"C\", parameter_name COLLATE \"C\"";
        DbCursor c;
        int rc = c.m_Parse(ctx, nullptr, sql.c_str(), DB_CURSOR_DEFAULT);
        if (rc == 0)
            rc = each_row(&c, c.m_ExecuteArray(kBatch), each);
        c.m_Close();
        return rc;
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

int DB_instance_dbtune_table_exists(DB_CONTEXT* ctx) {
    if (ctx == nullptr)
        return -65;
    try {
        bool exists = false;
        int rc = relation_exists(ctx, "zyl_dbtune", &exists);
        if (rc != 0)
            return rc;
        if (!exists)
            return -37;
        const std::string probe = "SELECT keyword FROM " + table_name(ctx) + " LIMIT 1";
        if ((rc = db_execute_immediate(ctx, probe.c_str(), 1, kNoCommit)) != 0)
            return rc;
        if ((rc = relation_exists(ctx, "dbtune", &exists)) != 0)
            return rc;
        return exists ? 0 : create_view(ctx);
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

int DB_instance_dbtune_table_create(DB_CONTEXT* ctx, const char* /*file*/,
                                    const DB_SYSTEM_TABLE_STORAGE* storage) {
    if (ctx == nullptr)
        return -65;
    try {
        const bool found = storage != nullptr && storage->score >= 100;
        std::string key = "WITH (fillfactor = 75)";
        std::string clause;
        if (found && storage->b_index_user[0] != '\0' &&
            db_storage_clause_build(storage->b_index_user, DB_CLAUSE_CONSTRAINT, &key) != 0)
            return -66;
        if (found && db_storage_clause_build(storage->b_storage, DB_CLAUSE_TABLE, &clause) != 0)
            return -66;
        const std::string table = table_name(ctx);
        std::string sql = "CREATE TABLE " + table +
                          " (keyword VARCHAR(32) NOT NULL, parameter_name VARCHAR(32) NOT NULL, "
                          "config_string VARCHAR(2048) NULL, CONSTRAINT dbtune_pk PRIMARY KEY "
                          "(keyword, parameter_name) " + key + ")";
        if (!clause.empty())
            sql += " " + clause;
        int rc = db_execute_immediate(ctx, sql.c_str(), 1, kCommit);
        if (rc == 0)
            rc = grant_select(ctx, table);
        if (rc != 0)
            return rc;
        bool view = false;
        if ((rc = relation_exists(ctx, "dbtune", &view)) != 0)
            return rc;
        if (view) {  // a view of an earlier table: made again over this one
            const std::string drop = "DROP VIEW " + view_name(ctx);
            if ((rc = db_execute_immediate(ctx, drop.c_str(), 1, kCommit)) != 0)
                return rc;
        }
        return create_view(ctx);
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

namespace {

// The file's rows into the emptied table, in the update's transaction.
int load_rows(const DbtuneUpdate& update, const char* file, DB_DBTUNE_ROW* row,
              int32_t table_existed) {
    DB_CONTEXT* ctx = update.ctx;
    try {
        const char* home = std::getenv("ZYLHOME");
        if (home == nullptr || home[0] == '\0') {
            VXS_print_debug(stderr, "db_copy_dbtune_FileToTable() EV_zyl_dir Read Error.\n");
            return rollback_with(update, -287);
        }
        auto layer = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
        auto logfile = std::make_unique<DB_LOGFILE_STORAGE_CONFIG>();
        auto raster = std::make_unique<DB_RASTER_STORAGE_CONFIG>();
        int rc = S_read_default_configKeywordParam(ctx, file, row, layer.get(), logfile.get(),
                                                   raster.get());
        if (rc != 0 && rc != -287)
            return rollback_with(update, rc);
        int open_rc = 0;
        DbtuneFilePtr f(db_dbtune_open_file(file, "r", &open_rc));
        if (!f) {
            if (!table_existed)
                return load_builtin_rows(update, file, row);
            VXS_print_debug(stderr, "db_copy_dbtune_FileToTable() Error Opening DBTUNE file.\n");
            VXS_print_debug(stderr, "OPEN DBTUNE\n");
            return rollback_with(update, -287);
        }
        DbCursor insert;
        if ((rc = db_dbtune_open_insert(ctx, &insert)) != 0) {
            VXS_print_debug(stderr, "S_insert_dbtuneTab_data error\n");
            return rollback_with(update, rc);
        }
        rc = db_dbtune_load_keywords(f.get(), file, layer.get(), logfile.get(), row,
                                     db_dbtune_insert_sink(&insert, row));
        f.reset();
        insert.m_Close();
        if (rc != 0)
            return rollback_with(update, rc);
        return finish_update(update);
    } catch (const std::bad_alloc&) {
        return rollback_with(update, -12);
    }
}

}  // namespace

int DB_instance_import_dbtune(DB_CONTEXT* ctx, const char* file, DB_DBTUNE_ROW* row) {
    if (ctx == nullptr)
        return -65;
    try {
        db_ctx_clear_error(ctx);
        int rc = DB_trans_updt_start(ctx);
        if (rc != 0)
            return rc;
        bool exists = false;
        if ((rc = relation_exists(ctx, "zyl_dbtune", &exists)) != 0)
            return rc;
        DbtuneUpdate update{ctx};
        if (exists && (rc = begin_update(ctx, &update)) != 0)
            return rc;
        int32_t existed = 1;
        if (exists) {
            char procedure[DB_NAME_TEXT_SIZE];
            db_admin_object_name(ctx, "ZYL_dbtune_def_truncate", 1, procedure);
            const std::string call = std::string("{ call ") + procedure + " }";
            DbCursor c;
            rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
            if (rc == 0)
                rc = c.m_ParseWithParams(ctx, nullptr, call.c_str(), 0, nullptr, 0);
            if (rc == 0)
                rc = c.m_ExecuteOne();
            c.m_Close();
            if (rc != 0)
                return rollback_with(update, rc);
        } else {
            // The new table takes the system tables' storage of the default file.
            DB_SYSTEM_TABLE_STORAGE storage;
            DB_read_system_tab_storage_config(ctx, "DATA_DICTIONARY", "dbtune.zyl", &storage);
            db_ctx_clear_error(ctx);
            if ((rc = DB_instance_dbtune_table_create(ctx, file, &storage)) != 0 ||
                (rc = begin_update(ctx, &update)) != 0)
                return rc;
            existed = 0;
        }
        return load_rows(update, file, row, existed);
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

int DB_instance_export_dbtune(DB_CONTEXT* ctx, const char* file) {
    return db_copy_dbtune_TableToFile(ctx, file);
}

int DB_instance_load_dbtune_table(DB_CONTEXT* ctx, const char* file, DB_DBTUNE_ROW* row,
                                  int32_t table_existed) {
    return db_copy_dbtune_FileToTable(ctx, file, row, table_existed);
}

int db_copy_dbtune_TableToFile(DB_CONTEXT* ctx, const char* file) {
    if (ctx == nullptr)
        return -65;
    try {
        std::string path;
        int rc = db_dbtune_export_path(file, &path);
        if (rc != 0)
            return rc;
        // A new file beside the old one, renamed over it once complete.
        DbtuneExportWriter writer;
        rc = db_dbtune_replace_file(path, [&](FILE* out) {
            std::string text;
            bool written = true;
            int scanned = db_dbtune_scan(ctx, [&](const DbtuneTableRow& r) {
                writer.row(r, &text);
                if (text.size() >= 65536)
                    written = put(out, &text) && written;
                return 0;
            });
            writer.finish(&text);
            written = put(out, &text) && written;
            return scanned != 0 ? scanned : written ? 0 : -156;
        });
        if (rc == -156)
            rc = db_dbtune_export_failed("Error Writing DBTUNE file.");
        return rc;
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

int db_copy_dbtune_FileToTable(DB_CONTEXT* ctx, const char* file, DB_DBTUNE_ROW* row,
                               int32_t table_existed) {
    if (ctx == nullptr)
        return -65;
    DbtuneUpdate update{ctx};
    const int rc = begin_update(ctx, &update);
    return rc != 0 ? rc : load_rows(update, file, row, table_existed);
}
