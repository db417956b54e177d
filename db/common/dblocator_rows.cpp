/*
 * db/common/dblocator_rows.cpp
 *    The locators' entry points and the records gathered from rows (see dblocator_rows.h).
 */
#include "db/common/dblocator_rows.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/zylmisc.h"
#include "db/common/dbansi.h"
#include "db/common/dbmisc_io.h"
#include "db/common/dbsqlform.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbmisc_io.h"
#include "vx_codes.h"

namespace {

// Turns joined locator and property rows into records and serves the locator entry points on top
// of each library's own statements. An entry point checks its pointers, then reads through
// db_locator_select or writes through db_locator_write; DbLocatorRows is the gatherer that folds
// rows into records. Records are copied bytewise while their property arrays stay on the heap, so
// exactly one holder may release them, and every hand-over empties the container it came from.
constexpr int32_t kNameSlot = 33;
constexpr int32_t kValueSlot = 256;
constexpr size_t kPartMax = 31;
constexpr size_t kUserBuffer = 64;

/* One locator of a pick; -275 for none. */
int read_one(DB_CONTEXT* ctx, const DbLocatorPick& pick, VX_LOCATORINFO* out)
{
    std::vector<VX_LOCATORINFO> found;
    const int rc = db_locator_select(ctx, pick, &found);
    if (rc != 0)
        return rc;
    if (found.empty())
        return VX_LOCATOR_NOT_FOUND;
    *out = found[0];
    // The caller's copy now owns the first record's arrays, so that record leaves the vector
    // before the rest are released; otherwise *out would point to freed memory.
    found.erase(found.begin());
    db_locator_free_all(&found);
    return 0;
}

bool properties_given(const VX_LOCATORINFO* l, const int32_t* ids, char** names, char** values)
{
    // With no properties the three arrays are not looked at and may be null.
    return l->num_properties <= 0 || (ids != nullptr && names != nullptr && values != nullptr);
}

int write(DB_CONTEXT* ctx, bool update, const VX_LOCATORINFO* l, const int32_t* ids,
          char** names, char** values)
{
    if (ctx == nullptr || l == nullptr || !properties_given(l, ids, names, values))
        return VX_INVALID_POINTER;
    DB_instance_clear_xerr(ctx);
    return db_memory_guard(
        [&] { return db_locator_write(ctx, update, *l, ids, names, values); });
}

}  // namespace

DbLocatorRows::~DbLocatorRows()
{
    db_locator_free_all(&records_);
}

/* The pending properties into the last record's arrays. */
int DbLocatorRows::attach()
{
    // A record without properties keeps the null arrays and zero count that add gave it.
    if (records_.empty() || pending_.empty())
        return 0;
    VX_LOCATORINFO& l = records_.back();
    const auto n = static_cast<int32_t>(pending_.size());
    char** names = nullptr;
    char** values = nullptr;
    if (VXS_allocate_string_array(&names, n, kNameSlot) != 0)
        return VX_OUT_OF_SVMEM;
    if (VXS_allocate_string_array(&values, n, kValueSlot) != 0) {
        // The names are one block, so a single free releases them. The record has not been touched
        // yet and keeps no pointer to it.
        std::free(names);
        return VX_OUT_OF_SVMEM;
    }
    for (int32_t i = 0; i < n; ++i) {
        // Longer text is cut to fit its slot: 32 bytes of a name, 255 of a value, each with its
        // terminator.
        std::snprintf(names[i], kNameSlot, "%s", pending_[i].name.c_str());
        std::snprintf(values[i], kValueSlot, "%s", pending_[i].value.c_str());
    }
    l.properties = names;
    l.values = values;
    l.num_properties = n;
    // Emptied so that the next record does not inherit these properties.
    pending_.clear();
    return 0;
}

int DbLocatorRows::add(const VX_LOCATORINFO& locator, const char* property, const char* value)
{
    // Only the last record is compared, so rows must arrive grouped by locator id: ids 7, 7, 9
    // give two records, but 7, 9, 7 would give three.
    if (records_.empty() || records_.back().locator_id != locator.locator_id) {
        // attach fills the last record, so it has to run before the new one is pushed.
        if (const int rc = attach(); rc != 0)
            return rc;
        VX_LOCATORINFO l = locator;
        l.num_properties = 0;
        // The row's own pointers are dropped, since the destructor would otherwise free arrays
        // this object does not own.
        l.properties = l.values = nullptr;
        records_.push_back(l);
    }
    // A locator without properties still yields its record; only the property is skipped.
    if (property != nullptr && property[0] != '\0')
        pending_.push_back({property, value != nullptr ? value : ""});
    return 0;
}

int DbLocatorRows::take(std::vector<VX_LOCATORINFO>* out)
{
    // No further row follows to close the last record, so its properties are attached here. On
    // failure the records stay in this object and its destructor releases them.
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
    // The copy carries the array pointers along, so ownership passes to the malloc'd block.
    std::memcpy(out, found->data(), found->size() * sizeof(VX_LOCATORINFO));
    *list = out;
    *count = static_cast<int32_t>(found->size());
    // A plain clear, not db_locator_free_all: the arrays now belong to *list.
    found->clear();
    return 0;
}

int db_locator_name_parts(DB_CONTEXT* ctx, const char* name, std::string* owner,
                          std::string* bare)
{
    *bare = name;
    owner->clear();
    // The last point splits, so "a.b.c" gives owner "a.b" and name "c".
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
    // "owner." leaves an empty bare name and is refused here; a part of exactly 31 characters
    // still passes.
    if (owner->size() > kPartMax || bare->size() > kPartMax || bare->empty())
        return VX_LOCATOR_NOT_FOUND;
    return 0;
}

ZYL_BEGIN_DECLS

void DB_locator_free_info_list(VX_LOCATORINFO* list, int32_t count)
{
    if (list == nullptr)
        return;
    // The arrays go first, because their pointers are stored in the block freed below.
    for (int32_t i = 0; i < count; ++i)
        DB_locator_free_properties(&list[i]);
    std::free(list);
}

void DB_locator_free_properties(VX_LOCATORINFO* locator)
{
    if (locator == nullptr)
        return;
    // One free for each array suffices, as its strings lie in the same block.
    std::free(locator->properties);
    std::free(locator->values);
    // Null pointers and a zero count make a second call on the same record harmless.
    locator->properties = locator->values = nullptr;
    locator->num_properties = 0;
}

int DB_sp_zyllocators_def_insert(DB_CONTEXT* ctx, const VX_LOCATORINFO* l, const int32_t* ids,
                                 char** names, char** values)
{
    return write(ctx, false, l, ids, names, values);
}

int DB_sp_zyllocators_def_update(DB_CONTEXT* ctx, const VX_LOCATORINFO* l, const int32_t* ids,
                                 char** names, char** values)
{
    return write(ctx, true, l, ids, names, values);
}

int DB_sp_zyllocators_def_delete(DB_CONTEXT* ctx, int32_t locator_id, int32_t** registrations,
                                 int32_t* count)
{
    if (ctx == nullptr || registrations == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *registrations = nullptr;
    *count = 0;
    DB_instance_clear_xerr(ctx);
    return db_memory_guard([&]() -> int {
        VX_LOCATORINFO stored{};
        // Reading the record first ends the call with -275 for an unknown id, before anything is
        // deleted, and supplies the record that the delete step needs.
        int rc = DB_locator_get_info_by_id(ctx, locator_id, &stored);
        if (rc != 0)
            return rc;
        // Only the property arrays are released; the plain fields of stored remain valid for the
        // delete below.
        DB_locator_free_properties(&stored);
        std::vector<int32_t> left;
        // The registrations are found through their links, which the next step removes, so they
        // must be collected before it.
        if ((rc = db_locator_unregistered(ctx, locator_id, &left)) != 0)
            return rc;
        if ((rc = db_locator_delete_stored(ctx, locator_id, stored)) != 0)
            return rc;
        // The ids reach the caller only after the delete has succeeded; an earlier failure leaves
        // the null list and zero count set above.
        return db_id_array(left, registrations, count);
    });
}

int DB_locator_get_info(DB_CONTEXT* ctx, const char* name, VX_LOCATORINFO* locator)
{
    if (ctx == nullptr || name == nullptr || locator == nullptr)
        return VX_INVALID_POINTER;
    return db_memory_guard([&]() -> int {
        std::string owner, bare;
        if (const int rc = db_locator_name_parts(ctx, name, &owner, &bare); rc != 0)
            return rc;
        // The pick only borrows these strings, so owner and bare must outlive read_one.
        DbLocatorPick pick{DbLocatorPick::kByName, owner.c_str(), bare.c_str(), 0, ""};
        return read_one(ctx, pick, locator);
    });
}

int DB_locator_get_info_by_id(DB_CONTEXT* ctx, int32_t locator_id, VX_LOCATORINFO* locator)
{
    if (ctx == nullptr || locator == nullptr)
        return VX_INVALID_POINTER;
    return db_memory_guard([&] {
        return read_one(ctx, DbLocatorPick{DbLocatorPick::kById, "", "", locator_id, ""},
                        locator);
    });
}

int DB_locator_get_info_list(DB_CONTEXT* ctx, const char* where, VX_LOCATORINFO** list,
                             int32_t* count)
{
    if (ctx == nullptr || list == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *list = nullptr;
    *count = 0;
    return db_memory_guard([&]() -> int {
        const char* skipped = db_sql_skip_where(where); /* null for a blank clause */
        // A blank clause becomes an empty condition, which picks every locator.
        const DbLocatorPick pick{DbLocatorPick::kWhere, "", "", 0,
                                 skipped != nullptr ? skipped : ""};
        std::vector<VX_LOCATORINFO> found;
        const int rc = db_locator_select(ctx, pick, &found);
        // After a failed select the list stays null and the count 0.
        return rc != 0 ? rc : db_locator_hand_out(&found, list, count);
    });
}

int DB_locator_link_count(DB_CONTEXT* ctx, int32_t locator_id, int32_t* count)
{
    if (ctx == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *count = 0;
    return db_memory_guard([&] { return db_locator_count_links(ctx, locator_id, count); });
}

ZYL_END_DECLS
