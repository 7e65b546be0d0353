// Processes on the simulated PC: the command line, the simulated shell, waiting for children.
#include "platform/Process.h"

#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/sim/Builtins.h"
#include "platform/sim/Launch.h"
#include "platform/sim/Pc.h"
#include "platform/sim/Session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sim {

namespace fs = std::filesystem;

namespace {


std::string EnvOr(const char* name, const std::string& fallback = {}) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : fallback;
}

fs::path SelfExe() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

bool IsExecutableFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// Children started by the shell. A handle is the child's pid; the exit status is kept once
// reaped so that GetExitCodeProcess works after the wait. Closed handles of running children
// stay listed until they are reaped, so no zombie outlives the next call.
struct Child {
    std::optional<int> exitCode;
    bool closed = false;
};

struct ChildTable {
    std::mutex lock;
    std::map<pid_t, Child> children;
};

ChildTable& Children() {
    static ChildTable table;
    return table;
}

int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

// Reaps pid without blocking; true when it has ended (its code is recorded). Caller holds lock.
bool Poll(pid_t pid, Child& child) {
    if (child.exitCode) return true;
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
        child.exitCode = ExitCodeOf(status);
        return true;
    }
    if (r < 0 && errno == ECHILD) { // reaped elsewhere: nothing left to wait for
        child.exitCode = 0;
        return true;
    }
    return false;
}

void ReapClosed(ChildTable& table) {
    for (auto it = table.children.begin(); it != table.children.end();) {
        if (it->second.closed && Poll(it->first, it->second))
            it = table.children.erase(it);
        else
            ++it;
    }
}

// Builds argv/envp before fork: after fork in a process with threads only exec is safe. With
// beforeStart the child waits before exec until the parent has called it with the child's pid,
// so that what the program does first (a helper verb asking which program it runs for) finds
// what beforeStart recorded.
win::HANDLE Spawn(const std::vector<std::string>& argv, const LaunchInfo& info,
                  const std::function<void(pid_t)>& beforeStart = {}) {
    const fs::path pcsim = PcsimBinary();
    std::map<std::string, std::string> overrides{
        {"VALDORO_PC", fs::absolute(Pc::Current().Root()).string()},
        {"VALDORO_EXE", info.windowsPath},
        {"VALDORO_CMDLINE", info.parameters},
        {"VALDORO_SHOW", info.show ? "1" : "0"},
    };
    if (!pcsim.empty()) overrides["VALDORO_PCSIM"] = pcsim.string();
    std::string folder;
    if (!info.workingFolder.empty()) {
        fs::path host;
        win::DWORD error = 0;
        if (Pc::Current().ResolvePath(info.workingFolder, host, error, ResolveMode::Existing)) {
            overrides["VALDORO_CWD"] = info.workingFolder;
            folder = host.string();
        }
    }

    std::vector<std::string> envStrings;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        if (!overrides.count(name)) envStrings.push_back(std::move(entry));
    }
    for (const auto& [name, value] : overrides)
        envStrings.push_back(name + "=" + value);

    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& s : args)
        argp.push_back(s.data());
    argp.push_back(nullptr);

    // The gate: the child reads until the parent closes the write end.
    int gate[2] = {-1, -1};
    if (beforeStart && ::pipe2(gate, O_CLOEXEC) != 0) {
        win::SetLastError(win::ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    pid_t pid = 0;
    {
        auto& table = Children();
        std::lock_guard guard(table.lock);
        ReapClosed(table);
        pid = ::fork();
        if (pid == 0) {
            if (gate[0] >= 0) {
                ::close(gate[1]);
                char byte = 0;
                while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
                }
            }
            if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(127);
            ::execve(argp[0], argp.data(), envp.data());
            ::_exit(127);
        }
        if (pid > 0) table.children[pid] = Child{};
    }
    if (gate[0] >= 0) ::close(gate[0]);
    if (pid < 0) {
        if (gate[1] >= 0) ::close(gate[1]);
        win::SetLastError(win::ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (beforeStart) {
        // The child goes on when the gate closes, also when beforeStart throws.
        struct CloseGate {
            int fd;
            ~CloseGate() { ::close(fd); }
        } release{gate[1]};
        beforeStart(pid);
    }
    return static_cast<win::HANDLE>(pid);
}

// The interpreter line of a script: "#!/bin/sh" or "#!/usr/bin/env bash".
std::vector<std::string> InterpreterOf(const fs::path& script) {
    std::ifstream in(script, std::ios::binary);
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> words;
    std::string word;
    for (char c : line.substr(2)) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

} // namespace

bool IsSimulatedProgram(const fs::path& hostFile) {
    std::error_code ec;
    if (!fs::is_regular_file(hostFile, ec)) return false;
    std::ifstream in(hostFile, std::ios::binary);
    char head[2] = {};
    return in.read(head, 2) && head[0] == '#' && head[1] == '!';
}

fs::path PcsimBinary() {
    std::string fromEnv = EnvOr("VALDORO_PCSIM");
    if (!fromEnv.empty() && IsExecutableFile(fromEnv)) return fs::absolute(fromEnv);
    const fs::path exe = SelfExe();
    if (exe.empty()) return {};
    const fs::path folder = exe.parent_path();
    std::vector<fs::path> candidates{folder / "pcsim", folder / "tools/pcsim/pcsim",
                                     folder / "../tools/pcsim/pcsim"};
    std::string binaryDir = EnvOr("VALDORO_BINARY_DIR");
    if (!binaryDir.empty()) candidates.push_back(fs::path(binaryDir) / "tools/pcsim/pcsim");
    for (const auto& c : candidates) {
        std::error_code ec;
        if (IsExecutableFile(c)) return fs::weakly_canonical(c, ec);
    }
    return {};
}

win::HANDLE StartSimulatedProgram(const fs::path& hostScript, const LaunchInfo& info) {
    std::vector<std::string> argv = InterpreterOf(hostScript);
    if (argv.empty()) {
        win::SetLastError(win::ERROR_BAD_EXE_FORMAT);
        return 0;
    }
    if (!IsExecutableFile(argv[0])) {
        win::SetLastError(win::ERROR_BAD_EXE_FORMAT);
        return 0;
    }
    argv.push_back(fs::absolute(hostScript).string());
    for (auto& a : win::SplitCommandLine(info.parameters))
        argv.push_back(std::move(a));
    // A running program holds its own file, as Windows keeps an image open while it runs. It is
    // registered before it starts: the windows it opens belong to it only when it is known.
    return Spawn(argv, info, [&](pid_t pid) {
        RegisterProgram(Pc::Current().GetStore(), pid, info.windowsPath, hostScript);
    });
}

win::HANDLE StartBuiltin(const std::string& name, const std::vector<std::string>& args,
                         const LaunchInfo& info) {
    const fs::path pcsim = PcsimBinary();
    if (pcsim.empty()) {
        win::SetLastError(win::ERROR_FILE_NOT_FOUND);
        return 0;
    }
    std::vector<std::string> argv{pcsim.string(), "builtin", name};
    argv.insert(argv.end(), args.begin(), args.end());
    return Spawn(argv, info);
}

std::string QuoteArgument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t") == std::string::npos) return arg;
    return "\"" + arg + "\"";
}

std::string JoinCommandLine(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& a : args) {
        if (!line.empty()) line += ' ';
        line += QuoteArgument(a);
    }
    return line;
}

} // namespace sim

namespace win {

namespace fs = std::filesystem;

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    // The rules for every argument after the program name: blanks separate arguments outside
    // quotes; 2n backslashes before a quote give n and the quote opens or closes; 2n+1 give n
    // and a literal quote; other backslashes are literal; inside quotes a doubled quote gives
    // a literal quote and ends the quoted part (three quotes in a row give one).
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false;
    int quotes = 0; // 0 outside quotes, 1 inside, 2 just after a closing quote run
    std::size_t backslashes = 0;
    std::size_t i = 0;
    const std::size_t n = commandLine.size();
    while (i < n) {
        char c = commandLine[i];
        if ((c == ' ' || c == '\t') && quotes == 0) {
            if (inArgument) args.push_back(std::move(current));
            current.clear();
            inArgument = false;
            backslashes = 0;
            ++i;
            continue;
        }
        inArgument = true;
        if (c == '\\') {
            current += c;
            ++backslashes;
            ++i;
            continue;
        }
        if (c != '"') {
            current += c;
            backslashes = 0;
            ++i;
            continue;
        }
        if (backslashes % 2 == 0) {
            current.resize(current.size() - backslashes / 2);
            ++quotes;
        } else {
            current.resize(current.size() - backslashes / 2 - 1);
            current += '"';
        }
        backslashes = 0;
        ++i;
        while (i < n && commandLine[i] == '"') {
            if (++quotes == 3) {
                current += '"';
                quotes = 0;
            }
            ++i;
        }
        if (quotes == 2) quotes = 0;
    }
    if (inArgument) args.push_back(std::move(current));
    return args;
}

namespace {

std::vector<std::string> HostArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0'))
        args.push_back(arg);
    return args;
}

// ParamStr(0) and the parameters of this program, split as the program's run-time library
// splits them (not CommandLineToArgvW: a quoted folder ending in "\" must stay one parameter).
std::vector<std::string> ProgramArguments() {
    const char* exe = std::getenv("VALDORO_EXE");
    if (!exe || !*exe) return HostArguments();
    std::vector<std::string> args{exe};
    const char* line = std::getenv("VALDORO_CMDLINE");
    for (auto& a : win::SplitProgramParameters(line ? line : ""))
        args.push_back(std::move(a));
    return args;
}

bool IsPathName(const std::string& file) {
    return file.find_first_of("\\/:") != std::string::npos;
}

std::string JoinWindows(std::string folder, const std::string& name) {
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder + name;
}

// A bare name is looked up as Windows' shell does: the current folder, then the system and
// Windows folders; without an extension ".exe" is tried too.
bool FindOnSearchPath(const std::string& name, fs::path& hostPath) {
    const sim::Profile& profile = sim::Pc::Current().GetProfile();
    std::vector<std::string> names{name};
    if (name.find('.') == std::string::npos) names.push_back(name + ".exe");
    for (const std::string& folder : {GetCurrentDirectory(), profile.systemFolder, profile.windowsFolder}) {
        if (folder.empty()) continue;
        for (const auto& n : names) {
            std::string candidate = JoinWindows(folder, n);
            DWORD error = 0;
            fs::path host;
            if (sim::Pc::Current().ResolvePath(candidate, host, error, sim::ResolveMode::Existing)) {
                hostPath = host;
                return true;
            }
        }
    }
    return false;
}

bool Fail(DWORD code) {
    SetLastError(code);
    return false;
}

} // namespace

std::string ParamStr(int index) {
    auto args = ProgramArguments();
    if (index < 0 || index >= static_cast<int>(args.size())) return {};
    return args[index];
}

int ParamCount() {
    auto args = ProgramArguments();
    return args.empty() ? 0 : static_cast<int>(args.size()) - 1;
}

// The host's environment: the setup runs as a Linux process.
std::string GetProgramEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? value : "";
}

bool ShellExecuteEx(SHELLEXECUTEINFO& info) {
    info.hProcess = 0;
    if (info.lpFile.empty()) return Fail(ERROR_FILE_NOT_FOUND);
    sim::Pc& pc = sim::Pc::Current();

    sim::LaunchInfo launch;
    launch.parameters = info.lpParameters;
    launch.show = info.nShow != SW_HIDE;
    // The child starts in lpDirectory, else in the caller's current folder.
    launch.workingFolder = info.lpDirectory.empty() ? GetCurrentDirectory() : info.lpDirectory;
    if (!info.lpDirectory.empty()) {
        DWORD error = 0;
        fs::path host;
        if (!pc.ResolvePath(info.lpDirectory, host, error, sim::ResolveMode::Existing) ||
            !fs::is_directory(host))
            return Fail(ERROR_DIRECTORY);
        launch.workingFolder = pc.WindowsPathOf(host);
    }

    fs::path host;
    if (!IsPathName(info.lpFile)) {
        if (sim::IsBuiltin(info.lpFile)) {
            launch.windowsPath = info.lpFile;
            info.hProcess = sim::StartBuiltin(info.lpFile, SplitCommandLine(info.lpParameters), launch);
            return info.hProcess != 0;
        }
        if (!FindOnSearchPath(info.lpFile, host)) return Fail(ERROR_FILE_NOT_FOUND);
    } else {
        // Relative paths are taken from the caller's current folder, as Windows does.
        DWORD error = 0;
        if (!pc.ResolvePath(info.lpFile, host, error, sim::ResolveMode::Existing)) return Fail(error);
    }
    const std::string windowsPath = pc.WindowsPathOf(host);
    launch.windowsPath = windowsPath;

    std::error_code ec;
    if (fs::is_directory(host, ec)) return Fail(ERROR_BAD_EXE_FORMAT);
    // An update package opens with the program associated with it, as on Windows.
    if (win::EndsWithText(windowsPath, ".msu")) {
        // wusa.exe "<package>" <parameters>: the switches go on to the package.
        std::vector<std::string> args{windowsPath};
        for (std::string& parameter : SplitCommandLine(info.lpParameters))
            args.push_back(std::move(parameter));
        info.hProcess = sim::StartBuiltin("wusa.exe", args, launch);
        return info.hProcess != 0;
    }
    // A batch file opens with the command processor.
    if (win::EndsWithText(windowsPath, ".bat") || win::EndsWithText(windowsPath, ".cmd")) {
        std::vector<std::string> args{"/c", windowsPath};
        for (auto& a : SplitCommandLine(info.lpParameters))
            args.push_back(std::move(a));
        info.hProcess = sim::StartBuiltin("cmd.exe", args, launch);
        return info.hProcess != 0;
    }
    if (!sim::IsSimulatedProgram(host)) return Fail(ERROR_BAD_EXE_FORMAT);
    info.hProcess = sim::StartSimulatedProgram(host, launch);
    return info.hProcess != 0;
}

DWORD WaitForSingleObject(HANDLE process, DWORD milliseconds) {
    auto& table = sim::Children();
    const pid_t pid = static_cast<pid_t>(process);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        {
            std::lock_guard guard(table.lock);
            auto it = table.children.find(pid);
            if (it == table.children.end() || it->second.closed) {
                SetLastError(ERROR_INVALID_HANDLE);
                return WAIT_FAILED;
            }
            if (sim::Poll(pid, it->second)) return WAIT_OBJECT_0;
        }
        const auto now = std::chrono::steady_clock::now();
        if (milliseconds != INFINITE && now >= deadline) return WAIT_TIMEOUT;
        auto slice = std::chrono::milliseconds(5);
        if (milliseconds != INFINITE)
            slice = std::min(slice, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                                        std::chrono::milliseconds(1));
        std::this_thread::sleep_for(slice);
    }
}

bool GetExitCodeProcess(HANDLE process, DWORD& exitCode) {
    auto& table = sim::Children();
    std::lock_guard guard(table.lock);
    auto it = table.children.find(static_cast<pid_t>(process));
    if (it == table.children.end() || it->second.closed) return Fail(ERROR_INVALID_HANDLE);
    exitCode = sim::Poll(it->first, it->second) ? static_cast<DWORD>(*it->second.exitCode) : STILL_ACTIVE;
    return true;
}

bool CloseHandle(HANDLE handle) {
    if (sim::CloseTokenHandle(handle)) return true;
    auto& table = sim::Children();
    std::lock_guard guard(table.lock);
    auto it = table.children.find(static_cast<pid_t>(handle));
    if (it == table.children.end() || it->second.closed) return Fail(ERROR_INVALID_HANDLE);
    it->second.closed = true;
    sim::ReapClosed(table);
    return true;
}

void Sleep(DWORD milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace win
