/*
 * tests/db/sqlserver/dbversions_pg_fixture.h
 *    Helpers of the pg tests of the state tree and its versions: STATE records with their
 *    lineages, states made from outside (row and lineage rows), contexts of other logins, and
 *    a trace of what a context sends.
 */
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/comp_ftr.h"
#include "db/common/dbpq.h"
#include "db/sqlserver/dbinstance_io.h"
#include "tests/db/common/state_lineage.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "zyl_records.h"

namespace dbversions_test {

using dbinit_test::exec;
using dbinit_test::int_value;
using dbinit_test::value;

/* A STATE whose lineage buffer it owns. */
struct OwnedState {
    STATE s{};
    OwnedState() = default;
    OwnedState(const OwnedState&) = delete;
    OwnedState& operator=(const OwnedState&) = delete;
    ~OwnedState() { std::free(s.lineage); }
    STATE* operator->() { return &s; }
    STATE* get() { return &s; }
};

/* The lineage buffer of ancestors (byte count, then the ids) into out->s. */
inline void set_lineage(OwnedState* out, const std::vector<int32_t>& ancestors)
{
    std::free(out->s.lineage);
    out->s.lineage = statelineage::lineage_buffer(ancestors);
    out->s.lineage_length = static_cast<int32_t>(ancestors.size());
}

/* A state record of id with ancestors, owned by owner. */
inline void make_state(OwnedState* out, int32_t id, const std::vector<int32_t>& ancestors,
                       const char* owner = "ZYLTEST")
{
    std::memcpy(out->s.tag, "StA", 4);
    out->s.state_id = id;
    std::snprintf(out->s.owner, sizeof out->s.owner, "%s", owner);
    set_lineage(out, ancestors);
}

/* The ancestor ids of a lineage buffer. */
using statelineage::ancestors;

/* Adds state id below parent from outside: its row and lineage rows (the parent's and its own). */
inline void add_state(PGconn* c, const std::string& schema, int32_t id, int32_t parent,
                      const std::string& owner = "ZYLTEST")
{
    const std::string s = std::to_string(id), p = std::to_string(parent);
    exec(c, "INSERT INTO " + schema + ".zyl_states VALUES (" + s + ", '" + owner +
                "', now() AT TIME ZONE 'UTC', NULL, " + p + ");"
                "INSERT INTO " + schema + ".zyl_state_lineages SELECT " + s +
                ", lineage_id FROM " + schema + ".zyl_state_lineages WHERE state_id = " + p +
                " UNION SELECT " + s + ", " + s);
}

/* A chain of states below parent, each the child of the one before. */
inline void add_chain(PGconn* c, const std::string& schema, int32_t parent,
                      const std::vector<int32_t>& ids, const std::string& owner = "ZYLTEST")
{
    for (int32_t id : ids) {
        add_state(c, schema, id, parent, owner);
        parent = id;
    }
}

/* The lineage ids of a state as the lineages table holds them, "0,5,9". */
inline std::string stored_lineage(PGconn* c, const std::string& schema, int32_t id)
{
    return value(c, "SELECT string_agg(lineage_id::text, ',' ORDER BY lineage_id) FROM " +
                        schema + ".zyl_state_lineages WHERE state_id = " + std::to_string(id));
}

/* A context of the instance in schema opened as another login. */
inline dbtest::Context open_as(const std::string& schema, const std::string& user,
                               const std::string& password)
{
    DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
    cb.admin_schema_name = schema.c_str();
    DB_CONTEXT* raw = nullptr;
    const int rc = DB_instance_open(zyltest::pg_settings().database.c_str(), user.c_str(),
                                    password.c_str(), &cb, &raw);
    EXPECT_EQ(rc, 0) << DB_instance_get_xerr(raw).err_msg1;
    return dbtest::Context(raw);
}

/* A version record of ZYLTEST (status 1, description "d"), with a parent of ZYLTEST when
 * parent is not empty. */
inline VERSION version_record(const char* name, int32_t id, int32_t state = 0,
                              const char* parent = "")
{
    VERSION v{};
    std::memcpy(v.tag, "VeR", 4);
    std::snprintf(v.name, sizeof v.name, "%s", name);
    std::snprintf(v.owner, sizeof v.owner, "ZYLTEST");
    v.version_id = id;
    v.status = 1;
    v.state_id = state;
    std::snprintf(v.description, sizeof v.description, "d");
    if (parent[0] != '\0') {
        std::snprintf(v.parent_name, sizeof v.parent_name, "%s", parent);
        std::snprintf(v.parent_owner, sizeof v.parent_owner, "ZYLTEST");
        v.parent_version_id = 1;
    }
    return v;
}

/* The records of registered tables changed in states need no registrations behind them. */
inline void drop_modified_registration_key(PGconn* c, const std::string& schema)
{
    exec(c, "ALTER TABLE " + schema + ".zyl_mvtables_modified DROP CONSTRAINT "
            "mvtables_modified_fk2");
}

/* A login that holds only the instance role of schema; returns its new password. */
inline std::string instance_login(PGconn* c, const std::string& schema, const std::string& login)
{
    const std::string password = dbtest::random_password();
    dbtest::ensure_login_role(login, password);
    exec(c, "GRANT " + schema + "_users TO " + login);
    return password;
}

/* A suite on an instance in a schema of its own, made before the first test and dropped after
 * the last; each test opens a libpq connection and a context of the test role (open_both).
 * The test role's own schema, where its logfile tables go, is made too when no suite before
 * made it. */
template <const char* Schema>
class InstanceSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), Schema);
        dbinit_test::ensure_schema(c.get(), zyltest::pg_settings().user);
    }

    static void TearDownTestSuite()
    {
        auto c = dbinit_test::connect();
        exec(c.get(), std::string("DROP SCHEMA ") + Schema + " CASCADE");
    }

    void open_both()
    {
        admin_ = dbinit_test::connect();
        ctx_ = dbtest::open_instance(Schema);
        ASSERT_NE(ctx_, nullptr);
    }

    zyltest::PgConn admin_;
    dbtest::Context ctx_;
};

/* Records what the context's main session sends while it lives. */
class SentTrace {
public:
    explicit SentTrace(DB_CONTEXT* ctx) : conn_(ctx->main->conn), file_(std::tmpfile())
    {
        PQtrace(conn_, file_);
    }
    ~SentTrace()
    {
        PQuntrace(conn_);
        std::fclose(file_);
    }
    SentTrace(const SentTrace&) = delete;
    SentTrace& operator=(const SentTrace&) = delete;
    /* Bytes of trace so far: 0 when nothing was sent or received. */
    long bytes()
    {
        std::fflush(file_);
        return std::ftell(file_);
    }

private:
    PGconn* conn_;
    FILE* file_;
};

}  // namespace dbversions_test
