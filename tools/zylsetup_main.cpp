/*
 * tools/zylsetup_main.cpp
 *    zylsetup: the instance setup program. Its command line and operations are not built yet:
 *    until they are, it says so with its usage and ends with status 1 whatever it is given,
 *    so that no install, upgrade or list is reported as done.
 */
#include <cstdio>

int main()
{
    std::fprintf(stderr,
                 "usage: zylsetup -o {install | upgrade | list} [-H <zyl_directory>]\n"
                 "                [-u <DB_Admin_user>] [-p <DB_Admin_password>] [-s datasource]\n"
                 "                [-N] [-q]\n"
                 "zylsetup: instance setup, release %s: not built yet\n",
                 ZYL_RELEASE_TEXT);
    return 1;
}
