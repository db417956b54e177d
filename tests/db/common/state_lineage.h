/*
 * tests/db/common/state_lineage.h
 *    The ancestor ids of a STATE's lineage buffer, as the pg tests of both database libraries
 *    read back what a state read or scan returned.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "common/comp_ftr.h"
#include "zyl_records.h"

namespace statelineage {

/* The ancestor ids of a lineage buffer: its byte count, then lineage_length ids. */
inline std::vector<int32_t> ancestors(const STATE& state)
{
    std::vector<int32_t> ids;
    const unsigned char* at = state.lineage;
    if (at == nullptr)
        return ids;
    int32_t value = 0;
    at = VXS_decode_varLONG(at, &value);
    for (int32_t i = 0; i < state.lineage_length && at != nullptr; ++i) {
        at = VXS_decode_varLONG(at, &value);
        ids.push_back(value);
    }
    return ids;
}

} // namespace statelineage
