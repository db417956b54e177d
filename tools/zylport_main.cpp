/*
 * tools/zylport_main.cpp
 *    zylport: the listener program.
 */
#include <cstdio>

int main()
{
    std::printf("zylport: listener, release %s\n", ZYL_RELEASE_TEXT);
    return 0;
}
