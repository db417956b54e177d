/*
 * tests/comm/xdr_io_test.cpp
 *    The XDR socket transport over a connected socket pair.
 *
 *    records: one value per record, record marks on the wire, skipping what a reader leaves
 *    blobs: one record per blob, segments unpadded, the total padded
 *    values: every operation written on one end and read back on the other
 *    descriptions: column definitions (current and older form), indexes, constructs, locators
 *    geometry: coordinate references, layers and their lists, spatial references, shapes
 *    composites: states with lineages, raster columns, query information, filter arrays,
 *                compressed features
 *    rejects: counts over the capacity or the limit, texts over their field, unknown lengths,
 *             each -1 with nothing written past the caller's room, nor read past what a list
 *             may carry
 *    peers: a closed peer, data waiting, a value whose record is cut short hands nothing out
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "comm/xdr_io.h"
#include "common/anno.h"
#include "common/comp_ftr.h"
#include "geom/qmgeom.h"
#include "tests/comm/zyl_xdr_wire.h"
#include "vx_codes.h"

namespace {

using xdrtest::Bytes;
using xdrtest::hex;
using xdrtest::Wire;

template <size_t N> void set_text(char (&field)[N], const char* text)
{
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

/* Two connected sockets, an XDR stream on each. */
class XdrPair : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        writer_ = XDR_create(&fds_[0], 4096, 8192);
        reader_ = XDR_create(&fds_[1], 4096, 8192);
        ASSERT_NE(writer_, nullptr);
        ASSERT_NE(reader_, nullptr);
    }
    void TearDown() override
    {
        XDR_destroy(writer_, 0);
        XDR_destroy(reader_, 0);
        close_writer_socket();
        if (fds_[1] >= 0) {
            close(fds_[1]);
        }
    }
    void close_writer_socket()
    {
        if (fds_[0] >= 0) {
            close(fds_[0]);
            fds_[0] = -1;
        }
    }
    /* Every byte the writer's socket has sent so far, read raw from the other socket. */
    Bytes raw_sent()
    {
        Bytes bytes;
        uint8_t chunk[4096];
        struct pollfd p = {fds_[1], POLLIN, 0};
        while (poll(&p, 1, 0) > 0) {
            const ssize_t n = recv(fds_[1], chunk, sizeof chunk, 0);
            if (n <= 0) {
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        return bytes;
    }
    /* Sends bytes to the reader as one record, behind its last-fragment mark. */
    void send_record(const Bytes& body)
    {
        const Bytes framed =
            Wire().u32(0x80000000u | static_cast<uint32_t>(body.size())).append(body);
        ASSERT_EQ(send(fds_[0], framed.data(), framed.size(), 0),
                  static_cast<ssize_t>(framed.size()));
    }

    int fds_[2] = {-1, -1};
    XDR_STREAM* writer_ = nullptr;
    XDR_STREAM* reader_ = nullptr;
};

/* ---- records ---- */

TEST_F(XdrPair, EachValueIsOneRecord)
{
    ASSERT_EQ(XDR_write_long(writer_, 1), 0);
    ASSERT_EQ(XDR_write_long(writer_, 2), 0);
    EXPECT_EQ(raw_sent(), Bytes()); /* held until the flush */
    ASSERT_EQ(XDR_flush(writer_), 0);
    EXPECT_EQ(raw_sent(), hex("80 00 00 04 00 00 00 01 80 00 00 04 00 00 00 02"));
}

TEST_F(XdrPair, ReaderThatDecodesLessSkipsTheRestOfTheRecord)
{
    ASSERT_EQ(XDR_write_string(writer_, "abcdef"), 0);
    ASSERT_EQ(XDR_write_long(writer_, 42), 0);
    ASSERT_EQ(XDR_flush(writer_), 0);
    int32_t value = 0;
    ASSERT_EQ(XDR_read_long(reader_, &value), 0);
    EXPECT_EQ(value, 6); /* the string's length word */
    ASSERT_EQ(XDR_read_long(reader_, &value), 0);
    EXPECT_EQ(value, 42);
}

TEST_F(XdrPair, ReadTurnsAWritingStreamAroundAndSendsItsRecord)
{
    ASSERT_EQ(XDR_write_long(writer_, 7), 0);
    /* The writer now reads: its pending record leaves first. */
    std::thread peer([&] {
        int32_t v = 0;
        ASSERT_EQ(XDR_read_long(reader_, &v), 0);
        ASSERT_EQ(XDR_write_long(reader_, v + 1), 0);
        ASSERT_EQ(XDR_flush(reader_), 0);
    });
    int32_t answer = 0;
    ASSERT_EQ(XDR_read_long(writer_, &answer), 0);
    peer.join();
    EXPECT_EQ(answer, 8);
    EXPECT_EQ(writer_->xdr.x_op, XDR_DECODE);
}

TEST_F(XdrPair, LongRecordLeavesInSeveralFragments)
{
    std::vector<double> values(2000);
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = 0.5 * static_cast<double>(i);
    }
    std::thread peer([&] {
        ASSERT_EQ(XDR_write_lfloat_array(writer_, values.data(), 2000), 0);
        ASSERT_EQ(XDR_flush(writer_), 0);
    });
    std::vector<double> back(2000);
    ASSERT_EQ(XDR_read_lfloat_array(reader_, back.data(), 2000), 0);
    peer.join();
    EXPECT_EQ(back, values);
}

/* ---- blobs ---- */

TEST_F(XdrPair, BlobOfFiveBytesIsOneRecordWithItsPadding)
{
    ASSERT_EQ(XDR_write_blob_seg(writer_, "abcde", 5, 1), 0);
    ASSERT_EQ(XDR_write_blob_end(writer_, 5, 1), 0);
    EXPECT_EQ(raw_sent(), hex("80 00 00 10 00 00 00 05 00 00 00 01 61 62 63 64 65 00 00 00"));
    EXPECT_EQ(writer_->info.in_blob, 0);
    EXPECT_EQ(writer_->xdr.x_op, XDR_DECODE);
}

TEST_F(XdrPair, SegmentsOfABlobShareOneRecordAndOnlyTheTotalIsPadded)
{
    ASSERT_EQ(XDR_write_blob_seg(writer_, "ab", 2, 0), 0);
    EXPECT_EQ(writer_->info.in_blob, 1);
    ASSERT_EQ(XDR_write_blob_seg(writer_, "c", 1, 1), 0);
    ASSERT_EQ(XDR_write_blob_end(writer_, 3, 1), 0);
    EXPECT_EQ(raw_sent(), hex("80 00 00 14 00 00 00 02 00 00 00 00 61 62 00 00 00 01 00 00 00 "
                              "01 63 00"));
}

TEST_F(XdrPair, BlobReadBackSegmentBySegment)
{
    std::vector<char> blob(60001);
    for (size_t i = 0; i < blob.size(); ++i) {
        blob[i] = static_cast<char>(i * 7);
    }
    std::thread peer([&] {
        ASSERT_EQ(XDR_write_long(writer_, 99), 0);
        ASSERT_EQ(XDR_write_blob_seg(writer_, blob.data(), 60000, 0), 0);
        ASSERT_EQ(XDR_write_blob_seg(writer_, blob.data() + 60000, 1, 1), 0);
        ASSERT_EQ(XDR_write_blob_end(writer_, 60001, 1), 0);
    });
    int32_t before = 0;
    ASSERT_EQ(XDR_read_long(reader_, &before), 0);
    std::vector<char> back(60001);
    int32_t length = 0;
    int32_t last = 0;
    ASSERT_EQ(XDR_read_blob_seg(reader_, back.data(), 60000, &length, &last), 0);
    EXPECT_EQ(length, 60000);
    EXPECT_EQ(last, 0);
    ASSERT_EQ(XDR_read_blob_seg(reader_, back.data() + 60000, 60000, &length, &last), 0);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(last, 1);
    ASSERT_EQ(XDR_read_blob_end(reader_, 60001, 1), 0);
    peer.join();
    EXPECT_EQ(before, 99);
    EXPECT_EQ(back, blob);
}

TEST_F(XdrPair, EmptyBlobAndASegmentOverTheReadersRoom)
{
    ASSERT_EQ(XDR_write_blob_seg(writer_, nullptr, 0, 1), 0);
    ASSERT_EQ(XDR_write_blob_end(writer_, 0, 1), 0);
    ASSERT_EQ(XDR_write_blob_seg(writer_, "abcdefgh", 8, 1), 0);
    ASSERT_EQ(XDR_write_blob_end(writer_, 8, 1), 0);
    char room[4] = {'x', 'x', 'x', 'x'};
    int32_t length = -1;
    int32_t last = 0;
    ASSERT_EQ(XDR_read_blob_seg(reader_, room, sizeof room, &length, &last), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(last, 1);
    ASSERT_EQ(XDR_read_blob_end(reader_, 0, 1), 0);
    EXPECT_EQ(XDR_read_blob_seg(reader_, room, sizeof room, &length, &last), -1);
    EXPECT_EQ(room[0], 'x');
}

/* ---- values ---- */

TEST_F(XdrPair, NumbersTextsAndDates)
{
    struct tm date {};
    date.tm_year = 99;
    date.tm_mon = 11;
    date.tm_mday = 31;
    const int16_t shorts[3] = {1, -2, 3};
    const int32_t ids[4] = {10, 20, 30, 40};
    ASSERT_EQ(XDR_write_ulong(writer_, 0xDEADBEEFu), 0);
    ASSERT_EQ(XDR_write_short(writer_, -5), 0);
    ASSERT_EQ(XDR_write_float(writer_, 2.5f), 0);
    ASSERT_EQ(XDR_write_lfloat(writer_, 1e-300), 0);
    ASSERT_EQ(XDR_write_string(writer_, ""), 0);
    ASSERT_EQ(XDR_write_dynamic_string(writer_, "dynamic"), 0);
    ASSERT_EQ(XDR_write_dynamic_string(writer_, ""), 0);
    ASSERT_EQ(XDR_write_dynamic_string(writer_, nullptr), 0);
    ASSERT_EQ(XDR_write_date(writer_, &date), 0);
    ASSERT_EQ(XDR_write_short_array(writer_, 3, shorts), 0);
    ASSERT_EQ(XDR_write_fid_array(writer_, ids, 4), 0);
    ASSERT_EQ(XDR_write_block(writer_, "xyz", 3), 0);
    const ENVELOPE envelope{1, 2, 3, 4};
    const POINT3D point{5, 6, 7};
    ASSERT_EQ(XDR_write_envp(writer_, &envelope), 0);
    ASSERT_EQ(XDR_write_pt3d(writer_, &point), 0);
    ASSERT_EQ(XDR_flush(writer_), 0);

    uint32_t u = 0;
    int16_t s = 0;
    float f = 0;
    double d = 0;
    char text[4] = "old";
    char* dynamic = nullptr;
    char* empty = reinterpret_cast<char*>(1);
    char* null_text = reinterpret_cast<char*>(1);
    struct tm back;
    std::memset(&back, 0x11, sizeof back);
    int16_t count = 0;
    int16_t shorts_back[3] = {};
    int32_t ids_back[4] = {};
    char block[4] = {};
    ENVELOPE e{};
    POINT3D p{};
    EXPECT_EQ(XDR_read_ulong(reader_, &u), 0);
    EXPECT_EQ(XDR_read_short(reader_, &s), 0);
    EXPECT_EQ(XDR_read_float(reader_, &f), 0);
    EXPECT_EQ(XDR_read_lfloat(reader_, &d), 0);
    EXPECT_EQ(XDR_read_string(reader_, text, sizeof text), 0);
    EXPECT_EQ(XDR_read_dynamic_string(reader_, &dynamic), 0);
    EXPECT_EQ(XDR_read_dynamic_string(reader_, &empty), 0);
    EXPECT_EQ(XDR_read_dynamic_string(reader_, &null_text), 0);
    EXPECT_EQ(XDR_read_date(reader_, &back), 0);
    EXPECT_EQ(XDR_read_short_array(reader_, 3, &count, shorts_back), 0);
    EXPECT_EQ(XDR_read_fid_array(reader_, ids_back, 4), 0);
    EXPECT_EQ(XDR_read_block(reader_, block, 3), 0);
    EXPECT_EQ(XDR_read_envp(reader_, &e), 0);
    EXPECT_EQ(XDR_read_pt3d(reader_, &p), 0);
    EXPECT_EQ(u, 0xDEADBEEFu);
    EXPECT_EQ(s, -5);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(d, 1e-300);
    EXPECT_STREQ(text, "");
    EXPECT_STREQ(dynamic, "dynamic");
    std::free(dynamic);
    EXPECT_EQ(empty, nullptr);
    EXPECT_EQ(null_text, nullptr);
    EXPECT_EQ(back.tm_mday, 31);
    EXPECT_EQ(back.tm_gmtoff, 0); /* cleared first */
    EXPECT_EQ(count, 3);
    EXPECT_EQ(shorts_back[1], -2);
    EXPECT_EQ(ids_back[3], 40);
    EXPECT_STREQ(block, "xyz");
    EXPECT_EQ(e.maxy, 4);
    EXPECT_EQ(p.z, 7);
}

TEST_F(XdrPair, NullAndEmptyDynamicStringsAreTheSingleLongZero)
{
    ASSERT_EQ(XDR_write_dynamic_string(writer_, nullptr), 0);
    ASSERT_EQ(XDR_write_dynamic_string(writer_, ""), 0);
    ASSERT_EQ(XDR_write_dynamic_string(writer_, "ab"), 0);
    ASSERT_EQ(XDR_flush(writer_), 0);
    EXPECT_EQ(raw_sent(), hex("80 00 00 04 00 00 00 00 80 00 00 04 00 00 00 00 "
                              "80 00 00 0C 00 00 00 03 00 00 00 02 61 62 00 00"));
}

TEST_F(XdrPair, CatalogueListsAndSingleRecords)
{
    REGISTRATION regs[2] = {};
    regs[0].registration_id = 1;
    set_text(regs[0].table_name, "A");
    regs[1].registration_id = 2;
    set_text(regs[1].table_name, "B");
    VERSION version{};
    set_text(version.name, "DEFAULT");
    version.version_id = 1;
    VX_METADATA meta{};
    set_text(meta.value, "v");
    LOGFILE log{};
    set_text(log.logfile_name, "L");
    log.registration = regs[1];
    VX_OBJECTLOCKINFO object_lock{};
    object_lock.pid = 5;
    VX_TABLE_LOCK table_lock{};
    set_text(table_lock.username, "u");
    VX_RASBANDINFO band{};
    band.band_width = 100;
    ASSERT_EQ(XDR_write_registration_list(writer_, regs, 2), 0);
    ASSERT_EQ(XDR_write_registration(writer_, &regs[0]), 0);
    ASSERT_EQ(XDR_write_version(writer_, &version), 0);
    ASSERT_EQ(XDR_write_metadata_list(writer_, &meta, 1), 0);
    ASSERT_EQ(XDR_write_logfile(writer_, &log), 0);
    ASSERT_EQ(XDR_write_object_lock_list(writer_, &object_lock, 1), 0);
    ASSERT_EQ(XDR_write_vx_table_lock_list(writer_, &table_lock, 1), 0);
    ASSERT_EQ(XDR_write_rasterband_list(writer_, &band, 1), 0);
    ASSERT_EQ(XDR_write_registration_list(writer_, nullptr, 0), 0);
    ASSERT_EQ(XDR_flush(writer_), 0);

    REGISTRATION regs_back[3] = {};
    int32_t count = -1;
    ASSERT_EQ(XDR_read_registration_list(reader_, regs_back, 3, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(regs_back[1].table_name, "B");
    REGISTRATION one{};
    ASSERT_EQ(XDR_read_registration(reader_, &one), 0);
    EXPECT_STREQ(one.table_name, "A");
    VERSION version_back{};
    ASSERT_EQ(XDR_read_version(reader_, &version_back), 0);
    EXPECT_STREQ(version_back.name, "DEFAULT");
    VX_METADATA meta_back{};
    ASSERT_EQ(XDR_read_metadata_list(reader_, &meta_back, 1, &count), 0);
    EXPECT_STREQ(meta_back.value, "v");
    LOGFILE log_back{};
    ASSERT_EQ(XDR_read_logfile(reader_, &log_back), 0);
    EXPECT_STREQ(log_back.registration.table_name, "B");
    VX_OBJECTLOCKINFO object_back{};
    ASSERT_EQ(XDR_read_object_lock_list(reader_, &object_back, 1, &count), 0);
    EXPECT_EQ(object_back.pid, 5);
    VX_TABLE_LOCK table_back{};
    ASSERT_EQ(XDR_read_vx_table_lock_list(reader_, &table_back, 1, &count), 0);
    EXPECT_STREQ(table_back.username, "u");
    VX_RASBANDINFO band_back{};
    ASSERT_EQ(XDR_read_rasterband_list(reader_, &band_back, 1, &count), 0);
    EXPECT_EQ(band_back.band_width, 100);
    ASSERT_EQ(XDR_read_registration_list(reader_, nullptr, 0, &count), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(XdrPair, VersionIsAListOfOne)
{
    VERSION versions[2] = {};
    ASSERT_EQ(XDR_write_version_list(writer_, versions, 2), 0);
    ASSERT_EQ(XDR_flush(writer_), 0);
    VERSION one{};
    EXPECT_EQ(XDR_read_version(reader_, &one), -1);
}

TEST_F(XdrPair, RasterConstraintWithAndWithoutItsWindow)
{
    int32_t bands[2] = {3, 4};
    VX_RASCONSTRAINT with_window{};
    with_window.level_of_detail = 2;
    with_window.num_bands = 2;
    with_window.band_numbers = bands;
    with_window.area_flag = 1;
    with_window.min_column = 1;
    with_window.min_row = 2;
    with_window.max_column = 3;
    with_window.max_row = 4;
    with_window.interleave = 9;
    VX_RASCONSTRAINT without = with_window;
    without.area_flag = 0;
    without.num_bands = 0;
    ASSERT_EQ(XDR_write_rasconstraint(writer_, &with_window), 0);
    ASSERT_EQ(XDR_write_rasconstraint(writer_, &without), 0);
    ASSERT_EQ(XDR_flush(writer_), 0);
    EXPECT_EQ(raw_sent(), Wire()
                              .u32(0x80000000u | 40)
                              .i32(2)
                              .i32(2)
                              .i32(3)
                              .i32(4)
                              .i32(1)
                              .i32(1)
                              .i32(2)
                              .i32(3)
                              .i32(4)
                              .i32(9)
                              .u32(0x80000000u | 16)
                              .i32(2)
                              .i32(0)
                              .i32(0)
                              .i32(9)
                              .bytes());
    send_record(Wire().i32(2).i32(2).i32(3).i32(4).i32(1).i32(1).i32(2).i32(3).i32(4).i32(9));
    send_record(Wire().i32(2).i32(0).i32(0).i32(9));
    VX_RASCONSTRAINT* back = nullptr;
    ASSERT_EQ(XDR_read_rasconstraint(reader_, &back), 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->band_numbers[1], 4);
    EXPECT_EQ(back->max_row, 4);
    std::free(back->band_numbers);
    std::free(back);
    ASSERT_EQ(XDR_read_rasconstraint(reader_, &back), 0);
    EXPECT_EQ(back->band_numbers, nullptr);
    EXPECT_EQ(back->min_column, 0);
    EXPECT_EQ(back->max_row, 0);
    EXPECT_EQ(back->interleave, 9);
    std::free(back);
}

TEST_F(XdrPair, InstanceRecords)
{
    VX_INSTANCE_CONFIG config{};
    config.max_connections = 64;
    config.read_only = 1;
    set_text(config.home_path, "/opt/zyl");
    VX_INSTANCE_STATUS status{};
    status.release.major = 8;
    status.connections = 2;
    VX_INSTANCE_USER user{};
    set_text(user.username, "gis");
    VX_INSTANCE_STATE_LOCK state_lock{1, 2, 3};
    MESSAGE message{};
    message.code = 4;
    ASSERT_EQ(XDR_write_vx_instance_config(writer_, &config), 0);
    ASSERT_EQ(XDR_write_vx_instance_config(writer_, &config), 0);
    ASSERT_EQ(XDR_write_vx_instance_status(writer_, &status), 0);
    ASSERT_EQ(XDR_write_vx_instance_user(writer_, &user), 0);
    ASSERT_EQ(XDR_write_vx_instance_state_lock(writer_, &state_lock), 0);
    ASSERT_EQ(XDR_write_message(writer_, &message), 0);
    ASSERT_EQ(XDR_flush(writer_), 0);
    VX_INSTANCE_CONFIG config_back{};
    ASSERT_EQ(XDR_read_vx_instance_config(reader_, &config_back), 0);
    EXPECT_EQ(config_back.read_only, 1);
    EXPECT_STREQ(config_back.home_path, "/opt/zyl");
    /* An older read of a current record decodes its layout and skips the rest. */
    VX_INSTANCE_CONFIG older{};
    older.read_only = 7;
    ASSERT_EQ(XDR_read_vx_instance_config_801(reader_, &older), 0);
    EXPECT_EQ(older.read_only, 7);
    EXPECT_EQ(older.max_connections, 64);
    VX_INSTANCE_STATUS status_back{};
    ASSERT_EQ(XDR_read_vx_instance_status(reader_, &status_back), 0);
    EXPECT_EQ(status_back.connections, 2);
    VX_INSTANCE_USER user_back{};
    ASSERT_EQ(XDR_read_vx_instance_user(reader_, &user_back), 0);
    EXPECT_STREQ(user_back.username, "gis");
    VX_INSTANCE_STATE_LOCK state_back{};
    ASSERT_EQ(XDR_read_vx_instance_state_lock(reader_, &state_back), 0);
    EXPECT_EQ(state_back.lock_type, 3);
    MESSAGE message_back{};
    ASSERT_EQ(XDR_read_message(reader_, &message_back), 0);
    EXPECT_EQ(message_back.code, 4);
}

/* ---- descriptions ---- */

VX_COLUMN_DEF column(const char* name, int32_t type, int32_t size)
{
    VX_COLUMN_DEF c{};
    set_text(c.column_name, name);
    c.zyl_type = type;
    c.size = size;
    c.decimal_digits = 2;
    c.nulls_allowed = 1;
    c.row_id_type = 1;
    return c;
}

TEST_F(XdrPair, ColumnDefinitionsInBothForms)
{
    VX_COLUMN_DEF columns[2] = {column("ID", 2, 4), column("NAME", 5, 40)};
    columns[1].column_name[0] = static_cast<char>(0xE9);
    ASSERT_EQ(XDR_write_column_def(writer_, 2, columns), 0);
    ASSERT_EQ(XDR_write_column_def_30(writer_, 1, &columns[1]), 0);
    ASSERT_EQ(XDR_write_column_def(writer_, 0, nullptr), 0);
    ASSERT_EQ(XDR_flush(writer_), 0);
    Wire current;
    current.i32(2);
    current.str("ID").i32(2).i32(4).i32(2).i32(1).i32(1);
    current.str(columns[1].column_name).i32(5).i32(40).i32(2).i32(1).i32(1);
    Wire older;
    older.i32(1).chars(columns[1].column_name, 32).i32(5).i32(40).i32(2).i32(1);
    const Bytes sent = raw_sent();
    const Bytes expected = Wire()
                               .u32(0x80000000u | static_cast<uint32_t>(current.bytes().size()))
                               .append(current)
                               .u32(0x80000000u | static_cast<uint32_t>(older.bytes().size()))
                               .append(older)
                               .raw({0x80, 0, 0, 4, 0, 0, 0, 0}); /* count 0: four bytes */
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(older.bytes()[4 + 0], 0xFF); /* the character 0xE9 as FF FF FF E9 */
    EXPECT_EQ(older.bytes()[4 + 3], 0xE9);

    send_record(current);
    send_record(older);
    send_record(Wire().i32(0));
    int16_t count = 0;
    VX_COLUMN_DEF* back = nullptr;
    ASSERT_EQ(XDR_read_column_def(reader_, &count, &back), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(back[0].column_name, "ID");
    EXPECT_EQ(back[1].size, 40);
    EXPECT_EQ(back[1].row_id_type, 1);
    std::free(back);
    ASSERT_EQ(XDR_read_column_def_30(reader_, &count, &back), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(static_cast<unsigned char>(back[0].column_name[0]), 0xE9);
    EXPECT_EQ(back[0].row_id_type, VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE);
    std::free(back);
    back = reinterpret_cast<VX_COLUMN_DEF*>(1);
    ASSERT_EQ(XDR_read_column_def(reader_, &count, &back), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(back, nullptr);
}

TEST_F(XdrPair, InputDescriptionsAndIndexDefinitions)
{
    const VX_INPUT_DESC inputs[2] = {{2, 4}, {5, 80}};
    char name_a[] = "OWNER";
    char name_b[] = "NAME";
    char* names[2] = {name_a, name_b};
    int32_t ascending[2] = {1, 0};
    VX_INDEX_DEF indexes[2] = {};
    indexes[0].num_columns = 2;
    indexes[0].column_names = names;
    indexes[0].ascending = ascending;
    set_text(indexes[0].index_name, "IX_OWNER_NAME");
    indexes[0].unique = 1;
    set_text(indexes[1].index_name, "IX_EMPTY");
    ASSERT_EQ(XDR_write_input_desc(writer_, 2, inputs), 0);
    ASSERT_EQ(XDR_write_index_def(writer_, 2, indexes), 0);
    ASSERT_EQ(XDR_flush(writer_), 0);
    int16_t count = 0;
    VX_INPUT_DESC* inputs_back = nullptr;
    ASSERT_EQ(XDR_read_input_desc(reader_, &count, &inputs_back), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(inputs_back[1].size, 80);
    std::free(inputs_back);
    VX_INDEX_DEF* back = nullptr;
    ASSERT_EQ(XDR_read_index_def(reader_, &count, &back), 0);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(back[0].num_columns, 2);
    EXPECT_STREQ(back[0].column_names[1], "NAME");
    EXPECT_EQ(back[0].ascending[0], 1);
    EXPECT_EQ(back[0].unique, 1);
    EXPECT_EQ(back[1].column_names, nullptr);
    EXPECT_EQ(back[1].ascending, nullptr);
    EXPECT_STREQ(back[1].index_name, "IX_EMPTY");
    XDR_free_index_defs(count, back);
}

TEST_F(XdrPair, ConstructsInBothFormsAndTheMissingOne)
{
    char table_a[] = "PARCELS";
    char table_b[] = "OWNERS";
    char* tables[2] = {table_a, table_b};
    char where[] = "name = '\xE9'";
    VX_SQL_CONSTRUCT construct{2, tables, where};
    ASSERT_EQ(XDR_write_construct(writer_, &construct), 0);
    ASSERT_EQ(XDR_write_construct_30(writer_, &construct), 0);
    ASSERT_EQ(XDR_write_construct(writer_, nullptr), 0);
    ASSERT_EQ(XDR_flush(writer_), 0);
    const Bytes current =
        Wire().i32(2).str("PARCELS").str("OWNERS").i32(sizeof where).opaque(where, sizeof where);
    const Bytes older =
        Wire().i32(2).str("PARCELS").str("OWNERS").i32(sizeof where).chars(where, sizeof where);
    const Bytes empty = Wire().i32(0).i32(0);
    EXPECT_EQ(raw_sent(), Wire()
                              .u32(0x80000000u | static_cast<uint32_t>(current.size()))
                              .append(current)
                              .u32(0x80000000u | static_cast<uint32_t>(older.size()))
                              .append(older)
                              .u32(0x80000008u)
                              .append(empty)
                              .bytes());
    send_record(current);
    send_record(older);
    send_record(empty);
    for (int form = 0; form < 2; ++form) {
        VX_SQL_CONSTRUCT back{};
        ASSERT_EQ(form == 0 ? XDR_read_construct(reader_, &back)
                            : XDR_read_construct_30(reader_, &back),
                  0);
        ASSERT_EQ(back.num_tables, 2);
        EXPECT_STREQ(back.tables[1], "OWNERS");
        EXPECT_STREQ(back.where, where);
        std::free(back.tables);
        std::free(back.where);
    }
    VX_SQL_CONSTRUCT back{};
    ASSERT_EQ(XDR_read_construct(reader_, &back), 0);
    EXPECT_EQ(back.num_tables, 0);
    EXPECT_EQ(back.tables, nullptr);
    EXPECT_EQ(back.where, nullptr);
}

TEST_F(XdrPair, LocatorsWithAndWithoutProperties)
{
    char name[] = "STREET";
    char value[] = "Main Street";
    char* properties[1] = {name};
    char* values[1] = {value};
    VX_LOCATORINFO locators[2] = {};
    set_text(locators[0].name, "empty");
    set_text(locators[1].name, "address");
    locators[1].num_properties = 1;
    locators[1].properties = properties;
    locators[1].values = values;
    ASSERT_EQ(XDR_write_locator_list(writer_, locators, 2), 0);
    ASSERT_EQ(XDR_write_locator(writer_, &locators[1]), 0);
    ASSERT_EQ(XDR_flush(writer_), 0);
    VX_LOCATORINFO back[2] = {};
    int32_t count = 0;
    ASSERT_EQ(XDR_read_locator_list(reader_, back, 2, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(back[0].properties, nullptr);
    EXPECT_EQ(back[0].values, nullptr);
    EXPECT_STREQ(back[1].properties[0], "STREET");
    EXPECT_STREQ(back[1].values[0], "Main Street");
    std::free(back[1].properties);
    std::free(back[1].values);
    VX_LOCATORINFO one{};
    ASSERT_EQ(XDR_read_locator(reader_, &one), 0);
    EXPECT_STREQ(one.values[0], "Main Street");
    std::free(one.properties);
    std::free(one.values);
}

/* ---- coordinate references, layers, shapes ---- */

struct Ref {
    COORDREF* c = nullptr;
    Ref() { EXPECT_EQ(QmCoordRefCreate(&c), 0); }
    ~Ref() { QmCoordRefFree(c); }
};

TEST_F(XdrPair, LayerAndItsCoordinateReferenceAreOneRecord)
{
    Ref sent_ref;
    sent_ref.c->xyunits = 1000;
    sent_ref.c->srid = 7;
    sent_ref.c->description = static_cast<char*>(std::malloc(10));
    std::strcpy(sent_ref.c->description, "EPSG:3857");
    LAYER layer{};
    layer.layer_id = 3;
    set_text(layer.table_name, "ROADS");
    layer.layer_mask = 5;
    layer.base_layer_id = 6;
    layer.coordref = sent_ref.c;
    ASSERT_EQ(XDR_write_layer(writer_, &layer), 0);
    ASSERT_EQ(XDR_write_layer_30(writer_, &layer), 0);
    ASSERT_EQ(XDR_flush(writer_), 0);
    const Bytes sent = raw_sent();
    /* layer 19 fields + reference (13 doubles, length, text, srid), in one record */
    const uint32_t first = (static_cast<uint32_t>(sent[0] & 0x7F) << 24) |
                           (static_cast<uint32_t>(sent[1]) << 16) |
                           (static_cast<uint32_t>(sent[2]) << 8) | sent[3];
    EXPECT_EQ(sent[0] & 0x80, 0x80);
    ASSERT_LT(first + 4, sent.size());
    send_record(Bytes(sent.begin() + 4, sent.begin() + 4 + first));
    send_record(Bytes(sent.begin() + 8 + first, sent.end()));

    Ref got;
    LAYER back{};
    back.coordref = got.c;
    ASSERT_EQ(XDR_read_layer(reader_, &back), 0);
    EXPECT_STREQ(back.table_name, "ROADS");
    EXPECT_EQ(back.base_layer_id, 6);
    EXPECT_EQ(back.coordref, got.c);
    EXPECT_EQ(got.c->xyunits, 1000);
    EXPECT_STREQ(got.c->description, "EPSG:3857");
    EXPECT_EQ(got.c->srid, 7);
    /* The older form leaves mask, base layer and srid as the receiver had them. */
    LAYER older{};
    older.coordref = got.c;
    older.layer_mask = 50;
    older.base_layer_id = 60;
    got.c->srid = 70;
    ASSERT_EQ(XDR_read_layer_30(reader_, &older), 0);
    EXPECT_EQ(older.layer_mask, 50);
    EXPECT_EQ(older.base_layer_id, 60);
    EXPECT_EQ(got.c->srid, 70);
    EXPECT_EQ(older.layer_id, 3);
}

TEST_F(XdrPair, LayerListsAndSpatialReferenceLists)
{
    Ref refs[2];
    LAYER layers[2] = {};
    for (int i = 0; i < 2; ++i) {
        layers[i].layer_id = 10 + i;
        refs[i].c->falsex = 100.0 * i;
        layers[i].coordref = refs[i].c;
    }
    VX_SPATIALREF srs[2] = {};
    for (int i = 0; i < 2; ++i) {
        srs[i].srid = 20 + i;
        srs[i].coordref = refs[i].c;
    }
    ASSERT_EQ(XDR_write_layer_list(writer_, layers, 2), 0);
    ASSERT_EQ(XDR_write_layer_list_30(writer_, layers, 2), 0);
    ASSERT_EQ(XDR_write_spatialref_list(writer_, srs, 2), 0);
    ASSERT_EQ(XDR_write_spatialref(writer_, &srs[1]), 0);
    const COORDREF* alone = refs[1].c;
    ASSERT_EQ(XDR_write_coordref_30(writer_, alone), 0);
    ASSERT_EQ(XDR_flush(writer_), 0);

    Ref got[2];
    for (int form = 0; form < 2; ++form) {
        LAYER back[2] = {};
        back[0].coordref = got[0].c;
        back[1].coordref = got[1].c;
        int32_t count = 0;
        ASSERT_EQ(form == 0 ? XDR_read_layer_list(reader_, back, 2, &count)
                            : XDR_read_layer_list_30(reader_, back, 2, &count),
                  0);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(back[1].layer_id, 11);
        EXPECT_EQ(got[1].c->falsex, 100.0);
    }
    VX_SPATIALREF back[2] = {};
    back[0].coordref = got[0].c;
    back[1].coordref = got[1].c;
    got[1].c->falsex = 0;
    int32_t count = 0;
    ASSERT_EQ(XDR_read_spatialref_list(reader_, back, 2, &count), 0);
    EXPECT_EQ(back[1].srid, 21);
    EXPECT_EQ(got[1].c->falsex, 100.0);
    VX_SPATIALREF one{};
    one.coordref = got[0].c;
    ASSERT_EQ(XDR_read_spatialref(reader_, &one), 0);
    EXPECT_EQ(one.srid, 21);
    got[0].c->srid = 99;
    ASSERT_EQ(XDR_read_coordref_30(reader_, got[0].c), 0);
    EXPECT_EQ(got[0].c->srid, 0); /* the older read has no srid */
}

TEST_F(XdrPair, ShapesIntoNewArraysOrTheReceiversOwn)
{
    FEATURE_STRUCT* sent = nullptr;
    ASSERT_EQ(QmShapeCreate(nullptr, &sent), 0);
    ASSERT_EQ(QmShapeAllocate(sent, 3, 1, 0), 0);
    sent->numofpts = 3;
    sent->entity = 2;
    for (int i = 0; i < 3; ++i) {
        sent->points[i] = POINT{i, 2 * i};
        sent->z[i] = 7 * i;
    }
    ASSERT_EQ(XDR_writef(writer_, sent), 0);
    ASSERT_EQ(XDR_writef(writer_, sent), 0);
    ASSERT_EQ(XDR_flush(writer_), 0);

    FEATURE_STRUCT fresh{}; /* a zeroed record, as the filter-array reader makes */
    ASSERT_EQ(XDR_readf(reader_, &fresh, 1), 0);
    EXPECT_EQ(fresh.allocated, 3);
    EXPECT_EQ(fresh.points[2].y, 4);
    ASSERT_NE(fresh.z, nullptr);
    EXPECT_EQ(fresh.z[2], 14);
    EXPECT_EQ(fresh.measures, nullptr);
    EXPECT_EQ(fresh.active, QM_ACTIVE);
    std::free(fresh.points);
    std::free(fresh.z);

    FEATURE_STRUCT* own = nullptr;
    ASSERT_EQ(QmShapeCreate(nullptr, &own), 0);
    ASSERT_EQ(QmShapeAllocate(own, 2, 0, 0), 0); /* room for 2 of 3 */
    POINT* own_points = own->points;
    EXPECT_EQ(XDR_readf(reader_, own, 0), -1);
    EXPECT_EQ(own->points, own_points);
    EXPECT_EQ(own->numofpts, 0);
    QmShapeFree(own);
    QmShapeFree(sent);
}

TEST_F(XdrPair, ShapeCutShortFreesWhatTheReadAllocated)
{
    /* A fixed part announcing 2 points, Z values, no room for them on the wire. */
    const Bytes fixed = Wire()
                            .i32(0)
                            .u32(1)
                            .i32(2)
                            .i32(2)
                            .i32(0)
                            .i32(0)
                            .i32(0)
                            .i32(0)
                            .i32(0)
                            .i32(0)
                            .i32(0)
                            .i32(0)
                            .f64(0)
                            .f64(0)
                            .u32(0)
                            .u32(1)
                            .u32(0)
                            .u32(0)
                            .i32(1)
                            .i32(2)
                            .i32(3)
                            .i32(4);
    send_record(fixed);
    FEATURE_STRUCT fresh{};
    EXPECT_EQ(XDR_readf(reader_, &fresh, 1), -1);
    EXPECT_EQ(fresh.points, nullptr); /* nothing kept, nothing leaked (ASan) */
    EXPECT_EQ(fresh.z, nullptr);
    EXPECT_EQ(fresh.numofpts, 0);
}

TEST_F(XdrPair, LayerWithoutAReferenceObjectIsRefused)
{
    LAYER layer{};
    EXPECT_EQ(XDR_write_layer(writer_, &layer), -1);
}

/* ---- states, raster columns, queries, filters, compressed features ---- */

/* A lineage buffer: the byte count of the ids, then the ids as varLONGs. */
std::vector<uint8_t> lineage_of(std::initializer_list<int32_t> ids)
{
    std::vector<uint8_t> body(5 * ids.size() + 5);
    unsigned char* p = body.data();
    for (int32_t id : ids) {
        p = VXS_encode_varLONG(id, p);
    }
    const auto length = static_cast<int32_t>(p - body.data());
    std::vector<uint8_t> buffer(5 + static_cast<size_t>(length));
    unsigned char* q = VXS_encode_varLONG(length, buffer.data());
    std::memcpy(q, body.data(), static_cast<size_t>(length));
    buffer.resize(static_cast<size_t>(q - buffer.data() + length));
    return buffer;
}

TEST_F(XdrPair, StatesCarryTheirLineagesBehindTheRecords)
{
    std::vector<uint8_t> lineage = lineage_of({0, 5, 200});
    STATE states[2] = {};
    states[0].state_id = 300;
    states[0].lineage_length = 3;
    states[0].lineage = lineage.data();
    states[1].state_id = 0; /* the base state without a buffer */
    ASSERT_EQ(XDR_write_state_list(writer_, states, 2), 0);
    ASSERT_EQ(XDR_flush(writer_), 0);
    /* 00 05 C8 01: 0, 5, 200 as varLONGs; the count 4 in front */
    EXPECT_EQ(lineage, hex("04 00 05 88 03"));
    const Bytes body = Wire()
                           .u32(2)
                           .i32(300)
                           .str("")
                           .u32(0)
                           .u32(0)
                           .i32(3)
                           .i32(0)
                           .str("")
                           .u32(0)
                           .u32(0)
                           .i32(0)
                           .i32(5)
                           .opaque(lineage.data(), 5)
                           .i32(0);
    EXPECT_EQ(raw_sent(),
              Wire().u32(0x80000000u | static_cast<uint32_t>(body.size())).append(body).bytes());
    send_record(body);
    STATE back[2] = {};
    int32_t count = 0;
    ASSERT_EQ(XDR_read_state_list(reader_, back, 2, &count), 0);
    ASSERT_EQ(count, 2);
    ASSERT_NE(back[0].lineage, nullptr);
    EXPECT_EQ(std::memcmp(back[0].lineage, lineage.data(), 5), 0);
    EXPECT_EQ(back[1].lineage, nullptr);
    std::free(back[0].lineage);
}

TEST_F(XdrPair, MalformedLineagesAreRefusedAndFreed)
{
    struct Case {
        const char* what;
        Bytes lineage;
        int32_t ancestors;
    };
    const Case cases[] = {
        {"count beyond the bytes", hex("05 00 05 88 03"), 3},
        {"fewer ids than ancestors", hex("04 00 05 88 03"), 4},
        {"more ids than ancestors", hex("04 00 05 88 03"), 2},
        {"id running past the end", hex("02 00 85"), 2},
    };
    for (const Case& c : cases) {
        XDR_destroy(reader_, 0);
        reader_ = XDR_create(&fds_[1], 4096, 8192);
        /* the first state is fine, the second malformed: the first's lineage is freed too */
        send_record(Wire()
                        .u32(2)
                        .i32(1)
                        .str("")
                        .u32(0)
                        .u32(0)
                        .i32(0)
                        .i32(2)
                        .str("")
                        .u32(0)
                        .u32(0)
                        .i32(c.ancestors)
                        .i32(1)
                        .opaque("\x00", 1)
                        .i32(static_cast<int32_t>(c.lineage.size()))
                        .opaque(c.lineage.data(), c.lineage.size()));
        STATE back[2] = {};
        int32_t count = 0;
        EXPECT_EQ(XDR_read_state_list(reader_, back, 2, &count), -1) << c.what;
        EXPECT_EQ(back[0].lineage, nullptr) << c.what;
        EXPECT_EQ(back[1].lineage, nullptr) << c.what;
    }
}

TEST_F(XdrPair, SingleStateIsAListOfOne)
{
    STATE state{};
    state.state_id = 9;
    ASSERT_EQ(XDR_write_state(writer_, &state), 0);
    STATE two[2] = {};
    ASSERT_EQ(XDR_write_state_list(writer_, two, 2), 0);
    ASSERT_EQ(XDR_flush(writer_), 0);
    STATE back{};
    ASSERT_EQ(XDR_read_state(reader_, &back), 0);
    EXPECT_EQ(back.state_id, 9);
    EXPECT_EQ(XDR_read_state(reader_, &back), -1);
}

TEST_F(XdrPair, RasterColumnReferenceFollowsItsPresenceWord)
{
    Ref sent_ref;
    sent_ref.c->falsex = 5;
    VX_RASCOLINFO columns[2] = {};
    columns[0].rastercolumn_id = 1;
    columns[0].coordref = sent_ref.c;
    columns[1].rastercolumn_id = 2; /* no reference */
    ASSERT_EQ(XDR_write_rastercolumn_list(writer_, columns, 2), 0);
    ASSERT_EQ(XDR_write_rastercolumn(writer_, &columns[1]), 0);
    ASSERT_EQ(XDR_flush(writer_), 0);

    VX_RASCOLINFO back[2] = {};
    ASSERT_EQ(QmCoordRefCreate(&back[1].coordref), 0); /* to be freed: none comes for it */
    int32_t count = 0;
    ASSERT_EQ(XDR_read_rastercolumn_list(reader_, back, 2, &count), 0);
    ASSERT_NE(back[0].coordref, nullptr); /* made for the reference that came */
    EXPECT_EQ(back[0].coordref->falsex, 5);
    EXPECT_EQ(back[1].coordref, nullptr);
    VX_RASCOLINFO one{};
    one.coordref = back[0].coordref;
    ASSERT_EQ(XDR_read_rastercolumn(reader_, &one), 0);
    EXPECT_EQ(one.coordref, nullptr); /* freed */
    EXPECT_EQ(one.rastercolumn_id, 2);
}

TEST_F(XdrPair, QueryInformationWithEveryPart)
{
    char column_a[] = "NAME";
    char column_b[] = "SHAPE";
    char* columns[2] = {column_a, column_b};
    char table[] = "PARCELS";
    char* tables[1] = {table};
    char where[] = "AREA > 10";
    VX_SQL_CONSTRUCT construct{1, tables, where};
    char by[] = "ORDER BY NAME";
    char hint[] = "INDEX(PARCELS)";
    char* hints[1] = {hint};
    char logfile[] = "LOG_1";
    VX_QUERYINFO q{};
    q.num_columns = 2;
    q.columns = columns;
    q.construct = &construct;
    q.query_type = 4;
    q.by_clause = by;
    q.num_hints = 1;
    q.hints = hints;
    q.logfile = logfile;
    q.entity_type = 0x10;
    ASSERT_EQ(XDR_write_query_info(writer_, &q), 0);
    ASSERT_EQ(XDR_write_query_info(writer_, nullptr), 0);
    ASSERT_EQ(XDR_flush(writer_), 0);
    const Bytes body = Wire()
                           .i32(2)
                           .str("NAME")
                           .str("SHAPE")
                           .i32(1)
                           .str("PARCELS")
                           .i32(10)
                           .opaque("AREA > 10", 10)
                           .i32(4)
                           .i32(14)
                           .opaque("ORDER BY NAME", 14)
                           .i32(1)
                           .str("INDEX(PARCELS)")
                           .i32(6)
                           .opaque("LOG_1", 6)
                           .i32(0x10);
    const Bytes empty = Wire().i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0);
    EXPECT_EQ(raw_sent(), Wire()
                              .u32(0x80000000u | static_cast<uint32_t>(body.size()))
                              .append(body)
                              .u32(0x80000000u | static_cast<uint32_t>(empty.size()))
                              .append(empty)
                              .bytes());
    send_record(body);
    VX_QUERYINFO back{};
    ASSERT_EQ(XDR_read_query_info(reader_, &back), 0);
    ASSERT_EQ(back.num_columns, 2);
    EXPECT_STREQ(back.columns[1], "SHAPE");
    ASSERT_NE(back.construct, nullptr);
    EXPECT_STREQ(back.construct->tables[0], "PARCELS");
    EXPECT_STREQ(back.construct->where, "AREA > 10");
    EXPECT_STREQ(back.by_clause, "ORDER BY NAME");
    EXPECT_STREQ(back.hints[0], "INDEX(PARCELS)");
    EXPECT_STREQ(back.logfile, "LOG_1");
    EXPECT_EQ(back.entity_type, 0x10);
    std::free(back.columns);
    std::free(back.construct->tables);
    std::free(back.construct->where);
    std::free(back.construct);
    std::free(back.by_clause);
    std::free(back.hints);
    std::free(back.logfile);
    EXPECT_EQ(XDR_read_query_info(reader_, nullptr), VX_QUERYINFO_NOT_INIT);
}

TEST_F(XdrPair, QueryInformationCutShortFreesWhatWasRead)
{
    send_record(Wire().i32(1).str("NAME").i32(1).str("T").i32(0).i32(4).i32(3));
    VX_QUERYINFO back{};
    EXPECT_EQ(XDR_read_query_info(reader_, &back), -1);
    EXPECT_EQ(back.columns, nullptr);
    EXPECT_EQ(back.construct, nullptr);
    EXPECT_EQ(back.by_clause, nullptr);
}

/* A square shape with its coordinate reference, as a shape filter holds it. */
FEATURE_STRUCT* square()
{
    FEATURE_STRUCT* shape = nullptr;
    EXPECT_EQ(QmShapeCreate(nullptr, &shape), 0);
    EXPECT_EQ(QmShapeAllocate(shape, 5, 0, 0), 0);
    const POINT corners[5] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    std::memcpy(shape->points, corners, sizeof corners);
    shape->numofpts = 5;
    shape->entity = 8;
    shape->coordref->xyunits = 100;
    return shape;
}

TEST_F(XdrPair, FilterArrayWithAShapeFilterIsThreeRecords)
{
    FEATURE_STRUCT* shape = square();
    char pattern[] = "T*F**F***";
    VX_FILTER filters[2] = {};
    set_text(filters[0].table, "PARCELS");
    set_text(filters[0].column, "SHAPE");
    filters[0].filter_type = VX_SHAPE_FILTER;
    filters[0].filter.shape = shape;
    filters[0].method = SM_CBM;
    filters[0].truth = 1;
    filters[0].pattern = pattern;
    set_text(filters[1].table, "ROADS");
    filters[1].filter_type = VX_ID_FILTER;
    filters[1].filter.id = 42;
    set_text(filters[1].id_table, "ROADS_ID");
    filters[1].method = SM_ENVP;
    ASSERT_EQ(XDR_write_filter_array(writer_, 2, filters), 0);
    ASSERT_EQ(XDR_flush(writer_), 0);
    const Bytes sent = raw_sent();
    /* Walk the record marks: exactly three records. */
    size_t at = 0;
    int records = 0;
    while (at + 4 <= sent.size()) {
        const uint32_t mark = (static_cast<uint32_t>(sent[at]) << 24) |
                              (static_cast<uint32_t>(sent[at + 1]) << 16) |
                              (static_cast<uint32_t>(sent[at + 2]) << 8) | sent[at + 3];
        EXPECT_NE(mark & 0x80000000u, 0u);
        at += 4 + (mark & 0x7FFFFFFFu);
        ++records;
    }
    EXPECT_EQ(at, sent.size());
    EXPECT_EQ(records, 3);
    /* The last record: the first filter's tail, then the id filter. */
    const Bytes tail = Wire()
                           .i32(SM_CBM)
                           .i32(1)
                           .str("T*F**F***")
                           .str("ROADS")
                           .str("")
                           .i32(2)
                           .i32(42)
                           .str("ROADS_ID")
                           .i32(0)
                           .i32(0);
    EXPECT_EQ(Bytes(sent.end() - static_cast<std::ptrdiff_t>(tail.size()), sent.end()), tail);

    ASSERT_EQ(send(fds_[0], sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
    int16_t count = 0;
    VX_FILTER* back = nullptr;
    ASSERT_EQ(XDR_read_filter_array(reader_, &count, &back), 0);
    ASSERT_EQ(count, 2);
    ASSERT_NE(back[0].filter.shape, nullptr);
    EXPECT_EQ(back[0].filter.shape->numofpts, 5);
    EXPECT_EQ(back[0].filter.shape->points[2].x, 10);
    ASSERT_NE(back[0].filter.shape->coordref, nullptr);
    EXPECT_EQ(back[0].filter.shape->coordref->xyunits, 100);
    EXPECT_STREQ(back[0].pattern, "T*F**F***");
    EXPECT_EQ(back[0].compiled_pattern, nullptr);
    EXPECT_EQ(back[1].filter.id, 42);
    EXPECT_STREQ(back[1].id_table, "ROADS_ID");
    EXPECT_EQ(back[1].pattern, nullptr);
    XDR_free_filter_array(count, back);
    QmShapeFree(shape);
}

TEST_F(XdrPair, FilterArrayOlderFormAndAnUnknownKind)
{
    FEATURE_STRUCT* shape = square();
    shape->coordref->srid = 5;
    VX_FILTER filter{};
    filter.filter_type = VX_SHAPE_FILTER;
    filter.filter.shape = shape;
    filter.method = SM_AI;
    ASSERT_EQ(XDR_write_filter_array_30(writer_, 1, &filter), 0);
    ASSERT_EQ(XDR_flush(writer_), 0);
    int16_t count = 0;
    VX_FILTER* back = nullptr;
    ASSERT_EQ(XDR_read_filter_array_30(reader_, &count, &back), 0);
    EXPECT_EQ(back[0].filter.shape->coordref->srid, 0);
    EXPECT_EQ(back[0].method, SM_AI);
    XDR_free_filter_array(count, back);

    filter.filter_type = 3;
    EXPECT_EQ(XDR_write_filter_array(writer_, 1, &filter), -1);
    raw_sent();
    send_record(Wire().i32(1).str("T").str("C").i32(3).i32(0).i32(0));
    back = nullptr;
    EXPECT_EQ(XDR_read_filter_array(reader_, &count, &back), -1);
    EXPECT_EQ(back, nullptr);
    QmShapeFree(shape);
}

TEST_F(XdrPair, CompressedFeatureWithItsAnnotationText)
{
    FEATURE_STRUCT* shape = square();
    VX_ANNO anno = nullptr;
    ASSERT_EQ(VXS_anno_create(&anno), 0);
    std::strcpy(anno->text, "Main Street");
    shape->anno = anno;
    shape->fid = 77;
    ASSERT_EQ(VXS_comp_feature_alloc(shape, 5, 0x200000, 0), 0);
    ASSERT_EQ(VXS_feature_compress(shape, 0x200000), 0);
    const int32_t length = VXS_get_compressed_buffer_size(shape);
    ASSERT_GT(length, 8);
    ASSERT_EQ(XDR_write_compressed_feature(writer_, shape), 0);
    ASSERT_EQ(XDR_flush(writer_), 0);
    const Bytes body = Wire()
                           .i32(77)
                           .i32(5)
                           .i32(8)
                           .i32(length)
                           .opaque(shape->data, static_cast<size_t>(length))
                           .str("Main Street");
    EXPECT_EQ(raw_sent(),
              Wire().u32(0x80000000u | static_cast<uint32_t>(body.size())).append(body).bytes());
    send_record(body);

    FEATURE_STRUCT* back = nullptr;
    ASSERT_EQ(QmShapeCreate(nullptr, &back), 0);
    VX_ANNO back_anno = nullptr;
    ASSERT_EQ(VXS_anno_create(&back_anno), 0);
    back->anno = back_anno;
    ASSERT_EQ(XDR_read_compressed_feature(reader_, back), 0);
    EXPECT_EQ(back->fid, 77);
    EXPECT_GE(back->data_capacity, length);
    EXPECT_EQ(std::memcmp(back->data, shape->data, static_cast<size_t>(length)), 0);
    EXPECT_STREQ(back_anno->text, "Main Street");
    ASSERT_EQ(VXS_feature_uncompress(0, back), 0);
    EXPECT_EQ(back->points[2].y, 10);

    /* A buffer without its annotation flag empties the receiver's text. */
    FEATURE_STRUCT* plain = square();
    ASSERT_EQ(VXS_comp_feature_alloc(plain, 5, 0, 0), 0);
    ASSERT_EQ(VXS_feature_compress(plain, 0), 0);
    ASSERT_EQ(XDR_write_compressed_feature(writer_, plain), 0);
    ASSERT_EQ(XDR_flush(writer_), 0);
    ASSERT_EQ(XDR_read_compressed_feature(reader_, back), 0);
    EXPECT_STREQ(back_anno->text, "");
    VXS_comp_feature_free(plain);
    QmShapeFree(plain);
    VXS_comp_feature_free(back);
    QmShapeFree(back);
    VXS_comp_feature_free(shape);
    QmShapeFree(shape);
}

TEST_F(XdrPair, CompressedFeatureLengthsThatCannotBeAreRefused)
{
    for (const int32_t length : {-1, 3, XDR_MAX_FEATURE_BYTES + 1}) {
        XDR_destroy(reader_, 0);
        reader_ = XDR_create(&fds_[1], 4096, 8192);
        send_record(Wire().i32(1).i32(1).i32(1).i32(length));
        FEATURE_STRUCT shape{};
        EXPECT_EQ(XDR_read_compressed_feature(reader_, &shape), -1) << length;
        EXPECT_EQ(shape.data, nullptr) << length;
    }
}

/* ---- rejects ---- */

TEST_F(XdrPair, ListsOverTheCapacityOrTheMaximumAreRefused)
{
    /* Each case: a count on the wire the reader must refuse, with nothing written into a
       record beyond its room. */
    send_record(Wire().u32(3)); /* 3 table locks for room of 2 */
    VX_TABLE_LOCK room[3];
    std::memset(room, 0xAA, sizeof room);
    int32_t count = -7;
    EXPECT_EQ(XDR_read_vx_table_lock_list(reader_, room, 2, &count), -1);
    EXPECT_EQ(count, -7);
    EXPECT_EQ(static_cast<unsigned char>(room[0].username[0]), 0xAA);

    REGISTRATION regs[1];
    for (const uint32_t n : {5001u, 0xFFFFFFFFu}) {
        XDR_destroy(reader_, 0);
        reader_ = XDR_create(&fds_[1], 4096, 8192);
        send_record(Wire().u32(n));
        EXPECT_EQ(XDR_read_registration_list(reader_, regs, 100000, &count), -1) << n;
    }
    /* The writer refuses a list over the maximum too. */
    std::vector<VX_TABLE_LOCK> many(10001);
    EXPECT_EQ(XDR_write_vx_table_lock_list(writer_, many.data(), 10001), -1);
}

TEST_F(XdrPair, RejectTable)
{
    struct Case {
        const char* what;
        Bytes record;
        int32_t (*read)(XDR_STREAM*);
    };
    const Case cases[] = {
        {"string over its field", Wire().str("abcd"),
         [](XDR_STREAM* s) {
             char buffer[4];
             return XDR_read_string(s, buffer, sizeof buffer);
         }},
        {"string over 4096", Wire().str(std::string(4097, 'x')),
         [](XDR_STREAM* s) {
             std::vector<char> buffer(8192);
             return XDR_read_string(s, buffer.data(), 8192);
         }},
        {"short array over its room", Wire().i32(3).i32(1).i32(2).i32(3),
         [](XDR_STREAM* s) {
             int16_t count = 0;
             int16_t values[2];
             return XDR_read_short_array(s, 2, &count, values);
         }},
        {"fid array over the caller's count", Wire().u32(3).i32(1).i32(2).i32(3),
         [](XDR_STREAM* s) {
             int32_t ids[2];
             return XDR_read_fid_array(s, ids, 2);
         }},
        {"fid array over 32000", Wire().u32(32001),
         [](XDR_STREAM* s) {
             std::vector<int32_t> ids(40000);
             return XDR_read_fid_array(s, ids.data(), 40000);
         }},
        {"dynamic string over its limit", Wire().i32(XDR_MAX_DYNAMIC_STRING + 1),
         [](XDR_STREAM* s) {
             char* text = nullptr;
             return XDR_read_dynamic_string(s, &text);
         }},
        {"dynamic string longer than announced", Wire().i32(2).str("abc"),
         [](XDR_STREAM* s) {
             char* text = nullptr;
             const int32_t code = XDR_read_dynamic_string(s, &text);
             return text == nullptr ? code : 0;
         }},
        {"negative dynamic length", Wire().i32(-5),
         [](XDR_STREAM* s) {
             char* text = nullptr;
             return XDR_read_dynamic_string(s, &text);
         }},
        {"locator count over the room", Wire().i32(3),
         [](XDR_STREAM* s) {
             VX_LOCATORINFO room[2] = {};
             int32_t count = 0;
             return XDR_read_locator_list(s, room, 2, &count);
         }},
        {"locator properties over the limit",
         Wire().i32(1).i32(1).str("n").str("o").str("c").i32(0).str("d").i32(
             XDR_MAX_LOCATOR_PROPERTIES + 1),
         [](XDR_STREAM* s) {
             VX_LOCATORINFO one{};
             const int32_t code = XDR_read_locator(s, &one);
             return one.properties == nullptr ? code : 0;
         }},
        {"property name over its slot",
         Wire()
             .i32(1)
             .i32(1)
             .str("n")
             .str("o")
             .str("c")
             .i32(0)
             .str("d")
             .i32(1)
             .str(std::string(33, 'p'))
             .str("v"),
         [](XDR_STREAM* s) {
             VX_LOCATORINFO one{};
             const int32_t code = XDR_read_locator(s, &one);
             return one.properties == nullptr ? code : 0;
         }},
        {"construct tables over the limit", Wire().i32(XDR_MAX_TABLES + 1),
         [](XDR_STREAM* s) {
             VX_SQL_CONSTRUCT c{};
             return XDR_read_construct(s, &c);
         }},
        {"construct table name over 161", Wire().i32(1).str(std::string(162, 't')).i32(0),
         [](XDR_STREAM* s) {
             VX_SQL_CONSTRUCT c{};
             const int32_t code = XDR_read_construct(s, &c);
             return c.tables == nullptr ? code : 0;
         }},
        {"negative where length", Wire().i32(0).i32(-1),
         [](XDR_STREAM* s) {
             VX_SQL_CONSTRUCT c{};
             return XDR_read_construct(s, &c);
         }},
        {"raster bands over the limit", Wire().i32(0).i32(XDR_MAX_RASTER_BANDS + 1),
         [](XDR_STREAM* s) {
             VX_RASCONSTRAINT* c = nullptr;
             const int32_t code = XDR_read_rasconstraint(s, &c);
             return c == nullptr ? code : 0;
         }},
        {"column name over its field", Wire().i32(1).str(std::string(32, 'c')),
         [](XDR_STREAM* s) {
             int16_t count = 0;
             VX_COLUMN_DEF* columns = nullptr;
             const int32_t code = XDR_read_column_def(s, &count, &columns);
             return columns == nullptr ? code : 0;
         }},
        {"index column name over its slot", Wire().i32(1).i32(1).str(std::string(33, 'i')),
         [](XDR_STREAM* s) {
             int16_t count = 0;
             VX_INDEX_DEF* indexes = nullptr;
             const int32_t code = XDR_read_index_def(s, &count, &indexes);
             return indexes == nullptr ? code : 0;
         }},
        {"blob segment longer than its room", Wire().i32(9).i32(1),
         [](XDR_STREAM* s) {
             char room[8];
             int32_t length = 0;
             int32_t last = 0;
             return XDR_read_blob_seg(s, room, sizeof room, &length, &last);
         }},
        {"coordinate-system text over 1024",
         Wire().f64(0).f64(0).f64(0).f64(0).f64(1).f64(1).f64(1).f64(1).f64(1).f64(1).f64(1)
             .f64(1).f64(1).i32(1025).str(std::string(1025, 'c')).i32(0),
         [](XDR_STREAM* s) {
             COORDREF c{};
             const int32_t code = XDR_read_coordref(s, &c);
             return c.description == nullptr ? code : 0;
         }},
        {"unknown filter kind", Wire().i32(1).str("T").str("C").i32(7).i32(0).i32(0),
         [](XDR_STREAM* s) {
             int16_t count = 0;
             VX_FILTER* filters = nullptr;
             const int32_t code = XDR_read_filter_array(s, &count, &filters);
             return filters == nullptr ? code : 0;
         }},
        {"list over its maximum", Wire().u32(XDR_MAX_CATALOGUE_LIST + 1),
         [](XDR_STREAM* s) {
             std::vector<VERSION> room(XDR_MAX_CATALOGUE_LIST + 1);
             int32_t count = 0;
             return XDR_read_version_list(s, room.data(), XDR_MAX_CATALOGUE_LIST + 1, &count);
         }},
        {"negative blob segment", Wire().i32(-1).i32(1),
         [](XDR_STREAM* s) {
             char room[8];
             int32_t length = 0;
             int32_t last = 0;
             return XDR_read_blob_seg(s, room, sizeof room, &length, &last);
         }},
    };
    for (const Case& c : cases) {
        XDR_destroy(reader_, 0);
        reader_ = XDR_create(&fds_[1], 4096, 8192);
        send_record(c.record);
        EXPECT_EQ(c.read(reader_), -1) << c.what;
        raw_sent(); /* drop what the failed read left */
    }
}

/* Room for `fit` records of Rec whose end is a page no access may touch. */
template <typename Rec> class GuardedRoom {
public:
    explicit GuardedRoom(size_t fit)
    {
        const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        data_ = (fit * sizeof(Rec) + page - 1) / page * page;
        size_ = data_ + page;
        void* map = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED)
            return;
        base_ = static_cast<char*>(map);
        if (mprotect(base_ + data_, page, PROT_NONE) != 0)
            return;
        records_ = reinterpret_cast<Rec*>(base_ + data_ - fit * sizeof(Rec));
    }
    ~GuardedRoom()
    {
        if (base_ != nullptr)
            munmap(base_, size_);
    }
    GuardedRoom(const GuardedRoom&) = delete;
    GuardedRoom& operator=(const GuardedRoom&) = delete;
    Rec* records() const { return records_; }

private:
    char* base_ = nullptr;
    size_t data_ = 0;
    size_t size_ = 0;
    Rec* records_ = nullptr;
};

TEST_F(XdrPair, AListReadTouchesNoRecordPastTheMaximumHoweverLargeItsCapacity)
{
    /* A peer may claim a list of a million; the caller's room for it need not exist past what a
       list may carry, and a read that fails early must not have walked the whole capacity. */
    constexpr int32_t claimed = 0xF0000;
    GuardedRoom<LAYER> layers(XDR_MAX_CATALOGUE_LIST);
    GuardedRoom<VX_SPATIALREF> srs(XDR_MAX_CATALOGUE_LIST);
    GuardedRoom<VX_RASCOLINFO> columns(XDR_MAX_CATALOGUE_LIST);
    ASSERT_NE(layers.records(), nullptr);
    ASSERT_NE(srs.records(), nullptr);
    ASSERT_NE(columns.records(), nullptr);
    const std::function<int32_t(XDR_STREAM*, int32_t*)> reads[] = {
        [&](XDR_STREAM* s, int32_t* n) {
            return XDR_read_layer_list(s, layers.records(), claimed, n);
        },
        [&](XDR_STREAM* s, int32_t* n) {
            return XDR_read_layer_list_30(s, layers.records(), claimed, n);
        },
        [&](XDR_STREAM* s, int32_t* n) {
            return XDR_read_spatialref_list(s, srs.records(), claimed, n);
        },
        [&](XDR_STREAM* s, int32_t* n) {
            return XDR_read_rastercolumn_list(s, columns.records(), claimed, n);
        },
    };
    int which = 0;
    for (const auto& read : reads) {
        XDR_destroy(reader_, 0);
        reader_ = XDR_create(&fds_[1], 4096, 8192);
        send_record(Wire().u32(claimed));
        int32_t count = -7;
        EXPECT_EQ(read(reader_, &count), -1) << which++;
        raw_sent();
    }
}

/* ---- peers ---- */

TEST_F(XdrPair, PeerThatClosesMakesTheReadFail)
{
    ASSERT_EQ(send(fds_[0], "\x80\x00\x00\x08\x00\x00", 6, 0), 6); /* a record cut short */
    close_writer_socket();
    int32_t value = 0;
    EXPECT_EQ(XDR_read_long(reader_, &value), -1);
}

/* A value that decodes whole inside a record whose end never comes (the fragment lacks its
   last-fragment mark and the peer closes): the read fails and hands out nothing it allocated. */
TEST_F(XdrPair, ValueDecodedInARecordCutShortIsHandedBack)
{
    struct Case {
        const char* name;
        Bytes body;
        int32_t (*read)(XDR_STREAM*); /* the read's code; fails the test when it handed out */
    };
    const Case cases[] = {
        {"dynamic string", Wire().i32(6).str("hello"),
         [](XDR_STREAM* x) {
             char* text = nullptr;
             const int32_t code = XDR_read_dynamic_string(x, &text);
             EXPECT_EQ(text, nullptr);
             std::free(text);
             return code;
         }},
        {"column definitions", Wire().i32(1).str("c").i32(1).i32(4).i32(0).i32(1).i32(0),
         [](XDR_STREAM* x) {
             int16_t count = 0;
             VX_COLUMN_DEF* columns = nullptr;
             const int32_t code = XDR_read_column_def(x, &count, &columns);
             EXPECT_EQ(columns, nullptr);
             std::free(columns);
             return code;
         }},
        {"input descriptions", Wire().i32(1).i32(2).i32(8),
         [](XDR_STREAM* x) {
             int16_t count = 0;
             VX_INPUT_DESC* inputs = nullptr;
             const int32_t code = XDR_read_input_desc(x, &count, &inputs);
             EXPECT_EQ(inputs, nullptr);
             std::free(inputs);
             return code;
         }},
        {"raster constraint", Wire().i32(0).i32(2).i32(1).i32(2).i32(0).i32(0),
         [](XDR_STREAM* x) {
             VX_RASCONSTRAINT* constraint = nullptr;
             const int32_t code = XDR_read_rasconstraint(x, &constraint);
             EXPECT_EQ(constraint, nullptr);
             if (constraint != nullptr) {
                 std::free(constraint->band_numbers);
                 std::free(constraint);
             }
             return code;
         }},
        {"construct", Wire().i32(1).str("t").i32(2).opaque("w", 2),
         [](XDR_STREAM* x) {
             VX_SQL_CONSTRUCT construct{};
             const int32_t code = XDR_read_construct(x, &construct);
             EXPECT_EQ(construct.tables, nullptr);
             EXPECT_EQ(construct.where, nullptr);
             std::free(construct.tables);
             std::free(construct.where);
             return code;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        const Bytes framed = Wire().u32(static_cast<uint32_t>(c.body.size())).append(c.body);
        ASSERT_EQ(send(fds[0], framed.data(), framed.size(), 0),
                  static_cast<ssize_t>(framed.size()));
        close(fds[0]);
        XDR_STREAM* reader = XDR_create(&fds[1], 4096, 8192);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(c.read(reader), -1);
        XDR_destroy(reader, 0);
        close(fds[1]);
    }
}

/* A layer whose reference is cut inside its record: the read fails and the reference it made
   for a record that had none is freed again. */
TEST_F(XdrPair, LayerWhoseReferenceIsCutHandsOutNoReference)
{
    LAYER sent{};
    ASSERT_EQ(QmCoordRefCreate(&sent.coordref), 0);
    ASSERT_EQ(XDR_write_layer(writer_, &sent), 0);
    ASSERT_EQ(XDR_flush(writer_), 0);
    QmCoordRefFree(sent.coordref);
    const Bytes wire = raw_sent();
    ASSERT_GT(wire.size(), 16u);
    send_record(Bytes(wire.begin() + 4, wire.end() - 12)); /* the reference's last words gone */
    LAYER got{};
    EXPECT_EQ(XDR_read_layer(reader_, &got), -1);
    EXPECT_EQ(got.coordref, nullptr);
    QmCoordRefFree(got.coordref);
}

TEST_F(XdrPair, DataWaitingAsksTheSocketOnly)
{
    EXPECT_EQ(XDR_data_waiting(reader_), 0);
    ASSERT_EQ(XDR_write_long(writer_, 1), 0);
    ASSERT_EQ(XDR_write_long(writer_, 2), 0);
    ASSERT_EQ(XDR_flush(writer_), 0);
    EXPECT_EQ(XDR_data_waiting(reader_), 1);
    int32_t value = 0;
    ASSERT_EQ(XDR_read_long(reader_, &value), 0);
    /* The second record is in the receive area, not on the socket. */
    EXPECT_EQ(XDR_data_waiting(reader_), 0);
    ASSERT_EQ(XDR_read_long(reader_, &value), 0);
    EXPECT_EQ(value, 2);
}

TEST_F(XdrPair, FlushOfAReadingStreamDoesNothing)
{
    EXPECT_EQ(XDR_flush(reader_), 0);
    EXPECT_EQ(raw_sent(), Bytes());
}

}  // namespace
