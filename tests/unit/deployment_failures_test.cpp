// Deployment steps that must not take a failure for success: a registry file whose import
// failed stays in the installation folder, and the setup run from its installed copy keeps that
// copy instead of copying itself over itself.
#include "unit/SetupFormFixture.h"
#include "unit/TestSupport.h"
#include "unit/UpdateServerProcess.h"

#include "app/Settings.h"
#include "platform/Files.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string Folder = "C:\\ValdoroSys\\FoodPOS\\";

class DeploymentFailures {
protected:
    DeploymentFailures() {
        // An update server with nothing on it: every support download is skipped.
        fs::create_directories(root_);
        server_ = std::make_unique<testsupport::UpdateServerProcess>(root_);
        SetupSettings.UpdateServerHost = server_->HostPort();
        fixture_.StartUp();
        form().SetupFolderEdit->SetText(Folder);
        form().ProgramPosCheckBox->SetEnabled(true);
        form().ProgramPosCheckBox->SetChecked(true);
        EXPECT_TRUE(win::ForceDirectories(Folder));
    }
    ~DeploymentFailures() {
        server_.reset();
        std::error_code ec;
        fs::remove_all(scratch_, ec);
    }
    TSetupMainForm& form() { return fixture_.Form(); }

    testsupport::TempPc pc_;
    testsupport::ScopedSettings settings_;
    testsupport::SetupFormFixture fixture_;
    fs::path scratch_ = testsupport::ScratchFolder("valdoro-deploy-failures");
    fs::path root_ = scratch_ / "root";
    std::unique_ptr<testsupport::UpdateServerProcess> server_;
};

struct RegCase {
    const char* name;
    std::string content;
    bool imported; // the value is in the registry and the file is gone
};
void PrintTo(const RegCase& c, std::ostream* os) {
    *os << c.name;
}
class RegistryFileImport : public DeploymentFailures, public ::testing::TestWithParam<RegCase> {};

TEST_P(RegistryFileImport, FileGoesOnlyWhenImported) {
    const RegCase& c = GetParam();
    ASSERT_TRUE(win::WriteFileBytes(Folder + "Shop.reg", c.content));
    ASSERT_TRUE(win::WriteFileBytes(Folder + "Good.reg",
                                    "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ValdoroTest]\r\n\"Good\"=\"1\"\r\n"));

    EXPECT_TRUE(form().InstallSupportFiles());

    EXPECT_NE(win::FileExists(Folder + "Shop.reg"), c.imported);
    win::TRegistry registry(win::KeyAccess::ReadOnly);
    registry.RootKey = win::HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(registry.OpenKeyReadOnly("SOFTWARE\\ValdoroTest"));
    EXPECT_EQ(registry.ValueExists("Shop"), c.imported);
    // The other file of the folder is imported and goes, whatever became of this one.
    EXPECT_EQ(registry.ReadString("Good"), "1");
    EXPECT_FALSE(win::FileExists(Folder + "Good.reg"));
    EXPECT_TRUE(fixture_.Ui().boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RegistryFileImport,
    ::testing::Values(
        RegCase{"imported", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ValdoroTest]\r\n\"Shop\"=\"0105\"\r\n", true},
        RegCase{"not_a_registry_file", "Shop=0105\r\n", false},
        RegCase{"unknown_root_key", "REGEDIT4\r\n\r\n[HKEY_NOWHERE\\SOFTWARE\\ValdoroTest]\r\n\"Shop\"=\"0105\"\r\n",
                false},
        RegCase{"broken_value", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ValdoroTest]\r\n\"Shop\"=dword:xyz\r\n",
                false}),
    testsupport::ByName());

struct SelfCopyCase {
    const char* name;
    std::string running; // the setup's own path, as the process learns it
    bool copied;         // the installed copy now holds the running program's bytes
};
void PrintTo(const SelfCopyCase& c, std::ostream* os) {
    *os << c.name;
}
class SetupSelfCopy : public DeploymentFailures, public ::testing::TestWithParam<SelfCopyCase> {};

// The registration copies the running setup into the Windows folder as the uninstaller; run
// from that very copy, it must keep it as it is and ask nothing.
TEST_P(SetupSelfCopy, KeepsTheInstalledCopy) {
    const SelfCopyCase& c = GetParam();
    const std::string installed = form().WindowsFolder + "Setup.exe";
    ASSERT_TRUE(win::WriteFileBytes(installed, "the installed setup"));
    ASSERT_TRUE(win::ForceDirectories("C:\\Setup"));
    ASSERT_TRUE(win::WriteFileBytes("C:\\Setup\\Setup.exe", "a newer setup"));
    ::setenv("VALDORO_EXE", c.running.c_str(), 1);
    fixture_.Ui().onDialog = [](TForm& dialog) {
        dialog.ModalResult = mrOk;
        return true;
    };

    const bool result = form().ConfigureEnvironment();
    ::unsetenv("VALDORO_EXE");

    EXPECT_TRUE(result);
    EXPECT_EQ(fixture_.Ui().Texts(), std::vector<std::string>{});
    std::string data;
    ASSERT_TRUE(win::ReadFileBytes(installed, data));
    EXPECT_EQ(data, c.copied ? "a newer setup" : "the installed setup");
}

INSTANTIATE_TEST_SUITE_P(Rows, SetupSelfCopy,
                         ::testing::Values(SelfCopyCase{"from_the_windows_folder", "C:\\WINDOWS\\Setup.exe", false},
                                           SelfCopyCase{"spelt_in_other_letters", "c:\\windows\\SETUP.EXE", false},
                                           SelfCopyCase{"from_the_package", "C:\\Setup\\Setup.exe", true}),
                         testsupport::ByName());

} // namespace
