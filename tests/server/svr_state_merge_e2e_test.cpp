/*
 * tests/server/svr_state_merge_e2e_test.cpp
 *    The state merge and the rows-between-states commands of a read-only connection, spoken to
 *    in the raw protocol through a direct-connect server: each answers the read-only code once
 *    its arguments are read (the equivalences too, which write the equivalence table), and the
 *    next command is read in step.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "server/svr_comm.h"
#include "tests/server/svr_e2e_fixture.h"
#include "vx_codes.h"

namespace {

using namespace svre2e;

constexpr const char* kSchema = "svrmerge";
constexpr const char* kInstance = "svrmerge_zyl";
constexpr int32_t kReadOnly = -302;

class StateMergeRawE2e : public testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        setenv("ZYLHOME", home_dir().c_str(), 1);
        create_instance(kSchema, kInstance);
    }
    static void TearDownTestSuite()
    {
        run_sql(std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE");
    }
};

/* A rows-between-states command on stream of the table and ids 1, 2, with the inverse switch
 * when it takes one: its code. */
int32_t rows_command(CHANLSYS* ch, int32_t code, int32_t stream, bool with_inverse)
{
    const bool sent = CH_write_command(ch, code) == 0 && CH_write_long(ch, stream) == 0 &&
                      CH_write_string(ch, "anything") == 0 && CH_write_long(ch, 2) == 0 &&
                      CH_write_long(ch, 1) == 0 && CH_write_long(ch, 2) == 0 &&
                      (!with_inverse || CH_write_short(ch, 1) == 0) && CH_flush(ch) == 0;
    return sent ? read_long(ch) : VX_NETWORK_IO_ERROR;
}

int states_count()
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(
        PQexec(c.get(), ("SELECT count(*) FROM " + admin_table(kSchema, "states")).c_str()));
    return PQresultStatus(r.get()) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(r.get(), 0, 0)) : -1;
}

TEST_F(StateMergeRawE2e, AReadOnlyConnectionMergesAndWritesNothing)
{
    const std::string states = admin_table(kSchema, "states");
    run_sql("INSERT INTO " + states + " VALUES (0, 'ZYLTEST', now(), now(), 0) ON CONFLICT DO "
            "NOTHING; INSERT INTO " + states + " VALUES (31, 'ZYLTEST', now(), now(), 0), (32, "
            "'ZYLTEST', now(), NULL, 0); INSERT INTO " + admin_table(kSchema, "state_lineages") +
            " VALUES (31, 0), (31, 31), (32, 0), (32, 32)");
    const int before = states_count();
    ReadyServer s(kSchema, login(), true);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(call(s.ch(), 112, {31, 32}), kReadOnly) << "the merge";
    const int32_t stream = create_stream(s.ch());
    ASSERT_GT(stream, 0);
    EXPECT_EQ(rows_command(s.ch(), 118, stream, false), kReadOnly) << "copy";
    EXPECT_EQ(rows_command(s.ch(), 120, stream, false), kReadOnly) << "restore";
    EXPECT_EQ(rows_command(s.ch(), 123, stream, true), kReadOnly) << "equivalence";
    EXPECT_EQ(rows_command(s.ch(), 124, stream, true), kReadOnly) << "unequivalence";
    EXPECT_EQ(call(s.ch(), 116, {31}), 0) << "the next command is read in step";
    EXPECT_EQ(states_count(), before) << "no merged state";
}

} // namespace
