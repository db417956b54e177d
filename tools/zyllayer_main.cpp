/*
 * tools/zyllayer_main.cpp
 *    zyllayer: the layer administration program.
 */
#include <cstdio>

int main()
{
    std::printf("zyllayer: layer administration, release %s\n", ZYL_RELEASE_TEXT);
    return 0;
}
