/*
 * tests/server/svr_geos_brute.h
 *    The brute force that layer queries of the e2e suites are compared with: GEOS called
 *    directly on every feature of a layer, by the relation each search method names between
 *    the filter shape F and a feature S (geom/qmgeom.h gives each method as a GEOS predicate
 *    or DE-9IM entry of F with S). Shapes are well-known text in the layer's system units,
 *    where the relations are the same as in coordinate units.
 */
#pragma once

#include <geos_c.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "vx_constants.h"

namespace svre2e {

class GeosBrute {
  public:
    GeosBrute() : ctx_(GEOS_init_r()) {}
    ~GeosBrute()
    {
        features_.clear();
        GEOS_finish_r(ctx_);
    }
    GeosBrute(const GeosBrute&) = delete;
    GeosBrute& operator=(const GeosBrute&) = delete;

    /* A feature of the layer: its row id and its shape as well-known text. */
    void add(int32_t id, const std::string& wkt) { features_.emplace(id, read(wkt)); }

    /* The ids of the features that pass the filter of shape wkt and method with truth 1. */
    std::set<int32_t> passing(const std::string& filter_wkt, int32_t method) const
    {
        const Geom filter = read(filter_wkt);
        std::set<int32_t> ids;
        for (const auto& [id, feature] : features_)
            if (holds(filter.get(), feature.get(), method))
                ids.insert(id);
        return ids;
    }

  private:
    struct Free {
        GEOSContextHandle_t ctx;
        void operator()(GEOSGeometry* g) const { GEOSGeom_destroy_r(ctx, g); }
    };
    using Geom = std::unique_ptr<GEOSGeometry, Free>;

    Geom read(const std::string& wkt) const
    {
        Geom g(GEOSGeomFromWKT_r(ctx_, wkt.c_str()), Free{ctx_});
        EXPECT_NE(g, nullptr) << wkt;
        return g;
    }
    Geom own(GEOSGeometry* g) const { return Geom(g, Free{ctx_}); }

    bool relate(const GEOSGeometry* f, const GEOSGeometry* s, const char* pattern) const
    {
        return GEOSRelatePattern_r(ctx_, f, s, pattern) == 1;
    }
    bool contains_properly(const GEOSGeometry* a, const GEOSGeometry* b) const
    {
        const GEOSPreparedGeometry* p = GEOSPrepare_r(ctx_, a);
        const bool out = GEOSPreparedContainsProperly_r(ctx_, p, b) == 1;
        GEOSPreparedGeom_destroy_r(ctx_, p);
        return out;
    }
    /* The linework of a shape: a line itself, an area's boundary, nothing for points. */
    Geom linework(const GEOSGeometry* g) const
    {
        const int dim = GEOSGeom_getDimensions_r(ctx_, g);
        if (dim == 0)
            return Geom(nullptr, Free{ctx_});
        return own(dim == 1 ? GEOSGeom_clone_r(ctx_, g) : GEOSBoundary_r(ctx_, g));
    }
    bool common_segment(const GEOSGeometry* f, const GEOSGeometry* s) const
    {
        const Geom a = linework(f), b = linework(s);
        if (!a || !b)
            return false;
        const Geom shared = own(GEOSIntersection_r(ctx_, a.get(), b.get()));
        return shared && GEOSisEmpty_r(ctx_, shared.get()) == 0 &&
               GEOSGeom_getDimensions_r(ctx_, shared.get()) >= 1;
    }
    bool point_in_polygon(const GEOSGeometry* f, const GEOSGeometry* s) const
    {
        const int df = GEOSGeom_getDimensions_r(ctx_, f), ds = GEOSGeom_getDimensions_r(ctx_, s);
        if (df == 0 && ds == 2)
            return GEOSContains_r(ctx_, s, f) == 1;
        if (df == 2 && ds == 0)
            return GEOSContains_r(ctx_, f, s) == 1;
        return false;
    }

    bool holds(const GEOSGeometry* f, const GEOSGeometry* s, int32_t method) const
    {
        switch (method) {
        case SM_ENVP:
        case SM_ENVP_BY_GRID: {
            const Geom ef = own(GEOSEnvelope_r(ctx_, f)), es = own(GEOSEnvelope_r(ctx_, s));
            return GEOSIntersects_r(ctx_, ef.get(), es.get()) == 1;
        }
        case SM_CP:
        case SM_CP_OR_LCROSS:
        case SM_ET_OR_AI:
            return GEOSIntersects_r(ctx_, f, s) == 1;
        case SM_LCROSS:
            return GEOSCrosses_r(ctx_, f, s) == 1;
        case SM_COMMON:
            return common_segment(f, s);
        case SM_AI:
            return relate(f, s, "T********");
        case SM_AI_NO_ET:
            return relate(f, s, "T***F****");
        case SM_PC:
            return GEOSContains_r(ctx_, s, f) == 1;
        case SM_SC:
            return GEOSContains_r(ctx_, f, s) == 1;
        case SM_PC_NO_ET:
            return contains_properly(s, f);
        case SM_SC_NO_ET:
            return contains_properly(f, s);
        case SM_PIP:
            return point_in_polygon(f, s);
        case SM_IDENTICAL:
            return GEOSEquals_r(ctx_, f, s) == 1;
        default:
            ADD_FAILURE() << "no brute force for method " << method;
            return false;
        }
    }

    GEOSContextHandle_t ctx_;
    std::map<int32_t, Geom> features_;
};

} // namespace svre2e
