/*
 * examples/demo_features.c
 *    The main job of the system, end to end through the client library: a table, a layer on
 *    its spatial column, a sample of features loaded through buffered inserts, spatial queries
 *    that count what they find, and a short report.
 *
 *    Usage: demo_features [instance [database [user [password [features]]]]]
 *    Missing arguments take ZYLINSTANCE, ZYLDATABASE, ZYLUSER and ZYLPASSWORD; features
 *    defaults to 20000 (a grid of square parcels, 10 x 10 units each, with a gap of 2). An
 *    instance "zyl:sqlserver:" runs the server inside this program (ZYLHOME names the home).
 *
 *    Exit status: 0 when every step worked, 1 when a step failed (its code and text are
 *    printed), 2 when the server does not serve a step yet (the steps before it are reported).
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "vx.h"

#define DEMO_TABLE "demo_parcels"
#define DEMO_COLUMN "shape"
#define DEMO_SIZE 10.0   /* side of a parcel */
#define DEMO_STEP 12.0   /* parcel and gap */
#define DEMO_ROW 200     /* parcels per row */

static VX_CONNECTION connection = NULL;

static double seconds_since(const struct timespec* t0)
{
    struct timespec t1;
    clock_gettime(CLOCK_MONOTONIC, &t1);
    return (double)(t1.tv_sec - t0->tv_sec) + (double)(t1.tv_nsec - t0->tv_nsec) / 1e9;
}

static void step(const char* text)
{
    printf("-- %s\n", text);
    fflush(stdout);
}

/* Reports a failed call; a command the server does not know yet ends the server (the
   connection is lost: -10), which the demo tells apart. */
static int failed(const char* what, int32_t rc)
{
    char text[512] = "";
    VX_error_get_string(rc, text);
    VX_ERROR ext;
    memset(&ext, 0, sizeof ext);
    if (connection != NULL)
        VX_connection_get_ext_error(connection, &ext);
    fprintf(stderr, "demo: %s failed: %d %s\n", what, (int)rc, text);
    if (ext.err_msg1[0] != '\0')
        fprintf(stderr, "demo:   %s\n", ext.err_msg1);
    if (rc == VX_NETWORK_IO_ERROR) {
        fprintf(stderr, "demo: the server ended the connection: it does not serve %s yet\n",
                what);
        return 2;
    }
    return 1;
}

static const char* arg(int argc, char** argv, int i, const char* env)
{
    if (argc > i && argv[i][0] != '\0')
        return argv[i];
    return getenv(env);
}

/* The parcel of index i: its envelope in coordinate units. */
static VX_ENVELOPE parcel(int32_t i)
{
    VX_ENVELOPE e;
    e.minx = (i % DEMO_ROW) * DEMO_STEP;
    e.miny = (i / DEMO_ROW) * DEMO_STEP;
    e.maxx = e.minx + DEMO_SIZE;
    e.maxy = e.miny + DEMO_SIZE;
    return e;
}

static int create_table_and_layer(VX_COORDREF coordref, int32_t features)
{
    VX_table_delete(connection, DEMO_TABLE); /* an earlier run's table, with its layer */
    VX_COLUMN_DEF cols[3];
    memset(cols, 0, sizeof cols);
    strcpy(cols[0].column_name, "parcel_id");
    cols[0].zyl_type = VX_INTEGER_TYPE;
    cols[0].nulls_allowed = 0;
    strcpy(cols[1].column_name, "owner");
    cols[1].zyl_type = VX_STRING_TYPE;
    cols[1].size = 32;
    cols[1].nulls_allowed = 1;
    strcpy(cols[2].column_name, "area");
    cols[2].zyl_type = VX_DOUBLE_TYPE;
    cols[2].nulls_allowed = 1;
    int32_t rc = VX_table_create(connection, DEMO_TABLE, 3, cols, NULL);
    if (rc != VX_SUCCESS)
        return failed("creating the table", rc);
    VX_LAYERINFO layer = NULL;
    rc = VX_layerinfo_create(coordref, &layer);
    if (rc == VX_SUCCESS)
        rc = VX_layerinfo_set_spatial_column(layer, DEMO_TABLE, DEMO_COLUMN);
    if (rc == VX_SUCCESS)
        rc = VX_layerinfo_set_shape_types(layer, VX_EFLAG_AREA | VX_EFLAG_POINT);
    if (rc == VX_SUCCESS)
        rc = VX_layerinfo_set_grid_sizes(layer, 100.0, 0, 0);
    if (rc == VX_SUCCESS)
        rc = VX_layerinfo_set_description(layer, "demo parcels");
    if (rc == VX_SUCCESS)
        rc = VX_layer_create(connection, layer, features, 5);
    VX_layerinfo_free(layer);
    if (rc != VX_SUCCESS)
        return failed("creating the layer", rc);
    return 0;
}

static int load(VX_COORDREF coordref, int32_t features, double* rate)
{
    const char* columns[] = {"parcel_id", "owner", "area", DEMO_COLUMN};
    VX_STREAM stream = NULL;
    VX_SHAPE shape = NULL;
    struct timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    int32_t rc = VX_stream_create(connection, &stream);
    if (rc == VX_SUCCESS)
        rc = VX_shape_create(coordref, &shape);
    if (rc == VX_SUCCESS)
        rc = VX_stream_insert_table(stream, DEMO_TABLE, 4, columns);
    if (rc == VX_SUCCESS)
        rc = VX_stream_set_write_mode(stream, 1);
    for (int32_t i = 0; rc == VX_SUCCESS && i < features; ++i) {
        const VX_ENVELOPE box = parcel(i);
        const double area = DEMO_SIZE * DEMO_SIZE;
        char owner[32];
        snprintf(owner, sizeof owner, "owner %d", (int)(i % 7));
        rc = VX_shape_generate_rectangle(&box, shape);
        if (rc == VX_SUCCESS)
            rc = VX_stream_set_integer(stream, 1, &i);
        if (rc == VX_SUCCESS)
            rc = VX_stream_set_string(stream, 2, owner);
        if (rc == VX_SUCCESS)
            rc = VX_stream_set_double(stream, 3, &area);
        if (rc == VX_SUCCESS)
            rc = VX_stream_set_shape(stream, 4, shape);
        if (rc == VX_SUCCESS)
            rc = VX_stream_execute(stream);
        if (rc == VX_SUCCESS && (i + 1) % 5000 == 0) {
            printf("   %d features sent\n", (int)(i + 1));
            fflush(stdout);
        }
    }
    if (rc == VX_SUCCESS)
        rc = VX_stream_flush_buffered_writes(stream);
    if (rc == VX_SUCCESS)
        rc = VX_connection_commit_transaction(connection);
    if (rc == VX_SUCCESS)
        *rate = features / seconds_since(&t0);
    VX_shape_free(shape);
    if (stream != NULL)
        VX_stream_free(stream);
    return rc == VX_SUCCESS ? 0 : failed("loading the features", rc);
}

/* Runs one spatial query with a rectangle filter (and a where clause when given) and counts
   the features it returns. */
static int count_query(VX_COORDREF coordref, const char* title, const VX_ENVELOPE* box,
                       int32_t method, const char* where, int32_t* count)
{
    const char* columns[] = {"parcel_id", DEMO_COLUMN};
    VX_SQL_CONSTRUCT* sqlc = NULL;
    VX_STREAM stream = NULL;
    VX_SHAPE filter_shape = NULL, got = NULL;
    VX_FILTER filter;
    memset(&filter, 0, sizeof filter);
    char where_text[256] = "";
    if (where != NULL)
        snprintf(where_text, sizeof where_text, "%s", where);
    *count = 0;
    int32_t rc = VX_sql_construct_alloc(1, &sqlc);
    if (rc == VX_SUCCESS) {
        strcpy(sqlc->tables[0], DEMO_TABLE);
        sqlc->where = where != NULL ? where_text : NULL; /* lent: taken back before the free */
        rc = VX_stream_create(connection, &stream);
    }
    if (rc == VX_SUCCESS)
        rc = VX_shape_create(coordref, &filter_shape);
    if (rc == VX_SUCCESS)
        rc = VX_shape_create(coordref, &got);
    if (rc == VX_SUCCESS)
        rc = VX_shape_generate_rectangle(box, filter_shape);
    if (rc == VX_SUCCESS)
        rc = VX_stream_query(stream, 2, columns, sqlc);
    if (rc == VX_SUCCESS) {
        strcpy(filter.table, DEMO_TABLE);
        strcpy(filter.column, DEMO_COLUMN);
        filter.filter_type = VX_SHAPE_FILTER;
        filter.filter.shape = filter_shape;
        filter.method = method;
        filter.truth = 1;
        rc = VX_stream_set_spatial_constraints(stream, 1, 0, 1, &filter); /* search order 1: the server chooses */
    }
    if (rc == VX_SUCCESS)
        rc = VX_stream_execute(stream);
    while (rc == VX_SUCCESS && (rc = VX_stream_fetch(stream)) == VX_SUCCESS) {
        int32_t id = 0;
        VX_stream_get_integer(stream, 1, &id);
        VX_stream_get_shape(stream, 2, got);
        ++*count;
    }
    if (rc == VX_STREAM_FINISHED)
        rc = VX_SUCCESS;
    VX_shape_free(got);
    VX_shape_free(filter_shape);
    if (stream != NULL)
        VX_stream_free(stream);
    if (sqlc != NULL)
        sqlc->where = NULL;
    VX_sql_construct_free(sqlc);
    if (rc != VX_SUCCESS)
        return failed(title, rc);
    return 0;
}

int main(int argc, char** argv)
{
    const char* count_text = argc > 5 ? argv[5] : NULL;
    const int32_t features = count_text != NULL ? atoi(count_text) : 20000;
    if (features < 1 || features > 10000000) {
        fprintf(stderr, "demo: features must be 1 to 10000000\n");
        return 1;
    }
    VX_ERROR error;
    step("connecting");
    int32_t rc = VX_connection_create(NULL, arg(argc, argv, 1, "ZYLINSTANCE"),
                                      arg(argc, argv, 2, "ZYLDATABASE"),
                                      arg(argc, argv, 3, "ZYLUSER"),
                                      arg(argc, argv, 4, "ZYLPASSWORD"), &error, &connection);
    if (rc != VX_SUCCESS) {
        connection = NULL;
        fprintf(stderr, "demo: %s\n", error.err_msg1);
        return failed("connecting", rc);
    }
    VX_COORDREF coordref = NULL;
    VX_coordref_create(&coordref);
    VX_coordref_set_xy(coordref, -100.0, -100.0, 1000.0);

    int status = 0;
    step("creating table " DEMO_TABLE " and its layer");
    status = create_table_and_layer(coordref, features);
    double rate = 0;
    if (status == 0) {
        printf("-- loading %d features through buffered inserts\n", (int)features);
        status = load(coordref, features, &rate);
    }
    struct {
        const char* title;
        VX_ENVELOPE box;
        int32_t method;
        const char* where;
        int32_t count;
    } queries[] = {
        {"parcels whose envelope meets a 100 x 100 box", {0, 0, 100, 100}, SM_ENVP, NULL, 0},
        {"parcels that meet the same box", {0, 0, 100, 100}, SM_AI, NULL, 0},
        {"parcels inside a 500 x 240 box", {50, 50, 550, 290}, SM_SC, NULL, 0},
        {"parcels of owner 3 meeting a 1000 x 1000 box", {0, 0, 1000, 1000}, SM_AI,
         "owner = 'owner 3'", 0},
        {"parcels in an empty corner", {-90, -90, -50, -50}, SM_AI, NULL, 0},
    };
    const int nqueries = (int)(sizeof queries / sizeof queries[0]);
    int done = 0;
    if (status == 0) {
        step("running spatial queries");
        for (; done < nqueries && status == 0; ++done)
            status = count_query(coordref, queries[done].title, &queries[done].box,
                                 queries[done].method, queries[done].where,
                                 &queries[done].count);
        if (status != 0)
            --done;
    }

    printf("\n== report\n");
    if (rate > 0)
        printf("loaded %d features in table %s: %.0f features per second\n", (int)features,
               DEMO_TABLE, rate);
    for (int q = 0; q < done; ++q)
        printf("%-48s %6d\n", queries[q].title, (int)queries[q].count);
    VX_coordref_free(coordref);
    VX_connection_free(connection);
    return status;
}
