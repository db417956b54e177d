/*
 * tests/tools/zylsetup_fixture.h
 *    What the setup program's end-to-end tests share: a home of their own (the build's
 *    programs, libraries, texts and locator templates, an etc folder with or without
 *    tests/data/setup/dbtune.zyl; the templates replaceable by fixtures of
 *    tests/data/setup/locators/, a stand-in for the geocoding engine library on demand),
 *    a database of their own on the private cluster, and the program run with the test login.
 */
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/pg_handles.h"
#include "support/pgtest_env.h"
#include "tests/server/svr_e2e_fixture.h"
#include "tests/tools/program_run.h"

namespace zylsetup_test {

namespace fs = std::filesystem;

inline std::string build_home()
{
    return svre2e::home_dir();
}

/* A home of its own: the build's programs, libraries and texts, and an etc folder. */
class Home {
public:
    explicit Home(bool with_dbtune)
    {
        char pattern[] = "/tmp/zylsetup_home.XXXXXX";
        dir_ = mkdtemp(pattern);
        for (const char* d : {"bin", "locale"})
            fs::create_directory_symlink(fs::canonical(build_home() + "/" + d), dir_ + "/" + d);
        /* lib of its own, so that a test can add the engine library */
        fs::create_directory(dir_ + "/lib");
        for (const fs::directory_entry& e : fs::directory_iterator(build_home() + "/lib"))
            fs::create_symlink(fs::canonical(e.path()), dir_ + "/lib/" +
                                                            e.path().filename().string());
        fs::create_directories(dir_ + "/geocode/templates");
        for (const fs::directory_entry& e :
             fs::directory_iterator(build_home() + "/geocode/templates"))
            fs::copy_file(e.path(), dir_ + "/geocode/templates/" + e.path().filename().string());
        fs::create_directory(dir_ + "/etc");
        fs::create_directory(dir_ + "/tmp");
        for (const char* f : {"zylport.defs", "dbinit.zyl", "services.zyl"})
            fs::copy_file(build_home() + "/etc/" + f, dir_ + "/etc/" + f);
        if (with_dbtune)
            fs::copy_file(std::string(ZYL_TEST_DATA_DIR) + "/setup/dbtune.zyl",
                          dir_ + "/etc/dbtune.zyl");
    }
    ~Home() { fs::remove_all(dir_); }
    Home(const Home&) = delete;
    Home& operator=(const Home&) = delete;
    const std::string& dir() const { return dir_; }

    /* The templates folder holds exactly these files of tests/data/setup/locators/. */
    void templates(const std::vector<std::string>& fixtures) const
    {
        const std::string folder = dir_ + "/geocode/templates";
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const std::string& f : fixtures)
            fs::copy_file(std::string(ZYL_TEST_DATA_DIR) + "/setup/locators/" + f,
                          folder + "/" + f);
    }
    /* An empty file where the program looks for the geocoding engine library, or none. */
    void engine_library(bool present) const
    {
        const std::string path = dir_ + "/lib/liblorix.so";
        if (present)
            std::fclose(std::fopen(path.c_str(), "w"));
        else
            fs::remove(path);
    }

private:
    std::string dir_;
};

/* One statement as the test login on the database postgres; false with the error's text. */
inline bool try_on_postgres(const std::string& sql, std::string* error)
{
    const zyltest::PgSettings& s = zyltest::pg_settings();
    zyltest::PgConn c(PQconnectdb((s.conninfo() + " dbname=postgres").c_str()));
    PQclear(PQexec(c.get(), "SET client_min_messages = warning"));
    zyltest::PgResult r(PQexec(c.get(), sql.c_str()));
    *error = PQerrorMessage(c.get());
    return PQresultStatus(r.get()) == PGRES_COMMAND_OK;
}

/* A process the login may not end (the cluster's autovacuum on the new tables) can hold a
 * database for a moment: its drop is tried again until it passes, within a bound. */
inline void drop_database(const std::string& name)
{
    const std::string sql = "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)";
    std::string error;
    const bool dropped = svrclient::wait_until([&] { return try_on_postgres(sql, &error); },
                                               std::chrono::seconds(30));
    EXPECT_TRUE(dropped) << sql << ": " << error;
}

/* A database of its own, dropped at the end. */
class Database {
public:
    explicit Database(const std::string& name) : name_(name)
    {
        drop();
        admin("CREATE DATABASE " + name_ + " OWNER " + zyltest::pg_settings().user);
        run("CREATE SCHEMA IF NOT EXISTS " + zyltest::pg_settings().user);
    }
    ~Database() { drop(); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    std::string data_source() const
    {
        const zyltest::PgSettings& s = zyltest::pg_settings();
        return "host=" + s.host + " port=" + s.port + " dbname=" + name_;
    }
    /* One statement on the database as the test login; its first value, or "". */
    std::string value(const std::string& sql) const
    {
        const zyltest::PgSettings& s = zyltest::pg_settings();
        zyltest::PgConn c(PQconnectdb((s.conninfo() + " dbname=" + name_).c_str()));
        EXPECT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
        zyltest::PgResult r(PQexec(c.get(), sql.c_str()));
        const ExecStatusType st = PQresultStatus(r.get());
        EXPECT_TRUE(st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK)
            << sql << ": " << PQerrorMessage(c.get());
        return st == PGRES_TUPLES_OK && PQntuples(r.get()) > 0 ? PQgetvalue(r.get(), 0, 0) : "";
    }
    void run(const std::string& sql) const { value(sql); }

private:
    void drop() const { drop_database(name_); }
    static void admin(const std::string& sql)
    {
        const zyltest::PgSettings& s = zyltest::pg_settings();
        zyltest::PgConn c(PQconnectdb((s.conninfo() + " dbname=postgres").c_str()));
        ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
        PQclear(PQexec(c.get(), "SET client_min_messages = warning"));
        zyltest::PgResult r(PQexec(c.get(), sql.c_str()));
        ASSERT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << sql << PQerrorMessage(c.get());
    }
    std::string name_;
};

inline zyltest::Outcome setup(const Home& home, const std::vector<std::string>& given,
                       const std::string& input = "")
{
    std::vector<std::string> args = {home.dir() + "/bin/zylsetup"};
    args.insert(args.end(), given.begin(), given.end());
    const std::vector<std::string> env =
        zyltest::environment_with({"ZYLHOME"}, {"ZYLHOME=" + home.dir()});
    if (input.empty())
        return zyltest::run_program(args, env, "", std::chrono::seconds(120));
    /* an answer on standard input: through a shell's here-string */
    std::string line;
    for (const std::string& a : args)
        line += "'" + a + "' ";
    return zyltest::run_program({"/bin/sh", "-c", line + "<<'EOF'\n" + input + "\nEOF\n"}, env,
                                "", std::chrono::seconds(120));
}

inline std::vector<std::string> login(const Database& db)
{
    const zyltest::PgSettings& s = zyltest::pg_settings();
    return {"-u", s.user, "-p", s.password, "-s", db.data_source()};
}

inline std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

inline int count(const Database& db, const std::string& from_where)
{
    return std::atoi(db.value("SELECT count(*) FROM " + from_where).c_str());
}

/* One statement as the test login on a database of the cluster that the test made itself. */
inline void sql_on(const std::string& database, const std::string& statement)
{
    const zyltest::PgSettings& s = zyltest::pg_settings();
    zyltest::PgConn c(PQconnectdb((s.conninfo() + " dbname=" + database).c_str()));
    ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
    PQclear(PQexec(c.get(), "SET client_min_messages = warning"));
    zyltest::PgResult r(PQexec(c.get(), statement.c_str()));
    ASSERT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << statement << ": "
                                                         << PQerrorMessage(c.get());
}

/* A login of the test's own without CREATEROLE, which the test login may act as (to make
 * databases it owns). */
inline void create_login(const std::string& login, const std::string& password)
{
    sql_on("postgres", "CREATE ROLE " + login + " LOGIN NOCREATEROLE PASSWORD '" + password + "'");
    sql_on("postgres", "GRANT " + login + " TO " + zyltest::pg_settings().user);
}

/* A database as a new user gets it: owned by login, with login's schema, no instance. */
inline void create_owned_database(const std::string& database, const std::string& login)
{
    sql_on("postgres", "CREATE DATABASE " + database + " OWNER " + login);
    sql_on(database, "CREATE SCHEMA " + login + " AUTHORIZATION " + login);
}

/* The first value of a query there, or the failure's text in parentheses. */
inline std::string value_on(const std::string& database, const std::string& query)
{
    const zyltest::PgSettings& s = zyltest::pg_settings();
    zyltest::PgConn c(PQconnectdb((s.conninfo() + " dbname=" + database).c_str()));
    zyltest::PgResult r(PQexec(c.get(), query.c_str()));
    return PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) > 0
               ? PQgetvalue(r.get(), 0, 0)
               : "(" + std::string(PQerrorMessage(c.get())) + ")";
}

/* The name of the operating-system login the tests run as: libpq's user when none is given. */
inline std::string os_login()
{
    const struct passwd* pw = getpwuid(geteuid());
    return pw != nullptr ? pw->pw_name : "";
}

/* How the database library begins PostgreSQL's text of a refused connection to the cluster. */
inline std::string refused_connection_text()
{
    const zyltest::PgSettings& s = zyltest::pg_settings();
    return "PostgreSQL: connection to server at \"" + s.host + "\", port " + s.port + " failed: ";
}

/* One row of a login table: a command line and environment against standard error and status. */
struct LoginCase {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env; /* "NAME=value" added to the program's environment */
    std::string err;              /* exactly */
    int status;
};

inline std::string shown(const zyltest::Outcome& o)
{
    return "status " + std::to_string(o.status) + "\nstdout:\n" + o.out + "stderr:\n" + o.err;
}

}  // namespace zylsetup_test
