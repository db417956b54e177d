/*
 * tests/platform/registry_file_test.cpp
 *    The registry store.
 *
 *    where: ZYLREGISTRY, else ZYLHOME/etc/registry.zyl; a missing file is empty
 *    values: the four types round-trip, texts with any bytes, sizes that do not fit
 *    keys: made with their ancestors, case-blind, subkeys listed in order, trees removed whole
 *    file: replaced atomically (no temporary left), concurrent writers lose nothing, a malformed
 *          file is neither read nor changed
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/env_guard.h"
#include "platform/registry_file.h"

namespace {

using zyltest::EnvGuard;
using zyltest::ScratchDir;

// file_ is built from dir_ and registry_ from file_, so their order matters. The file itself does
// not exist until a test or the store writes it.
class RegistryFile : public testing::Test {
protected:
    ScratchDir dir_;
    std::string file_ = dir_ / "registry.zyl";
    EnvGuard registry_{"ZYLREGISTRY", file_};

    std::string text() const
    {
        std::ifstream in(file_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Returns the value, or the errno in angle brackets, so a failed read shows its cause in the
    // assertion message: a missing key (ENOENT, 2) gives "<2>". Texts must fit the 300 bytes and
    // hold no zero byte, because the buffer is returned as a C string.
    std::string get_text(const char* key, const char* name)
    {
        char buffer[300];
        int type = 0;
        if (PL_registry_get_value(key, name, &type, buffer, sizeof buffer, nullptr) != 0) {
            return std::string("<").append(std::to_string(errno)) + ">";
        }
        return buffer;
    }
};

TEST_F(RegistryFile, TheFileIsZylregistryElseInTheHome)
{
    char path[4096];
    ASSERT_EQ(PL_registry_path(path, sizeof path), 0);
    EXPECT_EQ(std::string(path), file_);
    {
        // ZYLREGISTRY has to be unset before the home counts. The home need not exist, as only the
        // path is put together. With both unset there is no path at all.
        EnvGuard none("ZYLREGISTRY", std::nullopt);
        EnvGuard home("ZYLHOME", "/some/home");
        ASSERT_EQ(PL_registry_path(path, sizeof path), 0);
        EXPECT_EQ(std::string(path), "/some/home/etc/registry.zyl");
        EnvGuard no_home("ZYLHOME", std::nullopt);
        EXPECT_EQ(PL_registry_path(path, sizeof path), -1);
        EXPECT_EQ(errno, ENOENT);
    }
    EXPECT_EQ(PL_registry_key_exists("Software"), 0);  // no file yet: an empty store
}

TEST_F(RegistryFile, ValuesOfEveryTypeRoundTrip)
{
    // Holds the characters the file format itself uses, such as line ends, "=", brackets and "%",
    // plus control bytes. Stored unescaped, they would break the line or be read as syntax.
    const std::string awkward = "line one\nwith % and = and [brackets] and #\x01\x7f";
    ASSERT_EQ(PL_registry_set_value("A\\B", "text", PL_REG_SZ, awkward.data(), awkward.size()), 0);
    // The size 6 leaves out the terminating zero. The text is read back below as "%HOME%", so the
    // store does not expand it.
    ASSERT_EQ(PL_registry_set_value("A\\B", "=[#odd name", PL_REG_EXPAND_SZ, "%HOME%", 6), 0);
    const uint32_t seven = 7;
    ASSERT_EQ(PL_registry_set_value("A\\B", "count", PL_REG_DWORD, &seven, 4), 0);
    const unsigned char bytes[] = {0, 1, 0xfe, 'a'};
    ASSERT_EQ(PL_registry_set_value("A\\B", "bytes", PL_REG_BINARY, bytes, sizeof bytes), 0);

    EXPECT_EQ(get_text("A\\B", "text"), awkward);
    EXPECT_EQ(get_text("a\\b", "=[#ODD NAME"), "%HOME%");  // keys and names without case
    uint32_t n = 0;
    int type = 0;
    size_t size = 0;
    ASSERT_EQ(PL_registry_get_value("A\\B", "count", &type, &n, sizeof n, &size), 0);
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(type, PL_REG_DWORD);
    unsigned char back[8] = {};
    // The buffer is larger than the value, so only the returned size tells that 4 of the 8 bytes
    // count.
    ASSERT_EQ(PL_registry_get_value("A\\B", "bytes", &type, back, sizeof back, &size), 0);
    EXPECT_EQ(size, sizeof bytes);
    EXPECT_EQ(std::memcmp(back, bytes, sizeof bytes), 0);

    // Too small for the text, which must give ERANGE rather than a cut value. Type and size
    // pointers may be null.
    char small[4];
    EXPECT_EQ(PL_registry_get_value("A\\B", "text", nullptr, small, sizeof small, nullptr), -1);
    EXPECT_EQ(errno, ERANGE);
    // ENODATA means the key is there but the value is not; ENOENT below means the key itself is
    // missing.
    EXPECT_EQ(PL_registry_get_value("A\\B", "none", nullptr, small, sizeof small, nullptr), -1);
    EXPECT_EQ(errno, ENODATA);
    EXPECT_EQ(PL_registry_get_value("A\\C", "text", nullptr, small, sizeof small, nullptr), -1);
    EXPECT_EQ(errno, ENOENT);
    // Three refusals: a DWORD of 2 bytes instead of 4, an unknown type, and a key path with
    // nothing but separators.
    EXPECT_EQ(PL_registry_set_value("A", "x", PL_REG_DWORD, &seven, 2), -1);
    EXPECT_EQ(PL_registry_set_value("A", "x", 9, "x", 1), -1);
    EXPECT_EQ(PL_registry_set_value("\\\\", "x", PL_REG_SZ, "x", 1), -1);

    EXPECT_EQ(PL_registry_delete_value("A\\B", "COUNT"), 0);
    EXPECT_EQ(PL_registry_delete_value("A\\B", "count"), -1);
    EXPECT_EQ(errno, ENODATA);
}

TEST_F(RegistryFile, KeysComeWithTheirAncestorsAndTreesGoWhole)
{
    ASSERT_EQ(PL_registry_create_key("Root\\Kind\\inst2\\deep\\deeper"), 0);
    ASSERT_EQ(PL_registry_set_value("Root\\Kind\\Inst1", "v", PL_REG_SZ, "1", 1), 0);
    // In byte order a blank (0x20) and "0" (0x30) come before the backslash (0x5c), so these
    // siblings split Root\Kind from its subkeys. A listing or removal that stopped at the first
    // non-matching key would miss the rest.
    ASSERT_EQ(PL_registry_create_key("Root\\Kind A"), 0);  // sorts between the key and its subkeys
    ASSERT_EQ(PL_registry_create_key("Root\\Kind0"), 0);
    // Nobody created this key by name; it exists as an ancestor of the two above.
    EXPECT_EQ(PL_registry_key_exists("root\\kind"), 1);

    std::vector<std::string> names;
    ASSERT_EQ(zyl::registry_subkeys("Root\\Kind", &names), 0);
    // Only direct children are listed, spelled as they were created, so "deep" is absent.
    EXPECT_EQ(names, (std::vector<std::string>{"Inst1", "inst2"}));
    // The same vector is passed again, and the result must replace the old names, not follow them.
    ASSERT_EQ(zyl::registry_subkeys("Root", &names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"Kind", "Kind A", "Kind0"}));
    EXPECT_EQ(zyl::registry_subkeys("Nowhere", &names), -1);

    ASSERT_EQ(PL_registry_delete_tree("ROOT\\KIND"), 0);
    EXPECT_EQ(PL_registry_key_exists("Root\\Kind\\inst2\\deep"), 0);
    EXPECT_EQ(PL_registry_key_exists("Root\\Kind\\Inst1"), 0);
    EXPECT_EQ(PL_registry_key_exists("Root\\Kind A"), 1);  // neighbours stay
    EXPECT_EQ(PL_registry_key_exists("Root\\Kind0"), 1);
    EXPECT_EQ(PL_registry_delete_tree("Root\\Kind"), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(RegistryFile, ChangesReplaceTheFileAndConcurrentWritersLoseNothing)
{
    // 4 writers with 25 values each make 100 values in one key. If two writers changed the same
    // old copy of the file, the later replacement would drop the other's value.
    constexpr int writers = 4, each = 25;
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        const pid_t child = fork();
        if (child == 0) {
            for (int i = 0; i < each; ++i) {
                const std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
                if (PL_registry_set_value("Shared", name.c_str(), PL_REG_SZ, "x", 1) != 0) {
                    _exit(1);
                }
            }
            // _exit ends the child without running the exit handlers or flushing the buffers it
            // inherited from the test program.
            _exit(0);
        }
        children.push_back(child);
    }
    // Waiting starts only after all the forks, so that the writers can overlap.
    for (pid_t c : children) {
        int raw = 0;
        ASSERT_EQ(waitpid(c, &raw, 0), c);
        EXPECT_EQ(WEXITSTATUS(raw), 0);
    }
    for (int w = 0; w < writers; ++w) {
        for (int i = 0; i < each; ++i) {
            const std::string name = std::string("w").append(std::to_string(w)) +
                                     std::string("_").append(std::to_string(i));
            EXPECT_EQ(get_text("Shared", name.c_str()), "x") << name;
        }
    }
    struct stat st {};
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // Besides the store only its lock file may remain; any other name is a leftover of a
    // replacement.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        const std::string n = entry.path().filename().string();
        EXPECT_TRUE(n == "registry.zyl" || n == "registry.zyl.lock") << n;
    }
}

TEST_F(RegistryFile, AMalformedFileIsNeitherReadNorChanged)
{
    const std::string bad = "[Key]\nvalue without type\n";
    std::ofstream(file_) << bad;
    // The heading [Key] is well formed, yet the answer is -1, not 1: one bad line spoils the whole
    // file.
    EXPECT_EQ(PL_registry_key_exists("Key"), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(PL_registry_set_value("Key", "v", PL_REG_SZ, "1", 1), -1);
    EXPECT_EQ(text(), bad);
    // In turn: a value before any heading, a number above the 32-bit limit of 4294967295, an odd
    // count of hex digits, an escape with a non-hex digit, and an empty key name.
    for (const char* line : {"v=sz:before any key", "[Key]\nv=dword:99999999999",
                             "[Key]\nv=binary:abc", "[Key]\nv=sz:%G0", "[]"}) {
        // The temporary stream truncates the file and closes it at the end of the statement, so
        // the next call sees just this text.
        std::ofstream(file_) << line << "\n";
        EXPECT_EQ(PL_registry_key_exists("Key"), -1) << line;
    }
}

}  // namespace
