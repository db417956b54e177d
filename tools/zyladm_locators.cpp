/*
 * tools/zyladm_locators.cpp
 *    The standard locators of an instance from the home's template files (see
 *    zyladm_locators.h).
 *
 * INTERFACE ROUTINES
 *    setup_load_locators, load_locator_file, locator_is_current, setup_fix_locator_owner
 *
 * NOTES
 *    The files are taken in name order, not in the order the file system lists them, so two
 *    runs load alike. The locators are made under the connected user and then given to the
 *    administrator by their ids, so that rows another program added meanwhile stay its own.
 *    Only fixed names, numbers and names that DB_check_identifier passed reach statement text.
 */
#include "tools/zyladm_locators.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "db/interface/dbgetid.h"
#include "tools/locator_file.h"
#include "tools/zyladm.h"
#include "tools/zylsetup.h"
#include "vx_codes.h"

namespace {

namespace fs = std::filesystem;

// The administrator's name. It is spliced into statement text as the schema of the ZYL_ tables,
// put before stored names on SQL Server, and compared without case to the connected user.
constexpr const char* kAdmin = "zyl";
constexpr int32_t kSqlServer = 5;
// SQL Server's error number for a duplicate key. exec_sql returns it negated so that it stays
// apart from the VX codes.
constexpr int32_t kDuplicateKey = 2627;
// Selects the locators' rows in ZYL_metadata, through the object_type column.
constexpr int32_t kLocatorObject = 2;

struct InfoFree {
    void operator()(VX_LOCATORINFO* l) const { VX_locatorinfo_free(l); }
};
using Info = std::unique_ptr<VX_LOCATORINFO, InfoFree>;

// The creation code goes to *rc, so the caller tests that and not the pointer. On failure the Info
// may hold null, for which unique_ptr does not call its deleter.
Info new_info(int* rc)
{
    VX_LOCATORINFO* l = nullptr;
    *rc = VX_locatorinfo_create(&l);
    return Info(l);
}

/* The code, the name's line and for a DBMS error the connection's details. */
void print_locator_error(VX_CONNECTION c, int rc, const std::string& name)
{
    char text[512] = "";
    VX_error_get_string(rc, text);
    std::fprintf(stderr, "\tError: %s (%d).\n", text, rc);
    std::fprintf(stderr, "\tError: Cannot create locator \"%s\"\n", name.c_str());
    // Only a DBMS error has details on the connection worth printing; for other codes the text
    // above is all there is.
    if (rc != VX_DBMS_ERROR)
        return;
    VX_ERROR e{};
    VX_connection_get_ext_error(c, &e);
    setup_print_dbms_error(e);
}

/* The template's fields and properties into l. 0 or the failing setter's code. */
int fill_info(const LocatorTemplate& t, VX_LOCATORINFO* l)
{
    int rc = VX_locatorinfo_set_name(l, t.name.c_str());
    if (rc == 0)
        rc = VX_locatorinfo_set_description(l, t.description.c_str());
    // The category is set inside the condition, so its own message appears only when this setter
    // fails and not when an earlier one did.
    if (rc == 0 && (rc = VX_locatorinfo_set_category(l, t.category.c_str())) != 0)
        std::fprintf(stderr, "\tError: Cannot set locator category: \"%s\"\n",
                     t.category.c_str());
    if (rc == 0)
        rc = VX_locatorinfo_set_type(l, t.type);
    if (rc != 0)
        return rc;
    // The arrays only borrow the strings of t, which must stay unchanged until the call below
    // returns. Names and values are paired by index.
    std::vector<char*> names, values;
    for (const auto& [name, value] : t.properties) {
        names.push_back(const_cast<char*>(name.c_str()));
        values.push_back(const_cast<char*>(value.c_str()));
    }
    return VX_locatorinfo_set_property_values(l, static_cast<int32_t>(names.size()),
                                              names.data(), values.data());
}

/* The locator of the plain name just stored under the connected user, noted by its id. */
void note_created(VX_CONNECTION c, const std::string& name, LocatorsCreated* created)
{
    // The create does not hand back an id, so the locator is looked up again by its plain name,
    // which resolves to the connected user's own. If the lookup fails or the id is not positive,
    // nothing is noted and the owner change will leave that locator alone. The two vectors grow
    // together, one entry each.
    int rc = 0;
    Info stored = new_info(&rc);
    int32_t id = 0;
    if (rc == 0 && VX_locator_get_info(c, name.c_str(), stored.get()) == 0 &&
        VX_locatorinfo_get_id(stored.get(), &id) == 0 && id > 0) {
        created->ids.push_back(id);
        created->names.push_back(name);
    }
}

/* Whether the connected user holds a locator of the plain name other than the stored one. */
bool user_holds_name(VX_CONNECTION c, const std::string& name, const std::string& stored_name)
{
    // Both names are resolved to ids and the ids compared. With own id 12 and stored id 12 both
    // names mean one locator and the answer is false. When no stored locator is found its id stays
    // 0, so 12 against 0 gives true. Where the stored name equals the plain name, the ids agree
    // and the answer is false.
    int rc_own = 0, rc_stored = 0;
    Info own = new_info(&rc_own), stored = new_info(&rc_stored);
    int32_t own_id = 0, stored_id = 0;
    if (rc_own != 0 || rc_stored != 0 || VX_locator_get_info(c, name.c_str(), own.get()) != 0 ||
        VX_locatorinfo_get_id(own.get(), &own_id) != 0)
        return false;
    if (VX_locator_get_info(c, stored_name.c_str(), stored.get()) == 0)
        VX_locatorinfo_get_id(stored.get(), &stored_id);
    return own_id != stored_id;
}

/* Stores fresh in place of the stored locator (deleted first when exists); when the create
 * fails after the delete, the record read before is stored again. 0 or the create's code. */
int replace_stored(VX_CONNECTION c, const std::string& stored_name, bool exists,
                   VX_LOCATORINFO* old, VX_LOCATORINFO* fresh, const std::string& name,
                   LocatorsCreated* created)
{
    // The old locator has to go first, as the new one takes its name. If the delete fails nothing
    // has changed yet, and the function leaves before the create.
    if (exists) {
        const int rc = VX_locator_delete(c, stored_name.c_str());
        if (rc != 0) {
            std::fprintf(stderr, "\tError: Cannot delete locator: \"%s\"\n",
                         stored_name.c_str());
            print_locator_error(c, rc, name);
            return rc;
        }
    }
    const int rc = VX_locator_create(c, fresh);
    if (rc == 0) {
        note_created(c, name, created);
        std::fprintf(stderr, "\tSuccessfully created locator \"%s\"\n", name.c_str());
        return 0;
    }
    if (rc == VX_SSA_EXEC_ERROR)
        std::fprintf(stderr, "\tError preparing locator \"%s\"\n", name.c_str());
    // An existing name is an expected outcome that setup_load_locators passes over, so it gets no
    // error lines.
    if (rc != VX_LOCATOR_EXISTS)
        print_locator_error(c, rc, name); /* before the restore changes the details */
    // The restored locator is a new row made under the connected user, so it is noted as well and
    // later goes to the administrator like a fresh one.
    if (exists) {
        if (VX_locator_create(c, old) == 0)
            note_created(c, name, created);
        else
            std::fprintf(stderr, "\tError: Cannot store locator \"%s\" again\n",
                         stored_name.c_str());
    }
    return rc;
}

// Tells an installation that has the engine but lacks its templates from one without the engine.
// The error_code overload keeps a missing directory from throwing.
bool engine_library_present(const char* home)
{
    std::error_code ec;
    for (const char* dir : {"lib", "bin"})
        if (fs::exists(fs::path(home) / dir / kLocatorEngineLibrary, ec))
            return true;
    return false;
}

// Full paths of the regular files ending in ".lot", matched with case; a file named just ".lot" is
// too short to count. A missing or unreadable directory ends the loop at once and gives an empty
// list, which the caller takes as no templates.
std::vector<std::string> template_files(const char* home)
{
    std::vector<std::string> files;
    std::error_code ec;
    const fs::path dir = fs::path(home) / "geocode" / "templates";
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".lot") == 0 &&
            it->is_regular_file(ec))
            files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

/* ---- statements of the owner fix ---- */

int exec_sql(VX_CONNECTION c, const std::string& sql)
{
    VX_ERROR e{};
    const int rc = adm_exec_sql(c, sql.c_str(), &e);
    if (rc != VX_DBMS_ERROR)
        return rc;
    if (e.ext_error == kDuplicateKey)
        return -kDuplicateKey; /* told apart from every other failure by the caller */
    if (e.err_msg1[0] != '\0')
        std::fprintf(stderr, "Extended Error: %s(%d)", e.err_msg1, e.ext_error);
    return rc;
}

// Ids 7 and 9 become "7, 9". An empty vector gives an empty string, which would make "IN ()"
// invalid SQL, so callers test for emptiness first.
std::string id_list(const std::vector<int32_t>& ids)
{
    std::string list;
    for (const int32_t id : ids)
        list += (list.empty() ? "" : ", ") + std::to_string(id);
    return list;
}

/* The property rows above max_metadata_id of the locators created, kept by the user. */
int created_property_rows(VX_CONNECTION c, const std::string& user,
                          const LocatorsCreated& created, int32_t max_metadata_id,
                          std::vector<int32_t>* rows)
{
    VX_STREAM s = nullptr;
    int rc = VX_stream_create(c, &s);
    if (rc != 0)
        return rc;
    // The user's name goes into the text between quotes, so it must have passed
    // DB_check_identifier before this call. The bound on record_id leaves out rows that were there
    // before the load.
    const std::string sql = std::string("SELECT record_id, object_name FROM ") + kAdmin +
                            ".ZYL_metadata WHERE object_type = " +
                            std::to_string(kLocatorObject) + " AND upper(object_owner) = upper('" +
                            user + "') AND record_id > " + std::to_string(max_metadata_id);
    rc = VX_stream_prepare_sql(s, sql.c_str());
    if (rc == 0)
        rc = VX_stream_execute(s);
    // The loop ends on any nonzero code, including the normal VX_STREAM_FINISHED, which is turned
    // into 0 at the return.
    while (rc == 0 && (rc = VX_stream_fetch(s)) == 0) {
        int32_t id = 0;
        char name[256] = "";
        if ((rc = VX_stream_get_integer(s, 1, &id)) == 0)
            rc = VX_stream_get_string(s, 2, name);
        // Rows above the bound may belong to locators another program added under the same user,
        // so only names noted during the load are accepted. The break keeps an id from being
        // listed twice when a name was noted twice.
        for (const std::string& made : created.names)
            if (rc == 0 && strcasecmp(made.c_str(), name) == 0) {
                rows->push_back(id);
                break;
            }
    }
    VX_stream_free(s);
    return rc == VX_STREAM_FINISHED ? 0 : rc;
}

/* The statements in one transaction. 0, -2627 for a duplicate key, or a code. */
int run_together(VX_CONNECTION c, const std::vector<std::string>& statements)
{
    int rc = VX_connection_start_transaction(c);
    if (rc != 0)
        return rc;
    for (const std::string& sql : statements)
        if ((rc = exec_sql(c, sql)) != 0)
            break;
    if (rc == 0 && (rc = VX_connection_commit_transaction(c)) == 0)
        return 0;
    // Reached when a statement or the commit fails. The rollback undoes the statements before it,
    // so the caller can start again with another list; rc keeps the first failure.
    VX_connection_rollback_transaction(c);
    return rc;
}

}  // namespace

// Returns 1 when the template should be stored and 0 when the stored one is recent enough. *exists
// tells the caller whether there is something to delete first, and stored is filled for a later
// restore.
int locator_is_current(VX_CONNECTION connection, const char* stored_name,
                       const char* build_version, int* exists, VX_LOCATORINFO* stored)
{
    *exists = 0;
    if (VX_locator_get_info(connection, stored_name, stored) != 0)
        return 1;
    *exists = 1;
    int32_t count = 0;
    char** names = nullptr;
    char** values = nullptr;
    if (VX_locatorinfo_get_property_values(stored, &count, &names, &values) != 0)
        return 1;
    // Stays 1 when there is no buildversion property or its value cannot be parsed, so such a
    // locator is replaced. The first property of that name decides.
    int store = 1;
    for (int32_t i = 0; i < count; ++i) {
        if (strcasecmp(names[i], "buildversion") != 0)
            continue;
        std::string revision;
        // Only a strictly newer template replaces the stored one; an equal version is kept, so a
        // second run with the same files changes nothing.
        if (parse_revision(values[i], &revision) == 0)
            store = compare_build_versions(build_version, revision.c_str()) > 0 ? 1 : 0;
        break;
    }
    VX_locatorinfo_free_property_values(count, names, values);
    return store;
}

// Reads and checks the file and fills the new record before anything in the database is touched.
// Only a locator of type VX_LOCATOR_TEMPLATE can replace a stored one; other types are created
// only if the name is free.
int load_locator_file(VX_CONNECTION connection, const char* path, LocatorsCreated* created)
{
    int32_t dbms = 0, properties = 0;
    int rc = VX_connection_get_dbms_info(connection, &dbms, &properties);
    LocatorTemplate t;
    if (rc == 0 && (rc = read_locator_file(path, &t)) != 0)
        std::fprintf(stderr, "\tError: Invalid locator property file '%s'\n", path);
    if (rc == 0 && t.type == kLocatorTypeUnset) {
        std::fprintf(stderr, "\tError: Valid locator type must be specified\n");
        rc = VX_UNSUPPORTED_LOCATOR_TYPE;
    }
    Info fresh, old;
    if (rc == 0)
        fresh = new_info(&rc);
    if (rc == 0)
        old = new_info(&rc);
    if (rc == 0)
        rc = fill_info(t, fresh.get());
    if (rc != 0) {
        print_locator_error(connection, rc, t.name);
        return rc;
    }
    // On SQL Server the plain name would resolve to the connected user's locator, so the
    // administrator's is addressed by its qualified name, such as "zyl.Name" for a template called
    // Name.
    const std::string stored_name = dbms == kSqlServer ? std::string(kAdmin) + "." + t.name
                                                       : t.name;
    if (user_holds_name(connection, t.name, stored_name))
        return VX_LOCATOR_EXISTS; /* the create would fail: the stored one is not touched */
    int exists = 0;
    // old receives the stored record here, and replace_stored puts it back if the create fails.
    // For the other types exists stays 0, so no delete happens.
    if (t.type == VX_LOCATOR_TEMPLATE) {
        if (locator_is_current(connection, stored_name.c_str(), t.build_version.c_str(), &exists,
                               old.get()) == 0)
            return 0;
    } else if (VX_locator_get_info(connection, stored_name.c_str(), old.get()) == 0) {
        return VX_LOCATOR_EXISTS; /* the administrator holds the name: kept */
    }
    return replace_stored(connection, stored_name, exists != 0, old.get(), fresh.get(), t.name,
                          created);
}

// In kLocatorsCreate mode the first real failure stops the load and its code is returned. In other
// modes a failing file is passed over and the result is still 0. A name already held is not a
// failure in either mode.
int setup_load_locators(VX_CONNECTION connection, int mode, const char* home,
                        LocatorsCreated* created)
{
    const std::vector<std::string> files = template_files(home);
    if (files.empty()) {
        if (engine_library_present(home))
            return VX_INVALID_FILE_PATH;
        std::fprintf(stderr, "Locator files could not be found.\n");
        return -1;
    }
    for (const std::string& file : files) {
        const int rc = load_locator_file(connection, file.c_str(), created);
        if (rc == 0 || rc == VX_LOCATOR_EXISTS)
            continue;
        if (mode == kLocatorsCreate) {
            std::fprintf(stderr, "Error (%d) creating locator(%s).\n", rc, file.c_str());
            return rc;
        }
    }
    return 0;
}

// Tries to change the owner of the noted locators and their property rows, and falls back to
// deleting them when the administrator already has the same keys.
int setup_fix_locator_owner(VX_CONNECTION connection, const LocatorsCreated& created,
                            int32_t max_metadata_id)
{
    char user[64] = "";
    const bool known = VX_connection_get_user_name(connection, user) == 0;
    // Nothing to hand over. Leaving here also ensures that the id list of the locators is not
    // empty below.
    if ((known && strcasecmp(user, kAdmin) == 0) || created.ids.empty())
        return 0;
    if (!known || DB_check_identifier(nullptr, user) != 0)
        return VX_INVALID_IDENTIFIER;
    std::vector<int32_t> rows;
    // The property rows are found by their present owner, so they must be read before the updates
    // change object_owner.
    int rc = created_property_rows(connection, user, created, max_metadata_id, &rows);
    if (rc != 0)
        return rc;
    // The owner is written in the case the user's name has: "scott" leads to 'zyl', "SCOTT" to
    // 'ZYL'. One lower-case letter is enough for the former.
    const bool lower = std::any_of(user, user + std::strlen(user),
                                   [](char ch) { return std::islower(static_cast<unsigned char>(ch)); });
    const std::string owner = lower ? "'zyl'" : "'ZYL'";
    const std::string locators = id_list(created.ids);
    std::vector<std::string> updates = {std::string("update ") + kAdmin +
                                        ".ZYL_locators set owner = " + owner +
                                        " where locator_id IN (" + locators + ")"};
    std::vector<std::string> deletes = {std::string("delete from ") + kAdmin +
                                        ".ZYL_locators where locator_id IN (" + locators + ")"};
    // Locators without property rows need only the first statement of each list.
    if (!rows.empty()) {
        updates.push_back(std::string("update ") + kAdmin + ".ZYL_metadata set object_owner = " +
                          owner + " where record_id IN (" + id_list(rows) + ")");
        deletes.push_back(std::string("delete from ") + kAdmin +
                          ".ZYL_metadata where record_id IN (" + id_list(rows) + ")");
    }
    rc = run_together(connection, updates);
    // The first transaction was rolled back, so the rows still belong to the connected user.
    // Deleting by id removes just these and leaves the administrator's rows in place.
    if (rc == -kDuplicateKey)
        rc = run_together(connection, deletes); /* the administrator holds them already */
    // The negated number is private to this file, so callers get the ordinary DBMS error code.
    return rc == -kDuplicateKey ? VX_DBMS_ERROR : rc;
}
