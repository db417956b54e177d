/*
 * tests/db/common/version_write_cases.h
 *    The version deletes and renames both database libraries answer alike, as one table of
 *    cases that a pg test of each library runs through its own DB_sp_versions_def_* calls.
 *
 * NOTES
 *    Before the cases the test's login owns the versions P (the parent of C1 and C2) and
 *    Taken, and the administrator owns DEFAULT. The cases run in order
 *    (expect_version_write_cases); afterwards the login's versions are kRowsAfter
 *    (name<parent, ordered by name), and a delete of Q still refuses.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/interface/dbversions_io.h"
#include "vx_codes.h"

namespace versioncases {

enum class Op { kDelete, kRename };
/* Whose name a case passes as the owner: the login's, in upper or lower case, or the
 * administrator's. */
enum class Owner { kLogin, kLoginLower, kAdmin };

struct VersionWriteCase {
    const char* what;
    Op op;
    Owner owner;
    const char* name;
    std::string new_name;
    int code;
};

/* The versions the login owns before the cases: name and parent ("" none), in this order. */
struct SetupVersion {
    const char* name;
    const char* parent;
};
inline const std::vector<SetupVersion>& setup_versions()
{
    static const std::vector<SetupVersion> v = {{"P", ""}, {"C1", "P"}, {"C2", "P"}, {"Taken", ""}};
    return v;
}

inline const std::vector<VersionWriteCase>& version_write_cases()
{
    static const std::vector<VersionWriteCase> cases = {
        {"delete P with children", Op::kDelete, Owner::kLogin, "P", "", VX_VERSION_HAS_CHILDREN},
        {"delete DEFAULT", Op::kDelete, Owner::kAdmin, "DEFAULT", "", VX_NO_PERMISSIONS},
        {"rename onto a taken name", Op::kRename, Owner::kLogin, "P", "Taken", VX_VERSION_EXISTS},
        {"rename an unknown version", Op::kRename, Owner::kLogin, "Nobody", "X",
         VX_VERSION_NOT_FOUND},
        {"rename DEFAULT", Op::kRename, Owner::kAdmin, "DEFAULT", "X", VX_NO_PERMISSIONS},
        {"rename to a name of 64 characters", Op::kRename, Owner::kLogin, "P", std::string(64, 'n'),
         VX_INVALID_VERSION_NAME},
        {"rename P", Op::kRename, Owner::kLoginLower, "P", "Q", 0},
        {"delete C1", Op::kDelete, Owner::kLogin, "C1", "", 0},
    };
    return cases;
}

/* The login's versions after the cases: name<parent ('-' none), ordered by name. */
constexpr const char* kRowsAfter = "C2<Q,Q<-,Taken<-";

/* Runs the cases in order through the library's calls, the owners named admin, login and
 * login_lower as each case says; each answers its code. */
inline void expect_version_write_cases(DB_CONTEXT* ctx, const std::string& admin,
                                       const std::string& login, const std::string& login_lower)
{
    for (const VersionWriteCase& c : version_write_cases()) {
        const std::string owner = c.owner == Owner::kAdmin        ? admin
                                  : c.owner == Owner::kLoginLower ? login_lower
                                                                  : login;
        const int rc = c.op == Op::kDelete ? DB_sp_versions_def_delete(ctx, owner.c_str(), c.name)
                                           : DB_sp_versions_def_rename(ctx, owner.c_str(), c.name,
                                                                       c.new_name.c_str());
        EXPECT_EQ(rc, c.code) << c.what;
    }
}

} // namespace versioncases
