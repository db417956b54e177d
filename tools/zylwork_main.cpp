/*
 * tools/zylwork_main.cpp
 *    zylwork: the per-connection server program.
 */
#include <cstdio>

int main()
{
    std::printf("zylwork: per-connection server, release %s\n", ZYL_RELEASE_TEXT);
    return 0;
}
