/*
 * bench/bench_login_layer.h
 *    The names the dlopen benchmarks of both libraries write with: the login's schema (the
 *    owner of their layers, lower case as PostgreSQL folds it), upper-case catalog names, and
 *    a LONG RAW layer record of one of the login's tables with a coordinate reference of
 *    millimetres.
 */
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "geom/qmgeom.h"
#include "vx_constants.h"
#include "zyl_records.h"

namespace zylbench {

inline constexpr uint32_t kLongRaw = 0x1000000;

inline std::string lower(std::string s)
{
    for (char& ch : s)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

inline std::string upper(std::string s)
{
    for (char& ch : s)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

/* The schema of the benchmark's login: the owner of every layer it makes. */
inline std::string login_schema()
{
    const char* user = std::getenv("PGUSER");
    return lower(user != nullptr ? user : "");
}

/* A LONG RAW layer record of the login's table (its SHAPE column) in the environment's
 * database: entity types eflags, one grid level of 1000, the envelope; the reference stays the
 * caller's. */
inline LAYER login_layer(int32_t layer_id, const std::string& table, uint32_t eflags,
                         VX_ENVELOPE envelope, COORDREF* ref)
{
    LAYER layer{};
    std::memcpy(layer.tag, "LaY", 4);
    layer.layer_id = layer_id;
    layer.eflags = kLongRaw | eflags;
    std::snprintf(layer.owner, sizeof layer.owner, "%s", upper(login_schema()).c_str());
    std::snprintf(layer.table_name, sizeof layer.table_name, "%s", upper(table).c_str());
    std::snprintf(layer.spatial_column, sizeof layer.spatial_column, "SHAPE");
    const char* db = std::getenv("PGDATABASE");
    std::snprintf(layer.database_name, sizeof layer.database_name, "%s",
                  upper(db != nullptr ? db : "").c_str());
    layer.gsize1 = 1000;
    layer.envelope = envelope;
    layer.minimum_id = 1;
    layer.coordref = ref;
    return layer;
}

/* A coordinate reference of 1000 system units per coordinate unit, with a description buffer
 * the library may write; null when none can be made. The caller frees it with
 * QmCoordRefFree. */
inline COORDREF* millimetre_ref()
{
    COORDREF* ref = nullptr;
    if (QmCoordRefCreate(&ref) != 0)
        return nullptr;
    std::free(ref->description);
    ref->description = static_cast<char*>(std::calloc(1, 1025));
    ref->xyunits = 1000;
    ref->xycround = 0.001;
    ref->xyhalfsu = 0.0005;
    return ref;
}

} // namespace zylbench
