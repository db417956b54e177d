/*
 * tools/zyladm_locators.h
 *    The standard locators of an instance, made from the home's template files over the setup
 *    program's client connection, and handed to the administrator "zyl".
 *
 * INTERFACE ROUTINES
 *    setup_load_locators      - every template of ZYLHOME/geocode/templates, in name order
 *    load_locator_file        - one template: read, checked, then created or replacing the
 *                               stored locator of its name
 *    locator_is_current       - whether a template-type file must replace the stored locator
 *    setup_fix_locator_owner  - the locators this run created, and their property rows, given
 *                               to the administrator
 *
 * NOTES
 *    All lines go to standard error. A template is read and checked whole before the stored
 *    locator of its name is touched; the stored one is deleted only when the new one is ready,
 *    and stored again when the create fails. A locator of another type than template whose
 *    name the administrator already holds is kept (-276, silent).
 */
#ifndef TOOLS_ZYLADM_LOCATORS_H
#define TOOLS_ZYLADM_LOCATORS_H

#include <cstdint>
#include <string>
#include <vector>

#include "vx.h"

constexpr int kLocatorsReplace = 1; /* upgrade: a failing file does not stop the load */
constexpr int kLocatorsCreate = 3;  /* install: the first failing file ends it */

/* The engine library whose presence lets an instance go without templates: looked for in the
 * home's lib, then bin folder. */
constexpr const char* kLocatorEngineLibrary = "liblorix.so";

/* What one load made under the connected user: the locators' ids and names, in order. */
struct LocatorsCreated {
    std::vector<int32_t> ids;
    std::vector<std::string> names;
};

/* Loads every "*.lot" of home/geocode/templates in name order (mode kLocatorsReplace or
 * kLocatorsCreate). 0; -269 when there is none and the engine library is present; -1 when
 * there is none and no engine library ("Locator files could not be found."); in create mode
 * the code of the first failing file. What was made goes into *created either way. */
int setup_load_locators(VX_CONNECTION connection, int mode, const char* home,
                        LocatorsCreated* created);

/* One template file. 0 (created, or the stored one kept as current); -276 when a locator of
 * its name exists and is kept; else a code, the stored locator unchanged. */
int load_locator_file(VX_CONNECTION connection, const char* path, LocatorsCreated* created);

/* 1 when a template of build_version must be stored, 0 when the stored locator is kept.
 * *exists: 1 when a locator stored_name exists (it is then read into stored), else 0. */
int locator_is_current(VX_CONNECTION connection, const char* stored_name,
                       const char* build_version, int* exists, VX_LOCATORINFO* stored);

/* Gives the locators of created and their property rows above max_metadata_id to the
 * administrator; when the administrator already holds such rows (a duplicate key) those of
 * this run are deleted instead. Nothing for the administrator's own connection. 0 or a code. */
int setup_fix_locator_owner(VX_CONNECTION connection, const LocatorsCreated& created,
                            int32_t max_metadata_id);

#endif /* TOOLS_ZYLADM_LOCATORS_H */
