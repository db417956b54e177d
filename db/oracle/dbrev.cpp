/*
 * db/oracle/dbrev.cpp
 *    Release text of the database library.
 *
 * INTERFACE ROUTINES
 *    DB_dbms_get_rev, db_release_code
 *
 * NOTES
 *    The build date is the compilation time of this file; the build number is the library's
 *    own.
 */
#include "db/oracle/dbrev.h"

#include <libpq-fe.h>

#include <cstdio>

namespace {

constexpr const char* kDbmsName = "Oracle8i on PostgreSQL";
constexpr int kBuildNumber = 853;
constexpr int kPartSize = 64; /* bytes of each caller buffer */

} // namespace

ZYL_BEGIN_DECLS
void DB_dbms_get_rev(char* name, char* date, char* build)
{
    if (name != nullptr) {
        /* PQlibVersion: major * 10000 + minor since release 10 */
        const int v = PQlibVersion();
        std::snprintf(name, kPartSize, "%s %d.%d", kDbmsName, v / 10000, v % 10000);
    }
    if (date != nullptr)
        std::snprintf(date, kPartSize, "%s %s", __DATE__, __TIME__);
    if (build != nullptr)
        std::snprintf(build, kPartSize, " Build %d", kBuildNumber);
}
ZYL_END_DECLS

int32_t db_release_code(int server_version_num)
{
    return server_version_num > 0 ? kDbReleaseNewest : 0;
}
