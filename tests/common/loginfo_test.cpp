/*
 * tests/common/loginfo_test.cpp
 *    Logfile-information objects.
 *
 * Plan:
 *    LogInfo.Create*       new objects, freeing
 *    LogInfo.Tag*          invalid tags refused by every operation, missing pointers
 *    LogInfo.Target*       table and layer targets, the persistence bit kept
 *    LogInfo.Persistence*  the two values and the flags they keep
 *    LogInfo.Length*       texts longer than their fields refused, object unchanged
 */
#include "common/loginfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Lets LogInfoPtr release its object through VXS_loginfo_free, also when a failed ASSERT leaves a
// test early.
struct LogInfoFree {
    void operator()(LOGFILE* l) const { VXS_loginfo_free(l); }
};
using LogInfoPtr = std::unique_ptr<LOGFILE, LogInfoFree>;

// Checks with EXPECT because ASSERT can't be used in a function that returns a value. If creation
// fails, the result is an empty pointer.
LogInfoPtr make()
{
    LOGFILE* created = nullptr;
    EXPECT_EQ(VXS_loginfo_create(&created), 0);
    return LogInfoPtr(created);
}

TEST(LogInfo, CreateGivesZeroFilledTaggedObject)
{
    auto l = make();
    ASSERT_TRUE(l);
    EXPECT_STREQ(l->tag, "LoG");
    EXPECT_EQ(l->flags, 0);
    EXPECT_STREQ(l->logfile_name, "");
    EXPECT_EQ(VXS_loginfo_create(nullptr), -65);
    VXS_loginfo_free(nullptr);
}

TEST(LogInfo, TagFreedOrMissingIsRefusedEverywhere)
{
    LOGFILE freed{};
    // Copies four bytes so that the terminator is included. The object lives on the stack, so the
    // wrong tag can be tested without touching released memory.
    std::memcpy(freed.tag, "gOl", 4);
    char name[226], table[226], column[32];
    int32_t value;
    // Both a wrong tag and a null object must give -249, before any other argument matters: the
    // outputs are uninitialized here.
    for (LOGFILE* l : {&freed, static_cast<LOGFILE*>(nullptr)}) {
        EXPECT_EQ(VXS_loginfo_get_id(l, &value), -249);
        EXPECT_EQ(VXS_loginfo_get_name(l, name), -249);
        EXPECT_EQ(VXS_loginfo_set_name(l, "x"), -249);
        EXPECT_EQ(VXS_loginfo_get_target_object(l, &value, table, column), -249);
        EXPECT_EQ(VXS_loginfo_set_target_object(l, 1, "t", ""), -249);
        EXPECT_EQ(VXS_loginfo_get_persistence(l, &value), -249);
        EXPECT_EQ(VXS_loginfo_set_persistence(l, 1), -249);
    }
    auto good = make();
    // A good object on one side at a time shows that source and destination are both checked.
    EXPECT_EQ(VXS_loginfo_duplicate(&freed, good.get()), -249);
    EXPECT_EQ(VXS_loginfo_duplicate(good.get(), &freed), -249);
    // Once the tag is valid, a missing pointer is reported as -65 instead of -249.
    EXPECT_EQ(VXS_loginfo_get_id(good.get(), nullptr), -65);
    EXPECT_EQ(VXS_loginfo_get_name(good.get(), nullptr), -65);
    EXPECT_EQ(VXS_loginfo_set_name(good.get(), nullptr), -65);
    EXPECT_EQ(VXS_loginfo_get_persistence(good.get(), nullptr), -65);
}

TEST(LogInfo, NameRoundTripAndDuplicateCopiesEverything)
{
    auto a = make(), b = make();
    ASSERT_EQ(VXS_loginfo_set_name(a.get(), "edits_2003"), 0);
    // Set directly in the struct, so the duplicate must carry over a field that no setter call
    // here has filled.
    a->logfile_id = 17;
    ASSERT_EQ(VXS_loginfo_set_target_object(a.get(), 2, "parcels", "shape"), 0);
    ASSERT_EQ(VXS_loginfo_duplicate(a.get(), b.get()), 0);
    char name[226];
    int32_t id;
    ASSERT_EQ(VXS_loginfo_get_name(b.get(), name), 0);
    EXPECT_STREQ(name, "edits_2003");
    ASSERT_EQ(VXS_loginfo_get_id(b.get(), &id), 0);
    EXPECT_EQ(id, 17);
    // Compares the whole struct, including the bytes behind each text's terminator, so copying
    // only the visible strings could fail here.
    EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof(LOGFILE)), 0);
}

TEST(LogInfo, TargetTypeOneAfterTwoClearsColumnAndKeepsPersistence)
{
    auto l = make();
    ASSERT_EQ(VXS_loginfo_set_persistence(l.get(), 1), 0);
    ASSERT_EQ(VXS_loginfo_set_target_object(l.get(), 2, "roads", "geom"), 0);
    // Bit 1 is persistence, bit 4 marks target type 2 and bit 2 marks type 1. The flags go from 1
    // to 5 here and to 3 after the change of type below.
    EXPECT_EQ(l->flags, 1 | 4);
    int32_t type;
    char table[226], column[32];
    ASSERT_EQ(VXS_loginfo_get_target_object(l.get(), &type, table, column), 0);
    EXPECT_EQ(type, 2);
    EXPECT_STREQ(table, "roads");
    EXPECT_STREQ(column, "geom");

    // Type 1 has no column: the text passed is dropped, and the "geom" stored before must go too.
    ASSERT_EQ(VXS_loginfo_set_target_object(l.get(), 1, "owners", "ignored"), 0);
    EXPECT_EQ(l->flags, 1 | 2);
    ASSERT_EQ(VXS_loginfo_get_target_object(l.get(), &type, table, column), 0);
    EXPECT_EQ(type, 1);
    EXPECT_STREQ(table, "owners");
    EXPECT_STREQ(column, "");
}

TEST(LogInfo, TargetArgumentErrors)
{
    auto l = make();
    EXPECT_EQ(VXS_loginfo_set_target_object(l.get(), 3, "t", "c"), -65);
    EXPECT_EQ(VXS_loginfo_set_target_object(l.get(), 1, nullptr, "c"), -65);
    // Type 2 needs a column, and an empty one counts the same as a null one: -66, while a null
    // table name gives -65.
    EXPECT_EQ(VXS_loginfo_set_target_object(l.get(), 2, "t", ""), -66);
    EXPECT_EQ(VXS_loginfo_set_target_object(l.get(), 2, "t", nullptr), -66);
    EXPECT_EQ(l->flags, 0);
    EXPECT_STREQ(l->table_name, "");
}

TEST(LogInfo, PersistenceTwoKeepsOnlyTargetBits)
{
    auto l = make();
    // Sets all three bits at once. Persistence 2 clears only bit 1, so 7 becomes 6 and both target
    // bits stay.
    l->flags = 7;
    int32_t value;
    ASSERT_EQ(VXS_loginfo_get_persistence(l.get(), &value), 0);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(VXS_loginfo_set_persistence(l.get(), 2), 0);
    EXPECT_EQ(l->flags, 6);
    ASSERT_EQ(VXS_loginfo_get_persistence(l.get(), &value), 0);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(VXS_loginfo_set_persistence(l.get(), 0), -66);
    EXPECT_EQ(VXS_loginfo_set_persistence(l.get(), 3), -66);
    EXPECT_EQ(l->flags, 6);
}

TEST(LogInfo, LengthTextsBeyondTheirFieldsAreRefusedAndChangeNothing)
{
    auto l = make();
    // A name field holds 225 characters and its terminator, a column field 31 and its terminator.
    // Each pair is the longest text that fits and the shortest that doesn't.
    const std::string name225(225, 'n'), name226(226, 'n');
    const std::string column31(31, 'c'), column32(32, 'c');
    ASSERT_EQ(VXS_loginfo_set_name(l.get(), name225.c_str()), 0);
    EXPECT_EQ(VXS_loginfo_set_name(l.get(), name226.c_str()), -66);
    EXPECT_EQ(std::string(l->logfile_name), name225);

    ASSERT_EQ(VXS_loginfo_set_target_object(l.get(), 2, name225.c_str(), column31.c_str()), 0);
    // Each call has one text that is too long and one that fits. The fitting one must not be
    // stored either, so the table name stays name225 rather than becoming "t".
    EXPECT_EQ(VXS_loginfo_set_target_object(l.get(), 2, name226.c_str(), "c"), -66);
    EXPECT_EQ(VXS_loginfo_set_target_object(l.get(), 2, "t", column32.c_str()), -66);
    EXPECT_EQ(std::string(l->table_name), name225);
    EXPECT_EQ(std::string(l->spatial_column), column31);
    EXPECT_EQ(l->flags, 4);
}

}  // namespace
