/*
 * tests/common/rowtrans_test.cpp
 *    Out-of-band rows, direct blobs and row storage, native and XDR, over a socket pair.
 *
 *    rows: every type of value out of band; blob signal; raster values never travel; the whole
 *          out-of-band sequence after a stream buffer's -3003
 *    blobs: segments of 60000, 60001 and 0 bytes; appending to a value already holding bytes;
 *           into a file, discarded, a file that takes nothing (-79, channel still in step);
 *           into the caller's buffer
 *    storage: sizes per type, a second allocation frees the first, unknown types, freeing
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/strm_buf_fixture.h"
#include "vx_codes.h"
#include "vx_signals.h"

namespace {

using sbtest::Buffer;
using sbtest::column;
using sbtest::make_buffer;
using sbtest::Row;

// Each TEST_P below runs twice, once per encoding named in INSTANTIATE_TEST_SUITE_P, so an
// expectation has to hold for native and XDR alike.
class OutOfBand : public sbtest::EncodingTest {};

// The positions matter: fill_every_type and the checks address columns by index, and the
// RowStorage test appends its own columns as 9 and 10. The second integer, column 8, is there to
// be null. Add new types only together with those indexes.
std::vector<VX_COLUMN_DEF> every_type()
{
    return {column("s", VX_SMALLINT_TYPE),   column("i", VX_INTEGER_TYPE),
            column("f", VX_FLOAT_TYPE),      column("d", VX_DOUBLE_TYPE),
            column("t", VX_STRING_TYPE, 30), column("w", VX_DATE_TYPE),
            column("g", VX_SHAPE_TYPE),      column("r", VX_RASTER_TYPE),
            column("n", VX_INTEGER_TYPE)};
}

void fill_every_type(Row& r)
{
    r.storage<int16_t>(0) = 7;
    // This value does not fit in 16 bits, so a column sent at the width of a smallint would show.
    r.storage<int32_t>(1) = -70000;
    r.storage<float>(2) = 0.75f;
    r.storage<double>(3) = 1e-9;
    std::strcpy(&r.storage<char>(4), "out of band");
    r.storage<struct tm>(5).tm_hour = 23;
    sbtest::make_compressed_line(&r.storage<FEATURE_STRUCT>(6), 50, nullptr);
    r.storage<VX_RASTERATTR>(7).first_word = 5;
    r.row.indicators[8] = VX_INDICATOR_NULL;
    r.masks = {3};
}

TEST_P(OutOfBand, EveryValueTravelsAndRastersDoNot)
{
    Row out(every_type(), 1);
    fill_every_type(out);
    ASSERT_EQ(VXS_write_out_of_band_row(pair.writer.get(), out.get()), 0);
    Row in(every_type(), 1);
    // The sender holds 5 here and the reader 99. If 99 is still there after the read, nothing was
    // sent or stored for the raster column.
    in.storage<VX_RASTERATTR>(7).first_word = 99;
    ASSERT_EQ(VXS_read_out_of_band_row(pair.reader.get(), in.get(), 1), 0);
    EXPECT_EQ(in.value<int16_t>(0), 7);
    EXPECT_EQ(in.value<int32_t>(1), -70000);
    EXPECT_EQ(in.value<float>(2), 0.75f);
    EXPECT_EQ(in.value<double>(3), 1e-9);
    EXPECT_STREQ(in.text(4), "out of band");
    EXPECT_EQ(in.storage<struct tm>(5).tm_hour, 23);
    const FEATURE_STRUCT& sent = out.storage<FEATURE_STRUCT>(6);
    const FEATURE_STRUCT& got = in.storage<FEATURE_STRUCT>(6);
    EXPECT_EQ(got.numofpts, 50);
    const int32_t bytes = VXS_get_compressed_buffer_size(&sent);
    // The sizes must agree before the memcmp below, which reads that many bytes from both shapes.
    ASSERT_EQ(VXS_get_compressed_buffer_size(&got), bytes);
    EXPECT_EQ(std::memcmp(got.data, sent.data, static_cast<size_t>(bytes)), 0);
    EXPECT_EQ(in.storage<VX_RASTERATTR>(7).first_word, 99); /* rasters stay out of the row */
    EXPECT_EQ(in.row.indicators[8], VX_INDICATOR_NULL);
    EXPECT_EQ(in.masks[0], 3);
}

TEST_P(OutOfBand, RowWithABlobValueSignalsThatBlobsFollow)
{
    Row out({column("i", VX_INTEGER_TYPE), column("b", VX_BLOB_TYPE)});
    // The result depends on the value and not just the column type: a blob that is not null gives
    // the signal, while the same column set to null gives 0 below.
    EXPECT_EQ(VXS_write_out_of_band_row(pair.writer.get(), out.get()), VXS_BLOBS_FOLLOW);
    out.row.indicators[1] = VX_INDICATOR_NULL;
    EXPECT_EQ(VXS_write_out_of_band_row(pair.writer.get(), out.get()), 0);
    Row bad({column("i", VX_INTEGER_TYPE)});
    bad.columns[0].zyl_type = 0;
    EXPECT_EQ(VXS_write_out_of_band_row(pair.writer.get(), bad.get()), VX_STREAM_NOT_FOUND);
    // Nothing has read the two rows written above, and they have two columns against one in bad.
    // The type error is still expected, not the mismatch error of the next test, so the column
    // types must be checked before the indicators are compared.
    EXPECT_EQ(VXS_read_out_of_band_row(pair.reader.get(), bad.get(), 1), VX_STREAM_NOT_FOUND);
}

TEST_P(OutOfBand, IndicatorsThatDoNotMatchTheRowAreRefused)
{
    // The writer sends indicators for two columns and the reader's row has one. The read has to
    // fail there, since going on would take the bytes of one value for another.
    Row out({column("i", VX_INTEGER_TYPE), column("j", VX_INTEGER_TYPE)});
    ASSERT_EQ(VXS_write_out_of_band_row(pair.writer.get(), out.get()), 0);
    Row narrower({column("i", VX_INTEGER_TYPE)});
    EXPECT_EQ(VXS_read_out_of_band_row(pair.reader.get(), narrower.get(), 1), VX_NETWORK_IO_ERROR);
}

/* The sequence: -3003 from the buffer, the empty buffer sent out of band, the row directly,
   its blob as a direct blob; the reader gets -3003 and reads the row and the blob. */
TEST_P(OutOfBand, RowTooLargeForTheBufferTravelsBesideIt)
{
    std::vector<VX_COLUMN_DEF> defs = {column("t", VX_STRING_TYPE, 500), column("b", VX_BLOB_TYPE)};
    Row out(defs);
    // 400 characters cannot fit in the 256-byte buffer made below, which forces SB_put_row to hand
    // the row back for the direct route.
    std::strcpy(&out.storage<char>(0), std::string(400, 'q').c_str());
    Buffer wb = make_buffer(SB_WRITE, 256, encoding());
    ASSERT_EQ(SB_put_row(out.get(), 0, wb.get()), VXS_ROW_OUT_OF_BAND);
    // The buffer is sent although it holds no row: it tells the reader that one follows on the
    // channel. The reader below must take buffer, row and blob in this same order.
    ASSERT_EQ(SB_send_buffer(pair.writer.get(), wb.get()), 0);
    ASSERT_EQ(VXS_write_out_of_band_row(pair.writer.get(), out.get()), VXS_BLOBS_FOLLOW);
    // At 70000 bytes the blob is longer than one segment, so it travels as 60000 and 10000 bytes.
    // It also exceeds the 60000 given to the reader's row, so the value has to grow.
    const std::string blob_bytes(70000, 'b');
    VX_BLOB_INFO blob{static_cast<int32_t>(blob_bytes.size()),
                      const_cast<char*>(blob_bytes.data())};
    ASSERT_EQ(VXS_write_direct_blob(pair.writer.get(), &blob), 0);

    Buffer rb = make_buffer(SB_READ, 256, encoding());
    ASSERT_EQ(SB_receive_buffer(pair.reader.get(), rb.get()), 0);
    EXPECT_EQ(SB_is_out_of_band(rb.get()), 1);
    Row in(defs, 0, 60000);
    EXPECT_EQ(SB_get_row(rb.get(), in.get()), VXS_ROW_OUT_OF_BAND);
    ASSERT_EQ(VXS_read_out_of_band_row(pair.reader.get(), in.get(), 1), 0);
    EXPECT_EQ(std::string(in.text(0)), std::string(400, 'q'));
    VX_BLOB_INFO got{};
    // The buffer has no blob bytes to give. This result sends the caller to VXS_read_direct_blob.
    EXPECT_EQ(SB_get_blob(rb.get(), in.get(), 1, &got), VXS_BLOB_INCOMPLETE);
    auto* own = static_cast<VX_BLOB_INFO*>(in.row.value_storage[1]);
    // The direct read appends to what the value holds, so the length must be 0 first for the blob
    // to start at the front of the buffer.
    own->blob_length = 0;
    ASSERT_EQ(VXS_read_direct_blob(pair.reader.get(), 0, 0, -1, own), 0);
    ASSERT_EQ(own->blob_length, 70000);
    EXPECT_EQ(std::string(own->blob_buffer, 70000), blob_bytes);
}

/* ---- direct blobs ---- */

/* Segment lengths and last flags of one direct blob, read raw. */
std::vector<std::pair<int32_t, int32_t>> read_segments(CHANLSYS* reader)
{
    std::vector<std::pair<int32_t, int32_t>> segments;
    std::vector<char> room(VXS_BLOB_SEGMENT);
    int32_t length = 0;
    int32_t last = 0;
    int32_t total = 0;
    while (last == 0) {
        // ADD_FAILURE does not leave the function, hence the return: after a failed read the last
        // flag might never be set and the loop would not end.
        if (CH_read_blob_seg(reader, room.data(), VXS_BLOB_SEGMENT, &length, &last) != 0) {
            ADD_FAILURE() << "segment";
            return segments;
        }
        segments.emplace_back(length, last);
        total += length;
    }
    // The end of the blob is read separately after the last segment, with the sum of the lengths.
    // Without it the next blob on the same channel would be read out of step, and the test below
    // sends four in a row.
    EXPECT_EQ(CH_read_blob_end(reader, total, 1), 0);
    return segments;
}

TEST_P(OutOfBand, BlobsAreCutIntoSegmentsOfAtMost60000Bytes)
{
    using Segments = std::vector<std::pair<int32_t, int32_t>>;
    struct Case {
        int32_t length;
        Segments segments;
    };
    const std::vector<char> bytes(120001, 'x');
    // An exact multiple gets no empty segment after it: 60000 bytes go as one segment already
    // flagged last. A blob of 0 bytes still sends one empty segment, so the reader always finds a
    // last flag.
    for (const Case& c : {Case{60000, {{60000, 1}}}, Case{60001, {{60000, 0}, {1, 1}}},
                          Case{0, {{0, 1}}}, Case{120001, {{60000, 0}, {60000, 0}, {1, 1}}}}) {
        VX_BLOB_INFO blob{c.length, const_cast<char*>(bytes.data())};
        // The write finishes before the same thread starts to read, so the channel has to hold the
        // whole blob. Longer cases need a writer thread, as in DirectBlobIntoAFileOrDiscarded.
        ASSERT_EQ(VXS_write_direct_blob(pair.writer.get(), &blob), 0);
        EXPECT_EQ(read_segments(pair.reader.get()), c.segments) << c.length;
    }
}

TEST_P(OutOfBand, DirectBlobIsAppendedToWhatTheValueHolds)
{
    std::string sent(60001, 's');
    // The marker is the only byte of the second segment. After the 100 bytes already held it must
    // land at index 100 + 60000 = 60100, which shows that both segments were joined without a gap.
    sent[60000] = 'e';
    VX_BLOB_INFO blob{static_cast<int32_t>(sent.size()), sent.data()};
    ASSERT_EQ(VXS_write_direct_blob(pair.writer.get(), &blob), 0);
    // The buffer comes from malloc because the read has to enlarge it beyond 100 bytes and the
    // test releases the result with free.
    VX_BLOB_INFO got{100, static_cast<char*>(std::malloc(100))};
    std::memset(got.blob_buffer, 'h', 100);
    ASSERT_EQ(VXS_read_direct_blob(pair.reader.get(), 0, 0, -1, &got), 0);
    ASSERT_EQ(got.blob_length, 60101);
    EXPECT_EQ(got.blob_buffer[99], 'h');
    EXPECT_EQ(got.blob_buffer[100], 's');
    EXPECT_EQ(got.blob_buffer[60100], 'e');
    std::free(got.blob_buffer);
}

TEST_P(OutOfBand, DirectBlobIntoTheCallersBuffer)
{
    std::string sent(1000, 'c');
    VX_BLOB_INFO blob{1000, sent.data()};
    ASSERT_EQ(VXS_write_direct_blob(pair.writer.get(), &blob), 0);
    std::vector<char> mine(1000);
    VX_BLOB_INFO got{0, mine.data()};
    // With the second argument 1 the bytes go into the memory given, which must be large enough
    // for the whole blob. The pointer has to stay the same, as this memory belongs to a vector and
    // may be neither reallocated nor freed.
    ASSERT_EQ(VXS_read_direct_blob(pair.reader.get(), 1, 0, -1, &got), 0);
    EXPECT_EQ(got.blob_buffer, mine.data());
    EXPECT_EQ(std::string(mine.data(), 1000), sent);
}

TEST_P(OutOfBand, DirectBlobIntoAFileOrDiscarded)
{
    std::string sent(130000, 0);
    for (size_t i = 0; i < sent.size(); ++i) {
        // 251 does not divide 60000, so the segments start at different points of the pattern:
        // byte 0 is 0, byte 60000 is 11, byte 120000 is 22. A lost, repeated or swapped segment
        // therefore fails the comparison.
        sent[i] = static_cast<char>(i % 251);
    }
    VX_BLOB_INFO blob{static_cast<int32_t>(sent.size()), sent.data()};
    // The thread sends the blob twice, once for the read into the file and once for the discarding
    // read. It uses blob and sent by reference, so it must be joined before they go out of scope.
    std::thread writer([&] { /* more than a socket buffer holds */
                             EXPECT_EQ(VXS_write_direct_blob(pair.writer.get(), &blob), 0);
                             EXPECT_EQ(VXS_write_direct_blob(pair.writer.get(), &blob), 0);
    });
    char path[] = "/tmp/rowtrans_blob_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    VX_BLOB_INFO to_file{};
    ASSERT_EQ(VXS_read_direct_blob(pair.reader.get(), 0, 0, fd, &to_file), 0);
    EXPECT_EQ(to_file.blob_length, 130000);
    std::string back(130000, 0);
    // pread takes its own offset, so the file can be checked from the start although the
    // descriptor now stands at its end.
    ASSERT_EQ(pread(fd, back.data(), back.size(), 0), 130000);
    EXPECT_EQ(back, sent);
    close(fd);
    unlink(path);
    std::free(to_file.blob_buffer);
    VX_BLOB_INFO dropped{};
    ASSERT_EQ(VXS_read_direct_blob(pair.reader.get(), 0, 1, -1, &dropped), 0);
    writer.join();
    // The length counts the bytes received even when none are kept, so a caller still learns the
    // size of the blob.
    EXPECT_EQ(dropped.blob_length, 130000);
    std::free(dropped.blob_buffer);
}

TEST_P(OutOfBand, FileThatTakesNothingGivesMinus79AfterTheWholeBlob)
{
    // Every write to /dev/full fails with "no space left", which gives a file error without
    // filling a disk.
    const int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    std::string sent(70000, 'f');
    VX_BLOB_INFO blob{70000, sent.data()};
    ASSERT_EQ(VXS_write_direct_blob(pair.writer.get(), &blob), 0);
    // This number follows the blob on the channel. If the reader gave up at the first failed
    // write, the rest of the blob would be read in its place below.
    ASSERT_EQ(CH_write_long(pair.writer.get(), 1234), 0);
    ASSERT_EQ(CH_flush(pair.writer.get()), 0);
    VX_BLOB_INFO got{};
    EXPECT_EQ(VXS_read_direct_blob(pair.reader.get(), 0, 0, fd, &got), VX_FILE_IO_ERROR);
    // This is the length received, not the length written to the file, which took nothing.
    EXPECT_EQ(got.blob_length, 70000);
    int32_t next = 0;
    ASSERT_EQ(CH_read_long(pair.reader.get(), &next), 0); /* still in step */
    EXPECT_EQ(next, 1234);
    close(fd);
    std::free(got.blob_buffer);
}

INSTANTIATE_TEST_SUITE_P(Encodings, OutOfBand, testing::Values(0, SB_ENCODING_XDR),
                         sbtest::encoding_name);

/* ---- storage ---- */

TEST(RowStorage, EachColumnGetsItsStorageAndASecondAllocationFreesTheFirst)
{
    std::vector<VX_COLUMN_DEF> defs = every_type();
    // every_type fills columns 0 to 8, so this string is column 9 and the blob after it column 10,
    // the indexes used below.
    defs.push_back(column("empty", VX_STRING_TYPE, 0));
    defs.push_back(column("b", VX_BLOB_TYPE));
    STREAM_ROW row{};
    row.num_columns = static_cast<int16_t>(defs.size());
    row.columns = defs.data();
    ASSERT_EQ(VXS_allocate_row_pointers(&row, 60000), 0);
    for (int16_t i = 0; i < row.num_columns; ++i) {
        ASSERT_NE(row.value_storage[i], nullptr);
        EXPECT_EQ(row.values[i], row.value_storage[i]);
    }
    static_cast<char*>(row.value_storage[9])[0] = '\0'; /* one byte for a size of 0 */
    auto* blob = static_cast<VX_BLOB_INFO*>(row.value_storage[10]);
    ASSERT_NE(blob->blob_buffer, nullptr);
    // This touches the last byte of the 60000 asked for, so a smaller allocation shows up under
    // ASan.
    blob->blob_buffer[59999] = 1;
    /* Again with fewer columns: the first set is freed whole (ASan reports any leak). */
    row.num_columns = 2;
    // num_columns now says 2 while the row still holds storage for 11 columns. The free inside
    // this call must go by the count that was allocated, or nine values would leak.
    ASSERT_EQ(VXS_allocate_row_pointers(&row, 0), 0);
    VXS_free_row_pointers(&row);
    EXPECT_EQ(row.indicators, nullptr);
    EXPECT_EQ(row.values, nullptr);
    EXPECT_EQ(row.value_storage, nullptr);
    // The first free leaves null pointers behind, so a second one finds nothing to release. A null
    // row is accepted as well.
    VXS_free_row_pointers(&row);
    VXS_free_row_pointers(nullptr);
}

TEST(RowStorage, UnknownColumnTypeLeavesWhatWasMadeForTheFree)
{
    // The unknown type stands in the middle: column 0 already has its storage when column 1 fails.
    // The row is left half built, and the caller has to free it, with null entries in it.
    std::vector<VX_COLUMN_DEF> defs = {column("i", VX_INTEGER_TYPE), column("x", 10),
                                       column("j", VX_INTEGER_TYPE)};
    STREAM_ROW row{};
    row.num_columns = 3;
    row.columns = defs.data();
    EXPECT_EQ(VXS_allocate_row_pointers(&row, 0), VX_STREAM_NOT_FOUND);
    EXPECT_NE(row.value_storage[0], nullptr);
    EXPECT_EQ(row.value_storage[1], nullptr);
    VXS_free_row_pointers(&row);
    EXPECT_EQ(VXS_allocate_row_pointers(nullptr, 0), VX_INVALID_PARAM_VALUE);
}

}  // namespace
