// The HTTP client on WinHTTP under Wine, against the host's update server on loopback (started by
// the ctest fixture tests/win32/update_server_fixture.sh): the cases the curl client passes.
#include "unit/HttpClientCases.h"

#include "platform/Files.h"

#include <cstdlib>

namespace {

std::string g_base;

} // namespace

// "http://127.0.0.1:PORT" from the fixture's port file (VALDORO_TEST_SERVER_DIR\port).
void HttpClientTest::SetUpTestSuite() {
    const char* dir = std::getenv("VALDORO_TEST_SERVER_DIR");
    std::string port;
    if (dir == nullptr || !win::ReadFileBytes(std::string(dir) + "\\port", port)) {
        ADD_FAILURE() << "no update server: its port file (VALDORO_TEST_SERVER_DIR) cannot be read";
        return;
    }
    while (!port.empty() && (port.back() == '\n' || port.back() == '\r'))
        port.pop_back();
    g_base = "http://127.0.0.1:" + port;
}

void HttpClientTest::TearDownTestSuite() {}

std::string HttpClientTest::Url(const std::string& path) {
    return g_base + path;
}
