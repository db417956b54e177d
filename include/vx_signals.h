/*
 * include/vx_signals.h
 *    Internal signals: the result codes that pass between functions of the system but are not
 *    result codes of the interface and have no error text.
 *
 * NOTES
 *    None of these reaches a caller of the public interface as it is. The common library reports
 *    lack of memory as VXS_OUT_OF_MEMORY, which server and database callers turn into
 *    VX_OUT_OF_SVMEM (-12) and client callers into VX_OUT_OF_CLMEM (-13). The transfer-buffer
 *    signals tell the caller of a row or raster transfer buffer what to do next.
 */
#ifndef VX_SIGNALS_H
#define VX_SIGNALS_H

#define VXS_OUT_OF_MEMORY (-999)    /* no memory inside the common library */

#define VXS_BUFFER_FULL (-3001)     /* the transfer buffer is full: the row was not added */
#define VXS_BUFFER_NEXT (-3002)     /* no row or tile left here, and more buffers follow */
#define VXS_ROW_OUT_OF_BAND (-3003) /* the row does not fit an empty buffer: it travels apart */
#define VXS_BLOBS_FOLLOW (-3004)    /* the row has blob columns, whose values are put next */
#define VXS_BLOB_INCOMPLETE (-3005) /* the blob value is not (wholly) in this buffer */
#define VXS_WRONG_DIRECTION (-3006) /* the operation belongs to the buffer's other direction */

#endif /* VX_SIGNALS_H */
