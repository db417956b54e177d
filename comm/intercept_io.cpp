/*
 * comm/intercept_io.cpp
 *    The channel's side of the traffic log: opening, closing, and the entries of commands and
 *    values.
 *
 * INTERFACE ROUTINES
 *    INTERCEPT_open, INTERCEPT_close, INTERCEPT_log_command, INTERCEPT_log_entry,
 *    INTERCEPT_describe_channel (see intercept_io.h)
 *
 * NOTES
 *    Logging is not switched on in this build: INTERCEPT_open opens no file, so channels carry a
 *    null log and never reach the entry writers. The log files (ZYLINTERCEPTLOC, ZYLINTERCEPT,
 *    numbering), the time-stamped prefixes and the record dumps come with the module that writes
 *    them; this module keeps the interface the channel calls and the entries' head lines.
 */
#include "comm/intercept_io.h"

#include "comm/chanl_io.h"

int32_t INTERCEPT_open(FILE** file, uint16_t* mode, char* path)
{
    *file = nullptr;
    *mode = 0;
    path[0] = '\0';
    return 0;
}

void INTERCEPT_close(FILE** file)
{
    if (*file != nullptr)
        fclose(*file);
    *file = nullptr;
}

void INTERCEPT_log_command(FILE* file, int32_t code, const char* letter)
{
    const char* name = CH_command_name(code);
    fputs("========================================\n", file);
    if (name != nullptr)
        fprintf(file, "[%s] Command:      %s\n", letter, name);
    else
        fprintf(file, "[%s] Command:      Invalid_Command_Code %d\n", letter, code);
}

namespace {

/* Head line of each value kind: what follows the prefix, and which part of the value it shows. */
enum class Shows { nothing, long_value, ulong_value, short_value, float_value, double_value,
                   count, text };
struct Head {
    const char* format;
    Shows shows;
};

Head head_of(INTERCEPT_VALUE kind)
{
    switch (kind) {
    case INTERCEPT_LONG: return {" Long:         %ld\n", Shows::long_value};
    case INTERCEPT_ULONG: return {" ULong:        %lu\n", Shows::ulong_value};
    case INTERCEPT_SHORT: return {" Short:        %d\n", Shows::short_value};
    case INTERCEPT_FLOAT: return {" Float:        %.6f\n", Shows::float_value};
    case INTERCEPT_LFLOAT: return {" LFloat:       %.12f\n", Shows::double_value};
    case INTERCEPT_SHORT_ARRAY: return {" ShortArray:   [%d]\n", Shows::count};
    case INTERCEPT_FID_ARRAY: return {" FID array:    [%d]\n", Shows::count};
    case INTERCEPT_LFLOAT_ARRAY: return {" LFLOAT array:    [%d]\n", Shows::count};
    case INTERCEPT_STRING: return {" String:       %s\n", Shows::text};
    case INTERCEPT_DYNAMIC_STRING: return {" Dynamic_Str:  %s\n", Shows::text};
    case INTERCEPT_DATE: return {" Date:\n", Shows::nothing};
    case INTERCEPT_BLOCK: return {" Block:\n", Shows::nothing};
    case INTERCEPT_BLOB_SEGMENT: return {" Blob_Segment:\n", Shows::nothing};
    case INTERCEPT_BLOB_END: return {" Blob End:     [%d]\n", Shows::count};
    case INTERCEPT_ENVELOPE: return {" Envelope:\n", Shows::nothing};
    case INTERCEPT_POINT3D: return {" Point3D:\n", Shows::nothing};
    case INTERCEPT_COMPRESSED_FEATURE: return {" Compress_feat:\n", Shows::nothing};
    case INTERCEPT_FEATURE: return {" Feature:\n", Shows::nothing};
    case INTERCEPT_LAYER: return {" Layer:\n", Shows::nothing};
    case INTERCEPT_LAYER_LIST: return {" Layer List:   [%d]\n", Shows::count};
    case INTERCEPT_COORDREF: return {" CoordRef:\n", Shows::nothing};
    case INTERCEPT_RELEASE: return {" Release:\n", Shows::nothing};
    case INTERCEPT_SQL_CONSTRUCT: return {" SQL Construct:\n", Shows::nothing};
    case INTERCEPT_COLUMN_DEFS: return {" Col_Defines:  [%d]\n", Shows::count};
    case INTERCEPT_FILTERS: return {" Filter Array: [%d]\n", Shows::count};
    case INTERCEPT_QUERY_INFO: return {" Query Info: \n", Shows::nothing};
    case INTERCEPT_SI_STATS: return {" Spatial Index Statistics:\n", Shows::nothing};
    case INTERCEPT_LAYER_STATS: return {" Layer Stats:\n", Shows::nothing};
    case INTERCEPT_LAYER_LOCKS: return {" Layer Locks:  [%d]\n", Shows::count};
    case INTERCEPT_METADATA: return {" Metadata Record:\n", Shows::nothing};
    case INTERCEPT_METADATA_LIST: return {" Metadata Record List:  [%d]\n", Shows::count};
    case INTERCEPT_REGISTRATION: return {" Registration:\n", Shows::nothing};
    case INTERCEPT_REGISTRATION_LIST: return {" Regist_List:  [%d]\n", Shows::count};
    case INTERCEPT_RASTER_COLUMN: return {" Raster Column:\n", Shows::nothing};
    case INTERCEPT_RASTER_COLUMN_LIST: return {" Raster Column List:  [%d]\n", Shows::count};
    case INTERCEPT_RASTER_BAND: return {" Raster Band:\n", Shows::nothing};
    case INTERCEPT_RASTER_BAND_LIST: return {" Raster Band List:  [%d]\n", Shows::count};
    case INTERCEPT_RASTER: return {" Raster:\n", Shows::nothing};
    case INTERCEPT_RASTER_CONSTRAINT: return {" Raster Constraint:\n", Shows::nothing};
    case INTERCEPT_STATE: return {" State:\n", Shows::nothing};
    case INTERCEPT_STATE_LIST: return {" StateList:  [%d]\n", Shows::count};
    case INTERCEPT_VERSION: return {" Version:\n", Shows::nothing};
    case INTERCEPT_VERSION_LIST: return {" VersionList:  [%d]\n", Shows::count};
    case INTERCEPT_INPUT_DESCS: return {" Col_Defines:  [%d]\n", Shows::count};
    case INTERCEPT_LOGFILE: return {" Logfile:\n", Shows::nothing};
    case INTERCEPT_LOGFILE_LIST: return {" Logfile_List:  [%d]\n", Shows::count};
    case INTERCEPT_INDEX_DEFS: return {" INDEX_Defines:  [%d]\n", Shows::count};
    case INTERCEPT_TABLE_LOCKS: return {" Table Locks:  [%d]\n", Shows::count};
    case INTERCEPT_SPATIALREF: return {" SpatialRef:\n", Shows::nothing};
    case INTERCEPT_SPATIALREF_LIST: return {" SpatialRef_List:  [%d]\n", Shows::count};
    case INTERCEPT_LOCATOR: return {" Locator Record:\n", Shows::nothing};
    case INTERCEPT_LOCATOR_LIST: return {" Locator  Record List:  [%d]\n", Shows::count};
    case INTERCEPT_OBJECT_LOCKS: return {" Object Locks:  [%d]\n", Shows::count};
    case INTERCEPT_VERSION_LOCKS: return {" Version Locks:  [%d]\n", Shows::count};
    }
    return {"\n", Shows::nothing};
}

}  // namespace

/* The head line of each entry; the dumps of records that follow it come with the log module. */
void INTERCEPT_log_entry(FILE* file, const char* letter, INTERCEPT_VALUE kind, const void* value,
                         int32_t count)
{
    Head head = head_of(kind);
    fprintf(file, "[%s]", letter);
    switch (head.shows) {
    case Shows::long_value:
        fprintf(file, head.format, static_cast<long>(*static_cast<const int32_t*>(value)));
        break;
    case Shows::ulong_value:
        fprintf(file, head.format,
                static_cast<unsigned long>(*static_cast<const uint32_t*>(value)));
        break;
    case Shows::short_value:
        fprintf(file, head.format, *static_cast<const int16_t*>(value));
        break;
    case Shows::float_value:
        fprintf(file, head.format, static_cast<double>(*static_cast<const float*>(value)));
        break;
    case Shows::double_value:
        fprintf(file, head.format, *static_cast<const double*>(value));
        break;
    case Shows::count:
        fprintf(file, head.format, count);
        break;
    case Shows::text:
        fprintf(file, head.format, value != nullptr ? static_cast<const char*>(value) : "<null>");
        break;
    case Shows::nothing:
        fputs(head.format, file);
        break;
    }
}

void INTERCEPT_describe_channel(FILE* file, int32_t kind)
{
    static const char* const kinds[] = {"SOCKET", "XDR", "COORDINATED MEMORY", "SHARED MEMORY"};
    fputs("Additional Information:\n", file);
    if (kind >= 0 && kind < 4)
        fprintf(file, "\tCommunication type %s\n", kinds[kind]);
    fputs("--------------------------------------------------------------------------\n", file);
    fputs(" \n", file);
}
