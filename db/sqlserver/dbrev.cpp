/*
 * db/sqlserver/dbrev.cpp
 *    Release text of the database library.
 *
 * INTERFACE ROUTINES
 *    DB_dbms_get_rev
 *
 * NOTES
 *    The build date is the compilation time of this file; the build number is the library's
 *    own.
 */
#include "db/sqlserver/dbrev.h"

#include <cstdio>

namespace {

constexpr const char* kDbmsName = "SQL Server on PostgreSQL";
constexpr int kBuildNumber = 1;
constexpr int kPartSize = 64; /* bytes of each caller buffer */

}  // namespace

ZYL_BEGIN_DECLS
void DB_dbms_get_rev(char* name, char* date, char* build)
{
    if (name != nullptr)
        std::snprintf(name, kPartSize, "%s", kDbmsName);
    if (date != nullptr)
        std::snprintf(date, kPartSize, "%s %s", __DATE__, __TIME__);
    if (build != nullptr)
        std::snprintf(build, kPartSize, " Build %d", kBuildNumber);
}
ZYL_END_DECLS
