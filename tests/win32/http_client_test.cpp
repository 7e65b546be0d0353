// The HTTP client on WinHTTP under Wine, against the host's update server on loopback (started by
// the ctest fixture tests/win32/update_server_fixture.sh): the cases the curl client passes.
#include "unit/HttpClientCases.h"

#include "platform/Files.h"

#include <cstdlib>

namespace {

std::string g_base;

} // namespace

// "http://127.0.0.1:PORT" from the port file that VALDORO_TEST_SERVER_PORT_FILE names.
void HttpClientTest::SetUpTestSuite() {
    const char* file = std::getenv("VALDORO_TEST_SERVER_PORT_FILE");
    std::string port;
    if (file == nullptr || !win::ReadFileBytes(file, port)) {
        ADD_FAILURE() << "no update server: its port file (VALDORO_TEST_SERVER_PORT_FILE) cannot be read";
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
