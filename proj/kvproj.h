/*
 * proj/kvproj.h
 *    The projection library kvproj81: coordinate systems and geographic transformations built
 *    from ids and texts, compared, copied, freed, and used to project points (over PROJ).
 *
 * INTERFACE ROUTINES
 *    kv_factory              - object for a projection id (EPSG code): coordinate system or
 *                              geographic transformation
 *    kv_coordsys_from_string - coordinate system from a text ("EPSG:4326", WKT, PROJ string)
 *    kv_coordsys_p           - is the object a coordinate system
 *    kv_coordsys_eq          - do two coordinate systems describe the same system
 *    kv_coordsys_clone       - a copy of a coordinate system
 *    kv_coordsys_del         - frees a coordinate system
 *    kv_coordsys_get_id      - its EPSG code, 0 when it has none
 *    kv_coordsys_to_string   - its text: "AUTHORITY:CODE" when identified, else WKT or PROJ text
 *    kv_geogtran_from_string - geographic transformation from a text
 *    kv_geogtran_p, kv_geogtran_clone, kv_geogtran_del - the same for transformations
 *    kv_transform            - projects points from one coordinate system into another
 *
 * NOTES
 *    Objects are opaque (struct kv_object); the caller owns every object it receives and frees it
 *    with kv_coordsys_del or kv_geogtran_del, by its kind. Each of the two ignores NULL and
 *    objects of the other kind.
 *    Axis order is normalised for visualisation: geographic systems take longitude first (x) and
 *    latitude second (y), whatever order their authority defines (EPSG:4326 is latitude-first in
 *    PROJ itself). One PJ_CONTEXT per thread; an object may be used by one thread at a time.
 */
#ifndef KVPROJ_H
#define KVPROJ_H

#include <stdint.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

typedef struct kv_object KV_OBJECT;
typedef struct kv_object KV_COORDSYS;
typedef struct kv_object KV_GEOGTRAN;

/* The object for a projection id: the coordinate system with that EPSG code, else the
 * coordinate operation (geographic transformation) with that code; NULL when neither exists. */
KVPROJ81_API KV_OBJECT* kv_factory(int32_t id);
/* A coordinate system from a text; NULL when the text is not one (or is NULL or empty). */
KVPROJ81_API KV_COORDSYS* kv_coordsys_from_string(const char* text);
/* 1 when the object is a coordinate system, else 0 (also for NULL). */
KVPROJ81_API int32_t kv_coordsys_p(const KV_OBJECT* object);
/* 1 when both are coordinate systems describing the same system (axis order as normalised). */
KVPROJ81_API int32_t kv_coordsys_eq(const KV_COORDSYS* first, const KV_COORDSYS* second);
/* A new copy, NULL when `coordsys` is not a coordinate system or memory runs out. */
KVPROJ81_API KV_COORDSYS* kv_coordsys_clone(const KV_COORDSYS* coordsys);
/* Frees a coordinate system; NULL or another kind of object does nothing. */
KVPROJ81_API void kv_coordsys_del(KV_COORDSYS* coordsys);
/* The EPSG code of the system, 0 when it has none. */
KVPROJ81_API int32_t kv_coordsys_get_id(const KV_COORDSYS* coordsys);
/* The system's text into buf (size bytes with the terminator): "AUTHORITY:CODE" when identified,
 * else its WKT, else its PROJ string, the first that fits. 0, -1 (not a coordinate system or no
 * argument), -2 (no text fits). */
KVPROJ81_API int32_t kv_coordsys_to_string(const KV_COORDSYS* coordsys, char* buf, int32_t size);

/* A geographic transformation from a text (a coordinate operation: "EPSG:1188", a PROJ
 * pipeline); NULL when the text is not one. */
KVPROJ81_API KV_GEOGTRAN* kv_geogtran_from_string(const char* text);
/* 1 when the object is a geographic transformation, else 0. */
KVPROJ81_API int32_t kv_geogtran_p(const KV_OBJECT* object);
KVPROJ81_API KV_GEOGTRAN* kv_geogtran_clone(const KV_GEOGTRAN* geogtran);
KVPROJ81_API void kv_geogtran_del(KV_GEOGTRAN* geogtran);

/* Projects `count` points in place from `from` into `to`, through `geogtran` when not NULL
 * (otherwise PROJ chooses the operation). x and y in the normalised axis order. 0, -1 (bad
 * argument), -2 (no operation between the systems), -3 (a point failed to project). */
KVPROJ81_API int32_t kv_transform(const KV_COORDSYS* from, const KV_COORDSYS* to, const KV_GEOGTRAN* geogtran,
                                  int32_t count, double* x, double* y);

ZYL_END_DECLS

#endif /* KVPROJ_H */
