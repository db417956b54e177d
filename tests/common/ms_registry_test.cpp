/*
 * tests/common/ms_registry_test.cpp
 *    Registry keys of the installation and its instances.
 *
 *    values: the DBMS-kind key for a null instance, instance keys, reading back, deleting
 *    passwords: the administrator password is never stored, not even in the file
 *    instances: registering, listing one or all, a missing value ends a listing
 *    deleting: an instance key with nested subkeys goes whole; invalid names
 *    event log: sources registered and removed
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/env_guard.h"
#include "common/ms_registry.h"
#include "common/ms_registry_fixture.h"
#include "platform/registry_file.h"

namespace {

// Exercises the registry calls against a scratch file that the fixture sets up anew for each test,
// so a test starts with no keys at all and can check what happens before the first one exists.
// Values are written through the VXS_ functions or, where a key of another kind or a deeper path
// is needed, straight through the PL_registry_ ones. They are read back by instance name, by whole
// path, or as raw file text when absence from the whole file matters. Failures show up as return
// codes, and listings hand over memory that the test must free.
const std::string kind_key = VXS_REGISTRY_BASE_KEY "\\Quellix for SQLServer";

class MsRegistry : public zyltest::RegistryFileTest {};

TEST_F(MsRegistry, ANullInstanceWritesTheKindKeyItself)
{
    // Writing with a null instance and reading by the whole path proves which key was written;
    // reading back only through the null instance would not notice a wrong key used both ways.
    ASSERT_EQ(VXS_RegisterKey(nullptr, "ZYLHOME", "/opt/zyl"), 0);
    char buffer[VXS_REGISTRY_VALUE_SIZE];
    ASSERT_EQ(VXS_GetPathValue(kind_key.c_str(), "ZYLHOME", buffer), 0);
    EXPECT_STREQ(buffer, "/opt/zyl");
    EXPECT_EQ(value(nullptr, "ZYLHOME"), "/opt/zyl");

    ASSERT_EQ(VXS_RegisterKey("inst", "DESCRIPTION", "first"), 0);
    EXPECT_EQ(value("inst", "DESCRIPTION"), "first");
    EXPECT_EQ(value("inst", "ZYLHOME"), "<none>");       // other key
    EXPECT_EQ(VXS_UnRegisterKey("inst", "DESCRIPTION"), 0);
    EXPECT_EQ(value("inst", "DESCRIPTION"), "<none>");
    // Deleting is not idempotent: a second removal reports -1, the same as for an instance that
    // has no key at all.
    EXPECT_EQ(VXS_UnRegisterKey("inst", "DESCRIPTION"), -1);
    EXPECT_EQ(VXS_UnRegisterKey("nowhere", "DESCRIPTION"), -1);
    EXPECT_EQ(value("nowhere", "DESCRIPTION"), "<none>");

    const std::string too_long(VXS_REGISTRY_VALUE_SIZE, 'x');  // no room for the terminator
    // Storing does not check the length, so registering succeeds and only the read fails: the text
    // fills the whole buffer and its terminator would need one byte more.
    ASSERT_EQ(VXS_RegisterKey("inst", "LONG", too_long.c_str()), 0);
    EXPECT_EQ(value("inst", "LONG"), "<none>");
    EXPECT_EQ(VXS_RegisterKey("a\\b", "X", "y"), -1);  // an instance name is no path
}

TEST_F(MsRegistry, TheAdministratorPasswordIsNeverStored)
{
    // The call succeeds with a password given, so a caller gets no sign that it was dropped.
    ASSERT_EQ(VXS_RegisterService("inst", "An instance", "/opt/zyl", "Secret#Pw1", "HOST\\SQL1",
                                  nullptr),
              0);
    EXPECT_EQ(value("inst", "DESCRIPTION"), "An instance");
    EXPECT_EQ(value("inst", "ZYLHOME"), "/opt/zyl");
    EXPECT_EQ(value("inst", "DATASOURCE"), "HOST\\SQL1");
    EXPECT_EQ(value("inst", "ORACLE_SID"), "<none>");  // only written when given
    EXPECT_EQ(value("inst", "ZYL_DBA_PASSWORD"), "<none>");
    // Setting the password value directly also returns 0 while nothing is written.
    EXPECT_EQ(VXS_RegisterKey("inst", "ZYL_DBA_PASSWORD", "Other#Pw2"), 0);
    // The raw text is searched because value() looks at one key only; a copy under another key or
    // name would escape it.
    EXPECT_EQ(file_text().find("Secret#Pw1"), std::string::npos);
    EXPECT_EQ(file_text().find("Other#Pw2"), std::string::npos);
    EXPECT_EQ(file_text().find("ZYL_DBA_PASSWORD"), std::string::npos);

    ASSERT_EQ(VXS_RegisterService("ora", "d", "/h", "pw", "ds", "ORCL"), 0);
    EXPECT_EQ(value("ora", "ORACLE_SID"), "ORCL");
    EXPECT_EQ(VXS_RegisterService("bad", nullptr, "/h", "pw", "ds", nullptr), -1);
}

TEST_F(MsRegistry, InstancesAreListedOneOrAll)
{
    // Registered in reverse order, so that the listing below shows its order by name rather than
    // by insertion.
    ASSERT_EQ(VXS_RegisterService("zeta", "last", "/z", nullptr, "DS2", nullptr), 0);
    ASSERT_EQ(VXS_RegisterService("alpha", "first", "/a", nullptr, "DS1", nullptr), 0);
    int32_t count = 0;
    VXS_INSTANCE_RECORD* records = nullptr;
    // An empty name selects all instances; a name that matches none is a failure, not an empty
    // list.
    ASSERT_EQ(VXS_ListService("", &count, &records), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(records[0].name, "alpha");
    EXPECT_STREQ(records[0].home, "/a");
    EXPECT_STREQ(records[0].description, "first");
    EXPECT_STREQ(records[0].data_source, "DS1");
    EXPECT_STREQ(records[1].name, "zeta");
    // One free releases a whole listing, however many records it holds.
    std::free(records);

    ASSERT_EQ(VXS_ListService("zeta", &count, &records), 0);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(records[0].data_source, "DS2");
    std::free(records);
    EXPECT_EQ(VXS_ListService("gamma", &count, &records), -1);

    ASSERT_EQ(VXS_UnRegisterKey("zeta", "ZYLHOME"), 0);  // a missing value ends the listing
    // One incomplete instance fails the listing of all, although alpha still has its values.
    EXPECT_EQ(VXS_ListService("", &count, &records), -1);
    EXPECT_EQ(VXS_ListService("zeta", &count, &records), -1);
}

TEST_F(MsRegistry, AllKindsAreListedWithTheirOwnValues)
{
    ASSERT_EQ(VXS_RegisterService("sql", "s", "/s", nullptr, "DS", nullptr), 0);
    // The service call above writes below the SQLServer kind, so the instance of the other kind is
    // built value by value with the low-level call.
    const std::string ora = VXS_REGISTRY_BASE_KEY "\\Quellix for Oracle\\ora";
    // The first element spells out std::pair so that the type of the braced ones after it can be
    // deduced.
    for (auto [name, text] : {std::pair{"ZYLHOME", "/o"}, {"DESCRIPTION", "o"},
                              {"NLS_LANG", "AMERICAN_AMERICA.UTF8"}}) {
        ASSERT_EQ(PL_registry_set_value(ora.c_str(), name, PL_REG_SZ, text, std::strlen(text)), 0);
    }
    int32_t count = 0;
    VXS_INSTANCE_RECORD* records = nullptr;
    ASSERT_EQ(VXS_ListAllServices(&count, &records), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(records[0].name, "ora");
    EXPECT_STREQ(records[0].nls_language, "AMERICAN_AMERICA.UTF8");
    // A value that belongs to the other kind comes back as an empty string and does not fail the
    // listing, unlike the missing ZYLHOME in the test before.
    EXPECT_STREQ(records[0].data_source, "");
    EXPECT_STREQ(records[1].name, "sql");
    EXPECT_STREQ(records[1].data_source, "DS");
    EXPECT_STREQ(records[1].nls_language, "");
    std::free(records);
}

TEST_F(MsRegistry, AnInstanceKeyGoesWithAllItsSubkeys)
{
    EXPECT_EQ(VXS_DeleteInstanceKey("inst"), -1);  // no kind key yet
    ASSERT_EQ(VXS_RegisterKey("inst", "DESCRIPTION", "d"), 0);
    // One call creates the whole chain a, b, c, which gives the deletion several levels to go
    // down.
    ASSERT_EQ(PL_registry_create_key((kind_key + "\\inst\\a\\b\\c").c_str()), 0);
    ASSERT_EQ(VXS_RegisterKey("keep", "DESCRIPTION", "k"), 0);
    EXPECT_EQ(VXS_DeleteInstanceKey("inst"), 0);
    EXPECT_EQ(PL_registry_key_exists((kind_key + "\\inst").c_str()), 0);
    EXPECT_EQ(PL_registry_key_exists((kind_key + "\\inst\\a\\b").c_str()), 0);
    // The sibling instance must survive, which shows that the deletion stops at the named key.
    EXPECT_EQ(value("keep", "DESCRIPTION"), "k");
    EXPECT_EQ(VXS_DeleteInstanceKey("inst"), -1);
    // An empty or null subkey would leave only the kind key as the target, and with it every
    // instance below, so both are refused.
    EXPECT_EQ(VXS_DeleteKeyTree(kind_key.c_str(), ""), -1);
    EXPECT_EQ(VXS_DeleteKeyTree(kind_key.c_str(), nullptr), -1);
}

TEST_F(MsRegistry, EventSourcesAreRegisteredAndRemoved)
{
    // Bad arguments give -65, distinct from the -1 for a key that is not there.
    EXPECT_EQ(VXS_RegisterEventLog("", "/bin/zylport"), -65);
    EXPECT_EQ(VXS_RegisterEventLog("src", nullptr), -65);
    EXPECT_EQ(VXS_UnRegisterEventLog("src"), -1);  // no application log key yet
    ASSERT_EQ(VXS_RegisterEventLog("src", "/bin/zylport"), 0);
    const std::string key = VXS_EVENTLOG_APPLICATION_KEY "\\src";
    uint32_t types = 0;
    ASSERT_EQ(PL_registry_get_value(key.c_str(), "TypesSupported", nullptr, &types, 4, nullptr), 0);
    EXPECT_EQ(types, 7u);
    char file[64];
    int type = 0;
    // The type is read along with the text, because a plain string type would pass the text
    // comparison alone.
    ASSERT_EQ(PL_registry_get_value(key.c_str(), "EventMessageFile", &type, file, sizeof file,
                                    nullptr),
              0);
    EXPECT_STREQ(file, "/bin/zylport");
    EXPECT_EQ(type, PL_REG_EXPAND_SZ);
    EXPECT_EQ(VXS_UnRegisterEventLog("src"), 0);
    EXPECT_EQ(PL_registry_key_exists(key.c_str()), 0);
}

}  // namespace
