/*
 * server/svr_locator.cpp
 *    The locator and table-locator workers (see svr_locator.h).
 *
 * INTERFACE ROUTINES
 *    S_locator_check, S_locator_create, S_locator_alter, S_locator_delete,
 *    S_locator_get_info_by_name, S_locator_get_info_by_id, S_locator_get_info_list,
 *    S_table_add_locator, S_table_delete_locator, S_table_get_locator_list,
 *    svr_locator_fail_before_last_step
 */
#include "server/svr_locator.h"

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "db/interface/dbinstance_io.h"
#include "db/interface/dblocator_io.h"
#include "db/interface/dbregtable_io.h"
#include "db/interface/dbtrans_io.h"
#include "db/interface/shared.h"
#include "server/svr_funcs_layer_int.h"
#include "server/svr_metadata.h"
#include "server/svr_registry.h"
#include "vx_codes.h"

namespace {

// Keeps locator records and their links to tables, each worker returning 0 or an error code. A
// change passes the read-only rule first, and creates and alters also pass a content check, before
// ids are drawn from the shared state and the database layer writes. A table's link lives in two
// places, a metadata record and a bit in the registration's flags, so linking and unlinking must
// keep both in step. Multi-step changes therefore run inside one transaction, and a nonzero code
// from any step ends the work there.
constexpr int32_t kLocatorIdItem = 17;
constexpr int32_t kMetadataIdItem = 16;
constexpr int32_t kHasLocator = 0x100;

std::atomic<bool> fail_before_last_step{false};

bool text_fits(const char* text, size_t size)
{
    // strnlen stops at size, so an array without a terminator gives size and fails. With size 33,
    // a text of 32 characters passes and one of 33 does not.
    return strnlen(text, size) < size;
}

bool plain_property_name(const char* name)
{
    // strpbrk needs an ended string, so S_locator_check runs text_fits on the name first.
    return name[0] != '\0' && std::strpbrk(name, "=;\"") == nullptr;
}

// The caller is the record's owner or the administrator.
bool may_change(SVR_CONNECTION* conn, const char* owner)
{
    // Names are compared without regard to case, and the database is asked about the administrator
    // only when they differ. Only an answer of exactly 1 grants the right.
    return strcasecmp(owner, conn->user_name) == 0 ||
           DB_instance_user_is_zyl_admin(conn->ctx, conn->user_name) == 1;
}

// The new metadata ids of the properties, from the shared state. 0 or -1.
int32_t property_ids(SVR_CONNECTION* conn, int32_t count, std::vector<int32_t>* ids)
{
    // One id is drawn for each property, in property order, so ids[i] belongs to properties[i].
    // Ids drawn before a failure are not handed back here.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = SM_shared_info(conn->shared, kMetadataIdItem);
        if (id < 1)
            return VX_OPERATION_FAILED;
        ids->push_back(id);
    }
    return 0;
}

// The last step may be made to fail (tests).
int32_t before_last_step()
{
    // The exchange reads and clears the flag in one atomic step, so one request makes exactly one
    // call fail.
    return fail_before_last_step.exchange(false) ? VX_DBMS_ERROR : 0;
}

// The registration's locator bit set or cleared through the registration worker.
int32_t set_locator_bit(SVR_CONNECTION* conn, REGISTRATION reg, bool on)
{
    // reg is a copy, so the caller's record keeps its old flags. Other bits survive: 0x004 becomes
    // 0x104 when set, and 0x104 becomes 0x004 when cleared.
    reg.object_flags = on ? reg.object_flags | kHasLocator : reg.object_flags & ~kHasLocator;
    return S_registration_alter(conn->registry, &reg);
}

// The shared copy of a registration whose locator bit the database cleared (the table may be
// another user's, whose registration the locator's owner may not alter otherwise).
int32_t clear_shared_locator_bit(SVR_CONNECTION* conn, int32_t registration_id)
{
    REGISTRATION reg{};
    const int32_t rc = SM_shared_registration_get(conn->shared, registration_id, &reg);
    if (rc != 0)
        return rc;
    reg.object_flags &= ~kHasLocator;
    return SM_shared_registration_set(conn->shared, registration_id, &reg);
}

// Read-only rule, the table's registration, and its owner or the administrator.
int32_t table_start(SVR_CONNECTION* conn, const char* table, REGISTRATION* reg, bool changes)
{
    // Only changing callers meet the read-only rule. Ownership is left to them as well: they pass
    // reg->owner to may_change once the registration is loaded.
    if (changes && conn->read_only)
        return conn->read_only_code;
    const int32_t rc = S_registration_get_info(conn->registry, table, reg);
    if (rc != 0)
        return svr_set_error(conn, rc);
    return 0;
}

// The stored locator's record without its properties.
int32_t stored_locator(SVR_CONNECTION* conn, int32_t id, VX_LOCATORINFO* out)
{
    const int32_t rc = svr_copy_db_error(conn, DB_locator_get_info_by_id(conn->ctx, id, out));
    // The properties are released whatever the result, so callers may use only the record's fixed
    // fields, such as the owner.
    DB_locator_free_properties(out);
    return rc;
}

// The insert or update of a record with new property ids.
template <typename Write>
int32_t write_locator(SVR_CONNECTION* conn, const VX_LOCATORINFO& l, Write write)
{
    // The vector lives until write returns, so the ids are valid only during that call. If an id
    // cannot be drawn, write is never called.
    std::vector<int32_t> ids;
    int32_t rc = property_ids(conn, l.num_properties, &ids);
    if (rc == 0)
        rc = svr_copy_db_error(conn, write(ids.data()));
    return rc;
}

}  // namespace

void svr_locator_fail_before_last_step(void) { fail_before_last_step = true; }

int32_t S_locator_check(const VX_LOCATORINFO* l)
{
    // The length test comes before strchr, which would run past an array without a terminator. The
    // first broken rule decides the code returned.
    if (l->name[0] == '\0' || !text_fits(l->name, sizeof l->name) ||
        std::strchr(l->name, '.') != nullptr)
        return VX_INVALID_LOCATOR_NAME;
    if (l->category[0] == '\0' || !text_fits(l->category, sizeof l->category))
        return VX_NO_LOCATOR_CATEGORY;
    if (l->type < 0 || l->type > 2)
        return VX_UNSUPPORTED_LOCATOR_TYPE;
    if (l->num_properties < 0 || l->num_properties > SVR_LOCATOR_MAX_PROPERTIES ||
        !text_fits(l->description, sizeof l->description))
        return VX_INVALID_PARAM_VALUE;
    // The two arrays may be null when there are no properties, since they are tested only inside
    // the loop. The limits count the terminator: 32 characters for a property name, 255 for a
    // value.
    for (int32_t i = 0; i < l->num_properties; ++i)
        if (l->properties == nullptr || l->values == nullptr ||
            !text_fits(l->properties[i], 33) || !plain_property_name(l->properties[i]) ||
            !text_fits(l->values[i], 256))
            return VX_INVALID_PARAM_VALUE;
    return 0;
}

int32_t S_locator_create(SVR_CONNECTION* conn, VX_LOCATORINFO* l)
{
    if (conn->read_only)
        return conn->read_only_code;
    int32_t rc = S_locator_check(l);
    if (rc != 0)
        return rc;
    if ((rc = svr_update_start(conn)) != 0)
        return rc;
    // From here on a failure must reach the rollback below, so the steps chain on rc and do not
    // return early.
    if ((rc = svr_copy_db_error(conn, DB_instance_get_current_user(conn->ctx, l->owner))) == 0) {
        // The new id goes into the caller's record, where S_table_add_locator reads it to build
        // the link.
        l->locator_id = SM_shared_info(conn->shared, kLocatorIdItem);
        if (l->locator_id < 1)
            rc = VX_OPERATION_FAILED;
    }
    if (rc == 0)
        rc = write_locator(conn, *l, [&](const int32_t* ids) {
            return DB_sp_zyllocators_def_insert(conn->ctx, l, ids, l->properties, l->values);
        });
    if (rc != 0) {
        svr_update_rollback(conn);
        return rc;
    }
    return svr_update_commit(conn);
}

int32_t S_locator_alter(SVR_CONNECTION* conn, const VX_LOCATORINFO* l)
{
    if (conn->read_only)
        return conn->read_only_code;
    int32_t rc = S_locator_check(l);
    if (rc != 0)
        return rc;
    VX_LOCATORINFO stored{};
    // The permission test rests on the owner in the database, since the one in the caller's record
    // could name anybody.
    if ((rc = stored_locator(conn, l->locator_id, &stored)) != 0)
        return rc;
    if (!may_change(conn, stored.owner))
        return svr_set_error(conn, VX_NO_PERMISSIONS);
    if ((rc = svr_update_start(conn)) != 0)
        return rc;
    // A shallow copy: the property arrays are still the caller's and must not be freed through it.
    VX_LOCATORINFO changed = *l;
    std::memcpy(changed.owner, stored.owner, sizeof changed.owner); /* never the record's */
    rc = write_locator(conn, changed, [&](const int32_t* ids) {
        return DB_sp_zyllocators_def_update(conn->ctx, &changed, ids, l->properties, l->values);
    });
    if (rc != 0) {
        svr_update_rollback(conn);
        return rc;
    }
    return svr_update_commit(conn);
}

int32_t S_locator_delete(SVR_CONNECTION* conn, int32_t locator_id)
{
    if (conn->read_only)
        return conn->read_only_code;
    return svr_update_as_one_transaction(conn, [&]() -> int32_t {
        // Starts as null so that the free below is harmless when the delete fails before giving a
        // list.
        int32_t* ids = nullptr;
        int32_t count = 0;
        int32_t rc = svr_copy_db_error(
            conn, DB_sp_zyllocators_def_delete(conn->ctx, locator_id, &ids, &count));
        if (rc == 0)
            rc = before_last_step();
        // The ids are of the registrations whose shared copies still carry the bit. The loop stops
        // at the first failure, and its code becomes the result of the transaction.
        for (int32_t i = 0; rc == 0 && i < count; ++i)
            rc = clear_shared_locator_bit(conn, ids[i]);
        std::free(ids);
        return rc;
    });
}

int32_t S_locator_get_info_by_name(SVR_CONNECTION* conn, const char* name, VX_LOCATORINFO* out)
{
    return svr_copy_db_error(conn, DB_locator_get_info(conn->ctx, name, out));
}

int32_t S_locator_get_info_by_id(SVR_CONNECTION* conn, int32_t locator_id, VX_LOCATORINFO* out)
{
    return svr_copy_db_error(conn, DB_locator_get_info_by_id(conn->ctx, locator_id, out));
}

int32_t S_locator_get_info_list(SVR_CONNECTION* conn, const char* where, VX_LOCATORINFO** list,
                                int32_t* count)
{
    return svr_copy_db_error(conn, DB_locator_get_info_list(conn->ctx, where, list, count));
}

int32_t S_table_add_locator(SVR_CONNECTION* conn, const char* table, VX_LOCATORINFO* l)
{
    REGISTRATION reg{};
    int32_t rc = table_start(conn, table, &reg, true);
    if (rc != 0)
        return rc;
    if (!may_change(conn, reg.owner))
        return svr_set_error(conn, VX_NO_PERMISSIONS);
    return svr_update_as_one_transaction(conn, [&]() -> int32_t {
        int32_t code = 0;
        // An id other than 0 must name a stored locator, and reading it proves that. With id 0 the
        // create fills in l->locator_id, which the steps below use.
        if (l->locator_id != 0) {
            VX_LOCATORINFO stored{};
            code = stored_locator(conn, l->locator_id, &stored);
        } else {
            code = S_locator_create(conn, l);
        }
        int32_t* linked = nullptr;
        int32_t count = 0;
        // Without the bit the table has no links to compare, so the query is skipped and count
        // stays 0.
        if (code == 0 && (reg.object_flags & kHasLocator) != 0)
            code = svr_copy_db_error(
                conn, DB_registered_table_get_locator(conn->ctx, &reg, &linked, &count));
        bool present = false;
        for (int32_t i = 0; i < count; ++i)
            present = present || linked[i] == l->locator_id;
        std::free(linked);
        // A link already present ends here with 0, so no second metadata record is written.
        if (code != 0 || present)
            return code;
        VX_METADATA link{};
        // Four bytes take in the terminator of the three-letter tag.
        std::memcpy(link.tag, "MtD", 4);
        std::snprintf(link.classname, sizeof link.classname, "%s", "ZYL internal");
        std::snprintf(link.property, sizeof link.property, "%s", "Locator ID");
        std::snprintf(link.value, sizeof link.value, "%d", l->locator_id);
        // Each size already counts a terminator, so one of them pays for the point and the whole
        // name fits uncut.
        char qualified[sizeof reg.owner + sizeof reg.table_name + 1];
        std::snprintf(qualified, sizeof qualified, "%s.%s", reg.owner, reg.table_name);
        if ((code = S_table_metadata_add(conn, qualified, 1, &link)) != 0)
            return code;
        if ((code = before_last_step()) != 0)
            return code;
        // The bit is set after the link exists, so a failure while adding the link leaves the
        // registration untouched.
        return set_locator_bit(conn, reg, true);
    });
}

int32_t S_table_delete_locator(SVR_CONNECTION* conn, const char* table, int32_t locator_id)
{
    REGISTRATION reg{};
    int32_t rc = table_start(conn, table, &reg, true);
    if (rc != 0)
        return rc;
    if ((reg.object_flags & kHasLocator) == 0)
        return svr_set_error(conn, VX_NO_LOCATOR);
    if (!may_change(conn, reg.owner))
        return svr_set_error(conn, VX_NO_PERMISSIONS);
    return svr_update_as_one_transaction(conn, [&]() -> int32_t {
        // Set by the database call. While it stays 0 the bit is kept, because
        // S_table_get_locator_list refuses a table without it.
        int32_t last = 0;
        const int32_t code = svr_copy_db_error(
            conn, DB_registered_table_delete_locator(conn->ctx, &reg, locator_id, &last));
        if (code != 0 || !last)
            return code;
        return set_locator_bit(conn, reg, false);
    });
}

int32_t S_table_get_locator_list(SVR_CONNECTION* conn, const char* table, int32_t** ids,
                                 int32_t* count)
{
    *ids = nullptr;
    *count = 0;
    REGISTRATION reg{};
    // A plain read: it works on a read-only server and asks for no ownership.
    const int32_t rc = table_start(conn, table, &reg, false);
    if (rc != 0)
        return rc;
    if ((reg.object_flags & kHasLocator) == 0)
        return svr_set_error(conn, VX_NO_LOCATOR);
    return svr_copy_db_error(conn, DB_registered_table_get_locator(conn->ctx, &reg, ids, count));
}
