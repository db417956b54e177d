/*
 * tests/db/common/dbdatasource_test.cpp
 *    The data source read into connection settings, without a library or a server: host
 *    names, connection strings and URIs, and the keywords and texts it refuses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "db/common/dbdatasource.h"

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// Pairs the two parallel lists by index, so values must be at least as long as keywords.
Settings settings_of(const DbConnectParams& params)
{
    Settings out;
    for (size_t i = 0; i < params.keywords.size(); ++i)
        out.emplace_back(params.keywords[i], params.values[i]);
    return out;
}

struct ReadCase {
    const char* text;
    Settings settings;
};

TEST(DataSource, SettingsReadInOrder)
{
    const ReadCase cases[] = {
        {nullptr, {}},
        {"", {}},
        {"gisdb01", {{"host", "gisdb01"}}},
        {"/var/run/postgresql", {{"host", "/var/run/postgresql"}}},
        {"host=db1 port=5433 dbname=maps", {{"host", "db1"}, {"port", "5433"}, {"dbname", "maps"}}},
        {"service=gis sslmode=require connect_timeout=5",
         {{"service", "gis"}, {"connect_timeout", "5"}, {"sslmode", "require"}}},
        {"postgresql://db2:5434/roads", {{"host", "db2"}, {"port", "5434"}, {"dbname", "roads"}}},
        {"host='a b' keepalives=1", {{"host", "a b"}, {"keepalives", "1"}}},
    };
    for (const auto& c : cases) {
        // Made anew for each case, because the call adds to what it is given.
        DbConnectParams params;
        std::string fault;
        // A null char pointer must not be streamed into the failure message.
        const char* shown = c.text != nullptr ? c.text : "(null)";
        ASSERT_TRUE(db_data_source_settings(c.text, &params, &fault)) << shown << ": " << fault;
        /* libpq reports the keywords in its own order; compare as sets of pairs */
        Settings got = settings_of(params);
        // The cases are const, so the expected pairs are copied before they are sorted.
        Settings want = c.settings;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << shown;
        EXPECT_TRUE(fault.empty()) << shown;
    }
}

// The user set beforehand must survive and stay first, with the new port behind it. With a single
// new setting the order is certain, so nothing is sorted here.
TEST(DataSource, AppendsToSettingsAlreadyMade)
{
    DbConnectParams params;
    params.keywords.push_back("user");
    params.values.push_back("bob");
    std::string fault;
    ASSERT_TRUE(db_data_source_settings("port=5440", &params, &fault));
    EXPECT_EQ(settings_of(params), (Settings{{"user", "bob"}, {"port", "5440"}}));
}

TEST(DataSource, KeywordsOutsideTheServersChoiceAreRefused)
{
    // libpq knows all of these keywords, so the text parses and the refusal comes from the list of
    // allowed ones.
    for (const char* keyword :
         {"user", "password", "passfile", "application_name", "options", "sslkey"}) {
        // An allowed keyword stands first, so the fault has to name the second one and not simply
        // the first it met.
        const std::string text = std::string("host=db1 ") + keyword + "=x";
        DbConnectParams params;
        std::string fault;
        EXPECT_FALSE(db_data_source_settings(text.c_str(), &params, &fault)) << keyword;
        EXPECT_EQ(fault, std::string("the data source may not set \"") + keyword + "\"");
        EXPECT_FALSE(db_data_source_keyword_allowed(keyword)) << keyword;
    }
    // The check on its own must agree with the reader, so these pass where the six above are
    // refused.
    for (const char* keyword : {"host", "hostaddr", "port", "dbname", "service",
                                "target_session_attrs", "tcp_user_timeout"})
        EXPECT_TRUE(db_data_source_keyword_allowed(keyword)) << keyword;
}

TEST(DataSource, UnreadableTextsAreRefusedWithLibpqsReason)
{
    // An open quote, an unknown keyword and an unknown URI parameter. Only a non-empty reason is
    // asked for, since its wording is libpq's own.
    for (const char* text : {"host='db1", "nosuchkeyword=1", "postgresql://db1/x?nosuch=1"}) {
        DbConnectParams params;
        std::string fault;
        EXPECT_FALSE(db_data_source_settings(text, &params, &fault)) << text;
        EXPECT_FALSE(fault.empty()) << text;
    }
}

} // namespace
