// pcsim sql: the PC's SQL Server instance (show, install, run a batch, hold a database,
// declare servers elsewhere), and sqlserver-serve, the instance's server process.
#include "tools/pcsim/Verbs.h"

#include "platform/Services.h"
#include "platform/Sql.h"
#include "platform/sim/Pc.h"
#include "platform/sim/ServiceStore.h"
#include "platform/sim/StoreSql.h"
#include "platform/sim/sqlserver/Network.h"
#include "platform/sim/sqlserver/Service.h"
#include "platform/sim/sqlserver/State.h"

#include <csignal>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

namespace pcsim {

namespace {

namespace sq = sim::sqlserver;

// Checks that DIR is a PC folder before making it the current PC, so sql verbs never open a wrong
// folder.
sim::Pc& OpenSqlPc(const std::string& dir) {
    if (!sim::Pc::IsPcFolder(dir)) throw VerbError("not a simulated PC folder: " + dir);
    sim::Pc::Use(dir);
    return sim::Pc::Current();
}

// Set by the signal handler and polled by Hold's wait loop; being atomic, the change made in the
// handler is seen by the loop.
std::atomic<bool> holdEnds{false};
// Only sets the flag, so SIGTERM or SIGINT ends Hold's wait instead of killing the process
// outright.
extern "C" void EndHold(int) {
    holdEnds = true;
}

// One struct holds every option of the sql verb; the callback picks an action from which fields
// are set, and DeclareRemote copies it to install on another PC.
struct SqlArgs {
    std::string dir;
    std::string instance = "MSSQLSERVER";
    std::string exec;
    std::string hold;
    std::string user, password, database, server, port;
    bool windows = false;
    // timeout is the connection time-out in seconds; holdSeconds 0 means hold until a signal.
    int timeout = 3;
    int holdSeconds = 0;
    // install
    std::string install, mode = "mixed", saPassword, collation = "Korean_Wansung_CI_AS", edition;
    std::vector<std::string> sysadmins;
    std::string bits;
    std::string startType = "auto";
    // declared servers
    std::string declareRemote, kind = "reachable", remoteVersion = "10.50";
};

// The port the instance listens on now, else the one it would read at its next start.
std::string CurrentPort(sim::Pc& pc, const std::string& instance, bool& listening) {
    // A server process with a port above 0 counts as listening and its port wins; otherwise the
    // TCP settings give the port, and an unknown instance or port 0 gives "".
    sq::ServerProcess process;
    listening = sq::FindServerProcess(pc.GetStore(), instance, process) && process.Port > 0;
    if (listening) return std::to_string(process.Port);
    sq::InstanceInfo info;
    std::string error;
    if (!sq::DescribeInstance(pc, instance, info, error)) return "";
    const sq::TcpSettings tcp = sq::ReadTcpSettings(pc, info);
    return tcp.Port > 0 ? std::to_string(tcp.Port) : "";
}

void Show(sim::Pc& pc, const SqlArgs& a) {
    sq::InstanceInfo info;
    std::string error;
    if (!sq::DescribeInstance(pc, a.instance, info, error)) throw VerbError(error);
    sim::ServiceInfo service;
    const std::string serviceName = sq::ServiceOfInstance(a.instance);
    // Shows "no service" when no service of that name is registered.
    const std::string state = sim::GetService(pc.GetStore(), serviceName, service)
                                  ? sim::ServiceStateName(sim::EffectiveState(service, sim::NowMs()))
                                  : "no service";
    bool listening = false;
    const std::string port = CurrentPort(pc, a.instance, listening);
    std::cout << "service " << serviceName << ": " << state << "\n";
    std::cout << "address " << sq::PcAddress(pc) << ", port " << (port.empty() ? "-" : port)
              << (listening ? " (listening)" : " (not listening)") << "\n";
    std::cout << sq::FormatInstance(info);
    // Address and folder are printed only when set; unreachable servers have neither.
    for (const sq::RemoteServer& r : sq::ListRemoteServers(pc.GetStore()))
        std::cout << "declared server " << r.Name << ": " << sq::RemoteKindName(r.Kind)
                  << (r.Address.empty() ? "" : " at " + r.Address) << (r.Folder.empty() ? "" : " (" + r.Folder.string() + ")")
                  << "\n";
}

sql::ConnectParams Params(sim::Pc& pc, const SqlArgs& a, const std::string& database) {
    sql::ConnectParams p;
    // Host defaults to the computer name and port to CurrentPort, which may be empty when the
    // instance is unknown.
    p.Host = a.server.empty() ? pc.GetProfile().computerName : a.server;
    bool listening = false;
    p.Port = a.port.empty() ? CurrentPort(pc, a.instance, listening) : a.port;
    p.Database = database;
    p.TimeoutSeconds = a.timeout;
    // Windows authentication is used with --windows or with no --user; --password alone is refused
    // because it needs --user.
    if (a.windows || a.user.empty()) {
        p.Auth = sql::Authentication::Windows;
    } else {
        p.Auth = sql::Authentication::Server;
        p.User = a.user;
        p.Password = a.password;
    }
    return p;
}

[[noreturn]] void Fail(const sql::Error& e) {
    // Errors with a number show as "Msg N: text", errors with number 0 as the text alone.
    throw VerbError(e.Number != 0 ? "Msg " + std::to_string(e.Number) + ": " + e.Message : e.Message);
}

void Exec(sim::Pc& pc, const SqlArgs& a) {
    sql::Connection c;
    sql::Error e;
    if (!c.Open(Params(pc, a, a.database), e)) Fail(e);
    std::optional<std::string> value;
    // Only the single value QueryValue returns is printed; a batch with no value prints nothing.
    if (!c.QueryValue(a.exec, value, e)) Fail(e);
    if (value) std::cout << *value << "\n";
}

void Hold(sim::Pc& pc, const SqlArgs& a) {
    sql::Connection c;
    sql::Error e;
    // The connection stays open in c for the whole wait, keeping the database in use until the
    // function returns.
    if (!c.Open(Params(pc, a, a.hold), e)) Fail(e);
    // Handlers are installed only after a successful connect; from then on SIGTERM and SIGINT end
    // the wait.
    std::signal(SIGTERM, EndHold);
    std::signal(SIGINT, EndHold);
    // endl flushes, so a watching script sees the line while the hold is still running.
    std::cout << "holding " << a.hold << std::endl;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(a.holdSeconds);
    // Polls every 100 ms, so a signal or the deadline ends the hold within about 0.1 s;
    // holdSeconds 0 waits for a signal only.
    while (!holdEnds && (a.holdSeconds == 0 || std::chrono::steady_clock::now() < until))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

sq::InstallOptions InstallOptionsOf(const SqlArgs& a, const std::string& version) {
    sq::InstallOptions o;
    o.Instance = a.instance;
    o.Version = version;
    o.Edition = a.edition;
    o.Collation = a.collation;
    o.Mode = a.mode == "windows" ? sq::SecurityMode::WindowsOnly : sq::SecurityMode::Mixed;
    o.SaPassword = a.saPassword;
    o.SysadminAccounts = a.sysadmins;
    // Without --bits, X64 keeps the InstallOptions default.
    if (a.bits == "x64") o.X64 = true;
    if (a.bits == "x86") o.X64 = false;
    return o;
}

void Install(sim::Pc& pc, const SqlArgs& a) {
    std::string error;
    if (!sq::InstallInstance(pc, InstallOptionsOf(a, a.install), error)) throw VerbError(error);
    // A package that registers the service itself keeps it as it made it.
    const std::string service = sq::ServiceOfInstance(a.instance);
    sim::ServiceInfo existing;
    // When the service already exists, FollowServiceState brings its state in line with the
    // instance, and --start-type is ignored.
    if (sim::GetService(pc.GetStore(), service, existing)) {
        sq::FollowServiceState(pc.GetStore(), service);
        return;
    }
    win::DWORD type = sim::SERVICE_AUTO_START;
    sim::ParseStartType(a.startType, type);
    // A new service is added already running, named "SQL Server (instance)", with --start-type or
    // auto by default.
    sim::AddService(pc.GetStore(), service, "SQL Server (" + a.instance + ")", type, win::SERVICE_RUNNING);
}

// Every character other than letters, digits, '-' and '.' becomes '_', so SRV\A becomes SRV_A; the
// unsigned char cast keeps isalnum defined for bytes above 0x7F.
std::string FolderName(const std::string& name) {
    std::string out;
    for (char c : name)
        out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ? c : '_';
    return out;
}

void DeclareRemote(sim::Pc& pc, const SqlArgs& a) {
    sq::RemoteServer r;
    r.Name = a.declareRemote;
    if (!sq::ParseRemoteKind(a.kind, r.Kind)) throw CLI::ValidationError("--kind", "unknown kind " + a.kind);
    // Kept so the current PC can be switched back after the remote PC is set up.
    const std::filesystem::path home = pc.Root();
    // An unreachable server gets no PC folder or address and is only recorded.
    if (r.Kind != sq::RemoteKind::Unreachable) {
        r.Folder = home / "remote" / FolderName(r.Name);
        sim::CreateOptions options;
        options.computerName = "SHOP-SERVER";
        std::string error;
        if (!sim::CreatePc(r.Folder, "server-2008-r2", options, error)) throw VerbError(error);
        // Use switches the process-wide current PC, so everything up to the switch back acts on
        // the remote PC.
        sim::Pc::Use(r.Folder);
        sim::Pc& remote = sim::Pc::Current();
        r.Address = sq::PcAddress(remote);
        // Copies this verb's options so collation, sa password, sysadmins and bits carry over,
        // with instance, mode, version and start type overridden.
        SqlArgs ra = a;
        ra.instance = "MSSQLSERVER";
        // A server that refuses every login: Windows-only, and no account of this PC is known there.
        ra.mode = r.Kind == sq::RemoteKind::Refusing ? "windows" : "mixed";
        ra.install = a.remoteVersion;
        ra.startType = "auto";
        Install(remote, ra);
        // Switches back because SaveRemoteServer below writes into the current PC's store.
        sim::Pc::Use(home);
    }
    // For an unreachable server there was no switch, so Current is still this PC.
    sq::SaveRemoteServer(sim::Pc::Current().GetStore(), r);
    std::cout << r.Name << ": " << sq::RemoteKindName(r.Kind)
              << (r.Address.empty() ? "" : " at " + r.Address + ", PC folder " + r.Folder.string()) << "\n";
}

} // namespace

void AddSqlVerbs(CLI::App& app) {
    auto* cmd = app.add_subcommand("sql", "Show the PC's SQL Server instance, install one, run a batch, hold a "
                                          "database, declare servers elsewhere");
    auto a = std::make_shared<SqlArgs>();
    cmd->add_option("DIR", a->dir, "PC folder")->required();
    cmd->add_option("--instance", a->instance, "instance name (default MSSQLSERVER)");
    auto* exec = cmd->add_option("--exec", a->exec, "run a batch through the platform's SQL client");
    auto* hold = cmd->add_option("--hold", a->hold, "connect to DATABASE and keep it in use until ended");
    auto* install = cmd->add_option("--install", a->install, "install an instance: 8.0, 9.0, 10.0, 10.50 or 11.0");
    auto* declare = cmd->add_option("--declare-remote", a->declareRemote, "declare a server NAME or IP elsewhere");
    auto* user = cmd->add_option("--user", a->user, "SQL login (default: Windows authentication)");
    auto* password = cmd->add_option("--password", a->password, "password of the SQL login");
    auto* windows = cmd->add_flag("--windows", a->windows, "Windows authentication as the logged-on user");
    cmd->add_option("--database", a->database, "database for --exec (default: the login's)");
    cmd->add_option("--server", a->server, "server name as a user types it (default: the computer name)");
    cmd->add_option("--port", a->port, "TCP port (default: the instance's)");
    cmd->add_option("--timeout", a->timeout, "connection time-out in seconds (default 3)")->check(CLI::Range(0, 600));
    cmd->add_option("--seconds", a->holdSeconds, "with --hold: end after this many seconds (default: when ended)")
        ->check(CLI::NonNegativeNumber);
    cmd->add_option("--mode", a->mode, "with --install: mixed or windows")->check(CLI::IsMember({"mixed", "windows"}));
    cmd->add_option("--sa-password", a->saPassword, "with --install: the sa password");
    cmd->add_option("--collation", a->collation, "with --install: the collation");
    cmd->add_option("--edition", a->edition, "with --install: the edition text");
    cmd->add_option("--sysadmin", a->sysadmins, "with --install: a Windows account (COMPUTER\\user) made sysadmin");
    cmd->add_option("--bits", a->bits, "with --install: x86 or x64 build")->check(CLI::IsMember({"x86", "x64"}));
    cmd->add_option("--start-type", a->startType, "with --install: the service's start type")
        ->check(CLI::IsMember({"auto", "demand", "disabled"}));
    cmd->add_option("--kind", a->kind, "with --declare-remote: reachable, refusing, nodb or unreachable")
        ->check(CLI::IsMember({"reachable", "refusing", "nodb", "unreachable"}));
    cmd->add_option("--version", a->remoteVersion, "with --declare-remote: the engine version there");
    // Exec, hold, install and declare-remote exclude each other pairwise, so at most one action is
    // asked for.
    exec->excludes(hold)->excludes(install)->excludes(declare);
    hold->excludes(install)->excludes(declare);
    install->excludes(declare);
    // --windows cannot be combined with --user, and --password needs --user.
    windows->excludes(user);
    password->needs(user);
    cmd->callback([a] {
        sim::Pc& pc = OpenSqlPc(a->dir);
        // Each action returns its void result directly; with none of them set, the instance is
        // shown.
        if (!a->install.empty()) return Install(pc, *a);
        if (!a->declareRemote.empty()) return DeclareRemote(pc, *a);
        if (!a->exec.empty()) return Exec(pc, *a);
        if (!a->hold.empty()) return Hold(pc, *a);
        Show(pc, *a);
    });

    auto* serve = app.add_subcommand("sqlserver-serve", "The server process of an instance (started by its service)");
    auto dir = std::make_shared<std::string>();
    auto instance = std::make_shared<std::string>("MSSQLSERVER");
    serve->add_option("DIR", *dir, "PC folder")->required();
    serve->add_option("INSTANCE", *instance, "instance name");
    // An empty group hides the verb from the help listing.
    serve->group(""); // not for people
    serve->callback([dir, instance] {
        sim::Pc& pc = OpenSqlPc(*dir);
        // Runs the instance's server until it stops; a nonzero code becomes a VerbError.
        const int code = sq::RunInstanceServer(pc, *instance);
        if (code != 0) throw VerbError("the instance " + *instance + " stopped with an error");
    });
}

} // namespace pcsim
