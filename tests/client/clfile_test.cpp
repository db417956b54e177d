/*
 * tests/client/clfile_test.cpp
 *    The file-information object and the files it describes, without a server.
 *
 *    Object:   life cycle, name and type rules (-66, -160, -83, -283), layer copies.
 *    Files:    create writes the preamble, refuses a planted file or link (-281) leaving it
 *              untouched; open fills the object; a file of the older major version (-283);
 *              describe and exist; a close whose medium is full answers -1.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/zylxio.h"
#include "client_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_file.h"
#include "vx_layer.h"

namespace {

// Each test gets its own directory and a fresh, still unnamed file object in f_; any further
// objects a test needs it makes and frees itself.
class FileInfoTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/clfile_test_XXXXXX";
        dir_ = mkdtemp(pattern);
        ASSERT_EQ(VX_fileinfo_create(&f_), 0);
    }
    // Runs even when a test stops at a failed ASSERT, so neither the object nor the directory
    // stays behind.
    void TearDown() override
    {
        VX_fileinfo_free(f_);
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    std::vector<VX_COLUMN_DEF> columns() const
    {
        // The vector zero-fills its elements, so fields not set here are 0. The mixed case of
        // "Name" lets a later test see that the file keeps the spelling.
        std::vector<VX_COLUMN_DEF> defs(2);
        std::strcpy(defs[0].column_name, "Name");
        defs[0].zyl_type = VX_STRING_TYPE;
        defs[0].size = 16;
        std::strcpy(defs[1].column_name, "SHAPE");
        defs[1].zyl_type = VX_SHAPE_TYPE;
        return defs;
    }

    // A created file with the object's layer and two columns.
    void create(const std::string& name)
    {
        // Name and type must be set before the create. The file is left open, so callers that want
        // to read it close it first.
        ASSERT_EQ(VX_fileinfo_set_name(f_, name.c_str()), 0);
        ASSERT_EQ(VX_fileinfo_set_type(f_, VX_FILEINFO_OBJECT_TYPE_EXPORT_FMT, "npa"), 0);
        const auto defs = columns();
        ASSERT_EQ(VX_file_create(f_, 2, defs.data()), 0);
    }

    cltest::OpenConnection open_;
    std::string dir_;
    VX_FILEINFO f_ = nullptr;
};

std::string contents(const std::string& path)
{
    // Binary mode keeps the bytes as they are. A file that cannot be opened yields an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(FileInfoTest, NameAndTypeRules)
{
    EXPECT_EQ(VX_fileinfo_create(nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(VX_fileinfo_set_name(f_, nullptr), VX_INVALID_POINTER);
    // 511 characters is the longest name accepted; one more is refused.
    EXPECT_EQ(VX_fileinfo_set_name(f_, std::string(512, 'n').c_str()), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(VX_fileinfo_set_name(f_, std::string(511, 'n').c_str()), 0);
    // The starting values -1 and "x" show that the call overwrites both outputs, with 0 and an
    // empty string, even though it answers with an error.
    int32_t type = -1;
    char letters[VX_FILEINFO_FEAT_CLASS_SIZE] = "x";
    EXPECT_EQ(VX_fileinfo_get_type(f_, &type, letters), VX_UNSUPPORTED_FILEINFO_TYPE);
    EXPECT_EQ(type, 0);
    EXPECT_STREQ(letters, "");
    EXPECT_EQ(VX_fileinfo_get_type(f_, &type, nullptr), VX_INVALID_POINTER);
    const std::string too_long(128, 'p');
    // The order matters, because all cases act on the same object. The shapefile type is merely
    // not implemented at first, but once "npa" has been set the same call gets a different
    // refusal.
    struct Case {
        int32_t type;
        const char* letters;
        int32_t rc;
    } cases[] = {{VX_FILEINFO_OBJECT_TYPE_SHAPEFILE, "", VX_NOT_IMPLEMENTED},
                 {VX_FILEINFO_OBJECT_TYPE_COVERAGE, "", VX_NOT_IMPLEMENTED},
                 {9, "", VX_UNSUPPORTED_FILEINFO_TYPE},
                 {1, too_long.c_str(), VX_INVALID_PARAM_VALUE},
                 {1, "pq", VX_INVALID_PARAM_VALUE},
                 {1, "npa", 0},
                 {1, "npa", 0}, /* the same type twice */
                 {VX_FILEINFO_OBJECT_TYPE_SHAPEFILE, "", VX_CANNOT_REMOVE_ANNO_CAD}};
    for (const Case& c : cases)
        EXPECT_EQ(VX_fileinfo_set_type(f_, c.type, c.letters), c.rc) << c.type << " " << c.letters;
    // The refused last case must leave the type and letters set before it unchanged.
    EXPECT_EQ(VX_fileinfo_get_type(f_, &type, letters), 0);
    EXPECT_EQ(type, 1);
    EXPECT_STREQ(letters, "npa");
    // A zero-filled handle that VX_fileinfo_create did not make has to be recognised and refused.
    ExportFileHandle bogus{};
    EXPECT_EQ(VX_fileinfo_set_name(reinterpret_cast<VX_FILEINFO>(&bogus), "x"), VX_FILEINFO_NOT_INIT);
}

TEST_F(FileInfoTest, TheLayerIsCopiedInAndOut)
{
    VX_LAYERINFO layer = nullptr, back = nullptr;
    ASSERT_EQ(VX_layerinfo_create(nullptr, &layer), 0);
    ASSERT_EQ(VX_layerinfo_create(nullptr, &back), 0);
    ASSERT_EQ(VX_layerinfo_set_spatial_column(layer, "ROADS", "SHAPE"), 0);
    // Set before the layer is handed over, which itself names no shape types. The layer read back
    // must still show the two that "pl" stands for, point and simple line.
    ASSERT_EQ(VX_fileinfo_set_type(f_, 1, "pl"), 0);
    ASSERT_EQ(VX_fileinfo_set_layerinfo(f_, layer), 0);
    ASSERT_EQ(VX_fileinfo_get_layerinfo(f_, back), 0);
    EXPECT_STREQ(back->table_name, "ROADS");
    EXPECT_EQ(back->eflags & VX_EFLAG_ENTITY_MASK, static_cast<uint32_t>(VX_EFLAG_POINT | VX_EFLAG_SIMPLE_LINE));
    VX_FILEINFO copy = nullptr;
    ASSERT_EQ(VX_fileinfo_create(&copy), 0);
    ASSERT_EQ(VX_fileinfo_duplicate(f_, copy), 0);
    char letters[VX_FILEINFO_FEAT_CLASS_SIZE];
    int32_t type = 0;
    EXPECT_EQ(VX_fileinfo_get_type(copy, &type, letters), 0);
    EXPECT_STREQ(letters, "pl");
    VX_fileinfo_free(copy);
    VX_layerinfo_free(layer);
    VX_layerinfo_free(back);
}

TEST_F(FileInfoTest, CreateOpenDescribeAndExist)
{
    int32_t status = 1;
    // The return value says whether the file exists, 1 or 0, and status gives the reason: no name
    // here, not found further down, and 0 once the file is there.
    EXPECT_EQ(VX_file_exist(f_, &status), 0);
    EXPECT_EQ(status, VX_FILEINFO_NOT_INIT); /* no name */
    EXPECT_EQ(VX_file_create(f_, 0, nullptr), VX_FILEINFO_NOT_INIT);
    ASSERT_NO_FATAL_FAILURE(create(path("roads.zyx")));
    EXPECT_EQ(VX_file_exist(f_, &status), 1);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(VX_file_close(f_), 0);
    // The length 8 is given explicitly because the expected bytes contain a zero, at which a plain
    // C string would end. The file is closed first so that its bytes can be read.
    EXPECT_EQ(contents(path("roads.zyx")).substr(0, 8), std::string("ZYLX\3\0\2\12", 8));

    VX_FILEINFO in = nullptr;
    ASSERT_EQ(VX_fileinfo_create(&in), 0);
    // The name goes without its ".zyx", which the open has to find by itself.
    ASSERT_EQ(VX_fileinfo_set_name(in, path("roads").c_str()), 0);
    EXPECT_EQ(VX_file_open(in), VX_UNSUPPORTED_FILEINFO_TYPE); /* no type yet */
    ASSERT_EQ(VX_fileinfo_set_type(in, 1, ""), 0);
    ASSERT_EQ(VX_file_open(in), 0);
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    ASSERT_EQ(VX_file_describe(in, &count, &defs), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(defs[0].column_name, "Name");
    EXPECT_EQ(defs[1].zyl_type, VX_SHAPE_TYPE);
    VX_file_free_descriptions(defs);
    int32_t type = 0;
    char letters[VX_FILEINFO_FEAT_CLASS_SIZE];
    ASSERT_EQ(VX_fileinfo_get_type(in, &type, letters), 0);
    // The type was set with empty letters before the open, so "npa" can only have come from the
    // file.
    EXPECT_STREQ(letters, "npa"); /* the file's own layer */
    EXPECT_EQ(VX_file_close(in), 0);
    VX_fileinfo_free(in);

    VX_FILEINFO none = nullptr;
    ASSERT_EQ(VX_fileinfo_create(&none), 0);
    ASSERT_EQ(VX_fileinfo_set_name(none, path("nothing").c_str()), 0);
    ASSERT_EQ(VX_fileinfo_set_type(none, 1, ""), 0);
    EXPECT_EQ(VX_file_open(none), VX_EXTERNAL_FILE_NOT_FOUND);
    EXPECT_EQ(VX_file_exist(none, &status), 0);
    EXPECT_EQ(status, VX_EXTERNAL_FILE_NOT_FOUND);
    // An object whose open failed has no columns to describe.
    EXPECT_EQ(VX_file_describe(none, &count, &defs), VX_COLUMN_NOT_FOUND);
    VX_fileinfo_free(none);
}

TEST_F(FileInfoTest, CreateRefusesAPlantedFileOrLinkAndLeavesItAlone)
{
    const std::string target = path("target");
    std::ofstream(target) << "keep";
    ASSERT_EQ(::symlink(target.c_str(), path("link.zyx").c_str()), 0);
    ASSERT_EQ(::symlink(path("nowhere").c_str(), path("dangling.zyx").c_str()), 0);
    // Covers a plain file, a link to an existing file and a link that leads nowhere. For the last
    // one, a check that follows links would find nothing in the way.
    for (const char* name : {"target", "link.zyx", "dangling.zyx"}) {
        VX_FILEINFO f = nullptr;
        ASSERT_EQ(VX_fileinfo_create(&f), 0);
        ASSERT_EQ(VX_fileinfo_set_name(f, path(name).c_str()), 0);
        ASSERT_EQ(VX_fileinfo_set_type(f, 1, "p"), 0);
        const auto defs = columns();
        EXPECT_EQ(VX_file_create(f, 2, defs.data()), VX_EXTERNAL_FILE_EXISTS) << name;
        VX_fileinfo_free(f);
    }
    EXPECT_EQ(contents(target), "keep");
    // A create that followed the dangling link would have made this file.
    EXPECT_EQ(::access(path("nowhere").c_str(), F_OK), -1);
}

TEST_F(FileInfoTest, AFileOfTheOlderMajorVersionIsRefused)
{
    ExportFileHandle* h = nullptr;
    ASSERT_EQ(VXS_zylxfile_alloc(&h), 0);
    const auto defs = columns();
    ASSERT_EQ(VXS_zylxfile_set_column_defs(h, 2, defs.data()), 0);
    // The lower-level calls are used because they accept a version, which VX_file_create does not.
    // The columns are set before the preamble is written.
    ASSERT_EQ(VXS_zylxfile_create(h, path("old.zyx").c_str(), "2.1.0", 10), 0);
    ASSERT_EQ(VXS_zylxfile_write_preamble(h), 0);
    ASSERT_EQ(VXS_zylxfile_close(h), 0);
    ASSERT_EQ(VX_fileinfo_set_name(f_, path("old.zyx").c_str()), 0);
    ASSERT_EQ(VX_fileinfo_set_type(f_, 1, ""), 0);
    // Capturing starts just before the open, so the text compared is the message of that call
    // alone, including the space before its line end.
    testing::internal::CaptureStderr();
    EXPECT_EQ(VX_file_open(f_), VX_UNSUPPORTED_FILEINFO_TYPE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ZYLX 2.x exportfile is not supported. \n");
}

TEST_F(FileInfoTest, ACloseOnAFullMediumAnswersFailure)
{
    // The size limit and the ignored signal hold for a whole process, so they are set in a child
    // and cannot disturb the other tests.
    const pid_t child = fork();
    if (child == 0) {
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with an error that the close can report.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit{16, 16}; /* less than the preamble: the rest stays in stdio */
        setrlimit(RLIMIT_FSIZE, &limit);
        VX_FILEINFO f = nullptr;
        const auto defs = columns();
        if (VX_fileinfo_create(&f) != 0 || VX_fileinfo_set_name(f, path("full.zyx").c_str()) != 0 ||
            VX_fileinfo_set_type(f, 1, "p") != 0 || VX_file_create(f, 2, defs.data()) != 0)
            _exit(3);
        // _exit skips the exit handlers and stdio buffers inherited from the test program. Code 3
        // means the preparation failed, 4 that the close gave another answer, and 0 the expected
        // failure.
        _exit(VX_file_close(f) == VX_OPERATION_FAILED ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Separates a child killed by a signal, which has no exit code, from one that finished and
    // reported its result.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
