/*
 * tests/db/sqlserver/dbs_generator_pg_test.cpp
 *    Id generators on the private cluster: generator tables of registered tables in an owner
 *    schema of their own, and the object-id table of an admin schema of its own.
 *
 *    Blocks:      a new generator hands out consecutive blocks; a request for 0 only reads;
 *                 give-backs move the next id back or become fragments handed out whole.
 *    Safety:      negative counts and bad give-backs are refused and change nothing; a reset
 *                 only raises the next id; ids survive the caller's rollback.
 *    Missing:     no table, no procedure or no row of the kind: -37, and exists answers 0.
 *    Drop:        the last kind takes table and procedures with it, an earlier one does not.
 *    Object ids:  creation makes table, row and procedure once, replaces a procedure that
 *                 answers wrongly, and grants EXECUTE to the instance role only.
 *    Grants:      writers of the registered table may run the procedures, readers may not.
 *    Concurrency: 8 servers x 1,000 requests of feature and row ids, some given back: no two
 *                 blocks overlap; 8 servers making one generator at once all succeed and
 *                 leave one table, two procedures and one open row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbs_generator.h"
#include "db/sqlserver/dbtrans_io.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "vx_codes.h"

namespace {

using dbtest::exec;

const std::string kAdmin = "zylt_gen";
const std::string kOwner = "zylt_gen_own";

/* A statement that must fail; returns its SQLSTATE. */
std::string fails(PGconn* c, const std::string& sql)
{
    PGresult* r = PQexec(c, sql.c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_FATAL_ERROR) << sql;
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    std::string s = state != nullptr ? state : "";
    PQclear(r);
    return s;
}

/* The server's registration look-up: every id is a table ROADS of the owner schema. */
REGISTRATION test_registration(int32_t id)
{
    REGISTRATION r{};
    r.registration_id = id;
    std::snprintf(r.owner, sizeof r.owner, "%s", "ZYLT_GEN_OWN");
    std::snprintf(r.table_name, sizeof r.table_name, "%s", "ROADS");
    return r;
}

int32_t find_registration(void*, int32_t id, REGISTRATION* out)
{
    *out = test_registration(id);
    return 0;
}

int g_server; /* stands for the server's connection record */

/* A context as a server opens it: with the registration look-up and the test admin schema. */
dbtest::Context open_server()
{
    DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
    cb.server_connection = &g_server;
    cb.registration_find_by_id = find_registration;
    cb.admin_schema_name = kAdmin.c_str();
    return dbtest::open_user(cb);
}

class Generators : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dbtest::PgConn c = dbtest::direct();
        exec(c.get(), "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '" +
                          zyltest::instance_role() + "') THEN CREATE ROLE " +
                          zyltest::instance_role() + " NOLOGIN; END IF; END $$");
    }
    void SetUp() override
    {
        look_ = dbtest::direct();
        exec(look_.get(), "DROP SCHEMA IF EXISTS " + kAdmin + " CASCADE; DROP SCHEMA IF EXISTS " +
                              kOwner + " CASCADE; CREATE SCHEMA " + kAdmin + "; CREATE SCHEMA " +
                              kOwner + "; CREATE TABLE " + kOwner + ".roads (id integer)");
        ctx_ = open_server();
        ASSERT_TRUE(ctx_);
    }
    void TearDown() override
    {
        ctx_.reset();
        exec(look_.get(), "DROP SCHEMA IF EXISTS " + kAdmin + " CASCADE; DROP SCHEMA IF EXISTS " +
                              kOwner + " CASCADE");
    }

    static REGISTRATION registration(int32_t id) { return test_registration(id); }
    /* The registration's get-ids and return-ids procedures, as callers name them. */
    std::string get_proc(int32_t id)
    {
        char name[DB_NAME_TEXT_SIZE];
        db_get_ids_procedure_name(ctx_->current_database, "ZYLT_GEN_OWN", id, name);
        return name;
    }
    std::string return_proc(int32_t id)
    {
        char name[DB_NAME_TEXT_SIZE];
        db_return_ids_procedure_name(ctx_->current_database, "ZYLT_GEN_OWN", id, name);
        return name;
    }
    void create(int32_t id, int32_t kind, int32_t start)
    {
        const REGISTRATION r = registration(id);
        ASSERT_EQ(db_generator_create(ctx_.get(), kind, &r, start), 0) << ctx_->error.err_msg1;
    }
    struct Block {
        int rc;
        int32_t first;
        int32_t obtained;
    };
    Block get(int32_t id, int32_t kind, int32_t count, DB_CONTEXT* ctx = nullptr)
    {
        Block b{0, -1, -1};
        b.rc = db_generator_get_ids(ctx != nullptr ? ctx : ctx_.get(), kind, get_proc(id).c_str(),
                                    count, &b.first, &b.obtained);
        return b;
    }
    int give_back(int32_t id, int32_t kind, int32_t count, int32_t first,
                  DB_CONTEXT* ctx = nullptr)
    {
        return db_generator_return_ids(ctx != nullptr ? ctx : ctx_.get(), kind,
                                       return_proc(id).c_str(), count, first);
    }
    /* The rows of a generator table as "kind:base:num:last;...", ordered. */
    std::string rows(int32_t id)
    {
        return exec(look_.get(), "SELECT coalesce(string_agg(id_type || ':' || base_id || ':' || "
                                 "num_ids || ':' || coalesce(last_id::text, '-'), ';' ORDER BY "
                                 "id_type, num_ids, base_id), '') FROM " + kOwner + ".i" +
                                     std::to_string(id));
    }
    std::string functions(int32_t id)
    {
        return exec(look_.get(), "SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = "
                                 "p.pronamespace WHERE n.nspname = '" + kOwner +
                                     "' AND p.proname IN ('i" + std::to_string(id) +
                                     "_get_ids', 'i" + std::to_string(id) + "_return_ids')");
    }
    bool table_exists(const std::string& name)
    {
        return exec(look_.get(), "SELECT to_regclass('" + name + "') IS NOT NULL") == "t";
    }

    dbtest::Context ctx_;
    dbtest::PgConn look_;
};

TEST_F(Generators, NewGeneratorHandsOutConsecutiveBlocks)
{
    create(801, DB_GEN_FEATURE_IDS, 1001);
    EXPECT_EQ(rows(801), "1:1001:-1:1001");
    Block b = get(801, DB_GEN_FEATURE_IDS, 400);
    ASSERT_EQ(b.rc, 0) << ctx_->error.err_msg1;
    EXPECT_EQ(b.first, 1001);
    EXPECT_EQ(b.obtained, 400);
    EXPECT_EQ(rows(801), "1:1401:-1:1001");
    b = get(801, DB_GEN_FEATURE_IDS, 400);
    EXPECT_EQ(b.first, 1401);
    EXPECT_EQ(b.obtained, 400);
    EXPECT_EQ(rows(801), "1:1801:-1:1401");
}

TEST_F(Generators, RequestForZeroOnlyReadsTheNextId)
{
    create(801, DB_GEN_ROW_IDS, 1001);
    ASSERT_EQ(get(801, DB_GEN_ROW_IDS, 400).rc, 0);
    ASSERT_EQ(give_back(801, DB_GEN_ROW_IDS, 100, 1101), 0); /* a fragment too */
    ASSERT_EQ(get(801, DB_GEN_ROW_IDS, 400).rc, 0);          /* takes the fragment */
    ASSERT_EQ(give_back(801, DB_GEN_ROW_IDS, 50, 1150), 0);
    const std::string before = rows(801);
    const Block b = get(801, DB_GEN_ROW_IDS, 0);
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.first, 1401);
    EXPECT_EQ(b.obtained, 0);
    EXPECT_EQ(rows(801), before);
    EXPECT_EQ(db_generator_exists(ctx_.get(), DB_GEN_ROW_IDS, get_proc(801).c_str()), 1);
}

struct GiveBackCase {
    int requests;            /* blocks of 400 taken from 1001 before the give-back */
    const char* rows_after;  /* the table after giving back 200 from 1201 */
    int32_t next_first;      /* the next request of 7 ids then gets ... */
    int32_t next_obtained;
};

TEST_F(Generators, GiveBackMovesTheNextIdBackOrKeepsAFragment)
{
    const GiveBackCase cases[] = {
        /* nobody took a block since: the next id moves back */
        {1, "1:1201:-1:1001", 1201, 7},
        /* another block was taken: a fragment, handed out whole to a request of any size */
        {2, "1:1801:-1:1401;1:1201:200:-", 1201, 200},
    };
    for (const auto& tc : cases) {
        exec(look_.get(), "DROP TABLE IF EXISTS " + kOwner + ".i801");
        create(801, DB_GEN_FEATURE_IDS, 1001);
        for (int i = 0; i < tc.requests; ++i)
            ASSERT_EQ(get(801, DB_GEN_FEATURE_IDS, 400).rc, 0);
        ASSERT_EQ(give_back(801, DB_GEN_FEATURE_IDS, 200, 1201), 0) << ctx_->error.err_msg1;
        EXPECT_EQ(rows(801), tc.rows_after) << tc.requests;
        const Block b = get(801, DB_GEN_FEATURE_IDS, 7);
        EXPECT_EQ(b.first, tc.next_first) << tc.requests;
        EXPECT_EQ(b.obtained, tc.next_obtained) << tc.requests;
    }
}

TEST_F(Generators, GiveBackInTheMiddleOfTheLastBlockNeverReissuesItsEnd)
{
    create(801, DB_GEN_FEATURE_IDS, 1001);
    ASSERT_EQ(get(801, DB_GEN_FEATURE_IDS, 400).rc, 0); /* 1001-1400, all but 1201-1300 used */
    ASSERT_EQ(give_back(801, DB_GEN_FEATURE_IDS, 100, 1201), 0);
    EXPECT_EQ(rows(801), "1:1401:-1:1001;1:1201:100:-");
    const Block frag = get(801, DB_GEN_FEATURE_IDS, 400);
    EXPECT_EQ(frag.first, 1201);
    EXPECT_EQ(frag.obtained, 100);
    EXPECT_EQ(get(801, DB_GEN_FEATURE_IDS, 400).first, 1401);
}

TEST_F(Generators, BadRequestsAndGiveBacksAreRefusedAndChangeNothing)
{
    create(801, DB_GEN_FEATURE_IDS, 1001);
    ASSERT_EQ(get(801, DB_GEN_FEATURE_IDS, 400).rc, 0);
    ASSERT_EQ(get(801, DB_GEN_FEATURE_IDS, 400).rc, 0);
    ASSERT_EQ(give_back(801, DB_GEN_FEATURE_IDS, 100, 1101), 0);
    const std::string before = rows(801);
    EXPECT_EQ(get(801, DB_GEN_FEATURE_IDS, -400).rc, VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(get(801, 13, 400).rc, VX_OPERATION_FAILED);
    EXPECT_EQ(get(801, 0, 400).rc, VX_OPERATION_FAILED);
    EXPECT_EQ(give_back(801, DB_GEN_FEATURE_IDS, 0, 1500), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(give_back(801, DB_GEN_FEATURE_IDS, -5, 1500), VX_INVALID_PARAM_VALUE);
    /* ids never handed out, and ids given back already */
    EXPECT_EQ(give_back(801, DB_GEN_FEATURE_IDS, 200, 1701), VX_DBMS_ERROR);
    EXPECT_EQ(give_back(801, DB_GEN_FEATURE_IDS, 10, 1150), VX_DBMS_ERROR);
    EXPECT_EQ(rows(801), before);
    /* The procedures refuse a negative count themselves, for any caller. */
    EXPECT_EQ(fails(look_.get(), "SELECT * FROM " + kOwner + ".i801_get_ids(1, -800)"), "22023");
    EXPECT_EQ(rows(801), before);
    /* A procedure name that is no name never reaches SQL. */
    int32_t first = 0, obtained = 0;
    EXPECT_EQ(db_generator_get_ids(ctx_.get(), DB_GEN_FEATURE_IDS, "x; DROP TABLE y", 4, &first,
                                   &obtained),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(db_generator_get_ids(ctx_.get(), DB_GEN_FEATURE_IDS, "otherdb.o.i801_get_ids", 4,
                                   &first, &obtained),
              VX_INVALID_DATABASE);
}

TEST_F(Generators, ResetDropsFragmentsAndOnlyRaisesTheNextId)
{
    create(801, DB_GEN_FEATURE_IDS, 1001);
    create(801, DB_GEN_ROW_IDS, 1);
    ASSERT_EQ(get(801, DB_GEN_FEATURE_IDS, 400).rc, 0);
    ASSERT_EQ(get(801, DB_GEN_FEATURE_IDS, 400).rc, 0);
    ASSERT_EQ(give_back(801, DB_GEN_FEATURE_IDS, 100, 1101), 0);
    ASSERT_EQ(db_generator_reset(ctx_.get(), DB_GEN_FEATURE_IDS, 801, 5000), 0)
        << ctx_->error.err_msg1;
    EXPECT_EQ(rows(801), "1:5000:-1:1401;2:1:-1:1");
    /* lower bases leave the next id where it is: ids below it may be in use */
    ASSERT_EQ(db_generator_reset(ctx_.get(), DB_GEN_FEATURE_IDS, 801, 10), 0);
    EXPECT_EQ(rows(801), "1:5000:-1:1401;2:1:-1:1");
    EXPECT_EQ(get(801, DB_GEN_FEATURE_IDS, 400).first, 5000);
}

TEST_F(Generators, IdsStayTakenWhenTheCallerRollsBack)
{
    create(801, DB_GEN_FEATURE_IDS, 1001);
    exec(look_.get(), "CREATE TABLE " + kOwner + ".work (id integer)");
    const std::string insert = "INSERT INTO " + kOwner + ".work VALUES (1)";
    ASSERT_EQ(db_execute_immediate(ctx_.get(), insert.c_str(), 1, 2), 0);
    ASSERT_EQ(get(801, DB_GEN_FEATURE_IDS, 400).first, 1001);
    ASSERT_EQ(db_rollback(ctx_.get()), 0);
    EXPECT_EQ(exec(look_.get(), "SELECT count(*) FROM " + kOwner + ".work"), "0");
    EXPECT_EQ(rows(801), "1:1401:-1:1001");
    EXPECT_EQ(get(801, DB_GEN_FEATURE_IDS, 400).first, 1401);
}

TEST_F(Generators, MissingGeneratorProcedureOrRowAnswersNotFound)
{
    /* no generator table or procedure at all */
    EXPECT_EQ(get(802, DB_GEN_FEATURE_IDS, 400).rc, VX_TABLE_NOT_FOUND);
    EXPECT_EQ(get(802, DB_GEN_FEATURE_IDS, 0).rc, VX_TABLE_NOT_FOUND);
    EXPECT_EQ(db_generator_exists(ctx_.get(), DB_GEN_FEATURE_IDS, get_proc(802).c_str()), 0);
    /* a table whose kind's row was deleted */
    create(802, DB_GEN_FEATURE_IDS, 1);
    create(802, DB_GEN_ROW_IDS, 1);
    exec(look_.get(), "DELETE FROM " + kOwner + ".i802 WHERE id_type = 1");
    EXPECT_EQ(db_generator_exists(ctx_.get(), DB_GEN_FEATURE_IDS, get_proc(802).c_str()), 0);
    EXPECT_EQ(get(802, DB_GEN_FEATURE_IDS, 400).rc, VX_TABLE_NOT_FOUND);
    EXPECT_EQ(db_generator_exists(ctx_.get(), DB_GEN_ROW_IDS, get_proc(802).c_str()), 1);
}

TEST_F(Generators, SecondCreationCompletesAndOnlyRaisesTheNextId)
{
    create(801, DB_GEN_FEATURE_IDS, 1001);
    ASSERT_EQ(get(801, DB_GEN_FEATURE_IDS, 400).rc, 0);
    /* the procedures are lost; the table and its row stay as they are */
    exec(look_.get(), "DROP FUNCTION " + kOwner + ".i801_return_ids");
    create(801, DB_GEN_FEATURE_IDS, 1001);
    EXPECT_EQ(rows(801), "1:1401:-1:1001");
    EXPECT_EQ(functions(801), "2");
    /* a later start raises the next id, an earlier one leaves it */
    create(801, DB_GEN_FEATURE_IDS, 3000);
    EXPECT_EQ(rows(801), "1:3000:-1:1001");
    create(801, DB_GEN_FEATURE_IDS, 1);
    EXPECT_EQ(rows(801), "1:3000:-1:1001");
    /* a table of another layout is refused */
    exec(look_.get(), "CREATE TABLE " + kOwner + ".i803 (a integer)");
    const REGISTRATION r = registration(803);
    EXPECT_EQ(db_generator_create(ctx_.get(), DB_GEN_FEATURE_IDS, &r, 1), VX_COLUMN_NOT_FOUND);
}

TEST_F(Generators, DropOfTheLastKindTakesTableAndProcedures)
{
    create(801, DB_GEN_FEATURE_IDS, 1);
    create(801, DB_GEN_ROW_IDS, 1);
    ASSERT_EQ(db_generator_drop(ctx_.get(), DB_GEN_FEATURE_IDS, 801), 0) << ctx_->error.err_msg1;
    EXPECT_TRUE(table_exists(kOwner + ".i801"));
    EXPECT_EQ(functions(801), "2");
    EXPECT_EQ(get(801, DB_GEN_ROW_IDS, 10).first, 1);
    ASSERT_EQ(db_generator_drop(ctx_.get(), DB_GEN_ROW_IDS, 801), 0) << ctx_->error.err_msg1;
    EXPECT_FALSE(table_exists(kOwner + ".i801"));
    EXPECT_EQ(functions(801), "0");
    /* nothing left to drop */
    EXPECT_EQ(db_generator_drop(ctx_.get(), DB_GEN_ROW_IDS, 801), 0);
}

TEST_F(Generators, WritersOfTheTableMayRunTheProceduresReadersMayNot)
{
    exec(look_.get(), "DROP ROLE IF EXISTS zylt_gen_reader; DROP ROLE IF EXISTS zylt_gen_writer;"
                      "CREATE ROLE zylt_gen_reader NOLOGIN; CREATE ROLE zylt_gen_writer NOLOGIN;"
                      "GRANT SELECT ON " + kOwner + ".roads TO zylt_gen_reader;"
                      "GRANT SELECT, INSERT ON " + kOwner + ".roads TO zylt_gen_writer");
    create(801, DB_GEN_FEATURE_IDS, 1);
    auto may_run = [&](const char* role, const char* fn) {
        return exec(look_.get(), std::string("SELECT has_function_privilege('") + role + "', '" +
                                     kOwner + "." + fn + "', 'EXECUTE')");
    };
    EXPECT_EQ(may_run("zylt_gen_writer", "i801_get_ids(integer, integer)"), "t");
    EXPECT_EQ(may_run("zylt_gen_writer", "i801_return_ids(integer, integer, integer)"), "t");
    EXPECT_EQ(may_run("zylt_gen_reader", "i801_get_ids(integer, integer)"), "f");
    EXPECT_EQ(may_run("public", "i801_get_ids(integer, integer)"), "f");
    EXPECT_EQ(may_run("public", "i801_return_ids(integer, integer, integer)"), "f");
    exec(look_.get(), "DROP SCHEMA " + kOwner + " CASCADE; DROP ROLE zylt_gen_reader; "
                      "DROP ROLE zylt_gen_writer");
}

class ObjectIds : public Generators {
protected:
    std::string object_rows()
    {
        return exec(look_.get(), "SELECT coalesce(string_agg(id_type || ':' || base_id || ':' || "
                                 "object_type, ';' ORDER BY id_type), '') FROM " + kAdmin +
                                     ".zyl_object_ids");
    }
    std::string procedure_oid()
    {
        return exec(look_.get(), "SELECT coalesce(to_regprocedure('" + kAdmin +
                                     ".zyl_get_primary_oid(integer, integer)')::oid::text, '')");
    }
    Block take(int32_t kind, int32_t count)
    {
        char name[DB_NAME_TEXT_SIZE];
        db_get_primary_oid_procedure_name(ctx_.get(), name);
        Block b{0, -1, -1};
        b.rc = db_generator_get_ids(ctx_.get(), kind, name, count, &b.first, nullptr);
        return b;
    }
};

TEST_F(ObjectIds, CreationMakesTableRowAndProcedureOnce)
{
    ASSERT_EQ(db_generator_create(ctx_.get(), DB_GEN_CONNECTIONS, nullptr, 1), 0)
        << ctx_->error.err_msg1;
    ASSERT_EQ(db_object_ids_create(ctx_.get(), DB_GEN_LAYERS, 7), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(object_rows(), "5:7:LAYERS;12:1:CONNECTIONS");
    const std::string oid = procedure_oid();
    ASSERT_NE(oid, "");
    EXPECT_EQ(take(DB_GEN_CONNECTIONS, 1).first, 1);
    EXPECT_EQ(take(DB_GEN_CONNECTIONS, 0).first, 2);
    EXPECT_EQ(take(DB_GEN_LAYERS, 3).first, 7);
    /* existing table, row and procedure: nothing is made or changed */
    ASSERT_EQ(db_object_ids_create(ctx_.get(), DB_GEN_CONNECTIONS, 1000), 0);
    EXPECT_EQ(object_rows(), "5:10:LAYERS;12:2:CONNECTIONS");
    EXPECT_EQ(procedure_oid(), oid);
    EXPECT_EQ(take(DB_GEN_CONNECTIONS, -1).rc, VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(take(DB_GEN_STATES, 1).rc, VX_TABLE_NOT_FOUND); /* no row of that kind */
    EXPECT_EQ(fails(look_.get(), "SELECT * FROM " + kAdmin + ".zyl_get_primary_oid(12, -2)"),
              "22023");
    EXPECT_EQ(object_rows(), "5:10:LAYERS;12:2:CONNECTIONS");
    /* the instance role may run it, PUBLIC may not */
    const std::string fn = kAdmin + ".zyl_get_primary_oid(integer, integer)";
    EXPECT_EQ(exec(look_.get(),
                   "SELECT has_function_privilege('" + zyltest::instance_role() + "', '" + fn +
                       "', 'EXECUTE'), has_function_privilege('public', '" + fn + "', 'EXECUTE')"),
              "t");
    EXPECT_EQ(exec(look_.get(), "SELECT has_function_privilege('public', '" + fn + "', 'EXECUTE')"),
              "f");
}

TEST_F(ObjectIds, ProcedureThatAnswersWronglyIsReplaced)
{
    exec(look_.get(), "CREATE TABLE " + kAdmin + ".zyl_object_ids (id_type integer NOT NULL, "
                      "base_id integer NOT NULL, object_type varchar(30) NOT NULL, CONSTRAINT "
                      "object_ids_pk PRIMARY KEY (id_type));"
                      "INSERT INTO " + kAdmin + ".zyl_object_ids VALUES (8, 41, 'STATES');"
                      "CREATE FUNCTION " + kAdmin + ".zyl_get_primary_oid(id_type integer, "
                      "num_ids integer, OUT base_fid integer) LANGUAGE sql AS 'SELECT NULL::int'");
    EXPECT_EQ(take(DB_GEN_STATES, 1).rc, VX_TABLE_NOT_FOUND);
    ASSERT_EQ(db_object_ids_create(ctx_.get(), DB_GEN_STATES, 1), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(object_rows(), "8:41:STATES");
    EXPECT_EQ(take(DB_GEN_STATES, 2).first, 41);
    EXPECT_EQ(take(DB_GEN_STATES, 0).first, 43);
    EXPECT_EQ(db_generator_create(ctx_.get(), 13, nullptr, 1), VX_OPERATION_FAILED);
}

/* ---- many servers at once ---- */

struct Range {
    int64_t first;
    int64_t end; /* one past the last id */
};

TEST_F(Generators, EightServersNeverShareAnId)
{
    constexpr int kServers = 8;
    constexpr int kRequests = 1000;
    create(801, DB_GEN_FEATURE_IDS, 1);
    create(801, DB_GEN_ROW_IDS, 1);
    const std::string get_name = get_proc(801), return_name = return_proc(801);

    std::mutex lock;
    std::map<int32_t, std::vector<Range>> used; /* per kind: the ids each server kept */
    std::vector<std::string> failures;
    std::vector<std::thread> servers;
    for (int s = 0; s < kServers; ++s) {
        servers.emplace_back([&, s] {
            dbtest::Context ctx = open_server();
            if (!ctx)
                return;
            std::mt19937 random(static_cast<unsigned>(s));
            std::vector<std::pair<int32_t, Range>> kept;
            for (int i = 0; i < kRequests; ++i) {
                for (int32_t kind : {DB_GEN_FEATURE_IDS, DB_GEN_ROW_IDS}) {
                    int32_t first = 0, obtained = 0;
                    int rc = db_generator_get_ids(ctx.get(), kind, get_name.c_str(), 400, &first,
                                                  &obtained);
                    Range r{first, static_cast<int64_t>(first) + obtained};
                    /* now and then the unused end of the block goes back, as at a close */
                    if (rc == 0 && obtained > 100 && random() % 8 == 0) {
                        rc = db_generator_return_ids(ctx.get(), kind, return_name.c_str(), 100,
                                                     static_cast<int32_t>(r.end - 100));
                        r.end -= 100;
                    }
                    if (rc != 0) {
                        std::lock_guard<std::mutex> g(lock);
                        failures.push_back(std::to_string(rc) + " " + ctx->error.err_msg1);
                        return;
                    }
                    kept.push_back({kind, r});
                }
            }
            std::lock_guard<std::mutex> g(lock);
            for (const auto& k : kept)
                used[k.first].push_back(k.second);
        });
    }
    for (auto& t : servers)
        t.join();
    ASSERT_TRUE(failures.empty()) << failures.front();
    for (auto& [kind, ranges] : used) {
        ASSERT_EQ(ranges.size(), static_cast<size_t>(kServers * kRequests)) << kind;
        std::sort(ranges.begin(), ranges.end(),
                  [](const Range& a, const Range& b) { return a.first < b.first; });
        for (size_t i = 1; i < ranges.size(); ++i)
            ASSERT_GE(ranges[i].first, ranges[i - 1].end)
                << "kind " << kind << ": ids from " << ranges[i].first << " were handed out twice";
        EXPECT_GE(ranges.front().first, 1);
    }
}

TEST_F(Generators, EightServersMakingOneGeneratorAtOnceAllSucceed)
{
    constexpr int kServers = 8;
    constexpr int kRounds = 10;
    const REGISTRATION r = registration(804);
    for (int round = 0; round < kRounds; ++round) {
        std::vector<dbtest::Context> contexts;
        for (int s = 0; s < kServers; ++s) {
            contexts.push_back(open_server());
            ASSERT_TRUE(contexts.back());
        }
        std::latch start(kServers);
        std::vector<std::string> failures(kServers);
        std::vector<std::thread> servers;
        for (int s = 0; s < kServers; ++s)
            servers.emplace_back([&, s] {
                start.arrive_and_wait();
                DB_CONTEXT* ctx = contexts[s].get();
                if (const int rc = db_generator_create(ctx, DB_GEN_FEATURE_IDS, &r, 1); rc != 0)
                    failures[s] = std::to_string(rc) + " " + ctx->error.err_msg1;
            });
        for (std::thread& t : servers)
            t.join();
        contexts.clear(); /* a failed creation's open transaction would hold the drop */
        EXPECT_EQ(failures, std::vector<std::string>(kServers)) << "round " << round;
        EXPECT_EQ(rows(804), "1:1:-1:1") << "round " << round;
        EXPECT_EQ(functions(804), "2");
        exec(look_.get(), "DROP TABLE " + kOwner + ".i804; DROP FUNCTION " + kOwner +
                              ".i804_get_ids; DROP FUNCTION " + kOwner + ".i804_return_ids");
    }
}

}  // namespace
