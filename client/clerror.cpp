/*
 * client/clerror.cpp
 *    Result texts and the server's extended error of a connection.
 *
 * INTERFACE ROUTINES
 *    VX_error_get_string          - the text of a result code
 *    VX_connection_get_ext_error  - command 0: the server's error record of the connection
 *    VX_connection_get_error_string - command 1: the text in the language of ZYL_LANG
 *
 * NOTES
 *    The texts are the table of include/vx_codes.def, compiled in.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/clnt.h"
#include "vx_codes.h"

namespace {

struct CodeText {
    int32_t code;
    const char* text;
};

constexpr CodeText kTexts[] = {
#define VX_CODE_ERROR(code, name, text) {code, text},
#define VX_CODE_UNUSED(code, text) {code, text},
#define VX_CODE_WARNING(code, name, text) {code, text},
#include "vx_codes.def"
#undef VX_CODE_ERROR
#undef VX_CODE_UNUSED
#undef VX_CODE_WARNING
};

constexpr int32_t kGetErrorCommand = 0;
constexpr int32_t kGetErrorStringCommand = 1;
constexpr int32_t kNoLocalizedMessages = -1011;

bool has_text(int32_t code)
{
    for (const CodeText& t : kTexts)
        if (t.code == code)
            return true;
    return false;
}

} // namespace

int32_t VX_error_get_string(int32_t code, char* text)
{
    if (text == nullptr)
        return VX_INVALID_POINTER;
    for (const CodeText& t : kTexts) {
        if (t.code == code) {
            std::snprintf(text, sizeof(VX_ERROR::err_msg1), "%s", t.text);
            return 0;
        }
    }
    return VX_INVALID_PARAM_VALUE; // the buffer stays as it was
}

int32_t VX_connection_get_ext_error(VX_CONNECTION c, VX_ERROR* error)
{
    int32_t rc = VXS_connection_ok(c);
    if (rc != 0)
        return rc;
    if (error == nullptr) {
        VXS_concurrency_unlock(c);
        return VX_INVALID_POINTER;
    }
    std::memset(error, 0, sizeof *error);
    if (c->error.zyl_error == 0) {
        VXS_concurrency_unlock(c);
        return 0;
    }
    rc = VXS_srvr_command(c->channel, kGetErrorCommand);
    int32_t code = rc == 0 ? clnt_read_code(c->channel) : rc;
    if (rc == 0 && code == VX_NETWORK_IO_ERROR)
        rc = code;
    if (rc == 0 && code != 0) {
        error->zyl_error = code;
        if (CH_read_long(c->channel, &error->ext_error) != 0 ||
            CH_read_string(c->channel, error->err_msg1, sizeof error->err_msg1) != 0 ||
            CH_read_string(c->channel, error->err_msg2, sizeof error->err_msg2) != 0)
            rc = VX_NETWORK_IO_ERROR;
    } else if (rc == 0) {
        *error = c->error;
    }
    if (rc == 0 && error->err_msg1[0] == '\0')
        rc = VX_error_get_string(error->zyl_error, error->err_msg1);
    VXS_concurrency_unlock(c);
    return rc;
}

int32_t VX_connection_get_error_string(VX_CONNECTION c, int32_t code, char* text)
{
    const char* language = std::getenv("ZYL_LANG");
    if (language == nullptr)
        return VX_error_get_string(code, text);
    if (text == nullptr)
        return VX_INVALID_POINTER;
    if (!has_text(code))
        return VX_INVALID_PARAM_VALUE;
    int32_t rc = VXS_connection_ok(c);
    if (rc != 0)
        return rc;
    VXS_clear_connection_error(c);
    rc = VXS_srvr_command(c->channel, kGetErrorStringCommand);
    if (rc == 0)
        rc = CH_write_long(c->channel, code) == 0 ? clnt_read_code(c->channel) : VX_NETWORK_IO_ERROR;
    if (rc == kNoLocalizedMessages)
        VX_error_get_string(code, text);
    else if (rc == 0 && CH_read_string(c->channel, text, sizeof(VX_ERROR::err_msg1)) != 0)
        rc = VX_NETWORK_IO_ERROR;
    return VXS_connection_return(c, rc);
}
