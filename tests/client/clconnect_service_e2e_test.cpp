/*
 * tests/client/clconnect_service_e2e_test.cpp
 *    An instance reached by its service name as its home names it: a home of its own whose
 *    etc/services.zyl gives each listener road's instance a free port ("name port/tcp"), a
 *    zylport per road told no port (it finds its own in that file), and clients of that home
 *    that name the instance by ZYLINSTANCE or by the instance argument alone. Roads: the
 *    socket handed over (native and XDR), shared memory, the server's own port by modes 2 and
 *    3. A name neither the home's file nor the system knows stays -102.
 */
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/clnt.h"
#include "tests/client/client_e2e_fixture.h"
#include "vx.h"

namespace {

constexpr const char* kSchema = "clsvce2e";

struct Road {
    std::vector<std::string> options; /* the zylport's */
    bool own_host;                    /* the client names this host: shared memory */
    int32_t channel_kind;
};

const std::map<std::string, Road>& roads()
{
    static const std::map<std::string, Road> r = {
        {"native", {{}, false, CH_SOCKET}},         {"xdr", {{"-x"}, false, CH_XDR}},
        {"shm", {{}, true, CH_SHARED_MEMORY}},      {"mode2", {{"-m", "2"}, false, CH_SOCKET}},
        {"mode3", {{"-m", "3"}, false, CH_SOCKET}},
    };
    return r;
}

std::string service_of(const std::string& road)
{
    return std::string(kSchema) + "_" + road;
}

// A home of its own whose services file gives every road's instance a free port.
class ServiceHome {
  public:
    ServiceHome() : home_(kSchema)
    {
        std::ofstream services(dir() + "/etc/services.zyl");
        services << "# the instances of this home\n";
        for (const auto& r : roads()) {
            ports_[r.first] = svrclient::free_port();
            services << service_of(r.first) << "\t" << ports_[r.first] << "/tcp\n";
        }
    }
    const std::string& dir() const { return home_.dir(); }
    int port(const std::string& road) const { return ports_.at(road); }

  private:
    cltest::OwnHome home_;
    std::map<std::string, int> ports_;
};

class ConnectByServiceE2e : public testing::TestWithParam<std::string> {
  protected:
    static void SetUpTestSuite()
    {
        build_home_ = svre2e::home_dir();
        setenv("ZYLHOME", build_home_.c_str(), 1);
        svre2e::create_instance(kSchema, service_of("native"));
        home_ = new ServiceHome();
    }
    static void TearDownTestSuite()
    {
        ports_.clear();
        delete home_;
        home_ = nullptr;
        setenv("ZYLHOME", build_home_.c_str(), 1);
        svre2e::run_sql(std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE");
    }
    void SetUp() override
    {
        std::unique_ptr<svrclient::Zylport>& port = ports_[GetParam()];
        if (port == nullptr) {
            std::vector<std::string> extra = {"-H", home_->dir()};
            const Road& r = roads().at(GetParam());
            extra.insert(extra.end(), r.options.begin(), r.options.end());
            port = std::make_unique<svrclient::Zylport>(home_->dir(), service_of(GetParam()),
                                                        kSchema, svre2e::login(), extra, nullptr,
                                                        home_->port(GetParam()));
        }
        ASSERT_TRUE(port->started()) << "zylport found no port of its service in its home";
        setenv("ZYLHOME", home_->dir().c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("ZYLINSTANCE");
        setenv("ZYLHOME", build_home_.c_str(), 1); /* the home other suites take */
    }

    // VX_connection_create with instance (null: ZYLINSTANCE) on the road's host.
    int32_t connect(const char* instance, VX_CONNECTION* c, VX_ERROR* e) const
    {
        const zyltest::PgSettings& s = zyltest::pg_settings();
        char host[256] = "";
        gethostname(host, sizeof host - 1);
        const bool own = roads().at(GetParam()).own_host;
        return VX_connection_create(own ? host : "127.0.0.1", instance, s.database.c_str(),
                                    s.user.c_str(), s.password.c_str(), e, c);
    }
    // A connection served on the road: the channel the road makes, the instance's name.
    void served(VX_CONNECTION c) const
    {
        CHANLSYS* ch = nullptr;
        ASSERT_EQ(VXS_connection_get_chanlsys(c, &ch), 0);
        EXPECT_EQ(ch->kind, roads().at(GetParam()).channel_kind);
        char instance[VX_NAME_LENGTH] = "";
        EXPECT_EQ(VX_connection_get_instance_name(c, instance), 0);
        EXPECT_EQ(instance, service_of(GetParam()));
        char user[VX_NAME_LENGTH] = "";
        EXPECT_EQ(VX_connection_get_user_name(c, user), 0);
        EXPECT_STRCASEEQ(user, zyltest::pg_settings().user.c_str());
    }

    static inline std::string build_home_;
    static inline ServiceHome* home_ = nullptr;
    static inline std::map<std::string, std::unique_ptr<svrclient::Zylport>> ports_;
};

TEST_P(ConnectByServiceE2e, ZYLINSTANCENamingAServiceOfTheHomeReachesItsListener)
{
    setenv("ZYLINSTANCE", service_of(GetParam()).c_str(), 1);
    cltest::Connection c;
    VX_ERROR e{};
    ASSERT_EQ(connect(nullptr, &c.c, &e), 0) << e.err_msg1;
    served(c.c);
}

TEST_P(ConnectByServiceE2e, TheInstanceArgumentNamingAServiceOfTheHomeReachesItsListener)
{
    setenv("ZYLINSTANCE", (std::string(kSchema) + "_unlisted").c_str(), 1);
    cltest::Connection c;
    VX_ERROR e{};
    ASSERT_EQ(connect(service_of(GetParam()).c_str(), &c.c, &e), 0) << e.err_msg1;
    served(c.c);
}

TEST_P(ConnectByServiceE2e, ANameNeitherTheHomeNorTheSystemKnowsIsMinus102)
{
    const std::string unlisted = std::string(kSchema) + "_unlisted";
    for (const bool by_variable : {true, false}) {
        SCOPED_TRACE(by_variable ? "ZYLINSTANCE" : "argument");
        setenv("ZYLINSTANCE", unlisted.c_str(), 1);
        cltest::Connection c;
        VX_ERROR e{};
        EXPECT_EQ(connect(by_variable ? nullptr : unlisted.c_str(), &c.c, &e), -102);
        EXPECT_EQ(c.c, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(ListenerRoads, ConnectByServiceE2e,
                         testing::Values("native", "xdr", "shm", "mode2", "mode3"),
                         cltest::road_name);

} // namespace
