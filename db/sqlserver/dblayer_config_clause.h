/*
 * db/sqlserver/dblayer_config_clause.h
 *    Storage clauses of DBTUNE values: the translation of the SQL Server clauses of older
 *    dbtune files into the stored form, and the clause slots of the oldest single words.
 *
 * INTERFACE ROUTINES
 *    db_dbtune_clause_kind         - whether a parameter's value is a table clause, an index
 *                                    clause or no clause
 *    db_dbtune_translate_value     - a parameter's value brought to the stored form (or -66)
 *    db_dbtune_old_layer_clauses   - the nine layer slots of the oldest single words
 *    db_dbtune_old_logfile_clauses - the six logfile slots of the oldest single words
 *
 * NOTES
 *    The stored form, its check and its builders (db_storage_clause_check, _build, _suffix)
 *    are the shared grammar of db/common/dblayer_config_clause.h, included here.
 *
 *    Translation of SQL Server clauses (each change is reported as a warning):
 *        ON fg, ON [fg]           -> TABLESPACE fg (a filegroup becomes the tablespace of
 *                                    that name); ON PRIMARY is the default: dropped
 *        TEXTIMAGE_ON fg, FILESTREAM_ON fg -> dropped (long values stay with their table)
 *        WITH FILLFACTOR = n, WITH (FILLFACTOR = n, ...) -> WITH (fillfactor = n); 0 (the
 *                                    server's default) is dropped, 1 to 9 become 10
 *        WITH PAD_INDEX, SORT_IN_TEMPDB, IGNORE_DUP_KEY, ... (SQL Server index options)
 *                                 -> dropped
 *        USING INDEX TABLESPACE t -> TABLESPACE t
 *    A translated clause is written canonically: "WITH (fillfactor = 80) TABLESPACE fg"
 *    ("fillfactor=80" when the source had no blank before the equals sign).
 */
#ifndef DB_SQLSERVER_DBLAYER_CONFIG_CLAUSE_H
#define DB_SQLSERVER_DBLAYER_CONFIG_CLAUSE_H

#include <string>
#include <vector>

#include "db/common/dblayer_config_clause.h"
#include "db/sqlserver/dblayer_config.h"

#define DB_OLD_CLAUSE_SIZE 100 /* a slot: 99 bytes and a terminator */
#define DB_OLD_LAYER_SLOTS 9
#define DB_OLD_LOGFILE_SLOTS 6

/* kTable for the names that end in _STORAGE or _TABLE, kIndex for those that contain _INDEX,
 * kNone for free texts (COMMENT, UI_TEXT, UI_NETWORK_TEXT), numbers and unknown names. */
DbClauseKind db_dbtune_clause_kind(const char* param);

/* The value of param as the DBTUNE table stores it: a clause in the stored form (unchanged when
 * it is one, translated when it is a SQL Server clause), any other value unchanged. Trailing
 * blanks are dropped. Each translation step adds a line to warnings (may be null). 0; -66 when
 * a clause value is neither; -12 out of memory. */
int db_dbtune_translate_value(const char* param, const char* value, std::string* out,
                              std::vector<std::string>* warnings);

/* Clause slots built from the single words of a keyword, as SQL Server clauses:
 *   layer   0 F_STORAGE (F_STORE, P_STORE)    1 F_INDEX_FID (F_IX1_FILL, F_IX1_STORE)
 *           3 B_STORAGE (A_STORE)             4 B_INDEX_SHAPE (A_IX_FILL, A_IX_STORE)
 *           6 S_STORAGE (S_STORE)             7 S_INDEX_ALL (S_IX1_FILL, S_IX1_STORE)
 *           8 S_INDEX_SP_FID (S_IX2_FILL, S_IX2_STORE); 2 and 5 stay empty
 *   logfile 0 LF_STORAGE (LF_STORE)           3 LD_STORAGE (LD_STORE)
 *           4 LF_INDEX_ID, LD_INDEX_DATA_ID (LD_IX1_FILL, LD_IX1_STORE)
 *           5 LF_INDEX_DATA_ID, LF_INDEX_NAME, LD_INDEX_ROWID (LD_IX2_FILL, LD_IX2_STORE)
 *           1 and 2 stay empty
 * The slots go through db_dbtune_translate_value when they are written. 0, -65 null pointer. */
int db_dbtune_old_layer_clauses(const DB_LAYER_STORAGE_CONFIG* config,
                                char slots[DB_OLD_LAYER_SLOTS][DB_OLD_CLAUSE_SIZE]);
int db_dbtune_old_logfile_clauses(const DB_LOGFILE_STORAGE_CONFIG* config,
                                  char slots[DB_OLD_LOGFILE_SLOTS][DB_OLD_CLAUSE_SIZE]);

#endif /* DB_SQLSERVER_DBLAYER_CONFIG_CLAUSE_H */
