// The settings file beside the program: defaults, accepted forms, and a one-line error naming
// the line for every malformed one. The same on every backend: the file is in a test folder of
// the PC the test runs on.
#include "unit/SharedSupport.h"

#include "app/Settings.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

// The program's folder inside the test folder, and its settings file.
const std::string SetupFolder = "Setup";
// Joined onto the test folder's path with operator/, this gives the file LoadSettings reads; its
// errors name only the last part, ValdoroSysSetup.ini.
const std::string IniName = "Setup\\ValdoroSysSetup.ini";

// One settings text and what loading it must give; the defaulted fields let a refused case stop
// after its error.
struct SettingsCase {
    const char* name;
    std::string text;
    bool ok;
    std::string error;     // expected error when !ok
    std::string host = {}; // expected when ok
    std::string password = {};
    // Expected DownloadReadTimeoutMs when the file is accepted.
    int timeout = 0;
};
// Lets gtest print a case by its name in failure messages.
void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<SettingsCase> Cases() {
    // The third case shows the reader takes a UTF-8 byte order mark, CRLF endings, ";" comment
    // lines, section and key names in any case, and blanks around key and value. A repeated key is
    // refused on its second line even in another case, and the error quotes it as written there.
    return {
        {"full",
         "[Setup]\nUpdateServerHost=127.0.0.1:8084\nDatabasePassword=s3cret!\nDownloadReadTimeoutMs=1500\n",
         true, "", "127.0.0.1:8084", "s3cret!", 1500},
        {"default_port", "[Setup]\nUpdateServerHost=localhost\n", true, "", "localhost:84", "quimbre",
         1200000},
        {"ipv6_crlf_bom_comments",
         "\xEF\xBB\xBF; update server\r\n[setup]\r\n\r\n  updateserverhost = [::1]:9000 \r\n", true, "",
         "[::1]:9000", "quimbre", 1200000},
        {"not_key_value", "[Setup]\nUpdateServerHost\n", false,
         "ValdoroSysSetup.ini line 2: expected key=value"},
        {"unknown_key", "[Setup]\n\nPassword=x\n", false, "ValdoroSysSetup.ini line 3: unknown key Password"},
        {"other_section", "[Server]\nUpdateServerHost=a\n", false,
         "ValdoroSysSetup.ini line 1: unknown section [Server] (only [Setup])"},
        {"key_before_section", "UpdateServerHost=a\n[Setup]\n", false,
         "ValdoroSysSetup.ini line 1: key UpdateServerHost before the [Setup] section"},
        {"twice", "[Setup]\nUpdateServerHost=a\nupdateserverhost=b\n", false,
         "ValdoroSysSetup.ini line 3: key updateserverhost given twice"},
        {"host_with_path", "[Setup]\nUpdateServerHost=evil.example/x?\n", false,
         "ValdoroSysSetup.ini line 2: UpdateServerHost: the host may hold only letters, digits, '.' and '-'"},
        {"port_range", "[Setup]\nUpdateServerHost=127.0.0.1:70000\n", false,
         "ValdoroSysSetup.ini line 2: UpdateServerHost: the port must be a number from 1 to 65535"},
        {"empty_password", "[Setup]\nDatabasePassword=\n", false,
         "ValdoroSysSetup.ini line 2: DatabasePassword must not be empty"},
        {"password_with_blanks", "[Setup]\nDatabasePassword=two words\n", true, "", "127.0.0.1:84", "two words",
         1200000},
        // The password goes into installer command lines in double quotes; the error never
        // repeats it.
        {"password_with_quote", "[Setup]\nDatabasePassword=ab\"cd\n", false,
         "ValdoroSysSetup.ini line 2: DatabasePassword must not hold a double quote or a control character"},
        {"password_with_tab", "[Setup]\nDatabasePassword=ab\tcd\n", false,
         "ValdoroSysSetup.ini line 2: DatabasePassword must not hold a double quote or a control character"},
        {"zero_service_wait", "[Setup]\nServiceWaitTimeoutMs=0\n", false,
         "ValdoroSysSetup.ini line 2: ServiceWaitTimeoutMs must be a number of milliseconds from 1 to 86400000"},
        {"zero_timeout", "[Setup]\nDownloadReadTimeoutMs=0\n", false,
         "ValdoroSysSetup.ini line 2: DownloadReadTimeoutMs must be a number of milliseconds from 1 to "
         "86400000"},
        {"unclosed_section", "[Setup\n", false,
         "ValdoroSysSetup.ini line 1: a section line must end with ']'"},
        // HTTPS keeps its prefix; plain HTTP is the bare form.
        {"https_host", "[Setup]\nUpdateServerHost=HTTPS://127.0.0.1:8443/\n", true, "", "https://127.0.0.1:8443",
         "quimbre", 1200000},
        {"http_prefix", "[Setup]\nUpdateServerHost=http://localhost\n", true, "", "localhost:84", "quimbre", 1200000},
        {"https_with_path", "[Setup]\nUpdateServerHost=https://host/FTP\n", false,
         "ValdoroSysSetup.ini line 2: UpdateServerHost: the host may hold only letters, digits, '.' and '-'"},
        {"require_list_word", "[Setup]\nRequireHashList=yes\n", false,
         "ValdoroSysSetup.ini line 2: RequireHashList must be 0 or 1"},
        {"public_key_not_rsa", "[Setup]\nUpdatePublicKey=AAAA\n", false,
         "ValdoroSysSetup.ini line 2: UpdatePublicKey must be an RSA public key of 2048 bits or more, in base64 "
         "on one line"},
        {"certificate_missing", "[Setup]\nUpdateServerCertificate=ca.pem\n", false,
         "ValdoroSysSetup.ini line 2: UpdateServerCertificate: ca.pem cannot be read (error 2)"},
    };
}

class SettingsFile : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsFile, IsReadOrRefusedNamingTheLine) {
    const SettingsCase& c = GetParam();
    testsupport::TestFolder folder("settings");
    ASSERT_TRUE(win::ForceDirectories(folder / SetupFolder));
    ASSERT_TRUE(win::WriteFileBytes(folder / IniName, c.text));
    TSetupSettings settings;
    std::string error;
    // When the result is wrong, the message carries the error LoadSettings gave, which tells why a
    // good file was refused.
    ASSERT_EQ(LoadSettings(folder / IniName, settings, error), c.ok) << error;
    if (c.ok) {
        EXPECT_EQ(settings.UpdateServerHost, c.host);
        EXPECT_EQ(settings.DatabasePassword, c.password);
        EXPECT_EQ(settings.DownloadReadTimeoutMs, c.timeout);
    } else {
        EXPECT_EQ(error, c.error);
        // A refused file changes nothing.
        EXPECT_EQ(settings.UpdateServerHost, TSetupSettings().UpdateServerHost);
        EXPECT_EQ(settings.DatabasePassword, TSetupSettings().DatabasePassword);
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsFile, ::testing::ValuesIn(Cases()),
                         testsupport::ByName());

TEST(Settings, MissingFileKeepsTheDefaults) {
    testsupport::TestFolder folder("settings");
    // A folder without the file is not an error: LoadSettings returns true and keeps the built-in
    // host and password.
    ASSERT_TRUE(win::ForceDirectories(folder / SetupFolder)); // the folder without the file
    TSetupSettings settings;
    std::string error;
    EXPECT_TRUE(LoadSettings(folder / IniName, settings, error));
    EXPECT_EQ(settings.UpdateServerHost, "127.0.0.1:84");
    EXPECT_EQ(settings.DatabasePassword, "quimbre");
}

// The trust settings: a key line, the list required, and a certificate file beside the settings.
TEST(Settings, TrustSettingsAreRead) {
    testsupport::TestFolder folder("settings");
    // The sample key and certificate are read from the source tree named by VALDORO_SOURCE_DIR.
    const std::filesystem::path keys = std::filesystem::path(VALDORO_SOURCE_DIR) / "samples" / "keys";
    std::string key;
    {
        std::ifstream in(keys / "TEST-update-list-key.pub.pem");
        // Drops the PEM armor lines that start with "-----" and joins the rest, giving the
        // one-line base64 form the key setting requires.
        for (std::string line; std::getline(in, line);)
            if (!line.starts_with("-----")) key += line;
    }
    std::ostringstream ca;
    ca << std::ifstream(keys / "TEST-https-ca.pem").rdbuf();
    ASSERT_TRUE(win::ForceDirectories(folder / "Setup\\Trust"));
    // The certificate sits under Setup\Trust while the setting names it "Trust\ca.pem", so the
    // relative path is taken from the settings file's folder.
    ASSERT_TRUE(win::WriteFileBytes(folder / "Setup\\Trust\\ca.pem", ca.str()));
    ASSERT_TRUE(win::WriteFileBytes(folder / IniName, "[Setup]\nUpdatePublicKey=" + key +
                                                 "\nRequireHashList=1\nUpdateServerCertificate=Trust\\ca.pem\n"));
    TSetupSettings settings;
    // Before loading, the list is not required and a built-in key is present, so the checks after
    // loading show that the file changed both.
    EXPECT_EQ(settings.RequireHashList, false);
    EXPECT_FALSE(settings.UpdatePublicKey.empty()); // the built-in key
    std::string error;
    ASSERT_TRUE(LoadSettings(folder / IniName, settings, error)) << error;
    EXPECT_EQ(settings.UpdatePublicKey, key);
    EXPECT_TRUE(settings.RequireHashList);
    // The certificate setting yields the file's whole text, not its path.
    EXPECT_EQ(settings.UpdateServerCertificates, ca.str());
}

TEST(Settings, ErrorNeverRepeatsThePassword) {
    testsupport::TestFolder folder("settings");
    ASSERT_TRUE(win::ForceDirectories(folder / SetupFolder));
    // The repeated password line is refused as a duplicate key; the message may name the key but
    // must not carry its value.
    ASSERT_TRUE(win::WriteFileBytes(folder / IniName,
                                    "[Setup]\nDatabasePassword=Hidden-42\nDatabasePassword=Hidden-42\n"));
    TSetupSettings settings;
    std::string error;
    EXPECT_FALSE(LoadSettings(folder / IniName, settings, error));
    EXPECT_EQ(error.find("Hidden-42"), std::string::npos) << error;
}

// Only a settings file that is not there gives the defaults; one that is there but cannot be
// read stops the run (what only the simulated PC's files can be: settings_pc_test.cpp).
TEST(Settings, OnlyAMissingFileKeepsTheDefaults) {
    const struct {
        const char* name;
        std::function<void(const testsupport::TestFolder&)> plant;
        bool ok;
        std::string error;
    } cases[] = {
        {"no_folder", [](const testsupport::TestFolder&) {}, true, ""},
        {"folder", [](const testsupport::TestFolder& f) { ASSERT_TRUE(win::ForceDirectories(f / IniName)); },
         false, "ValdoroSysSetup.ini: cannot be read (it is a folder)"},
    };
    // "no_folder" plants nothing, not even the Setup folder, and still loads with an empty error;
    // "folder" puts a directory where the file should be, which is refused with its own message
    // while the defaults stay.
    for (const auto& c : cases) {
        testsupport::TestFolder folder("settings");
        c.plant(folder);
        TSetupSettings settings;
        std::string error;
        EXPECT_EQ(LoadSettings(folder / IniName, settings, error), c.ok) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(settings.UpdateServerHost, "127.0.0.1:84") << c.name;
    }
}

} // namespace
