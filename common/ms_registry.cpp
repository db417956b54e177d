/*
 * common/ms_registry.cpp
 *    The installation's registry keys and values, the instance listings and event-log sources.
 *
 * INTERFACE ROUTINES
 *    VXS_RegisterKey, VXS_UnRegisterKey, VXS_GetKeyValue, VXS_GetPathValue, VXS_DeleteKeyTree,
 *    VXS_DeleteInstanceKey, VXS_RegisterService, VXS_ListService, VXS_ListAllServices,
 *    VXS_RegisterEventLog, VXS_UnRegisterEventLog
 *
 * NOTES
 *    Every function is a few calls of platform/registry_file.h; errno of a failed call is the
 *    "system error" the messages print.
 */
#include "common/ms_registry.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/registry_file.h"

namespace {

constexpr const char* dba_password_value = "ZYL_DBA_PASSWORD";

std::string kind_key(const char* word)
{
    return std::string(VXS_REGISTRY_BASE_KEY "\\") + "Quellix for " + word;
}

std::string own_kind_key()
{
    return kind_key(vxs_registry_form().dbms_word);
}

// The key of an instance (the kind key for null); empty for a name that would be a path.
std::string instance_key(const char* instance)
{
    if (instance == nullptr) {
        return own_kind_key();
    }
    if (*instance == '\0' || std::strchr(instance, '\\') != nullptr) {
        return std::string();
    }
    return own_kind_key() + "\\" + instance;
}

// Reads a text value into field (size bytes). 0; -1 (errno ENOENT: no key).
int read_text(const std::string& key, const char* name, char* field, size_t size)
{
    int type = 0;
    if (PL_registry_get_value(key.c_str(), name, &type, field, size, nullptr) != 0) {
        return -1;
    }
    if (type != PL_REG_SZ && type != PL_REG_EXPAND_SZ) {
        field[0] = '\0';
        errno = EINVAL;
        return -1;
    }
    return 0;
}

// 0 when key exists, else the system error of opening it.
int open_error(const std::string& key)
{
    if (key.empty()) {
        return EINVAL;
    }
    const int rc = PL_registry_key_exists(key.c_str());
    return rc == 1 ? 0 : rc == 0 ? ENOENT : errno;
}

int get_value(const std::string& key, const char* name, char* destination)
{
    if (name == nullptr || destination == nullptr) {
        return -1;
    }
    if (const int error = open_error(key)) {
        std::fprintf(stderr, "Error opening %s key (%d)\n", key.c_str(), error);
        return -1;
    }
    return read_text(key, name, destination, VXS_REGISTRY_VALUE_SIZE);
}

// Fills a record of an instance key with the values of a listing.
struct Wanted {
    bool nls_language = false;  // missing is no failure
    bool data_source = false;   // missing is a failure
};

int fill_record(const std::string& key, const std::string& name, const Wanted& wanted,
                VXS_INSTANCE_RECORD* record)
{
    *record = VXS_INSTANCE_RECORD{};
    if (name.size() >= sizeof record->name) {
        return -1;
    }
    std::memcpy(record->name, name.c_str(), name.size() + 1);
    if (read_text(key, "ZYLHOME", record->home, sizeof record->home) != 0 ||
        read_text(key, "DESCRIPTION", record->description, sizeof record->description) != 0) {
        return -1;
    }
    if (wanted.nls_language &&
        read_text(key, "NLS_LANG", record->nls_language, sizeof record->nls_language) != 0) {
        record->nls_language[0] = '\0';
    }
    if (wanted.data_source &&
        read_text(key, "DATASOURCE", record->data_source, sizeof record->data_source) != 0) {
        return -1;
    }
    return 0;
}

// Hands a listing to the caller as a malloc'd array.
int32_t hand_over(const std::vector<VXS_INSTANCE_RECORD>& list, int32_t* count,
                  VXS_INSTANCE_RECORD** records)
{
    auto* out = static_cast<VXS_INSTANCE_RECORD*>(
        std::calloc(list.empty() ? 1 : list.size(), sizeof(VXS_INSTANCE_RECORD)));
    if (out == nullptr) {
        return -1;
    }
    if (!list.empty()) {
        std::memcpy(out, list.data(), list.size() * sizeof(VXS_INSTANCE_RECORD));
    }
    *count = static_cast<int32_t>(list.size());
    *records = out;
    return 0;
}

// The instances under one DBMS-kind key into list.
int list_kind(const std::string& key, const Wanted& wanted,
              std::vector<VXS_INSTANCE_RECORD>* list)
{
    std::vector<std::string> instances;
    if (zyl::registry_subkeys(key, &instances) != 0) {
        return -1;
    }
    for (const std::string& name : instances) {
        VXS_INSTANCE_RECORD record;
        if (fill_record(key + "\\" + name, name, wanted, &record) != 0) {
            return -1;
        }
        list->push_back(record);
    }
    return 0;
}

template <typename Body>
int32_t guarded(Body body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

}  // namespace

__attribute__((weak)) const VxsRegistryForm& vxs_registry_form()
{
    static const VxsRegistryForm form{VXS_REGISTRY_DBMS_WORD, true, false};
    return form;
}

int32_t VXS_RegisterKey(const char* instance, const char* value_name, const char* value)
{
    return guarded([&]() -> int32_t {
        const std::string key = instance_key(instance);
        if (value_name != nullptr && std::strcmp(value_name, dba_password_value) == 0) {
            return 0;  // never stored: see the header
        }
        if (value_name == nullptr || value == nullptr) {
            return -1;
        }
        if (key.empty() || PL_registry_create_key(key.c_str()) != 0) {
            std::fprintf(stderr, "Error opening/creating %s key (%d)\n",
                         key.empty() ? (own_kind_key() + "\\" + instance).c_str() : key.c_str(),
                         key.empty() ? EINVAL : errno);
            return -1;
        }
        if (PL_registry_set_value(key.c_str(), value_name, PL_REG_SZ, value,
                                  std::strlen(value)) != 0) {
            std::fprintf(stderr, "Error setting %s key (%d)\n", value_name, errno);
            return -1;
        }
        return 0;
    });
}

int32_t VXS_UnRegisterKey(const char* instance, const char* value_name)
{
    return guarded([&]() -> int32_t {
        const std::string key = instance_key(instance);
        if (value_name == nullptr) {
            return -1;
        }
        if (const int error = open_error(key)) {
            std::fprintf(stderr, "Error opening/deleting %s key (%d)\n", key.c_str(), error);
            return -1;
        }
        if (PL_registry_delete_value(key.c_str(), value_name) != 0) {
            std::fprintf(stderr, "Error Deleting  %s key (%d)\n", value_name, errno);
            return -1;
        }
        return 0;
    });
}

int32_t VXS_GetKeyValue(const char* instance, const char* value_name, char* destination)
{
    return guarded([&]() -> int32_t {
        return get_value(instance_key(instance), value_name, destination);
    });
}

int32_t VXS_GetPathValue(const char* key, const char* value_name, char* destination)
{
    return guarded([&]() -> int32_t {
        return get_value(key != nullptr ? key : "", value_name, destination);
    });
}

int32_t VXS_DeleteKeyTree(const char* parent, const char* name)
{
    return guarded([&]() -> int32_t {
        if (name == nullptr || *name == '\0') {
            std::fprintf(stderr, "Invalid Key name\n");
            return -1;
        }
        const std::string key = parent != nullptr && *parent != '\0'
                                    ? std::string(parent) + "\\" + name
                                    : std::string(name);
        if (PL_registry_key_exists(key.c_str()) != 1) {
            std::fprintf(stderr, "Error opening %s key\n", key.c_str());
            return -1;
        }
        if (PL_registry_delete_tree(key.c_str()) != 0) {
            return errno != 0 ? errno : -1;
        }
        return 0;
    });
}

int32_t VXS_DeleteInstanceKey(const char* instance)
{
    return guarded([&]() -> int32_t {
        if (PL_registry_key_exists(own_kind_key().c_str()) != 1) {
            std::fprintf(stderr, "Error opening instance key\n");
            return -1;
        }
        if (instance != nullptr && std::strchr(instance, '\\') != nullptr) {
            std::fprintf(stderr, "Invalid Key name\n");
            return -1;
        }
        return VXS_DeleteKeyTree(own_kind_key().c_str(), instance);
    });
}

int32_t VXS_RegisterService(const char* instance, const char* description, const char* home,
                            const char* dba_password, const char* data_source,
                            const char* oracle_sid)
{
    struct Item {
        const char* value_name;
        const char* label;
        const char* value;
    };
    const Item items[] = {{"DESCRIPTION", "description", description},
                          {"ZYLHOME", "ZYLHOME", home},
                          {dba_password_value, dba_password_value, dba_password},
                          {"ORACLE_SID", "ORACLE_SID", oracle_sid},
                          {"DATASOURCE", "DATASOURCE", data_source}};
    for (const Item& item : items) {
        if (item.value == nullptr && std::strcmp(item.value_name, "ORACLE_SID") == 0) {
            continue;
        }
        if (!vxs_registry_form().data_source && std::strcmp(item.value_name, "DATASOURCE") == 0) {
            continue;
        }
        const int32_t rc = VXS_RegisterKey(instance, item.value_name, item.value);
        if (rc != 0) {
            std::fprintf(stderr, "Error registering service '%s'\n", item.label);
            return rc;
        }
    }
    return 0;
}

int32_t VXS_ListService(const char* instance, int32_t* count, VXS_INSTANCE_RECORD** records)
{
    return guarded([&]() -> int32_t {
        if (instance == nullptr || count == nullptr || records == nullptr) {
            return -1;
        }
        const std::string key = own_kind_key();
        if (PL_registry_key_exists(key.c_str()) != 1) {
            return -1;
        }
        Wanted wanted;
        wanted.data_source = vxs_registry_form().data_source;
        wanted.nls_language = vxs_registry_form().nls_language;
        std::vector<VXS_INSTANCE_RECORD> list;
        if (*instance == '\0') {
            if (list_kind(key, wanted, &list) != 0) {
                return -1;
            }
        } else {
            const std::string one = instance_key(instance);
            VXS_INSTANCE_RECORD record;
            if (one.empty() || PL_registry_key_exists(one.c_str()) != 1 ||
                fill_record(one, instance, wanted, &record) != 0) {
                return -1;
            }
            list.push_back(record);
        }
        return hand_over(list, count, records);
    });
}

int32_t VXS_ListAllServices(int32_t* count, VXS_INSTANCE_RECORD** records)
{
    return guarded([&]() -> int32_t {
        if (count == nullptr || records == nullptr) {
            return -1;
        }
        std::vector<std::string> kinds;
        if (zyl::registry_subkeys(VXS_REGISTRY_BASE_KEY, &kinds) != 0) {
            return -1;
        }
        std::vector<VXS_INSTANCE_RECORD> list;
        for (const std::string& kind : kinds) {
            Wanted wanted;
            wanted.nls_language = kind != "Quellix for SQLServer";
            wanted.data_source = kind != "Quellix for Oracle";
            if (list_kind(std::string(VXS_REGISTRY_BASE_KEY "\\") + kind, wanted, &list) != 0) {
                return -1;
            }
        }
        return hand_over(list, count, records);
    });
}

int32_t VXS_RegisterEventLog(const char* source, const char* message_file)
{
    if (source == nullptr || *source == '\0' || message_file == nullptr) {
        return -65;
    }
    return guarded([&]() -> int32_t {
        const std::string key = std::string(VXS_EVENTLOG_APPLICATION_KEY "\\") + source;
        if (std::strchr(source, '\\') != nullptr || PL_registry_create_key(key.c_str()) != 0) {
            std::fprintf(stderr, "Error opening/creating %s key (%d)\n", key.c_str(), errno);
            return -1;
        }
        const uint32_t types = 7;  // error, warning and information
        if (PL_registry_set_value(key.c_str(), "TypesSupported", PL_REG_DWORD, &types,
                                  sizeof types) != 0) {
            std::fprintf(stderr, "Error setting TypesSupported value (%d)\n", errno);
            return -1;
        }
        if (PL_registry_set_value(key.c_str(), "EventMessageFile", PL_REG_EXPAND_SZ,
                                  message_file, std::strlen(message_file)) != 0) {
            std::fprintf(stderr, "Error setting EventMessageFile value (%d)\n", errno);
            return -1;
        }
        return 0;
    });
}

int32_t VXS_UnRegisterEventLog(const char* source)
{
    return guarded([&]() -> int32_t {
        if (PL_registry_key_exists(VXS_EVENTLOG_APPLICATION_KEY) != 1) {
            std::fprintf(stderr, "Error opening eventlog key\n");
            return -1;
        }
        return VXS_DeleteKeyTree(VXS_EVENTLOG_APPLICATION_KEY, source);
    });
}
