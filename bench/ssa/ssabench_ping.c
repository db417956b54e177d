/*
 * bench/ssa/ssabench_ping.c
 *    The loop-back benchmark's plug-in: input an integer n; SSA_exec makes n round trips of
 *    command 0 on its loop-back connection and gives one row, "ns", the nanoseconds of one round
 *    trip (or -1 when one failed).
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "vx.h"
#include "zyl_ssa.h"

/* Measures the mean time of a round trip from inside the server and hands it out as a single row.
   SSA_init sets the number of trips, SSA_exec does the timing and SSA_fetch delivers the result
   once. They share file-scope variables and not a context, so one run at a time is assumed. */
typedef struct CHANLSYS CHANLSYS;
int32_t VXS_connection_get_chanlsys(VX_CONNECTION connection, CHANLSYS** channel);
int32_t VXS_srvr_command(CHANLSYS* channel, int32_t code);
int32_t CH_flush(CHANLSYS* channel);
int32_t CH_read_long(CHANLSYS* channel, int32_t* value);

static int32_t trips;
static double ns_per_trip;
/* 1 while no row is waiting: set by SSA_init and SSA_fetch, cleared by SSA_exec. */
static int given;

int32_t SSA_init(int32_t* context, VX_CONNECTION l, int32_t n, const VX_INPUT_DESC* d, void** v,
                 int16_t nc, const VX_COLUMN_DEF* c, const SSA_STREAM_INFO* i, VX_COORDREF o)
{
    (void)l, (void)nc, (void)c, (void)i, (void)o;
    *context = 0;
    /* Anything but a single integer input means 1000 trips; d[0] is read only when n is 1. */
    trips = n == 1 && d[0].zyl_type == VX_INTEGER_TYPE ? *(const int32_t*)v[0] : 1000;
    given = 1;
    return 0;
}

int32_t SSA_describe(int32_t x, VX_CONNECTION l, int16_t* n, VX_COLUMN_DEF** c)
{
    (void)x, (void)l;
    /* Handed to the caller, who returns it through SSA_free_description. */
    VX_COLUMN_DEF* one = calloc(1, sizeof *one);
    if (one == NULL)
        return -3;
    strcpy(one->column_name, "ns");
    one->zyl_type = VX_DOUBLE_TYPE;
    one->size = 17;
    *n = 1;
    *c = one;
    return 0;
}

int32_t SSA_exec(int32_t x, VX_CONNECTION l, void** v, int16_t* i, int32_t e)
{
    (void)x, (void)v, (void)i, (void)e;
    CHANLSYS* ch = NULL;
    if (VXS_connection_get_chanlsys(l, &ch) != 0)
        return -5;
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    for (int32_t k = 0; k < trips; ++k) {
        int32_t code = -1;
        if (VXS_srvr_command(ch, 0) != 0 || CH_flush(ch) != 0 || CH_read_long(ch, &code) != 0 ||
            code != 0) {
            /* A failed trip still succeeds as a call, so that the fetch can deliver the -1. */
            ns_per_trip = -1;
            given = 0;
            return 0;
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    /* 20,000 trips in 0.1 s give 5000 ns. With no trips the divisor is 1. */
    ns_per_trip = ((double)(t1.tv_sec - t0.tv_sec) * 1e9 + (double)(t1.tv_nsec - t0.tv_nsec)) /
                  (trips > 0 ? trips : 1);
    given = 0;
    return 0;
}

int32_t SSA_fetch(int32_t x, VX_CONNECTION l, void** v, int16_t* i)
{
    (void)x, (void)l;
    if (given)
        return SSA_NO_ROW;
    given = 1;
    *(double*)v[0] = ns_per_trip;
    i[0] = 2;
    return 0;
}

int32_t SSA_close(int32_t x, VX_CONNECTION l, int32_t f)
{
    (void)x, (void)l, (void)f;
    return 0;
}

int32_t SSA_free_description(VX_COLUMN_DEF* c)
{
    free(c);
    return 0;
}

int32_t SSA_get_last_error(char* m)
{
    m[0] = '\0';
    return 0;
}
