/*
 * comm/xdrmemio.cpp
 *    Single values through a caller's XDR stream: the direction, one filter call, 0 or -1.
 *
 * INTERFACE ROUTINES
 *    XDRMEM_write_<type>, XDRMEM_read_<type> - long, ulong, float, lfloat, short, string, date,
 *                                              block (comm/xdrmemio.h)
 *    XDRMEM_feature                          - a shape with its points, either direction
 *
 * NOTES
 *    No state and no allocation. The stream's operation field is the only thing changed besides
 *    its position, so a write after a read on one stream simply turns it to encoding.
 */
#include "comm/xdrmemio.h"

#include <cstring>

#include "comm/xdr_io.h"
#include "comm/zyl_xdr.h"
#include "vx_codes.h"

namespace {

int32_t result(bool_t coded)
{
    return coded ? VX_SUCCESS : VX_OPERATION_FAILED;
}

/* Bytes that bring n up to a multiple of 4. */
u_int padding_of(u_int n)
{
    return (4 - n % 4) % 4;
}

/* Z values or measures: into or out of the shape's array when the wire has them, else the
   shape's array (if any) is cleared when decoding. */
bool code_optional_values(XDR* xdrs, uint32_t sent, int32_t* values, int32_t count,
                          bool_t (*filter)(XDR*, int32_t*, int32_t))
{
    if (sent != 0) {
        return filter(xdrs, values, count) != 0;
    }
    if (xdrs->x_op == XDR_DECODE && values != nullptr) {
        std::memset(values, 0, static_cast<size_t>(count) * sizeof(int32_t));
    }
    return true;
}

bool code_feature(FEATURE_STRUCT* shape, XDR* xdrs)
{
    XDR_FEATURE_REFS refs{};
    if (!XDR_code_feature_struct(xdrs, shape, &refs)) {
        return false;
    }
    const int32_t n = shape->numofpts;
    if (n <= 0) {
        return n == 0;
    }
    if (xdrs->x_op == XDR_DECODE && (shape->points == nullptr || n > shape->allocated)) {
        return false; /* no room for what arrives */
    }
    return xdr_FEATURE_XYPTS(xdrs, shape->points, n) &&
           code_optional_values(xdrs, refs.has_z, shape->z, n, xdr_FEATURE_ZPTS) &&
           code_optional_values(xdrs, refs.has_measures, shape->measures, n, xdr_FEATURE_MVALS);
}

}  // namespace

extern "C" ZYLSHARED_API int32_t XDRMEM_write_long(XDR* xdrs, int32_t value)
{
    XDR_set_write_mode(xdrs);
    return result(xdr_int(xdrs, &value));
}

extern "C" ZYLSHARED_API int32_t XDRMEM_read_long(XDR* xdrs, int32_t* value)
{
    XDR_set_read_mode(xdrs);
    return result(xdr_int(xdrs, value));
}

extern "C" ZYLSHARED_API int32_t XDRMEM_write_ulong(XDR* xdrs, uint32_t value)
{
    XDR_set_write_mode(xdrs);
    return result(xdr_u_int(xdrs, &value));
}

extern "C" ZYLSHARED_API int32_t XDRMEM_read_ulong(XDR* xdrs, uint32_t* value)
{
    XDR_set_read_mode(xdrs);
    return result(xdr_u_int(xdrs, value));
}

extern "C" ZYLSHARED_API int32_t XDRMEM_write_float(XDR* xdrs, float value)
{
    XDR_set_write_mode(xdrs);
    return result(xdr_float(xdrs, &value));
}

extern "C" ZYLSHARED_API int32_t XDRMEM_read_float(XDR* xdrs, float* value)
{
    XDR_set_read_mode(xdrs);
    return result(xdr_float(xdrs, value));
}

extern "C" ZYLSHARED_API int32_t XDRMEM_write_lfloat(XDR* xdrs, double value)
{
    XDR_set_write_mode(xdrs);
    return result(xdr_double(xdrs, &value));
}

extern "C" ZYLSHARED_API int32_t XDRMEM_read_lfloat(XDR* xdrs, double* value)
{
    XDR_set_read_mode(xdrs);
    return result(xdr_double(xdrs, value));
}

extern "C" ZYLSHARED_API int32_t XDRMEM_write_short(XDR* xdrs, int16_t value)
{
    XDR_set_write_mode(xdrs);
    return result(xdr_short(xdrs, &value));
}

extern "C" ZYLSHARED_API int32_t XDRMEM_read_short(XDR* xdrs, int16_t* value)
{
    XDR_set_read_mode(xdrs);
    return result(xdr_short(xdrs, value));
}

extern "C" ZYLSHARED_API int32_t XDRMEM_write_string(XDR* xdrs, const char* text)
{
    XDR_set_write_mode(xdrs);
    if (text == nullptr) {
        return VX_OPERATION_FAILED;
    }
    char* writable = const_cast<char*>(text); /* encoding only reads it */
    return result(xdr_string(xdrs, &writable, XDR_MAX_STRING));
}

extern "C" ZYLSHARED_API int32_t XDRMEM_read_string(XDR* xdrs, char* buffer, int32_t capacity)
{
    XDR_set_read_mode(xdrs);
    if (buffer == nullptr || capacity <= 0) {
        return VX_OPERATION_FAILED;
    }
    return result(XDR_code_text(xdrs, buffer, static_cast<u_int>(capacity), XDR_MAX_STRING));
}

extern "C" ZYLSHARED_API int32_t XDRMEM_write_date(XDR* xdrs, const struct tm* date)
{
    XDR_set_write_mode(xdrs);
    if (date == nullptr) {
        return VX_OPERATION_FAILED;
    }
    struct tm value = *date;
    return result(xdr_VX_DATE(xdrs, &value));
}

extern "C" ZYLSHARED_API int32_t XDRMEM_read_date(XDR* xdrs, struct tm* date)
{
    XDR_set_read_mode(xdrs);
    if (date == nullptr) {
        return VX_OPERATION_FAILED;
    }
    std::memset(date, 0, sizeof *date);
    return result(xdr_VX_DATE(xdrs, date));
}

extern "C" ZYLSHARED_API int32_t XDRMEM_write_block(XDR* xdrs, const void* bytes, int32_t n)
{
    XDR_set_write_mode(xdrs);
    if (n < 0 || (n > 0 && bytes == nullptr)) {
        return VX_OPERATION_FAILED;
    }
    static const char zeros[4] = {};
    const auto count = static_cast<u_int>(n);
    if (count > 0 && !XDR_PUTBYTES(xdrs, static_cast<const char*>(bytes), count)) {
        return VX_OPERATION_FAILED;
    }
    const u_int padding = padding_of(count);
    return result(padding == 0 || XDR_PUTBYTES(xdrs, zeros, padding));
}

extern "C" ZYLSHARED_API int32_t XDRMEM_read_block(XDR* xdrs, void* bytes, int32_t n)
{
    XDR_set_read_mode(xdrs);
    if (n < 0 || (n > 0 && bytes == nullptr)) {
        return VX_OPERATION_FAILED;
    }
    char dropped[4];
    const auto count = static_cast<u_int>(n);
    if (count > 0 && !XDR_GETBYTES(xdrs, static_cast<char*>(bytes), count)) {
        return VX_OPERATION_FAILED;
    }
    const u_int padding = padding_of(count);
    return result(padding == 0 || XDR_GETBYTES(xdrs, dropped, padding));
}

extern "C" ZYLSHARED_API int32_t XDRMEM_feature(FEATURE_STRUCT* shape, XDR* xdrs)
{
    if (shape == nullptr || xdrs == nullptr) {
        return VX_OPERATION_FAILED;
    }
    const u_int start = xdr_getpos(xdrs);
    const FEATURE_STRUCT before = *shape;
    if (code_feature(shape, xdrs)) {
        return VX_SUCCESS;
    }
    xdr_setpos(xdrs, start);
    *shape = before; /* a failed decode leaves the shape as it was */
    return VX_OPERATION_FAILED;
}
