/*
 * examples/ssa/produce.c
 *    A row-producing server-side plug-in: rows of an integer, a double and a point shape,
 *    generated without any database. Input (optional): an integer, the number of rows (10 by
 *    default). Row i holds i, i * 0.5 and the point (i % 1000 + 1, i / 1000 + 1).
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vx.h"
#include "zyl_ssa.h"

/* Generates rows by arithmetic from a running row number, so no stored data is needed. SSA_init
   claims a free entry of producers and its index becomes the context for the later calls. SSA_exec
   rewinds the entry, SSA_fetch makes one row a call until the count is reached, and SSA_close
   gives the entry back. */
static char last_message[SSA_ERROR_MESSAGE_SIZE];

typedef struct PRODUCER {
    /* Also marks the entry as taken: 0 means free, which is why SSA_init insists on a positive
       count for a stream it accepts. */
    int32_t count;
    int32_t next;
} PRODUCER;

static PRODUCER producers[64];

int32_t SSA_init(int32_t* context, VX_CONNECTION loopback, int32_t num_inputs,
                 const VX_INPUT_DESC* inputs, void** values, int16_t num_columns,
                 const VX_COLUMN_DEF* columns, const SSA_STREAM_INFO* info,
                 VX_COORDREF output_coordref)
{
    (void)loopback, (void)num_columns, (void)columns, (void)info, (void)output_coordref;
    /* Takes the lowest free entry; with all 64 in use the stream is refused rather than sharing
       one. */
    int32_t slot = 0;
    while (slot < 64 && producers[slot].count != 0)
        ++slot;
    if (slot == 64) {
        snprintf(last_message, sizeof last_message, "too many producers");
        return -1;
    }
    /* The default stands when there is no input or the first input is not an integer. */
    producers[slot].count = 10;
    if (num_inputs > 0 && inputs[0].zyl_type == VX_INTEGER_TYPE)
        producers[slot].count = *(const int32_t*)values[0];
    if (producers[slot].count <= 0) {
        snprintf(last_message, sizeof last_message, "row count must be positive");
        return -2;
    }
    producers[slot].next = 0;
    *context = slot;
    return SSA_SUCCESS;
}

int32_t SSA_describe(int32_t context, VX_CONNECTION loopback, int16_t* num_columns,
                     VX_COLUMN_DEF** columns)
{
    (void)context, (void)loopback;
    /* Zeroed memory leaves the fields not set below at 0, so only the shape column allows nulls.
       The caller receives the array and returns it through SSA_free_description. */
    VX_COLUMN_DEF* c = calloc(3, sizeof *c);
    if (c == NULL)
        return -3;
    strcpy(c[0].column_name, "id");
    c[0].zyl_type = VX_INTEGER_TYPE;
    c[0].size = 10;
    strcpy(c[1].column_name, "val");
    c[1].zyl_type = VX_DOUBLE_TYPE;
    c[1].size = 17;
    c[1].decimal_digits = 6;
    strcpy(c[2].column_name, "shape");
    c[2].zyl_type = VX_SHAPE_TYPE;
    c[2].nulls_allowed = 1;
    *num_columns = 3;
    *columns = c;
    return SSA_SUCCESS;
}

int32_t SSA_exec(int32_t context, VX_CONNECTION loopback, void** values, int16_t* indicators,
                 int32_t end_of_input)
{
    (void)loopback, (void)values, (void)indicators, (void)end_of_input;
    /* Executing again starts over at row 0 with the same count. */
    producers[context].next = 0;
    return SSA_SUCCESS;
}

int32_t SSA_fetch(int32_t context, VX_CONNECTION loopback, void** values, int16_t* indicators)
{
    (void)loopback;
    PRODUCER* p = &producers[context];
    if (p->next >= p->count)
        return SSA_NO_ROW;
    const int32_t i = p->next++;
    *(int32_t*)values[0] = i;
    *(double*)values[1] = i * 0.5;
    /* Points fill a grid 1000 wide, counted from 1: row 999 lies at (1000, 1), row 1000 at (1, 2),
       and row 2500 at (501, 3) with the value 1250.0. */
    VX_POINT point = {(double)(i % 1000 + 1), (double)(i / 1000 + 1)};
    const int32_t rc = VX_shape_generate_point(1, &point, NULL, NULL, (VX_SHAPE)values[2]);
    if (rc != 0) {
        snprintf(last_message, sizeof last_message, "point %d: %d", i, rc);
        return rc;
    }
    /* Set only after the shape was generated; a failed point returns its code before this. */
    indicators[0] = indicators[1] = indicators[2] = 2;
    return SSA_SUCCESS;
}

int32_t SSA_close(int32_t context, VX_CONNECTION loopback, int32_t free_stream)
{
    (void)loopback, (void)free_stream;
    producers[context].count = 0;
    return SSA_SUCCESS;
}

int32_t SSA_free_description(VX_COLUMN_DEF* columns)
{
    free(columns);
    return SSA_SUCCESS;
}

int32_t SSA_get_last_error(char* message)
{
    snprintf(message, SSA_ERROR_MESSAGE_SIZE, "%s", last_message);
    return SSA_SUCCESS;
}
