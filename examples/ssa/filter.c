/*
 * examples/ssa/filter.c
 *    A filter over the rows of a query: its text "column=value" passes the rows whose column of
 *    that name (an integer or a text column) holds the value; a text value ending in "*" passes
 *    the texts that begin with what comes before it. Every other row is held back.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "vx.h"
#include "zyl_ssa.h"

/* Judges the rows of an underlying query one at a time and lets the matching ones through.
   SSA_init parses the filter text into a slot of filters and hands out the slot's index as the
   context. SSA_exec then records its verdict on the row handed in, and SSA_fetch releases that row
   at most once. The row is neither copied nor changed here. Failures leave their text in
   last_message for SSA_get_last_error. */
static char last_message[SSA_ERROR_MESSAGE_SIZE];

typedef struct FILTER {
    int16_t column;
    int32_t type;
    char value[256];
    int32_t passed; /* the row handed in matched and waits to be fetched */
} FILTER;

static FILTER filters[64];
static int32_t next_filter;

int32_t SSA_init(int32_t* context, VX_CONNECTION loopback, int32_t num_inputs,
                 const VX_INPUT_DESC* inputs, void** values, int16_t num_columns,
                 const VX_COLUMN_DEF* columns, const SSA_STREAM_INFO* info,
                 VX_COORDREF output_coordref)
{
    (void)loopback, (void)info, (void)output_coordref;
    if (num_inputs != 1 || inputs[0].zyl_type != VX_STRING_TYPE || num_columns == 0) {
        snprintf(last_message, sizeof last_message, "a filter text over a query expected");
        return -1;
    }
    const char* text = (const char*)values[0];
    const char* eq = strchr(text, '=');
    if (eq == NULL) {
        snprintf(last_message, sizeof last_message, "no \"=\" in \"%s\"", text);
        return -2;
    }
    /* A slot is taken only once the inputs and the "=" have been checked, so those refusals use
       none up. */
    FILTER* f = &filters[next_filter % 64];
    *context = next_filter++ % 64;
    f->column = -1;
    for (int16_t i = 0; i < num_columns; ++i) {
        /* The test for the name's end keeps longer names out: for "id=7" two characters are
           compared and column_name[2] must be the terminator, so "idx" fails. Case does not
           matter, and of several equal names the last one wins. */
        if (strncasecmp(columns[i].column_name, text, (size_t)(eq - text)) == 0 &&
            columns[i].column_name[eq - text] == '\0')
            f->column = i;
    }
    if (f->column < 0) {
        snprintf(last_message, sizeof last_message, "no column in \"%s\"", text);
        return -3;
    }
    f->type = columns[f->column].zyl_type;
    snprintf(f->value, sizeof f->value, "%s", eq + 1);
    f->passed = 0;
    return SSA_SUCCESS;
}

int32_t SSA_describe(int32_t context, VX_CONNECTION loopback, int16_t* num_columns,
                     VX_COLUMN_DEF** columns)
{
    (void)context, (void)loopback, (void)num_columns, (void)columns;
    snprintf(last_message, sizeof last_message, "a filter has the columns of its query");
    return -4711;
}

static int matches(const FILTER* f, void** values, const int16_t* indicators)
{
    /* Tested before the value is read: a column with any other indicator holds the row back,
       whatever the filter value. */
    if (indicators[f->column] != 2)
        return 0;
    switch (f->type) {
    case VX_SMALLINT_TYPE:
        return *(const int16_t*)values[f->column] == atoi(f->value);
    case VX_INTEGER_TYPE:
        return *(const int32_t*)values[f->column] == atoi(f->value);
    /* For "Ab*" n is 3 and the first two characters are compared, case included; "*" alone
       compares none and passes every text. An empty value has no last character to look at and
       matches only an empty text. */
    case VX_STRING_TYPE: {
        const size_t n = strlen(f->value);
        if (n > 0 && f->value[n - 1] == '*')
            return strncmp((const char*)values[f->column], f->value, n - 1) == 0;
        return strcmp((const char*)values[f->column], f->value) == 0;
    }
    /* SSA_init accepts a column of any other type, but then no row passes. */
    default:
        return 0;
    }
}

int32_t SSA_exec(int32_t context, VX_CONNECTION loopback, void** values, int16_t* indicators,
                 int32_t end_of_input)
{
    (void)loopback;
    FILTER* f = &filters[context];
    if (end_of_input)
        return SSA_NO_ROW;
    f->passed = matches(f, values, indicators);
    return f->passed ? SSA_SUCCESS : SSA_NO_ROW;
}

int32_t SSA_fetch(int32_t context, VX_CONNECTION loopback, void** values, int16_t* indicators)
{
    (void)loopback, (void)values, (void)indicators;
    FILTER* f = &filters[context];
    if (!f->passed)
        return SSA_NO_ROW;
    /* Without this a second fetch would give the same row again; the next one has to come from a
       new match in SSA_exec. */
    f->passed = 0; /* the row stays as it came in */
    return SSA_SUCCESS;
}

int32_t SSA_close(int32_t context, VX_CONNECTION loopback, int32_t free_stream)
{
    (void)loopback, (void)free_stream;
    filters[context].passed = 0;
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
