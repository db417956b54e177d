/*
 * examples/ssa/tablecount.c
 *    A plug-in that queries through its loop-back connection: input text "table:column"; at
 *    the execution (SSA_exec) it counts the table's rows with a query of that column on the
 *    loop-back and gives one row, "rows", that count.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vx.h"
#include "zyl_ssa.h"

/* Counts a table's rows by running a query on the loop-back connection and fetching it to its end.
   SSA_init splits the input text into table and column and keeps them in a slot of counters, whose
   index is the context. SSA_exec does the whole count and stores it, and SSA_fetch only hands the
   stored number out, once for each successful execution. */
static char last_message[SSA_ERROR_MESSAGE_SIZE];

typedef struct COUNTER {
    char table[160];
    char column[32];
    int32_t rows;
    /* Nonzero means there is no row to fetch: SSA_init sets it, a successful SSA_exec clears it,
       and SSA_fetch sets it again. */
    int32_t given;
} COUNTER;

static COUNTER counters[64];
static int32_t next_counter;

int32_t SSA_init(int32_t* context, VX_CONNECTION loopback, int32_t num_inputs,
                 const VX_INPUT_DESC* inputs, void** values, int16_t num_columns,
                 const VX_COLUMN_DEF* columns, const SSA_STREAM_INFO* info,
                 VX_COORDREF output_coordref)
{
    (void)loopback, (void)num_columns, (void)columns, (void)info, (void)output_coordref;
    if (num_inputs != 1 || inputs[0].zyl_type != VX_STRING_TYPE) {
        snprintf(last_message, sizeof last_message, "a table name expected");
        return -1;
    }
    *context = next_counter++ % 64;
    COUNTER* c = &counters[*context];
    const char* text = (const char*)values[0];
    const char* colon = strchr(text, ':');
    /* Refuses a missing colon, an empty table name and one too long for the field, which holds 159
       characters and the terminator. */
    if (colon == NULL || colon == text || (size_t)(colon - text) >= sizeof c->table) {
        snprintf(last_message, sizeof last_message, "\"table:column\" expected");
        return -2;
    }
    /* The precision stops the copy at the colon: "roads:id" copies 5 characters as the table and
       leaves "id" for the column. Only the first colon splits. */
    snprintf(c->table, sizeof c->table, "%.*s", (int)(colon - text), text);
    snprintf(c->column, sizeof c->column, "%s", colon + 1);
    c->rows = 0;
    c->given = 1;
    return SSA_SUCCESS;
}

int32_t SSA_describe(int32_t context, VX_CONNECTION loopback, int16_t* num_columns,
                     VX_COLUMN_DEF** columns)
{
    (void)context, (void)loopback;
    VX_COLUMN_DEF* c = calloc(1, sizeof *c);
    if (c == NULL)
        return -3;
    strcpy(c[0].column_name, "rows");
    c[0].zyl_type = VX_INTEGER_TYPE;
    c[0].size = 10;
    *num_columns = 1;
    *columns = c;
    return SSA_SUCCESS;
}

/* Each step runs only while rc is 0, so a failure falls through to the clean-up at the end and its
   code is returned. */
static int32_t count_rows(VX_CONNECTION loopback, const COUNTER* c, int32_t* rows)
{
    VX_STREAM stream = NULL;
    VX_SQL_CONSTRUCT* construct = NULL;
    int32_t rc = VX_stream_create(loopback, &stream);
    if (rc == 0)
        rc = VX_sql_construct_alloc(1, &construct);
    if (rc == 0) {
        snprintf(construct->tables[0], 160, "%s", c->table);
        const char* column[] = {c->column};
        rc = VX_stream_query(stream, 1, column, construct);
    }
    if (rc == 0)
        rc = VX_stream_execute(stream);
    *rows = 0;
    /* The loop ends on the first nonzero code. With three rows, three fetches return 0 and the
       fourth VX_STREAM_FINISHED, which is the normal end and becomes 0 below; other codes stay
       errors. */
    while (rc == 0 && (rc = VX_stream_fetch(stream)) == 0)
        ++*rows;
    if (rc == VX_STREAM_FINISHED)
        rc = 0;
    /* Both pointers start as NULL, so whatever was obtained is released on success and failure
       alike. */
    if (construct != NULL)
        VX_sql_construct_free(construct);
    if (stream != NULL)
        VX_stream_free(stream);
    return rc;
}

int32_t SSA_exec(int32_t context, VX_CONNECTION loopback, void** values, int16_t* indicators,
                 int32_t end_of_input)
{
    (void)values, (void)indicators, (void)end_of_input;
    COUNTER* c = &counters[context];
    const int32_t rc = count_rows(loopback, c, &c->rows);
    if (rc != 0) {
        snprintf(last_message, sizeof last_message, "query of %s: %d", c->table, rc);
        return rc;
    }
    /* Reached only after a full count, so a failed first execution leaves nothing to fetch. */
    c->given = 0;
    return SSA_SUCCESS;
}

int32_t SSA_fetch(int32_t context, VX_CONNECTION loopback, void** values, int16_t* indicators)
{
    (void)loopback;
    COUNTER* c = &counters[context];
    if (c->given)
        return SSA_NO_ROW;
    c->given = 1;
    *(int32_t*)values[0] = c->rows;
    indicators[0] = 2;
    return SSA_SUCCESS;
}

/* Nothing is held between calls, as count_rows frees its stream and construct before returning. */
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
    /* The caller's buffer must have room for SSA_ERROR_MESSAGE_SIZE bytes. Success does not clear
       the text, so it describes the latest failure. */
    snprintf(message, SSA_ERROR_MESSAGE_SIZE, "%s", last_message);
    return SSA_SUCCESS;
}
