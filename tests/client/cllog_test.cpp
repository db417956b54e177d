/*
 * tests/client/cllog_test.cpp
 *    The client's logfile calls against a scripted peer, natively and in XDR, and the
 *    logfile-information handle.
 *
 *    handle: the public codes over the shared object (create, persistence, target, freed)
 *    id batches: the batches of command 158 until the number wanted or the end; a batch
 *           larger than asked is a broken reply and nothing lands past the caller's buffer
 *    lists: counts out of bounds are broken replies; a list that cannot be held is read and
 *           dropped (-13) with the next reply read correctly; a list read whole is tagged
 *    local checks: what is refused before anything is sent
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/cllog.h"
#include "tests/client/clstream_peer.h"
#include "vx.h"

namespace {

using clpeer::Peer;
using clpeer::read_long;
using clpeer::reply;

// These numbers key the handlers given to peer.on and the tallies read back with peer.count, so a
// wrong one leaves the client's request without its script.
constexpr int32_t kGetByOwner = 152;
constexpr int32_t kGetByTable = 153;
constexpr int32_t kGetIdList = 158;
constexpr int32_t kCount = 34;

// Holds up to 4096 characters and the terminator. A failed read is recorded without stopping the
// handler, which goes on with whatever text holds.
std::string read_string(CHANLSYS* ch)
{
    char text[4097] = "";
    EXPECT_EQ(CH_read_string(ch, text, sizeof text), 0);
    return text;
}

// The tag is left zero here. A handle built from such a record passes the library's validity check
// only if it is tagged on the way to the caller, which the list test relies on.
LOGFILE record(const char* name)
{
    LOGFILE l{};
    std::snprintf(l.logfile_name, sizeof l.logfile_name, "%s", name);
    std::snprintf(l.table_name, sizeof l.table_name, "ZYL.U.PARCELS");
    l.flags = 5;
    l.logfile_id = 7;
    return l;
}

class LogPeer : public testing::TestWithParam<int32_t> {
  protected:
    // The peer is built but not started, so each test can register its handlers before calling
    // start.
    LogPeer() : peer_(GetParam()) {}
    Peer peer_;
    VX_CONNECTION c() { return peer_.connection; }
};

// A logfile of total ids served by command 158 in batches of at most what is asked and 1000,
// the last with -4; extra ids are added to the first batch when asked.
void serve_ids(Peer& peer, int32_t total, int32_t extra = 0)
{
    // The handler captures by copy and outlives this function, so the running total sits behind a
    // shared pointer and carries over from one request to the next.
    auto sent = std::make_shared<int32_t>(0);
    peer.on(kGetIdList, [=](CHANLSYS* ch) {
        // The descriptor comes first and is dropped; it has to be read to reach the maximum behind
        // it.
        read_long(ch);
        const int32_t wanted = read_long(ch);
        // With 2500 ids and 1200 wanted, the first request gives min(1200, 1000, 2500) = 1000 and
        // the next, asking for 200, gives 200. Once all are sent the last term is 0 and the batch
        // is empty.
        int32_t n = std::min({wanted, 1000, total - *sent});
        if (*sent == 0)
            n += extra;
        std::vector<int32_t> ids(static_cast<size_t>(std::max(n, 0)));
        // Ids run from 1 without gaps across batches, so the last id received equals the number
        // received. The tests use this to see that batches land one behind the other.
        for (int32_t i = 0; i < n; ++i)
            ids[static_cast<size_t>(i)] = *sent + i + 1;
        *sent += n;
        // The reply is the code, the count, then the ids. The end code goes with the batch that
        // reaches the total, so it can arrive together with ids; an empty batch has no array at
        // all.
        EXPECT_EQ(CH_write_long(ch, *sent >= total ? VX_STREAM_FINISHED : 0), 0);
        EXPECT_EQ(CH_write_long(ch, n), 0);
        if (n > 0) {
            EXPECT_EQ(CH_write_fid_array(ch, ids.data(), n), 0);
        }
        EXPECT_EQ(CH_flush(ch), 0);
    });
}

TEST_P(LogPeer, IdBatchesUntilTheNumberWantedOrTheEnd)
{
    struct Case {
        int32_t total, wanted, rc, received, requests;
    } cases[] = {
        {5000, 5000, 0, 5000, 5},            // whole batches of 1000
        {3, 10, VX_STREAM_FINISHED, 3, 2},   // the end comes first; one more request brings none
        {3, 3, 0, 3, 1},                     // all wanted came, though the end came with them
        {2500, 1200, 0, 1200, 2},            // the second batch asks for the 200 still wanted
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.total << " ids, " << k.wanted << " wanted");
        // A new peer for each case, because both the ids already sent and the request tally belong
        // to one peer.
        Peer peer(GetParam());
        serve_ids(peer, k.total);
        peer.start();
        std::vector<int32_t> ids(static_cast<size_t>(k.wanted));
        int32_t n = -1;
        EXPECT_EQ(VX_log_get_id_list(peer.connection, 9, k.wanted, &n, ids.data()), k.rc);
        EXPECT_EQ(n, k.received);
        // The buffer starts as zeros. For 1200 wanted the last slot holds 1200; for 10 wanted out
        // of 3 the tenth slot was never written and is still 0.
        EXPECT_EQ(ids.back(), k.wanted <= k.total ? k.wanted : 0);
        EXPECT_EQ(peer.count(kGetIdList), k.requests);
    }
}

TEST_P(LogPeer, ABatchLargerThanAskedIsABrokenReplyAndWritesNothingPastTheBuffer)
{
    serve_ids(peer_, 3000, 5); // the first batch brings 1005 of the 1000 asked
    peer_.start();
    auto ids = std::make_unique<int32_t[]>(2000); // the sanitizer build watches its end
    int32_t n = -1;
    EXPECT_EQ(VX_log_get_id_list(c(), 9, 2000, &n, ids.get()), VX_NETWORK_IO_ERROR);
    // Not even the 1000 ids that were asked for are reported: a broken batch counts for nothing.
    EXPECT_EQ(n, 0);
    // The 1005 ids above would still have fitted the buffer of 2000, so that case tests the limit
    // of one batch. Here a fourth id would fall outside the allocation itself.
    auto few = std::make_unique<int32_t[]>(3);
    Peer small(GetParam());
    serve_ids(small, 10, 1); // 4 ids for the 3 wanted
    small.start();
    EXPECT_EQ(VX_log_get_id_list(small.connection, 9, 3, &n, few.get()), VX_NETWORK_IO_ERROR);
}

// A list reply: code 0, the count, then (when write_list) the list of count records.
void serve_list(Peer& peer, int32_t code, int32_t count, bool write_list)
{
    // The request's strings are all consumed before the reply, one for the owner and two for the
    // table, or the rest would be taken for the next command.
    peer.on(code, [=](CHANLSYS* ch) {
        read_string(ch);
        if (code == kGetByTable)
            read_string(ch);
        EXPECT_EQ(CH_write_long(ch, 0), 0);
        EXPECT_EQ(CH_write_long(ch, count), 0);
        // Without the list nothing follows the count, so the client has to refuse on the count
        // alone. This also keeps a count of -1 from becoming a vector size.
        if (write_list) {
            std::vector<LOGFILE> list(static_cast<size_t>(count));
            for (int32_t i = 0; i < count; ++i)
                list[static_cast<size_t>(i)] = record(("U.L" + std::to_string(i)).c_str());
            EXPECT_EQ(CH_write_logfile_list(ch, list.data(), count), 0);
        }
        EXPECT_EQ(CH_flush(ch), 0);
    });
}

TEST_P(LogPeer, ListCountsOutOfBoundsAreBrokenReplies)
{
    // One step outside each end of the permitted range.
    for (const int32_t count : {-1, CLLOG_MAX_LIST_COUNT + 1}) {
        Peer peer(GetParam());
        serve_list(peer, kGetByOwner, count, false);
        peer.start();
        VX_LOGINFO* list = nullptr;
        int32_t n = -1;
        EXPECT_EQ(VX_log_get_by_owner(peer.connection, "U", &list, &n), VX_NETWORK_IO_ERROR)
            << count;
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(n, 0);
    }
}

TEST_P(LogPeer, AListThatCannotBeHeldIsDroppedAndTheNextReplyReadsCorrectly)
{
    serve_list(peer_, kGetByTable, 40, true);
    peer_.on(kCount, [](CHANLSYS* ch) {
        EXPECT_EQ(read_long(ch), 12);
        reply(ch, 0);
        EXPECT_EQ(CH_write_long(ch, 321), 0);
        EXPECT_EQ(CH_flush(ch), 0);
    });
    peer_.start();
    VX_LOGINFO* list = nullptr;
    int32_t n = -1;
    // Only the next allocation fails, so the same call succeeds further down on the same
    // connection.
    cllog_fail_next_list_allocation();
    EXPECT_EQ(VX_log_get_by_table(c(), "", "PARCELS", &list, &n), VX_OUT_OF_CLMEM);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(n, 0);
    // 321 comes back only if all 40 dropped records were drained; leftover bytes would be read as
    // this reply.
    EXPECT_EQ(VX_log_count(c(), 12), 321) << "the channel is still in step";

    ASSERT_EQ(VX_log_get_by_table(c(), "", "PARCELS", &list, &n), 0);
    ASSERT_EQ(n, 40);
    // The last record is the one checked, since a list cut short or tagged only in part would show
    // there.
    char name[VX_LOGFILE_NAME_SIZE] = "";
    EXPECT_EQ(VX_loginfo_get_name(list[39], name), 0) << "every record is tagged valid";
    EXPECT_STREQ(name, "U.L39");
    VX_loginfo_free_list(list, n);
}

TEST_P(LogPeer, WhatTheCallsRefuseBeforeSending)
{
    VX_LOGINFO info = nullptr;
    ASSERT_EQ(VX_loginfo_create(&info), 0);
    LOGFILE freed_record{};
    std::memcpy(freed_record.tag, "gOl", 4); /* as a freed handle is tagged */
    VX_LOGINFO freed = &freed_record;
    const std::string long_owner(32, 'o');
    int32_t fd = 0, n = 0, ids[3] = {1, 2, 3};
    VX_LOGINFO* list = nullptr;
    char table[VX_LOGFILE_NAME_SIZE] = "";
    // The calls run while this array is initialised, in the order listed and before the peer is
    // started. The loop below only compares the codes already collected.
    struct Case {
        const char* what;
        int32_t rc, expected;
    } cases[] = {
        {"copy onto itself", VX_log_copy(c(), "U.A", "U.A"), 0},
        {"copy of no name", VX_log_copy(c(), nullptr, "U.A"), VX_LOGFILE_NOT_FOUND},
        {"id 0", VX_log_add_id(c(), 1, 0), VX_ROW_NOT_FOUND},
        {"id list without ids", VX_log_add_id_list(c(), 1, 3, nullptr), VX_INVALID_POINTER},
        {"delete without ids", VX_log_delete_id_list(c(), 1, 3, nullptr), VX_INVALID_POINTER},
        {"maximum 0", VX_log_get_id_list(c(), 1, 0, &n, ids), VX_INVALID_PARAM_VALUE},
        {"no count", VX_log_get_id_list(c(), 1, 3, nullptr, ids), VX_INVALID_POINTER},
        {"open without a name", VX_log_open(c(), nullptr, table, 0, 1, &fd), VX_INVALID_POINTER},
        {"delete of no name", VX_log_delete(c(), nullptr), VX_LOGFILE_NOT_FOUND},
        {"sort of no name", VX_log_sort(c(), nullptr), VX_LOGFILE_NOT_FOUND},
        {"type 3", VX_log_set_type(c(), "U.A", 3), VX_INVALID_PARAM_VALUE},
        {"combine without result", VX_log_combine(c(), "U.A", "U.B", nullptr, 1), VX_INVALID_POINTER},
        {"combine 5", VX_log_combine(c(), "U.A", "U.B", "U.C", 5), VX_INVALID_PARAM_VALUE},
        {"make name without room", VX_log_make_name(c(), nullptr), VX_LOGFILE_NOT_FOUND},
        {"open descriptor 0", VX_log_get_open_log_info(c(), 0, info), VX_INVALID_POINTER},
        {"freed record", VX_log_create(c(), freed), VX_LOGINFO_NOT_INIT},
        {"count of a freed record", VX_log_count_ids(c(), freed), VX_LOGINFO_NOT_INIT},
        {"open log without out", VX_log_open_log(c(), info, 0, nullptr), VX_INVALID_POINTER},
        {"owner of 32", VX_log_get_by_owner(c(), long_owner.c_str(), &list, &n), VX_INVALID_PARAM_VALUE},
        {"table of no name", VX_log_get_by_table(c(), "", nullptr, &list, &n), VX_INVALID_POINTER},
        {"grant to nobody", VX_log_grant_access(c(), "U", nullptr), VX_INVALID_POINTER},
        {"extent of no name", VX_log_calculate_extent(c(), nullptr, nullptr, nullptr, nullptr, nullptr), VX_INVALID_POINTER},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.rc, k.expected) << k.what;
    peer_.start();
    // The connection is freed before the tallies are read, so that its closing command is among
    // them.
    peer_.free_connection();
    EXPECT_EQ(peer_.count(23), 1) << "nothing but the end was sent";
    EXPECT_EQ(peer_.count(kGetByOwner) + peer_.count(40) + peer_.count(18), 0);
    VX_loginfo_free(info);
}

// Runs every LogPeer test once per channel kind; the generated names tell the two runs apart in
// the test output.
INSTANTIATE_TEST_SUITE_P(Channels, LogPeer, testing::Values(CH_SOCKET, CH_XDR),
                         [](const testing::TestParamInfo<int32_t>& i) {
                             return i.param == CH_XDR ? std::string("xdr") : std::string("native");
                         });

TEST(LogInfo, ThePublicCodesOverTheSharedObject)
{
    EXPECT_EQ(VX_loginfo_create(nullptr), VX_INVALID_POINTER);
    VX_LOGINFO info = nullptr;
    ASSERT_EQ(VX_loginfo_create(&info), 0);
    EXPECT_EQ(VX_loginfo_is_persistent(info), 0) << "made temporary";
    // 7 is stored as a yes: the query afterwards returns 1, not 7.
    EXPECT_EQ(VX_loginfo_set_persistence(info, 7), 0) << "any non-zero value is persistent";
    EXPECT_EQ(VX_loginfo_is_persistent(info), 1);
    EXPECT_EQ(VX_loginfo_set_target_object(info, 3, "T", "S"), VX_INVALID_POINTER);
    // Type 2 needs a column, so an empty one is refused, while type 1 below accepts a null column.
    // Type 3 is refused outright.
    EXPECT_EQ(VX_loginfo_set_target_object(info, 2, "T", ""), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_loginfo_set_target_object(info, 1, "T", nullptr), 0);
    EXPECT_EQ(VX_loginfo_set_target_object(info, 2, "T", "SHAPE"), 0);
    EXPECT_EQ(VX_loginfo_is_persistent(info), 1) << "table to layer keeps the persistence";
    int32_t type = 0;
    char table[VX_LOGFILE_NAME_SIZE] = "", column[32] = "";
    EXPECT_EQ(VX_loginfo_get_target_object(info, &type, table, column), 0);
    EXPECT_EQ(type, 2);
    EXPECT_STREQ(column, "SHAPE");
    EXPECT_EQ(VX_loginfo_set_persistence(info, 0), 0);
    EXPECT_EQ(VX_loginfo_is_persistent(info), 0);
    EXPECT_EQ(VX_loginfo_set_name(info, std::string(226, 'n').c_str()), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_loginfo_get_name(info, nullptr), VX_INVALID_POINTER);
    VX_loginfo_free(info);
    LOGFILE freed{};
    std::memcpy(freed.tag, "gOl", 4);
    // This query has no separate way to report an error, so an invalid handle reads as 0, while
    // VX_loginfo_get_name returns a code for the same handle.
    EXPECT_EQ(VX_loginfo_is_persistent(&freed), 0) << "a freed handle";
    EXPECT_EQ(VX_loginfo_get_name(&freed, table), VX_LOGINFO_NOT_INIT);
    // A null list with a count of 3 must return without touching any element; the test passes by
    // not crashing.
    VX_loginfo_free_list(nullptr, 3);
}

}  // namespace
