/*
 * tests/support/pgtest_env.h
 *    Settings of the private PostgreSQL cluster that scripts/pgtest starts for a test run.
 *
 * INTERFACE ROUTINES
 *    parse_env_file   - reads KEY=VALUE lines of a settings file
 *    load_pg_env      - puts the cluster's settings into the environment (unset keys only)
 *    pg_settings      - the settings pg tests connect with; fails the test when there are none
 *    instance_role    - the role an instance in the settings' database grants its rights to
 *    upper_database   - the settings' database as the catalogue rows name it (upper case)
 *
 * NOTES
 *    scripts/pgtest writes the file named by ZYL_PGTEST_ENV (CTest sets it); values already in the
 *    environment win, so a run can point the tests at another server. libpq and the database
 *    library read PGHOST, PGPORT, PGUSER, PGPASSWORD and PGDATABASE from the environment.
 */
#pragma once

#include <map>
#include <optional>
#include <string>

namespace zyltest {

struct PgSettings {
    std::string host;      // PGHOST: 127.0.0.1, password authentication
    std::string port;      // PGPORT
    std::string user;      // PGUSER: the test login role
    std::string password;  // PGPASSWORD: its generated password
    std::string database;  // PGDATABASE
    std::string conninfo() const;  // libpq key=value text of all of the above
};

// Parses "KEY=VALUE" lines; blank lines and lines starting with '#' are skipped, a value may be
// wrapped in single quotes. Returns nothing when the file cannot be read.
std::optional<std::map<std::string, std::string>> parse_env_file(const std::string& path);

// Copies the settings file's values into the environment for keys not set there already.
// Returns false when there is no settings file.
bool load_pg_env();

// The settings pg tests use. Throws std::runtime_error (a failing test, never a skipped one) when
// a setting is missing.
const PgSettings& pg_settings();

// "<database>_users", the role of the instances in the settings' database (each CTest entry
// has a database, and so an instance role, of its own).
std::string instance_role();

// The settings' database in upper case, as registrations and qualified names carry it.
std::string upper_database();

}  // namespace zyltest
