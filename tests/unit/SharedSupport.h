// Test helpers every backend shares: scratch folders on the host and on the PC the test runs on,
// the environment and the settings restored on scope exit, names of parameterised cases. The
// simulated PC's own helpers are in TestSupport.h, which includes this file.
#pragma once

#include "app/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

// A fresh scratch folder (removed by the caller or left for inspection under /tmp).
std::filesystem::path ScratchFolder(const std::string& prefix);

// A fresh scratch folder that goes with its content when the object goes.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix) : path_(ScratchFolder(prefix)) {}
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A Windows folder of its own, made and removed (with its content, when the object goes) by the
// platform's own calls, in the temporary folder of the PC the test runs on: a new simulated PC
// (xp-sp3) made the current one, or on Windows the Windows the test runs on. Tests running side
// by side never share one.
class TestFolder {
public:
    explicit TestFolder(const std::string& prefix);
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;
    // The folder's Windows path, without a trailing backslash.
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::shared_ptr<void> pc_; // the simulated PC the folder is on; none on Windows
    std::string path_;
};

// A test that runs as a second process of its test program reports its pass with this exit code:
// a skip, or a filter that matches nothing after a rename, ends the process with 0.
constexpr int kPeerPassed = 3;
// Ends such a test's process with kPeerPassed, or 1 when a check failed.
[[noreturn]] inline void EndPeer() {
    std::exit(::testing::Test::HasFailure() ? 1 : kPeerPassed);
}

// The PC a TestFolder is made on: a new simulated PC, or nothing on Windows (defined per backend).
std::shared_ptr<void> NewTestPc();

// Sets an environment variable (no value: removes it) and puts back what it was, or removes it
// again, when the object goes; the next test then starts from the environment CTest gave.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    // Changes the variable again; the object still restores the value from before it was made.
    void Set(const std::optional<std::string>& value);

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// The setup's settings as they were, restored when the object goes.
class ScopedSettings {
public:
    ScopedSettings() : saved_(SetupSettings) {}
    ~ScopedSettings() { SetupSettings = saved_; }
    ScopedSettings(const ScopedSettings&) = delete;
    ScopedSettings& operator=(const ScopedSettings&) = delete;

private:
    TSetupSettings saved_;
};

// A text as a test name: every character other than a letter, a digit or '_' becomes '_'.
std::string CaseName(std::string_view text);

// Names each parameterised case after its `name` field:
//   INSTANTIATE_TEST_SUITE_P(Cases, SomeTest, ::testing::ValuesIn(cases), testsupport::ByName());
struct ByName {
    template <class Case> std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return CaseName(info.param.name);
    }
};

} // namespace testsupport
