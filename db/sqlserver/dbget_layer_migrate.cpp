/*
 * db/sqlserver/dbget_layer_migrate.cpp
 *    Upgrade of the layers table (see dbget_layer.h): the rows of an older layers table copied
 *    into the current one, then what an instance of release 3 left behind converted: database
 *    names and the case of names in the catalogue rows, upper-case per-layer tables, split
 *    point columns, the old triggers, foreign key and index names.
 *
 * NOTES
 *    The old table's name comes from the setup program and is a checked identifier before it
 *    reaches the statement; every value of the catalogue statements is bound. Per-layer object
 *    names of release 3 were upper case and so are quoted: they are built from the layer id
 *    only. An instance is one database: a layer whose database is another cannot be converted
 *    (its warning is written and it is left as it was).
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "db/sqlserver/dbenvelope.h"
#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbtrans_io.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"

namespace {

// The 26 columns in the order of OldColumn, which reads them by position. A column added, removed
// or moved here must change the enum as well, or values land in the wrong LAYER field without an
// error.
const char* const kOldColumns =
    "SELECT layer_id, description, gsize, gsize2, gsize3, minx, miny, maxx, maxy, eflags, "
    "table_name, owner, spatial_column, cdate, layer_config, optimal_array_size, stats_date, "
    "minimum_id, falsex, falsey, xyunits, falsez, zunits, falsem, munits, coord_ref_system";

/* Columns of the old rows, 0-based; the statement adds a NULL srid after them. */
enum OldColumn {
    // Positions count from kId = 0, so kTable is 10 and kFalsex is 18. Nothing after kFalsex is
    // named because db_coordref_read_row takes the nine columns 18 to 26 in one call: seven
    // numbers, the reference text and the added NULL.
    kId, kDescription, kGsize1, kGsize2, kGsize3, kMinx, kMiny, kMaxx, kMaxy, kEflags, kTable,
    kOwner, kColumn, kCdate, kConfig, kArraySize, kStatsDate, kMinimumId, kFalsex
};
constexpr int kProcedureRoom = 100; /* as many as the procedure creator hands out */

// A NULL becomes an empty string, so callers cannot tell the two apart. The numeric readers below
// build on this: an empty text parses as 0.
std::string text_at(const PGresult* r, int row, int column)
{
    return PQgetisnull(r, row, column) ? std::string() : std::string(PQgetvalue(r, row, column));
}

int32_t int_at(const PGresult* r, int row, int column)
{
    // Parsed as 64 bits and then narrowed, so that an unsigned 32-bit value survives: an eflags
    // text of 4294967295 becomes -1 here and 4294967295 again when db_layers_old_row_read casts it
    // to uint32_t. NULL gives 0.
    return static_cast<int32_t>(std::strtoll(text_at(r, row, column).c_str(), nullptr, 10));
}

double double_at(const PGresult* r, int row, int column)
{
    // NULL gives 0.0. strtod follows the process's numeric locale, while PostgreSQL writes a point
    // as the decimal sign, so a locale with a decimal comma would cut 0.5 to 0.
    return std::strtod(text_at(r, row, column).c_str(), nullptr);
}

void copy_text(char* out, size_t size, const std::string& text)
{
    // Text longer than the field is cut to size - 1 characters, and the field is terminated in
    // every case; no error reports the cut.
    std::snprintf(out, size, "%s", text.c_str());
}

/* One statement with bound values on the main session. */
int run(DB_CONTEXT* ctx, const std::string& sql, std::vector<std::string> params = {},
        PgResult* out = nullptr)
{
    // Takes the result when the caller passes no out, so statements run only for their effect need
    // no result variable of their own.
    PgResult scratch;
    // reads_only keeps its default of false, so even the SELECTs here belong to a transaction
    // block. This is why the conversion steps end with a commit or rollback. With no stream given,
    // an error is recorded in the connection.
    return db_query_params(ctx, nullptr, DbTextQuery{sql, std::move(params)},
                           out != nullptr ? out : &scratch);
}

/* A count of one statement. */
int count(DB_CONTEXT* ctx, const std::string& sql, std::vector<std::string> params,
          int32_t* n)
{
    // A failed statement also leaves *n at 0, which looks like "nothing found". Callers have to
    // test the returned status before they trust the count.
    PgResult r;
    const int rc = run(ctx, sql, std::move(params), &r);
    *n = rc == 0 && PQntuples(r.get()) > 0 ? int_at(r.get(), 0, 0) : 0;
    return rc;
}

// Table names as text to splice into statements, since SQL cannot bind a table name as a
// parameter. They are fetched once per conversion step and reused for each row.
struct CatalogueTables {
    char layers[DB_NAME_TEXT_SIZE], registry[DB_NAME_TEXT_SIZE], geometry[DB_NAME_TEXT_SIZE];
};

CatalogueTables catalogue_tables(DB_CONTEXT* ctx)
{
    CatalogueTables t{};
    db_layers_table_name(ctx, t.layers);
    db_table_registry_table_name(ctx, t.registry);
    db_geometry_columns_table_name(ctx, t.geometry);
    return t;
}

/* The procedures made for the copy go again; those the instance had before it stay, so that
 * an instance whose procedures exist keeps them. */
void drop_new_procedures(DB_CONTEXT* ctx, const PGresult* existing, int32_t made,
                         const char** names)
{
    // Compares without case because the list of existing procedures was read through lower(). With
    // made = 5 and two of those names in the list, three are dropped. The list must have been read
    // before the procedures were created, or each new one would count as old.
    std::vector<const char*> fresh;
    for (int32_t i = 0; i < made; ++i) {
        bool had = false;
        for (int row = 0; !had && row < PQntuples(existing); ++row)
            had = strcasecmp(PQgetvalue(existing, row, 0), names[i]) == 0;
        if (!had)
            fresh.push_back(names[i]);
    }
    db_instance_drop_procedures(ctx, static_cast<int32_t>(fresh.size()), fresh.data());
}

/* Copies the old rows into the current layers table; -78 at the first that cannot be
 * inserted. *copied: the procedures existed, so the conversion may follow. */
int copy_old_rows(DB_CONTEXT* ctx, const char* source, bool* copied)
{
    *copied = false;
    // The whole result is held by the client before anything is inserted, so the inserts can run
    // on the same session while the loop below walks the rows.
    PgResult rows;
    // The source name is spliced into the text, so it has to be a checked identifier by now. The
    // extra NULL stands where the current form has its srid, which gives the coordinate-reference
    // reader its ninth column.
    int rc = run(ctx, std::string(kOldColumns) + ", NULL FROM " + source + "\n", {}, &rows);
    if (rc != 0)
        return rc;
    /* one transaction: a copy that fails leaves the current layers table as it was */
    rc = DB_trans_hold_commits(ctx);
    if (rc != 0)
        return rc;
    PgResult existing;
    rc = run(ctx, "SELECT lower(p.proname) FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace "
                  "n ON n.oid = p.pronamespace WHERE n.nspname = lower($1)",
             {ctx->admin_schema}, &existing);
    // Filled by the procedure creator with up to kProcedureRoom names; made says how many entries
    // are valid. The remaining entries stay null and must not be read.
    const char* names[kProcedureRoom] = {};
    int32_t made = 0;
    if (rc == 0)
        rc = db_instance_create_layer_procedures(ctx, names, &made);
    // With no procedures made there is nothing to insert through. If that came without an error,
    // the function returns 0 with *copied still false, and DB_layers_table_migrate then stops
    // without converting anything.
    if (rc != 0 || made == 0) {
        DB_trans_end_held(ctx, rc == 0 ? 1 : 0);
        return rc;
    }
    *copied = true;
    for (int row = 0; rc == 0 && row < PQntuples(rows.get()); ++row) {
        // A new zeroed record for each row: its null coordref makes db_layers_old_row_read create
        // a reference, which is freed at the end of the same pass, also when the insert fails.
        LAYER layer{};
        rc = db_layers_old_row_read(ctx, rows.get(), row, 1, &layer);
        if (rc == 0) {
            db_layer_merge_feature_envelope(ctx, &layer); /* the copy goes on without it */
            // A placeholder: the old table has no database column. fill_database_names later
            // replaces it for the layers whose tables it finds in this database.
            copy_text(layer.database_name, sizeof layer.database_name, "unknown");
            if (DB_sp_layers_def_insert(ctx, &layer) != 0)
                rc = VX_LAYERS_TABLE_NOT_FOUND;
        }
        QmCoordRefFree(layer.coordref);
    }
    // Dropped while commits are still held, so the removal of the helper procedures and the copied
    // rows end in the same transaction.
    drop_new_procedures(ctx, existing.get(), made, names);
    // The second argument picks the outcome: 1 keeps the copy, 0 gives it up. An error of the copy
    // is returned in preference to one from ending the transaction, since it names the first
    // cause.
    const int end = DB_trans_end_held(ctx, rc == 0 ? 1 : 0);
    return rc != 0 ? rc : end;
}

/* ---- database names and the case of names ---- */

int fill_database_names(DB_CONTEXT* ctx, const CatalogueTables& t, const std::string& database)
{
    // The rows are read in full before the updates, so changing the layers table inside the loop
    // does not disturb the walk.
    PgResult layers;
    int rc = run(ctx, std::string("SELECT owner, table_name, spatial_column, layer_id FROM ") +
                          t.layers + " ORDER BY layer_id",
                 {}, &layers);
    for (int row = 0; rc == 0 && row < PQntuples(layers.get()); ++row) {
        const std::string owner = text_at(layers.get(), row, 0);
        const std::string table = text_at(layers.get(), row, 1);
        const std::string column = text_at(layers.get(), row, 2);
        const std::string id = text_at(layers.get(), row, 3);
        /* the layer is this database's when its owner has both its feature and business table */
        int32_t found = 0;
        // Owner GIS, id 12 and table ROADS look for F12 and ROADS in schema gis, in whatever case
        // they are spelled. Both present gives 2. If only one of them exists the count is 1, and
        // the layer keeps its placeholder name.
        rc = count(ctx,
                   "SELECT count(*) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON "
                   "n.oid = c.relnamespace WHERE upper(n.nspname) = upper($1) AND c.relkind IN "
                   "('r', 'p') AND (upper(c.relname) = 'F' || $2 OR upper(c.relname) = "
                   "upper($3))",
                   {owner, id, table}, &found);
        // On an error the continue leads to the loop condition, which tests rc and ends the loop,
        // so the error still reaches the caller. A count other than 2 just moves on to the next
        // layer.
        if (rc != 0 || found != 2)
            continue;
        rc = run(ctx, std::string("UPDATE ") + t.layers +
                          " SET database_name = $1 WHERE layer_id = $2::integer",
                 {database, id});
        if (rc == 0)
            rc = run(ctx, std::string("UPDATE ") + t.registry +
                              " SET database_name = $1 WHERE registration_id = $2::integer",
                     {database, id});
        if (rc == 0)
            rc = run(ctx, std::string("UPDATE ") + t.geometry +
                              " SET f_table_catalog = $1, g_table_catalog = $1 WHERE "
                              "f_table_schema = $2 AND f_table_name = $3 AND "
                              "f_geometry_column = $4",
                     {database, owner, table, column});
    }
    return rc;
}

/* The names of each layer as the database spells them. The geometry-columns row keeps its
 * g_table_name: the feature table's name, which the layer's definition wrote. */
int restore_name_case(DB_CONTEXT* ctx, const CatalogueTables& t)
{
    // The old spellings come from this result, read before any update. They are needed after the
    // layers row has changed, because the other catalogue rows are still found by them.
    PgResult layers;
    int rc = run(ctx, std::string("SELECT database_name, table_name, owner, spatial_column FROM ") +
                          t.layers,
                 {}, &layers);
    for (int row = 0; rc == 0 && row < PQntuples(layers.get()); ++row) {
        const std::string database = text_at(layers.get(), row, 0);
        const std::string table = text_at(layers.get(), row, 1);
        const std::string owner = text_at(layers.get(), row, 2);
        const std::string column = text_at(layers.get(), row, 3);
        PgResult real;
        // Finds the real spelling through a comparison without case: ROADS, GIS, SHAPE may come
        // back as roads, gis, shape. The view lists only columns the current user may access.
        // Should several tables differ only in case, the ORDER BY makes the choice repeatable.
        rc = run(ctx,
                 "SELECT table_name, table_schema, column_name FROM information_schema.columns "
                 "WHERE upper(table_name) = upper($1) AND upper(table_schema) = upper($2) AND "
                 "upper(column_name) = upper($3) ORDER BY table_name, table_schema LIMIT 1",
                 {table, owner, column}, &real);
        // A layer whose table or column is not found keeps its names as they are; that is not an
        // error.
        if (rc != 0 || PQntuples(real.get()) == 0)
            continue;
        const std::string found_table = text_at(real.get(), 0, 0);
        const std::string found_owner = text_at(real.get(), 0, 1);
        const std::string found_column = text_at(real.get(), 0, 2);
        rc = run(ctx, std::string("UPDATE ") + t.layers +
                          " SET table_name = $1, owner = $2, spatial_column = $3 WHERE "
                          "table_name = $4 AND spatial_column = $5 AND owner = $6",
                 {found_table, found_owner, found_column, table, column, owner});
        // The registry is keyed here by table, database and owner. For a second layer on the same
        // table the row may already carry the new names; the update then matches no row, which
        // still counts as success.
        if (rc == 0)
            rc = run(ctx, std::string("UPDATE ") + t.registry +
                              " SET table_name = $1, owner = $2 WHERE table_name = $3 AND "
                              "database_name = $4 AND owner = $5",
                     {found_table, found_owner, table, database, owner});
        if (rc == 0)
            rc = run(ctx, std::string("UPDATE ") + t.geometry +
                              " SET f_table_schema = $1, f_table_name = $2, f_geometry_column = "
                              "$3, g_table_schema = $1 WHERE f_table_name = $4 AND "
                              "f_table_catalog = $5 AND f_table_schema = $6",
                     {found_owner, found_table, found_column, table, database, owner});
    }
    return rc;
}

/* Ends a transaction of the conversion: committed on success, else rolled back. */
int end_transaction(DB_CONTEXT* ctx, int rc)
{
    // The status of the rollback is dropped on purpose of the result: the caller gets the error
    // that made the rollback necessary.
    if (rc != 0) {
        db_rollback(ctx);
        return rc;
    }
    return db_commit(ctx);
}

/* ---- per-layer tables ---- */

struct LayerNames {
    // Owner, table and column go into statements unquoted, so PostgreSQL folds them to lower case,
    // and they must be valid identifiers; db_layers_3x_migrate_tables checks them first. The
    // rename and point steps leave table and column empty and therefore must not use business().
    std::string database, owner, table, column;
    int32_t id = 0;
    std::string n() const { return std::to_string(id); }
    std::string schema_object(const std::string& name) const { return owner + "." + name; }
    std::string business() const { return owner + "." + table; }
};

/* Whether the owner's schema has a relation (kinds: 'r' tables, 'i' indexes) named exactly. */
int relation_exists(DB_CONTEXT* ctx, const LayerNames& l, const std::string& name,
                    const char* kind, bool* exists)
{
    // The schema is compared without case but the relation name exactly. That difference tells old
    // from current: for layer 12, F12 is the release 3 table and f12 the converted one. A name
    // passed in the wrong case reads as missing.
    int32_t n = 0;
    const int rc = count(ctx,
                         "SELECT count(*) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace "
                         "s ON s.oid = c.relnamespace WHERE upper(s.nspname) = upper($1) AND "
                         "c.relname = $2 AND c.relkind = $3",
                         {l.owner, name, kind}, &n);
    *exists = n > 0;
    return rc;
}

/* Whether the business table has a trigger or constraint named exactly. */
int table_object_exists(DB_CONTEXT* ctx, const LayerNames& l, const char* catalogue,
                        const char* name_column, const char* table_column,
                        const std::string& name, bool* exists)
{
    // The cast to regclass raises an error when the business table does not exist, so a missing
    // table gives a failing status, not exists = false. The catalogue and column names are spliced
    // in and come from literals in the callers.
    int32_t n = 0;
    const int rc = count(ctx,
                         std::string("SELECT count(*) FROM pg_catalog.") + catalogue + " WHERE " +
                             table_column + " = $1::regclass AND " + name_column + " = $2",
                         {l.business(), name}, &n);
    *exists = n > 0;
    return rc;
}

int use_layer_database(DB_CONTEXT* ctx, const LayerNames& l)
{
    // Each of the three per-layer steps starts with this call, so each can be run alone and none
    // touches a table before the layer's database has been accepted.
    return db_database_use(ctx, nullptr, l.database.c_str());
}

/* An upper-case table of release 3 renamed to the current lower-case name. */
int rename_upper_table(DB_CONTEXT* ctx, const LayerNames& l, const char* letter)
{
    const std::string old = std::string(letter) + l.n();
    bool exists = false;
    int rc = relation_exists(ctx, l, old, "r", &exists);
    // No upper-case table means there is nothing to rename: 0 is returned, and a layer that is
    // already converted passes through unchanged.
    if (rc != 0 || !exists)
        return rc;
    std::string lower = old;
    // Only the letter needs folding, the rest being digits: F12 becomes f12.
    lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
    // The old name needs its quotes, since a bare F12 would be folded to f12 and miss the table.
    // RENAME TO takes the new name without a schema. The table's indexes keep their names;
    // replace_old_index deals with them later.
    return run(ctx, "ALTER TABLE " + l.schema_object("\"" + old + "\"") + " RENAME TO " + lower);
}

int warn(int rc, const std::string& text)
{
    // Writes the message and hands rc back unchanged, so a failing step can report and return in
    // one statement.
    std::fputs(text.c_str(), stderr);
    return rc;
}

/* One step of the constraint conversion: the action when the condition holds, its warning
 * when the action fails. */
int convert_step(DB_CONTEXT* ctx, bool condition, const std::vector<std::string>& actions,
                 const std::string& warning)
{
    // A false condition gives 0 and runs nothing. Actions run in order and stop at the first
    // failure. What earlier actions did is not undone here; that is left to the rollback of the
    // layer's transaction.
    int rc = 0;
    for (size_t i = 0; condition && rc == 0 && i < actions.size(); ++i)
        rc = run(ctx, actions[i]);
    return rc != 0 ? warn(rc, warning) : 0;
}

/* The current key of a table added when it has none (the index of release 3 is gone). */
std::string add_key(const std::string& table, const std::string& key, const char* columns)
{
    // PostgreSQL has no IF NOT EXISTS for ADD CONSTRAINT, hence the DO block that looks for a
    // primary key first. A DO block takes no parameters, so the names are part of its text; the
    // $zyl$ quoting lets that text hold plain single quotes.
    return "DO $zyl$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_constraint WHERE conrelid "
           "= '" + table + "'::regclass AND contype = 'p') THEN ALTER TABLE " + table +
           " ADD CONSTRAINT " + key + " PRIMARY KEY " + columns + "; END IF; END $zyl$";
}

/* The index <letter><n>_ix1 of release 3 on the spatial-index (S) or feature (F) table
 * dropped, and the table's current key added when it has none. */
int replace_old_index(DB_CONTEXT* ctx, const LayerNames& l, char letter, const char* old_suffix,
                      const char* key_columns)
{
    // For letter S and layer 12 this looks for the index S12_ix1, drops it and gives s12 the
    // primary key s12_pk. The table is addressed in lower case, so the rename step must have run
    // before.
    const std::string n = l.n();
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    const std::string old = std::string(1, letter) + n + "_ix1";
    bool has = false;
    const int rc = relation_exists(ctx, l, old, "i", &has);
    if (rc != 0)
        return rc;
    const long id = static_cast<long>(l.id);
    char text[512];
    std::snprintf(text, sizeof text,
                  "\twarning: could not rename index %s.%c%ld.%c%ld_ix1 to %c%ld_%s ...\n",
                  l.owner.c_str(), letter, id, letter, id, lower, id, old_suffix);
    // Both actions depend on the old index: a table without it gets no key here. The drop comes
    // first, so the old index is gone before the key builds its own.
    return convert_step(ctx, has,
                        {"DROP INDEX " + l.schema_object("\"" + old + "\""),
                         add_key(l.schema_object(std::string(1, lower) + n),
                                 std::string(1, lower) + n + "_pk", key_columns)},
                        text);
}

/* Whether source names the instance's layers table: both names through the parser, their
 * parts compared as the DBMS compares names (a name written in another case, or without its
 * database, is still the current table). */
bool names_current_layers_table(DB_CONTEXT* ctx, const char* source)
{
    // The current name is split into database, owner and table, with the current user standing in
    // for an owner the name leaves out; source is then compared with those parts.
    char current[DB_NAME_TEXT_SIZE];
    db_layers_table_name(ctx, current);
    char database[32], owner[32], table[160], user[DB_NAME_BUFFER] = "";
    DB_instance_get_current_user(ctx, user);
    // A current name that cannot be parsed counts as no match, which sends the caller down the
    // path that copies from source.
    if (db_table_parse_name_with_default(ctx, current, user, database, owner, table) != 0)
        return false;
    // Only an exact 1 is a match; any other result means that source is treated as a different
    // table.
    return db_table_name_matches(ctx, source, database, owner, table) == 1;
}

}  // namespace

int db_layers_old_row_read(DB_CONTEXT* ctx, const PGresult* r, int row, int32_t old_form,
                           LAYER* layer)
{
    if (ctx == nullptr || r == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    if (!old_form)
        return db_layer_read_row(ctx, r, row, layer);
    // A reference the caller already set is reused. One made here belongs to the caller, as in
    // copy_old_rows, which frees it after each row.
    if (layer->coordref == nullptr) {
        const int rc = db_layer_new_coordref(&layer->coordref);
        if (rc != 0)
            return rc;
    }
    layer->layer_id = int_at(r, row, kId);
    copy_text(layer->description, sizeof layer->description, text_at(r, row, kDescription));
    layer->gsize1 = double_at(r, row, kGsize1);
    layer->gsize2 = double_at(r, row, kGsize2);
    layer->gsize3 = double_at(r, row, kGsize3);
    layer->envelope = VX_ENVELOPE{double_at(r, row, kMinx), double_at(r, row, kMiny),
                                  double_at(r, row, kMaxx), double_at(r, row, kMaxy)};
    layer->eflags = static_cast<uint32_t>(int_at(r, row, kEflags));
    copy_text(layer->table_name, sizeof layer->table_name, text_at(r, row, kTable));
    copy_text(layer->owner, sizeof layer->owner, text_at(r, row, kOwner));
    copy_text(layer->spatial_column, sizeof layer->spatial_column, text_at(r, row, kColumn));
    layer->cdate = int_at(r, row, kCdate);
    copy_text(layer->layer_config, sizeof layer->layer_config, text_at(r, row, kConfig));
    layer->optimal_array_size = int_at(r, row, kArraySize);
    layer->stats_date = int_at(r, row, kStatsDate);
    layer->minimum_id = int_at(r, row, kMinimumId);
    // Covers a stored 0 as well as a NULL, which int_at also reads as 0: the lowest id of such a
    // layer becomes 1.
    if (layer->minimum_id == 0)
        layer->minimum_id = 1;
    // The old table has no columns for these two, so they are set explicitly; a record reused from
    // another layer would otherwise keep that layer's values.
    layer->layer_mask = 0;
    layer->base_layer_id = 0;
    copy_text(layer->database_name, sizeof layer->database_name, "unknown");
    db_coordref_read_row(r, row, kFalsex, layer->coordref); /* the text, srid 0 */
    return 0;
}

int db_layer_merge_feature_envelope(DB_CONTEXT* ctx, LAYER* layer)
{
    // Starts reversed, with the minimum above the maximum. If the calculation leaves it untouched,
    // the test below takes it as a layer without features.
    VX_ENVELOPE e{2147483647.0, 2147483647.0, 0.0, 0.0};
    const int rc = DB_layer_calculate_envelope(ctx, layer, nullptr, nullptr, 0, &e, nullptr,
                                               nullptr);
    // Returns the status of the calculation in both cases: an error code, or 0 when it worked but
    // gave a reversed envelope. The layer's own envelope is unchanged either way.
    if (rc != 0 || e.minx > e.maxx || e.miny > e.maxy)
        return rc; /* no features: the layer keeps its envelope */
    VX_ENVELOPE& l = layer->envelope;
    // A reversed stored envelope must be replaced, not merged. With a stored maximum of 0 and
    // features from -50 to -10, std::max would keep 0 and stretch the envelope beyond the
    // features.
    if (l.minx > l.maxx || l.miny > l.maxy) {
        l = e;
        return 0;
    }
    // Grows only: a stored 0,0,10,10 (minx, miny, maxx, maxy) and features covering 5,-3,20,8 give
    // 0,-3,20,10.
    l = VX_ENVELOPE{std::min(l.minx, e.minx), std::min(l.miny, e.miny), std::max(l.maxx, e.maxx),
                    std::max(l.maxy, e.maxy)};
    return 0;
}

int db_layers_3x_set_database_names(DB_CONTEXT* ctx)
{
    const CatalogueTables t = catalogue_tables(ctx);
    char database[DB_NAME_BUFFER] = "";
    int rc = DB_database_get_current(ctx, database);
    if (rc == 0)
        rc = end_transaction(ctx, fill_database_names(ctx, t, database));
    // Must follow the database names: restore_name_case finds registry rows by the database name
    // in the layers row, so both tables have to agree on it first. Each half is a transaction of
    // its own, so a failure here leaves the committed database names in place.
    if (rc == 0)
        rc = end_transaction(ctx, restore_name_case(ctx, t));
    // Folding the names of the system tables applies only where the DBMS ignores case; otherwise
    // the conversion is finished here with rc, which is 0 or the first error.
    if (rc != 0 || DB_dbms_is_case_sensitive(ctx))
        return rc;
    rc = db_upper_system_table_names(ctx);
    // A table that is not there has no name to change, so that result counts as success.
    return rc == VX_TABLE_NOT_FOUND ? 0 : rc;
}

int db_layers_3x_rename_tables(DB_CONTEXT* ctx, const char* database, const char* owner,
                               int32_t layer_id)
{
    // Only database, owner and id matter for this step. It has to come before the point and
    // constraint steps, which address the tables as f<n> and s<n>.
    const LayerNames l{database, owner, "", "", layer_id};
    int rc = use_layer_database(ctx, l);
    if (rc == 0)
        rc = rename_upper_table(ctx, l, "F");
    if (rc == 0)
        rc = rename_upper_table(ctx, l, "S");
    return rc;
}

int db_layers_3x_migrate_points(DB_CONTEXT* ctx, const char* database, const char* owner,
                                int32_t layer_id)
{
    const LayerNames l{database, owner, "", "", layer_id};
    int rc = use_layer_database(ctx, l);
    // Counts the split columns. In the LIKE pattern the escaped underscore is literal and the last
    // one stands for any single character, so varbin_points1 to varbin_points3 match. A count of 0
    // means the table has no split columns and is left alone.
    int32_t split = 0;
    if (rc == 0)
        rc = count(ctx,
                   "SELECT count(*) FROM information_schema.columns WHERE upper(table_schema) = "
                   "upper($1) AND upper(table_name) = 'F' || $2 AND column_name LIKE "
                   "'varbin\\_points_'",
                   {l.owner, l.n()}, &split);
    if (rc != 0 || split == 0)
        return rc;
    const std::string f = l.schema_object(std::string("f").append(l.n()));
    // One statement for each number of filled pieces, because joining with a NULL piece would make
    // the whole value NULL. A row with pieces 1 and 2 and no third is taken by the second
    // statement. Each requires points to be NULL, so a value already there is not overwritten.
    const char* const updates[] = {
        "points = varbin_points1 WHERE octet_length(varbin_points2) IS NULL AND "
        "octet_length(points) IS NULL",
        "points = varbin_points1 || varbin_points2 WHERE octet_length(varbin_points3) IS NULL "
        "AND octet_length(varbin_points2) IS NOT NULL AND octet_length(points) IS NULL",
        "points = varbin_points1 || varbin_points2 || varbin_points3 WHERE octet_length(points) "
        "IS NULL AND octet_length(varbin_points3) IS NOT NULL AND octet_length(varbin_points2) "
        "IS NOT NULL"};
    for (const char* set : updates)
        if (rc == 0)
            rc = run(ctx, "UPDATE " + f + " SET " + set);
    // Runs only after all three updates have succeeded, since the split columns hold the data
    // being joined. Dropping them also makes the count above 0 on a later run.
    if (rc == 0)
        rc = run(ctx, "ALTER TABLE " + f + " DROP COLUMN varbin_points1, DROP COLUMN "
                      "varbin_points2, DROP COLUMN varbin_points3");
    return rc;
}

int db_layers_3x_migrate_constraints(DB_CONTEXT* ctx, const char* database, const char* owner,
                                     const char* table, const char* column, int32_t layer_id)
{
    const LayerNames l{database, owner, table, column, layer_id};
    int rc = use_layer_database(ctx, l);
    if (rc != 0)
        return rc;
    const std::string n = l.n();
    char text[512];
    bool has = false;
    /* 1, 2: the triggers of release 3 */
    for (const char* old : {"SC_DEL_CASC", "SPCOL_INS"}) {
        // The name is upper case, as in SC_DEL_CASC_12, so the lookup matches it exactly and the
        // DROP TRIGGER below has to quote it.
        const std::string name = std::string(old) + "_" + n;
        rc = table_object_exists(ctx, l, "pg_trigger", "tgname", "tgrelid", name, &has);
        std::snprintf(text, sizeof text,
                      "\twarning: could not drop 3.x trigger %s.%s_%d on layer id %ld ...\n",
                      owner, old, layer_id, static_cast<long>(layer_id));
        // The warning belongs to a failed drop only. If the lookup itself fails, its status is
        // returned without this text, and db_layers_3x_migrate_tables still reports the layer.
        if (rc == 0)
            rc = convert_step(ctx, has, {"DROP TRIGGER \"" + name + "\" ON " + l.business()},
                              text);
        if (rc != 0)
            return rc;
    }
    /* 3, 4: the current triggers, each made when missing */
    LAYER layer{};
    // The record carries just the id and the four names; its other fields stay zero and coordref
    // stays null, so there is nothing to free afterwards.
    layer.layer_id = layer_id;
    copy_text(layer.database_name, sizeof layer.database_name, database);
    copy_text(layer.owner, sizeof layer.owner, owner);
    copy_text(layer.table_name, sizeof layer.table_name, table);
    copy_text(layer.spatial_column, sizeof layer.spatial_column, column);
    rc = db_layer_create_missing_user_triggers(ctx, &layer);
    if (rc != 0) {
        std::snprintf(text, sizeof text,
                      "\twarning: could not create 8.x trigger %s.%s_%d on layer id %ld ...\n",
                      owner, "sp_col_ins", layer_id, static_cast<long>(layer_id));
        return warn(rc, text);
    }
    /* 5: the foreign key of release 3 */
    const std::string fk = "FK_SPCOL_" + n;
    // For layer 12 the constraint is FK_SPCOL_12 on the business table. It is looked up by exact
    // name, and a table without it goes on to the index steps.
    rc = table_object_exists(ctx, l, "pg_constraint", "conname", "conrelid", fk, &has);
    std::snprintf(text, sizeof text,
                  "\twarning: could not drop foreign key constraint FK_SPCOL_%ld on %s.%s ...\n",
                  static_cast<long>(layer_id), owner, table);
    if (rc == 0)
        rc = convert_step(ctx, has,
                          {"ALTER TABLE " + l.business() + " DROP CONSTRAINT \"" + fk + "\""},
                          text);
    if (rc != 0)
        return rc;
    /* 6 to 8: the old indexes become the current keys, the feature-id index is made */
    rc = replace_old_index(ctx, l, 'S', "ix1", "(gx,gy,eminx,eminy,emaxx,emaxy,sp_fid)");
    if (rc != 0)
        return rc;
    const std::string s = l.schema_object("s" + n);
    rc = relation_exists(ctx, l, "s" + n + "_ix2", "i", &has);
    std::snprintf(text, sizeof text,
                  "\twarning: could not create index s%ld_ix2 on %s.s%ld (sp_fid) ...\n",
                  static_cast<long>(layer_id), owner, static_cast<long>(layer_id));
    // Here the condition is reversed: the index is made when it is missing. A layer that already
    // has s12_ix2 is left alone, so the step can be repeated.
    if (rc == 0)
        rc = convert_step(ctx, !has, {"CREATE INDEX s" + n + "_ix2 ON " + s + " (sp_fid)"}, text);
    if (rc == 0)
        rc = replace_old_index(ctx, l, 'F', "uk1", "(fid)");
    if (rc != 0)
        return rc;
    /* 9: the attribute index of the adds table's name */
    rc = relation_exists(ctx, l, "A" + n + "_IX1", "i", &has);
    std::snprintf(text, sizeof text,
                  "\twarning: could not rename index %s.%s.A%ld_IX1 to a%ld_ix1 ...\n", owner,
                  table, static_cast<long>(layer_id), static_cast<long>(layer_id));
    // The old name A12_IX1 is quoted to keep its case; the new one is a bare a12_ix1 without a
    // schema, as ALTER INDEX requires. Here the index is renamed, not rebuilt, so its contents
    // stay.
    if (rc == 0)
        rc = convert_step(ctx, has,
                          {"ALTER INDEX " + l.schema_object("\"A" + n + "_IX1\"") +
                           " RENAME TO a" + n + "_ix1"},
                          text);
    return rc;
}

int db_layers_3x_migrate_tables(DB_CONTEXT* ctx)
{
    const CatalogueTables t = catalogue_tables(ctx);
    PgResult layers;
    int rc = run(ctx, std::string("SELECT database_name, owner, table_name, spatial_column, "
                                  "layer_id FROM ") + t.layers + " ORDER BY layer_id",
                 {}, &layers);
    if (rc != 0)
        return rc;
    // The result stays in client memory, so the list remains valid across the commits and
    // rollbacks in the loop.
    const int total = PQntuples(layers.get());
    rc = db_commit(ctx); /* each layer is converted in a transaction of its own */
    for (int i = 0; rc == 0 && i < total; ++i) {
        const std::string database = text_at(layers.get(), i, 0);
        const std::string owner = text_at(layers.get(), i, 1);
        const std::string table = text_at(layers.get(), i, 2);
        const std::string column = text_at(layers.get(), i, 3);
        const int32_t id = int_at(layers.get(), i, 4);
        std::fprintf(stderr, "Migrating table ... %s.%s.%s (%ld of %ld)\n", database.c_str(),
                     owner.c_str(), table.c_str(), static_cast<long>(i + 1),
                     static_cast<long>(total));
        // These names are spliced into the ALTER, DROP and UPDATE statements of the steps below,
        // where they cannot be bound. A layer that fails the check is skipped before any statement
        // has run for it, so no rollback is needed.
        if (DB_check_identifier(ctx, owner.c_str()) != 0 ||
            DB_check_identifier(ctx, table.c_str()) != 0 ||
            DB_check_identifier(ctx, column.c_str()) != 0) {
            std::fprintf(stderr, "\tWARNING: layer names that are no identifiers ... %s.%s\n",
                         owner.c_str(), table.c_str());
            continue;
        }
        const char* d = database.c_str();
        const char* o = owner.c_str();
        // Doubles as the success flag: it stays empty only if all three steps returned 0.
        char warning[512] = "";
        // The chain stops at the first step that fails, and its order matters: the later steps use
        // the lower-case table names that the rename produces.
        if (db_layers_3x_rename_tables(ctx, d, o, id) != 0)
            std::snprintf(warning, sizeof warning,
                          "\tWARNING: trouble renaming f and s tables to lowercase ... "
                          "%s.%s.F%ld and %s.%s.S%ld\n",
                          d, o, static_cast<long>(id), d, o, static_cast<long>(id));
        else if (db_layers_3x_migrate_points(ctx, d, o, id) != 0)
            std::snprintf(warning, sizeof warning,
                          "\tWARNING: trouble migrating f table point data ... %s.%s.F%ld\n", d,
                          o, static_cast<long>(id));
        else if (db_layers_3x_migrate_constraints(ctx, d, o, table.c_str(), column.c_str(),
                                                  id) != 0)
            std::snprintf(warning, sizeof warning,
                          "\tWARNING: trouble migrating f and s table constraints ... "
                          "%s.%s.F%ld and %s.%s.S%ld\n",
                          d, o, static_cast<long>(id), d, o, static_cast<long>(id));
        // Committed layer by layer, so later failures cannot undo this one. A failing commit sets
        // rc, which ends the loop and is returned.
        if (warning[0] == '\0') {
            rc = db_commit(ctx);
            if (rc != 0)
                std::fputs("\tERROR: committing a transaction ...\n", stderr);
            continue;
        }
        std::fputs(warning, stderr);
        std::fprintf(stderr, "\t(changes on table %s.%s.%s rolled back)\n", d, o, table.c_str());
        std::fputs("\t(try running this tool again or investigate manual approaches)\n", stderr);
        // PostgreSQL refuses further statements in a failed transaction, so the next layer can be
        // tried only after this rollback. rc now holds the rollback's status and not the layer's
        // error: if the second of three layers fails, the first and third are committed and the
        // result is 0.
        rc = db_rollback(ctx);
        if (rc != 0)
            std::fputs("\tERROR: starting a transaction ...\n", stderr);
    }
    return rc;
}

int db_layers_table_migrate_3x(DB_CONTEXT* ctx, int32_t names_step, int32_t tables_step)
{
    // Names go first because the table step reads each layer's database, owner and table from the
    // catalogue rows. A copied row still marked "unknown" would name a database that cannot be
    // used. A flag other than 1 skips its step.
    int rc = names_step == 1 ? db_layers_3x_set_database_names(ctx) : 0;
    if (rc == 0 && tables_step == 1)
        rc = db_layers_3x_migrate_tables(ctx);
    return rc;
}

ZYL_BEGIN_DECLS

int DB_layers_table_migrate(DB_CONTEXT* ctx, const char* source)
{
    if (ctx == nullptr || source == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        /* the parser checks a database part against the connection's: read it when it is not
         * known yet, or the instance's own name would count as another database */
        char database[DB_NAME_BUFFER];
        const int rc_database = DB_database_get_current(ctx, database);
        if (rc_database != 0)
            return rc_database;
        // The current table is converted in place: nothing is copied and the names step is left
        // out, only the per-layer tables are done. This test comes before the identifier check, so
        // that check applies only to a name that will be copied from.
        if (names_current_layers_table(ctx, source))
            return db_layers_table_migrate_3x(ctx, 0, 1);
        // copy_old_rows puts the name straight into its SELECT, so anything that is not an
        // identifier has to be refused here.
        if (DB_check_identifier(ctx, source) != 0)
            return VX_INVALID_IDENTIFIER;
        bool copied = false;
        int rc = copy_old_rows(ctx, source, &copied);
        // Also leaves with 0 when nothing was copied because no procedures were made; the
        // conversion follows only after a completed copy.
        if (rc != 0 || !copied)
            return rc;
        return db_layers_table_migrate_3x(ctx, 1, 1);
    });
}

ZYL_END_DECLS
