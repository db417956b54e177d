/*
 * tests/db/common/state_lineage.h
 *    A STATE's lineage buffer made of ancestor ids and read back into them, as the pg tests of
 *    both database libraries hand states to the library and read what it returns.
 */
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/comp_ftr.h"
#include "zyl_records.h"

namespace statelineage {

/* The lineage buffer of ancestors: its byte count, then the ids, malloc'd for the caller to
 * free. */
inline uint8_t* lineage_buffer(const std::vector<int32_t>& ancestors)
{
    const auto n = static_cast<int32_t>(ancestors.size());
    const int32_t bytes = VXS_size_varLONG_array(ancestors.data(), n);
    unsigned char head[8];
    const auto head_bytes = static_cast<size_t>(VXS_encode_varLONG(bytes, head) - head);
    auto* out = static_cast<uint8_t*>(std::malloc(head_bytes + static_cast<size_t>(bytes)));
    unsigned char* at = VXS_encode_varLONG(bytes, out);
    for (int32_t id : ancestors)
        at = VXS_encode_varLONG(id, at);
    return out;
}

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
