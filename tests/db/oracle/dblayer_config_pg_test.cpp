/*
 * tests/db/oracle/dblayer_config_pg_test.cpp
 *    The second library's DBTUNE table on the private cluster: an admin schema of the test's
 *    own with zyl_util and dbtune_util loaded from the build's lib, and a home of its own for
 *    the dbtune files.
 *
 *    table:     made with its key and read by the users' role; a clause outside the grammar
 *               refused before any DDL
 *    storage:   the system tables' storage from the file before the table exists (no DEFAULTS
 *               gaps), from the table after (DEFAULTS gaps); names with a path refused; a
 *               missing file leaves the caller's transaction alone
 *    import:    the 88 built-ins; one missing default added; older values made clauses;
 *               export and re-import of every special character give the same rows
 *    migration: the older index names of each keyword replaced by the current ones
 *    rights:    a user who is not the administrator writes nothing
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "db/interface/dbmisc_io.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinit_packages.h"
#include "db/oracle/dblayer_config.h"
#include "db/oracle/dblayer_config_load.h"
#include "db/oracle/dblayer_config_migrate.h"
#include "db/oracle/dblayer_config_table.h"
#include "db/oracle/dbtrans_io.h"
#include "tests/common/env_guard.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"

namespace {

// The SQL texts below spell this schema out as "dbt", and the package schema as "dbt_dbtune_util",
// so a change here has to be made there as well.
constexpr const char* kAdmin = "dbt";

std::string read_file(const std::string& path)
{
    // Read in binary, so line ends and control characters arrive as they were written. A file that
    // cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Works over two connections. ctx_ is the library's context under test; c_ is a plain connection
// that prepares data and looks at the result. Because c_ sees only committed rows, checking
// through it also shows whether the library committed.
class OraDbtunePg : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The schema has to exist before the context opens on it, and the context before the
        // packages can be loaded through it.
        oratest::make_instance_schema(c_.get(), kAdmin);
        DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
        cb.admin_schema_name = kAdmin;
        ctx_ = oratest::open_user(cb);
        ASSERT_TRUE(ctx_);
        ASSERT_EQ(db_instance_prepare_schema(ctx_.get()), 0);
        // ASSERT stops at the first file that does not load, so no test runs with part of the
        // packages.
        for (const char* f : {"zyl_util.sps", "dbtune_util.sps", "dbtune_util.spb"}) {
            const std::string path = std::string(ZYL_BUILD_HOME_DIR) + "/lib/" + f;
            ASSERT_EQ(db_package_load_file(ctx_.get(), path.c_str()), 0) << f;
        }
        // ZYLHOME turns to the scratch home only now, because opening the context reads the
        // build's home. From here on the library looks for dbtune files in the scratch etc.
        guard_.emplace("ZYLHOME", home_.path());
        // An empty file is enough to make the etc directory, which an export needs and which lets
        // a missing file be missing on its own.
        home_.write("etc/.made", "");
    }
    void TearDown() override
    {
        guard_.reset();
        /* an instance left behind would keep its geometry types from the next suite's */
        ctx_.reset();
        // Dropped last: closing the context has ended its transaction, whose locks on the tables
        // would make this DROP wait.
        oratest::drop_schema(c_.get(), kAdmin);
    }

    /* The table's rows, "KEYWORD|NAME|value", ordered; seen from a second connection. */
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        // Without the coalesce a null config_string would turn the whole concatenation into null.
        // The price is that a null and an empty value look the same here.
        oratest::PgResult r(PQexec(c_.get(), "SELECT keyword || '|' || parameter_name || '|' || "
                                             "coalesce(config_string, '') FROM dbt.dbtune "
                                             "ORDER BY keyword, parameter_name"));
        // A failed query, as when the table does not exist, gives one marker row, so it cannot
        // pass for an empty table.
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            return {"<no table>"};
        for (int i = 0; i < PQntuples(r.get()); ++i)
            out.emplace_back(PQgetvalue(r.get(), i, 0));
        return out;
    }
    std::string value(const std::string& keyword, const std::string& name)
    {
        for (const std::string& r : rows())
            if (r.rfind(keyword + "|" + name + "|", 0) == 0)
                return r.substr(keyword.size() + name.size() + 2);
        return "<none>";
    }
    bool table_exists()
    {
        // to_regclass answers null for an unknown name where a cast to regclass would raise an
        // error.
        return oratest::exec(c_.get(), "SELECT to_regclass('dbt.dbtune') IS NOT NULL") == "t";
    }
    void make_table()
    {
        // Null storage means the table's own default clauses. An ASSERT in a helper leaves only
        // the helper, so the calling test goes on after a failure.
        ASSERT_EQ(DB_instance_dbtune_table_create(ctx_.get(), nullptr, nullptr), 0);
    }
    int import(const std::string& text, DB_CONTEXT* ctx = nullptr)
    {
        // Each call overwrites the same file in the scratch etc. The import runs in the fixture's
        // context unless another one is given, as for the user without rights.
        home_.write("etc/test.zyl", text);
        DB_DBTUNE_ROW ignored;
        return DB_instance_import_dbtune(ctx != nullptr ? ctx : ctx_.get(), "test.zyl", &ignored);
    }
    /* Exports the table and imports the file again: 0 or the first failure. */
    int export_and_import()
    {
        // A failed export returns at once, so an older again.zyl is not imported in its place.
        int rc = DB_instance_export_dbtune(ctx_.get(), "again.zyl");
        DB_DBTUNE_ROW ignored;
        return rc != 0 ? rc : DB_instance_import_dbtune(ctx_.get(), "again.zyl", &ignored);
    }

    oratest::PgConn c_ = oratest::direct();
    oratest::Context ctx_;
    zyltest::ScratchDir home_;
    // Optional, so that a test can put ZYLHOME back for a while and set it again. Declared after
    // home_, it is also destroyed before the directory it points to.
    std::optional<zyltest::EnvGuard> guard_;
};

TEST_F(OraDbtunePg, TheTableIsMadeWithItsKeyAndReadByTheUsersRole)
{
    // The existence check answers with a code, not a boolean: -37 without the table, 0 with it.
    EXPECT_EQ(DB_instance_dbtune_table_exists(ctx_.get()), -37);
    make_table();
    EXPECT_EQ(DB_instance_dbtune_table_exists(ctx_.get()), 0);
    /* no storage found: the key's and the table's 5 percent free space */
    EXPECT_EQ(oratest::exec(c_.get(), "SELECT array_to_string(reloptions, ',') FROM pg_class "
                                      "WHERE oid = 'dbt.dbtune'::regclass"),
              "fillfactor=95");
    // PostgreSQL names the index behind a unique constraint after the constraint, so the key's
    // options are found under dbtune_uk.
    EXPECT_EQ(oratest::exec(c_.get(), "SELECT array_to_string(reloptions, ',') FROM pg_class "
                                      "WHERE oid = 'dbt.dbtune_uk'::regclass"),
              "fillfactor=95");
    std::string role;
    ASSERT_EQ(db_instance_role_name(ctx_.get(), &role), 0);
    // The two booleans are joined as text: "truefalse" means the role may read the table but not
    // insert into it.
    EXPECT_EQ(oratest::exec(c_.get(), "SELECT has_table_privilege('" + role +
                                          "', 'dbt.dbtune', 'SELECT')::text || "
                                          "has_table_privilege('" +
                                          role + "', 'dbt.dbtune', 'INSERT')::text"),
              "truefalse");
    EXPECT_EQ(oratest::exec(c_.get(), "SELECT count(*) FROM information_schema.role_table_grants "
                                      "WHERE table_schema = 'dbt' AND table_name = 'dbtune' AND "
                                      "grantee = 'PUBLIC'"),
              "0");
    /* a found storage gives its clauses */
    ASSERT_EQ(oratest::exec(c_.get(), "DROP TABLE dbt.dbtune"), "");
    DB_SYSTEM_TABLE_STORAGE s{};
    s.score = 100;
    // The two clauses have different fill factors, so the 60 found on the key below can only come
    // from b_index_user.
    std::strcpy(s.b_storage, "WITH (fillfactor=70) TABLESPACE pg_default");
    std::strcpy(s.b_index_user, "WITH (fillfactor=60)");
    ASSERT_EQ(DB_instance_dbtune_table_create(ctx_.get(), nullptr, &s), 0);
    EXPECT_EQ(oratest::exec(c_.get(), "SELECT array_to_string(reloptions, ',') FROM pg_class "
                                      "WHERE oid = 'dbt.dbtune_uk'::regclass"),
              "fillfactor=60");
}

TEST_F(OraDbtunePg, AClauseOutsideTheGrammarIsRefusedBeforeAnyDdl)
{
    const char* clauses[] = {
        "WITH (fillfactor=90); DROP SCHEMA dbt CASCADE",
        "TABLESPACE pg_default; SELECT 1",
        "PCTFREE 5 INITRANS 2",
        "WITH (oids=true)",
        "WITH (fillfactor=90) /* */",
        "TABLESPACE \"x\"",
    };
    for (const char* clause : clauses) {
        // Tries each clause once as the table's and once as the key's, because the two go into
        // different places of the statement.
        for (bool key : {false, true}) {
            DB_SYSTEM_TABLE_STORAGE s{};
            s.score = 100;
            std::strcpy(key ? s.b_index_user : s.b_storage, clause);
            EXPECT_EQ(DB_instance_dbtune_table_create(ctx_.get(), nullptr, &s), -66) << clause;
            // Asked after every attempt, so a table left by one clause cannot hide behind the
            // next.
            EXPECT_FALSE(table_exists()) << clause;
        }
    }
    // The first clause carries a DROP SCHEMA; the schema still being there shows that no part of
    // it ran.
    EXPECT_EQ(oratest::exec(c_.get(), "SELECT count(*) FROM pg_namespace WHERE nspname = 'dbt'"),
              "1");
}

TEST_F(OraDbtunePg, SystemStorageComesFromTheFileBeforeTheTableAndFromTheTableAfter)
{
    // B_INDEX_USER stands under DEFAULTS only, so its value later tells whether gaps were filled
    // from there.
    const std::string file = "##DEFAULTS\n"
                             "B_INDEX_USER \"WITH (fillfactor=70)\"\n"
                             "END\n\n"
                             "##DATA_DICTIONARY\n"
                             "B_STORAGE \"WITH (fillfactor=80)\"\n"
                             "STATES_TABLE \"TABLESPACE pg_default\"\n"
                             "END\n";
    home_.write("etc/dbtune.zyl", file);
    DB_SYSTEM_TABLE_STORAGE s;
    ASSERT_EQ(DB_read_system_tab_storage_config(ctx_.get(), "DATA_DICTIONARY", "dbtune.zyl", &s),
              0);
    // The section has two parameters and scores 200.
    EXPECT_EQ(s.score, 200);
    EXPECT_STREQ(s.b_storage, "WITH (fillfactor=80)");
    EXPECT_STREQ(s.states_table, "TABLESPACE pg_default");
    EXPECT_STREQ(s.b_index_user, ""); /* the file's section alone */
    /* a keyword the file lacks: score 0, no clause */
    ASSERT_EQ(DB_read_system_tab_storage_config(ctx_.get(), "NOT_THERE", "dbtune.zyl", &s), 0);
    EXPECT_EQ(s.score, 0);
    /* names with a path, and a missing file inside the caller's transaction */
    home_.write("dbtune.zyl", file);
    EXPECT_EQ(DB_read_system_tab_storage_config(ctx_.get(), "DATA_DICTIONARY", "../dbtune.zyl", &s),
              -66);
    EXPECT_EQ(DB_read_system_tab_storage_config(ctx_.get(), "DATA_DICTIONARY", "a/b.zyl", &s), -66);
    ASSERT_EQ(oratest::exec(c_.get(), "CREATE TABLE dbt.kept (a int)"), "");
    // The failing read comes between an insert and its commit. A rollback, or an aborted
    // transaction, inside the read would lose the row and make the count 0.
    ASSERT_EQ(DB_trans_user_start(ctx_.get()), 0);
    ASSERT_EQ(
        db_execute_immediate(ctx_.get(), "INSERT INTO dbt.kept VALUES (1)", 0, DB_EXEC_DEFAULT), 0);
    EXPECT_EQ(DB_read_system_tab_storage_config(ctx_.get(), "DATA_DICTIONARY", "none.zyl", &s),
              -287);
    ASSERT_EQ(DB_trans_user_commit(ctx_.get()), 0);
    EXPECT_EQ(oratest::exec(c_.get(), "SELECT count(*) FROM dbt.kept"), "1");
    /* after the import the table answers, with the gaps from DEFAULTS */
    ASSERT_EQ(import(file), 0);
    // The file name no longer matters. With the table there, a missing file is no error, because
    // it is not looked at.
    ASSERT_EQ(DB_read_system_tab_storage_config(ctx_.get(), "DATA_DICTIONARY", "none.zyl", &s), 0);
    EXPECT_GE(s.score, 300); /* B_STORAGE, STATES_TABLE, UI_TEXT and the built-ins */
    EXPECT_STREQ(s.b_storage, "WITH (fillfactor=80)");
    // The keyword's own row comes before DEFAULTS: the import gave DATA_DICTIONARY its built-in
    // 90, so the 70 of DEFAULTS is not used.
    EXPECT_STREQ(s.b_index_user, "WITH (fillfactor=90)"); /* DATA_DICTIONARY's built-in */
    EXPECT_STREQ(s.states_table, "TABLESPACE pg_default");
    auto layer = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
    ASSERT_EQ(db_read_layer_config_keyword(ctx_.get(), layer.get(), "ROADS"), 0);
    // ROADS has no rows, yet its record is filled from DEFAULTS. Only the score tells the two
    // cases apart: below 100 the keyword itself was not found, even though the next check finds a
    // clause.
    EXPECT_LT(layer->score, 100); /* only DEFAULTS rows: no such keyword */
    EXPECT_STREQ(layer->b_index_user, "WITH (fillfactor=70)");
}

TEST_F(OraDbtunePg, ImportingAMissingFileIntoANewTableGivesTheBuiltInRows)
{
    DB_DBTUNE_ROW row;
    // The code reports the missing file, but the table has been made and its built-in rows
    // committed, as the second connection sees them. Callers must not read -287 as nothing done.
    EXPECT_EQ(DB_instance_import_dbtune(ctx_.get(), "none.zyl", &row), -287);
    const std::vector<std::string> all = rows();
    ASSERT_EQ(all.size(), 88u);
    struct Expect {
        const char* keyword;
        const char* name;
        const char* value;
    } const expect[] = {
        {"DEFAULTS", "UI_TEXT", ""},
        {"DEFAULTS", "GEOMETRY_STORAGE", "ZYLBINARY"},
        {"DEFAULTS", "ATTRIBUTE_BINARY", "LONGRAW"},
        {"DEFAULTS", "B_STORAGE", "WITH (fillfactor=90)"},
        {"DEFAULTS", "RAS_INDEX_ID", "WITH (fillfactor=90)"},
        {"NETWORK_DEFAULTS", "COMMENT",
         "The base system initialization parameters for NETWORK_DEFAULTS"},
        {"NETWORK_DEFAULTS", "UI_NETWORK_TEXT", "The network default configuration"},
        {"NETWORK_DEFAULTS::DESC", "B_STORAGE", "WITH (fillfactor=90)"},
        {"DATA_DICTIONARY", "STATE_LINEAGES_TABLE", "WITH (fillfactor=90)"},
        {"DATA_DICTIONARY", "STATES_TABLE", ""},
        {"DATA_DICTIONARY", "MVTABLES_MODIFIED_INDEX", ""},
    };
    for (const Expect& e : expect)
        EXPECT_EQ(value(e.keyword, e.name), e.value) << e.keyword << " " << e.name;
    /* a missing file into the existing table changes nothing */
    EXPECT_EQ(DB_instance_import_dbtune(ctx_.get(), "none.zyl", &row), -287);
    EXPECT_EQ(rows(), all);
    /* a migration of a complete table changes nothing either */
    EXPECT_EQ(DB_dbtune_table_migrate(ctx_.get(), &row), 0);
    EXPECT_EQ(rows(), all);
}

TEST_F(OraDbtunePg, AFileLackingOneDefaultGetsJustThatRow)
{
    DB_DBTUNE_ROW row;
    ASSERT_EQ(DB_instance_import_dbtune(ctx_.get(), "none.zyl", &row), -287);
    // The built-in rows of DATA_DICTIONARY have no UI_TEXT; reading its section back adds an empty
    // one, so 88 rows become 89. The comparison below therefore starts from the rows after this
    // round.
    ASSERT_EQ(export_and_import(), 0); /* every section of a file has a UI_TEXT row */
    const std::vector<std::string> all = rows();
    ASSERT_EQ(all.size(), 89u);
    EXPECT_EQ(value("DATA_DICTIONARY", "UI_TEXT"), "");
    ASSERT_EQ(DB_instance_export_dbtune(ctx_.get(), "full.zyl"), 0);
    std::string text = read_file(home_ / "etc/full.zyl");
    // The line exactly as the export writes it: name, tab, quoted value, line end.
    const std::string line = "RAS_INDEX_ID\t\"WITH (fillfactor=90)\"\n";
    // Has to stop the test: erase at npos would throw.
    ASSERT_NE(text.find(line), std::string::npos) << text;
    text.erase(text.find(line), line.size());
    ASSERT_EQ(import(text), 0);
    // The import put the erased default back and neither added nor lost another row.
    EXPECT_EQ(rows(), all);
}

TEST_F(OraDbtunePg, ExportAndReimportOfEverySpecialCharacterGiveTheSameRows)
{
    make_table();
    // Holds every character the export has to escape: #, quote, backslash, line feed, carriage
    // return, tab and two other control characters. The \x01 is a separate character, and the
    // blank after \x7f ends that escape, since the e of "end" is a hex digit.
    const std::string specials = std::string("a # b \"q\" c\\d\ne\rf\tg ") + '\x01' + "\x7f end";
    const std::vector<std::pair<std::string, std::string>> values = {
        {"COMMENT", specials},
        {"UI_TEXT", "  leading and trailing blanks  "},
        {"UI_NETWORK_TEXT", "##NOT_A_SECTION"},
        {"F_STORAGE", "WITH (fillfactor=80) TABLESPACE pg_default"},
        {"SDO_INDEX_SHAPE", " TABLESPACE = t, INITIAL = 5 "},
        {"SDO_LEVEL", "8"},
        {"SDO_INDEX", "RTREE"},
    };
    for (const auto& v : values) {
        const char* params[2] = {v.first.c_str(), v.second.c_str()};
        // The values travel as bound parameters, so no SQL quoting touches them and the table
        // holds exactly these bytes.
        oratest::PgResult r(PQexecParams(c_.get(),
                                         "INSERT INTO dbt.dbtune VALUES ('ROADS', $1, $2)", 2,
                                         nullptr, params, nullptr, nullptr, 0));
        ASSERT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << PQresultErrorMessage(r.get());
    }
    ASSERT_EQ(DB_instance_import_dbtune(ctx_.get(), "none.zyl", nullptr), -287); /* unchanged */
    // The existing table got no built-in rows from the import of a missing file, so only the seven
    // inserted ones are there.
    ASSERT_EQ(rows().size(), values.size());
    DB_DBTUNE_ROW row;
    // Adds the built-in rows directly, with nothing marked as present. The temporary vector and
    // flags live until the end of the full expression, which is long enough for the call.
    ASSERT_EQ(S_insert_dbtuneTab_defaults_data(ctx_.get(), "test",
                                               std::vector<int32_t>(6, 0).data(), &row,
                                               std::make_unique<DBTUNE_DEFAULT_FLAGS>().get()),
              0);
    // The row writer leaves the commit to its caller; without this the other connection would not
    // see the rows.
    ASSERT_EQ(db_oci_commit(ctx_.get()), 0);
    ASSERT_EQ(export_and_import(), 0);
    for (const auto& v : values)
        EXPECT_EQ(value("ROADS", v.first), v.second) << v.first;
    // Taken after the first round, which has already added the rows an import supplies. From here
    // on a further export and import must change nothing.
    const std::vector<std::string> before = rows();
    ASSERT_EQ(DB_instance_export_dbtune(ctx_.get(), "out.zyl"), 0);
    const std::string text = read_file(home_ / "etc/out.zyl");
    // Printable specials get a backslash, control characters become \x and two digits: the line
    // feed before e is \x0a, the carriage return before f is \x0d, the tab before g is \x09.
    EXPECT_NE(text.find("COMMENT\t\"a \\# b \\\"q\\\" c\\\\d\\x0ae\\x0df\\x09g \\x01\\x7f end\""),
              std::string::npos)
        << text;
    // A numeric parameter is written without quotes.
    EXPECT_NE(text.find("SDO_LEVEL\t8\n"), std::string::npos);
    // The position 0 makes this a starts-with test: the file opens with the DATA_DICTIONARY
    // section.
    EXPECT_EQ(text.rfind("##DATA_DICTIONARY\n", 0), 0u) << text;
    /* the file is read back into an emptied table: the same rows */
    home_.write("etc/out.zyl", text);
    ASSERT_EQ(DB_instance_import_dbtune(ctx_.get(), "out.zyl", &row), 0);
    EXPECT_EQ(rows(), before);
}

TEST_F(OraDbtunePg, OlderValuesOfAFileBecomeClauses)
{
    // ROADS mixes older words and older index names, whose results are checked one by one below.
    // F_INDEX_1 has a clause of its own as well as the older F_IX1_PCTFRE, and the clause wins.
    ASSERT_EQ(import("##DEFAULTS\n"
                     "INDEX_TABLESPACE pg_default\n"
                     "END\n"
                     "##ROADS\n"
                     "F_TBLSP pg_default\n"
                     "F_PCTFRE 20\n"
                     "F_IX1_PCTFRE 95\n"
                     "F_INDEX_1 \"WITH (fillfactor=50)\"\n"
                     "D_INDEX_1 \"WITH (fillfactor=40)\"\n"
                     "A_INDEX_2 \"WITH (fillfactor=30)\"\n"
                     "SDO_TABLESPACE sp\n"
                     "SDO_INITIAL 5\n"
                     "STATES_TABLE \"WITH (fillfactor=50)\"\n"
                     "END\n"
                     "##LOGFILE_BOB\n"
                     "LD_PCTFRE 10\n"
                     "END\n"),
              0);
    // Free space turns into a fill factor by taking it from 100, so F_PCTFRE 20 gives 80, and the
    // tablespace word is joined behind it in the same clause.
    EXPECT_EQ(value("ROADS", "F_STORAGE"), "WITH (fillfactor=80) TABLESPACE pg_default");
    // One older index name feeds several current ones: both F_INDEX_FID and F_INDEX_LEN get the
    // clause of F_INDEX_1, and no row keeps the old name.
    EXPECT_EQ(value("ROADS", "F_INDEX_FID"), "WITH (fillfactor=50)");
    EXPECT_EQ(value("ROADS", "F_INDEX_LEN"), "WITH (fillfactor=50)");
    EXPECT_EQ(value("ROADS", "F_INDEX_1"), "<none>");
    EXPECT_EQ(value("ROADS", "D_INDEX_STATE_ROWID"), "WITH (fillfactor=40)");
    EXPECT_EQ(value("ROADS", "D_INDEX_DELETED_AT"), "<none>"); /* D_INDEX_2 only */
    EXPECT_EQ(value("ROADS", "A_INDEX_ROWID"), "<none>");
    // The spatial index takes a parameter list, not a clause, so the two older words become "name
    // = value" pairs joined by a comma. The blanks are part of the stored text.
    EXPECT_EQ(value("ROADS", "SDO_INDEX_SHAPE"), "  TABLESPACE = sp,INITIAL = 5 ");
    // The file gives this parameter under ROADS, but it is not stored there.
    EXPECT_EQ(value("ROADS", "STATES_TABLE"), "<none>");
    EXPECT_EQ(value("ROADS", "UI_TEXT"), "");
    /* the index tablespace of DEFAULTS fills the business indexes' gap */
    EXPECT_EQ(value("ROADS", "B_INDEX_ROWID"), "TABLESPACE pg_default");
    // 100 less the 10 of LD_PCTFRE.
    EXPECT_EQ(value("LOGFILE_BOB", "LD_STORAGE"), "WITH (fillfactor=90)");
    /* an older tablespace word that is no name refuses the file, which changes nothing */
    const std::vector<std::string> all = rows();
    EXPECT_EQ(import("##ROADS\nF_TBLSP bad;name\nEND\n"), -66);
    // The refusal comes before any change to the table: the rows of the earlier import are all
    // still there.
    EXPECT_EQ(rows(), all);
}

TEST_F(OraDbtunePg, MigrationReplacesTheOlderIndexNamesOfEachKeyword)
{
    DB_DBTUNE_ROW none;
    EXPECT_EQ(DB_dbtune_table_migrate(ctx_.get(), &none), -37); /* no table: step 2's reader */
    make_table();
    // rivers has both D_INDEX names while ROADS has only the first, and ROADS already has one
    // current name, F_INDEX_FID. The quote in O'NEIL would break a statement that pasted the
    // keyword in as it is.
    const std::vector<std::vector<std::string>> old_rows = {
        {"ROADS", "F_INDEX_1", "WITH (fillfactor=50)"},
        {"ROADS", "F_INDEX_FID", "WITH (fillfactor=60)"},
        {"ROADS", "D_INDEX_1", "WITH (fillfactor=40)"},
        {"ROADS", "A_INDEX_2", "WITH (fillfactor=30)"},
        {"rivers", "D_INDEX_1", "WITH (fillfactor=41)"},
        {"rivers", "D_INDEX_2", "WITH (fillfactor=42)"},
        {"rivers", "LD_INDEX_1", "TABLESPACE pg_default"},
        {"O'NEIL", "BND_INDEX_2", "WITH (fillfactor=70)"},
        {"O'NEIL", "SDO_INDEX_1", " INITIAL = 5 "},
    };
    for (const auto& r : old_rows) {
        const char* params[3] = {r[0].c_str(), r[1].c_str(), r[2].c_str()};
        // Inserted past the library, whose own insert stores keywords in upper case; that is the
        // only way to get a lower-case rivers into the table.
        oratest::PgResult res(PQexecParams(c_.get(), "INSERT INTO dbt.dbtune VALUES ($1, $2, $3)",
                                           3, nullptr, params, nullptr, nullptr, 0));
        ASSERT_EQ(PQresultStatus(res.get()), PGRES_COMMAND_OK);
    }
    DB_DBTUNE_ROW row;
    ASSERT_EQ(DB_dbtune_table_migrate(ctx_.get(), &row), 0);
    // Where ROADS has only D_INDEX_1, its 40 goes to both current names, unlike an import of the
    // same line, which fills D_INDEX_STATE_ROWID alone. Where rivers has both, each keeps its own,
    // 41 and 42. A current name that is already there, like F_INDEX_FID with 60, is not
    // overwritten.
    struct Expect {
        const char* keyword;
        const char* name;
        const char* value;
    } const expect[] = {
        {"ROADS", "F_INDEX_1", "<none>"},
        {"ROADS", "F_INDEX_FID", "WITH (fillfactor=60)"}, /* kept */
        {"ROADS", "F_INDEX_AREA", "WITH (fillfactor=50)"},
        {"ROADS", "F_INDEX_LEN", "WITH (fillfactor=50)"},
        {"ROADS", "D_INDEX_STATE_ROWID", "WITH (fillfactor=40)"},
        {"ROADS", "D_INDEX_DELETED_AT", "WITH (fillfactor=40)"},
        {"ROADS", "A_INDEX_2", "<none>"},
        {"RIVERS", "D_INDEX_STATE_ROWID", "WITH (fillfactor=41)"},
        {"RIVERS", "D_INDEX_DELETED_AT", "WITH (fillfactor=42)"},
        {"rivers", "D_INDEX_1", "<none>"}, /* the lower-case keyword's old rows go too */
        {"rivers", "LD_INDEX_1", "<none>"},
        {"RIVERS", "LF_INDEXES", "TABLESPACE pg_default"},
        {"RIVERS", "LD_INDEX_DATA_ID", "TABLESPACE pg_default"},
        {"O'NEIL", "BND_INDEX_2", "<none>"},
        {"O'NEIL", "BND_INDEX_COMPOSITE", "WITH (fillfactor=70)"},
        {"O'NEIL", "SDO_INDEX_SHAPE", " INITIAL = 5 "},
        {"DEFAULTS", "B_STORAGE", "WITH (fillfactor=90)"}, /* step 2: the built-ins */
    };
    for (const Expect& e : expect)
        EXPECT_EQ(value(e.keyword, e.name), e.value) << e.keyword << " " << e.name;
    const std::vector<std::string> migrated = rows();
    EXPECT_EQ(DB_dbtune_table_migrate(ctx_.get(), &row), 0);
    // No older name is left after the first run, so there is nothing to replace and no duplicate
    // appears.
    EXPECT_EQ(rows(), migrated); /* a second run changes nothing */
}

TEST_F(OraDbtunePg, AUserWhoIsNotTheAdministratorWritesNothing)
{
    make_table();
    ASSERT_EQ(import("##ROADS\nCOMMENT roads\nEND\n"), 0);
    // An older index name gives the migration something to replace. On a complete table it writes
    // nothing and returns 0, so the check for -25 below would have no refusal to find.
    oratest::exec(c_.get(), "INSERT INTO dbt.dbtune VALUES ('ROADS', 'F_INDEX_1', '')");
    oratest::exec(c_.get(), "UPDATE dbt.dbtune SET config_string = 'WITH (fillfactor=50)' "
                            "WHERE parameter_name = 'F_INDEX_1'");
    const std::vector<std::string> all = rows();
    const std::string user = "dbtune_reader";
    const std::string password = oratest::random_password();
    oratest::ensure_login_role(user, password);
    std::string role;
    ASSERT_EQ(db_instance_role_name(ctx_.get(), &role), 0);
    // The user gets the ordinary users' role, so the refusals below do not come from lacking
    // access to the schema or the package.
    oratest::exec(c_.get(), "GRANT " + role + " TO " + user);
    /* what the package installation grants the users' role */
    oratest::exec(c_.get(), "GRANT USAGE ON SCHEMA dbt_dbtune_util TO " + role);
    oratest::exec(c_.get(), "GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA dbt_dbtune_util TO " + role);
    DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
    cb.admin_schema_name = kAdmin;
    guard_.reset(); /* the open reads the build's home */
    oratest::Opened o = oratest::open_as(user, password, cb);
    guard_.emplace("ZYLHOME", home_.path());
    ASSERT_EQ(o.code, 0);
    DB_CONTEXT* other = o.ctx.get();
    DB_SDA sda{};
    // Preparing succeeds for this user; the refusal comes only when the procedure is executed.
    ASSERT_EQ(db_dbtune_prepare_insert(other, &sda), 0);
    DB_DBTUNE_ROW row;
    EXPECT_EQ(
        db_dbtune_insert_row(other, &sda, "roads", "f_storage", "TABLESPACE pg_default", &row),
        -25);
    // The descriptor is freed before the error is examined, as the error is kept in the context
    // and not in the descriptor.
    db_sda_free(&sda);
    EXPECT_EQ(other->error.zyl_error, -25) << other->error.err_msg2;
    EXPECT_STREQ(other->error.err_msg1,
                 "Error executing stored procedure dbt.dbtune_util.insert_dbtune");
    // The row is filled even though the insert failed, with keyword and name in upper case and the
    // value unchanged, so a caller can report which row was refused.
    EXPECT_STREQ(row.keyword, "ROADS");
    EXPECT_STREQ(row.parameter_name, "F_STORAGE");
    EXPECT_STREQ(row.config_string, "TABLESPACE pg_default");
    // Import and migration pass the same code up and leave no partial change, neither the new
    // comment nor a renamed index row.
    EXPECT_EQ(import("##ROADS\nCOMMENT mine\nEND\n", other), -25);
    EXPECT_EQ(DB_dbtune_table_migrate(other, &row), -25);
    EXPECT_EQ(rows(), all);
    /* the user reads it */
    DB_SYSTEM_TABLE_STORAGE s;
    // Reading needs only the role's SELECT. The file does not exist, so the answer comes from the
    // table.
    EXPECT_EQ(DB_read_system_tab_storage_config(other, "DATA_DICTIONARY", "none.zyl", &s), 0);
    EXPECT_GE(s.score, 100);
}

TEST_F(OraDbtunePg, ARowInsertAnswersANegativeCodeWithTheErrorRecorded)
{
    make_table();
    DB_SDA sda{};
    ASSERT_EQ(db_dbtune_prepare_insert(ctx_.get(), &sda), 0);
    DB_DBTUNE_ROW row;
    // A keyword of 33 characters is refused, not cut, and the code is also recorded in the
    // context.
    EXPECT_EQ(
        db_dbtune_insert_row(ctx_.get(), &sda, std::string(33, 'K').c_str(), "COMMENT", "x", &row),
        -66);
    EXPECT_EQ(ctx_->error.zyl_error, -66);
    EXPECT_EQ(db_dbtune_insert_row(ctx_.get(), &sda, "k", "comment", "first", &row), 0);
    EXPECT_EQ(db_dbtune_insert_row(ctx_.get(), &sda, "K", "COMMENT", "second", &row), 0);
    // Makes the row visible to the other connection and releases the locks that would keep the
    // DROP below waiting.
    ASSERT_EQ(db_oci_commit(ctx_.get()), 0);
    EXPECT_EQ(rows(), std::vector<std::string>{"K|COMMENT|second"}); /* a row replaces its like */
    ASSERT_EQ(oratest::exec(c_.get(), "DROP TABLE dbt.dbtune"), "");
    // The descriptor was prepared while the table existed, so the failure arises in the execution.
    // The exact code is left open; it only has to be negative and equal to the one recorded.
    const int rc = db_dbtune_insert_row(ctx_.get(), &sda, "K", "COMMENT", "third", &row);
    EXPECT_LT(rc, 0);
    EXPECT_EQ(ctx_->error.zyl_error, rc);
    // As with the refused user, the row says what was being inserted.
    EXPECT_STREQ(row.config_string, "third");
    db_sda_free(&sda);
}

} // namespace

namespace {

/* The home ships one dbtune.zyl for both libraries, in the stored clause form both read. */
TEST_F(OraDbtunePg, TheHomesDbtuneFileLoadsWithEveryBuiltInKeyword)
{
    // Copies the built home's file into the scratch etc under the test's name and imports it. A
    // file that could not be read would give empty text, which the checks below would notice by
    // the fill factor of 75.
    ASSERT_EQ(import(read_file(std::string(ZYL_BUILD_HOME_DIR) + "/etc/dbtune.zyl")), 0);
    for (const char* keyword :
         {"DEFAULTS", "LOGFILE_DEFAULTS", "NETWORK_DEFAULTS", "NETWORK_DEFAULTS::NETWORK",
          "NETWORK_DEFAULTS::DESC", "DATA_DICTIONARY"}) {
        // The bar belongs to the prefix, so counting NETWORK_DEFAULTS does not take in the rows of
        // NETWORK_DEFAULTS::NETWORK or NETWORK_DEFAULTS::DESC.
        const std::string prefix = std::string(keyword) + "|";
        size_t n = 0;
        for (const std::string& r : rows())
            n += r.rfind(prefix, 0) == 0 ? 1 : 0;
        // Six is the size of the smallest built-in group, LOGFILE_DEFAULTS.
        EXPECT_GE(n, 6u) << keyword;
    }
    // The value of the file as written, with its blanks around the equals sign; the import did not
    // replace it with a built-in.
    EXPECT_EQ(value("DEFAULTS", "F_INDEX_FID"), "WITH (fillfactor = 75)");
    DB_SYSTEM_TABLE_STORAGE s;
    // The scratch etc has no dbtune.zyl, so a result of 0 shows that the table was read.
    ASSERT_EQ(DB_read_system_tab_storage_config(ctx_.get(), "DATA_DICTIONARY", "dbtune.zyl", &s),
              0);
    EXPECT_GE(s.score, 100);
}

} // namespace

namespace {

/* Which built-in rows a section supplies follows the keyword rules of each parameter. */
TEST_F(OraDbtunePg, SectionsSupplyTheBuiltInRowsTheirKeywordRulesName)
{
    // A header with three hash signs opens no section, and the B_STORAGE line below it is stored
    // nowhere. The lower-case header tests both the upper-casing of keywords and the rule that a
    // name beginning with DEFAULTS counts for some built-in rows.
    ASSERT_EQ(import("##defaults_old\n"
                     "B_STORAGE \"WITH (fillfactor=80)\"\n"
                     "RAS_STORAGE \"WITH (fillfactor=80)\"\n"
                     "END\n"
                     "###IGNORED\n"
                     "B_STORAGE \"WITH (fillfactor=10)\"\n"
                     "##NETWORK_DEFAULTS\n"
                     "COMMENT \"net\"\n"
                     "END\n"),
              0);
    // B_STORAGE and UI_TEXT of DEFAULTS are held to be supplied by DEFAULTS_OLD and are not added
    // again, whereas RAS_STORAGE is added with its built-in 90 because only DEFAULTS itself can
    // supply it.
    struct Expect {
        const char* keyword;
        const char* name;
        const char* value;
    } const expect[] = {
        {"DEFAULTS_OLD", "B_STORAGE", "WITH (fillfactor=80)"}, /* stored upper case */
        {"DEFAULTS_OLD", "UI_TEXT", ""},
        {"DEFAULTS", "B_STORAGE", "<none>"}, /* a DEFAULTS... section supplies it */
        {"DEFAULTS", "UI_TEXT", "<none>"},
        {"DEFAULTS", "RAS_STORAGE", "WITH (fillfactor=90)"}, /* raster rows: DEFAULTS only */
        {"NETWORK_DEFAULTS", "COMMENT", "net"},
        {"NETWORK_DEFAULTS", "UI_TEXT", "<none>"}, /* none for the network keywords */
        {"NETWORK_DEFAULTS", "UI_NETWORK_TEXT", "The network default configuration"},
        {"IGNORED", "B_STORAGE", "<none>"},
    };
    for (const Expect& e : expect)
        EXPECT_EQ(value(e.keyword, e.name), e.value) << e.keyword << " " << e.name;
}

/* Under held commits an import is part of the holder's transaction. */
TEST_F(OraDbtunePg, AnImportUnderHeldCommitsIsTheHoldersToEnd)
{
    make_table();
    ASSERT_EQ(import("##ROADS\nCOMMENT first\nEND\n"), 0);
    const std::vector<std::string> before = rows();
    {
        // While this object lives, the commit an import normally makes is held back. The block
        // ends the hold without ending the transaction.
        HoldCommits hold(ctx_.get());
        ASSERT_EQ(import("##ROADS\nCOMMENT second\nEND\n"), 0);
        // A refused import inside the hold gives its usual code, and the holder still decides
        // about the transaction.
        EXPECT_EQ(import("##ROADS\nF_STORAGE \"TABLESPACE x;\"\nEND\n"), -66);
    }
    EXPECT_EQ(rows(), before); /* nothing committed yet */
    // Discards the import of "second" as well. Had it committed on its own, the comment read below
    // would not be "first".
    ASSERT_EQ(db_oci_rollback(ctx_.get()), 0);
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(value("ROADS", "COMMENT"), "first");
}

} // namespace
