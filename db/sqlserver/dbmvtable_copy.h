/*
 * db/sqlserver/dbmvtable_copy.h
 *    Rows that move between states of a multiversioned table: the copy of a branch's changes
 *    into a merged state, and the snapshot a merge reads in.
 *
 * INTERFACE ROUTINES
 *    DB_trans_begin_repeatable_read   - the next transaction of the main session reads one
 *                                       snapshot
 *    DB_registered_table_copy_changes - a branch's changes into a merged state
 *    DB_registered_table_copy_state_rows, DB_registered_table_restore_rows,
 *    DB_registered_table_equivalence_rows, DB_registered_table_unequivalence_rows
 *                                     - rows of an id list between states
 *    (all but the first defined once for both libraries in db/common/dbmvtable_copy_rows, to
 *    which this library gives its part)
 *    db_mvtable_set_statements        - set statements without the implicit savepoint
 *                                       (declared in db/common/dbmvtable_sql.h)
 *
 * NOTES
 *    The merge rule (the changes branch wins). For every row id the branch changed:
 *      - update on both sides: the branch's version is copied into the merged state and the
 *        parent line's version is deleted there, so the merged state shows the branch's;
 *      - delete on the branch of a row the parent line updated: the parent's version is
 *        deleted at the merged state, so the row is gone;
 *      - update on the branch of a row the parent line deleted: the branch's version is
 *        copied, and nothing is left to delete, so the row comes back;
 *      - inserts on either side: new row ids, each shown;
 *      - a row that an earlier merge copied onto the parent line (a branch merged back, or
 *        two merges across): the branch's version is copied and the parent line's deleted,
 *        so the row shows once, as the branch has it.
 *    Rows the branch did not touch show as the parent line left them.
 *
 *    The copy is four set statements per table (the adds rows, the deletes rows, and with
 *    ZYLEQUIVS set the equivalences both ways), each naming its columns, so a table of any
 *    width is copied whole. They go in one round trip (none needs an answer before the next),
 *    without the implicit savepoint, and commit nothing: the merge is one transaction that its
 *    worker commits or rolls back, and a failure aborts it. Reading at REPEATABLE READ makes
 *    the statements agree on the rows of the branch while its editors go on committing: an
 *    update committed between the first and second statements is in neither. The deletions'
 *    copy finds the business rows to delete from the branch's own rows (its deletions of
 *    business rows, and the ids it wrote), so it never reads the whole business table.
 *
 *    Rows of an id list: the ids travel once, into a temporary logfile of row ids, and every
 *    statement joins the logfile-data table. The copy first narrows them to the ids the
 *    from-state sees (a second logfile), removes the to-state's own versions of them (with
 *    their shapes when no version holds them any more), deletes at the to-state what it still
 *    sees, and copies the from-state's versions in, every column by name. These statements run
 *    under the implicit savepoint, as a stream's other writes do; the worker commits or rolls
 *    back.
 */
#ifndef DB_SQLSERVER_DBMVTABLE_COPY_H
#define DB_SQLSERVER_DBMVTABLE_COPY_H

#include <cstdint>
#include <string>
#include <vector>

#include "db/common/dbmvtable_sql.h"
#include "db/interface/dbmvtable_copy.h"
#include "zyl_export.h"
#include "zyl_records.h"

#endif /* DB_SQLSERVER_DBMVTABLE_COPY_H */
