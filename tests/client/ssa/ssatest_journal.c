/*
 * A plug-in that writes what happens to it, one line per event, into the file named by its
 * input text: "load" (the library is mapped), "init", "describe", "exec", "close <free flag>",
 * "free_description". Input "stray:<file>": SSA_exec also starts a thread of its own
 * that, once the journal holds a line "go" (written by the test after the execution was
 * answered, so after SSA_exec returned), keeps creating streams on the loop-back connection and
 * writes each answer ("stray <code>") until the connection is gone (-92, or -5 when it was the
 * process's last). Built twice: as
 * ssatest_journal, and as ssatest_stray linked to stay mapped, so that its thread outlives the
 * unloading.
 */
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>

#include "vx.h"
#include "zyl_ssa.h"

static char journal[512];
static int stray;

static void note(const char* event)
{
    if (journal[0] == '\0')
        return;
    FILE* f = fopen(journal, "a");
    if (f != NULL) {
        fprintf(f, "%s\n", event);
        fclose(f);
    }
}

/* Set by each mapping of the library; the journal is named only at the next init. */
static int fresh;

__attribute__((constructor)) static void loaded(void)
{
    fresh = 1;
}

int32_t SSA_init(int32_t* context, VX_CONNECTION l, int32_t n, const VX_INPUT_DESC* d, void** v,
                 int16_t nc, const VX_COLUMN_DEF* c, const SSA_STREAM_INFO* i, VX_COORDREF o)
{
    (void)l, (void)nc, (void)c, (void)i, (void)o;
    *context = 0;
    if (n != 1 || d[0].zyl_type != VX_STRING_TYPE)
        return -1;
    const char* text = (const char*)v[0];
    stray = strncmp(text, "stray:", 6) == 0;
    snprintf(journal, sizeof journal, "%s", stray ? text + 6 : text);
    if (fresh)
        note("load");
    fresh = 0;
    note("init");
    return 0;
}

int32_t SSA_describe(int32_t x, VX_CONNECTION l, int16_t* n, VX_COLUMN_DEF** c)
{
    (void)x, (void)l;
    static VX_COLUMN_DEF one[1];
    strcpy(one[0].column_name, "n");
    one[0].zyl_type = VX_INTEGER_TYPE;
    one[0].size = 10;
    *n = 1;
    *c = one;
    note("describe");
    return 0;
}

static int journal_says_go(void)
{
    FILE* f = fopen(journal, "r");
    char line[64];
    int go = 0;
    while (f != NULL && !go && fgets(line, sizeof line, f) != NULL)
        go = strcmp(line, "go\n") == 0;
    if (f != NULL)
        fclose(f);
    return go;
}

static void* stray_thread(void* loopback)
{
    while (!journal_says_go())
        sched_yield();
    for (;;) {
        VX_STREAM s = NULL;
        const int32_t rc = VX_stream_create((VX_CONNECTION)loopback, &s);
        char line[32];
        snprintf(line, sizeof line, "stray %d", rc);
        note(line);
        if (rc == VX_BAD_CONNECTION || rc == VX_ZYL_NOT_STARTED)
            return NULL;
    }
}

int32_t SSA_exec(int32_t x, VX_CONNECTION l, void** v, int16_t* i, int32_t e)
{
    (void)x, (void)v, (void)i, (void)e;
    note("exec");
    if (stray) {
        pthread_t t;
        if (pthread_create(&t, NULL, stray_thread, l) == 0)
            pthread_detach(t);
        stray = 0;
    }
    return 0;
}

int32_t SSA_fetch(int32_t x, VX_CONNECTION l, void** v, int16_t* i)
{
    (void)x, (void)l, (void)v, (void)i;
    return SSA_NO_ROW;
}

int32_t SSA_close(int32_t x, VX_CONNECTION l, int32_t f)
{
    (void)x, (void)l;
    note(f ? "close 1" : "close 0");
    return 0;
}

int32_t SSA_free_description(VX_COLUMN_DEF* c)
{
    (void)c;
    note("free_description");
    return 0;
}

int32_t SSA_get_last_error(char* m)
{
    m[0] = '\0';
    return 0;
}
