/*
 * db/common/dblocator_rows.cpp
 *    Locator records gathered from rows (see dblocator_rows.h).
 */
#include "db/common/dblocator_rows.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/zylmisc.h"
#include "db/interface/dbinstance_io.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kNameSlot = 33;
constexpr int32_t kValueSlot = 256;
constexpr size_t kPartMax = 31;
constexpr size_t kUserBuffer = 64;

}  // namespace

DbLocatorRows::~DbLocatorRows()
{
    db_locator_free_all(&records_);
}

/* The pending properties into the last record's arrays. */
int DbLocatorRows::attach()
{
    if (records_.empty() || pending_.empty())
        return 0;
    VX_LOCATORINFO& l = records_.back();
    const auto n = static_cast<int32_t>(pending_.size());
    char** names = nullptr;
    char** values = nullptr;
    if (VXS_allocate_string_array(&names, n, kNameSlot) != 0)
        return VX_OUT_OF_SVMEM;
    if (VXS_allocate_string_array(&values, n, kValueSlot) != 0) {
        std::free(names);
        return VX_OUT_OF_SVMEM;
    }
    for (int32_t i = 0; i < n; ++i) {
        std::snprintf(names[i], kNameSlot, "%s", pending_[i].name.c_str());
        std::snprintf(values[i], kValueSlot, "%s", pending_[i].value.c_str());
    }
    l.properties = names;
    l.values = values;
    l.num_properties = n;
    pending_.clear();
    return 0;
}

int DbLocatorRows::add(const VX_LOCATORINFO& locator, const char* property, const char* value)
{
    if (records_.empty() || records_.back().locator_id != locator.locator_id) {
        if (const int rc = attach(); rc != 0)
            return rc;
        VX_LOCATORINFO l = locator;
        l.num_properties = 0;
        l.properties = l.values = nullptr;
        records_.push_back(l);
    }
    if (property != nullptr && property[0] != '\0')
        pending_.push_back({property, value != nullptr ? value : ""});
    return 0;
}

int DbLocatorRows::take(std::vector<VX_LOCATORINFO>* out)
{
    if (const int rc = attach(); rc != 0)
        return rc;
    *out = std::move(records_);
    records_.clear();
    return 0;
}

void db_locator_free_all(std::vector<VX_LOCATORINFO>* list)
{
    for (VX_LOCATORINFO& l : *list)
        DB_locator_free_properties(&l);
    list->clear();
}

int db_locator_hand_out(std::vector<VX_LOCATORINFO>* found, VX_LOCATORINFO** list,
                        int32_t* count)
{
    *list = nullptr;
    *count = 0;
    if (found->empty())
        return 0;
    auto* out = static_cast<VX_LOCATORINFO*>(std::malloc(found->size() * sizeof(VX_LOCATORINFO)));
    if (out == nullptr) {
        db_locator_free_all(found);
        return VX_OUT_OF_SVMEM;
    }
    std::memcpy(out, found->data(), found->size() * sizeof(VX_LOCATORINFO));
    *list = out;
    *count = static_cast<int32_t>(found->size());
    found->clear();
    return 0;
}

int db_locator_name_parts(DB_CONTEXT* ctx, const char* name, std::string* owner,
                          std::string* bare)
{
    *bare = name;
    owner->clear();
    const size_t dot = bare->rfind('.');
    if (dot != std::string::npos) {
        *owner = bare->substr(0, dot);
        *bare = bare->substr(dot + 1);
    } else {
        char user[kUserBuffer] = "";
        const int rc = DB_instance_get_current_user(ctx, user);
        if (rc != 0)
            return rc;
        *owner = user;
    }
    if (owner->size() > kPartMax || bare->size() > kPartMax || bare->empty())
        return VX_LOCATOR_NOT_FOUND;
    return 0;
}

ZYL_BEGIN_DECLS

void DB_locator_free_info_list(VX_LOCATORINFO* list, int32_t count)
{
    if (list == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        DB_locator_free_properties(&list[i]);
    std::free(list);
}

void DB_locator_free_properties(VX_LOCATORINFO* locator)
{
    if (locator == nullptr)
        return;
    std::free(locator->properties);
    std::free(locator->values);
    locator->properties = locator->values = nullptr;
    locator->num_properties = 0;
}

ZYL_END_DECLS
