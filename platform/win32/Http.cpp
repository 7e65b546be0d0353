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
#include <optional>
#include <vector>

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

// The certificates a configured PEM file holds, in a store of their own: the server's chain must
// end at one of them. Closed with the object.
class TrustedStore {
public:
    explicit TrustedStore(const std::string& pem) {
        store_ = ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
        const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
        for (std::size_t at = pem.find(begin); store_ != nullptr && at != std::string::npos;
             at = pem.find(begin, at + begin.size())) {
            const std::size_t stop = pem.find(end, at);
            if (stop == std::string::npos) break;
            const std::string block = pem.substr(at, stop + end.size() - at);
            ::DWORD size = 0;
            if (!::CryptStringToBinaryA(block.c_str(), static_cast<::DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                                        nullptr, &size, nullptr, nullptr))
                continue;
            std::vector<BYTE> der(size);
            if (!::CryptStringToBinaryA(block.c_str(), static_cast<::DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                                        der.data(), &size, nullptr, nullptr))
                continue;
            if (::CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, der.data(), size,
                                                   CERT_STORE_ADD_USE_EXISTING, nullptr))
                ++count_;
        }
    }
    ~TrustedStore() {
        if (store_ != nullptr) ::CertCloseStore(store_, 0);
    }
    TrustedStore(const TrustedStore&) = delete;
    TrustedStore& operator=(const TrustedStore&) = delete;
    HCERTSTORE Get() const { return store_; }
    int Count() const { return count_; }

    bool Holds(PCCERT_CONTEXT certificate) const {
        PCCERT_CONTEXT found = ::CertFindCertificateInStore(store_, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING,
                                                            certificate, nullptr);
        if (found == nullptr) return false;
        ::CertFreeCertificateContext(found);
        return true;
    }

private:
    HCERTSTORE store_ = nullptr;
    int count_ = 0;
};

// The server's certificate after the handshake, checked against the configured certificates:
// its chain (built with them beside the system's) ends at one of them, every certificate in it
// is valid, and the SSL policy accepts it for the host name. Empty when it passes.
std::string CheckServerCertificate(HINTERNET request, const TrustedStore& trusted, const std::wstring& host) {
    PCCERT_CONTEXT server = nullptr;
    ::DWORD size = sizeof server;
    if (!::WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) || server == nullptr)
        return "the server's certificate cannot be read: " + WinHttpText(::GetLastError());
    CERT_CHAIN_PARA chainPara{};
    chainPara.cbSize = sizeof chainPara;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    const BOOL built = ::CertGetCertificateChain(nullptr, server, nullptr, trusted.Get(), &chainPara, 0, nullptr,
                                                 &chain);
    ::CertFreeCertificateContext(server);
    if (!built || chain == nullptr) return "the server's certificate chain cannot be built";
    std::string refusal;
    const CERT_SIMPLE_CHAIN* simple = chain->cChain > 0 ? chain->rgpChain[0] : nullptr;
    // Where the chain stops is the question here, not whether the system knows its end.
    const ::DWORD endErrors = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN;
    if (simple == nullptr || simple->cElement == 0 ||
        !trusted.Holds(simple->rgpElement[simple->cElement - 1]->pCertContext)) {
        refusal = "the server's certificate is not issued by the configured certificates";
    } else if ((chain->TrustStatus.dwErrorStatus & ~endErrors) != 0) {
        refusal = "the server's certificate chain is not valid (trust status " +
                  std::to_string(chain->TrustStatus.dwErrorStatus) + ")";
    } else {
        std::wstring name = host;
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
        ssl.cbSize = sizeof ssl;
        ssl.dwAuthType = AUTHTYPE_SERVER;
        ssl.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
        ssl.pwszServerName = name.data();
        CERT_CHAIN_POLICY_PARA policyPara{};
        policyPara.cbSize = sizeof policyPara;
        policyPara.dwFlags = CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG;
        policyPara.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS status{};
        status.cbSize = sizeof status;
        if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policyPara, &status))
            refusal = "the server's certificate cannot be checked";
        else if (status.dwError != 0)
            refusal = "the server's certificate is refused for this host (error " +
                      std::to_string(static_cast<long>(status.dwError)) + ")";
    }
    ::CertFreeCertificateChain(chain);
    return refusal;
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
    // WinHTTP knows the system's authorities only: with certificates of our own it is told to
    // let an unknown authority pass, and the chain is checked against them after the handshake,
    // before a byte of the answer is read.
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    std::optional<TrustedStore> trusted;
    if (secure && !client.TrustedCertificates.empty()) {
        trusted.emplace(client.TrustedCertificates);
        if (trusted->Count() == 0)
            return fail(HttpError::Other, "the configured certificate file holds no certificate: " + url);
    }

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
                                        secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return fail(HttpError::Other, WinHttpText(::GetLastError()));
    // One connection per request, and a redirect is an answer of its own.
    ::DWORD features = WINHTTP_DISABLE_KEEP_ALIVE | WINHTTP_DISABLE_REDIRECTS;
    ::WinHttpSetOption(request.Get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    // The wait for the headers is a read like any other: without this, 90 s (Wine: the wait for
    // the headers knows no other time-out).
    ::DWORD headerMs = static_cast<::DWORD>(readMs);
    ::WinHttpSetOption(request.Get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headerMs, sizeof headerMs);
    if (trusted) {
        // Only the unknown authority: the name and the dates WinHTTP still checks itself.
        ::DWORD security = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
        ::WinHttpSetOption(request.Get(), WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof security);
    }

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
    if (trusted) {
        const std::string refusal =
            CheckServerCertificate(request.Get(), *trusted, std::wstring(host, parts.dwHostNameLength));
        if (!refusal.empty()) return fail(HttpError::Other, refusal + ": " + url);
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
