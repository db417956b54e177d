/*
 * common/name_check.cpp
 *    The character and length rule of the short names the system hands out and accepts.
 *
 * INTERFACE ROUTINES
 *    VXS_name_check  - 0 when a name of a kind is acceptable, else -1
 */
#include "common/name_check.h"

#include <cstring>

namespace {

constexpr char kNameCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
constexpr size_t kLongNameMax = 32;  /* kind 1 */
constexpr size_t kShortNameMax = 14; /* every other kind */

bool acceptable_character(unsigned char c, bool high_bit_allowed)
{
    if (c >= 0x80)
        return high_bit_allowed;
    return c != '\0' && std::strchr(kNameCharacters, c) != nullptr;
}

}  // namespace

int32_t VXS_name_check(const char* name, int32_t kind)
{
    if (!name)
        return -1;
    const bool long_kind = kind == 1;
    const size_t length = std::strlen(name);
    if (length == 0 || length > (long_kind ? kLongNameMax : kShortNameMax))
        return -1;
    for (size_t i = 0; i < length; ++i)
        if (!acceptable_character(static_cast<unsigned char>(name[i]), long_kind))
            return -1;
    return 0;
}
