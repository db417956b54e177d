/*
 * tests/client/unfreed_direct_connection.c
 *    A client program that connects in process and returns from main without freeing its
 *    connection, as a program does that leaves on an error path: with a user transaction open
 * and a query run in it, or (with "idle") with the connection idle. Built against the
 *    client library and the public headers alone.
 *
 *    Usage: unfreed_direct_connection instance database user password [idle]
 *    Exit status 0 once connected (the process must then end by itself), 1 when the connect
 *    or a call fails.
 */
#include <stdio.h>
#include <string.h>

#include "vx.h"

static int failed(const char* what, int32_t rc)
{
    fprintf(stderr, "%s failed: %d\n", what, (int)rc);
    return 1;
}

int main(int argc, char** argv)
{
    if (argc < 5)
        return failed("arguments", argc);
    VX_ERROR error;
    VX_CONNECTION connection = NULL;
    int32_t rc = VX_connection_create(NULL, argv[1], argv[2], argv[3], argv[4], &error,
                                      &connection);
    if (rc != VX_SUCCESS) {
        fprintf(stderr, "%s\n", error.err_msg1);
        return failed("connect", rc);
    }
    if (argc > 5 && strcmp(argv[5], "idle") == 0)
        return 0;
    rc = VX_connection_start_transaction(connection);
    if (rc != VX_SUCCESS)
        return failed("start transaction", rc);
    VX_STREAM stream = NULL;
    if ((rc = VX_stream_create(connection, &stream)) != VX_SUCCESS)
        return failed("stream create", rc);
    if ((rc = VX_stream_prepare_sql(stream, "SELECT 1")) != VX_SUCCESS ||
        (rc = VX_stream_execute(stream)) != VX_SUCCESS)
        return failed("query", rc);
    printf("connected\n");
    fflush(stdout);
    return 0;
}
