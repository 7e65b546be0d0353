// pcsim standin: the installer stand-ins of the sample update tree on the simulated PC. The
// table and its interpreter are shared with the Windows stand-ins (tools/standins); this host
// makes its changes through pcsim's own verbs, as a program on the PC would through Windows.
#include "tools/pcsim/Verbs.h"
#include "tools/standins/Standins.h"

#include "platform/Version.h"
#include "platform/sim/Pc.h"
#include "platform/sim/RegistryStore.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>

// Passed to posix_spawn so that each child pcsim starts with the same environment variables as
// this process.
extern char** environ;

namespace pcsim {

namespace {

// Runs pcsim itself with these arguments; its stdout comes back when out is given, else goes to
// ours (7-Zip's messages); its stderr goes to ours unless dropped (a query whose failure is an
// answer, not an error).
int RunPcsim(const std::vector<std::string>& args, std::string* out = nullptr, bool dropErrors = false) {
    // argv[0] is always "pcsim", while the program actually started is /proc/self/exe, which is
    // this same executable.
    std::vector<std::string> all = {"pcsim"};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers point into all, so all must stay alive and unchanged until posix_spawn returns;
    // posix_spawn also needs the closing null entry.
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (out && ::pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    }
    if (dropErrors) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its own write end before reading, or read would never see end-of-file.
    // After a failed spawn no writer is left, so the read ends at once with empty text.
    if (out) {
        ::close(pipeFds[1]);
        std::string text;
        char buffer[4096];
        // All output is read before waitpid, so a child that writes more than the pipe buffer
        // holds never waits on a parent that is waiting on it.
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        ::close(pipeFds[0]);
        *out = text;
    }
    // A failed spawn, a failed wait and a child ended by a signal all give -1; callers only
    // compare the result with 0.
    if (spawned != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // A normal exit returns the child's own code, e.g. 3 for exit(3).
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Strips every trailing CR and LF, so "0x1a2\r\n" becomes "0x1a2"; newlines inside the text stay.
std::string Chomp(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// Implements the interpreter's Host by running pcsim verbs as child processes against the PC
// folder dir_, so every registry, file and window change goes through the verbs a program on the
// simulated PC uses.
class SimHost : public standins::Host {
public:
    explicit SimHost(std::string dir) : dir_(std::move(dir)) {}

    standins::Profile GetProfile() override {
        const sim::Profile& p = sim::Pc::Current().GetProfile();
        standins::Profile out;
        out.x64 = sim::reg::IsWow64Pc(sim::Pc::Current());
        out.major = static_cast<int>(p.majorVersion);
        out.minor = static_cast<int>(p.minorVersion);
        out.windowsFolder = p.windowsFolder;
        out.systemFolder = p.systemFolder;
        out.programFilesFolder = p.programFilesFolder;
        out.fontsFolder = p.fontsFolder;
        out.computerName = p.computerName;
        out.userName = p.userName;
        return out;
    }
    bool SetValue(const std::string& key, const std::string& name, const std::string& type,
                  const std::vector<std::string>& data) override {
        std::vector<std::string> args = {"reg", "set", dir_, key, name, "--type", type};
        for (const std::string& d : data) {
            args.push_back("--data");
            args.push_back(d);
        }
        return RunPcsim(args, &ignored_) == 0;
    }
    std::optional<std::string> QueryValue(const std::string& key, const std::string& name) override {
        std::string out;
        // Errors are dropped here because a missing key or value is an answer (nullopt), not a
        // message for stderr.
        if (RunQuiet({"reg", "query", dir_, key, "--value", name}, out) != 0) return std::nullopt;
        return Chomp(out);
    }
    bool KeyExists(const std::string& key) override {
        std::string out;
        return RunQuiet({"reg", "query", dir_, key}, out) == 0;
    }
    bool DeleteKey(const std::string& key) override { return RunPcsim({"reg", "delete", dir_, key}, &ignored_) == 0; }
    bool MakeVersionedFile(const std::string& path, const std::string& version, bool x64) override {
        std::vector<std::string> args = {"mkfile", dir_, "--version", version};
        if (x64) args.push_back("--x64");
        args.push_back(path);
        return RunPcsim(args, &ignored_) == 0;
    }
    bool MakeFont(const std::string& path) override { return RunPcsim({"mkfont", dir_, path}, &ignored_) == 0; }
    bool PlaceStandin(const std::string& path, const std::string& entry) override {
        const standins::Entry* e = standins::Find(entry);
        // An unknown entry fails without running anything. Otherwise the file's text is the script
        // SimScript makes, which runs this standin verb again with that entry's name.
        return e && RunPcsim({"mkfile", dir_, path, "--text", standins::SimScript(*e)}, &ignored_) == 0;
    }
    std::optional<std::pair<int, int>> FileVersion(const std::string& path) override {
        win::VS_FIXEDFILEINFO info;
        if (!win::GetFileFixedVersion(path, info)) return std::nullopt;
        // The major version is the high 16 bits of dwFileVersionMS and the minor version is the
        // low 16, so 0x00040005 gives {4, 5}.
        return std::pair{static_cast<int>(info.dwFileVersionMS >> 16), static_cast<int>(info.dwFileVersionMS & 0xFFFF)};
    }
    std::optional<std::string> AskWindow(const std::string& title, const std::vector<std::string>& buttons,
                                         int timeoutMs) override {
        std::vector<std::string> open = {"window", "open", dir_, "--title", title};
        for (const std::string& b : buttons) {
            open.push_back("--button");
            open.push_back(b);
        }
        std::string handle, answer;
        if (RunPcsim(open, &handle) != 0) return std::nullopt;
        handle = Chomp(handle);
        // wait prints one line: "click BUTTON", "queryendsession", "close", "timeout" or "gone";
        // the last two exit with code 1.
        const int waited = RunPcsim({"window", "wait", dir_, handle, "--timeout-ms", std::to_string(timeoutMs)}, &answer);
        std::string closed;
        // The window is closed whatever the outcome, also after a timeout, and a failure to close
        // is not reported.
        RunQuiet({"window", "close", dir_, handle}, closed);
        answer = Chomp(answer);
        // Only a click counts as an answer: "click OK" gives "OK", the text after the
        // six-character prefix, and every other message gives nullopt.
        if (waited != 0 || answer.rfind("click ", 0) != 0) return std::nullopt;
        return answer.substr(6);
    }
    bool InstallEngine(const standins::EngineInstall& in, std::string& error) override {
        // The start type is always auto, the sa password goes along only in mixed mode, and each
        // sysadmin account gets its own --sysadmin; edition, engineRoot and instanceKey are not
        // passed.
        std::vector<std::string> args = {"sql", dir_, "--install", in.version, "--mode", in.mixed ? "mixed" : "windows",
                                         "--collation", in.collation, "--bits", in.x64 ? "x64" : "x86",
                                         "--start-type", "auto"};
        if (in.mixed) {
            args.push_back("--sa-password");
            args.push_back(in.saPassword);
        }
        for (const std::string& account : in.sysadmins) {
            args.push_back("--sysadmin");
            args.push_back(account);
        }
        if (RunPcsim(args, &ignored_) != 0) {
            error = "pcsim sql --install failed";
            return false;
        }
        return true;
    }
    int SevenZip(const std::vector<std::string>&) override {
        // 7-Zip reads its own raw command line (a quoted folder may end in "\").
        const char* line = std::getenv("VALDORO_CMDLINE");
        // The interpreter's arguments are not used: the 7z verb gets the raw command line from the
        // environment, which is empty when the variable is unset, plus the PC folder.
        std::vector<std::string> args = {"7z", "--cmdline=" + std::string(line ? line : ""), dir_};
        std::cout.flush();
        return RunPcsim(args, nullptr);
    }
    void Error(const std::string& line) override { std::cerr << line << std::endl; }

private:
    int RunQuiet(const std::vector<std::string>& args, std::string& out) { return RunPcsim(args, &out, true); }

    std::string dir_;
    std::string ignored_;
};

} // namespace

void AddStandinVerbs(CLI::App& app) {
    auto* verb = app.add_subcommand("standin", "Run an installer stand-in of the sample update tree on a PC, or "
                                               "print one's program file (--script NAME)");
    struct Options {
        std::string dir, name, script;
    };
    // The options live in a shared_ptr so that the callback, which runs during parsing after this
    // function has returned, can still reach them.
    auto opts = std::make_shared<Options>();
    verb->add_option("--script", opts->script, "print the PC's program file of this stand-in");
    auto* list = verb->add_flag("--list")->description("list the stand-ins of the table: name and what it stands in for");
    verb->add_option("dir", opts->dir, "PC folder");
    verb->add_option("name", opts->name, "the stand-in's name in the table");
    verb->prefix_command();
    verb->callback([verb, opts, list] {
        if (list->count() > 0) {
            for (const standins::Entry& e : standins::Table())
                std::cout << e.name << "\t" << e.summary << "\n";
            return;
        }
        if (!opts->script.empty()) {
            const standins::Entry* e = standins::Find(opts->script);
            if (!e) throw VerbError("no stand-in named " + opts->script);
            std::cout << standins::SimScript(*e);
            return;
        }
        // A ValidationError is a parse error, so main ends with code 2 here, not 1.
        if (opts->dir.empty() || opts->name.empty()) throw CLI::ValidationError("dir name", "both are needed");
        const standins::Entry* e = standins::Find(opts->name);
        if (!e) throw VerbError("no stand-in named " + opts->name);
        UsePc(opts->dir);
        SimHost host(opts->dir);
        // Its messages name the program as it was started, as the Windows stand-in's do.
        std::string program = e->name;
        // Only the part after the last backslash or slash is kept, e.g. "C:\Temp\Setup.exe" gives
        // "Setup.exe". With no separator, npos + 1 wraps to 0 and the whole value stays.
        if (const char* exe = std::getenv("VALDORO_EXE"); exe && *exe) {
            program = exe;
            program = program.substr(program.find_last_of("\\/") + 1);
        }
        const int code = standins::Run(*e, program, verb->remaining(), host);
        std::cout.flush();
        std::exit(code);
    });
}

} // namespace pcsim
