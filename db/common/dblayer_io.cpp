/*
 * db/common/dblayer_io.cpp
 *    The layer rules both database libraries keep alike (see dblayer_io.h).
 */
#include "db/common/dblayer_io.h"

#include <algorithm>
#include <vector>

#include "db/common/dbmisc_io.h"
#include "db/interface/dblayer_io.h"
#include "vx_codes.h"
#include "vx_constants.h"

// Builds the SQL condition that picks feature rows by entity type, widens a layer's extent in
// memory, and answers four retired calls through db_obsolete. The first two work on their
// arguments alone and run no statement. The condition is a bare OR chain, so a caller that adds
// other terms must parenthesize it.
std::string db_layer_entity_condition(int32_t mask)
{
    static const struct {
        int32_t bit;
        int32_t entity;
    } kEntities[] = {{1, 0}, {2, 1}, {4, 2}, {8, 4}, {0x10, 8}};
    std::vector<int32_t> listed;
    for (const auto& e : kEntities)
        if ((mask & e.bit) != 0)
            listed.push_back(e.entity);
    std::string cond;
    if ((mask & VX_EFLAG_MULTI_PART) != 0)
        cond = listed.empty() ? "entity > 256" : "entity > 256 OR ";
    // Counting down puts the last type first: mask 6 lists 1 and 2 and gives "entity = 2 OR entity
    // = 258 OR entity = 1 OR entity = 257".
    for (size_t k = listed.size(); k-- > 0;) {
        cond += "entity = " + std::to_string(listed[k]) +
                " OR entity = " + std::to_string(listed[k] + 256);
        if (k > 0)
            cond += " OR ";
    }
    return cond;
}

int db_layer_widen_extent(VX_ENVELOPE* e, const double edit[4])
{
    if (e->minx > e->maxx || e->miny > e->maxy) {
        e->minx = edit[0];
        e->miny = edit[1];
        e->maxx = edit[2];
        e->maxy = edit[3];
        return 0;
    }
    // The comparisons are strict, so an edit that touches a border goes on and returns 0 even if
    // the extent stays the same.
    if (e->minx < edit[0] && e->miny < edit[1] && e->maxx > edit[2] && e->maxy > edit[3])
        return VX_OPERATION_FAILED;
    if (edit[0] > edit[2] || edit[1] > edit[3])
        return VX_OPERATION_FAILED;
    e->minx = std::min(e->minx, edit[0]);
    e->miny = std::min(e->miny, edit[1]);
    e->maxx = std::max(e->maxx, edit[2]);
    e->maxy = std::max(e->maxy, edit[3]);
    return 0;
}

int DB_layers_def_insert(...)
{
    return db_obsolete("DB_layers_def_insert");
}

int DB_layers_def_delete(...)
{
    return db_obsolete("DB_layers_def_delete");
}

int DB_layers_def_update(...)
{
    return db_obsolete("DB_layers_def_update");
}

int DB_layers_def_change_table_name(...)
{
    return db_obsolete("DB_layers_def_change_table_name");
}
