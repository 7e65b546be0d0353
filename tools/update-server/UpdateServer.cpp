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
#include <charconv>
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
    void SleepUntil(std::chrono::steady_clock::time_point due) {
        std::unique_lock lock(mutex_);
        cv_.wait_until(lock, due, [this] { return stopping_; });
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

// Paces body bytes to a rate: each piece waits until the bytes before it (of every response
// sharing the pacer) have had their time on the line. A sleep that ends late (a busy machine)
// is made up by the pieces after it, so the line keeps its rate. An answer's first piece never
// goes before its own time: the line's idle time before it (a round trip) is not made up.
class Pacer {
public:
    explicit Pacer(long bytesPerSecond) : rate_(bytesPerSecond) {}
    void Carry(std::size_t bytes, bool firstOfAnswer) {
        std::chrono::steady_clock::time_point due;
        {
            std::lock_guard lock(mutex_);
            const auto now = std::chrono::steady_clock::now();
            if (next_ < now && (firstOfAnswer || next_ < now - std::chrono::milliseconds(200))) next_ = now;
            next_ +=
                std::chrono::nanoseconds(static_cast<long long>(static_cast<double>(bytes) * 1e9 / rate_));
            due = next_;
        }
        g_stop.SleepUntil(due);
    }

private:
    const long rate_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point next_{};
};

// The played line (--rate, --rtt): one rate shared by every connection, and a round trip before
// each answer.
std::shared_ptr<Pacer> g_line;
int g_lineRttMs = 0;

// A connection is served from its first request to its last by one worker thread: a request
// from another remote port than the thread's previous one came on a new connection.
thread_local int t_connectionPort = -1;

bool OnNewConnection(const httplib::Request& req) {
    const bool fresh = req.remote_port != t_connectionPort;
    t_connectionPort = req.remote_port;
    return fresh;
}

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

// The request log: one line a request, written when the answer is decided, so that a client
// has its answer only after its line is in the log.
FILE* g_log = nullptr;
thread_local bool t_logged = false;

void LogRequest(const httplib::Request& req, int status, const std::string& details,
                const std::optional<FaultAction>& fault) {
    t_logged = true;
    if (!g_log) return;
    std::string line = req.method + " " + req.path + " " + std::to_string(status) + details;
    if (fault && !fault->Describe().empty()) line += " [fault: " + fault->Describe() + "]";
    line += "\n";
    std::fputs(line.c_str(), g_log);
    std::fflush(g_log);
}

struct ByteRange {
    std::size_t First = 0;
    std::size_t Last = 0; // inclusive
};

enum class RangeAsk { None, Satisfiable, Unsatisfiable };

// One range of "bytes=A-B", "bytes=A-" or "bytes=-N"; anything else (several ranges, another
// unit) is not understood and the whole file is served, as a server may.
RangeAsk ParseRange(const std::string& header, std::size_t size, ByteRange& range) {
    const std::string prefix = "bytes=";
    if (header.compare(0, prefix.size(), prefix) != 0) return RangeAsk::None;
    const std::string ask = header.substr(prefix.size());
    const auto dash = ask.find('-');
    if (dash == std::string::npos || ask.find(',') != std::string::npos) return RangeAsk::None;
    auto number = [](const std::string& text, std::size_t& value) {
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        return ec == std::errc() && end == text.data() + text.size();
    };
    const std::string from = ask.substr(0, dash), to = ask.substr(dash + 1);
    std::size_t a = 0, b = 0;
    if (from.empty()) { // the last N bytes
        if (!number(to, b)) return RangeAsk::None;
        if (b == 0 || size == 0) return RangeAsk::Unsatisfiable;
        range = {size - std::min(b, size), size - 1};
        return RangeAsk::Satisfiable;
    }
    if (!number(from, a) || (!to.empty() && (!number(to, b) || b < a))) return RangeAsk::None;
    if (a >= size) return RangeAsk::Unsatisfiable;
    range = {a, to.empty() ? size - 1 : std::min(b, size - 1)};
    return RangeAsk::Satisfiable;
}

std::string ContentRange(std::size_t first, std::size_t last, std::size_t total) {
    return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(total);
}

void ServeFile(const httplib::Request& req, httplib::Response& res, const fs::path& root, FaultRules& rules) {
    // The library would apply a Range header itself after this handler; the server answers
    // ranges itself (If-Range, the range faults), so the library's parse is taken away.
    const_cast<httplib::Request&>(req).ranges.clear();
    std::optional<FaultAction> fault = rules.Match(req.method, req.path);
    const std::string rangeHeader = req.get_header_value("Range");
    std::string details = rangeHeader.empty() ? "" : " range=" + rangeHeader;

    // The line: a round trip before the answer, and one more for a new connection's handshake.
    const int rttMs = fault && fault->RttMs ? *fault->RttMs : g_lineRttMs;
    const bool newConnection = OnNewConnection(req);
    if (rttMs > 0) g_stop.SleepFor(newConnection ? 2 * rttMs : rttMs);

    if (fault && fault->DelayMs > 0) g_stop.SleepFor(fault->DelayMs);
    if (fault && fault->Drop) {
        LogRequest(req, 444, details, fault); // shown in the log only; the client receives nothing
        ShutdownConnection(req);
        res.status = 444;
        return;
    }
    if (fault && fault->Status > 0 && fault->Status != 200) {
        res.status = fault->Status;
        res.set_content(std::to_string(fault->Status) + " (fault rule)\n", "text/plain");
        LogRequest(req, res.status, details, fault);
        return;
    }

    fs::path file;
    switch (ResolvePath(root, req.path, file)) {
    case Resolve::BadRequest:
        res.status = 400;
        res.set_content("400 Bad Request\n", "text/plain");
        LogRequest(req, res.status, "", fault);
        return;
    case Resolve::NotFound:
        res.status = 404;
        res.set_content("404 Not Found\n", "text/plain");
        LogRequest(req, res.status, "", fault);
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
        LogRequest(req, res.status, "", fault);
        return;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    const std::string stamp = HttpDate(st.st_mtime);
    const bool sendStamp = !(fault && fault->NoLastModified);
    if (sendStamp) res.set_header("Last-Modified", stamp);
    res.set_header("Accept-Ranges", "bytes");

    // Which bytes: the whole file, or the range asked for while the file is the one the
    // client's If-Range names (a changed file, or one without a stamp, comes whole).
    using Mode = FaultAction::Range;
    const Mode mode = fault ? fault->RangeMode : Mode::Honour;
    res.status = 200;
    std::size_t first = 0, length = size;
    if (!rangeHeader.empty() && mode != Mode::Ignore) {
        const bool current =
            !req.has_header("If-Range") || (sendStamp && req.get_header_value("If-Range") == stamp);
        ByteRange range;
        switch (current ? ParseRange(rangeHeader, size, range) : RangeAsk::None) {
        case RangeAsk::None:
            break;
        case RangeAsk::Unsatisfiable:
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            res.set_content("416 Range Not Satisfiable\n", "text/plain");
            LogRequest(req, res.status, details, fault);
            return;
        case RangeAsk::Satisfiable:
            res.status = 206;
            first = range.First;
            length = range.Last - range.First + 1;
            std::size_t total = size;
            if (mode == Mode::WrongStart && length > 1) {
                ++first;
                --length;
            }
            if (mode == Mode::WrongLength) ++total;
            res.set_header("Content-Range", ContentRange(first, first + length - 1, total));
            break;
        }
    } else if (rangeHeader.empty() && mode == Mode::Unasked && size > 0) {
        res.status = 206;
        res.set_header("Content-Range", ContentRange(0, size - 1, size));
    }

    const std::size_t cutAt = fault && fault->CutAfter ? std::min(*fault->CutAfter, length) : length;
    if (req.method != "HEAD") details += " body=" + std::to_string(cutAt);
    LogRequest(req, res.status, details, fault);
    if (length == 0) {
        res.set_content("", "application/octet-stream");
        return;
    }
    const std::size_t stallAt = fault && fault->StallAfter ? *fault->StallAfter : SIZE_MAX;
    const int stallMs = fault ? fault->StallMs : 0;
    auto stalled = std::make_shared<bool>(false);
    std::shared_ptr<Pacer> pacer =
        fault && fault->RateBytesPerSecond ? std::make_shared<Pacer>(*fault->RateBytesPerSecond) : g_line;
    const std::size_t piece = 64 * 1024;

    // Chunks from the file as the socket takes them: memory stays small for any file size.
    res.set_content_provider(length, "application/octet-stream",
                             [open, first, cutAt, stallAt, stallMs, stalled, pacer,
                              piece](std::size_t offset, std::size_t want, httplib::DataSink& sink) {
                                 if (offset >= stallAt && !*stalled) {
                                     *stalled = true;
                                     g_stop.SleepFor(stallMs);
                                 }
                                 if (offset >= cutAt) return false; // the library closes the connection
                                 want = std::min({want, piece, cutAt - offset});
                                 if (!*stalled && stallAt > offset) want = std::min(want, stallAt - offset);
                                 char buf[64 * 1024];
                                 ssize_t got = pread(open->fd, buf, want, static_cast<off_t>(first + offset));
                                 if (got <= 0) return false;
                                 if (pacer) pacer->Carry(static_cast<std::size_t>(got), offset == 0);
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
    long rate = 0;
    int rtt = 0;
    std::string logFile;
    app.add_option("--root", rootArg, "Folder to serve")->required();
    app.add_option("--port", port, "Port (0 = any free port)")->check(CLI::Range(0, 65535));
    app.add_option("--bind", bind, "Loopback address to listen on: 127.0.0.1 or ::1");
    app.add_option("--faults", faultsFile, "Fault rules file");
    app.add_option("--port-file", portFile, "Write the port to this file once listening");
    app.add_flag("--quiet", quiet, "No request log on stderr");
    app.add_option("--tls-cert", tlsCert, "Serve HTTPS with this certificate (PEM)");
    app.add_option("--tls-key", tlsKey, "The certificate's private key (PEM)");
    app.add_option("--log", logFile, "Append the request log to this file instead of stderr");
    app.add_option("--rate", rate, "Play a line of this many bytes per second (0 = as fast as it goes)")
        ->check(CLI::Range(0L, 1L << 40));
    app.add_option("--rtt", rtt, "Play a line with this round trip in milliseconds")
        ->check(CLI::Range(0, 60000));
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
    if (rate > 0) g_line = std::make_shared<Pacer>(rate);
    g_lineRttMs = rtt;
    if (!logFile.empty()) {
        g_log = std::fopen(logFile.c_str(), "a");
        if (!g_log) {
            std::cerr << "update-server: cannot write " << logFile << "\n";
            return 2;
        }
    } else if (!quiet) {
        g_log = stderr;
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
        res.status = 405;
        res.set_header("Allow", "GET, HEAD");
        res.set_content("405 Method Not Allowed\n", "text/plain");
    };
    server.Post(".*", notAllowed).Put(".*", notAllowed).Delete(".*", notAllowed).Patch(".*", notAllowed);
    server.Options(".*", notAllowed);
    // Answers the handlers did not log themselves (the library's own errors) are logged here.
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        if (!t_logged) LogRequest(req, res.status, "", std::nullopt);
        t_logged = false;
    });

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
