/*
 * db/sqlserver/dbgetid.cpp
 *    DBMS information of this database library: kind, name, function names, qualification,
 *    reserved words, the identifier rule; the connection's databases; stream accessors.
 *
 * INTERFACE ROUTINES
 *    DB_dbms_get_id, DB_dbms_get_name, DB_dbms_get_function_name, DB_dbms_get_qualify_rules,
 *    DB_dbms_get_properties, DB_dbms_get_reserved_keyword_list, DB_dbms_shape_attr_name,
 *    DB_dbms_shape_attr_name_resolve, DB_dbms_get_nlsenv, DB_check_identifier,
 *    DB_database_get_current, DB_database_use, DB_database_list, db_ctx_set_current_database,
 *    db_get_server_version_kind, db_parse_server_version_kind, db_parse_int_list,
 *    the operations without work on this DBMS, db_stream_get_user_name,
 *    db_stream_set_layer_info, db_stream_get_layer_info
 *
 * NOTES
 *    The reserved words and the identifier check are the shared foundation's (dbident), which
 *    the second library's check applies too.
 */
#include "db/sqlserver/dbgetid.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "db/common/dbgetid.h"
#include "db/common/dbident.h"
#include "db/common/dbpq.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbstream.h"
#include "vx_codes.h"

namespace {

const char* const kFunctionNames[DB_FUNCTION_NAME_COUNT] = {
    /*  0 */ "UPPER", "LOWER", "||", "ASCII", "LENGTH", "NONE", "CHR", "LTRIM", "RTRIM",
    /*  9 */ "SUBSTRING", "NONE", "NONE", "NONE", "NONE", "CEILING", "FLOOR", "NONE", "LN",
    /* 18 */ "NONE", "NONE", "MOD", "POWER", "SIGN", "NONE", "NONE", "NONE", "NONE", "NONE",
    /* 28 */ "NONE", "ATAN", "NONE", "SIN", "COS", "TAN", "NONE", "NONE",
    /* 36: LOCATE(search, text) exists only as strpos(text, search) */ "NONE",
    /* 37 */ "ABS", "VAR_SAMP", "STDDEV_SAMP", "AVG", "COUNT", "MAX", "MIN", "SUM",
    /* 45 */ "NONE", "NONE", "NONE", "NONE",
    /* 49: wildcards, identifier quotes */ "%", "_", "\"", "\"",
    /* 53 */ "NONE", "NONE", "ESCAPE", ""};

/* A new array of count malloc'd 32-byte strings copied from words; -12 frees what was made. */
int copy_word_list(const char* const* words, int32_t n, int32_t* count, char*** out)
{
    return db_copy_word_list(words, n, DB_KEYWORD_SIZE, count, out);
}

int check_identifier(DB_CONTEXT* ctx, const char* name)
{
    return db_identifier_check(name, ctx != nullptr ? ctx->callbacks.codepage : nullptr);
}

void copy_name32(char* out, const char* name)
{
    db_name_copy_part(out, 32, name != nullptr ? name : "");
}

}  // namespace

/* ---- DBMS description ---- */

int DB_dbms_get_id(void)
{
    return 5; /* the kind whose behaviour this library keeps (see the release text) */
}

int DB_dbms_get_name(char* name)
{
    if (name == nullptr)
        return VX_INVALID_POINTER;
    /* the DBMS underneath; the library's own name (DB_dbms_get_rev) already says which kind
     * it keeps, and the release description joins the two */
    std::snprintf(name, 64, "%s", "PostgreSQL");
    return 0;
}

int DB_dbms_get_function_name(int32_t* count, char*** names)
{
    if (names == nullptr || count == nullptr)
        return VX_INVALID_PARAM_VALUE;
    return copy_word_list(kFunctionNames, DB_FUNCTION_NAME_COUNT, count, names);
}

int DB_dbms_get_qualify_rules(int32_t* flags, char* separators)
{
    if (flags == nullptr || separators == nullptr)
        return VX_INVALID_PARAM_VALUE;
    *flags = 0x3f;
    std::memcpy(separators, "...", 4); /* database, owner and table are each followed by "." */
    return 0;
}

int DB_dbms_get_properties(void)
{
    return 15;
}

int DB_dbms_get_reserved_keyword_list(int32_t* count, char*** words)
{
    if (count == nullptr || words == nullptr)
        return VX_INVALID_PARAM_VALUE;
    return copy_word_list(db_reserved_words(), db_reserved_word_count(), count, words);
}

int DB_dbms_shape_attr_name(int32_t* first, int32_t* second)
{
    if (first != nullptr)
        *first = 1;
    if (second != nullptr)
        *second = 0;
    return 0;
}

int DB_dbms_shape_attr_name_resolve(DB_CONTEXT*, const char*, const char*, int32_t, char*)
{
    return VX_DBMS_NOT_SUPPORTED; /* the shape's attributes have no columns of their own here */
}

int DB_dbms_get_nlsenv(char* name)
{
    if (name == nullptr)
        return VX_INVALID_POINTER;
    std::snprintf(name, 32, "%s", "ZYL_SQLCHARSET");
    return 0;
}

int DB_check_identifier(DB_CONTEXT* ctx, const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return 0;
    try {
        return check_identifier(ctx, name);
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}

/* ---- databases ---- */

void db_ctx_set_current_database(DB_CONTEXT* ctx, const char* name)
{
    if (ctx != nullptr)
        std::snprintf(ctx->current_database, sizeof ctx->current_database, "%s",
                      name != nullptr ? name : "");
}

int DB_database_get_current(DB_CONTEXT* ctx, char* name)
{
    if (ctx == nullptr || name == nullptr)
        return VX_INVALID_POINTER;
    name[0] = '\0';
    if (ctx->current_database[0] == '\0') {
        if (ctx->main == nullptr)
            return VX_OPERATION_FAILED;
        PgResult r;
        DB_DBMS_ERROR rec;
        const int code = pq_exec_text(ctx->main.get(), "SELECT current_database()", PqOptions{},
                                      &r, &rec);
        if (code != 0) {
            db_debug("DB_database_get_current: error %d\n", code);
            db_ctx_set_dbms_error(ctx, rec);
            return code;
        }
        if (PQntuples(r.get()) > 0)
            db_ctx_set_current_database(ctx, PQgetvalue(r.get(), 0, 0));
    }
    copy_name32(name, ctx->current_database);
    return 0;
}

int DB_database_use(DB_CONTEXT* ctx, const char* name)
{
    if (ctx == nullptr || name == nullptr)
        return VX_INVALID_POINTER;
    const int code = db_database_use(ctx, nullptr, name);
    if (code != 0)
        return code;
    /* the user of the new database is read again on next use */
    ctx->database_user[0] = '\0';
    return 0;
}

int DB_database_list(DB_CONTEXT* ctx, int32_t* count, char*** names)
{
    if (ctx == nullptr || count == nullptr || names == nullptr)
        return VX_INVALID_POINTER;
    *count = 0;
    *names = nullptr;
    char current[32];
    const int code = DB_database_get_current(ctx, current);
    if (code != 0)
        return code;
    const char* list[] = {current};
    return copy_word_list(list, 1, count, names);
}

int32_t db_parse_server_version_kind(const char* version_text)
{
    char w1[64], w2[64], w3[64];
    int major = 0;
    if (version_text != nullptr &&
        std::sscanf(version_text, "%63s %63s %63s %d", w1, w2, w3, &major) == 4 && major == 7)
        return 1;
    return 2;
}

int db_get_server_version_kind(DB_CONTEXT* ctx, int32_t* kind)
{
    if (ctx == nullptr || kind == nullptr)
        return VX_INVALID_POINTER;
    if (ctx->main == nullptr)
        return VX_OPERATION_FAILED;
    PgResult r;
    DB_DBMS_ERROR rec;
    const int code = pq_exec_text(ctx->main.get(), "SELECT version()", PqOptions{}, &r, &rec);
    if (code != 0) {
        db_ctx_set_dbms_error(ctx, rec);
        return code;
    }
    *kind = db_parse_server_version_kind(PQntuples(r.get()) > 0 ? PQgetvalue(r.get(), 0, 0)
                                                                : nullptr);
    return 0;
}

int db_parse_int_list(const char* text, int32_t* count, int32_t** values)
{
    if (text == nullptr)
        return VX_OPERATION_FAILED;
    *count = 0;
    *values = nullptr;
    std::vector<int32_t> parsed;
    try {
        const char* p = text;
        for (;;) {
            parsed.push_back(static_cast<int32_t>(std::atoi(p)));
            const char* comma = std::strchr(p, ',');
            if (comma == nullptr)
                break;
            p = comma + 1;
        }
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
    auto* out = static_cast<int32_t*>(std::malloc(parsed.size() * sizeof(int32_t)));
    if (out == nullptr)
        return VX_OUT_OF_SVMEM;
    std::memcpy(out, parsed.data(), parsed.size() * sizeof(int32_t));
    *count = static_cast<int32_t>(parsed.size());
    *values = out;
    return 0;
}

/* ---- nothing to do on this DBMS ---- */

int DB_instance_modified_table_upgrade(DB_CONTEXT*)
{
    return 0;
}


int DB_instance_update_system_table_stats(DB_CONTEXT* ctx, const char* table)
{
    if (ctx == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    static const struct {
        const char* word;
        void (*name)(DB_CONTEXT*, char*);
    } kTables[] = {{"STATE_LINEAGES", db_state_lineages_table_name},
                   {"STATES", db_states_table_name},
                   {"VERSIONS", db_versions_table_name},
                   {"MVTABLES_MODIFIED", db_mvtables_modified_table_name}};
    for (const auto& t : kTables) {
        if (strcasecmp(t.word, table) != 0)
            continue;
        char name[DB_NAME_TEXT_SIZE];
        t.name(ctx, name);
        /* ANALYZE runs inside the connection's transaction; its statistics count at once */
        const std::string sql = std::string("ANALYZE ") + name;
        return db_execute_immediate(ctx, sql.c_str(), 1, db_commit_mode(ctx));
    }
    return VX_INVALID_PARAM_VALUE;
}

int DB_instance_has_dbs_tables(DB_CONTEXT*)
{
    return 0;
}

int DB_sqltype_create_index(DB_CONTEXT*, const LAYER*)
{
    return 0;
}

int DB_update_sdodim_table(DB_STREAM*, const char*)
{
    return 0;
}

int DB_convert_binary_layer(DB_CONTEXT*, const LAYER*, int32_t, int32_t* new_kind, REGISTRATION,
                            int32_t*, int32_t*)
{
    /* one binary storage: nothing to convert, the layer keeps its kind */
    if (new_kind != nullptr)
        *new_kind = 0;
    return 0;
}

int DB_convert_binary_table(DB_CONTEXT*, const char*, int32_t, REGISTRATION)
{
    return 0;
}

/* ---- stream accessors ---- */

const char* db_stream_get_user_name(DB_STREAM* stream)
{
    return stream != nullptr ? stream->user_name : nullptr;
}

void db_stream_set_layer_info(DB_STREAM* stream, LAYER* layer)
{
    if (stream != nullptr)
        stream->current_layer = layer;
}

LAYER* db_stream_get_layer_info(DB_STREAM* stream)
{
    return stream != nullptr ? stream->current_layer : nullptr;
}
