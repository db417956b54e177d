/*
 * tests/client/clconnect_oslogin_e2e_test.cpp
 *    The operating-system login through the listener's login pipes, from client processes of
 *    accounts made for this file (tests/client/os_login_client.cpp run under them):
 *      library:  a client that gives no user gets a server that runs under its own account and
 *                logs in to the database as that account, on every listener road (the socket
 *                handed over, native and XDR; shared memory, which client and server of one
 *                account share; modes 2 and 3);
 *      claim:    a client that names another account (or root) between backslashes and proves
 *                its own on the pipes gets a server of its own account; a pipe login proved
 *                by a process of another account than the connection's is refused;
 *      rights:   a listener that may not change accounts refuses a client of another account
 *                with -9 and says why, and serves a client of its own account;
 *      names:    a user name holding a backslash without the pipe login, and a request
 *                without a user, which a server would take for an integrated login of the
 *                listener's own account, are refused with -9.
 *    The integrated login of a server takes libpq's own credentials of its account: the client
 *    account's role has a password of its own, which only the password file in that account's
 *    home holds, and its servers find none of the listener's credentials in their environment.
 *    The listener's own account's role logs in with the cluster's test password, which its
 *    servers inherit.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/clconnect.h"
#include "tests/client/client_e2e_fixture.h"
#include "tests/tools/program_run.h"
#include "vx.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kSchema = "osloge2e";
constexpr const char* kClient = "zylosloge2e_client"; /* the accounts of this file (prefixes) */
constexpr const char* kOwner = "zylosloge2e_port";
constexpr const char* kClientPassword = "osl0gin-own-Pw"; /* in the client account's home only */

// What the client program printed: each line's first word and the rest.
std::map<std::string, std::string> fields_of(const std::string& out)
{
    std::map<std::string, std::string> m;
    for (const std::string& l : zyltest::lines_of(out)) {
        const size_t blank = l.find(' ');
        m[l.substr(0, blank)] = blank == std::string::npos ? "" : l.substr(blank + 1);
    }
    return m;
}

// The client program run under account to its end; its lines.
std::map<std::string, std::string> run_as(const svrclient::Account& account,
                                          const std::vector<std::string>& args)
{
    std::vector<std::string> a = {"/usr/bin/setpriv", "--reuid=" + std::to_string(account.uid),
                                  "--regid=" + std::to_string(account.gid), "--clear-groups",
                                  ZYL_OS_LOGIN_CLIENT};
    a.insert(a.end(), args.begin(), args.end());
    zyltest::Program p(a,
                       zyltest::environment_with({"ZYLHOME"}, {"ZYLHOME=" + svre2e::home_dir()}));
    const int status = p.wait_end(60s);
    EXPECT_EQ(status, 0) << p.err();
    return fields_of(p.out());
}

/* A home for an account made without one, holding a password file for its database role;
   removed with its holder. */
class HomeWithPassFile {
  public:
    HomeWithPassFile(const char* account, const std::string& password)
    {
        const passwd* pw = getpwnam(account);
        if (pw == nullptr)
            return;
        dir_ = pw->pw_dir;
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ + "/.pgpass") << "*:*:*:" << account << ":" << password << "\n";
        chmod((dir_ + "/.pgpass").c_str(), 0600);
        chmod(dir_.c_str(), 0700);
        for (const std::string& f : {dir_ + "/.pgpass", dir_})
            EXPECT_EQ(chown(f.c_str(), pw->pw_uid, pw->pw_gid), 0) << f;
    }
    ~HomeWithPassFile()
    {
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }
    HomeWithPassFile(const HomeWithPassFile&) = delete;
    HomeWithPassFile& operator=(const HomeWithPassFile&) = delete;
    const std::string& dir() const { return dir_; }

  private:
    std::string dir_;
};

std::string this_host()
{
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    return host;
}

class OsLoginE2e : public testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        client_ = new cltest::TestAccount(kClient);
        owner_ = new cltest::TestAccount(kOwner);
        ASSERT_TRUE(client_->made() && owner_->made()) << "the accounts need root rights";
        // (the instance first: its users' role is granted to the logins)
        roads_ = new cltest::TwoRoads(kSchema, std::string(kSchema) + "_zyl");
        svre2e::create_second_user(client_->name(), kClientPassword);
        svre2e::create_second_user(owner_->name(), zyltest::pg_settings().password);
        client_home_ = new HomeWithPassFile(client_->name().c_str(), kClientPassword);
    }
    static void TearDownTestSuite()
    {
        delete roads_;
        roads_ = nullptr;
        /* the roles are named for this process: nothing else of the cluster uses them */
        for (const cltest::TestAccount* a : {client_, owner_})
            if (a != nullptr) {
                svre2e::drop_second_user(a->name());
                svre2e::run_sql("DROP ROLE IF EXISTS " + a->name());
            }
        delete client_home_;
        client_home_ = nullptr;
        delete owner_;
        delete client_;
        owner_ = client_ = nullptr;
    }
    static std::string instance_of(const svrclient::Zylport& port)
    {
        return "port:" + std::to_string(port.port());
    }

    static inline cltest::TestAccount* client_ = nullptr;
    static inline cltest::TestAccount* owner_ = nullptr;
    static inline HomeWithPassFile* client_home_ = nullptr;
    static inline cltest::TwoRoads* roads_ = nullptr;
};

class OsLoginRoadsE2e : public OsLoginE2e, public testing::WithParamInterface<std::string> {};

TEST_P(OsLoginRoadsE2e, AClientWithoutAUserGetsAServerUnderItsOwnAccount)
{
    const std::string road = GetParam();
    const std::string host = road == "shm" ? this_host() : "127.0.0.1";
    auto out = run_as(client_->account(), {"connect", host, instance_of(roads_->zylport(road)),
                                           zyltest::pg_settings().database});
    ASSERT_EQ(out["rc"], "0") << out["message"];
    EXPECT_EQ(out["server_uid"], std::to_string(client_->account().uid))
        << "the server runs under the client's account";
    EXPECT_STRCASEEQ(out["user"].c_str(), client_->name().c_str()) << "its database login is the account's";
    const int channel = road == "shm" ? CH_SHARED_MEMORY : road == "xdr" ? CH_XDR : CH_SOCKET;
    EXPECT_EQ(out["channel"], std::to_string(channel));
    EXPECT_EQ(out["server_home"], client_home_->dir()) << "the server has its account's home";
    EXPECT_EQ(out["server_credentials"], "") << "the listener's credentials reach the server";
}

INSTANTIATE_TEST_SUITE_P(ListenerRoads, OsLoginRoadsE2e,
                         testing::Values("native", "xdr", "shm", "mode2", "mode3"),
                         cltest::road_name);

TEST_F(OsLoginE2e, AClaimOfAnotherAccountsNameGetsTheClientsOwnAccount)
{
    for (const std::string& claimed : {owner_->name(), std::string("root")}) {
        SCOPED_TRACE(claimed);
        auto out =
            run_as(client_->account(), {"claim", std::to_string(roads_->zylport("native").port()),
                                        claimed, zyltest::pg_settings().database});
        EXPECT_EQ(out["pipe"], "0");
        ASSERT_EQ(out["rc"], "0") << out["message"];
        EXPECT_EQ(out["server_uid"], std::to_string(client_->account().uid))
            << "the server takes the account of the client's credentials, not the claimed one";
    }
}

TEST_F(OsLoginE2e, APipeLoginOfAnotherAccountThanTheConnectionsIsRefused)
{
    /* the connection is this process's (root's); the client account's process proves itself */
    const zyltest::PgSettings& s = zyltest::pg_settings();
    const std::string user = "\\" + client_->name() + "\\";
    svrclient::Session session;
    session.fd = svrclient::connect_tcp(roads_->zylport("native").port());
    ASSERT_GE(session.fd, 0);
    req4io first = svrclient::request("", user, VXS_NO_SHARED_MEMORY);
    ASSERT_EQ(VXS_send_xdr_request(session.fd, &first), 0);
    ASSERT_EQ(VXS_retrieve_xdr_result(session.fd, &session.reply), 0);
    ASSERT_EQ(session.reply.status, 0);
    const std::string suffix = clconnect_offered_pipe_login(session.reply.message1);
    ASSERT_FALSE(suffix.empty()) << "a client of this host is offered the pipe login";
    char scrambled[VXS_REQUEST_STRING_MAX + 1] = "";
    ASSERT_GT(VXS_string_mem2net(SVR_EMPTY_PASSWORD, scrambled), 0);
    req4io second = svrclient::request(s.database, user, scrambled);
    ASSERT_EQ(VXS_send_xdr_request(session.fd, &second), 0);
    auto prover = run_as(client_->account(), {"pipe", suffix});
    EXPECT_EQ(prover["pipe"], "0")
        << "the pipe login itself succeeds: the listener refuses after it";
    ASSERT_EQ(VXS_retrieve_xdr_result(session.fd, &session.reply), 0);
    EXPECT_EQ(session.reply.status, VX_BAD_LOGIN_USER);
    EXPECT_NE(std::string(session.reply.message1).find("another account than the connection"),
              std::string::npos)
        << session.reply.message1;
}

TEST_F(OsLoginE2e, AListenerThatMayNotChangeAccountsRefusesAnotherAccountAndServesItsOwn)
{
    const cltest::OwnHome home(kSchema, &owner_->account()); /* its run folder the listener's */
    svrclient::Zylport port(home.dir(), std::string(kSchema) + "_own", kSchema, svre2e::login(),
                            {"-H", home.dir()}, &owner_->account());
    ASSERT_TRUE(port.started()) << "zylport as its own account did not start";
    const std::vector<std::string> args = {"connect", "127.0.0.1", instance_of(port),
                                           zyltest::pg_settings().database};
    auto refused = run_as(client_->account(), args);
    EXPECT_EQ(refused["rc"], std::to_string(VX_BAD_LOGIN_USER));
    EXPECT_NE(refused["message"].find("without the right to change accounts"), std::string::npos)
        << refused["message"];
    auto served = run_as(owner_->account(), args);
    ASSERT_EQ(served["rc"], "0") << served["message"];
    EXPECT_EQ(served["server_uid"], std::to_string(owner_->account().uid));
}

TEST_F(OsLoginE2e, UserNamesThatWouldTakeTheListenersOwnAccountAreRefused)
{
    const zyltest::PgSettings& s = zyltest::pg_settings();
    const struct {
        std::string user;
        const char* why;
    } cases[] = {
        {"somewhere\\" + s.user, "is no login of this system"},
        {".\\" + s.user, "is no login of this system"},
        {"null=user", "no user name"},
        {"", "no user name"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.user);
        svrclient::Session session;
        ASSERT_EQ(svrclient::connect_via_listener(roads_->zylport("native").port(), &session,
                                                  svrclient::Login{k.user, s.password, s.database}),
                  0);
        EXPECT_EQ(session.status, VX_BAD_LOGIN_USER);
        EXPECT_NE(std::string(session.reply.message1).find(k.why), std::string::npos)
            << session.reply.message1;
    }
}

} // namespace
