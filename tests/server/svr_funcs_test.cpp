/*
 * tests/server/svr_funcs_test.cpp
 *    The text of a result code from the connection's message catalogue.
 *
 *    continuation lines joined, the rest of an entry cut, warnings by their own index,
 *    codes outside the tables refused, no catalogue -1011
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "server/svr_funcs.h"
#include "vx_codes.h"

namespace {

TEST(SvrErrorString, EntriesAreJoinedAtContinuationLinesAndCutAtTheNext)
{
    std::string text = "Success\nOperation failed on\n+ two lines\nnote\n# warnings\nW0\n";
    SVR_CONNECTION conn{};
    EXPECT_EQ(S_connection_get_error_string(&conn, -1, nullptr), VX_NO_LOCALIZED_MESSAGES);
    char* t = text.data();
    char* errors[] = {t, t + 8, t + text.find("# warnings")};
    char* warnings[] = {t + text.find("W0"), t + text.size()};
    conn.catalog.text = t;
    conn.catalog.errors = errors;
    conn.catalog.error_count = 2;
    conn.catalog.warnings = warnings;
    conn.catalog.warning_count = 1;
    char out[SVR_ERROR_TEXT_SIZE] = "";
    ASSERT_EQ(S_connection_get_error_string(&conn, 0, out), 0);
    EXPECT_STREQ(out, "Success");
    ASSERT_EQ(S_connection_get_error_string(&conn, -1, out), 0);
    EXPECT_STREQ(out, "Operation failed on two lines");
    ASSERT_EQ(S_connection_get_error_string(&conn, -1000, out), 0);
    EXPECT_STREQ(out, "W0");
    for (int32_t code : {-2, 1, -1001, INT32_MIN})
        EXPECT_EQ(S_connection_get_error_string(&conn, code, out), VX_INVALID_PARAM_VALUE) << code;
}

}  // namespace
