/*
 * A plug-in over the rows a stream writes (set as the filter of an insert or an update): its
 * text "<integer column>,<text column>" names two of the stream's columns. A row whose integer
 * is n comes out n % 4 times (so some rows not at all); its copy k has the integer
 * n + k * 100000 and the text "copy k". Rows with a NULL integer come out once, unchanged.
 */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "zyl_ssa.h"

static char last_message[SSA_ERROR_MESSAGE_SIZE];

typedef struct REPEAT {
    int16_t number;    /* the integer column */
    int16_t text;      /* the text column */
    int32_t text_size; /* its width */
    int32_t base;      /* the integer of the row handed in */
    int32_t copies;    /* how many copies it gives */
    int32_t given;     /* how many were fetched */
} REPEAT;

static REPEAT repeats[64];
static int32_t next_repeat;

static int16_t column_named(const VX_COLUMN_DEF* columns, int16_t count, const char* name,
                            size_t length)
{
    for (int16_t i = 0; i < count; ++i)
        if (strncasecmp(columns[i].column_name, name, length) == 0 &&
            columns[i].column_name[length] == '\0')
            return i;
    return -1;
}

int32_t SSA_init(int32_t* context, VX_CONNECTION l, int32_t n, const VX_INPUT_DESC* d, void** v,
                 int16_t nc, const VX_COLUMN_DEF* c, const SSA_STREAM_INFO* i, VX_COORDREF o)
{
    (void)l, (void)i, (void)o;
    const char* text = n == 1 && d[0].zyl_type == VX_STRING_TYPE ? (const char*)v[0] : "";
    const char* comma = strchr(text, ',');
    *context = next_repeat++ % 64;
    REPEAT* r = &repeats[*context];
    memset(r, 0, sizeof *r);
    r->number = comma != NULL ? column_named(c, nc, text, (size_t)(comma - text)) : -1;
    r->text = comma != NULL ? column_named(c, nc, comma + 1, strlen(comma + 1)) : -1;
    if (r->number < 0 || r->text < 0 || c[r->number].zyl_type != VX_INTEGER_TYPE ||
        c[r->text].zyl_type != VX_STRING_TYPE) {
        snprintf(last_message, sizeof last_message, "no integer and text columns in \"%s\"", text);
        return -1;
    }
    r->text_size = c[r->text].size;
    return SSA_SUCCESS;
}

int32_t SSA_describe(int32_t x, VX_CONNECTION l, int16_t* n, VX_COLUMN_DEF** c)
{
    (void)x, (void)l, (void)n, (void)c;
    snprintf(last_message, sizeof last_message, "the columns are the stream's");
    return -2;
}

int32_t SSA_exec(int32_t x, VX_CONNECTION l, void** v, int16_t* ind, int32_t end)
{
    (void)l, (void)end;
    REPEAT* r = &repeats[x];
    r->given = 0;
    if (ind[r->number] != 2) {
        r->copies = 1;
        r->base = 0;
        return SSA_SUCCESS;
    }
    r->base = *(const int32_t*)v[r->number];
    r->copies = ((r->base % 4) + 4) % 4;
    return r->copies > 0 ? SSA_SUCCESS : SSA_NO_ROW;
}

int32_t SSA_fetch(int32_t x, VX_CONNECTION l, void** v, int16_t* ind)
{
    (void)l;
    REPEAT* r = &repeats[x];
    if (r->given >= r->copies)
        return SSA_NO_ROW;
    if (ind[r->number] == 2) {
        *(int32_t*)v[r->number] = r->base + r->given * 100000;
        snprintf((char*)v[r->text], (size_t)r->text_size + 1, "copy %d", (int)r->given);
        ind[r->text] = 2;
    }
    ++r->given;
    return SSA_SUCCESS;
}

int32_t SSA_close(int32_t x, VX_CONNECTION l, int32_t f)
{
    (void)x, (void)l, (void)f;
    return SSA_SUCCESS;
}

int32_t SSA_free_description(VX_COLUMN_DEF* c)
{
    (void)c;
    return SSA_SUCCESS;
}

int32_t SSA_get_last_error(char* message)
{
    snprintf(message, SSA_ERROR_MESSAGE_SIZE, "%s", last_message);
    return SSA_SUCCESS;
}
