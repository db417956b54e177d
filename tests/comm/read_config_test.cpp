/*
 * tests/comm/read_config_test.cpp
 *    The instance configuration file.
 *
 *    defaults: no file, the installed file, the temporary directory from the environment
 *    values: the reading rules of each kind of key, comments, bad values
 *    warnings: absent keys in order, the obsolete alias, LAYERS above REGISTRATIONS, quiet
 *    corrections: block sizes, inconsistent array sizes
 *    paths: home, log and temporary directory helpers; validate_path
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "comm/read_config.h"
#include "common/env_guard.h"

namespace {

using zyltest::EnvGuard;
using zyltest::ScratchDir;

// Every key at its default, so that only the keys a test leaves out are warned about.
const std::string complete_file =
    "CONNECTIONS 64\nLOCKS 10000\nSTATELOCKS 10000\nMAXTABLELOCKS 10000\nOBJECTLOCKS 10000\n"
    "LAYERS 500\nREGISTRATIONS 1000\nRASTERCOLUMNS 500\nMINBUFSIZE 16384\nMAXBUFSIZE 32768\n"
    "MINBUFOBJECTS 200\nMAXBLOBSIZE 1000000\nBLOBMEM 1000000\nAUTOCOMMIT 1000\n"
    "MAXINITIALFEATS 10000\nMAXDISTINCT 512\nMAXSTREAMS 25\nSTREAMPOOLSIZE 3\n"
    "ATTRBUFSIZE 50000\nRASTERBUFSIZE 102400\nMAXARRAYSIZE 100\nMAXARRAYBYTES 550000\n"
    "MAXTIMEDIFF -1\nTEMP /tmp\nSTATECACHING on\nTCPKEEPALIVE off\nREADONLY off\n";

// Fixture that runs the reader on a file text chosen by the test. A test calls read() as often as
// it likes and then inspects config_ and messages_, which hold the outcome of the latest call
// only. Tests about a missing file or a missing home fill in a configuration themselves, since
// read() always writes a file first.
class Config : public testing::Test {
protected:
    // Reads a zylport.defs of the given text from a scratch home; stderr is kept in `messages`.
    int32_t read(const std::string& text, int32_t quiet = 0)
    {
        home_.write("etc/zylport.defs", text);
        // Cleared on each call, so a value left by an earlier read in the same test cannot pass
        // for a default.
        config_ = SERVER_CONFIG{};
        // A home path that is already filled in directs the reader to the scratch directory. Where
        // a test leaves it empty, ZYLHOME supplies it.
        std::strcpy(config_.home_path, home_.path().c_str());
        // The test library allows one stderr capture at a time, so it ends right after the read,
        // before control returns to the test.
        testing::internal::CaptureStderr();
        const int32_t rc = read_configuration(&config_, quiet);
        messages_ = testing::internal::GetCapturedStderr();
        return rc;
    }

    ScratchDir home_;
    SERVER_CONFIG config_{};
    std::string messages_;
};

TEST_F(Config, MissingFileGivesTheDefaultsWithAWarning)
{
    config_ = SERVER_CONFIG{};
    std::strcpy(config_.home_path, home_.path().c_str());
    // ZYLTMP is removed so that the directory can only come from TEMP, which the reader consults
    // when there is no file.
    EnvGuard zyltmp("ZYLTMP", std::nullopt);
    EnvGuard temp("TEMP", std::string("/var/tmp"));
    testing::internal::CaptureStderr();
    // A missing file is not a failure: the result is 0 and the defaults stand.
    EXPECT_EQ(read_configuration(&config_, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "OPEN: No such file or directory\nWarning: Couldn't open " + home_.path() +
                  "/etc/zylport.defs file.\nUsing default values.\n");
    EXPECT_EQ(config_.max_connections, 64);
    EXPECT_EQ(config_.max_buf_size, 32768);
    EXPECT_EQ(config_.max_time_diff, -1);
    EXPECT_EQ(config_.state_caching, 1);
    EXPECT_EQ(config_.read_only, 0);
    EXPECT_STREQ(config_.log_path, "UNUSED");
    EXPECT_STREQ(config_.tmp_path, "/var/tmp");
}

TEST_F(Config, InstalledFileHoldsEveryDefaultWithoutWarnings)
{
    SERVER_CONFIG config{};
    EnvGuard zylhome("ZYLHOME", zyltest::build_home());
    testing::internal::CaptureStderr();
    ASSERT_EQ(read_configuration(&config, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(config.home_path, zyltest::build_home().c_str());
    EXPECT_EQ(config.max_layer_locks, 10000);
    EXPECT_EQ(config.min_buf_objects, 200);
    EXPECT_EQ(config.shape_points_buf_size, 400000);
    EXPECT_EQ(config.blob_buf_size, 30000);
    EXPECT_EQ(config.child_timeout, 10);
    EXPECT_STREQ(config.tmp_path, "/tmp");
    EXPECT_EQ(config.state_caching, 1);
    EXPECT_EQ(config.tcp_keepalive, 0);
}

TEST_F(Config, EachRuleReadsItsValue)
{
    // One row is one line of the file and the field it should set. A count such as CONNECTIONS
    // drops its sign (-5 gives 5) and treats 0, no value or a number too large for 32 bits as
    // absent. MAXTIMEDIFF keeps both sign and zero, MAXSTREAMS accepts zero, and BLOBMEM keeps -7
    // but takes 0 as absent. For the switches, "Yes" and "TRUE" turn them on, while "1" counts as
    // off without a warning.
    struct Case {
        const char* key;
        const char* rest;  // of the line, after the key
        int32_t SERVER_CONFIG::*field;
        int32_t expected;
        bool warned;  // the key counts as absent
    } cases[] = {
        {"LOCKS", " 5000", &SERVER_CONFIG::max_layer_locks, 5000, false},
        {"CONNECTIONS", " -5", &SERVER_CONFIG::max_connections, 5, false},
        {"CONNECTIONS", " 0", &SERVER_CONFIG::max_connections, 64, true},
        {"CONNECTIONS", " = 64 # the limit", &SERVER_CONFIG::max_connections, 64, false},
        {"CONNECTIONS", "", &SERVER_CONFIG::max_connections, 64, true},
        {"CONNECTIONS", " 99999999999", &SERVER_CONFIG::max_connections, 64, true},
        {"LAYERS", "\t300", &SERVER_CONFIG::max_layers, 300, false},
        {"MAXTIMEDIFF", " -5", &SERVER_CONFIG::max_time_diff, -5, false},
        {"MAXTIMEDIFF", " 0", &SERVER_CONFIG::max_time_diff, 0, false},
        {"MAXSTREAMS", " 0", &SERVER_CONFIG::max_streams, 0, false},
        {"BLOBMEM", " -7", &SERVER_CONFIG::blob_mem, -7, false},
        {"BLOBMEM", " 0", &SERVER_CONFIG::blob_mem, 1000000, true},
        {"READONLY", " Yes", &SERVER_CONFIG::read_only, 1, false},
        {"READONLY", " 1", &SERVER_CONFIG::read_only, 0, false},
        {"STATECACHING", " off", &SERVER_CONFIG::state_caching, 0, false},
        {"TCPKEEPALIVE", " TRUE", &SERVER_CONFIG::tcp_keepalive, 1, false},
        {"TCPKEEPALIVE", "", &SERVER_CONFIG::tcp_keepalive, 0, true},
    };
    for (const Case& c : cases) {
        // The two leading blanks show that a key need not start in the first column.
        const std::string line = std::string("  ") + c.key + c.rest;
        SCOPED_TRACE(line);
        ASSERT_EQ(read(line + "\n"), 0);
        EXPECT_EQ(config_.*c.field, c.expected);
        // Every other key is missing from this one-line file and warns too, so only this key's
        // warning is looked for. The opening quote keeps LOCKS from matching inside STATELOCKS.
        const bool warned =
            messages_.find("Parameter \"" + std::string(c.key) + "\" not found") !=
            std::string::npos;
        EXPECT_EQ(warned, c.warned);
    }
    ASSERT_EQ(read("# LAYERS 300\n"), 0);  // a comment line
    EXPECT_EQ(config_.max_layers, 500);
}

TEST_F(Config, OneKeyLeftOutKeepsItsDefaultAndIsWarnedAbout)
{
    std::string text = complete_file;
    // The search finds the plain LOCKS line only because it stands before STATELOCKS and the other
    // keys with the same ending in complete_file. Reordering that text would make this erase the
    // tail of another key's line.
    text.erase(text.find("LOCKS 10000\n"), std::strlen("LOCKS 10000\n"));
    // STATELOCKS gets a value of its own so that a reader matching key endings would be caught:
    // LOCKS would then read 7000 instead of its default 10000. The 16 is the length of "STATELOCKS
    // 10000".
    text.replace(text.find("STATELOCKS 10000"), 16, "STATELOCKS 7000");
    ASSERT_EQ(read(text), 0);
    EXPECT_EQ(config_.max_layer_locks, 10000);
    EXPECT_EQ(config_.max_state_locks, 7000);
    EXPECT_EQ(messages_, "WARNING: Parameter \"LOCKS\" not found in defaults file!\n"
                         "WARNING: Setting LOCKS to \"10000\"\n");
}

TEST_F(Config, AbsentKeysAreWarnedAboutInOrder)
{
    // A LOGS line is accepted but changes nothing, so this file leaves every key in the list below
    // absent.
    ASSERT_EQ(read("LOGS whatever\n"), 0);
    EXPECT_STREQ(config_.log_path, "UNUSED");
    const char* order[] = {"TEMP", "LOCKS", "STATELOCKS", "MAXTABLELOCKS", "OBJECTLOCKS",
                           "LAYERS", "REGISTRATIONS", "RASTERCOLUMNS", "ATTRBUFSIZE",
                           "RASTERBUFSIZE", "MAXARRAYSIZE", "CONNECTIONS", "MINBUFSIZE",
                           "MAXBUFSIZE", "MINBUFOBJECTS", "MAXBLOBSIZE", "BLOBMEM", "AUTOCOMMIT",
                           "MAXINITIALFEATS", "MAXDISTINCT", "MAXSTREAMS", "STREAMPOOLSIZE",
                           "MAXARRAYBYTES", "STATECACHING", "TCPKEEPALIVE", "READONLY",
                           "MAXTIMEDIFF"};
    // Each search starts where the previous key was found, so a warning printed too early is
    // missed and the test fails. Starting on the old match itself does no harm, as the next key is
    // a different quoted name.
    size_t at = 0;
    for (const char* key : order) {
        const size_t found = messages_.find("Parameter \"" + std::string(key) + "\"", at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found;
    }
    // Switches are reported as words, although the configuration stores them as 1 and 0.
    EXPECT_NE(messages_.find("WARNING: Setting STATECACHING to \"TRUE\"\n"), std::string::npos);
    EXPECT_NE(messages_.find("WARNING: Setting READONLY to \"FALSE\"\n"), std::string::npos);
    EXPECT_NE(messages_.find("WARNING: Setting TEMP to \""), std::string::npos);
    // These names get no warning. The first three are absent from the file as well, and LOGS is
    // present but unused.
    for (const char* never : {"TIMEOUT", "SHAPEPTSBUFSIZE", "BLOBBUFSIZE", "LOGS"}) {
        EXPECT_EQ(messages_.find("\"" + std::string(never) + "\""), std::string::npos) << never;
    }
}

TEST_F(Config, QuietReadWarnsAboutNothing)
{
    // Besides the absent keys, 2000 layers against the default of 1000 registrations would also
    // warn, so the quiet flag has to silence both kinds.
    ASSERT_EQ(read("LAYERS 2000\n", 1), 0);
    EXPECT_EQ(messages_, "");
    EXPECT_EQ(config_.max_layers, 2000);
}

TEST_F(Config, ObsoleteAliasSetsMinimumObjects)
{
    std::string text = complete_file;
    text.erase(text.find("MINBUFOBJECTS 200\n"), std::strlen("MINBUFOBJECTS 200\n"));
    // With the real key gone the alias supplies the value, and the second warning names the alias
    // in place of the usual default.
    ASSERT_EQ(read(text + "MAXBUFCOUNT 300\n"), 0);
    EXPECT_EQ(config_.min_buf_objects, 300);
    EXPECT_EQ(messages_, "WARNING: Parameter \"MINBUFOBJECTS\" not found in defaults file!\n"
                         "WARNING: taking value 300 from obsolete parameter \"MAXBUFCOUNT\"\n");

    // The real key wins when both are present, even though the alias comes later in the file.
    // LOCKS follows the alias to show that reading goes on past it.
    ASSERT_EQ(read("MINBUFOBJECTS 250\nMAXBUFCOUNT 300\nLOCKS 42\n"), 0);
    EXPECT_EQ(config_.min_buf_objects, 250);
    EXPECT_EQ(config_.max_layer_locks, 42);
}

TEST_F(Config, MoreLayersThanRegistrationsIsWarnedAbout)
{
    // LAYERS now appears twice, as 500 and then 2000. The later line takes effect, which is what
    // puts it above the 1000 registrations.
    ASSERT_EQ(read(complete_file + "LAYERS 2000\n"), 0);
    EXPECT_EQ(messages_, "WARNING: LAYERS (2000) is larger than REGISTRATIONS (1000)!\n"
                         "WARNING: Every layer requires a registration number!\n");
}

TEST_F(Config, BlockSizesAreCorrectedEvenWhenQuiet)
{
    // Sizes that are too small are raised: 1000 becomes 4096 and 2000 becomes 12288.
    ASSERT_EQ(read("MINBUFSIZE 1000\nMAXBUFSIZE 2000\n", 1), 0);
    EXPECT_EQ(config_.min_buf_size, 4096);
    EXPECT_EQ(config_.max_buf_size, 12288);
    // A minimum above the maximum is settled by exchanging the two values.
    ASSERT_EQ(read("MINBUFSIZE 40000\nMAXBUFSIZE 20000\n", 1), 0);
    EXPECT_EQ(config_.min_buf_size, 20000);
    EXPECT_EQ(config_.max_buf_size, 40000);
}

TEST_F(Config, ArrayBuffersLargerThanMaxArrayBytesFailUnlessQuiet)
{
    // The reported 550000 equals these 500000 plus the 50000 of ATTRBUFSIZE. Merely reaching
    // MAXARRAYBYTES is already an error; the sum need not pass it.
    EXPECT_EQ(read(complete_file + "SHAPEPTSBUFSIZE 500000\n"), -1);
    EXPECT_EQ(messages_, "\nERROR: Invalid array buffer sizes.\n"
                         "\t Array buffer sizes (550000) exceed MAXARRAYBYTES(550000).\n");
    messages_.clear();
    EXPECT_EQ(read(complete_file + "SHAPEPTSBUFSIZE 600000\n"), -1);
    // Here quiet changes the result as well as the output: the same file that gave -1 is now
    // accepted with 0.
    EXPECT_EQ(read(complete_file + "SHAPEPTSBUFSIZE 600000\n", 1), 0);
}

TEST_F(Config, NoHomeDirectoryGivesMinusOne)
{
    // Neither the record nor the environment names a home, so there is no place to look for the
    // file. That is an error, unlike a known home without the file.
    EnvGuard zylhome("ZYLHOME", std::nullopt);
    SERVER_CONFIG config{};
    EXPECT_EQ(read_configuration(&config, 1), -1);
    EXPECT_STREQ(config.home_path, "");
    EXPECT_EQ(read_configuration(nullptr, 1), -65);
}

TEST(ConfigPaths, HomeLogAndTemporaryDirectory)
{
    SERVER_CONFIG config{};
    {
        EnvGuard zylhome("ZYLHOME", std::string("/opt/zyl"));
        EXPECT_EQ(get_home_path(&config), 0);
        EXPECT_STREQ(config.home_path, "/opt/zyl");
    }
    {
        EnvGuard zylhome("ZYLHOME", std::nullopt);
        // The record still holds "/opt/zyl" from the call above, so the empty path afterwards
        // shows that a failed look-up clears it.
        EXPECT_EQ(get_home_path(&config), -1);
        EXPECT_STREQ(config.home_path, "");
    }
    EXPECT_EQ(get_log_path(&config), 0);
    EXPECT_STREQ(config.log_path, "UNUSED");
    {
        EnvGuard zyltmp("ZYLTMP", std::string("/scratch"));
        EXPECT_EQ(get_tmp_path(&config), 0);
        EXPECT_STREQ(config.tmp_path, "/scratch");
    }
    EnvGuard zyltmp("ZYLTMP", std::nullopt);
    // The helper called directly passes over TEMP and falls back to /tmp, whereas the reader with
    // no file does use TEMP.
    EnvGuard temp("TEMP", std::string("/not-consulted"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_tmp_path(&config), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING: ZYLTMP: Setting temp directory to  /tmp\n");
    EXPECT_STREQ(config.tmp_path, "/tmp");
}

TEST(ConfigPaths, ValidatePathChecksDirectoryAndAccess)
{
    ScratchDir dir;
    std::string with_slash = dir.path() + "/";
    // The path is edited in place, hence the writable data(). The string object keeps its old
    // size, so the comparison below goes through c_str() to stop at the new terminator.
    EXPECT_EQ(validate_path(with_slash.data(), 1), 0);
    EXPECT_EQ(std::string(with_slash.c_str()), dir.path());  // the trailing "/" is gone
    EXPECT_EQ(validate_read_only_path(with_slash.data(), 1), 0);

    std::string missing = dir / "missing";
    testing::internal::CaptureStderr();
    // System errors come back as the positive errno value, while a wrong file type or insufficient
    // access gives -2.
    EXPECT_EQ(validate_path(missing.data(), 0), ENOENT);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), missing + ": No such file or directory\n");
    std::string empty;
    EXPECT_EQ(validate_path(empty.data(), 1), ENOENT);

    std::string file = dir.write("file", "x");
    testing::internal::CaptureStderr();
    EXPECT_EQ(validate_path(file.data(), 0), -2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), file + ", NOT A DIRECTORY!\n");

    if (geteuid() != 0) {  // root passes every access check
        std::string locked = dir / "locked";
        // Mode 0500 lets the owner read and enter the directory but not write to it, and that is
        // refused here.
        ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(validate_read_only_path(locked.data(), 0), -2);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Insufficient access to " + locked + "\n");
    }
    // The lone separator must survive the trimming, or the root would turn into an empty path.
    std::string root = "/";
    EXPECT_EQ(validate_path(root.data(), 1), 0);
    EXPECT_EQ(root, "/");
}

}  // namespace
