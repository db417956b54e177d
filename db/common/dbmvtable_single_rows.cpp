/*
 * db/common/dbmvtable_single_rows.cpp
 *    Single rows of a multiversioned table over each library's statements (the library's part
 *    of dbmvtable_single_rows.h).
 *
 * INTERFACE ROUTINES
 *    See dbmvtable_single_rows.h.
 */
#include "db/common/dbmvtable_single_rows.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "db/common/dbansi.h"
#include "vx_codes.h"

namespace {

// Reads row 0 of the result, so the caller must have found at least one row first. The null test
// comes before the conversion because libpq returns a null as an empty string, which atoi would
// turn into 0 instead of none.
int32_t int_or(PGresult* r, int column, int32_t none)
{
    return PQgetisnull(r, 0, column) ? none : std::atoi(PQgetvalue(r, 0, column));
}

/* The work of a row call on reg's tables, its error record emptied first. */
int on_row_tables(DB_CONTEXT* ctx, const REGISTRATION* reg,
                  const std::function<int(const DbStateTables&)>& body)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    return db_memory_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        DbStateTables t;
        const int rc = db_mv_row_tables(ctx, reg, &t);
        return rc != 0 ? rc : body(t);
    });
}

} // namespace

int db_mv_get_row_state(DB_CONTEXT* ctx, const REGISTRATION* reg, const char* lineage,
                        int32_t row_id, int32_t* state_id, int32_t* feature_id)
{
    if (lineage == nullptr || state_id == nullptr || feature_id == nullptr)
        return VX_INVALID_POINTER;
    return on_row_tables(ctx, reg, [&](const DbStateTables& t) -> int {
        std::string column;
        int rc = db_mv_row_fid_column(ctx, reg, t, &column);
        if (rc != 0)
            return rc;
        // Without a feature-id column a typed null stands in, so the query still has its second
        // column and the caller gets feature_id -1.
        const std::string fid = column.empty() ? "CAST(NULL AS integer)" : "v." + column;
        PgResult res;
        if ((rc = db_mv_row_query(ctx, db_row_state_text(t, fid, row_id, lineage), &res)) != 0)
            return rc;
        // A query that runs but finds nothing ends here, before either output is written, so the
        // caller's variables keep their old values.
        if (PQntuples(res.get()) < 1)
            return VX_ROW_NOT_FOUND;
        *state_id = int_or(res.get(), 0, 0);
        *feature_id = int_or(res.get(), 1, -1);
        return 0;
    });
}

int db_mv_insert_delete_row(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t row_id,
                            int32_t state_id, int32_t deleting_state)
{
    return on_row_tables(ctx, reg, [&](const DbStateTables& t) {
        return db_mv_write_deletes_row(ctx, t, row_id, state_id, deleting_state);
    });
}

int db_mv_delete_adds_row(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t layer_id,
                          int32_t row_id, int32_t state_id, int32_t feature_id)
{
    return on_row_tables(ctx, reg, [&](const DbStateTables& t) {
        const int rc = db_mv_remove_adds_row(ctx, t, row_id, state_id);
        // The adds row goes first because the feature is only deleted when no row holds it, and
        // this row would still count as a holder. A feature_id of -1, the value
        // db_mv_get_row_state gives for a row without one, ends the work here.
        if (rc != 0 || feature_id == -1)
            return rc;
        return db_mv_delete_unheld_feature(ctx, reg, t, layer_id, feature_id);
    });
}
