/*
 * tests/client/direct_connections_client.c
 *    A client program that holds a direct connection to each instance it is given, all open at
 *    once, and asks each (in the given order, then in the reverse order) for its DBMS kind and
 *    properties, its release and its instance name. Built against the client library and the
 *    public headers alone, as a user's program is: the server and database libraries are the
 *    ones the instance strings name, loaded from the home.
 *
 *    Usage: direct_connections_client database user password instance...
 *    One line per connection and asking: "<n> kind <kind> properties <properties> release
 *    <release> name <instance name> desc <description>". Exit status 0, or 1 when a connect or
 *    a call fails.
 */
#include <stdio.h>

#include "vx.h"

#define MAX_CONNECTIONS 4

static int failed(const char* what, int n, int32_t rc)
{
    fprintf(stderr, "%s %d failed: %d\n", what, n, (int)rc);
    return 1;
}

static int report(VX_CONNECTION c, int n)
{
    int32_t kind = 0, properties = 0;
    int32_t rc = VX_connection_get_dbms_info(c, &kind, &properties);
    if (rc != VX_SUCCESS)
        return failed("dbms info", n, rc);
    VX_RELEASE release;
    if ((rc = VX_connection_get_release(c, &release)) != VX_SUCCESS)
        return failed("release", n, rc);
    char name[VX_NAME_LENGTH] = "";
    if ((rc = VX_connection_get_instance_name(c, name)) != VX_SUCCESS)
        return failed("instance name", n, rc);
    printf("%d kind %d properties %d release %d name %s desc %s\n", n, (int)kind, (int)properties,
           (int)release.release, name, release.desc);
    return 0;
}

int main(int argc, char** argv)
{
    const int count = argc - 4;
    if (count < 1 || count > MAX_CONNECTIONS)
        return failed("arguments", argc, 0);
    VX_CONNECTION c[MAX_CONNECTIONS] = {NULL};
    int status = 0;
    for (int i = 0; i < count && status == 0; ++i) {
        VX_ERROR error;
        const int32_t rc =
            VX_connection_create(NULL, argv[4 + i], argv[1], argv[2], argv[3], &error, &c[i]);
        if (rc != VX_SUCCESS) {
            fprintf(stderr, "%s: %s\n", argv[4 + i], error.err_msg1);
            status = failed("connect", i, rc);
        }
    }
    for (int i = 0; i < count && status == 0; ++i)
        status = report(c[i], i);
    for (int i = count - 1; i >= 0 && status == 0; --i)
        status = report(c[i], i);
    for (int i = 0; i < count; ++i)
        if (c[i] != NULL)
            VX_connection_free(c[i]);
    fflush(stdout);
    return status;
}
