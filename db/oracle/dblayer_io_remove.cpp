/*
 * db/oracle/dblayer_io_remove.cpp
 *    The end and emptying of a layer's storage: its tables dropped and truncated under
 *    exclusive locks taken without waiting, its shapes of chosen entity types deleted, its
 *    largest feature id, its statistics and the geometry metadata of an external layer.
 *
 * INTERFACE ROUTINES
 *    See dblayer_io.h and db/interface/dblayer_io.h.
 */
#include <string>
#include <vector>

#include "db/oracle/dblayer_io.h"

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
    for (size_t k = listed.size(); k-- > 0;) {
        cond += "entity = " + std::to_string(listed[k]) +
                " OR entity = " + std::to_string(listed[k] + 256);
        if (k > 0)
            cond += " OR ";
    }
    return cond;
}
