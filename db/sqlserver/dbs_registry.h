/*
 * db/sqlserver/dbs_registry.h
 *    Single rows of the table registry, read for the shared registration cache.
 *
 * INTERFACE ROUTINES
 *    db_registration_get_where, db_registration_get_by_id, db_registration_get_by_name
 */
#ifndef DB_SQLSERVER_DBS_REGISTRY_H
#define DB_SQLSERVER_DBS_REGISTRY_H

#include <cstdint>

#include "zyl_records.h"

struct DB_CONTEXT;

/* condition: built by the caller from integers. -220 when no row matches. The privileges field
 * of *out is left as the caller had it. */
int db_registration_get_where(DB_CONTEXT* ctx, const char* condition, REGISTRATION* out);
int db_registration_get_by_id(DB_CONTEXT* ctx, int32_t registration_id, REGISTRATION* out);
/* name: [database.][owner.]table, checked; the parts are bound as parameters. */
int db_registration_get_by_name(DB_CONTEXT* ctx, const char* name, REGISTRATION* out);

#endif /* DB_SQLSERVER_DBS_REGISTRY_H */
