/*
 * tools/zyllayer_main.cpp
 *    zyllayer: the layer administration program. Its operations are not built yet: until they
 *    are, it says so with its usage and ends with status 1 whatever it is given, so that no
 *    layer change is reported as done.
 */
#include <cstdio>

int main()
{
    std::fprintf(stderr,
                 "usage: zyllayer -o { add | alter | grant | revoke | list | delete |\n"
                 "                     describe | describe_long | truncate | stats | si_stats |\n"
                 "                     load_only_io | normal_io | register } [options]\n"
                 "zyllayer: layer administration, release %s: not built yet\n",
                 ZYL_RELEASE_TEXT);
    return 1;
}
