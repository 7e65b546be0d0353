// The HTTP client (curl) against the real update server on loopback, with its fault rules: the
// cases of HttpClientCases.h, which the Windows client passes too.
#include "unit/HttpClientCases.h"
#include "unit/TestSupport.h"
#include "unit/UpdateServerProcess.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

// Shared by every test of the suite: created once in SetUpTestSuite and released in
// TearDownTestSuite, so the served files and the server process outlive each single test.
std::unique_ptr<testsupport::ScratchDir> g_scratch;
std::unique_ptr<testsupport::UpdateServerProcess> g_server;

// Sets both access and modification time to the given Unix second. A failing utimensat fails the
// test through ASSERT_EQ, which returns from this helper only, not from its caller.
void SetTime(const fs::path& file, std::int64_t unixSeconds) {
    timespec times[2] = {{static_cast<time_t>(unixSeconds), 0}, {static_cast<time_t>(unixSeconds), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

} // namespace

void HttpClientTest::SetUpTestSuite() {
    g_scratch = std::make_unique<testsupport::ScratchDir>("http-client-test");
    const fs::path root = g_scratch->Path() / "root";
    fs::create_directories(root / "dir");
    const std::string content = httpcases::FileContent();
    // Each served file gets the same content and the same time, kServerTime. The server is started
    // only after all files, including the zero-byte empty.bin, are in place.
    for (const std::string& name : httpcases::ServedFiles()) {
        std::ofstream(root / name, std::ios::binary) << content;
        SetTime(root / name, httpcases::kServerTime);
    }
    std::ofstream(root / "empty.bin", std::ios::binary);
    g_server = std::make_unique<testsupport::UpdateServerProcess>(
        root, fs::path(VALDORO_SOURCE_DIR) / "tests/unit/http_client_faults.rules");
}

void HttpClientTest::TearDownTestSuite() {
    // The server goes first, so its process stops before the scratch folder it serves from is
    // removed.
    g_server.reset();
    g_scratch.reset();
}

// Only usable between SetUpTestSuite and TearDownTestSuite; outside them g_server is null.
std::string HttpClientTest::Url(const std::string& path) {
    return g_server->BaseUrl() + path;
}
