/*
 * tools/zyllayer_common.cpp
 *    Routines every operation of the layer command shares: error reports, the confirmation
 *    question, and the letters and words of entity masks, storage types and privileges.
 *
 * INTERFACE ROUTINES
 *    lyr_report_error, lyr_report_error_with_dbms, lyr_confirm, lyr_parse_entity_mask,
 *    lyr_parse_storage_type, lyr_entity_mask_text, lyr_privilege_text, lyr_format,
 *    lyr_print_build_identification (never called by the command itself)
 */
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/zyllayer.h"

namespace zyllayer {
namespace {

struct Letter {
    char letter;
    uint32_t bit;
};

// Entity letters of -e, in the order the describe reports show them; the last three name
// storage kinds a layer may be created with.
constexpr Letter kEntityLetters[] = {
    {'n', 0x1},      {'p', 0x2},       {'s', 0x4},       {'l', 0x8},      {'a', 0x10},
    {'A', 0x200000}, {'c', 0x400000},  {'3', 0x10000},   {'+', 0x40000},  {'M', 0x80000},
    {'B', 0x1000000}, {'W', 0x2000000}, {'Q', 0x4000000},
};
constexpr size_t kShownEntityLetters = 10; /* storage is shown on the layer-type line */

constexpr Letter kStorageLetters[] = {
    {'B', 0x1000000}, {'N', 0x800000}, {'Q', 0x4000000}, {'S', 0x8000000}, {'W', 0x2000000},
};

}  // namespace

/* Tools that search executables for an identification marker find the build here. */
[[gnu::used]] extern const char kBuildIdentification[] =
    "@(#)Norvane ZYL-81sp1 Build 649 (06/15/2001)";

void lyr_print_build_identification()
{
    std::printf("%s\n", kBuildIdentification + 4);
}

std::string lyr_format(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

void lyr_report_error(int32_t code, const std::string& context)
{
    char text[512] = "";
    if (VX_error_get_string(code, text) != 0)
        std::snprintf(text, sizeof text, "%s", "***INVALID_ERROR_CODE***");
    std::fprintf(stderr, "Error: %s (%d).\n", text, code);
    std::fprintf(stderr, "Error: %s\n", context.c_str());
}

void lyr_report_error_with_dbms(VX_CONNECTION connection, int32_t code,
                                const std::string& context)
{
    lyr_report_error(code, context);
    VX_ERROR e{};
    if (code != VX_DBMS_ERROR || VX_connection_get_ext_error(connection, &e) != 0)
        return;
    if (e.err_msg1[0] == '\0') {
        std::fprintf(stderr, "DBMS error (%d)\n", e.ext_error);
        return;
    }
    std::fprintf(stderr, "%s\n", e.err_msg1);
    if (e.err_msg2[0] != '\0')
        std::fprintf(stderr, "%s\n", e.err_msg2);
}

bool lyr_confirm()
{
    std::printf("Are you sure? (Y/N): ");
    std::fflush(stdout);
    char answer[64] = "";
    if (std::fgets(answer, sizeof answer, stdin) == nullptr)
        return false;
    /* the rest of a long line is not the next answer */
    if (std::strchr(answer, '\n') == nullptr) {
        int c = 0;
        while ((c = std::getchar()) != EOF && c != '\n') {
        }
    }
    return answer[0] == 'Y' || answer[0] == 'y';
}

uint32_t lyr_parse_entity_mask(const std::string& letters)
{
    uint32_t mask = 0;
    for (const char c : letters) {
        uint32_t bit = 0;
        for (const Letter& l : kEntityLetters)
            bit = l.letter == c ? l.bit : bit;
        if (bit == 0)
            return 0;
        mask |= bit;
    }
    return mask;
}

uint32_t lyr_parse_storage_type(const std::string& letters)
{
    uint32_t mask = 0;
    for (const char c : letters) {
        uint32_t bit = 0;
        for (const Letter& l : kStorageLetters)
            bit = l.letter == std::toupper(static_cast<unsigned char>(c)) ? l.bit : bit;
        if (bit == 0)
            return 0;
        mask |= bit;
    }
    return mask;
}

std::string lyr_entity_mask_text(uint32_t eflags)
{
    std::string text;
    for (size_t i = 0; i < kShownEntityLetters; ++i)
        if ((eflags & kEntityLetters[i].bit) != 0)
            text += kEntityLetters[i].letter;
    return text;
}

std::string lyr_privilege_text(int32_t privileges)
{
    struct Word {
        int32_t bit;
        const char* word;
    };
    constexpr Word kWords[] = {{VX_SELECT_PRIVILEGE, "SELECT"}, {VX_UPDATE_PRIVILEGE, "UPDATE"},
                               {VX_INSERT_PRIVILEGE, "INSERT"}, {VX_DELETE_PRIVILEGE, "DELETE"}};
    std::string text;
    for (const Word& w : kWords) {
        if ((privileges & w.bit) == 0)
            continue;
        text += text.empty() ? "" : ", ";
        text += w.word;
    }
    return text.empty() ? "<None>" : text;
}

}  // namespace zyllayer
