/*
 * tests/fuzz/svr_fuzz_session.h
 *    The session targets' server: a server of this process that logs in on the private cluster
 *    through the real start-up and serves the commands of a socket through the real command
 *    loop; its instance, and the database put back after every session.
 *
 * NOTES
 *    The cluster is the one scripts/pgtest starts: its settings come from the environment, else
 *    from the file ZYL_PGTEST_ENV names (as the pg tests read them). A process that finds none
 *    fails at once: a session target is never skipped.
 *
 *    At the first session the process makes a database of its own, "zylfuzz" (the pg tests
 *    that share the cluster find nothing of it in theirs), with an instance in the admin
 *    schema "zylfuzz_zyl", a login role "zylfuzz" (a generated password) with a schema of its
 *    own, runs one empty session (the logfile tables of the role appear) and keeps a copy of
 *    what the two schemas then hold, the base, in "zylfuzz_base". After every session the base
 *    comes back: what the session made in the two schemas is dropped (relations, functions,
 *    and triggers, indexes and constraints on the base's tables) and every base table gets its
 *    rows back, the id generator's too but for connection ids, which go on (as do sequences).
 *    When that fails (the session dropped
 *    or altered a base table), the database and everything in it are made anew. So each session starts from the same
 *    database but for the ids handed out, and an input replays alone as it ran.
 *
 *    The server runs as a direct connect does (the thread marker, start values and report over
 *    two pipes), on the calling thread, with the socket handed to it (connection mode 1): its
 *    channel is a native or XDR channel over that socket. Its error log goes to the process's
 *    scratch directory.
 */
#ifndef TESTS_FUZZ_SVR_FUZZ_SESSION_H
#define TESTS_FUZZ_SVR_FUZZ_SESSION_H

#include <fcntl.h>
#include <libpq-fe.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_config_table.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/shared.h"
#include "server/svr_comm.h"
#include "server/svr_main.h"
#include "support/pgtest_env.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/server/svr_raw_client.h"

namespace zylfuzz {

constexpr const char* session_database = "zylfuzz";
constexpr const char* session_admin_schema = "zylfuzz_zyl";
constexpr const char* session_role = "zylfuzz";
constexpr const char* session_base_schema = "zylfuzz_base";

/* One SQL text on a libpq session of the cluster's own login; false when it fails. */
inline bool cluster_sql(PGconn* c, const std::string& sql)
{
    PGresult* r = PQexec(c, sql.c_str());
    const ExecStatusType status = PQresultStatus(r);
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok)
        std::fprintf(stderr, "fuzz: %s\n", PQerrorMessage(c));
    PQclear(r);
    return ok;
}

/* The first value of a query, or "". */
inline std::string cluster_value(PGconn* c, const std::string& sql)
{
    PGresult* r = PQexec(c, sql.c_str());
    std::string v;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 && !PQgetisnull(r, 0, 0))
        v = PQgetvalue(r, 0, 0);
    PQclear(r);
    return v;
}

/* A password of 24 letters and digits from the system's random source. */
inline std::string generated_password()
{
    static const char letters[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
    FILE* f = std::fopen("/dev/urandom", "rb");
    check(f != nullptr, "the system's random source");
    std::string out;
    while (out.size() < 24) {
        const int c = std::fgetc(f);
        check(c != EOF, "read the system's random source");
        out += letters[c % (sizeof letters - 1)];
    }
    std::fclose(f);
    return out;
}

/* Base64 of bytes, as PostgreSQL writes the parts of a SCRAM secret. */
inline std::string base64(const unsigned char* bytes, size_t n)
{
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes,
                                       static_cast<int>(n));
    out.resize(static_cast<size_t>(length));
    return out;
}

/* The stored SCRAM-SHA-256 secret of password with one iteration of its key derivation, so that
   a login of the session role (three libpq sessions for every input) costs no key stretching:
   the role lives on the private test cluster for the run only. */
inline std::string scram_secret(const std::string& password)
{
    unsigned char salt[16];
    FILE* f = std::fopen("/dev/urandom", "rb");
    check(f != nullptr && std::fread(salt, 1, sizeof salt, f) == sizeof salt, "a salt");
    std::fclose(f);
    unsigned char salted[32], client_key[32], stored_key[32], server_key[32];
    unsigned int n = 0;
    check(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                            sizeof salt, 1, EVP_sha256(), sizeof salted, salted) == 1,
          "the salted password");
    check(HMAC(EVP_sha256(), salted, sizeof salted,
               reinterpret_cast<const unsigned char*>("Client Key"), 10, client_key, &n) !=
                  nullptr &&
              HMAC(EVP_sha256(), salted, sizeof salted,
                   reinterpret_cast<const unsigned char*>("Server Key"), 10, server_key, &n) !=
                  nullptr &&
              SHA256(client_key, sizeof client_key, stored_key) != nullptr,
          "the SCRAM keys");
    return "SCRAM-SHA-256$1:" + base64(salt, sizeof salt) + "$" +
           base64(stored_key, sizeof stored_key) + ":" + base64(server_key, sizeof server_key);
}

/* The reset of the session database: what is not of the base goes, the base's rows come back,
   tables in the order their foreign keys need. Layers, registrations, states and the like get
   the ids they got when the seeds were recorded; connection ids go on (a connection id handed
   out again could meet the liveness lock of the session before, whose backend may still be
   ending), and so do sequences. */
inline std::string reset_function_sql()
{
    const std::string b = session_base_schema;
    return "CREATE FUNCTION " + b + R"SQL(.reset() RETURNS void LANGUAGE plpgsql AS $f$
DECLARE r record; connections integer;
BEGIN
  EXECUTE format('SELECT base_id FROM %I.zyl_object_ids WHERE object_type = ''CONNECTIONS''',
                 ')SQL" + std::string(session_admin_schema) + R"SQL(') INTO connections;
  FOR r IN SELECT n.nspname, c.relname, c.relkind FROM pg_class c
             JOIN pg_namespace n ON n.oid = c.relnamespace
            WHERE n.nspname IN (SELECT name FROM )SQL" + b + R"SQL(.schemas)
              AND c.relkind IN ('r', 'p', 'v', 'm', 'S', 'f')
              AND c.oid NOT IN (SELECT oid FROM )SQL" + b + R"SQL(.relations)
  LOOP
    IF EXISTS (SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
                WHERE n.nspname = r.nspname AND c.relname = r.relname) THEN
      EXECUTE format('DROP %s %I.%I CASCADE',
                     CASE r.relkind WHEN 'v' THEN 'VIEW' WHEN 'm' THEN 'MATERIALIZED VIEW'
                                    WHEN 'S' THEN 'SEQUENCE' WHEN 'f' THEN 'FOREIGN TABLE'
                                    ELSE 'TABLE' END, r.nspname, r.relname);
    END IF;
  END LOOP;
  FOR r IN SELECT p.oid::regprocedure AS sig FROM pg_proc p
             JOIN pg_namespace n ON n.oid = p.pronamespace
            WHERE n.nspname IN (SELECT name FROM )SQL" + b + R"SQL(.schemas)
              AND p.oid NOT IN (SELECT oid FROM )SQL" + b + R"SQL(.functions)
  LOOP
    EXECUTE 'DROP ROUTINE IF EXISTS ' || r.sig || ' CASCADE';
  END LOOP;
  FOR r IN SELECT t.tgname, t.tgrelid::regclass AS rel FROM pg_trigger t
            WHERE t.tgrelid IN (SELECT oid FROM )SQL" + b + R"SQL(.relations) AND NOT t.tgisinternal
              AND t.oid NOT IN (SELECT oid FROM )SQL" + b + R"SQL(.triggers)
  LOOP
    EXECUTE format('DROP TRIGGER %I ON %s', r.tgname, r.rel);
  END LOOP;
  FOR r IN SELECT c.conname, c.conrelid::regclass AS rel FROM pg_constraint c
            WHERE c.conrelid IN (SELECT oid FROM )SQL" + b + R"SQL(.relations)
              AND c.oid NOT IN (SELECT oid FROM )SQL" + b + R"SQL(.constraints)
  LOOP
    EXECUTE format('ALTER TABLE %s DROP CONSTRAINT %I CASCADE', r.rel, r.conname);
  END LOOP;
  FOR r IN SELECT i.indexrelid::regclass AS idx FROM pg_index i
            WHERE i.indrelid IN (SELECT oid FROM )SQL" + b + R"SQL(.relations)
              AND i.indexrelid NOT IN (SELECT oid FROM )SQL" + b + R"SQL(.indexes)
  LOOP
    EXECUTE 'DROP INDEX ' || r.idx;
  END LOOP;
  FOR r IN SELECT * FROM )SQL" + b + R"SQL(.tables ORDER BY fill_order DESC LOOP
    EXECUTE format('DELETE FROM %I.%I', r.nspname, r.relname);
  END LOOP;
  FOR r IN SELECT * FROM )SQL" + b + R"SQL(.tables ORDER BY fill_order LOOP
    EXECUTE format('INSERT INTO %I.%I OVERRIDING SYSTEM VALUE SELECT * FROM )SQL" + b + R"SQL(.%I',
                   r.nspname, r.relname,
                   r.copy);
  END LOOP;
  EXECUTE format('UPDATE %I.zyl_object_ids SET base_id = $1 WHERE object_type = ''CONNECTIONS''',
                 ')SQL" + std::string(session_admin_schema) + R"SQL(') USING connections;
END $f$)SQL";
}

/* The base: the catalogue entries of the two schemas and a copy of each table's rows. A table
   is filled after the tables its foreign keys name (fill_order: the length of its longest
   chain of such keys). */
inline bool keep_base(PGconn* c, const std::string& user_schema)
{
    const std::string b = session_base_schema;
    const std::string schemas = "'" + std::string(session_admin_schema) + "', '" + user_schema + "'";
    const std::string in_schemas =
        "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname IN (" + schemas + ")";
    if (!cluster_sql(c, "DROP SCHEMA IF EXISTS " + b + " CASCADE; CREATE SCHEMA " + b) ||
        !cluster_sql(c, "CREATE TABLE " + b + ".schemas AS SELECT unnest(ARRAY[" + schemas +
                            "]::text[]) AS name") ||
        !cluster_sql(c, "CREATE TABLE " + b + ".relations AS SELECT c.oid FROM pg_class c " +
                            in_schemas) ||
        !cluster_sql(c, "CREATE TABLE " + b + ".functions AS SELECT p.oid FROM pg_proc p "
                            "JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname IN (" +
                            schemas + ")") ||
        !cluster_sql(c, "CREATE TABLE " + b + ".triggers AS SELECT oid FROM pg_trigger "
                            "WHERE tgrelid IN (SELECT oid FROM " + b + ".relations)") ||
        !cluster_sql(c, "CREATE TABLE " + b + ".constraints AS SELECT oid FROM pg_constraint "
                            "WHERE conrelid IN (SELECT oid FROM " + b + ".relations)") ||
        !cluster_sql(c, "CREATE TABLE " + b + ".indexes AS SELECT indexrelid AS oid FROM "
                            "pg_index WHERE indrelid IN (SELECT oid FROM " + b + ".relations)"))
        return false;
    const std::string tables_sql = R"SQL(
WITH RECURSIVE t AS (SELECT c.oid, n.nspname, c.relname FROM pg_class c )SQL" + in_schemas +
                                   R"SQL( AND c.relkind IN ('r', 'p')),
     fk AS (SELECT DISTINCT conrelid AS child, confrelid AS parent FROM pg_constraint
             WHERE contype = 'f' AND conrelid <> confrelid
               AND conrelid IN (SELECT oid FROM t) AND confrelid IN (SELECT oid FROM t)),
     depth(oid, d) AS (SELECT oid, 0 FROM t
                       UNION ALL SELECT fk.child, depth.d + 1 FROM fk
                         JOIN depth ON depth.oid = fk.parent WHERE depth.d < 32)
SELECT t.nspname, t.relname, 'copy_' || t.oid AS copy, max(depth.d) AS fill_order
  FROM t JOIN depth ON depth.oid = t.oid
 GROUP BY t.nspname, t.relname, t.oid)SQL";
    if (!cluster_sql(c, "CREATE TABLE " + b + ".tables AS " + tables_sql))
        return false;
    PGresult* r = PQexec(c, ("SELECT nspname, relname, copy FROM " + b + ".tables").c_str());
    bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
    for (int i = 0; ok && i < PQntuples(r); ++i) {
        char* table = PQescapeIdentifier(c, PQgetvalue(r, i, 1), std::strlen(PQgetvalue(r, i, 1)));
        char* schema = PQescapeIdentifier(c, PQgetvalue(r, i, 0), std::strlen(PQgetvalue(r, i, 0)));
        ok = cluster_sql(c, "CREATE TABLE " + b + "." + PQgetvalue(r, i, 2) + " AS SELECT * FROM " +
                                schema + "." + table);
        PQfreemem(table);
        PQfreemem(schema);
    }
    PQclear(r);
    return ok && cluster_sql(c, reset_function_sql());
}

/* The instance, the role and the base of the session targets. */
class SessionCluster {
public:
    SessionCluster()
    {
        if (std::getenv("PGHOST") == nullptr)
            zyltest::load_pg_env();
        setenv("ZYLHOME", ZYL_BUILD_HOME_DIR, 0); /* the shipped storage keywords */
        settings_ = zyltest::pg_settings(); // fails the run when there is no cluster
        own_ = settings_;
        own_.database = session_database;
        home_ = scratch_dir() + "/home";
        std::filesystem::create_directories(home_ + "/etc");
        password_ = generated_password();
        cluster_ = connect(settings_);
        make_all();
    }
    ~SessionCluster()
    {
        PQfinish(admin_);
        PQfinish(cluster_);
    }
    SessionCluster(const SessionCluster&) = delete;
    SessionCluster& operator=(const SessionCluster&) = delete;

    const std::string& password() const { return password_; }
    const std::string& home() const { return home_; }
    const std::string& database() const { return own_.database; }

    /* Puts the base back; makes everything anew when that fails. */
    void reset()
    {
        if (!cluster_sql(admin_, std::string("SELECT ") + session_base_schema + ".reset()"))
            make_all();
    }

private:
    static PGconn* connect(const zyltest::PgSettings& settings)
    {
        PGconn* c = PQconnectdb(settings.conninfo().c_str());
        check(PQstatus(c) == CONNECTION_OK, "a session of the private cluster");
        cluster_sql(c, "SET client_min_messages = warning");
        return c;
    }

    void make_all()
    {
        const std::string role = session_role, database = session_database;
        const std::string users = database + "_users";
        PQfinish(admin_);
        admin_ = nullptr;
        check(cluster_sql(cluster_, "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)"),
              "drop an earlier run's database");
        check(cluster_sql(cluster_, "DO $$ BEGIN IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname "
                                    "= '" + role + "') THEN EXECUTE 'DROP OWNED BY " + role +
                                        " CASCADE'; EXECUTE 'DROP ROLE " + role +
                                        "'; END IF; END $$"),
              "drop an earlier run's role");
        check(cluster_sql(cluster_, "CREATE DATABASE " + database), "the session database");
        admin_ = connect(own_);
        make_instance();
        check(cluster_sql(admin_, "CREATE ROLE " + role + " LOGIN PASSWORD '" +
                                      scram_secret(password_) + "' IN ROLE " + users +
                                      "; GRANT " + role + " TO " +
                                      settings_.user + "; CREATE SCHEMA " + role +
                                      " AUTHORIZATION " + role),
              "the session role");
        /* free SQL travels in the commands: a statement or lock wait ends well inside the
           run's time-out of an input */
        check(cluster_sql(admin_, "ALTER ROLE " + role + " SET statement_timeout = '4s'; " +
                                      "ALTER ROLE " + role + " SET lock_timeout = '4s'"),
              "the session role's time limits");
        empty_session();
        check(keep_base(admin_, role), "keep the base of the session database");
    }

    // Tables, procedures, storage configuration with the shipped keywords, shared state.
    void make_instance()
    {
        DB_INSTANCE_CALLBACKS cb{};
        cb.admin_schema_name = session_admin_schema;
        DB_CONTEXT* ctx = nullptr;
        check(DB_instance_open(own_.database.c_str(), own_.user.c_str(), own_.password.c_str(),
                               &cb, &ctx) == 0,
              "open the cluster as its instance administrator");
        check(DB_instance_system_tables_create(ctx, nullptr) == 0 &&
                  DB_instance_stored_procedures_create(ctx) == 0 &&
                  DB_instance_dbtune_table_create(ctx, nullptr, nullptr) == 0,
              "the instance's tables and procedures");
        DB_DBTUNE_ROW row{};
        check(DB_instance_import_dbtune(ctx, "dbtune.zyl", &row) == 0, "the shipped keywords");
        SM_SERVER* master = nullptr;
        check(SM_master_create(ctx, "zylfuzz", "", 0, 0, 0, 0, 0, 0, 0, 0, "", &master) == 0,
              "the instance's shared state");
        SM_master_destroy(master);
        DB_instance_close(ctx);
    }

    void empty_session();

    zyltest::PgSettings settings_; // the cluster's own database: its database is made there
    zyltest::PgSettings own_;      // the session database
    std::string home_;
    std::string password_;
    PGconn* cluster_ = nullptr;
    PGconn* admin_ = nullptr; // the test login on the session database
};

inline SessionCluster& session_cluster()
{
    static SessionCluster cluster;
    return cluster;
}

/* Serves one session: the server logs in as the session role, takes `fd` (handed over: the
   server closes it) as its client's socket with a channel of `kind` (CH_SOCKET or CH_XDR),
   writes its handshake and serves the commands until the bytes end or it ends. Returns the
   server's exit status; a server that cannot start fails the run. */
inline int32_t serve_session_on(const SessionCluster& cluster, int32_t kind, int fd)
{
    int to_server[2], to_client[2];
    check(pipe2(to_server, O_CLOEXEC) == 0 && pipe2(to_client, O_CLOEXEC) == 0, "pipes");
    SVR_START_PARAMS values =
        svrclient::direct_values(cluster.password(), session_admin_schema, cluster.home());
    values.mode = SVR_MODE_HANDED_SOCKET;
    values.channel_kind = kind;
    values.socket = fd;
    check(svr_write_start_values(to_server[1], &values, 1) == 0, "write the start values");
    std::vector<std::string> texts = {"zylwork", SVR_NULL_INSTANCE, "127.0.0.1",
                                      cluster.database(), session_role, VXS_NO_SHARED_MEMORY,
                                      SVR_THREAD_MARKER, std::to_string(to_client[1]),
                                      std::to_string(to_server[0])};
    std::vector<char*> argv;
    for (std::string& t : texts)
        argv.push_back(t.data());
    SVR_MAIN_ARGS args{static_cast<int32_t>(argv.size()), argv.data(), nullptr};
    const int32_t status = S_zylwork_main(&args); /* closes both of its pipe ends */
    SVR_REPORT report{};
    const bool started = svr_read_report(to_client[0], &report) == 0 && report.status == 0;
    if (!started) {
        close(fd); /* a server that failed before its client never took the socket */
        std::fprintf(stderr, "fuzz: the server did not start (%d): %s %s\n",
                     static_cast<int>(report.status), report.message1, report.message2);
    }
    close(to_server[1]);
    close(to_client[0]);
    check(started, "the server logs in on the private cluster");
    return status;
}

inline int32_t serve_session(int32_t kind, int fd)
{
    return serve_session_on(session_cluster(), kind, fd);
}

/* The first login of the role, with no command: what a login leaves belongs to the base. */
inline void SessionCluster::empty_session()
{
    int fds[2];
    check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");
    check(shutdown(fds[0], SHUT_WR) == 0, "an empty session");
    serve_session_on(*this, CH_SOCKET, fds[1]);
    close(fds[0]);
}

}  // namespace zylfuzz

#endif /* TESTS_FUZZ_SVR_FUZZ_SESSION_H */
