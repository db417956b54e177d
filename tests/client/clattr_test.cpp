/*
 * tests/client/clattr_test.cpp
 *    Qualified names by the qualification rules of a connection, without a server: rules
 *    derived from the DBMS kind of an older server's release text, names built and split.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/clattr.h"
#include "client/clnt.h"
#include "vx.h"

namespace {

// A connection record on the list with a release of the given major number and text.
class Connection {
  public:
    // The failure check is an EXPECT because the fatal ASSERT macros return from the function and
    // cannot be used in a constructor.
    Connection(int32_t major, const char* desc)
    {
        c = connection_allocate();
        c->release.major = major;
        std::strncpy(c->release.desc, desc, sizeof c->release.desc - 1);
        EXPECT_EQ(connection_list_add(c), 0);
    }
    // The record leaves the list before it is destroyed, so the list never points at freed memory.
    ~Connection()
    {
        connection_list_remove(c);
        connection_destroy(c);
    }
    // A copy would take the same record off the list and destroy it a second time.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    VX_CONNECTION c;
};

// Receives the parts of a split name. With the closing null the fields hold 31, 31 and 159
// characters, which is why the tests below use 32 and 160 to go one too far.
struct Parts {
    char database[32] = "", owner[32] = "", table[160] = "";
};

TEST(QualifiedNames, RulesByDbmsKind)
{
    // The separators stand, in order, between database and owner, owner and table, and table and
    // column: Informix's ":.." gives db:o.t. Oracle has a blank in the first place, as its names
    // carry no database part.
    struct Case {
        const char* desc;
        int32_t rules;
        const char* separators;
    } cases[] = {
        {"Oracle 9i", 0x35, " .."},
        {"Informix Dynamic Server", 0x3f, ":.."},
        {"Microsoft SQL Server 2000", 0x3f, "..."},
        {"IBM DB2/NT EXTENDED", 0x3f, "..."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.desc);
        Connection conn(3, k.desc);
        ASSERT_EQ(VXS_qualify_rules_by_dbms(conn.c), 0);
        EXPECT_EQ(conn.c->qualify_rules, k.rules);
        EXPECT_STREQ(conn.c->qualify_separators, k.separators);
    }
    Connection unknown(3, "Ingres II");
    // The capture has to start before the call, because the warning goes straight to stderr. The
    // expected text includes the blank before the line break.
    testing::internal::CaptureStderr();
    EXPECT_EQ(VXS_qualify_rules_by_dbms(unknown.c), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: ZYL does not support this DBMS. \n");
}

TEST(QualifiedNames, BuiltByTheRules)
{
    Connection sql(3, "SQL Server");
    char out[CLATTR_NAME_BUFFER] = "";
    // This function does not work out the rules itself and fails on a fresh connection.
    // VX_table_make_qualified_name then succeeds on the same connection without the test setting
    // any rules, so this check has to come first.
    EXPECT_EQ(VXS_make_qualified_name(sql.c, "db", "o", "t", nullptr, out), -1)
        << "unknown rules";
    // White space around each part is trimmed, line breaks and tabs included.
    ASSERT_EQ(VX_table_make_qualified_name(sql.c, " db", "o\n", "\tt ", nullptr, out), 0);
    EXPECT_STREQ(out, "db.o.t");
    ASSERT_EQ(VX_table_make_qualified_name(sql.c, "db", "o", "t", "c", out), 0);
    EXPECT_STREQ(out, "db.o.t.c");
    // Absent parts take their separators with them, so no leading dots remain.
    ASSERT_EQ(VX_table_make_qualified_name(sql.c, nullptr, nullptr, "t", nullptr, out), 0);
    EXPECT_STREQ(out, "t");
    EXPECT_EQ(VX_table_make_qualified_name(sql.c, std::string(32, 'd').c_str(), "o", "t",
                                           nullptr, out),
              VX_INVALID_PARAM_VALUE)
        << "a part wider than its field is refused, not cut";
    EXPECT_EQ(VX_table_make_qualified_name(sql.c, "db", "o", "t", nullptr, nullptr),
              VX_INVALID_POINTER);

    Connection oracle(3, "Oracle");
    ASSERT_EQ(VX_table_make_qualified_name(oracle.c, "db", "o", "t", nullptr, out), 0);
    EXPECT_STREQ(out, "o.t") << "no database part";
    ASSERT_EQ(VX_table_make_qualified_name(oracle.c, "db", "o", "t", "c", out), 0);
    EXPECT_STREQ(out, "o.t.c");

    // For this release text the database and owner are dropped without an error, and just table
    // and column are joined.
    Connection simple(3, "MapQuill");
    ASSERT_EQ(VX_table_make_qualified_name(simple.c, "db", "o", "t", nullptr, out), 0);
    EXPECT_STREQ(out, "t");
    ASSERT_EQ(VX_table_make_qualified_name(simple.c, "db", "o", "t", "c", out), 0);
    EXPECT_STREQ(out, "t.c");
}

TEST(QualifiedNames, TableNamesSplit)
{
    Connection sql(3, "SQL Server");
    ASSERT_EQ(VXS_qualify_rules_by_dbms(sql.c), 0);
    // The flag is or-ed in, so the rule bits derived on the line before stay set.
    sql.c->qualify_rules |= VX_QUALIFY_KNOWN;
    // The failing rows have a part too many or a part too long: 32 o's need 33 bytes in an owner
    // field of 32, and 160 t's need 161 in a table field of 160.
    struct Case {
        std::string name;
        int32_t rc;
        const char *database, *owner, *table;
    } cases[] = {
        {"db.o.t", 0, "db", "o", "t"},
        {"o.t", 0, "", "o", "t"},
        {"t", 0, "", "", "t"},
        {"a.b.c.d", VX_INVALID_PARAM_VALUE, "", "", ""},
        {std::string(32, 'o') + ".t", VX_INVALID_PARAM_VALUE, "", "", ""},
        {"o." + std::string(160, 't'), VX_INVALID_PARAM_VALUE, "", "", ""},
        {std::string(227, 't'), VX_INVALID_PARAM_VALUE, "", "", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Fresh, empty parts for each case, so that a text left by the case before cannot satisfy
        // a check.
        Parts p;
        EXPECT_EQ(VXS_parse_table_name(sql.c, k.name.c_str(), p.database, p.owner, p.table), k.rc);
        if (k.rc == 0) {
            EXPECT_STREQ(p.database, k.database);
            EXPECT_STREQ(p.owner, k.owner);
            EXPECT_STREQ(p.table, k.table);
        }
    }
    Connection informix(3, "Informix");
    ASSERT_EQ(VXS_qualify_rules_by_dbms(informix.c), 0);
    informix.c->qualify_rules |= VX_QUALIFY_KNOWN;
    Parts p;
    // The colon ends the database and the dot ends the owner; a second colon, as in the check
    // below, is refused.
    ASSERT_EQ(VXS_parse_table_name(informix.c, "db:o.t", p.database, p.owner, p.table), 0);
    EXPECT_STREQ(p.database, "db");
    EXPECT_STREQ(p.owner, "o");
    EXPECT_EQ(VXS_parse_table_name(informix.c, "a:b:o.t", p.database, p.owner, p.table),
              VX_INVALID_PARAM_VALUE);
}

TEST(QualifiedNames, ColumnNamesSplit)
{
    Connection sql(3, "SQL Server");
    Parts p;
    char column[64] = "";
    // The last part is read as the column here, so "o.t.c" gives owner, table and column, where
    // VXS_parse_table_name reads three parts as database, owner and table.
    ASSERT_EQ(VX_table_parse_qualified_name(sql.c, "o.t.c", p.database, p.owner, p.table, column,
                                            1),
              0);
    EXPECT_STREQ(p.owner, "o");
    EXPECT_STREQ(p.table, "t");
    EXPECT_STREQ(column, "c");
    ASSERT_EQ(VX_table_parse_qualified_name(sql.c, "t.shape..area", p.database, p.owner,
                                            p.table, column, 1),
              0);
    EXPECT_STREQ(p.table, "t");
    EXPECT_STREQ(column, "shape..area") << "a sub-part of the column stays with it";
    EXPECT_EQ(VX_table_parse_qualified_name(sql.c, "", p.database, p.owner, p.table, column, 1),
              0);
    // Without a separator the whole text is the column. It would fit the 64 bytes of the test's
    // buffer, so the refusal comes from the library's own limit.
    EXPECT_EQ(VX_table_parse_qualified_name(sql.c, std::string(32, 'c').c_str(), p.database,
                                            p.owner, p.table, column, 1),
              VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_table_parse_qualified_name(sql.c, "a.b.c.d.e", p.database, p.owner, p.table,
                                            column, 1),
              VX_INVALID_PARAM_VALUE);
    EXPECT_STREQ(column, "") << "a failed split empties every part";
}

TEST(QualifiedNames, OldServersGetNoDatabasePart)
{
    Connection sql(3, "SQL Server");
    // Writable arrays, because the name is shortened in place. The two-part name has no database
    // and must stay as it is.
    char three[160] = "db.o.t", two[160] = "o.t";
    clattr_strip_database(sql.c, three);
    clattr_strip_database(sql.c, two);
    EXPECT_STREQ(three, "o.t");
    EXPECT_STREQ(two, "o.t");
    // The same cut has to find the colon for this DBMS, again without rules set by the test.
    Connection informix(3, "Informix");
    char colon[160] = "db:o.t";
    clattr_strip_database(informix.c, colon);
    EXPECT_STREQ(colon, "o.t");
}

} // namespace
