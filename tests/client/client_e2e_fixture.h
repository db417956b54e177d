/*
 * tests/client/client_e2e_fixture.h
 *    The two roads of the client's end-to-end tests: a private instance, a zylport on it, and
 *    connections of the test login (or another) through that zylport ("port") or in process
 *    ("direct"). A parameterised suite names the road in its parameter.
 */
#ifndef TESTS_CLIENT_CLIENT_E2E_FIXTURE_H
#define TESTS_CLIENT_CLIENT_E2E_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/client/client_fixture.h"
#include "tests/server/svr_e2e_fixture.h"
#include "vx.h"

namespace cltest {

/* The first value of a query of the test cluster ("" for none or NULL). */
inline std::string query_text(const std::string& sql)
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    EXPECT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
    zyltest::PgResult r(PQexec(c.get(), sql.c_str()));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(c.get()) << sql;
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) < 1 ||
        PQgetisnull(r.get(), 0, 0))
        return "";
    return PQgetvalue(r.get(), 0, 0);
}

inline int query_int(const std::string& sql)
{
    return std::atoi(query_text(sql).c_str());
}

/* A table of an integer column "num" and a text column of 40 characters named column, both
   nullable; VX_table_create's code. */
inline int32_t create_num_text_table(VX_CONNECTION c, const std::string& table,
                                     const std::string& column)
{
    VX_COLUMN_DEF cols[2] = {};
    std::snprintf(cols[0].column_name, sizeof cols[0].column_name, "%s", "num");
    cols[0].zyl_type = VX_INTEGER_TYPE;
    std::snprintf(cols[1].column_name, sizeof cols[1].column_name, "%s", column.c_str());
    cols[1].zyl_type = VX_STRING_TYPE;
    cols[1].size = 40;
    for (VX_COLUMN_DEF& col : cols) {
        col.nulls_allowed = 1;
        col.row_id_type = VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE;
    }
    return VX_table_create(c, table.c_str(), 2, cols, nullptr);
}

/* What a suite's instance holds besides its system tables. */
struct RoadsSetup {
    bool dbtune = true;            /* the shipped storage keywords */
    std::function<void()> prepare; /* the suite's own objects, made before the zylport starts */
    std::function<void()> clean;   /* after the zylport stopped and the schema went */
    bool xdr = false;              /* a second zylport whose channels speak XDR (road "xdr") */
};

/* An instance in `schema` (with what setup adds) and its zylport. */
class TwoRoads {
  public:
    TwoRoads(const std::string& schema, const std::string& instance, RoadsSetup setup = {})
        : home_(svre2e::home_dir()), schema_(schema), instance_(instance),
          clean_(std::move(setup.clean))
    {
        setenv("ZYLHOME", home_.c_str(), 1);
        svre2e::create_instance(schema, instance);
        if (setup.dbtune)
            import_dbtune(schema.c_str());
        if (setup.prepare)
            setup.prepare();
        port_ = std::make_unique<svre2e::Zylport>(instance, schema);
        if (setup.xdr)
            xdr_port_ = std::make_unique<svre2e::Zylport>(instance + "_xdr", schema,
                                                          std::vector<std::string>{"-x"});
    }
    ~TwoRoads()
    {
        port_.reset();
        xdr_port_.reset();
        svre2e::run_sql("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
        if (clean_)
            clean_();
    }
    TwoRoads(const TwoRoads&) = delete;
    TwoRoads& operator=(const TwoRoads&) = delete;

    svre2e::Zylport& port() const { return *port_; }
    /* Stops the zylport (and the servers of its connections) and starts it again in the
       environment as it is now, which its servers inherit. */
    void restart_port()
    {
        port_.reset();
        port_ = std::make_unique<svre2e::Zylport>(instance_, schema_);
    }
    /* The build's home, whatever a test set ZYLHOME to. */
    const std::string& home() const { return home_; }

    /* Opens a connection on the road ("direct", "port", or "xdr" when set up with it); 0 or the
       code, with its message in the test's failure. */
    int32_t open(const std::string& road, VX_CONNECTION* c,
                 const std::string& user = zyltest::pg_settings().user,
                 const std::string& password = zyltest::pg_settings().password) const
    {
        setenv("ZYLHOME", home_.c_str(), 1);
        const zyltest::PgSettings& s = zyltest::pg_settings();
        const bool direct = road == "direct";
        const int port = road == "xdr" ? xdr_port_->port() : direct ? 0 : port_->port();
        const std::string instance = direct ? "zyl:sqlserver:;ZYL_ADMIN_SCHEMA=" + schema_
                                            : "port:" + std::to_string(port);
        VX_ERROR e{};
        const int32_t rc = VX_connection_create(direct ? nullptr : "127.0.0.1", instance.c_str(),
                                                s.database.c_str(), user.c_str(),
                                                password.c_str(), &e, c);
        EXPECT_EQ(rc, 0) << e.err_msg1;
        return rc;
    }

  private:
    std::string home_;
    std::string schema_;
    std::string instance_;
    std::function<void()> clean_;
    std::unique_ptr<svre2e::Zylport> port_;
    std::unique_ptr<svre2e::Zylport> xdr_port_;
};

/* A connection freed at the end of its scope. */
struct Connection {
    Connection() = default;
    ~Connection()
    {
        if (c != nullptr)
            VX_connection_free(c);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    VX_CONNECTION c = nullptr;
};

/* A suite run on both roads (its parameter), with an instance of its own named by
   Suite::kSchema and a connection per test. */
template <class Suite>
class RoadSuite : public testing::TestWithParam<std::string> {
  protected:
    static void SetUpTestSuite()
    {
        roads_ = new TwoRoads(Suite::kSchema, std::string(Suite::kSchema) + "_zyl");
    }
    static void TearDownTestSuite()
    {
        delete roads_;
        roads_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(roads_->open(GetParam(), &c_.c), 0); }

    Connection c_;
    static inline TwoRoads* roads_ = nullptr;
};

} // namespace cltest

#endif /* TESTS_CLIENT_CLIENT_E2E_FIXTURE_H */
