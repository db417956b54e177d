/*
 * tests/comm/chanl_values.h
 *    One of every value the typed channel operations carry, the writer of them all in order and
 *    the reader that checks each: what the exchange tests of every transport send both ways.
 *
 * NOTES
 *    send_all returns the first failure; check_all stops (with a test failure) at the first
 *    value that does not arrive as sent. The checks use gtest assertions, so check_all runs
 *    inside a test (a child process of a test reports through its exit status).
 */
#ifndef TESTS_COMM_CHANL_VALUES_H
#define TESTS_COMM_CHANL_VALUES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "comm/chanl_io.h"
#include "tests/comm/port_fixture.h"

namespace zyltest {
namespace chanl_values {

/* Clears every byte of the records, padding too, so that records compared with memcmp hold the
   same bytes where no field is: `= {}` leaves padding as it was under some compilers. */
template <typename... Records> void clear_bytes(Records&... records)
{
    (std::memset(&records, 0, sizeof records), ...);
}

// Holds one sample of each value a channel can carry and defines the order in which they travel.
// The constructor fills the samples, send_all writes them and flushes, and check_all reads them
// back in the same order, handing the geometry part to check_geometry. The stream is read purely
// by position, so a value added to or moved in the writer needs the same change in the reader.
// Most records go out twice, alone and as a list of one, and the reader keeps the two in slots 0
// and 1.
struct Values {
    // 1e300 does not fit a float, so a value narrowed on the way would show.
    std::vector<double> doubles{1.5, -2.25, 1e300};
    std::vector<int32_t> ids{1, 2, 3, -4, 2147483647};
    std::vector<int16_t> shorts{-1, 0, 32767};
    // Larger than the socket channel's 4096-byte send area and 8192-byte receive area, so the
    // block cannot pass through either in one piece.
    std::vector<uint8_t> block = std::vector<uint8_t>(100000);
    std::vector<uint8_t> blob = std::vector<uint8_t>(60000);
    struct tm date = {};
    VX_RELEASE release = {};
    REGISTRATION registration = {};
    uint8_t lineage[4] = {0x03, 0x00, 0x05, 0x09};
    STATE state = {};
    VERSION version = {};
    LOGFILE logfile = {};
    VX_METADATA metadata = {};
    // The text lives in writable arrays because the records hold plain char pointers; each array
    // has room for its terminator.
    char prop_name[4] = "key";
    char prop_value[6] = "value";
    char* prop_names[1] = {prop_name};
    char* prop_values[1] = {prop_value};
    VX_LOCATORINFO locator = {};
    VX_OBJECTLOCKINFO object_lock = {};
    VX_LAYER_LOCKS layer_lock = {};
    VX_TABLE_LOCK table_lock = {};
    VX_VERSION_LOCK version_lock = {};
    VX_LAYER_STATS layer_stats = {};
    VX_SI_STATS si_stats = {};
    VX_RASBANDINFO band = {};
    VX_RASTERINFO raster = {};
    VX_RASTERATTR rasterattr = {};
    int32_t band_numbers[2] = {1, 2};
    VX_RASCONSTRAINT constraint = {};
    VX_COLUMN_DEF columns[2] = {};
    VX_INPUT_DESC inputs[1] = {{5, 32}};
    char index_column[4] = "fid";
    char* index_columns[1] = {index_column};
    int32_t ascending[1] = {1};
    VX_INDEX_DEF index = {};
    char table[8] = "parcels";
    char* tables[1] = {table};
    char where[8] = "fid > 1";
    VX_SQL_CONSTRUCT construct = {1, tables, where};
    char column[6] = "shape";
    char* query_columns[1] = {column};
    char logfile_name[5] = "log1";
    VX_QUERYINFO query = {};
    // The only sample with its own heap memory. The layer, spatial reference, raster column and
    // filter borrow from it and must not release anything.
    FEATURE_STRUCT* shape = nullptr;
    LAYER layer = {};
    VX_SPATIALREF spatialref = {};
    VX_RASCOLINFO rastercolumn = {};
    char pattern[10] = "T********";
    VX_FILTER filter = {};

    // Many members point at other members, and shape is freed by the destructor. A copy would
    // point into the first object and free the shape a second time.
    Values(const Values&) = delete;
    ~Values() { QmShapeFree(shape); }
    Values()
    {
        // Must come before any field is set. The records listed are mainly those the reader
        // compares whole with memcmp, where stray padding would count as a difference.
        clear_bytes(release, registration, state, version, logfile, metadata, object_lock,
                    layer_stats, si_stats, band, raster, rasterattr, columns);
        EXPECT_EQ(QmShapeCreate(nullptr, &shape), 0);
        EXPECT_EQ(QmShapeAllocate(shape, 3, 1, 0), 0);
        shape->numofpts = 3;
        shape->entity = QM_ENTITY_LINE;
        // Gives the points (0,0), (1,2), (2,4) with z 0, 10, 20; check_geometry looks for the y of
        // 4 and the z values 20 and 10.
        for (int32_t i = 0; i < 3; ++i) {
            shape->points[i] = {i, 2 * i};
            shape->z[i] = 10 * i;
        }
        const uint8_t buffer[10] = {0x02, 0, 0, 0, 0, 0x01, 0, 0, 0x0A, 0x14};
        // A heap copy, since the local array ends with the constructor while the shape lives on.
        shape->data = static_cast<unsigned char*>(malloc(sizeof buffer));
        memcpy(shape->data, buffer, sizeof buffer);
        shape->data_capacity = sizeof buffer;
        shape->coordref->srid = 21;
        // Room for the longest description and its terminator, zeroed from the start.
        shape->coordref->description = static_cast<char*>(calloc(QM_DESCRIPTION_MAX + 1, 1));
        strcpy(shape->coordref->description, "EPSG:2056");
        set_text(layer.tag, "LaY");
        layer.layer_id = 5;
        set_text(layer.table_name, "roads");
        // The same reference object is shared by four samples, but the reader gets a separate one
        // for each record and frees each.
        layer.coordref = shape->coordref;
        layer.base_layer_id = 2;
        set_text(spatialref.tag, "SrF");
        spatialref.srid = 21;
        spatialref.coordref = shape->coordref;
        set_text(rastercolumn.tag, "RcI");
        rastercolumn.rastercolumn_id = 6;
        rastercolumn.coordref = shape->coordref;
        filter.filter_type = VX_SHAPE_FILTER;
        // The filter type set above says that the shape member of the union is the one in use.
        filter.filter.shape = shape;
        filter.method = SM_CBM;
        filter.pattern = pattern;
        // The products wrap at 256, so i = 37 gives 259 and is stored as 3. As 7 is odd, the
        // pattern repeats only every 256 bytes, and a lost or shifted piece shows.
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = uint8_t(i * 7);
        for (size_t i = 0; i < blob.size(); ++i)
            blob[i] = uint8_t(i * 3);
        // Years count from 1900 and months from 0, so this is 29 February 2024, a leap day. The -1
        // for daylight saving means unknown and also tests a negative field.
        date.tm_year = 124;
        date.tm_mday = 29;
        date.tm_mon = 1;
        date.tm_isdst = -1;
        release = {8, 1, 1, "zyl", 81100};
        set_text(registration.tag, "ReG");
        registration.registration_id = 9;
        set_text(registration.table_name, "parcels");
        set_text(state.tag, "StA");
        state.state_id = 12;
        // Not the byte count of the lineage array: that has four bytes, and the reader compares
        // all four.
        state.lineage_length = 3;
        state.lineage = lineage;
        set_text(version.tag, "VeR");
        set_text(version.name, "DEFAULT");
        version.state_id = 12;
        set_text(logfile.tag, "LoG");
        set_text(logfile.logfile_name, "u.log");
        // Copies the registration by value, so it has to come after the registration's fields are
        // set.
        logfile.registration = registration;
        set_text(metadata.tag, "MtD");
        set_text(metadata.value, "v");
        set_text(locator.tag, "LoC");
        set_text(locator.name, "loc");
        locator.num_properties = 1;
        locator.properties = prop_names;
        locator.values = prop_values;
        set_text(object_lock.tag, "ObL");
        object_lock.lock_type = 2;
        set_text(layer_lock.username, "u");
        // The first pair is larger than the second, an inverted extent that must arrive as it is
        // and not be put in order.
        layer_lock.bounds = {9.9e99, 9.9e99, -9.9e99, -9.9e99};
        set_text(table_lock.username, "t");
        set_text(version_lock.username, "v");
        layer_stats.maxFid = 77;
        layer_stats.averageArea = 0.125;
        set_text(si_stats.table, "parcels");
        si_stats.grids[2].gridCells = 4;
        set_text(band.tag, "RbD");
        band.band_width = 256;
        set_text(raster.tag, "RsT");
        raster.raster_id = 3;
        set_text(rasterattr.tag, "RaT");
        rasterattr.first_word = 1;
        rasterattr.extent = {0, 0, 10, 10};
        set_text(constraint.tag, "RcN");
        // Must match the length of band_numbers, which is sent through the pointer below.
        constraint.num_bands = 2;
        constraint.band_numbers = band_numbers;
        set_text(columns[0].column_name, "fid");
        columns[0].zyl_type = 2;
        columns[0].row_id_type = 1;
        set_text(columns[1].column_name, "shape");
        columns[1].zyl_type = 8;
        columns[1].row_id_type = 3;
        index.num_columns = 1;
        index.column_names = index_columns;
        index.ascending = ascending;
        set_text(index.index_name, "ix1");
        set_text(query.tag, "QuE");
        query.num_columns = 1;
        query.columns = query_columns;
        // Nests one pointer-bearing record in another, so the reader has to rebuild both levels.
        query.construct = &construct;
        query.query_type = 4;
        query.logfile = logfile_name;
    }
};

/* Writes every value in order; the first failure ends it. */
inline int32_t send_all(CHANLSYS* ch, const Values& v)
{
    int32_t rc = 0;
    // Keeps the first nonzero result. The write is an argument and so runs before step does: after
    // a failure the later writes are still attempted, and only their results are dropped.
    auto step = [&rc](int32_t r) {
        if (rc == 0)
            rc = r;
    };
    step(CH_write_command(ch, 53));
    step(CH_write_long(ch, -7));
    // Beyond the range of a signed 32-bit integer, so a signed conversion on the way would show.
    step(CH_write_ulong(ch, 4000000000u));
    step(CH_write_short(ch, -300));
    // This value and the 3.25 below are exact in binary, which lets the reader compare them with
    // plain equality.
    step(CH_write_float(ch, 0.5f));
    step(CH_write_lfloat(ch, 3.25));
    step(CH_write_lfloat_array(ch, v.doubles.data(), int32_t(v.doubles.size())));
    step(CH_write_fid_array(ch, v.ids.data(), int32_t(v.ids.size())));
    step(CH_write_short_array(ch, int16_t(v.shorts.size()), v.shorts.data()));
    step(CH_write_string(ch, "bounded"));
    step(CH_write_dynamic_string(ch, "dynamic"));
    // A null string is a value of its own here and must arrive as null, not as empty text.
    step(CH_write_dynamic_string(ch, nullptr));
    step(CH_write_date(ch, &v.date));
    step(CH_write_block(ch, v.block.data(), int32_t(v.block.size())));
    // The last argument marks this as the final segment; the end record that follows repeats the
    // total length and the flag.
    step(CH_write_blob_seg(ch, v.blob.data(), int32_t(v.blob.size()), 1));
    step(CH_write_blob_end(ch, int32_t(v.blob.size()), 1));
    ENVELOPE e = {1, 2, 3, 4};
    POINT3D p = {5, 6, 7};
    step(CH_write_envp(ch, &e));
    step(CH_write_pt3d(ch, &p));
    step(CH_write_release(ch, &v.release));
    step(CH_write_registration(ch, &v.registration));
    step(CH_write_registration_list(ch, &v.registration, 1));
    step(CH_write_state(ch, &v.state));
    step(CH_write_state_list(ch, &v.state, 1));
    step(CH_write_version(ch, &v.version));
    step(CH_write_version_list(ch, &v.version, 1));
    step(CH_write_logfile(ch, &v.logfile));
    step(CH_write_logfile_list(ch, &v.logfile, 1));
    step(CH_write_metadata(ch, &v.metadata));
    step(CH_write_metadata_list(ch, &v.metadata, 1));
    step(CH_write_locator(ch, &v.locator));
    step(CH_write_locator_list(ch, &v.locator, 1));
    step(CH_write_object_lock(ch, &v.object_lock));
    step(CH_write_object_lock_list(ch, &v.object_lock, 1));
    step(CH_write_vx_layer_locks_list(ch, &v.layer_lock, 1));
    step(CH_write_vx_table_lock_list(ch, &v.table_lock, 1));
    step(CH_write_vx_version_lock_list(ch, &v.version_lock, 1));
    step(CH_write_vx_layer_stats(ch, &v.layer_stats));
    step(CH_write_vx_si_stats(ch, &v.si_stats));
    step(CH_write_rasterband(ch, &v.band));
    step(CH_write_rasterband_list(ch, &v.band, 1));
    step(CH_write_raster(ch, &v.raster));
    step(CH_write_rasterattr(ch, &v.rasterattr));
    step(CH_write_rasconstraint(ch, &v.constraint));
    step(CH_write_column_def(ch, 2, v.columns));
    step(CH_write_input_desc(ch, 1, v.inputs));
    step(CH_write_index_def(ch, 1, &v.index));
    step(CH_write_construct(ch, &v.construct));
    step(CH_write_query_info(ch, &v.query));
    // From here on the values are read by check_geometry, which expects this order.
    step(CH_write_coordref(ch, v.shape->coordref));
    step(CH_writef(ch, v.shape));
    step(CH_write_compressed_feature(ch, v.shape));
    step(CH_write_layer(ch, &v.layer));
    step(CH_write_layer_list(ch, &v.layer, 1));
    step(CH_write_spatialref(ch, &v.spatialref));
    step(CH_write_spatialref_list(ch, &v.spatialref, 1));
    step(CH_write_rastercolumn(ch, &v.rastercolumn));
    step(CH_write_rastercolumn_list(ch, &v.rastercolumn, 1));
    step(CH_write_filter_array(ch, 1, &v.filter));
    // Without it the tail could stay in the send area while the other side waits for it.
    step(CH_flush(ch));
    return rc;
}

/* The geometry values of send_all, after the others. */
inline void check_geometry(CHANLSYS* ch)
{
    // The reference must exist before the read, which fills the caller's object.
    COORDREF* ref = nullptr;
    ASSERT_EQ(QmCoordRefCreate(&ref), 0);
    ASSERT_EQ(CH_read_coordref(ch, ref), 0);
    EXPECT_EQ(ref->srid, 21);
    EXPECT_STREQ(ref->description, "EPSG:2056");
    QmCoordRefFree(ref);
    FEATURE_STRUCT shape = {};
    // Starts zeroed; the read allocates the point and z arrays, which are released one by one
    // below.
    ASSERT_EQ(CH_readf(ch, &shape, 1), 0);
    ASSERT_EQ(shape.numofpts, 3);
    EXPECT_EQ(shape.points[2].y, 4);
    EXPECT_EQ(shape.z[2], 20);
    // No measures were set on the sent shape, so the reader must leave the pointer null.
    EXPECT_EQ(shape.measures, nullptr);
    free(shape.points);
    free(shape.z);
    FEATURE_STRUCT stored = {};
    // This form delivers the stored bytes, checked by their length of 10 and one sample, so only
    // data is released here.
    ASSERT_EQ(CH_read_compressed_feature(ch, &stored), 0);
    EXPECT_EQ(stored.numofpts, 3);
    ASSERT_EQ(stored.data_capacity, 10);
    EXPECT_EQ(stored.data[8], 0x0A);
    free(stored.data);
    LAYER layers[2] = {};
    int32_t count = 0;
    ASSERT_EQ(CH_read_layer(ch, &layers[0]), 0);
    ASSERT_EQ(CH_read_layer_list(ch, &layers[1], 1, &count), 0);
    for (LAYER& l : layers) {
        EXPECT_EQ(l.layer_id, 5);
        EXPECT_EQ(l.base_layer_id, 2);
        EXPECT_STREQ(l.coordref->description, "EPSG:2056");
        QmCoordRefFree(l.coordref);
    }
    VX_SPATIALREF refs[2] = {};
    ASSERT_EQ(CH_read_spatialref(ch, &refs[0]), 0);
    ASSERT_EQ(CH_read_spatialref_list(ch, &refs[1], 1, &count), 0);
    for (VX_SPATIALREF& r : refs) {
        EXPECT_EQ(r.coordref->srid, 21);
        QmCoordRefFree(r.coordref);
    }
    VX_RASCOLINFO columns[2] = {};
    ASSERT_EQ(CH_read_rastercolumn(ch, &columns[0]), 0);
    ASSERT_EQ(CH_read_rastercolumn_list(ch, &columns[1], 1, &count), 0);
    for (VX_RASCOLINFO& c : columns) {
        EXPECT_EQ(c.rastercolumn_id, 6);
        // Checked before use, because the release below needs a reference that was really
        // delivered.
        ASSERT_NE(c.coordref, nullptr);
        QmCoordRefFree(c.coordref);
    }
    int16_t filters = 0;
    VX_FILTER* filter = nullptr;
    ASSERT_EQ(CH_read_filter_array(ch, &filters, &filter), 0);
    ASSERT_EQ(filters, 1);
    EXPECT_STREQ(filter[0].pattern, "T********");
    EXPECT_EQ(filter[0].filter.shape->z[1], 10);
    EXPECT_EQ(filter[0].filter.shape->coordref->srid, 21);
    // Goes before the array, which holds the only pointer to the shape.
    QmShapeFree(filter[0].filter.shape);
    free(filter);
}

/* Reads every value in order and checks it against v. */
inline void check_all(CHANLSYS* ch, const Values& v)
{
    int32_t code = 0, l = 0;
    uint32_t u = 0;
    int16_t s = 0;
    float f = 0;
    double d = 0;
    // The pattern for all reads: a failed read leaves the function, as the position in the stream
    // is then lost, while a wrong value is only recorded and reading goes on.
    ASSERT_EQ(CH_read_command(ch, &code), 0);
    EXPECT_EQ(code, 53);
    ASSERT_EQ(CH_read_long(ch, &l), 0);
    EXPECT_EQ(l, -7);
    ASSERT_EQ(CH_read_ulong(ch, &u), 0);
    EXPECT_EQ(u, 4000000000u);
    ASSERT_EQ(CH_read_short(ch, &s), 0);
    EXPECT_EQ(s, -300);
    ASSERT_EQ(CH_read_float(ch, &f), 0);
    EXPECT_EQ(f, 0.5f);
    ASSERT_EQ(CH_read_lfloat(ch, &d), 0);
    EXPECT_EQ(d, 3.25);
    // The read returns no count for this array, so the receiver must already know how many values
    // to expect.
    std::vector<double> doubles(v.doubles.size());
    ASSERT_EQ(CH_read_lfloat_array(ch, doubles.data(), int32_t(doubles.size())), 0);
    EXPECT_EQ(doubles, v.doubles);
    std::vector<int32_t> ids(v.ids.size());
    ASSERT_EQ(CH_read_fid_array(ch, ids.data(), int32_t(ids.size())), 0);
    EXPECT_EQ(ids, v.ids);
    // Room for 8 while 3 were sent. The read reports the true count in n16, and the vector is cut
    // to it before the comparison.
    std::vector<int16_t> shorts(8);
    int16_t n16 = 0;
    ASSERT_EQ(CH_read_short_array(ch, 8, &n16, shorts.data()), 0);
    shorts.resize(size_t(n16));
    EXPECT_EQ(shorts, v.shorts);
    char text[16];
    ASSERT_EQ(CH_read_string(ch, text, sizeof text), 0);
    EXPECT_STREQ(text, "bounded");
    char* dyn = nullptr;
    ASSERT_EQ(CH_read_dynamic_string(ch, &dyn), 0);
    EXPECT_STREQ(dyn, "dynamic");
    free(dyn);
    // dyn still holds the freed address, so finding null afterwards proves that the read stored
    // it.
    ASSERT_EQ(CH_read_dynamic_string(ch, &dyn), 0);
    EXPECT_EQ(dyn, nullptr);
    struct tm date = {};
    ASSERT_EQ(CH_read_date(ch, &date), 0);
    EXPECT_EQ(date.tm_year, 124);
    EXPECT_EQ(date.tm_isdst, -1);
    std::vector<uint8_t> block(v.block.size());
    ASSERT_EQ(CH_read_block(ch, block.data(), int32_t(block.size())), 0);
    EXPECT_EQ(block, v.block);
    // Exactly as large as the segment sent, so the read has to accept a segment that fills its
    // buffer completely.
    std::vector<uint8_t> blob(60000);
    int32_t length = 0, last = 0;
    ASSERT_EQ(CH_read_blob_seg(ch, blob.data(), 60000, &length, &last), 0);
    EXPECT_EQ(length, 60000);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(blob, v.blob);
    // Passes in the length and flag just received, the same pair the writer put into its end
    // record.
    EXPECT_EQ(CH_read_blob_end(ch, length, 1), 0);
    ENVELOPE e = {};
    POINT3D p = {};
    ASSERT_EQ(CH_read_envp(ch, &e), 0);
    EXPECT_EQ(e.maxy, 4);
    ASSERT_EQ(CH_read_pt3d(ch, &p), 0);
    EXPECT_EQ(p.z, 7);
    VX_RELEASE release = {};
    ASSERT_EQ(CH_read_release(ch, &release), 0);
    EXPECT_EQ(memcmp(&release, &v.release, sizeof release), 0);

    int32_t count = 0;
    REGISTRATION reg[2] = {};
    set_text(reg[0].tag, "ReG"); /* XDR carries no tags; native ones overwrite these */
    set_text(reg[1].tag, "ReG");
    ASSERT_EQ(CH_read_registration(ch, &reg[0]), 0);
    ASSERT_EQ(CH_read_registration_list(ch, &reg[1], 1, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(memcmp(&reg[0], &v.registration, sizeof reg[0]), 0);
    EXPECT_EQ(memcmp(&reg[1], &v.registration, sizeof reg[1]), 0);
    STATE states[2] = {};
    ASSERT_EQ(CH_read_state(ch, &states[0]), 0);
    ASSERT_EQ(CH_read_state_list(ch, &states[1], 1, &count), 0);
    for (STATE& st : states) {
        EXPECT_EQ(st.state_id, 12);
        // Each state read owns a separate lineage, so the loop frees one per record.
        ASSERT_NE(st.lineage, nullptr);
        EXPECT_EQ(memcmp(st.lineage, v.lineage, 4), 0);
        free(st.lineage);
    }
    VERSION versions[2] = {};
    // Only the second slot is compared whole, so only that one needs its tag preset.
    set_text(versions[1].tag, "VeR");
    ASSERT_EQ(CH_read_version(ch, &versions[0]), 0);
    ASSERT_EQ(CH_read_version_list(ch, &versions[1], 1, &count), 0);
    EXPECT_EQ(memcmp(&versions[1], &v.version, sizeof(VERSION)), 0);
    // make_unique value-initializes the array, so both records start out zeroed.
    auto logfiles = std::make_unique<LOGFILE[]>(2);
    set_text(logfiles[1].tag, "LoG");
    // The registration inside the log file record has its own tag, which the whole-record
    // comparison covers as well.
    set_text(logfiles[1].registration.tag, "ReG");
    ASSERT_EQ(CH_read_logfile(ch, &logfiles[0]), 0);
    ASSERT_EQ(CH_read_logfile_list(ch, &logfiles[1], 1, &count), 0);
    EXPECT_EQ(memcmp(&logfiles[1], &v.logfile, sizeof(LOGFILE)), 0);
    VX_METADATA meta[2];
    // Has to come before the tags are set, or it would wipe them.
    clear_bytes(meta);
    set_text(meta[0].tag, "MtD");
    set_text(meta[1].tag, "MtD");
    ASSERT_EQ(CH_read_metadata(ch, &meta[0]), 0);
    ASSERT_EQ(CH_read_metadata_list(ch, &meta[1], 1, &count), 0);
    EXPECT_EQ(memcmp(&meta[1], &v.metadata, sizeof(VX_METADATA)), 0);
    VX_LOCATORINFO locators[2] = {};
    ASSERT_EQ(CH_read_locator(ch, &locators[0]), 0);
    ASSERT_EQ(CH_read_locator_list(ch, &locators[1], 1, &count), 0);
    for (VX_LOCATORINFO& loc : locators) {
        EXPECT_STREQ(loc.name, "loc");
        ASSERT_EQ(loc.num_properties, 1);
        EXPECT_STREQ(loc.properties[0], "key");
        EXPECT_STREQ(loc.values[0], "value");
        // The two pointer arrays are released with one call each, and the strings they point to
        // are not freed separately.
        free(loc.properties);
        free(loc.values);
    }
    VX_OBJECTLOCKINFO locks[2] = {};
    set_text(locks[1].tag, "ObL");
    ASSERT_EQ(CH_read_object_lock(ch, &locks[0]), 0);
    ASSERT_EQ(CH_read_object_lock_list(ch, &locks[1], 1, &count), 0);
    EXPECT_EQ(memcmp(&locks[1], &v.object_lock, sizeof(VX_OBJECTLOCKINFO)), 0);
    VX_LAYER_LOCKS layer_lock = {};
    VX_TABLE_LOCK table_lock = {};
    VX_VERSION_LOCK version_lock = {};
    ASSERT_EQ(CH_read_vx_layer_locks_list(ch, &layer_lock, 1, &count), 0);
    // The largest corner still holds the negative value, so the inverted extent was left as sent.
    EXPECT_EQ(layer_lock.bounds.maxx, -9.9e99);
    ASSERT_EQ(CH_read_vx_table_lock_list(ch, &table_lock, 1, &count), 0);
    EXPECT_STREQ(table_lock.username, "t");
    ASSERT_EQ(CH_read_vx_version_lock_list(ch, &version_lock, 1, &count), 0);
    EXPECT_STREQ(version_lock.username, "v");
    VX_LAYER_STATS layer_stats;
    clear_bytes(layer_stats);
    ASSERT_EQ(CH_read_vx_layer_stats(ch, &layer_stats), 0);
    EXPECT_EQ(memcmp(&layer_stats, &v.layer_stats, sizeof layer_stats), 0);
    VX_SI_STATS si_stats;
    clear_bytes(si_stats);
    ASSERT_EQ(CH_read_vx_si_stats(ch, &si_stats), 0);
    EXPECT_EQ(memcmp(&si_stats, &v.si_stats, sizeof si_stats), 0);
    VX_RASBANDINFO bands[2];
    clear_bytes(bands);
    set_text(bands[0].tag, "RbD");
    set_text(bands[1].tag, "RbD");
    ASSERT_EQ(CH_read_rasterband(ch, &bands[0]), 0);
    ASSERT_EQ(CH_read_rasterband_list(ch, &bands[1], 1, &count), 0);
    EXPECT_EQ(memcmp(&bands[1], &v.band, sizeof(VX_RASBANDINFO)), 0);
    VX_RASTERINFO raster = {};
    set_text(raster.tag, "RsT");
    ASSERT_EQ(CH_read_raster(ch, &raster), 0);
    EXPECT_EQ(memcmp(&raster, &v.raster, sizeof raster), 0);
    VX_RASTERATTR rasterattr;
    clear_bytes(rasterattr);
    set_text(rasterattr.tag, "RaT");
    ASSERT_EQ(CH_read_rasterattr(ch, &rasterattr), 0);
    EXPECT_EQ(memcmp(&rasterattr, &v.rasterattr, sizeof rasterattr), 0);
    // The read allocates both the record and its band array, so the inner array is freed first.
    VX_RASCONSTRAINT* constraint = nullptr;
    ASSERT_EQ(CH_read_rasconstraint(ch, &constraint), 0);
    ASSERT_EQ(constraint->num_bands, 2);
    EXPECT_EQ(constraint->band_numbers[1], 2);
    free(constraint->band_numbers);
    free(constraint);
    int16_t columns = 0;
    VX_COLUMN_DEF* column_defs = nullptr;
    ASSERT_EQ(CH_read_column_def(ch, &columns, &column_defs), 0);
    ASSERT_EQ(columns, 2);
    // Compares both definitions at once, which is why the count of 2 has to be confirmed first.
    EXPECT_EQ(memcmp(column_defs, v.columns, sizeof v.columns), 0);
    free(column_defs);
    int16_t inputs = 0;
    VX_INPUT_DESC* input_descs = nullptr;
    ASSERT_EQ(CH_read_input_desc(ch, &inputs, &input_descs), 0);
    EXPECT_EQ(input_descs[0].size, 32);
    free(input_descs);
    int16_t indexes = 0;
    VX_INDEX_DEF* index_defs = nullptr;
    ASSERT_EQ(CH_read_index_def(ch, &indexes, &index_defs), 0);
    EXPECT_STREQ(index_defs[0].column_names[0], "fid");
    EXPECT_STREQ(index_defs[0].index_name, "ix1");
    // The arrays inside the definition go before the definition itself, which holds the only
    // pointers to them.
    free(index_defs[0].column_names);
    free(index_defs[0].ascending);
    free(index_defs);
    VX_SQL_CONSTRUCT construct = {};
    ASSERT_EQ(CH_read_construct(ch, &construct), 0);
    EXPECT_STREQ(construct.tables[0], "parcels");
    EXPECT_STREQ(construct.where, "fid > 1");
    free(construct.tables);
    free(construct.where);
    VX_QUERYINFO query = {};
    ASSERT_EQ(CH_read_query_info(ch, &query), 0);
    EXPECT_STREQ(query.columns[0], "shape");
    EXPECT_STREQ(query.construct->where, "fid > 1");
    EXPECT_STREQ(query.logfile, "log1");
    EXPECT_EQ(query.query_type, 4);
    free(query.columns);
    // The nested construct is taken apart from the inside: its tables and where text first, then
    // the record.
    free(query.construct->tables);
    free(query.construct->where);
    free(query.construct);
    free(query.logfile);
    // Must stay last, since the geometry values end the stream.
    check_geometry(ch);
}

}  // namespace chanl_values
}  // namespace zyltest

#endif /* TESTS_COMM_CHANL_VALUES_H */
