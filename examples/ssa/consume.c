/*
 * examples/ssa/consume.c
 *    A consumer of written rows. Invoked for writing (input text "consume") it takes rows of
 *    an integer "id", a double "val" and a shape "shape" and keeps their count and sums; invoked
 *    for fetching (input text "report") it gives one row: the count of rows received, the sum
 *    of the ids, the sum of the values and the sum of the first x of the shapes. The totals
 *    belong to the server process, so a report names every consuming stream of the connection.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vx.h"
#include "zyl_ssa.h"

static char last_message[SSA_ERROR_MESSAGE_SIZE];
static int32_t rows_received;
static double id_sum, val_sum, x_sum;
static int32_t report_given[64];

int32_t SSA_init(int32_t* context, VX_CONNECTION loopback, int32_t num_inputs,
                 const VX_INPUT_DESC* inputs, void** values, int16_t num_columns,
                 const VX_COLUMN_DEF* columns, const SSA_STREAM_INFO* info,
                 VX_COORDREF output_coordref)
{
    (void)loopback, (void)num_columns, (void)columns, (void)info, (void)output_coordref;
    if (num_inputs != 1 || inputs[0].zyl_type != VX_STRING_TYPE) {
        snprintf(last_message, sizeof last_message, "one text input expected");
        return -1;
    }
    const char* mode = (const char*)values[0];
    if (strcmp(mode, "consume") == 0) {
        rows_received = 0;
        id_sum = val_sum = x_sum = 0;
        *context = 0;
    } else if (strcmp(mode, "report") == 0) {
        static int32_t next_report = 1;
        *context = next_report++ % 64;
        report_given[*context] = 0;
    } else {
        snprintf(last_message, sizeof last_message, "unknown mode \"%s\"", mode);
        return -2;
    }
    return SSA_SUCCESS;
}

static VX_COLUMN_DEF column(const char* name, int32_t type, int32_t size)
{
    VX_COLUMN_DEF c;
    memset(&c, 0, sizeof c);
    snprintf(c.column_name, sizeof c.column_name, "%s", name);
    c.zyl_type = type;
    c.size = size;
    c.nulls_allowed = 1;
    return c;
}

int32_t SSA_describe(int32_t context, VX_CONNECTION loopback, int16_t* num_columns,
                     VX_COLUMN_DEF** columns)
{
    (void)loopback;
    VX_COLUMN_DEF* c = calloc(4, sizeof *c);
    if (c == NULL)
        return -3;
    if (context == 0) {
        c[0] = column("id", VX_INTEGER_TYPE, 10);
        c[1] = column("val", VX_DOUBLE_TYPE, 17);
        c[2] = column("shape", VX_SHAPE_TYPE, 0);
        *num_columns = 3;
    } else {
        c[0] = column("rows", VX_INTEGER_TYPE, 10);
        c[1] = column("id_sum", VX_DOUBLE_TYPE, 17);
        c[2] = column("val_sum", VX_DOUBLE_TYPE, 17);
        c[3] = column("x_sum", VX_DOUBLE_TYPE, 17);
        *num_columns = 4;
    }
    *columns = c;
    return SSA_SUCCESS;
}

int32_t SSA_exec(int32_t context, VX_CONNECTION loopback, void** values, int16_t* indicators,
                 int32_t end_of_input)
{
    (void)loopback, (void)end_of_input;
    if (context != 0)
        return SSA_SUCCESS; /* the report's execution */
    ++rows_received;
    if (indicators[0] == 2)
        id_sum += *(const int32_t*)values[0];
    if (indicators[1] == 2)
        val_sum += *(const double*)values[1];
    if (indicators[2] == 2) {
        VX_POINT points[1];
        int32_t count = 0;
        if (VX_shape_get_num_points((VX_SHAPE)values[2], 1, 0, &count) == 0 && count == 1 &&
            VX_shape_get_points((VX_SHAPE)values[2], 1, 0, NULL, points, NULL, NULL) == 0)
            x_sum += points[0].x;
    }
    return SSA_NO_ROW; /* nothing comes out: more input wanted */
}

int32_t SSA_fetch(int32_t context, VX_CONNECTION loopback, void** values, int16_t* indicators)
{
    (void)loopback;
    if (context == 0 || report_given[context])
        return SSA_NO_ROW;
    report_given[context] = 1;
    *(int32_t*)values[0] = rows_received;
    *(double*)values[1] = id_sum;
    *(double*)values[2] = val_sum;
    *(double*)values[3] = x_sum;
    indicators[0] = indicators[1] = indicators[2] = indicators[3] = 2;
    return SSA_SUCCESS;
}

int32_t SSA_close(int32_t context, VX_CONNECTION loopback, int32_t free_stream)
{
    (void)context, (void)loopback, (void)free_stream;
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
