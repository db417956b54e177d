/*
 * examples/demo_features.c
 *    The main job of the system, end to end through the client library: a table, a layer on
 *    its spatial column, a sample of features loaded through buffered inserts, spatial queries
 *    that count what they find, an edit in one transaction (a few shapes moved, a few features
 *    deleted), the queries again, and one feature read back and shown as text.
 *
 *    Usage: demo_features [instance [database [user [password [features]]]]]
 *    Missing or empty arguments take ZYLINSTANCE, ZYLDATABASE, ZYLUSER and ZYLPASSWORD;
 *    features defaults to 20000 (a grid of square parcels, 10 x 10 units each, with a gap of 2,
 *    200 to a row). An instance "zyl:sqlserver:" runs the server inside this program (ZYLHOME
 *    names the home).
 *
 *    Every count is printed beside the count the demo expects, which it works out from the
 *    parcels it generated and the edits it made. DEMO_EXPECT_OFFSET=n adds n to every expected
 *    count: that is how a test checks that a differing count fails the demo.
 *
 *    Exit status: 0 when every step worked and every count is the expected one, 1 when a step
 *    failed (its code and text are printed), 2 when the server does not serve a step yet (the
 *    steps before it are reported), 3 when a count or the feature read back differs from what
 *    the demo expected.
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
#define DEMO_OWNERS 7    /* parcel i belongs to "owner <i % 7>" */

static VX_CONNECTION connection = NULL;

/* The edit: the shapes of these parcels move into the empty corner (each to its own square
   there), and these parcels of owner 3 are deleted; only those below the sample's size. */
static const int32_t moved[] = {0, 1, 2};
static const int32_t deleted[] = {3, 10, 17, 24};
#define NMOVED ((int)(sizeof moved / sizeof moved[0]))
#define NDELETED ((int)(sizeof deleted / sizeof deleted[0]))

/* A query the demo runs and the count it expects. */
typedef struct {
    const char* title;
    VX_ENVELOPE box;
    int32_t method;
    int32_t owner; /* only this owner's parcels; -1 every owner */
} QUERY;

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

static int listed(int32_t id, const int32_t* list, int n)
{
    for (int k = 0; k < n; ++k)
        if (list[k] == id)
            return 1;
    return 0;
}

/* The parcel of index i as generated: its envelope in coordinate units. */
static VX_ENVELOPE parcel(int32_t i)
{
    VX_ENVELOPE e;
    e.minx = (i % DEMO_ROW) * DEMO_STEP;
    e.miny = (i / DEMO_ROW) * DEMO_STEP;
    e.maxx = e.minx + DEMO_SIZE;
    e.maxy = e.miny + DEMO_SIZE;
    return e;
}

/* Where the edit moves the k-th moved parcel: a row of squares in the empty corner. */
static VX_ENVELOPE corner_square(int k)
{
    VX_ENVELOPE e;
    e.minx = -88.0 + k * DEMO_STEP;
    e.miny = -88.0;
    e.maxx = e.minx + DEMO_SIZE;
    e.maxy = e.miny + DEMO_SIZE;
    return e;
}

/* The parcel of index i as it stands (after the edit when `edited`); 0 when it is deleted. */
static int parcel_now(int32_t i, int edited, VX_ENVELOPE* e)
{
    if (edited && listed(i, deleted, NDELETED))
        return 0;
    *e = parcel(i);
    for (int k = 0; edited && k < NMOVED; ++k)
        if (moved[k] == i)
            *e = corner_square(k);
    return 1;
}

/* The relation a search method asks for, between the query box and a parcel (both axis-aligned
   rectangles of some area, so the tests are on their sides). */
static int meets(const VX_ENVELOPE* box, const VX_ENVELOPE* p, int32_t method)
{
    switch (method) {
    case SM_ENVP: /* the envelopes overlap, touching included */
        return p->minx <= box->maxx && box->minx <= p->maxx && p->miny <= box->maxy &&
               box->miny <= p->maxy;
    case SM_AI: /* the interiors meet */
        return p->minx < box->maxx && box->minx < p->maxx && p->miny < box->maxy &&
               box->miny < p->maxy;
    case SM_SC: /* the box holds the parcel */
        return box->minx <= p->minx && p->maxx <= box->maxx && box->miny <= p->miny &&
               p->maxy <= box->maxy;
    default:
        return 0;
    }
}

/* The count the query should give over the parcels the demo generated (and edited). */
static int32_t expected_count(const QUERY* q, int32_t features, int edited)
{
    int32_t n = 0;
    for (int32_t i = 0; i < features; ++i) {
        VX_ENVELOPE e;
        if (parcel_now(i, edited, &e) && (q->owner < 0 || i % DEMO_OWNERS == q->owner) &&
            meets(&q->box, &e, q->method))
            ++n;
    }
    return n;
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
        snprintf(owner, sizeof owner, "owner %d", (int)(i % DEMO_OWNERS));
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

/* A stream and a construct over the demo's table with the where clause `where` (NULL: none),
   which the construct borrows. 0, or the code of the failure. */
static int32_t open_query(char* where, VX_SQL_CONSTRUCT** sqlc, VX_STREAM* stream)
{
    int32_t rc = VX_sql_construct_alloc(1, sqlc);
    if (rc == VX_SUCCESS) {
        strcpy((*sqlc)->tables[0], DEMO_TABLE);
        (*sqlc)->where = where; /* lent: taken back before the free */
        rc = VX_stream_create(connection, stream);
    }
    return rc;
}

/* Frees what open_query made (either may be NULL). */
static void close_query(VX_SQL_CONSTRUCT* sqlc, VX_STREAM stream)
{
    if (stream != NULL)
        VX_stream_free(stream);
    if (sqlc != NULL)
        sqlc->where = NULL;
    VX_sql_construct_free(sqlc);
}

/* Runs one spatial query with a rectangle filter (and the owner's where clause when it has
   one) and counts the features it returns. */
static int count_query(VX_COORDREF coordref, const QUERY* q, int32_t* count)
{
    const char* columns[] = {"parcel_id", DEMO_COLUMN};
    VX_SQL_CONSTRUCT* sqlc = NULL;
    VX_STREAM stream = NULL;
    VX_SHAPE filter_shape = NULL, got = NULL;
    VX_FILTER filter;
    memset(&filter, 0, sizeof filter);
    char where[64] = "";
    if (q->owner >= 0)
        snprintf(where, sizeof where, "owner = 'owner %d'", (int)q->owner);
    *count = 0;
    int32_t rc = open_query(where[0] != '\0' ? where : NULL, &sqlc, &stream);
    if (rc == VX_SUCCESS)
        rc = VX_shape_create(coordref, &filter_shape);
    if (rc == VX_SUCCESS)
        rc = VX_shape_create(coordref, &got);
    if (rc == VX_SUCCESS)
        rc = VX_shape_generate_rectangle(&q->box, filter_shape);
    if (rc == VX_SUCCESS)
        rc = VX_stream_query(stream, 2, columns, sqlc);
    if (rc == VX_SUCCESS) {
        strcpy(filter.table, DEMO_TABLE);
        strcpy(filter.column, DEMO_COLUMN);
        filter.filter_type = VX_SHAPE_FILTER;
        filter.filter.shape = filter_shape;
        filter.method = q->method;
        filter.truth = 1;
        /* search order 2: the spatial index first, then the exact test of each candidate */
        rc = VX_stream_set_spatial_constraints(stream, 2, 0, 1, &filter);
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
    close_query(sqlc, stream);
    if (rc != VX_SUCCESS)
        return failed(q->title, rc);
    return 0;
}

/* Runs the queries and prints each count beside the expected one; *differ counts the
   differences. 0, or the status of a failed query. */
static int run_queries(VX_COORDREF coordref, const QUERY* queries, int n, int32_t features,
                       int edited, int* differ)
{
    const char* offset = getenv("DEMO_EXPECT_OFFSET");
    for (int k = 0; k < n; ++k) {
        int32_t count = 0;
        const int status = count_query(coordref, &queries[k], &count);
        if (status != 0)
            return status;
        const int32_t expected = expected_count(&queries[k], features, edited) +
                                 (offset != NULL ? atoi(offset) : 0);
        printf("   %-46s %6d features (expected %d)%s\n", queries[k].title, (int)count,
               (int)expected, count == expected ? "" : "  <- differs");
        *differ += count != expected;
    }
    fflush(stdout);
    return 0;
}

/* Sets the shape of one parcel (by its parcel_id) on a stream of updates by where clause. */
static int32_t move_parcel(VX_STREAM stream, int32_t id, VX_SHAPE shape)
{
    const char* columns[] = {DEMO_COLUMN};
    char where[64];
    snprintf(where, sizeof where, "parcel_id = %d", (int)id);
    int32_t rc = VX_stream_update_table(stream, DEMO_TABLE, 1, columns, where);
    if (rc == VX_SUCCESS)
        rc = VX_stream_set_shape(stream, 1, shape);
    if (rc == VX_SUCCESS)
        rc = VX_stream_execute(stream);
    if (rc == VX_SUCCESS)
        rc = VX_stream_close(stream, 0);
    return rc;
}

/* The edit, in one transaction: the moved parcels' shapes into the corner, the deleted
   parcels gone. Only parcels of the sample take part. */
static int edit(VX_COORDREF coordref, int32_t features, int* nmoved, int* ndeleted)
{
    VX_STREAM stream = NULL;
    VX_SHAPE shape = NULL;
    int32_t rc = VX_connection_start_transaction(connection);
    if (rc == VX_SUCCESS)
        rc = VX_stream_create(connection, &stream);
    if (rc == VX_SUCCESS)
        rc = VX_shape_create(coordref, &shape);
    for (int k = 0; rc == VX_SUCCESS && k < NMOVED && moved[k] < features; ++k) {
        const VX_ENVELOPE to = corner_square(k);
        rc = VX_shape_generate_rectangle(&to, shape);
        if (rc == VX_SUCCESS)
            rc = move_parcel(stream, moved[k], shape);
        *nmoved += rc == VX_SUCCESS;
    }
    char where[128] = "parcel_id IN (-1";
    for (int k = 0; k < NDELETED && deleted[k] < features; ++k) {
        const size_t used = strlen(where);
        snprintf(where + used, sizeof where - used, ", %d", (int)deleted[k]);
        ++*ndeleted;
    }
    strcat(where, ")");
    if (rc == VX_SUCCESS)
        rc = VX_stream_delete_from_table(stream, DEMO_TABLE, where);
    if (rc == VX_SUCCESS)
        rc = VX_connection_commit_transaction(connection);
    if (rc != VX_SUCCESS)
        VX_connection_rollback_transaction(connection);
    VX_shape_free(shape);
    if (stream != NULL)
        VX_stream_free(stream);
    return rc == VX_SUCCESS ? 0 : failed("editing the parcels", rc);
}

/* Reads one parcel back by its parcel_id, prints it with its shape as text, and compares its
   extent with where the demo put it (*differ counts a difference). */
static int show_parcel(VX_COORDREF coordref, int32_t id, int* differ)
{
    const char* columns[] = {"parcel_id", "owner", "area", DEMO_COLUMN};
    VX_SQL_CONSTRUCT* sqlc = NULL;
    VX_STREAM stream = NULL;
    VX_SHAPE shape = NULL;
    char where[64], owner[33] = "", text[1024] = "";
    int32_t got_id = -1, found = 0;
    double area = 0;
    VX_ENVELOPE extent;
    memset(&extent, 0, sizeof extent);
    snprintf(where, sizeof where, "parcel_id = %d", (int)id);
    int32_t rc = open_query(where, &sqlc, &stream);
    if (rc == VX_SUCCESS)
        rc = VX_shape_create(coordref, &shape);
    if (rc == VX_SUCCESS)
        rc = VX_stream_query(stream, 4, columns, sqlc);
    if (rc == VX_SUCCESS)
        rc = VX_stream_execute(stream);
    if (rc == VX_SUCCESS && (rc = VX_stream_fetch(stream)) == VX_SUCCESS) {
        found = 1;
        rc = VX_stream_get_integer(stream, 1, &got_id);
        if (rc == VX_SUCCESS)
            rc = VX_stream_get_string(stream, 2, owner);
        if (rc == VX_SUCCESS)
            rc = VX_stream_get_double(stream, 3, &area);
        if (rc == VX_SUCCESS)
            rc = VX_stream_get_shape(stream, 4, shape);
        if (rc == VX_SUCCESS)
            rc = VX_shape_as_text(shape, (int32_t)sizeof text, text);
        if (rc == VX_SUCCESS)
            rc = VX_shape_get_extent(shape, 0, &extent);
    }
    if (rc == VX_STREAM_FINISHED)
        rc = VX_SUCCESS;
    VX_shape_free(shape);
    close_query(sqlc, stream);
    if (rc != VX_SUCCESS)
        return failed("reading a parcel back", rc);
    VX_ENVELOPE want;
    parcel_now(id, 1, &want);
    const int same = found && got_id == id && extent.minx == want.minx &&
                     extent.miny == want.miny && extent.maxx == want.maxx &&
                     extent.maxy == want.maxy;
    if (found)
        printf("   parcel_id %d, owner \"%s\", area %g\n   shape %s\n", (int)got_id, owner, area,
               text);
    printf("   its extent %g %g .. %g %g (expected %g %g .. %g %g)%s\n", extent.minx, extent.miny,
           extent.maxx, extent.maxy, want.minx, want.miny, want.maxx, want.maxy,
           same ? "" : "  <- differs");
    *differ += !same;
    return 0;
}

int main(int argc, char** argv)
{
    const char* count_text = argc > 5 && argv[5][0] != '\0' ? argv[5] : NULL;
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

    const double width = (features < DEMO_ROW ? features : DEMO_ROW) * DEMO_STEP;
    const double height = ((features + DEMO_ROW - 1) / DEMO_ROW) * DEMO_STEP;
    const QUERY queries[] = {
        {"every parcel (a box around them all)", {-95, -95, width + 5, height + 5}, SM_ENVP, -1},
        {"parcels whose envelope meets a 100 x 100 box", {0, 0, 100, 100}, SM_ENVP, -1},
        {"parcels that meet the same box", {0, 0, 100, 100}, SM_AI, -1},
        {"parcels inside a 500 x 240 box", {50, 50, 550, 290}, SM_SC, -1},
        {"parcels of owner 3 meeting a 1000 x 1000 box", {0, 0, 1000, 1000}, SM_AI, 3},
        {"parcels in the corner left empty", {-90, -90, -50, -50}, SM_AI, -1},
    };
    const int nqueries = (int)(sizeof queries / sizeof queries[0]);
    int differ = 0, nmoved = 0, ndeleted = 0;
    double rate = 0;

    step("creating table " DEMO_TABLE " and its layer");
    int status = create_table_and_layer(coordref, features);
    if (status == 0) {
        printf("-- loading %d features through buffered inserts\n", (int)features);
        status = load(coordref, features, &rate);
    }
    if (status == 0) {
        printf("   loaded %d features: %.0f features per second\n", (int)features, rate);
        step("spatial queries");
        status = run_queries(coordref, queries, nqueries, features, 0, &differ);
    }
    if (status == 0) {
        step("an edit in one transaction");
        status = edit(coordref, features, &nmoved, &ndeleted);
        if (status == 0)
            printf("   %d parcels moved into the empty corner, %d parcels of owner 3 deleted\n",
                   nmoved, ndeleted);
    }
    if (status == 0) {
        step("the same queries after the edit");
        status = run_queries(coordref, queries, nqueries, features, 1, &differ);
    }
    if (status == 0) {
        step("a moved parcel read back");
        status = show_parcel(coordref, moved[features < NMOVED ? features - 1 : NMOVED - 1],
                             &differ);
    }
    VX_coordref_free(coordref);
    VX_connection_free(connection);
    if (status == 0 && differ > 0) {
        fprintf(stderr, "demo: %d result%s differ%s from what the demo expected\n", differ,
                differ == 1 ? "" : "s", differ == 1 ? "s" : "");
        return 3;
    }
    return status;
}
