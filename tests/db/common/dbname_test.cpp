/*
 * tests/db/common/dbname_test.cpp
 *    The name scanner shared by the database libraries, without a library: the parts of a
 *    name, quoted parts unquoted, and the forms it refuses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/common/dbname.h"

namespace {

struct ScanCase {
    const char* name;
    bool ok;
    size_t count;
    std::vector<std::pair<std::string, bool>> parts; /* text, quoted */
};

TEST(NameScanner, PartsOfNames)
{
    const ScanCase cases[] = {
        {"roads", true, 1, {{"roads", false}}},
        {"bob.roads", true, 2, {{"bob", false}, {"roads", false}}},
        {"gis.bob.roads.name",
         true,
         4,
         {{"gis", false}, {"bob", false}, {"roads", false}, {"name", false}}},
        {"\"My.Db\".bob.roads", true, 3, {{"My.Db", true}, {"bob", false}, {"roads", false}}},
        {"\"a\"\"b\".t", true, 2, {{"a\"b", true}, {"t", false}}},
        {"o'k.t", true, 2, {{"o'k", false}, {"t", false}}},
        {"a\"b.t", true, 2, {{"a\"b", false}, {"t", false}}}, /* a quote inside stays text */
        {"bob.", true, 2, {{"bob", false}, {"", false}}},
        {"", true, 1, {{"", false}}},
        /* more parts than are kept: all are counted, the first four kept */
        {"a.b.c.d.e", true, 5, {{"a", false}, {"b", false}, {"c", false}, {"d", false}}},
        {"\"open.t", false, 0, {}},
        {"\"db\"x.t", false, 0, {}},
        {"t.\"unclosed\"\"", false, 0, {}},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        DbNameSplit split;
        ASSERT_EQ(db_name_split_parts(c.name, &split), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(split.count, c.count);
        ASSERT_LE(c.parts.size(), kDbNameMaxParts);
        for (size_t i = 0; i < c.parts.size(); ++i) {
            EXPECT_EQ(std::string(split.parts[i].text), c.parts[i].first) << "part " << i;
            EXPECT_EQ(split.parts[i].quoted, c.parts[i].second) << "part " << i;
        }
    }
}

TEST(NameScanner, LongestNameUnquotesInPlace)
{
    /* a quoted part as long as the parser reads, nearly all of it doubled quotes: the unquoted
     * text fits the record's buffer */
    const size_t pairs = (kDbNameParseLimit - 3) / 2;
    const std::string name = "\"" + std::string(2 * pairs, '"') + "x\"";
    ASSERT_EQ(name.size(), kDbNameParseLimit);
    DbNameSplit split;
    ASSERT_TRUE(db_name_split_parts(name, &split));
    EXPECT_EQ(std::string(split.parts[0].text), std::string(pairs, '"') + "x");
    EXPECT_TRUE(split.parts[0].quoted);
}

TEST(NameScanner, CopyPartCutsToTheOutput)
{
    char out[4] = "xyz";
    db_name_copy_part(out, sizeof out, "abcdef");
    EXPECT_STREQ(out, "abc");
    db_name_copy_part(out, sizeof out, std::string_view());
    EXPECT_STREQ(out, "");
    db_name_copy_part(nullptr, 8, "abc"); /* no output: nothing written */
    db_name_copy_part(out, 0, "abc");
}

TEST(NameScanner, EscapeQuotesDoublesEachQuote)
{
    char text[32] = "it's 'x'";
    EXPECT_STREQ(db_escape_quotes(text), "it''s ''x''");
    EXPECT_EQ(db_escape_quotes(nullptr), nullptr);
}

TEST(NameScanner, ListItemsTrimmedAndEmptyOnesKept)
{
    const struct {
        const char* list;
        std::vector<std::string> items;
    } cases[] = {{"a", {"a"}},
                 {" a ,\tb\n", {"a", "b"}},
                 {"", {""}},
                 {"a,,b", {"a", "", "b"}},
                 {"a,", {"a", ""}},
                 {" , ", {"", ""}},
                 {"\"A b\", c", {"\"A b\"", "c"}}};
    for (const auto& c : cases)
        EXPECT_EQ(db_name_list_items(c.list), c.items) << c.list;
}

} // namespace
