/*
 * db/common/shared.cpp
 *    The shared server state's bookkeeping that both database libraries keep alike: the
 *    ZYLPROCSTATS read, the connection's state-lock list, the held row-id ranges, the stamps'
 *    once-a-second reads, the lock printers and the lock scans over a library's select call.
 *
 * INTERFACE ROUTINES
 *    See shared.h.
 *
 * NOTES
 *    Nothing here runs a statement of its own: the writes of the state-lock list go through
 *    the caller's writer, the scans through the library's select function.
 */
#include "db/common/shared.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "vx_codes.h"

namespace {

bool is_autolock(int32_t type)
{
    return type == 4 || type == 5;
}

bool is_exclusive(int32_t type)
{
    return type % 2 == 1;
}

void unlink_entry(SM_STATE_LOCK_ENTRY** head, SM_STATE_LOCK_ENTRY* entry)
{
    for (SM_STATE_LOCK_ENTRY** p = head; *p != nullptr; p = &(*p)->next) {
        if (*p == entry) {
            *p = entry->next;
            std::free(entry);
            return;
        }
    }
}

void push_entry(SM_STATE_LOCK_ENTRY** head, SM_STATE_LOCK_ENTRY* entry, int32_t written)
{
    entry->written = written;
    entry->next = *head;
    *head = entry;
}

const char* text_of(const char* const* texts, size_t count, int32_t type)
{
    return type >= 0 && static_cast<size_t>(type) < count ? texts[type] : "Unknown";
}

void print_index(FILE* file, int32_t index)
{
    if (index != 0)
        std::fprintf(file, "%3d  ", index);
}

void print_row(const SM_LAYER_LOCK* lock, FILE* file)
{
    sm_layer_lock_print(lock, file, 0, 1);
}

void print_row(const SM_STATE_LOCK* lock, FILE* file)
{
    sm_state_lock_print(lock, file, 0);
}

void print_row(const SM_TABLE_LOCK* lock, FILE* file)
{
    sm_table_lock_print(lock, file, 0);
}

void print_row(const SM_OBJECT_LOCK* lock, FILE* file)
{
    sm_object_lock_print(lock, file, 0);
}

} // namespace

int32_t sm_procstats_interval(const char* text, int32_t current)
{
    if (text == nullptr)
        return current;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 0);
    if (end == text || errno == ERANGE || value < -1 || value > INT32_MAX)
        return current;
    return static_cast<int32_t>(value);
}

int sm_procstats_write_due(int32_t interval, int32_t* last_write, int32_t now)
{
    if (interval < 0 || now - *last_write < interval)
        return 0;
    *last_write = now;
    return 1;
}

/* ---- the connection's state-lock list ---- */

int sm_state_lock_take(SM_STATE_LOCK_ENTRY** head, int32_t zyl_id, int32_t state_id,
                       int32_t lock_type, const SM_STATE_LOCK_WRITER* writer)
{
    auto* entry = static_cast<SM_STATE_LOCK_ENTRY*>(std::calloc(1, sizeof(SM_STATE_LOCK_ENTRY)));
    if (entry == nullptr)
        return VX_OUT_OF_SVMEM;
    entry->zyl_id = zyl_id;
    entry->state_id = state_id;
    entry->lock_type = static_cast<int16_t>(lock_type);
    if (is_autolock(lock_type)) {
        for (SM_STATE_LOCK_ENTRY* e = *head; e != nullptr; e = e->next) {
            if (e->state_id != state_id || is_exclusive(e->lock_type) != is_exclusive(lock_type))
                continue;
            if (!is_autolock(e->lock_type)) {
                push_entry(head, entry, 0); /* the ordinary lock covers it */
                return 0;
            }
            std::free(entry); /* the same autolock is there already */
            return 0;
        }
    }
    const int rc = writer->add(writer->data, zyl_id, state_id, lock_type);
    if (rc != 0) {
        std::free(entry);
        return rc;
    }
    push_entry(head, entry, 1);
    return 0;
}

int sm_state_lock_give_back(SM_STATE_LOCK_ENTRY** head, int32_t zyl_id, int32_t state_id,
                            int32_t autolock, const SM_STATE_LOCK_WRITER* writer)
{
    SM_STATE_LOCK_ENTRY* first_auto = nullptr;
    SM_STATE_LOCK_ENTRY* pending_auto = nullptr;
    SM_STATE_LOCK_ENTRY* first_ordinary = nullptr;
    for (SM_STATE_LOCK_ENTRY* e = *head; e != nullptr; e = e->next) {
        if (e->state_id != state_id)
            continue;
        if (is_autolock(e->lock_type)) {
            if (first_auto == nullptr)
                first_auto = e;
            if (pending_auto == nullptr && !e->written)
                pending_auto = e;
        } else if (first_ordinary == nullptr) {
            first_ordinary = e;
        }
    }
    if (autolock != 0) {
        if (first_auto == nullptr)
            return VX_NO_LOCKS;
        if (pending_auto != nullptr) {
            unlink_entry(head, pending_auto); /* it never reached the table */
            return 0;
        }
    } else {
        if (first_ordinary == nullptr)
            return VX_NO_LOCKS;
        if (pending_auto != nullptr) {
            /* the ordinary lock goes: the autolock it covered needs its own row now */
            if (writer->add(writer->data, zyl_id, state_id, pending_auto->lock_type) == 0)
                pending_auto->written = 1;
            else
                unlink_entry(head, pending_auto);
        }
    }
    const int rc = writer->remove(writer->data, zyl_id, state_id, autolock != 0 ? 1 : 0);
    if (rc != VX_DBMS_ERROR) {
        for (SM_STATE_LOCK_ENTRY* e = *head; e != nullptr; e = e->next) {
            if (e->state_id == state_id && is_autolock(e->lock_type) == (autolock != 0)) {
                unlink_entry(head, e);
                break;
            }
        }
    }
    return rc;
}

void sm_state_lock_list_free(SM_STATE_LOCK_ENTRY** head)
{
    while (*head != nullptr) {
        SM_STATE_LOCK_ENTRY* next = (*head)->next;
        std::free(*head);
        *head = next;
    }
}

/* ---- row-id ranges ---- */

int sm_rowid_range_join(SM_REGISTRATION_ENTRY* entry, uint32_t first, uint32_t n,
                        uint32_t* give_first, uint32_t* give_n)
{
    if (n == 0)
        return 0;
    if (!entry->range_held || entry->ids_left == 0) {
        entry->range_held = 1;
        entry->next_rowid = first;
        entry->ids_left = n;
        return 0;
    }
    uint32_t low_first = first, low_n = n;
    uint32_t high_first = entry->next_rowid, high_n = entry->ids_left;
    if (low_first > high_first) {
        std::swap(low_first, high_first);
        std::swap(low_n, high_n);
    }
    if (low_first + low_n == high_first) {
        entry->next_rowid = low_first;
        entry->ids_left = low_n + high_n;
        return 0;
    }
    entry->next_rowid = high_first;
    entry->ids_left = high_n;
    *give_first = low_first;
    *give_n = low_n;
    return 1;
}

int sm_rowid_range_take(SM_REGISTRATION_ENTRY* entry, uint32_t count, uint32_t* first, uint32_t* n)
{
    if (!entry->range_held)
        return 0;
    *first = entry->next_rowid;
    if (count < entry->ids_left) {
        *n = count;
        entry->next_rowid += count;
        entry->ids_left -= count;
    } else {
        *n = entry->ids_left;
        entry->range_held = 0;
        entry->next_rowid = 0;
        entry->ids_left = 0;
    }
    return 1;
}

/* ---- stamps ---- */

int sm_stamp_refresh(SM_STAMP* stamp, int32_t now, int (*read)(void* data, int32_t* value),
                     void* data)
{
    int32_t value = 0;
    if (now != stamp->last_read) {
        if (read(data, &value) == 0)
            stamp->last_read = now;
        else
            value = 0;
    }
    if (value == 0 || value == stamp->stamp)
        return 0;
    stamp->stamp = value;
    return 1;
}

/* ---- printers ---- */

void sm_layer_lock_print(const SM_LAYER_LOCK* lock, FILE* file, int32_t index, int32_t show_area)
{
    static const char* const kTexts[] = {"Shared Layer", "Update Layer", "Shared Area",
                                         "Update Area", "Auto Area"};
    print_index(file, index);
    std::fprintf(file, "ZYL Id: %5d, Map Layer: %3d, Lock Type: %s", lock->zyl_id, lock->layer_id,
                 text_of(kTexts, 5, lock->lock_type));
    std::fprintf(file, "\n");
    if (show_area && lock->lock_type >= 2 && lock->lock_type <= 4)
        std::fprintf(file, "    Lock Area: minx: %u, miny: %u, maxx: %u, maxy: %u\n", lock->minx,
                     lock->miny, lock->maxx, lock->maxy);
}

void sm_state_lock_print(const SM_STATE_LOCK* lock, FILE* file, int32_t index)
{
    static const char* const kTexts[] = {"Shared Tree",       "Exclusive Tree",
                                         "Shared State",      "Exclusive State",
                                         "Auto Shared State", "Auto Exclusive State"};
    print_index(file, index);
    std::fprintf(file, "ZYL Id: %5d, State: %3d, Lock Type: %s", lock->zyl_id, lock->state_id,
                 text_of(kTexts, 6, lock->lock_type));
    std::fprintf(file, "\n");
}

void sm_table_lock_print(const SM_TABLE_LOCK* lock, FILE* file, int32_t index)
{
    static const char* const kTexts[] = {"Unknown", "Shared Table", "Exclusive Table"};
    print_index(file, index);
    std::fprintf(file, "ZYL Id: %5d, table: %3d, Lock Type: %s", lock->zyl_id,
                 lock->registration_id, text_of(kTexts, 3, lock->lock_type));
    std::fprintf(file, "\n");
}

void sm_object_lock_print(const SM_OBJECT_LOCK* lock, FILE* file, int32_t index)
{
    static const char* const kTexts[] = {"Shared Object", "Exclusive Object",
                                         "Auto Exclusive Object"};
    const char* application = lock->application_id == 1      ? "User"
                              : lock->application_id == 999  ? "Quellix Internal"
                              : lock->application_id == 1001 ? "Quorabase"
                                                             : "Other";
    print_index(file, index);
    std::fprintf(file,
                 "ZYL Id: %5d, Object Id: %3d, Object Type: %3d Application: [%s]  Lock Type: %s",
                 lock->zyl_id, lock->object_id, lock->object_type, application,
                 text_of(kTexts, 3, lock->lock_type));
    std::fprintf(file, "\n");
}

/* ---- scans ---- */

template <class Lock>
int sm_locks_visit(DB_CONTEXT* ctx, DBS_SCAN** position, SmLockSelect<Lock> select,
                   const char* condition, int32_t (*callback)(void* data, Lock* lock), void* data)
{
    Lock lock{};
    int rc = select(ctx, DBS_SCAN_FIRST, condition, &lock, position);
    while (rc == 0) {
        const int result = callback(data, &lock);
        if (result != 0) {
            select(ctx, DBS_SCAN_CLOSE, nullptr, &lock, position);
            return result;
        }
        rc = select(ctx, DBS_SCAN_NEXT, condition, &lock, position);
    }
    return rc == VX_STREAM_FINISHED ? 0 : rc;
}

template <class Lock>
int sm_locks_display(DB_CONTEXT* ctx, DBS_SCAN** position, SmLockSelect<Lock> select,
                     const char* heading, int32_t (*visit)(Lock* lock))
{
    if (visit == nullptr)
        std::fputs(heading, stderr);
    Lock lock{};
    int count = 0;
    int rc = select(ctx, DBS_SCAN_FIRST, nullptr, &lock, position);
    while (rc == 0) {
        ++count;
        if (visit != nullptr)
            visit(&lock);
        else
            print_row(&lock, stderr);
        rc = select(ctx, DBS_SCAN_NEXT, nullptr, &lock, position);
    }
    return count;
}

#define SM_LOCK_SCANS(Lock)                                                                        \
    template int sm_locks_visit<Lock>(DB_CONTEXT*, DBS_SCAN**, SmLockSelect<Lock>, const char*,    \
                                      int32_t (*)(void*, Lock*), void*);                           \
    template int sm_locks_display<Lock>(DB_CONTEXT*, DBS_SCAN**, SmLockSelect<Lock>, const char*,  \
                                        int32_t (*)(Lock*));
SM_LOCK_SCANS(SM_LAYER_LOCK)
SM_LOCK_SCANS(SM_STATE_LOCK)
SM_LOCK_SCANS(SM_TABLE_LOCK)
SM_LOCK_SCANS(SM_OBJECT_LOCK)
#undef SM_LOCK_SCANS

std::string sm_object_lock_condition(const SM_OBJECT_LOCK* example)
{
    std::string condition;
    auto add = [&condition](const char* column, int32_t value) {
        if (value == 0)
            return;
        if (!condition.empty())
            condition += " AND ";
        condition += std::string(column) + " = " + std::to_string(value);
    };
    add("OBJECT_ID", example->object_id);
    add("OBJECT_TYPE", example->object_type);
    add("APPLICATION_ID", example->application_id);
    return condition;
}

/* ---- the SM_ lock calls over a library's DBS_ calls ---- */

namespace {

int state_add(void* data, int32_t zyl_id, int32_t state_id, int32_t lock_type)
{
    const auto* h = static_cast<const SM_LOCK_HANDLE*>(data);
    return h->calls->add_state(h->ctx, zyl_id, state_id, lock_type);
}

int state_remove(void* data, int32_t zyl_id, int32_t state_id, int32_t autolock)
{
    const auto* h = static_cast<const SM_LOCK_HANDLE*>(data);
    return h->calls->delete_state(h->ctx, zyl_id, state_id, autolock);
}

SM_STATE_LOCK_WRITER state_writer(const SM_LOCK_HANDLE& h)
{
    return SM_STATE_LOCK_WRITER{const_cast<SM_LOCK_HANDLE*>(&h), state_add, state_remove};
}

SM_OBJECT_LOCK own_object_lock(const SM_LOCK_HANDLE& h, const SM_OBJECT_LOCK* lock)
{
    SM_OBJECT_LOCK own = *lock;
    own.zyl_id = h.zyl_id;
    return own;
}

} // namespace

int sm_layer_lock_add(const SM_LOCK_HANDLE& h, int32_t layer_id, int32_t lock_type, ENVELOPE area)
{
    if (h.calls == nullptr)
        return VX_INVALID_POINTER;
    return h.calls->add_layer(h.ctx, h.zyl_id, layer_id, lock_type, area);
}

int sm_layer_lock_modify(const SM_LOCK_HANDLE& h, int32_t layer_id, int32_t lock_type,
                         ENVELOPE area)
{
    if (h.calls == nullptr)
        return VX_INVALID_POINTER;
    return h.calls->modify_layer(h.ctx, h.zyl_id, layer_id, lock_type, area);
}

int sm_layer_lock_delete(const SM_LOCK_HANDLE& h, int32_t layer_id, int32_t autolock)
{
    if (h.calls == nullptr)
        return VX_INVALID_POINTER;
    return h.calls->delete_layer(h.ctx, h.zyl_id, layer_id, autolock);
}

int sm_layer_locks_delete_user(const SM_LOCK_HANDLE& h, int32_t zyl_id)
{
    if (h.calls == nullptr)
        return VX_INVALID_POINTER;
    return h.calls->delete_layers_of(h.ctx, zyl_id);
}

int sm_layer_locks_find(const SM_LOCK_HANDLE& h, int32_t layer_id,
                        int32_t (*callback)(void* data, SM_LAYER_LOCK* lock), void* data)
{
    if (h.calls == nullptr || callback == nullptr)
        return VX_INVALID_POINTER;
    const std::string condition = "layer_id = " + std::to_string(layer_id);
    return sm_locks_visit<SM_LAYER_LOCK>(h.ctx, h.layer_scan, h.calls->select_layers,
                                         condition.c_str(), callback, data);
}

int sm_layer_locks_display_used(const SM_LOCK_HANDLE& h, int32_t (*visit)(SM_LAYER_LOCK* lock))
{
    if (h.calls == nullptr)
        return VX_INVALID_POINTER;
    return sm_locks_display<SM_LAYER_LOCK>(h.ctx, h.layer_scan, h.calls->select_layers,
                                           "LOCKS IN USE:\n", visit);
}

int sm_state_lock_add(const SM_LOCK_HANDLE& h, int32_t state_id, int32_t lock_type)
{
    if (h.calls == nullptr)
        return VX_INVALID_POINTER;
    const SM_STATE_LOCK_WRITER writer = state_writer(h);
    return sm_state_lock_take(h.state_list, h.zyl_id, state_id, lock_type, &writer);
}

int sm_state_lock_delete(const SM_LOCK_HANDLE& h, int32_t state_id, int32_t autolock)
{
    if (h.calls == nullptr)
        return VX_INVALID_POINTER;
    const SM_STATE_LOCK_WRITER writer = state_writer(h);
    return sm_state_lock_give_back(h.state_list, h.zyl_id, state_id, autolock, &writer);
}

int sm_state_locks_display_used(const SM_LOCK_HANDLE& h, int32_t (*visit)(SM_STATE_LOCK* lock))
{
    if (h.calls == nullptr)
        return VX_INVALID_POINTER;
    return sm_locks_display<SM_STATE_LOCK>(h.ctx, h.state_scan, h.calls->select_states,
                                           "STATE LOCKS IN USE:\n", visit);
}

int sm_table_lock_add(const SM_LOCK_HANDLE& h, int32_t registration_id, int32_t lock_type)
{
    if (h.calls == nullptr)
        return VX_INVALID_POINTER;
    return h.calls->add_table(h.ctx, h.zyl_id, registration_id, lock_type);
}

int sm_table_lock_delete(const SM_LOCK_HANDLE& h, int32_t registration_id)
{
    if (h.calls == nullptr)
        return VX_INVALID_POINTER;
    return h.calls->delete_table(h.ctx, h.zyl_id, registration_id);
}

int sm_table_locks_delete_user(const SM_LOCK_HANDLE& h, int32_t zyl_id)
{
    if (h.calls == nullptr)
        return VX_INVALID_POINTER;
    return h.calls->delete_tables_of(h.ctx, zyl_id);
}

int sm_table_locks_find(const SM_LOCK_HANDLE& h, int32_t registration_id,
                        int32_t (*callback)(void* data, SM_TABLE_LOCK* lock), void* data)
{
    if (h.calls == nullptr || callback == nullptr)
        return VX_INVALID_POINTER;
    const std::string condition = "registration_id = " + std::to_string(registration_id);
    return sm_locks_visit<SM_TABLE_LOCK>(h.ctx, h.table_scan, h.calls->select_tables,
                                         condition.c_str(), callback, data);
}

int sm_table_locks_display_used(const SM_LOCK_HANDLE& h, int32_t (*visit)(SM_TABLE_LOCK* lock))
{
    if (h.calls == nullptr)
        return VX_INVALID_POINTER;
    return sm_locks_display<SM_TABLE_LOCK>(h.ctx, h.table_scan, h.calls->select_tables,
                                           "TABLE LOCKS IN USE:\n", visit);
}

int sm_object_lock_add(const SM_LOCK_HANDLE& h, const SM_OBJECT_LOCK* lock, int32_t lock_type)
{
    if (h.calls == nullptr || lock == nullptr)
        return VX_INVALID_POINTER;
    const SM_OBJECT_LOCK own = own_object_lock(h, lock);
    return h.calls->add_object(h.ctx, &own, lock_type);
}

int sm_object_lock_delete(const SM_LOCK_HANDLE& h, const SM_OBJECT_LOCK* lock, int32_t autolock)
{
    if (h.calls == nullptr || lock == nullptr)
        return VX_INVALID_POINTER;
    const SM_OBJECT_LOCK own = own_object_lock(h, lock);
    return h.calls->delete_object(h.ctx, &own, autolock);
}

int sm_object_locks_delete_user(const SM_LOCK_HANDLE& h, int32_t zyl_id)
{
    if (h.calls == nullptr)
        return VX_INVALID_POINTER;
    return h.calls->delete_objects_of(h.ctx, zyl_id);
}

int sm_object_locks_find(const SM_LOCK_HANDLE& h, const SM_OBJECT_LOCK* example,
                         int32_t (*callback)(void* data, SM_OBJECT_LOCK* lock), void* data)
{
    if (h.calls == nullptr || example == nullptr || callback == nullptr)
        return VX_INVALID_POINTER;
    std::string condition = sm_object_lock_condition(example);
    condition += std::string(condition.empty() ? "" : " AND ") + h.calls->live_holders(h.ctx);
    return sm_locks_visit<SM_OBJECT_LOCK>(h.ctx, h.object_scan, h.calls->select_objects,
                                          condition.c_str(), callback, data);
}

int sm_object_locks_display_used(const SM_LOCK_HANDLE& h, int32_t (*visit)(SM_OBJECT_LOCK* lock))
{
    if (h.calls == nullptr)
        return VX_INVALID_POINTER;
    return sm_locks_display<SM_OBJECT_LOCK>(h.ctx, h.object_scan, h.calls->select_objects,
                                            "OBJECT LOCKS IN USE:\n", visit);
}
