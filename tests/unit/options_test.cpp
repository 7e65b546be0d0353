// The option rules of the main window: which controls are enabled, which option ticks another,
// and the corrections of editions and security modules with their exact messages.
#include "unit/SetupFormFixture.h"
#include "unit/SharedSupport.h"

#include <gtest/gtest.h>

using testsupport::SetupFormFixture;

namespace {

// ---- Rules 1 to 6: enabled states ------------------------------------------------------------

struct EnableCase {
    const char* name;
    // The order of these flags is also the order of the clicks made below.
    bool back, pos, van;
    int vanItem;            // -1: no VAN selected
    bool engine;            // the user ticks the engine
    // When true, the test disables and ticks the engine box itself before any click, as detection
    // would.
    bool engineInstalled;   // the detection disabled and ticked the engine box
    int edition;            // selection of the edition list before ticking
    bool database;          // the user ticks the database
    bool untickEngineAfter; // the user unticks the engine again at the end
    // expected
    bool vanListsEnabled, editionEnabled, folderEnabled, setupEnabled, databaseTicked;
};
// Prints only the name, so gtest's failure messages show the row's label instead of its fields.
void PrintTo(const EnableCase& c, std::ostream* os) {
    *os << c.name;
}

// Examples: ticking VAN without a chosen VAN enables the folder but not Setup. An installed engine
// alone enables neither, while the engine together with the database does.
const EnableCase enableCases[] = {
    {"nothing chosen", false, false, false, -1, false, false, 3, false, false, false, false, false, false,
     false},
    {"back office only", true, false, false, -1, false, false, 3, false, false, false, false, true, true,
     false},
    {"POS only", false, true, false, -1, false, false, 3, false, false, false, false, true, true, false},
    {"VAN without a VAN", false, false, true, -1, false, false, 3, false, false, true, false, true, false,
     false},
    {"VAN with KICC", false, false, true, 4, false, false, 3, false, false, true, false, true, true, false},
    {"engine ticks database", false, false, false, -1, true, false, 3, false, false, false, true, true, true,
     true},
    {"engine without edition, database set", false, false, false, -1, true, false, -1, false, false, false,
     true, true, true, true},
    {"engine unticked keeps database", false, false, false, -1, true, false, 3, false, true, false, false,
     true, true, true},
    {"installed engine with database", false, false, false, -1, false, true, 1, true, false, false, false,
     true, true, true},
    {"installed engine alone", false, false, false, -1, false, true, 1, false, false, false, false, false,
     false, false},
    {"database alone", false, false, false, -1, false, false, 3, true, false, false, false, true, true, true},
};

class EnableRules : public ::testing::TestWithParam<EnableCase> {};

TEST_P(EnableRules, ControlsFollowTheChoices) {
    const EnableCase& c = GetParam();
    SetupFormFixture fixture;
    TSetupMainForm& f = fixture.Form();
    // Both branches set the edition first. Only the installed branch then locks the engine box,
    // ticked, so the clicks below start from that state.
    if (c.engineInstalled) {
        f.SQLEngineComboBox->SetItemIndex(c.edition);
        f.SQLEngineComboBox->SetEnabled(false);
        f.SQLEngineCheckBox->SetEnabled(false);
        f.SQLEngineCheckBox->SetChecked(true);
    } else {
        f.SQLEngineComboBox->SetItemIndex(c.edition);
    }
    // The VAN is chosen before any click, so the VAN click sees the selection when the rules run.
    if (c.vanItem >= 0) f.VanModuleComboBox->SetItemIndex(c.vanItem);
    if (c.back) {
        EXPECT_TRUE(f.ProgramBackCheckBox->UserClick());
    }
    if (c.pos) {
        EXPECT_TRUE(f.ProgramPosCheckBox->UserClick());
    }
    if (c.van) {
        EXPECT_TRUE(f.VanModuleCheckBox->UserClick());
    }
    if (c.engine) {
        EXPECT_TRUE(f.SQLEngineCheckBox->UserClick());
    }
    if (c.database) {
        EXPECT_TRUE(f.SQLDBFileCheckBox->UserClick());
    }
    if (c.untickEngineAfter) {
        EXPECT_TRUE(f.SQLEngineCheckBox->UserClick());
    }

    EXPECT_EQ(f.VanModuleComboBox->Enabled(), c.vanListsEnabled);
    EXPECT_EQ(f.VanSecurityModuleComboBox->Enabled(), c.vanListsEnabled);
    EXPECT_EQ(f.SQLEngineComboBox->Enabled(), c.editionEnabled);
    EXPECT_EQ(f.SetupFolderEdit->Enabled(), c.folderEnabled);
    EXPECT_EQ(f.SetupButton->Enabled(), c.setupEnabled);
    EXPECT_EQ(f.SQLDBFileCheckBox->Checked(), c.databaseTicked);
    EXPECT_TRUE(f.SetupFolderButton->Enabled()) << "the folder button is never switched";
    // None of these choices may show a message box; corrections belong to the rules tested further
    // down.
    EXPECT_TRUE(fixture.Ui().boxes.empty());

    // Rule 6: a ticked box's label stands out, enabled or not.
    const std::pair<TCheckBox*, TLabel*> rows[] = {{f.ProgramBackCheckBox, f.ProgramBackLabel},
                                                   {f.ProgramPosCheckBox, f.ProgramPosLabel},
                                                   {f.VanModuleCheckBox, f.VanModuleLabel},
                                                   {f.SQLEngineCheckBox, f.SQLEngineLabel},
                                                   {f.SQLDBFileCheckBox, f.SQLDBFileLabel}};
    // The colour follows the tick alone, whether the box is enabled or not.
    for (auto [box, label] : rows)
        EXPECT_EQ(label->Font.Color, box->Checked() ? clInfoBk : LabelTextColor) << label->Name;
}

INSTANTIATE_TEST_SUITE_P(Options, EnableRules, ::testing::ValuesIn(enableCases), testsupport::ByName());

TEST(Options, WindowOpensWithNothingToInstall) {
    SetupFormFixture fixture;
    TSetupMainForm& f = fixture.Form();
    EXPECT_FALSE(f.SetupButton->Enabled());
    EXPECT_FALSE(f.SetupFolderEdit->Enabled());
    EXPECT_FALSE(f.VanModuleComboBox->Enabled());
    EXPECT_FALSE(f.SQLEngineComboBox->Enabled());
    EXPECT_TRUE(f.CloseButton->Enabled());
    EXPECT_FALSE(f.SetupButton->UserClick()) << "a click cannot start an empty installation";
}

TEST(Options, EngineTickReentersRulesForTheDatabase) {
    // The nested run for the database box finishes before the outer one: the outer run must
    // still leave the state of both boxes.
    SetupFormFixture fixture;
    TSetupMainForm& f = fixture.Form();
    int runs = 0;
    // Wraps the database handler to count how often the engine tick runs it.
    auto previous = f.SQLDBFileCheckBox->OnClick;
    f.SQLDBFileCheckBox->OnClick = [&](TObject* sender) {
        ++runs;
        previous(sender);
    };
    f.SQLEngineCheckBox->SetChecked(true);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(f.SQLDBFileCheckBox->Checked());
    EXPECT_EQ(f.SQLDBFileLabel->Font.Color, clInfoBk);
    EXPECT_EQ(f.SQLEngineLabel->Font.Color, clInfoBk);
    EXPECT_TRUE(f.SetupFolderEdit->Enabled());
    EXPECT_TRUE(f.SQLEngineComboBox->Enabled());
    // Already ticked: a second engine tick does not tick again.
    f.SQLEngineCheckBox->SetChecked(false);
    f.SQLEngineCheckBox->SetChecked(true);
    EXPECT_EQ(runs, 1);
}

// Clicking the label of an enabled box toggles it and reruns the rules, so Setup follows the tick.
TEST(Options, LabelClickTogglesOnlyEnabledBoxes) {
    SetupFormFixture fixture;
    TSetupMainForm& f = fixture.Form();
    EXPECT_TRUE(f.ProgramPosLabel->UserClick());
    EXPECT_TRUE(f.ProgramPosCheckBox->Checked());
    EXPECT_TRUE(f.SetupButton->Enabled());
    EXPECT_TRUE(f.ProgramPosLabel->UserClick());
    EXPECT_FALSE(f.ProgramPosCheckBox->Checked());
    EXPECT_FALSE(f.SetupButton->Enabled());

    // With the box disabled, the label click still reports true but changes nothing.
    f.SQLEngineCheckBox->SetEnabled(false);
    EXPECT_TRUE(f.SQLEngineLabel->UserClick());
    EXPECT_FALSE(f.SQLEngineCheckBox->Checked());
    EXPECT_FALSE(f.SQLDBFileCheckBox->Checked());

    // The engine label behaves as the box: it ticks the database as well.
    f.SQLEngineCheckBox->SetEnabled(true);
    EXPECT_TRUE(f.SQLEngineLabel->UserClick());
    EXPECT_TRUE(f.SQLDBFileCheckBox->Checked());
}

// ---- Rule 7: editions the running Windows cannot take -----------------------------------------

const std::string Msde =
    "Microsoft SQL Server 2000 MSDE SP4은(는)\rWindows Vista, Windows 7 이상에는 설치할 수 없습니다.";
// \r separates the lines of the message box text.
const std::string Express2012 =
    "Microsoft SQL Server 2012 Express Edition은(는)\rWindows Vista/2008 SP2 이상 "
    "또는\rWindows 7/2008R2 SP1 이상에서 설치할 수 있습니다.";

struct EditionCase {
    const char* windows;
    int major, minor, servicePack;
    // Item indexes of the edition list. finalItem is the selection after any correction.
    int picked;
    std::string message; // "" for none
    int finalItem;
};
void PrintTo(const EditionCase& c, std::ostream* os) {
    *os << c.windows;
}

// Item 0 needs Vista SP2, 7 SP1 or a later version, and other versions are set to item 1. Item 3
// on version 6.0 or later is set to item 2. Example: Vista SP1 with item 3 shows the MSDE message
// and ends on 2.
const EditionCase editionCases[] = {
    {"XP SP3 2012", 5, 1, 3, 0, Express2012, 1},
    {"XP SP3 MSDE", 5, 1, 3, 3, "", 3},
    {"XP SP3 2008R2", 5, 1, 3, 1, "", 1},
    {"Server 2003 2012", 5, 2, 0, 0, Express2012, 1},
    {"Vista SP1 2012", 6, 0, 1, 0, Express2012, 1},
    {"Vista SP1 MSDE", 6, 0, 1, 3, Msde, 2},
    {"Vista SP2 2012", 6, 0, 2, 0, "", 0},
    {"7 no SP 2012", 6, 1, 0, 0, Express2012, 1},
    {"7 no SP MSDE", 6, 1, 0, 3, Msde, 2},
    {"7 SP1 2012", 6, 1, 1, 0, "", 0},
    {"8 2012", 6, 2, 0, 0, "", 0},
    {"8 2005", 6, 2, 0, 2, "", 2},
    {"10 MSDE", 10, 0, 0, 3, Msde, 2},
};

class EditionRules : public ::testing::TestWithParam<EditionCase> {};

TEST_P(EditionRules, PickIsCorrectedWithItsMessage) {
    const EditionCase& c = GetParam();
    // The fixture takes the reported Windows major, minor and service pack, which decide the
    // corrections.
    SetupFormFixture fixture(c.major, c.minor, c.servicePack);
    TSetupMainForm& f = fixture.Form();
    f.SQLEngineCheckBox->SetChecked(true);
    ASSERT_TRUE(fixture.Ui().boxes.empty()) << "ticking the engine corrects nothing";
    // Select another item first, so that the pick is a change.
    f.SQLEngineComboBox->SetItemIndex(c.picked == 1 ? 2 : 1);
    ASSERT_TRUE(f.SQLEngineComboBox->UserSelect(c.picked));
    if (c.message.empty()) {
        EXPECT_TRUE(fixture.Ui().boxes.empty());
    } else {
        ASSERT_EQ(fixture.Ui().boxes.size(), 1u);
        EXPECT_EQ(fixture.Ui().boxes[0].text, c.message);
        EXPECT_EQ(fixture.Ui().boxes[0].caption, testsupport::SetupCaptionText);
        EXPECT_EQ(fixture.Ui().boxes[0].type, win::MB_ICONERROR);
    }
    EXPECT_EQ(f.SQLEngineComboBox->ItemIndex(), c.finalItem);
    // The ticked engine keeps Setup enabled whether or not the pick was corrected.
    EXPECT_TRUE(f.SetupButton->Enabled());
}

// Each case is named after its Windows field through CaseName.
INSTANTIATE_TEST_SUITE_P(Options, EditionRules, ::testing::ValuesIn(editionCases), [](const auto& info) {
    return testsupport::CaseName(info.param.windows);
});

TEST(Options, EditionsAreCorrectedOnlyForAPickInAnEnabledList) {
    SetupFormFixture fixture(6, 1, 0);
    TSetupMainForm& f = fixture.Form();
    // Start selection MSDE on Windows 7: ticking the engine is no change of the list.
    f.SQLEngineCheckBox->SetChecked(true);
    // Item 3 on Windows 7 without a service pack would be corrected if picked; here it stays
    // because ticking the engine is no change of the list.
    EXPECT_EQ(f.SQLEngineComboBox->ItemIndex(), 3);
    // A change event from a disabled list (engine installed) corrects nothing either.
    f.SQLEngineCheckBox->SetChecked(false);
    EXPECT_FALSE(f.SQLEngineComboBox->Enabled());
    // Calls the shared handler directly with the disabled list as sender; the list is not
    // corrected and no box is shown.
    f.CheckBoxClick(f.SQLEngineComboBox);
    EXPECT_EQ(f.SQLEngineComboBox->ItemIndex(), 3);
    EXPECT_TRUE(fixture.Ui().boxes.empty());
}

// ---- Rule 8: security modules the VAN does not support ---------------------------------------

struct SecurityCase {
    const char* name;
    // Item indexes of the VAN and security lists. finalSecurity is the module after correction.
    int van;
    int security;
    bool vanTicked;
    std::string message;
    int finalSecurity;
};
void PrintTo(const SecurityCase& c, std::ostream* os) {
    *os << c.name;
}

// The rows show the groups: KCP and NICE take only module 0. JTNET, KFTC and KOCES are set to
// module 1. Smartro is set from module 1 to module 2 but keeps module 3.
const SecurityCase securityCases[] = {
    {"KCP SoftForum", 2, 1, true, "KCP (한국사이버결제) 밴은 보안모듈을 지원하지 않습니다.", 0},
    {"NICE SoftCamp PS2", 9, 3, true, "NICE (나이스정보통신) 밴은 보안모듈을 지원하지 않습니다.", 0},
    {"KCP SoftForum unticked VAN", 2, 1, false, "KCP (한국사이버결제) 밴은 보안모듈을 지원하지 않습니다.", 0},
    {"KCP none", 2, 0, true, "", 0},
    {"JTNET SoftCamp PS2", 1, 3, true, "JTNET (제이티넷) 밴은 소프트포럼 보안모듈만 지원합니다.", 1},
    {"KFTC SoftCamp", 3, 2, true, "KFTC (금융결제원) 밴은 소프트포럼 보안모듈만 지원합니다.", 1},
    {"KOCES SoftCamp", 6, 2, true, "KOCES (한국신용카드결제) 밴은 소프트포럼 보안모듈만 지원합니다.", 1},
    {"JTNET SoftForum", 1, 1, true, "", 1},
    {"Smartro SoftForum", 10, 1, true, "Smartro (스마트로) 밴은 소프트캠프 보안모듈만 지원합니다.", 2},
    {"Smartro SoftCamp PS2", 10, 3, true, "", 3},
    {"KICC SoftCamp", 4, 2, true, "", 2},
    {"StarVAN SoftForum", 12, 1, true, "", 1},
};

class SecurityRules : public ::testing::TestWithParam<SecurityCase> {};

TEST_P(SecurityRules, UnsupportedModuleIsCorrected) {
    const SecurityCase& c = GetParam();
    SetupFormFixture fixture;
    TSetupMainForm& f = fixture.Form();
    if (c.vanTicked) f.VanModuleCheckBox->SetChecked(true);
    f.VanSecurityModuleComboBox->SetItemIndex(c.security);
    // With the VAN ticked, the VAN is picked after the module is set, so the check runs on the VAN
    // pick.
    if (c.vanTicked) {
        // The user picks the VAN with the module already selected.
        ASSERT_TRUE(f.VanModuleComboBox->UserSelect(c.van));
    } else {
        // With the VAN option off, another option event checks the selection as well.
        f.VanModuleComboBox->SetItemIndex(c.van);
        f.ProgramPosCheckBox->SetChecked(true);
    }
    if (c.message.empty()) {
        EXPECT_TRUE(fixture.Ui().boxes.empty());
    } else {
        ASSERT_EQ(fixture.Ui().boxes.size(), 1u);
        EXPECT_EQ(fixture.Ui().boxes[0].text, c.message);
        EXPECT_EQ(fixture.Ui().boxes[0].type, win::MB_ICONERROR);
    }
    EXPECT_EQ(f.VanSecurityModuleComboBox->ItemIndex(), c.finalSecurity);
}

INSTANTIATE_TEST_SUITE_P(Options, SecurityRules, ::testing::ValuesIn(securityCases), testsupport::ByName());

TEST(Options, SecurityPickIsCorrectedToo) {
    SetupFormFixture fixture;
    TSetupMainForm& f = fixture.Form();
    f.VanModuleCheckBox->SetChecked(true);
    ASSERT_TRUE(f.VanModuleComboBox->UserSelect(1)); // JTNET
    // The reverse order: the VAN is picked first and then an unsupported module, which is
    // corrected as well, with exactly one message.
    ASSERT_TRUE(f.VanSecurityModuleComboBox->UserSelect(3));
    ASSERT_EQ(fixture.Ui().Texts(),
              std::vector<std::string>{"JTNET (제이티넷) 밴은 소프트포럼 보안모듈만 지원합니다."});
    EXPECT_EQ(f.VanSecurityModuleComboBox->ItemIndex(), 1);
}

// ---- Folder browser ---------------------------------------------------------------------------

TEST(Options, FolderBrowserWritesTheChoiceOrNothing) {
    SetupFormFixture fixture;
    TSetupMainForm& f = fixture.Form();
    f.SetupFolderEdit->SetText("E:\\Old\\");
    // One answer per click, in order: cancel, a drive root, a folder, and a 263-character path
    // ("D:\" plus 260 letters) that is longer than MAX_PATH.
    fixture.Ui().folders = {"", "D:\\", "D:\\Shop", std::string("D:\\") + std::string(260, 'a')};
    f.SetupFolderButtonClick(f.SetupFolderButton);
    EXPECT_EQ(f.SetupFolderEdit->Text(), "E:\\Old\\") << "cancel leaves the folder";
    f.SetupFolderButtonClick(f.SetupFolderButton);
    // A drive root is taken as returned, with its own trailing backslash.
    EXPECT_EQ(f.SetupFolderEdit->Text(), "D:\\");
    f.SetupFolderButtonClick(f.SetupFolderButton);
    EXPECT_EQ(f.SetupFolderEdit->Text(), "D:\\Shop") << "no backslash is added here";
    f.SetupFolderButtonClick(f.SetupFolderButton);
    EXPECT_EQ(f.SetupFolderEdit->Text(), "D:\\Shop") << "a path past MAX_PATH is no choice";
}

} // namespace
