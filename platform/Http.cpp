// HTTP client on libcurl: one easy handle per client, driven through a multi handle so that the
// read time-out is a true idle check measured by us, not curl's averaged low-speed limit.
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

void InitCurlOnce() {
    static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)initialised;
}

} // namespace

struct THttpClient::Impl {
    enum class Method { Head, Get };
    static bool Perform(THttpClient& client, const std::string& url, Method method,
                        const std::function<bool(const char*, std::size_t)>* sink);

    CURL* Easy = nullptr;
    CURLM* Multi = nullptr;
    char ErrorBuffer[CURL_ERROR_SIZE] = {};

    // State of the request in progress.
    const std::function<bool(const char*, std::size_t)>* Sink = nullptr;
    bool Connected = false;
    bool SinkAborted = false;
    std::exception_ptr SinkError; // thrown by the sink: carried past curl and thrown again
    bool CheckedStatus = false;
    bool DiscardBody = false;
    std::int64_t Received = 0;
    Clock::time_point LastActivity;
    std::int64_t WindowBytes = 0; // header and body bytes since the stall window began
    std::optional<std::string> Length; // the Content-Length header of the final response
    bool ConflictingLength = false;

    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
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

    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        const size_t bytes = size * count;
        self->LastActivity = Clock::now();
        self->WindowBytes += static_cast<std::int64_t>(bytes);
        const std::string line(data, bytes);
        if (line.rfind("HTTP/", 0) == 0) {
            self->Length.reset(); // a new response (after a 100 Continue) starts afresh
        } else if (line.size() > 15 && win::SameText(std::string_view(line).substr(0, 15), "content-length:")) {
            const std::string value = win::Trim(std::string_view(line).substr(15), " \t\r\n");
            // Two lengths that differ leave the body's end unknown: no part of it can be trusted.
            if (self->Length && *self->Length != value) self->ConflictingLength = true;
            self->Length = value;
        }
        return bytes;
    }

    // Called once the connection stands: from here on the read time-out counts.
    static int OnConnected(void* user, char*, char*, int, int) {
        auto* self = static_cast<Impl*>(user);
        self->Connected = true;
        self->LastActivity = Clock::now();
        return CURL_PREREQFUNC_OK;
    }
};

THttpClient::THttpClient() : impl_(std::make_unique<Impl>()) {
    InitCurlOnce();
    impl_->Easy = curl_easy_init();
    impl_->Multi = curl_multi_init();
}

THttpClient::~THttpClient() {
    if (impl_->Easy) curl_easy_cleanup(impl_->Easy);
    if (impl_->Multi) curl_multi_cleanup(impl_->Multi);
}

namespace {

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

} // namespace

bool THttpClient::Head(const std::string& url) {
    return Impl::Perform(*this, url, Impl::Method::Head, nullptr);
}

bool THttpClient::Get(const std::string& url, const std::function<bool(const char*, std::size_t)>& sink) {
    return Impl::Perform(*this, url, Impl::Method::Get, &sink);
}

bool THttpClient::Impl::Perform(THttpClient& client, const std::string& url, Method method,
                                const std::function<bool(const char*, std::size_t)>* sink) {
    auto& Response = client.Response;
    auto& Error = client.Error;
    auto& ErrorText = client.ErrorText;
    const int ConnectTimeout = client.ConnectTimeout;
    const int ReadTimeout = client.ReadTimeout;
    const auto& OnWork = client.OnWork;
    Response = HttpResponse{};
    Error = HttpError::None;
    ErrorText.clear();
    Impl& impl = *client.impl_;
    if (!impl.Easy || !impl.Multi) {
        Error = HttpError::Other;
        ErrorText = "HTTP client could not be created";
        return false;
    }

    CURL* easy = impl.Easy;
    curl_easy_reset(easy);
    impl.Sink = sink;
    impl.Connected = false;
    impl.SinkAborted = false;
    impl.SinkError = nullptr;
    impl.CheckedStatus = false;
    impl.DiscardBody = false;
    impl.Received = 0;
    impl.WindowBytes = 0;
    impl.Length.reset();
    impl.ConflictingLength = false;
    impl.LastActivity = Clock::now();
    impl.ErrorBuffer[0] = '\0';

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_PROXY, ""); // never a proxy from the environment
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // One connection per request: on a reused connection that closes without an answer, curl
    // silently sends the request again, and one attempt of ours would become two at the server.
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(1, ConnectTimeout)));
    curl_easy_setopt(easy, CURLOPT_FILETIME, 1L);
    curl_blob trusted{const_cast<char*>(client.TrustedCertificates.data()), client.TrustedCertificates.size(),
                      CURL_BLOB_NOCOPY};
    if (!client.TrustedCertificates.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &trusted);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, impl.ErrorBuffer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &impl);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &impl);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Impl::OnConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &impl);
    if (method == Method::Head)
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    else
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);

    curl_multi_add_handle(impl.Multi, easy);
    // An exception from the progress event or the sink leaves the client ready for the next
    // request: the unfinished transfer is taken off the multi handle (closing its connection).
    struct Detach {
        Impl& impl;
        ~Detach() {
            curl_multi_remove_handle(impl.Multi, impl.Easy);
            impl.Sink = nullptr;
        }
    } detach{impl};
    bool timedOut = false;
    bool stalled = false;
    std::int64_t reported = 0;
    const auto readTimeout = std::chrono::milliseconds(std::max(1, ReadTimeout));
    const std::int64_t windowMinimum =
        static_cast<std::int64_t>(std::max(0, client.MinBytesPerSecond)) * std::max(1, ReadTimeout) / 1000;
    bool windowStarted = false;
    Clock::time_point windowStart;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(impl.Multi, &running) != CURLM_OK) break;
        if (impl.Received != reported) {
            reported = impl.Received;
            if (OnWork) OnWork(reported);
        }
        if (!running) break;
        int waitMs = 100;
        if (impl.Connected) {
            const auto now = Clock::now();
            if (!windowStarted) {
                windowStarted = true;
                windowStart = now;
                impl.WindowBytes = 0;
            } else if (now - windowStart >= readTimeout) {
                // The stall rule: each read time-out must bring its share of bytes.
                if (impl.WindowBytes < windowMinimum) {
                    stalled = true;
                    break;
                }
                windowStart = now;
                impl.WindowBytes = 0;
            }
            auto idle = now - impl.LastActivity;
            if (idle >= readTimeout) {
                timedOut = true;
                break;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(readTimeout - idle).count();
            waitMs = static_cast<int>(std::clamp<long long>(left + 1, 1, 100));
        }
        curl_multi_poll(impl.Multi, nullptr, 0, waitMs, nullptr);
    }

    CURLcode result = CURLE_OK;
    bool finished = false;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(impl.Multi, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
            result = msg->data.result;
            finished = true;
        }
    }

    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    Response.ResponseCode = code;
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
        Response.ContentLength = length;
    curl_off_t fileTime = -1;
    if (curl_easy_getinfo(easy, CURLINFO_FILETIME_T, &fileTime) == CURLE_OK && fileTime >= 0)
        Response.LastModified = fileTime;
    if (impl.SinkError) std::rethrow_exception(impl.SinkError);

    if (timedOut) {
        Error = HttpError::Timeout;
        ErrorText = "no data received for " + std::to_string(ReadTimeout) + " ms";
        return false;
    }
    if (stalled) {
        Error = HttpError::Timeout;
        ErrorText = "fewer than " + std::to_string(windowMinimum) + " bytes received in " +
                    std::to_string(ReadTimeout) + " ms";
        return false;
    }
    if (impl.ConflictingLength) {
        Error = HttpError::Malformed;
        ErrorText = "conflicting Content-Length headers";
        return false;
    }
    if (!finished) {
        Error = HttpError::Other;
        ErrorText = "HTTP transfer stopped unexpectedly";
        return false;
    }
    if (result != CURLE_OK) {
        Error = ErrorOf(result, impl.Connected, impl.SinkAborted);
        ErrorText = impl.ErrorBuffer[0] ? impl.ErrorBuffer : curl_easy_strerror(result);
        return false;
    }
    if (code < 200 || code >= 300) {
        // A HEAD answered 404 is a complete exchange for curl; the caller reads ResponseCode.
        Error = HttpError::Status;
        ErrorText = "HTTP status " + std::to_string(code);
        return false;
    }
    return true;
}

} // namespace net
