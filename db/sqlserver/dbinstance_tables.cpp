/*
 * db/sqlserver/dbinstance_tables.cpp
 *    The system tables of an instance: definitions, storage clauses and the statements of the
 *    creators, probes, upgrades, counts, maxima, bitmaps and compress log.
 *
 * INTERFACE ROUTINES
 *    db_system_table_name, db_system_table_ddl, db_lineage_trigger_sql,
 *    db_check_storage_clause   - see dbinstance_tables.h
 *
 * NOTES
 *    Column types: integer, varchar(n), double precision (FLOAT), timestamp (DATETIME), text.
 *    Keys of the first group of tables take the B_INDEX_USER clause of a found keyword, else
 *    "WITH (fillfactor = 75)" (the metadata key then none); the versions, states,
 *    mvtables_modified and state_lineages tables take their own clause pair whenever the
 *    keyword was found, else only versions_pk gets the fill factor.
 */
#include "db/sqlserver/dbinstance_tables.h"

#include <cctype>
#include <new>
#include <vector>

#include "db/sqlserver/dbinit.h"

namespace {

enum class Group { kFirst, kVersions, kStates, kMvModified, kLineages, kNone };

struct Key {
    const char* text;        /* constraint text */
    bool indexed;            /* a key or unique constraint: takes the index clause */
    bool fixed_fill = false; /* gets the fill factor in the fixed form (versions_pk) */
};

struct TableDef {
    const char* name;
    Group group;
    const char* columns;
    std::vector<Key> keys;
    bool default_fill;  /* first group without B_INDEX_USER: keys get the fill factor */
};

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
         "record_id integer NOT NULL, object_name varchar(32) NOT NULL, object_owner "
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
    };
    return defs;
}

constexpr const char* kFillFactor = "WITH (fillfactor = 75)";

struct Clauses {
    std::string index;  /* after each key */
    std::string table;  /* after the closing parenthesis */
    bool fixed = false; /* the keyword was not found: the table's fixed form */
};

// The clauses of a table for the storage record (null or not found: the fixed form).
Clauses clauses_for(const TableDef& def, const DB_SYSTEM_TABLE_STORAGE* storage) {
    bool found = storage != nullptr && storage->score >= 100;
    Clauses c;
    c.fixed = !found;
    switch (def.group) {
    case Group::kFirst:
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
    case Group::kNone:
        break;
    }
    return c;
}

}  // namespace

const char* db_system_table_name(DbSystemTable table) {
    if (table < 0 || table >= DB_SYSTAB_COUNT) {
        return nullptr;
    }
    return table_defs()[table].name;
}

bool db_check_storage_clause(const char* clause) {
    if (clause == nullptr) {
        return false;
    }
    for (const char* p = clause; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!(std::isalnum(c) || c == ' ' || c == '_' || c == '=' || c == ',' || c == '(' ||
              c == ')') || c >= 0x80) {
            return false;
        }
    }
    return true;
}

int db_system_table_ddl(DbSystemTable table, const char* admin,
                        const DB_SYSTEM_TABLE_STORAGE* storage, std::string* out) {
    if (table < 0 || table >= DB_SYSTAB_COUNT || out == nullptr) {
        return -66;
    }
    try {
        const TableDef& def = table_defs()[table];
        Clauses c = clauses_for(def, storage);
        if (!db_check_storage_clause(c.index.c_str()) || !db_check_storage_clause(c.table.c_str())) {
            return -66;
        }
        std::string raw = "CREATE TABLE {{ADMIN}}.";
        raw += def.name;
        raw += " (";
        raw += def.columns;
        for (const Key& key : def.keys) {
            raw += ", ";
            raw += key.text;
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
        return db_expand_instance_sql(raw, admin, out);
    } catch (const std::bad_alloc&) {
        return -12;
    }
}

int db_lineage_trigger_sql(const char* admin, std::string* function_sql, std::string* trigger_sql) {
    if (function_sql == nullptr || trigger_sql == nullptr) {
        return -66;
    }
    // Deleting a state deletes its lineage rows and the rows that name it as an ancestor.
    int rc = db_expand_instance_sql(
        "CREATE OR REPLACE FUNCTION {{ADMIN}}.zyl_lineage_delete() RETURNS trigger "
        "LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$ BEGIN "
        "DELETE FROM {{ADMIN}}.zyl_state_lineages WHERE state_id IN "
        "(SELECT state_id FROM deleted) OR lineage_id IN (SELECT state_id FROM deleted); "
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
