// Helpers of the unit tests on the simulated PC: a simulated PC per test, running a program to
// its end, the built tools.
#include "unit/TestSupport.h"

#include "platform/Services.h"
#include "platform/sim/ServiceStore.h"
#include "platform/sim/StoreSql.h"
#include "platform/sim/sqlserver/Network.h"
#include "platform/sim/sqlserver/State.h"

#include <chrono>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <memory>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

// Returns the root of a new scratch tree holding a copy of the built Setup folder; the caller
// removes it.
fs::path SampleTreeCopy(const std::string& prefix, const std::map<std::string, std::string>& replaced) {
    const fs::path root = ScratchFolder(prefix);
    const fs::path common = root / "FTP" / "Update" / "Common" / "Setup";
    fs::create_directories(common);
#ifdef VALDORO_BINARY_DIR
    fs::copy(fs::path(VALDORO_BINARY_DIR) / "update" / "FTP" / "Update" / "Common" / "Setup", common,
             fs::copy_options::recursive);
#else
    throw std::runtime_error("the built sample update tree is unknown: VALDORO_BINARY_DIR is not set");
#endif
    // Each named file is deleted first and rewritten only when its content is non-empty, so
    // {"a.ini", ""} leaves no a.ini at all.
    for (const auto& [name, content] : replaced) {
        fs::remove(common / name);
        if (!content.empty()) std::ofstream(common / name, std::ios::binary) << content;
    }
    return root;
}

// Returns -1 only when the launch fails, otherwise the process's exit code widened so it cannot
// collide with -1; the checks are non-fatal, so a failed wait still closes the handle and returns.
long long RunAndWait(win::SHELLEXECUTEINFO& info) {
    if (!win::ShellExecuteEx(info)) return -1;
    EXPECT_NE(info.hProcess, 0);
    EXPECT_EQ(win::WaitForSingleObject(info.hProcess, win::INFINITE), win::WAIT_OBJECT_0);
    win::DWORD code = 0;
    EXPECT_TRUE(win::GetExitCodeProcess(info.hProcess, code));
    EXPECT_TRUE(win::CloseHandle(info.hProcess));
    return code;
}

// The PC sits in a "pc" subfolder of its own scratch folder so that the destructor can remove the
// whole parent. A failed creation removes that folder before throwing. A PC that was created is
// made the current one.
TempPc::TempPc(const std::string& profile, const sim::CreateOptions& options) {
    const fs::path scratch = ScratchFolder("valdoro-pc");
    root_ = scratch / "pc";
    std::string error;
    if (!sim::CreatePc(root_, profile, options, error)) {
        std::error_code ec;
        fs::remove_all(scratch, ec);
        throw std::runtime_error("cannot create the simulated PC: " + error);
    }
    sim::Pc::Use(root_);
}

// Every TestFolder gets a fresh xp-sp3 PC, which becomes the current PC.
std::shared_ptr<void> NewTestPc() {
    return std::make_shared<TempPc>("xp-sp3");
}

TempPc::~TempPc() {
    std::error_code ec;
    fs::remove_all(root_.parent_path(), ec);
}

// Only drive-letter paths are accepted. For example, "c:\Windows\\Fonts" splits into {Windows,
// Fonts}, because the empty piece between doubled backslashes is dropped.
fs::path TempPc::Host(const std::string& windowsPath) const {
    if (windowsPath.size() < 2 || windowsPath[1] != ':')
        throw std::runtime_error("not a full Windows path: " + windowsPath);
    std::vector<std::string> parts;
    for (std::size_t start = 2; start < windowsPath.size();) {
        auto end = windowsPath.find('\\', start);
        if (end == std::string::npos) end = windowsPath.size();
        if (end > start) parts.push_back(windowsPath.substr(start, end - start));
        start = end + 1;
    }
    // The longest existing prefix matches in any letter case; the rest is spelled as given.
    const sim::Pc& pc = sim::Pc::Current();
    std::error_code ec;
    const bool current = fs::equivalent(pc.Root(), root_, ec);
    // The post-decrement runs `known` from parts.size() down to 0, trying the longest prefix
    // first; the loop does not run when this PC is not the current one.
    for (std::size_t known = parts.size() + 1; current && known-- > 0;) {
        std::string prefix = windowsPath.substr(0, 2) + "\\";
        for (std::size_t i = 0; i < known; ++i)
            prefix += (i ? "\\" : "") + parts[i];
        fs::path host;
        win::DWORD error = 0;
        // A prefix that does not exist fails to resolve, so the next shorter one is tried, and the
        // unmatched parts are appended as given.
        if (!pc.ResolvePath(prefix, host, error, sim::ResolveMode::Existing)) continue;
        for (std::size_t i = known; i < parts.size(); ++i)
            host /= parts[i];
        return host;
    }
    // A drive without a disc (or this PC is no longer the current one): spelled as given.
    fs::path host = root_ / "drives" / std::string(1, static_cast<char>(std::toupper(windowsPath[0])));
    for (const std::string& part : parts)
        host /= part;
    return host;
}

// Installs a version 10.50 instance with the given sysadmin on the current PC and registers
// MSSQLSERVER as an automatic service that is already running.
RunningInstance::RunningInstance(const std::string& sysadmin) {
    sim::sqlserver::InstallOptions options;
    options.Version = "10.50";
    options.SysadminAccounts = {sysadmin};
    std::string error;
    if (!sim::sqlserver::InstallInstance(sim::Pc::Current(), options, error))
        throw std::runtime_error("cannot install the instance: " + error);
    sim::AddService(sim::Pc::Current().GetStore(), "MSSQLSERVER", "SQL Server (MSSQLSERVER)", sim::SERVICE_AUTO_START,
                    win::SERVICE_RUNNING);
}

// Stops the service on whichever PC is current when the object goes.
RunningInstance::~RunningInstance() {
    sim::SetServiceState(sim::Pc::Current().GetStore(), "MSSQLSERVER", win::SERVICE_STOPPED);
}

// Polls every 20 ms with no time limit. Returns "" as soon as the service is missing or not
// running, so a server that never listens ends the wait.
std::string RunningInstance::Port() const {
    // A busy machine may take longer to start the server than the service start waits: wait
    // for its port, or for the service to stop (a server that cannot listen stops it).
    sim::Store& store = sim::Pc::Current().GetStore();
    for (;;) {
        sim::sqlserver::ServerProcess process;
        if (sim::sqlserver::FindServerProcess(store, "MSSQLSERVER", process) && process.Port > 0)
            return std::to_string(process.Port);
        sim::ServiceInfo service;
        if (!sim::GetService(store, "MSSQLSERVER", service) ||
            sim::EffectiveState(service, sim::NowMs()) != win::SERVICE_RUNNING)
            return "";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

namespace {

// A non-empty environment variable wins; otherwise the path is taken under the build folder, and
// without one the call throws.
std::string Program(const char* variable, const char* relative) {
    if (const char* env = std::getenv(variable); env != nullptr && *env != '\0') return env;
#ifdef VALDORO_BINARY_DIR
    return (fs::path(VALDORO_BINARY_DIR) / relative).string();
#else
    (void)relative;
    throw std::runtime_error(std::string(variable) + " is not set");
#endif
}

} // namespace

std::string PcsimPath() {
    return Program("VALDORO_PCSIM", "tools/pcsim/pcsim");
}
std::string SetupPath() {
    return Program("VALDORO_SETUP", "ValdoroSysSetup");
}
std::string UpdateServerPath() {
    return Program("VALDORO_UPDATE_SERVER", "tools/update-server/update-server");
}

} // namespace testsupport
