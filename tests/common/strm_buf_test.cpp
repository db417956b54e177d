/*
 * tests/common/strm_buf_test.cpp
 *    The stream transfer buffer, native and XDR, over a socket pair.
 *
 *    sizes: the row-size bound of every column type in both encodings
 *    rows: every column type put, sent, received and read back; nulls, the same shape again,
 *          empty strings; native values copied out of the packed block, strings in place
 *    limits: a buffer filled to exactly its capacity, the fill and row thresholds, a row too
 *            large for an empty buffer (out of band) and for a used one (full)
 *    blobs: whole in the buffer, cut at its end (partial), absent, NULL
 *    signals: last buffer and end of result, an error status, direction changes; a received
 *             buffer rewound and read again
 *    references: coordinate-reference entries with their descriptions
 *    corruption: malformed counts, lengths, indicators and texts are refused with -10 and never
 *                read past the bytes received (the block is exactly that long; ASan watches)
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tests/common/strm_buf_fixture.h"
#include "vx_codes.h"
#include "vx_signals.h"

namespace {

using sbtest::Buffer;
using sbtest::column;
using sbtest::make_buffer;
using sbtest::Row;

// Each test runs once per encoding. The buffers it makes must use encoding(), because the channel
// pair is already of the matching kind.
class StreamBuffer : public sbtest::EncodingTest {
protected:
    /* Sends the write buffer and receives it into the read buffer. */
    void transfer(STREAM_BUFFER* out, STREAM_BUFFER* in)
    {
        // Sending and receiving happen one after the other in a single thread, so the whole buffer
        // has to fit into what the socket holds; a larger one would block the send with nobody
        // reading.
        ASSERT_EQ(SB_send_buffer(pair.writer.get(), out), 0);
        ASSERT_EQ(SB_receive_buffer(pair.reader.get(), in), 0);
    }
};

/* ---- sizes ---- */

TEST_P(StreamBuffer, RowSizeFollowsTheBoundOfEachColumnType)
{
    Row r({column("s", VX_SMALLINT_TYPE), column("i", VX_INTEGER_TYPE), column("f", VX_FLOAT_TYPE),
           column("d", VX_DOUBLE_TYPE), column("t", VX_STRING_TYPE, 10), column("w", VX_DATE_TYPE),
           column("b", VX_BLOB_TYPE), column("r", VX_RASTER_TYPE)},
          2);
    std::strcpy(&r.storage<char>(4), "abc");
    /* native: 8 indicators x 2 + 2 masks x 4 + 2 + 4 + 4 + 8 + (4 + 3 + 5) + 36 + 0 + 4
       XDR:    8 x 4 + 2 x 4 + 4 + 4 + 4 + 8 + (4 + 3 + 5 + 4) + 40 + 0 + 4 */
    EXPECT_EQ(SB_row_size(r.get(), encoding()), xdr() ? 120 : 94);
    // A null keeps its indicator but loses its value bytes: natively 94 - 12 - 36 = 46, in XDR 120
    // - 16 - 40 = 64.
    r.row.indicators[4] = VX_INDICATOR_NULL;
    r.row.indicators[5] = VX_INDICATOR_NULL;
    EXPECT_EQ(SB_row_size(r.get(), encoding()), xdr() ? 64 : 46);
    r.row.indicators[4] = VX_INDICATOR_VALUE;
    r.row.values[4] = nullptr; /* a string value without text: its length word only */
    // Compared with the null string, this adds 4 bytes natively (46 + 4) and 8 in XDR (64 + 8).
    EXPECT_EQ(SB_row_size(r.get(), encoding()), xdr() ? 72 : 50);
}

TEST_P(StreamBuffer, ShapeSizeIsItsCompressedBytesPlusTheFixedFieldsAndTheAnnotation)
{
    Row r({column("g", VX_SHAPE_TYPE)});
    FEATURE_STRUCT* shape = &r.storage<FEATURE_STRUCT>(0);
    sbtest::make_compressed_line(shape, 4, nullptr);
    const int32_t bytes = VXS_get_compressed_buffer_size(shape);
    ASSERT_GT(bytes, 8);
    // The native sum is a 2-byte indicator, the compressed bytes, and 14 bytes of fixed fields:
    // two words, a short and the byte count, or 4 + 4 + 2 + 4.
    EXPECT_EQ(SB_row_size(r.get(), encoding()), xdr() ? 4 + bytes + 20 : 2 + bytes + 14);
    sbtest::make_compressed_line(shape, 4, "Main");
    // Read again because compressing with the annotation flag can change the byte count. The
    // native extra of 4 + 5 is a length word and "Main" with its terminator.
    const int32_t with_anno = VXS_get_compressed_buffer_size(shape);
    EXPECT_EQ(SB_row_size(r.get(), encoding()),
              xdr() ? 4 + with_anno + 20 + 4 + 11 : 2 + with_anno + 14 + 4 + 5);
}

TEST_P(StreamBuffer, UnknownColumnTypeIsRefused)
{
    Row r({column("i", VX_INTEGER_TYPE)});
    // The type is changed after the row has allocated its storage, and restored before the row's
    // destructor runs, so only the size calculation sees the unknown type.
    r.columns[0].zyl_type = 12;
    testing::internal::CaptureStderr();
    EXPECT_EQ(SB_row_size(r.get(), encoding()), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Invalid data column type (12)"),
              std::string::npos);
    r.columns[0].zyl_type = VX_INTEGER_TYPE; /* the storage was made for an integer */
}

/* ---- rows ---- */

TEST_P(StreamBuffer, EveryColumnTypeTravelsAndComesBack)
{
    std::vector<VX_COLUMN_DEF> defs = {
        column("s", VX_SMALLINT_TYPE),   column("i", VX_INTEGER_TYPE),
        column("f", VX_FLOAT_TYPE),      column("d", VX_DOUBLE_TYPE),
        column("t", VX_STRING_TYPE, 20), column("e", VX_STRING_TYPE, 20),
        column("w", VX_DATE_TYPE),       column("g", VX_SHAPE_TYPE),
        column("r", VX_RASTER_TYPE),     column("n", VX_INTEGER_TYPE)};
    Row out(defs, 2);
    out.storage<int16_t>(0) = -12;
    out.storage<int32_t>(1) = 123456789;
    out.storage<float>(2) = 2.5f;
    // One third has no exact binary form, so the equality check on the other side holds only if
    // every bit of the double arrives.
    out.storage<double>(3) = -1.0 / 3.0;
    std::strcpy(&out.storage<char>(4), "Main Street");
    out.storage<char>(5) = '\0'; /* an empty string: length 1 and a NUL */
    struct tm& date = out.storage<struct tm>(6);
    // Years count from 1900 and months from 0, so this is 29 February 2024. The -1 in tm_isdst
    // checks that a negative field survives as well.
    date.tm_year = 124;
    date.tm_mon = 1;
    date.tm_mday = 29;
    date.tm_isdst = -1;
    sbtest::make_compressed_line(&out.storage<FEATURE_STRUCT>(7), 6, "label");
    out.storage<VX_RASTERATTR>(8).first_word = 77;
    out.row.indicators[9] = VX_INDICATOR_NULL;
    // Two values for two masks: assigning a longer list could move the vector's storage away from
    // where row.masks points.
    out.masks = {0x11, 0x22};

    Buffer wb = make_buffer(SB_WRITE, 8192, encoding());
    Buffer rb = make_buffer(SB_READ, 8192, encoding());
    for (int i = 0; i < 3; ++i) {
        // Gives each row its own number, so the reading loop proves order as well as content.
        out.storage<int32_t>(1) = 100 + i;
        ASSERT_EQ(SB_put_row(out.get(), 0, wb.get()), 0);
    }
    ASSERT_EQ(SB_get_object_count(wb.get()), 3);
    // Without this mark the read after the third row would return VXS_BUFFER_NEXT instead of
    // VX_STREAM_FINISHED.
    ASSERT_EQ(SB_set_last_buffer(wb.get()), 0);
    transfer(wb.get(), rb.get());
    EXPECT_EQ(SB_get_object_count(rb.get()), 3);
    EXPECT_EQ(SB_get_bytes_used(rb.get()), SB_get_bytes_used(wb.get()));

    Row in(defs, 2);
    FEATURE_STRUCT* shape_in = &in.storage<FEATURE_STRUCT>(7);
    ASSERT_EQ(VXS_anno_create(&shape_in->anno), 0); /* the layer has annotation */
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(SB_get_row(rb.get(), in.get()), 0) << i;
        EXPECT_EQ(in.value<int16_t>(0), -12);
        EXPECT_EQ(in.value<int32_t>(1), 100 + i);
        EXPECT_EQ(in.value<float>(2), 2.5f);
        EXPECT_EQ(in.value<double>(3), -1.0 / 3.0);
        EXPECT_STREQ(in.text(4), "Main Street");
        EXPECT_STREQ(in.text(5), "");
        EXPECT_EQ(static_cast<const struct tm*>(in.row.values[6])->tm_mday, 29);
        EXPECT_EQ(static_cast<const struct tm*>(in.row.values[6])->tm_isdst, -1);
        EXPECT_EQ(static_cast<const VX_RASTERATTR*>(in.row.values[8])->first_word, 77);
        EXPECT_EQ(in.row.values[9], nullptr);
        EXPECT_EQ(in.masks[1], 0x22);
    }
    /* Numbers are copies in the row's storage, never pointers into the packed block. */
    EXPECT_EQ(in.row.values[1], in.row.value_storage[1]);
    EXPECT_EQ(in.row.values[3], in.row.value_storage[3]);
    if (!xdr()) {
        // Natively the text pointer leads into the read buffer, so it is good only while that
        // buffer keeps its contents; a caller who needs the text longer must copy it.
        EXPECT_NE(in.row.values[4], in.row.value_storage[4]); /* the text stays in the block */
    }
    const FEATURE_STRUCT* sent = &out.storage<FEATURE_STRUCT>(7);
    ASSERT_EQ(in.row.values[7], shape_in);
    EXPECT_EQ(shape_in->fid, sent->fid);
    EXPECT_EQ(shape_in->numofpts, 6);
    EXPECT_STREQ(shape_in->anno->text, "label");
    // Comparing the compressed bytes shows that the shape travels in compressed form unchanged,
    // before any decoding takes place.
    const int32_t bytes = VXS_get_compressed_buffer_size(sent);
    ASSERT_EQ(VXS_get_compressed_buffer_size(shape_in), bytes);
    EXPECT_EQ(std::memcmp(shape_in->data, sent->data, static_cast<size_t>(bytes)), 0);
    // SB_get_row delivers the compressed bytes and the shape's fields; the points have to be
    // decoded by this separate call before they can be read.
    ASSERT_EQ(VXS_feature_uncompress_received(1, shape_in, bytes), 0);
    EXPECT_EQ(shape_in->points[5].x, sent->points[5].x);
    EXPECT_EQ(SB_get_row(rb.get(), in.get()), VX_STREAM_FINISHED);
}

TEST_P(StreamBuffer, SameShapeAgainTravelsNoBytesAndKeepsThePreviousShape)
{
    Row out({column("g", VX_SHAPE_TYPE)});
    sbtest::make_compressed_line(&out.storage<FEATURE_STRUCT>(0), 3, nullptr);
    Buffer wb = make_buffer(SB_WRITE, 4096, encoding());
    ASSERT_EQ(SB_put_row(out.get(), 0, wb.get()), 0);
    const int32_t first = SB_get_bytes_used(wb.get());
    // The row still owns the shape, but this indicator tells the writer to leave its bytes out.
    // The reader can honour it only if the same row object still holds the shape from the previous
    // read.
    out.row.indicators[0] = VX_INDICATOR_SAME_SHAPE;
    ASSERT_EQ(SB_put_row(out.get(), 0, wb.get()), 0);
    EXPECT_EQ(SB_get_bytes_used(wb.get()) - first, xdr() ? 4 : 2); /* the indicator only */
    Buffer rb = make_buffer(SB_READ, 4096, encoding());
    transfer(wb.get(), rb.get());
    Row in({column("g", VX_SHAPE_TYPE)});
    ASSERT_EQ(SB_get_row(rb.get(), in.get()), 0);
    // Taken before the second read, so that the check below shows the row's stored shape was left
    // alone.
    const int32_t fid = in.storage<FEATURE_STRUCT>(0).fid;
    ASSERT_EQ(SB_get_row(rb.get(), in.get()), 0);
    EXPECT_EQ(in.row.indicators[0], VX_INDICATOR_SAME_SHAPE);
    EXPECT_EQ(in.storage<FEATURE_STRUCT>(0).fid, fid);
    EXPECT_EQ(SB_get_row(rb.get(), in.get()), VXS_BUFFER_NEXT); /* not the last buffer */
}

// The text has 12 characters: it fits the sender's column of 20 but not the reader's column of 5.
// The buffer itself is well formed, so the refusal comes from the reader's own column limit, which
// protects its storage.
TEST_P(StreamBuffer, StringLongerThanItsColumnIsRefusedByTheReader)
{
    Row out({column("t", VX_STRING_TYPE, 20)});
    std::strcpy(&out.storage<char>(0), "twelve chars");
    Buffer wb = make_buffer(SB_WRITE, 4096, encoding());
    ASSERT_EQ(SB_put_row(out.get(), 0, wb.get()), 0);
    Buffer rb = make_buffer(SB_READ, 4096, encoding());
    transfer(wb.get(), rb.get());
    Row in({column("t", VX_STRING_TYPE, 5)}); /* room for 5 characters */
    EXPECT_EQ(SB_get_row(rb.get(), in.get()), VX_NETWORK_IO_ERROR);
}

/* ---- limits ---- */

TEST_P(StreamBuffer, BufferFilledToExactlyItsCapacity)
{
    const int32_t row_bytes = xdr() ? 8 : 6; /* one integer: indicator and value */
    Row r({column("i", VX_INTEGER_TYPE)});
    ASSERT_EQ(SB_row_size(r.get(), encoding()), row_bytes);
    // Ten rows make 60 bytes natively and 80 in XDR, with no spare byte. This catches a fill check
    // that is off by one in either direction.
    Buffer wb = make_buffer(SB_WRITE, 10 * row_bytes, encoding());
    for (int i = 0; i < 10; ++i) {
        r.storage<int32_t>(0) = i;
        ASSERT_EQ(SB_put_row(r.get(), 0, wb.get()), 0) << i;
    }
    EXPECT_EQ(SB_get_bytes_used(wb.get()), 10 * row_bytes);
    // The eleventh row would fit an empty buffer, so the answer is full and not out of band, and
    // the refused row leaves the count at 10.
    EXPECT_EQ(SB_put_row(r.get(), 0, wb.get()), VXS_BUFFER_FULL);
    EXPECT_EQ(SB_get_object_count(wb.get()), 10);
    EXPECT_EQ(SB_is_out_of_band(wb.get()), 0);
    // The read buffer is just as tight, so receiving must also accept a block that fills its
    // capacity.
    Buffer rb = make_buffer(SB_READ, 10 * row_bytes, encoding());
    transfer(wb.get(), rb.get());
    Row in({column("i", VX_INTEGER_TYPE)});
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(SB_get_row(rb.get(), in.get()), 0);
        EXPECT_EQ(in.value<int32_t>(0), i);
    }
}

TEST_P(StreamBuffer, ThresholdsOfBytesAndRows)
{
    const int32_t row_bytes = xdr() ? 8 : 6;
    Row r({column("i", VX_INTEGER_TYPE)});
    /* Fill threshold of 5 rows: exactly at it accepts one more; one byte over does not. */
    Buffer wb = make_buffer(SB_WRITE, 1000, encoding(), 5 * row_bytes, 100);
    // The threshold is 30 bytes natively and 40 in XDR, and it is compared with what is used
    // before the put. After five rows the use equals it and a sixth is accepted; after six rows it
    // is 36 or 48, and the next is refused.
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(SB_put_row(r.get(), 1, wb.get()), 0) << i;
    }
    EXPECT_EQ(SB_put_row(r.get(), 1, wb.get()), VXS_BUFFER_FULL);
    EXPECT_EQ(SB_put_row(r.get(), 0, wb.get()), 0); /* without the switch: room is all */
    /* Row threshold of 3. */
    Buffer counted = make_buffer(SB_WRITE, 1000, encoding(), 1000, 3);
    // The row threshold stops sooner than the byte threshold: a count equal to it already refuses
    // the next row, so a limit of 3 gives three rows, not four.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(SB_put_row(r.get(), 1, counted.get()), 0);
    }
    EXPECT_EQ(SB_put_row(r.get(), 1, counted.get()), VXS_BUFFER_FULL);
}

// A text of 150 characters can never fit 100 bytes, but the answer depends on the buffer's state.
// Full tells the caller to send what is there and try again; out of band says that even an empty
// buffer will not do.
TEST_P(StreamBuffer, RowTooLargeIsOutOfBandWhenTheBufferIsEmptyElseFull)
{
    Row big({column("t", VX_STRING_TYPE, 200)});
    std::strcpy(&big.storage<char>(0), std::string(150, 'x').c_str());
    Row small({column("i", VX_INTEGER_TYPE)});
    Buffer wb = make_buffer(SB_WRITE, 100, encoding());
    ASSERT_EQ(SB_put_row(small.get(), 0, wb.get()), 0);
    EXPECT_EQ(SB_put_row(big.get(), 0, wb.get()), VXS_BUFFER_FULL);
    EXPECT_EQ(SB_is_out_of_band(wb.get()), 0);
    // Empties the buffer, so the same row now meets the other answer.
    ASSERT_EQ(SB_reset(wb.get()), 0);
    EXPECT_EQ(SB_put_row(big.get(), 0, wb.get()), VXS_ROW_OUT_OF_BAND);
    EXPECT_EQ(SB_is_out_of_band(wb.get()), 1);
    EXPECT_EQ(SB_get_object_count(wb.get()), 0);
}

/* ---- blobs ---- */

TEST_P(StreamBuffer, BlobWholeInTheBuffer)
{
    Row out({column("i", VX_INTEGER_TYPE), column("b", VX_BLOB_TYPE)});
    Buffer wb = make_buffer(SB_WRITE, 4096, encoding());
    // VXS_BLOBS_FOLLOW is success with an obligation: the row has a blob column, whose value must
    // be put in pieces before the next row.
    ASSERT_EQ(SB_put_row(out.get(), 0, wb.get()), VXS_BLOBS_FOLLOW);
    ASSERT_EQ(SB_put_blob(3, "abc", 1, 2, wb.get()), 0);
    // While a value is open the buffer names its column; the last piece closes it and the answer
    // returns to -1.
    ASSERT_EQ(SB_get_partial_blob_column_id(wb.get()), 1);
    ASSERT_EQ(SB_put_blob(2, "de", 1, SB_LAST_PIECE, wb.get()), 0);
    EXPECT_EQ(SB_get_partial_blob_column_id(wb.get()), -1);
    ASSERT_EQ(SB_put_row(out.get(), 0, wb.get()), VXS_BLOBS_FOLLOW);
    // An empty value still needs a closing piece, which tells it apart from a NULL one.
    ASSERT_EQ(SB_put_blob(0, nullptr, 1, SB_LAST_PIECE, wb.get()), 0); /* an empty value */
    Buffer rb = make_buffer(SB_READ, 4096, encoding());
    transfer(wb.get(), rb.get());
    Row in({column("i", VX_INTEGER_TYPE), column("b", VX_BLOB_TYPE)});
    ASSERT_EQ(SB_get_row(rb.get(), in.get()), 0);
    VX_BLOB_INFO blob{};
    // The zeroed record has no storage, so the call allocates it and the test has to free it. The
    // two pieces come back as one value of 3 + 2 = 5 bytes.
    ASSERT_EQ(SB_get_blob(rb.get(), in.get(), 1, &blob), 0);
    ASSERT_EQ(blob.blob_length, 5);
    EXPECT_EQ(std::memcmp(blob.blob_buffer, "abcde", 5), 0);
    std::free(blob.blob_buffer);
    ASSERT_EQ(SB_get_row(rb.get(), in.get()), 0);
    /* Into the row's own storage, grown for the value. */
    auto* own = static_cast<VX_BLOB_INFO*>(in.row.value_storage[1]);
    ASSERT_EQ(SB_get_blob(rb.get(), in.get(), 1, own), 0);
    EXPECT_EQ(own->blob_length, 0);
    EXPECT_EQ(SB_get_blob(rb.get(), in.get(), 0, &blob), VX_WRONG_COLUMN_TYPE);
}

// The signal depends on the column's type, not on the value, so the caller must look at the
// indicator itself. No piece is put for a NULL, and the row takes up nothing but its indicator.
TEST_P(StreamBuffer, NullBlobStillSignalsBlobsAndWritesNothing)
{
    Row out({column("b", VX_BLOB_TYPE)});
    out.row.indicators[0] = VX_INDICATOR_NULL;
    Buffer wb = make_buffer(SB_WRITE, 4096, encoding());
    ASSERT_EQ(SB_put_row(out.get(), 0, wb.get()), VXS_BLOBS_FOLLOW);
    EXPECT_EQ(SB_get_bytes_used(wb.get()), xdr() ? 4 : 2);
    Buffer rb = make_buffer(SB_READ, 4096, encoding());
    transfer(wb.get(), rb.get());
    Row in({column("b", VX_BLOB_TYPE)});
    ASSERT_EQ(SB_get_row(rb.get(), in.get()), 0);
    VX_BLOB_INFO blob{};
    EXPECT_EQ(SB_get_blob(rb.get(), in.get(), 0, &blob), VX_NULL_VALUE);
}

TEST_P(StreamBuffer, BlobCutAtTheEndOfTheBufferIsPartialAndTheRestComesDirect)
{
    std::vector<char> value(3000);
    for (size_t i = 0; i < value.size(); ++i) {
        // The pattern repeats every 256 bytes. The cut at 500 is not a multiple of that, so a
        // remainder joined at the wrong place would show in the comparison.
        value[i] = static_cast<char>(i * 13);
    }
    Row out({column("b", VX_BLOB_TYPE), column("c", VX_BLOB_TYPE)}, 0, 0);
    Buffer wb = make_buffer(SB_WRITE, 1000, encoding());
    ASSERT_EQ(SB_put_row(out.get(), 0, wb.get()), VXS_BLOBS_FOLLOW);
    ASSERT_EQ(SB_put_blob(500, value.data(), 0, 2, wb.get()), 0);
    // Natively two indicators and a length word take 8 bytes, so 8 + 500 + 495 = 1003 exceeds the
    // 1000 available. The second piece is refused as a whole, and the value is closed with the 500
    // bytes already in it.
    ASSERT_EQ(SB_put_blob(495, value.data() + 500, 0, 2, wb.get()), VXS_BUFFER_FULL);
    EXPECT_EQ(SB_get_partial_blob_column_id(wb.get()), 0); /* closed with 500 bytes */
    EXPECT_EQ(SB_put_blob(600, value.data(), 1, 2, wb.get()), VXS_BUFFER_FULL); /* absent */
    Buffer rb = make_buffer(SB_READ, 1000, encoding());
    transfer(wb.get(), rb.get());
    /* The sender then sends the rest of the first value and the second directly. */
    VX_BLOB_INFO rest{2500, value.data() + 500};
    ASSERT_EQ(VXS_write_direct_blob(pair.writer.get(), &rest), 0);

    Row in({column("b", VX_BLOB_TYPE), column("c", VX_BLOB_TYPE)});
    ASSERT_EQ(SB_get_row(rb.get(), in.get()), 0);
    // The number of the cut column travels with the buffer, so the reader knows which value has to
    // be completed from the channel.
    EXPECT_EQ(SB_get_partial_blob_column_id(rb.get()), 0);
    VX_BLOB_INFO blob{};
    ASSERT_EQ(SB_get_blob(rb.get(), in.get(), 0, &blob), VXS_BLOB_INCOMPLETE);
    ASSERT_EQ(blob.blob_length, 500);
    VX_BLOB_INFO absent{};
    // None of this value's bytes reached the buffer. It is reported as incomplete with length 0,
    // so that it is not mistaken for an empty value.
    EXPECT_EQ(SB_get_blob(rb.get(), in.get(), 1, &absent), VXS_BLOB_INCOMPLETE);
    EXPECT_EQ(absent.blob_length, 0);
    // Passing the same record appends to the 500 bytes it already holds, which gives the full
    // 3000.
    ASSERT_EQ(VXS_read_direct_blob(pair.reader.get(), 0, 0, -1, &blob), 0);
    ASSERT_EQ(blob.blob_length, 3000);
    EXPECT_EQ(std::memcmp(blob.blob_buffer, value.data(), 3000), 0);
    std::free(blob.blob_buffer);
}

TEST_P(StreamBuffer, BlobPieceOfAnotherColumnWhileOneIsOpenIsRefused)
{
    Row out({column("b", VX_BLOB_TYPE), column("c", VX_BLOB_TYPE)});
    Buffer wb = make_buffer(SB_WRITE, 4096, encoding());
    ASSERT_EQ(SB_put_row(out.get(), 0, wb.get()), VXS_BLOBS_FOLLOW);
    ASSERT_EQ(SB_put_blob(3, "abc", 0, 2, wb.get()), 0);
    // Column 0 is still open. Its pieces must be contiguous in the buffer, so neither another
    // column's piece nor a new row may come between them.
    EXPECT_EQ(SB_put_blob(3, "abc", 1, 2, wb.get()), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(SB_put_row(out.get(), 0, wb.get()), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(SB_put_blob(-1, "abc", 0, 2, wb.get()), VX_INVALID_PARAM_VALUE);
}

/* ---- signals ---- */

TEST_P(StreamBuffer, LastBufferEndsTheResultOthersAskForTheNext)
{
    Row r({column("i", VX_INTEGER_TYPE)});
    Buffer wb = make_buffer(SB_WRITE, 100, encoding());
    Buffer rb = make_buffer(SB_READ, 100, encoding());
    ASSERT_EQ(SB_put_row(r.get(), 0, wb.get()), 0);
    transfer(wb.get(), rb.get());
    ASSERT_EQ(SB_get_row(rb.get(), r.get()), 0);
    EXPECT_EQ(SB_get_row(rb.get(), r.get()), VXS_BUFFER_NEXT);
    ASSERT_EQ(SB_reset(wb.get()), 0);
    ASSERT_EQ(SB_set_last_buffer(wb.get()), 0); /* an empty last buffer: no rows at all */
    // The read buffer is filled again without a reset, so receiving replaces the old contents and
    // starts reading anew.
    transfer(wb.get(), rb.get());
    EXPECT_EQ(SB_is_last(rb.get()), 1);
    // An empty last buffer ends the result at once; this is how a result without rows is told
    // apart from one that continues.
    EXPECT_EQ(SB_get_row(rb.get(), r.get()), VX_STREAM_FINISHED);
    EXPECT_EQ(SB_set_last_buffer(rb.get()), VXS_WRONG_DIRECTION);
    EXPECT_EQ(SB_put_row(r.get(), 0, rb.get()), VXS_WRONG_DIRECTION);
    EXPECT_EQ(SB_get_row(wb.get(), r.get()), VXS_WRONG_DIRECTION);
}

TEST_P(StreamBuffer, RewoundBufferReadsTheSameRowsAgainFromTheFirst)
{
    Row out({column("i", VX_INTEGER_TYPE), column("t", VX_STRING_TYPE, 20)});
    Buffer wb = make_buffer(SB_WRITE, 1000, encoding());
    for (int32_t i = 1; i <= 3; ++i) {
        out.storage<int32_t>(0) = i;
        // The size 21 is the column's 20 characters plus the terminator.
        std::snprintf(&out.storage<char>(1), 21, "row %d", i);
        ASSERT_EQ(SB_put_row(out.get(), 0, wb.get()), 0);
    }
    EXPECT_EQ(SB_rewind(wb.get()), VXS_WRONG_DIRECTION);
    EXPECT_EQ(SB_rewind(nullptr), VX_INVALID_PARAM_VALUE);
    Buffer rb = make_buffer(SB_READ, 1000, encoding());
    transfer(wb.get(), rb.get());
    Row in({column("i", VX_INTEGER_TYPE), column("t", VX_STRING_TYPE, 20)});
    // Leaves the read position in the middle, so the first rewind starts from a partly read buffer
    // and the second from an exhausted one.
    ASSERT_EQ(SB_get_row(rb.get(), in.get()), 0); /* part of the rows, then all of them */
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(SB_rewind(rb.get()), 0);
        // The count must again cover all three rows, not just those that were still unread.
        EXPECT_EQ(SB_get_object_count(rb.get()), 3);
        for (int32_t i = 1; i <= 3; ++i) {
            ASSERT_EQ(SB_get_row(rb.get(), in.get()), 0) << pass << " " << i;
            EXPECT_EQ(in.value<int32_t>(0), i);
            EXPECT_STREQ(in.text(1), ("row " + std::to_string(i)).c_str());
        }
        EXPECT_EQ(SB_get_row(rb.get(), in.get()), VXS_BUFFER_NEXT);
    }
}

// The status comes back as the return value of the receive call. The receiver must take exactly
// what the sender wrote in this case, or the next message on the channel would be misread.
TEST_P(StreamBuffer, ErrorStatusTravelsAlone)
{
    Buffer wb = make_buffer(SB_WRITE, 100, encoding());
    Buffer rb = make_buffer(SB_READ, 100, encoding());
    ASSERT_EQ(SB_set_error(wb.get(), VX_LAYER_NOT_FOUND), 0);
    ASSERT_EQ(SB_send_buffer(pair.writer.get(), wb.get()), 0);
    EXPECT_EQ(SB_receive_buffer(pair.reader.get(), rb.get()), VX_LAYER_NOT_FOUND);
    EXPECT_EQ(SB_is_empty(rb.get()), 1);
    /* The channel is still in step. */
    ASSERT_EQ(CH_write_long(pair.writer.get(), 5), 0);
    ASSERT_EQ(CH_flush(pair.writer.get()), 0);
    int32_t next = 0;
    ASSERT_EQ(CH_read_long(pair.reader.get(), &next), 0);
    EXPECT_EQ(next, 5);
}

TEST_P(StreamBuffer, DirectionOfAnEmptyBufferTurnsBothWays)
{
    Buffer b = make_buffer(SB_READ, 100, encoding());
    Row r({column("i", VX_INTEGER_TYPE)});
    ASSERT_EQ(SB_set_type(b.get(), SB_WRITE), 0);
    ASSERT_EQ(SB_put_row(r.get(), 0, b.get()), 0);
    // Turning is refused while the buffer holds a row, since its bytes would be lost or read as
    // received data; after a reset the same call succeeds.
    EXPECT_EQ(SB_set_type(b.get(), SB_READ), -1); /* holds bytes */
    ASSERT_EQ(SB_reset(b.get()), 0);
    ASSERT_EQ(SB_set_type(b.get(), SB_READ), 0);
    // Asking for the direction already set is accepted.
    ASSERT_EQ(SB_set_type(b.get(), SB_READ), 0);
    ASSERT_EQ(SB_set_type(b.get(), SB_WRITE), 0);
    ASSERT_EQ(SB_set_type(b.get(), SB_READ), 0);
    Buffer wb = make_buffer(SB_WRITE, 100, encoding());
    ASSERT_EQ(SB_put_row(r.get(), 0, wb.get()), 0);
    // The buffer has been turned several times by now, and receiving into it proves that it is
    // still fully usable for reading.
    transfer(wb.get(), b.get());
    EXPECT_EQ(SB_get_row(b.get(), r.get()), 0);
    EXPECT_EQ(SB_set_type(b.get(), 3), VX_INVALID_PARAM_VALUE);
}

TEST(StreamBufferInit, ArgumentsAreChecked)
{
    STREAM_BUFFER* b = nullptr;
    EXPECT_EQ(SB_init(SB_WRITE, -1, 100, 0, 0, &b), VX_INVALID_PARAM_VALUE);
    // A fill threshold above the capacity could never be reached, so 200 against 100 is refused.
    EXPECT_EQ(SB_init(SB_WRITE, 200, 100, 0, 0, &b), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(SB_init(SB_WRITE, 0, 100, -1, 0, &b), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(SB_init(3, 0, 100, 0, 0, &b), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(SB_init(SB_WRITE, 0, 100, 0, 0, nullptr), VX_INVALID_PARAM_VALUE);
    // No failed call stored anything, so there is nothing to release.
    EXPECT_EQ(b, nullptr);
    SB_free(nullptr);
}

/* ---- coordinate-reference entries ---- */

TEST_P(StreamBuffer, CoordinateReferenceEntriesPrecedeTheirRow)
{
    COORDREF* sent = nullptr;
    ASSERT_EQ(QmCoordRefCreate(&sent), 0);
    sent->xyunits = 1000;
    sent->falsex = -180;
    sent->srid = 4326;
    // Ten bytes hold the nine characters of the name and the terminator.
    sent->description = static_cast<char*>(std::malloc(10));
    std::strcpy(sent->description, "EPSG:4326");
    Row r({column("i", VX_INTEGER_TYPE)});
    Buffer wb = make_buffer(SB_WRITE, 4096, encoding());
    // SB_COORDREF_FOLLOWS says that the record itself is written after the flags. The second entry
    // lacks that bit and passes no record, so only its flags travel.
    ASSERT_EQ(SB_put_coordref(r.get(), VX_EFLAG_ANNO | SB_COORDREF_FOLLOWS, sent, 0, wb.get()), 0);
    ASSERT_EQ(SB_put_row(r.get(), 0, wb.get()), 0);
    ASSERT_EQ(SB_put_coordref(r.get(), VX_EFLAG_AREA, nullptr, 0, wb.get()), 0);
    ASSERT_EQ(SB_put_row(r.get(), 0, wb.get()), 0);
    Buffer rb = make_buffer(SB_READ, 4096, encoding());
    transfer(wb.get(), rb.get());

    COORDREF* got = nullptr;
    // The receiving record must exist beforehand; the call fills its fields and sets its
    // description.
    ASSERT_EQ(QmCoordRefCreate(&got), 0);
    int32_t flags = 0;
    ASSERT_EQ(SB_get_coordref(&flags, got, rb.get()), 0);
    EXPECT_EQ(flags, VX_EFLAG_ANNO | SB_COORDREF_FOLLOWS);
    EXPECT_EQ(got->xyunits, 1000);
    EXPECT_EQ(got->falsex, -180);
    EXPECT_EQ(got->srid, 4326);
    EXPECT_STREQ(got->description, "EPSG:4326");
    EXPECT_EQ(got->active, QM_ACTIVE); /* the receiver's own */
    ASSERT_EQ(SB_get_row(rb.get(), r.get()), 0);
    // Entries and rows share one read position, so they must be read in the order they were
    // written: entry, row, entry, row.
    ASSERT_EQ(SB_get_coordref(&flags, got, rb.get()), 0);
    EXPECT_EQ(flags, VX_EFLAG_AREA);
    ASSERT_EQ(SB_get_row(rb.get(), r.get()), 0);
    // Entries end the buffer with the same signals as rows do.
    EXPECT_EQ(SB_get_coordref(&flags, got, rb.get()), VXS_BUFFER_NEXT);
    QmCoordRefFree(got);
    QmCoordRefFree(sent);
}

TEST_P(StreamBuffer, CoordinateReferenceEntryThatDoesNotFitIsOutOfBand)
{
    COORDREF* sent = nullptr;
    ASSERT_EQ(QmCoordRefCreate(&sent), 0);
    // The extra zeroed byte terminates the 300 characters. The text alone already equals the
    // capacity of 300, so the entry cannot fit, and an empty buffer answers out of band just as it
    // does for a row.
    sent->description = static_cast<char*>(std::calloc(301, 1));
    std::memset(sent->description, 'd', 300);
    Row r({column("i", VX_INTEGER_TYPE)});
    Buffer wb = make_buffer(SB_WRITE, 300, encoding());
    EXPECT_EQ(SB_put_coordref(r.get(), SB_COORDREF_FOLLOWS, sent, 0, wb.get()),
              VXS_ROW_OUT_OF_BAND);
    EXPECT_EQ(SB_is_out_of_band(wb.get()), 1);
    QmCoordRefFree(sent);
}

TEST_P(StreamBuffer, XdrRowsHaveAtMost256Columns)
{
    // The row needs 257 x 8 = 2056 bytes in XDR, well below the capacity of 8192, so the refusal
    // can only be about the number of columns.
    std::vector<VX_COLUMN_DEF> defs(257, column("i", VX_INTEGER_TYPE));
    Row wide(defs);
    Buffer wb = make_buffer(SB_WRITE, 8192, encoding());
    EXPECT_EQ(SB_put_row(wide.get(), 0, wb.get()), xdr() ? VX_INVALID_PARAM_VALUE : 0);
    if (!xdr()) {
        return; /* native rows have no such bound */
    }
    Buffer rb = make_buffer(SB_READ, 8192, encoding());
    Row narrow({column("i", VX_INTEGER_TYPE)});
    // The refused row must leave the buffer usable; this one also gives the reader something to
    // read, so the next refusal concerns the column count and not an empty buffer.
    ASSERT_EQ(SB_put_row(narrow.get(), 0, wb.get()), 0);
    transfer(wb.get(), rb.get());
    EXPECT_EQ(SB_get_row(rb.get(), wide.get()), VX_INVALID_PARAM_VALUE);
}

INSTANTIATE_TEST_SUITE_P(Encodings, StreamBuffer, testing::Values(0, SB_ENCODING_XDR),
                         sbtest::encoding_name);

/* ---- corruption: buffers sent field by field ---- */

/* Sends a buffer's fields and block as SB_send_buffer would, with whatever values given. */
void send_raw(CHANLSYS* channel, int32_t bytes_used, int32_t rows, int16_t partial,
              const std::vector<uint8_t>& block, int32_t last = 1)
{
    // The fields must follow the order in which SB_receive_buffer reads them, or a test would be
    // refused for a reason other than the one it sets up. The stated byte count is separate from
    // the block's real length, so a test can make them disagree.
    ASSERT_EQ(CH_write_long(channel, 0), 0);
    ASSERT_EQ(CH_write_long(channel, bytes_used), 0);
    ASSERT_EQ(CH_write_long(channel, rows), 0);
    ASSERT_EQ(CH_write_short(channel, partial), 0);
    ASSERT_EQ(CH_write_long(channel, last), 0);
    ASSERT_EQ(CH_write_long(channel, 0), 0);
    if (!block.empty()) {
        ASSERT_EQ(CH_write_block(channel, block.data(), static_cast<int32_t>(block.size())), 0);
    }
    ASSERT_EQ(CH_flush(channel), 0);
}

/* Little-endian or big-endian 32-bit words, as the encoding writes them. */
void put_word(std::vector<uint8_t>& bytes, int32_t value, bool xdr)
{
    for (int i = 0; i < 4; ++i) {
        // The value 60 becomes 00 00 00 3c in XDR and 3c 00 00 00 natively; the native form
        // therefore presumes a little-endian host. The cast to unsigned keeps the shift well
        // defined for negative values.
        const int shift = xdr ? 24 - 8 * i : 8 * i;
        bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> shift));
    }
}

void put_indicator(std::vector<uint8_t>& bytes, int16_t value, bool xdr)
{
    // XDR has no 16-bit unit, so an indicator takes a full word there and two bytes natively.
    if (xdr) {
        put_word(bytes, value, true);
    } else {
        bytes.push_back(static_cast<uint8_t>(value));
        bytes.push_back(static_cast<uint8_t>(value >> 8));
    }
}

class CorruptBuffer : public sbtest::EncodingTest {
protected:
    /* The block is exactly as long as the bytes sent, so a read past them leaves it. */
    int32_t receive(const std::vector<uint8_t>& block, int32_t rows, STREAM_ROW* row)
    {
        Buffer rb = make_buffer(SB_READ, static_cast<int32_t>(block.size()), GetParam());
        send_raw(pair.writer.get(), static_cast<int32_t>(block.size()), rows, -1, block);
        int32_t code = SB_receive_buffer(pair.reader.get(), rb.get());
        // Ends at the first non-zero code. The buffer is marked as the last one, so a block that
        // was wrongly accepted ends with VX_STREAM_FINISHED and fails the comparison instead of
        // looping.
        while (code == 0) {
            code = SB_get_row(rb.get(), row);
        }
        return code;
    }
};

TEST_P(CorruptBuffer, MalformedRowsAreRefusedWithoutReadingPastTheBytesReceived)
{
    struct Case {
        const char* what;
        std::vector<VX_COLUMN_DEF> columns;
        std::vector<uint8_t> block;
        int32_t rows;
    };
    const bool x = xdr();
    // Runs the given function at once and returns the bytes by value, so each table entry can
    // build its block in place for the current encoding.
    auto block = [&](auto build) {
        std::vector<uint8_t> bytes;
        build(bytes);
        return bytes;
    };
    const std::vector<Case> cases = {
        {"more rows than the bytes hold",
         {column("i", VX_INTEGER_TYPE)},
         block([&](auto& b) {
             // One complete row where two are announced: the first read succeeds, and the second
             // has to stop at the end of the bytes instead of trusting the row count.
             put_indicator(b, 2, x);
             put_word(b, 7, x);
         }),
         2},
        {"unknown indicator",
         {column("i", VX_INTEGER_TYPE)},
         block([&](auto& b) {
             // The integer that follows is well formed, so only the indicator can cause the
             // refusal.
             put_indicator(b, 9, x);
             put_word(b, 7, x);
         }),
         1},
        {"same-shape indicator on an integer",
         {column("i", VX_INTEGER_TYPE)},
         block([&](auto& b) {
             // The value is legal for a shape column, so it must be checked against the column's
             // type and not merely against a list of known indicators.
             put_indicator(b, 3, x);
             put_word(b, 7, x);
         }),
         1},
        {"string length past the end",
         {column("t", VX_STRING_TYPE, 100)},
         block([&](auto& b) {
             put_indicator(b, 2, x);
             // The length 60 is within the column's 100 characters, so the column limit does not
             // catch it; it has to be compared with the few bytes that are left.
             put_word(b, 60, x);
             put_word(b, 59, x);
             b.insert(b.end(), {'a', 'b', 'c', 0});
         }),
         1},
        {"string without its terminator",
         {column("t", VX_STRING_TYPE, 100)},
         block([&](auto& b) {
             // The length matches the bytes sent, but the last one is 'd'. Handing out a pointer
             // to this text would let a reader run past the block, so the terminator has to be
             // checked.
             put_indicator(b, 2, x);
             put_word(b, 4, x);
             if (x) {
                 put_word(b, 4, x);
             }
             b.insert(b.end(), {'a', 'b', 'c', 'd'});
         }),
         1},
        {"shape byte count past the end",
         {column("g", VX_SHAPE_TYPE)},
         block([&](auto& b) {
             put_indicator(b, 2, x);
             put_word(b, 1, x);
             put_word(b, 2, x);
             put_indicator(b, 2, x);
             // Claims 1048576 bytes where 8 follow, so the count must be checked before anything
             // is copied.
             put_word(b, 1 << 20, x);
             b.insert(b.end(), 8, 0);
         }),
         1},
        {"shape whose buffer disagrees with its count",
         {column("g", VX_SHAPE_TYPE)},
         block([&](auto& b) {
             put_indicator(b, 2, x);
             put_word(b, 1, x);
             put_word(b, 1, x);
             put_indicator(b, 1, x);
             // The count agrees with the 12 bytes sent, so a check against the end of the block
             // passes and the refusal has to come from the contents of the shape's own buffer.
             put_word(b, 12, x);
             b.insert(b.end(), {0x20, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0});
         }),
         1},
        {"negative point count",
         {column("g", VX_SHAPE_TYPE)},
         block([&](auto& b) {
             put_indicator(b, 2, x);
             put_word(b, 1, x);
             // The byte count is zero, so nothing runs past the end; the negative number itself
             // must be refused.
             put_word(b, -5, x);
             put_indicator(b, 1, x);
             put_word(b, 0, x);
         }),
         1},
        {"blob length past the end",
         {column("b", VX_BLOB_TYPE)},
         block([&](auto& b) {
             put_indicator(b, 2, x);
             put_word(b, 1000, x);
             b.insert(b.end(), 4, 'z');
         }),
         1},
        {"negative blob length",
         {column("b", VX_BLOB_TYPE)},
         block([&](auto& b) {
             put_indicator(b, 2, x);
             // A check that only asks whether the length exceeds the remaining bytes would let -8
             // through, so the sign needs its own test.
             put_word(b, -8, x);
         }),
         1},
        {"date cut short",
         {column("w", VX_DATE_TYPE)},
         block([&](auto& b) {
             // Two words follow the indicator, 8 bytes, where a native date takes 36.
             put_indicator(b, 2, x);
             put_word(b, 1, x);
             put_word(b, 2, x);
         }),
         1},
    };
    for (const Case& c : cases) {
        // The channel pair serves every case in turn. That works because the block is taken off
        // the channel in full before a row is examined, so a refused row leaves no bytes behind
        // for the next case.
        Row row(c.columns);
        EXPECT_EQ(receive(c.block, c.rows, row.get()), VX_NETWORK_IO_ERROR) << c.what;
    }
}

TEST_P(CorruptBuffer, CountsTheBufferCannotHoldAreRefusedBeforeReading)
{
    Buffer rb = make_buffer(SB_READ, 64, GetParam());
    // The count of 65 is one more than the capacity of 64. The block has 68 bytes, which is 65
    // rounded up to whole words.
    send_raw(pair.writer.get(), 65, 1, -1, std::vector<uint8_t>(68, 0));
    EXPECT_EQ(SB_receive_buffer(pair.reader.get(), rb.get()), VX_NETWORK_IO_ERROR);
    // The refusal comes before the block is read, so its bytes are still on the old channel; each
    // further attempt needs a fresh pair.
    sbtest::ChannelPair again(sbtest::kind_of(GetParam()));
    send_raw(again.writer.get(), 8, -1, -1, std::vector<uint8_t>(8, 0));
    EXPECT_EQ(SB_receive_buffer(again.reader.get(), rb.get()), VX_NETWORK_IO_ERROR);
    sbtest::ChannelPair third(sbtest::kind_of(GetParam()));
    // A partial column of -1 means none; other negative numbers, such as -7, name no column and
    // are refused.
    send_raw(third.writer.get(), 8, 1, -7, std::vector<uint8_t>(8, 0));
    EXPECT_EQ(SB_receive_buffer(third.reader.get(), rb.get()), VX_NETWORK_IO_ERROR);
}

// The value ends on the block's last byte: 2 + 4 + 4 = 10 bytes natively and 12 in XDR, with a
// buffer of just that capacity. Copying even one byte too many would leave the allocation, where a
// memory checker can see it.
TEST_P(CorruptBuffer, BlobCopyNeverLeavesTheBlock)
{
    const bool x = xdr();
    std::vector<uint8_t> bytes;
    put_indicator(bytes, 2, x);
    put_word(bytes, 4, x);
    bytes.insert(bytes.end(), {'a', 'b', 'c', 'd'});
    Buffer rb = make_buffer(SB_READ, static_cast<int32_t>(bytes.size()), GetParam());
    send_raw(pair.writer.get(), static_cast<int32_t>(bytes.size()), 1, -1, bytes);
    ASSERT_EQ(SB_receive_buffer(pair.reader.get(), rb.get()), 0);
    Row row({column("b", VX_BLOB_TYPE)});
    ASSERT_EQ(SB_get_row(rb.get(), row.get()), 0);
    VX_BLOB_INFO blob{};
    ASSERT_EQ(SB_get_blob(rb.get(), row.get(), 0, &blob), 0);
    EXPECT_EQ(blob.blob_length, 4);
    std::free(blob.blob_buffer);
}

INSTANTIATE_TEST_SUITE_P(Encodings, CorruptBuffer, testing::Values(0, SB_ENCODING_XDR),
                         sbtest::encoding_name);

}  // namespace
