// A loopback HTTP server for answers a real server would not give: every GET gets one fixed
// response, written as given (status line, headers, body), the body at once or a byte at a time
// with a pause; every HEAD gets "200" with a length; the folder's hash list is never there (404).
// One connection at a time, closed after answering. Built for the simulated PC's tests and, on
// Winsock, for the Windows tests under Wine.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace testsupport {

class CannedHttpServer {
public:
    explicit CannedHttpServer(std::string getResponse, int byteDelayMs = 0, std::size_t headLength = 100);
    ~CannedHttpServer();
    CannedHttpServer(const CannedHttpServer&) = delete;
    CannedHttpServer& operator=(const CannedHttpServer&) = delete;

    std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
    int Gets() const { return gets_; }

private:
    void Serve();
    void Send(std::intptr_t fd, const std::string& data, int byteDelayMs);

    std::string get_;
    std::string head_;
    int byteDelayMs_;
    std::intptr_t listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> gets_{0};
    std::thread thread_;
};

// A loopback port that was free a moment ago: nobody listens there.
int ClosedLoopbackPort();

} // namespace testsupport
