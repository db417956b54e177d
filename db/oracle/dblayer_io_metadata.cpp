/*
 * db/oracle/dblayer_io_metadata.cpp
 *    Geometry metadata entries (see dblayer_io_metadata.h).
 *
 * INTERFACE ROUTINES
 *    db_sdo_metadata_release, db_sqltype_select_sdo_geom_metadata,
 *    db_sqltype_insert_sdo_geom_metadata, db_sqltype_delete_sdo_geom_metadata,
 *    db_sqltype_replace_sdo_geom_metadata, db_sqltype_add_delta_table_metadata,
 *    db_sqltype_add_marked_table_metadata,
 *    db_sqltype_create_sdo_geom_metadata_table, db_layer_delete_points_metadata,
 *    db_sdo_metadata_objects_create, db_sdo_metadata_table_exists
 *
 * NOTES
 *    An entry is read as one row per dimension (the dimension array unnested in its order), at
 *    most four rows by the table's check; an entry without dimensions cannot be stored. Names
 *    are kept and compared in upper case, so a lookup by a lower-case name finds the entry.
 */
#include "db/oracle/dblayer_io_metadata.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db/interface/dbgetid.h"
#include "db/interface/dblayer_cache.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinstance_tables.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kDimRows = DB_SDO_MAX_DIMS + 1; /* one more than allowed: never cut silently */

// Changes only the ASCII letters a to z, byte by byte and without regard to the locale, so
// "roads_é" keeps the bytes of its last letter. A null pointer gives an empty string, which lets
// callers pass an owner that was not given.
std::string upper(const char* text)
{
    std::string out = text != nullptr ? text : "";
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string lower(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool empty(const char* text)
{
    return text == nullptr || text[0] == '\0';
}

// Copies at most size - 1 bytes and always ends the field with a NUL: a 40-byte name put into a
// 32-byte field keeps its first 31 bytes. The size must be at least 1, because size - 1 would wrap
// around at 0.
void copy_text(char* field, size_t size, const std::string& text)
{
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

/* Whether owner is the connected user (an empty owner is). */
bool same_owner(const DB_CONTEXT* ctx, const char* owner)
{
    // Both sides are raised to upper case first, so "gis" and "GIS" are the same owner.
    return empty(owner) || upper(owner) == upper(ctx->user_name);
}

/* The schema of the connected user's own objects: the login's name in lower case. */
std::string own_schema(const DB_CONTEXT* ctx)
{
    return lower(ctx->user_name);
}

/* The names a statement uses: table and column (bound, but names of objects all the same),
 * the owner, and below release 7 the schema of the user's own table. */
int check_names(DB_CONTEXT* ctx, const char* owner, const char* table, const char* column,
                int32_t release)
{
    // Returned apart from a malformed name: a missing table or column is VX_INVALID_POINTER, while
    // any refusal by DB_check_identifier below becomes VX_INVALID_IDENTIFIER, whatever code it
    // gave.
    if (empty(table) || empty(column))
        return VX_INVALID_POINTER;
    int rc = DB_check_identifier(ctx, table);
    if (rc == 0)
        rc = DB_check_identifier(ctx, column);
    if (rc == 0 && !empty(owner))
        rc = DB_check_identifier(ctx, owner);
    // Below release 7 the user's schema is written into the statement text without quotes, so it
    // has to pass as an identifier. From release 7 on the text names the admin schema's views and
    // the user's name does not appear in it.
    if (rc == 0 && release < DB_SDO_RELEASE_VIEWS)
        rc = DB_check_identifier(ctx, own_schema(ctx).c_str());
    return rc != 0 ? VX_INVALID_IDENTIFIER : 0;
}

/* A failure the statement layer left unrecorded is recorded; the code as mapped. */
int dbms_failure(DB_CONTEXT* ctx, DB_SDA* sda, int rc)
{
    // An error already held by the connection is left alone, since it describes the failure more
    // closely than the statement's last code would.
    if (ctx->error.zyl_error == 0 && ctx->error.ext_error == 0)
        db_ctx_set_dbms_error(ctx, db_sda_oci_error(sda));
    // Negative codes pass through unchanged; anything else becomes VX_DBMS_ERROR, so a positive
    // code of the database layer does not reach the callers.
    return rc < 0 ? rc : VX_DBMS_ERROR;
}

/* ---- the lookup ---- */

struct DimRows {
    // Fetch buffers laid out by column: index i of every array belongs to row i, and an indicator
    // of -1 marks a null. The table and column names have no indicator, because the WHERE clause
    // compares both and a null would not match.
    char table[kDimRows][160 + 1] = {};
    char column[kDimRows][32 + 1] = {};
    int32_t srid[kDimRows] = {};
    int16_t srid_ind[kDimRows] = {};
    char name[kDimRows][DB_SDO_DIMNAME_SIZE + 1] = {};
    int16_t name_ind[kDimRows] = {};
    double numbers[3][kDimRows] = {};
    int16_t number_ind[3][kDimRows] = {};
    int32_t ordinal[kDimRows] = {};
    int16_t ordinal_ind[kDimRows] = {};
};

/* The lookup's text: the entry's rows, one per dimension in order; :o the owner when other. */
std::string select_text(const DB_CONTEXT* ctx, const char* owner, int32_t release)
{
    // This test and the one in select_entry must agree: :o appears in the text exactly when
    // select_entry binds it, that is for another owner from release 7 on.
    const bool other = !same_owner(ctx, owner);
    const std::string admin = ctx->admin_schema;
    // Forms without a srid still select a typed null in its place, so the select list keeps eight
    // columns and define_rows serves every release.
    std::string from, srid = "NULL::int4";
    // The old form has no owner column; another owner is reached by naming that owner's schema,
    // which is why check_names must have accepted the owner before this text is built.
    if (release < DB_SDO_RELEASE_VIEWS)
        from = (other ? lower(upper(owner)) : own_schema(ctx)) + ".sdo_geom_metadata m";
    else if (other)
        from = admin + ".all_sdo_geom_metadata m";
    else
        from = admin + ".user_sdo_geom_metadata m";
    if (release >= DB_SDO_RELEASE_SRID)
        srid = "m.srid";
    // Both sides are raised to upper case, so rows stored in another case are found as well as
    // those insert_entry wrote.
    std::string where = "WHERE upper(m.table_name) = upper(:t) AND upper(m.column_name) = "
                        "upper(:c)";
    if (other && release >= DB_SDO_RELEASE_VIEWS)
        where += " AND m.owner = upper(:o)";
    // The entry's own columns repeat on each dimension row. The left join keeps an entry whose
    // array yields no elements, as one row with a null ordinal, and the ordering by d.n restores
    // the array's order, on which dimension numbers depend.
    return "SELECT m.table_name::text, m.column_name::text, " + srid +
           ", d.sdo_dimname::text, d.sdo_lb, d.sdo_ub, d.sdo_tolerance, d.n::int4 FROM " + from +
           " LEFT JOIN LATERAL unnest(m.diminfo) WITH ORDINALITY AS d(sdo_dimname, sdo_lb, "
           "sdo_ub, sdo_tolerance, n) ON true " +
           where + " ORDER BY d.n";
}

// The positions follow the select list of select_text and must change together with it. Each size
// given is that of one array element, for example 161 bytes for a table name, and the buffers must
// outlive the fetch.
int define_rows(DB_SDA* q, DimRows* r)
{
    int rc = db_sda_define_by_pos(q, 1, r->table, sizeof r->table[0], DB_ORA_STRING, nullptr,
                                  nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(q, 2, r->column, sizeof r->column[0], DB_ORA_STRING, nullptr,
                                  nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(q, 3, r->srid, sizeof r->srid[0], DB_ORA_INTEGER, r->srid_ind,
                                  nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(q, 4, r->name, sizeof r->name[0], DB_ORA_STRING, r->name_ind,
                                  nullptr, nullptr);
    // Positions 5, 6 and 7 are the lower bound, the upper bound and the tolerance, in the order in
    // which fill_entry takes them out again.
    for (int k = 0; rc == 0 && k < 3; ++k)
        rc = db_sda_define_by_pos(q, 5 + k, r->numbers[k], sizeof(double), DB_ORA_FLOAT,
                                  r->number_ind[k], nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(q, 8, r->ordinal, sizeof r->ordinal[0], DB_ORA_INTEGER,
                                  r->ordinal_ind, nullptr, nullptr);
    return rc;
}

void fill_entry(const DimRows& r, int32_t rows, const char* owner, DB_SDO_GEOM_METADATA* entry)
{
    // Clearing the whole entry also sets fixed_extent to 0; that flag is not stored and cannot be
    // read back.
    std::memset(entry, 0, sizeof *entry);
    // The owner is kept as the caller wrote it, in its own case, and is empty when none was given.
    copy_text(entry->owner, sizeof entry->owner, owner != nullptr ? owner : "");
    copy_text(entry->table_name, sizeof entry->table_name, r.table[0]);
    copy_text(entry->column_name, sizeof entry->column_name, r.column[0]);
    // The srid is the same on every row, so the first is enough. A null, which is also what
    // releases below 8 select, becomes 0.
    entry->srid = r.srid_ind[0] == -1 ? 0 : r.srid[0];
    for (int32_t i = 0; i < rows && entry->dim_count < DB_SDO_MAX_DIMS; ++i) {
        // This is the row the left join makes for an entry without elements; skipping it leaves
        // dim_count at 0 instead of adding a blank dimension.
        if (r.ordinal_ind[i] == -1)
            continue;
        DB_SDO_DIM_ELEMENT& d = entry->dims[entry->dim_count++];
        copy_text(d.name, sizeof d.name, r.name_ind[i] == -1 ? "" : r.name[i]);
        double* values[3] = {&d.lower, &d.upper, &d.tolerance};
        for (int k = 0; k < 3; ++k)
            *values[k] = r.number_ind[k][i] == -1 ? 0.0 : r.numbers[k][i];
    }
}

// Prepares, binds, defines, executes and fetches in that order, each step running only while rc is
// 0. The caller's entry is written only after the read has succeeded, so a failure leaves it
// untouched.
int select_entry(DB_CONTEXT* ctx, const char* owner, const char* table, const char* column,
                 int32_t release, DB_SDO_GEOM_METADATA* entry)
{
    const bool other = !same_owner(ctx, owner) && release >= DB_SDO_RELEASE_VIEWS;
    // Two or three binds and the eight output columns of select_text.
    ScopedSda q(ctx, other ? 3 : 2, 8);
    // The binds take writable pointers, so the names are copied into strings that live until the
    // statement has run. The lengths bound below include the terminating NUL, hence size() + 1.
    std::string t = table, c = column, o = upper(owner);
    auto rows = std::make_unique<DimRows>();
    int rc = db_sda_prepare_stmt(q.get(), select_text(ctx, owner, release).c_str());
    if (rc == 0)
        rc = db_sda_bind_by_name(q.get(), ":t", t.data(), static_cast<int32_t>(t.size() + 1),
                                 DB_ORA_STRING, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_bind_by_name(q.get(), ":c", c.data(), static_cast<int32_t>(c.size() + 1),
                                 DB_ORA_STRING, nullptr, nullptr);
    if (rc == 0 && other)
        rc = db_sda_bind_by_name(q.get(), ":o", o.data(), static_cast<int32_t>(o.size() + 1),
                                 DB_ORA_STRING, nullptr, nullptr);
    if (rc == 0 && (rc = define_rows(q.get(), rows.get())) != 0) {
        std::fprintf(stderr, "db_sqltype_select_sdo_geom_metadata Bind Error (%d)\n", rc);
        return VX_DBMS_ERROR;
    }
    // A count of 0 runs the query without taking rows; they come with the array fetch that
    // follows.
    if (rc == 0)
        rc = db_sda_execute_stmt(q.get(), 0, DB_EXEC_PLAIN);
    // Asks for five rows where the table's check allows two to four, so an ordinary read ends with
    // DB_ORA_NO_DATA. An entry of three dimensions gives that code with got = 3, and rc is set
    // back to 0 below; only the code together with got = 0 means that there is no entry.
    if (rc == 0)
        rc = db_sda_fetch(q.get(), kDimRows);
    /* fewer rows than asked for is the end of the rows, as with any array fetch */
    const int32_t got = rc == 0 || rc == DB_ORA_NO_DATA ? db_sda_get_row_count(q.get()) : 0;
    if (rc == DB_ORA_NO_DATA && got == 0)
        return VX_INVALID_SDO_GEOM_METADATA;
    if (rc == DB_ORA_NO_DATA)
        rc = 0;
    /* the own table of an old release that was never made holds no entry either */
    if (release < DB_SDO_RELEASE_VIEWS && rc == VX_TABLE_NOT_FOUND) {
        // The missing table is an expected answer here, so its error must not stay in the
        // connection beside a plain "no entry" code.
        db_ctx_clear_error(ctx);
        return VX_INVALID_SDO_GEOM_METADATA;
    }
    // A missing entry has already returned above. What arrives here is a prepare, bind, execute or
    // fetch that failed, and it keeps its own code.
    if (rc != 0) {
        std::fprintf(stderr,
                     "Table %s column %s does not exist in the local SDO_GEOM_METADATA table\n",
                     table, column);
        return dbms_failure(ctx, q.get(), rc);
    }
    fill_entry(*rows, got, owner, entry);
    return 0;
}

/* ---- writes ---- */

std::string target_table(const DB_CONTEXT* ctx, int32_t release)
{
    // From release 7 on writes go through the view, which has no owner column: the owner is filled
    // in by the default of the table beneath it, and only the session user's rows can be deleted.
    if (release < DB_SDO_RELEASE_VIEWS)
        return own_schema(ctx) + ".sdo_geom_metadata";
    return std::string(ctx->admin_schema) + ".user_sdo_geom_metadata";
}

// Numbers the placeholders that insert_entry binds by position. With a srid and two dimensions, :1
// and :2 are the names, :3 the srid, :4 to :7 the first dimension and :8 to :11 the second;
// without a srid the first dimension starts at :3.
std::string insert_text(const DB_CONTEXT* ctx, int32_t dims, int32_t release)
{
    const bool srid = release >= DB_SDO_RELEASE_SRID;
    std::string columns =
        srid ? "table_name, column_name, srid, diminfo" : "table_name, column_name, diminfo";
    std::string values = srid ? "upper(:1), upper(:2), :3, ARRAY[" : "upper(:1), upper(:2), ARRAY[";
    int32_t next = srid ? 4 : 3;
    // Each dimension takes four placeholders: name, lower bound, upper bound and tolerance. The
    // casts give every parameter its type inside ROW, where no table column supplies one.
    for (int32_t k = 0; k < dims; ++k, next += 4) {
        char element[256];
        std::snprintf(element, sizeof element,
                      "%sROW(CAST(:%d AS varchar(64)), CAST(:%d AS float8), CAST(:%d AS float8), "
                      "CAST(:%d AS float8))::%s.sdo_dim_element",
                      k == 0 ? "" : ", ", next, next + 1, next + 2, next + 3, ctx->admin_schema);
        values += element;
    }
    return "INSERT INTO " + target_table(ctx, release) + " (" + columns + ") VALUES (" + values +
           "])";
}

// Expects an entry that entry_is_valid has accepted. The binds must follow the placeholder order
// of insert_text, and every bound variable must stay in place until the execute at the end.
int insert_entry(DB_CONTEXT* ctx, const DB_SDO_GEOM_METADATA* e, int32_t release)
{
    const int32_t dims = e->dim_count;
    const bool srid = release >= DB_SDO_RELEASE_SRID;
    // The number of binds matches the text: 3 + 2 * 4 = 11 for two dimensions with a srid, 2 + 4 *
    // 4 = 18 for four without.
    ScopedSda q(ctx, (srid ? 3 : 2) + dims * 4, 0);
    std::string table = e->table_name, column = e->column_name;
    // Sized once before any bind; growing the vector later could move the strings and leave bound
    // pointers dangling.
    std::vector<std::string> names(static_cast<size_t>(dims));
    // The entry is const while the binds want writable pointers, so the numbers are bound from
    // this copy.
    DB_SDO_GEOM_METADATA values = *e;
    int32_t srid_value = e->srid;
    // An indicator of -1 sends NULL, so a srid of 0 or below is stored as no srid.
    int16_t srid_ind = e->srid > 0 ? 0 : -1;
    int rc = db_sda_prepare_stmt(q.get(), insert_text(ctx, dims, release).c_str());
    int32_t pos = 1;
    // After a first failure rc stays set and the later binds are skipped, so a single test after
    // the loop covers them all.
    auto bind_text = [&](std::string* s) {
        if (rc == 0)
            rc = db_sda_bind_by_pos(q.get(), pos, s->data(), static_cast<int32_t>(s->size() + 1),
                                    DB_ORA_STRING, nullptr, nullptr);
        ++pos;
    };
    bind_text(&table);
    bind_text(&column);
    if (srid) {
        if (rc == 0)
            rc = db_sda_bind_by_pos(q.get(), pos, &srid_value, 4, DB_ORA_INTEGER, &srid_ind,
                                    nullptr);
        ++pos;
    }
    for (int32_t k = 0; k < dims; ++k) {
        // Read as a C string, so each dimension name must hold a NUL within its field.
        names[k] = values.dims[k].name;
        bind_text(&names[k]);
        for (double* v :
             {&values.dims[k].lower, &values.dims[k].upper, &values.dims[k].tolerance}) {
            if (rc == 0)
                rc = db_sda_bind_by_pos(q.get(), pos, v, sizeof(double), DB_ORA_FLOAT, nullptr,
                                        nullptr);
            ++pos;
        }
    }
    if (rc != 0) {
        std::fprintf(stderr, "db_sqltype_insert_sdo_geom_metadata Bind Error (%d)\n", rc);
        return dbms_failure(ctx, q.get(), VX_DBMS_ERROR);
    }
    rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_DEFAULT);
    return rc == 0 ? 0 : dbms_failure(ctx, q.get(), rc);
}

// The range 2 to 4 is the one the tables' own check enforces. The memchr tests require a NUL
// inside each name field, so that later code can read the names as C strings without running past
// the field.
bool entry_is_valid(const DB_SDO_GEOM_METADATA* e)
{
    return e->dim_count >= 2 && e->dim_count <= DB_SDO_MAX_DIMS && e->table_name[0] != '\0' &&
           e->column_name[0] != '\0' && std::memchr(e->table_name, 0, sizeof e->table_name) &&
           std::memchr(e->column_name, 0, sizeof e->column_name);
}

int delete_entry(DB_CONTEXT* ctx, const char* table, const char* column, int32_t release)
{
    ScopedSda q(ctx, 2, 0);
    std::string t = table, c = column;
    const std::string text = "DELETE FROM " + target_table(ctx, release) +
                             " WHERE upper(table_name) = upper(:t) AND upper(column_name) = "
                             "upper(:c)";
    int rc = db_sda_prepare_stmt(q.get(), text.c_str());
    if (rc == 0)
        rc = db_sda_bind_by_name(q.get(), ":t", t.data(), static_cast<int32_t>(t.size() + 1),
                                 DB_ORA_STRING, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_bind_by_name(q.get(), ":c", c.data(), static_cast<int32_t>(c.size() + 1),
                                 DB_ORA_STRING, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_DEFAULT);
    // Deleting no row counts as success, which lets the replace call work for an entry that is not
    // there yet.
    if (rc == DB_ORA_NO_DATA || rc == 0)
        return 0;
    if (rc == VX_TABLE_NOT_FOUND) { /* no metadata table: nothing to delete */
        db_ctx_clear_error(ctx);
        return 0;
    }
    return dbms_failure(ctx, q.get(), rc);
}

/* ---- the admin objects ---- */

/* texts: the spatial references' text column, or NULL for a table of an older form without
 * one (its installation brings the other columns up, not this one). */
std::vector<std::string> metadata_ddl(const std::string& admin, const std::string& texts)
{
    // The statements run in the order of this list, and the table has to come before the two views
    // that select from it.
    const std::string t = admin + ".sdo_geom_metadata_table";
    // One expression serves as the owner default and as the filter of both views; if they
    // differed, a row inserted through the user's view could fail its check option.
    const std::string own = "upper(session_user::text)";
    // An existing table is kept as it is, so a column changed here does not reach an installed
    // one. Replacing a view can add columns at its end but not rename, reorder or drop any. The
    // all_ view raises catalogue names to upper case: a table roads in schema gis matches the
    // entry of owner GIS and table ROADS, provided that the user may select from it.
    return {
        "CREATE TABLE IF NOT EXISTS " + t + " (owner varchar(32) NOT NULL DEFAULT " + own +
            ", table_name varchar(160) NOT NULL, column_name varchar(32) NOT NULL, diminfo " +
            admin +
            ".sdo_dim_element[] NOT NULL, srid integer NULL, CONSTRAINT sdo_geom_metadata_pk "
            "PRIMARY KEY (owner, table_name, column_name), CONSTRAINT sdo_geom_metadata_ck "
            "CHECK (pg_catalog.cardinality(diminfo) BETWEEN 2 AND 4))",
        "CREATE OR REPLACE VIEW " + admin +
            ".user_sdo_geom_metadata AS SELECT table_name, column_name, diminfo, srid FROM " + t +
            " WHERE owner = " + own + " WITH CASCADED CHECK OPTION",
        "CREATE OR REPLACE VIEW " + admin +
            ".all_sdo_geom_metadata AS SELECT m.owner, m.table_name, m.column_name, m.diminfo, "
            "m.srid FROM " +
            t + " m WHERE m.owner = " + own +
            " OR EXISTS (SELECT 1 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON "
            "n.oid = c.relnamespace WHERE upper(n.nspname) = m.owner AND upper(c.relname) = "
            "m.table_name AND pg_catalog.has_table_privilege(c.oid, 'SELECT'))",
        "CREATE OR REPLACE VIEW " + admin + ".cs_srs AS SELECT srid, " + texts +
            "::text AS wktext FROM " + admin + ".spatial_references",
    };
}

int grant(DB_CONTEXT* ctx, const std::string& rights, const std::string& object,
          const std::string& role)
{
    const std::string sql = "GRANT " + rights + " ON " + object + " TO " + role;
    return db_execute_immediate(ctx, sql.c_str(), 1, DB_EXEC_SEGMENT);
}

int create_objects(DB_CONTEXT* ctx)
{
    const std::string admin = ctx->admin_schema;
    int32_t typed = 0;
    // to_regtype gives null for an unknown type instead of raising an error, so the probe does not
    // abort the caller's transaction.
    int rc = db_catalogue_read_ints(ctx, "SELECT (pg_catalog.to_regtype(:1) IS NOT NULL)::int4",
                                    {admin + ".sdo_dim_element"}, &typed, 1);
    if (rc != 0)
        return rc;
    // Returns success, so that an installation goes on without the metadata objects.
    if (typed == 0) { /* the extension went into another instance's schema of this database */
        std::fprintf(stderr,
                     "warning: the instance in %s has no geometry object types: no geometry "
                     "metadata table is made\n",
                     admin.c_str());
        return 0;
    }
    // Finds out whether the references table has the text column. A missing column is accepted and
    // makes cs_srs show NULL as wktext; every other failure ends the work before anything is
    // created.
    rc = db_test_select(ctx, "spatial_references", "srtext");
    if (rc != 0 && rc != VX_COLUMN_NOT_FOUND)
        return rc;
    db_ctx_clear_error(ctx);
    // The list is built once, before the first pass, so rc still holds the probe's result when the
    // text column is chosen; the loop body then reuses rc for each statement.
    for (const std::string& sql : metadata_ddl(admin, rc == 0 ? "srtext" : "NULL"))
        if ((rc = db_execute_immediate(ctx, sql.c_str(), 1, DB_EXEC_SEGMENT)) != 0)
            return rc;
    std::string role;
    if ((rc = db_instance_role_name(ctx, &role)) != 0)
        return rc;
    // The table itself is granted for reading only. Users write through user_sdo_geom_metadata,
    // where the view's filter and check option confine them to their own rows.
    for (const char* object : {"sdo_geom_metadata_table", "all_sdo_geom_metadata", "cs_srs"})
        if ((rc = grant(ctx, "SELECT", admin + "." + object, role)) != 0)
            return rc;
    return grant(ctx, "SELECT, INSERT, UPDATE, DELETE", admin + ".user_sdo_geom_metadata", role);
}

} // namespace

// A release given by the caller wins, even without a connection. For 0 the connection's own code
// is used, and if that is also 0, the form with the srid (8). A null connection with release 0
// gives 0.
int32_t db_sdo_metadata_release(DB_CONTEXT* ctx, int32_t release)
{
    if (release != 0 || ctx == nullptr)
        return release;
    return ctx->release != 0 ? ctx->release : DB_SDO_RELEASE_SRID;
}

int db_sqltype_select_sdo_geom_metadata(DB_CONTEXT* ctx, const char* owner, const char* table,
                                        const char* column, int32_t release,
                                        DB_SDO_GEOM_METADATA* entry)
{
    if (ctx == nullptr || entry == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        // The release is resolved once, so that the names are checked for the same form of the
        // table that is then read.
        const int32_t form = db_sdo_metadata_release(ctx, release);
        const int rc = check_names(ctx, owner, table, column, form);
        return rc != 0 ? rc : select_entry(ctx, owner, table, column, form, entry);
    });
}

int db_sqltype_insert_sdo_geom_metadata(DB_CONTEXT* ctx, const DB_SDO_GEOM_METADATA* entry,
                                        int32_t release)
{
    if (ctx == nullptr || entry == nullptr)
        return VX_INVALID_POINTER;
    // Must come before check_names, which reads both name fields as C strings.
    if (!entry_is_valid(entry))
        return VX_INVALID_PARAM_VALUE;
    return db_guard([&]() -> int {
        const int32_t form = db_sdo_metadata_release(ctx, release);
        const int rc = check_names(ctx, nullptr, entry->table_name, entry->column_name, form);
        return rc != 0 ? rc : insert_entry(ctx, entry, form);
    });
}

int db_sqltype_delete_sdo_geom_metadata(DB_CONTEXT* ctx, const char* /*owner*/, const char* table,
                                        const char* column, int32_t release)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        const int32_t form = db_sdo_metadata_release(ctx, release);
        // Also catches a null or empty table or column, before delete_entry turns them into
        // strings.
        const int rc = check_names(ctx, nullptr, table, column, form);
        return rc != 0 ? rc : delete_entry(ctx, table, column, form);
    });
}

int db_sqltype_replace_sdo_geom_metadata(DB_CONTEXT* ctx, const DB_SDO_GEOM_METADATA* entry,
                                         int32_t release)
{
    if (ctx == nullptr || entry == nullptr)
        return VX_INVALID_POINTER;
    // Tested before the delete, so that an entry the insert would refuse for its form does not
    // cost the user the stored one.
    if (!entry_is_valid(entry))
        return VX_INVALID_PARAM_VALUE;
    // A failed insert does not put the deleted entry back; since neither step commits, the caller
    // undoes both by rolling back.
    const int rc = db_sqltype_delete_sdo_geom_metadata(ctx, entry->owner, entry->table_name,
                                                       entry->column_name, release);
    return rc != 0 ? rc : db_sqltype_insert_sdo_geom_metadata(ctx, entry, release);
}

int db_sqltype_add_delta_table_metadata(DB_CONTEXT* ctx, const REGISTRATION* registration,
                                        const char* adds_table, int32_t release)
{
    return db_sqltype_add_marked_table_metadata(ctx, registration, adds_table,
                                                DB_SDO_DELTA_TABLE_MARK, release);
}

// Looks up the layer of the registered table, reads its entry and inserts it again under the new
// name. The read uses the layer's owner, but the new entry belongs to the connected user, because
// the insert ignores the owner.
int db_sqltype_add_marked_table_metadata(DB_CONTEXT* ctx, const REGISTRATION* registration,
                                         const char* table, const char* mark, int32_t release)
{
    if (ctx == nullptr || registration == nullptr || empty(table) || mark == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        LAYER* layer = nullptr;
        int rc = DB_layer_get_info_by_table_name(ctx, nullptr, registration->table_name, nullptr,
                                                 registration->owner, &layer);
        if (rc != 0)
            return rc;
        DB_SDO_GEOM_METADATA entry{};
        rc = db_sqltype_select_sdo_geom_metadata(ctx, layer->owner, layer->table_name,
                                                 layer->spatial_column, release, &entry);
        if (rc != 0)
            return rc;
        // Only the table name and the first two dimension names change; the column, srid, bounds,
        // tolerances and any third or fourth dimension are carried over from the layer's entry.
        copy_text(entry.table_name, sizeof entry.table_name, upper(table));
        for (int k = 0; k < 2; ++k)
            copy_text(entry.dims[k].name, sizeof entry.dims[k].name, mark);
        return db_sqltype_insert_sdo_geom_metadata(ctx, &entry, release);
    });
}

int db_sqltype_create_sdo_geom_metadata_table(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        const std::string schema = own_schema(ctx);
        // The schema goes into the statement unquoted, so it is checked before the text is built.
        if (DB_check_identifier(ctx, schema.c_str()) != 0)
            return VX_INVALID_IDENTIFIER;
        // This form has no owner and no srid column, matching what select_text and insert_text use
        // below release 7. Its table names hold at most 32 characters, against 160 in the admin
        // table.
        const std::string sql = std::string("CREATE TABLE IF NOT EXISTS ") + schema +
                                ".sdo_geom_metadata (table_name varchar(32), column_name "
                                "varchar(32), diminfo " +
                                ctx->admin_schema +
                                ".sdo_dim_element[] CHECK (pg_catalog.cardinality(diminfo) "
                                "BETWEEN 2 AND 4))";
        if (db_execute_immediate(ctx, sql.c_str(), 1, DB_EXEC_DEFAULT) != 0) {
            std::fprintf(stderr, "Error creating SDO_GEOM_METATADATA table\n");
            return VX_DBMS_ERROR;
        }
        return 0;
    });
}

int db_layer_delete_points_metadata(DB_CONTEXT* ctx, int32_t layer_id, int32_t release)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_with_cached_layer(ctx, layer_id, [&](const DbCachedLayer& l) -> int {
        // Such a layer has no feature table whose entry could be removed, so this counts as
        // success.
        if (l.names.kind == DB_STORAGE_EXTERNAL || l.names.feature_bare.empty())
            return 0;
        /* the outcome is not the caller's: the layer's tables go whether an entry was there */
        DbKeptError kept(ctx);
        db_sqltype_delete_sdo_geom_metadata(ctx, nullptr, l.names.feature_bare.c_str(), "POINTS",
                                            release);
        return 0;
    });
}

int db_sdo_metadata_objects_create(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int { return create_objects(ctx); });
}

int db_sdo_metadata_table_exists(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    // With no column named, the probe asks for the table alone. Callers should compare the result
    // with 1: a read's failure is also nonzero and would pass as true.
    const int rc = db_test_select(ctx, "sdo_geom_metadata_table", nullptr);
    if (rc == VX_TABLE_NOT_FOUND)
        return 0;
    return rc == 0 ? 1 : rc;
}
