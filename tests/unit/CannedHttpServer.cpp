// The canned server on POSIX sockets, or on Winsock in the Windows tests.
#include "unit/CannedHttpServer.h"

#include <chrono>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace testsupport {

namespace {

#ifdef _WIN32
using Socket = SOCKET;
using Length = int;
constexpr int SendFlags = 0;
// Winsock, started once for the test program.
void StartSockets() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}
void CloseSocket(Socket s) {
    closesocket(s);
}
int Poll(pollfd* p, int timeoutMs) {
    return WSAPoll(p, 1, timeoutMs);
}
// Winsock has no POLLRDHUP: a client that has gone shows when a send fails.
constexpr short GoneEvents = 0;
constexpr int SocketType = SOCK_STREAM;
Socket Accept(Socket listener) {
    return ::accept(listener, nullptr, nullptr);
}
#else
using Socket = int;
using Length = socklen_t;
// MSG_NOSIGNAL keeps a send to a client that has closed from raising SIGPIPE, which would end the
// test program; the send fails instead.
constexpr int SendFlags = MSG_NOSIGNAL;
void StartSockets() {}
void CloseSocket(Socket s) {
    ::close(s);
}
int Poll(pollfd* p, int timeoutMs) {
    return ::poll(p, 1, timeoutMs);
}
// POLLRDHUP reports that the peer has shut its side, so Send can stop trickling once the client
// stops reading.
constexpr short GoneEvents = POLLRDHUP;
// Not inherited by the programs a test starts.
constexpr int SocketType = SOCK_STREAM | SOCK_CLOEXEC;
Socket Accept(Socket listener) {
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}
#endif

Socket LoopbackListener(int& port) {
    const Socket s = ::socket(AF_INET, SocketType, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    Length len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return s;
}

// One send call counts as success only when it took the whole buffer; Send uses it for the
// headers, or the whole answer, and then for single bytes.
bool SendAll(Socket fd, const char* data, std::size_t size) {
    return ::send(fd, data, static_cast<int>(size), SendFlags) == static_cast<int>(size);
}

} // namespace

// The HEAD answer is built once with headLength as its Content-Length and no body. The thread
// starts last, once port_ and listen_ are set, since Serve reads them.
CannedHttpServer::CannedHttpServer(std::string getResponse, int byteDelayMs, std::size_t headLength)
    : get_(std::move(getResponse)), byteDelayMs_(byteDelayMs) {
    StartSockets();
    head_ = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(headLength) +
            "\r\nLast-Modified: Sun, 13 Sep 2020 12:26:41 GMT\r\nConnection: close\r\n\r\n";
    const Socket s = LoopbackListener(port_);
    ::listen(s, 8);
    listen_ = static_cast<std::intptr_t>(s);
    thread_ = std::thread([this] { Serve(); });
}

// stop_ is set before the join: Serve sees it within one 50 ms poll and Send between trickled
// bytes, so the join returns soon. The listener is closed only after the thread has finished with
// it.
CannedHttpServer::~CannedHttpServer() {
    stop_ = true;
    thread_.join();
    CloseSocket(static_cast<Socket>(listen_));
}

void CannedHttpServer::Serve() {
    const Socket listener = static_cast<Socket>(listen_);
    while (!stop_) {
        pollfd p{listener, POLLIN, 0};
        if (Poll(&p, 50) <= 0) continue;
        const Socket fd = Accept(listener);
#ifdef _WIN32
        if (fd == INVALID_SOCKET) continue;
#else
        if (fd < 0) continue;
#endif
        std::string request;
        char buffer[1024];
        // Reads up to the blank line that ends the headers; a closed or failed connection ends the
        // loop with whatever arrived, and any request body is not read.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const auto n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        // Only the request line is searched, so a header holding that text does not count.
        const std::string target = request.substr(0, request.find("\r\n"));
        if (target.find("/SHA256SUMS") != std::string::npos) {
            // The folder has no signed hash list: the canned answer is for its files.
            Send(static_cast<std::intptr_t>(fd),
                 "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 0);
        } else if (request.rfind("HEAD ", 0) == 0) {
            Send(static_cast<std::intptr_t>(fd), head_, 0);
        } else if (request.rfind("GET ", 0) == 0) {
            // Counted before sending, so Gets() includes a GET whose answer the client abandoned.
            ++gets_;
            Send(static_cast<std::intptr_t>(fd), get_, byteDelayMs_);
        }
        CloseSocket(fd);
    }
}

// The headers at once, the body at once or trickled; stops early when the client has gone or
// the server is stopping.
void CannedHttpServer::Send(std::intptr_t socket, const std::string& data, int byteDelayMs) {
    const Socket fd = static_cast<Socket>(socket);
    const auto headerEnd = data.find("\r\n\r\n");
    // With no delay, or no header end, everything goes in the first send. Example: "H\r\n\r\nabc"
    // with 40 ms gives headerEnd 1 and head 5, then "a", "b", "c" singly, 40 ms apart.
    const std::size_t head = byteDelayMs == 0 || headerEnd == std::string::npos ? data.size() : headerEnd + 4;
    if (!SendAll(fd, data.data(), head)) return;
    for (std::size_t i = head; i < data.size(); ++i) {
        pollfd p{fd, GoneEvents, 0};
        // A zero time-out poll only checks; a nonzero result means the peer has gone or an error.
        // With GoneEvents 0 only a failed send ends the trickle.
        if (stop_ || (GoneEvents != 0 && Poll(&p, 0) != 0) || !SendAll(fd, &data[i], 1)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(byteDelayMs));
    }
}

// The listener is closed without listening, so a connection to that port is refused unless another
// program has taken it meanwhile.
int ClosedLoopbackPort() {
    StartSockets();
    int port = 0;
    CloseSocket(LoopbackListener(port));
    return port;
}

} // namespace testsupport
