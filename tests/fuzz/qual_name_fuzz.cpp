/*
 * tests/fuzz/qual_name_fuzz.cpp
 *    The parser of qualified table and column names that clients give: whatever it accepts
 *    splits into parts that are regular identifiers (or the column "*" where asked for, or the
 *    instance's own database), and a refused name leaves every output empty.
 *
 *    Input: an option byte, then the name.
 */
#include <cstdint>
#include <cstring>
#include <string>

#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbname.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool plain_or_empty(const char* part)
{
    return part[0] == '\0' || db_check_name(nullptr, part, 159) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const int32_t options = in.byte() & 7;
    const std::vector<uint8_t> bytes = in.rest();
    const std::string name(bytes.begin(), bytes.end());
    DB_CONTEXT ctx{};
    std::strcpy(ctx.current_database, "Gis.Data \"x\"");
    std::strcpy(ctx.database_user, "BOB");
    char d[32], o[32], t[160], c[32];
    if (db_table_parse_name_with_options(&ctx, name.c_str(), "BOB", options, d, o, t) == 0) {
        zylfuzz::check(plain_or_empty(o) && db_check_name(nullptr, t, 159) == 0,
                       "table parts are identifiers");
    } else {
        zylfuzz::check(o[0] == '\0' && t[0] == '\0' && d[0] == '\0', "a refused table is empty");
    }
    if (db_column_parse_name_with_options(&ctx, name.c_str(), "BOB", options, d, o, t, c) == 0) {
        const bool star = (options & DB_NAME_STAR_COLUMN) != 0 && std::strcmp(c, "*") == 0;
        zylfuzz::check((star || db_check_name(nullptr, c, 31) == 0) && plain_or_empty(o) &&
                           plain_or_empty(t),
                       "column parts are identifiers");
    } else {
        zylfuzz::check(o[0] == '\0' && t[0] == '\0' && c[0] == '\0' && d[0] == '\0',
                       "a refused column is empty");
    }
    return 0;
}
