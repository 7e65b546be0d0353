// The check for a newer setup program: published versions against the running one.
#include "SetupFormFixture.h"
#include "TestSupport.h"
#include "UpdateServerProcess.h"

#include "app/Settings.h"
#include "platform/CodePage.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// The exact text of the one message box shown when a newer version is published; its two lines are
// joined by a bare carriage return.
const char* const NewVersionMessage =
    "ValdoroSys Food Setup 새 버전이 등록되었습니다.\r"
    "발도로시스 홈페이지에서 새 버전을 다운로드 받은 후 설치를 다시 하십시오.";

// Text as a UTF-16LE file with its byte-order mark.
std::string Utf16LeFile(const std::string& text) {
    // The two bytes FF FE come first, then the text's UTF-16LE bytes, so "1.0" becomes FF FE 31 00
    // 2E 00 30 00.
    return "\xFF\xFE" + win::Utf8ToUtf16Le(text);
}

// Unreachable still starts a server, but only long enough to take its host and port; LacksTheFile
// serves the tree without SetupVersion.ini.
enum class Server { Publishes, LacksTheFile, Unreachable };

// One row of the table: the running version, the published file and how the server answers, with
// the expected outcome.
struct VersionCase {
    const char* name;
    const char* own;       // VersionLabel's caption
    std::string published; // content of SetupVersion.ini
    Server server;
    bool newer; // the message is shown and the program ends
};

// Members are built in declaration order, so scratch_ exists before root_, which is made from it.
class VersionCheckTest : public ::testing::TestWithParam<VersionCase> {
protected:
    void SetUp() override {
        savedApplication_ = Application;
        Application = new TApplication(); // Terminate must not outlive the test
        form().SourceFolder = "C:\\Temp\\Src\\";
        ASSERT_TRUE(win::ForceDirectories(form().SourceFolder));
        // The served folder is made in every case, so LacksTheFile differs from Publishes only by
        // the missing file.
        fs::create_directories(root_ / "FTP" / "Update" / "Common" / "Setup");
    }
    void TearDown() override {
        delete Application;
        Application = savedApplication_;
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing during teardown.
        fs::remove_all(scratch_, ec);
    }
    TSetupMainForm& form() { return fixture_.Form(); }

    testsupport::TempPc pc_;
    testsupport::SetupFormFixture fixture_;
    fs::path scratch_ = testsupport::ScratchFolder("valdoro-version");
    fs::path root_ = scratch_ / "root";
    testsupport::ScopedSettings settings_;
    TApplication* savedApplication_ = nullptr;
};

TEST_P(VersionCheckTest, TellsOnlyOfANewerVersion) {
    const VersionCase& c = GetParam();
    form().VersionLabel->SetCaption(c.own);
    if (c.server == Server::Publishes)
        std::ofstream(root_ / "FTP" / "Update" / "Common" / "Setup" / "SetupVersion.ini", std::ios::binary)
            << c.published;
    // Held in an optional so the Unreachable case can stop the server after its address is in the
    // settings.
    std::optional<testsupport::UpdateServerProcess> server;
    server.emplace(root_);
    SetupSettings.UpdateServerHost = server->HostPort();
    if (c.server == Server::Unreachable) server.reset(); // its port no longer listens

    // The check runs once, after the caption and the server are set up.
    form().CheckSetupVersion();

    // The close button stays enabled whatever the outcome, including the unreachable server.
    EXPECT_TRUE(form().CloseButton->Enabled());
    // The program ends exactly when a message is shown, and in no other case.
    EXPECT_EQ(Application->Terminated(), c.newer);
    const auto& boxes = fixture_.Ui().boxes;
    if (c.newer) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, NewVersionMessage);
        EXPECT_EQ(boxes[0].caption, testsupport::SetupCaptionText);
    } else {
        EXPECT_TRUE(boxes.empty());
    }
}

// Only four dot-separated numbers on the first line count; for example, "0002.00.05" has three, so
// no message appears even though 2 is above 1. "99999999999.0.0.0" is out of range, and a file
// whose first line is empty shows nothing even when a later line holds 9.0.0.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionCheckTest,
    ::testing::Values(
        VersionCase{"newer", "0001.00.05.3", "0001.00.06.0\r\n", Server::Publishes, true},
        VersionCase{"equal", "0001.00.05.3", "0001.00.05.3\r\n", Server::Publishes, false},
        VersionCase{"older", "0001.00.05.3", "0001.00.04.9", Server::Publishes, false},
        // Numbers, not text: '.10' is newer than '.9', '.10' older than '.9' is not.
        VersionCase{"ten_after_nine", "0001.00.05.9", "0001.00.05.10", Server::Publishes, true},
        VersionCase{"nine_before_ten", "0001.00.05.10", "0001.00.05.9", Server::Publishes, false},
        VersionCase{"unpadded_equal", "0001.00.05.3", "1.0.5.3", Server::Publishes, false},
        VersionCase{"trailing_blank", "0001.00.05.3", "0001.00.05.3 \r\n", Server::Publishes, false},
        VersionCase{"blanks_around_newer", "0001.00.05.3", " \t0001.00.06.0 ", Server::Publishes, true},
        VersionCase{"lf_line_end", "0001.00.05.3", "0001.00.06.0\nignored", Server::Publishes, true},
        VersionCase{"cr_line_end", "0001.00.05.3", "0001.00.06.0\rignored", Server::Publishes, true},
        // Read as a text file: a byte-order mark names the encoding and is not part of the line.
        VersionCase{"utf8_mark", "0001.00.05.3", "\xEF\xBB\xBF" "0001.00.06.0\r\n", Server::Publishes, true},
        VersionCase{"utf16_mark", "0001.00.05.3", Utf16LeFile("0001.00.06.0\r\n"), Server::Publishes, true},
        VersionCase{"utf16_mark_equal", "0001.00.05.3", Utf16LeFile("0001.00.05.3"), Server::Publishes, false},
        VersionCase{"malformed_text", "0001.00.05.3", "version=2", Server::Publishes, false},
        VersionCase{"three_numbers", "0001.00.05.3", "0002.00.05", Server::Publishes, false},
        VersionCase{"five_numbers", "0001.00.05.3", "0002.00.05.1.1", Server::Publishes, false},
        VersionCase{"empty_number", "0001.00.05.3", "0002..05.1", Server::Publishes, false},
        VersionCase{"too_large", "0001.00.05.3", "99999999999.0.0.0", Server::Publishes, false},
        VersionCase{"empty_first_line", "0001.00.05.3", "\r\n0009.00.00.0\r\n", Server::Publishes, false},
        VersionCase{"empty_file", "0001.00.05.3", "", Server::Publishes, false},
        VersionCase{"own_version_unknown", "", "0009.00.00.0", Server::Publishes, false},
        VersionCase{"not_on_server", "0001.00.05.3", "", Server::LacksTheFile, false},
        VersionCase{"server_unreachable", "0001.00.05.3", "", Server::Unreachable, false}),
    testsupport::ByName());

} // namespace
