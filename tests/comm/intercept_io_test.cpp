/*
 * tests/comm/intercept_io_test.cpp
 *    Tests of the traffic log on its own (no channel).
 *
 *    InterceptOpen.*     logging off and the empty location, the mode letters and the header's
 *                        Mode line, the numbering of the files, the failures of opening with
 *                        their messages, a location without a directory
 *    InterceptEntries.*  every entry kind against tests/data/intercept/entries.txt, commands
 *                        with invalid codes, the description block
 *    InterceptSwitches.* time stamps in the prefixes, flushing after each entry, and both
 *                        switched off for all logs when any log is closed
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "comm/intercept_io.h"
#include "comm/intercept_io_fixture.h"
#include "comm/zyllist_golden.h"
#include "common/env_guard.h"
#include "common/shape_fixture.h"
#include "geom/qmgeom.h"
#include "zyl_records.h"

using zyltest::EnvGuard;
using zyltest::ScratchDir;
using zyltest::capture;
using zyltest::expect_golden;
using zyltest::read_file;

namespace {

/* One opening with the given location and letters; closes what it opened. */
struct Opened {
    int32_t rc = 0;
    FILE* file = nullptr;
    INTERCEPT_MODE mode = 0;
    char path[INTERCEPT_PATH_SIZE] = "";
    std::string err;

    Opened(std::optional<std::string> location, std::optional<std::string> letters)
    {
        EnvGuard loc("ZYLINTERCEPTLOC", std::move(location));
        EnvGuard mod("ZYLINTERCEPT", std::move(letters));
        testing::internal::CaptureStderr();
        rc = INTERCEPT_open(&file, &mode, path);
        err = testing::internal::GetCapturedStderr();
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    ~Opened() { INTERCEPT_close(&file); }

    std::string text()
    {
        fflush(file);
        return read_file(path);
    }
};

std::string mode_line(const std::string& text)
{
    std::smatch m;
    return std::regex_search(text, m, std::regex("\nMode:  ([^\n]*)\n")) ? m[1].str() : "<none>";
}

}  // namespace

/* ---------------------------------------------------------------------------------------------
 * Opening
 * ------------------------------------------------------------------------------------------- */

TEST(InterceptOpen, OffWithoutLocationAndWarnsOnAnEmptyOne)
{
    {
        Opened o(std::nullopt, "CRW");
        EXPECT_EQ(o.rc, 0);
        EXPECT_EQ(o.file, nullptr);
        EXPECT_EQ(o.mode, 0);
        EXPECT_STREQ(o.path, "");
        EXPECT_EQ(o.err, "");
    }
    Opened o("", "CRW");
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.file, nullptr);
    EXPECT_EQ(o.err, "ZYLINTERCEPTLOC not set.\n");
}

TEST(InterceptOpen, ModeLettersAndTheHeaderModeLine)
{
    ScratchDir dir;
    struct Case {
        std::optional<std::string> letters;
        INTERCEPT_MODE mode;
        const char* words;
    } cases[] = {
        {std::nullopt, 7, "Command Name, Read, Write"},
        {"", 7, "Command Name, Read, Write"},
        {"t", 4 | 8, "Command Name, Time"},
        {"xyz", 4, "Command Name"},
        {"w", 2, " Write"},  // the words are joined as they come: without C a blank leads
        {"fRt", 1 | 8 | 16, " Read, Time, Flush"},
        {"CRWTF", 31, "Command Name, Read, Write, Time, Flush"},
    };
    for (const Case& c : cases) {
        Opened o(dir / "net", c.letters);
        ASSERT_EQ(o.rc, 0);
        ASSERT_NE(o.file, nullptr);
        EXPECT_EQ(o.mode, c.mode) << c.letters.value_or("<unset>");
        EXPECT_EQ(mode_line(o.text()), c.words);
    }
}

TEST(InterceptOpen, HeaderOfANewLog)
{
    ScratchDir dir;
    Opened o(dir / "net", std::nullopt);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(std::string(o.path), dir / "net.001");
    const std::string text = o.text();
    EXPECT_EQ(text.rfind("File:  " + (dir / "net.001") + "\n", 0), 0u) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("\nTime:  \\w{3} \\w{3} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n")))
        << text;
    expect_golden("intercept/header.txt", zyltest::normalised_log(text));
    struct stat st {};
    ASSERT_EQ(stat(o.path, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(InterceptOpen, NumbersFollowTheLargestExisting)
{
    ScratchDir dir;
    {
        Opened first(dir / "net", "C");
        EXPECT_EQ(std::string(first.path), dir / "net.001");
    }
    for (const char* name : {"net.007", "net.abc", "net.", "net.99999999999", "net.5x", "network.050", "other.090"})
        dir.write(name, "");
    {
        Opened next(dir / "net", "C");
        EXPECT_EQ(std::string(next.path), dir / "net.008");
    }
    dir.write("net.999", "");
    Opened wide(dir / "net", "C");
    EXPECT_EQ(std::string(wide.path), dir / "net.1000");
}

TEST(InterceptOpen, NoNumberAfterTheLargest32BitValue)
{
    ScratchDir dir;
    dir.write("net.2147483647", "");
    Opened o(dir / "net", "C");
    EXPECT_EQ(o.rc, -1);
    EXPECT_EQ(o.file, nullptr);
    EXPECT_EQ(o.mode, 0);
    EXPECT_EQ(o.err, "Error in getting next intercept file extension.\n");
}

TEST(InterceptOpen, FailuresKeepTheChannelUnloggedWithTheirMessages)
{
    ScratchDir dir;
    dir.write("plain", "");
    {
        Opened missing(dir / "absent/net", "C");
        EXPECT_EQ(missing.rc, -1);
        EXPECT_EQ(missing.file, nullptr);
        EXPECT_EQ(missing.err, (dir / "absent") + " not found.\n");
        EXPECT_STREQ(missing.path, "");
    }
    {
        Opened file(dir / "plain/net", "C");
        EXPECT_EQ(file.rc, -1);
        EXPECT_EQ(file.err, (dir / "plain") + " is not a directory.\n");
    }
    {
        // A directory no one can create files in, whoever runs the test.
        Opened closed("/proc/net_zyl_log", "C");
        EXPECT_EQ(closed.rc, -1);
        EXPECT_EQ(closed.file, nullptr);
        EXPECT_STREQ(closed.path, "/proc/net_zyl_log.001");
        EXPECT_TRUE(std::regex_match(closed.err, std::regex("FOPEN INTERCEPT: errno = \\d+\n"
                                                            "INTERCEPT FILE: /proc/net_zyl_log.001\n")))
            << closed.err;
    }
    {
        Opened longer(dir / std::string(130, 'n'), "C");
        EXPECT_EQ(longer.rc, -1);
        EXPECT_EQ(longer.file, nullptr);
        EXPECT_NE(longer.err.find("ZYLINTERCEPTLOC too long"), std::string::npos) << longer.err;
    }
}

TEST(InterceptOpen, LocationWithoutDirectoryLogsInTheWorkingDirectory)
{
    ScratchDir dir;
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    {
        Opened o("here", "C");
        EXPECT_EQ(o.rc, 0);
        EXPECT_STREQ(o.path, "./here.001");
        EXPECT_TRUE(std::filesystem::exists(dir / "here.001"));
    }
    std::filesystem::current_path(before);
}

/* ---------------------------------------------------------------------------------------------
 * Entries
 * ------------------------------------------------------------------------------------------- */

namespace {

constexpr int32_t kDate = 1000000000;  // Sun Sep  9 01:46:40 2001 UTC

template <size_t N>
void put(char (&field)[N], const char* text)
{
    std::snprintf(field, N, "%s", text);
}

}  // namespace

TEST(InterceptEntries, EveryKindAsTheLogShowsIt)
{
    int32_t long_value = -42;
    uint32_t ulong_value = 4000000000u;
    int16_t short_value = -7;
    float float_value = 1.5f;
    double double_value = 2.0 / 3.0;
    int16_t shorts[3] = {1, -2, 3};
    int32_t fids[2] = {100, 200};
    double doubles[2] = {0.5, -1.25};
    struct tm date {};
    time_t when = kDate;
    gmtime_r(&when, &date);
    const unsigned char block[30] = {0x00, 0x01, 0xFE, 0xFF};
    int32_t flush = 1;
    ENVELOPE envelope{10, 20, 3000, 4000};
    POINT3D point{1, -2, 3};

    auto shape = zyltest::make_shape(QM_ENTITY_LINE, {{0, 0}, {3, 4}});
    shape->fid = 12;
    ASSERT_EQ(VXS_feature_compress(shape.get(), 0), 0);
    LAYER layers[2] = {};
    put(layers[0].table_name, "roads");
    layers[0].layer_id = 1;
    put(layers[1].table_name, "parcels");
    layers[1].layer_id = 2;
    VX_RELEASE release{8, 1, 1, "", 81100};
    put(release.desc, "8.1.1");
    char* tables[] = {const_cast<char*>("roads")};
    VX_SQL_CONSTRUCT construct{1, tables, nullptr};
    VX_COLUMN_DEF columns[1] = {};
    put(columns[0].column_name, "id");
    columns[0].zyl_type = 2;
    columns[0].size = 10;
    columns[0].row_id_type = 1;
    VX_FILTER filters[1] = {};
    put(filters[0].table, "roads");
    put(filters[0].column, "shape");
    filters[0].filter_type = VX_ID_FILTER;
    filters[0].filter.id = 3;
    VX_QUERYINFO info{};
    info.construct = &construct;
    VX_SI_STATS si{};
    put(si.table, "roads");
    VX_LAYER_STATS stats{};
    stats.layer_id = 1;
    VX_LAYER_LOCKS layer_locks[1] = {{"gis", 1, {0, 0, 1, 1}}};
    VX_METADATA metadata[1] = {};
    metadata[0].record_id = 5;
    REGISTRATION registrations[2] = {};
    registrations[0].registration_id = 1;
    registrations[1].registration_id = 2;
    VX_RASCOLINFO raster_columns[1] = {};
    raster_columns[0].rastercolumn_id = 4;
    VX_RASBANDINFO bands[1] = {};
    bands[0].rasterband_id = 6;
    VX_RASTERINFO raster{};
    raster.raster_id = 9;
    int32_t band_numbers[1] = {1};
    VX_RASCONSTRAINT constraint{};
    constraint.num_bands = 1;
    constraint.band_numbers = band_numbers;
    STATE states[1] = {};
    states[0].state_id = 3;
    VERSION versions[1] = {};
    put(versions[0].name, "DEFAULT");
    VX_INPUT_DESC inputs[1] = {{5, 32}};
    LOGFILE logfiles[1] = {};
    put(logfiles[0].logfile_name, "log1");
    char* index_columns[] = {const_cast<char*>("id")};
    int32_t ascending[] = {1};
    VX_INDEX_DEF indexes[1] = {};
    indexes[0].num_columns = 1;
    indexes[0].column_names = index_columns;
    indexes[0].ascending = ascending;
    put(indexes[0].index_name, "ix");
    VX_TABLE_LOCK table_locks[1] = {{"gis", 2}};
    VX_SPATIALREF spatialrefs[1] = {};
    spatialrefs[0].srid = 8;
    VX_LOCATORINFO locators[1] = {};
    locators[0].locator_id = 11;
    VX_OBJECTLOCKINFO object_locks[2] = {};
    object_locks[0].pid = 1;
    object_locks[1].pid = 2;
    VX_VERSION_LOCK version_locks[1] = {{"gis", 1}};
    COORDREF* coordref = nullptr;
    ASSERT_EQ(QmCoordRefCreate(&coordref), 0);

    const std::string text = capture([&](FILE* f) {
        INTERCEPT_log_command(f, 53, "W");
        INTERCEPT_log_command(f, 217, "R");
        INTERCEPT_log_command(f, 300, "R");
        INTERCEPT_log_command(f, -1, "R");
        INTERCEPT_log_entry(f, "W", INTERCEPT_LONG, &long_value, 0);
        INTERCEPT_log_entry(f, "W", INTERCEPT_ULONG, &ulong_value, 0);
        INTERCEPT_log_entry(f, "W", INTERCEPT_SHORT, &short_value, 0);
        INTERCEPT_log_entry(f, "W", INTERCEPT_FLOAT, &float_value, 0);
        INTERCEPT_log_entry(f, "W", INTERCEPT_LFLOAT, &double_value, 0);
        INTERCEPT_log_entry(f, "W", INTERCEPT_SHORT_ARRAY, shorts, 3);
        INTERCEPT_log_entry(f, "W", INTERCEPT_FID_ARRAY, fids, 2);
        INTERCEPT_log_entry(f, "W", INTERCEPT_LFLOAT_ARRAY, doubles, 2);
        INTERCEPT_log_entry(f, "W", INTERCEPT_STRING, "roads", 0);
        INTERCEPT_log_entry(f, "R", INTERCEPT_DYNAMIC_STRING, nullptr, 0);
        INTERCEPT_log_entry(f, "R", INTERCEPT_DATE, &date, 0);
        INTERCEPT_log_entry(f, "W", INTERCEPT_BLOCK, block, 30);
        INTERCEPT_log_blob_segment(f, "W", block, 4, 0);
        INTERCEPT_log_blob_segment(f, "R", block, 30, 1);
        INTERCEPT_log_entry(f, "W", INTERCEPT_BLOB_END, &flush, 34);
        INTERCEPT_log_entry(f, "W", INTERCEPT_ENVELOPE, &envelope, 0);
        INTERCEPT_log_entry(f, "W", INTERCEPT_POINT3D, &point, 0);
        INTERCEPT_log_entry(f, "W", INTERCEPT_COMPRESSED_FEATURE, shape.get(), 0);
        INTERCEPT_log_entry(f, "W", INTERCEPT_FEATURE, shape.get(), 0);
        INTERCEPT_log_entry(f, "W", INTERCEPT_LAYER, layers, 1);
        INTERCEPT_log_entry(f, "W", INTERCEPT_LAYER_LIST, layers, 2);
        INTERCEPT_log_entry(f, "W", INTERCEPT_COORDREF, coordref, 0);
        INTERCEPT_log_entry(f, "W", INTERCEPT_RELEASE, &release, 0);
        INTERCEPT_log_entry(f, "W", INTERCEPT_SQL_CONSTRUCT, &construct, 0);
        INTERCEPT_log_entry(f, "W", INTERCEPT_COLUMN_DEFS, columns, 1);
        INTERCEPT_log_entry(f, "R", INTERCEPT_COLUMN_DEFS, nullptr, 0);
        INTERCEPT_log_entry(f, "W", INTERCEPT_FILTERS, filters, 1);
        INTERCEPT_log_entry(f, "W", INTERCEPT_QUERY_INFO, &info, 0);
        INTERCEPT_log_entry(f, "W", INTERCEPT_SI_STATS, &si, 0);
        INTERCEPT_log_entry(f, "W", INTERCEPT_LAYER_STATS, &stats, 0);
        INTERCEPT_log_entry(f, "W", INTERCEPT_LAYER_LOCKS, layer_locks, 1);
        INTERCEPT_log_entry(f, "W", INTERCEPT_METADATA, metadata, 1);
        INTERCEPT_log_entry(f, "W", INTERCEPT_METADATA_LIST, metadata, 1);
        INTERCEPT_log_entry(f, "W", INTERCEPT_REGISTRATION, registrations, 0);
        INTERCEPT_log_entry(f, "W", INTERCEPT_REGISTRATION_LIST, registrations, 2);
        INTERCEPT_log_entry(f, "W", INTERCEPT_RASTER_COLUMN, raster_columns, 1);
        INTERCEPT_log_entry(f, "W", INTERCEPT_RASTER_COLUMN_LIST, raster_columns, 1);
        INTERCEPT_log_entry(f, "W", INTERCEPT_RASTER_BAND, bands, 1);
        INTERCEPT_log_entry(f, "W", INTERCEPT_RASTER_BAND_LIST, bands, 1);
        INTERCEPT_log_entry(f, "W", INTERCEPT_RASTER, &raster, 0);
        INTERCEPT_log_entry(f, "W", INTERCEPT_RASTER_CONSTRAINT, &constraint, 0);
        INTERCEPT_log_entry(f, "W", INTERCEPT_STATE, states, 1);
        INTERCEPT_log_entry(f, "W", INTERCEPT_STATE_LIST, states, 1);
        INTERCEPT_log_entry(f, "W", INTERCEPT_VERSION, versions, 1);
        INTERCEPT_log_entry(f, "W", INTERCEPT_VERSION_LIST, versions, 1);
        INTERCEPT_log_entry(f, "W", INTERCEPT_INPUT_DESCS, inputs, 1);
        INTERCEPT_log_entry(f, "W", INTERCEPT_LOGFILE, logfiles, 1);
        INTERCEPT_log_entry(f, "W", INTERCEPT_LOGFILE_LIST, logfiles, 1);
        INTERCEPT_log_entry(f, "W", INTERCEPT_INDEX_DEFS, indexes, 1);
        INTERCEPT_log_entry(f, "W", INTERCEPT_TABLE_LOCKS, table_locks, 1);
        INTERCEPT_log_entry(f, "W", INTERCEPT_SPATIALREF, spatialrefs, 1);
        INTERCEPT_log_entry(f, "W", INTERCEPT_SPATIALREF_LIST, spatialrefs, 1);
        INTERCEPT_log_entry(f, "W", INTERCEPT_LOCATOR, locators, 1);
        INTERCEPT_log_entry(f, "W", INTERCEPT_LOCATOR_LIST, locators, 1);
        INTERCEPT_log_entry(f, "R", INTERCEPT_OBJECT_LOCK, object_locks, 0);
        INTERCEPT_log_entry(f, "W", INTERCEPT_OBJECT_LOCKS, object_locks, 2);
        INTERCEPT_log_entry(f, "W", INTERCEPT_VERSION_LOCKS, version_locks, 1);
    });
    QmCoordRefFree(coordref);
    expect_golden("intercept/entries.txt", text);
}

TEST(InterceptEntries, DescriptionBlockNamesTheKind)
{
    const char* kinds[] = {"SOCKET", "XDR", "COORDINATED MEMORY", "SHARED MEMORY"};
    for (int32_t kind = 0; kind < 4; ++kind) {
        EXPECT_EQ(capture([&](FILE* f) { INTERCEPT_describe_channel(f, kind); }),
                  std::string("Additional Information:\n\tCommunication type ") + kinds[kind] + "\n" +
                      std::string(74, '-') + "\n \n");
    }
}

/* ---------------------------------------------------------------------------------------------
 * Process-wide switches
 * ------------------------------------------------------------------------------------------- */

TEST(InterceptSwitches, TimeStampsInThePrefixes)
{
    ScratchDir dir;
    int32_t value = 1;
    {
        Opened o(dir / "net", "t");
        INTERCEPT_log_entry(o.file, "W", INTERCEPT_LONG, &value, 0);
        EXPECT_TRUE(std::regex_search(o.text(), std::regex("\n\\[W \\d\\d:\\d\\d\\] Long:         1\n"))) << o.text();
    }
    Opened o(dir / "net", "RT");
    INTERCEPT_log_command(o.file, 23, "R");
    EXPECT_TRUE(std::regex_search(o.text(), std::regex("\n\\[R \\d\\d:\\d\\d:\\d\\d\\] Command:      Shutdown\n")))
        << o.text();
}

TEST(InterceptSwitches, ClosingAnyLogStopsStampsAndFlushingForAll)
{
    ScratchDir dir;
    int32_t value = 5;
    Opened kept(dir / "net", "CRWTF");
    {
        Opened other(dir / "net", "CRWTF");
        INTERCEPT_log_entry(kept.file, "W", INTERCEPT_LONG, &value, 0);
        // Flushed after the entry: the file holds it without a flush of ours.
        EXPECT_NE(read_file(kept.path).find("] Long:         5\n"), std::string::npos);
    }
    const std::string before = read_file(kept.path);
    INTERCEPT_log_entry(kept.file, "W", INTERCEPT_LONG, &value, 0);
    EXPECT_EQ(read_file(kept.path), before);  // held in the stream's buffer
    EXPECT_TRUE(kept.text().ends_with("\n[W] Long:         5\n")) << kept.text();
}
