/*
 * tests/db/oracle/ora_instance_fixture.h
 *    The least catalogue that makes an admin schema of the test's database an instance of the
 *    second library as the instance open reads it, until the instance-schema step installs the
 *    whole catalogue; and the first library's release table, which makes an admin schema an
 *    instance of the other kind.
 *
 * NOTES
 *    The release table is the one the instance-schema step creates: VERSION (MAJOR, MINOR,
 *    BUGFIX, DESCRIPTION, RELEASE) in the admin schema, names folded to lower case, one row of
 *    release 8.1.1 (81100). The first library's is zyl_version in its admin schema. Each
 *    function drops the schema first, so a test starts from its own catalogue.
 */
#pragma once

#include <string>

#include "tests/db/oracle/ora_pg_fixture.h"

namespace oratest {

/* Makes schema an instance of this library: the release table with its one row. */
inline void make_instance_schema(PGconn* c, const std::string& schema,
                                 const std::string& description = "Oracle8i on PostgreSQL")
{
    exec_formatted(c,
                   "SELECT format('DROP SCHEMA IF EXISTS %1$I CASCADE; CREATE SCHEMA %1$I; "
                   "CREATE TABLE %1$I.version (major integer NOT NULL, minor integer NOT NULL, "
                   "bugfix integer NOT NULL, description varchar(96) NOT NULL, release integer "
                   "NOT NULL); INSERT INTO %1$I.version VALUES (8, 1, 1, %2$L, 81100)', "
                   "$1::text, $2::text)",
                   schema, description);
}

/* Makes schema an instance of the first library: its release table, as it creates it. */
inline void make_first_library_schema(PGconn* c, const std::string& schema)
{
    exec_formatted(c,
                   "SELECT format('DROP SCHEMA IF EXISTS %1$I CASCADE; CREATE SCHEMA %1$I; "
                   "CREATE TABLE %1$I.zyl_version (major integer NOT NULL, minor integer NOT "
                   "NULL, bugfix integer NOT NULL, description varchar(96) NOT NULL, release "
                   "integer NOT NULL, CONSTRAINT version_pk PRIMARY KEY (major)); INSERT INTO "
                   "%1$I.zyl_version VALUES (8, 1, 1, %2$L, 81100)', $1::text, $2::text)",
                   schema, "SQL Server on PostgreSQL");
}

inline void drop_schema(PGconn* c, const std::string& schema)
{
    exec_formatted(c, "SELECT format('DROP SCHEMA IF EXISTS %I CASCADE', $1::text, $2::text)",
                   schema, "");
}

} // namespace oratest
