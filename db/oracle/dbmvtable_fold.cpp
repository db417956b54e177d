/*
 * db/oracle/dbmvtable_fold.cpp
 *    The second library's part of the state deletes and trims (db/common/dbmvtable_fold_rows):
 *    the tables of a registration and of its layer's shapes, and the state deletes.
 *
 * INTERFACE ROUTINES
 *    See dbmvtable_fold.h.
 */
#include "db/oracle/dbmvtable_fold.h"

#include <string>
#include <vector>

#include "db/common/dbmvtable_fold_rows.h"
#include "db/interface/dblayer_cache.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmvtable_copy.h"
#include "db/oracle/dbregistry_io.h"
#include "db/oracle/dbversions_io.h"

int db_mv_fold_tables(DB_CONTEXT* ctx, const REGISTRATION* reg, DbMvFoldTables* t)
{
    int rc = db_registration_check_names(ctx, reg);
    if (rc != 0)
        return rc;
    t->mv = db_mv_tables_of(reg);
    if ((reg->object_flags & DB_REG_LAYER) == 0)
        return 0;
    LAYER* layer = nullptr;
    if ((rc = DB_layer_get_info_by_table_name(ctx, nullptr, reg->table_name, nullptr, reg->owner,
                                              &layer)) != 0)
        return rc;
    if (db_layer_storage_kind(layer->eflags) == DB_STORAGE_EXTERNAL)
        return 0; /* the shapes are the business table's own */
    DbLayerNames names;
    if ((rc = db_layer_names_of(ctx, nullptr, layer->layer_id, &names)) != 0)
        return rc;
    t->layer_id = layer->layer_id;
    t->shape = layer->spatial_column;
    t->features = names.feature;
    t->spatial_index = names.spix;
    return 0;
}

int db_mv_state_delete_statements(DB_CONTEXT* ctx, const int32_t* ids, int32_t count,
                                  std::vector<std::string>* out)
{
    std::string call;
    const int rc = db_state_delete_call(ctx, ids, count, &call);
    if (rc == 0)
        out->push_back(call);
    return rc;
}
