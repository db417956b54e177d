/*
 * client/clmetadatainfo.cpp
 *    The metadata record of the client: create, free, duplicate, getters and setters.
 *
 * INTERFACE ROUTINES
 *    VX_metadatainfo_create, VX_metadatainfo_free, VX_metadatainfo_duplicate,
 *    VX_metadatainfo_get_id, VX_metadatainfo_get_object_name, VX_metadatainfo_get_object_owner,
 *    VX_metadatainfo_get_object_type, VX_metadatainfo_get_classname,
 *    VX_metadatainfo_get_property, VX_metadatainfo_get_value, VX_metadatainfo_get_description,
 *    VX_metadatainfo_get_date, VX_metadatainfo_set_object_name, VX_metadatainfo_set_classname,
 *    VX_metadatainfo_set_property, VX_metadatainfo_set_value, VX_metadatainfo_set_description,
 *    VX_metadatainfo_set_object_type
 *
 * NOTES
 *    Every function but free first asks for an open connection in the process (-5), then for
 *    a record with the tag "MtD" (-264), then for its pointers (-65).
 */
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "client/clnt.h"
#include "client/clrecord.h"
#include "comm/reentrant.h"
#include "vx_codes.h"
#include "vx_metadata.h"

namespace {

constexpr char kValidTag[4] = {'M', 't', 'D', '\0'};
constexpr char kFreedTag[4] = {'D', 't', 'M', '\0'};

bool valid(const VX_METADATA* m) { return m != nullptr && std::memcmp(m->tag, kValidTag, 4) == 0; }

int32_t check(const VX_METADATA* m)
{
    const int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    return valid(m) ? 0 : VX_METADATAINFO_NOT_INIT;
}

template <typename Out, typename Get>
int32_t get(VX_METADATA* m, Out* out, Get g)
{
    return clrecord_get(check(m), out, g);
}

template <size_t N>
int32_t get_text(VX_METADATA* m, const char (&field)[N], char* out)
{
    return get(m, out, [&](char* o) { std::memcpy(o, field, N); });
}

// A text of at most max characters into field.
template <size_t N>
int32_t set_text(VX_METADATA* m, char (&field)[N], const char* text, size_t max)
{
    const int32_t rc = check(m);
    if (rc != 0)
        return rc;
    if (text == nullptr)
        return VX_INVALID_POINTER;
    const size_t n = strnlen(text, max + 1);
    if (n > max)
        return VX_INVALID_PARAM_VALUE;
    std::memset(field, 0, N);
    std::memcpy(field, text, n);
    return 0;
}

}  // namespace

int32_t zyl_impl_metadatainfo_create(VX_METADATAINFO* metadata_record)
{
    if (metadata_record == nullptr)
        return VX_INVALID_POINTER;
    const int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    auto* m = static_cast<VX_METADATA*>(std::calloc(1, sizeof(VX_METADATA)));
    if (m == nullptr)
        return VX_OUT_OF_CLMEM;
    std::memcpy(m->tag, kValidTag, sizeof kValidTag);
    *metadata_record = m;
    return 0;
}

void zyl_impl_metadatainfo_free(VX_METADATAINFO metadata_record)
{
    if (metadata_record == nullptr)
        return;
    std::memcpy(metadata_record->tag, kFreedTag, sizeof kFreedTag);
    std::free(metadata_record);
}

int32_t zyl_impl_metadatainfo_duplicate(VX_METADATA* source, VX_METADATA* target)
{
    int32_t rc = check(source);
    if (rc == 0)
        rc = check(target);
    if (rc == 0)
        *target = *source;
    return rc;
}

int32_t zyl_impl_metadatainfo_get_id(VX_METADATA* m, int32_t* record_id)
{
    return get(m, record_id, [&](int32_t* o) { *o = m->record_id; });
}

int32_t zyl_impl_metadatainfo_get_object_name(VX_METADATA* m, char* name)
{
    return valid(m) ? get_text(m, m->object_name, name) : check(m);
}

int32_t zyl_impl_metadatainfo_get_object_owner(VX_METADATA* m, char* owner)
{
    return valid(m) ? get_text(m, m->object_owner, owner) : check(m);
}

int32_t zyl_impl_metadatainfo_get_object_type(VX_METADATA* m, int32_t* object_type)
{
    return get(m, object_type, [&](int32_t* o) { *o = m->object_type; });
}

int32_t zyl_impl_metadatainfo_get_classname(VX_METADATA* m, char* classname)
{
    return valid(m) ? get_text(m, m->classname, classname) : check(m);
}

int32_t zyl_impl_metadatainfo_get_property(VX_METADATA* m, char* property)
{
    return valid(m) ? get_text(m, m->property, property) : check(m);
}

int32_t zyl_impl_metadatainfo_get_value(VX_METADATA* m, char* value)
{
    return valid(m) ? get_text(m, m->value, value) : check(m);
}

int32_t zyl_impl_metadatainfo_get_description(VX_METADATA* m, char* description)
{
    return valid(m) ? get_text(m, m->description, description) : check(m);
}

int32_t zyl_impl_metadatainfo_get_date(VX_METADATA* m, struct tm* date)
{
    return get(m, date, [&](struct tm* o) {
        const time_t t = static_cast<time_t>(m->date);
        VXS_localtime(&t, o);
    });
}

int32_t zyl_impl_metadatainfo_set_object_name(VX_METADATA* m, const char* name)
{
    return valid(m) ? set_text(m, m->object_name, name, sizeof m->object_name - 1) : check(m);
}

int32_t zyl_impl_metadatainfo_set_classname(VX_METADATA* m, const char* classname)
{
    return valid(m) ? set_text(m, m->classname, classname, sizeof m->classname - 1) : check(m);
}

int32_t zyl_impl_metadatainfo_set_property(VX_METADATA* m, const char* property)
{
    return valid(m) ? set_text(m, m->property, property, sizeof m->property - 1) : check(m);
}

int32_t zyl_impl_metadatainfo_set_value(VX_METADATA* m, const char* value)
{
    return valid(m) ? set_text(m, m->value, value, sizeof m->value - 1) : check(m);
}

int32_t zyl_impl_metadatainfo_set_description(VX_METADATA* m, const char* description)
{
    return valid(m) ? set_text(m, m->description, description, sizeof m->description - 1)
                    : check(m);
}

int32_t zyl_impl_metadatainfo_set_object_type(VX_METADATA* m, int32_t object_type)
{
    const int32_t rc = check(m);
    if (rc != 0)
        return rc;
    if (object_type != 1)
        return VX_UNSUPPORTED_METADATA_TYPE;
    m->object_type = object_type;
    return 0;
}
