/*
 * The locator plug-in of the tests. Inputs: the operation, then the locator's property text,
 * then what the operation takes.
 *   5 (validation or deletion notice; then a flag and the qualified locator name): accepts a
 *     property text whose values end where their lengths say, refuses any other.
 *   1 (describe; then an empty text): the columns LOCATED_ID (integer) and SCORE (double).
 *   2 (locate; then a table and a where clause): the ids (the column the property id_column
 *     names, "num" without it) of the table's rows that satisfy the clause, read through the
 *     loop-back connection, each with score 1.
 * A property text with the property journal (a file name) is appended to that file, one line
 * each, as it came.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vx.h"
#include "zyl_ssa.h"

#define MAX_ROWS 1000

static char last_error[SSA_ERROR_MESSAGE_SIZE];
static int operation;
static int32_t rows[MAX_ROWS];
static int num_rows;
static int next_row;

/* 1 when every "name=LL"value";" of text has a value of LL characters, else 0; the value of
   the property want (if any) into found. */
static int parse(const char* text, const char* want, char* found, size_t size)
{
    const char* p = text;
    while (*p != '\0') {
        const char* eq = strchr(p, '=');
        if (eq == NULL || eq[1] == '\0' || eq[2] == '\0' || eq[3] != '"')
            return 0;
        char hex[3] = {eq[1], eq[2], '\0'};
        const long n = strtol(hex, NULL, 16);
        const char* value = eq + 4;
        const char* close = strchr(value, '"');
        if (close == NULL || close - value != n || close[1] != ';')
            return 0;
        if (want != NULL && (size_t)(eq - p) == strlen(want) && strncmp(p, want, strlen(want)) == 0)
            snprintf(found, size, "%.*s", (int)n, value);
        p = close + 2;
    }
    return 1;
}

static int32_t fail(const char* message)
{
    snprintf(last_error, sizeof last_error, "%s", message);
    return -1;
}

/* The ids of the table's rows that satisfy the clause, through the loop-back connection. */
static int32_t locate(VX_CONNECTION loopback, const char* column, const char* table,
                      const char* where)
{
    char sql[1024];
    snprintf(sql, sizeof sql, "SELECT %s FROM %s%s%s", column, table,
             where[0] != '\0' ? " WHERE " : "", where);
    VX_STREAM s = NULL;
    int32_t rc = VX_stream_create(loopback, &s);
    if (rc == 0)
        rc = VX_stream_prepare_sql(s, sql);
    if (rc == 0)
        rc = VX_stream_execute(s);
    num_rows = 0;
    while (rc == 0 && (rc = VX_stream_fetch(s)) == 0 && num_rows < MAX_ROWS)
        VX_stream_get_integer(s, 1, &rows[num_rows++]);
    if (s != NULL)
        VX_stream_free(s);
    return rc == 0 || rc == VX_STREAM_FINISHED ? 0 : fail("the table could not be read");
}

int32_t SSA_init(int32_t* context, VX_CONNECTION loopback, int32_t num_inputs,
                 const VX_INPUT_DESC* inputs, void** values, int16_t num_columns,
                 const VX_COLUMN_DEF* columns, const SSA_STREAM_INFO* info, VX_COORDREF output)
{
    (void)inputs, (void)num_columns, (void)columns, (void)info, (void)output;
    *context = 0;
    num_rows = next_row = 0;
    if (num_inputs < 2)
        return fail("tandru: an operation and a property text are needed");
    operation = *(const int32_t*)values[0];
    const char* text = (const char*)values[1];
    char id_column[64] = "num";
    char journal[256] = "";
    if (!parse(text, "id_column", id_column, sizeof id_column) ||
        !parse(text, "journal", journal, sizeof journal))
        return fail("tandru: the property text does not parse");
    FILE* out = journal[0] != '\0' ? fopen(journal, "a") : NULL;
    if (out != NULL) {
        fprintf(out, "%s\n", text);
        fclose(out);
    }
    if (operation == 2 && num_inputs >= 4)
        return locate(loopback, id_column, (const char*)values[2], (const char*)values[3]);
    if (operation == 1 || operation == 5)
        return 0;
    return fail("tandru: unknown operation");
}

int32_t SSA_describe(int32_t context, VX_CONNECTION loopback, int16_t* num_columns,
                     VX_COLUMN_DEF** columns)
{
    (void)context, (void)loopback;
    VX_COLUMN_DEF* defs = calloc(2, sizeof(VX_COLUMN_DEF));
    if (defs == NULL)
        return fail("tandru: no memory");
    snprintf(defs[0].column_name, sizeof defs[0].column_name, "LOCATED_ID");
    defs[0].zyl_type = VX_INTEGER_TYPE;
    defs[0].size = 4;
    snprintf(defs[1].column_name, sizeof defs[1].column_name, "SCORE");
    defs[1].zyl_type = VX_DOUBLE_TYPE;
    defs[1].size = 8;
    *num_columns = 2;
    *columns = defs;
    return 0;
}

int32_t SSA_exec(int32_t context, VX_CONNECTION loopback, void** values, int16_t* indicators,
                 int32_t end_of_input)
{
    (void)context, (void)loopback, (void)values, (void)indicators, (void)end_of_input;
    return 0;
}

int32_t SSA_fetch(int32_t context, VX_CONNECTION loopback, void** values, int16_t* indicators)
{
    (void)context, (void)loopback;
    if (operation != 2 || next_row >= num_rows)
        return SSA_NO_ROW;
    *(int32_t*)values[0] = rows[next_row++];
    *(double*)values[1] = 1.0;
    indicators[0] = indicators[1] = 2;
    return 0;
}

int32_t SSA_close(int32_t context, VX_CONNECTION loopback, int32_t free_stream)
{
    (void)context, (void)loopback, (void)free_stream;
    return 0;
}

int32_t SSA_free_description(VX_COLUMN_DEF* columns)
{
    free(columns);
    return 0;
}

int32_t SSA_get_last_error(char* message)
{
    snprintf(message, SSA_ERROR_MESSAGE_SIZE, "%s", last_error);
    return 0;
}
