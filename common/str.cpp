/*
 * common/str.cpp
 *    Case conversion that skips the bytes of multibyte characters.
 *
 * INTERFACE ROUTINES
 *    VXS_ToUpper, VXS_ToLower, VXS_CpgToUpper, VXS_CpgToLower
 */
#include "common/str.h"

#include <cctype>

namespace {

template <typename Convert>
char* convert_case(char* text, const CODEPAGE* codepage, Convert convert)
{
    if (text == nullptr) {
        return text;
    }
    const bool single_byte = codepage == nullptr || codepage->kind == CODEPAGE_SINGLE_BYTE;
    auto* p = reinterpret_cast<unsigned char*>(text);
    while (*p != 0) {
        const int lead = single_byte ? 0 : CODEPAGE_isleadbyte(codepage, p[0], p[1]);
        if (lead == 0) {
            *p = static_cast<unsigned char>(convert(*p));
            ++p;
            continue;
        }
        // Skip the whole character, but never past the terminator.
        const int length = lead == 1 ? 2 : 4;
        for (int i = 0; i < length && *p != 0; ++i) {
            ++p;
        }
    }
    return text;
}

int upper(unsigned char c)
{
    return std::islower(c) ? std::toupper(c) : c;
}

int lower(unsigned char c)
{
    return std::isupper(c) ? std::tolower(c) : c;
}

template <typename Convert>
char* convert_client_case(char* text, int32_t size, const CODEPAGE_HANDLE* handle,
                          Convert convert)
{
    if (text == nullptr || handle == nullptr) {
        return text;
    }
    if (handle->convert == 0) {
        return convert_case(text, &handle->native, convert);
    }
    // A failed conversion leaves the text as it was, so each step stays safe on its own.
    CODEPAGE_tonative(text, size, handle);
    convert_case(text, &handle->native, convert);
    CODEPAGE_tocpg(text, size, handle);
    return text;
}

}  // namespace

char* VXS_ToUpper(char* text, const CODEPAGE* codepage)
{
    return convert_case(text, codepage, upper);
}

char* VXS_ToLower(char* text, const CODEPAGE* codepage)
{
    return convert_case(text, codepage, lower);
}

char* VXS_CpgToUpper(char* text, int32_t size, const CODEPAGE_HANDLE* handle)
{
    return convert_client_case(text, size, handle, upper);
}

char* VXS_CpgToLower(char* text, int32_t size, const CODEPAGE_HANDLE* handle)
{
    return convert_client_case(text, size, handle, lower);
}
