/*
 * tests/proj/kvproj_test.cpp
 *    Plan:
 *      kvproj.objects    factory by id, from text, kinds, clone, equality, freeing
 *      kvproj.transform  projection with the normalised axis order; bad arguments
 *      kvproj.file_texts texts naming a file or grid by path are refused and the file is never
 *                        opened (an inotify watch on it); the same parameters without a path
 *                        and plain texts still build
 */
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "proj/kvproj.h"

namespace {

// Handles of every kind pass between the calls here without a cast, so the compiler cannot catch a
// mix-up and the kind has to be told apart at run time. The factory, parse and clone results are
// separate objects, each freed once by the test.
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
    // Built from parameters rather than an EPSG code, so there is no id to report and the answer
    // is 0.
    EXPECT_EQ(kv_coordsys_get_id(utm), 0);
    // Four bytes cannot hold this system's text, which gives -2 rather than a shortened copy
    // reported as success.
    EXPECT_EQ(kv_coordsys_to_string(utm, tiny, sizeof tiny), -2);

    KV_OBJECT* tran = kv_factory(1188);  // a datum transformation, not a coordinate system
    ASSERT_NE(tran, nullptr);
    EXPECT_EQ(kv_geogtran_p(tran), 1);
    EXPECT_EQ(kv_coordsys_p(tran), 0);
    KV_GEOGTRAN* tran2 = kv_geogtran_clone(tran);
    EXPECT_EQ(kv_geogtran_p(tran2), 1);
    EXPECT_EQ(kv_geogtran_clone(geo), nullptr);
    kv_coordsys_del(tran);  // the wrong kind: ignored
    // Valid only because the call above left the object alone; had it freed tran, this would be a
    // double free.
    kv_geogtran_del(tran);
    kv_geogtran_del(tran2);

    EXPECT_EQ(kv_factory(0), nullptr);
    EXPECT_EQ(kv_factory(999999), nullptr);
    EXPECT_EQ(kv_coordsys_from_string(nullptr), nullptr);
    EXPECT_EQ(kv_coordsys_from_string("not a system"), nullptr);
    EXPECT_EQ(kv_coordsys_p(nullptr), 0);
    kv_coordsys_del(nullptr);
    // The braced list compiles only because KV_OBJECT and KV_COORDSYS are the same type. tran and
    // tran2 are already gone and must not be added here.
    for (KV_COORDSYS* c : {geo, text, merc, copy, utm}) kv_coordsys_del(c);
}

TEST(kvproj, transform)
{
    KV_COORDSYS* geo = kv_factory(4326);
    KV_COORDSYS* merc = kv_factory(3857);
    // The arrays are overwritten with the results. EPSG itself defines 4326 as latitude first, so
    // without normalised axes the point (10, 0) would be read as latitude 10 and x[0] would come
    // out as 0.
    double x[] = {10.0, 0.0};  // longitude first
    double y[] = {0.0, 45.0};
    ASSERT_EQ(kv_transform(geo, merc, nullptr, 2, x, y), 0);
    // On the equator x is the radius times the angle: 6378137 * 10 * pi / 180 = 1113194.9079.
    EXPECT_NEAR(x[0], 1113194.9079, 1e-3);
    EXPECT_NEAR(y[1], 5621521.4862, 1e-3);
    EXPECT_EQ(kv_transform(geo, nullptr, nullptr, 2, x, y), -1);
    EXPECT_EQ(kv_transform(geo, merc, merc, 2, x, y), -1);  // not a transformation
    // With a count of 0 the null arrays are accepted.
    EXPECT_EQ(kv_transform(geo, merc, nullptr, 0, nullptr, nullptr), 0);
    double bad_x[] = {0.0}, bad_y[] = {95.0};  // beyond the pole
    EXPECT_EQ(kv_transform(geo, merc, nullptr, 1, bad_x, bad_y), -3);
    kv_coordsys_del(geo);
    kv_coordsys_del(merc);
}

// Opens seen on path since the watch began (non-blocking read of the events).
int opens_seen(int fd)
{
    // Aligned because the bytes are read in place as inotify_event structures.
    alignas(inotify_event) char buffer[4096];
    int opens = 0;
    // The descriptor must be non-blocking: once the queue is empty, read returns -1 and ends the
    // loop instead of hanging.
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            opens += (e->mask & (IN_OPEN | IN_ACCESS)) != 0;
            // Records vary in length: a fixed header, then len bytes of name.
            p += sizeof(inotify_event) + e->len;
        }
    }
    return opens;
}

TEST(kvproj, file_texts)
{
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char dir[] = "/tmp/kvproj_file_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string init = std::string(dir) + "/x";
    const std::string grid = std::string(dir) + "/g.gsb";
    for (const std::string& f : {init, grid}) {
        FILE* out = std::fopen(f.c_str(), "w");
        ASSERT_NE(out, nullptr);
        // Written as a PROJ init file that defines the entry y, which the +init text below asks
        // for.
        std::fputs("<y> +proj=longlat +datum=WGS84 <>\n", out);
        std::fclose(out);
    }
    const int fd = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(fd, 0);
    // The watches start after the files are written and closed, so the test's own opens are not
    // counted.
    ASSERT_GE(inotify_add_watch(fd, init.c_str(), IN_OPEN | IN_ACCESS), 0);
    ASSERT_GE(inotify_add_watch(fd, grid.c_str(), IN_OPEN | IN_ACCESS), 0);
    // The spellings cover an init file, two grid parameters, an upper-case key with the
    // optional-grid mark @, and a WKT parameter file.
    const std::string refused[] = {
        "+init=" + init + ":y",
        "+proj=longlat +ellps=GRS80 +nadgrids=" + grid,
        "+proj=longlat +datum=WGS84 +geoidgrids=" + grid,
        "+proj=longlat +datum=WGS84 +NADGRIDS=@" + grid,
        "PROJCRS[\"x\",BASEGEOGCRS[\"y\",DATUM[\"d\",ELLIPSOID[\"e\",6378137,298.25]]],"
        "CONVERSION[\"c\",METHOD[\"m\"],PARAMETERFILE[\"f\",\"" + grid + "\"]]]",
    };
    for (const std::string& text : refused) {
        EXPECT_EQ(kv_coordsys_from_string(text.c_str()), nullptr) << text;
        EXPECT_EQ(kv_geogtran_from_string(text.c_str()), nullptr) << text;
    }
    // Events queue up on the descriptor, so one read after the loop covers both parsers and all
    // the texts.
    EXPECT_EQ(opens_seen(fd), 0) << "PROJ opened a named file";
    close(fd);
    KV_COORDSYS* plain = kv_coordsys_from_string("+proj=longlat +datum=WGS84 +no_defs");
    EXPECT_NE(plain, nullptr);
    kv_coordsys_del(plain);
    KV_COORDSYS* epsg = kv_coordsys_from_string("EPSG:32632");
    EXPECT_NE(epsg, nullptr);
    kv_coordsys_del(epsg);
    // rmdir removes only an empty directory, so the files go first.
    for (const std::string& f : {init, grid})
        std::remove(f.c_str());
    rmdir(dir);
}

}  // namespace
