/*
 * tests/db/common/dbgetid_test.cpp
 *    The word lists handed to the libraries' callers, without a library: every word copied in
 *    order, long words cut to the entry size, and an empty list the caller can still free;
 *    a list built a word at a time past its first growth, handed over or freed with it.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/common/dbgetid.h"
#include "support/db_owners.h"

namespace {

TEST(WordList, WordsCopiedInOrderAndCutToTheEntrySize)
{
    const std::string long_word(40, 'w');
    const char* const words[] = {"ABORT", "", long_word.c_str()};
    int32_t count = -1;
    char** list = nullptr;
    ASSERT_EQ(db_copy_word_list(words, 3, 32, &count, &list), 0);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(list[0], "ABORT");
    EXPECT_STREQ(list[1], "");
    EXPECT_EQ(std::string(list[2]), std::string(31, 'w'));
    EXPECT_NE(list[0], words[0]) << "the caller frees its own copies";
    zyltest::free_name_list(count, list);
}

TEST(WordList, AnEmptyListIsAnArrayToFree)
{
    int32_t count = -1;
    char** list = nullptr;
    ASSERT_EQ(db_copy_word_list(nullptr, 0, 32, &count, &list), 0);
    EXPECT_EQ(count, 0);
    ASSERT_NE(list, nullptr);
    zyltest::free_name_list(count, list);
}

TEST(WordList, ABuiltListGrowsAndIsHandedOverWhole)
{
    int32_t count = -1;
    char** list = nullptr;
    {
        DbWordList words;
        for (int i = 0; i < 250; ++i)
            words.add(std::string("w").append(std::to_string(i)), 8);
        words.add("a long name", 5);
        words.add("exact", 6);
        words.take(&count, &list);
        EXPECT_EQ(words.count, 0);
        EXPECT_EQ(words.names, nullptr) << "the caller owns what was taken";
    }
    ASSERT_EQ(count, 252);
    EXPECT_STREQ(list[0], "w0");
    EXPECT_STREQ(list[249], "w249");
    EXPECT_STREQ(list[250], "a lo");
    EXPECT_STREQ(list[251], "exact");
    zyltest::free_name_list(count, list);
}

TEST(WordList, AnEmptyBuiltListHandsOverNoArray)
{
    DbWordList words;
    int32_t count = -1;
    char* before = nullptr;
    char** list = &before;
    words.take(&count, &list);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list, nullptr);
}

} // namespace
