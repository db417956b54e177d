/*
 * tests/server/svr_storage_e2e.h
 *    The storage kinds of a layer's shapes that the end-to-end suites run on: the library's own
 *    binary kind (the first library has no other; the second's LONG RAW), and the second
 *    library's large objects and geometry objects, which its DBTUNE keywords or the layer
 *    record's storage bit choose.
 */
#pragma once

#include "tests/server/svr_e2e_fixture.h"

#include <string>

#include "vx.h"

namespace svre2e {

/* binary: the library's own kind; lob: large objects (keyword kLobKeyword); objects: geometry
 * objects in the business table's own column (the external kind, keyword kObjectKeyword);
 * sql_objects: geometry objects asked for by the layer record's SQL-kind bit, which the
 * library keeps as the external kind too (one table) */
enum class Storage { binary, lob, objects, sql_objects };

inline constexpr const char* kLobKeyword = "LOBS";
inline constexpr const char* kObjectKeyword = "OBJECTS";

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
    default:
        return "binary";
    }
}

/* The DBTUNE keyword of a storage kind on the instance in schema, made anew ("" for the kinds
 * that need none). */
inline const char* add_storage_keyword(const std::string& schema, Storage storage)
{
    if (storage != Storage::lob && storage != Storage::objects)
        return "";
    const char* keyword = storage == Storage::lob ? kLobKeyword : kObjectKeyword;
    const std::string dbtune = admin_table(schema, "dbtune");
    run_sql("DELETE FROM " + dbtune + " WHERE keyword = '" + keyword + "'; INSERT INTO " +
            dbtune + " (keyword, parameter_name, config_string) VALUES ('" + keyword +
            "', 'GEOMETRY_STORAGE', '" +
            (storage == Storage::lob ? "ZYLLOB" : "SDO_GEOMETRY") + "')");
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
    return storage == Storage::lob           ? VX_EFLAG_STORAGE_LOB
           : is_geometry_object(storage)     ? VX_EFLAG_STORAGE_EXTERNAL
                                             : VX_EFLAG_STORAGE_BINARY;
}

} // namespace svre2e
