/*
 * tests/db/common/sref_cases.h
 *    The spatial-reference cases both database libraries answer alike, run by each library's
 *    own test on its own catalogue: creates in order on an empty table (srids, the equal
 *    reference's -254, "UNKNOWN" as no text), coordinate-system texts around the stored limit,
 *    and which catalogue rows make a srid one that is neither altered nor deleted (-256).
 *    Also the record the tests build a reference in.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "zyl_records.h"

namespace srefcases {

/* A spatial-reference record that frees its coordinate reference. */
struct Sref {
    VX_SPATIALREF r{};
    explicit Sref(double falsex = 0, const std::string& text = "", double xyunits = 1000)
    {
        EXPECT_EQ(QmCoordRefCreate(&r.coordref), 0);
        r.coordref->falsex = falsex;
        r.coordref->falsey = 0;
        r.coordref->xyunits = xyunits;
        r.coordref->zunits = 1;
        r.coordref->munits = 1;
        std::free(r.coordref->description);
        r.coordref->description = nullptr;
        if (!text.empty()) {
            r.coordref->description = static_cast<char*>(std::calloc(text.size() + 1, 1));
            std::memcpy(r.coordref->description, text.data(), text.size());
        }
    }
    Sref(const Sref&) = delete;
    Sref& operator=(const Sref&) = delete;
    ~Sref() { QmCoordRefFree(r.coordref); }
};

/* One create on the table the steps before it filled, starting empty. */
struct CreateStep {
    const char* what;
    double falsex;
    const char* text; /* "" none */
    double xyunits;
    int result;
    int32_t srid; /* the srid in the record afterwards */
};

inline constexpr CreateStep kCreateSteps[] = {
    {"the first of an empty table", 10, "EPSG:4326", 1000, 0, 1},
    {"another reference", 20, "", 1000, 0, 2},
    {"equal to the first", 10, "EPSG:4326", 1000, VX_SPATIALREF_EXISTS, 1},
    {"\"UNKNOWN\" is no text", 20, "UNKNOWN", 1000, VX_SPATIALREF_EXISTS, 2},
    {"another text", 10, "EPSG:3857", 1000, 0, 3},
    {"other units", 10, "EPSG:4326", 100, 0, 4},
    {"another origin", 10.5, "EPSG:4326", 1000, 0, 5},
};

/* Rows the table holds after the steps. */
inline constexpr int kRowsAfterCreateSteps = 5;

/* A coordinate-system text of length bytes: stored whole, or refused before anything runs. */
struct TextCase {
    size_t length;
    int result;
};

inline constexpr TextCase kTextCases[] = {
    {1023, 0},
    {1024, 0},
    {1025, VX_INVALID_PARAM_VALUE},
};

/* The catalogue row that names a srid, when any. */
enum class User { kNothing, kLayer, kGeometryColumn, kRasterColumn };

struct UseCase {
    const char* what;
    User user;
    int alter;  /* DB_spatial_ref_alter's result */
    int remove; /* DB_spatial_ref_delete's result */
};

inline constexpr UseCase kUseCases[] = {
    {"named by nothing", User::kNothing, 0, 0},
    {"named by a layer", User::kLayer, VX_SPATIALREF_IN_USE, VX_SPATIALREF_IN_USE},
    {"named by a geometry column", User::kGeometryColumn, VX_SPATIALREF_IN_USE,
     VX_SPATIALREF_IN_USE},
    {"named by a raster column", User::kRasterColumn, VX_SPATIALREF_IN_USE, VX_SPATIALREF_IN_USE},
};

} // namespace srefcases
