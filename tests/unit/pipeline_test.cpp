// The install pipeline: tidying of the choices, the folder checks with their exact messages, the
// restart warning, the busy and restored window states, completion and an escaping exception.
#include "unit/SetupFormFixture.h"
#include "unit/TestSupport.h"
#include "unit/UpdateServerProcess.h"

#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/System.h"
#include "platform/WinTypes.h"
#include "platform/sim/Pc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

using testsupport::SetupFormFixture;

namespace {

// The completion box text. A run that shows it has gone through every step, and the tests compare
// whole message lists against it.
const std::string Completed = "발도로시스 푸드 설치가 완료 되었습니다.";

// A simulated XP SP3 PC (C: fixed, D: CD-ROM) and the window created on it: its folders and
// Windows profile come from the form's own start-up.
class Pipeline : public ::testing::Test {
protected:
    // The form's start-up runs here, so each test begins after it. Setting PowerShellVersion to
    // 1.0 keeps the restart warning out of tests that do not set the version themselves.
    // RestartWarning shows the warning appears only with 0.
    Pipeline() {
        TSetupMainForm& f = fixture.Form();
        f.FormCreate(&f);
        f.PowerShellVersion = 1.0;
    }
    TSetupMainForm& Form() { return fixture.Form(); }
    testsupport::RecordingFrontEnd& Ui() { return fixture.Ui(); }
    // The form marks itself closed by setting Tag to 1.
    bool Closed() { return Form().Tag == 1; }

    // A run that gets past the checks installs programs: it needs the sample update tree, and
    // with no SQL Server on this PC it asks for the database server, which the user accepts.
    void ServeSampleTree(testsupport::RecordingFrontEnd& ui) {
        // The update server is started once per fixture and only by tests that need it. Tests
        // without it see downloads fail with ERROR_UNEXP_NET_ERR.
        if (!server)
            server = std::make_unique<testsupport::UpdateServerProcess>(std::filesystem::path(VALDORO_BINARY_DIR) /
                                                                        "update");
        SetupSettings.UpdateServerHost = server->HostPort();
        Form().CleanTemporaryFiles(); // the start-up's download folder
        // Every dialog is accepted with mrOk, so the database server dialog lets the run go on.
        ui.onDialog = [](TForm& dialog) {
            dialog.ModalResult = mrOk;
            return true;
        };
    }

    // Members are built in the order they are declared, so the simulated PC exists before the
    // fixture creates the form on it.
    testsupport::TempPc pc{"xp-sp3"};
    SetupFormFixture fixture{5, 1, 3};
    testsupport::ScopedSettings settings;
    std::unique_ptr<testsupport::UpdateServerProcess> server;
};

// Checks the state after a finished or failed run, as against the busy state in
// StepsRunInTheBusyWindowThenItIsRestoredAndClosed. The folder edit and the Setup button stay
// disabled, which the FolderChecks branch for a stopped check does not require.
void ExpectRestored(TSetupMainForm& f) {
    EXPECT_TRUE(f.MainPanel->Enabled());
    EXPECT_FALSE(f.SetupFolderEdit->Enabled());
    EXPECT_FALSE(f.SetupButton->Enabled());
    EXPECT_TRUE(f.CloseButton->Enabled());
    EXPECT_TRUE(f.BorderIcons.count(TBorderIcon::biSystemMenu));
    EXPECT_EQ(f.Cursor, TCursor::crDefault);
    EXPECT_FALSE(f.ProgressPanel->Visible());
}

// ---- Folder checks ----------------------------------------------------------------------------

struct FolderCase {
    const char* name;
    std::string folder;
    std::string installedFolder;
    std::deque<int> answers;
    // Every box the run shows, in order, so an extra or missing box fails the case.
    std::vector<std::string> messages; // every box, in order
    // The edit's text after the run. Passing checks and the create failure add a trailing
    // backslash ("D:\Shop" becomes "D:\Shop\"), while refused folders keep the text as typed.
    std::string folderAfter;
    bool completed;
};
// Googletest calls this to print a parameter, so failures name the case instead of dumping the
// struct.
void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

std::string CannotCreate(win::DWORD code) {
    // The boxes break lines with "\r", so the system text for the code follows on its own line.
    return "설치 폴더를 만들 수 없습니다.\r" + win::SysErrorMessage(code);
}

std::vector<FolderCase> FolderCases() {
    // Asked when the typed folder differs from the installed "C:\Shop\" only in letter case. IDNO
    // puts back the installed spelling and stops. IDYES keeps the typed spelling and goes on.
    const std::string question =
        "발도로시스 푸드 프로그램이 다음 폴더에 설치되어 있었습니다.\r(C:\\Shop\\)\r\r설치 폴더를 "
        "변경하시겠습니까?";
    // The Windows folder, System32, Program Files and drive roots are refused in any case and with
    // or without a slash. A folder under Windows, such as Temp, is allowed. "C:\Shop" matches the
    // installed "C:\Shop\" without a question, because the trailing slash does not count.
    return {
        {"empty", "", "", {}, {"설치 폴더를 지정하십시오."}, "", false},
        {"windows",
         "C:\\WINDOWS",
         "",
         {},
         {"C:\\WINDOWS 폴더에는 설치할 수 없습니다."},
         "C:\\WINDOWS",
         false},
        {"windows_lower_with_slash",
         "c:\\windows\\",
         "",
         {},
         {"c:\\windows\\ 폴더에는 설치할 수 없습니다."},
         "c:\\windows\\",
         false},
        {"system",
         "C:\\Windows\\System32",
         "",
         {},
         {"C:\\Windows\\System32 폴더에는 설치할 수 없습니다."},
         "C:\\Windows\\System32",
         false},
        {"program_files",
         "C:\\PROGRAM FILES\\",
         "",
         {},
         {"C:\\PROGRAM FILES\\ 폴더에는 설치할 수 없습니다."},
         "C:\\PROGRAM FILES\\",
         false},
        {"drive_without_slash", "C:", "", {}, {"C: 폴더에는 설치할 수 없습니다."}, "C:", false},
        {"drive_root", "c:\\", "", {}, {"c:\\ 폴더에는 설치할 수 없습니다."}, "c:\\", false},
        {"windows_temp_is_fine", "C:\\Windows\\Temp", "", {}, {Completed}, "C:\\Windows\\Temp\\", true},
        {"cd_drive", "D:\\Shop", "", {}, {CannotCreate(win::ERROR_NOT_READY)}, "D:\\Shop\\", false},
        {"invalid_name", "C:\\Sh|op", "", {}, {CannotCreate(win::ERROR_INVALID_NAME)}, "C:\\Sh|op\\", false},
        {"same_folder_without_slash", "C:\\Shop", "C:\\Shop\\", {}, {Completed}, "C:\\Shop\\", true},
        {"other_case_keep_old", "c:\\shop\\", "C:\\Shop\\", {win::IDNO}, {question}, "C:\\Shop\\", false},
        {"other_case_change",
         "c:\\shop\\",
         "C:\\Shop\\",
         {win::IDYES},
         {question, Completed},
         "c:\\shop\\",
         true},
    };
}

class FolderChecks : public Pipeline, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderChecks, FolderIsCheckedBeforeAnything) {
    const FolderCase& c = GetParam();
    TSetupMainForm& f = Form();
    // The server is needed even for refused cases, so that the passing ones can reach the
    // completion message.
    ServeSampleTree(Ui());
    f.ProgramPosCheckBox->SetChecked(true);
    f.ProgramInstalledFolder = c.installedFolder;
    f.SetupFolderEdit->SetText(c.folder);
    // The answers are queued and used by the question boxes in order.
    Ui().answers = c.answers;

    ASSERT_TRUE(f.SetupButton->UserClick());

    EXPECT_EQ(Ui().Texts(), c.messages);
    EXPECT_EQ(f.SetupFolderEdit->Text(), c.folderAfter);
    EXPECT_EQ(Closed(), c.completed);
    if (c.completed) {
        // A completed run has created the folder, and the window ends in the restored state.
        EXPECT_TRUE(win::DirectoryExists(c.folderAfter)) << "the folder is made before the steps";
        ExpectRestored(f);
    } else {
        // A stopped check leaves the window idle, not busy.
        EXPECT_TRUE(f.MainPanel->Enabled());
        EXPECT_FALSE(f.ProgressPanel->Visible());
        EXPECT_TRUE(f.ProgramPosCheckBox->Checked());
    }
    // Every box, whatever its kind, carries the setup caption.
    for (const auto& box : Ui().boxes)
        EXPECT_EQ(box.caption, testsupport::SetupCaptionText);
}

// ByName turns each case's name field into the test name.
INSTANTIATE_TEST_SUITE_P(Pipeline, FolderChecks, ::testing::ValuesIn(FolderCases()),
                         testsupport::ByName());

// Only the engine is selected, so no folder is checked. No server was served, so the engine
// download fails with the network error code.
TEST_F(Pipeline, EngineAloneNeedsNoFolder) {
    TSetupMainForm& f = Form();
    f.SQLEngineCheckBox->SetChecked(true);
    f.SQLDBFileCheckBox->SetChecked(false); // the user keeps only the engine
    f.SetupFolderEdit->SetText("");
    ASSERT_TRUE(f.SetupButton->UserClick());
    // No folder message: the run goes straight to the engine, whose download finds no server.
    EXPECT_EQ(Ui().Texts(), std::vector<std::string>{
                                "Microsoft SQL Server 2000 MSDE SP4 파일(SQL2000SP4.7z)을 다운로드 하지 못해 설치를 "
                                "진행할 수 없습니다.\r" +
                                win::SysErrorMessage(win::ERROR_UNEXP_NET_ERR)});
    EXPECT_FALSE(Closed());
}

// A database option without the engine is unticked before the checks. That leaves nothing that
// needs a folder, so the run completes with no server and no folder message.
TEST_F(Pipeline, DatabaseWithoutEngineIsClearedSilently) {
    TSetupMainForm& f = Form();
    f.SQLDBFileCheckBox->SetChecked(true);
    f.SetupFolderEdit->SetText("");
    ASSERT_TRUE(f.SetupButton->UserClick());
    EXPECT_FALSE(f.SQLDBFileCheckBox->Checked());
    EXPECT_EQ(Ui().Texts(), std::vector<std::string>{Completed}) << "no folder message for a cleared option";
}

TEST_F(Pipeline, InstalledEngineKeepsTheDatabase) {
    TSetupMainForm& f = Form();
    // A disabled but checked engine box keeps the database option ticked, and the database then
    // needs a folder, so the empty folder is refused.
    f.SQLEngineCheckBox->SetEnabled(false);
    f.SQLEngineCheckBox->SetChecked(true);
    f.SQLDBFileCheckBox->SetChecked(true);
    f.SetupFolderEdit->SetText("");
    ASSERT_TRUE(f.SetupButton->UserClick());
    EXPECT_TRUE(f.SQLDBFileCheckBox->Checked());
    EXPECT_EQ(Ui().Texts(), std::vector<std::string>{"설치 폴더를 지정하십시오."});
}

TEST_F(Pipeline, VanWithoutVanIsUntickedBeforeTheChecks) {
    TSetupMainForm& f = Form();
    f.VanModuleCheckBox->SetChecked(true);
    // With no VAN chosen (index -1), the VAN box is unticked and the security combo is reset to 0
    // before the checks. The run then completes with the other ticked program.
    f.VanModuleComboBox->SetItemIndex(-1);
    f.VanSecurityModuleComboBox->SetItemIndex(2);
    f.ProgramBackCheckBox->SetChecked(true);
    f.SetupFolderEdit->SetText("C:\\Shop");
    ServeSampleTree(Ui());
    ASSERT_TRUE(f.SetupButton->UserClick());
    EXPECT_FALSE(f.VanModuleCheckBox->Checked());
    EXPECT_EQ(f.VanSecurityModuleComboBox->ItemIndex(), 0);
    EXPECT_EQ(Ui().Texts(), std::vector<std::string>{Completed});
}

// ---- Restart warning --------------------------------------------------------------------------

struct WarningCase {
    const char* name;
    // 0 means no PowerShell on the PC.
    double powerShell;
    // An index into SQLEngineComboBox. Index 2 is the edition that gets no warning, even without
    // PowerShell.
    int edition;
    bool warned;
};
void PrintTo(const WarningCase& c, std::ostream* os) {
    *os << c.name;
}

const WarningCase warningCases[] = {
    {"r2_without_powershell", 0, 1, true},
    {"2012_without_powershell", 0, 0, true},
    {"2005_without_powershell", 0, 2, false},
    {"r2_with_powershell", 1.0, 1, false},
};

class RestartWarning : public Pipeline, public ::testing::WithParamInterface<WarningCase> {};

TEST_P(RestartWarning, NamesTheEditionAndGoesOn) {
    const WarningCase& c = GetParam();
    TSetupMainForm& f = Form();
    f.PowerShellVersion = c.powerShell;
    f.SQLEngineCheckBox->SetChecked(true);
    f.SQLDBFileCheckBox->SetChecked(false);
    f.SQLEngineComboBox->SetItemIndex(c.edition);
    ASSERT_TRUE(f.SetupButton->UserClick());
    std::vector<std::string> expected;
    // The warning quotes the combo's own text for the chosen edition, so the expected text is
    // built from it.
    if (c.warned)
        expected.push_back(
            "'" + f.SQLEngineComboBox->Text() +
            "' 설치에 필요한\r'Microsoft Windows PowerShell'을 설치하는 도중 시스템이 재부팅됩니다.\r재부팅 "
            "후 설치 프로그램이 자동으로 실행되지 않으면 다시 실행하십시오.");
    // The pipeline goes on: its first step, the .NET Framework, finds no update server.
    expected.push_back(std::string(c.edition == 2 ? "Microsoft .NET Framework 2.0 SP2" : "Microsoft .NET Framework 3.5 SP1") +
                       "을(를) 설치하지 못했습니다.\r" + win::SysErrorMessage(win::ERROR_UNEXP_NET_ERR));
    EXPECT_EQ(Ui().Texts(), expected);
    if (c.warned) {
        EXPECT_EQ(Ui().boxes[0].type, win::MB_ICONINFORMATION);
    }
}

INSTANTIATE_TEST_SUITE_P(Pipeline, RestartWarning, ::testing::ValuesIn(warningCases),
                         testsupport::ByName());

// ---- Busy state, completion, exception -------------------------------------------------------

class BusyWatchingFrontEnd : public testsupport::RecordingFrontEnd {
public:
    std::function<void(const std::string&)> onBox;
    int MessageBox(TForm* owner, const std::string& text, const std::string& caption,
                   unsigned type) override {
        // Each box is recorded before the hook runs. A hook that throws therefore throws after
        // recording, from inside the form's call, which is how
        // EscapingExceptionRestoresTheWindowThenIsReported injects its failure.
        const int answer = RecordingFrontEnd::MessageBox(owner, text, caption, type);
        if (onBox) onBox(text);
        return answer;
    }
    std::function<void(const std::string&)> onProgress;
    void ReportProgress(const std::string& text) override {
        RecordingFrontEnd::ReportProgress(text);
        if (onProgress) onProgress(text);
    }
};

TEST_F(Pipeline, StepsRunInTheBusyWindowThenItIsRestoredAndClosed) {
    testsupport::ScopedFrontEnd<BusyWatchingFrontEnd> watching;
    BusyWatchingFrontEnd& ui = *watching;
    ServeSampleTree(ui);
    TSetupMainForm& f = Form();
    f.ProgramBackCheckBox->SetChecked(true);
    f.SetupFolderEdit->SetText("C:\\Shop");
    bool sawBusy = false;
    // The completion box still shows inside the busy state: every control is disabled, the
    // hourglass cursor is set, progress is visible, and the window is not yet closed.
    ui.onBox = [&](const std::string& text) {
        if (text != Completed) return;
        sawBusy = true;
        EXPECT_FALSE(f.MainPanel->Enabled());
        EXPECT_FALSE(f.SetupButton->Enabled());
        EXPECT_FALSE(f.CloseButton->Enabled());
        EXPECT_FALSE(f.BorderIcons.count(TBorderIcon::biSystemMenu));
        EXPECT_EQ(f.Cursor, TCursor::crHourGlass);
        EXPECT_TRUE(f.ProgressPanel->Visible());
        EXPECT_NE(f.Tag, 1) << "the window closes after the completion message";
    };
    f.SetupButtonClick(f.SetupButton);
    EXPECT_TRUE(sawBusy);
    ExpectRestored(f);
    EXPECT_TRUE(Closed());
    // The dialogs list shows that the database server dialog was the only one asked.
    EXPECT_EQ(ui.dialogs, std::vector<std::string>{"SetupDBConfigForm"}) << "no SQL Server here: the user is asked";
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].type, win::MB_ICONINFORMATION);
}

// A run killed after it wrote its RunOnce value and before it stored the options leaves the
// value: a completed run removes it (and only it), a run that stops keeps it.
TEST_F(Pipeline, ACompletedRunRemovesItsRunOnceValue) {
    const std::string runOnce = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
    const std::string savedTitle = Application->Title;
    // The completed run removes the RunOnce value named after Application->Title and leaves other
    // values alone, so the title must match the value written below.
    Application->Title = "ValdoroShop Setup";
    {
        win::TRegistry reg;
        reg.RootKey = win::HKEY_LOCAL_MACHINE;
        ASSERT_TRUE(reg.OpenKey(runOnce, false));
        reg.WriteString("ValdoroShop Setup", "\"C:\\Setup\\FoodSetup.exe\"");
        reg.WriteString("Other Program", "\"C:\\Other.exe\"");
    }
    auto values = [&] {
        win::TRegistry reg(win::KeyAccess::ReadOnly);
        reg.RootKey = win::HKEY_LOCAL_MACHINE;
        EXPECT_TRUE(reg.OpenKey(runOnce, false));
        return std::make_pair(reg.ValueExists("ValdoroShop Setup"), reg.ValueExists("Other Program"));
    };
    ServeSampleTree(Ui());
    TSetupMainForm& f = Form();
    f.ProgramBackCheckBox->SetChecked(true);
    f.SetupFolderEdit->SetText("D:\\Shop"); // a CD drive: the run stops
    f.SetupButtonClick(f.SetupButton);
    EXPECT_EQ(values(), std::make_pair(true, true)) << "a stopped run keeps the value";

    // The second run reuses the form the stopped run left behind, so the option event and the edit
    // are set up again before it.
    f.CheckBoxClick(f.ProgramBackCheckBox);
    f.SetupFolderEdit->SetEnabled(true);
    f.SetupFolderEdit->SetText("C:\\Shop");
    f.SetupButtonClick(f.SetupButton);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(values(), std::make_pair(false, true));
    Application->Title = savedTitle;
}

TEST_F(Pipeline, EscapingExceptionRestoresTheWindowThenIsReported) {
    // The completion message runs inside the guarded part; a failing box stands in for a step
    // that throws.
    testsupport::ScopedFrontEnd<BusyWatchingFrontEnd> watching;
    BusyWatchingFrontEnd& ui = *watching;
    ServeSampleTree(ui);
    TSetupMainForm& f = Form();
    f.ProgramPosCheckBox->SetChecked(true);
    f.SetupFolderEdit->SetText("C:\\Shop");
    bool restoredBeforeReport = false;
    // The hook throws at the completion box. The next box it sees is the error report, so
    // restoredBeforeReport shows the window was restored before the report appeared.
    ui.onBox = [&](const std::string& text) {
        if (text == Completed) throw std::runtime_error("regsvr32 failed for ValdoroCtl.ocx");
        restoredBeforeReport = f.MainPanel->Enabled() && !f.ProgressPanel->Visible();
    };
    // The handler catches the exception. It reaches the user only as an error box (MB_ICONERROR)
    // and as an entry in errors.
    EXPECT_NO_THROW(f.SetupButtonClick(f.SetupButton));
    EXPECT_EQ(ui.errors, std::vector<std::string>{"regsvr32 failed for ValdoroCtl.ocx"});
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[1].text, "regsvr32 failed for ValdoroCtl.ocx");
    EXPECT_EQ(ui.boxes[1].type, win::MB_ICONERROR);
    EXPECT_TRUE(restoredBeforeReport);
    ExpectRestored(f);
    EXPECT_FALSE(Closed()) << "a failed run leaves the window open";
}

// A store that breaks in the middle of a step is a broken PC, not a failed step: the general
// error report tells of it, and no step turns it into a message of its own.
TEST_F(Pipeline, AStoreBrokenInTheMiddleOfAStepReachesTheGeneralErrorReport) {
    testsupport::ScopedFrontEnd<BusyWatchingFrontEnd> watching;
    BusyWatchingFrontEnd& ui = *watching;
    ServeSampleTree(ui);
    TSetupMainForm& f = Form();
    f.ProgramPosCheckBox->SetChecked(true);
    f.SetupFolderEdit->SetText("C:\\Shop");
    ui.onProgress = [](const std::string& text) {
        // Dropping the table while a step is running breaks the PC's state store mid-step. The
        // resulting error must reach the general report unchanged, with no step message and no
        // completion box.
        if (text == "환경 설정 중...") sim::Pc::Current().GetStore().Exec("DROP TABLE key_values");
    };
    EXPECT_NO_THROW(f.SetupButtonClick(f.SetupButton));
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_NE(ui.errors[0].find("state store: no such table: key_values"), std::string::npos) << ui.errors[0];
    ASSERT_EQ(ui.boxes.size(), 1u) << "no step message, no completion: only the error report";
    EXPECT_EQ(ui.boxes[0].text, ui.errors[0]);
    EXPECT_EQ(ui.boxes[0].type, win::MB_ICONERROR);
    ExpectRestored(f);
    EXPECT_FALSE(Closed());
}

TEST_F(Pipeline, OptionEventAfterARunReappliesTheRules) {
    TSetupMainForm& f = Form();
    f.ProgramPosCheckBox->SetChecked(true);
    f.SetupFolderEdit->SetText("C:\\WINDOWS");
    // A refused folder leaves Setup enabled. After the completed run both are disabled, and
    // ticking an option applies the rules again, enabling the edit and the button.
    ASSERT_TRUE(f.SetupButton->UserClick()); // refused folder: idle, nothing changed
    EXPECT_TRUE(f.SetupButton->Enabled());
    Ui().answers.clear();
    f.SetupFolderEdit->SetText("C:\\Shop");
    f.SetupButtonClick(f.SetupButton);
    ExpectRestored(f);
    f.ProgramBackCheckBox->SetChecked(true);
    EXPECT_TRUE(f.SetupButton->Enabled());
    EXPECT_TRUE(f.SetupFolderEdit->Enabled());
}

TEST_F(Pipeline, CloseButtonClosesOnlyWhenEnabled) {
    TSetupMainForm& f = Form();
    f.CloseButton->SetEnabled(false);
    // A click while the button is disabled is ignored. UserClick on the enabled button sets Tag to
    // 1.
    f.CloseButtonClick(f.CloseButton);
    EXPECT_FALSE(Closed());
    f.CloseButton->SetEnabled(true);
    EXPECT_TRUE(f.CloseButton->UserClick());
    EXPECT_TRUE(Closed());
}

} // namespace

namespace {

TEST(Messages, BoxesCarryTheCaptionAndTheirFlags) {
    SetupFormFixture fixture;
    TSetupMainForm& f = fixture.Form();
    f.ShowInformation("");
    f.ShowError("첫 줄\r\r셋째 줄");
    fixture.Ui().answers = {win::IDYES, win::IDNO};
    // The queued answers are used in order: IDYES gives true and IDNO gives false.
    EXPECT_TRUE(f.AskQuestion("계속하시겠습니까?"));
    EXPECT_FALSE(f.AskQuestion("계속하시겠습니까?"));
    const auto& boxes = fixture.Ui().boxes;
    ASSERT_EQ(boxes.size(), 4u);
    // Win32 box flags: 0x40 is MB_ICONINFORMATION and 0x10 is MB_ICONERROR. 0x24 is
    // MB_ICONQUESTION (0x20) combined with MB_YESNO (0x04).
    const unsigned types[] = {0x40, 0x10, 0x24, 0x24};
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(boxes[i].type, types[i]);
        EXPECT_EQ(boxes[i].caption, testsupport::SetupCaptionText);
    }
    EXPECT_EQ(boxes[0].text, "") << "an empty text still shows a box";
    EXPECT_EQ(boxes[1].text, "첫 줄\r\r셋째 줄");
}

TEST(Messages, ProgressLineIsSetAndReportedAtOnce) {
    SetupFormFixture fixture;
    TSetupMainForm& f = fixture.Form();
    f.ShowProgress("7za.exe 다운로드 중...");
    f.ShowProgress("");
    // Each call is reported at once, the empty text included, while the label keeps only the last
    // text.
    EXPECT_EQ(fixture.Ui().progress, (std::vector<std::string>{"7za.exe 다운로드 중...", ""}));
    EXPECT_EQ(f.ProgressLabel->Caption(), "");
}

} // namespace
