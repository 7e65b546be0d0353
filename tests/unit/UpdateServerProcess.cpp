// Test helper: runs the built update-server on a free loopback port for the life of an object.
#include "unit/UpdateServerProcess.h"

#include "unit/TestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

// The current process environment, handed to posix_spawn so the server inherits the test's
// environment variables.
extern char** environ;

namespace testsupport {

UpdateServerProcess::UpdateServerProcess(const std::filesystem::path& root, const std::filesystem::path& rulesFile,
                                         const std::vector<std::string>& extraArgs) {
    // mkdtemp fills in the six X's in place, so the pattern must be a writable array; the folder
    // holds the port file, the request log and the server's stdout, and Cleanup removes it.
    char pattern[] = "/tmp/valdoro-update-server-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("update-server helper: no scratch folder");
    work_ = pattern;
    const std::filesystem::path portFile = work_ / "port";

    // Port 0 makes the server choose the port, which it reports only through the port file that
    // the loop below polls.
    std::vector<std::string> args = {ProgramPath(), "--root",      root.string(),    "--port",
                                     "0",           "--port-file", portFile.string(), "--log",
                                     (work_ / "requests.log").string()};
    if (!rulesFile.empty()) {
        args.push_back("--faults");
        args.push_back(rulesFile.string());
    }
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    // argv points into the strings of args, so args must stay alive and unchanged until
    // posix_spawn returns; the trailing null ends the list.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The "listening on" line goes to a file.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string stdoutFile = (work_ / "stdout").string();
    // Descriptor 1 is opened in the child only, so the server's stdout goes to the scratch folder
    // instead of the test's output.
    posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // No child exists after a failed spawn, so only the folder is removed; the destructor would
    // not run for a constructor that throws.
    if (rc != 0) {
        pid_ = -1;
        Cleanup();
        throw std::runtime_error("update-server helper: cannot start " + args[0]);
    }

    // The port file is polled every 10 ms for up to 15 seconds; a missing or empty file fails the
    // read, so the loop goes on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (port_ <= 0) {
        std::ifstream in(portFile);
        if (in >> port_ && port_ > 0) break;
        int status = 0;
        // WNOHANG reaps a child that has already exited without blocking; it is then gone, so pid_
        // is cleared and only Cleanup runs instead of Stop.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            Cleanup();
            throw std::runtime_error("update-server helper: the server ended at start (" + args[0] + ")");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // The child still runs here, so Stop terminates and reaps it and removes the folder
            // before the throw.
            Stop();
            throw std::runtime_error("update-server helper: the server did not start listening");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

UpdateServerProcess::~UpdateServerProcess() {
    Stop();
}

std::string UpdateServerProcess::ProgramPath() {
    return UpdateServerPath();
}

std::filesystem::path UpdateServerProcess::WriteRules(const std::filesystem::path& file, const std::string& rules) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << rules;
    // A failed flush means the rules were not written; the stream closes when out leaves scope.
    if (!out.flush()) throw std::runtime_error("update-server helper: cannot write " + file.string());
    return file;
}

std::vector<std::string> UpdateServerProcess::RequestLog() const {
    std::vector<std::string> lines;
    // The log is read at call time, so it holds every request answered so far; an unreadable file
    // gives an empty list.
    std::ifstream in(work_ / "requests.log");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void UpdateServerProcess::Stop() {
    if (pid_ > 0) {
        // SIGTERM first, then up to 500 polls of 10 ms (about 5 seconds) for the exit; after that
        // SIGKILL and a blocking wait, so the child is always reaped.
        kill(pid_, SIGTERM);
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 500 && !ended; ++i) {
            ended = waitpid(pid_, &status, WNOHANG) == pid_;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    // Cleanup runs even when no process is left, and it clears work_, so calling Stop again does
    // nothing more.
    Cleanup();
}

void UpdateServerProcess::Cleanup() {
    std::error_code ec;
    // The error_code overload keeps removal failures from throwing, since this runs from the
    // destructor.
    if (!work_.empty()) std::filesystem::remove_all(work_, ec);
    work_.clear();
}

} // namespace testsupport
