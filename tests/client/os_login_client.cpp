/*
 * tests/client/os_login_client.cpp
 *    A client program of the operating-system login tests, run under a made account. Each
 *    line it prints is "word value":
 *
 *    os_login_client connect server instance database
 *        VX_connection_create without a user (so the listener's pipe login is taken): "rc",
 *        "message", and once connected "user" (the database user the server reports),
 *        "server_uid" (the account its server process runs under), "channel" (the kind of
 *        the connection's channel), "server_home" (HOME in the server's environment) and
 *        "server_credentials" (the names of the credential variables found there).
 *    os_login_client claim port user database
 *        The listener protocol by hand on 127.0.0.1:port with user "\user\" (any account's
 *        name), the pipe login done as the client library does it: "pipe", "rc", "message",
 *        and once served "server_uid".
 *    os_login_client pipe suffix
 *        Only the pipe login of suffix, as the client library does it, for a connection that
 *        another process made: "pipe".
 *
 *    Exit status 0 when it ran its steps (the lines tell their outcome), 2 for bad arguments.
 */
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "client/clconnect.h"
#include "client/clnt.h"
#include "tests/server/svr_raw_client.h"
#include "vx.h"

namespace {

// The real uid of a process, from its status; -1 when it has gone.
long process_uid(int32_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Uid:", 0) == 0)
            return std::stol(line.substr(4));
    return -1;
}

// The environment of a process: its NAME=value entries; empty when it cannot be read.
std::vector<std::string> process_environment(int32_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::vector<std::string> entries;
    for (std::string e; std::getline(in, e, '\0');)
        entries.push_back(e);
    return entries;
}

void print_server_environment(int32_t pid)
{
    std::string home, credentials;
    for (const std::string& e : process_environment(pid)) {
        const std::string name = e.substr(0, e.find('='));
        if (name == "HOME")
            home = e.substr(5);
        for (const char* secret : {"PGPASSWORD", "PGPASSFILE", "ZYL_DBA_PASSWORD", "ZYLPASSWORD"})
            if (name == secret)
                credentials += (credentials.empty() ? "" : " ") + name;
    }
    std::printf("server_home %s\nserver_credentials %s\n", home.c_str(), credentials.c_str());
}

int connect_by_library(const char* server, const char* instance, const char* database)
{
    VX_ERROR e{};
    VX_CONNECTION c = nullptr;
    const int32_t rc = VX_connection_create(server, instance, database, nullptr, nullptr, &e, &c);
    std::printf("rc %d\nmessage %s\n", static_cast<int>(rc), e.err_msg1);
    if (rc == 0) {
        char user[VX_NAME_LENGTH] = "";
        VX_connection_get_user_name(c, user);
        CHANLSYS* channel = nullptr;
        VXS_connection_get_chanlsys(c, &channel);
        std::printf("user %s\nserver_uid %ld\nchannel %d\n", user, process_uid(c->server_pid),
                    channel != nullptr ? static_cast<int>(channel->kind) : -1);
        print_server_environment(c->server_pid);
        VX_connection_free(c);
    }
    return 0;
}

int claim(int port, const std::string& user, const std::string& database)
{
    svrclient::Session s;
    s.fd = svrclient::connect_tcp(port);
    req4io first = svrclient::request("", "\\" + user + "\\", VXS_NO_SHARED_MEMORY);
    if (s.fd < 0 || VXS_send_xdr_request(s.fd, &first) != 0 ||
        VXS_retrieve_xdr_result(s.fd, &s.reply) != 0 || s.reply.status != 0) {
        std::printf("rc %d\n", static_cast<int>(s.fd < 0 ? -10 : s.reply.status));
        return 0;
    }
    const std::string suffix = clconnect_offered_pipe_login(s.reply.message1);
    char scrambled[VXS_REQUEST_STRING_MAX + 1] = "";
    VXS_string_mem2net(SVR_EMPTY_PASSWORD, scrambled);
    req4io second = svrclient::request(database, "\\" + user + "\\", scrambled);
    if (VXS_send_xdr_request(s.fd, &second) != 0) {
        std::printf("rc -10\n");
        return 0;
    }
    std::printf("pipe %d\n", static_cast<int>(suffix.empty() ? -1 : clconnect_pipe_login(suffix)));
    if (VXS_retrieve_xdr_result(s.fd, &s.reply) != 0) {
        std::printf("rc -10\n");
        return 0;
    }
    std::printf("rc %d\nmessage %s\n", static_cast<int>(s.reply.status), s.reply.message1);
    if (s.reply.status == 0)
        std::printf("server_uid %ld\n", process_uid(s.reply.server_pid));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "connect") == 0)
        return connect_by_library(argv[2], argv[3], argv[4]);
    if (argc == 5 && std::strcmp(argv[1], "claim") == 0)
        return claim(std::atoi(argv[2]), argv[3], argv[4]);
    if (argc == 3 && std::strcmp(argv[1], "pipe") == 0) {
        std::printf("pipe %d\n", static_cast<int>(clconnect_pipe_login(argv[2])));
        return 0;
    }
    std::fprintf(stderr, "usage: os_login_client connect server instance database\n"
                         "       os_login_client claim port user database\n"
                         "       os_login_client pipe suffix\n");
    return 2;
}
