/*
 * tests/proj/kvproj_test.cpp
 *    Plan:
 *      kvproj.objects    factory by id, from text, kinds, clone, equality, freeing
 *      kvproj.transform  projection with the normalised axis order; bad arguments
 */
#include <gtest/gtest.h>

#include <cstring>

#include "proj/kvproj.h"

namespace {

TEST(kvproj, objects)
{
    KV_OBJECT* geo = kv_factory(4326);
    ASSERT_NE(geo, nullptr);
    EXPECT_EQ(kv_coordsys_p(geo), 1);
    EXPECT_EQ(kv_geogtran_p(geo), 0);
    EXPECT_EQ(kv_coordsys_get_id(geo), 4326);
    KV_COORDSYS* text = kv_coordsys_from_string("EPSG:4326");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(kv_coordsys_eq(geo, text), 1);
    KV_COORDSYS* merc = kv_coordsys_from_string("EPSG:3857");
    EXPECT_EQ(kv_coordsys_eq(geo, merc), 0);
    KV_COORDSYS* copy = kv_coordsys_clone(merc);
    EXPECT_EQ(kv_coordsys_eq(copy, merc), 1);
    char buf[64];
    ASSERT_EQ(kv_coordsys_to_string(copy, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "EPSG:3857");
    char tiny[4];
    KV_COORDSYS* utm = kv_coordsys_from_string("+proj=utm +zone=32 +datum=WGS84");
    ASSERT_NE(utm, nullptr);
    EXPECT_EQ(kv_coordsys_get_id(utm), 0);
    EXPECT_EQ(kv_coordsys_to_string(utm, tiny, sizeof tiny), -2);

    KV_OBJECT* tran = kv_factory(1188);  // a datum transformation, not a coordinate system
    ASSERT_NE(tran, nullptr);
    EXPECT_EQ(kv_geogtran_p(tran), 1);
    EXPECT_EQ(kv_coordsys_p(tran), 0);
    KV_GEOGTRAN* tran2 = kv_geogtran_clone(tran);
    EXPECT_EQ(kv_geogtran_p(tran2), 1);
    EXPECT_EQ(kv_geogtran_clone(geo), nullptr);
    kv_coordsys_del(tran);  // the wrong kind: ignored
    kv_geogtran_del(tran);
    kv_geogtran_del(tran2);

    EXPECT_EQ(kv_factory(0), nullptr);
    EXPECT_EQ(kv_factory(999999), nullptr);
    EXPECT_EQ(kv_coordsys_from_string(nullptr), nullptr);
    EXPECT_EQ(kv_coordsys_from_string("not a system"), nullptr);
    EXPECT_EQ(kv_coordsys_p(nullptr), 0);
    kv_coordsys_del(nullptr);
    for (KV_COORDSYS* c : {geo, text, merc, copy, utm}) kv_coordsys_del(c);
}

TEST(kvproj, transform)
{
    KV_COORDSYS* geo = kv_factory(4326);
    KV_COORDSYS* merc = kv_factory(3857);
    double x[] = {10.0, 0.0};  // longitude first
    double y[] = {0.0, 45.0};
    ASSERT_EQ(kv_transform(geo, merc, nullptr, 2, x, y), 0);
    EXPECT_NEAR(x[0], 1113194.9079, 1e-3);
    EXPECT_NEAR(y[1], 5621521.4862, 1e-3);
    EXPECT_EQ(kv_transform(geo, nullptr, nullptr, 2, x, y), -1);
    EXPECT_EQ(kv_transform(geo, merc, merc, 2, x, y), -1);  // not a transformation
    EXPECT_EQ(kv_transform(geo, merc, nullptr, 0, nullptr, nullptr), 0);
    double bad_x[] = {0.0}, bad_y[] = {95.0};  // beyond the pole
    EXPECT_EQ(kv_transform(geo, merc, nullptr, 1, bad_x, bad_y), -3);
    kv_coordsys_del(geo);
    kv_coordsys_del(merc);
}

}  // namespace
