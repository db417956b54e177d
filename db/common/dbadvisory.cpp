/*
 * db/common/dbadvisory.cpp
 *    The SQL of the instance's advisory-lock keys (dbadvisory.h).
 */
#include "db/common/dbadvisory.h"

std::string db_instance_key_class_sql(const std::string& admin)
{
    return "CAST(CAST('" + admin + "' AS pg_catalog.regnamespace) AS pg_catalog.oid)";
}

std::string db_advisory_here_sql(const std::string& k)
{
    return k + ".locktype = 'advisory' AND " + k + ".granted AND " + k +
           ".database = (SELECT zyl_db.oid FROM pg_catalog.pg_database zyl_db"
           " WHERE zyl_db.datname = pg_catalog.current_database())";
}

// The high word is the schema's oid as a signed 32-bit value, so the sum stays in a bigint.
// The aliases are names no procedure gives a variable of its own (PL/pgSQL would take those).
std::string db_server_key_sql(const std::string& admin, const std::string& id)
{
    return "(SELECT (CASE WHEN zyl_ks.o >= 2147483648 THEN zyl_ks.o - 4294967296 ELSE zyl_ks.o"
           " END) * 4294967296 + (CAST(" +
           id + " AS bigint) & 4294967295) FROM (SELECT CAST(" + db_instance_key_class_sql(admin) +
           " AS bigint) AS o) zyl_ks)";
}

namespace {

std::string key_row_condition(const std::string& admin, const std::string& id)
{
    return db_advisory_here_sql("k") + " AND k.classid = " + db_instance_key_class_sql(admin) +
           " AND k.objid = CAST(" + id + " AS pg_catalog.oid) AND k.objsubid = 1";
}

} // namespace

std::string db_server_lock_held_sql(const std::string& admin, const std::string& id,
                                    const std::string& pid)
{
    return "(EXISTS (SELECT 1 FROM pg_catalog.pg_locks k WHERE " + key_row_condition(admin, id) +
           " AND k.pid = " + pid + "))";
}

std::string db_server_lock_held_any_sql(const std::string& admin, const std::string& id)
{
    return "(EXISTS (SELECT 1 FROM pg_catalog.pg_locks k WHERE " + key_row_condition(admin, id) +
           "))";
}

std::string db_server_lock_held_elsewhere_sql(const std::string& admin, const std::string& id)
{
    return "(EXISTS (SELECT 1 FROM pg_catalog.pg_locks k WHERE " + key_row_condition(admin, id) +
           " AND k.pid <> pg_catalog.pg_backend_pid()))";
}

std::string db_logfile_tag_held_sql(const std::string& tag)
{
    return "EXISTS (SELECT 1 FROM pg_catalog.pg_locks k WHERE " + db_advisory_here_sql("k") +
           " AND k.classid = " + std::to_string(DB_LOCK_CLASS_LOGFILE) +
           " AND k.objsubid = 2 AND k.objid = CAST(" + tag + " AS pg_catalog.oid))";
}
