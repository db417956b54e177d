/*
 * tests/db/oracle/ms_registry_form_test.cpp
 *    The registry functions as this library's build carries them: the instance keys under
 *    "Quellix for Oracle", services with ORACLE_SID and without a data source, listings with
 *    NLS_LANG; the first library's keys are not this build's, also with both installed
 *    libraries loaded in one process.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/env_guard.h"
#include "common/ms_registry.h"
#include "common/ms_registry_fixture.h"
#include "platform/registry_file.h"

namespace {

const std::string kOracleKey = VXS_REGISTRY_BASE_KEY "\\Quellix for Oracle";
const std::string kSqlServerKey = VXS_REGISTRY_BASE_KEY "\\Quellix for SQLServer";

class OraRegistry : public zyltest::RegistryFileTest {};

TEST_F(OraRegistry, KeysLiveUnderThisBuildsWord)
{
    ASSERT_EQ(VXS_RegisterKey("ora", "DESCRIPTION", "an instance"), 0);
    EXPECT_EQ(path_value(kOracleKey + "\\ora", "DESCRIPTION"), "an instance");
    EXPECT_EQ(path_value(kSqlServerKey + "\\ora", "DESCRIPTION"), "<none>");
    EXPECT_EQ(value("ora", "DESCRIPTION"), "an instance");

    // an instance of the first library's build is not found by this one
    const std::string sql = kSqlServerKey + "\\sql";
    ASSERT_EQ(PL_registry_set_value(sql.c_str(), "DESCRIPTION", PL_REG_SZ, "s", 1), 0);
    EXPECT_EQ(value("sql", "DESCRIPTION"), "<none>");
    EXPECT_EQ(VXS_DeleteInstanceKey("sql"), -1);
    EXPECT_EQ(path_value(sql, "DESCRIPTION"), "s") << "and is left as it was";
    EXPECT_EQ(VXS_DeleteInstanceKey("ora"), 0);
    EXPECT_EQ(value("ora", "DESCRIPTION"), "<none>");
}

TEST_F(OraRegistry, ServicesWriteOracleSidAndNoDataSourceNorPassword)
{
    ASSERT_EQ(
        VXS_RegisterService("ora", "An instance", "/opt/zyl", "Secret#Pw1", "HOST\\DS", nullptr),
        0);
    EXPECT_EQ(value("ora", "DESCRIPTION"), "An instance");
    EXPECT_EQ(value("ora", "ZYLHOME"), "/opt/zyl");
    EXPECT_EQ(value("ora", "ORACLE_SID"), "<none>");
    EXPECT_EQ(value("ora", "DATASOURCE"), "<none>") << "the data source is not this build's";
    EXPECT_EQ(file_text().find("Secret#Pw1"), std::string::npos);
    EXPECT_EQ(file_text().find("HOST\\DS"), std::string::npos);

    ASSERT_EQ(VXS_RegisterService("ora2", "d", "/h", "pw", "ds", "ORCL"), 0);
    EXPECT_EQ(value("ora2", "ORACLE_SID"), "ORCL");
}

TEST_F(OraRegistry, ListingsCarryNlsLangAndNoDataSource)
{
    ASSERT_EQ(VXS_RegisterService("alpha", "first", "/a", nullptr, "DS1", nullptr), 0);
    ASSERT_EQ(VXS_RegisterService("zeta", "last", "/z", nullptr, nullptr, "ORCL"), 0);
    ASSERT_EQ(VXS_RegisterKey("zeta", "NLS_LANG", "AMERICAN_AMERICA.WE8ISO8859P1"), 0);
    int32_t count = 0;
    VXS_INSTANCE_RECORD* records = nullptr;
    ASSERT_EQ(VXS_ListService("", &count, &records), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(records[0].name, "alpha");
    EXPECT_STREQ(records[0].nls_language, "") << "a missing NLS_LANG is no failure";
    EXPECT_STREQ(records[0].data_source, "");
    EXPECT_STREQ(records[1].name, "zeta");
    EXPECT_STREQ(records[1].nls_language, "AMERICAN_AMERICA.WE8ISO8859P1");
    EXPECT_STREQ(records[1].home, "/z");
    std::free(records);

    ASSERT_EQ(VXS_ListService("alpha", &count, &records), 0);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(records[0].description, "first");
    std::free(records);
}

// Both database libraries of the home in one process: each writes under its own DBMS word.
TEST_F(OraRegistry, BothInstalledLibrariesInOneProcessKeepTheirOwnKeys)
{
    using RegisterKey = int32_t (*)(const char*, const char*, const char*);
    const std::string lib = std::string(ZYL_BUILD_HOME_DIR) + "/lib/";
    struct Library {
        const char* file;
        const char* instance;
    };
    const Library libraries[] = {{"libzylora8isrvr81.so", "ora"}, {"libzylsqlsrvr81.so", "sql"}};
    std::vector<void*> handles;
    for (const Library& l : libraries) {
        void* h = dlopen((lib + l.file).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << dlerror();
        handles.push_back(h);
        auto reg = reinterpret_cast<RegisterKey>(dlsym(h, "VXS_RegisterKey"));
        ASSERT_NE(reg, nullptr) << l.file;
        ASSERT_EQ(reg(l.instance, "DESCRIPTION", l.file), 0);
    }
    EXPECT_EQ(path_value(kOracleKey + "\\ora", "DESCRIPTION"), "libzylora8isrvr81.so");
    EXPECT_EQ(path_value(kSqlServerKey + "\\sql", "DESCRIPTION"), "libzylsqlsrvr81.so");
    EXPECT_EQ(path_value(kSqlServerKey + "\\ora", "DESCRIPTION"), "<none>");
    EXPECT_EQ(path_value(kOracleKey + "\\sql", "DESCRIPTION"), "<none>");
    for (void* h : handles)
        dlclose(h);
}

} // namespace
