// The HTTP client against the real update server on loopback, with its fault rules.
#include "platform/Http.h"
#include "unit/CannedHttpServer.h"
#include "unit/TestSupport.h"
#include "unit/UpdateServerProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kServerTime = 1614834367; // 2021-03-04 05:06:07 UTC
constexpr std::size_t kFileSize = 300000;

std::string FileContent() {
    std::string data(kFileSize, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return data;
}

// One file under several names: each fault rule owns a path, so its counter belongs to one test.
const char* const kFaultRules = R"(# faults for http_client_test
/delay.bin         delay=2000
/head-delay.bin    delay=2000 method=HEAD
/stall.bin         stall=1000:2000
/short-stall.bin   delay=900 stall=1000:900
/cut.bin           cut=5000
/cut-at-zero.bin   cut=0
/drop.bin          drop
/error.bin         status=500
/flaky.bin         status=503 first=2
/flaky-drop.bin    drop first=1
/no-date.bin       no-last-modified
)";

class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new testsupport::ScratchDir("http-client-test");
        root_ = new fs::path(scratch_->Path() / "root");
        fs::create_directories(*root_ / "dir");
        const std::string content = FileContent();
        for (const char* name :
             {"file.bin", "delay.bin", "head-delay.bin", "stall.bin", "short-stall.bin", "cut.bin",
              "cut-at-zero.bin", "error.bin", "flaky.bin", "flaky-drop.bin", "no-date.bin"}) {
            std::ofstream(*root_ / name, std::ios::binary) << content;
            SetTime(*root_ / name, kServerTime);
        }
        std::ofstream(*root_ / "empty.bin", std::ios::binary);
        rules_ = new fs::path(scratch_->Path() / "faults.rules");
        testsupport::UpdateServerProcess::WriteRules(*rules_, kFaultRules);
        server_ = new testsupport::UpdateServerProcess(*root_, *rules_);
    }
    static void TearDownTestSuite() {
        delete server_;
        delete root_;
        delete rules_;
        delete scratch_;
    }

    static void SetTime(const fs::path& file, std::int64_t unixSeconds) {
        timespec times[2] = {{static_cast<time_t>(unixSeconds), 0}, {static_cast<time_t>(unixSeconds), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
    static std::string Url(const std::string& path) { return server_->BaseUrl() + path; }

    // A GET that collects the body.
    static bool Fetch(net::THttpClient& client, const std::string& url, std::string& body) {
        return client.Get(url, [&](const char* data, std::size_t size) {
            body.append(data, size);
            return true;
        });
    }

    static testsupport::ScratchDir* scratch_;
    static fs::path* root_;
    static fs::path* rules_;
    static testsupport::UpdateServerProcess* server_;
};

testsupport::ScratchDir* HttpClientTest::scratch_ = nullptr;
fs::path* HttpClientTest::root_ = nullptr;
fs::path* HttpClientTest::rules_ = nullptr;
testsupport::UpdateServerProcess* HttpClientTest::server_ = nullptr;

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
    EXPECT_EQ(body, FileContent());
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
    EXPECT_EQ(body, FileContent());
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
    EXPECT_EQ(body, FileContent());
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
// and lengths that contradict each other.
TEST(HttpClient, StallRuleAndConflictingLengths) {
    const std::string body(100, 'b');
    struct Case {
        const char* name;
        std::string response;
        int byteDelayMs;
        net::HttpError error;
    } cases[] = {
        {"whole answer", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + body, 0, net::HttpError::None},
        {"the same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\ncontent-length:100\r\n\r\n" + body,
         0, net::HttpError::None},
        {"a byte every 40 ms", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + body, 40,
         net::HttpError::Timeout},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: 100\r\n\r\n" + body, 0,
         net::HttpError::Malformed},
        {"a list of one length", "HTTP/1.1 200 OK\r\nContent-Length: 100 , 100\r\n\r\n" + body, 0,
         net::HttpError::None},
        {"a list of two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 50, 100\r\n\r\n" + body, 0,
         net::HttpError::Malformed},
        {"a list that differs from the other header",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nContent-Length: 100, 50\r\n\r\n" + body, 0,
         net::HttpError::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::CannedHttpServer server(c.response, c.byteDelayMs);
        net::THttpClient client;
        client.ReadTimeout = 300; // a byte every 40 ms is far more often than that
        std::string received;
        const bool ok = client.Get("http://" + server.HostPort() + "/file.bin", [&](const char* data, std::size_t n) {
            received.append(data, n);
            return true;
        });
        EXPECT_EQ(ok, c.error == net::HttpError::None) << client.ErrorText;
        EXPECT_EQ(client.Error, c.error) << client.ErrorText;
        if (c.error == net::HttpError::None) {
            EXPECT_EQ(received, body);
        } else if (c.error == net::HttpError::Malformed) {
            EXPECT_EQ(received, ""); // not a byte of it is trusted
        } else {
            EXPECT_NE(client.ErrorText.find("fewer than 76 bytes received in 300 ms"), std::string::npos)
                << client.ErrorText;
        }
    }
}

// A port that was free a moment ago: nobody listens there.
int ClosedLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

TEST(HttpClient, DeadServerIsAConnectError) {
    const std::string url = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/file.bin";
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
