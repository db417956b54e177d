/*
 * examples/first_connection.c
 *    A first client program: connect, print what the server tells about itself, disconnect.
 *
 *    Usage: first_connection [instance [database [user [password [server]]]]]
 *    Missing arguments take ZYLINSTANCE, ZYLDATABASE, ZYLUSER, ZYLPASSWORD and ZYLSERVER. An
 *    instance "zyl:sqlserver:" runs the server inside this program (ZYLHOME names the home); it
 *    must be the first argument, as the library takes ZYLINSTANCE as the name of a listener's
 *    instance only.
 *
 *    Build against an installed home:
 *        cc first_connection.c -I $HOME_DIR/include -L $HOME_DIR/lib -lzyl81 \
 *           -Wl,-rpath,$HOME_DIR/lib -o first_connection
 */
#include <stdio.h>
#include <time.h>

#include "vx.h"

static const char* arg(int argc, char** argv, int i)
{
    return argc > i ? argv[i] : NULL;
}

int main(int argc, char** argv)
{
    VX_ERROR error;
    VX_CONNECTION connection = NULL;
    int32_t rc = VX_connection_create(arg(argc, argv, 5), arg(argc, argv, 1), arg(argc, argv, 2),
                                      arg(argc, argv, 3), arg(argc, argv, 4), &error, &connection);
    if (rc != VX_SUCCESS) {
        char text[512] = "";
        VX_error_get_string(rc, text);
        fprintf(stderr, "connect failed: %d %s\n%s\n", (int)rc, text, error.err_msg1);
        return 1;
    }
    VX_RELEASE release;
    int32_t dbms = 0, properties = 0;
    char instance[VX_NAME_LENGTH] = "";
    VX_connection_get_release(connection, &release);
    VX_connection_get_instance_name(connection, instance);
    VX_connection_get_dbms_info(connection, &dbms, &properties);
    time_t server_time = VX_connection_get_server_time(connection);
    printf("instance %s\n", instance);
    printf("release %d.%d.%d (%d): %s\n", (int)release.major, (int)release.minor,
           (int)release.bug, (int)release.release, release.desc);
    printf("dbms %d, properties %d\n", (int)dbms, (int)properties);
    printf("server time %s", ctime(&server_time));
    VX_connection_free(connection);
    return 0;
}
