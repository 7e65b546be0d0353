// A loopback HTTP server for answers a real server would not give: every GET gets one fixed
// response, written as given (status line, headers, body), the body at once or a byte at a time
// with a pause; every HEAD gets "200" with a length; the folder's hash list is never there (404).
// One connection at a time, closed after answering.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace testsupport {

class CannedHttpServer {
public:
    explicit CannedHttpServer(std::string getResponse, int byteDelayMs = 0, std::size_t headLength = 100)
        : get_(std::move(getResponse)), byteDelayMs_(byteDelayMs) {
        head_ = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(headLength) +
                "\r\nLast-Modified: Sun, 13 Sep 2020 12:26:41 GMT\r\nConnection: close\r\n\r\n";
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(listen_, 8);
        thread_ = std::thread([this] { Serve(); });
    }
    ~CannedHttpServer() {
        stop_ = true;
        thread_.join();
        ::close(listen_);
    }
    CannedHttpServer(const CannedHttpServer&) = delete;
    CannedHttpServer& operator=(const CannedHttpServer&) = delete;

    std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
    int Gets() const { return gets_; }

private:
    void Serve() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            const std::string target = request.substr(0, request.find("\r\n"));
            if (target.find("/SHA256SUMS") != std::string::npos) {
                // The folder has no signed hash list: the canned answer is for its files.
                Send(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 0);
            } else if (request.rfind("HEAD ", 0) == 0) {
                Send(fd, head_, 0);
            } else if (request.rfind("GET ", 0) == 0) {
                ++gets_;
                Send(fd, get_, byteDelayMs_);
            }
            ::close(fd);
        }
    }
    // The headers at once, the body at once or trickled; stops early when the client has gone
    // or the server is stopping.
    void Send(int fd, const std::string& data, int byteDelayMs) {
        const auto headerEnd = data.find("\r\n\r\n");
        const std::size_t head = byteDelayMs == 0 || headerEnd == std::string::npos ? data.size() : headerEnd + 4;
        if (::send(fd, data.data(), head, MSG_NOSIGNAL) != static_cast<ssize_t>(head)) return;
        for (char c : data.substr(head)) {
            pollfd p{fd, POLLRDHUP, 0};
            if (stop_ || ::poll(&p, 1, 0) != 0 || ::send(fd, &c, 1, MSG_NOSIGNAL) != 1) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(byteDelayMs));
        }
    }

    std::string get_;
    std::string head_;
    int byteDelayMs_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> gets_{0};
    std::thread thread_;
};

} // namespace testsupport
