/*
 * tests/db/common/entity_delete_cases.h
 *    Deleting a layer's shapes by entity type, as one table of cases that a pg test of each
 *    library runs through its DB_layer_delete_feat_by_entity on a layer holding one feature of
 *    every entity code.
 *
 * NOTES
 *    Entity codes of the feature rows: 0 nil, 1 point, 2 line, 4 simple line, 8 area, each plus
 *    256 for a multipart shape. A mask names shape types (1 nil, 2 point, 4 line, 8 simple line,
 *    0x10 area); each type takes its single and multipart codes, and the multipart bit 0x40000
 *    takes every multipart shape (code above 256) as well.
 */
#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace entitycases {

/* Every entity code a feature row can hold, one feature each in the runners' layers. */
inline const std::vector<int16_t> kEntityCodes = {0, 1, 2, 4, 8, 257, 258, 260, 264};

struct EntityCase {
    const char* what;
    int32_t mask;
    std::set<int16_t> deleted; /* the codes whose features the mask removes */
};

inline const EntityCase kEntityCases[] = {
    {"no type", 0, {}},
    {"nil", 0x1, {0}},
    {"point", 0x2, {1, 257}},
    {"line", 0x4, {2, 258}},
    {"simple line", 0x8, {4, 260}},
    {"area", 0x10, {8, 264}},
    {"point and area", 0x12, {8, 264, 1, 257}},
    {"point and area with multipart", 0x40012, {1, 257, 8, 264, 258, 260}},
    {"multipart alone takes every multipart shape", 0x40000, {257, 258, 260, 264}},
    {"every type", 0x1F, {0, 1, 2, 4, 8, 257, 258, 260, 264}},
    {"bits that are no shape type", 0x20 | 0x100000, {}},
};

} // namespace entitycases
