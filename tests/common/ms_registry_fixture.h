/*
 * tests/common/ms_registry_fixture.h
 *    A registry of the test's own: a scratch file that ZYLREGISTRY points at for one test, and
 *    its values and text read back, for the registry tests of every build.
 */
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/env_guard.h"
#include "common/ms_registry.h"
#include "platform/registry_file.h"

namespace zyltest {

class RegistryFileTest : public testing::Test {
  protected:
    ScratchDir dir_;
    std::string file_ = dir_ / "registry.zyl";
    EnvGuard registry_{"ZYLREGISTRY", file_};

    /* A value of an instance's key (null: the kind's key), "<none>" when it is not there. */
    std::string value(const char* instance, const char* name)
    {
        char buffer[VXS_REGISTRY_VALUE_SIZE];
        return VXS_GetKeyValue(instance, name, buffer) == 0 ? std::string(buffer) : "<none>";
    }
    /* A value of a key by its whole path, "<none>" when it is not there. */
    std::string path_value(const std::string& key, const char* name)
    {
        char buffer[VXS_REGISTRY_VALUE_SIZE];
        return VXS_GetPathValue(key.c_str(), name, buffer) == 0 ? std::string(buffer) : "<none>";
    }
    std::string file_text() const
    {
        std::ifstream in(file_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

} // namespace zyltest
