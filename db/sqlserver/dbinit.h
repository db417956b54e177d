/*
 * db/sqlserver/dbinit.h
 *    Texts of the instance's 75 procedures and functions, read from the SQL sources compiled
 *    into the library, with their placeholders expanded for one admin schema.
 *
 * INTERFACE ROUTINES
 *    db_instance_objects        - the 75 objects in creation order (family, name, raw text)
 *    db_instance_object_count   - 75
 *    db_expand_instance_sql     - a raw text with its placeholders filled for an admin schema
 *    db_lower_identifier        - checks an identifier and returns it in lower case
 *
 * NOTES
 *    The sources (the .sql files of db/sqlserver/sql) hold one CREATE OR REPLACE FUNCTION per object, each
 *    after a line "-- @object FAMILY NAME". Names keep the catalogue's case (ZYL_layer_def_insert);
 *    PostgreSQL folds them to lower case, as it does every unquoted name. The table is built once
 *    per process and never changes; callers borrow it for the life of the process.
 *
 *    Advisory lock classes (the first key of pg_advisory_lock(class, id)) used by the procedures:
 *    one per kind, so that ids of different kinds never meet.
 */
#ifndef DB_SQLSERVER_DBINIT_H
#define DB_SQLSERVER_DBINIT_H

#include <cstdint>
#include <string>
#include <vector>

enum DbAdvisoryLockClass : int32_t {
    DB_LOCK_CLASS_SERVER = 90101, /* session lock: a registered connection is alive */
    DB_LOCK_CLASS_LAYER = 90102,  /* transaction lock: layer-lock test and insert */
    DB_LOCK_CLASS_STATE = 90103,  /* transaction lock: state locks (id -1: the whole tree) */
    DB_LOCK_CLASS_TABLE = 90104,  /* transaction lock: table locks */
    DB_LOCK_CLASS_OBJECT = 90105, /* transaction lock: object locks */
    DB_LOCK_CLASS_GENERATOR = 90106 /* id generators */
};

struct DbInstanceObject {
    int family;        /* 1 to 18, the order of creation */
    std::string name;  /* catalogue name, e.g. "ZYL_layer_def_insert" */
    std::string text;  /* CREATE OR REPLACE FUNCTION ... with placeholders */
};

/* The objects of all families in creation order. Borrowed; valid for the process's life. */
const std::vector<DbInstanceObject>& db_instance_objects();
int db_instance_object_count();

/* Fills the placeholders of raw for the admin schema. 0, -66 when admin is no valid identifier,
 * -51 when raw holds an unknown placeholder (a fault of the sources), -12 out of memory. */
int db_expand_instance_sql(const std::string& raw, const char* admin, std::string* out);

/* Checks a name (letter or underscore, then letters, digits, underscores or '$'; 1 to 63 bytes)
 * and writes it in lower case to out. 0, or -66 when it is not such a name. */
int db_lower_identifier(const char* name, std::string* out);

#endif /* DB_SQLSERVER_DBINIT_H */
