/*
 * tests/common/strm_buf_fixture.h
 *    Helpers of the stream-buffer and out-of-band-row tests: a connected pair of channels of
 *    either encoding, rows with their own value storage, and shapes in compressed form.
 */
#ifndef TESTS_COMMON_STRM_BUF_FIXTURE_H
#define TESTS_COMMON_STRM_BUF_FIXTURE_H

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comm/chanl_io.h"
#include "common/anno.h"
#include "common/comp_ftr.h"
#include "common/rowtrans.h"
#include "common/strm_buf.h"
#include "vx_constants.h"

namespace sbtest {

// unique_ptr calls its deleter for non-null pointers only, so a channel that could not be created
// is not passed to CH_destroy.
struct ChannelFree {
    void operator()(CHANLSYS* c) const noexcept { CH_destroy(c); }
};
using Channel = std::unique_ptr<CHANLSYS, ChannelFree>;

struct BufferFree {
    void operator()(STREAM_BUFFER* b) const noexcept { SB_free(b); }
};
using Buffer = std::unique_ptr<STREAM_BUFFER, BufferFree>;

/* Two channels of one kind (CH_SOCKET or CH_XDR) over a connected socket pair. */
struct ChannelPair {
    int fds[2] = {-1, -1};
    Channel writer;
    Channel reader;
    explicit ChannelPair(int32_t kind)
    {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        // Each channel is given the address of its descriptor, so the array must stay in place for
        // as long as the channels live.
        writer.reset(CH_create(kind, 0, &fds[0]));
        reader.reset(CH_create(kind, 0, &fds[1]));
        EXPECT_NE(writer, nullptr);
        EXPECT_NE(reader, nullptr);
    }
    // The channels are destroyed by hand because members are otherwise destroyed after this body,
    // when the descriptors would already be closed.
    ~ChannelPair()
    {
        writer.reset();
        reader.reset();
        close(fds[0]);
        close(fds[1]);
    }
};

// Keeps channel and buffer in the same encoding; any value other than SB_ENCODING_XDR counts as
// native.
inline int32_t kind_of(int32_t encoding)
{
    return encoding == SB_ENCODING_XDR ? CH_XDR : CH_SOCKET;
}

// The parameter order differs from SB_init, which takes the fill threshold before the capacity. If
// SB_init fails and leaves the pointer null, the result is an empty Buffer.
inline Buffer make_buffer(int16_t direction, int32_t capacity, int32_t encoding,
                          int32_t fill_threshold = 0, int32_t row_threshold = 0)
{
    STREAM_BUFFER* b = nullptr;
    EXPECT_EQ(SB_init(direction, fill_threshold, capacity, row_threshold, encoding, &b), 0);
    return Buffer(b);
}

inline VX_COLUMN_DEF column(const char* name, int32_t type, int32_t size = 0)
{
    VX_COLUMN_DEF c{};
    // The struct starts zeroed and the last byte is not written, so a name that is too long is cut
    // but still terminated.
    std::strncpy(c.column_name, name, sizeof c.column_name - 1);
    c.zyl_type = type;
    c.size = size;
    c.nulls_allowed = 1;
    c.row_id_type = VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE;
    return c;
}

/* A row over columns with its own storage (VXS_allocate_row_pointers), masks and eflags. */
struct Row {
    // Must be declared before eflags, whose initializer takes its length from this vector.
    std::vector<VX_COLUMN_DEF> columns;
    // Holds at least one element, so row.masks points to real storage even for a row without
    // masks.
    std::vector<int32_t> masks;
    std::vector<int32_t> eflags;
    STREAM_ROW row{};

    explicit Row(std::vector<VX_COLUMN_DEF> defs, int16_t num_masks = 0, int32_t blob_size = 0)
        : columns(std::move(defs)), masks(num_masks > 0 ? num_masks : 1), eflags(columns.size(), 0)
    {
        row.num_columns = static_cast<int16_t>(columns.size());
        row.columns = columns.data();
        row.num_masks = num_masks;
        row.masks = masks.data();
        row.eflags = eflags.data();
        // Needs the column list in place, and supplies the indicators array that the loop below
        // fills. Columns start as present values; a test marks nulls afterwards.
        EXPECT_EQ(VXS_allocate_row_pointers(&row, blob_size), 0);
        for (int16_t i = 0; i < row.num_columns; ++i) {
            row.indicators[i] = VX_INDICATOR_VALUE;
        }
    }
    ~Row() { VXS_free_row_pointers(&row); }
    // A copy would hold pointers into the other row's vectors and release the same storage twice.
    Row(const Row&) = delete;

    // storage() is where a test writes a value to send; value() and text() follow row.values,
    // which a read may point elsewhere, such as into the received block.
    template <typename T> T& storage(int i) { return *static_cast<T*>(row.value_storage[i]); }
    template <typename T> T value(int i) const
    {
        T v;
        // Copied bytewise, so the pointer need not be aligned for T.
        std::memcpy(&v, row.values[i], sizeof v);
        return v;
    }
    const char* text(int i) const { return static_cast<const char*>(row.values[i]); }
    STREAM_ROW* get() { return &row; }
};

/* A test run for each encoding (0 native, SB_ENCODING_XDR), over a channel pair of its kind. */
class EncodingTest : public testing::TestWithParam<int32_t> {
protected:
    int32_t encoding() const { return GetParam(); }
    bool xdr() const { return GetParam() == SB_ENCODING_XDR; }
    ChannelPair pair{kind_of(GetParam())};
};

inline std::string encoding_name(const testing::TestParamInfo<int32_t>& info)
{
    return info.param == SB_ENCODING_XDR ? "Xdr" : "Native";
}

/* A line of n points compressed into the shape's buffer (annotation text when given). */
inline void make_compressed_line(FEATURE_STRUCT* shape, int32_t n, const char* anno_text)
{
    EXPECT_EQ(QmsShapeAllocate(shape, n, 0, 0), 0);
    shape->numofpts = n;
    shape->entity = 2;
    shape->fid = 1000 + n;
    for (int32_t i = 0; i < n; ++i) {
        // Point 5 is (1185, 2055). The y values repeat every seven points while x keeps growing,
        // so no two points coincide.
        shape->points[i] = POINT{1000 + 37 * i, 2000 + (i % 7) * 11};
    }
    int32_t eflags = 0;
    if (anno_text != nullptr) {
        // An existing annotation record is reused, which lets a test call this again on the same
        // shape.
        if (shape->anno == nullptr) {
            EXPECT_EQ(VXS_anno_create(&shape->anno), 0);
        }
        std::strncpy(shape->anno->text, anno_text, VX_ANNO_TEXT_SIZE - 1);
        eflags = VX_EFLAG_ANNO;
    }
    // Sizes the buffer for the same flags that the compression then uses, so it has to come first.
    EXPECT_EQ(VXS_comp_feature_alloc(shape, n, eflags, 0), 0);
    EXPECT_EQ(VXS_feature_compress(shape, eflags), 0);
}

}  // namespace sbtest

#endif /* TESTS_COMMON_STRM_BUF_FIXTURE_H */
