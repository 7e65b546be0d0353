// Shared helpers of the unit tests: a simulated PC in a scratch folder, the built tools, the
// settings of a run, names of parameterised cases.
#pragma once

#include "app/Settings.h"
#include "platform/Process.h"
#include "platform/sim/Pc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

// Creates a simulated PC from a ready-made profile in a new scratch folder, makes it the PC
// of this process (sim::Pc::Use) and removes the folder when it goes.
class TempPc {
public:
    explicit TempPc(const std::string& profile = "xp-sp3", const sim::CreateOptions& options = {});
    ~TempPc();
    TempPc(const TempPc&) = delete;
    TempPc& operator=(const TempPc&) = delete;
    const std::filesystem::path& Root() const { return root_; }
    // The host path of a Windows path on this PC (the path need not exist).
    std::filesystem::path Host(const std::string& windowsPath) const;

private:
    std::filesystem::path root_;
};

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

// Starts a program through the simulated shell and waits for its end: its exit code, or -1
// when it did not start (the last error kept). The process handle is closed.
long long RunAndWait(win::SHELLEXECUTEINFO& info);

// A scratch copy of the built sample update tree's common folder, with each file named in
// `replaced` given that content instead ("" removes it); returns the tree's root, to serve.
std::filesystem::path SampleTreeCopy(const std::string& prefix, const std::map<std::string, std::string>& replaced);

// A SQL Server 2008 R2 instance on the current PC (Windows authentication, the given account a
// sysadmin) whose service runs while the object lives; its server process is started through
// pcsim, so VALDORO_PCSIM must name it.
class RunningInstance {
public:
    explicit RunningInstance(const std::string& sysadmin);
    ~RunningInstance();
    RunningInstance(const RunningInstance&) = delete;
    RunningInstance& operator=(const RunningInstance&) = delete;
    // The port its server listens on; "" when it does not listen.
    std::string Port() const;
};

// Paths of the built programs (from the environment CTest sets, or the build folder).
std::string PcsimPath();
std::string SetupPath();
std::string UpdateServerPath();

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
