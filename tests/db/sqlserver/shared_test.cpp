/*
 * tests/db/sqlserver/shared_test.cpp
 *    Unit tests of the shared server state's handle, without a database (the bookkeeping both
 *    libraries share is tested in tests/db/common/shared_test.cpp).
 *
 *    Plan:
 *      SharedFidBlock.*       a held block answers count 0 and 1; negative counts only drop it
 *      SharedDisplay.*        the texts of the four lock displays
 *      SharedHandle.*         counters that need no database, the mutex of a direct connect;
 *                             every call on a null handle answers -65 (or null, or nothing)
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db/sqlserver/shared.h"

namespace {

/* ---- feature-id blocks held by the handle ---- */

class SharedFidBlock : public ::testing::Test {
protected:
    // The block stands for ids 1001 to 1399 of layer 3, since next_id is 1001 and 399 ids are
    // left. It is linked in by hand, so the tests need no connection to fill it.
    void SetUp() override
    {
        // calloc clears every field not set below, so next is null and the list ends after this
        // one block. It also pairs with the std::free in TearDown; new would not.
        block_ = static_cast<SM_FID_BLOCK*>(std::calloc(1, sizeof(SM_FID_BLOCK)));
        block_->layer_id = 3;
        block_->next_id = 1001;
        block_->ids_left = 399;
        block_->registration_id = 9;
        // From here on the block belongs to the server's list, and TearDown releases it through
        // that list rather than through block_.
        server_.fid_blocks = block_;
    }
    void TearDown() override
    {
        // Walks whatever list the test left behind. If the test dropped the block, the head is
        // already null and nothing is freed here. The successor is read before the node is freed,
        // because the node must not be touched afterwards.
        while (server_.fid_blocks) {
            SM_FID_BLOCK* n = server_.fid_blocks->next;
            std::free(server_.fid_blocks);
            server_.fid_blocks = n;
        }
    }
    // Value initialisation zeroes the handle, so it begins with no blocks and no connection.
    SM_SERVER server_{};
    // Second pointer to the block in the list, kept so that tests can read ids_left. It owns
    // nothing, and it should not be read once a call has dropped the block.
    SM_FID_BLOCK* block_ = nullptr;
};

TEST_F(SharedFidBlock, CountZeroReportsTheNextIdAndTakesNothing)
{
    // Asking twice is the point: had the first call consumed an id, the second would answer 1002
    // and ids_left would be 398.
    EXPECT_EQ(SM_layer_get_fid_range(&server_, 3, 0), 1001);
    EXPECT_EQ(SM_layer_get_fid_range(&server_, 3, 0), 1001);
    EXPECT_EQ(block_->ids_left, 399);
}

TEST_F(SharedFidBlock, CountOneHandsOutConsecutiveIds)
{
    // Two single requests yield 1001 and 1002, and the count 0 that follows only peeks at 1003. So
    // ids_left falls by two, from 399 to 397.
    EXPECT_EQ(SM_layer_get_fid_range(&server_, 3, 1), 1001);
    EXPECT_EQ(SM_layer_get_fid_range(&server_, 3, 1), 1002);
    EXPECT_EQ(SM_layer_get_fid_range(&server_, 3, 0), 1003);
    EXPECT_EQ(block_->ids_left, 397);
}

TEST_F(SharedFidBlock, NegativeCountOnlyDropsTheBlock)
{
    // The 0 here is a plain success code, not an id. Layer 3 held the only block, so the list head
    // must become null.
    EXPECT_EQ(SM_layer_get_fid_range(&server_, 3, -1), 0);
    EXPECT_EQ(server_.fid_blocks, nullptr);
    EXPECT_EQ(SM_layer_get_fid_range(&server_, 4, -1), 0);  // no block: nothing happens
}

TEST_F(SharedFidBlock, CountAboveOneIsRefused)
{
    // The block holds 399 ids, so the refusal is about the count itself and not about a shortage.
    // A refused call must leave the block as it was.
    EXPECT_EQ(SM_layer_get_fid_range(&server_, 3, 2), -83);
    EXPECT_EQ(block_->ids_left, 399);
}

/* ---- displays ---- */

std::string shown(const std::function<void(FILE*)>& print)
{
    // The buffer is zero-filled and the stream is given one byte less than its size, so the last
    // byte stays zero and the returned text is always terminated. At most 511 characters can be
    // captured; a longer display would be cut short.
    char buffer[512] = {};
    FILE* f = fmemopen(buffer, sizeof buffer - 1, "w");
    print(f);
    // The stream is buffered, so the text is only certain to be in buffer after fclose has flushed
    // it. Reading before this line could give an empty string.
    std::fclose(f);
    return buffer;
}

TEST(SharedDisplay, LayerLockWithAndWithoutArea)
{
    // Positional initialisation: 12 is the ZYL id, and the last four values are minx, miny, maxx
    // and maxy. Layer and lock type are both 3 here.
    SM_LAYER_LOCK l{12, 3, 3, 1, 2, 30, 40};
    // The third argument is an index printed in front of the line, where 0 leaves it out and 4
    // gives "  4  ". The last argument asks for the second line with the area.
    EXPECT_EQ(shown([&](FILE* f) { SM_lock_display(&l, f, 0, 1); }),
              "ZYL Id:    12, Map Layer:   3, Lock Type: Update Area\n"
              "    Lock Area: minx: 1, miny: 2, maxx: 30, maxy: 40\n");
    EXPECT_EQ(shown([&](FILE* f) { SM_lock_display(&l, f, 4, 0); }),
              "  4  ZYL Id:    12, Map Layer:   3, Lock Type: Update Area\n");
    l.lock_type = 1;
    // The area is requested, yet type 1 covers the whole layer, so no area line may appear.
    EXPECT_EQ(shown([&](FILE* f) { SM_lock_display(&l, f, 0, 1); }),
              "ZYL Id:    12, Map Layer:   3, Lock Type: Update Layer\n");
    l.lock_type = 4;
    // Only the join between the label and the area line is searched for, which shows that type 4
    // prints its area just as type 3 does.
    EXPECT_NE(shown([&](FILE* f) { SM_lock_display(&l, f, 0, 1); }).find("Auto Area\n    Lock"),
              std::string::npos);
}

TEST(SharedDisplay, StateAndTableLockTexts)
{
    // The position in this array is the lock type, 0 to 5, so the order of the texts is part of
    // what is tested.
    const char* state_texts[] = {"Shared Tree",     "Exclusive Tree",    "Shared State",
                                 "Exclusive State", "Auto Shared State", "Auto Exclusive State"};
    for (int16_t t = 0; t < 6; ++t) {
        SM_STATE_LOCK s{5, 17, t};
        EXPECT_EQ(shown([&](FILE* f) { SM_state_lock_display(&s, f, 0, 0); }),
                  std::string("ZYL Id:     5, State:  17, Lock Type: ") + state_texts[t] + "\n");
    }
    // Table locks number their types differently from state locks: 1 is shared and 2 is exclusive,
    // while for state locks 0 and 1 are the shared and exclusive tree.
    SM_TABLE_LOCK tl{5, 8, 2};
    EXPECT_EQ(shown([&](FILE* f) { SM_table_lock_display(&tl, f, 0, 0); }),
              "ZYL Id:     5, table:   8, Lock Type: Exclusive Table\n");
    tl.lock_type = 1;
    EXPECT_EQ(shown([&](FILE* f) { SM_table_lock_display(&tl, f, 0, 0); }),
              "ZYL Id:     5, table:   8, Lock Type: Shared Table\n");
}

TEST(SharedDisplay, ObjectLockExclusiveAutolockIsNamedSo)
{
    struct Case {
        int32_t application;
        int16_t type;
        const char* app_text;
        const char* type_text;
    };
    // Applications 1, 999 and 1001 have texts of their own, and 42 shows the fallback "Other".
    // Type 2 is paired with two applications to show that the lock text does not depend on the
    // application.
    const Case cases[] = {{1, 0, "User", "Shared Object"},
                          {999, 1, "Quellix Internal", "Exclusive Object"},
                          {1001, 2, "Quorabase", "Auto Exclusive Object"},
                          {42, 2, "Other", "Auto Exclusive Object"}};
    for (const Case& c : cases) {
        SM_OBJECT_LOCK o{6, 100, 2, c.application, c.type};
        EXPECT_EQ(shown([&](FILE* f) { SM_object_lock_display(&o, f, 0, 0); }),
                  std::string("ZYL Id:     6, Object Id: 100, Object Type:   2 Application: [") +
                      c.app_text + "]  Lock Type: " + c.type_text + "\n");
    }
}

/* ---- blank text ---- */

TEST(SharedBlankString, OnlySpacesTabsAndLineBreaksAreBlank)
{
    // Null counts as blank just like the empty string, so a caller need not test for it first.
    EXPECT_EQ(db_is_blank_string(nullptr), 1);
    EXPECT_EQ(db_is_blank_string(""), 1);
    EXPECT_EQ(db_is_blank_string(" \t\n "), 1);
    // One other character is enough to make the text non-blank, even with blanks on both sides of
    // it.
    EXPECT_EQ(db_is_blank_string("  x "), 0);
    EXPECT_EQ(db_is_blank_string("a = 1"), 0);
}

/* ---- handle without a database ---- */

TEST(SharedHandle, InfoItemsWithoutDatabaseWork)
{
    SM_SERVER s{};
    s.zyl_id = 41;
    // The item is streamed into the message because all values share one expectation; without it a
    // failure would not tell which item was wrong.
    for (int32_t item : {0, 11, 30, 99, -1})
        EXPECT_EQ(SM_shared_info(&s, item), 0) << item;
    // Nothing in this handle was set to 2, so these four answers do not come from a field the test
    // filled in.
    for (int32_t item : {25, 26, 27, 29})
        EXPECT_EQ(SM_shared_info(&s, item), 2) << item;
    // Item 28 reports the handle's zyl_id, which is why it was set to 41 above.
    EXPECT_EQ(SM_shared_info(&s, 28), 41);
}

TEST(SharedHandle, DirectConnectHasNoMutexAndNoOpsAnswerZero)
{
    SM_SERVER s{};
    s.direct_connect = 1;
    EXPECT_EQ(SM_shared_mutex_lock(&s), -1);
    EXPECT_EQ(SM_shared_mutex_unlock(&s), -1);
    // With a direct connect these three calls succeed with 0 though no database is there, and the
    // last one accepts even a null column. On a null handle the same calls answer -65.
    EXPECT_EQ(SM_next_state_id_set(&s, 5), 0);
    EXPECT_EQ(SM_return_registration_id(&s, 5), 0);
    EXPECT_EQ(SM_raster_return_id(&s, nullptr, 5), 0);
    // out starts non-null on purpose: the check after the failed open then proves that the call
    // cleared it, so a caller is not left with a stale handle.
    SM_SERVER* out = &s;
    EXPECT_EQ(SM_local_server_open(nullptr, "x", nullptr, 0, nullptr, &out), -83);
    EXPECT_EQ(out, nullptr);
    // Closing or destroying null has no result to compare; the test passes if both calls simply
    // return.
    SM_server_close(nullptr);
    SM_master_destroy(nullptr);
}

/* A server without a shared state passes a null handle: no call may read through it. */
TEST(SharedHandle, EveryCallOnANullHandleAnswersInvalidPointer)
{
    SM_SERVER* none = nullptr;
    const ENVELOPE area{};
    const SM_OBJECT_LOCK lock{};
    const VX_RASCOLINFO column{};
    REGISTRATION reg{};
    // Starts null and is checked again after the loop, to show that the refused list calls stored
    // nothing in it.
    REGISTRATION* list = nullptr;
    SM_PINFO pinfo{};
    int32_t count = 0, stamp = 0;
    uint32_t first = 0, n = 0;
    // The callbacks capture nothing, so they can convert to plain function pointers. They return 0
    // and have no effects, as a null handle offers nothing to visit.
    auto layer_visit = [](void*, SM_LAYER_LOCK*) -> int32_t { return 0; };
    auto table_visit = [](void*, SM_TABLE_LOCK*) -> int32_t { return 0; };
    auto object_visit = [](void*, SM_OBJECT_LOCK*) -> int32_t { return 0; };
    auto operate = [](void*, REGISTRATION*, uint32_t*) -> int32_t { return 0; };
    // std::function gives calls with different signatures one common type, so a single loop can
    // run them. The name identifies the failing call, since all of them report from the same line.
    struct Case {
        const char* name;
        std::function<int32_t()> call;
    };
    // The lambdas capture by reference, so the locals above must outlive this table. A new
    // function that takes the handle and returns a status belongs here as one more entry.
    const Case cases[] = {
        {"pinfo_add", [&] { return SM_pinfo_add(none, 1); }},
        {"pinfo_scan", [&] { return SM_pinfo_scan(none, 1, &pinfo); }},
        {"pinfo_update", [&] { return SM_pinfo_update(none, &pinfo); }},
        {"pinfo_delete", [&] { return SM_pinfo_delete(none, 1); }},
        {"lock_add", [&] { return SM_lock_add(none, 1, 0, area); }},
        {"autolock_add", [&] { return SM_autolock_add(none, 1, area); }},
        {"lock_modify", [&] { return SM_lock_modify(none, 1, 0, area); }},
        {"lock_delete", [&] { return SM_lock_delete(none, 1); }},
        {"autolock_delete", [&] { return SM_autolock_delete(none, 1); }},
        {"locks_delete_user", [&] { return SM_locks_delete_user(none, 1); }},
        {"locks_find_on_layer",
         [&] { return SM_locks_find_on_layer(none, 1, 0, layer_visit, nullptr); }},
        {"locks_display_used", [&] { return SM_locks_display_used(none, nullptr); }},
        {"state_lock_add", [&] { return SM_state_lock_add(none, 1, 0); }},
        {"state_lock_delete", [&] { return SM_state_lock_delete(none, 1, 0); }},
        {"state_locks_display_used", [&] { return SM_state_locks_display_used(none, nullptr); }},
        {"table_lock_add", [&] { return SM_table_lock_add(none, 1, 1); }},
        {"table_lock_delete", [&] { return SM_table_lock_delete(none, 1); }},
        {"table_locks_delete_user", [&] { return SM_table_locks_delete_user(none, 1); }},
        {"locks_find_on_table",
         [&] { return SM_locks_find_on_table(none, 1, 0, table_visit, nullptr); }},
        {"table_locks_display_used", [&] { return SM_table_locks_display_used(none, nullptr); }},
        {"object_lock_add", [&] { return SM_object_lock_add(none, &lock, 0); }},
        {"object_lock_delete", [&] { return SM_object_lock_delete(none, &lock, 0); }},
        {"object_locks_delete_user", [&] { return SM_object_locks_delete_user(none, 1); }},
        {"object_locks_find_by_example",
         [&] { return SM_object_locks_find_by_example(none, &lock, 0, object_visit, nullptr); }},
        {"object_locks_display_used",
         [&] { return SM_object_locks_display_used(none, nullptr); }},
        {"next_state_id_set", [&] { return SM_next_state_id_set(none, 1); }},
        {"next_metadata_id_set", [&] { return SM_next_metadata_id_set(none, 1); }},
        {"next_locator_id_set", [&] { return SM_next_locator_id_set(none, 1); }},
        {"next_version_id_set", [&] { return SM_next_version_id_set(none, 1); }},
        {"default_state_id_set", [&] { return SM_default_state_id_set(none, 1); }},
        {"available_layer_ids_set", [&] { return SM_available_layer_ids_set(none, 1); }},
        {"return_layer_id", [&] { return SM_return_layer_id(none, 1); }},
        {"available_rastercolumn_ids_set",
         [&] { return SM_available_rastercolumn_ids_set(none, 1); }},
        {"return_rastercolumn_id", [&] { return SM_return_rastercolumn_id(none, 1); }},
        {"return_registration_id", [&] { return SM_return_registration_id(none, 1); }},
        {"raster_return_id", [&] { return SM_raster_return_id(none, &column, 1); }},
        {"rasterband_return_id", [&] { return SM_rasterband_return_id(none, &column, 1); }},
        {"layer_get_fid_range", [&] { return SM_layer_get_fid_range(none, 1, 1); }},
        {"layer_set_fid_start", [&] { return SM_layer_set_fid_start(none, 1, nullptr, nullptr); }},
        {"layer_clear_fids", [&] { return SM_layer_clear_fids(none, 1); }},
        {"raster_get_id",
         [&] { return SM_raster_get_id(none, &column, nullptr, nullptr, &count); }},
        {"rasterband_get_id",
         [&] { return SM_rasterband_get_id(none, &column, nullptr, nullptr, &count); }},
        {"raster_clear_ids", [&] { return SM_raster_clear_ids(none, &column); }},
        {"rasterband_clear_ids", [&] { return SM_rasterband_clear_ids(none, &column); }},
        {"shared_registration_get", [&] { return SM_shared_registration_get(none, 1, &reg); }},
        {"registration_find",
         [&] { return SM_registration_find(none, "zyl", "owner", "roads", &reg); }},
        {"shared_registration_set", [&] { return SM_shared_registration_set(none, 1, &reg); }},
        {"shared_registration_clear", [&] { return SM_shared_registration_clear(none, 1); }},
        {"shared_registration_touch", [&] { return SM_shared_registration_touch(none, 0); }},
        {"shared_registration_operate",
         [&] { return SM_shared_registration_operate(none, 1, operate, nullptr); }},
        {"registration_time_last_modified",
         [&] { return SM_registration_time_last_modified(none, 0); }},
        {"registration_get_rowid_range",
         [&] {
             return SM_registration_get_rowid_range(none, 1, 10, nullptr, nullptr, &first, &n);
         }},
        {"registration_return_rowid_range",
         [&] { return SM_registration_return_rowid_range(none, 1, 1, 10); }},
        {"registration_get_list",
         [&] { return SM_registration_get_list(none, nullptr, &list, &count); }},
        {"registration_get_masked_list",
         [&] { return SM_registration_get_masked_list(none, 1, 1, &list, &count); }},
        {"layer_get_time_last_modified", [&] { return SM_layer_get_time_last_modified(none, 0); }},
        {"layer_touch", [&] { return SM_layer_touch(none, 0); }},
        {"states_get_last_modified", [&] { return SM_states_get_last_modified(none, &stamp); }},
        {"states_set_last_modified", [&] { return SM_states_set_last_modified(none, 5); }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), -65) << c.name;
    EXPECT_EQ(list, nullptr);

    // Functions that return a pointer signal the missing handle with null, as they cannot carry
    // -65.
    EXPECT_EQ(SM_pinfo_find(none, 1), nullptr);
    EXPECT_EQ(SM_pinfo_find_by_server(none, 1), nullptr);
    // Item 28 would read zyl_id from the handle, so it is the telling one to ask for here; the
    // answer is 0, not -65.
    EXPECT_EQ(SM_shared_info(none, 28), 0);
    // The mutex calls answer -1, the same as for a direct connect, so this result alone does not
    // tell the two situations apart.
    EXPECT_EQ(SM_shared_mutex_lock(none), -1);
    EXPECT_EQ(SM_shared_mutex_unlock(none), -1);
    EXPECT_EQ(SM_shared_mutex_exists(none), 0);
    // No result is checked for these four calls; reading through the null handle would show up as
    // a crash of the test.
    SM_state_locks_delete_user(none, 1);
    SM_layer_stamp_expire(none);
    SM_server_close(none);
    SM_master_destroy(none);
}

}  // namespace
