/*
 * tests/comm/sock_io_layout_test.cpp
 *    Plan:
 *      Layout.values*     - numbers, texts, dates, blob segments: exact bytes and reads back
 *      Layout.<record>*   - each record: the 32-bit image byte for byte (offsets, sizes, pads,
 *                           pointers as 0/1), then read back equal, in the pieces it was written
 *      Layout.older*      - the release-3.0 forms of the release and column definitions
 *      Layout.malformed*  - lengths and counts from the peer beyond the caller's capacity or the
 *                           reader's bounds are refused, nothing is written past the capacity,
 *                           fixed texts are terminated, lineages must be well formed
 *    The expected images are written out by offset from the layout tables (Image), never made by
 *    the code under test. Reads go through CapturePort in piece mode: a read must ask for exactly
 *    the piece that was written, as the in-process transport demands.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "comm/sock_io.h"
#include "tests/comm/port_fixture.h"

namespace {

using zyltest::CapturePort;
using zyltest::Image;
using zyltest::set_text;

// Returns the vector by value, so the bytes remain valid after the Image temporary that a chained
// expression was built on is gone.
std::vector<uint8_t> bytes_of(const Image& img)
{
    return img.b;
}

/* ---- values ---------------------------------------------------------------------------------- */

TEST(Layout, valuesNumbersAreLittleEndian)
{
    CapturePort cp;
    SO_PORT p = cp.port();
    // The values are picked so that byte order shows: -2 is FE FF FF FF in two's complement, and
    // 0x01020304 goes out as 04 03 02 01. A palindromic value such as 0 would hide a swap.
    ASSERT_EQ(SO_write_long(&p, -2), 0);
    ASSERT_EQ(SO_write_ulong(&p, 0x01020304u), 0);
    ASSERT_EQ(SO_write_short(&p, 0x0506), 0);
    ASSERT_EQ(SO_write_float(&p, 1.0f), 0);
    ASSERT_EQ(SO_write_lfloat(&p, 1.0), 0);
    // The image is 4 + 4 + 2 + 4 + 8 = 22 bytes. The short is not padded to four bytes, so the
    // float starts at offset 10. 1.0f is 0x3F800000 and 1.0 is 0x3FF0000000000000, both sent low
    // byte first.
    std::vector<uint8_t> expected = {0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01, 0x06, 0x05,
                                     0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(cp.bytes, expected);

    int32_t l = 0;
    uint32_t u = 0;
    int16_t s = 0;
    float f = 0;
    double d = 0;
    // The reads follow the order of the writes. The stream carries no type marks, so a reader that
    // swaps two calls would take the wrong bytes.
    EXPECT_EQ(SO_read_long(&p, &l), 0);
    EXPECT_EQ(SO_read_ulong(&p, &u), 0);
    EXPECT_EQ(SO_read_short(&p, &s), 0);
    EXPECT_EQ(SO_read_float(&p, &f), 0);
    EXPECT_EQ(SO_read_lfloat(&p, &d), 0);
    EXPECT_EQ(l, -2);
    EXPECT_EQ(u, 0x01020304u);
    EXPECT_EQ(s, 0x0506);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(d, 1.0);
}

TEST(Layout, valuesEmptyAndNullStringsAreFourZeroBytesOneLetterIsSix)
{
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_string(&p, ""), 0);
    ASSERT_EQ(SO_write_dynamic_string(&p, nullptr), 0);
    ASSERT_EQ(SO_write_dynamic_string(&p, ""), 0);
    ASSERT_EQ(SO_write_string(&p, "a"), 0);
    // The length in front of a string counts its terminator, so "a" is sent as 2, 'a', 0. An empty
    // or null string is sent as length 0 with no terminator at all, which makes the two
    // indistinguishable to the receiver.
    std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'a', 0};
    EXPECT_EQ(cp.bytes, expected);

    char buffer[8] = "xxxxxxx";
    // A non-null marker that is not dereferenced. It proves that the reader stores null itself
    // instead of leaving the caller's pointer as it was.
    char* text = reinterpret_cast<char*>(1);
    EXPECT_EQ(SO_read_string(&p, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(SO_read_dynamic_string(&p, &text), 0);
    EXPECT_EQ(text, nullptr);
    // The marker is set again because the read before has replaced it with null; without this the
    // second check would pass even if the reader did nothing.
    text = reinterpret_cast<char*>(1);
    EXPECT_EQ(SO_read_dynamic_string(&p, &text), 0);
    EXPECT_EQ(text, nullptr); /* an empty string comes back as null */
    EXPECT_EQ(SO_read_string(&p, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "a");
    // Confirms that the four reads together consumed the whole stream, so a zero-length string
    // takes its four length bytes and nothing more.
    EXPECT_TRUE(cp.all_read());
}

TEST(Layout, valuesDynamicStringIsAllocatedForTheCaller)
{
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_dynamic_string(&p, "hello"), 0);
    // Five letters and the terminator give length 6, so the message is 4 + 6 = 10 bytes.
    EXPECT_EQ(cp.bytes, bytes_of(Image(4).i32(0, 6).append_bytes({'h', 'e', 'l', 'l', 'o', 0})));
    char* text = nullptr;
    ASSERT_EQ(SO_read_dynamic_string(&p, &text), 0);
    EXPECT_STREQ(text, "hello");
    // The reader allocates the text and hands it over; the caller releases it with free, so the
    // allocation has to come from the malloc family.
    free(text);
}

TEST(Layout, valuesDateIsNineInt32SecondsFirst)
{
    struct tm date = {};
    // The nine values all differ, so two fields exchanged on the wire would show in the image.
    // They are carried as they stand, with months from 0 and years from 1900, and -1 checks that
    // the sign survives.
    date.tm_sec = 1;
    date.tm_min = 2;
    date.tm_hour = 3;
    date.tm_mday = 4;
    date.tm_mon = 5;
    date.tm_year = 106;
    date.tm_wday = 6;
    date.tm_yday = 155;
    date.tm_isdst = -1;
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_date(&p, &date), 0);
    // Nine fields of four bytes make 36. Members that a platform adds to struct tm beyond these
    // nine have no place in the image.
    Image expected(36);
    const int32_t fields[] = {1, 2, 3, 4, 5, 106, 6, 155, -1};
    // Field i sits at 4 * i: the year, index 5, is at offset 20 and the daylight flag, index 8, at
    // offset 32.
    for (int i = 0; i < 9; ++i)
        expected.i32(4 * i, fields[i]);
    EXPECT_EQ(cp.bytes, expected.b);
    struct tm back = {};
    ASSERT_EQ(SO_read_date(&p, &back), 0);
    EXPECT_EQ(back.tm_yday, 155);
    EXPECT_EQ(back.tm_isdst, -1);
    EXPECT_EQ(back.tm_year, 106);
}

TEST(Layout, valuesArraysCarryNoCountShortArrayDoes)
{
    CapturePort cp;
    SO_PORT p = cp.port();
    const int32_t ids[] = {7, -8};
    const double values[] = {2.0};
    const int16_t shorts[] = {1, -1, 3};
    // The element count 2 is an argument that does not reach the wire, so the receiver must
    // already know it from elsewhere. The short array differs: its count precedes its elements.
    ASSERT_EQ(SO_write_fid_array(&p, ids, 2), 0);
    ASSERT_EQ(SO_write_lfloat_array(&p, values, 1), 0);
    ASSERT_EQ(SO_write_short_array(&p, 3, shorts), 0);
    Image expected(8 + 8 + 2 + 6);
    // The ids fill 0 to 7 and the double 8 to 15. At 16 comes the int16 count 3, followed by the
    // elements at 18, 20 and 22, which gives 24 bytes.
    expected.i32(0, 7).i32(4, -8).f64(8, 2.0).i16(16, 3).i16(18, 1).i16(20, -1).i16(22, 3);
    EXPECT_EQ(cp.bytes, expected.b);

    int32_t ids_back[2];
    double values_back[1];
    int16_t shorts_back[3];
    int16_t count = 0;
    EXPECT_EQ(SO_read_fid_array(&p, ids_back, 2), 0);
    EXPECT_EQ(SO_read_lfloat_array(&p, values_back, 1), 0);
    // The 3 passed in is the room in shorts_back, while count receives the number the writer sent.
    // The two happen to be equal here.
    EXPECT_EQ(SO_read_short_array(&p, 3, &count, shorts_back), 0);
    EXPECT_EQ(ids_back[1], -8);
    EXPECT_EQ(values_back[0], 2.0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(shorts_back[2], 3);
}

TEST(Layout, valuesBlobSegmentIsLengthFlagBytesAndBlobEndIsNothing)
{
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_blob_seg(&p, "xyz", 3, 1), 0);
    ASSERT_EQ(SO_write_blob_end(&p, 3, 1), 0);
    // The expected 4 + 4 + 3 = 11 bytes are those of the segment alone, although the blob end was
    // written too. That is how the test shows that the end call adds nothing.
    EXPECT_EQ(cp.bytes, bytes_of(Image(8).i32(0, 3).i32(4, 1).append_bytes({'x', 'y', 'z'})));
    char buffer[3];
    int32_t length = 0, last = 0;
    // The capacity equals the segment length, so this also shows that an exact fit is accepted.
    ASSERT_EQ(SO_read_blob_seg(&p, buffer, 3, &length, &last), 0);
    // The end call must be a no-op on the reading side as well. If it waited for bytes, it would
    // fail or take those of the next message.
    EXPECT_EQ(SO_read_blob_end(&p, 3, 1), 0);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(last, 1);
    // Blob bytes carry no terminator and the buffer has no room for one, so they are compared by
    // length and not as a string.
    EXPECT_EQ(memcmp(buffer, "xyz", 3), 0);
    EXPECT_TRUE(cp.all_read());
}

TEST(Layout, valuesEnvelopeAndPoint)
{
    CapturePort cp;
    SO_PORT p = cp.port();
    ENVELOPE e = {1, 2, 3, 4};
    POINT3D pt = {-5, 6, 7};
    ASSERT_EQ(SO_write_envp(&p, &e), 0);
    ASSERT_EQ(SO_write_pt3d(&p, &pt), 0);
    // The envelope takes four int32 at 0 to 15 and the point three more from 16, 28 bytes together
    // with nothing between them.
    EXPECT_EQ(cp.bytes,
              bytes_of(Image(28).i32(0, 1).i32(4, 2).i32(8, 3).i32(12, 4).i32(16, -5).i32(20, 6)
                           .i32(24, 7)));
    ENVELOPE e2 = {};
    POINT3D pt2 = {};
    ASSERT_EQ(SO_read_envp(&p, &e2), 0);
    ASSERT_EQ(SO_read_pt3d(&p, &pt2), 0);
    EXPECT_EQ(e2.maxy, 4);
    EXPECT_EQ(pt2.x, -5);
}

/* ---- records --------------------------------------------------------------------------------- */

VX_RELEASE sample_release()
{
    // Zeroing first gives the unused tail of desc a known value. Both the image comparison and the
    // memcmp after the read depend on it.
    VX_RELEASE r = {};
    r.major = 8;
    r.minor = 1;
    r.bug = 1;
    set_text(r.desc, "zyl 8.1.1");
    r.release = 81100;
    return r;
}

TEST(Layout, releaseIs112Bytes)
{
    // The description occupies 96 bytes, from 12 to 107, which puts the release number at 108 and
    // the end at 112.
    VX_RELEASE r = sample_release();
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_release(&p, &r), 0);
    EXPECT_EQ(cp.bytes,
              Image(112).i32(0, 8).i32(4, 1).i32(8, 1).text(12, "zyl 8.1.1").i32(108, 81100).b);
    VX_RELEASE back = {};
    ASSERT_EQ(SO_read_release(&p, &back), 0);
    // Compares whole structures, which works because both start zeroed. It also covers the bytes
    // of desc after the terminator.
    EXPECT_EQ(memcmp(&back, &r, sizeof r), 0);
}

TEST(Layout, olderReleaseIs80BytesAndKeepsTheRestOfTheDescription)
{
    CapturePort cp;
    cp.bytes = Image(80).i32(0, 3).i32(4, 0).i32(8, 2).text(12, "old").i32(76, 3020).b;
    // The message is typed in by hand, so the piece it would have been written in has to be
    // declared by hand too: a single one of 80 bytes.
    cp.pieces = {80};
    SO_PORT p = cp.port();
    VX_RELEASE r = {};
    // Fills the whole description with a visible letter, so that the bytes the older reader does
    // not touch can be told from those it writes.
    memset(r.desc, 'k', sizeof r.desc);
    ASSERT_EQ(SO_read_release_30(&p, &r), 0);
    EXPECT_EQ(r.major, 3);
    EXPECT_EQ(r.bug, 2);
    EXPECT_EQ(r.release, 3020);
    // The older form has 64 bytes of description, from 12 to 75, with the release number at 76. In
    // memory the field is 96 bytes, hence the 32 left over.
    EXPECT_STREQ(r.desc, "old");
    EXPECT_EQ(r.desc[64], 'k'); /* the last 32 bytes are left as they were */
    EXPECT_EQ(r.desc[95], 'k');
}

REGISTRATION sample_registration()
{
    // The record is shared by the tests for single registrations, lists, logfiles and capacity.
    // Changing a value here means changing registration_image to match. Zeroing first keeps unused
    // text bytes comparable.
    REGISTRATION r = {};
    set_text(r.tag, "ReG");
    r.registration_id = 17;
    set_text(r.database_name, "db");
    set_text(r.owner, "own");
    set_text(r.table_name, "parcels");
    set_text(r.rowid_column, "objectid");
    set_text(r.description, "desc");
    r.object_flags = 0x27;
    r.registration_date = 1000000;
    r.privileges = 30;
    set_text(r.config_keyword, "DEFAULTS");
    r.minimum_id = 5;
    set_text(r.imv_view_name, "parcels_mv");
    return r;
}

Image registration_image()
{
    // Sizes follow from neighbouring offsets: the table name has 232 - 72 = 160 bytes and the view
    // name 536 - 376 = 160. The image is returned by value, so a caller can patch its own copy, as
    // the list test does at offset 4.
    return Image(536)
        .text(0, "ReG")
        .i32(4, 17)
        .text(8, "db")
        .text(40, "own")
        .text(72, "parcels")
        .text(232, "objectid")
        .text(264, "desc")
        .i32(328, 0x27)
        .i32(332, 1000000)
        .i32(336, 30)
        .text(340, "DEFAULTS")
        .i32(372, 5)
        .text(376, "parcels_mv");
}

TEST(Layout, registrationIs536BytesAndReplacesTheTag)
{
    REGISTRATION r = sample_registration();
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_registration(&p, &r), 0);
    EXPECT_EQ(cp.bytes, registration_image().b);
    REGISTRATION back = {};
    // The receiver starts with a different tag. The memcmp below passes only if the read replaces
    // it with the sender's "ReG"; the metadata and raster band readers do the opposite.
    set_text(back.tag, "gEr");
    ASSERT_EQ(SO_read_registration(&p, &back), 0);
    EXPECT_EQ(memcmp(&back, &r, sizeof r), 0);
}

TEST(Layout, registrationListIsCountThenRecords)
{
    REGISTRATION r[2] = {sample_registration(), sample_registration()};
    r[1].registration_id = 18;
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_registration_list(&p, r, 2), 0);
    Image expected = Image(4).i32(0, 2);
    // The second record differs just in its id at offset 4. The whole list is 4 + 2 * 536 = 1076
    // bytes.
    expected.append(registration_image()).append(registration_image().i32(4, 18));
    EXPECT_EQ(cp.bytes, expected.b);
    REGISTRATION back[2] = {};
    int32_t count = 0;
    // The 2 is the capacity of back, and count is set from the wire. A count larger than the
    // capacity is an error, not a partial read.
    ASSERT_EQ(SO_read_registration_list(&p, back, 2, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(back[1].registration_id, 18);
}

TEST(Layout, stateIs56BytesThenItsLineage)
{
    // The first byte counts the id bytes that follow. It matches lineage_length 2, while the
    // length on the wire is 3 because it includes this prefix byte.
    uint8_t lineage[] = {0x02, 0x00, 0x05}; /* 2 bytes of ids: 0 and 5 */
    STATE s = {};
    set_text(s.tag, "StA");
    s.state_id = 9;
    set_text(s.owner, "u1");
    s.creation_time = 100;
    s.closing_time = 200;
    s.lineage_length = 2;
    s.lineage = lineage;
    // A state without a lineage covers the null pointer case: its pointer word is 0, yet a length
    // word is still sent for it.
    STATE open_state = {};
    set_text(open_state.tag, "StA");
    open_state.state_id = 0;
    CapturePort cp;
    SO_PORT p = cp.port();
    STATE list[2] = {s, open_state};
    ASSERT_EQ(SO_write_state_list(&p, list, 2), 0);
    Image expected = Image(4).i32(0, 2);
    // The two fixed records come first, at 4 and 60, and the lineages follow from 116 in the same
    // order. A reader must therefore finish the records before it can fill in any lineage. The
    // word at 52 says whether the pointer was set.
    expected.append(Image(56).text(0, "StA").i32(4, 9).text(8, "u1").i32(40, 100).i32(44, 200)
                        .i32(48, 2).i32(52, 1));
    expected.append(Image(56).text(0, "StA"));
    expected.append(Image(4).i32(0, 3)).append_bytes({0x02, 0x00, 0x05});
    expected.append(Image(4)); /* no lineage: N = 0 */
    EXPECT_EQ(cp.bytes, expected.b);

    STATE back[2] = {};
    int32_t count = 0;
    ASSERT_EQ(SO_read_state_list(&p, back, 2, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(back[0].state_id, 9);
    EXPECT_EQ(back[0].closing_time, 200u);
    // An ASSERT is used because the next line dereferences the pointer; a null here must stop the
    // test.
    ASSERT_NE(back[0].lineage, nullptr);
    EXPECT_EQ(memcmp(back[0].lineage, lineage, 3), 0);
    EXPECT_EQ(back[1].lineage, nullptr);
    // The lineage is an allocation owned by the caller. The second state has none, so there is
    // nothing more to free.
    free(back[0].lineage);
}

TEST(Layout, versionIs280Bytes)
{
    VERSION v = {};
    set_text(v.tag, "VeR");
    set_text(v.name, "edit1");
    set_text(v.owner, "u1");
    v.version_id = 4;
    v.status = 2;
    v.state_id = 12;
    set_text(v.description, "d");
    set_text(v.parent_name, "DEFAULT");
    set_text(v.parent_owner, "zyl");
    v.parent_version_id = 1;
    v.creation_time = 77;
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_version(&p, &v), 0);
    // The texts take 64 bytes for name, description and parent name and 32 for the two owners, so
    // the last one ends at 272. The two words after it bring the record to 280.
    EXPECT_EQ(cp.bytes, Image(280)
                            .text(0, "VeR")
                            .text(4, "edit1")
                            .text(68, "u1")
                            .i32(100, 4)
                            .u32(104, 2)
                            .i32(108, 12)
                            .text(112, "d")
                            .text(176, "DEFAULT")
                            .text(240, "zyl")
                            .i32(272, 1)
                            .u32(276, 77)
                            .b);
    VERSION back = {};
    ASSERT_EQ(SO_read_version(&p, &back), 0);
    EXPECT_EQ(memcmp(&back, &v, sizeof v), 0);
}

TEST(Layout, logfileIs1048BytesWithItsRegistrationAt512)
{
    LOGFILE l = {};
    set_text(l.tag, "LoG");
    set_text(l.logfile_name, "u1.log7");
    set_text(l.table_name, "db.own.parcels");
    set_text(l.spatial_column, "shape");
    l.registration_id = 17;
    l.logfile_id = 7;
    l.logfile_data_id = 7;
    l.flags = 5;
    // The top bit is set, so the value does not fit a signed int32. It shows that the tag makes
    // the round trip unchanged.
    l.session_tag = 0xABCDEF01u;
    l.layer_id = 3;
    l.registration = sample_registration();
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_logfile(&p, &l), 0);
    // Both long names have 226 bytes, at 4 and 230, so the second one does not start on a multiple
    // of four. The column name ends at 488 and six words fill the space up to 512.
    Image expected = Image(512)
                         .text(0, "LoG")
                         .text(4, "u1.log7")
                         .text(230, "db.own.parcels")
                         .text(456, "shape")
                         .i32(488, 17)
                         .i32(492, 7)
                         .i32(496, 7)
                         .i32(500, 5)
                         .u32(504, 0xABCDEF01u)
                         .i32(508, 3);
    // The embedded registration has the same image as one sent alone, so a change to that layout
    // also changes the logfile: 512 + 536 = 1048.
    expected.append(registration_image());
    ASSERT_EQ(expected.b.size(), 1048u);
    EXPECT_EQ(cp.bytes, expected.b);
    LOGFILE back = {};
    ASSERT_EQ(SO_read_logfile(&p, &back), 0);
    EXPECT_EQ(memcmp(&back, &l, sizeof l), 0);
}

TEST(Layout, metadataIs592BytesAndKeepsTheReceiversTag)
{
    VX_METADATA m = {};
    set_text(m.tag, "MtD");
    m.record_id = 2;
    set_text(m.object_name, "parcels");
    set_text(m.object_owner, "own");
    m.object_type = 1;
    set_text(m.classname, "cls");
    set_text(m.property, "prop");
    set_text(m.value, "val");
    set_text(m.description, "about");
    m.date = 999;
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_metadata(&p, &m), 0);
    // The value has 255 bytes, from 268 to 522, so the description starts at the odd offset 523.
    // Its 65 bytes end at 588, where the date is aligned again without padding.
    EXPECT_EQ(cp.bytes, Image(592)
                            .text(0, "MtD")
                            .i32(4, 2)
                            .text(8, "parcels")
                            .text(168, "own")
                            .i32(200, 1)
                            .text(204, "cls")
                            .text(236, "prop")
                            .text(268, "val")
                            .text(523, "about")
                            .i32(588, 999)
                            .b);
    VX_METADATA back = {};
    // A tag unlike the sender's shows which one survives. As the tags must differ after the read,
    // the fields are checked singly and not by one memcmp.
    set_text(back.tag, "mIn");
    ASSERT_EQ(SO_read_metadata(&p, &back), 0);
    EXPECT_STREQ(back.tag, "mIn");
    EXPECT_STREQ(back.description, "about");
    EXPECT_EQ(back.date, 999);
}

TEST(Layout, locatorListSendsAllRecordsThenTheProperties)
{
    VX_LOCATORINFO l[2] = {};
    set_text(l[0].tag, "LoC");
    l[0].locator_id = 1;
    set_text(l[0].name, "a");
    set_text(l[1].tag, "LoC");
    l[1].locator_id = 2;
    set_text(l[1].name, "b");
    set_text(l[1].owner, "o");
    set_text(l[1].category, "c");
    l[1].type = 2;
    set_text(l[1].description, "d");
    char name[] = "k";
    char value[] = "v1";
    // Properties and values are two parallel arrays: values[i] belongs to properties[i], and
    // num_properties gives the length of both.
    char* names[] = {name};
    char* values[] = {value};
    l[1].num_properties = 1;
    l[1].properties = names;
    l[1].values = values;
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_locator_list(&p, l, 2), 0);
    Image expected = Image(4).i32(0, 2);
    // The first locator leaves its count and both pointer words zero and adds nothing after the
    // records, not even a length. The state list differs here, since a missing lineage still costs
    // four bytes.
    expected.append(Image(184).text(0, "LoC").i32(4, 1).text(8, "a"));
    expected.append(Image(184)
                        .text(0, "LoC")
                        .i32(4, 2)
                        .text(8, "b")
                        .text(40, "o")
                        .text(72, "c")
                        .i32(104, 2)
                        .text(108, "d")
                        .i32(172, 1)
                        .i32(176, 1)
                        .i32(180, 1));
    // The strings begin after both records, at 4 + 2 * 184 = 372. The name is sent before its
    // value, and both lengths include the terminator.
    expected.append(Image(4).i32(0, 2)).append_bytes({'k', 0});
    expected.append(Image(4).i32(0, 3)).append_bytes({'v', '1', 0});
    EXPECT_EQ(cp.bytes, expected.b);

    VX_LOCATORINFO back[2] = {};
    int32_t count = 0;
    ASSERT_EQ(SO_read_locator_list(&p, back, 2, &count), 0);
    EXPECT_EQ(back[0].properties, nullptr); /* the first locator has no properties */
    EXPECT_EQ(back[0].values, nullptr);
    // The count is asserted before the arrays are indexed; with no properties both pointers would
    // be null.
    ASSERT_EQ(back[1].num_properties, 1);
    EXPECT_STREQ(back[1].properties[0], "k");
    EXPECT_STREQ(back[1].values[0], "v1");
    // The strings are not freed singly. One free for an array must release its texts too, so the
    // reader has to keep them in the same block as the pointers.
    free(back[1].properties);
    free(back[1].values);
}

TEST(Layout, objectLockIs56BytesWithShortLockType)
{
    VX_OBJECTLOCKINFO o = {};
    set_text(o.tag, "ObL");
    o.pid = 4321;
    set_text(o.owner, "u1");
    o.object_id = 5;
    o.object_type = 6;
    o.application = 999;
    o.lock_type = 1;
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_object_lock_list(&p, &o, 1), 0);
    Image expected = Image(4).i32(0, 1);
    // The lock type is an int16 at 52. The last two bytes stay zero and round the record up to 56.
    expected.append(Image(56).text(0, "ObL").i32(4, 4321).text(8, "u1").i32(40, 5).i32(44, 6)
                        .i32(48, 999).i16(52, 1));
    EXPECT_EQ(cp.bytes, expected.b);
    VX_OBJECTLOCKINFO back = {};
    int32_t count = 0;
    ASSERT_EQ(SO_read_object_lock_list(&p, &back, 1, &count), 0);
    EXPECT_EQ(memcmp(&back, &o, sizeof o), 0);
}

TEST(Layout, lockListsAre72And40ByteEntries)
{
    VX_LAYER_LOCKS ll = {};
    set_text(ll.username, "u");
    ll.lock_type = 2;
    ll.bounds = {1.0, 2.0, 3.0, 4.0};
    VX_TABLE_LOCK tl = {};
    set_text(tl.username, "t");
    tl.lock_type = 1;
    VX_VERSION_LOCK vl = {};
    set_text(vl.username, "v");
    vl.lock_type = 2;
    CapturePort cp;
    SO_PORT p = cp.port();
    // Three lists are sent one after the other, 76 + 44 + 44 bytes. Any of the readers taking too
    // much or too little would break the one behind it.
    ASSERT_EQ(SO_write_vx_layer_locks_list(&p, &ll, 1), 0);
    ASSERT_EQ(SO_write_vx_table_lock_list(&p, &tl, 1), 0);
    ASSERT_EQ(SO_write_vx_version_lock_list(&p, &vl, 1), 0);
    Image expected = Image(4).i32(0, 1);
    // The lock type is at 36 in all three entry types. The layer entry goes on with four doubles
    // from 40 to 71, and the other two end at 40.
    expected.append(Image(72).text(0, "u").i32(36, 2).f64(40, 1).f64(48, 2).f64(56, 3)
                        .f64(64, 4));
    expected.append(Image(4).i32(0, 1)).append(Image(40).text(0, "t").i32(36, 1));
    expected.append(Image(4).i32(0, 1)).append(Image(40).text(0, "v").i32(36, 2));
    EXPECT_EQ(cp.bytes, expected.b);
    VX_LAYER_LOCKS ll2 = {};
    VX_TABLE_LOCK tl2 = {};
    VX_VERSION_LOCK vl2 = {};
    int32_t n = 0;
    ASSERT_EQ(SO_read_vx_layer_locks_list(&p, &ll2, 1, &n), 0);
    ASSERT_EQ(SO_read_vx_table_lock_list(&p, &tl2, 1, &n), 0);
    ASSERT_EQ(SO_read_vx_version_lock_list(&p, &vl2, 1, &n), 0);
    EXPECT_EQ(ll2.bounds.maxy, 4.0);
    EXPECT_STREQ(tl2.username, "t");
    EXPECT_EQ(vl2.lock_type, 2);
}

TEST(Layout, layerStatsIs160BytesWithPadsAt44And100)
{
    VX_LAYER_STATS s = {};
    s.layer_id = 1;
    s.NILs = 2;
    s.POINTs = 3;
    s.MultiPOINTs = 4;
    s.LINEs = 5;
    s.MultiLINEs = 6;
    s.SIMPLE_LINEs = 7;
    s.MultiSIMPLE_LINEs = 8;
    s.AREAs = 9;
    s.MultiAREAs = 10;
    s.TotalFeatures = 11;
    s.bounds = {0.5, 1.5, 2.5, 3.5};
    s.lastModified = 12;
    s.minFid = 13;
    s.maxFid = 14;
    s.minPoints = 15;
    s.maxPoints = 16;
    s.minArea = 17;
    s.maxArea = 18;
    s.minLength = 19;
    s.maxLength = 20;
    s.averagePoints = 21;
    s.averageArea = 22;
    s.averageLength = 23;
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_vx_layer_stats(&p, &s), 0);
    Image expected(160);
    // The eleven counters hold 1 to 11 in order, for example 11 at offset 40 for the total. They
    // end at 44, and four zero bytes follow so that the bounds start at 48, a multiple of eight.
    for (int i = 0; i <= 10; ++i)
        expected.i32(4 * i, i + 1);
    expected.f64(48, 0.5).f64(56, 1.5).f64(64, 2.5).f64(72, 3.5);
    // Five words run from 80 to 99. Four more bytes of padding then bring the remaining doubles to
    // 104.
    expected.i32(80, 12).i32(84, 13).i32(88, 14).i32(92, 15).i32(96, 16);
    // Seven doubles from the minimum area on: i = 0 puts 17 at 104 and i = 6 puts 23 at 152,
    // ending at 160.
    for (int i = 0; i < 7; ++i)
        expected.f64(104 + 8 * i, 17 + i);
    EXPECT_EQ(cp.bytes, expected.b);
    VX_LAYER_STATS back = {};
    ASSERT_EQ(SO_read_vx_layer_stats(&p, &back), 0);
    EXPECT_EQ(memcmp(&back, &s, sizeof s), 0);
}

TEST(Layout, siStatsIs420BytesWithThreeGridsWhateverNGrids)
{
    VX_SI_STATS s = {};
    set_text(s.table, "parcels");
    set_text(s.column, "shape");
    // One grid is declared but three are filled, so a writer that stopped at nGrids would leave
    // zeros where the image expects values.
    s.nGrids = 1;
    for (int g = 0; g < 3; ++g) {
        s.grids[g].features = 100 + g;
        s.grids[g].groupCounts[7] = 200 + g;
        s.grids[g].featuresInside1 = 300 + g;
    }
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_vx_si_stats(&p, &s), 0);
    Image expected = Image(420).text(0, "parcels").text(226, "shape").i32(260, 1);
    // A grid takes 52 bytes. For g = 2 it starts at 264 + 104 = 368, with groupCounts[7] at 404
    // and its last word at 416, which ends the record at 420.
    for (int g = 0; g < 3; ++g)
        expected.i32(264 + 52 * g, 100 + g).i32(264 + 52 * g + 36, 200 + g)
            .i32(264 + 52 * g + 48, 300 + g);
    EXPECT_EQ(cp.bytes, expected.b);
    VX_SI_STATS back = {};
    ASSERT_EQ(SO_read_vx_si_stats(&p, &back), 0);
    EXPECT_EQ(memcmp(&back, &s, sizeof s), 0);
}

TEST(Layout, rasterBandIs184BytesAndNullsTheSeparateObjects)
{
    VX_RASBANDINFO b = {};
    set_text(b.tag, "RbI");
    b.rasterband_id = 1;
    b.sequence_nbr = 2;
    b.cdate = 3;
    b.mdate = 4;
    b.band_flags = 0x8000;
    b.band_types = 0x80000;
    b.band_width = 7;
    b.band_height = 8;
    b.block_width = 9;
    b.block_height = 10;
    b.block_origin_x = -1.5;
    b.block_origin_y = 2.5;
    b.raster_id = 11;
    b.rastercolumn_id = 12;
    b.extent = {1, 2, 3, 4};
    set_text(b.name, "red");
    // Just an address to make the pointer non-null. The record carries the fact that statistics
    // exist, not the object behind it.
    int stats_object = 0;
    b.statistics = &stats_object;
    b.reserved = 13;
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_rasterband(&p, &b), 0);
    Image expected = Image(184).text(0, "RbI");
    const int32_t words[] = {1, 2, 3, 4, 0x8000, 0x80000, 7, 8, 9, 10};
    // The ten words end at 44, and the block origin, a double, starts at 48, so the four bytes
    // between are padding and stay zero.
    for (int i = 0; i < 10; ++i)
        expected.i32(4 + 4 * i, words[i]);
    expected.f64(48, -1.5).f64(56, 2.5).i32(64, 11).i32(68, 12);
    expected.f64(72, 1).f64(80, 2).f64(88, 3).f64(96, 4).text(104, "red");
    expected.i32(168, 1).i32(176, 13); /* statistics present, colour map and mask null */
    EXPECT_EQ(cp.bytes, expected.b);
    VX_RASBANDINFO back = {};
    // The tag has room for three letters and a terminator, so it holds "min" after this call. The
    // check after the read compares all four bytes.
    set_text(back.tag, "mine");
    int other = 0;
    // Gives the receiver a pointer of its own, to show that the read clears it. Callers must keep
    // another copy of such a pointer if they still need the object.
    back.colormap = &other;
    ASSERT_EQ(SO_read_rasterband(&p, &back), 0);
    EXPECT_EQ(memcmp(back.tag, "min", 4), 0);
    EXPECT_EQ(back.statistics, nullptr);
    EXPECT_EQ(back.colormap, nullptr);
    EXPECT_EQ(back.mask, nullptr);
    EXPECT_EQ(back.reserved, 13);
    EXPECT_EQ(back.block_origin_x, -1.5);
    EXPECT_STREQ(back.name, "red");
}

TEST(Layout, rasterIs76Bytes)
{
    VX_RASTERINFO r = {};
    set_text(r.tag, "RaI");
    r.raster_id = 5;
    r.rastercolumn_id = 6;
    set_text(r.description, "img");
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_raster(&p, &r), 0);
    // The description begins at 12 and takes the remaining 64 bytes.
    EXPECT_EQ(cp.bytes, Image(76).text(0, "RaI").i32(4, 5).i32(8, 6).text(12, "img").b);
    VX_RASTERINFO back = {};
    ASSERT_EQ(SO_read_raster(&p, &back), 0);
    EXPECT_EQ(back.rastercolumn_id, 6);
    EXPECT_STREQ(back.description, "img");
}

int32_t some_callback(void*, void**, int32_t*, void**, int32_t*)
{
    // The body is of no account: the test needs a function whose address is not null, so that the
    // record shows 1 in that place.
    return 0;
}

TEST(Layout, rasterAttrIs160BytesAndTheReceiverKeepsItsPointers)
{
    VX_RASTERATTR a = {};
    set_text(a.tag, "RaT");
    a.first_word = 1;
    a.mosaic = 2;
    a.raster_id = 3;
    a.rastercolumn_id = 4;
    a.data_callback = some_callback;
    a.tile_mode = 5;
    a.block_width = 6;
    a.band_count = 7;
    a.pyramid_levels = -1;
    a.colormap_length = 8;
    a.interpolation = 2;
    a.update_switch = 9;
    a.client_word_108 = 10;
    a.extent = {1, 2, 3, 4};
    a.client_bytes_144[15] = 0xEE;
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_rasterattr(&p, &a), 0);
    Image expected = Image(160).text(0, "RaT").i32(4, 1).i32(8, 2).i32(12, 3).i32(16, 4);
    // The callback is the 1 at offset 20. Words not listed, such as those of the pointers left
    // null, are expected to be zero.
    expected.i32(20, 1).i32(28, 5).i32(36, 6).i32(52, 7).i32(64, -1).i32(80, 8).i32(88, 2);
    expected.i32(100, 9).i32(108, 10).f64(112, 1).f64(120, 2).f64(128, 3).f64(136, 4);
    // Index 15 of the client bytes is 144 + 15 = 159, the last byte of the record, so a record cut
    // short would be noticed.
    expected.b[159] = 0xEE;
    EXPECT_EQ(cp.bytes, expected.b);
    VX_RASTERATTR back = {};
    int32_t own_bands[1] = {0};
    // The sender's band list was null. Finding own_bands still in place afterwards shows that the
    // reader does not overwrite its pointer with the 0 from the wire.
    back.band_list = own_bands;
    ASSERT_EQ(SO_read_rasterattr(&p, &back), 0);
    EXPECT_EQ(back.band_list, own_bands);
    // The wire says 1 for the callback, but the receiver had none and must still have none.
    // Storing that 1 as a pointer would lead to a call to a bad address.
    EXPECT_EQ(back.data_callback, nullptr);
    EXPECT_EQ(back.band_count, 7);
    EXPECT_EQ(back.update_switch, 9);
    EXPECT_EQ(back.extent.maxy, 4);
    EXPECT_EQ(back.client_bytes_144[15], 0xEE);
}

TEST(Layout, rasConstraintIs40BytesThenTheBandNumbers)
{
    int32_t bands[] = {3, 1};
    VX_RASCONSTRAINT c = {};
    c.level_of_detail = 2;
    c.num_bands = 2;
    c.band_numbers = bands;
    c.area_flag = 1;
    c.min_column = 4;
    c.min_row = 5;
    c.max_column = 6;
    c.max_row = 7;
    c.interleave = 2;
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_rasconstraint(&p, &c), 0);
    // The 40-byte record and the two band numbers at 40 and 44 are checked as one image. The 1 at
    // offset 12 stands for the band_numbers pointer.
    Image expected = Image(48).i32(4, 2).i32(8, 2).i32(12, 1).i32(16, 1).i32(20, 4).i32(24, 5);
    expected.i32(28, 6).i32(32, 7).i32(36, 2).i32(40, 3).i32(44, 1);
    EXPECT_EQ(cp.bytes, expected.b);
    VX_RASCONSTRAINT* back = nullptr;
    // Unlike most record readers here, this one allocates the structure as well and passes it back
    // through a pointer.
    ASSERT_EQ(SO_read_rasconstraint(&p, &back), 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->num_bands, 2);
    EXPECT_EQ(back->band_numbers[0], 3);
    EXPECT_EQ(back->max_row, 7);
    // Two separate allocations, released inside out: the array is reached through the structure,
    // so the structure has to go last.
    free(back->band_numbers);
    free(back);
}

VX_COLUMN_DEF sample_column(const char* name, int16_t row_id_type)
{
    VX_COLUMN_DEF c = {};
    set_text(c.column_name, name);
    c.zyl_type = 5;
    c.size = 40;
    c.decimal_digits = 0;
    c.nulls_allowed = 1;
    c.row_id_type = row_id_type;
    return c;
}

TEST(Layout, columnDefIsShortCountThen52ByteColumns)
{
    VX_COLUMN_DEF c[2] = {sample_column("name", 3), sample_column("objectid", 1)};
    c[1].zyl_type = 2;
    c[1].size = 10;
    // A negative number of digits checks that this int16 keeps its sign; it appears as FE FF at
    // offset 40 of the column.
    c[1].decimal_digits = -2;
    c[1].nulls_allowed = 0;
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_column_def(&p, 2, c), 0);
    Image expected = Image(2).i16(0, 2);
    // Two int16 fields are each followed by two zero bytes: the digits at 40 before the word at
    // 44, and the row id type at 48 before the end at 52. The count in front is an int16 too, so
    // the message is 2 + 2 * 52 = 106 bytes.
    expected.append(Image(52).text(0, "name").i32(32, 5).i32(36, 40).i32(44, 1).i16(48, 3));
    expected.append(Image(52).text(0, "objectid").i32(32, 2).i32(36, 10).i16(40, -2).i16(48, 1));
    EXPECT_EQ(cp.bytes, expected.b);
    int16_t count = 0;
    VX_COLUMN_DEF* back = nullptr;
    ASSERT_EQ(SO_read_column_def(&p, &count, &back), 0);
    ASSERT_EQ(count, 2);
    // c is an array, so sizeof c covers both columns.
    EXPECT_EQ(memcmp(back, c, sizeof c), 0);
    free(back);
}

TEST(Layout, olderColumnDefIs48BytesAndReadsRowIdTypeAsNone)
{
    // The row id type is 1 here on purpose. The older form ends at 48, just before that field, so
    // the value is lost and the reader has to supply 3. Starting with 3 would not show the
    // difference.
    VX_COLUMN_DEF c = sample_column("name", 1);
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_column_def_30(&p, 1, &c), 0);
    Image expected = Image(2).i16(0, 1);
    expected.append(Image(48).text(0, "name").i32(32, 5).i32(36, 40).i32(44, 1));
    EXPECT_EQ(cp.bytes, expected.b);
    int16_t count = 0;
    VX_COLUMN_DEF* back = nullptr;
    ASSERT_EQ(SO_read_column_def_30(&p, &count, &back), 0);
    EXPECT_EQ(back[0].row_id_type, 3);
    free(back);
}

TEST(Layout, columnDefOfCountZeroIsAShortAndReadsAsNull)
{
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_column_def(&p, 0, nullptr), 0);
    // The parentheses keep the commas of the initialiser list from being taken as separate macro
    // arguments.
    EXPECT_EQ(cp.bytes, (std::vector<uint8_t>{0, 0}));
    // Count and pointer both start with wrong values, so the checks pass only if the reader sets
    // them even when there are no columns.
    int16_t count = 5;
    VX_COLUMN_DEF* back = reinterpret_cast<VX_COLUMN_DEF*>(1);
    ASSERT_EQ(SO_read_column_def(&p, &count, &back), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(back, nullptr);
}

TEST(Layout, inputDescIs8Bytes)
{
    VX_INPUT_DESC d[2] = {{2, 4}, {5, 30}};
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_input_desc(&p, 2, d), 0);
    // The int16 count is followed directly by the entries at 2 and 10, with no padding, so the
    // words are not aligned on the wire.
    EXPECT_EQ(cp.bytes, Image(18).i16(0, 2).i32(2, 2).i32(6, 4).i32(10, 5).i32(14, 30).b);
    int16_t count = 0;
    VX_INPUT_DESC* back = nullptr;
    ASSERT_EQ(SO_read_input_desc(&p, &count, &back), 0);
    EXPECT_EQ(back[1].size, 30);
    free(back);
}

TEST(Layout, indexDefTravelsFieldByField)
{
    char col_a[] = "a";
    char col_b[] = "bb";
    char* names[] = {col_a, col_b};
    int32_t ascending[] = {1, 0};
    VX_INDEX_DEF d = {};
    d.num_columns = 2;
    d.column_names = names;
    set_text(d.index_name, "ix");
    d.unique = 1;
    d.ascending = ascending;
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_index_def(&p, 1, &d), 0);
    // The definition count and its column count are both int16 and share the first four bytes.
    // There is no fixed record here: strings of varying length mean that later fields have no
    // constant offset.
    Image expected = Image(4).i16(0, 1).i16(2, 2);
    // A column is its name and then its direction, before the next column starts. The bare
    // Image(4) on the following line is the 0 for "bb", and the index name and the unique flag
    // close the definition.
    expected.append(Image(4).i32(0, 2)).append_bytes({'a', 0}).append(Image(4).i32(0, 1));
    expected.append(Image(4).i32(0, 3)).append_bytes({'b', 'b', 0}).append(Image(4));
    expected.append(Image(4).i32(0, 3)).append_bytes({'i', 'x', 0}).append(Image(4).i32(0, 1));
    EXPECT_EQ(cp.bytes, expected.b);
    int16_t count = 0;
    VX_INDEX_DEF* back = nullptr;
    ASSERT_EQ(SO_read_index_def(&p, &count, &back), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(back[0].num_columns, 2);
    EXPECT_STREQ(back[0].column_names[1], "bb");
    EXPECT_EQ(back[0].ascending[0], 1);
    EXPECT_STREQ(back[0].index_name, "ix");
    EXPECT_EQ(back[0].unique, 1);
    SO_free_index_defs(count, back); /* the block form: one free per array (ASan checks it) */
}

TEST(Layout, indexDefReaderRefusesNegativeColumnsAndFreesWhatItRead)
{
    char col[] = "a";
    char* names[] = {col};
    int32_t ascending[] = {1};
    VX_INDEX_DEF d = {};
    d.num_columns = 1;
    d.column_names = names;
    set_text(d.index_name, "ix");
    d.ascending = ascending;
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_index_def(&p, 1, &d), 0);
    /* two definitions announced: the second is cut after its column count */
    std::vector<uint8_t> cut = cp.bytes;
    // Changes the low byte of the little-endian count from 1 to 2. The two bytes pushed next are
    // the column count 1 of the second definition, and then the stream ends.
    cut[0] = 2;
    cut.push_back(1);
    cut.push_back(0);
    CapturePort in;
    // Edited bytes no longer match the pieces they were written in, so the exact piece check is
    // switched off here.
    in.piece_mode = false;
    in.bytes = cut;
    SO_PORT q = in.port();
    int16_t count = 0;
    VX_INDEX_DEF* back = nullptr;
    // The first definition has been read completely when the second fails. The reader must release
    // it, because the caller gets null and has nothing left to free.
    EXPECT_EQ(SO_read_index_def(&q, &count, &back), -1);
    EXPECT_EQ(back, nullptr);
    /* a negative number of columns */
    CapturePort negative;
    negative.piece_mode = false;
    negative.bytes = Image(4).i16(0, 1).i16(2, -3).b;
    SO_PORT r = negative.port();
    EXPECT_EQ(SO_read_index_def(&r, &count, &back), -1);
    EXPECT_EQ(back, nullptr);
}

TEST(Layout, indexColumnsInBlockForm)
{
    // The array comes from calloc because SO_free_index_defs releases the array itself along with
    // the columns. A local array could not be passed to it.
    VX_INDEX_DEF* defs = static_cast<VX_INDEX_DEF*>(calloc(2, sizeof(VX_INDEX_DEF)));
    ASSERT_EQ(SO_alloc_index_columns(&defs[0], 3), 0);
    EXPECT_EQ(defs[0].num_columns, 3);
    // The format gives 31 zeros and a 7, which is 32 characters and a terminator. A slot of fewer
    // than 33 bytes would cut the text, and the length check would fail.
    snprintf(defs[0].column_names[2], SO_INDEX_COLUMN_SLOT, "%032d", 7);
    EXPECT_EQ(strlen(defs[0].column_names[2]), 32u);
    EXPECT_EQ(defs[0].column_names[1][0], '\0');
    // With zero columns the call succeeds and leaves the names null, and the free below has to
    // cope with such an entry.
    ASSERT_EQ(SO_alloc_index_columns(&defs[1], 0), 0);
    EXPECT_EQ(defs[1].column_names, nullptr);
    SO_free_index_defs(2, defs);
    // Releasing an empty result is allowed, so callers need no test for null after a read that
    // returned count 0.
    SO_free_index_defs(0, nullptr);
}

TEST(Layout, constructIsTablesThenWhereClause)
{
    char t1[] = "parcels";
    char* tables[] = {t1};
    char where[] = "id > 3";
    VX_SQL_CONSTRUCT c = {1, tables, where};
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_construct(&p, &c), 0);
    ASSERT_EQ(SO_write_construct(&p, nullptr), 0); /* a null construct: 0 tables, no clause */
    // The first word is the number of tables and the second the length of "parcels" with its
    // terminator, 7 + 1 = 8.
    Image expected = Image(8).i32(0, 1).i32(4, 8);
    expected.append_bytes({'p', 'a', 'r', 'c', 'e', 'l', 's', 0});
    expected.append(Image(4).i32(0, 7)).append_bytes({'i', 'd', ' ', '>', ' ', '3', 0});
    // The null construct: four bytes for 0 tables and four for the empty where clause. It reads
    // back as a structure with null members, so the receiver cannot tell it from an empty one.
    expected.append(Image(8));
    EXPECT_EQ(cp.bytes, expected.b);
    VX_SQL_CONSTRUCT back = {};
    ASSERT_EQ(SO_read_construct(&p, &back), 0);
    EXPECT_EQ(back.num_tables, 1);
    EXPECT_STREQ(back.tables[0], "parcels");
    EXPECT_STREQ(back.where, "id > 3");
    // Freeing the pointer array must also release the table names, while the where clause is an
    // allocation of its own.
    free(back.tables);
    free(back.where);
    VX_SQL_CONSTRUCT empty = {};
    ASSERT_EQ(SO_read_construct(&p, &empty), 0);
    EXPECT_EQ(empty.tables, nullptr);
    EXPECT_EQ(empty.where, nullptr);
}

TEST(Layout, queryInfoTravelsInItsOrder)
{
    char col[] = "shape";
    char* columns[] = {col};
    char t1[] = "t";
    char* tables[] = {t1};
    // No where clause is given, so it travels as the length 0 and comes back as null.
    VX_SQL_CONSTRUCT construct = {1, tables, nullptr};
    char by[] = " order by 1";
    VX_QUERYINFO q = {};
    set_text(q.tag, "QuE");
    q.num_columns = 1;
    q.columns = columns;
    q.construct = &construct;
    q.query_type = 4;
    q.by_clause = by;
    q.entity_type = 0x10;
    CapturePort cp;
    SO_PORT p = cp.port();
    ASSERT_EQ(SO_write_query_info(&p, &q), 0);
    Image expected = Image(8).i32(0, 1).i32(4, 6);
    expected.append_bytes({'s', 'h', 'a', 'p', 'e', 0});
    // The construct has no flag in front of it: the 1 is its number of tables and the 2 the length
    // of "t". The last four bytes are the missing where clause.
    expected.append(Image(8).i32(0, 1).i32(4, 2)).append_bytes({'t', 0}).append(Image(4));
    // The query type 4 is followed by the clause, whose leading space is kept: 11 characters and
    // the terminator make 12.
    expected.append(Image(8).i32(0, 4).i32(4, 12)).append_bytes(
        {' ', 'o', 'r', 'd', 'e', 'r', ' ', 'b', 'y', ' ', '1', 0});
    expected.append(Image(12).i32(8, 0x10)); /* no hints, no logfile, entity types */
    EXPECT_EQ(cp.bytes, expected.b);

    VX_QUERYINFO back = {};
    ASSERT_EQ(SO_read_query_info(&p, &back), 0);
    EXPECT_EQ(back.num_columns, 1);
    EXPECT_STREQ(back.columns[0], "shape");
    EXPECT_STREQ(back.construct->tables[0], "t");
    EXPECT_EQ(back.construct->where, nullptr);
    EXPECT_STREQ(back.by_clause, " order by 1");
    EXPECT_EQ(back.hints, nullptr);
    EXPECT_EQ(back.logfile, nullptr);
    EXPECT_EQ(back.entity_type, 0x10);
    free(back.columns);
    // The tables are reached through the construct, so they go first. The reader has allocated the
    // construct structure too.
    free(back.construct->tables);
    free(back.construct);
    free(back.by_clause);
    // A missing output structure is the caller's mistake and has its own code, unlike the -1 given
    // for bad data. The stream is already used up at this point, so the answer cannot come from
    // reading.
    EXPECT_EQ(SO_read_query_info(&p, nullptr), -259);
}

/* ---- malformed input from the peer ----------------------------------------------------------- */

CapturePort peer_sends(const std::vector<uint8_t>& bytes)
{
    CapturePort cp;
    // These bytes did not come from a writer, so there are no recorded pieces to hold the reads
    // to; readers may take them in portions of any size.
    cp.piece_mode = false;
    cp.bytes = bytes;
    return cp;
}

TEST(Layout, malformedStringLongerThanTheCapacityIsRefusedAndNothingIsWritten)
{
    CapturePort cp = peer_sends(Image(4).i32(0, 6).append_bytes({'a', 'b', 'c', 'd', 'e', 0}).b);
    SO_PORT p = cp.port();
    char buffer[8] = "ZZZZZZZ";
    // The capacity passed is 5 although the buffer has 8 bytes, so a write past the limit would
    // show in the letters instead of damaging the stack. The text needs 6 with its terminator, one
    // too many.
    EXPECT_EQ(SO_read_string(&p, buffer, 5), -1);
    EXPECT_STREQ(buffer, "ZZZZZZZ");
}

TEST(Layout, malformedLengthsAndCountsAreRefused)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // A plain function pointer is enough because the lambdas below capture nothing; they
        // declare their own output variables.
        int32_t (*read)(const SO_PORT*);
    };
    const Case cases[] = {
        {"negative string length", Image(4).i32(0, -1).b,
         [](const SO_PORT* p) {
             char b[4];
             return SO_read_string(p, b, 4);
         }},
        {"dynamic string above the bound", Image(4).i32(0, SO_MAX_TEXT_LENGTH + 1).b,
         [](const SO_PORT* p) {
             // There is no buffer of the caller's to limit the length here, so the reader's own
             // bound applies. It has to hold before anything is allocated for the length.
             char* t = nullptr;
             return SO_read_dynamic_string(p, &t);
         }},
        {"short array above the capacity", Image(2).i16(0, 3).b,
         [](const SO_PORT* p) {
             // Room for two elements against an announced three.
             int16_t n = 0, v[2];
             return SO_read_short_array(p, 2, &n, v);
         }},
        {"list count above the capacity", Image(4).i32(0, 3).b,
         [](const SO_PORT* p) {
             VERSION v[2];
             int32_t n = 0;
             return SO_read_version_list(p, v, 2, &n);
         }},
        {"negative list count", Image(4).i32(0, -1).b,
         [](const SO_PORT* p) {
             VERSION v[2];
             int32_t n = 0;
             return SO_read_version_list(p, v, 2, &n);
         }},
        {"blob segment above the capacity", Image(8).i32(0, 11).i32(4, 1).b,
         [](const SO_PORT* p) {
             // The capacity is 10 and the segment announces 11, the smallest excess.
             char b[10];
             int32_t n = 0, last = 0;
             return SO_read_blob_seg(p, b, 10, &n, &last);
         }},
        {"construct with too many tables", Image(4).i32(0, SO_MAX_CONSTRUCT_TABLES + 1).b,
         [](const SO_PORT* p) {
             VX_SQL_CONSTRUCT c = {};
             return SO_read_construct(p, &c);
         }},
        {"table name beyond its 194-byte slot", Image(8).i32(0, 1).i32(4, 195).b,
         [](const SO_PORT* p) {
             // The slot includes the terminator, so a length of 194 is the largest that fits and
             // 195 is one beyond it.
             VX_SQL_CONSTRUCT c = {};
             return SO_read_construct(p, &c);
         }},
        {"raster constraint with too many bands",
         Image(40).i32(8, SO_MAX_RASTER_BANDS + 1).b,
         [](const SO_PORT* p) {
             // The band count is the word at offset 8 of the 40-byte record. It decides how much
             // is allocated, so it has to be checked before the array is made.
             VX_RASCONSTRAINT* c = nullptr;
             return SO_read_rasconstraint(p, &c);
         }},
        {"locator with too many properties",
         Image(184).i32(172, SO_MAX_LOCATOR_PROPERTIES + 1).b,
         [](const SO_PORT* p) {
             VX_LOCATORINFO l = {};
             return SO_read_locator(p, &l);
         }},
        {"property name beyond its 33-byte slot",
         Image(184).i32(172, 1).append(Image(4).i32(0, 34)).b,
         [](const SO_PORT* p) {
             // One property is announced at offset 172, and the length of its name follows the
             // record. The slot has 33 bytes with the terminator, so 34 does not fit.
             VX_LOCATORINFO l = {};
             return SO_read_locator(p, &l);
         }},
        {"stream ends inside a record", Image(100).b,
         [](const SO_PORT* p) {
             // 100 of the 280 bytes are there, so the failure comes from the stream and not from a
             // bad length.
             VERSION v;
             return SO_read_version(p, &v);
         }},
    };
    for (const Case& c : cases) {
        // A fresh port for every case, so bytes left unread by one refusal cannot reach the next.
        // The label names the case in the failure message.
        CapturePort cp = peer_sends(c.bytes);
        SO_PORT p = cp.port();
        EXPECT_EQ(c.read(&p), -1) << c.what;
    }
}

TEST(Layout, malformedFixedTextsAreTerminatedAtTheirLastByte)
{
    Image img(280);
    for (size_t i = 0; i < 280; ++i)
        img.b[i] = 'x'; /* no terminator anywhere */
    CapturePort cp = peer_sends(img.b);
    SO_PORT p = cp.port();
    VERSION v = {};
    // The read succeeds: missing terminators are repaired, not refused. The numeric fields are
    // filled with the same letters and are accepted as they are.
    ASSERT_EQ(SO_read_version(&p, &v), 0);
    EXPECT_EQ(strlen(v.tag), 3u);
    // The field has 64 bytes and the last is overwritten with the terminator, which leaves 63
    // letters. By the same rule the 4-byte tag keeps 3 and the 32-byte owners 31.
    EXPECT_EQ(strlen(v.name), 63u);
    EXPECT_EQ(strlen(v.owner), 31u);
    EXPECT_EQ(strlen(v.parent_owner), 31u);
}

TEST(Layout, malformedStringWithoutTerminatorIsTerminatedWithinItsLength)
{
    CapturePort cp = peer_sends(Image(4).i32(0, 3).append_bytes({'a', 'b', 'c'}).b);
    SO_PORT p = cp.port();
    char buffer[8];
    memset(buffer, 'Z', sizeof buffer);
    ASSERT_EQ(SO_read_string(&p, buffer, 8), 0);
    // The announced length 3 should include the terminator, so the third byte is made one and the
    // 'c' is lost. Adding a terminator after it would write a fourth byte, which the next check
    // rules out.
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(buffer[3], 'Z'); /* nothing beyond the received length */
}

TEST(Layout, malformedLineageThatDisagreesWithItsLengthIsRefusedAndFreed)
{
    /* A state claiming 1 ancestor; its lineage says 9 bytes of ids follow but only 1 does. */
    Image img = Image(56).i32(48, 1).i32(52, 1);
    // The announced length 2 agrees with the record: one prefix byte and one id byte. Just the
    // prefix 9 is wrong, so the reader must look inside the lineage and not merely compare
    // lengths.
    img.append(Image(4).i32(0, 2)).append_bytes({0x09, 0x05});
    CapturePort cp = peer_sends(img.b);
    SO_PORT p = cp.port();
    STATE s = {};
    EXPECT_EQ(SO_read_state(&p, &s), -1);
    // The reader had to take in the bytes before it could judge them. After refusing them it must
    // leave null, or the caller would hold a pointer to released memory.
    EXPECT_EQ(s.lineage, nullptr);
}

TEST(Layout, malformedListReadStopsAtTheCapacityLeavingLaterRecordsAlone)
{
    REGISTRATION r = sample_registration();
    CapturePort writer;
    SO_PORT wp = writer.port();
    REGISTRATION three[3] = {r, r, r};
    ASSERT_EQ(SO_write_registration_list(&wp, three, 3), 0);
    CapturePort cp = peer_sends(writer.bytes);
    SO_PORT p = cp.port();
    // The array has three places but the read is told of two. The third is real memory, so a write
    // beyond the capacity can be observed through its id -7.
    REGISTRATION room[3] = {};
    room[2].registration_id = -7;
    int32_t count = 0;
    EXPECT_EQ(SO_read_registration_list(&p, room, 2, &count), -1);
    // The first record would have fitted, yet it is still zero: the count 3 is refused before any
    // record is stored.
    EXPECT_EQ(room[0].registration_id, 0);
    EXPECT_EQ(room[2].registration_id, -7);
}

}  // namespace
