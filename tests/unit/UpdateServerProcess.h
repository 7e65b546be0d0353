// Test helper: runs the built update-server on a free loopback port for the life of an object.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Starts `update-server --root ROOT --port 0 [--faults RULES] [EXTRA...]`, waits until it
// listens and stops it in the destructor. Throws std::runtime_error when the server does not
// come up. The request log goes to a file of its own (RequestLog).
class UpdateServerProcess {
public:
    explicit UpdateServerProcess(const std::filesystem::path& root, const std::filesystem::path& rulesFile = {},
                                 const std::vector<std::string>& extraArgs = {});
    ~UpdateServerProcess();
    UpdateServerProcess(const UpdateServerProcess&) = delete;
    UpdateServerProcess& operator=(const UpdateServerProcess&) = delete;

    int Port() const { return port_; }
    // "127.0.0.1:PORT", the form of the setting UpdateServerHost.
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
    // "http://127.0.0.1:PORT", without a trailing slash.
    std::string BaseUrl() const { return "http://" + HostPort(); }

    // The requests so far, one line each, as the server logged them when it decided the answer
    // (so a request whose answer the client has is in it), e.g.
    // "GET /FTP/Update/Common/Setup/A.bin 206 range=bytes=100- body=900 [fault: cut=900]".
    std::vector<std::string> RequestLog() const;

    // The built server (UpdateServerPath() of TestSupport.h).
    static std::string ProgramPath();

    // Writes a fault rules file (format in docs/update-server.md) and returns its path.
    static std::filesystem::path WriteRules(const std::filesystem::path& file, const std::string& rules);

private:
    void Stop();
    void Cleanup();

    pid_t pid_ = -1;
    int port_ = 0;
    std::filesystem::path work_;
};

} // namespace testsupport
