/*
 * client/cllocatorinfo.cpp
 *    The locator record of the client: create, free, duplicate, getters and setters, and the
 *    content rule of a record to be stored.
 *
 * INTERFACE ROUTINES
 *    VX_locatorinfo_create, VX_locatorinfo_free, VX_locatorinfo_duplicate,
 *    VX_locatorinfo_get_id, VX_locatorinfo_get_name, VX_locatorinfo_get_owner,
 *    VX_locatorinfo_get_category, VX_locatorinfo_get_type, VX_locatorinfo_get_description,
 *    VX_locatorinfo_get_property_values, VX_locatorinfo_free_property_values,
 *    VX_locatorinfo_set_name, VX_locatorinfo_set_category, VX_locatorinfo_set_description,
 *    VX_locatorinfo_set_type, VX_locatorinfo_set_property_values, VX_locator_free_info_list
 *    cllocator_is_valid, cllocator_check, cllocator_initialize
 *
 * NOTES
 *    Property arrays are one block each (VXS_allocate_string_array): names in 33-byte
 *    slots, values in 256-byte slots.
 */
#include "client/cllocator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/clnt.h"
#include "client/clrecord.h"
#include "common/zylmisc.h"
#include "vx_codes.h"
#include "vx_locator.h"

namespace {

constexpr int32_t kNameSlot = 33;
constexpr int32_t kValueSlot = 256;

int32_t check(const VX_LOCATORINFO* l)
{
    const int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    return cllocator_is_valid(l) ? 0 : VX_LOCATOR_NOT_INIT;
}

template <typename Out, typename Get>
int32_t get(VX_LOCATORINFO* l, Out* out, Get g)
{
    return clrecord_get(check(l), out, g);
}

template <size_t N>
int32_t set_text(VX_LOCATORINFO* l, char (&field)[N], const char* text)
{
    if (text == nullptr)
        return VX_INVALID_POINTER;
    if (std::strlen(text) >= N)
        return VX_INVALID_PARAM_VALUE;
    std::memset(field, 0, N);
    std::memcpy(field, text, std::strlen(text));
    (void)l;
    return 0;
}

bool good_name(const char* name)
{
    const size_t n = strnlen(name, kNameSlot);
    return n > 0 && n < kNameSlot && std::strpbrk(name, "=;\"") == nullptr;
}

void release(VX_LOCATORINFO* l)
{
    std::free(l->properties);
    std::free(l->values);
    l->properties = l->values = nullptr;
    l->num_properties = 0;
}

// New arrays holding the n names and values. 0 or -13.
int32_t copy_arrays(int32_t n, char* const* names, char* const* values, char*** out_names,
                    char*** out_values)
{
    char** a = nullptr;
    char** b = nullptr;
    if (VXS_allocate_string_array(&a, n, kNameSlot) != 0)
        return VX_OUT_OF_CLMEM;
    if (VXS_allocate_string_array(&b, n, kValueSlot) != 0) {
        std::free(a);
        return VX_OUT_OF_CLMEM;
    }
    for (int32_t i = 0; i < n; ++i) {
        std::snprintf(a[i], kNameSlot, "%s", names[i]);
        std::snprintf(b[i], kValueSlot, "%s", values != nullptr && values[i] != nullptr ? values[i] : "");
    }
    *out_names = a;
    *out_values = b;
    return 0;
}

}  // namespace

bool cllocator_is_valid(const VX_LOCATORINFO* l)
{
    return l != nullptr && std::memcmp(l->tag, "LoC", 4) == 0;
}

void cllocator_initialize(VX_LOCATORINFO* l)
{
    *l = VX_LOCATORINFO{};
    std::memcpy(l->tag, "LoC", 4);
}

int32_t cllocator_check(const VX_LOCATORINFO* l)
{
    if (l->name[0] == '\0')
        return VX_INVALID_LOCATOR_NAME;
    if (l->category[0] == '\0')
        return VX_NO_LOCATOR_CATEGORY;
    if (l->type < 0 || l->type > 2)
        return VX_UNSUPPORTED_LOCATOR_TYPE;
    if (l->num_properties < 0 || l->num_properties > VX_LOCATOR_MAX_PROPERTIES)
        return VX_INVALID_PARAM_VALUE;
    for (int32_t i = 0; i < l->num_properties; ++i)
        if (l->properties == nullptr || l->values == nullptr || l->properties[i] == nullptr ||
            !good_name(l->properties[i]) || l->values[i] == nullptr)
            return VX_INVALID_PARAM_VALUE;
    return 0;
}

int32_t zyl_impl_locatorinfo_create(VX_LOCATORINFO** locator)
{
    const int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    if (locator == nullptr)
        return VX_INVALID_POINTER;
    auto* l = static_cast<VX_LOCATORINFO*>(std::calloc(1, sizeof(VX_LOCATORINFO)));
    if (l == nullptr)
        return VX_OUT_OF_SVMEM;
    cllocator_initialize(l);
    *locator = l;
    return 0;
}

void zyl_impl_locatorinfo_free(VX_LOCATORINFO* locator)
{
    if (locator == nullptr)
        return;
    std::memcpy(locator->tag, "cOl", 4);
    release(locator);
    std::free(locator);
}

int32_t zyl_impl_locatorinfo_duplicate(VX_LOCATORINFO* src, VX_LOCATORINFO* tgt)
{
    int32_t rc = check(src);
    if (rc == 0)
        rc = check(tgt);
    if (rc != 0)
        return rc;
    char** names = nullptr;
    char** values = nullptr;
    if (src->num_properties > 0 &&
        (rc = copy_arrays(src->num_properties, src->properties, src->values, &names, &values)) != 0)
        return rc;
    release(tgt);
    *tgt = *src;
    tgt->properties = names;
    tgt->values = values;
    return 0;
}

int32_t zyl_impl_locatorinfo_get_id(VX_LOCATORINFO* l, int32_t* id)
{
    return get(l, id, [&](int32_t* o) { *o = l->locator_id; });
}

int32_t zyl_impl_locatorinfo_get_name(VX_LOCATORINFO* l, char* name)
{
    return get(l, name, [&](char* o) { std::memcpy(o, l->name, sizeof l->name); });
}

int32_t zyl_impl_locatorinfo_get_owner(VX_LOCATORINFO* l, char* owner)
{
    return get(l, owner, [&](char* o) { std::memcpy(o, l->owner, sizeof l->owner); });
}

int32_t zyl_impl_locatorinfo_get_category(VX_LOCATORINFO* l, char* category)
{
    return get(l, category, [&](char* o) { std::memcpy(o, l->category, sizeof l->category); });
}

int32_t zyl_impl_locatorinfo_get_type(VX_LOCATORINFO* l, int32_t* type)
{
    return get(l, type, [&](int32_t* o) { *o = l->type; });
}

int32_t zyl_impl_locatorinfo_get_description(VX_LOCATORINFO* l, char* description)
{
    return get(l, description,
               [&](char* o) { std::memcpy(o, l->description, sizeof l->description); });
}

int32_t zyl_impl_locatorinfo_get_property_values(VX_LOCATORINFO* l, int32_t* num_props,
                                           char*** properties, char*** values)
{
    const int32_t rc = check(l);
    if (rc != 0)
        return rc;
    if (num_props == nullptr || properties == nullptr || values == nullptr)
        return VX_INVALID_POINTER;
    *num_props = l->num_properties;
    if (l->num_properties == 0)
        return 0;
    return copy_arrays(l->num_properties, l->properties, l->values, properties, values);
}

void zyl_impl_locatorinfo_free_property_values(int32_t num_props, char** properties, char** values)
{
    if (num_props == 0 || properties == nullptr || values == nullptr)
        return;
    std::free(properties);
    std::free(values);
}

int32_t zyl_impl_locatorinfo_set_name(VX_LOCATORINFO* l, const char* name)
{
    const int32_t rc = check(l);
    if (rc != 0)
        return rc;
    if (name != nullptr && std::strlen(name) < sizeof l->name && std::strchr(name, '.') != nullptr)
        return VX_INVALID_LOCATOR_NAME;
    return set_text(l, l->name, name);
}

int32_t zyl_impl_locatorinfo_set_category(VX_LOCATORINFO* l, const char* category)
{
    const int32_t rc = check(l);
    return rc != 0 ? rc : set_text(l, l->category, category);
}

int32_t zyl_impl_locatorinfo_set_description(VX_LOCATORINFO* l, const char* description)
{
    const int32_t rc = check(l);
    return rc != 0 ? rc : set_text(l, l->description, description);
}

int32_t zyl_impl_locatorinfo_set_type(VX_LOCATORINFO* l, int32_t type)
{
    const int32_t rc = check(l);
    if (rc != 0)
        return rc;
    if (type < 0 || type > 2)
        return VX_INVALID_PARAM_VALUE;
    l->type = type;
    return 0;
}

int32_t zyl_impl_locatorinfo_set_property_values(VX_LOCATORINFO* l, int32_t num_props,
                                           char** properties, char** values)
{
    const int32_t rc = check(l);
    if (rc != 0)
        return rc;
    if (num_props < 0 || num_props > VX_LOCATOR_MAX_PROPERTIES)
        return VX_INVALID_PARAM_VALUE;
    release(l);
    if (num_props == 0)
        return 0;
    if (properties == nullptr || values == nullptr)
        return VX_INVALID_POINTER;
    for (int32_t i = 0; i < num_props; ++i) {
        if (properties[i] == nullptr)
            return VX_INVALID_POINTER;
        if (!good_name(properties[i]) ||
            (values[i] != nullptr && std::strlen(values[i]) >= kValueSlot))
            return VX_INVALID_PARAM_VALUE;
    }
    const int32_t copied = copy_arrays(num_props, properties, values, &l->properties, &l->values);
    if (copied == 0)
        l->num_properties = num_props;
    return copied;
}

void zyl_impl_locator_free_info_list(int32_t count, VX_LOCATORINFO** list)
{
    if (count <= 0 || list == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        release(list[i]);
    std::free(list);
}
