/*
 * tools/zylsetup_main.cpp
 *    zylsetup: the instance setup program.
 */
#include <cstdio>

int main()
{
    std::printf("zylsetup: instance setup, release %s\n", ZYL_RELEASE_TEXT);
    return 0;
}
