/* A plug-in whose SSA_init (input "init") or SSA_describe (input "describe") fails with -77 and
   the text "failing in <mode>". */
#include <stdio.h>
#include <string.h>

#include "zyl_ssa.h"

static char mode[32];

int32_t SSA_init(int32_t* context, VX_CONNECTION l, int32_t n, const VX_INPUT_DESC* d, void** v,
                 int16_t nc, const VX_COLUMN_DEF* c, const SSA_STREAM_INFO* i, VX_COORDREF o)
{
    (void)l, (void)d, (void)nc, (void)c, (void)i, (void)o;
    *context = 0;
    snprintf(mode, sizeof mode, "%s", n > 0 ? (const char*)v[0] : "");
    return strcmp(mode, "init") == 0 ? -77 : 0;
}
int32_t SSA_describe(int32_t x, VX_CONNECTION l, int16_t* n, VX_COLUMN_DEF** c)
{
    (void)x, (void)l;
    *n = 0;
    *c = NULL;
    return strcmp(mode, "describe") == 0 ? -77 : 0;
}
int32_t SSA_exec(int32_t x, VX_CONNECTION l, void** v, int16_t* i, int32_t e)
{
    (void)x, (void)l, (void)v, (void)i, (void)e;
    return 0;
}
int32_t SSA_fetch(int32_t x, VX_CONNECTION l, void** v, int16_t* i)
{
    (void)x, (void)l, (void)v, (void)i;
    return SSA_NO_ROW;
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
    snprintf(m, SSA_ERROR_MESSAGE_SIZE, "failing in %s", mode);
    return 0;
}
