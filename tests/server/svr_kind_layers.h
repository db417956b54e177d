/*
 * tests/server/svr_kind_layers.h
 *    The layer each storage kind's cases of a server e2e suite use: its id, registration and
 *    business table, found by kind, and the tables a suite drops before and after its run.
 */
#pragma once

#include "tests/server/svr_storage_e2e.h"

#include <cstdint>
#include <span>
#include <string>

namespace svre2e {

// The layer a storage kind's cases use: its id, registration and business table.
struct KindLayer {
    Storage storage;
    int32_t layer_id;
    int32_t registration_id;
    const char* table;
};

// The layer of `storage` in `layers` (the first when none is of that kind).
inline const KindLayer& kind_layer(std::span<const KindLayer> layers, Storage storage)
{
    for (const KindLayer& k : layers)
        if (k.storage == storage)
            return k;
    return layers.front();
}

// Every business and layer table of `layers`, as a list for DROP TABLE.
inline std::string kind_layer_tables(std::span<const KindLayer> layers)
{
    std::string out;
    for (const KindLayer& k : layers) {
        const std::string n = std::to_string(k.layer_id);
        out += std::string(out.empty() ? "" : ", ") + "zyltest." + k.table + ", zyltest.f" + n +
               ", zyltest.s" + n;
    }
    return out;
}

} // namespace svre2e
