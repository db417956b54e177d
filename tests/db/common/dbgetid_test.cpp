/*
 * tests/db/common/dbgetid_test.cpp
 *    The word lists handed to the libraries' callers, without a library: every word copied in
 *    order, long words cut to the entry size, and an empty list the caller can still free.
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

} // namespace
