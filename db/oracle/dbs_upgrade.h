/*
 * db/oracle/dbs_upgrade.h
 *    Upgrade of an instance of the second library made by an earlier release: fresh row-id
 *    sequences above the ids in use, the missing feature-id, raster-id and band-id sequences,
 *    and the multiversioned views made again; every step told to the upgrade log
 *    (db/common/dbs_upgrade.h).
 *
 * INTERFACE ROUTINES
 *    DBS_special_privileges_check - the ten system privileges an instance upgrade needs
 *    DBS_convert                  - the whole upgrade (instance) or the user's tables (schema)
 *    (SM_convert, db/interface/shared.h, calls DBS_convert)
 *
 * NOTES
 *    The upgrade needs an idle instance. It takes the instance lock (DB_instance_lock) on the
 *    main session and holds it, with the commits of its steps, until it ends; while the lock
 *    is another session's, or any server connection other than the caller's own is alive (a
 *    process row whose liveness lock a session holds), it answers -49 and changes nothing:
 *    the row-id sequences it drops and makes again are the ones servers draw their ranges
 *    from, so a server alive across the rebuild would hand out row ids twice. The end commits
 *    the main session, which gives the lock up; what was done before a failure stays done.
 *
 *    Sequences are made as the servers make them (dbs_sequence.h): row ids with the
 *    registration's allocation increment (16, or 1 with flag 0x1000), feature ids 10 a value,
 *    raster and band ids 1, each from the largest id in use + 1, raised to the minimum id
 *    (not for band ids). The row-id fragments of a rebuilt sequence are thrown away.
 *
 *    The privileges are read from the dictionary views user_sys_privs and role_sys_privs
 *    (dbtable_dict.h): a superuser holds all ten.
 */
#ifndef DB_ORACLE_DBS_UPGRADE_H
#define DB_ORACLE_DBS_UPGRADE_H

#include <cstdint>

#include "db/common/dbs_upgrade.h"

struct DB_CONTEXT;

/* 0 when the connected user holds all ten; -25 when not; -51 (recorded) or another code. */
int DBS_special_privileges_check(DB_CONTEXT* ctx);
/* instance non-zero: every registration (the ten privileges first, else -25); 0: the
 * registrations the connected user owns. 0, -49 (see NOTES), or the code that stopped it. */
int DBS_convert(DB_CONTEXT* ctx, int32_t instance);

#endif /* DB_ORACLE_DBS_UPGRADE_H */
