/*
 * tests/comm/reentrant_test.cpp
 *    Host, service and local-time look-ups.
 *
 *    hosts: by name and by address through the local hosts table, NULL arguments,
 *           records kept per thread
 *    services: "port:N" built without the system, system names, bare numbers, refused forms
 *    localtime: the nine fields, an unconvertible time leaves the record alone
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <limits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "comm/reentrant.h"

namespace {

// Queries the host, service and local-time wrappers and checks the records they hand back. Host
// tests look for the loopback address in the returned list, because its position there is not
// fixed. Service tests compare the returned pointer with the caller's record to tell an answer
// built locally from one supplied by the system. The local-time tests first pin the zone to UTC.
in_addr loopback()
{
    in_addr a{};
    a.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Walks the address list up to its null end and compares raw bytes in network order. The record
// must not be null and its entries must be four-byte IPv4 addresses, since that many bytes are
// read from each.
bool has_address(const hostent* h, in_addr wanted)
{
    for (char** a = h->h_addr_list; *a != nullptr; ++a) {
        if (std::memcmp(*a, &wanted, sizeof wanted) == 0) {
            return true;
        }
    }
    return false;
}

TEST(GetHostByName, LocalhostGivesAnIpv4RecordWithTheLoopbackAddress)
{
    for (const char* name : {"localhost", "127.0.0.1"}) {
        const hostent* h = VXS_GetHostByName(name, nullptr, nullptr);
        ASSERT_NE(h, nullptr) << name;
        EXPECT_EQ(h->h_addrtype, AF_INET);
        EXPECT_EQ(h->h_length, 4);
        ASSERT_NE(h->h_name, nullptr);
        ASSERT_NE(h->h_aliases, nullptr);
        EXPECT_EQ(h->h_aliases[0], nullptr);
        EXPECT_TRUE(has_address(h, loopback())) << name;
    }
}

TEST(GetHostByAddr, LoopbackHasANameThatLeadsBackToIt)
{
    const in_addr address = loopback();
    const hostent* h = VXS_GetHostByAddr(&address, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h->h_name, nullptr);
    // Copied because the next look-up on this thread may reuse the record h points to.
    const std::string name = h->h_name;
    EXPECT_FALSE(name.empty());
    EXPECT_TRUE(has_address(h, address));
    const hostent* back = VXS_GetHostByName(name.c_str(), nullptr, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(has_address(back, address));
}

TEST(HostLookups, NullArgumentsGiveNull)
{
    EXPECT_EQ(VXS_GetHostByName(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(VXS_GetHostByAddr(nullptr, nullptr, nullptr), nullptr);
}

TEST(HostLookups, ARecordStaysValidWhileAnotherThreadLooksUp)
{
    const hostent* mine = VXS_GetHostByName("localhost", nullptr, nullptr);
    ASSERT_NE(mine, nullptr);
    const std::string my_name = mine->h_name;
    const hostent* theirs = nullptr;
    std::thread other([&] {
        const in_addr address = loopback();
        // Look-ups of both kinds run on the other thread, so either one would disturb the first
        // record if storage were shared.
        VXS_GetHostByAddr(&address, nullptr, nullptr);
        theirs = VXS_GetHostByName("127.0.0.1", nullptr, nullptr);
    });
    other.join();
    // Only the pointer value is compared; the other thread has ended, so its record must not be
    // read here.
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(mine->h_name, my_name);
    EXPECT_TRUE(has_address(mine, loopback()));
}

struct ServiceCase {
    const char* name;
    int port; /* 0: no record */
};

TEST(GetServByName, BuildsRecordsForPortForms)
{
    const ServiceCase cases[] = {
        {"PORT:7000", 7000}, {"port:5151", 5151}, {"Port:1", 1}, {"9000", 9000}, {"65535", 65535},
    };
    for (const auto& c : cases) {
        servent result{};
        const servent* s = VXS_GetServByName(c.name, "tcp", &result, nullptr);
        // Getting the caller's own record back shows that the answer was built from the name.
        ASSERT_EQ(s, &result) << c.name;
        EXPECT_EQ(ntohs(static_cast<uint16_t>(s->s_port)), c.port) << c.name;
        // The record carries the whole text asked for, prefix and letter case included, not just
        // the number.
        EXPECT_STREQ(s->s_name, c.name);
        EXPECT_STREQ(s->s_proto, "tcp");
        ASSERT_NE(s->s_aliases, nullptr);
        EXPECT_EQ(s->s_aliases[0], nullptr);
    }
}

TEST(GetServByName, PortFormWinsOverAServiceOfTheSystem)
{
    servent result{};
    const servent* s = VXS_GetServByName("port:22", "tcp", &result, nullptr);
    EXPECT_EQ(s, &result);
}

// Forms that are not a port number go to the system, which knows none of these names.
TEST(GetServByName, RefusedFormsGiveNull)
{
    for (const char* name : {"port:0", "port:abc", "port:", "port:12x", "port:70000", "70000", "0",
                             "12x", "", "zyl-no-such-service"}) {
        servent result{};
        EXPECT_EQ(VXS_GetServByName(name, "tcp", &result, nullptr), nullptr) << name;
    }
}

TEST(GetServByName, KnownServiceComesFromTheSystem)
{
    servent result{};
    const servent* s = VXS_GetServByName("ssh", "tcp", &result, nullptr);
    if (s == nullptr) {
        GTEST_SKIP() << "the system's services table has no ssh entry";
    }
    EXPECT_NE(s, &result);
    EXPECT_EQ(ntohs(static_cast<uint16_t>(s->s_port)), 22);
}

TEST(GetServByName, NullArguments)
{
    servent result{};
    EXPECT_EQ(VXS_GetServByName(nullptr, "tcp", &result, nullptr), nullptr);
    // A bare number needs no system look-up, yet a missing protocol is still refused.
    EXPECT_EQ(VXS_GetServByName("5151", nullptr, &result, nullptr), nullptr);
    EXPECT_EQ(VXS_GetServByName("5151", "tcp", nullptr, nullptr), nullptr);
}

class LocalTime : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a fixed zone the expected hour, and even the day, would depend on the machine.
        // tzset() makes the C library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST_F(LocalTime, CopiesTheNineFields)
{
    const time_t when = 1700000000; /* Tuesday 14 November 2023, 22:13:20 UTC */
    tm out{};
    EXPECT_EQ(VXS_localtime(&when, &out), &out);
    EXPECT_EQ(out.tm_sec, 20);
    EXPECT_EQ(out.tm_min, 13);
    EXPECT_EQ(out.tm_hour, 22);
    EXPECT_EQ(out.tm_mday, 14);
    // Months count from 0, so November is 10, and years from 1900, so 2023 is 123. The day of the
    // year also starts at 0: 304 days up to the end of October plus 14, less 1, gives 317.
    EXPECT_EQ(out.tm_mon, 10);
    EXPECT_EQ(out.tm_year, 123);
    EXPECT_EQ(out.tm_wday, 2);
    EXPECT_EQ(out.tm_yday, 317);
    EXPECT_EQ(out.tm_isdst, 0);
}

TEST_F(LocalTime, UnconvertibleTimeLeavesTheRecordAlone)
{
    // With a 64-bit time_t this lies so far ahead that its year does not fit the int in tm_year,
    // so the conversion fails.
    const time_t when = std::numeric_limits<time_t>::max();
    tm out{};
    // A marker value that would be lost if the record were written before the failure was noticed.
    out.tm_year = 4242;
    EXPECT_EQ(VXS_localtime(&when, &out), nullptr);
    EXPECT_EQ(out.tm_year, 4242);
}

TEST_F(LocalTime, NullArguments)
{
    const time_t when = 0;
    tm out{};
    EXPECT_EQ(VXS_localtime(nullptr, &out), nullptr);
    EXPECT_EQ(VXS_localtime(&when, nullptr), nullptr);
}

}  // namespace
