// Helpers of the unit tests on the simulated PC: a simulated PC in a scratch folder, programs
// run to their end, the built tools; with the helpers every backend shares (SharedSupport.h).
#pragma once

#include "platform/Process.h"
#include "platform/sim/Pc.h"
#include "unit/SharedSupport.h"

#include <filesystem>
#include <map>
#include <string>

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

} // namespace testsupport
