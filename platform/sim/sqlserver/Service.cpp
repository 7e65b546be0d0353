// The instance's service and server process.
#include "platform/sim/sqlserver/Service.h"

#include "platform/Services.h"
#include "platform/Text.h"
#include "platform/sim/Launch.h"
#include "platform/sim/Pc.h"
#include "platform/sim/RegistryStore.h"
#include "platform/sim/ServiceStore.h"
#include "platform/sim/StoreSql.h"
#include "platform/sim/sqlserver/Engine.h"
#include "platform/sim/sqlserver/Network.h"
#include "platform/sim/sqlserver/State.h"
#include "platform/sim/sqlserver/TdsServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

namespace sim::sqlserver {

namespace {

// Looks up the value under HKEY_LOCAL_MACHINE in the 32-bit or native view that wow32 and wow64
// select, and returns false when the key or the value is absent. A REG_DWORD comes back as decimal
// text, a REG_MULTI_SZ as its parts joined with commas, and any other type as its data unchanged.
// For example, the multi-string "1433","1434" gives "1433,1434", of which FirstPort takes 1433.
bool ReadString(Store& store, const std::string& key, const std::string& name, bool wow32, bool wow64,
                std::string& value) {
    reg::KeyName k;
    k.root = win::HKEY_LOCAL_MACHINE;
    k.parts = reg::SplitPath(key);
    const std::int64_t id = reg::FindKey(store, reg::MapKey(k, wow32 ? reg::View::Wow32 : reg::View::Native, wow64));
    // An id of 0 is treated as no such key.
    if (id == 0) return false;
    reg::Value v;
    if (!reg::GetValue(store, id, name, v)) return false;
    if (v.type == static_cast<win::DWORD>(win::RegDataType::REG_DWORD)) {
        win::DWORD d = 0;
        reg::DecodeDword(v.data, d);
        value = std::to_string(d);
    } else {
        value = v.type == static_cast<win::DWORD>(win::RegDataType::REG_MULTI_SZ)
                    ? [&] {
                          std::string joined;
                          for (const std::string& s : reg::DecodeMultiString(v.data))
                              joined += (joined.empty() ? "" : ",") + s;
                          return joined;
                      }()
                    : v.data;
    }
    return true;
}

// Creates the key when it is missing and stores the text as REG_SZ, through the same view mapping
// as ReadString, so ReadString finds the value again.
void WriteString(Store& store, const std::string& key, const std::string& name, const std::string& value,
                 bool wow32, bool wow64) {
    reg::KeyName k;
    k.root = win::HKEY_LOCAL_MACHINE;
    k.parts = reg::SplitPath(key);
    const std::int64_t id = reg::CreateKey(store, reg::MapKey(k, wow32 ? reg::View::Wow32 : reg::View::Native, wow64));
    reg::SetValue(store, id, name, static_cast<win::DWORD>(win::RegDataType::REG_SZ), value);
}

// Only spaces and tabs are stripped, from both ends; an all-blank string gives empty, and "
// 1433\t" gives "1433".
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The first port of a list such as "1433" or "1433,1434"; -1 when it is not a port.
int FirstPort(const std::string& list) {
    // Only the text before the first comma counts, so " 1433 , 1434" gives 1433. The five-digit
    // limit keeps stoi from overflowing, and "0" passes as port 0.
    const std::string first = Trim(list.substr(0, list.find(',')));
    if (first.empty() || first.size() > 5 || first.find_first_not_of("0123456789") != std::string::npos) return -1;
    const int port = std::stoi(first);
    return port <= 65535 ? port : -1;
}

// The registry key of the instance's settings for versions 9.0 and later ("MSSQL.1",
// "MSSQL10_50.MSSQLSERVER", ...), as "Instance Names\SQL" maps the instance to it.
std::string InstanceId(Store& store, const InstanceInfo& info, bool wow32, bool wow64) {
    std::string id;
    // A non-empty mapping under Instance Names\SQL wins. Otherwise the id comes from the version:
    // 9.0 is always "MSSQL.1", and 10.50 with instance "sqlexpress" gives "MSSQL10_50.SQLEXPRESS".
    // Every other version falls to the MSSQL11 form.
    if (ReadString(store, "SOFTWARE\\Microsoft\\Microsoft SQL Server\\Instance Names\\SQL", info.Instance, wow32,
                   wow64, id) &&
        !id.empty())
        return id;
    const std::string name = win::UpperAscii(info.Instance);
    if (info.Version == "9.0") return "MSSQL.1";
    if (info.Version == "10.0") return "MSSQL10." + name;
    if (info.Version == "10.50") return "MSSQL10_50." + name;
    return "MSSQL11." + name;
}

// Set from the SIGTERM and SIGINT handler and read by serviceWantsRun; it is atomic so that the
// handler's write is seen by the serving thread.
std::atomic<bool> terminateRequested{false};

extern "C" void OnTerminate(int) {
    terminateRequested = true;
}

// Signal 0 only probes. EPERM means the process exists under another user, so it still counts as
// alive. A pid of 0 or less is rejected because kill would then address a process group.
bool Alive(long long pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Starts "pcsim sqlserver-serve DIR INSTANCE" in a session of its own, detached twice so that
// no caller has to reap it; its output goes to the PC folder's log of the instance.
bool SpawnServer(const Pc& pc, const std::string& instance) {
    const std::filesystem::path pcsim = PcsimBinary();
    if (pcsim.empty()) return false;
    const std::string exe = pcsim.string();
    const std::string root = pc.Root().string();
    const std::string log = (pc.Root() / ("sqlserver-" + instance + ".log")).string();
    const char* argv[] = {exe.c_str(), "sqlserver-serve", root.c_str(), instance.c_str(), nullptr};
    // The first child starts a new session and forks again, then exits at once, so the waitpid
    // below returns quickly and the orphaned grandchild never needs reaping by the caller.
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::setsid();
        if (::fork() != 0) ::_exit(0);
        // Stdin comes from /dev/null, and stdout and stderr are appended to the log, created
        // owner-only. When an open fails, the inherited descriptor stays in place.
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (in >= 0) ::dup2(in, 0);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        // Inherited descriptors from 3 to 1023 are closed so that the long-lived server does not
        // keep the caller's files or sockets open.
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    int status = 0;
    // Reaps the first child, retrying when a signal interrupts. True only means the fork worked,
    // not that the server started.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

} // namespace

// Matches "MSSQLSERVER" or "MSSQL$" followed by a non-empty name, case-insensitively; the instance
// comes back upper-cased, so "mssql$sqlexpress" gives "SQLEXPRESS". ServiceOfInstance is the
// reverse mapping.
bool InstanceOfService(const std::string& service, std::string& instance) {
    const std::string upper = win::UpperAscii(service);
    if (upper == "MSSQLSERVER") {
        instance = "MSSQLSERVER";
        return true;
    }
    if (upper.rfind("MSSQL$", 0) == 0 && upper.size() > 6) {
        instance = upper.substr(6);
        return true;
    }
    return false;
}

std::string ServiceOfInstance(const std::string& instance) {
    return win::UpperAscii(instance) == "MSSQLSERVER" ? "MSSQLSERVER" : "MSSQL$" + win::UpperAscii(instance);
}

// Enabled keeps its TcpSettings default when the registry holds no value. Version 8.0 reads
// SuperSocketNetLib of the default or named instance and counts TCP as enabled when ProtocolList
// mentions "tcp". Later versions read the Tcp key under the instance id and treat any Enabled
// other than "0" as on.
TcpSettings ReadTcpSettings(Pc& pc, const InstanceInfo& info) {
    TcpSettings s;
    Store& store = pc.GetStore();
    const bool wow64 = reg::IsWow64Pc(pc);
    // A 32-bit engine on a 64-bit PC reads the 32-bit view, a 64-bit one the native registry.
    const bool wow32 = !info.X64;
    const bool isDefault = win::UpperAscii(info.Instance) == "MSSQLSERVER";
    std::string tcpPort, dynamic;
    if (info.Version == "8.0") {
        const std::string netlib = isDefault ? "SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer\\SuperSocketNetLib"
                                             : "SOFTWARE\\Microsoft\\Microsoft SQL Server\\" + info.Instance +
                                                   "\\MSSQLServer\\SuperSocketNetLib";
        std::string protocols;
        if (ReadString(store, netlib, "ProtocolList", wow32, wow64, protocols)) {
            const std::string lower = win::LowerAscii(protocols);
            s.Enabled = lower.find("tcp") != std::string::npos;
        }
        s.Key = netlib + "\\Tcp";
        ReadString(store, s.Key, "TcpPort", wow32, wow64, tcpPort);
    } else {
        const std::string tcp = "SOFTWARE\\Microsoft\\Microsoft SQL Server\\" + InstanceId(store, info, wow32, wow64) +
                                "\\MSSQLServer\\SuperSocketNetLib\\Tcp";
        std::string enabled;
        if (ReadString(store, tcp, "Enabled", wow32, wow64, enabled)) s.Enabled = enabled != "0";
        s.Key = tcp + "\\IPAll";
        ReadString(store, s.Key, "TcpPort", wow32, wow64, tcpPort);
        ReadString(store, s.Key, "TcpDynamicPorts", wow32, wow64, dynamic);
    }
    tcpPort = Trim(tcpPort);
    dynamic = Trim(dynamic);
    // A fixed TcpPort takes precedence and must be 1 to 65535, so 0 is a problem there. Under
    // TcpDynamicPorts, "0" gives port 0 without a problem, and RunInstanceServer later writes back
    // the port it bound. When both values are empty the port stays at its default.
    if (!tcpPort.empty()) {
        s.Port = FirstPort(tcpPort);
        if (s.Port <= 0) s.Problem = "TcpPort '" + tcpPort + "' under " + s.Key + " is not a port";
    } else if (!dynamic.empty()) {
        s.Dynamic = true;
        s.Port = FirstPort(dynamic);
        if (s.Port < 0) s.Problem = "TcpDynamicPorts '" + dynamic + "' under " + s.Key + " is not a port";
    }
    return s;
}

// Registers this pid as the instance's server process and waits until the instance can be
// described. It then opens the database files, checks the TCP settings and serves until
// serviceWantsRun turns false. Returns 1 when the settings or the listen fail, after marking the
// service stopped, and 0 otherwise.
int RunInstanceServer(Pc& pc, const std::string& instanceName) {
    const std::string instance = win::UpperAscii(instanceName);
    const std::string service = ServiceOfInstance(instance);
    // The handlers only set the flag. SIGPIPE is ignored so that writing to a client that has gone
    // fails instead of ending the process.
    std::signal(SIGTERM, OnTerminate);
    std::signal(SIGINT, OnTerminate);
    std::signal(SIGPIPE, SIG_IGN);
    Store& store = pc.GetStore();
    // The watcher has a connection of its own, so that it never runs inside the engine's work.
    Store watch(pc.Root() / "state.db");
    const long long pid = ::getpid();
    const std::filesystem::path stateFile = pc.Root() / "state.db";
    // Also false when the stored server record names another pid, so a second server started for
    // the same instance makes this one stop serving.
    auto serviceWantsRun = [&] {
        // A PC folder removed under a running server takes the server with it.
        std::error_code gone;
        if (terminateRequested || !std::filesystem::exists(stateFile, gone)) return false;
        ServiceInfo info;
        if (!GetService(watch, service, info)) return false;
        const win::DWORD state = EffectiveState(info, NowMs());
        if (state != win::SERVICE_RUNNING && state != win::SERVICE_START_PENDING) return false;
        ServerProcess me;
        return FindServerProcess(watch, instance, me) && me.Pid == pid;
    };
    // Saved with port 0 before listening; FollowServiceState waits for a port above 0 as the sign
    // that the server listens.
    ServerProcess record{instance, pid, PcAddress(pc), 0};
    SaveServerProcess(store, record);
    // Used before the database files are opened; finish replaces it afterwards, so the files are
    // closed only once they have been opened.
    auto leave = [&](int code) {
        RemoveServerProcess(watch, instance, pid);
        return code;
    };

    // The service may be set to run before the engine package has written the instance.
    InstanceInfo info;
    std::string error;
    while (!DescribeInstance(pc, instance, info, error)) {
        if (!serviceWantsRun()) return leave(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ResetSessions(pc, instance);
    OpenDatabaseFiles(pc, instance);
    auto finish = [&](int code) {
        CloseDatabaseFiles(pc, instance);
        RemoveServerProcess(watch, instance, pid);
        return code;
    };
    const TcpSettings tcp = ReadTcpSettings(pc, info);
    if (!tcp.Problem.empty()) {
        std::cerr << "sqlserver " << instance << ": " << tcp.Problem << "; the service stops\n";
        SetServiceState(watch, service, win::SERVICE_STOPPED);
        return finish(1);
    }
    // With TCP disabled the process stays registered but its port stays 0, so a start through
    // FollowServiceState waits its full five seconds.
    if (!tcp.Enabled) {
        std::cerr << "sqlserver " << instance << ": TCP/IP is disabled; not listening\n";
        while (serviceWantsRun())
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return finish(0);
    }

    ServerIdentity identity;
    {
        int major = 0, minor = 0, build = 0;
        // Missing parts stay 0, so "10.50.1600" gives 10, 50 and 1600 and the third TDS value.
        // Majors up to 8 get the first value, 9 the second, and 11 or more the last.
        std::sscanf(info.ProductVersion.c_str(), "%d.%d.%d", &major, &minor, &build);
        identity.major = major;
        identity.minor = minor;
        identity.build = build;
        identity.maxTdsVersion = major <= 8 ? 0x71000001 : major == 9 ? 0x72090002 : major == 10 ? 0x730B0003 : 0x74000004;
    }
    identity.computerName = pc.GetProfile().computerName;
    // The default instance is named by the computer alone, and a named one as COMPUTER\INSTANCE.
    identity.serverName = instance == "MSSQLSERVER" ? identity.computerName : identity.computerName + "\\" + instance;
    identity.collation = info.Collation;

    Engine engine(pc, instance);
    TdsHandlers handlers;
    handlers.login = [&](const LoginRequest& r, Session& s, Message& m) { return engine.Login(r, s, m); };
    handlers.execute = [&](Session& s, const std::string& batch) { return engine.Execute(s, batch); };
    handlers.logout = [&](Session& s) { engine.Logout(s); };
    handlers.accountHash = [&](const std::string& user, std::string& hash) { return AccountNtHash(store, user, hash); };
    TdsServerOptions options;
    options.address = record.Address;
    options.port = tcp.Port;
    TdsServer server(identity, handlers, options);
    if (!server.Listen(error)) {
        std::cerr << "sqlserver " << instance << ": " << error << "; the service stops\n";
        SetServiceState(watch, service, win::SERVICE_STOPPED);
        return finish(1);
    }
    // Only a dynamic port of 0 on versions after 8.0 is written back, in the same registry view
    // that ReadTcpSettings used.
    if (tcp.Dynamic && tcp.Port == 0 && info.Version != "8.0")
        WriteString(store, tcp.Key, "TcpDynamicPorts", std::to_string(server.Port()), !info.X64, reg::IsWow64Pc(pc));
    // Saving the record again with the bound port tells FollowServiceState that the server is
    // ready.
    record.Port = server.Port();
    SaveServerProcess(store, record);
    std::cerr << "sqlserver " << instance << ": listening on " << record.Address << ":" << record.Port << "\n";
    server.Serve(serviceWantsRun);
    return finish(0);
}

// Brings the server process in line with the service. It spawns one when the service should run
// and none is alive, and sends SIGTERM when it should not run and one is alive; each path waits at
// most five seconds. The target is the pending target during a transition, otherwise the current
// state, and a missing service counts as stopped.
void FollowServiceState(Store& store, const std::string& serviceName) {
    std::string instance;
    if (!InstanceOfService(serviceName, instance)) return;
    // Only the PC of this process has server processes to follow: a store opened on its own
    // (a PC being made, a tool's) has none here. A broken PC of this process is not hidden.
    const char* current = std::getenv("VALDORO_PC");
    if (current == nullptr || *current == '\0' || !Pc::IsPcFolder(current)) return;
    Pc* pc = &Pc::Current();
    // Acts only when the given store is the current PC's own store object.
    if (&pc->GetStore() != &store) return;
    ServiceInfo service;
    const bool exists = GetService(store, serviceName, service);
    const win::DWORD target = !exists ? win::SERVICE_STOPPED : service.pendingState != 0 ? service.pendingTarget : service.state;
    ServerProcess process;
    const bool running = FindServerProcess(store, instance, process) && Alive(process.Pid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    if (target == win::SERVICE_RUNNING && !running) {
        InstanceInfo info;
        std::string error;
        // When the spawn fails or the instance cannot be described, it returns without waiting.
        if (!SpawnServer(*pc, instance) || !DescribeInstance(*pc, instance, info, error)) return;
        // Wait until it listens (or gives up), so that the service is usable when "net start" ends.
        while (std::chrono::steady_clock::now() < deadline) {
            ServerProcess now;
            // Ends the wait once the server records a port, or once the service has turned
            // stopped, as the server's own failure paths set it.
            if (FindServerProcess(store, instance, now) && now.Port > 0) return;
            ServiceInfo again;
            if (GetService(store, serviceName, again) && EffectiveState(again, NowMs()) == win::SERVICE_STOPPED) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } else if (target != win::SERVICE_RUNNING && running) {
        ::kill(static_cast<pid_t>(process.Pid), SIGTERM);
        // Waits until the process exits, its record disappears, or another pid holds the record.
        while (std::chrono::steady_clock::now() < deadline && Alive(process.Pid)) {
            ServerProcess now;
            if (!FindServerProcess(store, instance, now) || now.Pid != process.Pid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

} // namespace sim::sqlserver
