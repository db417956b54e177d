/*
 * tests/fuzz/sql_named_fuzz.cpp
 *    The translator of named placeholders (":name", ":n" to "$k"), which reads statement texts
 *    that carry clients' names and values: whatever it reads, each name it reports is distinct,
 *    upper case and stands for at least one "$k" of the output, and a text without a colon
 *    comes back unchanged.
 *
 *    Input: the statement text.
 */
#include <cstdint>
#include <set>
#include <string>

#include "db/common/dbsqlform.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool name_char(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '#' ||
           c >= 0x80;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str(); /* a statement ends at its terminator */
    DbNamedForm form;
    db_translate_named(text.c_str(), &form);
    std::set<std::string> seen;
    for (size_t k = 0; k < form.names.size(); ++k) {
        const std::string& name = form.names[k];
        zylfuzz::check(!name.empty(), "a name is not empty");
        for (unsigned char c : name)
            zylfuzz::check(name_char(c), "a name is upper case of name characters");
        zylfuzz::check(seen.insert(name).second, "each name once");
        const std::string parameter = "$" + std::to_string(k + 1);
        zylfuzz::check(form.text.find(parameter) != std::string::npos,
                       "each name stands for a parameter of the output");
    }
    if (text.find(':') == std::string::npos)
        zylfuzz::check(form.text == text && form.names.empty(),
                       "a text without a colon is unchanged");
    DbNamedForm again;
    db_translate_named(form.text.c_str(), &again);
    zylfuzz::check(again.kind == form.kind && again.ddl == form.ddl,
                   "placeholders do not change the statement's kind");
    return 0;
}
