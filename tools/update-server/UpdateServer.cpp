// update-server: serves a folder over HTTP/1.1 on loopback, with scripted faults for tests.
#include "FaultRules.h"

#include <CLI/CLI.hpp>
#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Sleeps end early when the server stops, so that SIGTERM never waits for a scripted delay.
class StopSignal {
public:
    void SleepFor(int ms) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
    }
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopping_ = false;
};

StopSignal g_stop;

std::string HttpDate(std::time_t t) {
    // Fixed English names: strftime's %a and %b would follow the locale.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

bool SameAddress(const sockaddr_storage& a, const std::string& addr, int port) {
    char text[INET6_ADDRSTRLEN] = {};
    int p = -1;
    if (a.ss_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(&a);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        p = ntohs(in->sin_port);
    } else if (a.ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        p = ntohs(in6->sin6_port);
    } else {
        return false;
    }
    return p == port && addr == text;
}

// The HTTP library gives handlers no access to the socket, and it always writes a response.
// To drop a connection we find the request's socket by its two endpoints and shut it down:
// the client then sees the connection close without a single byte of a response.
bool ShutdownConnection(const httplib::Request& req) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return false;
    bool done = false;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || fd == dirfd(dir)) continue;
        struct stat st {};
        if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        sockaddr_storage peer{}, local{};
        socklen_t peerLen = sizeof peer, localLen = sizeof local;
        if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) continue;
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localLen) != 0) continue;
        if (SameAddress(peer, req.remote_addr, req.remote_port) &&
            SameAddress(local, req.local_addr, req.local_port)) {
            shutdown(static_cast<int>(fd), SHUT_RDWR);
            done = true;
            break;
        }
    }
    closedir(dir);
    return done;
}

enum class Resolve { Ok, BadRequest, NotFound };

// Maps a decoded request path to a regular file inside the root. Dot-dot segments are a bad
// request; anything that leaves the root through a symbolic link is simply not there.
Resolve ResolvePath(const fs::path& root, const std::string& path, fs::path& file) {
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return Resolve::BadRequest;
    fs::path relative;
    std::size_t pos = 1;
    while (pos <= path.size()) {
        std::size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        std::string segment = path.substr(pos, next - pos);
        if (segment == "..") return Resolve::BadRequest;
        if (!segment.empty() && segment != ".") relative /= segment;
        pos = next + 1;
    }
    std::error_code ec;
    fs::path candidate = fs::canonical(root / relative, ec);
    if (ec) return Resolve::NotFound;
    auto [rootEnd, candidateIt] = std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
    if (rootEnd != root.end()) return Resolve::NotFound;
    if (!fs::is_regular_file(candidate, ec)) return Resolve::NotFound;
    file = candidate;
    return Resolve::Ok;
}

// One open file shared by the content provider calls of one response.
struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0) close(fd);
    }
};

thread_local std::string t_faultNote;

void ServeFile(const httplib::Request& req, httplib::Response& res, const fs::path& root, FaultRules& rules) {
    std::optional<FaultAction> fault = rules.Match(req.method, req.path);
    t_faultNote = fault ? fault->Describe() : std::string();

    if (fault && fault->DelayMs > 0) g_stop.SleepFor(fault->DelayMs);
    if (fault && fault->Drop) {
        ShutdownConnection(req);
        res.status = 444; // shown in the log only; the client receives nothing
        return;
    }
    if (fault && fault->Status > 0 && fault->Status != 200) {
        res.status = fault->Status;
        res.set_content(std::to_string(fault->Status) + " (fault rule)\n", "text/plain");
        return;
    }

    fs::path file;
    switch (ResolvePath(root, req.path, file)) {
    case Resolve::BadRequest:
        res.status = 400;
        res.set_content("400 Bad Request\n", "text/plain");
        return;
    case Resolve::NotFound:
        res.status = 404;
        res.set_content("404 Not Found\n", "text/plain");
        return;
    case Resolve::Ok:
        break;
    }

    auto open = std::make_shared<OpenFile>();
    open->fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (open->fd < 0 || fstat(open->fd, &st) != 0) {
        res.status = 404;
        res.set_content("404 Not Found\n", "text/plain");
        return;
    }
    res.status = 200;
    if (!(fault && fault->NoLastModified)) res.set_header("Last-Modified", HttpDate(st.st_mtime));

    const auto size = static_cast<std::size_t>(st.st_size);
    if (size == 0) {
        res.set_content("", "application/octet-stream");
        return;
    }
    const std::size_t cutAt = fault && fault->CutAfter ? std::min(*fault->CutAfter, size) : size;
    const std::size_t stallAt = fault && fault->StallAfter ? *fault->StallAfter : SIZE_MAX;
    const int stallMs = fault ? fault->StallMs : 0;
    auto stalled = std::make_shared<bool>(false);

    // Chunks from the file as the socket takes them: memory stays small for any file size.
    res.set_content_provider(size, "application/octet-stream",
                             [open, cutAt, stallAt, stallMs, stalled](std::size_t offset, std::size_t length,
                                                                      httplib::DataSink& sink) {
                                 if (offset >= stallAt && !*stalled) {
                                     *stalled = true;
                                     g_stop.SleepFor(stallMs);
                                 }
                                 if (offset >= cutAt) return false; // the library closes the connection
                                 std::size_t want = std::min<std::size_t>(length, 64 * 1024);
                                 want = std::min(want, cutAt - offset);
                                 if (!*stalled && stallAt > offset) want = std::min(want, stallAt - offset);
                                 char buf[64 * 1024];
                                 ssize_t got = pread(open->fd, buf, want, static_cast<off_t>(offset));
                                 if (got <= 0) return false;
                                 return sink.write(buf, static_cast<std::size_t>(got));
                             });
}

bool IsLoopback(const std::string& bind) {
    return bind == "127.0.0.1" || bind == "::1";
}

bool WritePortFile(const std::string& path, int port) {
    // Written beside and renamed, so a reader never sees a half-written number.
    std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << port << "\n";
        if (!out.flush()) return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Serves a folder over HTTP on loopback, with optional fault injection"};
    std::string rootArg, bind = "127.0.0.1", faultsFile, portFile, tlsCert, tlsKey;
    int port = 0;
    bool quiet = false;
    app.add_option("--root", rootArg, "Folder to serve")->required();
    app.add_option("--port", port, "Port (0 = any free port)")->check(CLI::Range(0, 65535));
    app.add_option("--bind", bind, "Loopback address to listen on: 127.0.0.1 or ::1");
    app.add_option("--faults", faultsFile, "Fault rules file");
    app.add_option("--port-file", portFile, "Write the port to this file once listening");
    app.add_flag("--quiet", quiet, "No request log on stderr");
    app.add_option("--tls-cert", tlsCert, "Serve HTTPS with this certificate (PEM)");
    app.add_option("--tls-key", tlsKey, "The certificate's private key (PEM)");
    CLI11_PARSE(app, argc, argv);

    if (!IsLoopback(bind)) {
        std::cerr << "update-server: refusing to listen on " << bind << ": only 127.0.0.1 or ::1\n";
        return 2;
    }
    std::error_code ec;
    fs::path root = fs::canonical(rootArg, ec);
    if (ec || !fs::is_directory(root)) {
        std::cerr << "update-server: root folder not found: " << rootArg << "\n";
        return 2;
    }
    FaultRules rules;
    if (!faultsFile.empty()) {
        std::string error;
        if (!rules.Load(faultsFile, error)) {
            std::cerr << "update-server: " << error << "\n";
            return 2;
        }
    }

    // Signals are taken by one thread with sigwait; every other thread inherits the block.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    if (tlsCert.empty() != tlsKey.empty()) {
        std::cerr << "update-server: --tls-cert and --tls-key go together\n";
        return 2;
    }
    std::unique_ptr<httplib::Server> serverObject;
    if (tlsCert.empty())
        serverObject = std::make_unique<httplib::Server>();
    else
        serverObject = std::make_unique<httplib::SSLServer>(tlsCert.c_str(), tlsKey.c_str());
    httplib::Server& server = *serverObject;
    if (!server.is_valid()) {
        std::cerr << "update-server: cannot use the certificate " << tlsCert << " with the key " << tlsKey << "\n";
        return 2;
    }
    server.set_keep_alive_timeout(2);
    // The library's default adds SO_REUSEPORT, which lets a second server share the port and
    // take half of the connections; a port in use must fail instead.
    server.set_socket_options([](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Delayed and stalled responses each hold a worker; tests leave several sleeping at once.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    auto handler = [&](const httplib::Request& req, httplib::Response& res) {
        ServeFile(req, res, root, rules);
    };
    server.Get(".*", handler); // HEAD is routed here too, and gets the headers only
    auto notAllowed = [](const httplib::Request&, httplib::Response& res) {
        t_faultNote.clear();
        res.status = 405;
        res.set_header("Allow", "GET, HEAD");
        res.set_content("405 Method Not Allowed\n", "text/plain");
    };
    server.Post(".*", notAllowed).Put(".*", notAllowed).Delete(".*", notAllowed).Patch(".*", notAllowed);
    server.Options(".*", notAllowed);
    if (!quiet) {
        server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            std::string line = req.method + " " + req.path + " " + std::to_string(res.status);
            if (!t_faultNote.empty()) line += " [fault: " + t_faultNote + "]";
            t_faultNote.clear();
            line += "\n";
            std::fputs(line.c_str(), stderr);
        });
    }

    int bound = port == 0 ? server.bind_to_any_port(bind) : (server.bind_to_port(bind, port) ? port : -1);
    if (bound <= 0) {
        std::cerr << "update-server: cannot listen on " << bind << ":" << port << "\n";
        return 1;
    }
    std::string shown = bind == "::1" ? "[::1]" : bind;
    std::cout << "listening on " << shown << ":" << bound << std::endl;
    if (!portFile.empty() && !WritePortFile(portFile, bound)) {
        std::cerr << "update-server: cannot write " << portFile << "\n";
        return 1;
    }

    std::atomic<bool> signalled{false};
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&signals, &sig);
        signalled = true;
        g_stop.Stop();
        server.stop();
    });
    bool ok = server.listen_after_bind();
    if (!signalled) {
        // listen ended on its own (an error): wake the waiter so that it can finish.
        pthread_kill(waiter.native_handle(), SIGTERM);
    }
    waiter.join();
    return signalled || ok ? 0 : 1;
}
