/*
 * tests/client/clcodepage_e2e_test.cpp
 *    Non-ASCII texts of clients in a UTF-8 and in a Latin-1 locale, through zylport and by
 *    direct connect: string values written through a stream arrive in the database as the same
 *    characters and come back to the client in its own code set (a fetch through a stream);
 *    Through zylport both ways round: its servers in a UTF-8 and in a Latin-1 locale. A
 *    non-ASCII column name from a UTF-8 client passes and comes back in the describe; from a
 *    Latin-1 client it is refused whole (-322, no table): the high bytes of a single-byte code
 *    page are no identifier letters.
 */
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>

#include "tests/client/client_e2e_fixture.h"
#include "vx.h"

namespace {

using cltest::query_text;

constexpr const char* kUtf8Locale = "C.UTF-8";
constexpr const char* kLatin1Locale = "en_US.ISO-8859-1";

// The texts in UTF-8 and in Latin-1.
const std::string kColumnUtf8 = "h\xc3\xb6he";       // höhe
const std::string kColumnLatin1 = "h\xf6he";
const std::string kValueUtf8 = "Z\xc3\xbcrich \xc3\xa0 \xc3\x89vora"; // Zürich à Évora
const std::string kValueLatin1 = "Z\xfcrich \xe0 \xc9vora";

// road, whether the client is in a Latin-1 locale, whether zylport's servers are.
using Case = std::tuple<std::string, bool, bool>;

cltest::TwoRoads* make_roads(const char* schema, const char* locale)
{
    setenv("LC_ALL", locale, 1);
    auto* roads = new cltest::TwoRoads(schema, std::string(schema) + "_zyl");
    setenv("LC_ALL", "C", 1);
    return roads;
}

class CodepageE2e : public testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite()
    {
        utf8_port_ = make_roads("g33cpue2e", kUtf8Locale);
        latin1_port_ = make_roads("g33cple2e", kLatin1Locale);
    }
    static void TearDownTestSuite()
    {
        delete utf8_port_;
        delete latin1_port_;
        utf8_port_ = latin1_port_ = nullptr;
    }
    void SetUp() override
    {
        const auto& [road, latin1_client, latin1_server] = GetParam();
        setenv("LC_ALL", latin1_client ? kLatin1Locale : kUtf8Locale, 1);
        ASSERT_EQ((latin1_server ? latin1_port_ : utf8_port_)->open(road, &c_.c), 0);
        table_ = "g33cp_" + std::string(road == "direct" ? "d" : "p") +
                 (latin1_client ? "l" : "u") + (latin1_server ? "l" : "u");
        latin1_ = latin1_client;
        column_ = latin1_client ? kColumnLatin1 : kColumnUtf8;
        value_ = latin1_client ? kValueLatin1 : kValueUtf8;
        VX_table_delete(c_.c, table_.c_str());
    }
    void TearDown() override { setenv("LC_ALL", "C", 1); }

    cltest::Connection c_;
    std::string table_, column_, value_;
    bool latin1_ = false;
    static cltest::TwoRoads* utf8_port_;
    static cltest::TwoRoads* latin1_port_;
};

cltest::TwoRoads* CodepageE2e::utf8_port_ = nullptr;
cltest::TwoRoads* CodepageE2e::latin1_port_ = nullptr;

TEST_P(CodepageE2e, NamesAndValuesRoundTrip)
{
    // The session speaks the client's code page, whose classes decide what a name may hold.
    const bool utf8_names = !latin1_;
    const std::string user = zyltest::pg_settings().user;
    std::string column = column_;
    if (utf8_names) {
        ASSERT_EQ(cltest::create_num_text_table(c_.c, table_, column), 0);
        int16_t count = 0;
        VX_COLUMN_DEF* defs = nullptr;
        ASSERT_EQ(VX_table_describe(c_.c, table_.c_str(), &count, &defs), 0);
        ASSERT_EQ(count, 2);
        EXPECT_EQ(strcasecmp(defs[1].column_name, column_.c_str()), 0) << defs[1].column_name;
        VX_table_free_descriptions(defs);
    } else {
        EXPECT_EQ(cltest::create_num_text_table(c_.c, table_, column), VX_INVALID_IDENTIFIER);
        EXPECT_EQ(query_text("SELECT to_regclass('" + user + "." + table_ + "')::text"), "");
        column = "label";
        ASSERT_EQ(cltest::create_num_text_table(c_.c, table_, column), 0);
    }

    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_.c, &s), 0);
    const char* names[2] = {"num", column.c_str()};
    ASSERT_EQ(VX_stream_insert_table(s, table_.c_str(), 2, names), 0);
    const int32_t num = 1;
    ASSERT_EQ(VX_stream_set_integer(s, 1, &num), 0);
    ASSERT_EQ(VX_stream_set_string(s, 2, value_.c_str()), 0);
    ASSERT_EQ(VX_stream_execute(s), 0);
    ASSERT_EQ(VX_stream_close(s, 1), 0);

    // In the database: the same characters, whatever the client's code set.
    const std::string stored_column = utf8_names ? kColumnUtf8 : column;
    EXPECT_EQ(query_text("SELECT " + stored_column + " FROM " + user + "." + table_), kValueUtf8);

    char* tables[1] = {table_.data()};
    VX_SQL_CONSTRUCT construct{1, tables, nullptr};
    const char* wanted[1] = {column.c_str()};
    ASSERT_EQ(VX_stream_query(s, 1, wanted, &construct), 0);
    ASSERT_EQ(VX_stream_execute(s), 0);
    ASSERT_EQ(VX_stream_fetch(s), 0);
    char got[64] = "";
    ASSERT_EQ(VX_stream_get_string(s, 1, got), 0);
    EXPECT_EQ(std::string(got), value_) << "the value in the client's code set";
    EXPECT_EQ(VX_stream_fetch(s), VX_STREAM_FINISHED);
    VX_stream_free(s);
    EXPECT_EQ(VX_table_delete(c_.c, table_.c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, CodepageE2e,
    testing::Values(Case{"port", false, false}, Case{"port", true, false},
                    Case{"port", false, true}, Case{"port", true, true},
                    Case{"direct", false, false}, Case{"direct", true, true}),
    [](const testing::TestParamInfo<Case>& p) {
        return std::get<0>(p.param) + (std::get<1>(p.param) ? "_latin1" : "_utf8") +
               (std::get<0>(p.param) == "port" ? (std::get<2>(p.param) ? "_on_latin1" : "_on_utf8")
                                               : "");
    });

} // namespace
