/*
 * db/oracle/dbinstance_tables.cpp
 *    The catalogue tables' definitions, their CREATE statements with the storage clauses of
 *    the DATA_DICTIONARY keyword, their creators and grants, and the catalogue reads the
 *    existence tests share.
 *
 * INTERFACE ROUTINES
 *    db_catalogue_table_name, db_catalogue_table_ddl, db_catalogue_table_create,
 *    db_test_select, db_catalogue_read_ints - see dbinstance_tables.h
 *    DB_instance_layers_table_create, DB_instance_spatial_ref_table_create,
 *    DB_instance_geocol_table_create, DB_instance_metadata_table_create,
 *    DB_instance_rascol_table_create, DB_instance_registry_table_create,
 *    DB_instance_zyllocators_table_create, DB_instance_modified_table_create
 *
 * NOTES
 *    Each definition lists the columns in statement order, then the foreign key and the key
 *    constraints in the order the catalogue gives them; every key takes the index clause.
 *    Foreign keys name the spatial references table qualified, as every other reference does.
 */
#include "db/oracle/dbinstance_tables.h"

#include <cstring>

#include "db/common/dblayer_config_clause.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "vx_codes.h"

namespace {

/* Which clauses of the storage record a table takes. */
enum class Clauses { kCatalogue, kModified };

// The entries are joined with ", " after the column list in the order they stand, so a text
// carries no comma of its own.
struct Constraint {
    // Only names that must be qualified inside the text use the token. The table's own name is put
    // in by build_ddl.
    const char* text; /* {{ADMIN}} stands for the admin schema */
    // CHECK and FOREIGN KEY constraints build no index in PostgreSQL, and its grammar accepts
    // index parameters on neither, so they must be false here.
    bool key;         /* a PRIMARY KEY or UNIQUE constraint: takes the index clause */
};

// One table as build_ddl needs it: a bare name, the column list as ready SQL, the constraints, and
// which pair of the storage record's clauses applies.
struct TableDef {
    const char* name;
    const char* columns;
    std::vector<Constraint> constraints;
    Clauses clauses;
};

// The position in the list is the DbCatalogueTable value, so the two must keep the same order:
// DB_CAT_LAYERS is 1 and finds "layers", the second entry. An entry added or moved in one place
// alone makes the callers create and grant the wrong table. These definitions shape new tables; a
// table that is already installed gets a new column from its existence test's ALTER, which must
// give the same type.
const std::vector<TableDef>& table_defs()
{
    // Built at the first call and kept until the program ends, so references to its entries and
    // the name pointers in it stay valid.
    static const std::vector<TableDef> defs = {
        {"version",
         "major integer NOT NULL, minor integer NOT NULL, bugfix integer NOT NULL, "
         "description varchar(96) NOT NULL, release integer NOT NULL",
         {},
         Clauses::kCatalogue},
        {"layers",
         "layer_id integer NOT NULL, description varchar(65) NULL, database_name varchar(32) "
         "NULL, owner varchar(32) NOT NULL, table_name varchar(160) NOT NULL, spatial_column "
         "varchar(32) NOT NULL, eflags integer NOT NULL, layer_mask integer NOT NULL, gsize1 "
         "double precision NOT NULL, gsize2 double precision NOT NULL, gsize3 double precision "
         "NOT NULL, minx double precision NOT NULL, miny double precision NOT NULL, maxx double "
         "precision NOT NULL, maxy double precision NOT NULL, cdate integer NOT NULL, "
         "layer_config varchar(32) NULL, optimal_array_size integer NULL, stats_date integer "
         "NULL, minimum_id integer NULL, srid integer NOT NULL, base_layer_id integer NOT NULL",
         {{"CONSTRAINT layers_fk FOREIGN KEY (srid) REFERENCES {{ADMIN}}.spatial_references "
           "(srid)",
           false},
          {"CONSTRAINT layers_uk UNIQUE (layer_id)", true},
          {"CONSTRAINT layers_pk PRIMARY KEY (owner, table_name, spatial_column)", true}},
         Clauses::kCatalogue},
        {"spatial_references",
         "srid integer NOT NULL, description varchar(64) NULL, auth_name varchar(256) NULL, "
         "auth_srid integer NULL, falsex double precision NOT NULL, falsey double precision NOT "
         "NULL, xyunits double precision NOT NULL, falsez double precision NOT NULL, zunits "
         "double precision NOT NULL, falsem double precision NOT NULL, munits double precision "
         "NOT NULL, srtext varchar(1024) NOT NULL",
         {{"CONSTRAINT spatial_ref_ck1 CHECK (xyunits >= 1)", false},
          {"CONSTRAINT spatial_ref_ck2 CHECK (zunits >= 1)", false},
          {"CONSTRAINT spatial_ref_ck3 CHECK (munits >= 1)", false},
          {"CONSTRAINT spatial_ref_pk PRIMARY KEY (srid)", true}},
         Clauses::kCatalogue},
        {"geometry_columns",
         "f_table_catalog varchar(32) NULL, f_table_schema varchar(32) NOT NULL, f_table_name "
         "varchar(160) NOT NULL, f_geometry_column varchar(32) NOT NULL, g_table_catalog "
         "varchar(32) NULL, g_table_schema varchar(32) NOT NULL, g_table_name varchar(160) NOT "
         "NULL, storage_type integer NULL, geometry_type integer NULL, coord_dimension integer "
         "NULL, max_ppr integer NULL, srid integer NOT NULL",
         {{"CONSTRAINT geocol_fk FOREIGN KEY (srid) REFERENCES {{ADMIN}}.spatial_references "
           "(srid)",
           false},
          {"CONSTRAINT geocol_pk PRIMARY KEY (f_table_schema, f_table_name, f_geometry_column)",
           true}},
         Clauses::kCatalogue},
        {"metadata",
         "record_id integer NOT NULL, object_name varchar(32) NOT NULL, object_owner "
         "varchar(32) NOT NULL, object_type integer NOT NULL, class_name varchar(32) NULL, "
         "property varchar(32) NULL, prop_value varchar(255) NULL, description varchar(65) "
         "NULL, creation_date timestamp(0) NOT NULL",
         {{"CONSTRAINT metadata_pk PRIMARY KEY (record_id)", true}},
         Clauses::kCatalogue},
        {"raster_columns",
         "rastercolumn_id integer NOT NULL, description varchar(65) NULL, database_name "
         "varchar(32) NULL, owner varchar(32) NOT NULL, table_name varchar(160) NOT NULL, "
         "raster_column varchar(32) NOT NULL, cdate integer NOT NULL, config_keyword "
         "varchar(32) NULL, minimum_id integer NULL, base_rastercolumn_id integer NOT NULL, "
         "rastercolumn_mask integer NOT NULL, srid integer NULL",
         {{"CONSTRAINT rascol_fk FOREIGN KEY (srid) REFERENCES {{ADMIN}}.spatial_references "
           "(srid)",
           false},
          {"CONSTRAINT rascol_uk UNIQUE (rastercolumn_id)", true},
          {"CONSTRAINT rascol_pk PRIMARY KEY (owner, table_name, raster_column)", true}},
         Clauses::kCatalogue},
        {"table_registry",
         "registration_id integer NOT NULL, table_name varchar(160) NOT NULL, owner "
         "varchar(32) NOT NULL, rowid_column varchar(32) NULL, description varchar(65) NULL, "
         "object_flags integer NOT NULL, registration_date integer NOT NULL, config_keyword "
         "varchar(32) NULL, minimum_id integer NULL, imv_view_name varchar(32) NULL",
         {{"CONSTRAINT registry_pk PRIMARY KEY (registration_id)", true},
          {"CONSTRAINT registry_uk2 UNIQUE (table_name, owner)", true}},
         Clauses::kCatalogue},
        {"locators",
         "locator_id integer NOT NULL, name varchar(32) NOT NULL, owner varchar(32) NOT NULL, "
         "category varchar(32) NOT NULL, type integer NOT NULL, description varchar(64) NULL",
         {{"CONSTRAINT locators_pk PRIMARY KEY (locator_id)", true},
          {"CONSTRAINT locators_uk UNIQUE (name, owner)", true}},
         Clauses::kCatalogue},
        {"mvtables_modified",
         "state_id integer NOT NULL, registration_id integer NOT NULL",
         {},
         Clauses::kModified},
    };
    return defs;
}

// The stored clauses picked for one table, still unchecked; an empty text means no clause.
struct Chosen {
    std::string table;
    std::string index;
};

/* The record's clauses of a table when the keyword was found, else none (an empty clause is
 * none too). The record's texts need not end in a NUL within their size. */
Chosen chosen(const DB_SYSTEM_TABLE_STORAGE* s, Clauses kind)
{
    // The keyword's score decides for the whole record: at 99 both texts come back empty, at 100
    // both are read.
    if (s == nullptr || s->score < 100)
        return {};
    // The parameter is a reference to the array so that sizeof gives the field's full size; a
    // plain pointer would give the size of a pointer and cut the clause short.
    auto text = [](const char(&clause)[DB_STORAGE_CLAUSE_SIZE]) {
        return std::string(clause, strnlen(clause, sizeof clause));
    };
    // mvtables_modified has clauses of its own in the record; the other catalogue tables share one
    // table clause and one index clause.
    if (kind == Clauses::kModified)
        return {text(s->mvtables_modified_table), text(s->mvtables_modified_index)};
    return {text(s->b_storage), text(s->b_index_user)};
}

/* " " and the stored clause written for its place, or nothing; false outside the grammar. */
bool place(const std::string& stored, DbClausePosition position, std::string* out)
{
    // The result is built apart and handed over at the end, so a refused clause leaves *out as it
    // was.
    std::string built;
    if (db_storage_clause_build(stored.c_str(), position, &built) != 0)
        return false;
    *out = built.empty() ? "" : " " + built;
    return true;
}

// Puts the schema name in for each token: with admin "zyl", "{{ADMIN}}.spatial_references" becomes
// "zyl.spatial_references". The search goes on from the start of the name just written, so the
// name must not contain the token itself.
void replace_admin(std::string* text, const std::string& admin)
{
    static const std::string kToken = "{{ADMIN}}";
    for (size_t at = text->find(kToken); at != std::string::npos; at = text->find(kToken, at))
        text->replace(at, kToken.size(), admin);
}

// Turns a definition into its statements: the clauses are chosen and checked first, then the
// CREATE TABLE is put together, then the index statement if the table has one. *out is assigned at
// the very end, so a failure leaves the caller's list unchanged.
int build_ddl(const TableDef& def, const std::string& admin, const DB_SYSTEM_TABLE_STORAGE* storage,
              std::vector<std::string>* out)
{
    const bool modified = def.clauses == Clauses::kModified;
    const Chosen clauses = chosen(storage, def.clauses);
    std::string table_suffix, key_suffix, index_suffix;
    // The index clause is written twice because a key inside CREATE TABLE and a CREATE INDEX are
    // different places in the grammar. All three are checked for every table, so a bad index
    // clause also refuses a table that has no key.
    if (!place(clauses.table, DB_CLAUSE_TABLE, &table_suffix) ||
        !place(clauses.index, DB_CLAUSE_CONSTRAINT, &key_suffix) ||
        !place(clauses.index, DB_CLAUSE_INDEX, &index_suffix))
        return VX_INVALID_PARAM_VALUE;
    // With admin "zyl" and no storage, locators gives "CREATE TABLE zyl.locators (locator_id
    // integer NOT NULL, ..., CONSTRAINT locators_pk PRIMARY KEY (locator_id), CONSTRAINT
    // locators_uk UNIQUE (name, owner))".
    std::string sql = "CREATE TABLE " + admin + "." + def.name + " (" + def.columns;
    // Each suffix brings its own leading space or is empty, so nothing is needed between the text
    // and the clause.
    for (const Constraint& c : def.constraints)
        sql += std::string(", ") + c.text + (c.key ? key_suffix : "");
    sql += ")" + table_suffix;
    // Done once on the finished statement, which covers the tokens of all the constraints
    // together.
    replace_admin(&sql, admin);
    std::vector<std::string> statements{sql};
    // This table has no key constraint, so its index clause takes effect here alone. The index
    // follows the table in the list because it needs it to exist, and its name is not qualified
    // because PostgreSQL puts an index in its table's schema.
    if (modified)
        statements.push_back("CREATE INDEX mvtables_modified_ix ON " + admin +
                             ".mvtables_modified (state_id, registration_id)" + index_suffix);
    *out = std::move(statements);
    return 0;
}

// Gives the users' role read access to one table. The table must exist by now, and a role name
// that cannot be had ends the call before any statement runs.
int grant_select(DB_CONTEXT* ctx, const char* table)
{
    std::string role;
    int rc = db_instance_role_name(ctx, &role);
    if (rc != 0)
        return rc;
    const std::string sql =
        std::string("GRANT SELECT ON ") + ctx->admin_schema + "." + table + " TO " + role;
    return db_execute_immediate(ctx, sql.c_str(), 1, db_commit_mode(ctx));
}

} // namespace

const char* db_catalogue_table_name(DbCatalogueTable table)
{
    // The enumeration is an int32_t underneath, so a cast can bring in any number; both ends are
    // tested before it indexes the list. DB_CAT_COUNT itself is refused.
    if (table < 0 || table >= DB_CAT_COUNT)
        return nullptr;
    return table_defs()[table].name;
}

int db_catalogue_table_ddl(DbCatalogueTable table, const char* admin,
                           const DB_SYSTEM_TABLE_STORAGE* storage, std::vector<std::string>* out)
{
    if (admin == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    // An empty schema name would give ".layers", which is not a valid name.
    if (table < 0 || table >= DB_CAT_COUNT || admin[0] == '\0')
        return VX_INVALID_PARAM_VALUE;
    return db_guard([&]() -> int { return build_ddl(table_defs()[table], admin, storage, out); });
}

// Builds all the statements, runs them in order and then grants. It stops at the first failure and
// undoes nothing itself: what ran before, such as the table when its index fails, is left to the
// caller's transaction.
int db_catalogue_table_create(DB_CONTEXT* ctx, DbCatalogueTable table,
                              const DB_SYSTEM_TABLE_STORAGE* storage)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        std::vector<std::string> statements;
        // This also checks the range of table, which the indexing at the grant below relies on.
        int rc = db_catalogue_table_ddl(table, ctx->admin_schema, storage, &statements);
        if (rc != 0)
            return rc;
        /* the access layer's DDL commit stays out under a hold, as a mode 3 statement's */
        for (const std::string& sql : statements)
            if ((rc = db_execute_immediate(ctx, sql.c_str(), 1, DB_EXEC_SEGMENT)) != 0)
                return rc;
        return table == DB_CAT_RELEASE ? 0 : grant_select(ctx, table_defs()[table].name);
    });
}

// Runs one read from prepare to free; each step is skipped once an earlier one has failed. count
// must be 0 or more, as it sizes the buffers.
int db_catalogue_read_ints(DB_CONTEXT* ctx, const char* sql, const std::vector<std::string>& params,
                           int32_t* values, int32_t count)
{
    if (ctx == nullptr || sql == nullptr || (values == nullptr && count > 0))
        return VX_INVALID_POINTER;
    DB_SDA q{};
    db_sda_init(ctx, &q);
    q.wanted_binds = static_cast<int32_t>(params.size());
    q.wanted_defines = count;
    // Both buffers get their full size here and are not resized later, because the defines below
    // keep addresses of their elements until the execute.
    std::vector<int16_t> indicators(static_cast<size_t>(count), 0);
    std::vector<int32_t> read(static_cast<size_t>(count), 0);
    int rc = db_sda_prepare_stmt(&q, sql);
    // Positions start at 1, and the length counts the closing NUL: "zyl" is bound at 4 bytes. The
    // texts belong to the caller and must stay in place until the execute.
    for (size_t k = 0; rc == 0 && k < params.size(); ++k)
        rc = db_sda_bind_by_pos(
            &q, static_cast<int32_t>(k + 1), const_cast<char*>(params[k].c_str()),
            static_cast<int32_t>(params[k].size() + 1), DB_ORA_STRING, nullptr, nullptr);
    for (int32_t k = 0; rc == 0 && k < count; ++k)
        rc = db_sda_define_by_pos(&q, k + 1, &read[k], sizeof(int32_t), DB_ORA_INTEGER,
                                  &indicators[k], nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_execute_nrows(&q, 1);
    // Freed before rc is looked at, so success and failure both release the statement.
    db_sda_free(&q);
    if (rc != 0)
        return rc;
    // The caller's values are written only after the whole read succeeded. With values {0, 0} and
    // a row of 1 and NULL they become {1, 0}, so a caller sets its defaults beforehand.
    for (int32_t k = 0; k < count; ++k)
        if (indicators[k] != -1)
            values[k] = read[k];
    return 0;
}

int db_test_select(DB_CONTEXT* ctx, const char* table, const char* column)
{
    if (ctx == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    /* The catalogue's rows read by the statement's snapshot: to_regclass would look through
     * the session's catalogue cache, which a transaction that took its catalogue locks already
     * does not refresh, and miss a table another session made since. The placeholders come
     * in the order of their positions (the k-th distinct one binds k). */
    static const char* const kSql =
        "SELECT (r.oid IS NOT NULL)::int4, EXISTS (SELECT 1 FROM pg_catalog.pg_attribute a "
        "WHERE a.attrelid = r.oid AND a.attname = r.col AND a.attnum > 0 AND NOT "
        "a.attisdropped)::int4 FROM (SELECT (SELECT c.oid FROM pg_catalog.pg_class c JOIN "
        "pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = :1 AND "
        "c.relname = :2) AS oid, CAST(:3 AS pg_catalog.name) AS col) r";
    // The statement gives one row even when nothing is found, since the inner SELECT has no FROM
    // and a missing relation is just a NULL oid; a missing table therefore does not show as 1403.
    // Names are compared exactly, so they are passed in the lower case the catalogue holds. The
    // kind of relation is not tested.
    return db_guard([&]() -> int {
        int32_t found[2] = {0, 0};
        // The third placeholder needs a text even without a column; its answer is then ignored
        // below.
        const int rc = db_catalogue_read_ints(
            ctx, kSql, {ctx->admin_schema, table, column != nullptr ? column : ""}, found, 2);
        if (rc != 0)
            return rc;
        // The table is tested first because a NULL oid matches no attribute: a missing table reads
        // {0, 0}, which would otherwise look like a missing column. {1, 0} is a table without the
        // column, {1, 1} has both.
        if (found[0] == 0)
            return VX_TABLE_NOT_FOUND;
        return column == nullptr || found[1] != 0 ? 0 : VX_COLUMN_NOT_FOUND;
    });
}

// Each entry point below fixes the table and leaves the checks and the work to
// db_catalogue_table_create; storage may be null for PostgreSQL's defaults.
ZYL_BEGIN_DECLS

int DB_instance_layers_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage)
{
    // Its foreign key needs spatial_references to exist already, although that table comes later
    // in the enumeration.
    return db_catalogue_table_create(ctx, DB_CAT_LAYERS, storage);
}

// Comes before the layers, geometry columns and raster columns tables, whose foreign keys refer to
// its primary key.
int DB_instance_spatial_ref_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage)
{
    return db_catalogue_table_create(ctx, DB_CAT_SPATIAL_REFERENCES, storage);
}

// The existence test takes a first column of varchar(32) as the mark of the current form (type
// modifier 36, the length plus 4), so f_table_catalog must stay first and keep its type.
int DB_instance_geocol_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage)
{
    return db_catalogue_table_create(ctx, DB_CAT_GEOMETRY_COLUMNS, storage);
}

// The existence test fills this table from zylmetadata with INSERT ... SELECT *, which pairs
// columns by position, so reordering or adding columns in the definition breaks that move.
int DB_instance_metadata_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage)
{
    return db_catalogue_table_create(ctx, DB_CAT_METADATA, storage);
}

// srid may be NULL here, unlike in layers, and a NULL passes the foreign key, so a raster column
// can be stored without a spatial reference.
int DB_instance_rascol_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage)
{
    return db_catalogue_table_create(ctx, DB_CAT_RASTER_COLUMNS, storage);
}

int DB_instance_registry_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage)
{
    return db_catalogue_table_create(ctx, DB_CAT_TABLE_REGISTRY, storage);
}

// Filled by position from zyllocators when that older table is moved, so its column order is bound
// in the same way as that of metadata.
int DB_instance_zyllocators_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage)
{
    return db_catalogue_table_create(ctx, DB_CAT_LOCATORS, storage);
}

// Runs two statements before the grant, the table and then its index on (state_id,
// registration_id). That index is not unique, so the table accepts the same pair twice.
int DB_instance_modified_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage)
{
    return db_catalogue_table_create(ctx, DB_CAT_MVTABLES_MODIFIED, storage);
}

ZYL_END_DECLS
