/*
 * db/interface/dbinit.h
 *    From dbinit.h, what the server and the tools call and the records and constants they pass or
 *    read. The module: Texts of the instance's 75 procedures and functions, read from the SQL
 *    sources compiled into the library, with their placeholders expanded for one admin schema.
 */
#ifndef DB_INTERFACE_DBINIT_H
#define DB_INTERFACE_DBINIT_H

#include <cstdint>

#include "include/zyl_export.h"

struct DB_CONTEXT;

struct DB_SYSTEM_TABLE_STORAGE;

ZYL_BEGIN_DECLS
/* The context whose commits are held on this thread from now on; returns the one held before,
 * which DB_hold_commits_end restores. Use HoldCommits. */
ZYLSQLSRVR81_API const DB_CONTEXT* DB_hold_commits_begin(const DB_CONTEXT* ctx);
ZYLSQLSRVR81_API void DB_hold_commits_end(const DB_CONTEXT* previous);
ZYL_END_DECLS

/* Holds the commits that the operations of the database layer make on ctx, for the life of the
 * object, on this thread: each such commit (db_commits_held) is left out, so the work of several
 * operations stays one transaction, which the holder commits or rolls back itself after the
 * hold ends. Holds nest; the innermost context is held. A commit the holder makes through
 * db_commit while holding still commits. */
class HoldCommits {
public:
    explicit HoldCommits(const DB_CONTEXT* ctx) : previous_(DB_hold_commits_begin(ctx)) {}
    ~HoldCommits() { DB_hold_commits_end(previous_); }
    HoldCommits(const HoldCommits&) = delete;
    HoldCommits& operator=(const HoldCommits&) = delete;

private:
    const DB_CONTEXT* previous_;
};

ZYL_BEGIN_DECLS
ZYLSQLSRVR81_API int DB_instance_system_tables_exists(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_instance_system_tables_create(DB_CONTEXT* ctx,
                                                      const DB_SYSTEM_TABLE_STORAGE* storage);
ZYLSQLSRVR81_API int DB_instance_stored_procedures_exists(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_instance_stored_procedures_create(DB_CONTEXT* ctx);
/* Whether the connected login can install an instance, read from the catalogue before anything
 * changes: it owns the database (or, with the admin schema there already, that schema),
 * may create the instance role
 * "<database>_users" (or the role is there), and has a schema of its own name. 0; -25 with one
 * line for each missing right in why (size bytes, new lines between them); or the failure. */
ZYLSQLSRVR81_API int DB_instance_install_check(DB_CONTEXT* ctx, char* why, int32_t size);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBINIT_H */
