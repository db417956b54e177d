/*
 * comm/intercept_io.cpp
 *    The traffic interception log: opening the numbered log file of a channel, its header and
 *    channel description, and the entry of every command code and typed value.
 *
 * INTERFACE ROUTINES
 *    INTERCEPT_open, INTERCEPT_close, INTERCEPT_describe_channel, INTERCEPT_log_command,
 *    INTERCEPT_log_entry, INTERCEPT_log_blob_segment (see intercept_io.h)
 *
 * NOTES
 *    A log file begins with its header:
 *      File:  <path>
 *      Mode:  Command Name, Read, Write[, Time][, Flush]   (the words of the bits set)
 *      Time:  <ctime of the opening>
 *      74 '-', then an empty line
 *    and, written by the channel right after, the description block naming its kind. Entries
 *    follow, each a head line "[<letter>] <Kind>: ..." and, for records, their dump.
 *
 *    The process-wide switches are atomics (see the header); the time format is one of two
 *    fixed texts, kept as an index.
 */
#include "comm/intercept_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "comm/chanl_io.h"
#include "comm/path.h"
#include "comm/reentrant.h"
#include "comm/zyllist.h"
#include "zyl_records.h"

namespace {

/* ---- Process-wide switches ---- */

enum TimeFormat : int { no_format = 0, hours_minutes_seconds = 1, minutes_seconds = 2 };

std::atomic<bool> time_stamps{false};
std::atomic<bool> flush_entries{false};
std::atomic<int> time_format{no_format};

void switches_off()
{
    time_stamps = false;
    flush_entries = false;
}

const char* time_format_text()
{
    switch (time_format.load()) {
    case hours_minutes_seconds: return "%H:%M:%S";
    case minutes_seconds: return "%M:%S";
    default: return "";
    }
}

void flush_if_asked(FILE* file)
{
    if (flush_entries)
        fflush(file);
}

const char* const dashes74 = "--------------------------------------------------------------------------";

/* ---- Opening ---- */

/* The mode of ZYLINTERCEPT; sets the process-wide switches as its letters ask. */
INTERCEPT_MODE parse_mode(const char* letters)
{
    if (letters == nullptr || letters[0] == '\0')
        return INTERCEPT_COMMAND | INTERCEPT_READ | INTERCEPT_WRITE;
    INTERCEPT_MODE mode = 0;
    for (const char* c = letters; *c != '\0'; ++c) {
        switch (std::toupper(static_cast<unsigned char>(*c))) {
        case 'C': mode |= INTERCEPT_COMMAND; break;
        case 'R': mode |= INTERCEPT_READ; break;
        case 'W': mode |= INTERCEPT_WRITE; break;
        case 'T':
            mode |= INTERCEPT_TIME;
            time_stamps = true;
            time_format = *c == 't' ? minutes_seconds : hours_minutes_seconds;
            break;
        case 'F':
            mode |= INTERCEPT_FLUSH;
            flush_entries = true;
            break;
        default: break;
        }
    }
    if ((mode & (INTERCEPT_READ | INTERCEPT_WRITE | INTERCEPT_COMMAND)) == 0)
        mode |= INTERCEPT_COMMAND;
    return mode;
}

struct Location {
    std::string directory;  /* "./" when the value names no directory */
    std::string base;
    bool named_directory = false;
};

Location split_location(const char* value)
{
    Location l;
    const char* slash = std::strrchr(value, '/');
    if (slash == nullptr) {
        l.directory = "./";
        l.base = value;
        return l;
    }
    l.named_directory = true;
    /* a name right under the root has "/" as its directory; built in one go, as an assignment
     * over the string just filled trips a false overlap warning of g++ 12 when optimized */
    const auto length = static_cast<size_t>(slash - value);
    l.directory = length == 0 ? std::string("/") : std::string(value, length);
    l.base = slash + 1;
    return l;
}

/* 0 when the named directory exists and is a directory, else its message and -1. */
int32_t check_directory(const Location& l)
{
    if (!l.named_directory)
        return 0;
    struct stat st {};
    if (stat(l.directory.c_str(), &st) != 0) {
        fprintf(stderr, "%s not found.\n", l.directory.c_str());
        return -1;
    }
    if (!S_ISDIR(st.st_mode)) {
        fprintf(stderr, "%s is not a directory.\n", l.directory.c_str());
        return -1;
    }
    return 0;
}

/* The number after "<base>." at the start of name: -1 when no digit follows or it overflows. */
int64_t number_after(const char* name, const std::string& base)
{
    if (std::strncmp(name, base.c_str(), base.size()) != 0 || name[base.size()] != '.')
        return -1;
    const char* digit = name + base.size() + 1;
    if (!std::isdigit(static_cast<unsigned char>(*digit)))
        return -1;
    int64_t number = 0;
    for (; std::isdigit(static_cast<unsigned char>(*digit)); ++digit) {
        number = number * 10 + (*digit - '0');
        if (number > INT32_MAX)
            return -1;
    }
    return number;
}

/* One more than the largest number among the directory's "<base>.<number>..." names (1 when
 * there is none); negative when the largest is the largest 32-bit value. */
int64_t next_extension(const Location& l)
{
    int64_t largest = 0;
    if (DIR* dir = opendir(l.directory.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const int64_t number = number_after(entry->d_name, l.base);
            if (number > largest)
                largest = number;
        }
        closedir(dir);
    }
    return largest == INT32_MAX ? -1 : largest + 1;
}

/* Opens path for appending, created for its owner only, never through a symbolic link. */
FILE* open_log_file(const char* path)
{
    const int fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    FILE* file = fdopen(fd, "a+");
    if (file == nullptr) {
        const int saved = errno;
        close(fd);
        errno = saved;
    }
    return file;
}

std::string mode_words(INTERCEPT_MODE mode)
{
    std::string words;
    if ((mode & INTERCEPT_COMMAND) != 0)
        words += "Command Name,";
    if ((mode & INTERCEPT_READ) != 0)
        words += " Read,";
    if ((mode & INTERCEPT_WRITE) != 0)
        words += " Write,";
    if ((mode & INTERCEPT_TIME) != 0)
        words += " Time,";
    if ((mode & INTERCEPT_FLUSH) != 0)
        words += " Flush,";
    if (!words.empty())
        words.pop_back();
    return words;
}

void write_header(FILE* file, const char* path, INTERCEPT_MODE mode)
{
    const time_t now = time(nullptr);
    char when[64] = "\n";
    if (ctime_r(&now, when) == nullptr)
        std::strcpy(when, "\n");
    fprintf(file, "File:  %s\n", path != nullptr ? path : "<null>");
    fprintf(file, "Mode:  %s\n", mode_words(mode).c_str());
    fprintf(file, "Time:  %s", when);
    fprintf(file, "%s\n\n", dashes74);
    flush_if_asked(file);
}

/* ---- Entries ---- */

/* "[W]", or "[W 07:13:02]" with time stamps. */
std::string entry_prefix(const char* letter)
{
    const char* l = letter != nullptr ? letter : "";
    if (!time_stamps)
        return std::string("[") + l + "]";
    char stamp[32] = "";
    const time_t now = time(nullptr);
    struct tm local {};
    if (VXS_localtime(&now, &local) != nullptr)
        strftime(stamp, sizeof stamp, time_format_text(), &local);
    return std::string("[") + l + " " + stamp + "]";
}

const char* yes_no(int32_t flag)
{
    return flag != 0 ? "Yes" : "No";
}

template <typename T>
const T* as(const void* value)
{
    return static_cast<const T*>(value);
}

void log_short_array(FILE* f, const char* p, const int16_t* values, int32_t count)
{
    fprintf(f, "%s ShortArray:   [%d] ", p, count);
    for (int32_t i = 0; values != nullptr && i < count; ++i)
        fprintf(f, "%s%d", i == 0 ? "" : ", ", values[i]);
    fputs("\n", f);
}

void log_fid_array(FILE* f, const char* p, const int32_t* ids, int32_t count)
{
    fprintf(f, "%s FID array:    [%ld]\n", p, static_cast<long>(count));
    for (int32_t i = 0; ids != nullptr && i < count; ++i)
        fprintf(f, "%s%ld", i == 0 ? "" : ", ", static_cast<long>(ids[i]));
    fputs("\n", f);
}

void log_lfloat_array(FILE* f, const char* p, const double* values, int32_t count)
{
    fprintf(f, "%s LFLOAT array:    [%ld]\n", p, static_cast<long>(count));
    for (int32_t i = 0; values != nullptr && i < count; ++i)
        fprintf(f, "%s%.12f", i == 0 ? "" : ", ", values[i]);
    fputs("\n", f);
}

void log_date(FILE* f, const char* p, const struct tm* date)
{
    char text[32] = "";
    if (date != nullptr) {
        struct tm copy = *date;  // strftime reads it; the caller's record stays as it is
        if (strftime(text, sizeof text, "%c", &copy) == 0)
            text[0] = '\0';
    }
    fprintf(f, "%s Date:         %s\n", p, text);
}

void log_envelope(FILE* f, const char* p, const ENVELOPE* e)
{
    fprintf(f, "%s Envelope:\n", p);
    if (e == nullptr)
        return;
    const VX_ENVELOPE shown{static_cast<double>(e->minx), static_cast<double>(e->miny),
                            static_cast<double>(e->maxx), static_cast<double>(e->maxy)};
    VXS_list_envelope(f, &shown, "\t");
}

void log_point3d(FILE* f, const char* p, const POINT3D* pt)
{
    fprintf(f, "%s Point3D:\n", p);
    if (pt == nullptr)
        return;
    fprintf(f, "\tX:\t%ld\n", static_cast<long>(pt->x));
    fprintf(f, "\tY:\t%ld\n", static_cast<long>(pt->y));
    fprintf(f, "\tZ:\t%ld\n", static_cast<long>(pt->z));
}

/* Entries of plain values; false when kind is not one of them. */
bool log_plain(FILE* f, const char* p, INTERCEPT_VALUE kind, const void* v, int32_t count)
{
    switch (kind) {
    case INTERCEPT_LONG:
        fprintf(f, "%s Long:         %ld\n", p, v ? static_cast<long>(*as<int32_t>(v)) : 0L);
        return true;
    case INTERCEPT_ULONG:
        fprintf(f, "%s ULong:        %lu\n", p, v ? static_cast<unsigned long>(*as<uint32_t>(v)) : 0UL);
        return true;
    case INTERCEPT_SHORT:
        fprintf(f, "%s Short:        %d\n", p, v ? *as<int16_t>(v) : 0);
        return true;
    case INTERCEPT_FLOAT:
        fprintf(f, "%s Float:        %.6f\n", p, v ? static_cast<double>(*as<float>(v)) : 0.0);
        return true;
    case INTERCEPT_LFLOAT:
        fprintf(f, "%s LFloat:       %.12f\n", p, v ? *as<double>(v) : 0.0);
        return true;
    case INTERCEPT_SHORT_ARRAY: log_short_array(f, p, as<int16_t>(v), count); return true;
    case INTERCEPT_FID_ARRAY: log_fid_array(f, p, as<int32_t>(v), count); return true;
    case INTERCEPT_LFLOAT_ARRAY: log_lfloat_array(f, p, as<double>(v), count); return true;
    case INTERCEPT_STRING:
        fprintf(f, "%s String:       %s\n", p, VXS_list_quote(as<char>(v)));
        return true;
    case INTERCEPT_DYNAMIC_STRING:
        fprintf(f, "%s Dynamic_Str:  %s\n", p, VXS_list_quote(as<char>(v)));
        return true;
    case INTERCEPT_DATE: log_date(f, p, as<struct tm>(v)); return true;
    case INTERCEPT_BLOCK:
        fprintf(f, "%s Block:\n", p);
        VXS_list_buffer_hex(f, v, count, 25, "\t");
        return true;
    case INTERCEPT_BLOB_END:
        fprintf(f, "%s Blob End:     [%ld]\n", p, static_cast<long>(count));
        fprintf(f, "\tFlush:\t%s\n", yes_no(v ? *as<int32_t>(v) : 0));
        return true;
    case INTERCEPT_ENVELOPE: log_envelope(f, p, as<ENVELOPE>(v)); return true;
    case INTERCEPT_POINT3D: log_point3d(f, p, as<POINT3D>(v)); return true;
    default: return false;
    }
}

/* Entries of shapes and single records; false when kind is not one of them. */
bool log_single(FILE* f, const char* p, INTERCEPT_VALUE kind, const void* v)
{
    switch (kind) {
    case INTERCEPT_COMPRESSED_FEATURE:
        fprintf(f, "%s Compress_feat:\n", p);
        VXS_list_compressed_feature(f, as<FEATURE_STRUCT>(v), "\t");
        return true;
    case INTERCEPT_FEATURE:
        fprintf(f, "%s Feature:\n", p);
        VXS_list_shape(f, as<FEATURE_STRUCT>(v), "\t");
        return true;
    case INTERCEPT_LAYER:
        fprintf(f, "%s Layer:\n", p);
        VXS_list_layers(f, as<LAYER>(v), 1, "\t");
        return true;
    case INTERCEPT_COORDREF:
        fprintf(f, "%s CoordRef:\n", p);
        VXS_list_coordref(f, as<COORDREF>(v), "\t");
        return true;
    case INTERCEPT_RELEASE:
        fprintf(f, "%s Release:\n", p);
        VXS_list_release(f, as<VX_RELEASE>(v), "\t");
        return true;
    case INTERCEPT_SQL_CONSTRUCT:
        fprintf(f, "%s SQL Construct:\n", p);
        VXS_list_sql_construct(f, as<VX_SQL_CONSTRUCT>(v), "\t");
        return true;
    case INTERCEPT_QUERY_INFO:
        fprintf(f, "%s Query Info: \n", p);
        VXS_list_query_info(f, as<VX_QUERYINFO>(v), "\t");
        return true;
    case INTERCEPT_SI_STATS:
        fprintf(f, "%s Spatial Index Statistics:\n", p);
        VXS_list_spatial_index_stats(f, as<VX_SI_STATS>(v), "\t");
        return true;
    case INTERCEPT_LAYER_STATS:
        fprintf(f, "%s Layer Stats:\n", p);
        VXS_list_layer_stats(f, as<VX_LAYER_STATS>(v), "\t");
        return true;
    case INTERCEPT_METADATA:
        fprintf(f, "%s Metadata Record:\n", p);
        VXS_list_metadata(f, as<VX_METADATA>(v), 1, "\t");
        return true;
    case INTERCEPT_REGISTRATION:
        fprintf(f, "%s Registration:\n", p);
        VXS_list_registrations(f, as<REGISTRATION>(v), 1, "\t");
        return true;
    case INTERCEPT_RASTER_COLUMN:
        fprintf(f, "%s Raster Column:\n", p);
        VXS_list_raster_columns(f, as<VX_RASCOLINFO>(v), 1, "\t");
        return true;
    case INTERCEPT_RASTER_BAND:
        fprintf(f, "%s Raster Band:\n", p);
        VXS_list_raster_bands(f, as<VX_RASBANDINFO>(v), 1, "\t");
        return true;
    case INTERCEPT_RASTER:
        fprintf(f, "%s Raster:\n", p);
        VXS_list_raster(f, as<VX_RASTERINFO>(v), "\t");
        return true;
    case INTERCEPT_RASTER_CONSTRAINT:
        fprintf(f, "%s Raster Constraint:\n", p);
        VXS_list_raster_constraint(f, as<VX_RASCONSTRAINT>(v), "\t");
        return true;
    case INTERCEPT_STATE:
        fprintf(f, "%s State:\n", p);
        VXS_list_states(f, as<STATE>(v), 1, "\t");
        return true;
    case INTERCEPT_VERSION:
        fprintf(f, "%s Version:\n", p);
        VXS_list_versions(f, as<VERSION>(v), 1, "\t");
        return true;
    case INTERCEPT_LOGFILE:
        fprintf(f, "%s Logfile:\n", p);
        VXS_list_logfiles(f, as<LOGFILE>(v), 1, "\t");
        return true;
    case INTERCEPT_SPATIALREF:
        fprintf(f, "%s SpatialRef:\n", p);
        VXS_list_spatialrefs(f, as<VX_SPATIALREF>(v), 1, "\t");
        return true;
    case INTERCEPT_LOCATOR:
        fprintf(f, "%s Locator Record:\n", p);
        VXS_list_locators(f, as<VX_LOCATORINFO>(v), 1, "\t");
        return true;
    case INTERCEPT_OBJECT_LOCK:
        fprintf(f, "%s Object Locks:  [%d]\n", p, 1);
        VXS_list_object_locks(f, as<VX_OBJECTLOCKINFO>(v), 1, "\t");
        return true;
    default: return false;
    }
}

/* Entries of lists and description arrays; false when kind is not one of them. */
bool log_list(FILE* f, const char* p, INTERCEPT_VALUE kind, const void* v, int32_t n)
{
    const int16_t n16 = static_cast<int16_t>(n);  // descriptions travel with int16 counts
    switch (kind) {
    case INTERCEPT_LAYER_LIST:
        fprintf(f, "%s Layer List:   [%d]\n", p, n);
        VXS_list_layers(f, as<LAYER>(v), n, "\t");
        return true;
    case INTERCEPT_COLUMN_DEFS:
        fprintf(f, "%s Col_Defines:  [%d]\n", p, n);
        VXS_list_column_defs(f, n16, as<VX_COLUMN_DEF>(v), "\t");
        return true;
    case INTERCEPT_FILTERS:
        fprintf(f, "%s Filter Array: [%d]\n", p, n);
        VXS_list_filters(f, as<VX_FILTER>(v), n, "\t");
        return true;
    case INTERCEPT_LAYER_LOCKS:
        fprintf(f, "%s Layer Locks:  [%d]\n", p, n);
        VXS_list_layer_locks(f, as<VX_LAYER_LOCKS>(v), n, "\t");
        return true;
    case INTERCEPT_METADATA_LIST:
        fprintf(f, "%s Metadata Record List:  [%d]\n", p, n);
        VXS_list_metadata(f, as<VX_METADATA>(v), n, "\t");
        return true;
    case INTERCEPT_REGISTRATION_LIST:
        fprintf(f, "%s Regist_List:  [%d]\n", p, n);
        VXS_list_registrations(f, as<REGISTRATION>(v), n, "\t");
        return true;
    case INTERCEPT_RASTER_COLUMN_LIST:
        fprintf(f, "%s Raster Column List:  [%d]\n", p, n);
        VXS_list_raster_columns(f, as<VX_RASCOLINFO>(v), n, "\t");
        return true;
    case INTERCEPT_RASTER_BAND_LIST:
        fprintf(f, "%s Raster Band List:  [%d]\n", p, n);
        VXS_list_raster_bands(f, as<VX_RASBANDINFO>(v), n, "\t");
        return true;
    case INTERCEPT_STATE_LIST:
        fprintf(f, "%s StateList:  [%d]\n", p, n);
        VXS_list_states(f, as<STATE>(v), n, "\t");
        return true;
    case INTERCEPT_VERSION_LIST:
        fprintf(f, "%s VersionList:  [%d]\n", p, n);
        VXS_list_versions(f, as<VERSION>(v), n, "\t");
        return true;
    case INTERCEPT_INPUT_DESCS:
        fprintf(f, "%s Col_Defines:  [%d]\n", p, n);
        VXS_list_input_descs(f, n16, as<VX_INPUT_DESC>(v), "\t");
        return true;
    case INTERCEPT_LOGFILE_LIST:
        fprintf(f, "%s Logfile_List:  [%d]\n", p, n);
        VXS_list_logfiles(f, as<LOGFILE>(v), n, "\t");
        return true;
    case INTERCEPT_INDEX_DEFS:
        fprintf(f, "%s INDEX_Defines:  [%d]\n", p, n);
        VXS_list_index_defs(f, n16, as<VX_INDEX_DEF>(v), "\t");
        return true;
    case INTERCEPT_TABLE_LOCKS:
        fprintf(f, "%s Table Locks:  [%d]\n", p, n);
        VXS_list_table_locks(f, as<VX_TABLE_LOCK>(v), n, "\t");
        return true;
    case INTERCEPT_SPATIALREF_LIST:
        fprintf(f, "%s SpatialRef_List:  [%d]\n", p, n);
        VXS_list_spatialrefs(f, as<VX_SPATIALREF>(v), n, "\t");
        return true;
    case INTERCEPT_LOCATOR_LIST:
        fprintf(f, "%s Locator  Record List:  [%d]\n", p, n);
        VXS_list_locators(f, as<VX_LOCATORINFO>(v), n, "\t");
        return true;
    case INTERCEPT_OBJECT_LOCKS:
        fprintf(f, "%s Object Locks:  [%d]\n", p, n);
        VXS_list_object_locks(f, as<VX_OBJECTLOCKINFO>(v), n, "\t");
        return true;
    case INTERCEPT_VERSION_LOCKS:
        fprintf(f, "%s Version Locks:  [%d]\n", p, n);
        VXS_list_version_locks(f, as<VX_VERSION_LOCK>(v), n, "\t");
        return true;
    default: return false;
    }
}

}  // namespace

extern "C" {

ZYLSHARED_API int32_t INTERCEPT_open(FILE** file, INTERCEPT_MODE* mode, char* path)
{
    if (file == nullptr || mode == nullptr || path == nullptr)
        return -1;
    *file = nullptr;
    *mode = 0;
    path[0] = '\0';
    switches_off();
    time_format = no_format;

    const char* location = std::getenv("ZYLINTERCEPTLOC");
    if (location == nullptr)
        return 0;
    if (location[0] == '\0') {
        fprintf(stderr, "ZYLINTERCEPTLOC not set.\n");
        return 0;
    }
    const INTERCEPT_MODE wanted = parse_mode(std::getenv("ZYLINTERCEPT"));
    const Location where = split_location(location);
    if (check_directory(where) != 0)
        return -1;
    const int64_t number = next_extension(where);
    if (number < 0) {
        fprintf(stderr, "Error in getting next intercept file extension.\n");
        return -1;
    }
    char name[INTERCEPT_FILE_NAME_MAX + 1];
    const int name_length = snprintf(name, sizeof name, "%s.%.3d", where.base.c_str(), static_cast<int>(number));
    if (name_length < 0 || name_length > INTERCEPT_FILE_NAME_MAX ||
        where.directory.size() + 1 + static_cast<size_t>(name_length) >= INTERCEPT_PATH_SIZE) {
        fprintf(stderr, "ZYLINTERCEPTLOC too long: %s\n", location);
        return -1;
    }
    std::strcpy(path, where.directory.c_str());
    VXS_pathcat(path, name);

    FILE* log = open_log_file(path);
    if (log == nullptr) {
        fprintf(stderr, "%s: errno = %d\n", "FOPEN INTERCEPT", errno);
        fprintf(stderr, "INTERCEPT FILE: %s\n", path);
        return -1;
    }
    write_header(log, path, wanted);
    *file = log;
    *mode = wanted;
    return 0;
}

ZYLSHARED_API void INTERCEPT_close(FILE** file)
{
    switches_off();
    if (file == nullptr)
        return;
    if (*file != nullptr)
        fclose(*file);
    *file = nullptr;
}

ZYLSHARED_API void INTERCEPT_describe_channel(FILE* file, int32_t kind)
{
    static const char* const kinds[] = {"SOCKET", "XDR", "COORDINATED MEMORY", "SHARED MEMORY"};
    if (file == nullptr)
        return;
    fprintf(file, "%s\n", "Additional Information:");
    flush_if_asked(file);
    if (kind >= 0 && kind < 4) {
        fprintf(file, "\tCommunication type %s\n", kinds[kind]);
        flush_if_asked(file);
    }
    fprintf(file, "%s\n", dashes74);
    flush_if_asked(file);
    fprintf(file, "%s\n", " ");
    flush_if_asked(file);
}

ZYLSHARED_API void INTERCEPT_log_command(FILE* file, int32_t code, const char* letter)
{
    if (file == nullptr)
        return;
    const std::string p = entry_prefix(letter);
    fputs("========================================\n", file);
    const char* name = code >= 0 && code < CH_COMMAND_COUNT ? CH_command_name(code) : nullptr;
    if (name != nullptr)
        fprintf(file, "%s Command:      %s\n", p.c_str(), name);
    else
        fprintf(file, "%s Command:      Invalid_Command_Code %d\n", p.c_str(), code);
    flush_if_asked(file);
}

ZYLSHARED_API void INTERCEPT_log_entry(FILE* file, const char* letter, INTERCEPT_VALUE kind,
                                       const void* value, int32_t count)
{
    if (file == nullptr)
        return;
    const std::string p = entry_prefix(letter);
    if (!log_plain(file, p.c_str(), kind, value, count) && !log_single(file, p.c_str(), kind, value))
        log_list(file, p.c_str(), kind, value, count);
    flush_if_asked(file);
}

ZYLSHARED_API void INTERCEPT_log_blob_segment(FILE* file, const char* letter, const void* data,
                                              int32_t length, int32_t last)
{
    if (file == nullptr)
        return;
    fprintf(file, "%s Blob_Segment:\n", entry_prefix(letter).c_str());
    VXS_list_buffer_hex(file, data, length, 25, "\t");
    fprintf(file, "\tLast Seg.:\t%s\n", yes_no(last));
    flush_if_asked(file);
}

}  // extern "C"
