// The HTTP client on WinHTTP, with the rules of the other backend's client: a connect time-out,
// a read time-out that is an idle check (WinHTTP's receive time-out counts per read; the headers
// have their own time-out, set to the same), the stall rule over windows of one read time-out,
// no proxy, no redirects, one connection per request, the body's length checked against
// Content-Length, and conflicting lengths refused.
#include "platform/Http.h"

#include "platform/Text.h"
#include "platform/win32/Win32.h"

#include <algorithm>
#include <chrono>

namespace net {

namespace {

using Clock = std::chrono::steady_clock;

class Handle {
public:
    explicit Handle(HINTERNET h = nullptr) : h_(h) {}
    ~Handle() {
        if (h_ != nullptr) ::WinHttpCloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HINTERNET Get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    HINTERNET h_;
};

std::string WinHttpText(::DWORD code) {
    return "WinHTTP error " + std::to_string(code);
}

// A read that waited its time-out. Wine's WinHTTP reports the socket's own error for it.
bool TimedOut(::DWORD code) {
    return code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT;
}

// Every Content-Length header of the response, as sent.
std::vector<std::string> ContentLengths(HINTERNET request) {
    ::DWORD size = 0;
    ::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                          WINHTTP_NO_HEADER_INDEX);
    std::vector<std::string> lengths;
    if (size == 0) return lengths;
    std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
    if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, buffer.data(),
                               &size, WINHTTP_NO_HEADER_INDEX))
        return lengths;
    const std::string headers = win32::Narrow(buffer.c_str());
    std::size_t start = 0;
    while (start < headers.size()) {
        std::size_t end = headers.find("\r\n", start);
        if (end == std::string::npos) end = headers.size();
        const std::string_view line(headers.data() + start, end - start);
        if (line.size() > 15 && win::SameText(line.substr(0, 15), "content-length:"))
            lengths.push_back(win::Trim(line.substr(15), " \t"));
        start = end + 2;
    }
    return lengths;
}

} // namespace

struct THttpClient::Impl {
    enum class Method { Head, Get };
    static bool Perform(THttpClient& client, const std::string& url, Method method,
                        const std::function<bool(const char*, std::size_t)>* sink, const HttpRange* range);
};

THttpClient::THttpClient() : impl_(std::make_unique<Impl>()) {}

THttpClient::~THttpClient() = default;

bool THttpClient::Head(const std::string& url) {
    return Impl::Perform(*this, url, Impl::Method::Head, nullptr, nullptr);
}

bool THttpClient::Get(const std::string& url, const std::function<bool(const char*, std::size_t)>& sink,
                      const std::optional<HttpRange>& range) {
    return Impl::Perform(*this, url, Impl::Method::Get, &sink, range ? &*range : nullptr);
}

bool THttpClient::Impl::Perform(THttpClient& client, const std::string& url, Method method,
                                const std::function<bool(const char*, std::size_t)>* sink, const HttpRange* range) {
    client.Response = HttpResponse{};
    client.Error = HttpError::None;
    client.ErrorText.clear();
    const auto fail = [&client](HttpError error, std::string text) {
        client.Error = error;
        client.ErrorText = std::move(text);
        return false;
    };

    const std::wstring wideUrl = win32::Wide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    wchar_t host[256] = {}, path[8192] = {};
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 8192;
    parts.dwExtraInfoLength = 1; // the query string stays in the path
    if (!::WinHttpCrackUrl(wideUrl.c_str(), 0, 0, &parts) ||
        (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS))
        return fail(HttpError::Other, "not an HTTP address: " + url);
    std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo != nullptr) object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (object.empty()) object = L"/";
    // WinHTTP checks a server's certificate against the system's store only; a chain of our own
    // would need a verification callback, so a setting that asks for one is refused, not ignored.
    if (parts.nScheme == INTERNET_SCHEME_HTTPS && !client.TrustedCertificates.empty())
        return fail(HttpError::Other, "a certificate file of our own cannot be used on Windows yet: " + url);

    // Never a proxy from the system's settings.
    Handle session(::WinHttpOpen(L"ValdoroSysSetup", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return fail(HttpError::Other, WinHttpText(::GetLastError()));
    const int connectMs = std::max(1, client.ConnectTimeout);
    const int readMs = std::max(1, client.ReadTimeout);
    ::WinHttpSetTimeouts(session.Get(), connectMs, connectMs, readMs, readMs);
    Handle connection(::WinHttpConnect(session.Get(), std::wstring(host, parts.dwHostNameLength).c_str(),
                                       parts.nPort, 0));
    if (!connection) return fail(HttpError::Other, WinHttpText(::GetLastError()));
    Handle request(::WinHttpOpenRequest(connection.Get(), method == Method::Head ? L"HEAD" : L"GET", object.c_str(),
                                        nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return fail(HttpError::Other, WinHttpText(::GetLastError()));
    // One connection per request, and a redirect is an answer of its own.
    ::DWORD features = WINHTTP_DISABLE_KEEP_ALIVE | WINHTTP_DISABLE_REDIRECTS;
    ::WinHttpSetOption(request.Get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    // The wait for the headers is a read like any other: without this, 90 s (Wine: the wait for
    // the headers knows no other time-out).
    ::DWORD headerMs = static_cast<::DWORD>(readMs);
    ::WinHttpSetOption(request.Get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headerMs, sizeof headerMs);

    std::wstring headers;
    if (range != nullptr) {
        headers = L"Range: bytes=" + std::to_wstring(range->From) + L"-\r\n";
        if (!range->IfRange.empty()) headers += L"If-Range: " + win32::Wide(range->IfRange) + L"\r\n";
    }
    if (!::WinHttpSendRequest(request.Get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                              headers.empty() ? 0 : static_cast<::DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
        const ::DWORD error = ::GetLastError();
        return fail(HttpError::Connect, "cannot connect: " + WinHttpText(error));
    }
    if (!::WinHttpReceiveResponse(request.Get(), nullptr)) {
        const ::DWORD error = ::GetLastError();
        if (TimedOut(error))
            return fail(HttpError::Timeout, "no data received for " + std::to_string(readMs) + " ms");
        return fail(HttpError::Other, WinHttpText(error));
    }

    ::DWORD status = 0, size = sizeof status;
    ::WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    client.Response.ResponseCode = static_cast<long>(status);
    // Every header, each maybe a list, must name the same length.
    std::optional<std::string> length;
    bool conflicting = false;
    for (const std::string& header : ContentLengths(request.Get())) {
        const std::optional<std::string> value = SingleContentLength(header);
        conflicting = conflicting || !value || (length && *length != *value);
        length = value;
    }
    if (length && !conflicting) {
        try {
            std::size_t used = 0;
            const long long value = std::stoll(*length, &used);
            if (used == length->size() && value >= 0) client.Response.ContentLength = value;
        } catch (const std::exception&) {
        }
    }
    SYSTEMTIME modified{};
    size = sizeof modified;
    if (::WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_LAST_MODIFIED | WINHTTP_QUERY_FLAG_SYSTEMTIME,
                              WINHTTP_HEADER_NAME_BY_INDEX, &modified, &size, WINHTTP_NO_HEADER_INDEX)) {
        FILETIME time{};
        if (::SystemTimeToFileTime(&modified, &time)) {
            const std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
            client.Response.LastModified = static_cast<std::int64_t>(ticks / 10000000ULL) - 11644473600LL;
        }
    }
    size = 0;
    ::WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_CONTENT_RANGE, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                          WINHTTP_NO_HEADER_INDEX);
    if (size > 0) {
        std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
        if (::WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_CONTENT_RANGE, WINHTTP_HEADER_NAME_BY_INDEX,
                                  value.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
            value.resize(size / sizeof(wchar_t));
            client.Response.ContentRange = win32::Narrow(value.c_str());
        }
    }
    if (conflicting) return fail(HttpError::Malformed, "conflicting Content-Length headers");
    if (status < 200 || status >= 300) return fail(HttpError::Status, "HTTP status " + std::to_string(status));
    if (method == Method::Head) return true;

    // The body, piece by piece, with the stall rule: each read time-out must bring its share.
    const std::int64_t windowMinimum = static_cast<std::int64_t>(std::max(0, client.MinBytesPerSecond)) * readMs / 1000;
    const auto window = std::chrono::milliseconds(readMs);
    Clock::time_point windowStart = Clock::now();
    std::int64_t windowBytes = 0;
    std::int64_t received = 0;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        // What has arrived, then only that: a read for more waits until its buffer is full (Wine)
        // and would hide a stall or a trickle behind one late return.
        ::DWORD available = 0, got = 0;
        if (!::WinHttpQueryDataAvailable(request.Get(), &available) ||
            !::WinHttpReadData(request.Get(), buffer.data(),
                               std::min(available, static_cast<::DWORD>(buffer.size())), &got)) {
            const ::DWORD error = ::GetLastError();
            if (TimedOut(error))
                return fail(HttpError::Timeout, "no data received for " + std::to_string(readMs) + " ms");
            if (error == ERROR_WINHTTP_CONNECTION_ERROR || error == ERROR_WINHTTP_INVALID_SERVER_RESPONSE)
                return fail(HttpError::Truncated, "the body ended early: " + WinHttpText(error));
            return fail(HttpError::Other, WinHttpText(error));
        }
        if (got == 0) break;
        received += got;
        windowBytes += got;
        if (sink != nullptr && *sink && !(*sink)(buffer.data(), got))
            return fail(HttpError::Aborted, "the transfer was stopped");
        if (client.OnWork) client.OnWork(received);
        const auto now = Clock::now();
        if (now - windowStart >= window) {
            if (windowBytes < windowMinimum)
                return fail(HttpError::Timeout, "fewer than " + std::to_string(windowMinimum) + " bytes received in " +
                                                    std::to_string(readMs) + " ms");
            windowStart = now;
            windowBytes = 0;
        }
    }
    if (client.Response.ContentLength >= 0 && received < client.Response.ContentLength)
        return fail(HttpError::Truncated, "the body ended after " + std::to_string(received) + " of " +
                                              std::to_string(client.Response.ContentLength) + " bytes");
    return true;
}

} // namespace net
