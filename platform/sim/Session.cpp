// The running session of a simulated PC: programs, the restart request, the restart itself and
// the RunOnce pass of the next logon.
#include "platform/sim/Session.h"

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "platform/sim/Pc.h"
#include "platform/sim/RegistryStore.h"
#include "platform/sim/ServiceStore.h"
#include "platform/sim/StoreSql.h"

#include <csignal>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <unistd.h>

namespace sim {

namespace {

constexpr const char* kProgramPrefix = "program:";
constexpr const char* kRunOnceKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// The state letter and start time (clock ticks since boot) of a host process; false when it is
// gone. The name field may hold blanks and parentheses, so fields are counted after the last ')'.
bool ReadProcessStat(pid_t pid, char& state, unsigned long long& startTicks, pid_t& parent) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    const auto close = line.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    // Fields after the name: 3 state, 4 ppid, ..., 22 starttime.
    for (int index = 3; index <= 22 && fields >> field; ++index) {
        if (index == 3) state = field.empty() ? '?' : field[0];
        if (index == 4) parent = static_cast<pid_t>(std::stol(field));
        if (index == 22) {
            startTicks = std::stoull(field);
            return true;
        }
    }
    return false;
}

bool ParseHolder(const std::string& holder, pid_t& pid, unsigned long long& start) {
    const std::string prefix = kProgramPrefix;
    if (holder.compare(0, prefix.size(), prefix) != 0) return false;
    const auto colon = holder.find(':', prefix.size());
    if (colon == std::string::npos) return false;
    try {
        pid = static_cast<pid_t>(std::stol(holder.substr(prefix.size(), colon - prefix.size())));
        start = std::stoull(holder.substr(colon + 1));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// This process and its ancestors: a restart asked for from inside a program must not end the
// one asking.
std::set<pid_t> SelfAndAncestors() {
    std::set<pid_t> chain;
    pid_t pid = ::getpid();
    while (pid > 1 && chain.insert(pid).second) {
        char state = 0;
        unsigned long long start = 0;
        pid_t parent = 0;
        if (!ReadProcessStat(pid, state, start, parent)) break;
        pid = parent;
    }
    return chain;
}

// Token handles of this process, apart from process handles (which are process ids).
constexpr win::HANDLE kFirstToken = 0x40000000;
std::map<win::HANDLE, win::DWORD>& Tokens() {
    static std::map<win::HANDLE, win::DWORD> tokens; // handle, access
    return tokens;
}

} // namespace

std::string ProgramHolder(pid_t pid) {
    char state = 0;
    unsigned long long start = 0;
    pid_t parent = 0;
    ReadProcessStat(pid, state, start, parent);
    return kProgramPrefix + std::to_string(pid) + ":" + std::to_string(start);
}

std::string ParentProgramHolder() {
    return ProgramHolder(::getppid());
}

std::string NearestProgramHolder(Store& store) {
    pid_t pid = ::getppid();
    std::set<pid_t> seen;
    while (pid > 1 && seen.insert(pid).second) {
        Statement query(store.Db(), "SELECT holder FROM programs WHERE pid = ?");
        query.Bind(1, static_cast<std::int64_t>(pid));
        if (query.Step() && query.Text(0) == ProgramHolder(pid)) return query.Text(0);
        char state = 0;
        unsigned long long start = 0;
        pid_t parent = 0;
        if (!ReadProcessStat(pid, state, start, parent)) break;
        pid = parent;
    }
    return {};
}

bool IsHolderAlive(const std::string& holder) {
    pid_t pid = 0;
    unsigned long long start = 0;
    if (!ParseHolder(holder, pid, start)) return true;
    char state = 0;
    unsigned long long actual = 0;
    pid_t parent = 0;
    if (!ReadProcessStat(pid, state, actual, parent)) return false;
    return actual == start && state != 'Z' && state != 'X';
}

void RegisterProgram(Store& store, pid_t pid, const std::string& windowsPath, const fs::path& hostFile) {
    const std::string holder = ProgramHolder(pid);
    Transaction transaction(store);
    // Programs that ended are forgotten, so the table holds the session's running programs.
    std::vector<std::int64_t> ended;
    {
        Statement query(store.Db(), "SELECT pid, holder FROM programs");
        while (query.Step())
            if (!IsHolderAlive(query.Text(1))) ended.push_back(query.Int(0));
    }
    for (std::int64_t old : ended)
        Statement(store.Db(), "DELETE FROM programs WHERE pid = ?").Bind(1, old).Run();
    Statement insert(store.Db(),
                     "INSERT OR REPLACE INTO programs (pid, holder, windows_path) VALUES (?, ?, ?)");
    insert.Bind(1, static_cast<std::int64_t>(pid)).Bind(2, holder).Bind(3, windowsPath).Run();
    store.Lock(hostFile, holder);
    transaction.Commit();
}

void RecordRestartRequest(Store& store, const RestartRequest& request) {
    Statement upsert(store.Db(), "INSERT OR REPLACE INTO restart_request (id, flags, reason, program, "
                                 "requested_ms) VALUES (1, ?, ?, ?, ?)");
    upsert.Bind(1, static_cast<std::int64_t>(request.flags))
        .Bind(2, static_cast<std::int64_t>(request.reason));
    upsert.Bind(3, request.program).Bind(4, request.requestedMs).Run();
}

bool GetRestartRequest(Store& store, RestartRequest& request) {
    Statement query(store.Db(), "SELECT flags, reason, program, requested_ms FROM restart_request");
    if (!query.Step()) return false;
    request.flags = static_cast<win::UINT>(query.Int(0));
    request.reason = static_cast<win::DWORD>(query.Int(1));
    request.program = query.Text(2);
    request.requestedMs = query.Int(3);
    return true;
}

bool CloseTokenHandle(win::HANDLE handle) {
    return Tokens().erase(handle) > 0;
}

win::HANDLE NewTokenHandle(win::DWORD access) {
    win::HANDLE handle = kFirstToken;
    while (Tokens().count(handle))
        ++handle;
    Tokens()[handle] = access;
    return handle;
}

bool TokenAccess(win::HANDLE handle, win::DWORD& access) {
    auto it = Tokens().find(handle);
    if (it == Tokens().end()) return false;
    access = it->second;
    return true;
}

std::vector<std::string> RestartPc(Pc& pc) {
    Store& store = pc.GetStore();
    std::vector<std::string> ended;
    const std::set<pid_t> keep = SelfAndAncestors();
    {
        Statement query(store.Db(), "SELECT pid, holder, windows_path FROM programs ORDER BY pid");
        while (query.Step()) {
            const auto pid = static_cast<pid_t>(query.Int(0));
            if (keep.count(pid) || !IsHolderAlive(query.Text(1))) continue;
            ::kill(pid, SIGKILL);
            ended.push_back(query.Text(2));
        }
    }
    {
        Transaction transaction(store);
        store.Exec("DELETE FROM programs; DELETE FROM windows; DELETE FROM window_messages; "
                   "DELETE FROM restart_request;");
        store.UnlockAll();
        transaction.Commit();
    }
    // Every service goes down with Windows; at start-up the automatic ones are started. Not in
    // one transaction: a SQL Server instance's server process writes to the store as it ends,
    // and the start must find it gone, or the old server would stand in for the new one and
    // then end.
    for (const ServiceInfo& service : ListServices(store))
        StopService(store, service.name, 0);
    for (const ServiceInfo& service : ListServices(store)) {
        if (service.startType != SERVICE_AUTO_START) continue;
        if (service.startMs < 0)
            SetServicePending(store, service.name, win::SERVICE_START_PENDING, 0, win::SERVICE_RUNNING);
        else
            StartService(store, service.name, 0);
    }
    return ended;
}

void SplitCommand(const std::string& command, std::string& file, std::string& parameters) {
    std::size_t start = command.find_first_not_of(" \t");
    file.clear();
    parameters.clear();
    if (start == std::string::npos) return;
    std::size_t end;
    if (command[start] == '"') {
        end = command.find('"', start + 1);
        file = command.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        end = end == std::string::npos ? command.size() : end + 1;
    } else {
        end = command.find_first_of(" \t", start);
        if (end == std::string::npos) end = command.size();
        file = command.substr(start, end - start);
    }
    const std::size_t rest = command.find_first_not_of(" \t", end);
    if (rest != std::string::npos) parameters = command.substr(rest);
}

void FindProgramInCommand(const std::string& command, std::string& file, std::string& parameters) {
    SplitCommand(command, file, parameters);
    const std::string text = win::Trim(command);
    if (text.empty() || text[0] == '"') return;
    // Unquoted: as CreateProcess does, the shortest run of words that names an existing file
    // ("C:\Program Files\A\x.exe /s" with the blank inside the folder name).
    for (std::size_t blank = text.find(' '); ; blank = text.find(' ', blank + 1)) {
        const std::string candidate = text.substr(0, blank);
        for (const std::string& name : {candidate, candidate + ".exe"}) {
            if (win::FileExists(name)) {
                file = name;
                parameters = blank == std::string::npos ? std::string() : win::TrimLeft(text.substr(blank + 1));
                return;
            }
        }
        if (blank == std::string::npos) return;
    }
}

std::vector<RunOnceRun> RunOnceAtLogon(Pc& pc) {
    Store& store = pc.GetStore();
    std::vector<std::string> keys{kRunOnceKey};
    // A 64-bit Windows runs the 32-bit programs' RunOnce entries as well.
    if (reg::IsWow64Pc(pc))
        keys.push_back("SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce");

    // The values present at logon, key by key in creation order.
    std::vector<std::pair<std::string, std::string>> pending; // key, value name
    for (const std::string& key : keys) {
        const std::int64_t id = reg::FindKey(store, reg::StoreKey{reg::kLocalMachineId, reg::SplitPath(key)});
        if (id == 0) continue;
        for (const reg::Value& value : reg::ListValues(store, id))
            if (value.type == static_cast<win::DWORD>(win::RegDataType::REG_SZ) ||
                value.type == static_cast<win::DWORD>(win::RegDataType::REG_EXPAND_SZ))
                pending.emplace_back(key, value.name);
    }

    std::vector<RunOnceRun> done;
    for (const auto& [key, name] : pending) {
        RunOnceRun run;
        run.key = "HKEY_LOCAL_MACHINE\\" + key;
        run.name = name;
        const std::int64_t id = reg::FindKey(store, reg::StoreKey{reg::kLocalMachineId, reg::SplitPath(key)});
        reg::Value value;
        if (id == 0 || !reg::GetValue(store, id, run.name, value)) continue; // removed by an earlier entry
        run.command = value.data;
        // Deleted before it runs, so a program that fails is not started again at every logon.
        reg::DeleteValue(store, id, run.name);
        std::string command = run.command;
        if (value.type == static_cast<win::DWORD>(win::RegDataType::REG_EXPAND_SZ))
            command = win::ExpandEnvironmentStrings(command);
        win::SHELLEXECUTEINFO info;
        FindProgramInCommand(command, info.lpFile, info.lpParameters);
        info.lpDirectory = pc.GetProfile().systemFolder;
        if (!win::ShellExecuteEx(info)) {
            run.error = win::GetLastError();
        } else {
            run.started = true;
            if (info.hProcess != 0) {
                win::WaitForSingleObject(info.hProcess, win::INFINITE);
                win::GetExitCodeProcess(info.hProcess, run.exitCode);
                win::CloseHandle(info.hProcess);
            }
        }
        done.push_back(run);
    }
    return done;
}

} // namespace sim
