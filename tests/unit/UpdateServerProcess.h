// Test helper: runs the built update-server on a free loopback port for the life of an object.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

// Starts `update-server --root ROOT --port 0 [--faults RULES]`, waits until it listens and
// stops it in the destructor. Throws std::runtime_error when the server does not come up.
class UpdateServerProcess {
public:
    explicit UpdateServerProcess(const std::filesystem::path& root,
                                 const std::filesystem::path& rulesFile = {}) {
        char pattern[] = "/tmp/valdoro-update-server-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("update-server helper: no scratch folder");
        work_ = pattern;
        const std::filesystem::path portFile = work_ / "port";

        std::vector<std::string> args = {ProgramPath(), "--root",      root.string(),    "--port",
                                         "0",           "--port-file", portFile.string()};
        if (!rulesFile.empty()) {
            args.push_back("--faults");
            args.push_back(rulesFile.string());
        }
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        // The "listening on" line goes to a file; the request log stays on stderr.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string stdoutFile = (work_ / "stdout").string();
        posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            Cleanup();
            throw std::runtime_error("update-server helper: cannot start " + args[0]);
        }

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (port_ <= 0) {
            std::ifstream in(portFile);
            if (in >> port_ && port_ > 0) break;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                Cleanup();
                throw std::runtime_error("update-server helper: the server ended at start (" + args[0] + ")");
            }
            if (std::chrono::steady_clock::now() > deadline) {
                Stop();
                throw std::runtime_error("update-server helper: the server did not start listening");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    ~UpdateServerProcess() { Stop(); }
    UpdateServerProcess(const UpdateServerProcess&) = delete;
    UpdateServerProcess& operator=(const UpdateServerProcess&) = delete;

    int Port() const { return port_; }
    // "127.0.0.1:PORT", the form of the setting UpdateServerHost.
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
    // "http://127.0.0.1:PORT", without a trailing slash.
    std::string BaseUrl() const { return "http://" + HostPort(); }

    // The built server: VALDORO_UPDATE_SERVER (set by CTest) or the build folder's copy.
    static std::string ProgramPath() {
        if (const char* env = std::getenv("VALDORO_UPDATE_SERVER"); env && *env) return env;
#ifdef VALDORO_BINARY_DIR
        return VALDORO_BINARY_DIR "/tools/update-server/update-server";
#else
        return "update-server";
#endif
    }

    // Writes a fault rules file (format in docs/update-server.md) and returns its path.
    static std::filesystem::path WriteRules(const std::filesystem::path& file, const std::string& rules) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << rules;
        if (!out.flush()) throw std::runtime_error("update-server helper: cannot write " + file.string());
        return file;
    }

private:
    void Stop() {
        if (pid_ > 0) {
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
        Cleanup();
    }
    void Cleanup() {
        std::error_code ec;
        if (!work_.empty()) std::filesystem::remove_all(work_, ec);
        work_.clear();
    }

    pid_t pid_ = -1;
    int port_ = 0;
    std::filesystem::path work_;
};

} // namespace testsupport
