/*
 * tests/fuzz/locator_file_fuzz.cpp
 *    The reader of locator template files ("*.lot" of a home's geocode/templates).
 *
 *    Input: the file. A read that fails hands nothing out; one that succeeds keeps its limits.
 */
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tools/locator_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = zylfuzz::scratch_dir() + "/t.lot";
    zylfuzz::write_file(path, data, size);
    LocatorTemplate t;
    if (read_locator_file(path.c_str(), &t) != 0) {
        zylfuzz::check(t.name.empty() && t.properties.empty(), "a failed read hands nothing out");
        return 0;
    }
    zylfuzz::check(t.name.size() <= kLocatorTextMax && t.description.size() <= kLocatorTextMax &&
                       t.category.size() <= kLocatorTextMax,
                   "the texts keep their limit");
    zylfuzz::check(t.properties.size() <= kLocatorPropertiesMax, "the properties keep their limit");
    zylfuzz::check(t.type >= kLocatorTypeUnset && t.type <= 2, "the type is one of the four");
    compare_build_versions(t.build_version.c_str(), "1.5");
    return 0;
}
