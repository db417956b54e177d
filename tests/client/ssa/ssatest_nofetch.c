/* A plug-in that lacks SSA_fetch: the server refuses it (-183) and does not keep it. */
#include "zyl_ssa.h"

int32_t SSA_init(int32_t* context, VX_CONNECTION l, int32_t n, const VX_INPUT_DESC* d, void** v,
                 int16_t nc, const VX_COLUMN_DEF* c, const SSA_STREAM_INFO* i, VX_COORDREF o)
{
    (void)l, (void)n, (void)d, (void)v, (void)nc, (void)c, (void)i, (void)o;
    *context = 0;
    return 0;
}
int32_t SSA_describe(int32_t x, VX_CONNECTION l, int16_t* n, VX_COLUMN_DEF** c)
{
    (void)x, (void)l, (void)n, (void)c;
    return 0;
}
int32_t SSA_exec(int32_t x, VX_CONNECTION l, void** v, int16_t* i, int32_t e)
{
    (void)x, (void)l, (void)v, (void)i, (void)e;
    return 0;
}
int32_t SSA_close(int32_t x, VX_CONNECTION l, int32_t f)
{
    (void)x, (void)l, (void)f;
    return 0;
}
int32_t SSA_free_description(VX_COLUMN_DEF* c)
{
    (void)c;
    return 0;
}
int32_t SSA_get_last_error(char* m)
{
    m[0] = '\0';
    return 0;
}
