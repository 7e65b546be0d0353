// The HTTP client on WinHTTP under Wine against the host's update server in https mode (the
// test certificate for 127.0.0.1 and localhost): a certificate file of our own is the only
// authority the server's chain may end at. By name: Wine's crypt32 matches no IP address in a
// certificate (docs/decisions.md).
#include "unit/HttpServedFiles.h"

#include "platform/Files.h"
#include "platform/Http.h"

#include <gtest/gtest.h>

#include <cstdlib>

// After the platform headers, which use some of its names; wincrypt.h needs windows.h first.
#include <windows.h>

#include <wincrypt.h>

namespace {

int g_port = 0;

// A host file by its Windows name under Wine; empty when it cannot be read.
std::string ReadHostFile(const char* folder, const std::string& name) {
    std::string data;
    if (folder == nullptr || !win::ReadFileBytes(std::string(folder) + "\\" + name, data)) {
        ADD_FAILURE() << "cannot read " << name << " in " << (folder ? folder : "(no folder)");
        return {};
    }
    return data;
}

// The fixture's folder: the port file and another authority.
const char* ServerDir() {
    return std::getenv("VALDORO_TEST_SERVER_DIR");
}

class HttpsClientTest : public ::testing::Test {
protected:
    // The port from the fixture's port file (VALDORO_TEST_SERVER_DIR\port).
    static void SetUpTestSuite() {
        g_port = std::atoi(ReadHostFile(ServerDir(), "port").c_str());
        // Wine copies the host's root certificates into a process's root store when it is first
        // opened, checking each: under load that takes longer than the server waits for a
        // request after the handshake (2 s), so it is done before the first connection.
        HCERTSTORE roots =
            ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
        if (roots != nullptr) ::CertCloseStore(roots, 0);
    }

    static bool Fetch(net::THttpClient& client, const std::string& url, std::string& body) {
        return client.Get(url, [&](const char* data, std::size_t size) {
            body.append(data, size);
            return true;
        });
    }
};

TEST_F(HttpsClientTest, TheServerMustChainToTheConfiguredCertificates) {
    const std::string testAuthority = ReadHostFile(VALDORO_TEST_KEYS, "TEST-https-ca.pem");
    const std::string otherAuthority = ReadHostFile(ServerDir(), "other-ca.pem");
    const std::string serverCertificate = ReadHostFile(VALDORO_TEST_KEYS, "TEST-https-server.pem");
    const std::string publicKey = ReadHostFile(VALDORO_TEST_KEYS, "TEST-update-list-key.pub.pem");
    struct Case {
        const char* name;
        std::string certificates; // TrustedCertificates
        std::string host;
        bool passes;
    } cases[] = {
        {"the test authority", testAuthority, "localhost", true},
        {"the test authority among others", otherAuthority + testAuthority, "localhost", true},
        // A configured certificate is trusted where it stands, as curl trusts a partial chain.
        {"the server's own certificate", serverCertificate, "localhost", true},
        {"no file: the system's authorities do not know it", "", "localhost", false},
        {"another authority of the same name", otherAuthority, "localhost", false},
        {"a file without a certificate", publicKey, "localhost", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = "https://" + c.host + ":" + std::to_string(g_port) + "/file.bin";
        net::THttpClient client;
        client.TrustedCertificates = c.certificates;
        EXPECT_EQ(client.Head(url), c.passes) << client.ErrorText;
        std::string body;
        const bool got = Fetch(client, url, body);
        EXPECT_EQ(got, c.passes) << client.ErrorText;
        if (c.passes) {
            EXPECT_EQ(client.Response.ResponseCode, 200);
            EXPECT_TRUE(body == httpcases::FileContent());
        } else {
            EXPECT_TRUE(body.empty());
            EXPECT_EQ(client.Response.ResponseCode, 0); // refused before the answer
            EXPECT_FALSE(client.ErrorText.empty());
        }
    }
}

} // namespace
