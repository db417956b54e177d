/*
 * db/sqlserver/dbs_generator.h
 *    Id generators: the generator table i<n> of a registered table with its two procedures
 *    (feature, row, raster and raster band ids), and the instance's object-id table with its
 *    procedure ZYL_get_primary_oid (layers, registrations, raster columns, states, versions,
 *    metadata, locators, connections).
 *
 * INTERFACE ROUTINES
 *    db_generator_create, db_generator_table_create, db_generator_procedures_create,
 *    db_object_ids_create, db_generator_get_ids, db_generator_get_ids_in_main,
 *    db_generator_return_ids, db_generator_exists,
 *    db_generator_reset, db_generator_drop
 *    db_generator_get_ids_text, db_generator_return_ids_text, db_primary_oid_text
 *        - the texts of the three procedures
 *
 * NOTES
 *    Every call that hands out or takes back ids runs on the connection's shared session
 *    (autocommit), so ids once handed out stay used when the caller's transaction rolls back.
 *    The procedures lock their table (LOCK TABLE ... IN EXCLUSIVE MODE) for the length of their
 *    one transaction, so concurrent servers are served one after the other. They run with
 *    their owner's rights; EXECUTE goes to the writers of the registered table (i<n>) or to
 *    the instance role (ZYL_get_primary_oid), never to PUBLIC.
 *
 *    No call moves a next id back over ids in use: negative counts are refused (-66), a reset
 *    only raises the next id, and a give-back moves the next id back only when it is the end
 *    of the last block handed out; other give-backs become fragments, and a range that was
 *    never handed out or overlaps a fragment is refused.
 */
#ifndef DB_SQLSERVER_DBS_GENERATOR_H
#define DB_SQLSERVER_DBS_GENERATOR_H

#include <cstdint>
#include <string>

#include "zyl_records.h"

struct DB_CONTEXT;

/* Kinds of id generator: 1 to 4 per registered table (table i<n>), 5 to 12 per instance
 * (rows of the object-id table). */
enum DB_GENERATOR_KIND : int32_t {
    DB_GEN_FEATURE_IDS = 1,
    DB_GEN_ROW_IDS = 2,
    DB_GEN_RASTER_IDS = 3,
    DB_GEN_RASTERBAND_IDS = 4,
    DB_GEN_LAYERS = 5,
    DB_GEN_REGISTERED_TABLES = 6,
    DB_GEN_RASTER_COLUMNS = 7,
    DB_GEN_STATES = 8,
    DB_GEN_VERSIONS = 9,
    DB_GEN_METADATA = 10,
    DB_GEN_LOCATORS = 11,
    DB_GEN_CONNECTIONS = 12,
};

/* Ids a server takes at once for feature ids and row ids. */
#define DB_GENERATOR_BLOCK 400

/* Kinds 1 to 4: db_generator_table_create (registration names table n); kinds 5 to 12:
 * db_object_ids_create (registration unused, may be null); other kinds -1. */
int db_generator_create(DB_CONTEXT* ctx, int32_t kind, const REGISTRATION* registration,
                        int32_t start);
int db_generator_table_create(DB_CONTEXT* ctx, int32_t kind, const REGISTRATION* registration,
                              int32_t start);
int db_generator_procedures_create(DB_CONTEXT* ctx, const char* table, const char* get_ids,
                                   const char* return_ids);
int db_object_ids_create(DB_CONTEXT* ctx, int32_t kind, int32_t start);

/* Calls the get-ids procedure (kinds 1-4: db_get_ids_procedure_name of the registration;
 * kinds 5-12: db_get_primary_oid_procedure_name). count 0 reports the next id without taking
 * it; a fragment given back earlier is handed out whole, so *obtained may differ from count.
 * *obtained may be null for kinds 5 to 12. -37 when the generator has no row for the kind
 * or its procedure does not exist; -1 for another kind; -66 for a negative count; -322 or -162
 * for a procedure name that is no checked name of this database. */
int db_generator_get_ids(DB_CONTEXT* ctx, int32_t kind, const char* procedure, int32_t count,
                         int32_t* first, int32_t* obtained);
/* As db_generator_get_ids, on the main session: for a generator made in the main session's
 * open transaction (held commits), which no other session sees until it commits. */
int db_generator_get_ids_in_main(DB_CONTEXT* ctx, int32_t kind, const char* procedure,
                                 int32_t count, int32_t* first, int32_t* obtained);
/* Gives count ids from first on back through the return-ids procedure (kinds 1 to 4): the
 * unused end of the caller's last block. -66 for a count below 1; -51 (recorded) for a range
 * that was never handed out or overlaps a fragment. */
int db_generator_return_ids(DB_CONTEXT* ctx, int32_t kind, const char* procedure, int32_t count,
                            int32_t first);
/* 1 when a request for 0 ids succeeds, else 0. */
int db_generator_exists(DB_CONTEXT* ctx, int32_t kind, const char* procedure);
/* Kinds 1 to 4: deletes the kind's fragments and raises its next id to base (a lower base
 * leaves it). The generator table is the registration's (server callback), else found
 * through the search path; so is that of db_generator_drop. */
int db_generator_reset(DB_CONTEXT* ctx, int32_t kind, int32_t registration_id, int32_t base);
/* Kinds 1 to 4: deletes the kind's rows; drops table and procedures when no row remains. */
int db_generator_drop(DB_CONTEXT* ctx, int32_t kind, int32_t registration_id);

/* Texts of the procedures, one line of the statement after the other (a line break after
 * each but the last; ZYLPRETTYSQL adds one after the last). table and procedure are checked
 * two-part names. 0 or -12. */
int db_generator_get_ids_text(const char* table, const char* procedure, std::string* out);
int db_generator_return_ids_text(const char* table, const char* procedure, std::string* out);
int db_primary_oid_text(const char* table, const char* procedure, std::string* out);

/* rc, or 0 (with the connection's error cleared) when rc says that a dropped table or procedure
 * was missing already. */
int db_tolerate_missing_object(DB_CONTEXT* ctx, int rc);

#endif /* DB_SQLSERVER_DBS_GENERATOR_H */
