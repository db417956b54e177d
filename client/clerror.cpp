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

// Turns result codes into text from a compiled-in table and asks the server for the error details
// of a connection. The two connection calls take the connection with VXS_connection_ok, send a
// command number, read a reply code and give the connection back at the end. The local table also
// serves them: it fills an empty first message and stands in when the server has no localized
// text.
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

int32_t zyl_impl_error_get_string(int32_t code, char* text)
{
    if (text == nullptr)
        return VX_INVALID_POINTER;
    for (const CodeText& t : kTexts) {
        if (t.code == code) {
            // The limit is the size of err_msg1, whatever the caller passed, so text must have
            // room for that many bytes. A longer table text is cut.
            std::snprintf(text, sizeof(VX_ERROR::err_msg1), "%s", t.text);
            return 0;
        }
    }
    return VX_INVALID_PARAM_VALUE; // the buffer stays as it was
}

// A nonzero reply code is the server's error, followed by its native code and two messages. Zero
// means it has nothing newer, so the client's own record is copied.
int32_t clnt_read_error_reply(CHANLSYS* ch, const VX_ERROR* own, VX_ERROR* out)
{
    const int32_t code = clnt_read_code(ch);
    if (code == VX_NETWORK_IO_ERROR)
        return code;
    if (code != 0) {
        out->zyl_error = code;
        if (CH_read_long(ch, &out->ext_error) != 0 ||
            CH_read_string(ch, out->err_msg1, sizeof out->err_msg1) != 0 ||
            CH_read_string(ch, out->err_msg2, sizeof out->err_msg2) != 0)
            return VX_NETWORK_IO_ERROR;
    } else {
        *out = *own;
    }
    // With an empty first message the result is that of the table lookup, so a code the table
    // lacks makes the call fail.
    return out->err_msg1[0] == '\0' ? VX_error_get_string(out->zyl_error, out->err_msg1) : 0;
}

int32_t zyl_impl_connection_get_ext_error(VX_CONNECTION c, VX_ERROR* error)
{
    int32_t rc = VXS_connection_ok(c);
    if (rc != 0)
        return rc;
    // The connection is held from here on, so an early return has to unlock it.
    if (error == nullptr) {
        VXS_concurrency_unlock(c);
        return VX_INVALID_POINTER;
    }
    std::memset(error, 0, sizeof *error);
    // Without a stored error the zeroed record is the answer and the server is not asked.
    if (c->error.zyl_error == 0) {
        VXS_concurrency_unlock(c);
        return 0;
    }
    rc = VXS_srvr_command(c->channel, kGetErrorCommand);
    if (rc == 0)
        rc = clnt_read_error_reply(c->channel, &c->error, error);
    return clnt_release(c, rc);
}

int32_t zyl_impl_connection_get_error_string(VX_CONNECTION c, int32_t code, char* text)
{
    const char* language = std::getenv("ZYL_LANG");
    if (language == nullptr)
        return VX_error_get_string(code, text);
    if (text == nullptr)
        return VX_INVALID_POINTER;
    // An unknown code is refused before the connection is taken, so nothing is sent for it.
    if (!has_text(code))
        return VX_INVALID_PARAM_VALUE;
    int32_t rc = VXS_connection_ok(c);
    if (rc != 0)
        return rc;
    VXS_clear_connection_error(c);
    rc = VXS_srvr_command(c->channel, kGetErrorStringCommand);
    if (rc == 0)
        rc = CH_write_long(c->channel, code) == 0 ? clnt_read_code(c->channel) : VX_NETWORK_IO_ERROR;
    // The text then comes from the table, but rc keeps -1011 and goes back to the caller.
    if (rc == kNoLocalizedMessages)
        VX_error_get_string(code, text);
    else if (rc == 0 && CH_read_string(c->channel, text, sizeof(VX_ERROR::err_msg1)) != 0)
        rc = VX_NETWORK_IO_ERROR;
    return VXS_connection_return(c, rc);
}
