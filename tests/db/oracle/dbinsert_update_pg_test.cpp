/*
 * tests/db/oracle/dbinsert_update_pg_test.cpp
 *    Updates and row deletes of the second library on a context opened as a server opens one,
 *    looked at from another session after the commit.
 *
 *    where:     the plain update of the rows a where clause selects; the outcomes as a table
 *               (nothing matched -1005, "" every row, a leading "where ", NULL values, a
 *               NULL where clause -65, a string one byte over its column -51 / 12899), each
 *               refusal writing nothing
 *    joined:    a where clause naming the feature table through the spatial column runs
 *               joined on a layer's table, and gives -38 on a table without a layer
 *    binary:    a 3 MB value written by an update reads back byte for byte
 *    rows:      one-row updates by a set-up row id and by a row id per execution, the caller's
 *               names kept; a missing row -1005; row deletes (-22 for a missing row), hostile
 *               registration names -322
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/interface/dbinsert.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbstream.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbstream.h"
#include "support/db_owners.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "tests/db/oracle/ora_update_columns.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

using oratest::column;
using oratest::Columns;
using oratest::upper;

const char* const kAdmin = "h75upd";

class OraUpdatePg : public oratest::LayerTablesTest {
  protected:
    OraUpdatePg() : LayerTablesTest(kAdmin) {}

    void SetUp() override
    {
        LayerTablesTest::SetUp();
        q("CREATE TABLE " + user_ +
          ".roads (id integer, name varchar(10), shape integer, data bytea); INSERT INTO " + user_ +
          ".roads VALUES (1, 'one', 11, NULL), (2, 'two', 12, NULL), (3, 'three', NULL, NULL)");
    }

    zyltest::Stream stream()
    {
        zyltest::Stream s;
        EXPECT_EQ(open_stream("update", &s), 0);
        return s;
    }

    /* The where-clause update of the columns with one row of values; where null is passed
     * as null. */
    int update(DB_STREAM* s, Columns& c, const char* where, std::vector<int16_t> ind,
               std::vector<void*> values)
    {
        return oratest::where_update(s, ctx(), "roads", c, where, ind.data(), values.data());
    }

    std::vector<std::string> roads()
    {
        return oratest::rows(look(), "SELECT id, name, shape FROM " + user_ + ".roads ORDER BY id");
    }

    /* Layer 7 on roads, LONG RAW, with its feature table holding features 11 and 12. */
    void make_layer()
    {
        layer_row(7, "roads", VX_EFLAG_STORAGE_BINARY | VX_EFLAG_AREA);
        ASSERT_EQ(DB_layer_create_tables(ctx(), 7, upper("roads").c_str(),
                                         VX_EFLAG_STORAGE_BINARY | VX_EFLAG_AREA, 0, 0, "DEFAULTS"),
                  0)
            << ctx()->error.err_msg1;
        q("INSERT INTO " + user_ +
          ".f7 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len, points) VALUES "
          "(11, 2, 4, 0, 0, 1, 1, 5, 1, '\\x00'), (12, 2, 4, 0, 0, 1, 1, 50, 1, '\\x00')");
    }

    REGISTRATION registration(int32_t flags, const char* rowid = "ID")
    {
        return user_registration(3, "ROADS", flags, rowid);
    }
};

const std::vector<std::string> kRoads = {"1|one|11", "2|two|12", "3|three|<null>"};

TEST_F(OraUpdatePg, WhereClauseOutcomesAndRefusalsWriteOnlyWhatTheyShould)
{
    struct Case {
        const char* what;
        const char* where;
        const char* value; /* null: a NULL value */
        int expected;
        std::vector<std::string> after;
    } cases[] = {
        {"two rows", "id >= 2", "x", 0, {"1|one|11", "2|x|12", "3|x|<null>"}},
        {"leading where", "  WHERE id = 1", "y", 0, {"1|y|11", "2|two|12", "3|three|<null>"}},
        {"every row", "", "z", 0, {"1|z|11", "2|z|12", "3|z|<null>"}},
        {"a NULL value", "id = 3", nullptr, 0, {"1|one|11", "2|two|12", "3|<null>|<null>"}},
        {"no row", "id > 100", "n", VX_NO_ROWS_UPDATED, kRoads},
        {"NULL where clause", nullptr, "n", VX_INVALID_POINTER, kRoads},
        {"ten characters fit",
         "id = 1",
         "abcdefghij",
         0,
         {"1|abcdefghij|11", "2|two|12", "3|three|<null>"}},
        {"one byte over", "id = 1", "abcdefghijk", VX_DBMS_ERROR, kRoads},
        {"bad column in where", "nothere = 1", "n", VX_COLUMN_NOT_FOUND, kRoads},
    };
    for (const Case& c : cases) {
        q("UPDATE " + user_ +
          ".roads SET name = CASE id WHEN 1 THEN 'one' WHEN 2 THEN 'two' ELSE 'three' END");
        Columns cols({column("name", VX_STRING_TYPE, 10)});
        auto s = stream();
        char text[16] = "";
        if (c.value != nullptr)
            std::snprintf(text, sizeof text, "%s", c.value);
        const int rc =
            update(s.get(), cols, c.where, {static_cast<int16_t>(c.value ? 2 : 1)}, {text});
        EXPECT_EQ(rc, c.expected) << c.what << ": " << s->error.err_msg1;
        EXPECT_EQ(roads(), c.after) << c.what;
        if (c.expected == VX_DBMS_ERROR) {
            EXPECT_EQ(s->error.ext_error, 12899) << c.what << ": " << s->error.err_msg1;
        }
    }
}

TEST_F(OraUpdatePg, SeveralTypesAndTheCallersNamesStay)
{
    q("ALTER TABLE " + user_ +
      ".roads ADD COLUMN d double precision, ADD COLUMN k smallint, "
      "ADD COLUMN t timestamp(0)");
    Columns cols({column("ROADS.d", VX_DOUBLE_TYPE), column("k", VX_SMALLINT_TYPE),
                  column("t", VX_DATE_TYPE), column("id", VX_INTEGER_TYPE)});
    double d = 2.5;
    int16_t k = -7;
    struct tm t {};
    t.tm_year = 2020 - 1900;
    t.tm_mon = 1;
    t.tm_mday = 29;
    t.tm_hour = 13;
    int32_t id = 30;
    auto s = stream();
    ASSERT_EQ(update(s.get(), cols, "id = 3", {2, 2, 2, 2}, {&d, &k, &t, &id}), 0)
        << s->error.err_msg1;
    EXPECT_EQ(oratest::rows(look(), "SELECT id, d, k, t FROM " + user_ + ".roads WHERE id = 30"),
              std::vector<std::string>{"30|2.5|-7|2020-02-29 13:00:00"});
    EXPECT_EQ(cols.names[0], "ROADS.d");
}

TEST_F(OraUpdatePg, WhereClauseNamingTheFeatureTableRunsJoinedOnALayerOnly)
{
    Columns cols({column("name", VX_STRING_TYPE, 10)});
    char text[] = "big";
    {
        auto s = stream();
        EXPECT_EQ(update(s.get(), cols, "shape.area > 10", {2}, {text}), VX_COLUMN_NOT_FOUND);
        EXPECT_EQ(roads(), kRoads);
    }
    ASSERT_NO_FATAL_FAILURE(make_layer());
    auto s = stream();
    ASSERT_EQ(update(s.get(), cols, "shape.area > 10", {2}, {text}), 0) << s->error.err_msg1;
    EXPECT_EQ(roads(), (std::vector<std::string>{"1|one|11", "2|big|12", "3|three|<null>"}));
    EXPECT_EQ(update(s.get(), cols, "shape.area > 1000", {2}, {text}), VX_NO_ROWS_UPDATED);
}

TEST_F(OraUpdatePg, ABinaryValueOfThreeMegabytesRoundTrips)
{
    std::string bytes(3 * 1024 * 1024, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7919) >> 3);
    VX_BLOB_INFO blob{static_cast<int32_t>(bytes.size()), bytes.data()};
    Columns cols({column("data", VX_BLOB_TYPE)});
    auto s = stream();
    ASSERT_EQ(update(s.get(), cols, "id = 2", {2}, {&blob}), 0) << s->error.err_msg1;
    PGresult* r =
        PQexecParams(look(), ("SELECT data FROM " + user_ + ".roads WHERE id = 2").c_str(), 0,
                     nullptr, nullptr, nullptr, nullptr, 1);
    ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK);
    const std::string back(PQgetvalue(r, 0, 0), static_cast<size_t>(PQgetlength(r, 0, 0)));
    PQclear(r);
    EXPECT_TRUE(back == bytes) << back.size();
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".roads WHERE data IS NOT NULL"), "1");
}

TEST_F(OraUpdatePg, OneRowUpdatesAddressTheRowAndKeepTheCallersNames)
{
    REGISTRATION reg = registration(0x2);
    {
        /* a set-up row id: the where-clause update of that row */
        Columns cols({column("name", VX_STRING_TYPE, 10)});
        auto s = stream();
        ASSERT_EQ(DB_stream_init_set_row(s.get(), &reg, 2, cols.count(), cols.list(), nullptr), 0)
            << s->error.err_msg1;
        ASSERT_EQ(DB_stream_init_update_buffer(s.get(), cols.count(), cols.defs.data()), 0);
        char text[] = "deux";
        int16_t ind[] = {2};
        void* values[] = {text};
        ASSERT_EQ(DB_stream_execute_update_table(s.get(), ind, values, 0), 0) << s->error.err_msg1;
        ASSERT_EQ(db_commit(ctx()), 0);
        EXPECT_EQ(roads(), (std::vector<std::string>{"1|one|11", "2|deux|12", "3|three|<null>"}));
    }
    /* a row id per execution, its column named otherwise by the caller */
    Columns cols({column("name", VX_STRING_TYPE, 10), column("rowref", VX_INTEGER_TYPE, 4)});
    auto s = stream();
    ASSERT_EQ(DB_stream_init_set_row(s.get(), &reg, -1, cols.count(), cols.list(), nullptr), 0)
        << s->error.err_msg1;
    EXPECT_EQ(cols.names[1], "rowref");
    ASSERT_EQ(DB_stream_init_update_buffer(s.get(), cols.count(), cols.defs.data()), 0);
    struct Row {
        int32_t id;
        const char* name;
        int expected;
    } rows[] = {{1, "uno", 0}, {3, "tres", 0}, {99, "none", VX_NO_ROWS_UPDATED}, {1, "un", 0}};
    for (const Row& r : rows) {
        char text[16];
        std::snprintf(text, sizeof text, "%s", r.name);
        int32_t id = r.id;
        int16_t ind[] = {2, 2};
        void* values[] = {text, &id};
        EXPECT_EQ(DB_stream_execute_update_row(s.get(), ind, values, 1, "rowref", 0), r.expected)
            << r.id << ": " << s->error.err_msg1;
    }
    int16_t no_id[] = {2, 1};
    void* values[] = {const_cast<char*>("x"), nullptr};
    EXPECT_EQ(DB_stream_execute_update_row(s.get(), no_id, values, 1, "rowref", 0),
              VX_INVALID_PARAM_VALUE);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(roads(), (std::vector<std::string>{"1|un|11", "2|deux|12", "3|tres|<null>"}));
}

TEST_F(OraUpdatePg, RowDeletesRemoveTheAddressedRowOnly)
{
    auto s = stream();
    REGISTRATION reg = registration(0x2);
    EXPECT_EQ(DB_stream_delete_row(s.get(), &reg, 2), 0) << s->error.err_msg1;
    EXPECT_EQ(DB_stream_delete_row(s.get(), &reg, 2), VX_ROW_NOT_FOUND);
    EXPECT_EQ(DB_stream_delete_row(s.get(), &reg, 77), VX_ROW_NOT_FOUND);
    REGISTRATION hostile = registration(0x2, "ID; DROP TABLE roads");
    EXPECT_EQ(DB_stream_delete_row(s.get(), &hostile, 1), VX_INVALID_IDENTIFIER);
    REGISTRATION bad_owner = registration(0x2);
    std::snprintf(bad_owner.owner, sizeof bad_owner.owner, "x;drop");
    EXPECT_EQ(DB_stream_delete_row(s.get(), &bad_owner, 1), VX_INVALID_IDENTIFIER);
    REGISTRATION none = registration(0, "");
    EXPECT_EQ(DB_stream_delete_row(s.get(), &none, 1), VX_NO_ROW_ID_OR_SPATIAL_COLUMN);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(roads(), (std::vector<std::string>{"1|one|11", "3|three|<null>"}));
}

TEST_F(OraUpdatePg, AnUpdateOfALayersTableNeedsTheUpdatePrivilege)
{
    ASSERT_NO_FATAL_FAILURE(make_layer());
    ASSERT_EQ(db_commit(ctx()), 0);
    struct Case {
        const char* login;
        const char* grants;
        int expected;
        const char* name_after;
    } cases[] = {
        {"h75upd_reader", "SELECT", VX_NO_PERMISSIONS, "one"},
        {"h75upd_inserter", "SELECT, INSERT", VX_NO_PERMISSIONS, "one"},
        {"h75upd_writer", "SELECT, UPDATE", 0, "other"},
    };
    for (const Case& c : cases) {
        oratest::SecondLogin login = oratest::second_login(look(), c.login);
        q("GRANT USAGE ON SCHEMA " + user_ + " TO " + c.login + "; GRANT " + c.grants + " ON " +
          user_ + ".roads, " + user_ + ".f7 TO " + c.login);
        DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
        cb.admin_schema_name = kAdmin;
        cb.layers = 10;
        zyltest::Opened o = zyltest::open_as(c.login, login.password, cb);
        ASSERT_EQ(o.code, 0) << DB_instance_get_xerr(o.ctx.get()).err_msg1;
        const std::string who = upper(c.login);
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 100;
        spec.attribute_bytes = 50000;
        DB_STREAM* raw = nullptr;
        ASSERT_EQ(DB_stream_init(&raw, o.ctx.get(), who.c_str(), "update", spec), 0);
        zyltest::Stream s(raw);
        Columns cols({column("name", VX_STRING_TYPE, 10)});
        const std::string table = upper(user_) + ".ROADS";
        int rc = DB_stream_init_update_table(s.get(), table.c_str(), cols.count(), cols.list(),
                                             strdup("id = 1"));
        char text[] = "other";
        int16_t ind[] = {2};
        void* values[] = {text};
        if (rc == 0)
            rc = DB_stream_init_update_buffer(s.get(), cols.count(), cols.defs.data());
        if (rc == 0)
            rc = DB_stream_execute_update_table(s.get(), ind, values, 0);
        EXPECT_EQ(rc, c.expected) << c.login << ": " << s->error.err_msg1;
        EXPECT_EQ(db_commit(o.ctx.get()), 0);
        EXPECT_EQ(q("SELECT name FROM " + user_ + ".roads WHERE id = 1"), c.name_after) << c.login;
        q("UPDATE " + user_ + ".roads SET name = 'one' WHERE id = 1");
    }
}

TEST_F(OraUpdatePg, ASecondExecutionOfOneSetUpChangesTheSameRowsOnly)
{
    Columns cols({column("name", VX_STRING_TYPE, 10)});
    auto s = stream();
    ASSERT_EQ(
        DB_stream_init_update_table(s.get(), "roads", cols.count(), cols.list(), strdup("id = 2")),
        0);
    ASSERT_EQ(DB_stream_init_update_buffer(s.get(), cols.count(), cols.defs.data()), 0);
    for (const char* value : {"first", "second"}) {
        char text[16];
        std::snprintf(text, sizeof text, "%s", value);
        int16_t ind[] = {2};
        void* values[] = {text};
        ASSERT_EQ(DB_stream_execute_update_table(s.get(), ind, values, 0), 0) << value;
        EXPECT_STREQ(DB_stream_get_update_where(s.get()), "id = 2");
    }
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(roads(), (std::vector<std::string>{"1|one|11", "2|second|12", "3|three|<null>"}));
}

} // namespace
