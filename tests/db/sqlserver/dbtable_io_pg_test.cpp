/*
 * tests/db/sqlserver/dbtable_io_pg_test.cpp
 *    Dropping business tables and copying their grants, on the private cluster, with tables in
 *    an owner schema of their own.
 *
 *    Drop:    a registered table takes its generator table and procedures with it; missing
 *             generator objects are no failure; a generator table of another layout stays;
 *             names of another database and missing tables are refused.
 *    Grants:  each grantee's privileges are copied in one statement per object, widened from
 *             UPDATE to INSERT and DELETE, keeping the grant option.
 */
#include <gtest/gtest.h>
#include <strings.h>

#include <cstring>
#include <string>

#include "comm/sock_io.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/common/dbpq.h"
#include "db/sqlserver/dbs_generator.h"
#include "db/sqlserver/dbtable_io.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "vx_codes.h"

namespace {

using dbtest::exec;

// Lower case is what PostgreSQL makes of an unquoted name, so this string also matches the
// catalogue. Calls that pass "ZYLT_TABIO" mean the same schema.
const std::string kOwner = "zylt_tabio";

/* The server's look-up by name: ROADS is registered as 811, everything else is not. */
int32_t find_by_name(void*, const char* table, REGISTRATION* out)
{
    // Only the part after the last dot is compared, so "ROADS", "ZYLT_TABIO.ROADS" and the form
    // with a leading database name all find the registration. The owner in the argument is not
    // looked at.
    const char* dot = std::strrchr(table, '.');
    if (strcasecmp(dot != nullptr ? dot + 1 : table, "roads") != 0)
        return -220;
    *out = REGISTRATION{};
    // The id determines the generator's name: registration 811 has the table i811, which the tests
    // below look for.
    out->registration_id = 811;
    std::snprintf(out->owner, sizeof out->owner, "%s", "ZYLT_TABIO");
    std::snprintf(out->table_name, sizeof out->table_name, "%s", "ROADS");
    return 0;
}

// Only the address is used, as a non-null server connection for the callbacks. find_by_name
// ignores that argument, so the value is never read here.
int g_server;

// Each test starts with an owner schema holding just roads, which find_by_name reports as
// registered, and rivers, which it does not. Drops go through ctx_, and their effect is read from
// the catalogue over look_.
class TableIo : public ::testing::Test {
protected:
    void SetUp() override
    {
        look_ = dbtest::direct();
        exec(look_.get(), "DROP SCHEMA IF EXISTS " + kOwner + " CASCADE; CREATE SCHEMA " + kOwner +
                              "; CREATE TABLE " + kOwner + ".roads (id integer); CREATE TABLE " +
                              kOwner + ".rivers (id integer)");
        DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
        cb.server_connection = &g_server;
        cb.registration_find_by_name = find_by_name;
        // The pointer stays valid after SetUp because kOwner has static lifetime.
        cb.admin_schema_name = kOwner.c_str(); /* no instance is needed, only a schema */
        ctx_ = dbtest::open_user(cb);
        ASSERT_TRUE(ctx_);
    }
    void TearDown() override
    {
        // Closing the context before dropping the schema ends whatever transaction it might still
        // have open, so the DROP cannot block on it.
        ctx_.reset();
        exec(look_.get(), "DROP SCHEMA IF EXISTS " + kOwner + " CASCADE");
    }
    // The argument is the rest of the statement from FROM onwards. The number comes back as text,
    // hence the comparisons with "0" and "2".
    std::string count(const std::string& sql)
    {
        return exec(look_.get(), "SELECT count(*) " + sql);
    }
    // Names are sorted and joined, so one comparison shows both what is gone and what is still
    // there. relkind 'r' limits this to ordinary tables; indexes do not appear.
    std::string relations()
    {
        return exec(look_.get(), "SELECT string_agg(relname, ',' ORDER BY relname) FROM pg_class "
                                 "WHERE relnamespace = '" + kOwner + "'::regnamespace AND "
                                 "relkind = 'r'");
    }
    std::string functions()
    {
        return count("FROM pg_proc WHERE pronamespace = '" + kOwner + "'::regnamespace");
    }
    void make_generator()
    {
        REGISTRATION r{};
        // The registration is taken from the same look-up that the drop will use, so the generator
        // created here has exactly the id under which the drop searches.
        find_by_name(nullptr, "ROADS", &r);
        // An ASSERT in a helper leaves just the helper; the calling test goes on after a failure
        // here.
        ASSERT_EQ(db_generator_create(ctx_.get(), DB_GEN_ROW_IDS, &r, 1), 0)
            << ctx_->error.err_msg1;
    }

    dbtest::Context ctx_;
    dbtest::PgConn look_;
};

TEST_F(TableIo, RegisteredTableTakesItsGeneratorWithIt)
{
    make_generator();
    // The table i811 and two functions have to exist first, otherwise their absence after the drop
    // would prove nothing.
    ASSERT_EQ(relations(), "i811,rivers,roads");
    ASSERT_EQ(functions(), "2");
    EXPECT_EQ(DB_table_drop(ctx_.get(), "ZYLT_TABIO.ROADS"), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(relations(), "rivers");
    EXPECT_EQ(functions(), "0");
}

TEST_F(TableIo, MissingGeneratorObjectsAreNoFailure)
{
    // A three-part name is accepted when the database part is the connected one; RefusedNames
    // covers a foreign one.
    const std::string roads = zyltest::pg_settings().database + ".zylt_tabio.roads";
    // roads is registered, but no generator was created for it in this test, so the drop finds
    // neither i811 nor its functions and must still return 0.
    EXPECT_EQ(DB_table_drop(ctx_.get(), roads.c_str()), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(relations(), "rivers");
    /* a table that is not registered: only the table */
    make_generator();
    // The drop above removed roads, so it is created again. With the generator of 811 now present,
    // dropping the unregistered rivers must leave both i811 and its two functions in place.
    exec(look_.get(), "CREATE TABLE " + kOwner + ".roads (id integer)");
    EXPECT_EQ(DB_table_drop(ctx_.get(), "zylt_tabio.rivers"), 0);
    EXPECT_EQ(relations(), "i811,roads");
    EXPECT_EQ(functions(), "2");
}

TEST_F(TableIo, GeneratorTableOfAnotherLayoutStays)
{
    // The table has the name that belongs to registration 811 but a single column a, which is not
    // a generator's layout. The name alone must not be enough to delete it, since it may hold
    // somebody's data.
    exec(look_.get(), "CREATE TABLE " + kOwner + ".i811 (a integer)");
    EXPECT_EQ(DB_table_drop(ctx_.get(), "zylt_tabio.roads"), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(relations(), "i811,rivers");
}

TEST_F(TableIo, RefusedNames)
{
    EXPECT_EQ(DB_table_drop(ctx_.get(), "zylt_tabio.lakes"), VX_TABLE_NOT_FOUND);
    EXPECT_EQ(DB_table_drop(ctx_.get(), "otherdb.zylt_tabio.rivers"), VX_INVALID_DATABASE);
    EXPECT_EQ(DB_table_drop(ctx_.get(), "zylt_tabio.rivers; drop table x"), VX_INVALID_IDENTIFIER);
    // After three refusals both tables are still there, including rivers, which two of the refused
    // names contain.
    EXPECT_EQ(relations(), "rivers,roads");
}

TEST_F(TableIo, GrantsAreCopiedPerGranteeWidenedAndWithTheirOption)
{
    // Roles belong to the whole cluster and outlive the schema, so leftovers are removed here.
    // That works because SetUp has already dropped the schema, and with it the privileges that
    // would block DROP ROLE.
    exec(look_.get(), "DROP ROLE IF EXISTS zylt_tabio_g1; DROP ROLE IF EXISTS zylt_tabio_g2;"
                      "CREATE ROLE zylt_tabio_g1 NOLOGIN; CREATE ROLE zylt_tabio_g2 NOLOGIN;"
                      "GRANT SELECT, UPDATE ON " + kOwner + ".roads TO zylt_tabio_g1;"
                      "GRANT SELECT ON " + kOwner + ".roads TO zylt_tabio_g2 WITH GRANT OPTION");
    const char* objects[] = {"ZYLT_TABIO.RIVERS"};
    // rivers starts without grants, so whatever the roles hold on it afterwards was put there by
    // this call.
    ASSERT_EQ(db_table_copy_grants(ctx_.get(), "ZYLT_TABIO", "ROADS", 1, objects, 1, 0), 0)
        << ctx_->error.err_msg1;
    const std::string rivers = kOwner + ".rivers";
    auto holds = [&](const char* role, const char* privilege) {
        return exec(look_.get(), std::string("SELECT has_table_privilege('") + role + "', '" +
                                     rivers + "', '" + privilege + "')");
    };
    // zylt_tabio_g1 had SELECT and UPDATE on roads. INSERT and DELETE were never granted there and
    // come from the widening of UPDATE.
    for (const char* p : {"SELECT", "UPDATE", "INSERT", "DELETE"})
        EXPECT_EQ(holds("zylt_tabio_g1", p), "t") << p;
    // The option is kept per grantee: g1 had none and must not gain it, although g2 in the same
    // copy keeps its own.
    EXPECT_EQ(holds("zylt_tabio_g1", "SELECT WITH GRANT OPTION"), "f");
    EXPECT_EQ(holds("zylt_tabio_g2", "SELECT WITH GRANT OPTION"), "t");
    // Widening starts from UPDATE. g2 had SELECT alone, so it stays at SELECT.
    EXPECT_EQ(holds("zylt_tabio_g2", "UPDATE"), "f");
    /* a table without grants copies nothing */
    exec(look_.get(), "CREATE TABLE " + kOwner + ".lakes (id integer)");
    EXPECT_EQ(db_table_copy_grants(ctx_.get(), "ZYLT_TABIO", "LAKES", 1, objects, 0, 0), 0);
    // The schema goes first because a role with privileges on an existing table cannot be dropped.
    // TearDown drops the schema with IF EXISTS and so tolerates that it is already gone.
    exec(look_.get(), "DROP SCHEMA " + kOwner + " CASCADE; DROP ROLE zylt_tabio_g1; "
                      "DROP ROLE zylt_tabio_g2");
}

}  // namespace

/* ---- business tables and indexes of the current user ----
 *
 *    Create:    types and NULL rules in the user's own schema (an owner part is not used), the
 *               keyword's table clause per table kind; refusals before any statement.
 *    Columns:   added (never NOT NULL), dropped, duplicate and missing columns.
 *    Others:    truncate, rename, a failed drop keeps the generator, CHECK constraints copied.
 *    Indexes:   one and several (all or nothing), name used by another table of the owner,
 *               drop only through the index's own table, description, table of an index, copy
 *               onto an adds table.
 */

namespace {

// The admin schema is kept apart from the user's own schema, so it can be dropped whole while the
// user's schema is left standing.
const std::string kAdmin = "zylt_tab20";

// Fields not given as arguments stay zero. nulls is 1 where NULL is allowed and 0 for a NOT NULL
// column.
VX_COLUMN_DEF column(const char* name, int32_t type, int32_t size, int16_t digits,
                     int32_t nulls)
{
    VX_COLUMN_DEF c{};
    std::snprintf(c.column_name, sizeof c.column_name, "%s", name);
    c.zyl_type = type;
    c.size = size;
    c.decimal_digits = digits;
    c.nulls_allowed = nulls;
    return c;
}

// Tables are made in a schema named after the login user, which may contain other things. Test
// tables there start with zt20 and are removed by that prefix; the tuning rows live in a schema of
// their own. Statements under test go through ctx_, preparation and checks through look_.
class BusinessTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        look_ = dbtest::direct();
        user_ = zyltest::pg_settings().user;
        // Each parameter has a different fillfactor: 80 for B_STORAGE, 60 for A_STORAGE and 70 for
        // B_INDEX_USER. The value found on a finished table or index therefore tells which row was
        // used.
        exec(look_.get(), "CREATE SCHEMA IF NOT EXISTS " + user_ + "; DROP SCHEMA IF EXISTS " +
                              kAdmin + " CASCADE; CREATE SCHEMA " + kAdmin + "; CREATE TABLE " +
                              kAdmin + ".zyl_dbtune (keyword varchar(32), parameter_name "
                              "varchar(32), config_string varchar(2048));"
                              "INSERT INTO " + kAdmin + ".zyl_dbtune VALUES "
                              "('ROADS_KW', 'B_STORAGE', 'WITH (fillfactor = 80)'), "
                              "('ROADS_KW', 'A_STORAGE', 'WITH (fillfactor = 60)'), "
                              "('ROADS_KW', 'B_INDEX_USER', 'WITH (fillfactor = 70)'), "
                              "('ROADS_KW', 'B_CLUSTER_USER', '1')");
        // This has to follow the statement above: the cast of the user's name to regnamespace
        // fails when that schema does not exist.
        drop_tables();
        DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
        cb.admin_schema_name = kAdmin.c_str();
        ctx_ = dbtest::open_user(cb);
        ASSERT_TRUE(ctx_);
        char name[DB_NAME_BUFFER];
        // Without this call the first function that needs the user name would fetch it from the
        // server, and tests comparing pq_round_trips would count that query as a statement sent
        // for refused input.
        ASSERT_EQ(DB_instance_get_current_user(ctx_.get(), name), 0); /* read once, kept */
    }
    void TearDown() override
    {
        ctx_.reset();
        drop_tables();
        exec(look_.get(), "DROP SCHEMA IF EXISTS " + kAdmin + " CASCADE");
    }
    // The names are read from the catalogue, so a test needs no list of what it created, and
    // tables left by an aborted run are found too. CASCADE also takes views that depend on them.
    void drop_tables()
    {
        exec(look_.get(), "DO $$DECLARE r record; BEGIN FOR r IN SELECT relname FROM pg_class "
                          "WHERE relnamespace = '" + user_ + "'::regnamespace AND relkind IN "
                          "('r', 'v') AND relname LIKE 'zt20%' LOOP EXECUTE 'DROP TABLE IF EXISTS "
                          + user_ + ".' || r.relname || ' CASCADE'; END LOOP; END$$");
    }
    std::string q(const std::string& sql) { return exec(look_.get(), sql); }
    // Gives one line such as "id integer not null, name character varying(10)" in column order.
    // Positive attnum leaves out system columns, and attisdropped leaves out dropped ones, which
    // PostgreSQL keeps in the catalogue.
    std::string columns_of(const std::string& table)
    {
        return q("SELECT string_agg(attname || ' ' || format_type(atttypid, atttypmod) || "
                 "CASE WHEN attnotnull THEN ' not null' ELSE '' END, ', ' ORDER BY attnum) FROM "
                 "pg_attribute WHERE attrelid = '" + user_ + "." + table + "'::regclass AND "
                 "attnum > 0 AND NOT attisdropped");
    }
    // string_agg over no rows is NULL; coalesce turns that into the empty text with which tests
    // check that a table has no index.
    std::string indexes_of(const std::string& table)
    {
        return q("SELECT coalesce(string_agg(indexname, ',' ORDER BY indexname), '') FROM "
                 "pg_indexes WHERE schemaname = '" + user_ + "' AND tablename = '" + table + "'");
    }
    // The argument begins with the bare table name, and the schema is put in front of it. Further
    // statements may follow after a semicolon, but they must name the schema themselves.
    void make(const std::string& sql) { q("CREATE TABLE " + user_ + "." + sql); }
    DB_CONTEXT* ctx() { return ctx_.get(); }

    dbtest::Context ctx_;
    dbtest::PgConn look_;
    std::string user_;
};

TEST_F(BusinessTables, CreatedInTheUsersSchemaWithTypesAndNullRules)
{
    // Two columns test the limits of the mapping: NOTE has type 5 without a size and becomes
    // varchar(255), and BIG asks for 40 digits and becomes double precision, whereas AREA with 12
    // and 2 stays numeric(12,2).
    const VX_COLUMN_DEF cols[] = {column("ID", 2, 0, 0, 0),     column("NAME", 5, 40, 0, 1),
                                  column("AREA", 4, 12, 2, 1),  column("LEN", 3, 0, 0, 1),
                                  column("CODE", 1, 4, 0, 1),   column("PIC", 6, 0, 0, 1),
                                  column("SEEN", 7, 0, 0, 1),   column("NOTE", 5, 0, 0, 1),
                                  column("BIG", 4, 40, 3, 1)};
    ASSERT_EQ(DB_table_create(ctx(), "owner2.zt20_roads", 9, cols, "", 0), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(columns_of("zt20_roads"),
              "id integer not null, name character varying(40), area numeric(12,2), len real, "
              "code smallint, pic bytea, seen timestamp without time zone, "
              "note character varying(255), big double precision");
    // The owner part of "owner2.zt20_roads" is ignored, not acted upon: the table is in the user's
    // schema and no schema owner2 has appeared.
    EXPECT_EQ(q("SELECT count(*) FROM pg_namespace WHERE nspname = 'owner2'"), "0");
}

TEST_F(BusinessTables, CreateRefusesBadInputBeforeAnyStatement)
{
    const VX_COLUMN_DEF ok = column("ID", 2, 0, 0, 1);
    VX_COLUMN_DEF unterminated = ok;
    // The whole array is filled, so there is no terminating zero. The check of the name has to
    // stop at the size of the field instead of running on into the fields behind it.
    std::memset(unterminated.column_name, 'c', sizeof unterminated.column_name);
    // The first table name has 33 characters, one more than the 32 accepted at the end of this
    // test. Among the columns, type 2 with size 12 and type 4 with size 8 and no digits are bad
    // definitions, while type 8 is refused as a type.
    struct Case {
        std::string table;
        VX_COLUMN_DEF col;
        int expected;
    } cases[] = {
        {std::string(33, 't'), ok, VX_INVALID_IDENTIFIER},
        {"otherdb.u1.zt20_a", ok, VX_INVALID_DATABASE},
        {"zt20_a'b", ok, VX_INVALID_IDENTIFIER},
        {"zt20_a; drop table x", ok, VX_INVALID_IDENTIFIER},
        {"zt20_" + std::string(59, 'x'), ok, VX_INVALID_IDENTIFIER},
        {"zt20_a", column("A'B", 2, 0, 0, 1), VX_INVALID_IDENTIFIER},
        {"zt20_a", column("A;B", 2, 0, 0, 1), VX_INVALID_IDENTIFIER},
        {"zt20_a", unterminated, VX_INVALID_IDENTIFIER},
        {"zt20_a", column("N", 2, 12, 0, 1), VX_INVALID_COLUMN_DEF},
        {"zt20_a", column("N", 4, 8, 0, 1), VX_INVALID_COLUMN_DEF},
        {"zt20_a", column("N", 8, 0, 0, 1), VX_INVALID_COLUMN_TYPE},
    };
    for (const auto& c : cases) {
        // The counter is read anew for each row, so a failure names the input that reached the
        // server.
        const uint64_t before = pq_round_trips();
        EXPECT_EQ(DB_table_create(ctx(), c.table.c_str(), 1, &c.col, "", 0), c.expected)
            << c.table;
        EXPECT_EQ(pq_round_trips(), before) << c.table;
    }
    EXPECT_EQ(q("SELECT count(*) FROM pg_class WHERE relname LIKE 'zt20%'"), "0");
    /* 32 characters are accepted */
    const std::string longest = "zt20_" + std::string(27, 'l');
    // "zt20_" and 27 letters make exactly 32 characters, the longest name that passes.
    EXPECT_EQ(DB_table_create(ctx(), longest.c_str(), 1, &ok, "", 0), 0) << ctx()->error.err_msg1;
}

TEST_F(BusinessTables, KeywordGivesTheClauseOfTheTableKind)
{
    const VX_COLUMN_DEF cols[] = {column("ID", 2, 0, 0, 1)};
    // The keyword is looked up before anything is created, so an unknown one must leave no table
    // behind.
    EXPECT_EQ(DB_table_create(ctx(), "zt20_none", 1, cols, "NO_SUCH_KW", 0),
              VX_INVALID_LAYER_KEYWORD);
    EXPECT_EQ(q("SELECT count(*) FROM pg_class WHERE relname = 'zt20_none'"), "0");
    // The keyword is stored as ROADS_KW and found in lower case too. The last argument is the
    // table kind: 0 takes the B_STORAGE clause, 1 the A_STORAGE clause.
    ASSERT_EQ(DB_table_create(ctx(), "zt20_b", 1, cols, "roads_kw", 0), 0) << ctx()->error.err_msg1;
    ASSERT_EQ(DB_table_create(ctx(), "zt20_a", 1, cols, "ROADS_KW", 1), 0);
    ASSERT_EQ(DB_table_create(ctx(), "zt20_d", 1, cols, "ROADS_KW", 2), 0);
    auto options = [&](const char* t) {
        return q("SELECT coalesce(array_to_string(reloptions, ','), '') FROM pg_class WHERE "
                 "relname = '" + std::string(t) + "'");
    };
    EXPECT_EQ(options("zt20_b"), "fillfactor=80");
    EXPECT_EQ(options("zt20_a"), "fillfactor=60");
    // The keyword has no storage row for kind 2. That is no error: the table is created without
    // options.
    EXPECT_EQ(options("zt20_d"), "");
}

TEST_F(BusinessTables, ColumnsAddedAndDropped)
{
    make("zt20_t (id integer)");
    const VX_COLUMN_DEF not_null = column("NAME", 5, 10, 0, 0);
    uint64_t before = pq_round_trips();
    // Rows already in the table would have no value for a new NOT NULL column. The definition
    // alone decides this, so no statement may be sent.
    EXPECT_EQ(DB_table_add_column(ctx(), "zt20_t", &not_null), VX_NOT_NULL_COLUMN);
    EXPECT_EQ(pq_round_trips(), before);
    const VX_COLUMN_DEF name = column("NAME", 5, 10, 0, 1);
    EXPECT_EQ(DB_table_add_column(ctx(), "zt20_t", &name), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(DB_table_add_column(ctx(), "zt20_t", &name), VX_DBMS_ERROR);
    // The return value is the general VX_DBMS_ERROR; callers that want to recognise a duplicate
    // column have to read this number from the context.
    EXPECT_EQ(ctx()->error.ext_error, 2705); /* duplicate column */
    EXPECT_EQ(columns_of("zt20_t"), "id integer, name character varying(10)");
    // The column was added as "NAME" and is dropped as "name": unquoted names are folded by the
    // server, so both mean the same column.
    EXPECT_EQ(DB_table_drop_column(ctx(), "zt20_t", "name"), 0);
    EXPECT_EQ(DB_table_drop_column(ctx(), "zt20_t", "name"), VX_COLUMN_NOT_FOUND);
    EXPECT_EQ(DB_table_drop_column(ctx(), "zt20_nothing", "id"), VX_TABLE_NOT_FOUND);
    before = pq_round_trips();
    // A column argument must be a plain name, so a dotted one is an invalid identifier. The
    // foreign database in the table argument of the next call gives VX_INVALID_DATABASE instead.
    for (const char* hostile : {"id; drop table zt20_t", "i'd", "otherdb.x.y"})
        EXPECT_EQ(DB_table_drop_column(ctx(), "zt20_t", hostile), VX_INVALID_IDENTIFIER);
    EXPECT_EQ(DB_table_drop_column(ctx(), "otherdb.u.zt20_t", "id"), VX_INVALID_DATABASE);
    EXPECT_EQ(pq_round_trips(), before);
    EXPECT_EQ(columns_of("zt20_t"), "id integer");
}

TEST_F(BusinessTables, TruncateAndRename)
{
    // The two rows are inserted through the same call, so that the count of 0 after the truncate
    // means something.
    make("zt20_t (id integer); INSERT INTO " + user_ + ".zt20_t VALUES (1), (2)");
    make("zt20_u (id integer)");
    EXPECT_EQ(DB_table_truncate(ctx(), "zt20_t"), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".zt20_t"), "0");
    // zt20_u exists only for this refusal. The failed attempts must leave zt20_t under its old
    // name, because the successful rename below still starts from it.
    EXPECT_EQ(DB_table_rename(ctx(), "zt20_t", "zt20_u"), VX_TABLE_EXISTS);
    EXPECT_EQ(DB_table_rename(ctx(), "zt20_none", "zt20_v"), VX_TABLE_NOT_FOUND);
    EXPECT_EQ(DB_table_rename(ctx(), "zt20_t", "zt20_v; drop table zt20_u"),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(DB_table_rename(ctx(), "zt20_t", "zt20_v"), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(q("SELECT string_agg(relname, ',' ORDER BY relname) FROM pg_class WHERE relname "
                "LIKE 'zt20%' AND relkind = 'r'"),
              "zt20_u,zt20_v");
}

TEST_F(BusinessTables, CheckConstraintsAreCopiedButNotNullColumnsAreNot)
{
    // x has both a NOT NULL rule and a CHECK, so the count of 2 shows that only the CHECK
    // constraints are returned. The unnamed one gets a name starting with zt20_src from the
    // server, which sorts after ylim.
    make("zt20_src (x integer NOT NULL CHECK (x > 0), y integer, CONSTRAINT ylim CHECK (y < 9))");
    make("zt20_dst (x integer, y integer)");
    int32_t count = 0;
    char** names = nullptr;
    char** clauses = nullptr;
    ASSERT_EQ(db_table_get_check_constraints(ctx(), "zt20_src", &count, &names, &clauses), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(clauses[0], "((y < 9))"); /* by name: ylim first */
    // The caller owns each string as well as the two arrays that hold them.
    for (int32_t i = 0; i < count; ++i) {
        std::free(names[i]);
        std::free(clauses[i]);
    }
    std::free(names);
    std::free(clauses);
    ASSERT_EQ(db_table_copy_check_constraints(ctx(), "zt20_src", "zt20_dst"), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(q("SELECT string_agg(pg_get_constraintdef(oid), ' | ' ORDER BY "
                "pg_get_constraintdef(oid)) FROM pg_constraint WHERE conrelid = '" + user_ +
                ".zt20_dst'::regclass"),
              "CHECK ((x > 0)) | CHECK ((y < 9))");
    // x is NOT NULL in the source but still accepts NULL here: its CHECK was copied without the
    // column's NULL rule.
    EXPECT_EQ(columns_of("zt20_dst"), "x integer, y integer");
    EXPECT_EQ(db_table_get_check_constraints(ctx(), "zt20_none", &count, &names, &clauses),
              VX_TABLE_NOT_FOUND);
}

/* ---- indexes ---- */

TEST_F(BusinessTables, SingleIndexTakesTheKeywordsClauseAndAPlainForm)
{
    make("zt20_roads (id integer, name varchar(20))");
    make("zt20_rivers (id integer)");
    // The two 1s ask for a unique, ascending index. The owner part "u1." of the index name is not
    // used, as the definition below shows: the index is in the user's schema.
    ASSERT_EQ(DB_table_create_index(ctx(), "zt20_roads", "id", 1, 1, "u1.ix_zt20_roads",
                                    "ROADS_KW", 0),
              0)
        << ctx()->error.err_msg1;
    // fillfactor 70 is the value of the B_INDEX_USER row, not one of the table clauses 80 and 60.
    // PostgreSQL prints it back in quotes, so the expected text differs from the stored clause.
    EXPECT_EQ(q("SELECT indexdef FROM pg_indexes WHERE indexname = 'ix_zt20_roads'"),
              "CREATE UNIQUE INDEX ix_zt20_roads ON " + user_ +
                  ".zt20_roads USING btree (id) WITH (fillfactor='70')");
    /* index names are unique per schema */
    EXPECT_EQ(DB_table_create_index(ctx(), "zt20_rivers", "id", 0, 1, "ix_zt20_roads", "", 0),
              VX_INDEX_EXISTS);
    EXPECT_EQ(DB_table_create_index(ctx(), "zt20_roads", "id", 0, 1, "ix2", "NO_SUCH_KW", 0),
              VX_INVALID_LAYER_KEYWORD);
    // A column that is well formed but missing can be recognised only with the catalogue's help,
    // so this call stands before the counter is read.
    EXPECT_EQ(DB_table_create_index(ctx(), "zt20_roads", "nothing", 0, 1, "ix3", "", 0),
              VX_COLUMN_NOT_FOUND);
    const uint64_t before = pq_round_trips();
    // Besides the quote and the second statement, a trailing comma and an empty list are refused:
    // both contain an empty column name.
    for (const char* list : {"id, name'", "id; drop table zt20_rivers", "id,", ""})
        EXPECT_EQ(DB_table_create_index(ctx(), "zt20_roads", list, 0, 1, "ix4", "", 0),
                  VX_INVALID_IDENTIFIER)
            << list;
    // The third name has 33 characters.
    for (const char* index : {"ix'4", "ix;4", "ix_456789012345678901234567890123"})
        EXPECT_EQ(DB_table_create_index(ctx(), "zt20_roads", "id", 0, 1, index, "", 0),
                  VX_INVALID_IDENTIFIER)
            << index;
    EXPECT_EQ(pq_round_trips(), before);
    // Blanks around the names in the list are skipped, so " id , name " means the columns id and
    // name.
    ASSERT_EQ(DB_table_create_index(ctx(), "zt20_roads", " id , name ", 0, 1, "ix5", "", 0), 0);
    EXPECT_EQ(indexes_of("zt20_roads"), "ix5,ix_zt20_roads");
}

TEST_F(BusinessTables, DropIndexOnlyThroughItsOwnTable)
{
    make("zt20_roads (id integer)");
    make("zt20_rivers (id integer)");
    q("CREATE INDEX zt20_ix ON " + user_ + ".zt20_roads (id)");
    // The index exists but belongs to zt20_roads. Looking it up by name alone would delete an
    // index of the wrong table, so the pair of table and index must match.
    EXPECT_EQ(DB_table_drop_index(ctx(), "zt20_rivers", "zt20_ix"), VX_INDEX_NOT_FOUND);
    EXPECT_EQ(indexes_of("zt20_roads"), "zt20_ix");
    EXPECT_EQ(DB_table_drop_index(ctx(), "zt20_roads", "zt20_nothing"), VX_INDEX_NOT_FOUND);
    EXPECT_EQ(DB_table_drop_index(ctx(), "zt20_roads", "zt20_ix; drop table x"),
              VX_INVALID_IDENTIFIER);
    EXPECT_EQ(DB_table_drop_index(ctx(), "zt20_roads", "zt20_ix"), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(indexes_of("zt20_roads"), "");
}

TEST_F(BusinessTables, SeveralIndexesAreAllOrNothing)
{
    make("zt20_roads (a integer, b integer, c integer)");
    VX_INDEX_DEF defs[3] = {};
    const char* names[] = {"zt20_i1", "zt20_i2", "zt20_i3"};
    // The missing column is in the second definition, so the first index may already have been
    // made when the failure comes. The empty index list afterwards proves that it was taken back.
    const char* columns[] = {"a", "nothing", "c"};
    for (int i = 0; i < 3; ++i) {
        // This allocates column_names and ascending for one column; the test frees both at the
        // end.
        ASSERT_EQ(SO_alloc_index_columns(&defs[i], 1), 0);
        std::snprintf(defs[i].index_name, sizeof defs[i].index_name, "%s", names[i]);
        std::snprintf(defs[i].column_names[0], SO_INDEX_COLUMN_SLOT, "%s", columns[i]);
        // Only the first definition says descending, for the check of its definition further down.
        defs[i].ascending[0] = i != 0;
    }
    EXPECT_EQ(DB_table_create_indexes(ctx(), "zt20_roads", 3, defs, "", 0), VX_COLUMN_NOT_FOUND);
    EXPECT_EQ(indexes_of("zt20_roads"), "");
    std::snprintf(defs[1].column_names[0], SO_INDEX_COLUMN_SLOT, "b");
    defs[1].unique = 1;
    EXPECT_EQ(DB_table_create_indexes(ctx(), "zt20_roads", 3, defs, "NO_SUCH_KW", 0),
              VX_INVALID_LAYER_KEYWORD);
    // The bad name is in the last definition now, and again no index may remain: one faulty entry
    // refuses the whole set.
    std::snprintf(defs[2].column_names[0], SO_INDEX_COLUMN_SLOT, "c'");
    EXPECT_EQ(DB_table_create_indexes(ctx(), "zt20_roads", 3, defs, "", 0), VX_INVALID_IDENTIFIER);
    EXPECT_EQ(indexes_of("zt20_roads"), "");
    std::snprintf(defs[2].column_names[0], SO_INDEX_COLUMN_SLOT, "c");
    ASSERT_EQ(DB_table_create_indexes(ctx(), "zt20_roads", 3, defs, "ROADS_KW", 0), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(indexes_of("zt20_roads"), "zt20_i1,zt20_i2,zt20_i3");
    /* ascending false still makes an ascending index */
    EXPECT_EQ(q("SELECT indexdef FROM pg_indexes WHERE indexname = 'zt20_i1'"),
              "CREATE INDEX zt20_i1 ON " + user_ + ".zt20_roads USING btree (a)");
    for (auto& d : defs) {
        std::free(d.column_names);
        std::free(d.ascending);
    }
}

TEST_F(BusinessTables, DescriptionOfIndexesAndTheirTable)
{
    make("zt20_roads (a integer, b integer)");
    make("zt20_plain (a integer)");
    q("CREATE UNIQUE INDEX zt20_ab ON " + user_ + ".zt20_roads (a, b DESC);"
      "CREATE INDEX zt20_b ON " + user_ + ".zt20_roads (b)");
    int16_t count = -1;
    VX_INDEX_DEF* defs = nullptr;
    ASSERT_EQ(DB_table_describe_indexes(ctx(), "zt20_roads", &count, &defs), 0);
    ASSERT_EQ(count, 2);
    // Names come back in upper case although they were created in lower case. Callers comparing
    // them with catalogue text have to allow for that.
    EXPECT_STREQ(defs[0].index_name, "ZT20_AB");
    EXPECT_EQ(defs[0].unique, 1);
    ASSERT_EQ(defs[0].num_columns, 2);
    EXPECT_STREQ(defs[0].column_names[1], "B");
    // ascending is given per column: a has 1, and b, created with DESC, has 0.
    EXPECT_EQ(defs[0].ascending[0], 1);
    EXPECT_EQ(defs[0].ascending[1], 0);
    EXPECT_EQ(defs[1].unique, 0);
    SO_free_index_defs(count, defs);
    ASSERT_EQ(DB_table_describe_indexes(ctx(), "zt20_plain", &count, &defs), 0);
    EXPECT_EQ(count, 0);
    // A table without indexes gives count 0 together with a non-null array, so the result has to
    // be released in this case too.
    EXPECT_NE(defs, nullptr);
    SO_free_index_defs(count, defs);
    EXPECT_EQ(DB_table_describe_indexes(ctx(), "zt20_none", &count, &defs), VX_TABLE_NOT_FOUND);

    char table[DB_INDEX_TABLE_NAME_SIZE];
    EXPECT_EQ(DB_table_get_name_from_index_name(ctx(), "zt20_ab", table), 0);
    EXPECT_STREQ(table, "ZT20_ROADS"); /* two columns are still one table */
    EXPECT_EQ(DB_table_get_name_from_index_name(ctx(), "zt20_none", table), VX_INDEX_NOT_FOUND);
    // The same index name now exists in two schemas. Without an owner the name is ambiguous and
    // refused rather than answered with a chance hit; with the owner in front it is unique again.
    q("CREATE SCHEMA IF NOT EXISTS zylt_tab20_o; CREATE TABLE zylt_tab20_o.t (a integer);"
      "CREATE INDEX zt20_ab ON zylt_tab20_o.t (a)");
    EXPECT_EQ(DB_table_get_name_from_index_name(ctx(), "zt20_ab", table), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(DB_table_get_name_from_index_name(ctx(), "zylt_tab20_o.zt20_ab", table), 0);
    EXPECT_STREQ(table, "T");
    // This schema is outside what TearDown removes, so the test drops it itself.
    q("DROP SCHEMA zylt_tab20_o CASCADE");
}

TEST_F(BusinessTables, IndexesCopiedOntoAnAddsTable)
{
    make("zt20_src (a integer, b integer, c integer)");
    make("zt20_a7 (a integer, b integer, c integer)");
    // "zt20_" and 25 letters make 30 characters. Adding "_a" would give 32, but the copy is
    // expected at 30: the first 28 characters and the suffix.
    const std::string thirty = "zt20_" + std::string(25, 'x');
    /* index names of their own: "i<n>" is the name of registration n's row-id generator */
    q("CREATE INDEX zt20_r1 ON " + user_ + ".zt20_src (a); CREATE UNIQUE INDEX zt20_i1 ON " +
      user_ + ".zt20_src (b); CREATE INDEX zt20_i2 ON " + user_ +
      ".zt20_src (b, c); CREATE INDEX " + thirty + " ON " + user_ + ".zt20_src (c)");
    const char skip[][DB_INDEX_TABLE_NAME_SIZE] = {"ZT20_R1"};
    const char unique[][DB_INDEX_TABLE_NAME_SIZE] = {"ZT20_I1"};
    // zt20_i1 is unique and is not named in the list of permitted unique indexes, so the copy is
    // refused. The next call names it, and the copy is then made as an ordinary index.
    EXPECT_EQ(db_table_copy_indexes(ctx(), "zt20_src", "zt20_a7", skip, 1, nullptr, 0, "", 1),
              VX_MULTIVERSION_UNIQUE_INDEX);
    ASSERT_EQ(db_table_copy_indexes(ctx(), "zt20_src", "zt20_a7", skip, 1, unique, 1, "", 1), 0)
        << ctx()->error.err_msg1;
    // zt20_r1 is missing because it is in the skip list. That list is in upper case and the index
    // in lower case, so the comparison ignores case.
    EXPECT_EQ(indexes_of("zt20_a7"), "zt20_i1_a,zt20_i2_a," + thirty.substr(0, 28) + "_a");
    // An adds table may hold several versions of one row, which a unique index would reject, so
    // none of the copied indexes may be unique.
    EXPECT_EQ(q("SELECT bool_or(indisunique)::text FROM pg_index WHERE indrelid = '" + user_ +
                ".zt20_a7'::regclass"),
              "false");
    /* names used already are reported and skipped */
    EXPECT_EQ(db_table_copy_indexes(ctx(), "zt20_src", "zt20_a7", skip, 1, unique, 1, "", 1), 0);
}

TEST_F(BusinessTables, FailedDropKeepsTheGeneratorOfItsRegistration)
{
    make("zt20_held (id integer)");
    // The view depends on the table, and PostgreSQL refuses to drop a table with dependent objects
    // unless CASCADE is given.
    q("CREATE VIEW " + user_ + ".zt20_v AS SELECT * FROM " + user_ + ".zt20_held");
    // These four columns are a generator's layout, unlike the one-column i811 of the earlier test,
    // so this table is one that a successful drop removes.
    exec(look_.get(), "CREATE TABLE " + user_ + ".i811 (id_type integer, base_id integer, "
                      "num_ids integer, last_id integer)");
    DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
    cb.server_connection = &g_server;
    // The lambda captures nothing and so converts to the plain function pointer of the callback.
    // It reports 811 for whatever name is asked, owned by the login user, where i811 was created.
    cb.registration_find_by_name = [](void*, const char*, REGISTRATION* out) -> int32_t {
        *out = REGISTRATION{};
        out->registration_id = 811;
        std::snprintf(out->owner, sizeof out->owner, "%s", zyltest::pg_settings().user.c_str());
        return 0;
    };
    cb.admin_schema_name = kAdmin.c_str();
    // A second context is needed because ctx_ was opened without a registration look-up. It is
    // destroyed at the end of the test body, before TearDown drops the tables.
    dbtest::Context registered = dbtest::open_user(cb);
    EXPECT_EQ(DB_table_drop(registered.get(), "zt20_held"), VX_DBMS_ERROR); /* the view needs it */
    // Both must still exist: had the generator been removed before the failed drop, the surviving
    // table would have lost its source of row ids.
    EXPECT_EQ(q("SELECT count(*) FROM pg_class WHERE relname IN ('zt20_held', 'i811')"), "2");
    // With the view gone the same call succeeds, which shows that the dependency was the only
    // obstacle and that the generator then goes together with its table.
    q("DROP VIEW " + user_ + ".zt20_v");
    EXPECT_EQ(DB_table_drop(registered.get(), "zt20_held"), 0)
        << registered->error.err_msg1;
    EXPECT_EQ(q("SELECT count(*) FROM pg_class WHERE relname IN ('zt20_held', 'i811')"), "0");
}

}  // namespace
