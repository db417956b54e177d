/*
 * db/sqlserver/dbinstance_tables.cpp
 *    The system tables of an instance: definitions, storage clauses and the statements of the
 *    creators, probes, upgrades, counts, maxima, bitmaps and compress log.
 *
 * INTERFACE ROUTINES
 *    db_system_table_name, db_system_table_ddl, db_lineage_trigger_sql - see dbinstance_tables.h
 *    db_layers_eflags_upgrade_sql, db_upgraded_layer_eflags, db_upper_names_sql,
 *    db_versions_upgrade_sql, db_modified_pk_sql, db_decode_old_lineage, db_bitmap_set_id,
 *    db_sql_skip_where         - the upgrade statements and their helpers
 *    DB_instance_*_table_create, DB_instance_*_table_exists - creators and existence tests
 *    DB_instance_lineage_trigger_update - the lineage rows' delete trigger function of this
 *                              release, over an older instance's
 *    DB_instance_get_release, DB_instance_update_release, DB_instance_release_table_drop
 *    DB_instance_layers_table_upgrade, db_upper_system_table_names
 *    DB_instance_get_*_count, DB_instance_get_max_*_id, db_select_int
 *    DB_instance_get_layer_number_bitmap, DB_instance_get_rascol_number_bitmap
 *    DB_instance_compress_log_start, DB_instance_compress_log_finish
 *
 * NOTES
 *    Column types: integer, varchar(n), double precision (FLOAT), timestamp (DATETIME), text.
 *    Keys of the first group of tables take the B_INDEX_USER clause of a found keyword, else
 *    "WITH (fillfactor = 75)" (the metadata key then none); the versions, states,
 *    mvtables_modified and state_lineages tables take their own clause pair whenever the
 *    keyword was found, else only versions_pk gets the fill factor. The shared-state tables
 *    (locks, process information, tables_modified) belong to the first group.
 *
 *    Values (release texts, version names, states, statuses) travel as bound parameters; only
 *    checked identifiers and numbers of our own are written into statement text. The compress
 *    id of a started compress is kept per connection in this module until its finish.
 */
#include "db/sqlserver/dbinstance_tables.h"

#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "comm/sock_io.h"
#include "common/comp_ftr.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_config.h"
#include "db/sqlserver/dblayer_config_clause.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/common/dbpq.h"
#include "db/sqlserver/dbtable_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/sqlserver/dbversions_io.h"

namespace {

// Builds the SQL of the system tables from a fixed list of definitions and runs it, with the
// probes, in-place upgrades, counts, id bitmaps and compress log of the same tables. The text
// builders touch no connection; the calls that take a context expand them with its admin schema
// and send them through run (one-off statements) or query (bound parameters). The probes' codes
// -37 (no table) and -38 (no column) decide whether a table is created, upgraded or left alone.
// While the context's commits are held, the commit is left to the holder. Contexts share just the
// record of started compresses, under a mutex.
enum class Group { kFirst, kVersions, kStates, kMvModified, kLineages, kNone };

// One table constraint. PostgreSQL accepts a fill factor only on a constraint that is backed by an
// index, so the check and foreign key entries have indexed false; a storage clause after one of
// those would be a syntax error.
struct Key {
    const char* text;        /* constraint text */
    bool indexed;            /* a key or unique constraint: takes the index clause */
    bool fixed_fill = false; /* gets the fill factor in the fixed form (versions_pk) */
};

// One system table as data, from which db_system_table_ddl assembles the CREATE TABLE statement.
// The name has no schema in it, and column and key texts are copied unchanged apart from the
// {{ADMIN}} marks.
struct TableDef {
    const char* name;
    Group group;
    // Column definitions separated by commas, with none at the end: the DDL builder writes a comma
    // in front of each key it adds.
    const char* columns;
    std::vector<Key> keys;
    bool default_fill;  /* first group without B_INDEX_USER: keys get the fill factor */
};

// Entry n belongs to the DbSystemTable value n, since the callers index the list with the enum
// value. A new table has to go in at the position of its enum value, with DB_SYSTAB_COUNT in step;
// an entry in the wrong place would give the tables after it each other's names and columns. The
// list is built at the first call and stays unchanged afterwards.
const std::vector<TableDef>& table_defs() {
    static const std::vector<TableDef> defs = {
        {"zyl_version", Group::kFirst,
         "major integer NOT NULL, minor integer NOT NULL, bugfix integer NOT NULL, "
         "description varchar(96) NOT NULL, release integer NOT NULL",
         {{"CONSTRAINT version_pk PRIMARY KEY (major)", true}}, true},
        {"zyl_layers", Group::kFirst,
         "layer_id integer NOT NULL, description varchar(65), database_name varchar(32) NOT "
         "NULL, table_name varchar(32) NOT NULL, owner varchar(32) NOT NULL, spatial_column "
         "varchar(32) NOT NULL, eflags integer NOT NULL, layer_mask integer NOT NULL, gsize1 "
         "double precision NOT NULL, gsize2 double precision NOT NULL, gsize3 double precision "
         "NOT NULL, minx double precision NOT NULL, miny double precision NOT NULL, maxx double "
         "precision NOT NULL, maxy double precision NOT NULL, cdate integer NOT NULL, "
         "layer_config varchar(32), optimal_array_size integer, stats_date integer, minimum_id "
         "integer, srid integer NOT NULL, base_layer_id integer",
         {{"CONSTRAINT layers_uk UNIQUE (layer_id)", true},
          {"CONSTRAINT layers_pk PRIMARY KEY (database_name, table_name, owner, spatial_column)",
           true},
          {"CONSTRAINT layers_fk FOREIGN KEY (srid) REFERENCES {{ADMIN}}.zyl_spatial_references "
           "(srid)", false}},
         true},
        {"zyl_spatial_references", Group::kFirst,
         "srid integer NOT NULL, description varchar(64), auth_name varchar(255), auth_srid "
         "integer, falsex double precision NOT NULL, falsey double precision NOT NULL, xyunits "
         "double precision NOT NULL, falsez double precision NOT NULL, zunits double precision "
         "NOT NULL, falsem double precision NOT NULL, munits double precision NOT NULL, srtext "
         "varchar(1024) NOT NULL",
         {{"CONSTRAINT spatial_ref_pk PRIMARY KEY (srid)", true},
          {"CONSTRAINT spatial_ref_xyunits CHECK (xyunits >= 1)", false},
          {"CONSTRAINT spatial_ref_zunits CHECK (zunits >= 1)", false}},
         true},
        {"zyl_geometry_columns", Group::kFirst,
         "f_table_catalog varchar(32) NOT NULL, f_table_schema varchar(32) NOT NULL, "
         "f_table_name varchar(32) NOT NULL, f_geometry_column varchar(32) NOT NULL, "
         "g_table_catalog varchar(32), g_table_schema varchar(32) NOT NULL, g_table_name "
         "varchar(32) NOT NULL, storage_type integer, geometry_type integer, coord_dimension "
         "integer, max_ppr integer, srid integer NOT NULL",
         {{"CONSTRAINT geocol_pk PRIMARY KEY (f_table_catalog, f_table_schema, f_table_name, "
           "f_geometry_column)", true},
          {"CONSTRAINT geocol_fk FOREIGN KEY (srid) REFERENCES {{ADMIN}}.zyl_spatial_references "
           "(srid)", false}},
         true},
        {"zyl_metadata", Group::kFirst,
         "record_id integer NOT NULL, object_name varchar(160) NOT NULL, object_owner "
         "varchar(32) NOT NULL, object_type integer NOT NULL, class_name varchar(32), property "
         "varchar(32), prop_value varchar(255), description varchar(65), creation_date "
         "timestamp NOT NULL",
         {{"CONSTRAINT zylmetadata_pk PRIMARY KEY (record_id)", true}}, false},
        {"zyl_raster_columns", Group::kFirst,
         "rastercolumn_id integer NOT NULL, description varchar(65), database_name "
         "varchar(32), owner varchar(32) NOT NULL, table_name varchar(160) NOT NULL, "
         "raster_column varchar(32) NOT NULL, cdate integer NOT NULL, config_keyword "
         "varchar(32), minimum_id integer, base_rastercolumn_id integer NOT NULL, "
         "rastercolumn_mask integer NOT NULL, srid integer",
         {{"CONSTRAINT rascol_uk UNIQUE (rastercolumn_id)", true},
          {"CONSTRAINT rascol_pk PRIMARY KEY (owner, table_name, raster_column)", true},
          {"CONSTRAINT rascol_fk FOREIGN KEY (srid) REFERENCES {{ADMIN}}.zyl_spatial_references "
           "(srid)", false}},
         true},
        {"zyl_table_registry", Group::kFirst,
         "registration_id integer NOT NULL, database_name varchar(32), table_name varchar(32) "
         "NOT NULL, owner varchar(32) NOT NULL, rowid_column varchar(32), description "
         "varchar(65), object_flags integer NOT NULL, registration_date integer NOT NULL, "
         "config_keyword varchar(32), minimum_id integer, imv_view_name varchar(32)",
         {{"CONSTRAINT registry_pk PRIMARY KEY (registration_id)", true},
          {"CONSTRAINT registry_uk2 UNIQUE (table_name, owner, database_name)", true}},
         true},
        {"zyl_locators", Group::kFirst,
         "locator_id integer NOT NULL, name varchar(32) NOT NULL, owner varchar(32) NOT NULL, "
         "category varchar(32) NOT NULL, type integer NOT NULL, description varchar(64)",
         {{"CONSTRAINT zyllocators_pk PRIMARY KEY (locator_id)", true},
          {"CONSTRAINT zyllocators_uk UNIQUE (name, owner)", true}},
         true},
        {"zyl_versions", Group::kVersions,
         "name varchar(64) NOT NULL, owner varchar(32) NOT NULL, version_id integer NOT NULL, "
         "status integer NOT NULL, state_id integer NOT NULL, description varchar(64), "
         "parent_name varchar(64), parent_owner varchar(32), parent_version_id integer, "
         "creation_time timestamp NOT NULL",
         {{"CONSTRAINT versions_uk UNIQUE (name, owner)", true},
          {"CONSTRAINT versions_pk PRIMARY KEY (version_id)", true, true}},
         false},
        {"zyl_states", Group::kStates,
         "state_id integer NOT NULL, owner varchar(32) NOT NULL, creation_time timestamp NOT "
         "NULL, closing_time timestamp, parent_state_id integer NOT NULL",
         {{"CONSTRAINT states_pk PRIMARY KEY (state_id)", true}}, false},
        {"zyl_mvtables_modified", Group::kMvModified,
         "state_id integer NOT NULL, registration_id integer NOT NULL",
         {{"CONSTRAINT mvtables_modified_pk PRIMARY KEY (state_id, registration_id)", true}},
         false},
        {"zyl_state_lineages", Group::kLineages,
         "state_id integer NOT NULL, lineage_id integer NOT NULL",
         {{"CONSTRAINT state_lineages_pk PRIMARY KEY (state_id, lineage_id)", true}}, false},
        {"zyl_compress_log", Group::kNone,
         "compress_id integer GENERATED BY DEFAULT AS IDENTITY (START WITH 1 INCREMENT BY 1) "
         "NOT NULL, zyl_id integer NOT NULL, server_id integer NOT NULL, direct_connect "
         "varchar(1) NOT NULL, compress_start timestamp NOT NULL, start_state_count integer "
         "NOT NULL, compress_end timestamp, end_state_count integer, compress_status "
         "varchar(20)",
         {{"CONSTRAINT compress_log_pk PRIMARY KEY (compress_id)", true}}, false},
        {"zyl_layer_locks", Group::kFirst,
         "zyl_id integer NOT NULL, layer_id integer NOT NULL, autolock char(1) NOT NULL, "
         "lock_type char(1) NOT NULL, minx integer, miny integer, maxx integer, maxy integer",
         {{"CONSTRAINT layer_locks_pk PRIMARY KEY (zyl_id, layer_id, autolock, lock_type)",
           true}},
         true},
        {"zyl_state_locks", Group::kFirst,
         "zyl_id integer NOT NULL, state_id integer NOT NULL, autolock char(1) NOT NULL, "
         "lock_type char(1) NOT NULL",
         {{"CONSTRAINT state_locks_pk PRIMARY KEY (zyl_id, state_id, autolock, lock_type)",
           true}},
         true},
        {"zyl_table_locks", Group::kFirst,
         "zyl_id integer NOT NULL, registration_id integer NOT NULL, lock_type char(1) NOT NULL",
         {{"CONSTRAINT table_locks_pk PRIMARY KEY (zyl_id, registration_id, lock_type)", true}},
         true},
        {"zyl_object_locks", Group::kFirst,
         "zyl_id integer NOT NULL, object_id integer NOT NULL, object_type integer NOT NULL, "
         "application_id integer NOT NULL, autolock char(1) NOT NULL, lock_type char(1) NOT "
         "NULL",
         {{"CONSTRAINT object_locks_pk PRIMARY KEY (zyl_id, object_id, object_type, "
           "application_id, autolock, lock_type)", true}},
         true},
        {"zyl_process_information", Group::kFirst,
         "zyl_id integer NOT NULL, spid integer NOT NULL, server_id integer NOT NULL, "
         "start_time timestamp NOT NULL, rcount integer NOT NULL, wcount integer NOT NULL, "
         "opcount integer NOT NULL, numlocks integer NOT NULL, fb_partial integer NOT NULL, "
         "fb_count integer NOT NULL, fb_fcount integer NOT NULL, fb_kbytes integer NOT NULL, "
         "owner varchar(30) NOT NULL, direct_connect varchar(1) NOT NULL",
         {{"CONSTRAINT process_pk PRIMARY KEY (zyl_id)", true},
          {"CONSTRAINT process_uk UNIQUE (spid)", true}},
         true},
        {"zyl_tables_modified", Group::kFirst,
         "table_name varchar(32) NOT NULL, time_last_modified timestamp NOT NULL",
         {{"CONSTRAINT tables_modified_pk PRIMARY KEY (table_name)", true}}, true},
    };
    return defs;
}

// Index pages are filled to 75 percent when the index is built, which leaves a quarter of each
// page for later rows before it has to split.
constexpr const char* kFillFactor = "WITH (fillfactor = 75)";

struct Clauses {
    std::string index;  /* after each key */
    std::string table;  /* after the closing parenthesis */
    bool fixed = false; /* the keyword was not found: the table's fixed form */
};

// The clauses of a table for the storage record (null or not found: the fixed form).
Clauses clauses_for(const TableDef& def, const DB_SYSTEM_TABLE_STORAGE* storage) {
    // A storage record counts as found from a score of 100 on. One with score 99 is treated
    // exactly like a null pointer, and none of its clauses are used.
    bool found = storage != nullptr && storage->score >= 100;
    Clauses c;
    c.fixed = !found;
    switch (def.group) {
    case Group::kFirst:
        // B_INDEX_USER wins where it is given. A found keyword that leaves it empty still gets the
        // fill factor on the keys of a table such as zyl_layers, together with the keyword's
        // B_STORAGE after the table; zyl_metadata, whose default_fill is false, gets no index
        // clause in that case.
        if (found && storage->b_index_user[0] != '\0') {
            c.index = storage->b_index_user;
        } else if (def.default_fill) {
            c.index = kFillFactor;
        }
        if (found) {
            c.table = storage->b_storage;
        }
        break;
    case Group::kVersions:
        // The clauses of this pair are taken even when they are empty, and then the table gets
        // none. Without a found keyword both stay empty, and c.fixed later gives versions_pk its
        // fill factor. The next three groups work alike but have no key marked for the fixed form.
        if (found) {
            c.index = storage->versions_index;
            c.table = storage->versions_table;
        }
        break;
    case Group::kStates:
        if (found) {
            c.index = storage->states_index;
            c.table = storage->states_table;
        }
        break;
    case Group::kMvModified:
        if (found) {
            c.index = storage->mvtables_modified_index;
            c.table = storage->mvtables_modified_table;
        }
        break;
    case Group::kLineages:
        if (found) {
            c.index = storage->state_lineages_index;
            c.table = storage->state_lineages_table;
        }
        break;
    // The compress log ignores the storage record, which is why its creation on first use can pass
    // null.
    case Group::kNone:
        break;
    }
    return c;
}

}  // namespace

// The result points to a string literal and stays valid for the life of the program. A value
// outside 0 to DB_SYSTAB_COUNT - 1 gives null.
const char* db_system_table_name(DbSystemTable table) {
    if (table < 0 || table >= DB_SYSTAB_COUNT) {
        return nullptr;
    }
    return table_defs()[table].name;
}

// Tests a clause without tying it to a place in the statement. The check against a definite
// position follows in db_system_table_ddl, which builds the clause anew for a constraint or for a
// table.
bool db_check_storage_clause(const char* clause) {
    return clause != nullptr && db_storage_clause_check(clause, DbClauseKind::kAny) == 0;
}

// Returns 0, -66 for a bad table value, a null out or a refused clause, -12 when memory runs out,
// or the code of the expansion. As an example, the versions table without storage has versions_uk
// with no clause and versions_pk followed by WITH (fillfactor = 75): its group leaves the index
// clause empty, and the second key is marked fixed_fill.
int db_system_table_ddl(DbSystemTable table, const char* admin,
                        const DB_SYSTEM_TABLE_STORAGE* storage, std::string* out) {
    if (table < 0 || table >= DB_SYSTAB_COUNT || out == nullptr) {
        return -66;
    }
    try {
        const TableDef& def = table_defs()[table];
        Clauses c = clauses_for(def, storage);
        // Clauses reach the statement only in the stored form, written for their position.
        std::string index_clause, table_clause;
        // One refused clause stops the whole statement, so that a table is not created with part
        // of the storage that was asked for.
        if (db_storage_clause_build(c.index.c_str(), DB_CLAUSE_CONSTRAINT, &index_clause) != 0 ||
            db_storage_clause_build(c.table.c_str(), DB_CLAUSE_TABLE, &table_clause) != 0) {
            return -66;
        }
        c.index = std::move(index_clause);
        c.table = std::move(table_clause);
        std::string raw = "CREATE TABLE {{ADMIN}}.";
        raw += def.name;
        raw += " (";
        raw += def.columns;
        for (const Key& key : def.keys) {
            raw += ", ";
            raw += key.text;
            // The keyword's clause comes first, and the fixed fill factor is looked at when there
            // is no such clause. Because c.fixed is false for a found keyword, a keyword with an
            // empty versions index clause leaves versions_pk without a fill factor.
            if (key.indexed && !c.index.empty()) {
                raw += " " + c.index;
            } else if (key.fixed_fill && c.fixed) {
                raw += std::string(" ") + kFillFactor;
            }
        }
        raw += ")";
        if (!c.table.empty()) {
            raw += " " + c.table;
        }
        // The schema is filled in last, over the complete text, because the foreign keys among the
        // constraints name it as well as the table itself.
        return db_expand_instance_sql(raw, admin, out);
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

// Gives two statements that must run in this order, as the trigger names the function. The trigger
// fires once per DELETE statement and sees the removed states as the table "deleted". With the
// lineage rows (5,0), (5,5), (7,5), (7,0) and (7,7), deleting state 5 removes the first two by
// state_id and the third by lineage_id; the last two stay.
int db_lineage_trigger_sql(const char* admin, std::string* function_sql, std::string* trigger_sql) {
    if (function_sql == nullptr || trigger_sql == nullptr) {
        return -66;
    }
    // Deleting a state deletes its lineage rows and the rows that name it as an ancestor: two
    // deletes, each by its index (the key, the lineages index). One delete of both, joined by
    // OR, reads every lineage row of the tree for each state deleted.
    int rc = db_expand_instance_sql(
        "CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_lineage_delete() RETURNS trigger "
        "LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$ BEGIN "
        "DELETE FROM {{ADMIN}}.zyl_state_lineages l USING deleted d "
        "WHERE l.state_id = d.state_id; "
        "DELETE FROM {{ADMIN}}.zyl_state_lineages l USING deleted d "
        "WHERE l.lineage_id = d.state_id; "
        "RETURN NULL; END $$",
        admin, function_sql);
    if (rc != 0) {
        return rc;
    }
    return db_expand_instance_sql(
        "CREATE TRIGGER zyl_lineage_delete AFTER DELETE ON {{ADMIN}}.zyl_states "
        "REFERENCING OLD TABLE AS deleted FOR EACH STATEMENT "
        "EXECUTE FUNCTION {{ADMIN}}.zyl_lineage_delete()",
        admin, trigger_sql);
}

namespace {

constexpr uint32_t kStorageFlagNew = 0x1000000;
constexpr uint32_t kStorageFlagOld = 0x800000;

}  // namespace

// Exchanges the two flags, and sets the new one where neither is set. 0x1000003 becomes 0x800003,
// 0x800003 becomes 0x1000003, and 3 becomes 0x1000003. With both set the first test decides and
// the old flag remains. The exchange is its own reverse for a value with one flag, so an upgrade
// must apply it once: a second pass would turn 0x1000003 into 0x800003.
uint32_t db_upgraded_layer_eflags(uint32_t eflags) {
    if (eflags & kStorageFlagNew)
        return (eflags & ~kStorageFlagNew) | kStorageFlagOld;
    if (eflags & kStorageFlagOld)
        return (eflags & ~kStorageFlagOld) | kStorageFlagNew;
    return eflags | kStorageFlagNew;
}

// The rule of db_upgraded_layer_eflags as one statement: every row in one round trip.
int db_layers_eflags_upgrade_sql(const char* admin, std::string* out) {
    if (out == nullptr)
        return -66;
    // The masks go into the statement as decimal numbers, 16777216 and 8388608.
    const std::string flag_new = std::to_string(kStorageFlagNew);
    const std::string flag_old = std::to_string(kStorageFlagOld);
    // The CASE branches are tried in order, which keeps the new flag's test ahead of the old
    // flag's as in the C++ function; a change to one has to be made in the other. In PostgreSQL
    // the operator & binds tighter than <>, unlike in C, so the conditions compare the masked
    // value with 0 and need no parentheses.
    return db_expand_instance_sql(
        "UPDATE {{ADMIN}}.zyl_layers SET eflags = CASE WHEN eflags & " + flag_new +
            " <> 0 THEN (eflags & ~" + flag_new + ") | " + flag_old + " WHEN eflags & " +
            flag_old + " <> 0 THEN (eflags & ~" + flag_old + ") | " + flag_new +
            " ELSE eflags | " + flag_new + " END",
        admin, out);
}

// Makes one UPDATE per table that holds object or owner names. The steps marked optional are for
// tables that an older instance may lack; db_upper_system_table_names passes over those when the
// table is missing, while a missing table of the first three steps ends its work.
int db_upper_names_sql(const char* admin, std::vector<DbUpperStep>* out) {
    if (out == nullptr)
        return -66;
    struct Raw {
        const char* table;
        const char* columns;
        bool optional;
    };
    // The loop below splits the column lists at a comma followed by exactly one blank, so new
    // entries must keep that form.
    static const Raw kSteps[] = {
        {"zyl_layers", "database_name, owner, table_name, spatial_column", false},
        {"zyl_geometry_columns", "f_table_catalog, f_table_schema, f_table_name, "
                                 "f_geometry_column, g_table_catalog, g_table_schema, g_table_name",
         false},
        {"zyl_table_registry", "database_name, owner, table_name, rowid_column", false},
        {"zyl_raster_columns", "database_name, owner, table_name, raster_column", true},
        {"zyl_states", "owner", true},
        {"zyl_versions", "owner, parent_owner", true},
        {"zyl_locators", "owner", true},
        {"zyl_metadata", "object_owner", true},
    };
    try {
        // Collected in a local list, so that the caller's list is replaced only when the texts of
        // all the tables are ready.
        std::vector<DbUpperStep> steps;
        for (const Raw& raw : kSteps) {
            std::string set;
            std::string columns = raw.columns;
            size_t start = 0;
            // Turns the list into assignments: "owner, parent_owner" becomes "owner =
            // upper(owner), parent_owner = upper(parent_owner)". After the last name find returns
            // npos, the rest of the text is taken, and start is set to the end to leave the loop.
            while (start < columns.size()) {
                size_t comma = columns.find(", ", start);
                std::string col = columns.substr(start, comma == std::string::npos
                                                            ? std::string::npos
                                                            : comma - start);
                set += (set.empty() ? "" : ", ") + col + " = upper(" + col + ")";
                start = comma == std::string::npos ? columns.size() : comma + 2;
            }
            if (std::string(raw.table) == "zyl_metadata")  // object names of tables only
                set += ", object_name = CASE WHEN object_type = 1 THEN upper(object_name) "
                       "ELSE object_name END";
            DbUpperStep step{"", raw.optional};
            int rc = db_expand_instance_sql(
                std::string("UPDATE {{ADMIN}}.") + raw.table + " SET " + set, admin, &step.sql);
            if (rc != 0)
                return rc;
            steps.push_back(std::move(step));
        }
        *out = std::move(steps);
        return 0;
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

// The order of the steps matters. The new columns start nullable because the existing rows have no
// values for them; the ids are numbered next, then the parents look those ids up, and only then
// can NOT NULL and the primary key hold. Rows have no id yet at the numbering step, so ctid, the
// physical row position, ties each row to its number. If DEFAULT is the oldest row and W the next,
// they get 1 and 2, and W with parent DEFAULT gets parent_version_id 1.
int db_versions_upgrade_sql(const char* admin, std::vector<std::string>* out) {
    if (out == nullptr)
        return -66;
    // A parent is found by its name and, where the row names one, its owner: two owners may
    // hold versions of the same name.
    static const char* const kSteps[] = {
        "ALTER TABLE {{ADMIN}}.zyl_versions ADD version_id integer NULL, "
        "ADD parent_version_id integer NULL",
        "UPDATE {{ADMIN}}.zyl_versions t SET version_id = n.id FROM (SELECT ctid AS row_ref, "
        "row_number() OVER (ORDER BY creation_time, name, owner) AS id FROM "
        "{{ADMIN}}.zyl_versions) n WHERE t.ctid = n.row_ref",
        "UPDATE {{ADMIN}}.zyl_versions out_tab SET parent_version_id = in_tab.version_id FROM "
        "{{ADMIN}}.zyl_versions in_tab WHERE out_tab.parent_name = in_tab.name AND "
        "(out_tab.parent_owner IS NULL OR upper(out_tab.parent_owner) = upper(in_tab.owner))",
        "ALTER TABLE {{ADMIN}}.zyl_versions ALTER COLUMN version_id SET NOT NULL",
        "ALTER TABLE {{ADMIN}}.zyl_versions ADD CONSTRAINT versions_pk PRIMARY KEY (version_id)",
        "ALTER TABLE {{ADMIN}}.zyl_versions ALTER COLUMN parent_name TYPE varchar(64)",
        "ALTER TABLE {{ADMIN}}.zyl_versions ALTER COLUMN name TYPE varchar(64)",
    };
    try {
        std::vector<std::string> steps;
        for (const char* raw : kSteps) {
            std::string sql;
            int rc = db_expand_instance_sql(raw, admin, &sql);
            if (rc != 0)
                return rc;
            steps.push_back(std::move(sql));
        }
        *out = std::move(steps);
        return 0;
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

// The two statements are returned apart because rebuild_modified_key tries the key first and
// deletes duplicates only when the key fails on them.
int db_modified_pk_sql(const char* admin, std::string* add_pk, std::string* delete_duplicates) {
    if (add_pk == nullptr || delete_duplicates == nullptr)
        return -66;
    int rc = db_expand_instance_sql("ALTER TABLE {{ADMIN}}.zyl_mvtables_modified ADD CONSTRAINT "
                                    "mvtables_modified_pk PRIMARY KEY (state_id, registration_id)",
                                    admin, add_pk);
    if (rc != 0)
        return rc;
    // Of several equal rows the one with the lowest ctid stays, since it has no partner with a
    // smaller one. Three rows (4,12) at positions (0,1), (0,2) and (0,5) are reduced to the one at
    // (0,1).
    return db_expand_instance_sql(
        "DELETE FROM {{ADMIN}}.zyl_mvtables_modified a USING {{ADMIN}}.zyl_mvtables_modified b "
        "WHERE a.state_id = b.state_id AND a.registration_id = b.registration_id AND "
        "a.ctid > b.ctid",
        admin, delete_duplicates);
}

// Reads a packed lineage: first the byte length of the id list, then count ids, each number in the
// variable-length form of VXS_decode_varLONG. Returns -1 for a value that does not fit its own
// lengths and -12 when memory runs out; *ancestors is changed only on success.
int db_decode_old_lineage(const uint8_t* bytes, size_t length, int32_t count,
                          std::vector<int32_t>* ancestors) {
    if (ancestors == nullptr || (bytes == nullptr && length > 0) || count < 0)
        return -1;
    try {
        // The decoder reads up to five bytes ahead: pad the value, then check every position.
        std::vector<uint8_t> padded(bytes, bytes + length);
        // The extra zero bytes keep the decoder's look-ahead inside the buffer even when it starts
        // on the last real byte. They are not part of the value: end marks where that stops, and a
        // position beyond it is refused.
        padded.resize(length + 5, 0);
        const uint8_t* const end = padded.data() + length;
        int32_t id_bytes = 0;
        const uint8_t* pos = VXS_decode_varLONG(padded.data(), &id_bytes);
        // The declared list length is compared with the bytes that are left, not added to pos, so
        // a large value cannot make a pointer outside the buffer. If 5 bytes follow the length
        // field, an id_bytes of 6 is refused.
        if (pos == nullptr || pos > end || id_bytes < 0 || id_bytes > end - pos)
            return -1;
        const uint8_t* const ids_end = pos + id_bytes;
        // Done before the reserve, so that a wrong count cannot ask for memory out of proportion
        // to the value: a count of 9 with 4 id bytes ends here.
        if (count > id_bytes)  // every id takes at least one byte
            return -1;
        std::vector<int32_t> ids;
        ids.reserve(static_cast<size_t>(count));
        // The limit is tested after each number because an id may begin inside the list and run
        // over its end. A count of 0 skips the loop and gives an empty list.
        for (int32_t i = 0; i < count; ++i) {
            int32_t id = 0;
            pos = VXS_decode_varLONG(pos, &id);
            if (pos == nullptr || pos > ids_end)
                return -1;
            ids.push_back(id);
        }
        *ancestors = std::move(ids);
        return 0;
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

// Ids count from 1 and bits from 0, so id 1 sets bit 0. In a map whose MaxBits is 100, id 100 sets
// bit 99, while 0 and 101 return -28 and leave the map as it was. A null map returns -65.
int db_bitmap_set_id(VXS_Bitmap* bitmap, int32_t id) {
    if (bitmap == nullptr)
        return -65;
    if (id < 1 || id > VXS_Bitmap_MaxBits(bitmap))
        return -28;
    VXS_Bitmap_Set(bitmap, id - 1, 1);
    return 0;
}


/* ---- creators, probes, upgrades, release row, counts, maxima, bitmaps and compress log ---- */

namespace {

/* The width of a metadata record's object name: that of a table name. */
constexpr int32_t kMetadataObjectNameWidth = 160;

// Gives the lower-cased schema name that is written into statement text. A context whose schema is
// still empty, or one whose name db_lower_identifier refuses, falls back to "zyl", so an unchecked
// name does not reach a statement from here.
std::string admin_schema(DB_CONTEXT* ctx) {
    std::string admin;
    if (db_lower_identifier(ctx->admin_schema[0] != '\0' ? ctx->admin_schema : "zyl", &admin) != 0)
        admin = "zyl";
    return admin;
}

// Gives the qualified name, such as zyl.zyl_layers. The statements use it instead of relying on
// the session's search path.
std::string table_name(DB_CONTEXT* ctx, DbSystemTable t) {
    return admin_schema(ctx) + "." + db_system_table_name(t);
}

// A one-off statement of the creators: committed, unless the instance creation holds the
// commits or commit is false.
int run(DB_CONTEXT* ctx, const std::string& sql, int32_t report = 1, bool commit = true) {
    // The last argument is 1 when the statement is to be committed and 2 when it is left in the
    // transaction; the condition reads as (commit and not held) ? 1 : 2.
    return db_execute_immediate(ctx, sql.c_str(), report, commit && !db_commits_held(ctx) ? 1 : 2);
}

// Ends a write that was sent through query, which does not commit. While the commits are held it
// does nothing and returns 0, and the work becomes permanent with the holder's commit.
int commit_unless_held(DB_CONTEXT* ctx) { return db_commits_held(ctx) ? 0 : db_commit(ctx); }

}  // namespace

// Sends one statement with text parameters on the main session. A null entry in params becomes SQL
// NULL, which has_constraint relies on. On failure the error is recorded in the context and res is
// not touched; res may be null when the rows are of no interest. Returns -1 without a context or a
// connection.
int db_query_params(DB_CONTEXT* ctx, const std::string& sql, PgResult* res,
                    const std::vector<const char*>& params, bool writes) {
    if (ctx == nullptr || !ctx->main)
        return -1;
    DB_DBMS_ERROR rec{};
    PqOptions opt;
    opt.may_write = writes;
    std::vector<PgResult> results;
    const int count = static_cast<int>(params.size());
    // The null arguments leave the parameter types to the server and send the values as text, and
    // the final 0 asks for text results, which int_at needs to parse numbers. The lambda refers to
    // sql and params by reference, and the caller's strings behind the pointers must live until
    // the call returns.
    const int rc = pq_round_trip(
        ctx->main.get(),
        {[&](PGconn* c) {
            return PQsendQueryParams(c, sql.c_str(), count, nullptr, params.data(), nullptr,
                                     nullptr, 0);
        }},
        opt, &results, &rec);
    if (rc != 0) {
        db_ctx_set_dbms_error(ctx, rec);
        return rc;
    }
    // There is one result to take, since libpq allows a single command in a statement with
    // parameters.
    if (res != nullptr && !results.empty())
        *res = std::move(results[0]);
    return 0;
}

// Has the parameters and error handling of db_query_params, but goes through pq_run_kept, which
// fills res itself.
int db_query_params_kept(DB_CONTEXT* ctx, const std::string& sql, PgResult* res,
                         const std::vector<const char*>& params, bool writes)
{
    if (ctx == nullptr || !ctx->main)
        return -1;
    DB_DBMS_ERROR rec{};
    PqOptions opt;
    opt.may_write = writes;
    const int rc = pq_run_kept(ctx->main.get(), sql, params, "zw", opt, res, &rec);
    if (rc != 0)
        db_ctx_set_dbms_error(ctx, rec);
    return rc;
}

// The id is bound as $1, and missing is the caller's own code for an id without rows. With missing
// -20, an unknown id returns -20 and leaves an empty result in res. Here res must not be null, as
// the row count is read from it.
int db_query_rows_by_id(DB_CONTEXT* ctx, const std::string& sql, int32_t id, int missing,
                        PgResult* res)
{
    const std::string text = std::to_string(id);
    const int rc = db_query_params(ctx, sql, res, {text.c_str()});
    if (rc != 0)
        return rc;
    return PQntuples(res->get()) > 0 ? 0 : missing;
}

namespace {

int query(DB_CONTEXT* ctx, const std::string& sql, PgResult* res,
          const std::vector<const char*>& params = {}, bool writes = false) {
    return db_query_params(ctx, sql, res, params, writes);
}

// An SQL NULL reads as an empty string in libpq and would come out as 0 here, so callers for whom
// the difference matters ask PQgetisnull first.
int32_t int_at(const PGresult* r, int row, int column) {
    return static_cast<int32_t>(std::strtol(PQgetvalue(r, row, column), nullptr, 10));
}

// SELECT on a new system table for the users of the instance.
int grant_select(DB_CONTEXT* ctx, DbSystemTable t) {
    std::string role;
    int rc = db_instance_role_name(ctx, &role);
    if (rc != 0)
        return rc;
    return db_grant_revoke_access(ctx, nullptr, "SELECT", table_name(ctx, t).c_str(), role.c_str(),
                                  1, 0);
}

// Creates the table without granting anything on it. The release table and the compress log are
// made this way; the other creators go through create_and_grant.
int create_table(DB_CONTEXT* ctx, DbSystemTable t, const DB_SYSTEM_TABLE_STORAGE* storage) {
    std::string ddl;
    int rc = db_system_table_ddl(t, admin_schema(ctx).c_str(), storage, &ddl);
    if (rc == 0)
        rc = run(ctx, ddl);
    return rc;
}

// The table and the grant are two statements. Unless the commits are held, the first is already
// committed when the second runs, so an error from the grant can leave the table in place.
int create_and_grant(DB_CONTEXT* ctx, DbSystemTable t, const DB_SYSTEM_TABLE_STORAGE* storage) {
    if (ctx == nullptr)
        return -65;
    int rc = create_table(ctx, t, storage);
    return rc != 0 ? rc : grant_select(ctx, t);
}

// What the catalogue says of a table and of its column (db_look_up_table).
int look_up_table(DB_CONTEXT* ctx, const std::string& table, const char* column) {
    PgResult res;
    // The query returns the code as a positive number, and the last line of the function negates
    // it: 38 becomes -38. to_regclass gives NULL for an unknown table where a direct read would
    // raise an error, and in PostgreSQL an error spoils the open transaction. The column name is
    // lower-cased because unquoted names are stored that way, and an empty one asks for the table
    // alone. Dropped columns keep their catalogue row, hence the attisdropped test.
    const int rc = query(ctx,
                         "SELECT CASE WHEN to_regclass($1) IS NULL THEN 37 WHEN $2 = '' OR "
                         "EXISTS (SELECT 1 FROM pg_catalog.pg_attribute a WHERE a.attrelid = "
                         "to_regclass($1) AND a.attname = lower($2) AND a.attnum > 0 AND NOT "
                         "a.attisdropped) THEN 0 ELSE 38 END",
                         &res, {table.c_str(), column});
    if (rc != 0)
        return rc;
    return PQntuples(res.get()) == 1 ? -int_at(res.get(), 0, 0) : -37;
}

// A probe of table (and column): 0 when a read of it runs, else -37 no table, -38 no column
// (both from the catalogue) or the read's mapped error (such as missing rights).
int probe(DB_CONTEXT* ctx, const std::string& table, const char* column = "") {
    // The catalogue is asked first so that the expected answers -37 and -38 come without a failing
    // statement.
    const int rc = look_up_table(ctx, table, column);
    if (rc != 0)
        return rc;
    // The catalogue shows a table even to a user who may not read it, so a real read follows. Its
    // row is thrown away; what counts is whether the statement runs.
    return query(ctx, std::string("SELECT ") + (column[0] != '\0' ? column : "*") + " FROM " +
                          table + " LIMIT 1",
                 nullptr);
}

// Whether table has the named constraint, or any primary key for name null (a catalogue
// look-up instead of a statement expected to fail).
bool has_constraint(DB_CONTEXT* ctx, const std::string& table, const char* name) {
    // A failed look-up also answers false, so a caller then goes on as if the constraint were
    // missing.
    PgResult res;
    const int rc = query(ctx,
                         "SELECT 1 FROM pg_catalog.pg_constraint c WHERE c.conrelid = "
                         "to_regclass($1) AND (c.conname = $2 OR ($2 IS NULL AND c.contype = 'p'))",
                         &res, {table.c_str(), name});
    return rc == 0 && PQntuples(res.get()) > 0;
}

// Clears the context's earlier error and sets *out to 0 before it asks. The result stays 0 when
// the first value is NULL: max(record_id) over an empty table returns one row holding NULL, and
// the caller gets 0 with return code 0.
int count_into(DB_CONTEXT* ctx, const std::string& sql, int32_t* out,
               const std::vector<const char*>& params = {}) {
    if (ctx == nullptr || out == nullptr)
        return -65;
    *out = 0;
    db_ctx_clear_error(ctx);
    PgResult res;
    int rc = query(ctx, sql, &res, params);
    if (rc == 0 && PQntuples(res.get()) > 0 && !PQgetisnull(res.get(), 0, 0))
        *out = int_at(res.get(), 0, 0);
    return rc;
}

/* ---- lineages of an older states table ---- */

constexpr int kStatesPerCommit = 2500;

// Appends the rows (state, ancestor) of one older states row and the row (state, state).
int add_old_lineage_rows(const PGresult* r, int row, std::string* states, std::string* lineages) {
    // Writes the pairs into two array texts of equal length. State 7 with the ancestors 0 and 3
    // adds 7,7,7 to states and 0,3,7 to lineages. A state whose lineage is NULL adds just the pair
    // (7,7).
    const int32_t state = int_at(r, row, 0);
    std::vector<int32_t> ancestors;
    if (!PQgetisnull(r, row, 2)) {
        size_t length = 0;
        unsigned char* bytes = PQunescapeBytea(
            reinterpret_cast<const unsigned char*>(PQgetvalue(r, row, 2)), &length);
        if (bytes == nullptr)
            return -12;
        const int32_t count = PQgetisnull(r, row, 1) ? 0 : int_at(r, row, 1);
        const int rc = db_decode_old_lineage(bytes, length, count, &ancestors);
        // The buffer was allocated by libpq and must go back through PQfreemem. It is released
        // before the result is looked at, so the error path has nothing left to free.
        PQfreemem(bytes);
        if (rc != 0) {
            db_debug("DB_state_scan Error reading lineage of state %d.\n", state);
            return rc;
        }
    }
    ancestors.push_back(state);
    for (int32_t id : ancestors) {
        // Both texts start as "{", so a size above 1 means that a value is already there and a
        // comma is needed.
        states->append(states->size() > 1 ? "," : "").append(std::to_string(state));
        lineages->append(lineages->size() > 1 ? "," : "").append(std::to_string(id));
    }
    return 0;
}

// Fills the lineages table from the lineages kept in the rows of an older states table, a
// batch of states at a time in state order. -38 when the states table keeps none.
int fill_from_old_lineages(DB_CONTEXT* ctx) {
    // Pages by key: a batch starts behind the last state of the one before. No cursor is open
    // between batches, so a commit can come after each of them, and the memory needed is bounded
    // by 2500 states and their ancestors.
    const std::string scan = "SELECT state_id, lineage_length, lineage FROM " +
                             table_name(ctx, DB_SYSTAB_STATES) +
                             " WHERE state_id > $1 ORDER BY state_id LIMIT " +
                             std::to_string(kStatesPerCommit);
    // The two arrays are unnested side by side, giving one row per position. ON CONFLICT DO
    // NOTHING passes over pairs that are already there, such as those of batches committed by an
    // earlier attempt, or a state that its own old lineage already lists.
    const std::string insert = "INSERT INTO " + table_name(ctx, DB_SYSTAB_STATE_LINEAGES) +
                               " (state_id, lineage_id) SELECT * FROM unnest($1::integer[], "
                               "$2::integer[]) ON CONFLICT DO NOTHING";
    /* a states table of the current form keeps none: a look-up, not a failing scan */
    const int form = look_up_table(ctx, table_name(ctx, DB_SYSTAB_STATES), "lineage_length");
    if (form != 0)
        return form;
    // The scan asks for ids greater than this, so it starts below the base state 0.
    std::string last = std::to_string(INT_MIN);
    for (;;) {
        PgResult res;
        int rc = query(ctx, scan, &res, {last.c_str()});
        if (rc != 0)
            return rc;
        const int rows = PQntuples(res.get());
        // An empty batch is the normal end. With 5000 states there are two full batches, and the
        // third read finds nothing.
        if (rows == 0)
            return 0;
        std::string states = "{", lineages = "{";
        for (int i = 0; i < rows; ++i) {
            if ((rc = add_old_lineage_rows(res.get(), i, &states, &lineages)) != 0)
                return rc;
        }
        states += "}";
        lineages += "}";
        rc = query(ctx, insert, nullptr, {states.c_str(), lineages.c_str()}, true);
        if (rc == 0)
            rc = commit_unless_held(ctx);
        if (rc != 0)
            return rc;
        // The id is copied into a string because the result it points into is freed at the end of
        // this pass. It moves on only after the batch was written and, unless held, committed.
        last = PQgetvalue(res.get(), rows - 1, 0);
    }
}

/* ---- id bitmaps ---- */

struct BitmapDestroy {
    void operator()(VXS_Bitmap* b) const noexcept { VXS_Bitmap_Destroy(b); }
};

// Marks the ids found in the column, using the numbering of db_bitmap_set_id. *out is null until
// success; then the caller owns the map. One NULL id or one outside the map fails the whole call
// with -28, since a map with that id left out would show it as unused. The column name goes into
// the statement as it stands and must be a fixed name of our own.
int read_id_bitmap(DB_CONTEXT* ctx, const char* column, DbSystemTable t, int32_t n,
                   VXS_Bitmap** out) {
    if (ctx == nullptr || out == nullptr)
        return -65;
    *out = nullptr;
    db_ctx_clear_error(ctx);
    if (n <= 0)
        return -66;
    std::unique_ptr<VXS_Bitmap, BitmapDestroy> map(VXS_Bitmap_Create(n, 0));
    if (!map)
        return -12;
    PgResult res;
    int rc = query(ctx, std::string("SELECT ") + column + " FROM " + table_name(ctx, t), &res);
    // The test of rc in the condition stops at the first id that cannot be marked, and its code is
    // the one returned.
    for (int i = 0; rc == 0 && i < PQntuples(res.get()); ++i)
        rc = PQgetisnull(res.get(), i, 0) ? -28 : db_bitmap_set_id(map.get(), int_at(res.get(), i, 0));
    if (rc != 0)
        return rc;
    *out = map.release();
    return 0;
}

/* ---- compress log: the compress id of a started compress, per connection ----
 * A run is known by its context and the backend of the context's connection, so that a later
 * context at the same address never finishes the run of a closed one. */

struct CompressRun {
    int32_t compress_id;
    int backend;
};

// Guards the map that compress_runs returns. It is a lock for the callers to take: the function
// itself locks nothing.
std::mutex g_compress_mutex;
std::unordered_map<const DB_CONTEXT*, CompressRun>& compress_runs() {
    static std::unordered_map<const DB_CONTEXT*, CompressRun> runs;
    return runs;
}

// Gives the server process id of the connection, or 0 when there is none. Another connection has
// another backend, and that is how a finish notices that the stored run is not its own.
int backend_of(DB_CONTEXT* ctx) {
    return ctx->main && ctx->main->conn ? PQbackendPID(ctx->main->conn) : 0;
}

/* ---- the upgrade of an older versions table ---- */

int upgrade_old_versions_table(DB_CONTEXT* ctx) {
    std::vector<std::string> steps;
    int rc = db_versions_upgrade_sql(admin_schema(ctx).c_str(), &steps);
    // The steps run in list order as statements of their own, and the first failure ends the
    // chain, since each later step builds on the earlier ones.
    for (size_t i = 0; rc == 0 && i < steps.size(); ++i)
        rc = run(ctx, steps[i]);
    return rc;
}

// The mvtables_modified key after duplicate rows are reduced to one of each pair.
int rebuild_modified_key(DB_CONTEXT* ctx) {
    std::string add_pk, dedup;
    int rc = db_modified_pk_sql(admin_schema(ctx).c_str(), &add_pk, &dedup);
    if (rc != 0)
        return rc;
    if ((rc = run(ctx, add_pk)) == 0)
        return 0;
    // Just the native errors 1505 and 2627 lead on to the removal of duplicates. With another
    // error, such as missing rights, deleting rows would not help, so it is returned as it is.
    const int32_t native = DB_instance_get_xerr(ctx).ext_error;
    if (native != 1505 && native != 2627) {
        db_debug("S_create_mv_modified_pk Error(%d).\n", native);
        return rc;
    }
    // The first failure is expected here and is cleared, so that an error recorded afterwards
    // belongs to the delete or to the second try. There is no third one.
    db_ctx_clear_error(ctx);
    rc = run(ctx, dedup);
    if (rc == 0 && (rc = run(ctx, add_pk)) != 0)
        db_debug("S_create_mv_modified_pk Error(%d).\n", DB_instance_get_xerr(ctx).ext_error);
    return rc;
}

}  // namespace

// Reads the first column of the first row. In contrast to count_into, *out keeps its value when
// there is no row or the value is NULL, so callers set a default beforehand, and the context's
// earlier error is not cleared.
int db_select_int(DB_CONTEXT* ctx, const char* statement, int32_t* out) {
    if (ctx == nullptr || statement == nullptr || out == nullptr)
        return -65;
    PgResult res;
    int rc = query(ctx, statement, &res);
    if (rc == 0 && PQntuples(res.get()) > 0 && PQnfields(res.get()) > 0 &&
        !PQgetisnull(res.get(), 0, 0))
        *out = int_at(res.get(), 0, 0);
    return rc;
}

// Creates a table by its enum value with the SELECT grant and nothing more. The first rows of the
// versions and states tables, the foreign keys of the modified table and the trigger of the
// lineages table come from their own creators.
int db_system_table_create(DB_CONTEXT* ctx, DbSystemTable table,
                           const DB_SYSTEM_TABLE_STORAGE* storage) {
    return create_and_grant(ctx, table, storage);
}

int db_upper_system_table_names(DB_CONTEXT* ctx) {
    if (ctx == nullptr)
        return -65;
    std::vector<DbUpperStep> steps;
    int rc = db_upper_names_sql(admin_schema(ctx).c_str(), &steps);
    if (rc != 0)
        return rc;
    for (const auto& step : steps) {
        // Sent without a commit, so that the tables change together in one transaction that is
        // committed after the last step.
        rc = run(ctx, step.sql, 1, false);
        // A missing optional table is no failure. Its error is cleared so that it does not remain
        // as the context's error after a successful call.
        if (rc == -37 && step.optional) {
            db_ctx_clear_error(ctx);
            continue;
        }
        if (rc != 0)
            return rc;
    }
    commit_unless_held(ctx);
    return 0;
}

ZYL_BEGIN_DECLS

int DB_instance_release_table_create(DB_CONTEXT* ctx, const VX_RELEASE* release,
                                     const DB_SYSTEM_TABLE_STORAGE* storage) {
    if (ctx == nullptr || release == nullptr)
        return -65;
    // The code -62 of the creation is reported as -89 for this table; other codes pass through.
    int rc = create_table(ctx, DB_SYSTAB_RELEASE, storage);
    if (rc != 0)
        return rc == -62 ? -89 : rc;
    // The description is measured with strnlen because it may fill its field to the end without a
    // terminating zero.
    const std::string major = std::to_string(release->major), minor = std::to_string(release->minor),
                      bug = std::to_string(release->bug), number = std::to_string(release->release),
                      desc(release->desc, strnlen(release->desc, sizeof release->desc));
    rc = query(ctx, "INSERT INTO " + table_name(ctx, DB_SYSTAB_RELEASE) +
                        " (major, minor, bugfix, description, release) VALUES ($1, $2, $3, $4, $5)",
               nullptr, {major.c_str(), minor.c_str(), bug.c_str(), desc.c_str(), number.c_str()},
               true);
    return rc != 0 ? rc : commit_unless_held(ctx);
}

int DB_instance_layers_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage) {
    return create_and_grant(ctx, DB_SYSTAB_LAYERS, storage);
}
int DB_instance_spatial_ref_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage) {
    return create_and_grant(ctx, DB_SYSTAB_SPATIAL_REFERENCES, storage);
}
int DB_instance_geocol_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage) {
    return create_and_grant(ctx, DB_SYSTAB_GEOMETRY_COLUMNS, storage);
}
int DB_instance_metadata_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage) {
    return create_and_grant(ctx, DB_SYSTAB_METADATA, storage);
}
int DB_instance_rascol_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage) {
    return create_and_grant(ctx, DB_SYSTAB_RASTER_COLUMNS, storage);
}
int DB_instance_registry_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage) {
    return create_and_grant(ctx, DB_SYSTAB_TABLE_REGISTRY, storage);
}
int DB_instance_zyllocators_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage) {
    return create_and_grant(ctx, DB_SYSTAB_LOCATORS, storage);
}

// The default version: "DEFAULT" of the administrator on the base state 0.
int DB_instance_versions_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage) {
    // The insert needs the table, so a failed creation or grant ends here without a row.
    int rc = create_and_grant(ctx, DB_SYSTAB_VERSIONS, storage);
    if (rc != 0)
        return rc;
    VERSION v{};
    // The count of 4 takes in the terminating zero of the three-letter tag.
    std::memcpy(v.tag, "VeR", 4);
    std::snprintf(v.name, sizeof v.name, "DEFAULT");
    // admin_schema returns lower case while owners are stored upper-cased, so the name is
    // converted after the copy: "zyl" is stored as "ZYL", the form that counts as the
    // administrator's.
    std::snprintf(v.owner, sizeof v.owner, "%s", admin_schema(ctx).c_str());
    db_upper_name(ctx, v.owner, sizeof v.owner);
    v.version_id = 1;
    v.status = 1;
    v.state_id = 0;
    std::snprintf(v.description, sizeof v.description, "Instance default version.");
    char name[68];
    return DB_versions_def_insert(ctx, &v, 0, name);
}

// The base state 0 of the administrator, closed at its creation.
int DB_instance_states_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage) {
    int rc = create_and_grant(ctx, DB_SYSTAB_STATES, storage);
    if (rc != 0)
        return rc;
    // The braces set the fields to zero, so that what is not filled in below reaches the insert
    // with a defined value.
    STATE s{};
    std::memcpy(s.tag, "StA", 4);
    s.state_id = 0;
    std::snprintf(s.owner, sizeof s.owner, "%s", admin_schema(ctx).c_str());
    db_upper_name(ctx, s.owner, sizeof s.owner);
    s.closing_time = 1;  // closed
    return DB_states_def_insert(ctx, &s);
}

int DB_instance_modified_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage) {
    // The foreign keys added below refer to the states and registry tables, so both must exist
    // before this call.
    int rc = create_and_grant(ctx, DB_SYSTAB_MVTABLES_MODIFIED, storage);
    if (rc != 0)
        return rc;
    const std::string m = table_name(ctx, DB_SYSTAB_MVTABLES_MODIFIED);
    const char* names[] = {"mvtables_modified_fk1", "mvtables_modified_fk2"};
    const std::string keys[] = {
        "ALTER TABLE " + m + " ADD CONSTRAINT mvtables_modified_fk1 FOREIGN KEY (state_id) "
        "REFERENCES " + table_name(ctx, DB_SYSTAB_STATES) + " (state_id)",
        "ALTER TABLE " + m + " ADD CONSTRAINT mvtables_modified_fk2 FOREIGN KEY "
        "(registration_id) REFERENCES " + table_name(ctx, DB_SYSTAB_TABLE_REGISTRY) +
        " (registration_id)"};
    for (int i = 0; i < 2; ++i) {
        rc = run(ctx, keys[i]);
        if (rc != 0) {
            db_debug(i == 0 ? "db_add_foreign_constraint() Error (%d)\n"
                            : "S_add_foreign_constraint() Error (%d)\n",
                     DB_instance_get_xerr(ctx).ext_error);
            // The name of the constraint is added to the error text to tell the caller which of
            // the two keys could not be made.
            db_ctx_append_error_text(ctx, names[i]);
            // While the commits are held the transaction belongs to the holder, who decides on the
            // rollback; undoing it here would also throw away the holder's earlier work.
            if (!db_commits_held(ctx))
                db_rollback(ctx);
            return rc;
        }
    }
    return 0;
}

// The lineages of an older states table become rows; a states table without them gets the
// root row of the base state.
int DB_instance_lineages_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage) {
    if (ctx == nullptr)
        return -65;
    db_ctx_clear_error(ctx);
    int rc = create_and_grant(ctx, DB_SYSTAB_STATE_LINEAGES, storage);
    if (rc != 0)
        return rc;
    rc = fill_from_old_lineages(ctx);
    // The states table is in the current form and has nothing to convert. The call that follows is
    // more than a test, as it writes the root row. That row is selected from the states table, so
    // the base state has to be there first.
    if (rc == -38) {
        db_ctx_clear_error(ctx);
        rc = DB_instance_lineages_table_exists(ctx);
    }
    std::string fn, trig;
    if (rc == 0)
        rc = db_lineage_trigger_sql(admin_schema(ctx).c_str(), &fn, &trig);
    // The function comes first because both the revoke and the trigger name it.
    if (rc == 0)
        rc = run(ctx, fn);
    // PostgreSQL lets PUBLIC execute a new function by default. The trigger still fires for users
    // without that right, since it is not checked when a trigger runs.
    if (rc == 0)  // a trigger function: nobody calls it
        rc = run(ctx, "REVOKE EXECUTE ON FUNCTION " + admin_schema(ctx) +
                          ".zyl_lineage_delete() FROM PUBLIC");
    if (rc == 0)
        rc = run(ctx, trig);
    // The second delete of the trigger function searches by lineage_id, which the primary key
    // cannot serve well because it begins with state_id. The index is made after the fill, over
    // the finished rows.
    if (rc == 0)
        rc = DB_instance_lineages_index_create(ctx);
    // A table that was only partly set up is dropped, because its presence would make a later
    // DB_instance_states_table_exists skip the conversion. The drop may record an error of its
    // own, so the first one is saved and put back.
    if (rc != 0) {
        VX_ERROR saved = DB_instance_get_xerr(ctx);
        run(ctx, "DROP TABLE " + table_name(ctx, DB_SYSTAB_STATE_LINEAGES));
        ctx->error = saved;
    }
    return rc;
}

// Only the function text is run. The trigger on the states table refers to the function and picks
// up the new body, and CREATE OR REPLACE keeps the function's owner and rights, so the revoke need
// not be repeated. The trigger text is built because the builder requires both targets.
int DB_instance_lineage_trigger_update(DB_CONTEXT* ctx) {
    if (ctx == nullptr)
        return -65;
    db_ctx_clear_error(ctx);
    std::string fn, trig;
    int rc = db_lineage_trigger_sql(admin_schema(ctx).c_str(), &fn, &trig);
    return rc == 0 ? run(ctx, fn) : rc;
}

int DB_instance_spatial_ref_table_exists(DB_CONTEXT* ctx) {
    return probe(ctx, table_name(ctx, DB_SYSTAB_SPATIAL_REFERENCES));
}
int DB_instance_geocol_table_exists(DB_CONTEXT* ctx) {
    return probe(ctx, table_name(ctx, DB_SYSTAB_GEOMETRY_COLUMNS));
}
// An older metadata table, whose object names are narrower than table names, is widened in
// place (the type change of a varchar to a wider one rewrites no row).
int DB_instance_metadata_table_exists(DB_CONTEXT* ctx) {
    const std::string m = table_name(ctx, DB_SYSTAB_METADATA);
    int rc = probe(ctx, m);
    if (rc != 0)
        return rc;
    int32_t width = 0;
    // PostgreSQL stores the length of a varchar(n) as n + 4. A varchar(160) column has 164, which
    // gives 160 and needs no change; one with 36 gives 32 and is widened.
    rc = db_select_int(ctx, ("SELECT atttypmod - 4 FROM pg_catalog.pg_attribute WHERE attrelid = '" +
                             m + "'::regclass AND attname = 'object_name'").c_str(),
                       &width);
    if (rc != 0 || width >= kMetadataObjectNameWidth)
        return rc;
    return run(ctx, "ALTER TABLE " + m + " ALTER COLUMN object_name TYPE varchar(" +
                        std::to_string(kMetadataObjectNameWidth) + ")");
}
int DB_instance_rascol_table_exists(DB_CONTEXT* ctx) {
    return probe(ctx, table_name(ctx, DB_SYSTAB_RASTER_COLUMNS));
}
int DB_instance_registry_table_exists(DB_CONTEXT* ctx) {
    return probe(ctx, table_name(ctx, DB_SYSTAB_TABLE_REGISTRY));
}
// Asks for the column type as well, so a locators table without it answers -38 instead of passing
// as current.
int DB_instance_zyllocators_table_exists(DB_CONTEXT* ctx) {
    return probe(ctx, table_name(ctx, DB_SYSTAB_LOCATORS), "type");
}

// -78 no layers table; -38 an older one (without base_layer_id, or under its older name).
int DB_instance_layers_table_exists(DB_CONTEXT* ctx) {
    // A table without the column returns -38 straight from this probe; the search under the older
    // name follows only when zyl_layers does not exist at all.
    int rc = probe(ctx, table_name(ctx, DB_SYSTAB_LAYERS), "base_layer_id");
    if (rc == 0 || rc != -37)
        return rc;
    rc = probe(ctx, admin_schema(ctx) + ".layers", "base_layer_id");
    // A table under the older name is out of date whether or not it has the column, so 0 and -38
    // both become -38. Other results, a failed read among them, are reported as -78.
    return rc == 0 || rc == -38 ? -38 : -78;
}

// An older versions table (names, no version ids) is brought to the current form in place.
int DB_instance_versions_table_exists(DB_CONTEXT* ctx) {
    const std::string v = table_name(ctx, DB_SYSTAB_VERSIONS);
    int rc = probe(ctx, v, "version_id");
    if (rc == 0) {
        // The constraint versions_uk2 marks a table that has version ids but not yet versions_pk.
        // It is dropped and the primary key takes its place.
        if (!has_constraint(ctx, v, "versions_uk2"))
            return 0;  // the table is current
        rc = run(ctx, "ALTER TABLE " + v + " DROP CONSTRAINT versions_uk2", 0);
        return rc != 0 ? rc
                       : run(ctx, "ALTER TABLE " + v +
                                      " ADD CONSTRAINT versions_pk PRIMARY KEY (version_id)");
    }
    // Only the missing column starts the upgrade. A missing table keeps its -37, from which the
    // caller can tell that there is nothing to upgrade.
    if (rc != -38)
        return rc;
    db_ctx_clear_error(ctx);
    return upgrade_old_versions_table(ctx);
}

// An older states table keeps each lineage in its rows: they become rows of the lineages
// table (created from them when it is missing), then the two columns go.
int DB_instance_states_table_exists(DB_CONTEXT* ctx) {
    if (ctx == nullptr)
        return -65;
    const std::string s = table_name(ctx, DB_SYSTAB_STATES);
    // The probe asks for a column of the old form, so here -38 is the good answer and means that
    // the table is current. A missing states table still returns -37.
    int rc = probe(ctx, s, "lineage_length");
    if (rc == -38) {
        db_ctx_clear_error(ctx);
        return 0;
    }
    if (rc != 0)
        return rc;
    // A lineages table that already exists is taken as filled, and the work goes on with dropping
    // the columns. It is created, and filled from the old rows, only when it is missing.
    rc = DB_instance_lineages_table_exists(ctx);
    if (rc == -37) {
        // The new table takes the system tables' storage (DATA_DICTIONARY), as creation does.
        db_ctx_clear_error(ctx);
        DB_SYSTEM_TABLE_STORAGE storage;
        // A failed read of the storage settings does not stop the upgrade: its error is cleared,
        // and the table is created in the fixed form. The score is looked at only after a read
        // that returned 0.
        rc = DB_read_system_tab_storage_config(ctx, "DATA_DICTIONARY", "dbtune.zyl", &storage);
        db_ctx_clear_error(ctx);
        const bool found = rc == 0 && storage.score >= 100;
        rc = DB_instance_lineages_table_create(ctx, found ? &storage : nullptr);
    }
    // The old columns are the source of the lineage rows, so they go only after the lineages table
    // is there with success. A failed conversion leaves them in place for another attempt.
    if (rc == 0)
        rc = run(ctx, "ALTER TABLE " + s + " DROP COLUMN lineage_length");
    if (rc == 0)
        rc = run(ctx, "ALTER TABLE " + s + " DROP COLUMN lineage");
    return rc;
}

// Drops the old index mvtables_modified_ix and makes sure of the primary key, reducing
// duplicate rows first when there are any.
int DB_instance_modified_table_exists(DB_CONTEXT* ctx) {
    if (ctx == nullptr)
        return -65;
    const std::string m = table_name(ctx, DB_SYSTAB_MVTABLES_MODIFIED);
    int rc = probe(ctx, m);
    if (rc != 0)
        return rc;
    int16_t count = 0;
    VX_INDEX_DEF* defs = nullptr;
    if ((rc = DB_table_describe_indexes(ctx, m.c_str(), &count, &defs)) != 0)
        return rc;
    // Index names are compared without case. The primary key shows up in this list under its
    // constraint name, because PostgreSQL names the index after the constraint.
    bool have_old = false, have_pk = false;
    for (int16_t i = 0; i < count; ++i) {
        have_old = have_old || strcasecmp(defs[i].index_name, "mvtables_modified_ix") == 0;
        have_pk = have_pk || strcasecmp(defs[i].index_name, "mvtables_modified_pk") == 0;
    }
    // Freed here because the two flags hold what is still needed, and the returns below then have
    // nothing to release.
    SO_free_index_defs(count, defs);
    if (have_old && (rc = DB_table_drop_index(ctx, m.c_str(), "mvtables_modified_ix")) != 0) {
        db_debug("DB_instance_modified_table_exists Error(%d) dropping index.\n",
                 DB_instance_get_xerr(ctx).ext_error);
        return rc;
    }
    return have_pk ? 0 : rebuild_modified_key(ctx);
}

// The root row (0, 0) of the base state.
int DB_instance_lineages_table_exists(DB_CONTEXT* ctx) {
    // Besides testing for the table it makes sure of the root row, so it can write. A missing
    // table returns -37 and changes nothing.
    if (ctx == nullptr)
        return -65;
    const std::string ln = table_name(ctx, DB_SYSTAB_STATE_LINEAGES);
    int rc = look_up_table(ctx, ln, "");
    if (rc != 0)
        return rc;
    int32_t n = 0;
    rc = db_select_int(ctx, ("SELECT count(*) FROM " + ln +
                                 " WHERE state_id = 0 AND lineage_id = 0").c_str(), &n);
    if (rc != 0 || n > 0)
        return rc;
    // Selecting from the states table ties the root row to a real base state: when state 0 is
    // missing, no row is inserted and the call still returns 0.
    return run(ctx, "INSERT INTO " + ln + " SELECT state_id, state_id FROM " +
                        table_name(ctx, DB_SYSTAB_STATES) + " WHERE state_id = 0");
}

int DB_instance_layers_table_upgrade(DB_CONTEXT* ctx) {
    if (ctx == nullptr)
        return -65;
    db_ctx_clear_error(ctx);
    std::string sql;
    int rc = db_layers_eflags_upgrade_sql(admin_schema(ctx).c_str(), &sql);
    // Left uncommitted, so the caller has to commit the change. It must run once per upgrade,
    // because a second run would exchange the flags again.
    if (rc == 0)
        rc = run(ctx, sql, 1, false);
    if (rc != 0 && !db_commits_held(ctx))
        DB_trans_updt_rollback(ctx);
    return rc;
}

int DB_instance_get_release(DB_CONTEXT* ctx, VX_RELEASE* release) {
    if (ctx == nullptr || release == nullptr)
        return -65;
    db_ctx_clear_error(ctx);
    std::string table = table_name(ctx, DB_SYSTAB_RELEASE);
    int rc = look_up_table(ctx, table, "");
    // An instance of an older form keeps its release in the table "version". From here on the
    // variable table holds the name that was found, so the read and the key below work on that
    // one. -88 means that neither exists.
    if (rc == -37) {
        table = admin_schema(ctx) + ".version";
        rc = look_up_table(ctx, table, "");
        if (rc == -37)
            return -88;
    }
    if (rc != 0)
        return rc;
    PgResult res;
    rc = query(ctx, "SELECT major, minor, bugfix, release, description FROM " + table, &res);
    if (rc != 0)
        return rc;
    // With an empty table *release keeps what the caller put there, and the comparison below then
    // uses those values.
    if (PQntuples(res.get()) > 0) {
        release->major = int_at(res.get(), 0, 0);
        release->minor = int_at(res.get(), 0, 1);
        release->bug = int_at(res.get(), 0, 2);
        release->release = int_at(res.get(), 0, 3);
        std::snprintf(release->desc, sizeof release->desc, "%s", PQgetvalue(res.get(), 0, 4));
    }
    // The names of this release were stored as given; later releases keep them upper-cased.
    if (release->release == 80100 && release->bug == 1 && !DB_dbms_is_case_sensitive(ctx))
        db_upper_system_table_names(ctx);
    // The catalogue is asked first so that the usual case, a table that already has its key, runs
    // no ALTER TABLE at all.
    rc = has_constraint(ctx, table, nullptr)
             ? 0
             : run(ctx, "ALTER TABLE " + table + " ADD CONSTRAINT version_pk PRIMARY KEY (major)");
    // The three errors named here are accepted when the key cannot be added: the release was read,
    // and the call succeeds with the error cleared. Other errors are returned.
    const int32_t native = DB_instance_get_xerr(ctx).ext_error;
    if (rc != 0 && native != 1779 && native != 1750 && native != 2714) {
        db_debug("DB_instance_get_release Error(%d).\n", native);
        return rc;
    }
    db_ctx_clear_error(ctx);
    return 0;
}

// The row is found by its old release number. When old_release is 80100 and the table holds
// another number, no row changes and the call still returns 0, so the result does not prove that
// an update took place.
int DB_instance_update_release(DB_CONTEXT* ctx, int32_t old_release, const VX_RELEASE* release) {
    if (ctx == nullptr || release == nullptr)
        return -65;
    const std::string major = std::to_string(release->major), minor = std::to_string(release->minor),
                      bug = std::to_string(release->bug), number = std::to_string(release->release),
                      old = std::to_string(old_release),
                      desc(release->desc, strnlen(release->desc, sizeof release->desc));
    int rc = query(ctx, "UPDATE " + table_name(ctx, DB_SYSTAB_RELEASE) +
                            " SET major = $1, minor = $2, bugfix = $3, description = $4, release "
                            "= $5 WHERE release = $6",
                   nullptr,
                   {major.c_str(), minor.c_str(), bug.c_str(), desc.c_str(), number.c_str(),
                    old.c_str()},
                   true);
    return rc != 0 ? rc : commit_unless_held(ctx);
}

// The instance's database is the only one a connection can be in, so the release table is
// always that of the current database.
int DB_instance_release_table_drop(DB_CONTEXT* ctx) {
    if (ctx == nullptr)
        return -65;
    int rc = run(ctx, "DROP TABLE " + table_name(ctx, DB_SYSTAB_RELEASE));
    // Only a missing table leads to the older name. After another error the current table may
    // still exist, and the older one is left alone.
    if (rc == -37) {
        db_ctx_clear_error(ctx);
        rc = run(ctx, "DROP TABLE " + admin_schema(ctx) + ".version");
    }
    return rc;
}

int DB_instance_get_layer_count(DB_CONTEXT* ctx, int32_t* count) {
    // Tested here and in the calls below because table_name reads the context before count_into
    // gets to its own test.
    if (ctx == nullptr)
        return -65;
    int rc = count_into(ctx, "SELECT count(*) FROM " + table_name(ctx, DB_SYSTAB_LAYERS), count);
    // The second count clears the error that the first one recorded, so an older instance gets its
    // count without a leftover error.
    if (rc == -37)
        rc = count_into(ctx, "SELECT count(*) FROM " + admin_schema(ctx) + ".layers", count);
    return rc;
}
int DB_instance_get_rascol_count(DB_CONTEXT* ctx, int32_t* count) {
    if (ctx == nullptr)
        return -65;
    return count_into(ctx, "SELECT count(*) FROM " + table_name(ctx, DB_SYSTAB_RASTER_COLUMNS), count);
}
int DB_instance_get_state_count(DB_CONTEXT* ctx, int32_t* count) {
    if (ctx == nullptr)
        return -65;
    return count_into(ctx, "SELECT count(*) FROM " + table_name(ctx, DB_SYSTAB_STATES), count);
}

// The where clause is the caller's SQL (a condition on the metadata columns), as the
// metadata operations pass it; it is sent in the database code page.
int DB_instance_get_metadata_count(DB_CONTEXT* ctx, const char* where, int32_t* count) {
    if (ctx == nullptr || count == nullptr)
        return -65;
    std::string sql = "SELECT count(*) FROM " + table_name(ctx, DB_SYSTAB_METADATA);
    // A null result means that there is no condition, and the whole table is counted. The word
    // WHERE is added below, so the condition has to come back without it.
    const char* condition = db_sql_skip_where(where);
    if (condition != nullptr) {
        char* native = nullptr;
        if (db_str_to_wide(ctx, condition, &native, 1) != 0)
            return -12;
        sql += std::string(" WHERE ") + native;
        // The converted text comes from malloc and is released with free once it has been copied
        // into the statement.
        std::free(native);
    }
    return count_into(ctx, sql, count);
}

// Names are stored upper-cased; the look-up compares without case.
int DB_instance_get_metadata_count_by_table(DB_CONTEXT* ctx, const char* object, int32_t* count) {
    if (ctx == nullptr || object == nullptr || count == nullptr)
        return -65;
    char upper[227];
    // The copy keeps the caller's text unchanged and is cut to 226 bytes and a terminating zero.
    // The column is upper-cased in the query too, so rows stored in mixed case are found as well.
    std::snprintf(upper, sizeof upper, "%s", object);
    db_upper_name(ctx, upper, sizeof upper);
    return count_into(ctx, "SELECT count(*) FROM " + table_name(ctx, DB_SYSTAB_METADATA) +
                               " WHERE upper(object_name) = $1",
                      count, {upper});
}
int DB_instance_get_max_metadata_id(DB_CONTEXT* ctx, int32_t* max) {
    if (ctx == nullptr)
        return -65;
    return count_into(ctx, "SELECT max(record_id) FROM " + table_name(ctx, DB_SYSTAB_METADATA), max);
}
int DB_instance_get_max_version_id(DB_CONTEXT* ctx, int32_t* max) {
    if (ctx == nullptr)
        return -65;
    return count_into(ctx, "SELECT max(version_id) FROM " + table_name(ctx, DB_SYSTAB_VERSIONS), max);
}
int DB_instance_get_max_state_id(DB_CONTEXT* ctx, int32_t* max) {
    if (ctx == nullptr)
        return -65;
    return count_into(ctx, "SELECT max(state_id) FROM " + table_name(ctx, DB_SYSTAB_STATES), max);
}
int DB_instance_get_max_locator_id(DB_CONTEXT* ctx, int32_t* max) {
    if (ctx == nullptr)
        return -65;
    return count_into(ctx, "SELECT max(locator_id) FROM " + table_name(ctx, DB_SYSTAB_LOCATORS), max);
}

int DB_instance_get_layer_number_bitmap(DB_CONTEXT* ctx, int32_t n, VXS_Bitmap** bitmap) {
    return read_id_bitmap(ctx, "layer_id", DB_SYSTAB_LAYERS, n, bitmap);
}
int DB_instance_get_rascol_number_bitmap(DB_CONTEXT* ctx, int32_t n, VXS_Bitmap** bitmap) {
    return read_id_bitmap(ctx, "rastercolumn_id", DB_SYSTAB_RASTER_COLUMNS, n, bitmap);
}

int DB_instance_compress_log_start(DB_CONTEXT* ctx, int32_t direct_connect) {
    if (ctx == nullptr)
        return -65;
    // The process record behind this callback supplies the zyl_id and server_id of the log row, so
    // without the callback or the record there is no log entry and the call returns -1.
    if (ctx->callbacks.pinfo_get_own == nullptr)
        return -1;
    SM_PINFO* own = nullptr;
    int rc = ctx->callbacks.pinfo_get_own(ctx->callbacks.server_connection, &own);
    if (rc != 0)
        return rc;
    if (own == nullptr)
        return -1;
    int32_t head[2];  // the record opens with zyl_id and server_id
    std::memcpy(head, own, sizeof head);
    // Counted before the row is inserted, as this is the number of states at the start that the
    // end count is later set against.
    int32_t states = 0;
    if ((rc = DB_instance_get_state_count(ctx, &states)) != 0)
        return rc;
    const std::string log = table_name(ctx, DB_SYSTAB_COMPRESS_LOG);
    const std::string id = std::to_string(head[0]), server = std::to_string(head[1]),
                      count = std::to_string(states);
    const std::string insert = "INSERT INTO " + log + " (zyl_id, server_id, direct_connect, "
                               "compress_start, start_state_count, compress_status) VALUES ($1, "
                               "$2, $3, localtimestamp, $4, 'IN PROGRESS')";
    const std::vector<const char*> values = {id.c_str(), server.c_str(),
                                             direct_connect ? "Y" : "N", count.c_str()};
    rc = query(ctx, insert, nullptr, values, true);
    // The log table is made at its first use. Its error is cleared and the same insert is sent
    // once more.
    if (rc == -37) {
        db_ctx_clear_error(ctx);
        rc = create_table(ctx, DB_SYSTAB_COMPRESS_LOG, nullptr);
        if (rc == 0)
            rc = query(ctx, insert, nullptr, values, true);
    }
    if (rc == 0)
        rc = commit_unless_held(ctx);
    int32_t compress_id = 0;
    // Reads back the id that the identity column gave the new row. Ids rise with each insert, so
    // the highest one for this zyl_id belongs to the newest row: with 4 and 9 from this process
    // and 10 from another, it is 9.
    if (rc == 0)
        rc = count_into(ctx, "SELECT max(compress_id) FROM " + log + " WHERE zyl_id = $1",
                        &compress_id, {id.c_str()});
    if (rc != 0)
        return rc;
    // The lock is taken after the database work, so other connections do not wait for it. A second
    // start on the same context replaces the stored run, and the earlier one can then no longer be
    // finished.
    std::lock_guard<std::mutex> lock(g_compress_mutex);
    compress_runs()[ctx] = CompressRun{compress_id, backend_of(ctx)};
    return 0;
}

int DB_instance_compress_log_finish(DB_CONTEXT* ctx, const char* status) {
    if (ctx == nullptr || status == nullptr)
        return -65;
    int32_t compress_id = 0;
    {
        std::lock_guard<std::mutex> lock(g_compress_mutex);
        auto it = compress_runs().find(ctx);
        // Returns -14 when no run was started on this context, or when its connection is not the
        // one that started it.
        if (it == compress_runs().end() || it->second.backend != backend_of(ctx))
            return -14;
        // The id is copied out and the lock released at the end of the block, so that it is not
        // held during the update.
        compress_id = it->second.compress_id;
    }
    // The error of the compress itself must survive the log's update.
    const VX_ERROR saved = DB_instance_get_xerr(ctx);
    // The status column is varchar(20), and PostgreSQL refuses longer text, so the status is cut
    // first: "COMPLETED WITH WARNINGS" is stored as "COMPLETED WITH WARNI".
    const std::string text(status, strnlen(status, 20)), id = std::to_string(compress_id);
    int rc = query(ctx, "UPDATE " + table_name(ctx, DB_SYSTAB_COMPRESS_LOG) +
                            " SET compress_end = localtimestamp, end_state_count = (SELECT "
                            "count(*) FROM " + table_name(ctx, DB_SYSTAB_STATES) +
                            "), compress_status = $1 WHERE compress_id = $2",
                   nullptr, {text.c_str(), id.c_str()}, true);
    if (rc == 0)
        rc = commit_unless_held(ctx);
    // Put back whether or not the update worked, so a failure of the log itself shows only in the
    // return code.
    ctx->error = saved;
    // The run is forgotten only after success; after a failed update the caller can call finish
    // again with the same run.
    if (rc == 0) {
        std::lock_guard<std::mutex> lock(g_compress_mutex);
        compress_runs().erase(ctx);
    }
    return rc;
}

ZYL_END_DECLS

int db_look_up_table(DB_CONTEXT* ctx, const std::string& table, const char* column) {
    // An empty column asks for the table alone, but null is refused with -65. The other results
    // are 0, -37, -38 or the error of the catalogue query; reading rights on the table are not
    // tested.
    if (ctx == nullptr || column == nullptr)
        return -65;
    return look_up_table(ctx, table, column);
}
