// The cases every HTTP client passes, against the update server on loopback with the fault rules
// of http_client_faults.rules and against canned answers no real server gives. One table, two
// clients: the simulated PC's test program (curl) and the Windows one under Wine (WinHTTP) include
// it, each with its own way to the update server: each defines HttpClientTest's three members.
#pragma once

#include "download/Resume.h"
#include "platform/Http.h"
#include "unit/CannedHttpServer.h"
#include "unit/HttpServedFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class HttpClientTest : public ::testing::Test {
protected:
    // Defined by the program that includes this: the server is up for the whole suite.
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    static std::string Url(const std::string& path);

    // A GET that collects the body.
    static bool Fetch(net::THttpClient& client, const std::string& url, std::string& body) {
        return client.Get(url, [&](const char* data, std::size_t size) {
            body.append(data, size);
            return true;
        });
    }
};

namespace {

using httpcases::FileContent;
using httpcases::kFileSize;
using httpcases::kServerTime;

TEST_F(HttpClientTest, HeadReportsLengthAndServerTime) {
    net::THttpClient client;
    ASSERT_TRUE(client.Head(Url("/file.bin"))) << client.ErrorText;
    EXPECT_EQ(client.Error, net::HttpError::None);
    EXPECT_EQ(client.Response.ResponseCode, 200);
    EXPECT_EQ(client.Response.ContentLength, static_cast<std::int64_t>(kFileSize));
    ASSERT_TRUE(client.Response.LastModified.has_value());
    EXPECT_EQ(*client.Response.LastModified, kServerTime);
}

TEST_F(HttpClientTest, GetDeliversTheWholeBodyWithRisingProgress) {
    net::THttpClient client;
    std::vector<std::int64_t> work;
    client.OnWork = [&](std::int64_t count) { work.push_back(count); };
    std::string body;
    ASSERT_TRUE(Fetch(client, Url("/file.bin"), body)) << client.ErrorText;
    EXPECT_TRUE(body == FileContent());
    EXPECT_EQ(client.Response.ResponseCode, 200);
    EXPECT_EQ(client.Response.ContentLength, static_cast<std::int64_t>(kFileSize));
    EXPECT_EQ(client.Response.LastModified, kServerTime);
    ASSERT_FALSE(work.empty());
    for (std::size_t i = 1; i < work.size(); ++i)
        EXPECT_LT(work[i - 1], work[i]) << "at report " << i;
    EXPECT_EQ(work.back(), static_cast<std::int64_t>(kFileSize));
}

TEST_F(HttpClientTest, EmptyFileIsASuccessWithLengthZero) {
    net::THttpClient client;
    std::string body;
    ASSERT_TRUE(Fetch(client, Url("/empty.bin"), body)) << client.ErrorText;
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(client.Response.ContentLength, 0);
}

TEST_F(HttpClientTest, NoLastModifiedHeaderLeavesTheTimeEmpty) {
    net::THttpClient client;
    ASSERT_TRUE(client.Head(Url("/no-date.bin"))) << client.ErrorText;
    EXPECT_FALSE(client.Response.LastModified.has_value());
}

// Every failure, for HEAD and GET: which error, which status, what reached the sink.
struct FailureCase {
    const char* Name;
    bool Head;
    std::string Path;
    int ReadTimeout;
    net::HttpError Error;
    long ResponseCode;
    std::size_t BodyBytes; // bytes the sink received before the failure
};

TEST_F(HttpClientTest, FailuresAreReportedByKind) {
    const FailureCase cases[] = {
        {"missing file, HEAD", true, "/missing.bin", 1000, net::HttpError::Status, 404, 0},
        {"missing file, GET (error page kept from the sink)", false, "/missing.bin", 1000,
         net::HttpError::Status, 404, 0},
        {"folder is not a file", false, "/dir", 1000, net::HttpError::Status, 404, 0},
        {"server error", false, "/error.bin", 1000, net::HttpError::Status, 500, 0},
        {"headers late, HEAD", true, "/delay.bin", 300, net::HttpError::Timeout, 0, 0},
        {"headers late, GET", false, "/delay.bin", 300, net::HttpError::Timeout, 0, 0},
        {"body stalls past the read time-out", false, "/stall.bin", 300, net::HttpError::Timeout, 200, 1000},
        {"body cut short", false, "/cut.bin", 1000, net::HttpError::Truncated, 200, 5000},
        {"body cut before its first byte", false, "/cut-at-zero.bin", 1000, net::HttpError::Truncated, 200,
         0},
        {"connection dropped, HEAD", true, "/drop.bin", 1000, net::HttpError::Other, 0, 0},
        {"connection dropped, GET", false, "/drop.bin", 1000, net::HttpError::Other, 0, 0},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.Name);
        net::THttpClient client;
        client.ReadTimeout = c.ReadTimeout;
        std::string body;
        bool ok = c.Head ? client.Head(Url(c.Path)) : Fetch(client, Url(c.Path), body);
        EXPECT_FALSE(ok);
        EXPECT_EQ(client.Error, c.Error) << client.ErrorText;
        EXPECT_EQ(client.Response.ResponseCode, c.ResponseCode);
        EXPECT_EQ(body.size(), c.BodyBytes);
        EXPECT_FALSE(client.ErrorText.empty());
    }
}

TEST_F(HttpClientTest, ReadTimeoutIsIdleTimeNotTotalTime) {
    // Two pauses, each shorter than the read time-out, together longer: no failure.
    net::THttpClient client;
    client.ReadTimeout = 1500;
    std::string body;
    ASSERT_TRUE(Fetch(client, Url("/short-stall.bin"), body)) << client.ErrorText;
    EXPECT_TRUE(body == FileContent());
}

TEST_F(HttpClientTest, HeadDelayRuleLeavesGetAlone) {
    net::THttpClient client;
    client.ReadTimeout = 300;
    EXPECT_FALSE(client.Head(Url("/head-delay.bin")));
    EXPECT_EQ(client.Error, net::HttpError::Timeout);
    client.ReadTimeout = 5000;
    std::string body;
    EXPECT_TRUE(Fetch(client, Url("/head-delay.bin"), body)) << client.ErrorText;
    EXPECT_EQ(body.size(), kFileSize);
}

TEST_F(HttpClientTest, FaultsForTheFirstRequestsOnlyThenSuccess) {
    // One client for all attempts, as a downloader retries: the connection must recover.
    net::THttpClient client;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_FALSE(client.Head(Url("/flaky.bin")));
        EXPECT_EQ(client.Error, net::HttpError::Status);
        EXPECT_EQ(client.Response.ResponseCode, 503);
    }
    EXPECT_TRUE(client.Head(Url("/flaky.bin"))) << client.ErrorText;
    EXPECT_EQ(client.Response.ResponseCode, 200);

    std::string body;
    EXPECT_FALSE(Fetch(client, Url("/flaky-drop.bin"), body));
    EXPECT_EQ(client.Error, net::HttpError::Other);
    body.clear();
    EXPECT_TRUE(Fetch(client, Url("/flaky-drop.bin"), body)) << client.ErrorText;
    EXPECT_TRUE(body == FileContent());
}

TEST_F(HttpClientTest, SinkThatRefusesAbortsAndTheClientStaysUsable) {
    net::THttpClient client;
    std::size_t calls = 0;
    EXPECT_FALSE(client.Get(Url("/file.bin"), [&](const char*, std::size_t) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(client.Error, net::HttpError::Aborted);
    EXPECT_EQ(calls, 1u);

    std::string body;
    EXPECT_TRUE(Fetch(client, Url("/file.bin"), body)) << client.ErrorText;
    EXPECT_EQ(body.size(), kFileSize);
    EXPECT_TRUE(client.Head(Url("/file.bin"))) << client.ErrorText;
}

// The downloader cancels a transfer by an exception from the progress event (or the sink): it
// reaches the caller as thrown, and the client is ready for the next request.
TEST_F(HttpClientTest, AnExceptionFromTheProgressEventOrTheSinkEndsTheTransfer) {
    for (const bool fromProgress : {true, false}) {
        SCOPED_TRACE(fromProgress ? "progress event" : "sink");
        net::THttpClient client;
        std::size_t sunk = 0;
        if (fromProgress) client.OnWork = [](std::int64_t) { throw std::runtime_error("closed"); };
        EXPECT_THROW(client.Get(Url("/file.bin"),
                                [&](const char*, std::size_t size) {
                                    sunk += size;
                                    if (!fromProgress) throw std::runtime_error("closed");
                                    return true;
                                }),
                     std::runtime_error);
        EXPECT_GT(sunk, 0u);

        client.OnWork = nullptr;
        std::string body;
        EXPECT_TRUE(Fetch(client, Url("/file.bin"), body)) << client.ErrorText;
        EXPECT_TRUE(body == FileContent());
    }
}

// A range request: the server's answer and its headers are there from the sink's first call, so
// that a caller can judge the answer before it writes a byte.
TEST_F(HttpClientTest, ARangeRequestSendsRangeAndIfRange) {
    struct Case {
        const char* name;
        std::string ifRange;
        long code;
        std::size_t from; // of the body received
        std::optional<std::string> contentRange;
    } cases[] = {
        {"the stamp the file has", "Thu, 04 Mar 2021 05:06:07 GMT", 206, 1000, "bytes 1000-299999/300000"},
        {"another stamp", "Thu, 04 Mar 2021 05:06:08 GMT", 200, 0, std::nullopt},
        {"no If-Range", "", 206, 1000, "bytes 1000-299999/300000"},
    };
    net::THttpClient client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body;
        long codeAtFirstByte = 0;
        std::optional<std::string> rangeAtFirstByte;
        const bool ok = client.Get(
            Url("/file.bin"),
            [&](const char* data, std::size_t size) {
                if (body.empty()) {
                    codeAtFirstByte = client.Response.ResponseCode;
                    rangeAtFirstByte = client.Response.ContentRange;
                }
                body.append(data, size);
                return true;
            },
            net::HttpRange{1000, c.ifRange});
        ASSERT_TRUE(ok) << client.ErrorText;
        EXPECT_EQ(client.Response.ResponseCode, c.code);
        EXPECT_EQ(codeAtFirstByte, c.code);
        EXPECT_EQ(rangeAtFirstByte, c.contentRange);
        EXPECT_EQ(client.Response.ContentRange, c.contentRange);
        EXPECT_TRUE(body == FileContent().substr(c.from));
    }
    // The next plain request asks for the whole file again.
    std::string body;
    ASSERT_TRUE(Fetch(client, Url("/file.bin"), body)) << client.ErrorText;
    EXPECT_EQ(client.Response.ResponseCode, 200);
    EXPECT_FALSE(client.Response.ContentRange.has_value());
    EXPECT_EQ(body.size(), kFileSize);
}

TEST_F(HttpClientTest, ResultOfOneRequestDoesNotLeakIntoTheNext) {
    net::THttpClient client;
    EXPECT_FALSE(client.Head(Url("/missing.bin")));
    EXPECT_TRUE(client.Head(Url("/no-date.bin"))) << client.ErrorText;
    EXPECT_EQ(client.Error, net::HttpError::None);
    EXPECT_TRUE(client.ErrorText.empty());
    EXPECT_EQ(client.Response.ResponseCode, 200);
    EXPECT_FALSE(client.Response.LastModified.has_value());
}

// Answers the update server never gives: a trickle that never lets the read time-out expire,
// lengths that contradict each other, a body shorter than its length, and answers the client
// passes on for the downloader to refuse (a 204, a 206 to a request without a range).
TEST(HttpClient, StallRuleAndConflictingLengths) {
    const std::string body(100, 'b');
    using resume::Use;
    struct Case {
        const char* name;
        std::string response;
        int byteDelayMs;
        net::HttpError error;
        long code;                  // the status reported
        std::optional<Use> verdict; // the downloader's verdict on a whole-file request
    } cases[] = {
        {"whole answer", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + body, 0, net::HttpError::None,
         200, Use::Whole},
        {"the same length twice",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\ncontent-length:100\r\n\r\n" + body, 0,
         net::HttpError::None, 200, Use::Whole},
        {"a byte every 40 ms", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + body, 40,
         net::HttpError::Timeout, 200, std::nullopt},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: 100\r\n\r\n" + body, 0,
         net::HttpError::Malformed, 200, std::nullopt},
        {"a list of one length", "HTTP/1.1 200 OK\r\nContent-Length: 100 , 100\r\n\r\n" + body, 0,
         net::HttpError::None, 200, Use::Whole},
        {"a list of two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 50, 100\r\n\r\n" + body, 0,
         net::HttpError::Malformed, 200, std::nullopt},
        {"a list that differs from the other header",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nContent-Length: 100, 50\r\n\r\n" + body, 0,
         net::HttpError::Malformed, 200, std::nullopt},
        {"a body shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\n" + body, 0,
         net::HttpError::Truncated, 200, std::nullopt},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", 0, net::HttpError::None, 204, Use::Refuse},
        {"a part nobody asked for",
         "HTTP/1.1 206 Partial Content\r\nContent-Length: 100\r\nContent-Range: bytes 0-99/200\r\n\r\n" +
             body,
         0, net::HttpError::None, 206, Use::Refuse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::CannedHttpServer server(c.response, c.byteDelayMs);
        net::THttpClient client;
        client.ReadTimeout = 300; // a byte every 40 ms is far more often than that
        std::string received;
        const bool ok =
            client.Get("http://" + server.HostPort() + "/file.bin", [&](const char* data, std::size_t n) {
                received.append(data, n);
                return true;
            });
        EXPECT_EQ(ok, c.error == net::HttpError::None) << client.ErrorText;
        EXPECT_EQ(client.Error, c.error) << client.ErrorText;
        EXPECT_EQ(client.Response.ResponseCode, c.code);
        if (c.error == net::HttpError::None) {
            EXPECT_EQ(received, c.code == 204 ? "" : body);
            ASSERT_TRUE(c.verdict.has_value());
            EXPECT_EQ(resume::Judge(client.Response, std::nullopt), *c.verdict);
        } else if (c.error == net::HttpError::Malformed) {
            EXPECT_EQ(received, ""); // not a byte of it is trusted
        } else if (c.error == net::HttpError::Timeout) {
            EXPECT_NE(client.ErrorText.find("fewer than 76 bytes received in 300 ms"), std::string::npos)
                << client.ErrorText;
        } else {
            EXPECT_EQ(received, body);
        }
    }
}

TEST(HttpClient, DeadServerIsAConnectError) {
    const std::string url =
        "http://127.0.0.1:" + std::to_string(testsupport::ClosedLoopbackPort()) + "/file.bin";
    net::THttpClient client;
    EXPECT_FALSE(client.Head(url));
    EXPECT_EQ(client.Error, net::HttpError::Connect) << client.ErrorText;
    EXPECT_EQ(client.Response.ResponseCode, 0);
    bool sinkCalled = false;
    EXPECT_FALSE(client.Get(url, [&](const char*, std::size_t) { return sinkCalled = true; }));
    EXPECT_EQ(client.Error, net::HttpError::Connect) << client.ErrorText;
    EXPECT_FALSE(sinkCalled);
}

TEST(HttpClient, UrlItCannotUseIsAnErrorNotACrash) {
    for (const char* url : {"", "not a url", "ftp://127.0.0.1/file.bin", "http://127.0.0.1:99999/x"}) {
        SCOPED_TRACE(url);
        net::THttpClient client;
        EXPECT_FALSE(client.Head(url));
        EXPECT_NE(client.Error, net::HttpError::None);
    }
}

} // namespace
