/*
 * tools/zylwork_main.cpp
 *    zylwork: the per-connection server program. The listener starts one per connection with
 *    the server's argument vector; everything else is the server library's S_zylwork_main.
 */
#include "server/svr_main.h"

int main(int argc, char** argv)
{
    SVR_MAIN_ARGS args{argc, argv, nullptr};
    return S_zylwork_main(&args);
}
