/*
 * db/sqlserver/dbregtable_io.cpp
 *    The row-id column of a registered table, its dependent tables, locator links and the
 *    column that addresses its rows.
 *
 * INTERFACE ROUTINES
 *    See dbregtable_io.h.
 */
#include "db/sqlserver/dbregtable_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbcolumn.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dblayer_config.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbraster_io.h"
#include "db/sqlserver/dbregistry_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kRowidColumn = 0x1;
constexpr int32_t kSystemRowids = 0x2;
constexpr int32_t kLayer = 0x4;
constexpr int32_t kMultiversioned = 0x8;
constexpr int32_t kRaster = 0x40;
constexpr int kDuplicateKey = 2627;
constexpr int kDuplicateIndexKey = 1505;
constexpr int32_t kLocatorLink = 1;
const char* const kLocatorClass = "ZYL internal";
const char* const kLocatorProperty = "Locator ID";

std::string owner_table(const REGISTRATION* reg)
{
    char t[DB_NAME_TEXT_SIZE];
    DB_table_make_name(nullptr, reg->owner, reg->table_name, t);
    return t;
}

/* The column's description: 0 with *def, or the look-up's failure (-38 when missing). */
int describe_column(DB_CONTEXT* ctx, const REGISTRATION* reg, const char* table,
                    VX_COLUMN_DEF* def)
{
    char column[32];
    std::snprintf(column, sizeof column, "%s", reg->rowid_column);
    char* columns[] = {column};
    VX_COLUMN_DEF* defs = nullptr;
    LAYER** layers = nullptr;
    const int code = DB_table_get_column_defs(ctx, nullptr, table, nullptr, 1, columns, &defs,
                                              &layers);
    if (code == 0 && defs != nullptr)
        *def = defs[0];
    std::free(defs);
    std::free(layers);
    return code;
}

/* -53 when the column may not carry row ids: an identity column, the layer's spatial column
 * or the raster column. */
int check_rowid_candidate(DB_CONTEXT* ctx, const REGISTRATION* reg, const std::string& table)
{
    int32_t identity = 0;
    int code = db_select_int(ctx,
                             ("SELECT CAST(count(*) AS integer) FROM pg_catalog.pg_attribute"
                              " WHERE attrelid = CAST('" + table +
                              "' AS regclass) AND attname = lower('" + reg->rowid_column +
                              "') AND attidentity <> ''")
                                 .c_str(),
                             &identity);
    if (code != 0)
        return code;
    if (identity > 0)
        return VX_INVALID_COLUMN_TYPE;
    if ((reg->object_flags & kLayer) != 0) {
        LAYER* layer = nullptr;
        code = DB_layer_get_info_by_table_name(ctx, nullptr, reg->table_name, reg->rowid_column,
                                               reg->owner, &layer);
        if (code == 0)
            return VX_INVALID_COLUMN_TYPE;
        if (code != VX_LAYER_NOT_FOUND)
            return code;
    }
    if ((reg->object_flags & kRaster) != 0) {
        VX_RASCOLINFO raster{};
        code = DB_rastercolumn_get_info_by_name(ctx, nullptr, reg->table_name,
                                                reg->rowid_column, reg->owner, &raster);
        if (code == 0)
            return VX_INVALID_COLUMN_TYPE;
        if (code != VX_RASTER_COLUMN_NOT_FOUND)
            return code;
    }
    return 0;
}

int set_not_null(DB_CONTEXT* ctx, const std::string& table, const char* column)
{
    return db_execute_immediate(
        ctx, ("ALTER TABLE " + table + " ALTER COLUMN " + column + " SET NOT NULL").c_str(), 1,
        1);
}

bool duplicate_key(DB_CONTEXT* ctx, int code)
{
    return code == VX_DBMS_ERROR &&
           (ctx->error.ext_error == kDuplicateKey || ctx->error.ext_error == kDuplicateIndexKey);
}

/* Appends name to *names (grown by one). 0 or -12. */
int append_name(char*** names, int32_t* count, const char* name)
{
    auto* grown = static_cast<char**>(std::realloc(*names, (*count + 1) * sizeof(char*)));
    if (grown == nullptr)
        return VX_OUT_OF_SVMEM;
    *names = grown;
    grown[*count] = strdup(name);
    if (grown[*count] == nullptr)
        return VX_OUT_OF_SVMEM;
    ++*count;
    return 0;
}

/* Appends the bare name of qualified when the table exists; -37 is no table, other failures
 * end the look-up. */
int add_if_exists(DB_CONTEXT* ctx, const char* qualified, char*** names, int32_t* count)
{
    if (DB_check_identifier(ctx, qualified) != 0)
        return VX_INVALID_IDENTIFIER;
    int32_t exists = 0;
    int code = db_select_int(ctx,
                             (std::string("SELECT CAST(count(*) AS integer) FROM "
                                          "(SELECT 1 FROM ") + qualified + " LIMIT 0) s")
                                 .c_str(),
                             &exists);
    if (code == VX_TABLE_NOT_FOUND)
        return 0;
    if (code != 0)
        return code;
    char database[32], owner[32], table[160];
    code = DB_table_parse_name(ctx, qualified, database, owner, table);
    return code != 0 ? code : append_name(names, count, table);
}

int dependent_tables(DB_CONTEXT* ctx, const REGISTRATION* reg, const char* qualified,
                     char*** names, int32_t* count)
{
    const int32_t flags = reg->object_flags;
    const int32_t id = reg->registration_id;
    char name[DB_NAME_TEXT_SIZE];
    int code = 0;
    if ((flags & kLayer) != 0) {
        LAYER* layer = nullptr;
        if (DB_layer_get_info_by_table_name(ctx, nullptr, qualified, nullptr, reg->owner,
                                            &layer) == 0 &&
            layer != nullptr) {
            db_layer_feature_table_name(layer, name, 1);
            code = add_if_exists(ctx, name, names, count);
            if (code == 0) {
                db_spatial_index_table_name(ctx, nullptr, layer->layer_id, name);
                code = add_if_exists(ctx, name, names, count);
            }
        }
    }
    if (code == 0 && (flags & (kLayer | kSystemRowids | kRaster)) != 0) {
        db_id_generator_table_name(id, reg->database_name, reg->owner, name);
        code = add_if_exists(ctx, name, names, count);
    }
    if (code == 0 && (flags & kMultiversioned) != 0) {
        db_adds_table_name(ctx, id, reg->database_name, reg->owner, name);
        code = add_if_exists(ctx, name, names, count);
        if (code == 0) {
            db_deletes_table_name(ctx, id, reg->database_name, reg->owner, name);
            code = add_if_exists(ctx, name, names, count);
        }
        if (code == 0 && std::getenv("ZYLEQUIVS") != nullptr) {
            db_equivalence_table_name(ctx, id, reg->database_name, reg->owner, name);
            code = add_if_exists(ctx, name, names, count);
        }
    }
    if (code == 0 && (flags & kRaster) != 0) {
        VX_RASCOLINFO raster{};
        if (DB_rastercolumn_get_info_by_name(ctx, nullptr, reg->table_name, nullptr, reg->owner,
                                             &raster) == 0) {
            for (auto* build : {db_raster_table_name, db_rasterband_table_name,
                                db_raster_aux_table_name, db_raster_block_table_name}) {
                build(ctx, nullptr, raster.rastercolumn_id, name);
                code = add_if_exists(ctx, name, names, count);
                if (code != 0)
                    break;
            }
        }
    }
    return code;
}

const DB_PARAM_TYPE kLinkParams[] = {{VX_STRING_TYPE, 161}, {VX_STRING_TYPE, 33}};

/* A statement over the link rows of the table, with its name and owner bound. */
int parse_link_statement(DB_CONTEXT* ctx, DbCursor* c, const REGISTRATION* reg,
                         const std::string& sql, int32_t returns_rows)
{
    int code = c->m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
    if (code == 0)
        code = c->m_ParseWithParams(ctx, nullptr, sql.c_str(), 2, kLinkParams, returns_rows);
    if (code == 0)
        code = c->m_SetString(1, DBSTATUS_S_OK, reg->table_name);
    if (code == 0)
        code = c->m_SetString(2, DBSTATUS_S_OK, reg->owner);
    return code;
}

std::string link_condition()
{
    return std::string(" WHERE upper(object_name) = upper(?) AND upper(object_owner) = upper(?)"
                       " AND object_type = ") +
           std::to_string(kLocatorLink) + " AND class_name = '" + kLocatorClass +
           "' AND property = '" + kLocatorProperty + "'";
}

}  // namespace

int db_create_rowid_unique_index(DB_CONTEXT* ctx, const REGISTRATION* reg, const char* index)
{
    if (ctx == nullptr || reg == nullptr || index == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        if (DB_check_identifier(ctx, index) != 0)
            return VX_INVALID_IDENTIFIER;
        std::string sql = std::string("CREATE UNIQUE INDEX ") + index + " ON " +
                          owner_table(reg) + " (" + reg->rowid_column + ")";
        if (reg->config_keyword[0] != '\0') {
            DB_LAYER_STORAGE_CONFIG cfg{};
            const int code = db_read_layer_config_keyword(ctx, &cfg, reg->config_keyword);
            if (code != 0)
                return code;
            if (cfg.score < 100)
                return VX_INVALID_LAYER_KEYWORD;
            if (cfg.b_index_rowid[0] != '\0')
                sql += std::string(" ") + cfg.b_index_rowid;
        }
        const int code = db_execute_immediate(ctx, sql.c_str(), 1, 1);
        return code == VX_INDEX_EXISTS ? 0 : code;
    });
}

int db_fill_rowid_column(DB_CONTEXT* ctx, const char* table, const char* column, int32_t start,
                         int32_t* out)
{
    if (ctx == nullptr || table == nullptr || column == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        if (DB_check_identifier(ctx, table) != 0 || DB_check_identifier(ctx, column) != 0)
            return VX_INVALID_IDENTIFIER;
        int code = db_execute_immediate(
            ctx, (std::string("LOCK TABLE ") + table + " IN ACCESS EXCLUSIVE MODE").c_str(), 1,
            2);
        if (code == 0) {
            const std::string sql =
                std::string("UPDATE ") + table + " t SET " + column +
                " = s.n FROM (SELECT ctid AS row_ref, CAST(row_number() OVER () + " +
                std::to_string(start) + " - 1 AS integer) AS n FROM " + table +
                ") s WHERE t.ctid = s.row_ref";
            code = db_execute_immediate(ctx, sql.c_str(), 1, 1);
        }
        if (code != 0)
            db_rollback(ctx);
        *out = 0;
        return code;
    });
}

int DB_registered_table_add_rowid_column(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                         int32_t* numbered)
{
    if (ctx == nullptr || reg == nullptr || numbered == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        int code = db_registration_check_names(ctx, reg);
        if (code != 0)
            return code;
        if (reg->rowid_column[0] == '\0')
            return VX_INVALID_PARAM_VALUE;
        const std::string table = owner_table(reg);
        char index[DB_NAME_TEXT_SIZE];
        db_rowid_unique_index_name(reg->registration_id, "", index);
        code = DB_table_drop_index(ctx, table.c_str(), index);
        if (code != 0 && code != VX_INDEX_NOT_FOUND)
            return code;

        bool renumber = false, index_later = false, nullable = false;
        VX_COLUMN_DEF def{};
        code = describe_column(ctx, reg, table.c_str(), &def);
        if (code == VX_COLUMN_NOT_FOUND) {
            code = db_execute_immediate(ctx,
                                        ("ALTER TABLE " + table + " ADD " + reg->rowid_column +
                                         " INTEGER NULL")
                                            .c_str(),
                                        1, 1);
            if (code != 0)
                return code;
            renumber = index_later = nullable = true;
        } else if (code != 0) {
            return code;
        } else {
            if (def.zyl_type != VX_INTEGER_TYPE)
                return VX_INVALID_COLUMN_TYPE;
            code = check_rowid_candidate(ctx, reg, table);
            if (code != 0)
                return code;
            nullable = def.nulls_allowed != 0;
            if (nullable && set_not_null(ctx, table, reg->rowid_column) == 0)
                nullable = false;
            if (nullable) {
                renumber = index_later = true;
            } else {
                code = db_create_rowid_unique_index(ctx, reg, index);
                if (code == 0) {
                    int32_t bad = 0;
                    code = db_select_int(ctx,
                                         ("SELECT CAST(count(*) AS integer) FROM " + table +
                                          " WHERE " + reg->rowid_column + " IS NULL OR " +
                                          reg->rowid_column + " <= 0")
                                             .c_str(),
                                         &bad);
                    if (code != 0)
                        return code;
                    renumber = bad > 0;
                } else if (duplicate_key(ctx, code)) {
                    renumber = index_later = true;
                } else {
                    return code;
                }
            }
        }
        if (renumber) {
            code = db_commit(ctx);
            if (code == 0)
                code = db_fill_rowid_column(ctx, table.c_str(), reg->rowid_column,
                                            reg->minimum_id > 0 ? reg->minimum_id : 1, numbered);
            if (code != 0)
                return code;
        }
        if (nullable) {
            code = set_not_null(ctx, table, reg->rowid_column);
            if (code != 0)
                return code;
        }
        return index_later ? db_create_rowid_unique_index(ctx, reg, index) : 0;
    });
}

int DB_registration_get_dependent_tables(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                         const char* qualified_name, char*** names,
                                         int32_t* count)
{
    if (ctx == nullptr || reg == nullptr || qualified_name == nullptr || names == nullptr ||
        count == nullptr)
        return VX_INVALID_POINTER;
    *names = nullptr;
    *count = 0;
    const int code = db_guard([&]() -> int {
        const int rc = db_registration_check_names(ctx, reg);
        return rc != 0 ? rc : dependent_tables(ctx, reg, qualified_name, names, count);
    });
    if (code != 0) {
        for (int32_t i = 0; i < *count; ++i)
            std::free((*names)[i]);
        std::free(*names);
        *names = nullptr;
        *count = 0;
    }
    return code;
}

int DB_registered_table_get_locator(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t** ids,
                                    int32_t* count)
{
    if (ctx == nullptr || reg == nullptr || ids == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *ids = nullptr;
    *count = 0;
    return db_guard([&]() -> int {
        char metadata[DB_NAME_TEXT_SIZE];
        db_metadata_table_name(ctx, metadata);
        DbCursor c;
        if (parse_link_statement(ctx, &c, reg,
                                 std::string("SELECT prop_value FROM ") + metadata +
                                     link_condition() + " ORDER BY record_id",
                                 1) != 0)
            return 0; /* no link rows can be read: no locators */
        std::vector<int32_t> found;
        int code = c.m_Execute(1, nullptr);
        for (; code == 0; code = c.m_Fetch()) {
            char value[256] = "";
            int32_t ind = DBSTATUS_S_OK;
            c.m_GetString(1, &ind, value);
            const int32_t id = ind == DBSTATUS_S_OK ? std::atoi(value) : 0;
            if (id > 0)
                found.push_back(id);
        }
        c.m_Close();
        if (code != VX_STREAM_FINISHED)
            return code;
        if (found.empty())
            return 0;
        *ids = static_cast<int32_t*>(std::malloc(found.size() * sizeof(int32_t)));
        if (*ids == nullptr)
            return VX_OUT_OF_SVMEM;
        std::memcpy(*ids, found.data(), found.size() * sizeof(int32_t));
        *count = static_cast<int32_t>(found.size());
        return 0;
    });
}

int DB_registered_table_delete_locator(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                       int32_t locator_id, int32_t* last)
{
    if (ctx == nullptr || reg == nullptr || last == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        char metadata[DB_NAME_TEXT_SIZE];
        db_metadata_table_name(ctx, metadata);
        const std::string id = std::to_string(locator_id);
        DbCursor del;
        int code = parse_link_statement(ctx, &del, reg,
                                        std::string("DELETE FROM ") + metadata +
                                            link_condition() + " AND prop_value = '" + id + "'",
                                        0);
        if (code == 0)
            code = del.m_ExecuteCount(nullptr);
        del.m_Close();
        if (code != 0 && code != VX_STREAM_FINISHED)
            return code;
        DbCursor other;
        code = parse_link_statement(ctx, &other, reg,
                                    std::string("SELECT CAST(count(*) AS integer) FROM ") +
                                        metadata + link_condition() + " AND prop_value <> '" +
                                        id + "'",
                                    1);
        int32_t others = 0;
        if (code == 0)
            code = other.m_ExecuteOne();
        if (code == 0)
            other.m_GetInt(1, nullptr, &others);
        other.m_Close();
        if (code == VX_DBMS_ERROR)
            return code;
        *last = others == 0 ? 1 : 0;
        return 0;
    });
}

int DB_registered_table_get_row_query_column(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                             char* column)
{
    if (ctx == nullptr || reg == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        column[0] = '\0';
        const int32_t flags = reg->object_flags;
        if ((flags & kSystemRowids) != 0 && reg->rowid_column[0] != '\0') {
            std::snprintf(column, 33, "%s", reg->rowid_column);
            return 0;
        }
        if ((flags & kRowidColumn) != 0 && reg->rowid_column[0] != '\0') {
            int code = db_registration_check_names(ctx, reg);
            if (code != 0)
                return code;
            VX_COLUMN_DEF def{};
            code = describe_column(ctx, reg, owner_table(reg).c_str(), &def);
            if (code != 0)
                return code;
            if (def.zyl_type == VX_SMALLINT_TYPE || def.zyl_type == VX_INTEGER_TYPE ||
                (def.zyl_type == VX_DOUBLE_TYPE && def.size == 38)) {
                std::snprintf(column, 33, "%s", reg->rowid_column);
                return 0;
            }
        }
        if ((flags & kLayer) != 0) {
            LAYER* layer = nullptr;
            const int code = DB_layer_get_info_by_table_name(ctx, nullptr, reg->table_name,
                                                             nullptr, reg->owner, &layer);
            if (code != 0)
                return code;
            std::snprintf(column, 33, "%s", layer->spatial_column);
            return 0;
        }
        if ((flags & kRaster) != 0) {
            VX_RASCOLINFO raster{};
            const int code = DB_rastercolumn_get_info_by_name(ctx, nullptr, reg->table_name,
                                                              nullptr, reg->owner, &raster);
            if (code != 0)
                return code;
            std::snprintf(column, 33, "%s", raster.raster_column);
            return 0;
        }
        return VX_NO_ROW_ID_OR_SPATIAL_COLUMN;
    });
}
