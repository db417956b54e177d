/*
 * platform/registry_file.h
 *    The registry stand-in: keys with typed values kept in one text file of the installation,
 *    read without a lock and changed atomically under one.
 *
 * INTERFACE ROUTINES
 *    PL_registry_path         - the file of the store
 *    PL_registry_create_key   - make a key (and the keys above it)
 *    PL_registry_key_exists   - whether a key exists
 *    PL_registry_set_value    - set a value of a key (the key is made when missing)
 *    PL_registry_get_value    - read a value
 *    PL_registry_delete_value - remove a value
 *    PL_registry_delete_tree  - remove a key with all its subkeys
 *    zyl::registry_subkeys    - the names of a key's direct subkeys, in order (C++)
 *
 * NOTES
 *    The file is ZYLREGISTRY when that is set, else ZYLHOME/etc/registry.zyl; a missing file is
 *    an empty store. Key paths are backslash-separated ("Software\Norvane\..."), compared, like
 *    value names, without regard to ASCII case; the spelling first written is kept. Subkeys are
 *    listed in that case-blind alphabetical order.
 *
 *    A change reads the file, changes it in memory and writes a new file beside it that then
 *    replaces the old one by rename, all under an exclusive flock(2) of "<file>.lock"; readers
 *    take no lock, since they see the old file or the new one whole. The file is mode 0644: it
 *    is the installation's configuration, readable by its users, and holds no secret.
 *
 *    File format, one item a line:
 *      # comment
 *      [<key path>]
 *      <value name>=<type>:<data>      type sz, expand_sz, dword (decimal) or binary (hex)
 *    In key paths, names and texts "%", control characters, and in names "=", "[" and "#" are
 *    written as %XX. A line of another form makes the file malformed (EINVAL): it is then
 *    neither read nor changed, so nothing in it is lost.
 */
#ifndef PLATFORM_REGISTRY_FILE_H
#define PLATFORM_REGISTRY_FILE_H

#include <stddef.h>

enum {
    PL_REG_SZ = 1,        /* text, stored without its terminator */
    PL_REG_EXPAND_SZ = 2, /* text naming environment variables */
    PL_REG_BINARY = 3,    /* bytes */
    PL_REG_DWORD = 4      /* 32-bit number, 4 bytes in host order */
};

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the store's file name into path. 0; -1 with errno (ENOENT when neither ZYLREGISTRY
   nor ZYLHOME is set, ENAMETOOLONG). */
int PL_registry_path(char* path, size_t size);

/* Makes key and the keys above it. 0; -1 with errno. */
int PL_registry_create_key(const char* key);

/* 1 when key exists, 0 when not, -1 with errno. */
int PL_registry_key_exists(const char* key);

/* Sets value name of key (the key made when missing) to size bytes of data of type (a dword
   must be 4 bytes). 0; -1 with errno (EINVAL for a bad type, name or key). */
int PL_registry_set_value(const char* key, const char* name, int type, const void* data,
                          size_t size);

/* Reads value name of key: its type into *type (may be null), its bytes into data (capacity
   bytes; a text gets a terminator, which must fit too) and their number, terminator not
   counted, into *size (may be null). 0; -1 with errno (ENOENT no such key, ENODATA no such
   value, ERANGE the value does not fit). */
int PL_registry_get_value(const char* key, const char* name, int* type, void* data,
                          size_t capacity, size_t* size);

/* Removes value name of key. 0; -1 with errno (ENOENT no such key, ENODATA no such value). */
int PL_registry_delete_value(const char* key, const char* name);

/* Removes key with all keys below it. 0; -1 with errno (ENOENT no such key). */
int PL_registry_delete_tree(const char* key);

#ifdef __cplusplus
}

#include <string>
#include <vector>

namespace zyl {
// The direct subkeys of key (their last path part). 0; -1 with errno (ENOENT no such key).
int registry_subkeys(const std::string& key, std::vector<std::string>* names);
}  // namespace zyl
#endif

#endif /* PLATFORM_REGISTRY_FILE_H */
