/*
 * tests/fuzz/hash_file_fuzz.cpp
 *    The hash file opened over an existing file (a stale or planted one): its header and pages,
 *    then searches, inserts and reads through records of exactly the caller's length.
 *
 *    Input: the caller's key length and record length, the open flags, a count of operations
 *    and per operation its mode and key byte, then the file from offset 128 on (the harness
 *    writes the file's own name into the first 128 bytes, so the header names the file).
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/htclose.h"
#include "common/htopen.h"
#include "common/htsearch.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr size_t name_field = 128;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const int32_t key_length = in.byte() % 16 + 1;
    const int32_t record_length = key_length + in.byte() % 49;
    const uint8_t switches = in.byte();
    const int operations = in.byte() % 32;
    std::vector<uint8_t> modes(static_cast<size_t>(operations));
    std::vector<uint8_t> keys(static_cast<size_t>(operations));
    for (int i = 0; i < operations; ++i) {
        modes[i] = in.byte();
        keys[i] = in.byte();
    }
    const std::string path = zylfuzz::scratch_dir() + "/table";
    std::vector<uint8_t> file(name_field, 0);
    std::memcpy(file.data(), path.data(), path.size());
    file.insert(file.end(), in.data(), in.data() + in.size());
    zylfuzz::write_file(path, file.data(), file.size());

    int32_t flags = HT_EXISTING;
    flags |= (switches & 1) != 0 ? HT_DUPLICATES : 0;
    flags |= (switches & 2) != 0 ? HT_REPLACE : 0;
    HTABLE* table = htopen(path.c_str(), flags, key_length, record_length, 10);
    if (table == nullptr) {
        return 0;
    }
    for (int i = 0; i < operations; ++i) {
        // Exactly the caller's record length on the heap: a copy past it is a finding.
        std::vector<uint8_t> record(static_cast<size_t>(record_length), keys[i]);
        const int32_t rc = htsearch(table, record.data(), modes[i] % 6);
        zylfuzz::check(rc >= -3 || rc == -66, "a search's result");
    }
    htclose(table);
    return 0;
}
