/*
 * common/loginfo.cpp
 *    The logfile-information object: a tagged LOGFILE record that describes a named set of row
 *    ids or feature ids, with its creation, check, copy, getters and setters.
 *
 * INTERFACE ROUTINES
 *    see loginfo.h
 *
 * NOTES
 *    Objects come from calloc (the heap all deliverables share) and go back with free.
 */
#include "common/loginfo.h"

#include <cstdlib>
#include <cstring>

#include "vx_codes.h"
#include "vx_signals.h"

namespace {

// Creates, checks and edits LOGFILE records. Apart from create and free, a routine tests the
// object's tag first, then its arguments, and only then touches the record. Setters finish their
// checks before the first write, so a refused call changes nothing. Text passes through store on
// the way in and copy_out on the way out, which keep to the field widths.
constexpr char kValidTag[] = "LoG";
constexpr char kFreedTag[] = "gOl";
// Target kinds as callers pass them, not the bits held in flags: a layer is kind 2 here but bit 4
// there, while bit 2 marks a table.
constexpr int32_t kTargetTable = 1;
constexpr int32_t kTargetLayer = 2;
// Only an argument and result value; in flags the same number is the table bit, so it must never
// be stored there.
constexpr int32_t kNotPersistent = 2;

bool is_valid(const LOGFILE* loginfo)
{
    // The bound is the field size, so a tag without a NUL is not read past its end.
    return loginfo && std::strncmp(loginfo->tag, kValidTag, sizeof loginfo->tag) == 0;
}

/* True when text fits a field of field_size bytes with its NUL. */
bool fits(const char* text, size_t field_size)
{
    // Strictly less leaves room for the NUL: 225 characters fit a field of 226 bytes, 226 do not.
    return std::strlen(text) < field_size;
}

template <size_t N>
void store(char (&field)[N], const char* text)
{
    // Clearing the whole field removes the rest of a longer old text and supplies the NUL that the
    // copy below leaves out. The text must already have passed fits and must not lie in the field
    // itself.
    std::memset(field, 0, N);
    std::memcpy(field, text, std::strlen(text));
}

template <size_t N>
void copy_out(char* out, const char (&field)[N])
{
    // Copies the full field however short the text is, so out must have room for N bytes.
    std::memcpy(out, field, N);
    out[N - 1] = '\0';  // a record that came over the wire may lack its NUL
}

}  // namespace

int32_t VXS_loginfo_create(LOGFILE** loginfo)
{
    if (!loginfo)
        return VX_INVALID_POINTER;
    // Zeroed flags hold no target bit and no persistence bit; the getters report such an object as
    // kind 1 and persistence 2.
    auto* created = static_cast<LOGFILE*>(std::calloc(1, sizeof(LOGFILE)));
    if (!created)
        return VXS_OUT_OF_MEMORY;
    std::memcpy(created->tag, kValidTag, sizeof kValidTag);
    *loginfo = created;
    return 0;
}

void VXS_loginfo_free(LOGFILE* loginfo)
{
    if (!loginfo)
        return;
    std::memcpy(loginfo->tag, kFreedTag, sizeof kFreedTag);
    std::free(loginfo);
}

int32_t VXS_loginfo_duplicate(const LOGFILE* source, LOGFILE* target)
{
    if (!is_valid(source) || !is_valid(target))
        return VX_LOGINFO_NOT_INIT;
    // memcpy must not be given overlapping objects, so copying an object onto itself just
    // succeeds.
    if (source != target)
        std::memcpy(target, source, sizeof(LOGFILE));
    return 0;
}

int32_t VXS_loginfo_get_id(const LOGFILE* loginfo, int32_t* logfile_id)
{
    if (!is_valid(loginfo))
        return VX_LOGINFO_NOT_INIT;
    if (!logfile_id)
        return VX_INVALID_POINTER;
    *logfile_id = loginfo->logfile_id;
    return 0;
}

int32_t VXS_loginfo_get_name(const LOGFILE* loginfo, char* name)
{
    if (!is_valid(loginfo))
        return VX_LOGINFO_NOT_INIT;
    if (!name)
        return VX_INVALID_POINTER;
    copy_out(name, loginfo->logfile_name);
    return 0;
}

int32_t VXS_loginfo_set_name(LOGFILE* loginfo, const char* name)
{
    if (!is_valid(loginfo))
        return VX_LOGINFO_NOT_INIT;
    if (!name)
        return VX_INVALID_POINTER;
    if (!fits(name, sizeof loginfo->logfile_name))
        return VX_INVALID_PARAM_VALUE;
    store(loginfo->logfile_name, name);
    return 0;
}

int32_t VXS_loginfo_get_target_object(const LOGFILE* loginfo, int32_t* target_type, char* table_name,
                                      char* spatial_column)
{
    if (!is_valid(loginfo))
        return VX_LOGINFO_NOT_INIT;
    if (!target_type || !table_name || !spatial_column)
        return VX_INVALID_POINTER;
    *target_type = (loginfo->flags & VX_LOGFILE_TARGET_LAYER) ? kTargetLayer : kTargetTable;
    copy_out(table_name, loginfo->table_name);
    copy_out(spatial_column, loginfo->spatial_column);
    return 0;
}

int32_t VXS_loginfo_set_target_object(LOGFILE* loginfo, int32_t target_type, const char* table_name,
                                      const char* spatial_column)
{
    if (!is_valid(loginfo))
        return VX_LOGINFO_NOT_INIT;
    if ((target_type != kTargetTable && target_type != kTargetLayer) || !table_name)
        return VX_INVALID_POINTER;
    if (!fits(table_name, sizeof loginfo->table_name))
        return VX_INVALID_PARAM_VALUE;
    // flags is rebuilt below, which drops the old target bit; a persistent table (1 + 2 = 3)
    // turned into a layer becomes 1 + 4 = 5.
    const int32_t persistence = loginfo->flags & VX_LOGFILE_PERSISTENT;
    if (target_type == kTargetLayer) {
        // Tests null before reading the text, and returns before any field has changed.
        if (!spatial_column || !*spatial_column || !fits(spatial_column, sizeof loginfo->spatial_column))
            return VX_INVALID_PARAM_VALUE;
        loginfo->flags = persistence | VX_LOGFILE_TARGET_LAYER;
        store(loginfo->spatial_column, spatial_column);
    } else {
        loginfo->flags = persistence | VX_LOGFILE_TARGET_TABLE;
        // For a table the spatial_column argument is never read, so it may be null.
        store(loginfo->spatial_column, "");
    }
    store(loginfo->table_name, table_name);
    return 0;
}

int32_t VXS_loginfo_get_persistence(const LOGFILE* loginfo, int32_t* persistence)
{
    if (!is_valid(loginfo))
        return VX_LOGINFO_NOT_INIT;
    if (!persistence)
        return VX_INVALID_POINTER;
    *persistence = (loginfo->flags & VX_LOGFILE_PERSISTENT) ? VX_LOGFILE_PERSISTENT : kNotPersistent;
    return 0;
}

int32_t VXS_loginfo_set_persistence(LOGFILE* loginfo, int32_t persistence)
{
    if (!is_valid(loginfo))
        return VX_LOGINFO_NOT_INIT;
    // Both branches leave the target bits alone: a layer goes from 4 to 5 when made persistent,
    // and 5 & 6 gives 4 again.
    if (persistence == VX_LOGFILE_PERSISTENT)
        loginfo->flags |= VX_LOGFILE_PERSISTENT;
    else if (persistence == kNotPersistent)
        loginfo->flags &= VX_LOGFILE_TARGET_TABLE | VX_LOGFILE_TARGET_LAYER;
    else
        return VX_INVALID_PARAM_VALUE;
    return 0;
}
