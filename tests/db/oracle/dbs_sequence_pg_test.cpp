/*
 * tests/db/oracle/dbs_sequence_pg_test.cpp
 *    The sequences of the shared server state against the private cluster: made, read, drawn,
 *    changed and dropped on the shared session, granted to the instance's users; the two table
 *    statistics.
 *
 *    life:       create, -401 on a used name, exists, values before and after draws, drop,
 *                -400 with the error recorded once it is gone; a table, view or index of the
 *                name is no sequence (-400) and is not made one (-51)
 *    limits:     MAXVALUE 2147483647 whatever is asked, a start above it refused
 *    names:      parts that are no regular identifiers never reach SQL (-322)
 *    draws:      several values in one statement, in order, none twice across connections
 *    increment:  read, changed, the same increment changes nothing
 *    raise:      the next value raised by draws and by a set, never lowered
 *    rights:     another member of the users' role draws and reads, but cannot set
 *    statistics: maximum and count of a table, empty and missing
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/interface/dbmisc_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbs_sequence.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"

namespace {

// Checks the sequence calls, the name builders and the table statistics against a live PostgreSQL
// server. A test calls the library through ctx(), prepares plain relations through look(), and
// confirms the stored outcome with value(), which queries the catalog directly. The calls return 0
// or a code and hand values back through a pointer, so code and value are checked separately.
// Error details stay on the context until cleared. One test expects an empty schema at its start,
// so no test may count on a sequence left by another.
constexpr const char* kAdmin = "seqadm";

// The queries in the tests spell the schema out as seqadm, so a change of kAdmin has to be made in
// those strings too.
class OraSequence : public oratest::PreparedSchemaTest {
  protected:
    OraSequence() : PreparedSchemaTest(kAdmin) {}
    // Returns a temporary string; a c_str() taken from it directly in a call is valid only until
    // that statement ends, which is why names used more than once are kept in a local.
    std::string seq(const char* name) { return std::string(kAdmin) + "." + name; }
};

TEST_F(OraSequence, LifeOfASequence)
{
    const std::string s = seq("life");
    EXPECT_EQ(db_sequence_exists(ctx(), s.c_str()), DB_SEQUENCE_MISSING);
    EXPECT_NE(DB_instance_get_xerr(ctx()).ext_error, 0) << "the missing sequence is recorded";
    // Start 101 and step 10; the UINT32_MAX asked for as maximum is stored as the int32 maximum,
    // as the catalog query below shows.
    ASSERT_EQ(db_sequence_create(ctx(), s.c_str(), 101, 10, UINT32_MAX, 0, -1), 0);
    EXPECT_EQ(db_sequence_create(ctx(), s.c_str(), 1, 1, UINT32_MAX, 0, -1), DB_SEQUENCE_EXISTS);
    EXPECT_EQ(db_sequence_exists(ctx(), s.c_str()), 0);
    EXPECT_EQ(value("SELECT max_value FROM pg_sequences WHERE schemaname = 'seqadm' AND "
                    "sequencename = 'life'"),
              "2147483647");

    uint32_t v = 7;
    // Before the first draw the current value is the start less one, 101 - 1 = 100, and the last
    // number is one more, the value the next draw will give.
    EXPECT_EQ(db_sequence_get_currval(ctx(), s.c_str(), &v), 0);
    EXPECT_EQ(v, 100u) << "nothing handed out below the start";
    EXPECT_EQ(db_sequence_get_last_number(ctx(), s.c_str(), &v), 0);
    EXPECT_EQ(v, 101u);
    EXPECT_EQ(db_sequence_get_nextval(ctx(), s.c_str(), &v), 0);
    EXPECT_EQ(v, 101u);
    EXPECT_EQ(db_sequence_get_currval(ctx(), s.c_str(), &v), 0);
    // The draw of 101 covers 101 to 110, so the current value is the end of that block and the
    // next draw starts at 111.
    EXPECT_EQ(v, 110u) << "the value's block of ten is handed out with it";
    EXPECT_EQ(db_sequence_get_last_number(ctx(), s.c_str(), &v), 0);
    EXPECT_EQ(v, 111u);

    /* a rollback of the connection's transaction takes nothing back */
    ASSERT_EQ(db_oci_rollback(ctx()), 0);
    // PostgreSQL does not undo nextval on rollback, so the draw goes on at 101 + 10 = 111 instead
    // of repeating 101.
    EXPECT_EQ(db_sequence_get_nextval(ctx(), s.c_str(), &v), 0);
    EXPECT_EQ(v, 111u);

    ASSERT_EQ(db_sequence_drop(ctx(), s.c_str()), 0);
    EXPECT_EQ(db_sequence_exists(ctx(), s.c_str()), DB_SEQUENCE_MISSING);
    // Clears what the exists call has just recorded; otherwise the check after the failed draw
    // would pass on the old error.
    DB_instance_clear_xerr(ctx());
    EXPECT_EQ(db_sequence_get_nextval(ctx(), s.c_str(), &v), DB_SEQUENCE_MISSING);
    // The failed draw overwrites the 111 left from before, so a caller that ignores the code does
    // not reuse an old id.
    EXPECT_EQ(v, 0u);
    EXPECT_NE(DB_instance_get_xerr(ctx()).ext_error, 0);
    EXPECT_EQ(db_sequence_get_currval(ctx(), s.c_str(), &v), DB_SEQUENCE_MISSING);
    EXPECT_EQ(db_sequence_drop(ctx(), s.c_str()), DB_SEQUENCE_MISSING);
}

TEST_F(OraSequence, ARelationOfAnotherKindIsNoSequence)
{
    /* what master creation takes for a generator that is already there */
    oratest::exec(look(), "CREATE TABLE seqadm.plain (x integer); CREATE VIEW seqadm.shown AS "
                          "SELECT 1 AS x; CREATE INDEX indexed ON seqadm.plain (x)");
    // The index was created without a schema in its own name; PostgreSQL places an index in the
    // schema of its table, hence seqadm.indexed.
    for (const char* name : {"seqadm.plain", "seqadm.shown", "seqadm.indexed"}) {
        SCOPED_TRACE(name);
        // Each round starts without a recorded error, so the message found below belongs to this
        // name.
        DB_instance_clear_xerr(ctx());
        EXPECT_EQ(db_sequence_exists(ctx(), name), DB_SEQUENCE_MISSING);
        EXPECT_NE(std::string(DB_instance_get_xerr(ctx()).err_msg1), "")
            << "the answer is recorded";
    }
    // Tables, views, indexes and sequences share one set of names in a PostgreSQL schema, so the
    // create fails on the table. That must come back as an error and not as DB_SEQUENCE_EXISTS,
    // which callers may take for success.
    EXPECT_EQ(db_sequence_create(ctx(), "seqadm.plain", 1, 1, UINT32_MAX, 0, -1), VX_DBMS_ERROR)
        << "a table of the name is not counted as the sequence made";
    EXPECT_EQ(value("SELECT relkind FROM pg_class WHERE oid = 'seqadm.plain'::regclass"), "r");
    ASSERT_EQ(db_sequence_create(ctx(), "seqadm.real", 1, 1, UINT32_MAX, 0, -1), 0);
    // Names are matched regardless of case: SEQADM.Real finds seqadm.real.
    EXPECT_EQ(db_sequence_exists(ctx(), "SEQADM.Real"), 0);
    EXPECT_EQ(db_sequence_create(ctx(), "seqadm.real", 1, 1, UINT32_MAX, 0, -1),
              DB_SEQUENCE_EXISTS);
}

TEST_F(OraSequence, LimitsAndCycle)
{
    const std::string s = seq("top");
    // The start is one above the int32 maximum. This refusal and that of the zero increment below
    // leave the name unused, so the create after them succeeds with it.
    EXPECT_EQ(db_sequence_create(ctx(), s.c_str(), 2147483648u, 1, UINT32_MAX, 0, -1),
              VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(db_sequence_create(ctx(), s.c_str(), 1, 0, UINT32_MAX, 0, -1),
              VX_INVALID_PARAM_VALUE);
    ASSERT_EQ(db_sequence_create(ctx(), s.c_str(), 2147483646u, 1, UINT32_MAX, 1, 1), 0);
    std::vector<uint32_t> values;
    EXPECT_EQ(db_sequence_draw(ctx(), s.c_str(), 3, &values), 0);
    // The sequence gives 2147483646, 2147483647 and then 1, but the values come back in ascending
    // order, so the wrapped 1 stands first.
    EXPECT_EQ(values, (std::vector<uint32_t>{1, 2147483646u, 2147483647u}))
        << "CYCLE wraps at the int32 maximum";
    const std::string n = seq("nocycle");
    // A start equal to the maximum is allowed: the first draw gives it, and without cycling the
    // second has nothing left and fails.
    ASSERT_EQ(db_sequence_create(ctx(), n.c_str(), 2147483647u, 1, UINT32_MAX, 0, -1), 0);
    uint32_t v = 0;
    EXPECT_EQ(db_sequence_get_nextval(ctx(), n.c_str(), &v), 0);
    EXPECT_EQ(v, 2147483647u);
    EXPECT_EQ(db_sequence_get_nextval(ctx(), n.c_str(), &v), VX_DBMS_ERROR);
}

TEST_F(OraSequence, NamesThatAreNoIdentifiersNeverReachSql)
{
    // Covers quotes, blanks, a leading digit, too many parts, an empty owner or name, and letters
    // outside ASCII in UTF-8.
    for (const char* bad :
         {"seqadm.a;drop table x", "seqadm.\"q\"", "seqadm.1a", "a.b.c", "seqadm.", ".x",
          "seqadm.a b", "seqadm.a'--", "", "seqadm.\xc3\xa9t\xc3\xa9"}) {
        SCOPED_TRACE(bad);
        uint32_t v = 0;
        EXPECT_EQ(db_sequence_create(ctx(), bad, 1, 1, UINT32_MAX, 0, -1), VX_INVALID_IDENTIFIER);
        EXPECT_EQ(db_sequence_exists(ctx(), bad), VX_INVALID_IDENTIFIER);
        EXPECT_EQ(db_sequence_get_nextval(ctx(), bad, &v), VX_INVALID_IDENTIFIER);
        EXPECT_EQ(db_sequence_drop(ctx(), bad), VX_INVALID_IDENTIFIER);
        EXPECT_EQ(db_table_get_row_count(ctx(), bad, &v), VX_INVALID_IDENTIFIER);
    }
    uint32_t v = 0;
    // The column name is checked as well as the table name. seqadm.t does not exist in this test,
    // so the bad column is refused before a missing table is reported.
    EXPECT_EQ(db_table_get_max(ctx(), "seqadm.t", "a)--", &v), VX_INVALID_IDENTIFIER);
    /* (the instance's geometry object types are composite types of their own) */
    EXPECT_EQ(value("SELECT count(*) FROM pg_class WHERE relnamespace = 'seqadm'::regnamespace "
                    "AND relkind <> 'c'"),
              "0");
}

TEST_F(OraSequence, BuiltNamesAreLowerCaseAndChecked)
{
    LAYER layer{};
    std::snprintf(layer.owner, sizeof layer.owner, "ALICE");
    layer.layer_id = 12;
    std::string name;
    EXPECT_EQ(db_layer_fid_sequence_name(ctx(), &layer, &name), 0);
    EXPECT_EQ(name, "alice.i12");
    REGISTRATION r{};
    std::snprintf(r.owner, sizeof r.owner, "Bob");
    r.registration_id = 7;
    EXPECT_EQ(db_rowid_sequence_name(ctx(), &r, &name), 0);
    EXPECT_EQ(name, "bob.r7");
    VX_RASCOLINFO column{};
    std::snprintf(column.owner, sizeof column.owner, "CAROL");
    column.rastercolumn_id = 3;
    EXPECT_EQ(db_raster_sequence_name(ctx(), &column, DB_RASTER_IDS, &name), 0);
    EXPECT_EQ(name, "carol.zyl_rid_3");
    EXPECT_EQ(db_raster_sequence_name(ctx(), &column, DB_RASTERBAND_IDS, &name), 0);
    EXPECT_EQ(name, "carol.zyl_bid_3");
    // A kind other than the two constants is refused, and the name still held from the call before
    // is emptied.
    EXPECT_EQ(db_raster_sequence_name(ctx(), &column, 3, &name), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(name, "");
    std::snprintf(layer.owner, sizeof layer.owner, "x; drop");
    EXPECT_EQ(db_layer_fid_sequence_name(ctx(), &layer, &name), VX_INVALID_IDENTIFIER);
    EXPECT_EQ(name, "");
}

TEST_F(OraSequence, DrawsAreInOrderAndNoneTwiceAcrossConnections)
{
    const std::string s = seq("draws");
    ASSERT_EQ(db_sequence_create(ctx(), s.c_str(), 1, 16, UINT32_MAX, 0, -1), 0);
    std::vector<uint32_t> values;
    ASSERT_EQ(db_sequence_draw(ctx(), s.c_str(), 3, &values), 0);
    // With a step of 16 the three values are 1, 17 and 33.
    EXPECT_EQ(values, (std::vector<uint32_t>{1, 17, 33}));
    EXPECT_EQ(db_sequence_draw(ctx(), s.c_str(), 0, &values), VX_INVALID_PARAM_VALUE);

    oratest::Context other = oratest::open_instance(kAdmin);
    ASSERT_NE(other, nullptr);
    // Starts with the values drawn above, so a repeat of those is noticed too.
    std::set<uint32_t> seen{1, 17, 33};
    for (int round = 0; round < 20; ++round)
        for (DB_CONTEXT* c : {ctx(), other.get()}) {
            // Both connections draw in turn from one thread, 20 x 2 x 7 = 280 values in all. The
            // size check also shows that a draw replaces the contents of the vector and does not
            // append to them.
            ASSERT_EQ(db_sequence_draw(c, s.c_str(), 7, &values), 0);
            ASSERT_EQ(values.size(), 7u);
            for (const uint32_t v : values)
                EXPECT_TRUE(seen.insert(v).second) << v << " twice";
        }
}

TEST_F(OraSequence, TwoSessionsMakingOneNameAtOnce)
{
    oratest::Context other = oratest::open_instance(kAdmin);
    ASSERT_NE(other, nullptr);
    DB_CONTEXT* contexts[2] = {ctx(), other.get()};
    // Opens both shared sessions beforehand, so that the time to connect does not separate the two
    // creates.
    for (DB_CONTEXT* c : contexts)
        ASSERT_EQ(db_ctx_open_shared(c), 0);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const std::string s = seq(("race" + std::to_string(round)).c_str());
        std::atomic<int> ready{0};
        // Starts at 1, which is neither expected result, so a create that did not run cannot pass.
        int results[2] = {1, 1};
        // Each thread spins until both have arrived, then creates at nearly the same moment. Each
        // uses only its own context and its own result slot, so the threads share nothing but the
        // counter and the name.
        auto make = [&](int k) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            results[k] = db_sequence_create(contexts[k], s.c_str(), 1, 1, UINT32_MAX, 0, -1);
        };
        std::thread a(make, 0), b(make, 1);
        a.join();
        b.join();
        std::vector<int> got{results[0], results[1]};
        // Either thread may win; sorting puts the negative DB_SEQUENCE_EXISTS before 0 whichever
        // it was.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (std::vector<int>{DB_SEQUENCE_EXISTS, 0})) << "one makes it, the other "
                                                                     "counts it as made";
    }
}

TEST_F(OraSequence, IncrementReadAndChanged)
{
    const std::string s = seq("inc");
    ASSERT_EQ(db_sequence_create(ctx(), s.c_str(), 5, 16, UINT32_MAX, 0, -1), 0);
    int32_t inc = 0;
    EXPECT_EQ(db_sequence_get_increment(ctx(), s.c_str(), &inc), 0);
    EXPECT_EQ(inc, 16);
    EXPECT_EQ(db_sequence_set_increment(ctx(), s.c_str(), 16), 0);
    EXPECT_EQ(db_sequence_set_increment(ctx(), s.c_str(), 1), 0);
    EXPECT_EQ(db_sequence_get_increment(ctx(), s.c_str(), &inc), 0);
    EXPECT_EQ(inc, 1);
    // With a cache of 1 no session reserves values ahead, which it would otherwise still hand out
    // with the old step after a change.
    EXPECT_EQ(value("SELECT cache_size FROM pg_sequences WHERE sequencename = 'inc'"), "1");
    EXPECT_EQ(db_sequence_set_increment(ctx(), s.c_str(), 0), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(db_sequence_get_increment(ctx(), seq("gone").c_str(), &inc), DB_SEQUENCE_MISSING);
}

TEST_F(OraSequence, RaiseNeverLowers)
{
    const std::string s = seq("raise");
    ASSERT_EQ(db_sequence_create(ctx(), s.c_str(), 1, 1, UINT32_MAX, 0, 1), 0);
    uint32_t v = 0;
    struct Case {
        uint32_t raise_to;
        uint32_t next; /* the value the next draw gives */
    };
    // The cases build on each other. After 50 is drawn the next value is 51, so raising to 20
    // changes nothing; after 51 is drawn it is 52, so raising to 51 changes nothing either.
    // Raising to 1000000 jumps ahead, and 999 then leaves 1000001.
    for (const Case c :
         {Case{50, 50}, Case{20, 51}, Case{51, 52}, Case{1000000, 1000000}, Case{999, 1000001}}) {
        SCOPED_TRACE(c.raise_to);
        ASSERT_EQ(db_sequence_raise(ctx(), s.c_str(), c.raise_to), 0);
        ASSERT_EQ(db_sequence_get_nextval(ctx(), s.c_str(), &v), 0);
        EXPECT_EQ(v, c.next);
    }
    EXPECT_EQ(db_sequence_raise(ctx(), s.c_str(), 0), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(db_sequence_raise(ctx(), s.c_str(), 2147483648u), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(db_sequence_raise(ctx(), seq("none").c_str(), 5), DB_SEQUENCE_MISSING);
}

TEST_F(OraSequence, UsersOfTheRoleDrawAndReadButCannotSet)
{
    const std::string s = seq("shared");
    ASSERT_EQ(db_sequence_create(ctx(), s.c_str(), 1, 10, UINT32_MAX, 0, -1), 0);
    oratest::SecondLogin second = oratest::second_login(look(), "seqother");
    EXPECT_EQ(oratest::exec(second.conn.get(), "SELECT nextval('seqadm.shared')"), "1");
    EXPECT_EQ(oratest::exec(second.conn.get(), "SELECT last_value FROM seqadm.shared"), "1");
    // PostgreSQL asks for the UPDATE right for setval, while USAGE is enough for nextval. PQexec
    // is called directly because the failure is the expected result; the result must be cleared
    // even so.
    PGresult* r = PQexec(second.conn.get(), "SELECT setval('seqadm.shared', 1)");
    EXPECT_EQ(PQresultStatus(r), PGRES_FATAL_ERROR);
    PQclear(r);
}

TEST_F(OraSequence, TableStatistics)
{
    oratest::exec(look(), "CREATE TABLE seqadm.t (a integer)");
    uint32_t v = 9;
    EXPECT_EQ(db_table_get_max(ctx(), "seqadm.t", "a", &v), 0);
    EXPECT_EQ(v, 0u) << "an empty table";
    EXPECT_EQ(db_table_get_row_count(ctx(), "SEQADM.T", &v), 0);
    EXPECT_EQ(v, 0u);
    ASSERT_EQ(db_oci_commit(ctx()), 0);
    oratest::exec(look(), "INSERT INTO seqadm.t VALUES (3), (41), (NULL)");
    // The maximum skips the NULL and gives 41, while the row count below includes it and gives 3.
    EXPECT_EQ(db_table_get_max(ctx(), "seqadm.t", "A", &v), 0);
    EXPECT_EQ(v, 41u);
    EXPECT_EQ(db_table_get_row_count(ctx(), "seqadm.t", &v), 0);
    EXPECT_EQ(v, 3u);
    EXPECT_EQ(db_table_get_max(ctx(), "seqadm.missing", "a", &v), VX_TABLE_NOT_FOUND);
    // The 3 from the last count is replaced by 0 when the table is missing.
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(db_table_get_row_count(ctx(), "seqadm.missing", &v), VX_TABLE_NOT_FOUND);
}

} // namespace
