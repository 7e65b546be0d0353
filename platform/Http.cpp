// HTTP client on libcurl: one easy handle per client, driven through a multi handle so that the
// read time-out is a true idle check measured by us, not curl's averaged low-speed limit. The
// multi handle keeps the connection between the client's requests.
#include "platform/Http.h"

#include "platform/Text.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <string>

namespace net {

namespace {

using Clock = std::chrono::steady_clock;
using BodySink = std::function<bool(const char*, std::size_t)>;

void InitCurlOnce() {
    static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)initialised;
}

// The curl handles of one client and the state of the request in progress.
struct CurlTransfer {
    CURL* Easy = nullptr;
    CURLM* Multi = nullptr;
    char ErrorBuffer[CURL_ERROR_SIZE] = {};

    const BodySink* Sink = nullptr;
    HttpResponse* Response = nullptr; // filled once the headers are in, before the first body byte
    curl_slist* RequestHeaders = nullptr;
    int Sends = 0; // times curl sent the request: a second time is curl's own silent retry
    bool Connected = false;
    bool SinkAborted = false;
    std::exception_ptr SinkError; // thrown by the sink: carried past curl and thrown again
    bool CheckedStatus = false;
    bool DiscardBody = false;
    std::int64_t Received = 0;
    Clock::time_point LastActivity;
    std::int64_t WindowBytes = 0;      // header and body bytes since the stall window began
    std::optional<std::string> Length; // the Content-Length header of the final response
    bool ConflictingLength = false;
    std::optional<std::string> ContentRange;
};

HttpResponse ReadResponse(const CurlTransfer& t);

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<CurlTransfer*>(user);
    const size_t bytes = size * count;
    self->LastActivity = Clock::now();
    self->WindowBytes += static_cast<std::int64_t>(bytes);
    if (self->ConflictingLength) return 0; // curl ends the transfer; reported as Malformed
    if (!self->CheckedStatus) {
        // An error page is not the file: it never reaches the sink.
        long code = 0;
        curl_easy_getinfo(self->Easy, CURLINFO_RESPONSE_CODE, &code);
        self->DiscardBody = code < 200 || code >= 300;
        self->CheckedStatus = true;
        if (self->Response) *self->Response = ReadResponse(*self);
    }
    if (self->DiscardBody) return bytes;
    self->Received += static_cast<std::int64_t>(bytes);
    bool taken = true;
    try {
        taken = !self->Sink || !*self->Sink || (*self->Sink)(data, bytes);
    } catch (...) {
        // An exception must not cross curl's C frames: the transfer ends and it is thrown
        // again once curl has returned.
        self->SinkError = std::current_exception();
        taken = false;
    }
    if (!taken) {
        self->SinkAborted = true;
        return 0; // curl ends the transfer with CURLE_WRITE_ERROR
    }
    return bytes;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<CurlTransfer*>(user);
    const size_t bytes = size * count;
    self->LastActivity = Clock::now();
    self->WindowBytes += static_cast<std::int64_t>(bytes);
    const std::string line(data, bytes);
    const std::string_view view(line);
    if (line.rfind("HTTP/", 0) == 0) {
        self->Length.reset(); // a new response (after a 100 Continue) starts afresh
        self->ContentRange.reset();
    } else if (line.size() > 15 && win::SameText(view.substr(0, 15), "content-length:")) {
        // Two lengths that differ leave the body's end unknown: no part of it can be trusted.
        const std::optional<std::string> value = SingleContentLength(win::Trim(view.substr(15), " \t\r\n"));
        if (!value || (self->Length && *self->Length != *value)) self->ConflictingLength = true;
        self->Length = value;
    } else if (line.size() > 14 && win::SameText(view.substr(0, 14), "content-range:")) {
        self->ContentRange = win::Trim(view.substr(14), " \t\r\n");
    }
    return bytes;
}

// Called once the connection stands, just before the request goes out: from here on the read
// time-out counts. curl sends a request again on a fresh connection when a kept one closed
// without an answer; that second sending is refused, so that one request is one at the server.
int OnConnected(void* user, char*, char*, int, int) {
    auto* self = static_cast<CurlTransfer*>(user);
    if (++self->Sends > 1) return CURL_PREREQFUNC_ABORT;
    self->Connected = true;
    self->LastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

HttpError ErrorOf(CURLcode code, bool connected, bool sinkAborted) {
    switch (code) {
    case CURLE_OK:
        return HttpError::None;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
        return HttpError::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        // Only the connect time-out is set on curl; the read time-out is our own.
        return connected ? HttpError::Timeout : HttpError::Connect;
    case CURLE_PARTIAL_FILE:
        return HttpError::Truncated;
    case CURLE_WRITE_ERROR:
        return sinkAborted ? HttpError::Aborted : HttpError::Other;
    default:
        return HttpError::Other;
    }
}

enum class Method { Head, Get };

// Clears what the previous request left behind and sets this request's options.
void PrepareRequest(CurlTransfer& t, const std::string& url, Method method, const BodySink* sink,
                    HttpResponse& response, const std::optional<HttpRange>& range, int connectTimeoutMs,
                    const std::string& trustedCertificates) {
    CURL* easy = t.Easy;
    curl_easy_reset(easy);
    t.Sink = sink;
    t.Response = &response;
    t.Sends = 0;
    t.ContentRange.reset();
    t.Connected = false;
    t.SinkAborted = false;
    t.SinkError = nullptr;
    t.CheckedStatus = false;
    t.DiscardBody = false;
    t.Received = 0;
    t.WindowBytes = 0;
    t.Length.reset();
    t.ConflictingLength = false;
    t.LastActivity = Clock::now();
    t.ErrorBuffer[0] = '\0';

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_PROXY, ""); // never a proxy from the environment
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(1, connectTimeoutMs)));
    curl_easy_setopt(easy, CURLOPT_FILETIME, 1L);
    curl_blob trusted{const_cast<char*>(trustedCertificates.data()), trustedCertificates.size(), CURL_BLOB_NOCOPY};
    if (!trustedCertificates.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &trusted);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.ErrorBuffer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &OnConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);
    if (method == Method::Head)
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    else
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_slist_free_all(t.RequestHeaders);
    t.RequestHeaders = nullptr;
    if (range) {
        t.RequestHeaders = curl_slist_append(t.RequestHeaders,
                                             ("Range: bytes=" + std::to_string(range->From) + "-").c_str());
        if (!range->IfRange.empty())
            t.RequestHeaders = curl_slist_append(t.RequestHeaders, ("If-Range: " + range->IfRange).c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.RequestHeaders);
    }
}

// How the transfer loop ended when curl did not end it.
struct LoopEnd {
    bool TimedOut = false;
    bool Stalled = false;
    std::int64_t WindowMinimum = 0; // bytes each read time-out must bring
};

// Drives the transfer until curl is done, no byte came for a read time-out, or the stall rule
// ends it; reports progress as it goes.
LoopEnd DriveTransfer(CurlTransfer& t, int readTimeoutMs, int minBytesPerSecond,
                      const std::function<void(std::int64_t)>& onWork) {
    LoopEnd end;
    std::int64_t reported = 0;
    const auto readTimeout = std::chrono::milliseconds(std::max(1, readTimeoutMs));
    end.WindowMinimum =
        static_cast<std::int64_t>(std::max(0, minBytesPerSecond)) * std::max(1, readTimeoutMs) / 1000;
    bool windowStarted = false;
    Clock::time_point windowStart;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(t.Multi, &running) != CURLM_OK) break;
        if (t.Received != reported) {
            reported = t.Received;
            if (onWork) onWork(reported);
        }
        if (!running) break;
        int waitMs = 100;
        if (t.Connected) {
            const auto now = Clock::now();
            if (!windowStarted) {
                windowStarted = true;
                windowStart = now;
                t.WindowBytes = 0;
            } else if (now - windowStart >= readTimeout) {
                // The stall rule: each read time-out must bring its share of bytes.
                if (t.WindowBytes < end.WindowMinimum) {
                    end.Stalled = true;
                    break;
                }
                windowStart = now;
                t.WindowBytes = 0;
            }
            auto idle = now - t.LastActivity;
            if (idle >= readTimeout) {
                end.TimedOut = true;
                break;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(readTimeout - idle).count();
            waitMs = static_cast<int>(std::clamp<long long>(left + 1, 1, 100));
        }
        curl_multi_poll(t.Multi, nullptr, 0, waitMs, nullptr);
    }
    return end;
}

// curl's own result of the transfer; none when it did not finish.
std::optional<CURLcode> TransferResult(CurlTransfer& t) {
    std::optional<CURLcode> result;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(t.Multi, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == t.Easy) result = msg->data.result;
    }
    return result;
}

HttpResponse ReadResponse(const CurlTransfer& t) {
    CURL* easy = t.Easy;
    HttpResponse response;
    response.ContentRange = t.ContentRange;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    response.ResponseCode = code;
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
        response.ContentLength = length;
    curl_off_t fileTime = -1;
    if (curl_easy_getinfo(easy, CURLINFO_FILETIME_T, &fileTime) == CURLE_OK && fileTime >= 0)
        response.LastModified = fileTime;
    return response;
}

// The request's failure, in the order a caller needs it: our own time-outs first, then a
// response no client may trust, then curl's result, then the status.
HttpError JudgeTransfer(const CurlTransfer& t, const LoopEnd& end, std::optional<CURLcode> result, long code,
                        int readTimeoutMs, std::string& errorText) {
    if (end.TimedOut) {
        errorText = "no data received for " + std::to_string(readTimeoutMs) + " ms";
        return HttpError::Timeout;
    }
    if (end.Stalled) {
        errorText = "fewer than " + std::to_string(end.WindowMinimum) + " bytes received in " +
                    std::to_string(readTimeoutMs) + " ms";
        return HttpError::Timeout;
    }
    if (t.ConflictingLength) {
        errorText = "conflicting Content-Length headers";
        return HttpError::Malformed;
    }
    if (!result) {
        errorText = "HTTP transfer stopped unexpectedly";
        return HttpError::Other;
    }
    if (t.Sends > 1) {
        errorText = "the kept connection closed without an answer; the request is not sent again";
        return HttpError::Other;
    }
    if (*result != CURLE_OK) {
        errorText = t.ErrorBuffer[0] ? t.ErrorBuffer : curl_easy_strerror(*result);
        return ErrorOf(*result, t.Connected, t.SinkAborted);
    }
    if (code < 200 || code >= 300) {
        // A HEAD answered 404 is a complete exchange for curl; the caller reads ResponseCode.
        errorText = "HTTP status " + std::to_string(code);
        return HttpError::Status;
    }
    return HttpError::None;
}

} // namespace

struct THttpClient::Impl : CurlTransfer {
    bool Perform(THttpClient& client, const std::string& url, Method method, const BodySink* sink,
                 const std::optional<HttpRange>& range);
};

THttpClient::THttpClient() : impl_(std::make_unique<Impl>()) {
    InitCurlOnce();
    impl_->Easy = curl_easy_init();
    impl_->Multi = curl_multi_init();
}

THttpClient::~THttpClient() {
    if (impl_->Easy) curl_easy_cleanup(impl_->Easy);
    if (impl_->Multi) curl_multi_cleanup(impl_->Multi);
    curl_slist_free_all(impl_->RequestHeaders);
}

bool THttpClient::Head(const std::string& url) {
    return impl_->Perform(*this, url, Method::Head, nullptr, std::nullopt);
}

bool THttpClient::Get(const std::string& url, const std::function<bool(const char*, std::size_t)>& sink,
                      const std::optional<HttpRange>& range) {
    return impl_->Perform(*this, url, Method::Get, &sink, range);
}

bool THttpClient::Impl::Perform(THttpClient& client, const std::string& url, Method method,
                                const BodySink* sink, const std::optional<HttpRange>& range) {
    client.Response = HttpResponse{};
    client.Error = HttpError::None;
    client.ErrorText.clear();
    if (!Easy || !Multi) {
        client.Error = HttpError::Other;
        client.ErrorText = "HTTP client could not be created";
        return false;
    }
    PrepareRequest(*this, url, method, sink, client.Response, range, client.ConnectTimeout, client.TrustedCertificates);
    curl_multi_add_handle(Multi, Easy);
    // An exception from the progress event or the sink leaves the client ready for the next
    // request: the unfinished transfer is taken off the multi handle (closing its connection).
    struct Detach {
        CurlTransfer& t;
        ~Detach() {
            curl_multi_remove_handle(t.Multi, t.Easy);
            t.Sink = nullptr;
            t.Response = nullptr;
        }
    } detach{*this};
    const LoopEnd end = DriveTransfer(*this, client.ReadTimeout, client.MinBytesPerSecond, client.OnWork);
    const std::optional<CURLcode> result = TransferResult(*this);
    client.Response = ReadResponse(*this);
    if (SinkError) std::rethrow_exception(SinkError);
    client.Error =
        JudgeTransfer(*this, end, result, client.Response.ResponseCode, client.ReadTimeout, client.ErrorText);
    return client.Error == HttpError::None;
}

} // namespace net
