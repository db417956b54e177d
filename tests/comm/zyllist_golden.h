/*
 * tests/comm/zyllist_golden.h
 *    Golden-text helpers of the dump and traffic-log tests: capture what a routine prints to a
 *    stream, and compare a text with its file under tests/data/.
 *
 *    ZYL_UPDATE_GOLDEN=1 in the environment rewrites the golden files from the current output
 *    (the test then fails, so a rewrite is never taken for a pass); review the diff before
 *    committing it.
 */
#ifndef TESTS_COMM_ZYLLIST_GOLDEN_H
#define TESTS_COMM_ZYLLIST_GOLDEN_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace zyltest {

/* What body prints to the stream it is given. */
template <typename Body>
std::string capture(Body body)
{
    char* text = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    if (stream == nullptr) {
        ADD_FAILURE() << "open_memstream failed";
        return {};
    }
    body(stream);
    fclose(stream);
    std::string out(text, size);
    free(text);
    return out;
}

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

/* Compares actual with tests/data/<name>. */
inline void expect_golden(const std::string& name, const std::string& actual)
{
    const std::string path = std::string(ZYL_TEST_DATA_DIR) + "/" + name;
    const char* update = std::getenv("ZYL_UPDATE_GOLDEN");
    if (update != nullptr && update[0] == '1') {
        std::ofstream(path, std::ios::binary) << actual;
        ADD_FAILURE() << "rewrote " << path;
        return;
    }
    std::ifstream probe(path);
    ASSERT_TRUE(probe.good()) << "missing golden file " << path;
    EXPECT_EQ(read_file(path), actual) << "golden file " << path;
}

}  // namespace zyltest

#endif /* TESTS_COMM_ZYLLIST_GOLDEN_H */
