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

// Every business and layer table of `layers` (of any kind), as a list for DROP TABLE.
inline std::string kind_layer_tables(std::span<const KindLayer> layers)
{
    std::string out;
    for (const KindLayer& k : layers) {
        const std::string n = std::to_string(k.layer_id);
        out += std::string(out.empty() ? "" : ", ") + "zyltest." + k.table + ", zyltest.f" + n +
               ", zyltest.s" + n;
        /* the shapes of a normalized layer are in four tables named after its business table */
        for (const char* suffix : {"_sdolayer", "_sdodim", "_sdogeom", "_sdoindex"})
            out += std::string(", zyltest.") + k.table + suffix;
    }
    return out;
}

// The normalized keyword of the instance in schema with dimension bounds lb to ub on both
// axes (coordinate units), for a suite whose data lies beyond the keyword's own bounds: its
// tiles then part the data rather than clamp it onto the border.
inline void set_normalized_bounds(const std::string& schema, double lb, double ub)
{
    const std::string dbtune = admin_table(schema, "dbtune");
    const auto set = [&](const char* names, double value) {
        run_sql("UPDATE " + dbtune + " SET config_string = '" + std::to_string(value) +
                "' WHERE keyword = '" + kNormalizedKeyword + "' AND parameter_name IN (" +
                names + ")");
    };
    set("'SDO_LB_1', 'SDO_LB_2'", lb);
    set("'SDO_UB_1', 'SDO_UB_2'", ub);
}

} // namespace svre2e
