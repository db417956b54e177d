/*
 * tests/client/clconnect_url_test.cpp
 *    The administrative form of the "zyl:" instance parser: plain instance names, server and
 *    direct forms, the DBMS words that name a server here, items (into the environment only
 *    when asked), the refusals.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "vx_codes.h"
#include "vx_instance.h"

namespace {

// direct and count start at -1, a value no case expects, so an output the parser left unwritten
// shows up as a mismatch.
struct Parsed {
    int32_t rc = 0;
    std::string dbms, server, instance, database;
    int32_t direct = -1;
    int32_t count = -1;
    std::string first_item;
};

// Copies the parser's output into strings that outlive the call. The four buffers are read
// whatever rc is, so the parser has to leave them terminated on a refusal too.
Parsed parse(const char* text, int32_t put = 0)
{
    char dbms[VXS_URL_PART_SIZE], server[VXS_URL_PART_SIZE], instance[VXS_URL_PART_SIZE];
    char database[VXS_URL_DATABASE_SIZE];
    char** items = nullptr;
    Parsed p;
    p.rc = VXS_parse_url_string(text, dbms, server, instance, database, &p.count, &items,
                                &p.direct, put);
    p.dbms = dbms;
    p.server = server;
    p.instance = instance;
    p.database = database;
    if (p.count > 0)
        p.first_item = items[0];
    // Comes after first_item is copied, because the items are gone from here on; it also runs when
    // the count is 0 or the text was refused.
    VXS_free_url_items(p.count, items);
    return p;
}

TEST(ParseUrlString, Forms)
{
    struct Case {
        const char* text;
        int32_t rc;
        const char* dbms;
        const char* server;
        const char* instance;
        const char* database;
        int32_t direct;
        int32_t count;
    };
    // In the second case the slashes around "gis1" and after "parcels" are dropped, and "A=1" and
    // "B" count as two items. "sqlserver" and "oracle" set direct to 1, and the database comes
    // back inside double quotes. "informix" is taken as a server name instead, with the instance
    // left empty. The last two refusals are eleven items and a server name of 40 characters.
    const Case cases[] = {
        {"zyl_main", 0, "", "", "zyl_main", "", 0, 0},
        {"zyl://gis1:port5151/parcels/;A=1;B", 0, "", "gis1", "port5151", "parcels", 0, 2},
        {"ZYL:gis1:inst", 0, "", "gis1", "inst", "", 0, 0},
        {"zyl:sqlserver:town;G33_URL_ITEM=7", 0, "sqlserver", "", "", "\"town\"", 1, 1},
        {"zyl:oracle", 0, "oracle", "", "", "", 1, 0},
        {"zyl:informix:anything", 0, "", "informix", "", "", 0, 0},
        {"", VX_INVALID_PARAM_VALUE, "", "", "", "", 0, 0},
        {"zyl::x", VX_INVALID_PARAM_VALUE, "", "", "", "", 0, 0},
        {"zyl:sqlserver:db;ZYLHOME=/tmp", VX_INVALID_PARAM_VALUE, "", "", "", "", 0, 0},
        {"zyl:sqlserver:db;LD_PRELOAD=x.so", VX_INVALID_PARAM_VALUE, "", "", "", "", 0, 0},
        {"zyl:h:i/d;1;2;3;4;5;6;7;8;9;10;11", VX_INVALID_PARAM_VALUE, "", "", "", "", 0, 0},
        {"zyl:a_server_name_of_more_than_31_characters:i", VX_INVALID_PARAM_VALUE, "", "", "",
         "", 0, 0},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.text);
        EXPECT_EQ(p.rc, c.rc) << c.text;
        // For a refusal the code alone is compared; the empty strings in those rows are
        // placeholders.
        if (c.rc != 0)
            continue;
        EXPECT_EQ(p.dbms, c.dbms) << c.text;
        EXPECT_EQ(p.server, c.server) << c.text;
        EXPECT_EQ(p.instance, c.instance) << c.text;
        EXPECT_EQ(p.database, c.database) << c.text;
        EXPECT_EQ(p.direct, c.direct) << c.text;
        EXPECT_EQ(p.count, c.count) << c.text;
    }
    // An overlong database part has a code of its own, not the one the other refusals share.
    const std::string long_rest = "zyl:sqlserver:" + std::string(510, 'd');
    EXPECT_EQ(parse(long_rest.c_str()).rc, VX_INVALID_FILE_PATH);
    EXPECT_EQ(VXS_parse_url_string(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, 0),
              VX_INVALID_PARAM_VALUE);
}

TEST(ParseUrlString, ItemsIntoTheEnvironmentOnlyWhenAsked)
{
    // The environment belongs to the whole process, so a value left from elsewhere would spoil the
    // null check below.
    unsetenv("G33_URL_ITEM");
    Parsed p = parse("zyl:sqlserver:town;G33_URL_ITEM=7");
    EXPECT_EQ(p.first_item, "G33_URL_ITEM=7");
    EXPECT_EQ(std::getenv("G33_URL_ITEM"), nullptr);
    p = parse("zyl:sqlserver:town;G33_URL_ITEM=7", 1);
    ASSERT_NE(std::getenv("G33_URL_ITEM"), nullptr);
    EXPECT_STREQ(std::getenv("G33_URL_ITEM"), "7");
    unsetenv("G33_URL_ITEM");
}

} // namespace
