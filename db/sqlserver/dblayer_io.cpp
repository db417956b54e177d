/*
 * db/sqlserver/dblayer_io.cpp
 *    The feature and spatial-index tables of a layer: creation, drop, keys and indexes, the
 *    spatial-column index of the business table and its adds-table copy, the annotation column,
 *    the largest feature id and the views of a layer defined on a view.
 *
 * INTERFACE ROUTINES
 *    See dblayer_io.h.
 */
#include "db/sqlserver/dblayer_io.h"

#include <cstring>
#include <memory>
#include <string>

#include "common/zylmisc.h"
#include "db/common/dblayer_io.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dblayer_config.h"
#include "db/sqlserver/dblayer_config_clause.h"
#include "db/sqlserver/dblayer_io_int.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbtable_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/sqlserver/dbview_io.h"
#include "vx_codes.h"

namespace dblayer {

// A null or empty keyword is accepted and leaves config as it was constructed, with result 0.
// Callers that need to know whether a given keyword was really matched must look at
// config->rec->score themselves, because this function passes on only the read's own status.
int read_config(DB_CONTEXT* ctx, const char* keyword, Config* config)
{
    if (keyword == nullptr || keyword[0] == '\0')
        return 0;
    return db_read_layer_config_keyword(ctx, config->rec.get(), keyword);
}

int layer_keyword(DB_CONTEXT* ctx, const LAYER& layer, Config* config)
{
    const int rc = read_config(ctx, layer.layer_config, config);
    if (rc != 0)
        return rc;
    // The read can succeed without a good enough match, so a layer that names a keyword must also
    // reach kKeywordScore. A layer with an empty keyword skips this test and goes on with the
    // unread configuration.
    if (layer.layer_config[0] != '\0' && config->rec->score < kKeywordScore)
        return VX_INVALID_LAYER_KEYWORD;
    return 0;
}

int run(DB_CONTEXT* ctx, const std::string& sql, int32_t report, int32_t mode)
{
    return db_execute_immediate_str(ctx, sql.c_str(), report, mode);
}

// Gate for names that are about to be pasted into SQL text, since identifiers can't be bound as
// parameters. It gives the name back unchanged or throws DbBadName, so it can be used inside a
// string expression; code that calls it has to run inside a layer_guard body or under a caller
// that does.
std::string checked(DB_CONTEXT* ctx, const std::string& name)
{
    if (name.empty() || DB_check_identifier(ctx, name.c_str()) != 0)
        throw DbBadName{};
    return name;
}

// The name depends only on the layer id, so creation, drop, index steps and the views of
// S_create_layer_views all arrive at the same object. The result is a copy, independent of the
// local buffer.
std::string feature_table(DB_CONTEXT* ctx, int32_t layer_id)
{
    char buffer[DB_NAME_TEXT_SIZE];
    db_feature_table_name(ctx, nullptr, layer_id, buffer);
    return checked(ctx, buffer);
}

std::string spix_table(DB_CONTEXT* ctx, int32_t layer_id)
{
    char buffer[DB_NAME_TEXT_SIZE];
    db_spatial_index_table_name(ctx, nullptr, layer_id, buffer);
    return checked(ctx, buffer);
}

std::string business_table(DB_CONTEXT* ctx, const LAYER& layer)
{
    char buffer[DB_NAME_TEXT_SIZE];
    db_layer_business_table_name(&layer, buffer);
    return checked(ctx, buffer);
}

// Unlike the feature and index tables, the adds table is found by registration id, with the
// database and owner taken from the layer.
std::string adds_table(DB_CONTEXT* ctx, int32_t registration_id, const LAYER& layer)
{
    char buffer[DB_NAME_TEXT_SIZE];
    db_adds_table_name(ctx, registration_id, layer.database_name, layer.owner, buffer);
    return checked(ctx, buffer);
}

std::string column(DB_CONTEXT* ctx, const LAYER& layer)
{
    return checked(ctx, layer.spatial_column);
}

// Appends a derived table for the FROM list. With logfile_data_id 5 and data table T it adds
// "(SELECT zyl_row_id FROM T WHERE T.logfile_data_id = 5) LF_, ". The text ends in a comma, so the
// caller must add another FROM item after it and may refer to the ids as LF_.zyl_row_id. When the
// name can't be parsed, out is left untouched.
int logfile_from_item(DB_CONTEXT* ctx, const LOGFILE& logfile, const char* user,
                      std::string* out)
{
    char database[32], owner[32], name[160], data[DB_NAME_TEXT_SIZE];
    // The user is passed as the default for a logfile name that is given without its owner; the
    // owner found here selects the data table.
    const int rc = db_table_parse_name_with_default(ctx, logfile.logfile_name, user, database,
                                                    owner, name);
    if (rc != 0)
        return rc;
    db_logfile_data_table_name(owner, data);
    const std::string table = checked(ctx, data);
    /* the data table's key (logfile_data_id, zyl_row_id) holds each id once: no DISTINCT,
     * whose sort the planner would pay for each id */
    *out += "(SELECT zyl_row_id FROM " + table + " WHERE " + table +
            ".logfile_data_id = " + std::to_string(logfile.logfile_data_id) + ") LF_, ";
    return 0;
}

// Copies at most size - 1 characters and always ends the result with a zero byte: with size 4,
// "abcdef" becomes "abc". The size must be at least 1, because size - 1 would wrap round at 0. A
// cut is not reported.
void copy_cut(char* dst, size_t size, const char* text)
{
    // strnlen stops at the limit, so text longer than dst is not scanned to its end.
    const size_t n = strnlen(text, size - 1);
    std::memcpy(dst, text, n);
    dst[n] = '\0';
}

// Turns a look-up that succeeds without a layer into VX_LAYER_NOT_FOUND, so after a 0 the callers
// can dereference *layer without a test of their own. They use the pointer without freeing it.
int cached_layer(DB_CONTEXT* ctx, int32_t layer_id, LAYER** layer)
{
    *layer = nullptr;
    const int rc = DB_layer_get_info(ctx, nullptr, layer_id, layer);
    if (rc == 0 && *layer == nullptr)
        return VX_LAYER_NOT_FOUND;
    return rc;
}

}  // namespace dblayer

namespace {

using namespace dblayer;

/* Native number of "table already has a primary key". */
constexpr int32_t kHasPrimaryKey = 1779;

/* The storage bits in the order they are tested. */
constexpr int32_t kStorageKinds[] = {DB_STORAGE_BINARY, DB_STORAGE_NORMALIZED, DB_STORAGE_WKB,
                                     DB_STORAGE_SQL_TYPE};

// Key columns of the spatial-index table. The grid cell leads, so a search by gx and gy can use
// the key's prefix; the envelope follows, so it can be compared from the index entry. With sp_fid
// last, two features with the same cell and envelope still have different keys.
const char* const kSpixKey = "(gx,gy,eminx,eminy,emaxx,emaxy,sp_fid)";

/* The three statements of the feature table's key and indexes. */
struct FeatureKeys {
    // Complete statements, ready to run. They are built together before the first one runs, so a
    // storage clause that can't be resolved stops the work before the table is changed.
    std::string key, area, len;
};

// Resolves the three storage clauses first and fills out only when all of them succeed. For layer
// 12 the names become f12_pk, f12_area_ix2 and f12_len_ix3; the disable functions rebuild the same
// names from the id, so a change here has to be made there too.
int feature_keys(const std::string& table, int32_t layer_id, const Config& config,
                 FeatureKeys* out)
{
    std::string key_clause, area_clause, len_clause;
    const DB_LAYER_STORAGE_CONFIG& c = *config.rec;
    // The key takes a constraint clause and the two others an index clause, as the storage text is
    // attached to different kinds of statement.
    int rc = db_storage_clause_suffix(config.read(), c.f_index_fid, DB_CLAUSE_CONSTRAINT,
                                      &key_clause);
    if (rc == 0)
        rc = db_storage_clause_suffix(config.read(), c.f_index_area, DB_CLAUSE_INDEX,
                                      &area_clause);
    if (rc == 0)
        rc = db_storage_clause_suffix(config.read(), c.f_index_len, DB_CLAUSE_INDEX, &len_clause);
    if (rc != 0)
        return rc;
    const std::string n = std::to_string(layer_id);
    out->key = "ALTER TABLE " + table + " ADD CONSTRAINT f" + n + "_pk PRIMARY KEY (fid)" +
               key_clause;
    out->area = "CREATE INDEX f" + n + "_area_ix2 ON " + table + " (area)" + area_clause;
    out->len = "CREATE INDEX f" + n + "_len_ix3 ON " + table + " (len)" + len_clause;
    return 0;
}

/* The two statements of the spatial-index table's key and index. */
struct SpixKeys {
    std::string key, index;
};

// Counterpart of feature_keys for the spatial-index table: for layer 12 it builds s12_pk over
// kSpixKey and s12_ix2 over sp_fid, and leaves out untouched on failure.
int spix_keys(const std::string& table, int32_t layer_id, const Config& config, SpixKeys* out)
{
    std::string key_clause, index_clause;
    const DB_LAYER_STORAGE_CONFIG& c = *config.rec;
    int rc = db_storage_clause_suffix(config.read(), c.s_index_all, DB_CLAUSE_CONSTRAINT,
                                      &key_clause);
    if (rc == 0)
        rc = db_storage_clause_suffix(config.read(), c.s_index_sp_fid, DB_CLAUSE_INDEX,
                                      &index_clause);
    if (rc != 0)
        return rc;
    const std::string n = std::to_string(layer_id);
    out->key = "ALTER TABLE " + table + " ADD CONSTRAINT s" + n + "_pk PRIMARY KEY " + kSpixKey +
               key_clause;
    // sp_fid is the last column of the key, so a look-up by feature id alone can't use the key's
    // prefix; this index serves it.
    out->index = "CREATE INDEX s" + n + "_ix2 on " + table + " (sp_fid)" + index_clause;
    return 0;
}

/* Runs a creation step; on failure the error record is kept around the drop of the table. */
int step_or_drop(DB_CONTEXT* ctx, const std::string& sql, const char* failure_line,
                 int (*drop)(DB_CONTEXT*, int32_t), int32_t layer_id)
{
    // Only the failing statement is reported here; the table already exists at this point, which
    // is why a failure has to remove it again.
    const int rc = run(ctx, sql, 1, 3);
    if (rc == 0)
        return 0;
    // The drop runs a statement of its own and may overwrite the error record, so the whole record
    // is copied first and put back afterwards. The caller then sees why the creation step failed,
    // not how the drop went.
    const VX_ERROR saved = ctx->error;
    // failure_line is used as the format string and must hold exactly one integer conversion, for
    // the native error number.
    db_debug(failure_line, saved.ext_error);
    drop(ctx, layer_id);
    ctx->error = saved;
    return rc;
}

/* Runs a step of an enable function: on failure text is appended to the error record and the
 * transaction rolled back. */
int enable_step(DB_CONTEXT* ctx, const std::string& sql, const std::string& text)
{
    const int rc = run(ctx, sql, 1, 3);
    if (rc != 0) {
        // The text is added before the rollback, while the record still describes the failed
        // statement.
        db_ctx_append_error_text(ctx, text.c_str());
        db_rollback(ctx);
    }
    return rc;
}

// A constraint or table that is already missing counts as dropped, so repeating a drop gives 0.
// Other failures go back to the caller, which adds the error text and rolls back.
int drop_constraint(DB_CONTEXT* ctx, const std::string& table, const std::string& constraint)
{
    const int rc = run(ctx, "ALTER TABLE " + table + " DROP CONSTRAINT " + constraint, 1, 1);
    if (rc == 0 || rc == VX_INDEX_NOT_FOUND || rc == VX_TABLE_NOT_FOUND)
        return 0;
    return rc;
}

/* Drops first_index of table, or the key (drop_key) when that index is missing, then the
 * others. A failure other than "missing" rolls back and is returned. */
int disable_indexes(DB_CONTEXT* ctx, const std::string& table, const std::string& first_index,
                    int (*drop_key)(DB_CONTEXT*, int32_t), int32_t layer_id,
                    std::initializer_list<std::string> others)
{
    // The statements built in this file name the key f<id>_pk or s<id>_pk, while the callers pass
    // a _uk1 or _ix1 name here. For a table made by them the first drop therefore reports a
    // missing index and drop_key removes the primary key instead. A table that does have an index
    // of the passed name loses that one, and drop_key isn't called.
    int rc = DB_table_drop_index(ctx, table.c_str(), first_index.c_str());
    if (rc == VX_INDEX_NOT_FOUND)
        rc = drop_key(ctx, layer_id);
    for (const std::string& index : others) {
        // Tests the result of the drop before this one, so a real failure stops the loop while a
        // missing index lets it go on to the next.
        if (rc != 0 && rc != VX_INDEX_NOT_FOUND)
            break;
        rc = DB_table_drop_index(ctx, table.c_str(), index.c_str());
    }
    // Covers the last drop as well, whose result the loop doesn't test again. If just the last
    // index was missing, the function still ends with 0.
    if (rc != 0 && rc != VX_INDEX_NOT_FOUND) {
        db_rollback(ctx);
        return rc;
    }
    return 0;
}

/* The storage keyword of the cached layer. */
int layer_keyword_config(DB_CONTEXT* ctx, int32_t layer_id, Config* config)
{
    LAYER* layer = nullptr;
    const int rc = cached_layer(ctx, layer_id, &layer);
    // Uses read_config and not layer_keyword, so a low keyword score is not refused here: the
    // indexes of an existing layer are built with whatever configuration the read gave.
    return rc != 0 ? rc : read_config(ctx, layer->layer_config, config);
}

/* The feature-table statements of the cached layer's keyword. */
int layer_feature_keys(DB_CONTEXT* ctx, int32_t layer_id, const std::string& table,
                       FeatureKeys* out)
{
    Config config;
    const int rc = layer_keyword_config(ctx, layer_id, &config);
    return rc != 0 ? rc : feature_keys(table, layer_id, config, out);
}

/* Runs work on the layer's feature table and its keyword's statements, under the layer guard. */
template <class Work>
int with_feature_keys(DB_CONTEXT* ctx, int32_t layer_id, Work work)
{
    // The test comes before the guard because the body uses ctx at once to build the table name.
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        const std::string table = feature_table(ctx, layer_id);
        FeatureKeys keys;
        const int rc = layer_feature_keys(ctx, layer_id, table, &keys);
        // work runs only when the table name passed the identifier check and all three statements
        // were built; its result becomes the result of the call.
        return rc != 0 ? rc : work(table, keys);
    });
}

/* The area and length indexes of the feature table (its key is a step of its own). */
int enable_feature_indexes(DB_CONTEXT* ctx, const std::string& table, const FeatureKeys& keys)
{
    // The length index is tried only after the area index succeeded. On failure enable_step has
    // already added the error text and rolled back, so callers just return the code.
    int rc = enable_step(ctx, keys.area, table + "_area_ix2");
    if (rc == 0)
        rc = enable_step(ctx, keys.len, table + "_len_ix3");
    return rc;
}

}  // namespace

// Stores the first storage bit of kStorageKinds that is set in the layer's eflags; a layer with
// both the binary and the normalized bit is reported as binary. With none of the bits set the call
// still returns 0 and stores VX_INVALID_STORAGE_TYPE in *kind, so callers must look at both
// values.
int db_layer_get_storage_type(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id,
                              int32_t* kind)
{
    if (ctx == nullptr || kind == nullptr)
        return VX_INVALID_POINTER;
    LAYER* layer = nullptr;
    const int code = DB_layer_get_info(ctx, stream, layer_id, &layer);
    if (code != 0)
        return code;
    // A successful look-up may still give no layer, and eflags is read just below.
    if (layer == nullptr)
        return VX_LAYER_NOT_FOUND;
    *kind = VX_INVALID_STORAGE_TYPE;
    for (int32_t bit : kStorageKinds) {
        if ((layer->eflags & static_cast<uint32_t>(bit)) != 0) {
            *kind = bit;
            break;
        }
    }
    return 0;
}

// Builds every clause and statement first, then creates the table, its key and its two indexes in
// that order. If a step after the creation fails, step_or_drop removes the table, so the caller
// finds either a complete table or, provided the drop worked, none.
int S_create_feat_table(DB_CONTEXT* ctx, int32_t layer_id, const char* /*table*/,
                        int32_t /*features*/, int32_t /*points*/,
                        const DB_LAYER_STORAGE_CONFIG* config, uint32_t eflags, int32_t load_only)
{
    return layer_guard([&]() -> int {
        // The configuration is copied into a Config of its own because feature_keys and the clause
        // builder work on that type; the caller's record isn't changed.
        Config c;
        *c.rec = *config;
        const std::string feature = feature_table(ctx, layer_id);
        std::string storage;
        FeatureKeys keys;
        int rc = db_storage_clause_suffix(c.read(), config->f_storage, DB_CLAUSE_TABLE, &storage);
        if (rc == 0)
            rc = feature_keys(feature, layer_id, c, &keys);
        if (rc != 0)
            return rc;
        // kDbFeatureColumns leaves the column list open, and the text after "points BYTEA" closes
        // it. With kAnnotation set the list ends in ", anno_text VARCHAR(255) NULL)", otherwise in
        // ")"; the storage clause must come after that parenthesis.
        const std::string create =
            "CREATE TABLE " + feature + kDbFeatureColumns + "points BYTEA" +
            ((eflags & kAnnotation) != 0 ? ", anno_text VARCHAR(255) NULL)" : ")") + storage;
        rc = run(ctx, create, 1, 3);
        // Nothing is dropped here, because the statement that failed is the one that makes the
        // table.
        if (rc != 0) {
            db_debug("S_create_feat_table(F%d) Error(%d).\n", layer_id, ctx->error.ext_error);
            return rc;
        }
        // For a bulk load the table stays without key and indexes, so rows go in without index
        // upkeep. DB_layer_enable_feat_indices can add all three afterwards.
        if (load_only != 0)
            return 0;
        rc = step_or_drop(ctx, keys.key, "S_create_feat_table(UK1) Error(%d).\n",
                          S_drop_feat_table, layer_id);
        if (rc == 0)
            rc = step_or_drop(ctx, keys.area, "S_create_feat_table(IX2) Error(%d).\n",
                              S_drop_feat_table, layer_id);
        if (rc == 0)
            rc = step_or_drop(ctx, keys.len, "S_create_feat_table(IX3) Error(%d).\n",
                              S_drop_feat_table, layer_id);
        /* Text-in-row sizes need no statement: the DBMS moves long values out of the row by
         * itself. */
        return rc;
    });
}

// Follows the same pattern as S_create_feat_table with one key and one index. It removes only its
// own table on failure; the feature table made before it is the caller's to drop.
int S_create_spix_table(DB_CONTEXT* ctx, int32_t layer_id, const char* /*table*/,
                        const DB_LAYER_STORAGE_CONFIG* config, int32_t load_only)
{
    return layer_guard([&]() -> int {
        Config c;
        *c.rec = *config;
        const std::string spix = spix_table(ctx, layer_id);
        std::string storage;
        SpixKeys keys;
        int rc = db_storage_clause_suffix(c.read(), config->s_storage, DB_CLAUSE_TABLE, &storage);
        if (rc == 0)
            rc = spix_keys(spix, layer_id, c, &keys);
        if (rc != 0)
            return rc;
        rc = run(ctx, "CREATE TABLE " + spix + kDbSpixColumns + storage, 1, 3);
        if (rc != 0) {
            db_debug("S_create_spix_table(s%d_) Error(%d).\n", layer_id, ctx->error.ext_error);
            return rc;
        }
        // DB_layer_enable_spix_indices can add the key and index after the load.
        if (load_only != 0)
            return 0;
        rc = step_or_drop(ctx, keys.key, "S_create_spix_table(IX1) Error(%d).\n",
                          S_drop_spix_table, layer_id);
        if (rc == 0)
            rc = step_or_drop(ctx, keys.index, "S_create_spix_table(IX2) Error(%d).\n",
                              S_drop_spix_table, layer_id);
        return rc;
    });
}

// Does nothing and reports success. DB_layer_create_tables and S_create_layer_views return its
// result as their last step, so a non-zero code from here would become theirs, with the tables or
// views already in place.
int S_create_procedures(DB_CONTEXT* /*ctx*/, int32_t /*layer_id*/, const char* /*table*/)
{
    return 0;
}

int S_drop_procedures(DB_CONTEXT* /*ctx*/, int32_t /*layer_id*/)
{
    return 0;
}

int db_layer_drop_tables_hook(DB_CONTEXT* /*ctx*/, int32_t /*layer_id*/)
{
    return 0;
}

// The name is checked outside any guard of its own, so a bad name leaves as a DbBadName exception.
// The callers in this file run it inside layer_guard.
int S_drop_feat_table(DB_CONTEXT* ctx, int32_t layer_id)
{
    return DB_table_drop(ctx, feature_table(ctx, layer_id).c_str());
}

int S_drop_spix_table(DB_CONTEXT* ctx, int32_t layer_id)
{
    return DB_table_drop(ctx, spix_table(ctx, layer_id).c_str());
}

// A missing key or table gives 0, as drop_constraint decides. Other failures add the text
// "<table>_pk" to the error record and roll back, so disable_indexes may use this directly as its
// drop_key.
int S_drop_primary_constraint(DB_CONTEXT* ctx, int32_t layer_id)
{
    return layer_guard([&]() -> int {
        const std::string table = feature_table(ctx, layer_id);
        const int rc =
            drop_constraint(ctx, table, std::string("f").append(std::to_string(layer_id)) + "_pk");
        if (rc != 0) {
            db_debug("S_drop_primary_constraint()  Error (%d)\n", rc);
            db_ctx_append_error_text(ctx, (table + "_pk").c_str());
            db_rollback(ctx);
        }
        return rc;
    });
}

int S_drop_spix_primary_constraint(DB_CONTEXT* ctx, int32_t layer_id)
{
    return layer_guard([&]() -> int {
        const std::string table = spix_table(ctx, layer_id);
        const int rc =
            drop_constraint(ctx, table, std::string("s").append(std::to_string(layer_id)) + "_pk");
        if (rc != 0) {
            db_debug("S_drop_primary_constraint()  Error (%d)\n", rc);
            db_ctx_append_error_text(ctx, (table + "_pk").c_str());
            db_rollback(ctx);
        }
        return rc;
    });
}

// Drops a<id>_fk1 from the layer's business table. It needs the layer's entry to find that table,
// so it must run before the entry is removed from the cache. A missing key or table is returned as
// its code, but without error text or rollback.
int S_drop_foreign_constraint(DB_CONTEXT* ctx, int32_t layer_id)
{
    return layer_guard([&]() -> int {
        LAYER* layer = nullptr;
        int rc = cached_layer(ctx, layer_id, &layer);
        if (rc != 0)
            return rc;
        const std::string key = std::string("a").append(std::to_string(layer_id)) + "_fk1";
        rc = run(ctx, "ALTER TABLE " + business_table(ctx, *layer) + " DROP CONSTRAINT " + key, 1,
                 1);
        if (rc != 0 && rc != VX_INDEX_NOT_FOUND && rc != VX_TABLE_NOT_FOUND) {
            db_debug("S_drop_foreign_constraint()  Error (%d)\n", rc);
            db_ctx_append_error_text(ctx, key.c_str());
            db_rollback(ctx);
        }
        return rc;
    });
}

int db_layer_add_feature_key(DB_CONTEXT* ctx, int32_t layer_id)
{
    return with_feature_keys(ctx, layer_id, [&](const std::string& table, const FeatureKeys& keys) {
        const int rc = run(ctx, keys.key, 1, 3);
        // A table that already has a primary key is accepted as done, so this step can be
        // repeated; ctx->error still holds the native number then. DB_layer_enable_feat_indices
        // doesn't make this exception and fails on an existing key.
        if (rc == 0 || ctx->error.ext_error == kHasPrimaryKey)
            return 0;
        db_ctx_append_error_text(ctx, (table + "_pk").c_str());
        db_rollback(ctx);
        return rc;
    });
}

int db_layer_add_feature_indexes(DB_CONTEXT* ctx, int32_t layer_id)
{
    return with_feature_keys(ctx, layer_id, [&](const std::string& table, const FeatureKeys& keys) {
        return enable_feature_indexes(ctx, table, keys);
    });
}

// Checks the keyword, storage type and table name before it creates anything, then makes the
// feature table, the spatial-index table and their grants. Each later failure drops what the
// earlier steps made, so a failed call is meant to leave neither table behind.
int DB_layer_create_tables(DB_CONTEXT* ctx, int32_t layer_id, const char* table, uint32_t eflags,
                           int32_t features, int32_t points, const char* keyword)
{
    if (ctx == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        Config config;
        int rc = read_config(ctx, keyword, &config);
        if (rc != 0)
            return rc;
        // A named keyword has to be matched well enough; a null or empty one goes on with the
        // unread configuration. It is the rule of layer_keyword, applied to a keyword passed as
        // text.
        if (keyword != nullptr && keyword[0] != '\0' && config.rec->score < kKeywordScore) {
            db_debug("DB_create_layer_tables() Invalid Layer Configuration keyword '%s'.\n",
                     keyword);
            return VX_INVALID_LAYER_KEYWORD;
        }
        const int32_t load_only = (eflags & kLoadOnly) != 0 ? 1 : 0;
        if ((eflags & DB_STORAGE_NORMALIZED) != 0)
            return VX_INVALID_STORAGE_TYPE;
        char user[DB_NAME_BUFFER] = "", database[32], owner[32], name[160];
        rc = DB_instance_get_current_user(ctx, user);
        // The current user stands in as owner when table is given without one; owner and name are
        // needed below to copy the grants.
        if (rc == 0)
            rc = db_table_parse_name_with_default(ctx, table, user, database, owner, name);
        if (rc != 0)
            return rc;
        rc = S_create_feat_table(ctx, layer_id, table, features, points, config.rec.get(), eflags,
                                 load_only);
        if (rc != 0)
            return rc;
        rc = S_create_spix_table(ctx, layer_id, table, config.rec.get(), load_only);
        if (rc != 0) {
            // S_create_spix_table has already removed its own table if one was made, so only the
            // feature table is left to drop. zyl_error is kept around that drop so that it still
            // matches the returned code.
            const int saved = ctx->error.zyl_error;
            if (S_drop_feat_table(ctx, layer_id) != 0)
                db_debug("S_create_spix_table failed.  S_drop_feat_table() failed.\n");
            ctx->error.zyl_error = saved;
            return rc;
        }
        // The strings need names of their own because targets keeps raw pointers into them until
        // the grants are copied.
        const std::string feature = feature_table(ctx, layer_id);
        const std::string spix = spix_table(ctx, layer_id);
        const char* targets[] = {feature.c_str(), spix.c_str()};
        rc = db_table_copy_grants(ctx, owner, name, 2, targets, 1, 0);
        if (rc != 0) {
            db_debug("DB_layer_create_tables, Error (%d), unable to duplicate %s's grants\n", rc,
                     table);
            S_drop_spix_table(ctx, layer_id);
            S_drop_feat_table(ctx, layer_id);
            return rc;
        }
        return S_create_procedures(ctx, layer_id, table);
    });
}

int DB_layer_drop_tables(DB_CONTEXT* ctx, int32_t layer_id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        int32_t kind = 0;
        int rc = db_layer_get_storage_type(ctx, nullptr, layer_id, &kind);
        if (rc != 0)
            return rc;
        // A layer without any storage bit is let through along with binary ones, so it can still
        // be dropped; the other storage kinds are refused before anything is touched.
        if (kind != DB_STORAGE_BINARY && kind != VX_INVALID_STORAGE_TYPE)
            return VX_INVALID_STORAGE_TYPE;
        db_layer_drop_tables_hook(ctx, layer_id);
        // The foreign key goes first, since a key that is still referenced can't be dropped. The
        // results of the drops are not looked at, so a missing constraint or table doesn't stop
        // the later steps.
        S_drop_foreign_constraint(ctx, layer_id);
        S_drop_primary_constraint(ctx, layer_id);
        S_drop_feat_table(ctx, layer_id);
        S_drop_spix_table(ctx, layer_id);
        S_drop_procedures(ctx, layer_id);
        // The cache entry goes last because S_drop_foreign_constraint looks the layer up to find
        // its business table. The result of this removal is the result of the whole call.
        return db_layer_cache_remove(ctx, layer_id);
    });
}

int DB_layer_disable_feat_indices(DB_CONTEXT* ctx, int32_t layer_id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        const std::string n = std::to_string(layer_id);
        return disable_indexes(ctx, feature_table(ctx, layer_id), "f" + n + "_uk1",
                               S_drop_primary_constraint, layer_id,
                               {"f" + n + "_area_ix2", "f" + n + "_len_ix3"});
    });
}

int DB_layer_disable_spix_indices(DB_CONTEXT* ctx, int32_t layer_id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        const std::string n = std::to_string(layer_id);
        return disable_indexes(ctx, spix_table(ctx, layer_id),
                               "s" + n + "_ix1", S_drop_spix_primary_constraint, layer_id,
                               {"s" + n + "_ix2"});
    });
}

int DB_layer_enable_feat_indices(DB_CONTEXT* ctx, int32_t layer_id)
{
    return with_feature_keys(ctx, layer_id, [&](const std::string& table, const FeatureKeys& keys) {
        // The key comes first and the indexes follow only if it was added. This expects a table
        // without a primary key, such as one created with kLoadOnly or one whose key was dropped
        // by the disable call.
        const int rc = enable_step(ctx, keys.key, table + "_uk1");
        return rc != 0 ? rc : enable_feature_indexes(ctx, table, keys);
    });
}

int DB_layer_enable_spix_indices(DB_CONTEXT* ctx, int32_t layer_id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        Config config;
        int rc = layer_keyword_config(ctx, layer_id, &config);
        if (rc != 0)
            return rc;
        const std::string table = spix_table(ctx, layer_id);
        SpixKeys keys;
        rc = spix_keys(table, layer_id, config, &keys);
        if (rc != 0)
            return rc;
        // Stops at the first step that fails. Whatever code that step gave, the caller gets
        // VX_DBMS_ERROR, with the details in the error record; failures before this point keep
        // their own codes.
        if (enable_step(ctx, keys.key, table + "_IX1") != 0 ||
            enable_step(ctx, keys.index, table + "_IX2") != 0)
            return VX_DBMS_ERROR;
        return 0;
    });
}

int DB_layer_enable_attr_indices(DB_CONTEXT* ctx, const LAYER* layer)
{
    // Without a row-id column the index holds the spatial column alone.
    return db_layer_enable_shape_index(ctx, layer, nullptr);
}

// Creates index a<id>_ix1 on the business table's spatial column. For layer 7 with a row-id column
// the statement reads "CREATE INDEX a7_ix1 on <table> (<column>) INCLUDE (<rowid>)" followed by
// the storage clause. The layer's keyword must reach kKeywordScore here, or nothing is created.
int db_layer_enable_shape_index(DB_CONTEXT* ctx, const LAYER* layer, const char* rowid_column)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        const std::string business = business_table(ctx, *layer);
        Config config;
        int rc = layer_keyword(ctx, *layer, &config);
        std::string clause;
        if (rc == 0)
            rc = db_storage_clause_suffix(config.read(), config.rec->b_index_shape,
                                          DB_CLAUSE_INDEX, &clause);
        if (rc != 0)
            return rc;
        const std::string index = std::string("a").append(std::to_string(layer->layer_id)) + "_ix1";
        /* the row id beside the key lets a search join the business rows from the index alone,
         * without a visit to each row's page */
        const bool include = rowid_column != nullptr && rowid_column[0] != '\0' &&
                             VXS_lever_off("rowid_include") == 0;
        rc = run(ctx,
                 "CREATE INDEX " + index + " on " + business + " (" + column(ctx, *layer) + ")" +
                     (include ? " INCLUDE (" + checked(ctx, rowid_column) + ")" : "") + clause,
                 1, 3);
        // The included column only speeds up searches, so the index is tried once more without it.
        // If it was the spatial column that is missing, the second attempt fails too and its code
        // is returned.
        if (rc == VX_COLUMN_NOT_FOUND && include) /* a row-id column the table lacks */
            rc = run(ctx,
                     "CREATE INDEX " + index + " on " + business + " (" + column(ctx, *layer) +
                         ")" + clause,
                     1, 3);
        if (rc != 0)
            db_ctx_append_error_text(ctx, index.c_str());
        return rc;
    });
}

int DB_layer_disable_attr_indices(DB_CONTEXT* ctx, int32_t layer_id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        LAYER* layer = nullptr;
        int rc = cached_layer(ctx, layer_id, &layer);
        if (rc != 0)
            return rc;
        // Must stay the name that db_layer_enable_shape_index gives, or the index would be taken
        // for missing and the call would return 0 with the index still there.
        const std::string index = std::string("a").append(std::to_string(layer_id)) + "_ix1";
        rc = DB_table_drop_index(ctx, business_table(ctx, *layer).c_str(), index.c_str());
        return rc == VX_INDEX_NOT_FOUND ? 0 : rc;
    });
}

int DB_layer_enable_adds_indices(DB_CONTEXT* ctx, const LAYER* layer, int32_t registration_id)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        const std::string adds = adds_table(ctx, registration_id, *layer);
        Config config;
        int rc = layer_keyword(ctx, *layer, &config);
        if (rc != 0)
            return rc;
        /* Without a keyword the copy is clustered; clustering is kept as data only. */
        std::string clause;
        rc = db_storage_clause_suffix(config.read(), config.rec->a_index_shape, DB_CLAUSE_INDEX,
                                      &clause);
        if (rc != 0)
            return rc;
        char index[DB_NAME_TEXT_SIZE];
        // The name of the copy's index is derived from the business table's index name, such as
        // a7_ix1 for layer 7. DB_layer_disable_adds_indices derives it in the same way, so both
        // must change together.
        db_adds_index_name(
            (std::string("a").append(std::to_string(layer->layer_id)) + "_ix1").c_str(), index);
        rc = run(ctx,
                 std::string("CREATE INDEX ") + index + " ON " + adds + " (" +
                     column(ctx, *layer) + ")" + clause,
                 1, 3);
        if (rc != 0)
            db_ctx_append_error_text(ctx, index);
        return rc;
    });
}

int DB_layer_disable_adds_indices(DB_CONTEXT* ctx, int32_t layer_id, int32_t registration_id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        LAYER* layer = nullptr;
        int rc = cached_layer(ctx, layer_id, &layer);
        if (rc != 0)
            return rc;
        char index[DB_NAME_TEXT_SIZE];
        db_adds_index_name((std::string("a").append(std::to_string(layer_id)) + "_ix1").c_str(),
                           index);
        rc = DB_table_drop_index(ctx, adds_table(ctx, registration_id, *layer).c_str(), index);
        // An index that is already gone counts as disabled, so the call can be repeated.
        return rc == VX_INDEX_NOT_FOUND ? 0 : rc;
    });
}

int DB_layer_add_anno_column(DB_CONTEXT* ctx, int32_t layer_id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        LAYER* layer = nullptr;
        // A layer of another database is refused because the table name is built without a
        // database and would be looked for in the current one. When the look-up finds no layer,
        // this test is skipped and the ALTER decides.
        if (DB_layer_get_info(ctx, nullptr, layer_id, &layer) == 0 && layer != nullptr &&
            !db_layer_in_current_database(ctx, layer))
            return VX_INVALID_DATABASE;
        const std::string table = feature_table(ctx, layer_id);
        const int rc = run(ctx, "ALTER TABLE " + table + " ADD anno_text VARCHAR(255) NULL", 1, 2);
        // A column that is already there is the wanted state, which makes the call repeatable.
        // Both codes are compared because VX_DBMS_ERROR alone also stands for other failures.
        if (rc == VX_DBMS_ERROR && ctx->error.ext_error == DB_NATIVE_COLUMN_EXISTS)
            return 0;
        return rc;
    });
}

// Accepts any argument list, reads none of it and always returns the same refusal.
int DB_layer_delete_anno_column(...)
{
    return VX_CANNOT_REMOVE_ANNO_CAD;
}

bool db_layer_in_current_database(DB_CONTEXT* ctx, const LAYER* layer)
{
    char current[DB_NAME_BUFFER] = "";
    // If the current database can't be read the answer is false, so a caller that guards a change
    // with this test refuses it.
    if (DB_database_get_current(ctx, current) != 0)
        return false;
    // A layer without a database name counts as belonging to the current one.
    return layer->database_name[0] == '\0' ||
           db_name_compare(ctx, layer->database_name, current) == 0;
}

int DB_layer_get_max_fid(DB_CONTEXT* ctx, int32_t layer_id, int32_t* max)
{
    if (ctx == nullptr || max == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        int32_t kind = 0;
        const int code = db_layer_get_storage_type(ctx, nullptr, layer_id, &kind);
        if (code != 0)
            return code;
        // Only binary layers are accepted; a layer without any storage bit is refused here,
        // although DB_layer_drop_tables lets it through.
        if (kind != DB_STORAGE_BINARY)
            return VX_INVALID_STORAGE_TYPE;
        *max = 0;
        const std::string table = feature_table(ctx, layer_id);
        // MAX over an empty table gives NULL and not a number, so *max is set to 0 before the
        // query runs.
        return db_select_int(ctx, ("SELECT MAX(fid) FROM " + table).c_str(), max);
    });
}

// Gives the new layer views under the names its own tables would have, so code that builds names
// from the layer id reads the base layer's rows through them. Each failure drops the views made so
// far, and the grants of view are copied onto both at the end.
int S_create_layer_views(DB_CONTEXT* ctx, int32_t layer_id, const char* view,
                         int32_t base_layer_id)
{
    return layer_guard([&]() -> int {
        const std::string f = feature_table(ctx, layer_id);
        const std::string s = spix_table(ctx, layer_id);
        // The star is expanded when the view is created: a column added to the base layer's table
        // later, such as anno_text, doesn't show up in an existing view.
        int rc = run(ctx, "CREATE VIEW " + f + " AS SELECT * FROM " +
                              feature_table(ctx, base_layer_id), 0, 3);
        if (rc != 0) {
            db_debug("S_create_layer_view(%s) Error(%d).\n", f.c_str(), ctx->error.ext_error);
            return rc;
        }
        rc = run(ctx, "CREATE VIEW " + s + " AS SELECT * FROM " + spix_table(ctx, base_layer_id),
                 0, 3);
        if (rc != 0) {
            db_debug("S_create_layer_view(%s) Error(%d).\n", s.c_str(), ctx->error.ext_error);
            // The feature view is already there and would be of no use without its partner, so it
            // is dropped before the error is returned.
            DB_view_drop(ctx, f.c_str());
            return rc;
        }
        char user[DB_NAME_BUFFER] = "", database[32], owner[32], name[160];
        rc = DB_instance_get_current_user(ctx, user);
        if (rc == 0)
            rc = db_table_parse_name_with_default(ctx, view, user, database, owner, name);
        // The pointers stay valid because f and s live until the end of the body.
        const char* targets[] = {f.c_str(), s.c_str()};
        if (rc == 0)
            rc = db_table_copy_grants(ctx, owner, name, 2, targets, 1, 0);
        if (rc != 0) {
            db_debug("S_create_layer_views, Error (%d), unable to duplicate %s's grants\n", rc,
                     view);
            // Also reached when the user look-up or the name parse failed, as both views exist by
            // then.
            DB_view_drop(ctx, s.c_str());
            DB_view_drop(ctx, f.c_str());
            return rc;
        }
        return S_create_procedures(ctx, layer_id, view);
    });
}

int DB_layer_create_views(DB_CONTEXT* ctx, int32_t layer_id, const char* view, uint32_t /*eflags*/,
                          int32_t base_layer_id)
{
    if (ctx == nullptr || view == nullptr)
        return VX_INVALID_POINTER;
    // Clears what an earlier call left in the record, so that an error found afterwards belongs to
    // this call.
    db_ctx_clear_error(ctx);
    return S_create_layer_views(ctx, layer_id, view, base_layer_id);
}

// Works on the two names S_create_layer_views made from the same id. A view that is already
// missing is not counted as a failure.
int DB_layer_drop_views(DB_CONTEXT* ctx, int32_t layer_id, const char* /*table*/, uint32_t eflags)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        if ((eflags & DB_STORAGE_BINARY) == 0 && (eflags & ~0xC3u) == 0)
            return VX_INVALID_STORAGE_TYPE;
        int result = 0;
        for (const std::string& v : {feature_table(ctx, layer_id), spix_table(ctx, layer_id)}) {
            const int rc = DB_view_drop(ctx, v.c_str());
            if (rc != VX_VIEW_NOT_FOUND)
                result = rc;
        }
        S_drop_procedures(ctx, layer_id);
        return result == 0 ? db_layer_cache_remove(ctx, layer_id) : result;
    });
}
