/*
 * tests/db/oracle/dbtable_io_pg_test.cpp
 *    Tables, indexes and grants of the second library against the private cluster, through the
 *    interface, with a second login for what another user sees.
 *
 *    tables:      the failures of each DDL call by its own code; columns added with their
 *                 own type forms; renames kept in the owner's schema
 *    indexes:     several made all or none (a failing one takes the earlier ones back);
 *                 descriptions past 16 columns in position order with each column's order;
 *                 an index dropped only through its own table; the table of an index
 *    listing:     the per-layer tables hidden (A/D/E/F/L/S and digits, or the letter alone),
 *                 F12X and FX12 kept; sequences and the admin schema's objects hidden;
 *                 privilege masks read from the grants received; the global privileges
 *    grants:      GRANT and REVOKE in their orders; what PostgreSQL only warns about is -105;
 *                 an unknown grantee -9; grants copied per grantee, widened, with the option
 *    permissions: a named user's mask is that user's, through its roles and PUBLIC; a table
 *                 kept as present is gone after a drop, rename or rollback through the library
 *    bad input:   hostile names give -322 and change nothing; an empty privilege mask -66
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "comm/sock_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbtable_describe.h"
#include "db/oracle/dbtable_dict.h"
#include "db/oracle/dbtable_io.h"
#include "db/oracle/dbtable_priv.h"
#include "db/oracle/dbtrans_io.h"
#include "db/oracle/dbview_io.h"
#include "support/db_owners.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"

namespace {

using oratest::Context;
using oratest::PgConn;
using oratest::PgResult;
using oratest::upper;

// The second login is written in lower case for SQL and in upper case where the library takes or
// returns names. Some tests also compare against the literals "H72TAB." and "H72TAB_U2.", which
// have to follow these constants.
const char* const kAdmin = "h72tab";
const char* const kOther = "h72tab_u2";
const char* const kOtherUpper = "H72TAB_U2";

// Builds a column definition with the fields it does not set left at zero. A size of 0 leaves the
// choice to the library: an integer of size 0 becomes integer when a table is created, but
// numeric(9,0) when the column is added later. Names longer than the field are cut by snprintf.
VX_COLUMN_DEF column(const char* name, int32_t type, int32_t size = 0, int16_t digits = 0,
                     int32_t nulls = 1)
{
    VX_COLUMN_DEF d{};
    std::snprintf(d.column_name, sizeof d.column_name, "%s", name);
    d.zyl_type = type;
    d.size = size;
    d.decimal_digits = digits;
    d.nulls_allowed = nulls;
    return d;
}

/* An index definition whose names live as long as it does. */
struct IndexDef {
    // The definition holds only pointers: def.column_names leads to pointers, pointers leads into
    // the strings of names, and def.ascending into ascending. The vectors must not be changed
    // after construction, and a copy of the struct would still point into the original. Copying
    // def alone is fine while its IndexDef lives.
    std::vector<std::string> names;
    std::vector<char*> pointers;
    std::vector<int32_t> ascending;
    VX_INDEX_DEF def{};
    // The order needs one entry for each column, 1 for ascending and 0 for descending, since
    // num_columns is taken from the names alone.
    IndexDef(const char* index, std::vector<std::string> columns, std::vector<int32_t> order,
             int32_t unique = 0)
        : names(std::move(columns)), ascending(std::move(order))
    {
        // The pointers are taken only after names has been filled from the argument, so no later
        // growth of that vector can move the strings.
        for (auto& n : names)
            pointers.push_back(n.data());
        def.num_columns = static_cast<int16_t>(names.size());
        def.column_names = pointers.data();
        def.ascending = ascending.data();
        def.unique = unique;
        std::snprintf(def.index_name, sizeof def.index_name, "%s", index);
    }
};

// The calls under test go through ctx_, and their effect is read through look_, another session of
// the same role, so a change counts only once it is committed. other_ is the second login's plain
// connection, and open_other() gives that login an instance of its own.
class TablesPg : public ::testing::Test {
  protected:
    // The schema of the test role starts empty for each test, which is why "||" from
    // schema_state() can stand for "nothing made". The dictionary views are created and committed
    // before the second login comes in.
    void SetUp() override
    {
        user_ = zyltest::pg_settings().user;
        look_ = oratest::direct();
        oratest::make_instance_schema(look_.get(), kAdmin);
        oratest::exec(look_.get(),
                      "DROP SCHEMA IF EXISTS " + user_ + " CASCADE; CREATE SCHEMA " + user_);
        ctx_ = oratest::open_instance(kAdmin);
        ASSERT_NE(ctx_, nullptr);
        ASSERT_EQ(db_dictionary_views_create(ctx_.get()), 0) << ctx_->error.err_msg1;
        ASSERT_EQ(db_commit(ctx_.get()), 0);

        // The extra SQL gives the second login USAGE on the test schema. Without it, no grant on a
        // table there could be used by that login.
        oratest::SecondLogin other = oratest::second_login(
            look_.get(), kOther, "; GRANT USAGE ON SCHEMA " + user_ + " TO " + kOther);
        password_ = other.password;
        other_ = std::move(other.conn);
    }

    // The library's connection is closed first, which ends any transaction a failed test left
    // open; its locks could otherwise hold up the drops. The second login drops its own schema
    // before it disconnects.
    void TearDown() override
    {
        ctx_.reset();
        oratest::exec(other_.get(), "DROP SCHEMA IF EXISTS " + std::string(kOther) + " CASCADE");
        other_.reset();
        oratest::exec(look_.get(), "DROP SCHEMA IF EXISTS " + user_ + " CASCADE");
        oratest::drop_schema(look_.get(), kAdmin);
    }

    DB_CONTEXT* ctx() { return ctx_.get(); }
    // Runs on look_ and not on the connection under test, and gives the answer back as text, so
    // truth values arrive as "t" and "f".
    std::string q(const std::string& sql) { return oratest::exec(look_.get(), sql); }
    /* The relations of the user's schema with their kinds, and its indexes. */
    std::string schema_state()
    {
        // Three lists joined by bars: relations with their kinds, columns, and grants to others
        // than the role itself. coalesce turns an empty list into an empty text, so an empty
        // schema gives exactly "||". Dropped columns are filtered because PostgreSQL keeps their
        // rows in pg_attribute.
        return q("SELECT coalesce(string_agg(relname || ':' || relkind::text, ',' ORDER BY "
                 "relname), '') "
                 "FROM pg_class WHERE relnamespace = '" +
                 user_ + "'::regnamespace") +
               "|" +
               q("SELECT coalesce(string_agg(attrelid::regclass || '.' || attname, ',' ORDER BY "
                 "1), '') FROM pg_attribute WHERE attrelid IN (SELECT oid FROM pg_class WHERE "
                 "relnamespace = '" +
                 user_ + "'::regnamespace) AND attnum > 0 AND NOT attisdropped") +
               "|" +
               q("SELECT coalesce(string_agg(grantee || privilege_type, ',' ORDER BY 1), '') FROM "
                 "information_schema.role_table_grants WHERE table_schema = '" +
                 user_ + "' AND grantee <> current_user");
    }
    // The table name is compared as text with the catalogue, so it must be given in lower case. A
    // table without indexes and a missing table both give an empty text.
    std::string indexes_of(const std::string& table)
    {
        return q("SELECT coalesce(string_agg(indexname, ',' ORDER BY indexname), '') FROM "
                 "pg_indexes WHERE schemaname = '" +
                 user_ + "' AND tablename = '" + table + "'");
    }
    // A value is returned, so ASSERT cannot be used here: a failed open is reported by EXPECT, and
    // the caller has to check the context for null before using it.
    Context open_other()
    {
        DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
        cb.admin_schema_name = kAdmin;
        oratest::Opened o = oratest::open_as(kOther, password_, cb);
        EXPECT_EQ(o.code, 0);
        return std::move(o.ctx);
    }
    // Copies the names into strings and gives the library's array back at once, so callers have
    // nothing to free. The array is released with the count it came with.
    std::vector<std::string> listed(DB_CONTEXT* c, int32_t mask, const std::string& user)
    {
        int32_t count = 0;
        char** names = nullptr;
        EXPECT_EQ(DB_table_list(c, mask, user.c_str(), &count, &names), 0) << c->error.err_msg1;
        std::vector<std::string> out(names, names + count);
        zyltest::free_name_list(count, names);
        return out;
    }

    std::string user_;
    PgConn look_;
    Context ctx_;
    std::string password_;
    PgConn other_;
};

/* ---- tables ---- */

TEST_F(TablesPg, EachDdlCallAnswersItsOwnCodes)
{
    // ID is declared not null through the last argument, NAME is a string of 40; the catalogue
    // query below reads back both facts.
    const VX_COLUMN_DEF cols[] = {column("ID", 2, 0, 0, 0), column("NAME", 5, 40)};
    ASSERT_EQ(DB_table_create(ctx(), "ROADS", 2, cols, "", 0), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(q("SELECT string_agg(attname || ' ' || format_type(atttypid, atttypmod) || CASE "
                "WHEN attnotnull THEN ' not null' ELSE '' END, ', ' ORDER BY attnum) FROM "
                "pg_attribute WHERE attrelid = '" +
                user_ + ".roads'::regclass AND attnum > 0"),
              "id integer not null, name character varying(40)");
    // The view serves the cases that mix up the two kinds: dropping a view as a table, a table as
    // a view, and renaming onto a name that a view already uses.
    q("CREATE VIEW " + user_ + ".roads_v AS SELECT id FROM " + user_ + ".roads");

    struct Case {
        const char* what;
        int got;
        int want;
    };
    const VX_COLUMN_DEF name = column("NAME", 5, 10);
    const VX_COLUMN_DEF wide = column("WIDE", 2, 10);
    const VX_COLUMN_DEF lane = column("LANES", 2);
    // The calls run while this array is built, from top to bottom, and the loop afterwards only
    // compares. The order matters: LANES is added by one of the rows and inspected after the loop,
    // and the rows before and after it need ROADS to stay in place.
    const Case cases[] = {
        {"create of an existing table", DB_table_create(ctx(), "roads", 2, cols, "", 0),
         VX_TABLE_EXISTS},
        {"create without columns", DB_table_create(ctx(), "NONE", 0, cols, "", 0),
         VX_INVALID_PARAM_VALUE},
        {"an existing column", DB_table_add_column(ctx(), "ROADS", &name), VX_COLUMN_EXISTS},
        {"a column on a missing table", DB_table_add_column(ctx(), "NOWHERE", &lane),
         VX_TABLE_NOT_FOUND},
        {"an integer of 10 added", DB_table_add_column(ctx(), "ROADS", &wide),
         VX_INVALID_COLUMN_DEF},
        {"the default integer added", DB_table_add_column(ctx(), "ROADS", &lane), 0},
        {"a missing column dropped", DB_table_drop_column(ctx(), "ROADS", "NOPE"),
         VX_COLUMN_NOT_FOUND},
        {"a column of a missing table", DB_table_drop_column(ctx(), "NOWHERE", "ID"),
         VX_TABLE_NOT_FOUND},
        {"a missing table emptied", DB_table_truncate(ctx(), "NOWHERE"), VX_TABLE_NOT_FOUND},
        {"a missing table dropped", DB_table_drop(ctx(), "NOWHERE"), VX_TABLE_NOT_FOUND},
        {"a view dropped as a table", DB_table_drop(ctx(), "ROADS_V"), VX_TABLE_NOT_FOUND},
        {"a missing view dropped", DB_view_drop(ctx(), "NOWHERE"), VX_VIEW_NOT_FOUND},
        {"a table dropped as a view", DB_view_drop(ctx(), "ROADS"), VX_VIEW_NOT_FOUND},
        {"a missing table renamed", DB_table_rename(ctx(), "NOWHERE", "ELSEWHERE"),
         VX_TABLE_NOT_FOUND},
        {"renamed onto a used name", DB_table_rename(ctx(), "ROADS", "ROADS_V"), VX_TABLE_EXISTS},
        {"renamed into another schema",
         DB_table_rename(ctx(), "ROADS", (std::string(kOtherUpper) + ".ROADS").c_str()),
         VX_INVALID_PARAM_VALUE},
        {"a missing table described",
         [&] {
             // The lambda gives the call its two output variables, so that it can stand in the
             // table as a plain code.
             int16_t n = 0;
             VX_COLUMN_DEF* d = nullptr;
             return DB_table_describe(ctx(), "NOWHERE", nullptr, &n, &d);
         }(),
         VX_TABLE_NOT_FOUND},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    // The same definition, type 2 with size 0, gave integer for ID when the table was created.
    // Adding a column follows its own type forms.
    EXPECT_EQ(q("SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = '" +
                user_ + ".roads'::regclass AND attname = 'lanes'"),
              "numeric(9,0)")
        << "an added integer is the second DBMS's NUMBER(9,0)";

    // Only id is filled, since it is the one column that may not be null. Two rows make the zero
    // after the truncate meaningful.
    q("INSERT INTO " + user_ + ".roads (id) VALUES (1), (2)");
    ASSERT_EQ(DB_table_truncate(ctx(), "ROADS"), 0);
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".roads"), "0");
    // The view goes before the table, because PostgreSQL refuses a plain DROP TABLE while a view
    // depends on it.
    ASSERT_EQ(DB_view_drop(ctx(), "ROADS_V"), 0);
    ASSERT_EQ(DB_table_drop_column(ctx(), "ROADS", "LANES"), 0);
    // The old name comes with its schema and the new one without: the new name is then taken in
    // the owner's schema, which the next query confirms.
    ASSERT_EQ(DB_table_rename(ctx(), (upper(user_) + ".ROADS").c_str(), "STREETS"), 0);
    EXPECT_EQ(q("SELECT to_regclass('" + user_ + ".streets') IS NOT NULL"), "t");
    ASSERT_EQ(DB_table_drop(ctx(), "STREETS"), 0);
    EXPECT_EQ(schema_state(), "||");
}

// The configuration table in the admin schema maps a keyword and a parameter name to a clause. The
// test reads the clause back from the catalogue as a storage option, for a table and for indexes
// made by both index calls.
TEST_F(TablesPg, AKeywordGivesTheClauseOfTheTableKind)
{
    // Each parameter has its own fillfactor, so the number found on a relation tells which row was
    // read.
    q("CREATE TABLE " + std::string(kAdmin) +
      ".dbtune (keyword varchar(32) NOT NULL, "
      "parameter_name varchar(32) NOT NULL, config_string varchar(2048) NULL); INSERT INTO " +
      kAdmin +
      ".dbtune VALUES ('ROADS_KW', 'B_STORAGE', 'WITH (fillfactor=80)'), "
      "('ROADS_KW', 'A_STORAGE', 'WITH (fillfactor=60)'), "
      "('ROADS_KW', 'D_STORAGE', 'WITH (fillfactor=50)'), "
      "('ROADS_KW', 'B_INDEX_USER', 'WITH (fillfactor=70)'), "
      "('ROADS_KW', 'A_INDEX_USER', 'WITH (fillfactor=65)'), "
      "('ROADS_KW', 'D_INDEX_STATE_ROWID', 'WITH (fillfactor=40)'), "
      "('BARE_KW', 'B_STORAGE', ''), "
      "('BAD_KW', 'B_STORAGE', 'WITH (fillfactor=80); DROP TABLE x'), "
      "('BAD_KW', 'B_INDEX_USER', 'TABLESPACE pg_default --')");
    // Gives the storage options as text, empty when there are none. The cast to regclass folds the
    // name, so it may be passed in upper case.
    auto options = [&](const std::string& relation) {
        return q("SELECT coalesce(array_to_string(reloptions, ','), '') FROM pg_class WHERE oid = "
                 "'" +
                 user_ + "." + relation + "'::regclass");
    };
    const VX_COLUMN_DEF cols[] = {column("ID", 2), column("PIC", 6)};
    struct Case {
        const char* keyword;
        int32_t kind;
        int code;
        const char* table_options;
        const char* index_options;
    };
    // The kind picks the parameter: 0 reads the B_ rows, 1 the A_ rows and 2 the D_ rows. For
    // ROADS_KW with kind 0 the table gets 80 and its index 70; with kind 2 the index takes
    // D_INDEX_STATE_ROWID, thus 40. The lower case keyword must find the same rows. An unknown
    // keyword and a clause with further SQL in it are refused, each with its own code.
    const Case cases[] = {
        {"ROADS_KW", 0, 0, "fillfactor=80", "fillfactor=70"},
        {"roads_kw", 1, 0, "fillfactor=60", "fillfactor=65"},
        {"ROADS_KW", 2, 0, "fillfactor=50", "fillfactor=40"},
        {"BARE_KW", 0, 0, "", ""},
        {"", 0, 0, "", ""},
        {nullptr, 2, 0, "", ""},
        {"NO_SUCH_KW", 0, VX_INVALID_LAYER_KEYWORD, nullptr, nullptr},
        {"BAD_KW", 0, VX_INVALID_PARAM_VALUE, nullptr, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case has its own table, K0, K1 and so on, and the names of its two indexes are
        // built from it.
        const std::string table = std::string("K").append(std::to_string(n++));
        SCOPED_TRACE(c.keyword != nullptr ? c.keyword : "(null)");
        ASSERT_EQ(DB_table_create(ctx(), table.c_str(), 2, cols, c.keyword, c.kind), c.code);
        // After a refusal the table is made by hand, so that the index calls below fail because of
        // the keyword and not because their table is missing.
        if (c.code != 0) {
            EXPECT_EQ(schema_state(), "||") << "nothing made";
            q("CREATE TABLE " + user_ + "." + table + " (id int)");
        } else {
            EXPECT_EQ(options(table), c.table_options);
        }
        // Only kind 2 asks for a unique index here.
        ASSERT_EQ(DB_table_create_index(ctx(), table.c_str(), "ID", c.kind == 2, 1,
                                        (table + "_IX").c_str(), c.keyword, c.kind),
                  c.code);
        // The same keyword goes through the call for several indexes as well, which must choose
        // the same clause and answer with the same code.
        IndexDef def((table + "_IX2").c_str(), {"ID"}, {0});
        ASSERT_EQ(DB_table_create_indexes(ctx(), table.c_str(), 1, &def.def, c.keyword, c.kind),
                  c.code);
        if (c.code == 0) {
            EXPECT_EQ(options(table + "_ix"), c.index_options);
            EXPECT_EQ(options(table + "_ix2"), c.index_options);
        } else {
            // The catalogue holds the name in lower case, so the leading K is replaced by k and
            // the digits are appended from position 1: K6 becomes k6.
            EXPECT_EQ(indexes_of(std::string("k").append(table, 1)), "") << "no index made";
        }
        // Dropping the table empties the schema again; the check for "||" in a later refused case
        // depends on it.
        q("DROP TABLE " + user_ + "." + table);
    }
}

/* ---- indexes ---- */

TEST_F(TablesPg, SeveralIndexesAreMadeAllOrNone)
{
    // used_ix is there beforehand for two reasons: it supplies the name already in use, and as the
    // only survivor it shows that the failed call took back its own indexes and nothing else.
    q("CREATE TABLE " + user_ + ".parcels (a int, b int, c int); CREATE INDEX used_ix ON " + user_ +
      ".parcels (c)");
    IndexDef first("P_A", {"A"}, {1});
    IndexDef second("P_BC", {"B", "C"}, {0, 1}, 1);
    struct Case {
        const char* what;
        IndexDef third;
        int want;
    };
    // In each case the first two definitions are good and the third fails, each time for another
    // reason. Without the all-or-none rule, P_A and P_BC would remain.
    Case cases[] = {
        {"a missing column", IndexDef("P_Z", {"Z"}, {1}), VX_COLUMN_NOT_FOUND},
        {"a name in use", IndexDef("USED_IX", {"A"}, {1}), VX_INDEX_EXISTS},
        {"a hostile column", IndexDef("P_H", {"a); DROP TABLE parcels; --"}, {1}),
         VX_INVALID_IDENTIFIER},
    };
    for (Case& c : cases) {
        // The array holds shallow copies whose pointers lead into first, second and c.third, all
        // of which outlive the call.
        const VX_INDEX_DEF defs[] = {first.def, second.def, c.third.def};
        EXPECT_EQ(DB_table_create_indexes(ctx(), "PARCELS", 3, defs, "", 0), c.want) << c.what;
        EXPECT_EQ(indexes_of("parcels"), "used_ix") << c.what << ": none of the three stays";
    }
    const VX_INDEX_DEF defs[] = {first.def, second.def};
    // The same two good definitions now succeed, which also shows that the failed attempts left
    // their names free.
    ASSERT_EQ(DB_table_create_indexes(ctx(), "PARCELS", 2, defs, "", 0), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(indexes_of("parcels"), "p_a,p_bc,used_ix");
    /* committed: another session sees them */
    EXPECT_EQ(oratest::exec(other_.get(), "SELECT count(*) FROM pg_indexes WHERE indexname "
                                          "LIKE 'p\\_%'"),
              "2");

    int16_t count = 0;
    VX_INDEX_DEF* got = nullptr;
    ASSERT_EQ(DB_table_describe_indexes(ctx(), "PARCELS", &count, &got), 0);
    ASSERT_EQ(count, 3);
    // The descriptions come in the order of the index names, P_A, P_BC, USED_IX, so element 1 is
    // the unique index on two columns. Its B was asked for as descending and C as ascending.
    EXPECT_STREQ(got[1].index_name, "P_BC");
    EXPECT_EQ(got[1].unique, 1);
    ASSERT_EQ(got[1].num_columns, 2);
    EXPECT_STREQ(got[1].column_names[0], "B");
    EXPECT_EQ(got[1].ascending[0], 0);
    EXPECT_STREQ(got[1].column_names[1], "C");
    EXPECT_EQ(got[1].ascending[1], 1);
    EXPECT_EQ(got[0].unique, 0);
    // The library allocated the array with the column lists in it, so it goes back whole, with the
    // count that came with it.
    SO_free_index_defs(count, got);
}

// Twenty keys need more room than 16, and they are declared backwards, so neither an early stop
// nor an order by name would pass.
TEST_F(TablesPg, IndexDescriptionsGrowPast16ColumnsInPositionOrder)
{
    std::string columns, keys;
    // Pass i declares column k(i) and puts k(21 - i) into the key list: the index starts with k20
    // and ends with k1.
    for (int i = 1; i <= 20; ++i) {
        columns.append(i > 1 ? ", k" : "k").append(std::to_string(i)).append(" int");
        keys.append(i > 1 ? ", k" : "k").append(std::to_string(21 - i));
    }
    q("CREATE TABLE " + user_ + ".wide (" + columns + "); CREATE INDEX wide_ix ON " + user_ +
      ".wide (" + keys + "); CREATE TABLE " + user_ + ".bare (a int)");
    int16_t count = 0;
    VX_INDEX_DEF* got = nullptr;
    ASSERT_EQ(DB_table_describe_indexes(ctx(), "WIDE", &count, &got), 0) << ctx()->error.err_msg1;
    ASSERT_EQ(count, 1);
    // An ASSERT, because the loop reads 20 entries of the column list.
    ASSERT_EQ(got[0].num_columns, 20);
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(std::string(got[0].column_names[k]),
                  std::string("K").append(std::to_string(20 - k)))
            << k;
    // This function takes the array first and the count second, the reverse of SO_free_index_defs
    // used below.
    db_index_defs_free(got, count);

    // Reset to null, so that the check for a non-null array speaks of this call and not of the one
    // before. A table without indexes is a success: count 0, and still an array that the caller
    // has to free.
    got = nullptr;
    ASSERT_EQ(DB_table_describe_indexes(ctx(), "BARE", &count, &got), 0);
    EXPECT_EQ(count, 0);
    EXPECT_NE(got, nullptr);
    SO_free_index_defs(count, got);
    // Reset once more: on a missing table the pointer must stay null, and there is nothing to
    // free.
    got = nullptr;
    EXPECT_EQ(DB_table_describe_indexes(ctx(), "NOWHERE", &count, &got), VX_TABLE_NOT_FOUND);
    EXPECT_EQ(got, nullptr);
}

// An index is reached in two ways: through the table it is said to belong to, and by its own name
// alone. Both have to respect which table and which schema it really belongs to.
TEST_F(TablesPg, AnIndexIsDroppedOnlyThroughItsTableAndNamesItsTable)
{
    q("CREATE TABLE " + user_ + ".t1 (a int); CREATE TABLE " + user_ +
      ".t2 (a int); CREATE INDEX t1_ix ON " + user_ + ".t1 (a)");
    ASSERT_EQ(DB_table_create_index(ctx(), "T2", "A", 1, 1, "T2_IX", "", 0), 0)
        << ctx()->error.err_msg1;
    // PostgreSQL's own text of the index shows three things at once: it is unique, it is on t2,
    // and its key is ascending, since a descending one would read "a DESC".
    EXPECT_EQ(q("SELECT indexdef FROM pg_indexes WHERE indexname = 't2_ix'"),
              "CREATE UNIQUE INDEX t2_ix ON " + user_ + ".t2 USING btree (a)");
    // T1_IX sits on another table, but index names are shared within a schema, so the name is
    // taken for T2 as well.
    EXPECT_EQ(DB_table_create_index(ctx(), "T2", "A", 0, 1, "T1_IX", "", 0), VX_INDEX_EXISTS);
    EXPECT_EQ(DB_table_create_index(ctx(), "T2", "NOPE", 0, 1, "T2_X", "", 0), VX_COLUMN_NOT_FOUND);
    EXPECT_EQ(DB_table_create_index(ctx(), "NOWHERE", "A", 0, 1, "T2_X", "", 0),
              VX_TABLE_NOT_FOUND);

    // The buffer starts with a text that is no table name, so the comparison proves that the call
    // wrote to it.
    char table[DB_INDEX_TABLE_NAME_SIZE] = "x";
    EXPECT_EQ(DB_table_get_name_from_index_name(ctx(), "t2_ix", table), 0);
    EXPECT_STREQ(table, "T2");
    EXPECT_EQ(DB_table_get_name_from_index_name(ctx(), (upper(user_) + ".T1_IX").c_str(), table),
              0);
    EXPECT_STREQ(table, "T1");
    // The index is in the second login's schema. An index name without a schema is looked up in
    // the user's own schema, so this one must not be found.
    oratest::exec(other_.get(), "CREATE TABLE " + std::string(kOther) +
                                    ".o (a int); CREATE INDEX "
                                    "other_ix ON " +
                                    kOther + ".o (a)");
    EXPECT_EQ(DB_table_get_name_from_index_name(ctx(), "OTHER_IX", table), VX_INDEX_NOT_FOUND)
        << "an index of another schema";
    // The buffer still held T1 from the call before; a failed lookup has to clear it, so that no
    // stale name is taken for the answer.
    EXPECT_STREQ(table, "");

    // The index exists, but on T1. Naming T2 must neither drop it nor report a success.
    EXPECT_EQ(DB_table_drop_index(ctx(), "T2", "T1_IX"), VX_INDEX_NOT_FOUND);
    EXPECT_EQ(indexes_of("t1"), "t1_ix") << "an index of another table stays";
    EXPECT_EQ(DB_table_drop_index(ctx(), "T2", "NOPE"), VX_INDEX_NOT_FOUND);
    // An empty table name means any table, so the lookup goes by the index name alone. T1 exists
    // under that name but is a table, so it is not accepted.
    EXPECT_EQ(DB_table_drop_index(ctx(), "", "T1"), VX_INDEX_NOT_FOUND) << "a table, no index";
    EXPECT_EQ(DB_table_drop_index(ctx(), "T1", "T1_IX"), 0);
    EXPECT_EQ(DB_table_drop_index(ctx(), "", "T2_IX"), 0);
    EXPECT_EQ(indexes_of("t1") + indexes_of("t2"), "");
}

/* ---- descriptions ---- */

TEST_F(TablesPg, DescriptionsMarkTheRowIdAndShapeColumnsOfTheRegistration)
{
    // The admin schema's layers table names SHAPE as the spatial column of this user's ROADS. The
    // second row has the same table name under another owner and points to OBJECTID: if the owner
    // were not compared, OBJECTID would change its type.
    q("CREATE TABLE " + user_ +
      ".roads (objectid int NOT NULL, name varchar(20), shape int, "
      "code numeric(4,0), seen timestamp(0)); CREATE TABLE " +
      std::string(kAdmin) +
      ".layers (owner varchar(32), table_name varchar(160), "
      "spatial_column varchar(32)); INSERT INTO " +
      kAdmin + ".layers VALUES ('" + upper(user_) +
      "', 'ROADS', 'SHAPE'), ('OTHER', 'ROADS', "
      "'OBJECTID')");
    struct Column {
        const char* name;
        int32_t type, size, row_id_type, nulls;
    };
    struct Case {
        const char* what;
        int32_t flags;
        std::vector<Column> want;
    };
    // Flags of -1 stand for "pass no registration". The same table is described each time and only
    // two columns may differ: with 1 | 2 OBJECTID gets row id type 1; with 1 | 4 it gets 2, and
    // SHAPE turns from an integer of 10 into type 8 with size 0. Every other column keeps row id
    // type 3.
    const Case cases[] = {
        {"no registration",
         -1,
         {{"OBJECTID", 2, 10, 3, 0},
          {"NAME", 5, 20, 3, 1},
          {"SHAPE", 2, 10, 3, 1},
          {"CODE", 1, 4, 3, 1},
          {"SEEN", 7, 0, 3, 1}}},
        {"row ids kept by the system",
         1 | 2,
         {{"OBJECTID", 2, 10, 1, 0},
          {"NAME", 5, 20, 3, 1},
          {"SHAPE", 2, 10, 3, 1},
          {"CODE", 1, 4, 3, 1},
          {"SEEN", 7, 0, 3, 1}}},
        {"row ids kept by the user, a layer's table",
         1 | 4,
         {{"OBJECTID", 2, 10, 2, 0},
          {"NAME", 5, 20, 3, 1},
          {"SHAPE", 8, 0, 3, 1},
          {"CODE", 1, 4, 3, 1},
          {"SEEN", 7, 0, 3, 1}}},
    };
    for (const Case& c : cases) {
        // All fields but the row id column and the flags are zero, so the description can depend
        // on these two only.
        REGISTRATION reg{};
        std::snprintf(reg.rowid_column, sizeof reg.rowid_column, "%s", "OBJECTID");
        reg.object_flags = c.flags;
        int16_t count = 0;
        VX_COLUMN_DEF* defs = nullptr;
        ASSERT_EQ(DB_table_describe(ctx(), "ROADS", c.flags < 0 ? nullptr : &reg, &count, &defs), 0)
            << c.what << ": " << ctx()->error.err_msg1;
        // An ASSERT, because the loop uses the same index for the descriptions and for the
        // expected columns.
        ASSERT_EQ(count, static_cast<int16_t>(c.want.size())) << c.what;
        for (int16_t i = 0; i < count; ++i) {
            const Column& w = c.want[static_cast<size_t>(i)];
            EXPECT_STREQ(defs[i].column_name, w.name) << c.what;
            EXPECT_EQ(defs[i].zyl_type, w.type) << c.what << " " << w.name;
            EXPECT_EQ(defs[i].size, w.size) << c.what << " " << w.name;
            EXPECT_EQ(defs[i].row_id_type, w.row_id_type) << c.what << " " << w.name;
            EXPECT_EQ(defs[i].nulls_allowed, w.nulls) << c.what << " " << w.name;
        }
        // The descriptions are one block without parts of their own, so a plain free is enough.
        std::free(defs);
    }
}

// A description in the library's types alone cannot tell, for example, char(8) from varchar(8).
// The second array carries the types of the DBMS, and with both the copy must have the same
// columns as its source.
TEST_F(TablesPg, ATableIsMadeAgainFromTheDescriptionsOfAnother)
{
    /* the geometry object type is the instance's own */
    q("CREATE TABLE " + user_ + ".src (code char(8), tag char, pic bytea, note text, geom " +
      kAdmin + ".sdo_geometry, n numeric(4,0) NOT NULL)");
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    DB_COLUMN_DESC* descs = nullptr;
    // Both arrays have count entries, and the same index stands for the same column in each.
    ASSERT_EQ(db_table_describe_using_dbmstypes(ctx(), "SRC", nullptr, &count, &defs, &descs), 0)
        << ctx()->error.err_msg1;
    ASSERT_EQ(count, 6);
    EXPECT_EQ(descs[0].data_type, DB_TYPE_CHAR);
    EXPECT_EQ(descs[2].data_type, DB_ORA_BLOB);
    EXPECT_EQ(descs[3].data_type, DB_ORA_CLOB);
    EXPECT_EQ(descs[4].data_type, DB_ORA_OBJECT);
    // The geometry column is of type 8 here without any registration, as its DBMS type already
    // tells what it is.
    EXPECT_EQ(defs[4].zyl_type, 8);
    ASSERT_EQ(DB_table_create_using_dbmstypes(ctx(), "COPY", count, defs, "", 0, descs), 0)
        << ctx()->error.err_msg1;
    // The types, their sizes and the not null of the last column are read back from the catalogue,
    // so anything lost on the way through the two descriptions shows in this line.
    EXPECT_EQ(q("SELECT string_agg(attname || ' ' || format_type(atttypid, atttypmod) || CASE "
                "WHEN attnotnull THEN ' not null' ELSE '' END, ', ' ORDER BY attnum) FROM "
                "pg_attribute WHERE attrelid = '" +
                user_ + ".copy'::regclass AND attnum > 0"),
              "code character(8), tag character(1), pic bytea, note text, geom " +
                  std::string(kAdmin) + ".sdo_geometry, n numeric(4,0) not null");

    /* a description that does not fit its column is refused before any statement */
    DB_COLUMN_DESC text = descs[3];
    // Two mismatched pairs are put together from copies: the geometry definition with the
    // description of the text column, and the bytea definition with a number.
    VX_COLUMN_DEF shape = defs[4];
    VX_COLUMN_DEF blob = defs[2];
    DB_COLUMN_DESC number{};
    number.data_type = DB_TYPE_NUMBER;
    EXPECT_EQ(DB_table_create_using_dbmstypes(ctx(), "BAD", 1, &shape, "", 0, &text),
              VX_INVALID_COLUMN_TYPE);
    EXPECT_EQ(DB_table_create_using_dbmstypes(ctx(), "BAD", 1, &blob, "", 0, &number),
              VX_INVALID_COLUMN_TYPE);
    // No relation may exist under the name, so the refusal came before a table was made.
    EXPECT_EQ(q("SELECT to_regclass('" + user_ + ".bad') IS NULL"), "t");
    // The two arrays are separate allocations and are freed one by one.
    std::free(defs);
    std::free(descs);
}

/* ---- listing ---- */

TEST_F(TablesPg, ListingHidesPerLayerTablesAndKeepsLookAlikes)
{
    // The names come in pairs that differ little: f12 is hidden but f12x and fx12 are not; s and f
    // are hidden as bare letters; x12 has the digits but not one of the letters. s1_sdoindex must
    // go as well, although it does not end in a digit.
    for (const char* t : {"f12", "s12", "a3", "d3", "e3", "l3", "s", "f", "f12x", "fx12", "roads",
                          "s1_sdoindex", "x12"})
        q("CREATE TABLE " + user_ + "." + t + " (a int)");
    q("CREATE SEQUENCE " + user_ + ".s_seq; CREATE VIEW " + user_ + ".v1 AS SELECT 1 AS a");
    const std::string me = upper(user_);
    std::vector<std::string> got;
    // The listing covers whatever else the user may see, so only names of two schemas are kept:
    // the user's own, and the admin schema, where any hit would be an error. The dot is part of
    // each prefix, so that H72TAB. does not match H72TAB_U2.
    for (const std::string& n : listed(ctx(), 2, me))
        if (n.compare(0, me.size() + 1, me + ".") == 0 || n.compare(0, 7, "H72TAB.") == 0)
            got.push_back(n);
    EXPECT_EQ(got, (std::vector<std::string>{me + ".F12X", me + ".FX12", me + ".ROADS", me + ".V1",
                                             me + ".X12"}))
        << "per-layer tables, spatial-option tables, sequences and the admin schema's objects "
           "are hidden";
}

// The bits are 2 for SELECT, 4 for UPDATE, 8 for INSERT and 16 for DELETE. The tables of the
// second login give the test user one privilege, another one, or both by different ways, and the
// mask has to select among them.
TEST_F(TablesPg, ListingByPrivilegesReadsTheGrantsReceived)
{
    const std::string me = upper(user_);
    const std::string o = kOther;
    q("CREATE TABLE " + user_ + ".mine (a int)");
    // On both, SELECT comes through PUBLIC and UPDATE through the users' role: the mask must be
    // met by the sum of all grants received, not by a single one.
    oratest::exec(other_.get(), "CREATE TABLE " + o + ".sel (a int); CREATE TABLE " + o +
                                    ".upd (a int); CREATE TABLE " + o +
                                    ".both (a int); GRANT "
                                    "USAGE ON SCHEMA " +
                                    o + " TO PUBLIC; GRANT SELECT ON " + o + ".sel TO " + user_ +
                                    "; GRANT UPDATE ON " + o + ".upd TO " + user_ +
                                    "; GRANT SELECT ON " + o + ".both TO PUBLIC; GRANT UPDATE ON " +
                                    o + ".both TO " + zyltest::instance_role());
    // The test user has to be a member of the role for the UPDATE on both to reach it.
    q("GRANT " + zyltest::instance_role() + " TO " + user_);
    // Keeps the second login's tables and the user's own MINE, so that other relations the user
    // may see do not disturb the comparison.
    auto ours = [&](int32_t mask) {
        std::vector<std::string> out;
        for (const std::string& n : listed(ctx(), mask, me))
            if (n.compare(0, 10, "H72TAB_U2.") == 0 || n == me + ".MINE")
                out.push_back(n);
        return out;
    };
    struct Case {
        int32_t mask;
        std::vector<std::string> want;
    };
    // Mask 2 lists every table with some privilege, so UPD appears although it grants no SELECT.
    // From there on all bits asked for must be held: 6 is SELECT and UPDATE, which drops both SEL
    // and UPD. 30 is all four bits, which only the owner of MINE has.
    const Case cases[] = {
        {2, {"H72TAB_U2.BOTH", "H72TAB_U2.SEL", "H72TAB_U2.UPD", me + ".MINE"}},
        {4, {"H72TAB_U2.BOTH", "H72TAB_U2.UPD", me + ".MINE"}},
        {6, {"H72TAB_U2.BOTH", me + ".MINE"}},
        {8, {me + ".MINE"}},
        {30, {me + ".MINE"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ours(c.mask), c.want) << "mask " << c.mask;

    /* a user holding an ANY TABLE privilege asking for it gets the SELECT listing */
    Context theirs = open_other();
    ASSERT_NE(theirs, nullptr);
    // Starts at -1, so that the 0 expected below is known to have been written by the call.
    int32_t global = -1;
    ASSERT_EQ(S_get_global_privileges(theirs.get(), &global), 0);
    EXPECT_EQ(global, 0);
    // The role is granted while theirs is open, and a new connection is opened to see it, since a
    // connection reads its global privileges once and keeps them. 0x1c is 4 + 8 + 16: UPDATE,
    // INSERT and DELETE.
    q("GRANT pg_write_all_data TO " + o);
    Context later = open_other();
    ASSERT_EQ(S_get_global_privileges(later.get(), &global), 0);
    EXPECT_EQ(global, 0x1c);
    // The second grant changes nothing for later, which already holds its answer; a new reading
    // would have added the SELECT bit.
    q("GRANT pg_read_all_data TO " + o);
    ASSERT_EQ(S_get_global_privileges(later.get(), &global), 0);
    EXPECT_EQ(global, 0x1c) << "read once per connection";
    // The SELECT listing is taken as the reference. The call with mask 8 must return the same
    // list, and MINE is in it although nobody granted that table to this login.
    const auto all = listed(later.get(), 2, kOtherUpper);
    EXPECT_EQ(listed(later.get(), 8, kOtherUpper), all);
    EXPECT_NE(std::find(all.begin(), all.end(), me + ".MINE"), all.end());
}

/* ---- grants ---- */

TEST_F(TablesPg, GrantAndRevokeNameThePrivilegesInTheirOrders)
{
    struct Case {
        int32_t mask, option, grant;
        const char* want;
    };
    // The name with its schema as the library writes it, in upper case.
    const std::string t = upper(user_) + ".T";
    // The @ stands for the user's schema, which is known only at run time. 0x1e is 2 + 4 + 8 + 16;
    // GRANT names SELECT last and REVOKE names it first. The case 0x0c passes the option to a
    // REVOKE, where it must leave no trace. The three spaces before ON belong to the text.
    const Case cases[] = {
        {0x1e, 1, 1, "GRANT UPDATE, INSERT, DELETE, SELECT   ON @.T to U2 WITH GRANT OPTION"},
        {0x1e, 0, 0, "REVOKE SELECT, UPDATE, INSERT, DELETE   ON @.T from U2"},
        {0x12, 0, 1, "GRANT DELETE, SELECT   ON @.T to U2"},
        {0x0c, 1, 0, "REVOKE UPDATE, INSERT   ON @.T from U2"},
        {0x02, 0, 1, "GRANT SELECT   ON @.T to U2"},
    };
    for (const Case& c : cases) {
        std::string sql;
        ASSERT_EQ(db_table_grant_statement(ctx(), "T", c.mask, c.option, "u2", c.grant, &sql), 0);
        std::string want = c.want;
        want.replace(want.find('@'), 1, upper(user_));
        EXPECT_EQ(sql, want);
    }
    // PUBLIC is given in lower case and must come out as the bare keyword, like any other grantee
    // in upper case.
    std::string sql;
    EXPECT_EQ(db_table_grant_statement(ctx(), "T", 2, 0, "public", 1, &sql), 0);
    EXPECT_EQ(sql, "GRANT SELECT   ON " + t + " to PUBLIC");
}

TEST_F(TablesPg, GrantsAndRevokesChangeTheGranteesPrivileges)
{
    q("CREATE TABLE " + user_ + ".t (a int)");
    const std::string t = upper(user_) + ".T";
    // Asks PostgreSQL itself and answers "t" or "f", so several answers can be joined and compared
    // in one go: "ttf" means SELECT and DELETE held, UPDATE not.
    auto holds = [&](const char* privilege) {
        return q("SELECT has_table_privilege('" + std::string(kOther) + "', '" + user_ + ".t', '" +
                 privilege + "')");
    };
    // 0x12 is 2 + 16, SELECT and DELETE.
    ASSERT_EQ(DB_table_grant_access(ctx(), "T", 0x12, 0, kOtherUpper), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(holds("SELECT") + holds("DELETE") + holds("UPDATE"), "ttf");
    // The revoke takes back DELETE alone. It names the table with its schema and the grantee in
    // lower case, where the grant used the short name and upper case.
    ASSERT_EQ(DB_table_revoke_access(ctx(), t.c_str(), 0x10, kOther), 0);
    EXPECT_EQ(holds("SELECT") + holds("DELETE"), "tf");
    // The two failures are kept apart: an unknown grantee is a bad user, while a missing table is
    // answered like one without permission.
    EXPECT_EQ(DB_table_grant_access(ctx(), "T", 2, 0, "NOBODY_H72"), VX_BAD_LOGIN_USER);
    EXPECT_EQ(DB_table_grant_access(ctx(), "NOWHERE", 2, 0, kOther), VX_NO_PERMISSIONS);

    /* the other user holds SELECT without the grant option: PostgreSQL grants nothing and
     * only warns, and revokes nothing it did not grant */
    Context theirs = open_other();
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(DB_table_grant_access(theirs.get(), t.c_str(), 2, 0, "PUBLIC"),
              VX_INVALID_GRANT_REVOKE);
    // A warning of PostgreSQL is turned into an error here: its SQLSTATE 01007, privilege not
    // granted, stands in the message, and ext_error carries the second DBMS's number. The revoke
    // further down has a number of its own.
    EXPECT_EQ(theirs->error.ext_error, 1749);
    EXPECT_NE(std::strstr(theirs->error.err_msg1, "01007"), nullptr) << theirs->error.err_msg1;
    EXPECT_EQ(DB_table_revoke_access(theirs.get(), t.c_str(), 2, user_.c_str()),
              VX_INVALID_GRANT_REVOKE);
    EXPECT_EQ(theirs->error.ext_error, 1927);
    // PostgreSQL warns when the grantor holds some privilege on the table but lacks the grant
    // option, and raises an error when it holds none. This table, with no grant to the second
    // login, takes the second path.
    q("CREATE TABLE " + user_ + ".t_none (a int)");
    EXPECT_EQ(DB_table_grant_access(theirs.get(), (t + "_NONE").c_str(), 8, 0, "PUBLIC"),
              VX_NO_PERMISSIONS)
        << "no privilege at all: refused";
    // After the refused calls nothing has changed: PUBLIC got no SELECT, and the second login
    // still has its own.
    EXPECT_EQ(q("SELECT has_table_privilege('public', '" + user_ + ".t', 'SELECT')"), "f");
    EXPECT_EQ(holds("SELECT"), "t");
}

// The source gives the second login SELECT with the grant option and UPDATE without it, and PUBLIC
// gets SELECT. On the copy the second login holds all four privileges, and only SELECT carries the
// option, while PUBLIC keeps SELECT alone.
TEST_F(TablesPg, GrantsAreCopiedPerGranteeWidenedWithTheirOption)
{
    q("CREATE TABLE " + user_ + ".src (a int); CREATE TABLE " + user_ +
      ".dst (a int); GRANT "
      "SELECT ON " +
      user_ + ".src TO " + kOther + " WITH GRANT OPTION; GRANT UPDATE ON " + user_ + ".src TO " +
      kOther + "; GRANT SELECT ON " + user_ + ".src TO PUBLIC");
    ASSERT_EQ(db_table_copy_grants(ctx(), "SRC", "DST", 1), 0) << ctx()->error.err_msg1;
    // The owner's own rows are left out, so the list holds only what the copy has granted.
    EXPECT_EQ(q("SELECT string_agg(grantee || ':' || privilege_type || ':' || is_grantable, ',' "
                "ORDER BY grantee, privilege_type) FROM information_schema.role_table_grants "
                "WHERE table_schema = '" +
                user_ + "' AND table_name = 'dst' AND grantee <> current_user"),
              std::string("PUBLIC:SELECT:NO,") + kOther + ":DELETE:NO," + kOther + ":INSERT:NO," +
                  kOther + ":SELECT:YES," + kOther + ":UPDATE:NO");
    // The target name is checked like any other name, so the text after the semicolon is never
    // run.
    EXPECT_EQ(db_table_copy_grants(ctx(), "DST", "SRC; DROP TABLE DST", 0), VX_INVALID_IDENTIFIER);
}

/* ---- permissions ---- */

TEST_F(TablesPg, ANamedUsersPermissionsAreThatUsers)
{
    q("CREATE TABLE " + user_ + ".t (a int); GRANT SELECT ON " + user_ + ".t TO " + kOther +
      "; GRANT INSERT ON " + user_ + ".t TO " + zyltest::instance_role());
    const std::string t = upper(user_) + ".T";
    struct Case {
        std::string user, table;
        int code;
        int32_t mask;
    };
    // 2 | 8 is the user's own SELECT plus the INSERT of its role. The owner has 30, all four bits.
    // A missing table, an unknown user and a malformed user name each have their own code, and all
    // leave the mask at 0.
    const Case cases[] = {
        {kOtherUpper, t, 0, 2 | 8}, /* its own grant and its role's */
        {upper(user_), "T", 0, 30}, /* the owner */
        {upper(user_), "NOWHERE", VX_TABLE_NOT_FOUND, 0},
        {kOtherUpper, upper(user_) + ".NOWHERE", VX_TABLE_NOT_FOUND, 0},
        {"NOBODY_H72", t, VX_NO_PERMISSIONS, 0},
        {"A;B", t, VX_INVALID_IDENTIFIER, 0},
    };
    for (const Case& c : cases) {
        // Set to -1 before each call, so that the 0 expected on failure shows that the call
        // cleared the mask.
        int32_t mask = -1;
        EXPECT_EQ(DB_table_get_permissions(ctx(), c.user.c_str(), c.table.c_str(), &mask), c.code)
            << c.user << " " << c.table;
        EXPECT_EQ(mask, c.mask) << c.user << " " << c.table;
        mask = -1;
        // The second function must agree with the first, in the code and in the mask.
        EXPECT_EQ(DB_table_get_grantee_permissions(ctx(), c.user.c_str(), c.table.c_str(), &mask),
                  c.code);
        EXPECT_EQ(mask, c.mask);
    }
    /* a member of the predefined role reads every table */
    q("GRANT pg_read_all_data TO " + std::string(kOther));
    int32_t mask = 0;
    // Nothing is granted on this table, so the SELECT found below can only come from the
    // predefined role.
    q("CREATE TABLE " + user_ + ".u (a int)");
    ASSERT_EQ(db_commit(ctx()), 0); /* a new transaction sees the new membership */
    EXPECT_EQ(DB_table_get_permissions(ctx(), kOtherUpper, (upper(user_) + ".U").c_str(), &mask),
              0);
    EXPECT_EQ(mask, 2);
    // Without USAGE on the schema the user can no longer reach the table, yet the mask stays the
    // same.
    q("REVOKE USAGE ON SCHEMA " + user_ + " FROM " + kOther);
    EXPECT_EQ(DB_table_get_permissions(ctx(), kOtherUpper, t.c_str(), &mask), 0)
        << "asked of the role, not of what the connection may see";
    EXPECT_EQ(mask, 2 | 8);
}

/* A table found once is kept per connection: a drop or rename through the library, on this
 * connection or another of the process, is seen at the next question. */
TEST_F(TablesPg, ATableKeptAsPresentIsGoneOnceTheLibraryDropsOrRenamesIt)
{
    // A second instance in the same process, needed for the cases where one connection changes a
    // table that the other has already found.
    Context second = oratest::open_instance(kAdmin);
    ASSERT_NE(second, nullptr);
    const std::string owner = upper(user_);
    // Asks about a table through two calls, the permissions and the index descriptions, and
    // demands the same code from both. The owner's mask is 30 when the table is there and 0 when
    // it is not. The array is freed only after a success.
    auto present = [&](DB_CONTEXT* c, const char* table) {
        int32_t mask = -1;
        const int rc = DB_table_get_permissions(c, owner.c_str(), table, &mask);
        int16_t count = -1;
        VX_INDEX_DEF* defs = nullptr;
        const int described = DB_table_describe_indexes(c, table, &count, &defs);
        if (described == 0)
            SO_free_index_defs(count, defs);
        EXPECT_EQ(rc, described) << table;
        EXPECT_EQ(mask, rc == 0 ? 30 : 0) << table;
        return rc;
    };
    q("CREATE TABLE " + user_ + ".t (a int); CREATE TABLE " + user_ + ".u (a int)");
    // These first questions matter: they make each connection keep the tables as present. Without
    // them the later checks would ask afresh and prove nothing.
    ASSERT_EQ(present(ctx(), "T"), 0);
    ASSERT_EQ(present(ctx(), "U"), 0);
    ASSERT_EQ(present(second.get(), "U"), 0);

    ASSERT_EQ(DB_table_drop(ctx(), "T"), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(present(ctx(), "T"), VX_TABLE_NOT_FOUND) << "dropped on this connection";
    // The rename runs on ctx(), and second, which has already found U, is asked. It must lose the
    // old name and find the new one.
    ASSERT_EQ(DB_table_rename(ctx(), "U", "V"), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(present(second.get(), "U"), VX_TABLE_NOT_FOUND) << "renamed on another";
    EXPECT_EQ(present(second.get(), "V"), 0);
    // Now the other way round: second drops V, and the first connection is asked.
    ASSERT_EQ(DB_table_drop(second.get(), "V"), 0) << second->error.err_msg1;
    EXPECT_EQ(present(ctx(), "V"), VX_TABLE_NOT_FOUND) << "dropped on another";

    /* made in a transaction that is rolled back */
    ASSERT_EQ(DB_trans_user_start(ctx()), 0);
    // The table is made on the library's connection within the user's transaction, so it can be
    // found before it is committed. The rollback takes the table away without any drop, and the
    // kept entry has to go with it.
    ASSERT_EQ(db_execute_immediate(ctx(), ("CREATE TABLE " + user_ + ".w (a int)").c_str(), 0,
                                   DB_EXEC_DEFAULT),
              0)
        << ctx()->error.err_msg1;
    ASSERT_EQ(present(ctx(), "W"), 0);
    ASSERT_EQ(DB_trans_user_rollback(ctx()), 0);
    EXPECT_EQ(present(ctx(), "W"), VX_TABLE_NOT_FOUND) << "rolled back";
}

/* ---- bad input ---- */

TEST_F(TablesPg, HostileNamesAreRefusedAndChangeNothing)
{
    q("CREATE TABLE " + user_ + ".t (a int); CREATE INDEX t_ix ON " + user_ + ".t (a)");
    const std::string before = schema_state();
    // The names cover a second statement, a comment, quotes, a blank, a bracket, the empty name
    // and one with too many parts. The last one consists of good characters and is refused for its
    // length alone.
    const char* const hostile[] = {
        "t; DROP TABLE t",
        "t--",
        "\"T\"",
        "a b",
        "x)",
        "T'",
        "",
        "A.B.C",
        "K234567890123456789012345678901234567890123456789012345678901234"};
    for (const char* h : hostile) {
        SCOPED_TRACE(h);
        /* a name held in a record of 32 bytes is cut to 31 characters there: such a record
         * carries another hostile name */
        const char* held = std::strlen(h) < 32 ? h : "a b";
        const VX_COLUMN_DEF good = column("B", 2);
        const VX_COLUMN_DEF bad = column(held, 2);
        // Column names are passed by pointer, so the index definition carries h uncut. The index's
        // own name sits in a fixed field, which is why the next definition uses held.
        IndexDef def("T_IX2", {h}, {1});
        IndexDef named(held, {"A"}, {1});
        int16_t n = 0;
        VX_COLUMN_DEF* d = nullptr;
        VX_INDEX_DEF* ix = nullptr;
        int32_t count = 0, mask = 0;
        char** names = nullptr;
        char table[DB_INDEX_TABLE_NAME_SIZE];
        // All calls run while the array is built, and the index printed on a failure counts them
        // from 0. In the call that drops an index by a bad table name, the empty text is a special
        // case: it is valid there as "any table", so the index name has to be the bad one instead.
        const int codes[] = {
            DB_table_create(ctx(), h, 1, &good, "", 0),
            DB_table_create(ctx(), "T2", 1, &bad, "", 0),
            DB_table_add_column(ctx(), h, &good),
            DB_table_add_column(ctx(), "T", &bad),
            DB_table_drop_column(ctx(), "T", h),
            DB_table_drop_column(ctx(), h, "A"),
            DB_table_truncate(ctx(), h),
            DB_table_drop(ctx(), h),
            DB_table_rename(ctx(), "T", h),
            DB_table_rename(ctx(), h, "T3"),
            DB_table_create_index(ctx(), "T", h, 0, 1, "T_IX3", "", 0),
            DB_table_create_index(ctx(), "T", "A", 0, 1, h, "", 0),
            DB_table_create_index(ctx(), h, "A", 0, 1, "T_IX3", "", 0),
            DB_table_create_indexes(ctx(), "T", 1, &def.def, "", 0),
            DB_table_create_indexes(ctx(), "T", 1, &named.def, "", 0),
            DB_table_drop_index(ctx(), "T", h),
            DB_table_drop_index(ctx(), h, h[0] != '\0' ? "T_IX" : h), /* "": any table */
            DB_table_get_name_from_index_name(ctx(), h, table),
            DB_table_describe(ctx(), h, nullptr, &n, &d),
            DB_table_describe_indexes(ctx(), h, &n, &ix),
            DB_table_list(ctx(), 2, h, &count, &names),
            DB_table_get_permissions(ctx(), h, "T", &mask),
            DB_table_get_permissions(ctx(), kOtherUpper, h, &mask),
            DB_table_grant_access(ctx(), "T", 2, 0, h),
            DB_table_grant_access(ctx(), h, 2, 0, kOther),
            DB_table_revoke_access(ctx(), "T", 2, h),
            DB_table_revoke_access(ctx(), h, 2, kOther),
            DB_view_drop(ctx(), h),
        };
        for (size_t k = 0; k < std::size(codes); ++k)
            EXPECT_EQ(codes[k], VX_INVALID_IDENTIFIER) << "call " << k;
        // Tables, columns, indexes and grants are compared at once, so even a call that gave the
        // right code would be caught if it had changed something.
        EXPECT_EQ(schema_state(), before);
    }
}

TEST_F(TablesPg, AnEmptyPrivilegeMaskIsRefusedBeforeAnyStatement)
{
    q("CREATE TABLE " + user_ + ".t (a int)");
    const std::string before = schema_state();
    // None of these masks has a bit of 0x1e, the four privileges: 0x7fffffe1 sets every bit but
    // those and the sign. Bits that mean nothing here must not make the mask count as filled.
    for (int32_t mask : {0, 1, 0x20, 0x40, 0x7fffffe1}) {
        // Starts at 5, so that the 0 expected afterwards proves that the call resets the count, as
        // a caller may walk the list without looking at the code.
        int32_t count = 5;
        char** names = nullptr;
        EXPECT_EQ(DB_table_list(ctx(), mask, upper(user_).c_str(), &count, &names),
                  VX_INVALID_PARAM_VALUE)
            << mask;
        EXPECT_EQ(count, 0);
        EXPECT_EQ(names, nullptr);
        EXPECT_EQ(DB_table_grant_access(ctx(), "T", mask, 1, kOther), VX_INVALID_PARAM_VALUE);
        EXPECT_EQ(DB_table_revoke_access(ctx(), "T", mask, kOther), VX_INVALID_PARAM_VALUE);
    }
    EXPECT_EQ(schema_state(), before);
}

} // namespace
