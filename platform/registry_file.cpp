/*
 * platform/registry_file.cpp
 *    The registry store: a text file of keys and typed values, replaced whole on every change.
 *
 * INTERFACE ROUTINES
 *    PL_registry_path, PL_registry_create_key, PL_registry_key_exists, PL_registry_set_value,
 *    PL_registry_get_value, PL_registry_delete_value, PL_registry_delete_tree,
 *    zyl::registry_subkeys
 *
 * NOTES
 *    The store in memory is a map from key path to the key's values, both ordered without
 *    regard to ASCII case. Every key path in the map has all its ancestors in the map too, so
 *    the direct subkeys of a key are the entries right after it whose path is one part longer.
 */
#include "platform/registry_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <new>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/fdio.h"

namespace {

constexpr size_t max_file_size = 16 * 1024 * 1024;

int fail(int error)
{
    errno = error;
    return -1;
}

// The collating value of a character: ASCII case folded, and the backslash below everything
// else, so that a key's subtree directly follows the key.
int collate(char ch)
{
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
        return 0;
    }
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const
    {
        const size_t n = a.size() < b.size() ? a.size() : b.size();
        for (size_t i = 0; i < n; ++i) {
            const int x = collate(a[i]);
            const int y = collate(b[i]);
            if (x != y) {
                return x < y;
            }
        }
        return a.size() < b.size();
    }
};

// Whether path lies below key (begins with key and a backslash, case aside).
bool below(const std::string& path, const std::string& key)
{
    if (path.size() <= key.size() + 1 || path[key.size()] != '\\') {
        return false;
    }
    for (size_t i = 0; i < key.size(); ++i) {
        if (collate(path[i]) != collate(key[i])) {
            return false;
        }
    }
    return true;
}

struct Value {
    int type = PL_REG_SZ;
    std::string data;
};

using Values = std::map<std::string, Value, CaseLess>;
using Store = std::map<std::string, Values, CaseLess>;

// A key path without leading, trailing or doubled backslashes; empty for an invalid one.
std::string normal_key(const char* key)
{
    std::string out;
    if (key == nullptr) {
        return out;
    }
    for (const char* p = key; *p != '\0'; ++p) {
        if (*p == '\\' && (out.empty() || out.back() == '\\')) {
            continue;
        }
        out += *p;
    }
    while (!out.empty() && out.back() == '\\') {
        out.pop_back();
    }
    return out;
}

bool valid_name(const char* name)
{
    return name != nullptr;  // the empty name is a key's default value
}

// ---- the file -------------------------------------------------------------------------------

int store_path(std::string* path)
{
    const char* file = std::getenv("ZYLREGISTRY");
    if (file != nullptr && *file != '\0') {
        *path = file;
        return 0;
    }
    const char* home = std::getenv("ZYLHOME");
    if (home == nullptr || *home == '\0') {
        return fail(ENOENT);
    }
    *path = std::string(home) + "/etc/registry.zyl";
    return 0;
}

const char hex_digits[] = "0123456789ABCDEF";

std::string escape(const std::string& text, const char* extra)
{
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f || c == '%' || (c != '\0' && std::strchr(extra, c) != nullptr)) {
            out += '%';
            out += hex_digits[c >> 4];
            out += hex_digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool unescape(const std::string& text, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) {
            return false;
        }
        const int hi = hex_value(text[i + 1]);
        const int lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        *out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

const char* type_word(int type)
{
    switch (type) {
    case PL_REG_SZ:
        return "sz";
    case PL_REG_EXPAND_SZ:
        return "expand_sz";
    case PL_REG_BINARY:
        return "binary";
    case PL_REG_DWORD:
        return "dword";
    default:
        return nullptr;
    }
}

int type_of_word(const std::string& word)
{
    for (int type : {PL_REG_SZ, PL_REG_EXPAND_SZ, PL_REG_BINARY, PL_REG_DWORD}) {
        if (word == type_word(type)) {
            return type;
        }
    }
    return 0;
}

std::string format_data(const Value& v)
{
    if (v.type == PL_REG_DWORD) {
        uint32_t n = 0;
        std::memcpy(&n, v.data.data(), sizeof n);
        return std::to_string(n);
    }
    if (v.type == PL_REG_BINARY) {
        std::string out;
        for (unsigned char c : v.data) {
            out += hex_digits[c >> 4];
            out += hex_digits[c & 15];
        }
        return out;
    }
    return escape(v.data, "");
}

bool parse_data(int type, const std::string& text, std::string* data)
{
    if (type == PL_REG_DWORD) {
        if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        const unsigned long long n = std::strtoull(text.c_str(), nullptr, 10);
        if (n > UINT32_MAX) {
            return false;
        }
        const uint32_t word = static_cast<uint32_t>(n);
        data->assign(reinterpret_cast<const char*>(&word), sizeof word);
        return true;
    }
    if (type == PL_REG_BINARY) {
        if (text.size() % 2 != 0) {
            return false;
        }
        data->clear();
        for (size_t i = 0; i < text.size(); i += 2) {
            const int hi = hex_value(text[i]);
            const int lo = hex_value(text[i + 1]);
            if (hi < 0 || lo < 0) {
                return false;
            }
            *data += static_cast<char>(hi * 16 + lo);
        }
        return true;
    }
    return unescape(text, data);
}

// Adds key and every key above it.
Values& add_key(Store* store, const std::string& key)
{
    for (size_t pos = key.find('\\'); pos != std::string::npos; pos = key.find('\\', pos + 1)) {
        store->try_emplace(key.substr(0, pos));
    }
    return (*store)[key];
}

bool parse_line(const std::string& line, Store* store, std::string* current)
{
    if (line.empty() || line[0] == '#') {
        return true;
    }
    if (line[0] == '[') {
        std::string key;
        if (line.size() < 3 || line.back() != ']' || !unescape(line.substr(1, line.size() - 2), &key)) {
            return false;
        }
        *current = normal_key(key.c_str());
        if (current->empty()) {
            return false;
        }
        add_key(store, *current);
        return true;
    }
    const size_t eq = line.find('=');
    const size_t colon = eq == std::string::npos ? eq : line.find(':', eq);
    if (current->empty() || colon == std::string::npos) {
        return false;
    }
    std::string name;
    Value v;
    v.type = type_of_word(line.substr(eq + 1, colon - eq - 1));
    if (v.type == 0 || !unescape(line.substr(0, eq), &name) ||
        !parse_data(v.type, line.substr(colon + 1), &v.data)) {
        return false;
    }
    (*store)[*current][name] = v;
    return true;
}

// Reads the store; a missing file is an empty store.
int load(const std::string& path, Store* store)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? 0 : -1;
    }
    struct stat st {};
    std::string text;
    int rc = fstat(fd, &st);
    if (rc == 0 && (!S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > max_file_size)) {
        rc = fail(EINVAL);
    }
    if (rc == 0) {
        text.resize(static_cast<size_t>(st.st_size));
        rc = PL_read_full(fd, text.data(), text.size());
    }
    const int error = errno;
    close(fd);
    if (rc != 0) {
        return fail(error);
    }
    std::string current;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (!parse_line(text.substr(start, end - start), store, &current)) {
            return fail(EINVAL);
        }
        start = end + 1;
    }
    return 0;
}

std::string format_store(const Store& store)
{
    std::string text = "# registry.zyl: keys and values of the installation, written by its "
                       "registry functions\n";
    // (appended piece by piece: g++ 12 at -O3 warns falsely of overlapping copies in
    // "[" + key + "]\n")
    for (const auto& [key, values] : store) {
        text += '[';
        text += escape(key, "");
        text += "]\n";
        for (const auto& [name, v] : values) {
            text += escape(name, "=[#");
            text += '=';
            text += type_word(v.type);
            text += ':';
            text += format_data(v);
            text += '\n';
        }
    }
    return text;
}

// Writes the store to a new file beside path and renames it over path.
int save(const std::string& path, const Store& store)
{
    const std::string text = format_store(store);
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    int rc = fchmod(fd, 0644);
    if (rc == 0) {
        rc = PL_write_full(fd, text.data(), text.size());
    }
    if (rc == 0) {
        rc = fsync(fd);
    }
    const int error = errno;
    if (close(fd) != 0 && rc == 0) {
        rc = -1;
    }
    if (rc == 0 && rename(temp.c_str(), path.c_str()) == 0) {
        return 0;
    }
    const int failure = rc != 0 ? error : errno;
    unlink(temp.c_str());
    return fail(failure);
}

// Runs change on the store under the writers' lock and saves it when change returns 0.
template <typename Change>
int modify(Change change)
{
    std::string path;
    if (store_path(&path) != 0) {
        return -1;
    }
    const int lock = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) {
        return -1;
    }
    int rc;
    while ((rc = flock(lock, LOCK_EX)) != 0 && errno == EINTR) {
    }
    Store store;
    if (rc == 0) {
        rc = load(path, &store);
    }
    if (rc == 0) {
        rc = change(&store);
    }
    if (rc == 0) {
        rc = save(path, store);
    }
    const int error = errno;
    close(lock);  // releases the lock
    return rc == 0 ? 0 : fail(error);
}

template <typename Read>
int inspect(Read read)
{
    std::string path;
    Store store;
    if (store_path(&path) != 0 || load(path, &store) != 0) {
        return -1;
    }
    return read(store);
}

// Wraps a body so that no exception leaves the C interface.
template <typename Body>
int guarded(Body body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return fail(ENOMEM);
    }
}

}  // namespace

int PL_registry_path(char* path, size_t size)
{
    return guarded([&] {
        std::string p;
        if (path == nullptr) {
            return fail(EINVAL);
        }
        if (store_path(&p) != 0) {
            return -1;
        }
        if (p.size() >= size) {
            return fail(ENAMETOOLONG);
        }
        std::memcpy(path, p.c_str(), p.size() + 1);
        return 0;
    });
}

int PL_registry_create_key(const char* key)
{
    return guarded([&] {
        const std::string k = normal_key(key);
        if (k.empty()) {
            return fail(EINVAL);
        }
        return modify([&](Store* store) {
            add_key(store, k);
            return 0;
        });
    });
}

int PL_registry_key_exists(const char* key)
{
    return guarded([&] {
        const std::string k = normal_key(key);
        if (k.empty()) {
            return fail(EINVAL);
        }
        return inspect([&](const Store& store) { return store.count(k) != 0 ? 1 : 0; });
    });
}

int PL_registry_set_value(const char* key, const char* name, int type, const void* data,
                          size_t size)
{
    return guarded([&] {
        const std::string k = normal_key(key);
        if (k.empty() || !valid_name(name) || type_word(type) == nullptr ||
            (data == nullptr && size != 0) || (type == PL_REG_DWORD && size != 4) ||
            size > max_file_size / 4) {
            return fail(EINVAL);
        }
        Value v;
        v.type = type;
        v.data.assign(static_cast<const char*>(data), size);
        return modify([&](Store* store) {
            add_key(store, k)[name] = v;
            return 0;
        });
    });
}

int PL_registry_get_value(const char* key, const char* name, int* type, void* data,
                          size_t capacity, size_t* size)
{
    return guarded([&] {
        const std::string k = normal_key(key);
        if (k.empty() || !valid_name(name) || data == nullptr) {
            return fail(EINVAL);
        }
        return inspect([&](const Store& store) {
            const auto key_it = store.find(k);
            if (key_it == store.end()) {
                return fail(ENOENT);
            }
            const auto value_it = key_it->second.find(name);
            if (value_it == key_it->second.end()) {
                return fail(ENODATA);
            }
            const Value& v = value_it->second;
            const bool text = v.type == PL_REG_SZ || v.type == PL_REG_EXPAND_SZ;
            if (v.data.size() + (text ? 1 : 0) > capacity) {
                return fail(ERANGE);
            }
            std::memcpy(data, v.data.data(), v.data.size());
            if (text) {
                static_cast<char*>(data)[v.data.size()] = '\0';
            }
            if (type != nullptr) {
                *type = v.type;
            }
            if (size != nullptr) {
                *size = v.data.size();
            }
            return 0;
        });
    });
}

int PL_registry_delete_value(const char* key, const char* name)
{
    return guarded([&] {
        const std::string k = normal_key(key);
        if (k.empty() || !valid_name(name)) {
            return fail(EINVAL);
        }
        return modify([&](Store* store) {
            const auto it = store->find(k);
            if (it == store->end()) {
                return fail(ENOENT);
            }
            return it->second.erase(name) != 0 ? 0 : fail(ENODATA);
        });
    });
}

int PL_registry_delete_tree(const char* key)
{
    return guarded([&] {
        const std::string k = normal_key(key);
        if (k.empty()) {
            return fail(EINVAL);
        }
        return modify([&](Store* store) {
            const auto first = store->find(k);
            if (first == store->end()) {
                return fail(ENOENT);
            }
            // The key's subtree directly follows it (see collate).
            auto last = std::next(first);
            while (last != store->end() && below(last->first, k)) {
                ++last;
            }
            store->erase(first, last);
            return 0;
        });
    });
}

int zyl::registry_subkeys(const std::string& key, std::vector<std::string>* names)
{
    return guarded([&] {
        const std::string k = normal_key(key.c_str());
        if (k.empty() || names == nullptr) {
            return fail(EINVAL);
        }
        return inspect([&](const Store& store) {
            const auto it = store.find(k);
            if (it == store.end()) {
                return fail(ENOENT);
            }
            names->clear();
            const size_t depth = k.size() + 1;
            for (auto sub = std::next(it); sub != store.end() && below(sub->first, k); ++sub) {
                const std::string& path = sub->first;
                if (path.find('\\', depth) == std::string::npos) {
                    names->push_back(path.substr(depth));
                }
            }
            return 0;
        });
    });
}
