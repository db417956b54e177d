/*
 * tests/server/svr_e2e_fixture.h
 *    What the server's end-to-end tests share: a private instance in an admin schema of its own,
 *    the raw client (tests/server/svr_raw_client.h) with the test cluster's login, checked
 *    command exchanges, and a file watched for opens (texts that name it must never open it).
 *
 * NOTES
 *    The instance is made through the database library as the setup program makes it (tables,
 *    procedures, storage configuration, shared state), after the layer tables an earlier
 *    instance left in the user's schema are dropped.
 */
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "db/interface/dbinit.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dblayer_config_table.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/shared.h"
#include "support/pg_handles.h"
#include "support/pgtest_env.h"
#include "tests/server/svr_raw_client.h"

namespace svre2e {

using namespace std::chrono_literals;
using svrclient::Session;
using svrclient::send_command;
using svrclient::connect_tcp;
using svrclient::wait_until;

// A file in a directory of its own, watched for opens; both gone with the holder.
struct WatchedFile {
    WatchedFile()
    {
        char name[] = "/tmp/ssa_cref_XXXXXX";
        if (mkdtemp(name) == nullptr)
            return;
        dir = name;
        file = dir + "/g.gsb";
        std::ofstream(file) << "<y> +proj=longlat +datum=WGS84 <>\n";
        watch = inotify_init1(IN_NONBLOCK);
        if (watch >= 0 && inotify_add_watch(watch, file.c_str(), IN_OPEN) < 0) {
            close(watch);
            watch = -1;
        }
    }
    ~WatchedFile()
    {
        if (watch >= 0)
            close(watch);
        unlink(file.c_str());
        rmdir(dir.c_str());
    }
    WatchedFile(const WatchedFile&) = delete;
    WatchedFile& operator=(const WatchedFile&) = delete;
    bool opened() const
    {
        alignas(inotify_event) char events[1024];
        return read(watch, events, sizeof events) > 0;
    }
    // Coordinate-system texts that name the file (PROJ would open it).
    std::vector<std::string> texts() const
    {
        return {"+init=" + file + ":y", "+proj=longlat +ellps=GRS80 +nadgrids=" + file};
    }
    std::string dir, file;
    int watch = -1;
};

// ---- the database library -----------------------------------------------------------------

#ifndef ZYL_E2E_LIBRARY
#define ZYL_E2E_LIBRARY 1
#endif

enum class Library { first = 1, second = 2 };

// What differs between the two database libraries as a client, a listener and a look at the
// admin schema meet them.
struct LibraryFacts {
    Library library;
    const char* name;          // in test output
    const char* word;          // the DBMS word of a direct-connect instance string
    const char* listener;      // the listener program of the home's bin
    const char* worker;        // the server program it starts (a process's name)
    const char* database_file; // the database library's shared object in the home's lib
    const char* table_prefix;  // of the shared state's tables in the admin schema
    int32_t dbms_kind;         // the connection's DBMS kind
    int32_t dbms_properties;   // and its properties
    bool has_databases;        // a connection lists and uses the cluster's databases (the
                               // second DBMS has none: its database text is a character set)
};

inline const LibraryFacts& library_facts(Library l)
{
    static const LibraryFacts first{.library = Library::first,
                                    .name = "first",
                                    .word = "sqlserver",
                                    .listener = "zylport",
                                    .worker = "zylwork",
                                    .database_file = "libzylsqlsrvr81.so",
                                    .table_prefix = "zyl_",
                                    .dbms_kind = 5,
                                    .dbms_properties = 15,
                                    .has_databases = true};
    static const LibraryFacts second{.library = Library::second,
                                     .name = "second",
                                     .word = "oracle",
                                     .listener = "zylportora8i",
                                     .worker = "zylworkora8i",
                                     .database_file = "libzylora8isrvr81.so",
                                     .table_prefix = "",
                                     .dbms_kind = 1,
                                     .dbms_properties = 111,
                                     .has_databases = false};
    return l == Library::first ? first : second;
}

// The library this program links.
inline Library this_library()
{
    return static_cast<Library>(ZYL_E2E_LIBRARY);
}

inline const LibraryFacts& library()
{
    return library_facts(this_library());
}

// The other one.
inline Library other_library()
{
    return this_library() == Library::first ? Library::second : Library::first;
}

// A table of the admin schema of the instance in schema (process_information, state_locks,
// object_locks, dbtune, ...), as the library names it.
inline std::string admin_table(const std::string& schema, const std::string& table,
                               Library l = this_library())
{
    return schema + "." + library_facts(l).table_prefix + table;
}

// The direct-connect instance string of the instance in schema.
inline std::string direct_instance(const std::string& schema, Library l = this_library())
{
    return std::string("zyl:") + library_facts(l).word + ":;ZYL_ADMIN_SCHEMA=" + schema;
}

// ---- the instance ---------------------------------------------------------------------------

// Runs sql, again while it meets a deadlock or a concurrent catalogue update, at most five
// times: a server of the suite before may still be ending its sessions on the tables the
// statement drops or changes, and the deadlock's victim has had its whole statement list
// rolled back; the cluster's shared roles are altered and granted by the suites of other test
// entries at the same time, and PostgreSQL refuses the second of two such updates of one
// catalogue row ("tuple concurrently updated") rather than wait.
inline void run_sql(const std::string& sql)
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
    PQclear(PQexec(c.get(), "SET client_min_messages = warning"));
    for (int attempt = 1;; ++attempt) {
        zyltest::PgResult r(PQexec(c.get(), sql.c_str()));
        if (PQresultStatus(r.get()) == PGRES_COMMAND_OK)
            return;
        const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
        const char* text = PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY);
        const bool again = state != nullptr &&
                           (std::string(state) == "40P01" ||
                            (std::string(state) == "XX000" && text != nullptr &&
                             std::string(text) == "tuple concurrently updated"));
        ASSERT_TRUE(again && attempt < 5) << PQerrorMessage(c.get());
    }
}

// A second login of the instance's users' role, with a schema of its own and the use of the
// test user's schema (what an earlier run left of it in this database goes first). The role is
// the cluster's, and suites of other test entries may use it at the same time in databases of
// their own: it is made when missing, never dropped, and always has the same password.
inline void create_second_user(const std::string& user, const std::string& password)
{
    const zyltest::PgSettings& s = zyltest::pg_settings();
    run_sql("DROP SCHEMA IF EXISTS " + user + " CASCADE");
    run_sql("DO $$ BEGIN CREATE ROLE " + user +
            " LOGIN; EXCEPTION WHEN duplicate_object OR "
            "unique_violation THEN NULL; END $$");
    run_sql("GRANT " + user + " TO " + s.user + "; DROP OWNED BY " + user + " CASCADE");
    run_sql("ALTER ROLE " + user + " LOGIN PASSWORD '" + password + "'; GRANT " +
            zyltest::instance_role() + " TO " + user + "; CREATE SCHEMA " + user +
            " AUTHORIZATION " + user + "; GRANT USAGE ON SCHEMA " + s.user + " TO " + user);
}

// What the second login owns in this database goes; the role stays (see create_second_user).
inline void drop_second_user(const std::string& user)
{
    run_sql("DROP SCHEMA IF EXISTS " + user + " CASCADE");
    run_sql("DROP OWNED BY " + user);
}

// What earlier instances left of their layers in a user's schema: the layer tables (f<n>, s<n>,
// i<n>), the versioning tables of registrations (a<n>, d<n>, e<n>), the layers' trigger functions (sp_col_ins_<n>, sc_del_casc_<n>) with the triggers that
// their business tables still run, and those tables' spatial-column indexes (a<n>_ix1). They
// outlive the instance that made them, and a new instance numbers its layers from 1 again: its
// layer n would meet them (an index name in use, a function another table's trigger runs).
inline void drop_layer_tables(const std::string& user)
{
    run_sql(
        "DO $$ DECLARE t record; BEGIN FOR t IN SELECT schemaname, tablename FROM pg_tables "
        "WHERE schemaname = lower('" + user + "') AND tablename ~ '^[fsiade][0-9]+$' LOOP "
        "EXECUTE format('DROP TABLE %I.%I CASCADE', t.schemaname, t.tablename); END LOOP; "
        "FOR t IN SELECT n.nspname, p.proname FROM pg_proc p JOIN pg_namespace n ON n.oid = "
        "p.pronamespace WHERE n.nspname = lower('" + user + "') AND p.proname ~ "
        "'^(sp_col_ins|sc_del_casc)_[0-9]+$' LOOP EXECUTE format('DROP FUNCTION %I.%I() "
        "CASCADE', t.nspname, t.proname); END LOOP; FOR t IN SELECT schemaname, indexname FROM "
        "pg_indexes WHERE schemaname = lower('" + user + "') AND indexname ~ '^a[0-9]+_ix1$' "
        "LOOP EXECUTE format('DROP INDEX %I.%I', t.schemaname, t.indexname); END LOOP; END $$");
}

inline std::string home_dir()
{
    const char* h = std::getenv("ZYLHOME");
    return h != nullptr ? h : ZYL_BUILD_HOME_DIR;
}

// The calls that make an instance, of one database library.
struct InstanceCalls {
    decltype(&DB_instance_open) open;
    decltype(&DB_instance_close) close;
    decltype(&DB_instance_get_xerr) xerr;
    decltype(&DB_instance_system_tables_create) system_tables;
    decltype(&DB_instance_stored_procedures_create) procedures;
    decltype(&DB_instance_dbtune_table_create) dbtune;
    decltype(&SM_master_create) master_create;
    decltype(&SM_master_destroy) master_destroy;
};

// The library's calls: the linked ones for this program's library; the other's from its
// shared object in the home, loaded once for the process (apart from the linked names).
inline const InstanceCalls& instance_calls(Library l)
{
    static const InstanceCalls linked{DB_instance_open,
                                      DB_instance_close,
                                      DB_instance_get_xerr,
                                      DB_instance_system_tables_create,
                                      DB_instance_stored_procedures_create,
                                      DB_instance_dbtune_table_create,
                                      SM_master_create,
                                      SM_master_destroy};
    if (l == this_library())
        return linked;
    static const InstanceCalls loaded = [] {
        const std::string file =
            home_dir() + "/lib/" + library_facts(other_library()).database_file;
        void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(h, nullptr) << dlerror();
        auto call = [h](const char* name) {
            void* f = h != nullptr ? dlsym(h, name) : nullptr;
            EXPECT_NE(f, nullptr) << name;
            return f;
        };
        InstanceCalls c{};
        c.open = reinterpret_cast<decltype(c.open)>(call("DB_instance_open"));
        c.close = reinterpret_cast<decltype(c.close)>(call("DB_instance_close"));
        c.xerr = reinterpret_cast<decltype(c.xerr)>(call("DB_instance_get_xerr"));
        c.system_tables =
            reinterpret_cast<decltype(c.system_tables)>(call("DB_instance_system_tables_create"));
        c.procedures =
            reinterpret_cast<decltype(c.procedures)>(call("DB_instance_stored_procedures_create"));
        c.dbtune = reinterpret_cast<decltype(c.dbtune)>(call("DB_instance_dbtune_table_create"));
        c.master_create = reinterpret_cast<decltype(c.master_create)>(call("SM_master_create"));
        c.master_destroy = reinterpret_cast<decltype(c.master_destroy)>(call("SM_master_destroy"));
        return c;
    }();
    return loaded;
}

// Tables, procedures, storage configuration and shared state of an instance of the library in
// schema, as the setup program makes them (service names the instance mutex).
inline void create_instance(const std::string& schema, const std::string& service,
                            Library l = this_library())
{
    const zyltest::PgSettings& s = zyltest::pg_settings();
    const InstanceCalls& calls = instance_calls(l);
    ASSERT_NE(calls.master_destroy, nullptr) << library_facts(l).name << " library";
    /* the user's own tables (its logfile tables) live in the schema of its name */
    run_sql("DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA IF NOT EXISTS " + s.user);
    drop_layer_tables(s.user);
    DB_INSTANCE_CALLBACKS cb{};
    cb.admin_schema_name = schema.c_str();
    DB_CONTEXT* ctx = nullptr;
    ASSERT_EQ(calls.open(s.database.c_str(), s.user.c_str(), s.password.c_str(), &cb, &ctx), 0);
    ASSERT_EQ(calls.system_tables(ctx, nullptr), 0) << calls.xerr(ctx).err_msg1;
    ASSERT_EQ(calls.procedures(ctx), 0) << calls.xerr(ctx).err_msg1;
    ASSERT_EQ(calls.dbtune(ctx, nullptr, nullptr), 0) << calls.xerr(ctx).err_msg1;
    SM_SERVER* master = nullptr;
    ASSERT_EQ(calls.master_create(ctx, service.c_str(), "", 0, 0, 0, 0, 0, 0, 0, 0, "", &master), 0)
        << calls.xerr(ctx).err_msg1;
    calls.master_destroy(master);
    calls.close(ctx);
}

// The test cluster's login.
inline svrclient::Login login(const std::string& password = zyltest::pg_settings().password)
{
    const zyltest::PgSettings& s = zyltest::pg_settings();
    return svrclient::Login{s.user, password, s.database};
}

// The library's listener on the instance with the test login.
struct Zylport : svrclient::Zylport {
    Zylport(const std::string& instance, const std::string& schema,
            const std::vector<std::string>& extra = {})
        : svrclient::Zylport(home_dir(), instance, schema, login(), extra, nullptr, 0,
                             library().listener)
    {
        EXPECT_TRUE(started()) << "zylport did not start";
    }
};

inline void connect_via_listener(int port, Session* s, const std::string& password,
                                 bool offer_shm = false)
{
    ASSERT_EQ(svrclient::connect_via_listener(port, s, login(password), offer_shm), 0);
}

// A direct-connect server of the test login on a thread.
struct DirectServer : svrclient::DirectServer {
    DirectServer() : svrclient::DirectServer(S_zylwork_main, login()) {}
};

inline SVR_START_PARAMS direct_values(const std::string& password, const std::string& schema)
{
    return svrclient::direct_values(password, schema, home_dir());
}

// A direct-connect server of a login on the instance of schema (read-only on request, with
// the start values' code -302), handshake done; command 23 at the end.
class ReadyServer {
  public:
    explicit ReadyServer(const std::string& schema, const svrclient::Login& who = login(),
                         bool read_only = false)
        : d_(S_zylwork_main, who)
    {
        SVR_START_PARAMS values = svrclient::direct_values(who.password, schema, home_dir());
        values.read_only = read_only ? 1 : 0;
        ok_ = d_.start(values);
    }
    ReadyServer(const ReadyServer&) = delete;
    ReadyServer& operator=(const ReadyServer&) = delete;
    ~ReadyServer()
    {
        if (ok_)
            send_command(d_.client, 23);
        d_.status();
    }
    bool ok() const { return ok_; }
    CHANLSYS* ch() { return d_.client; }

  private:
    svrclient::DirectServer d_;
    bool ok_ = false;
};

// ---- commands -----------------------------------------------------------------------------------

inline int32_t read_long(CHANLSYS* ch)
{
    int32_t v = -12345;
    EXPECT_EQ(CH_read_long(ch, &v), 0);
    return v;
}

// Command 44: the new id (or the failure code) and the four sizes.
inline int32_t create_stream(CHANLSYS* ch, int32_t sizes[4] = nullptr)
{
    EXPECT_EQ(send_command(ch, 44), 0);
    const int32_t id = read_long(ch);
    int32_t scratch[4];
    int32_t* out = sizes != nullptr ? sizes : scratch;
    if (id > 0)
        for (int i = 0; i < 4; ++i)
            out[i] = read_long(ch);
    return id;
}

inline int32_t call(CHANLSYS* ch, int32_t code, const std::vector<int32_t>& args = {})
{
    EXPECT_EQ(send_command(ch, code, args), 0);
    return read_long(ch);
}

}  // namespace svre2e
