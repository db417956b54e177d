/*
 * tests/db/sqlserver/dbinit_pg_fixture.h
 *    A small libpq toolkit for the pg tests of the instance schema, and an instance built
 *    through plain libpq in a schema of its own: the system tables, the shared-state tables the
 *    procedures use (process information, locks, tables_modified, object ids with its id
 *    procedure), the DBTUNE table, the 75 procedures, and an instance role holding the rights.
 *
 * NOTES
 *    Each test suite uses its own admin schema (and instance role "<schema>_users"), so suites
 *    never see each other's rows. The connecting login (the test role) owns the schema and is
 *    therefore the instance's administrator.
 */
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "support/pg_handles.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "support/pgtest_env.h"

namespace dbinit_test {

using zyltest::PgConn;
using PgRes = zyltest::PgResult;

inline void ignore_notice(void*, const PGresult*) {}

// The pg_locks rows of the liveness lock of connection id of the instance in schema: an
// advisory lock of this database in the 64-bit form whose high word is the schema's oid.
inline std::string liveness_lock_rows(const std::string& schema, const std::string& id)
{
    return "pg_catalog.pg_locks WHERE locktype = 'advisory' AND database = (SELECT oid FROM "
           "pg_catalog.pg_database WHERE datname = current_database()) AND classid = '" +
           schema + "'::regnamespace AND objid = " + id + " AND objsubid = 1";
}

// The key of that lock, as another session would take it (the test cluster's oids stay
// below 2^31).
inline std::string liveness_key(const std::string& schema, const std::string& id)
{
    return "(('" + schema + "'::regnamespace::oid::bigint << 32) | " + id + ")";
}

// A connection as the test role (or another login), failing the test when it cannot connect.
inline PgConn connect(const std::string& user = "", const std::string& password = "") {
    auto s = zyltest::pg_settings();
    if (!user.empty()) {
        s.user = user;
        s.password = password;
    }
    PgConn c(PQconnectdb(s.conninfo().c_str()));
    EXPECT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
    PQsetNoticeReceiver(c.get(), ignore_notice, nullptr);
    return c;
}

// Runs sql; a failure fails the test with the server's message.
inline PgRes exec(PGconn* c, const std::string& sql) {
    PgRes r(PQexec(c, sql.c_str()));
    ExecStatusType st = PQresultStatus(r.get());
    EXPECT_TRUE(st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK)
        << sql << "\n" << PQerrorMessage(c);
    return r;
}

// Runs sql that must fail; returns the SQLSTATE and puts the detail into *detail.
inline std::string exec_fails(PGconn* c, const std::string& sql, std::string* message = nullptr,
                              std::string* detail = nullptr) {
    PgRes r(PQexec(c, sql.c_str()));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_FATAL_ERROR) << sql;
    const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
    const char* msg = PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY);
    const char* det = PQresultErrorField(r.get(), PG_DIAG_MESSAGE_DETAIL);
    if (message)
        *message = msg ? msg : "";
    if (detail)
        *detail = det ? det : "";
    return state ? state : "";
}

// The first column of the first row as text ("<null>" for NULL, "<none>" without rows).
inline std::string value(PGconn* c, const std::string& sql, int column = 0) {
    PgRes r = exec(c, sql);
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) == 0)
        return "<none>";
    if (PQgetisnull(r.get(), 0, column))
        return "<null>";
    return PQgetvalue(r.get(), 0, column);
}

inline int int_value(PGconn* c, const std::string& sql, int column = 0) {
    return std::stoi(value(c, sql, column));
}

inline std::string random_password() {
    std::random_device rd;
    std::string pw;
    const char* chars = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    for (int i = 0; i < 20; ++i)
        pw += chars[rd() % 57];
    return pw;
}

// The system tables in the order of the instance check (release first).
inline const std::vector<DbSystemTable>& creation_order() {
    static const std::vector<DbSystemTable> order = {
        DB_SYSTAB_RELEASE,         DB_SYSTAB_SPATIAL_REFERENCES, DB_SYSTAB_GEOMETRY_COLUMNS,
        DB_SYSTAB_LAYERS,          DB_SYSTAB_METADATA,           DB_SYSTAB_RASTER_COLUMNS,
        DB_SYSTAB_TABLE_REGISTRY,  DB_SYSTAB_STATES,             DB_SYSTAB_VERSIONS,
        DB_SYSTAB_MVTABLES_MODIFIED, DB_SYSTAB_STATE_LINEAGES,   DB_SYSTAB_LOCATORS};
    return order;
}

inline std::string expand(const std::string& raw, const std::string& schema) {
    std::string out;
    EXPECT_EQ(db_expand_instance_sql(raw, schema.c_str(), &out), 0) << raw;
    return out;
}

// The DBTUNE table and, with tables, the shared-state tables of the lock and process
// procedures and the id generator table with its procedure, as the shared-state set-up makes
// them.
inline void create_shared_state(PGconn* c, const std::string& s, bool tables = true) {
    exec(c, expand("CREATE TABLE {{ADMIN}}.zyl_dbtune (keyword varchar(32) NOT NULL, "
                   "parameter_name varchar(32) NOT NULL, config_string varchar(2048))",
                   s));
    if (!tables)
        return;
    exec(c, expand(
        "CREATE TABLE {{ADMIN}}.zyl_layer_locks (zyl_id integer NOT NULL, layer_id integer NOT "
        "NULL, autolock char(1) NOT NULL, lock_type char(1) NOT NULL, minx integer, miny integer,"
        " maxx integer, maxy integer, CONSTRAINT layer_locks_pk PRIMARY KEY (zyl_id, layer_id, "
        "autolock, lock_type));"
        "CREATE TABLE {{ADMIN}}.zyl_state_locks (zyl_id integer NOT NULL, state_id integer NOT "
        "NULL, autolock char(1) NOT NULL, lock_type char(1) NOT NULL, CONSTRAINT state_locks_pk "
        "PRIMARY KEY (zyl_id, state_id, autolock, lock_type));"
        "CREATE TABLE {{ADMIN}}.zyl_table_locks (zyl_id integer NOT NULL, registration_id "
        "integer NOT NULL, lock_type char(1) NOT NULL, CONSTRAINT table_locks_pk PRIMARY KEY "
        "(zyl_id, registration_id, lock_type));"
        "CREATE TABLE {{ADMIN}}.zyl_object_locks (zyl_id integer NOT NULL, object_id integer NOT "
        "NULL, object_type integer NOT NULL, application_id integer NOT NULL, autolock char(1) "
        "NOT NULL, lock_type char(1) NOT NULL, CONSTRAINT object_locks_pk PRIMARY KEY (zyl_id, "
        "object_id, object_type, application_id, autolock, lock_type));"
        "CREATE TABLE {{ADMIN}}.zyl_process_information (zyl_id integer NOT NULL, spid integer "
        "NOT NULL, server_id integer NOT NULL, start_time timestamp NOT NULL, rcount integer NOT "
        "NULL, wcount integer NOT NULL, opcount integer NOT NULL, numlocks integer NOT NULL, "
        "fb_partial integer NOT NULL, fb_count integer NOT NULL, fb_fcount integer NOT NULL, "
        "fb_kbytes integer NOT NULL, owner varchar(30) NOT NULL, direct_connect varchar(1) NOT "
        "NULL, CONSTRAINT process_pk PRIMARY KEY (zyl_id), CONSTRAINT process_uk UNIQUE (spid));"
        "CREATE TABLE {{ADMIN}}.zyl_tables_modified (table_name varchar(32) NOT NULL, "
        "time_last_modified timestamp NOT NULL, CONSTRAINT tables_modified_pk PRIMARY KEY "
        "(table_name));"
        "CREATE TABLE {{ADMIN}}.zyl_object_ids (id_type integer NOT NULL, base_id integer NOT "
        "NULL, object_type varchar(30) NOT NULL, CONSTRAINT object_ids_pk PRIMARY KEY (id_type));"
        "INSERT INTO {{ADMIN}}.zyl_object_ids VALUES (8, 1, 'STATES'), (9, 2, 'VERSIONS'), "
        "(12, 1, 'CONNECTIONS');"
        "CREATE FUNCTION {{ADMIN}}.zyl_get_primary_oid(id_type integer, num_ids integer, "
        "OUT base_fid integer) LANGUAGE plpgsql {{DEFINER}} AS $$ BEGIN "
        "UPDATE {{ADMIN}}.zyl_object_ids o SET base_id = o.base_id + num_ids "
        "WHERE o.id_type = zyl_get_primary_oid.id_type RETURNING o.base_id - num_ids "
        "INTO base_fid; END $$;",
        s));
}

// Makes a role unless it exists; another test process making it at the same time is no
// failure.
inline void ensure_role(PGconn* c, const std::string& role) {
    exec(c, "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '" + role +
                "') THEN CREATE ROLE " + role + " NOLOGIN; END IF; "
                "EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $$");
}

// Makes a schema unless it exists, as ensure_role makes a role.
inline void ensure_schema(PGconn* c, const std::string& schema) {
    exec(c, "DO $$ BEGIN CREATE SCHEMA IF NOT EXISTS " + schema +
                "; EXCEPTION WHEN duplicate_schema OR unique_violation THEN NULL; END $$");
}

// The role the database library grants the instance's rights to (named for the database, as
// db_instance_role_name names it).
inline std::string database_role(PGconn* c) {
    PgRes r = exec(c, "SELECT lower(current_database()) || '_users'");
    return PQntuples(r.get()) > 0 ? PQgetvalue(r.get(), 0, 0) : "";
}

// Builds a whole instance in schema s: tables with their first rows, shared state, the 75
// objects, the instance role "<s>_users" with USAGE, SELECT and EXECUTE (none for PUBLIC).
// Without shared_tables the lock, process, tables_modified and object-id tables and the id
// procedure are left for the shared-state set-up to make. The database's instance role is
// made too: the library grants to it whatever it creates later (shared-state tables, id
// generators), so a suite run alone finds it as a full run does.
inline void create_instance(PGconn* c, const std::string& s, bool shared_tables = true) {
    ensure_role(c, database_role(c));
    exec(c, "DROP SCHEMA IF EXISTS " + s + " CASCADE; CREATE SCHEMA " + s);
    for (DbSystemTable t : creation_order()) {
        std::string ddl;
        ASSERT_EQ(db_system_table_ddl(t, s.c_str(), nullptr, &ddl), 0);
        exec(c, ddl);
    }
    std::string fn, trig;
    ASSERT_EQ(db_lineage_trigger_sql(s.c_str(), &fn, &trig), 0);
    exec(c, fn);
    exec(c, trig);
    exec(c, expand(
        "INSERT INTO {{ADMIN}}.zyl_version VALUES (8, 1, 1, 'test', 81100);"
        "INSERT INTO {{ADMIN}}.zyl_states VALUES (0, upper('{{ADMIN}}'), now() AT TIME ZONE "
        "'UTC', now() AT TIME ZONE 'UTC', 0);"
        "INSERT INTO {{ADMIN}}.zyl_state_lineages VALUES (0, 0);"
        "INSERT INTO {{ADMIN}}.zyl_versions VALUES ('DEFAULT', upper('{{ADMIN}}'), 1, 1, 0, "
        "'Instance default version.', NULL, NULL, 0, now() AT TIME ZONE 'UTC');"
        "ALTER TABLE {{ADMIN}}.zyl_mvtables_modified ADD CONSTRAINT mvtables_modified_fk1 "
        "FOREIGN KEY (state_id) REFERENCES {{ADMIN}}.zyl_states (state_id);"
        "ALTER TABLE {{ADMIN}}.zyl_mvtables_modified ADD CONSTRAINT mvtables_modified_fk2 "
        "FOREIGN KEY (registration_id) REFERENCES {{ADMIN}}.zyl_table_registry "
        "(registration_id)",
        s));
    create_shared_state(c, s, shared_tables);
    for (const auto& obj : db_instance_objects())
        exec(c, expand(obj.text, s));
    std::string role = s + "_users";
    ensure_role(c, role);
    exec(c, "REVOKE ALL ON ALL FUNCTIONS IN SCHEMA " + s + " FROM PUBLIC;"
            "GRANT USAGE ON SCHEMA " + s + " TO " + role + ";"
            "GRANT SELECT ON ALL TABLES IN SCHEMA " + s + " TO " + role + ";"
            "GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA " + s + " TO " + role);
}

// A login role that holds only the instance role of schema s. Returns its password.
inline std::string create_user(PGconn* c, const std::string& user, const std::string& s) {
    std::string pw = random_password();
    exec(c, "DROP ROLE IF EXISTS " + user);
    exec(c, "CREATE ROLE " + user + " LOGIN PASSWORD '" + pw + "' IN ROLE " + s + "_users");
    return pw;
}

}  // namespace dbinit_test
