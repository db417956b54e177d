/*
 * comm/read_config.cpp
 *    Reading the instance configuration file "zylport.defs" into a SERVER_CONFIG record.
 *
 * INTERFACE ROUTINES
 *    read_configuration        - defaults, then the file, then warnings and corrections
 *    get_home_path, get_log_path, get_tmp_path
 *    validate_path, validate_read_only_path
 *
 * NOTES
 *    A line sets the key whose name begins it (after leading blanks; "#" ends the content);
 *    its value is looked for after the name by the key's rule:
 *      nonzero         from the first decimal digit (a minus sign before it is dropped); 0
 *                      keeps the default and counts as absent
 *      zero or more    the same; every value is taken
 *      signed nonzero  from the first digit or minus sign; 0 counts as absent
 *      signed          the same; every value is taken
 *      first word      TEMP: the first run of characters that are neither blanks nor controls
 *      switch          the first such word: "on", "yes", "true" in any case give 1, others 0
 *      fixed           LOGS: the content is ignored, the log directory stays "UNUSED"
 *    A value outside 32 bits, and a key without a value, count as absent. MAXBUFCOUNT is the
 *    old name of MINBUFOBJECTS and is ignored after a MINBUFOBJECTS line.
 *
 *    Windows paths of the original defaults are Linux ones here: the temporary directory falls
 *    back to "/tmp", and the path separator of the file name and of validate_path is "/".
 */
#include "comm/read_config.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr const char* fallback_tmp = "/tmp";
constexpr const char* unused_logs = "UNUSED";

enum class Rule { nonzero, zero_or_more, signed_nonzero, signed_any, first_word, on_off, fixed };

struct Key {
    const char* name;
    int32_t SERVER_CONFIG::*field;  // null for TEMP and LOGS, which are texts
    int32_t default_value;
    Rule rule;
};

constexpr Key keys[] = {
    {"CONNECTIONS", &SERVER_CONFIG::max_connections, 64, Rule::nonzero},
    {"LOCKS", &SERVER_CONFIG::max_layer_locks, 10000, Rule::nonzero},
    {"STATELOCKS", &SERVER_CONFIG::max_state_locks, 10000, Rule::nonzero},
    {"MAXTABLELOCKS", &SERVER_CONFIG::max_table_locks, 10000, Rule::nonzero},
    {"OBJECTLOCKS", &SERVER_CONFIG::max_object_locks, 10000, Rule::nonzero},
    {"LAYERS", &SERVER_CONFIG::max_layers, 500, Rule::nonzero},
    {"REGISTRATIONS", &SERVER_CONFIG::max_registrations, 1000, Rule::nonzero},
    {"RASTERCOLUMNS", &SERVER_CONFIG::max_raster_columns, 500, Rule::nonzero},
    {"TIMEOUT", &SERVER_CONFIG::child_timeout, 10, Rule::nonzero},
    {"MINBUFSIZE", &SERVER_CONFIG::min_buf_size, 16384, Rule::nonzero},
    {"MAXBUFSIZE", &SERVER_CONFIG::max_buf_size, 32768, Rule::nonzero},
    {"MINBUFOBJECTS", &SERVER_CONFIG::min_buf_objects, 200, Rule::nonzero},
    {"MAXBUFCOUNT", &SERVER_CONFIG::min_buf_objects, 200, Rule::nonzero},
    {"MAXBLOBSIZE", &SERVER_CONFIG::max_blob_size, 1000000, Rule::nonzero},
    {"BLOBMEM", &SERVER_CONFIG::blob_mem, 1000000, Rule::signed_nonzero},
    {"AUTOCOMMIT", &SERVER_CONFIG::autocommit, 1000, Rule::zero_or_more},
    {"MAXINITIALFEATS", &SERVER_CONFIG::max_initial_features, 10000, Rule::signed_nonzero},
    {"MAXDISTINCT", &SERVER_CONFIG::max_distinct, 512, Rule::zero_or_more},
    {"MAXSTREAMS", &SERVER_CONFIG::max_streams, 25, Rule::zero_or_more},
    {"STREAMPOOLSIZE", &SERVER_CONFIG::stream_pool_size, 3, Rule::zero_or_more},
    {"SHAPEPTSBUFSIZE", &SERVER_CONFIG::shape_points_buf_size, 400000, Rule::zero_or_more},
    {"ATTRBUFSIZE", &SERVER_CONFIG::attribute_buf_size, 50000, Rule::zero_or_more},
    {"BLOBBUFSIZE", &SERVER_CONFIG::blob_buf_size, 30000, Rule::zero_or_more},
    {"RASTERBUFSIZE", &SERVER_CONFIG::raster_buf_size, 102400, Rule::zero_or_more},
    {"MAXARRAYSIZE", &SERVER_CONFIG::max_array_size, SERVER_CONFIG_DEFAULT_ARRAY_SIZE,
     Rule::zero_or_more},
    {"MAXARRAYBYTES", &SERVER_CONFIG::max_array_bytes, 550000, Rule::zero_or_more},
    {"MAXTIMEDIFF", &SERVER_CONFIG::max_time_diff, -1, Rule::signed_any},
    {"LOGS", nullptr, 0, Rule::fixed},
    {"TEMP", nullptr, 0, Rule::first_word},
    {"STATECACHING", &SERVER_CONFIG::state_caching, 1, Rule::on_off},
    {"TCPKEEPALIVE", &SERVER_CONFIG::tcp_keepalive, 0, Rule::on_off},
    {"READONLY", &SERVER_CONFIG::read_only, 0, Rule::on_off},
};
constexpr size_t key_count = sizeof keys / sizeof keys[0];

// The absent keys are warned about in this order.
constexpr const char* warning_order[] = {
    "TEMP",          "LOCKS",          "STATELOCKS",  "MAXTABLELOCKS", "OBJECTLOCKS",
    "LAYERS",        "REGISTRATIONS",  "RASTERCOLUMNS", "ATTRBUFSIZE", "RASTERBUFSIZE",
    "MAXARRAYSIZE",  "CONNECTIONS",    "MINBUFSIZE",  "MAXBUFSIZE",    "MINBUFOBJECTS",
    "MAXBLOBSIZE",   "BLOBMEM",        "AUTOCOMMIT",  "MAXINITIALFEATS", "MAXDISTINCT",
    "MAXSTREAMS",    "STREAMPOOLSIZE", "MAXARRAYBYTES", "STATECACHING", "TCPKEEPALIVE",
    "READONLY",      "MAXTIMEDIFF",
};

size_t key_index(const char* name)
{
    for (size_t i = 0; i < key_count; ++i) {
        if (std::strcmp(keys[i].name, name) == 0) {
            return i;
        }
    }
    return key_count;  // not reached for the names of this file
}

// Which keys a file set, and whether the obsolete alias was used.
struct Reading {
    std::array<bool, key_count> present{};
    bool alias_used = false;
};

bool copy_path(char* field, const char* value)
{
    if (value == nullptr || std::strlen(value) >= SERVER_CONFIG_PATH_SIZE) {
        return false;
    }
    std::strcpy(field, value);
    return true;
}

void set_defaults(SERVER_CONFIG* config)
{
    for (const Key& k : keys) {
        if (k.field != nullptr) {
            config->*k.field = k.default_value;
        }
    }
    std::strcpy(config->log_path, unused_logs);
    for (const char* var : {"ZYLTMP", "TEMP", "TMP"}) {
        const char* v = std::getenv(var);
        if (v != nullptr && *v != '\0' && copy_path(config->tmp_path, v)) {
            return;
        }
    }
    std::strcpy(config->tmp_path, fallback_tmp);
}

// A decimal value from `text` by `rule`; false when there is none (or it exceeds 32 bits).
bool read_number(const char* text, Rule rule, int32_t* value)
{
    const bool is_signed = rule == Rule::signed_nonzero || rule == Rule::signed_any;
    const char* p = text;
    while (*p != '\0' && !std::isdigit(static_cast<unsigned char>(*p)) &&
           !(is_signed && *p == '-')) {
        ++p;
    }
    if (*p == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
        return false;
    }
    *value = static_cast<int32_t>(v);
    return true;
}

// The first run of characters that are neither blanks nor controls.
std::string first_word(const char* text)
{
    const auto is_word = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u != ' ' && !std::iscntrl(u) && u != '\0';
    };
    while (*text != '\0' && !is_word(*text)) {
        ++text;
    }
    const char* end = text;
    while (is_word(*end)) {
        ++end;
    }
    return std::string(text, end);
}

bool is_yes(const std::string& word)
{
    std::string lower;
    for (char c : word) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower == "on" || lower == "yes" || lower == "true";
}

// Applies the value of one key; true when the key counts as present.
bool apply_value(SERVER_CONFIG* config, const Key& k, const char* text)
{
    switch (k.rule) {
    case Rule::fixed:
        std::strcpy(config->log_path, unused_logs);
        return true;
    case Rule::first_word: {
        const std::string dir = first_word(text);
        return !dir.empty() && copy_path(config->tmp_path, dir.c_str());
    }
    case Rule::on_off: {
        const std::string word = first_word(text);
        if (word.empty()) {
            return false;
        }
        config->*k.field = is_yes(word) ? 1 : 0;
        return true;
    }
    default: {
        int32_t v = 0;
        if (!read_number(text, k.rule, &v)) {
            return false;
        }
        if (v == 0 && (k.rule == Rule::nonzero || k.rule == Rule::signed_nonzero)) {
            return false;
        }
        config->*k.field = v;
        return true;
    }
    }
}

void read_line(SERVER_CONFIG* config, char* line, Reading* reading)
{
    if (char* hash = std::strchr(line, '#')) {
        *hash = '\0';
    }
    line += std::strspn(line, " \t");
    for (size_t i = 0; i < key_count; ++i) {
        const Key& k = keys[i];
        const size_t n = std::strlen(k.name);
        if (std::strncmp(line, k.name, n) != 0) {
            continue;
        }
        const bool alias = std::strcmp(k.name, "MAXBUFCOUNT") == 0;
        if (alias && reading->present[key_index("MINBUFOBJECTS")]) {
            return;
        }
        if (apply_value(config, k, line + n)) {
            reading->present[i] = !alias;
            reading->alias_used = reading->alias_used || alias;
        }
        return;
    }
}

void warn_absent(const SERVER_CONFIG* config, const Reading& reading)
{
    for (const char* name : warning_order) {
        const size_t i = key_index(name);
        if (reading.present[i]) {
            continue;
        }
        const Key& k = keys[i];
        std::fprintf(stderr, "WARNING: Parameter \"%s\" not found in defaults file!\n", name);
        if (k.rule == Rule::first_word) {
            std::fprintf(stderr, "WARNING: Setting %s to \"%s\"\n", name, config->tmp_path);
        } else if (k.rule == Rule::on_off) {
            std::fprintf(stderr, "WARNING: Setting %s to \"%s\"\n", name,
                         config->*k.field != 0 ? "TRUE" : "FALSE");
        } else if (std::strcmp(name, "MINBUFOBJECTS") == 0 && reading.alias_used) {
            std::fprintf(stderr, "WARNING: taking value %d from obsolete parameter \"%s\"\n",
                         config->min_buf_objects, "MAXBUFCOUNT");
        } else {
            std::fprintf(stderr, "WARNING: Setting %s to \"%d\"\n", name, config->*k.field);
        }
    }
    if (config->max_layers > config->max_registrations) {
        std::fprintf(stderr, "WARNING: LAYERS (%d) is larger than REGISTRATIONS (%d)!\n",
                     config->max_layers, config->max_registrations);
        std::fprintf(stderr, "WARNING: Every layer requires a registration number!\n");
    }
}

void correct_block_sizes(SERVER_CONFIG* config)
{
    if (config->min_buf_size < 4096) {
        config->min_buf_size = 4096;
    }
    if (config->max_buf_size < 4096) {
        config->max_buf_size = 12288;
    }
    if (config->max_buf_size < config->min_buf_size) {
        std::swap(config->max_buf_size, config->min_buf_size);
    }
}

bool array_sizes_valid(const SERVER_CONFIG* config)
{
    const int64_t sum =
        static_cast<int64_t>(config->shape_points_buf_size) + config->attribute_buf_size;
    // The sum must stay below MAXARRAYBYTES: equal sizes fail too (SHAPEPTSBUFSIZE 500000 with
    // the default ATTRBUFSIZE 50000 and MAXARRAYBYTES 550000 is an invalid configuration).
    if (config->max_array_bytes > sum) {
        return true;
    }
    std::fprintf(stderr, "\nERROR: Invalid array buffer sizes.\n");
    std::fprintf(stderr, "\t Array buffer sizes (%lld) exceed MAXARRAYBYTES(%d).\n",
                 static_cast<long long>(sum), config->max_array_bytes);
    return false;
}

int32_t validate(char* path, int32_t quiet)
{
    if (path == nullptr) {
        return -65;
    }
    const size_t n = std::strlen(path);
    if (n > 1 && path[n - 1] == '/') {
        path[n - 1] = '\0';
    }
    struct stat st {};
    if (*path == '\0' || stat(path, &st) != 0) {
        const int error = *path == '\0' ? ENOENT : errno;
        if (quiet == 0) {
            errno = error;
            std::perror(path);
        }
        return error;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (quiet == 0) {
            std::fprintf(stderr, "%s, NOT A DIRECTORY!\n", path);
        }
        return -2;
    }
    if (access(path, R_OK | W_OK) != 0) {
        if (quiet == 0) {
            std::fprintf(stderr, "Insufficient access to %s\n", path);
        }
        return -2;
    }
    return 0;
}

}  // namespace

int32_t read_configuration(SERVER_CONFIG* config, int32_t quiet)
{
    if (config == nullptr) {
        return -65;
    }
    config->home_path[SERVER_CONFIG_PATH_SIZE - 1] = '\0';
    set_defaults(config);
    if (config->home_path[0] == '\0' && get_home_path(config) != 0) {
        return -1;
    }
    const std::string path = std::string(config->home_path) + "/etc/zylport.defs";
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "r"), std::fclose);
    if (!f) {
        std::perror("OPEN");
        std::fprintf(stderr, "Warning: Couldn't open %s file.\n", path.c_str());
        std::fprintf(stderr, "Using default values.\n");
        return 0;
    }
    Reading reading;
    char line[1024];
    while (std::fgets(line, sizeof line, f.get()) != nullptr) {
        read_line(config, line, &reading);
    }
    if (quiet == 0) {
        std::strcpy(config->log_path, unused_logs);
        warn_absent(config, reading);
    }
    correct_block_sizes(config);
    if (quiet == 0 && !array_sizes_valid(config)) {
        return -1;
    }
    return 0;
}

int32_t get_home_path(SERVER_CONFIG* config)
{
    if (config == nullptr) {
        return -65;
    }
    if (!copy_path(config->home_path, std::getenv("ZYLHOME"))) {
        config->home_path[0] = '\0';
        return -1;
    }
    return 0;
}

int32_t get_log_path(SERVER_CONFIG* config)
{
    if (config == nullptr) {
        return -65;
    }
    std::strcpy(config->log_path, unused_logs);
    return 0;
}

int32_t get_tmp_path(SERVER_CONFIG* config)
{
    if (config == nullptr) {
        return -65;
    }
    if (!copy_path(config->tmp_path, std::getenv("ZYLTMP"))) {
        std::fprintf(stderr, "WARNING: %s: Setting temp directory to  %s\n", "ZYLTMP",
                     fallback_tmp);
        std::strcpy(config->tmp_path, fallback_tmp);
    }
    return 0;
}

int32_t validate_path(char* path, int32_t quiet)
{
    return validate(path, quiet);
}

int32_t validate_read_only_path(char* path, int32_t quiet)
{
    return validate(path, quiet);
}

void VXS_instance_config_from_settings(const SERVER_CONFIG* config, VX_INSTANCE_CONFIG* out)
{
    const SERVER_CONFIG& s = *config;
    VX_INSTANCE_CONFIG* c = out;
    c->max_connections = s.max_connections;
    c->max_locks = s.max_layer_locks;
    c->max_state_locks = s.max_state_locks;
    c->max_table_locks = s.max_table_locks;
    c->max_object_locks = s.max_object_locks;
    c->child_timeout = s.child_timeout;
    c->min_net_block_size = s.min_buf_size;
    c->max_net_block_size = s.max_buf_size;
    c->min_net_obj_count = s.min_buf_objects;
    c->max_blob_size = s.max_blob_size;
    c->max_mem_blob = s.blob_mem;
    c->auto_commit_freq = s.autocommit;
    c->max_init_feats = s.max_initial_features;
    c->max_distinct = s.max_distinct;
    c->max_streams = s.max_streams;
    c->stream_pool_size = s.stream_pool_size;
    c->max_layers = s.max_layers;
    c->max_registrations = s.max_registrations;
    c->max_raster_columns = s.max_raster_columns;
    c->shape_point_buf_size = s.shape_points_buf_size;
    c->attribute_buf_size = s.attribute_buf_size;
    c->blob_buf_size = s.blob_buf_size;
    c->raster_buf_size = s.raster_buf_size;
    c->max_array_size = s.max_array_size;
    c->max_array_bytes = s.max_array_bytes;
    c->max_time_diff = s.max_time_diff;
    std::snprintf(c->home_path, sizeof c->home_path, "%s", s.home_path);
    std::snprintf(c->log_path, sizeof c->log_path, "%s", s.log_path);
    std::snprintf(c->tmp_path, sizeof c->tmp_path, "%s", s.tmp_path);
    c->state_caching = s.state_caching;
    c->read_only = s.read_only;
}
