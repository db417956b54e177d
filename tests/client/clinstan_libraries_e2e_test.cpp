/*
 * tests/client/clinstan_libraries_e2e_test.cpp
 *    VX_instance_status of a direct-connect instance asks the database library that the
 *    instance's DBMS word names, loaded from the home, for its release.
 *
 *    libraries: each word's status comes from its own library: the release number, a
 *           description naming PostgreSQL, and the DBMS kind the client's kind test reads
 *           from that description (1 for the second library's word, 5 for the first's), the
 *           kind the instance's configuration gives for the word
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "client/clnt.h"
#include "client/clutil.h"
#include "tests/server/svr_e2e_fixture.h"
#include "vx.h"

namespace {

/* A connection record on the client's list holding a release, so that the client's kind test
 * (which reads a connection's release text) reads that release. */
class ReleaseHolder {
  public:
    explicit ReleaseHolder(const VX_RELEASE& release)
    {
        c_ = connection_allocate();
        c_->release = release;
        EXPECT_EQ(connection_list_add(c_), 0);
    }
    ~ReleaseHolder()
    {
        connection_list_remove(c_);
        connection_destroy(c_);
    }
    ReleaseHolder(const ReleaseHolder&) = delete;
    ReleaseHolder& operator=(const ReleaseHolder&) = delete;
    int32_t kind() const
    {
        int32_t kind = 0;
        EXPECT_EQ(VXS_get_dbms_id(c_, &kind), 0);
        return kind;
    }

  private:
    VX_CONNECTION c_;
};

TEST(InstanceStatusLibraries, EachDirectWordReadsTheReleaseOfItsOwnLibrary)
{
    setenv("ZYLHOME", svre2e::home_dir().c_str(), 1);
    struct Case {
        const char* instance;
        int32_t kind;
    } cases[] = {
        {"zyl:oracle:", 1},
        {"zyl:sqlserver:", 5},
    };
    std::string descriptions[2];
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.instance);
        const std::string instance = std::string(k.instance) + ";ZYL_ADMIN_SCHEMA=clinstlib";
        VX_INSTANCE_STATUS status{};
        ASSERT_EQ(VX_instance_status(nullptr, instance.c_str(), &status), 0);
        EXPECT_EQ(status.release.release, 81100);
        EXPECT_EQ(status.release.major, 8);
        EXPECT_EQ(status.system_mode, VX_INSTANCE_ACCEPTING);
        const std::string desc(status.release.desc);
        EXPECT_NE(desc.find("PostgreSQL"), std::string::npos) << desc;
        EXPECT_EQ(ReleaseHolder(status.release).kind(), k.kind) << "from the release " << desc;
        VX_INSTANCE_CONFIG config{};
        ASSERT_EQ(VX_instance_configuration(nullptr, instance.c_str(), &config), 0);
        EXPECT_EQ(config.dbms_id, k.kind);
        descriptions[n++] = desc;
    }
    EXPECT_NE(descriptions[0], descriptions[1]) << "one library answered both";
}

} // namespace
