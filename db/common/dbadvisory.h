/*
 * db/common/dbadvisory.h
 *    The advisory-lock keys both database libraries take in PostgreSQL: the classes of the
 *    two-key form and the instance's own key space, where a connection's liveness lock lives.
 *
 * INTERFACE ROUTINES
 *    DbAdvisoryLockClass        - the first keys of pg_advisory_lock(class, id), one per kind
 *    db_server_key_sql          - SQL of a connection's liveness key in an instance
 *    db_server_lock_held_sql    - SQL condition: a given backend holds a connection's key
 *    db_server_lock_held_any_sql - SQL condition: some backend holds a connection's key
 *    db_server_lock_held_elsewhere_sql - SQL condition: a backend other than the asking one
 *                                 holds a connection's key
 *    db_instance_key_class_sql  - SQL of the classid of an instance's keys in pg_locks
 *    db_advisory_here_sql       - SQL condition: a pg_locks row is a granted advisory lock of
 *                                 the current database
 *    db_logfile_tag_held_sql    - SQL condition: a live session holds a logfile session tag
 *
 * NOTES
 *    An instance's own keys (its connections' liveness, its listener's claim) are of the 64-bit
 *    form: the admin schema's oid in the high word, so that instances sharing a database never
 *    meet, and pg_locks shows them as classid = the schema's oid, objsubid = 1, apart from every
 *    key of the two-key form (objsubid 2). The low word is the connection id (below 2^31), or
 *    for a listener's claim 2^31 plus 31 bits of a hash of its instance name. Advisory locks are
 *    per database and pg_locks lists every database's: each reader matches the current
 *    database.
 *
 *    The texts are SQL fragments to splice into statements and procedure sources: admin must be
 *    a checked identifier in lower case, and id, pid and k SQL expressions or aliases the caller
 *    writes itself, never outside text.
 */
#ifndef DB_COMMON_DBADVISORY_H
#define DB_COMMON_DBADVISORY_H

#include <cstdint>
#include <string>

enum DbAdvisoryLockClass : int32_t {
    DB_LOCK_CLASS_SERVER = 90101,       /* session lock of earlier releases: a registered connection
                                           is alive (now db_server_key_sql's key) */
    DB_LOCK_CLASS_LAYER = 90102,        /* transaction lock: layer-lock test and insert */
    DB_LOCK_CLASS_STATE = 90103,        /* transaction lock: state locks (id -1: the whole tree) */
    DB_LOCK_CLASS_TABLE = 90104,        /* transaction lock: table locks */
    DB_LOCK_CLASS_OBJECT = 90105,       /* transaction lock: object locks */
    DB_LOCK_CLASS_GENERATOR = 90106,    /* id generators */
    DB_LOCK_CLASS_LOGFILE = 90107,      /* session lock: a logfile session tag in use */
    DB_LOCK_CLASS_SRID = 90108,         /* transaction lock: a new srid is taken */
    DB_LOCK_CLASS_ROW_LOCK = 90109,     /* transaction lock: row locks of a table (exclusive to
                                           test and add, shared to test before a write) */
    DB_LOCK_CLASS_LISTENER_PORT = 90110 /* shared session lock: the port a listener serves,
                                           shown beside its claim */
};

/* SQL of the liveness key (a bigint) of the connection whose id is the SQL expression id, in
 * the key space of the admin schema admin (a checked identifier, lower case). */
std::string db_server_key_sql(const std::string& admin, const std::string& id);

/* SQL of a condition: the backend whose pid is the SQL expression pid holds the liveness lock
 * of connection id, in this database. */
std::string db_server_lock_held_sql(const std::string& admin, const std::string& id,
                                    const std::string& pid);

/* SQL of a condition: some backend of this database holds the liveness lock of connection id.
 * The asking session counts too: only a connection's own shared session takes its key, so a
 * key the asker holds is that of a live connection, the asker's own. */
std::string db_server_lock_held_any_sql(const std::string& admin, const std::string& id);

/* SQL of a condition: a backend of this database other than the one running the statement
 * holds the liveness lock of connection id: the connection is alive and not the asker's own. */
std::string db_server_lock_held_elsewhere_sql(const std::string& admin, const std::string& id);

/* The classid of the admin schema's keys in pg_locks (the schema's oid), and the condition
 * "lock row k is an advisory lock of this database": the parts every reader of the instance's
 * keys shares. */
std::string db_instance_key_class_sql(const std::string& admin);
std::string db_advisory_here_sql(const std::string& k);
/* SQL of a condition: some session of this database holds the logfile session tag given by the
 * SQL expression tag (a non-negative integer) as its session advisory lock. */
std::string db_logfile_tag_held_sql(const std::string& tag);

#endif /* DB_COMMON_DBADVISORY_H */
