/*
 * tests/common/env_guard.h
 *    Test helpers: environment variables set for one test and put back after it, and scratch
 *    directories removed after it.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace zyltest {

// Sets (or, with std::nullopt, unsets) a variable; the destructor restores the old value.
class EnvGuard {
public:
    EnvGuard(const char* name, std::optional<std::string> value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    ~EnvGuard()
    {
        if (old_) {
            setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A fresh directory under TMPDIR (or /tmp), removed with its contents by the destructor.
class ScratchDir {
public:
    ScratchDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base != nullptr ? base : "/tmp") + "/zyltestXXXXXX";
        if (mkdtemp(templ.data()) != nullptr) {
            path_ = templ;
        }
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Writes a file (making its directories) and returns its path.
    std::string write(const std::string& name, const std::string& text) const
    {
        const std::filesystem::path p = path_ + "/" + name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

private:
    std::string path_;
};

// The home directory the build lays out (ZYLHOME of every test process).
inline std::string build_home()
{
    const char* home = std::getenv("ZYLHOME");
    return home != nullptr ? home : ZYL_BUILD_HOME_DIR;
}

}  // namespace zyltest
