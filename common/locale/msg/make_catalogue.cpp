/*
 * common/locale/msg/make_catalogue.cpp
 *    Build-time generator of the English message catalogue from the table of result codes
 *    (include/vx_codes.def), the table the client's own texts come from too.
 *
 *    usage: make_catalogue <output file>
 *
 * NOTES
 *    The catalogue has one line per code, in code order: line i of the error section is the
 *    text of code -i (0 "Success" first, the unused codes with their texts, so that no later
 *    code shifts), then the separating comment, then line i of the warning section is the text
 *    of code -1000 - i. A text that the catalogue reader would not take as one line of its own
 *    (empty, or beginning with "#", "+" or a blank) stops the build.
 */
#include <cstdio>
#include <cstring>

namespace {

struct Entry {
    int code;
    const char* text;
};

constexpr Entry errors[] = {
#define VX_CODE_ERROR(code, name, text) {code, text},
#define VX_CODE_UNUSED(code, text) {code, text},
#define VX_CODE_WARNING(code, name, text)
#include "vx_codes.def"
#undef VX_CODE_ERROR
#undef VX_CODE_UNUSED
#undef VX_CODE_WARNING
};

constexpr Entry warnings[] = {
#define VX_CODE_ERROR(code, name, text)
#define VX_CODE_UNUSED(code, text)
#define VX_CODE_WARNING(code, name, text) {code, text},
#include "vx_codes.def"
#undef VX_CODE_ERROR
#undef VX_CODE_UNUSED
#undef VX_CODE_WARNING
};

bool fits_one_line(const char* text)
{
    return text[0] != '\0' && text[0] != '#' && text[0] != '+' && text[0] != ' ' &&
           text[0] != '\t' && std::strchr(text, '\n') == nullptr;
}

// Writes one section; its entries must run from `first` downwards without a gap.
bool write_section(std::FILE* out, const Entry* entries, size_t count, int first)
{
    for (size_t i = 0; i < count; ++i) {
        const Entry& e = entries[i];
        if (e.code != first - static_cast<int>(i) || !fits_one_line(e.text)) {
            std::fprintf(stderr, "make_catalogue: entry %d (\"%s\") out of order or unusable\n",
                         e.code, e.text);
            return false;
        }
        std::fprintf(out, "%s\n", e.text);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_catalogue <output file>\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "# English texts of the result codes, one line per code in code order.\n"
                      "# Generated from include/vx_codes.def by the build: do not edit.\n");
    bool ok = write_section(out, errors, sizeof errors / sizeof errors[0], 0);
    std::fprintf(out, "# WARNING MESSAGES: line i below is the text of code -1000 - i.\n");
    ok = ok && write_section(out, warnings, sizeof warnings / sizeof warnings[0], -1000);
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
