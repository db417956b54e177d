/*
 * tests/server/svr_storage_e2e.h
 *    The storage kinds of a layer's shapes that the end-to-end suites run on: the library's own
 *    binary kind (the first library has no other; the second's LONG RAW), and the second
 *    library's large objects, geometry objects and normalized layers, which its DBTUNE keywords
 *    or the layer record's storage bit choose.
 */
#pragma once

#include "tests/server/svr_e2e_fixture.h"

#include <string>

#include "vx.h"

namespace svre2e {

/* binary: the library's own kind; lob: large objects (keyword kLobKeyword); objects: geometry
 * objects in the business table's own column (the external kind, keyword kObjectKeyword);
 * sql_objects: geometry objects asked for by the layer record's SQL-kind bit, which the
 * library keeps as the external kind too (one table); normalized: the four tables of a
 * normalized layer, shapes in ordinate rows and their tiles (keyword kNormalizedKeyword) */
enum class Storage { binary, lob, objects, sql_objects, normalized };

inline constexpr const char* kLobKeyword = "LOBS";
inline constexpr const char* kObjectKeyword = "OBJECTS";
inline constexpr const char* kNormalizedKeyword = "NORMALIZED";

/* The dimension rows of the normalized keyword: bounds that hold the suites' fixed-seed data
 * (0 to 1,000 coordinate units; a shape beyond them still gets the border tiles), a level
 * whose tiles are a few units wide, and 4 points a geometry row, so that the suites' squares
 * and lines span several rows. */
inline constexpr struct {
    const char* name;
    const char* value;
} kNormalizedParameters[] = {{"GEOMETRY_STORAGE", "NORMALIZED"},
                             {"SDO_LB_1", "-100"},
                             {"SDO_UB_1", "1100"},
                             {"SDO_TOLERANCE_1", "0.001"},
                             {"SDO_LB_2", "-100"},
                             {"SDO_UB_2", "1100"},
                             {"SDO_TOLERANCE_2", "0.001"},
                             {"SDO_LEVEL", "8"},
                             {"SDO_ORDCNT", "8"}};

inline bool is_geometry_object(Storage storage)
{
    return storage == Storage::objects || storage == Storage::sql_objects;
}

/* Whether the library under test keeps a kind: the first keeps only its binary one. */
inline bool library_keeps(Storage storage)
{
    return storage == Storage::binary || this_library() == Library::second;
}

inline const char* storage_name(Storage storage)
{
    switch (storage) {
    case Storage::lob:
        return "large objects";
    case Storage::objects:
        return "geometry objects";
    case Storage::sql_objects:
        return "SQL geometry objects";
    case Storage::normalized:
        return "normalized layers";
    default:
        return "binary";
    }
}

/* The DBTUNE keyword of a storage kind on the instance in schema, made anew ("" for the kinds
 * that need none). */
inline const char* add_storage_keyword(const std::string& schema, Storage storage)
{
    if (storage != Storage::lob && storage != Storage::objects && storage != Storage::normalized)
        return "";
    const char* keyword = storage == Storage::lob       ? kLobKeyword
                          : storage == Storage::objects ? kObjectKeyword
                                                        : kNormalizedKeyword;
    const std::string dbtune = admin_table(schema, "dbtune");
    std::string rows;
    const auto add_row = [&](const char* name, const char* value) {
        rows += std::string(rows.empty() ? "" : ", ") + "('" + keyword + "', '" + name + "', '" +
                value + "')";
    };
    if (storage == Storage::normalized)
        for (const auto& p : kNormalizedParameters)
            add_row(p.name, p.value);
    else
        add_row("GEOMETRY_STORAGE", storage == Storage::lob ? "ZYLLOB" : "SDO_GEOMETRY");
    run_sql("DELETE FROM " + dbtune + " WHERE keyword = '" + keyword + "'; INSERT INTO " +
            dbtune + " (keyword, parameter_name, config_string) VALUES " + rows);
    return keyword;
}

/* The storage bit a layer record asks for (0: the keyword or the library chooses). */
inline int32_t asked_storage_bit(Storage storage)
{
    return storage == Storage::sql_objects ? VX_EFLAG_STORAGE_SQL : 0;
}

/* The layer record's storage bit of a layer made in a kind. */
inline int32_t storage_bit(Storage storage)
{
    return storage == Storage::lob          ? VX_EFLAG_STORAGE_LOB
           : storage == Storage::normalized ? VX_EFLAG_STORAGE_NORMALIZED
           : is_geometry_object(storage)    ? VX_EFLAG_STORAGE_EXTERNAL
                                            : VX_EFLAG_STORAGE_BINARY;
}

} // namespace svre2e
