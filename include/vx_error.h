/*
 * include/vx_error.h
 *    The extended error record kept per connection and per stream by the client, the server and
 *    the database layer.
 *
 * NOTES
 *    VX_ERROR is copied by value between the layers. zyl_error is the result code of the failed
 *    operation (-51 when a DBMS error was recorded), ext_error the DBMS's native error number,
 *    err_msg1 the DBMS's message text and err_msg2 a second message. Both texts are always
 *    NUL-terminated.
 */
#ifndef VX_ERROR_H
#define VX_ERROR_H

#include <stdint.h>

#define VX_ERROR_MSG1_SIZE 512
#define VX_ERROR_MSG2_SIZE 4096

typedef struct VX_ERROR {
    int32_t zyl_error;                   /* result code; -51 for a recorded DBMS error */
    int32_t ext_error;                   /* native DBMS error number */
    char err_msg1[VX_ERROR_MSG1_SIZE];   /* DBMS message text */
    char err_msg2[VX_ERROR_MSG2_SIZE];   /* second message */
} VX_ERROR;

#endif /* VX_ERROR_H */
