/*
 * tests/fuzz/read_config_fuzz.cpp
 *    The reader of the instance configuration file (etc/zylport.defs of a home directory).
 *
 *    Input: the file.
 */
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "comm/read_config.h"
#include "tests/fuzz/fuzz_support.h"

// Each run stores the input as the configuration file of a scratch home and reads it into a zeroed
// record; a refused file ends the run unchecked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string home = zylfuzz::scratch_dir();
    mkdir((home + "/etc").c_str(), 0700);
    zylfuzz::write_file(home + "/etc/zylport.defs", data, size);
    SERVER_CONFIG config{};
    std::strcpy(config.home_path, home.c_str());
    if (read_configuration(&config, 1) == 0) {
        // The search is bounded by the field size, so an unterminated path is reported without
        // reading past its field.
        for (const char* path : {config.home_path, config.log_path, config.tmp_path}) {
            zylfuzz::check(std::memchr(path, '\0', SERVER_CONFIG_PATH_SIZE) != nullptr,
                           "a path of the configuration ends in its field");
        }
    }
    return 0;
}
