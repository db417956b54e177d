/*
 * tests/tools/zylport_start_test.cpp
 *    The worker a listener starts, named from its own executable, and the path of that
 *    executable as the running program reads it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "tools/zylport_start.h"

namespace {

TEST(ListenerWorker, NameIsTheListenersWithPortReplacedByWork)
{
    struct Case {
        const char* executable;
        const char* worker;
    };
    const Case cases[] = {
        {"/opt/zyl/bin/zylport", "zylwork"},
        {"/opt/zyl/bin/zylportora8i", "zylworkora8i"},
        {"zylport", "zylwork"},
        {"zylportora8i", "zylworkora8i"},
        {"/srv/port/bin/zylport", "zylwork"},          /* only the file name is read */
        {"/opt/zyl/bin/zylport_port", "zylwork_port"}, /* its first "port" */
        {"/opt/zyl/bin/listener", "zylwork"},          /* no "port": the default worker */
        {"/opt/zyl/bin/", "zylwork"},
        {"", "zylwork"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(listener_worker_name(c.executable), c.worker) << c.executable;
}

TEST(ListenerWorker, OwnPathIsTheRunningExecutable)
{
    const std::string own = listener_own_path();
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.front(), '/');
    EXPECT_EQ(own.substr(own.rfind('/') + 1), "test_tools_unit");
    EXPECT_EQ(access(own.c_str(), X_OK), 0);
    /* this program's name holds no "port": a listener so named would start zylwork */
    EXPECT_EQ(listener_worker_name(own), "zylwork");
}

TEST(ListenerWorker, HomeCheckNamesTheWorkerItLooksFor)
{
    char dir[] = "/tmp/zylport_start_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ListenerOptions o;
    o.home = dir;
    o.worker = "zylworkora8i";
    std::string why;
    EXPECT_FALSE(listener_check_home(&o, &why));
    EXPECT_EQ(why, std::string("zylport: -H ") + dir +
                       ": not a home folder (it has no bin/zylworkora8i)");
    rmdir(dir);
}

} // namespace
