/*
 * db/oracle/dblayer_config_defaults.h
 *    The 88 built-in DBTUNE rows of six keywords, the flags that record which of them a file
 *    or a table supplies, and the insert of those it lacks.
 *
 * INTERFACE ROUTINES
 *    db_dbtune_builtins               - the rows in insertion order
 *    db_dbtune_builtin_value          - the text of a value number
 *    db_dbtune_group_complete         - whether every flag of a group is set
 *    S_insert_dbtuneTab_defaults_data - inserts each missing row of the incomplete groups
 *
 * NOTES
 *    Keywords and parameter names are the configuration's; the values are PostgreSQL storage
 *    clauses in the stored form. A free-space percentage of 10 is a fill factor of 90; the
 *    second DBMS's extent sizes, transaction slots, free lists and logging switches have no
 *    counterpart, so a value that held only those is empty.
 *
 *    Groups, in order: DEFAULTS (flags 0-30), LOGFILE_DEFAULTS (31-36), NETWORK_DEFAULTS
 *    (37-57), NETWORK_DEFAULTS::NETWORK (58-67), NETWORK_DEFAULTS::DESC (68-77),
 *    DATA_DICTIONARY (78-87).
 */
#ifndef DB_ORACLE_DBLAYER_CONFIG_DEFAULTS_H
#define DB_ORACLE_DBLAYER_CONFIG_DEFAULTS_H

#include <cstddef>
#include <cstdint>

#include "db/oracle/dblayer_config.h"

#define DBTUNE_DEFAULT_ROWS   88
#define DBTUNE_DEFAULT_GROUPS 6

struct DBTUNE_DEFAULT_FLAGS {
    int32_t flag[DBTUNE_DEFAULT_ROWS]; /* 1: the row is present */
};

struct DbtuneBuiltin {
    const char* keyword;
    const char* name;
    int flag;    /* its number in DBTUNE_DEFAULT_FLAGS */
    int value;   /* value number, db_dbtune_builtin_value */
    int warning; /* 1, 2 or 3: the form of its warning */
};

const DbtuneBuiltin* db_dbtune_builtins(size_t* count);
const char* db_dbtune_builtin_value(int number);
/* 1 when every flag of group (0-5) is set. */
int db_dbtune_group_complete(const DBTUNE_DEFAULT_FLAGS* flags, int group);

/* For each group whose complete[group] is 0, inserts each row whose flag is 0 (with its
 * warning naming source), in the caller's transaction. 0; or the failing insert's code (the
 * row in *row, the error recorded); no later row is tried. */
int S_insert_dbtuneTab_defaults_data(DB_CONTEXT* ctx, const char* source,
                                     const int32_t complete[DBTUNE_DEFAULT_GROUPS],
                                     DB_DBTUNE_ROW* row, const DBTUNE_DEFAULT_FLAGS* flags);

#endif /* DB_ORACLE_DBLAYER_CONFIG_DEFAULTS_H */
