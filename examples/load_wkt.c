/*
 * examples/load_wkt.c
 *    A file of shapes as text into a new table with a layer, through buffered inserts: what a
 *    first loader looks like.
 *
 *    Usage: load_wkt [-e minx,miny,maxx,maxy] [-g grid] TABLE [FILE]
 *    Each line of FILE (standard input when FILE is missing or "-") is "id;attribute;WKT":
 *        17;oak;POINT (12.5 40.25)
 *        18;old road;LINESTRING (0 0, 10 5, 20 5)
 *    Empty lines and lines starting with "#" are skipped. The table TABLE must not exist yet: it
 *    gets the columns id (integer), attribute (text of up to 255 bytes) and shape (its layer).
 *
 *    The connection comes from the environment: ZYLINSTANCE ("zyl:sqlserver:" runs the server
 *    in this program, with ZYLHOME naming the home), ZYLDATABASE, ZYLUSER, ZYLPASSWORD.
 *
 *    The layer's coordinate reference must hold every shape, so the file is read twice: first
 *    for the extent of its shapes (standard input is kept in a temporary file for this), which
 *    -e replaces, then for the load. The grid size of the spatial index is three times the
 *    shapes' mean envelope size (-g replaces it).
 *
 *    The rows go in one transaction (no automatic commits every AUTOCOMMIT rows): a load that
 *    fails or is stopped (SIGINT, SIGTERM, SIGHUP: Ctrl-C) is rolled back and its table and
 *    layer are removed again. The signals are blocked in every thread of the program and asked
 *    for between two rows, so that no call of the library is cut off half-way; a load waiting
 *    for the server stops once that call returns. A program killed outright (SIGKILL) or a
 *    connection lost keeps none of the rows either (the transaction never commits), but the
 *    table and its layer, which are made before the load, stay: empty.
 *
 *    Exit status: 0 every line loaded; 1 nothing loaded (bad arguments, a failed connection,
 *    table or layer, or a failed or stopped load); 3 the good lines loaded and the bad ones
 *    (each reported with its line number) left out.
 */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "vx.h"

#define ATTRIBUTE_SIZE 255
#define PROGRESS_EVERY 10000

static VX_CONNECTION connection = NULL;

/* The signals that stop a load: blocked, and asked for between two rows. */
static const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
#define STOP_SIGNALS (sizeof stop_signals / sizeof stop_signals[0])

static void block_stop_signals(void)
{
    sigset_t set;
    sigemptyset(&set);
    for (size_t i = 0; i < STOP_SIGNALS; ++i)
        sigaddset(&set, stop_signals[i]);
    sigprocmask(SIG_BLOCK, &set, NULL); /* the threads started later inherit it */
}

/* The stop signal that is pending, or 0. */
static int stop_asked(void)
{
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return 0;
    for (size_t i = 0; i < STOP_SIGNALS; ++i)
        if (sigismember(&pending, stop_signals[i]) == 1)
            return stop_signals[i];
    return 0;
}

/* One input line cut into its three fields (pointers into the line). */
typedef struct {
    int32_t id;
    const char* attribute;
    const char* wkt;
} LINE;

/* What the first reading found. */
typedef struct {
    long lines;          /* lines to load */
    long shapes;         /* those with coordinates */
    long points;         /* their points */
    VX_ENVELOPE extent;  /* of every shape */
    double size_sum;     /* of the shapes' envelope sizes (the larger side) */
    int has_z, has_m;    /* some shape has z values, measures */
    double zmin, zmax, mmin, mmax;
} SURVEY;

static void report_failure(const char* what, int32_t rc)
{
    char text[512] = "";
    VX_error_get_string(rc, text);
    fprintf(stderr, "load_wkt: %s failed: %d %s\n", what, (int)rc, text);
    VX_ERROR ext;
    memset(&ext, 0, sizeof ext);
    if (connection != NULL && VX_connection_get_ext_error(connection, &ext) == VX_SUCCESS &&
        ext.err_msg1[0] != '\0')
        fprintf(stderr, "load_wkt:   %s\n", ext.err_msg1);
}

static double seconds_since(const struct timespec* t0)
{
    struct timespec t1;
    clock_gettime(CLOCK_MONOTONIC, &t1);
    return (double)(t1.tv_sec - t0->tv_sec) + (double)(t1.tv_nsec - t0->tv_nsec) / 1e9;
}

/* Cuts "id;attribute;WKT" in place; NULL, or what is wrong with the line. */
static const char* split_line(char* text, LINE* line)
{
    text[strcspn(text, "\r\n")] = '\0';
    char* first = strchr(text, ';');
    char* second = first != NULL ? strchr(first + 1, ';') : NULL;
    if (second == NULL)
        return "not \"id;attribute;WKT\"";
    *first = *second = '\0';
    char* end = NULL;
    errno = 0;
    const long id = strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || id < INT32_MIN || id > INT32_MAX)
        return "the id is not a whole number";
    if (strlen(first + 1) > ATTRIBUTE_SIZE)
        return "the attribute is longer than 255 bytes";
    line->id = (int32_t)id;
    line->attribute = first + 1;
    line->wkt = second + 1;
    return NULL;
}

static int skipped(const char* text)
{
    text += strspn(text, " \t\r\n");
    return *text == '\0' || *text == '#';
}

static void widen(VX_ENVELOPE* e, const VX_ENVELOPE* by)
{
    if (by->minx < e->minx) e->minx = by->minx;
    if (by->miny < e->miny) e->miny = by->miny;
    if (by->maxx > e->maxx) e->maxx = by->maxx;
    if (by->maxy > e->maxy) e->maxy = by->maxy;
}

/* The dimension word after the type word ("POINT ZM (1 2 3 4)"): *z and *m. */
static void dimension_word(const char* wkt, int* z, int* m)
{
    const char* p = wkt + strspn(wkt, " \t");
    p += strcspn(p, " \t(");
    p += strspn(p, " \t");
    const size_t n = strcspn(p, " \t(");
    *z = (n == 1 && (*p == 'Z' || *p == 'z')) || (n == 2 && (p[0] == 'Z' || p[0] == 'z'));
    *m = (n == 1 && (*p == 'M' || *p == 'm')) || (n == 2 && (p[1] == 'M' || p[1] == 'm'));
}

/* Adds the coordinates of one shape text to the survey: the numbers of each tuple (after "(" or
   ",") are x, y, then z and the measure as the dimension word says. The text is read for real
   by the client in the second reading; this only measures it. */
static void survey_shape(const char* wkt, SURVEY* s)
{
    int has_z = 0, has_m = 0;
    dimension_word(wkt, &has_z, &has_m);
    VX_ENVELOPE e = {0, 0, 0, 0};
    long tuples = 0;
    int k = 0;
    for (const char* p = wkt; *p != '\0';) {
        char* end = NULL;
        const double v = (strchr("+-.0123456789", *p) != NULL) ? strtod(p, &end) : 0;
        if (end == NULL || end == p) {
            if (*p == '(' || *p == ',')
                k = 0;
            ++p;
            continue;
        }
        p = end;
        if (k == 0 || k == 1) {
            double* lo = k == 0 ? &e.minx : &e.miny;
            double* hi = k == 0 ? &e.maxx : &e.maxy;
            if (tuples == 0 || v < *lo) *lo = v;
            if (tuples == 0 || v > *hi) *hi = v;
            tuples += k == 1;
        } else if (k == 2 && has_z) {
            s->zmin = s->has_z ? fmin(s->zmin, v) : v;
            s->zmax = s->has_z ? fmax(s->zmax, v) : v;
            s->has_z = 1;
        } else if ((k == 2 && has_m && !has_z) || (k == 3 && has_m)) {
            s->mmin = s->has_m ? fmin(s->mmin, v) : v;
            s->mmax = s->has_m ? fmax(s->mmax, v) : v;
            s->has_m = 1;
        }
        ++k;
    }
    if (tuples == 0)
        return; /* EMPTY: a nil shape, nowhere */
    if (s->shapes == 0)
        s->extent = e;
    widen(&s->extent, &e);
    s->size_sum += fmax(e.maxx - e.minx, e.maxy - e.miny);
    s->points += tuples;
    ++s->shapes;
}

/* The first reading: the survey of the lines; standard input is copied into kept so that it
   can be read again. Bad lines are reported in the second reading. 0, or 1 when the copy
   failed or a stop signal came. */
static int survey_input(FILE* in, FILE* kept, SURVEY* s)
{
    char* text = NULL;
    size_t room = 0;
    int status = 0;
    while (getline(&text, &room, in) != -1) {
        const int stopped = stop_asked();
        if (stopped != 0) {
            fprintf(stderr, "load_wkt: stopped by signal %d before the load\n", stopped);
            status = 1;
            break;
        }
        if (kept != NULL && fputs(text, kept) == EOF) {
            fprintf(stderr, "load_wkt: cannot keep the standard input in a temporary file\n");
            status = 1;
            break;
        }
        LINE line;
        if (!skipped(text) && split_line(text, &line) == NULL) {
            ++s->lines;
            survey_shape(line.wkt, s);
        }
    }
    free(text);
    return status;
}

/* The layer's reference: the survey's extent (or -e) with a margin of a tenth on each side,
   at the finest units that hold it; z and measures likewise when the shapes have them. */
static int32_t layer_coordref(const SURVEY* s, const VX_ENVELOPE* extent, VX_COORDREF* coordref)
{
    VX_ENVELOPE e = *extent;
    const double margin = fmax(fmax(e.maxx - e.minx, e.maxy - e.miny) / 10, 1.0);
    e.minx -= margin;
    e.miny -= margin;
    e.maxx += margin;
    e.maxy += margin;
    int32_t rc = VX_coordref_create(coordref);
    if (rc == VX_SUCCESS)
        rc = VX_coordref_set_xy_by_envelope(*coordref, &e);
    if (rc == VX_SUCCESS && s->has_z) {
        const double zm = fmax((s->zmax - s->zmin) / 10, 1.0);
        rc = VX_coordref_set_z_by_range(*coordref, s->zmin - zm, s->zmax + zm);
    }
    if (rc == VX_SUCCESS && s->has_m) {
        const double mm = fmax((s->mmax - s->mmin) / 10, 1.0);
        rc = VX_coordref_set_m_by_range(*coordref, s->mmin - mm, s->mmax + mm);
    }
    return rc;
}

static int create_table_and_layer(const char* table, const SURVEY* s, VX_COORDREF coordref,
                                  double grid)
{
    VX_COLUMN_DEF cols[2];
    memset(cols, 0, sizeof cols);
    strcpy(cols[0].column_name, "id");
    cols[0].zyl_type = VX_INTEGER_TYPE;
    cols[0].nulls_allowed = 0;
    strcpy(cols[1].column_name, "attribute");
    cols[1].zyl_type = VX_STRING_TYPE;
    cols[1].size = ATTRIBUTE_SIZE;
    cols[1].nulls_allowed = 1;
    int32_t rc = VX_table_create(connection, table, 2, cols, NULL);
    if (rc != VX_SUCCESS) {
        report_failure("creating the table (it must not exist yet)", rc);
        return 1;
    }
    const int32_t kinds = VX_EFLAG_NIL | VX_EFLAG_POINT | VX_EFLAG_LINE | VX_EFLAG_SIMPLE_LINE |
                          VX_EFLAG_AREA | VX_EFLAG_MULTI_PART;
    VX_LAYERINFO layer = NULL;
    rc = VX_layerinfo_create(coordref, &layer);
    if (rc == VX_SUCCESS)
        rc = VX_layerinfo_set_spatial_column(layer, table, "shape");
    if (rc == VX_SUCCESS)
        rc = VX_layerinfo_set_shape_types(layer, kinds);
    if (rc == VX_SUCCESS)
        rc = VX_layerinfo_set_3D(layer, s->has_z);
    if (rc == VX_SUCCESS)
        rc = VX_layerinfo_set_measured(layer, s->has_m);
    if (rc == VX_SUCCESS)
        rc = VX_layerinfo_set_grid_sizes(layer, grid, 0, 0);
    if (rc == VX_SUCCESS)
        rc = VX_layerinfo_set_description(layer, "loaded by load_wkt");
    if (rc == VX_SUCCESS) {
        const long average = s->lines > 0 ? s->points / s->lines : 1;
        rc = VX_layer_create(connection, layer, s->lines > 0 ? (int32_t)s->lines : 1,
                             average > 0 && average < INT32_MAX ? (int32_t)average : 1);
    }
    VX_layerinfo_free(layer);
    if (rc != VX_SUCCESS) {
        report_failure("creating the layer", rc);
        VX_table_delete(connection, table);
        return 1;
    }
    return 0;
}

/* Sets the row's three values and hands it to the stream's buffer. */
static int32_t insert_row(VX_STREAM stream, const LINE* line, VX_SHAPE shape)
{
    int32_t rc = VX_stream_set_integer(stream, 1, &line->id);
    if (rc == VX_SUCCESS)
        rc = VX_stream_set_string(stream, 2, line->attribute);
    if (rc == VX_SUCCESS)
        rc = VX_stream_set_shape(stream, 3, shape);
    if (rc == VX_SUCCESS)
        rc = VX_stream_execute(stream);
    return rc;
}

/* The second reading: every good line into the table, in one transaction. *loaded and
   *rejected count the lines. 0, or the code of the failure or VX_OPERATION_FAILED for a stop
   signal (the load is rolled back). */
static int32_t load(FILE* in, const char* table, VX_COORDREF coordref, long* loaded,
                    long* rejected)
{
    const char* columns[] = {"id", "attribute", "shape"};
    VX_STREAM stream = NULL;
    VX_SHAPE shape = NULL;
    struct timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    /* one transaction for the whole load: a failure leaves none of its rows */
    int32_t rc = VX_connection_set_transaction_autocommit(connection, 0);
    if (rc == VX_SUCCESS)
        rc = VX_connection_start_transaction(connection);
    if (rc == VX_SUCCESS)
        rc = VX_stream_create(connection, &stream);
    if (rc == VX_SUCCESS)
        rc = VX_shape_create(coordref, &shape);
    if (rc == VX_SUCCESS)
        rc = VX_stream_insert_table(stream, table, 3, columns);
    if (rc == VX_SUCCESS)
        rc = VX_stream_set_write_mode(stream, 1); /* rows travel a buffer at a time */
    char* text = NULL;
    size_t room = 0;
    int stopped = 0;
    for (long number = 1; rc == VX_SUCCESS && getline(&text, &room, in) != -1; ++number) {
        if ((stopped = stop_asked()) != 0) {
            fprintf(stderr, "load_wkt: stopped by signal %d at line %ld: the load is rolled back\n",
                    stopped, number);
            rc = VX_OPERATION_FAILED;
            break;
        }
        if (skipped(text))
            continue;
        LINE line;
        const char* wrong = split_line(text, &line);
        int32_t shape_rc = VX_SUCCESS;
        if (wrong == NULL && (shape_rc = VX_shape_generate_from_text(line.wkt, shape)) != 0)
            wrong = "the shape text is not understood";
        if (wrong != NULL) {
            char detail[512] = "";
            if (shape_rc != VX_SUCCESS)
                VX_error_get_string(shape_rc, detail);
            fprintf(stderr, "load_wkt: line %ld left out: %s%s%s\n", number, wrong,
                    detail[0] != '\0' ? ": " : "", detail);
            ++*rejected;
            continue;
        }
        if ((rc = insert_row(stream, &line, shape)) != VX_SUCCESS) {
            fprintf(stderr, "load_wkt: at line %ld:\n", number);
            break;
        }
        if (++*loaded % PROGRESS_EVERY == 0) {
            printf("   %ld rows, %.0f rows per second\n", *loaded, *loaded / seconds_since(&t0));
            fflush(stdout);
        }
    }
    free(text);
    if (rc == VX_SUCCESS)
        rc = VX_stream_flush_buffered_writes(stream);
    if (rc == VX_SUCCESS)
        rc = VX_connection_commit_transaction(connection);
    if (rc != VX_SUCCESS) {
        if (!stopped)
            report_failure("loading the rows", rc);
        VX_connection_rollback_transaction(connection);
    }
    VX_shape_free(shape);
    if (stream != NULL)
        VX_stream_free(stream);
    return rc;
}

static int parse_extent(const char* text, VX_ENVELOPE* e)
{
    char tail = 0;
    return sscanf(text, "%lf,%lf,%lf,%lf%c", &e->minx, &e->miny, &e->maxx, &e->maxy, &tail) == 4 &&
           e->minx < e->maxx && e->miny < e->maxy;
}

static int usage(void)
{
    fprintf(stderr, "usage: load_wkt [-e minx,miny,maxx,maxy] [-g grid] TABLE [FILE]\n"
                    "  lines \"id;attribute;WKT\" of FILE (or standard input) into the new "
                    "table TABLE and its layer\n");
    return 1;
}

/* Three times the shapes' mean envelope size; for points alone, a cell for every few points
   of the extent. */
static double grid_size(const SURVEY* s, const VX_ENVELOPE* extent)
{
    if (s->shapes > 0 && s->size_sum > 0)
        return 3 * s->size_sum / (double)s->shapes;
    const double side = fmax(extent->maxx - extent->minx, extent->maxy - extent->miny);
    return side > 0 ? 2 * side / sqrt((double)(s->shapes > 0 ? s->shapes : 1)) : 1.0;
}

/* Creates the table and layer, loads the lines, and reports. The exit status. */
static int load_file(const char* table, FILE* in, const SURVEY* survey, const VX_ENVELOPE* extent,
                     double grid)
{
    VX_COORDREF coordref = NULL;
    int32_t rc = layer_coordref(survey, extent, &coordref);
    if (rc != VX_SUCCESS) {
        report_failure("fitting the coordinate reference to the extent", rc);
        return 1;
    }
    int status = create_table_and_layer(table, survey, coordref, grid);
    if (status == 0) {
        long loaded = 0, rejected = 0;
        struct timespec t0;
        clock_gettime(CLOCK_MONOTONIC, &t0);
        if (load(in, table, coordref, &loaded, &rejected) != VX_SUCCESS) {
            VX_table_delete(connection, table); /* with its layer: a new run starts clean */
            status = 1;
        } else {
            const double seconds = seconds_since(&t0);
            printf("loaded %ld features into table %s (its layer on column shape, grid size %g) "
                   "in %.2f s: %.0f rows per second; %ld lines left out\n",
                   loaded, table, grid, seconds, seconds > 0 ? loaded / seconds : 0.0, rejected);
            status = rejected > 0 ? 3 : 0;
        }
    }
    VX_coordref_free(coordref);
    return status;
}

int main(int argc, char** argv)
{
    block_stop_signals();
    VX_ENVELOPE given;
    int have_extent = 0;
    double grid = 0;
    int i = 1;
    for (; i + 1 < argc && argv[i][0] == '-' && argv[i][1] != '\0'; i += 2) {
        if (strcmp(argv[i], "-e") == 0 && parse_extent(argv[i + 1], &given))
            have_extent = 1;
        else if (strcmp(argv[i], "-g") != 0 || (grid = atof(argv[i + 1])) <= 0)
            return usage();
    }
    if (i >= argc || argc - i > 2 || argv[i][0] == '-')
        return usage();
    const char* table = argv[i];
    const char* path = i + 1 < argc && strcmp(argv[i + 1], "-") != 0 ? argv[i + 1] : NULL;
    FILE* in = path != NULL ? fopen(path, "r") : stdin;
    if (in == NULL) {
        fprintf(stderr, "load_wkt: cannot open %s: %s\n", path, strerror(errno));
        return 1;
    }
    FILE* kept = path == NULL ? tmpfile() : in;
    SURVEY survey;
    memset(&survey, 0, sizeof survey);
    int status = kept == NULL ? 1 : survey_input(in, kept != in ? kept : NULL, &survey);
    if (kept == NULL)
        fprintf(stderr, "load_wkt: no temporary file for the standard input\n");
    if (status == 0 && survey.shapes == 0 && !have_extent) {
        fprintf(stderr, "load_wkt: no shape with coordinates to fit the layer to (give -e)\n");
        status = 1;
    }
    const VX_ENVELOPE* extent = have_extent ? &given : &survey.extent;
    if (grid <= 0)
        grid = grid_size(&survey, extent);

    /* The instance is read here rather than by the library, which takes ZYLINSTANCE as the
       name of a listener's instance only, never as a "zyl:" text. */
    VX_ERROR error;
    memset(&error, 0, sizeof error);
    int32_t rc = status != 0 ? VX_SUCCESS
                             : VX_connection_create(NULL, getenv("ZYLINSTANCE"),
                                                    getenv("ZYLDATABASE"), getenv("ZYLUSER"),
                                                    getenv("ZYLPASSWORD"), &error, &connection);
    if (rc != VX_SUCCESS) {
        connection = NULL;
        if (error.err_msg1[0] != '\0')
            fprintf(stderr, "load_wkt: %s\n", error.err_msg1);
        report_failure("connecting", rc);
        status = 1;
    }
    if (status == 0) {
        rewind(kept);
        status = load_file(table, kept, &survey, extent, grid);
    }
    if (connection != NULL)
        VX_connection_free(connection);
    if (kept != NULL && kept != in)
        fclose(kept);
    if (path != NULL)
        fclose(in);
    return status;
}
