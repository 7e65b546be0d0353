// HTTP client: HEAD and GET with connect and read (idle) time-outs and a progress event. One
// connection is kept from request to request while the server keeps it open; a request is never
// sent twice: a kept connection that closes without an answer fails the request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace net {

struct HttpResponse {
    long ResponseCode = 0;                    // 0 when no response arrived
    std::int64_t ContentLength = -1;          // -1 when the server sent none
    std::optional<std::int64_t> LastModified; // seconds since 1970-01-01 UTC; none when not sent
    std::optional<std::string> ContentRange;  // the Content-Range header as sent; none when not sent
};

// A request for the rest of a file: "Range: bytes=From-", sent with "If-Range: IfRange" (the
// stamp of the part already held), so that a changed file comes whole with 200. Whether the
// answer may be used is the caller's to judge.
struct HttpRange {
    std::int64_t From = 0;
    std::string IfRange;
};

enum class HttpError {
    None,
    Connect,   // could not connect within the connect time-out
    Timeout,   // no byte for ReadTimeout milliseconds, or too few (the stall rule)
    Status,    // the server answered with a status outside 200-299
    Truncated, // the body ended before its Content-Length
    Malformed, // a response no client may trust (Content-Length headers or list values that differ)
    Aborted,   // the body sink or the progress event asked to stop
    Other,
};

// The one length a Content-Length value gives, trimmed, the value may be a list ("100, 100"):
// none when the list's values differ, for then the body's end is unknown. Both clients judge
// every Content-Length header by it.
std::optional<std::string> SingleContentLength(std::string_view value);

class THttpClient {
public:
    THttpClient();
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    int ConnectTimeout = 1000; // milliseconds
    int ReadTimeout = 1000;    // milliseconds without a new byte
    // Stall rule: a response that brings fewer than this many bytes per second over one read
    // time-out (counted window by window from the connection) fails as idle, so that a server
    // sending a byte now and then cannot hold a transfer open for ever.
    int MinBytesPerSecond = 256;
    // For https: the certificates (PEM) a server's certificate must chain to, in place of the
    // system's; empty: the system's. The certificate and the host name are always checked.
    std::string TrustedCertificates;
    // OnWork: bytes transferred so far in the current request.
    std::function<void(std::int64_t workCount)> OnWork;

    HttpResponse Response;
    HttpError Error = HttpError::None;
    std::string ErrorText;

    bool Head(const std::string& url);
    // The body goes to the sink piece by piece; a sink that returns false aborts the transfer.
    // Response holds the status and headers from the sink's first call on.
    bool Get(const std::string& url, const std::function<bool(const char*, std::size_t)>& sink,
             const std::optional<HttpRange>& range = std::nullopt);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace net
