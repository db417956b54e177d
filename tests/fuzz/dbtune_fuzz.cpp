/*
 * tests/fuzz/dbtune_fuzz.cpp
 *    The reader of the dbtune file (etc/dbtune.zyl): one keyword's parameters into the storage
 *    records, and every keyword of the file into a parameter list as the file is read whole.
 *
 *    Input: a keyword selector, then the file.
 */
#include <cstdint>
#include <cstdio>
#include <string>

#include "db/sqlserver/dblayer_config.h"
#include "db/sqlserver/dblayer_config_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

const char* const keywords[] = {"DEFAULTS", "LOGFILE_DEFAULTS", "RASTER", "B_MODULE", "A"};

struct File {
    FILE* f;
    File(const uint8_t* bytes, size_t n)
        : f(fmemopen(const_cast<uint8_t*>(n > 0 ? bytes : reinterpret_cast<const uint8_t*>("")),
                     n > 0 ? n : 1, "r"))
    {
        zylfuzz::check(f != nullptr, "a file over the input");
    }
    ~File() { std::fclose(f); }
};

/* Every keyword of the file, each with its parameters, into one list. */
void read_every_keyword(FILE* f, DB_LAYER_STORAGE_CONFIG* layer,
                        DB_LOGFILE_STORAGE_CONFIG* logfile, DB_RASTER_STORAGE_CONFIG* raster)
{
    DBTUNE_PARAM_LIST list;
    DBTUNE_LINE line;
    std::string keyword;
    while (db_dbtune_read_line(f, &line) == 0) {
        if (db_dbtune_keyword_line(line.text, &keyword) != 1) {
            continue;
        }
        if (db_dbtune_read_line(f, &line) != 0 ||
            db_read_dbtuneFile_paramsForAKeyword(f, layer, logfile, raster, 0, keyword.c_str(),
                                                 &list, &line) != 0) {
            break;
        }
    }
    for (const auto& row : list.rows) {
        zylfuzz::check(row.value.size() < 2048, "a listed value inside its limit");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const char* keyword = keywords[in.byte() % (sizeof keywords / sizeof keywords[0])];
    const std::vector<uint8_t> text = in.rest();
    DB_LAYER_STORAGE_CONFIG layer{};
    DB_LOGFILE_STORAGE_CONFIG logfile{};
    DB_RASTER_STORAGE_CONFIG raster{};
    {
        File f(text.data(), text.size());
        db_dbtune_read_keyword_from_file(f.f, keyword, &layer, &logfile, &raster);
    }
    File f(text.data(), text.size());
    read_every_keyword(f.f, &layer, &logfile, &raster);
    return 0;
}
