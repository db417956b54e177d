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
#include <functional>
#include <string>
#include <vector>

#include "db/common/dbregtable_io.h"
#include "db/common/dbrowlock_check.h"
#include "db/common/dbrowlock_rows.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbcolumn.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dblayer_config.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dbmvtable_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbraster_io.h"
#include "db/sqlserver/dbrastercolumn_io.h"
#include "db/sqlserver/dbregistry_io.h"
#include "db/sqlserver/dbrowlock_io.h"
#include "db/sqlserver/dbtable_io.h"
#include "db/sqlserver/dbtable_priv.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/sqlserver/shared.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"

namespace {

// Maintains registered tables together with the tables that hang off them: row-id columns, locator
// links, privileges, columns and indexes. What a call touches follows from the registration's
// object_flags: a layer, raster, multiversioned or row-locked table brings in further tables,
// whose names are derived from the registration. Names are checked first, then the business table
// is changed, then its versioning tables, so a failure on the business table leaves the others
// alone. Where a failure is followed by clean-up, the context's error record is saved and put
// back, so the caller sees the first error.
constexpr int32_t kRowidColumn = 0x1;
constexpr int32_t kSystemRowids = 0x2;
constexpr int32_t kLayer = 0x4;
constexpr int32_t kMultiversioned = 0x8;
constexpr int32_t kRaster = 0x40;
constexpr uint32_t kLoadOnlyLayer = 0x100000; /* layer entity flag: load-only I/O mode */
// SQL Server's error number for a violated unique or primary key constraint.
constexpr int kDuplicateKey = 2627;
// SQL Server's error number for a CREATE UNIQUE INDEX that meets duplicate values; duplicate_key
// accepts both numbers.
constexpr int kDuplicateIndexKey = 1505;
constexpr int32_t kLocatorLink = 1;
const char* const kLocatorClass = "ZYL internal";
const char* const kLocatorProperty = "Locator ID";
/* A link names a locator only with a positive id (as the look-up of the links reads them). */
const char* const kPositiveLink =
    "CASE WHEN prop_value ~ '^[0-9]{1,9}$' THEN CAST(prop_value AS integer) ELSE 0 END > 0";

// Gives the name without a database part, so it refers to the connection's own database. The
// result goes into SQL text as it is, so the registration's names must have been checked before.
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
    // The look-up takes an array of writable strings, so the name is copied out of the const
    // registration.
    char column[32];
    std::snprintf(column, sizeof column, "%s", reg->rowid_column);
    char* columns[] = {column};
    VX_COLUMN_DEF* defs = nullptr;
    LAYER** layers = nullptr;
    const int code = DB_table_get_column_defs(ctx, nullptr, table, nullptr, 1, columns, &defs,
                                              &layers);
    // *def is written only on success with a result; callers start from a zeroed one and read it
    // after a 0.
    if (code == 0 && defs != nullptr)
        *def = defs[0];
    // Both arrays are freed whatever the outcome. They start as null, and free accepts null, so a
    // look-up that allocated nothing needs no special case.
    std::free(defs);
    std::free(layers);
    return code;
}

/* -53 when the column may not carry row ids: an identity column, the layer's spatial column
 * or the raster column. */
int check_rowid_candidate(DB_CONTEXT* ctx, const REGISTRATION* reg, const std::string& table)
{
    int32_t identity = 0;
    // Asks the PostgreSQL catalog whether the column generates its own values. The name is lowered
    // because PostgreSQL folds unquoted names to lower case; without that a column given as
    // OBJECTID would not be found and would pass.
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
        // The look-up is made with the candidate as spatial column, so finding a layer is the bad
        // outcome: the column holds shapes. VX_LAYER_NOT_FOUND is the wanted answer, and any other
        // failure is passed on.
        code = DB_layer_get_info_by_table_name(ctx, nullptr, reg->table_name, reg->rowid_column,
                                               reg->owner, &layer);
        if (code == 0)
            return VX_INVALID_COLUMN_TYPE;
        if (code != VX_LAYER_NOT_FOUND)
            return code;
    }
    if ((reg->object_flags & kRaster) != 0) {
        VX_RASCOLINFO raster{};
        // The same reversed test for rasters: a hit means the candidate is the raster column
        // itself.
        code = DB_rastercolumn_get_info_by_name(ctx, nullptr, reg->table_name,
                                                reg->rowid_column, reg->owner, &raster);
        if (code == 0)
            return VX_INVALID_COLUMN_TYPE;
        if (code != VX_RASTER_COLUMN_NOT_FOUND)
            return code;
    }
    return 0;
}

// PostgreSQL refuses this while any row holds NULL. DB_registered_table_add_rowid_column uses it
// twice: as a probe for NULLs before numbering and as the final step after it.
int set_not_null(DB_CONTEXT* ctx, const std::string& table, const char* column)
{
    return db_execute_immediate(
        ctx, ("ALTER TABLE " + table + " ALTER COLUMN " + column + " SET NOT NULL").c_str(), 1,
        1);
}

// Tells duplicate values, which renumbering cures, from other database errors, which end the
// operation. It reads the context's error record, so it must be called before another statement
// can change that record.
bool duplicate_key(DB_CONTEXT* ctx, int code)
{
    return code == VX_DBMS_ERROR &&
           (ctx->error.ext_error == kDuplicateKey || ctx->error.ext_error == kDuplicateIndexKey);
}

/* Appends the bare name of qualified when the table exists; -37 is no table, other failures
 * end the look-up. */
int add_if_exists(DB_CONTEXT* ctx, const char* qualified, DbWordList* names)
{
    if (DB_check_identifier(ctx, qualified) != 0)
        return VX_INVALID_IDENTIFIER;
    int32_t exists = 0;
    // The inner LIMIT 0 means no row is read and the count is 0 for an existing table too. Only
    // the return code tells whether the table is there.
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
    // The qualified name is split so that the list receives the table part only.
    code = DB_table_parse_name(ctx, qualified, database, owner, table);
    if (code != 0)
        return code;
    // The length includes the terminating zero: "a12" is added with length 4.
    names->add(table, std::strlen(table) + 1);
    return 0;
}

// Collects the dependent tables that exist, in a fixed order: a layer's feature and spatial index
// tables, the id generator, the versioning tables, the raster tables. Flags 0xC, a multiversioned
// layer, lead to the first three plus adds and deletes. A later group is tried only while code is
// 0.
int dependent_tables(DB_CONTEXT* ctx, const REGISTRATION* reg, const char* qualified,
                     DbWordList* names)
{
    const int32_t flags = reg->object_flags;
    const int32_t id = reg->registration_id;
    char name[DB_NAME_TEXT_SIZE];
    int code = 0;
    if ((flags & kLayer) != 0) {
        LAYER* layer = nullptr;
        // A layer that cannot be found is no failure here: its two tables are left out and the
        // remaining groups are still tried.
        if (DB_layer_get_info_by_table_name(ctx, nullptr, qualified, nullptr, reg->owner,
                                            &layer) == 0 &&
            layer != nullptr) {
            db_layer_feature_table_name(layer, name, 1);
            code = add_if_exists(ctx, name, names);
            if (code == 0) {
                db_spatial_index_table_name(ctx, nullptr, layer->layer_id, name);
                code = add_if_exists(ctx, name, names);
            }
        }
    }
    // The id generator is shared by three kinds of table, so one of the three flags is enough and
    // it is added once even if several are set.
    if (code == 0 && (flags & (kLayer | kSystemRowids | kRaster)) != 0) {
        db_id_generator_table_name(id, reg->database_name, reg->owner, name);
        code = add_if_exists(ctx, name, names);
    }
    if (code == 0 && (flags & kMultiversioned) != 0) {
        db_adds_table_name(ctx, id, reg->database_name, reg->owner, name);
        code = add_if_exists(ctx, name, names);
        if (code == 0) {
            db_deletes_table_name(ctx, id, reg->database_name, reg->owner, name);
            code = add_if_exists(ctx, name, names);
        }
        // The presence of the variable counts, not its value; set to an empty text it still
        // switches the equivalence table on.
        if (code == 0 && std::getenv("ZYLEQUIVS") != nullptr) {
            db_equivalence_table_name(ctx, id, reg->database_name, reg->owner, name);
            code = add_if_exists(ctx, name, names);
        }
    }
    if (code == 0 && (flags & kRaster) != 0) {
        VX_RASCOLINFO raster{};
        if (DB_rastercolumn_get_info_by_name(ctx, nullptr, reg->table_name, nullptr, reg->owner,
                                             &raster) == 0) {
            // The four name builders have the same signature and differ only in the table they
            // name, so they run through one loop. The break leaves the loop, and code carries the
            // failure to the return.
            for (auto* build : {db_raster_table_name, db_rasterband_table_name,
                                db_raster_aux_table_name, db_raster_block_table_name}) {
                build(ctx, nullptr, raster.rastercolumn_id, name);
                code = add_if_exists(ctx, name, names);
                if (code != 0)
                    break;
            }
        }
    }
    return code;
}

// Table name, then owner: the order of the two question marks in link_condition and of the two
// bindings below.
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

// Begins with WHERE and holds both parameter markers, so callers may append further AND terms but
// no markers of their own before it. Names are compared in upper case on both sides, since the
// link rows may spell them differently from the registration.
std::string link_condition()
{
    return std::string(" WHERE upper(object_name) = upper(?) AND upper(object_owner) = upper(?)"
                       " AND object_type = ") +
           std::to_string(kLocatorLink) + " AND class_name = '" + kLocatorClass +
           "' AND property = '" + kLocatorProperty + "'";
}

/* The layer of a layer registration: 0 with *layer, or the look-up's failure. */
int registered_layer(DB_CONTEXT* ctx, const REGISTRATION* reg, LAYER** layer)
{
    return DB_layer_get_info_by_table_name(ctx, nullptr, reg->table_name, nullptr, reg->owner,
                                           layer);
}

}  // namespace

// Creates the unique index over the row-id column, with the storage text of the registration's
// configuration keyword. It checks the index name only; the names in *reg must have been checked
// by the caller.
int db_create_rowid_unique_index(DB_CONTEXT* ctx, const REGISTRATION* reg, const char* index)
{
    if (ctx == nullptr || reg == nullptr || index == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        if (DB_check_identifier(ctx, index) != 0)
            return VX_INVALID_IDENTIFIER;
        std::string sql = std::string("CREATE UNIQUE INDEX ") + index + " ON " +
                          owner_table(reg) + " (" + reg->rowid_column + ")";
        // Without a keyword the index gets the database's defaults. With one, the keyword has to
        // be readable and reach a score of 100, otherwise no index is made.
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
        // An index of that name that exists already counts as success, so the step can be
        // repeated.
        return code == VX_INDEX_EXISTS ? 0 : code;
    });
}

// Gives every row of the table a new number, rows with a good value included. Success is not
// committed here; the caller ends the transaction.
int db_fill_rowid_column(DB_CONTEXT* ctx, const char* table, const char* column, int32_t start,
                         int32_t* out)
{
    if (ctx == nullptr || table == nullptr || column == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        if (DB_check_identifier(ctx, table) != 0 || DB_check_identifier(ctx, column) != 0)
            return VX_INVALID_IDENTIFIER;
        // The exclusive lock keeps others from reading or writing until the transaction ends. The
        // update below matches rows by their physical address, which changes when a row is
        // updated, so nobody may write in between.
        int code = db_execute_immediate(
            ctx, (std::string("LOCK TABLE ") + table + " IN ACCESS EXCLUSIVE MODE").c_str(), 1,
            2);
        if (code == 0) {
            // The rows are numbered in a subquery and joined back by ctid, as the table has no
            // other key yet. With start 5 the first row gets 1 + 5 - 1 = 5, the next 6. OVER ()
            // names no order, so which row gets which number is left to the database.
            const std::string sql =
                std::string("UPDATE ") + table + " t SET " + column +
                " = s.n FROM (SELECT ctid AS row_ref, CAST(row_number() OVER () + " +
                std::to_string(start) + " - 1 AS integer) AS n FROM " + table +
                ") s WHERE t.ctid = s.row_ref";
            code = db_execute_immediate(ctx, sql.c_str(), 1, 1);
        }
        // The rollback gives up the table lock and everything else in the open transaction, which
        // is why renumber_rows commits its own earlier work first.
        if (code != 0)
            db_rollback(ctx);
        *out = 0;
        return code;
    });
}

namespace {

/* Numbers the rows from minimum_id. A layer's business-table triggers (kept only outside
 * load-only mode) are dropped for the numbering and created again afterwards, also when the
 * numbering fails, so that the table never stays without them; the first failure is returned. */
int renumber_rows(DB_CONTEXT* ctx, const REGISTRATION* reg, const std::string& table,
                  int32_t* numbered)
{
    // Stays 0 unless triggers were dropped, so it also serves as the mark that they have to be
    // made again.
    int32_t layer_id = 0;
    if ((reg->object_flags & kLayer) != 0) {
        LAYER* layer = nullptr;
        int code = registered_layer(ctx, reg, &layer);
        if (code != 0)
            return code;
        // A load-only layer has no such triggers, so there is nothing to drop and nothing to
        // create later.
        if ((layer->eflags & kLoadOnlyLayer) == 0) {
            code = DB_layer_drop_user_trigger(ctx, layer->layer_id);
            if (code != 0)
                return code;
            layer_id = layer->layer_id;
        }
    }
    // Makes the work so far permanent, such as a column just added and the dropped triggers.
    // Otherwise the rollback of a failed numbering would take it back. If the commit itself fails,
    // the numbering is skipped but the triggers are still made again.
    int code = db_commit(ctx);
    // Numbering starts at the registration's minimum id, or at 1 when that is 0 or negative,
    // because row ids have to be positive.
    if (code == 0)
        code = db_fill_rowid_column(ctx, table.c_str(), reg->rowid_column,
                                    reg->minimum_id > 0 ? reg->minimum_id : 1, numbered);
    if (layer_id == 0)
        return code;
    // Creating the triggers runs further statements that may overwrite the error record, so the
    // numbering's error is kept aside.
    const VX_ERROR saved = ctx->error;
    LAYER* layer = nullptr;
    // The layer is looked up afresh instead of keeping the pointer from before the commit and the
    // numbering. If the table now belongs to another layer id, no trigger is created and
    // VX_LAYER_NOT_FOUND is reported.
    int recreated = registered_layer(ctx, reg, &layer);
    if (recreated == 0)
        recreated = layer->layer_id == layer_id ? DB_layer_create_user_trigger(ctx, layer)
                                                : VX_LAYER_NOT_FOUND;
    if (code == 0)
        return recreated;
    ctx->error = saved; /* the numbering's failure is the one reported */
    return code;
}

}  // namespace

// Makes the registered column a valid row-id column: integer, not null, positive and unique. A
// missing column is added; an existing one is kept as it is if it meets the rules, and otherwise
// the whole table is numbered again. The steps depend on their order: old index away, column
// examined, rows numbered, NOT NULL set, index created. *numbered is written only when the rows
// are numbered.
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
        // An index left from an earlier run goes first, so that the creation below really tests
        // the present values instead of stopping at an index that exists. Not finding one is
        // normal.
        code = DB_table_drop_index(ctx, table.c_str(), index);
        if (code != 0 && code != VX_INDEX_NOT_FOUND)
            return code;

        // Three decisions that the examination takes and the end of the function carries out:
        // number the rows, create the index afterwards, and set NOT NULL afterwards.
        bool renumber = false, index_later = false, nullable = false;
        VX_COLUMN_DEF def{};
        code = describe_column(ctx, reg, table.c_str(), &def);
        if (code == VX_COLUMN_NOT_FOUND) {
            // The new column has to allow NULL at first, since rows that exist have no value for
            // it yet. All three follow-up steps are then due.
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
            // No conversion is tried: a column of another type, even a smaller integer, is refused
            // before anything in it is changed.
            if (def.zyl_type != VX_INTEGER_TYPE)
                return VX_INVALID_COLUMN_TYPE;
            code = check_rowid_candidate(ctx, reg, table);
            if (code != 0)
                return code;
            nullable = def.nulls_allowed != 0;
            // Setting NOT NULL serves as the test for NULLs. If it works, the column is settled in
            // this respect; if it fails, the failure is not reported and the rows are numbered
            // first.
            if (nullable && set_not_null(ctx, table, reg->rowid_column) == 0)
                nullable = false;
            if (nullable) {
                renumber = index_later = true;
            } else {
                // Creating the unique index is at the same time the test for duplicates, so no
                // separate query is needed.
                code = db_create_rowid_unique_index(ctx, reg, index);
                if (code == 0) {
                    // The values are unique at this point but may still be out of range. Ids 0, 1
                    // and 2 give bad = 1, and that one row is enough to have the table numbered
                    // again.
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
                    // Duplicates prevented the index, so it can only be made after the numbering
                    // has removed them. Any other failure is returned, as new numbers would not
                    // help.
                    renumber = index_later = true;
                } else {
                    return code;
                }
            }
        }
        if (renumber) {
            code = renumber_rows(ctx, reg, table, numbered);
            if (code != 0)
                return code;
        }
        // Only now, with a number in every row, can NOT NULL succeed; here its failure counts.
        if (nullable) {
            code = set_not_null(ctx, table, reg->rowid_column);
            if (code != 0)
                return code;
        }
        return index_later ? db_create_rowid_unique_index(ctx, reg, index) : 0;
    });
}

// Gives the collection above an outside entry under db_guard. The pointers are not checked, so
// ctx, reg and names must be valid.
int db_registration_dependent_tables(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                     const char* qualified, DbWordList* names)
{
    return db_guard([&] { return dependent_tables(ctx, reg, qualified, names); });
}

// Returns the positive locator ids linked to the table, ordered by the record id of their link
// rows. An id that occurs in two rows is delivered twice.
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
        // m_Execute delivers the first row and m_Fetch each further one, so both feed the same
        // test. The normal end is VX_STREAM_FINISHED; any other code that leaves the loop is an
        // error and is returned below.
        for (; code == 0; code = c.m_Fetch()) {
            char value[256] = "";
            int32_t ind = DBSTATUS_S_OK;
            c.m_GetString(1, &ind, value);
            // Texts that are no number become 0 through atoi and are dropped with the negative
            // ones: "12", "abc" and "-3" leave only 12.
            const int32_t id = ind == DBSTATUS_S_OK ? std::atoi(value) : 0;
            if (id > 0)
                found.push_back(id);
        }
        c.m_Close();
        if (code != VX_STREAM_FINISHED)
            return code;
        return db_id_array(found, ids, count);
    });
}

// Removes the link rows of one locator, then counts the links to other locators to tell the caller
// whether this was the last one. It issues no commit, so the deletion ends with the caller's
// transaction.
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
        // VX_STREAM_FINISHED, no row deleted, is accepted: a link that is already gone does not
        // keep *last from being worked out.
        if (code != 0 && code != VX_STREAM_FINISHED)
            return code;
        DbCursor other;
        // Only values of one to nine digits are cast, so the largest, 999999999, still fits an
        // integer and a stray text cannot make the statement fail. It counts as 0 and is no
        // locator.
        code = parse_link_statement(ctx, &other, reg,
                                    std::string("SELECT CAST(count(*) AS integer) FROM ") +
                                        metadata + link_condition() + " AND prop_value <> '" +
                                        id + "' AND " + kPositiveLink,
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

// Picks the column by which rows are addressed, trying in turn system row ids, a suitable user
// row-id column, the layer's spatial column and the raster column. The buffer must hold 33 bytes;
// it is emptied first, so it is an empty text when the call fails.
int DB_registered_table_get_row_query_column(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                             char* column)
{
    if (ctx == nullptr || reg == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        column[0] = '\0';
        const int32_t flags = reg->object_flags;
        // System-maintained ids need no look at the column's type, so this case is answered
        // without touching the database.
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
            // A user's column qualifies as an integer type or as a double of size 38. With another
            // type there is no error: the search goes on with the spatial or raster column.
            if (def.zyl_type == VX_SMALLINT_TYPE || def.zyl_type == VX_INTEGER_TYPE ||
                (def.zyl_type == VX_DOUBLE_TYPE && def.size == 38)) {
                std::snprintf(column, 33, "%s", reg->rowid_column);
                return 0;
            }
        }
        if ((flags & kLayer) != 0) {
            LAYER* layer = nullptr;
            const int code = registered_layer(ctx, reg, &layer);
            if (code != 0)
                return code;
            std::snprintf(column, 33, "%s", layer->spatial_column);
            return 0;
        }
        if ((flags & kRaster) != 0) {
            VX_RASCOLINFO raster{};
            const int code = DB_rastercolumn_get_info_by_name(ctx, nullptr, reg->table_name,
                                                              nullptr, reg->owner, &raster);
            // Freed before the code is tested, so the early return cannot leave it behind.
            QmCoordRefFree(raster.coordref); /* only the column's name is read */
            if (code != 0)
                return code;
            std::snprintf(column, 33, "%s", raster.raster_column);
            return 0;
        }
        // Reached when no flag led to a column, for example a plain table registered without row
        // ids.
        return VX_NO_ROW_ID_OR_SPATIAL_COLUMN;
    });
}

/* ---- privileges, truncation, columns and indexes of registered tables ---- */

namespace {

constexpr int32_t kRowLocking = 0x20;
// The three bits 0x4, 0x8 and 0x10 together. With kUpdateInsert covering 0x4 and 0x8, DELETE is
// 0x10.
constexpr int32_t kWrites = 0x1c;  /* UPDATE, INSERT, DELETE */
constexpr int32_t kUpdateInsert = 0x4 | 0x8;
constexpr int32_t kAddsKind = 1;   /* storage of the adds table's indexes */

/* The versioning tables of a multiversioned registration: a<n>, d<n>, and e<n> while
 * ZYLEQUIVS is set. */
std::vector<std::string> versioning_tables(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    char name[DB_NAME_TEXT_SIZE];
    std::vector<std::string> out;
    db_adds_table_name(ctx, reg->registration_id, reg->database_name, reg->owner, name);
    out.emplace_back(name);
    db_deletes_table_name(ctx, reg->registration_id, reg->database_name, reg->owner, name);
    out.emplace_back(name);
    // Tests presence only, in the same way as dependent_tables, so both agree on whether the
    // equivalence table belongs to the set.
    if (std::getenv("ZYLEQUIVS") != nullptr) {
        db_equivalence_table_name(ctx, reg->registration_id, reg->database_name, reg->owner,
                                  name);
        out.emplace_back(name);
    }
    return out;
}

std::string adds_table(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    char name[DB_NAME_TEXT_SIZE];
    db_adds_table_name(ctx, reg->registration_id, reg->database_name, reg->owner, name);
    return name;
}

std::string lock_table(const REGISTRATION* reg)
{
    char name[DB_NAME_TEXT_SIZE];
    db_row_lock_table_name(reg->registration_id, reg->owner, name, sizeof name);
    return name;
}

/* The privileges of mask on the table itself: a layer's through the layer module (which
 * reaches its feature and spatial-index tables too), a raster column's through the raster
 * column module (which reaches its four tables too), a plain table's directly. */
int table_access(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t mask, int32_t grant,
                 int32_t grant_option, const char* user)
{
    int code = db_registration_check_names(ctx, reg);
    if (code != 0)
        return code;
    if ((reg->object_flags & kLayer) != 0) {
        LAYER* layer = nullptr;
        code = registered_layer(ctx, reg, &layer);
        if (code != 0)
            return code;
        return grant ? DB_layer_grant_access(ctx, layer, mask, grant_option, user)
                     : DB_layer_revoke_access(ctx, layer, mask, user);
    }
    if ((reg->object_flags & kRaster) != 0) {
        VX_RASCOLINFO raster{};
        code = DB_rastercolumn_get_info_by_name(ctx, nullptr, reg->table_name, nullptr,
                                                reg->owner, &raster);
        QmCoordRefFree(raster.coordref); /* only the names are used */
        raster.coordref = nullptr;
        // VX_NO_PERMISSIONS from the look-up does not stop the change: the raster column's names
        // are used all the same, and the grant or revoke gives its own answer.
        if (code != 0 && code != VX_NO_PERMISSIONS)
            return code;
        return grant ? DB_rastercolumn_grant_access(ctx, &raster, mask, grant_option, user)
                     : DB_rastercolumn_revoke_access(ctx, &raster, mask, user);
    }
    const std::string table = owner_table(reg);
    return grant ? DB_table_grant_access(ctx, table.c_str(), mask, grant_option, user)
                 : DB_table_revoke_access(ctx, table.c_str(), mask, user);
}

// Checks the names and then that the connected user owns the table. The index functions call it
// first, so a user who is not the owner gets VX_NO_PERMISSIONS before any index is touched.
int check_owner(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    const int code = db_registration_check_names(ctx, reg);
    if (code != 0)
        return code;
    char user[DB_NAME_BUFFER] = "";
    DB_instance_get_current_user(ctx, user);
    return db_name_compare(ctx, user, reg->owner) == 0 ? 0 : VX_NO_PERMISSIONS;
}

/* 1 when the id procedures of the registration exist. */
bool id_procedures_exist(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    // Only the get_ids procedure is looked for, named for example i12_get_ids for registration 12,
    // and it stands for the pair. The count starts at 0, so a look-up without a result reads as
    // not there.
    int32_t found = 0;
    db_select_int(ctx,
                  ("SELECT CAST(count(*) AS integer) FROM pg_catalog.pg_proc p JOIN "
                   "pg_catalog.pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = "
                   "lower('" + std::string(reg->owner) + "') AND p.proname = 'i" +
                   std::to_string(reg->registration_id) + "_get_ids'")
                      .c_str(),
                  &found);
    return found > 0;
}

/* EXECUTE on both id procedures, granted (grant 1) or revoked. */
int id_procedures_access(DB_CONTEXT* ctx, const REGISTRATION* reg, const char* user,
                         int32_t grant, int32_t option)
{
    if (!id_procedures_exist(ctx, reg))
        return 0; /* the table keeps no system row ids */
    // Both names are built from the registration id and the owner. The two procedures need the
    // same privilege, as one hands out ids and the other takes them back.
    char get_ids[DB_NAME_TEXT_SIZE], return_ids[DB_NAME_TEXT_SIZE];
    db_get_ids_procedure_name(reg->database_name, reg->owner, reg->registration_id, get_ids);
    db_return_ids_procedure_name(reg->database_name, reg->owner, reg->registration_id,
                                 return_ids);
    int code = db_grant_revoke_access(ctx, nullptr, "EXECUTE",
                                      (std::string("FUNCTION ") + get_ids).c_str(), user, grant,
                                      option);
    if (code != 0)
        return code;
    code = db_grant_revoke_access(ctx, nullptr, "EXECUTE",
                                  (std::string("FUNCTION ") + return_ids).c_str(), user, grant,
                                  option);
    return grant ? code : 0;
}

/* One column change on the business table and, for a multiversioned table, on its adds
 * table; its multiversioned view is then made again over the new columns. */
int change_columns(DB_CONTEXT* ctx, const REGISTRATION* reg,
                   const std::function<int(const std::string&)>& change)
{
    return db_guard([&]() -> int {
        int code = db_registration_check_names(ctx, reg);
        if (code == 0)
            code = change(owner_table(reg));
        if (code != 0 || (reg->object_flags & kMultiversioned) == 0)
            return code;
        code = change(adds_table(ctx, reg));
        // An empty view name means that no multiversioned view exists and none has to be made
        // again.
        if (code != 0 || reg->imv_view_name[0] == '\0')
            return code;
        // A view keeps the column list it was created with, so it is dropped and created again
        // instead of being left with the old columns.
        code = DB_registered_table_delete_imv_view(ctx, reg);
        return code == 0 ? DB_registered_table_create_imv_view(ctx, reg) : code;
    });
}

}  // namespace

// Passes the privileges on to everything a user of the table needs: the table itself, versioning
// tables, row-lock table and id procedures. The steps stop at the first failure, and the commit
// comes only after all have succeeded.
int DB_registered_table_grant_access(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t mask,
                                     int32_t grant_option, const char* user)
{
    if (ctx == nullptr || reg == nullptr || user == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        int code = table_access(ctx, reg, mask, 1, grant_option, user);
        if (code == 0 && (reg->object_flags & kMultiversioned) != 0) {
            // One write privilege on the table becomes all three on the versioning tables: UPDATE
            // alone, 0x4, turns into 0x1c. A mask without a write bit is passed on unchanged.
            const int32_t versioning = (mask & kWrites) != 0 ? mask | kWrites : mask;
            for (const std::string& t : versioning_tables(ctx, reg))
                if (code == 0)
                    code = DB_table_grant_access(ctx, t.c_str(), versioning, grant_option, user);
        }
        // db_row_lock_table_mask translates the privileges into those for the lock table; a result
        // of 0 means that nothing is needed there and the grant is left out.
        if (code == 0 && (reg->object_flags & kRowLocking) != 0 && db_row_lock_table_mask(mask) != 0)
            code = DB_table_grant_access(ctx, lock_table(reg).c_str(), db_row_lock_table_mask(mask),
                                         grant_option, user);
        // Either UPDATE or INSERT is enough to need the id procedures, while a revoke asks for
        // both bits.
        if (code == 0 && (mask & kUpdateInsert) != 0)
            code = id_procedures_access(ctx, reg, user, 1, grant_option);
        if (code == 0)
            code = db_commit(ctx);
        return code;
    });
}

// The counterpart of the grant, but not its mirror image: what the remaining privileges still need
// has to stay. It relies on reg->privileges holding the user's privileges before the revoke; with
// 0 or -1 there it assumes that no write is kept.
int DB_registered_table_revoke_access(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t mask,
                                      const char* user)
{
    if (ctx == nullptr || reg == nullptr || user == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        int code = table_access(ctx, reg, mask, 0, 0, user);
        if (code == 0 && (reg->object_flags & kMultiversioned) != 0) {
            /* writes stay on the versioning tables while the user keeps one on the table */
            const bool keeps_write = reg->privileges > 0 && (reg->privileges & kWrites & ~mask) != 0;
            // Take a user with 0x1c who loses UPDATE, 0x4: 0x18 remains, so the write bits are
            // removed from the mask, versioning becomes 0 and these tables are left alone.
            // Revoking 0x1c keeps no write, and the full mask is revoked.
            const int32_t versioning = keeps_write ? mask & ~kWrites : mask;
            if (versioning != 0)
                for (const std::string& t : versioning_tables(ctx, reg))
                    if (code == 0)
                        code = DB_table_revoke_access(ctx, t.c_str(), versioning, user);
        }
        // The lock table's privileges are not derived from mask but aligned with what the user
        // still has on the business table, so this has to come after table_access.
        if (code == 0 && (reg->object_flags & kRowLocking) != 0)
            code = db_row_lock_align_access(ctx, owner_table(reg).c_str(), lock_table(reg).c_str(),
                                            user);
        // Only a revoke of UPDATE and INSERT together takes the procedures away. Mask 0x4 alone
        // leaves them, since a remaining INSERT still needs new ids.
        if (code == 0 && (mask & kUpdateInsert) == kUpdateInsert)
            code = id_procedures_access(ctx, reg, user, 0, 0);
        if (code == 0)
            code = db_commit(ctx);
        return code;
    });
}

// Empties the versioning tables and does not touch the business table. Without the multiversioned
// flag it returns after the name check.
int DB_registered_table_truncate(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        int first = db_registration_check_names(ctx, reg);
        if (first != 0 || (reg->object_flags & kMultiversioned) == 0)
            return first;
        VX_ERROR saved{};
        for (const std::string& t : versioning_tables(ctx, reg)) {
            const int code = DB_table_truncate(ctx, t.c_str());
            // A failure does not end the loop: the other tables are still emptied. The first code
            // is kept with its error record, because later calls may overwrite the record.
            if (code != 0 && first == 0) {
                first = code;
                saved = ctx->error;
            }
        }
        if (first != 0)
            ctx->error = saved;
        return first;
    });
}

int DB_registered_table_add_column(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                   const VX_COLUMN_DEF* column)
{
    if (ctx == nullptr || reg == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    // The function is called with the business table and, for a multiversioned registration, again
    // with the adds table, so the new column has the same definition in both.
    return change_columns(ctx, reg, [&](const std::string& table) {
        return DB_table_add_column(ctx, table.c_str(), column);
    });
}

int DB_registered_table_drop_column(DB_CONTEXT* ctx, const REGISTRATION* reg, const char* column)
{
    if (ctx == nullptr || reg == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    // Removes the column from the business table first; the adds table follows only if that
    // succeeded.
    return change_columns(ctx, reg, [&](const std::string& table) {
        return DB_table_drop_column(ctx, table.c_str(), column);
    });
}

// Creates an index on the business table and, for a multiversioned one, a non-unique copy on the
// adds table. The caller gets both or an error.
int DB_registered_table_create_index(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                     const char* columns, int32_t unique, int32_t ascending,
                                     const char* index, const char* keyword)
{
    if (ctx == nullptr || reg == nullptr || columns == nullptr || index == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        const bool versioned = (reg->object_flags & kMultiversioned) != 0;
        // Tested before the owner and before any statement, so a refused request changes nothing.
        if (unique && versioned)
            return VX_MULTIVERSION_UNIQUE_INDEX;
        int code = check_owner(ctx, reg);
        if (code != 0)
            return code;
        // A missing or blank keyword falls back to the one in the registration; the same choice
        // holds for both indexes.
        const char* storage =
            keyword == nullptr || db_is_blank_string(keyword) ? reg->config_keyword : keyword;
        const std::string table = owner_table(reg);
        code = DB_table_create_index(ctx, table.c_str(), columns, unique, ascending, index,
                                     storage, 0);
        if (code != 0 || !versioned)
            return code;
        char copy[DB_NAME_TEXT_SIZE];
        // The copy's name is derived from the index name, which lets
        // DB_registered_table_drop_index find it later without a record of it.
        db_adds_index_name(index, copy);
        code = DB_table_create_index(ctx, adds_table(ctx, reg).c_str(), columns, 0, ascending,
                                     copy, storage, kAddsKind);
        // The index already made on the business table is dropped again, so that it is not left
        // without its copy. The drop may overwrite the error record, so the creation's error is
        // saved around it, and the drop's own result is not reported.
        if (code != 0) {
            const VX_ERROR saved = ctx->error;
            DB_table_drop_index(ctx, table.c_str(), index);
            ctx->error = saved;
        }
        return code;
    });
}

// Drops the index on the business table first and then its copy on the adds table, under the name
// derived in the same way as at creation.
int DB_registered_table_drop_index(DB_CONTEXT* ctx, const REGISTRATION* reg, const char* index)
{
    if (ctx == nullptr || reg == nullptr || index == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        int code = check_owner(ctx, reg);
        if (code == 0)
            code = DB_table_drop_index(ctx, owner_table(reg).c_str(), index);
        if (code != 0 || (reg->object_flags & kMultiversioned) == 0)
            return code;
        char copy[DB_NAME_TEXT_SIZE];
        db_adds_index_name(index, copy);
        code = DB_table_drop_index(ctx, adds_table(ctx, reg).c_str(), copy);
        // A missing copy is no failure, since the wanted state is reached: an index that was made
        // directly on the business table has none.
        return code == VX_INDEX_NOT_FOUND ? 0 : code;
    });
}

// The form for several indexes: each of the two tables gets the whole list in one call. A null
// defs is allowed when count is 0.
int DB_registered_table_create_indexes(DB_CONTEXT* ctx, const REGISTRATION* reg, int16_t count,
                                       const VX_INDEX_DEF* defs, const char* keyword)
{
    if (ctx == nullptr || reg == nullptr || (defs == nullptr && count > 0))
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        int code = check_owner(ctx, reg);
        if (code != 0)
            return code;
        const bool versioned = (reg->object_flags & kMultiversioned) != 0;
        // The definitions for the adds table are prepared in full before the first index is
        // created, so a unique one anywhere in the list is refused with nothing to undo.
        std::vector<VX_INDEX_DEF> copies;
        if (versioned) {
            for (int16_t i = 0; i < count; ++i) {
                if (defs[i].unique)
                    return VX_MULTIVERSION_UNIQUE_INDEX;
                VX_INDEX_DEF copy = defs[i]; /* shares the column arrays of the original */
                char name[DB_NAME_TEXT_SIZE];
                db_adds_index_name(defs[i].index_name, name);
                // The derived name can be longer than the field in the definition, so it is cut to
                // 31 characters.
                std::snprintf(copy.index_name, sizeof copy.index_name, "%.31s", name);
                copy.unique = 0;
                copies.push_back(copy);
            }
        }
        const char* storage =
            keyword == nullptr || db_is_blank_string(keyword) ? reg->config_keyword : keyword;
        const std::string table = owner_table(reg);
        code = DB_table_create_indexes(ctx, table.c_str(), count, defs, storage, 0);
        if (code != 0 || !versioned)
            return code;
        // The copies hold as many entries as defs, in the same order, so count fits both calls.
        code = DB_table_create_indexes(ctx, adds_table(ctx, reg).c_str(), count, copies.data(),
                                       storage, kAddsKind);
        if (code != 0) {
            const VX_ERROR saved = ctx->error;
            // The whole list was created by one successful call, so each of its indexes is dropped
            // again. A drop that fails does not stop the others, and the saved error is the one
            // the caller sees.
            for (int16_t i = 0; i < count; ++i)
                DB_table_drop_index(ctx, table.c_str(), defs[i].index_name);
            ctx->error = saved;
        }
        return code;
    });
}
