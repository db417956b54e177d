/*
 * tools/zylwork_main.cpp
 *    zylwork: the per-connection server program. The listener starts one per connection with
 *    the server's argument vector; everything else is the server library's S_zylwork_main.
 *    Run by hand with another argument count, it says so and what the arguments are, and ends
 *    with the server's argument-count status (1).
 */
#include <cstdio>

#include "server/svr_main.h"

namespace {

void print_usage()
{
    std::fputs(
        "zylwork is the server of one client connection: the listener zylport starts one for\n"
        "each connection it accepts (a client that connects in process runs the same server on\n"
        "a thread of its own), so it is not run by hand. Start zylport instead.\n"
        "\n"
        "zylport starts it as\n"
        "  zylwork INSTANCE CLIENT_HOST DATABASE USER SHARED_MEMORY STOP_SEMAPHORE TO_LISTENER "
        "FROM_LISTENER\n"
        "    INSTANCE       the instance's name (\"" SVR_NULL_INSTANCE "\": none)\n"
        "    CLIENT_HOST    the client's address\n"
        "    DATABASE       the database the client named (its language after \";\", when given)\n"
        "    USER           the client's user (\"" SVR_NULL_USER "\": none)\n"
        "    SHARED_MEMORY  the shared-memory channel the client offered, or the mark of none\n"
        "    STOP_SEMAPHORE the semaphore by which zylport stops this server\n"
        "    TO_LISTENER    the pipe this server writes its report to\n"
        "    FROM_LISTENER  the pipe it reads its start values from (the password among them)\n",
        stderr);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != SVR_ARGUMENT_COUNT) {
        print_usage();
        return SVR_EXIT_ARGUMENTS;
    }
    SVR_MAIN_ARGS args{argc, argv, nullptr};
    return S_zylwork_main(&args);
}
