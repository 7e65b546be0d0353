// The VAN module step with the sample archives: its failures (the unpacking tool, the security
// module's archive), the security builds found by VAN code, and a run that ends right after
// unpacking followed by a new run and a removal.
#include "unit/SetupFormFixture.h"
#include "unit/TestSupport.h"
#include "unit/UpdateServerProcess.h"

#include "app/SetupCommonConst.h"
#include "app/SetupConst.h"
#include "app/Settings.h"
#include "platform/CodePage.h"
#include "platform/Com.h"
#include "platform/Files.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string Folder = "C:\\ValdoroSys\\FoodPOS\\";
const std::string System = "C:\\WINDOWS\\system32\\";

// A stand-in for the unpacking tool that fails (exit code 2) when its command line holds
// `failWith`, and otherwise unpacks as the real one does.
std::string SevenZipFailingOn(const std::string& failWith) {
    return "#!/bin/sh\ncase \"$VALDORO_CMDLINE\" in *'" + failWith +
           "'*) echo 'ERROR: cannot open output file' >&2; exit 2;; esac\n"
           "exec \"$VALDORO_PCSIM\" 7z --cmdline=\"$VALDORO_CMDLINE\" \"$VALDORO_PC\"\n";
}

int VanItem(const std::string& code) {
    const auto at = std::find(VanCodes.begin(), VanCodes.end(), code);
    if (at == VanCodes.end()) throw std::invalid_argument("no VAN " + code);
    return static_cast<int>(at - VanCodes.begin());
}

std::string Read(const std::string& path) {
    std::string data;
    return win::ReadFileBytes(path, data) ? data : "<missing>";
}

// The VAN file list's lines, sorted after its first line.
std::vector<std::string> VanList() {
    std::string bytes;
    if (!win::ReadFileBytes(System + VanListFileName, bytes)) return {};
    std::vector<std::string> lines;
    std::istringstream in(win::TextFileToUtf8(bytes));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    if (lines.size() > 1) std::sort(lines.begin() + 1, lines.end());
    return lines;
}

std::optional<int> Marker() {
    win::TRegistry registry(win::KeyAccess::ReadOnly);
    registry.RootKey = win::HKEY_LOCAL_MACHINE;
    if (!registry.OpenKeyReadOnly(VanDedicatedKey) || !registry.ValueExists("FDV")) return std::nullopt;
    return registry.ReadInteger("FDV");
}

class VanStepBase {
protected:
    void Serve(const std::map<std::string, std::string>& replaced) {
        root_ = testsupport::SampleTreeCopy("van-step-tree", replaced);
        server_ = std::make_unique<testsupport::UpdateServerProcess>(root_);
        SetupSettings.UpdateServerHost = server_->HostPort();
    }
    // A window as it opens on this PC, with the VAN option ticked and the VAN chosen.
    static void Choose(testsupport::SetupFormFixture& fixture, const std::string& code, int security) {
        fixture.StartUp();
        TSetupMainForm& f = fixture.Form();
        f.SetupFolderEdit->SetText(Folder);
        f.VanModuleCheckBox->SetEnabled(true);
        f.VanModuleCheckBox->SetChecked(true);
        f.VanModuleComboBox->SetItemIndex(VanItem(code));
        f.VanSecurityModuleComboBox->SetItemIndex(security);
    }
    ~VanStepBase() {
        server_.reset();
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }

    testsupport::TempPc pc_;
    testsupport::ScopedSettings settings_;
    fs::path root_;
    std::unique_ptr<testsupport::UpdateServerProcess> server_;
};

struct VanCase {
    const char* name;
    std::string van;
    int security;
    std::map<std::string, std::string> replaced; // files of the served common folder
    std::vector<std::string> messages;
    bool markerWritten;
    // A library the security build replaced, in both folders: plain name, security build.
    std::vector<std::pair<std::string, std::string>> swapped;
};
void PrintTo(const VanCase& c, std::ostream* os) {
    *os << c.name;
}

class VanStepFails : public VanStepBase, public ::testing::TestWithParam<VanCase> {};

TEST_P(VanStepFails, UntickedWithItsMessage) {
    const VanCase& c = GetParam();
    ASSERT_TRUE(win::ForceDirectories(Folder));
    Serve(c.replaced);
    testsupport::SetupFormFixture fixture;
    Choose(fixture, c.van, c.security);
    TSetupMainForm& f = fixture.Form();

    EXPECT_FALSE(f.InstallVanModule());

    EXPECT_EQ(fixture.Ui().Texts(), c.messages);
    EXPECT_FALSE(f.VanModuleCheckBox->Checked());
    EXPECT_EQ(Marker(), c.markerWritten ? std::optional<int>(-1) : std::nullopt);
    for (const auto& [plain, secure] : c.swapped) {
        std::string build;
        ASSERT_TRUE(win::ReadFileBytes(System + secure, build)) << secure;
        EXPECT_EQ(Read(System + plain), build) << plain;
        EXPECT_EQ(Read(Folder + plain), build) << plain;
    }
}

const std::string KiccModule = "KICC (한국정보통신) VAN 모듈";

INSTANTIATE_TEST_SUITE_P(
    Rows, VanStepFails,
    ::testing::Values(
        // The tool starts but unpacks nothing: nothing may be marked done.
        VanCase{"extractor_fails",
                "KICC",
                0,
                {{"7za.exe", "#!/bin/sh\nexit 2\n"}},
                {KiccModule + "을(를) 설치하지 못했습니다.\r" + win::SysErrorMessage(win::E_FAIL)},
                false,
                {}},
        VanCase{"extractor_fails_in_the_system_folder",
                "KICC",
                0,
                {{"7za.exe", SevenZipFailingOn("system32")}},
                {KiccModule + "을(를) 설치하지 못했습니다.\r" + win::SysErrorMessage(win::E_FAIL)},
                false,
                {}},
        VanCase{"security_extractor_fails",
                "KICC",
                1,
                {{"7za.exe", SevenZipFailingOn("SoftForum.7z")}},
                {"소프트포럼 보안모듈(SoftForum.7z) 파일을 복사하지 못했습니다.\r" + win::SysErrorMessage(win::E_FAIL)},
                true,
                {}},
        // The security builds are found by VAN code; each module fetches its own archive.
        VanCase{"kis_security_builds_then_softcamp_archive_missing",
                "KIS",
                2,
                {{"SoftCamp.7z", ""}},
                {"소프트캠프 보안모듈 파일(SoftCamp.7z)을 다운로드 하지 못해 설치를 진행할 수 없습니다."},
                true,
                {{"Kisvan32.dll", "Kisvan32S.dll"}, {"TestKisvan32.dll", "TestKisvan32S.dll"}}},
        VanCase{"koces_security_build_then_softforum_archive_missing",
                "KOCES",
                1,
                {{"SoftForum.7z", ""}},
                {"소프트포럼 보안모듈 파일(SoftForum.7z)을 다운로드 하지 못해 설치를 진행할 수 없습니다."},
                true,
                {{"AuthComm.dll", "AuthCommS.dll"}}}),
    testsupport::ByName());

// A run that ends right after unpacking (the process killed, the power gone) leaves the module's
// files in the system folder. The next run takes them for the module's own, lists them, and a
// later removal of the module takes them all.
class VanStepRerun : public VanStepBase, public ::testing::Test {};

TEST_F(VanStepRerun, AfterARunEndedMidStepTheModulesFilesAreListedAndRemoved) {
    ASSERT_TRUE(win::ForceDirectories(Folder));
    ASSERT_TRUE(win::WriteFileBytes(System + "KISVan.dll", "another product's library"));
    Serve({});
    const std::vector<std::string> moduleFiles = {System + "KICC.reg", System + "KICCVan.dll",
                                                  System + "KiccPos.ocx"};
    {
        testsupport::SetupFormFixture fixture;
        Choose(fixture, "KICC", 0);
        TSetupMainForm& f = fixture.Form();
        struct Ended {};
        fixture.Ui().onControlChanged = [&f](TControl* control) {
            if (control == f.ProgressLabel && f.ProgressLabel->Caption().find("설치 중") != std::string::npos)
                throw Ended{};
        };
        EXPECT_THROW(f.InstallVanModule(), Ended);
        for (const std::string& file : moduleFiles)
            ASSERT_TRUE(win::FileExists(file)) << file << ": the run ended before unpacking";
    }

    testsupport::SetupFormFixture fixture;
    Choose(fixture, "KICC", 0);
    TSetupMainForm& f = fixture.Form();
    ASSERT_TRUE(f.InstallVanModule());
    std::vector<std::string> expected = {"[KICC]"};
    expected.insert(expected.end(), moduleFiles.begin(), moduleFiles.end());
    EXPECT_EQ(VanList(), expected);
    EXPECT_EQ(Marker(), std::optional<int>(-1));

    ASSERT_TRUE(f.UninstallProgram(true));
    for (const std::string& file : moduleFiles)
        EXPECT_FALSE(win::FileExists(file)) << file;
    EXPECT_FALSE(win::FileExists(System + VanListFileName));
    EXPECT_EQ(Read(System + "KISVan.dll"), "another product's library");
}

} // namespace
