// Resume after a restart: the stored "SetupOption" and "SetupFolder" values, the RunOnce entry,
// restoring a stored run into the window, and the restart message.
#include "unit/SetupFormFixture.h"
#include "unit/TestSupport.h"

#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The product's resume values live under this key; LoadResume also plants an unrelated "path"
// value here to show that loading deletes only the two resume values.
const std::string ProductKey = "SOFTWARE\\ValdoroSys\\ValdoroDine";
// Windows runs the values under this HKEY_LOCAL_MACHINE key once at the next logon;
// SaveResumeState registers the setup here under the application title.
const std::string RunOnceKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// Opens the key read-only and returns the marker "<no key>" when it cannot be opened, so a test
// can tell an absent key from a stored value; when exists is given it is set true only if the key
// opened and the value is present.
std::string ReadValue(const std::string& key, const std::string& name, bool* exists = nullptr) {
    win::TRegistry reg(win::KeyAccess::ReadOnly);
    reg.RootKey = win::HKEY_LOCAL_MACHINE;
    const bool open = reg.OpenKey(key, false);
    if (exists) *exists = open && reg.ValueExists(name);
    return open ? reg.ReadString(name) : std::string("<no key>");
}

// "<number>" writes a 32-bit integer instead: a value of another type.
void WriteValue(const std::string& key, const std::string& name, const std::string& value) {
    win::TRegistry reg;
    reg.RootKey = win::HKEY_LOCAL_MACHINE;
    // A failed ASSERT_TRUE in a void helper returns from this helper only, not from the test,
    // though the test is still marked failed; the true argument lets OpenKey create the key.
    ASSERT_TRUE(reg.OpenKey(key, true));
    // The integer has the digits of a valid option string, so a refused load in the "<number>"
    // cases comes from the value's type alone, not from its content.
    if (value == "<number>")
        reg.WriteInteger(name, 111040111);
    else
        reg.WriteString(name, value);
}

// ---- Storing --------------------------------------------------------------------------------

struct SaveCase {
    const char* name;
    // Ticks boxes and picks items on the fresh form before SaveResumeState runs.
    std::function<void(TSetupMainForm&)> choose;
    // The nine characters "SetupOption" must hold after the choice.
    std::string option;
};
// Lets gtest print a case by its name in failure messages instead of by its bytes.
void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.name;
}

class SaveResume : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveResume, StoresTheChosenOptionsAndFolder) {
    testsupport::TempPc pc("xp-sp3");
    testsupport::SetupFormFixture fixture;
    TSetupMainForm& f = fixture.Form();
    GetParam().choose(f);
    f.SetupFolderEdit->SetText("D:\\Shop\\");
    f.SaveResumeState(true);
    // Back, pos and van ticked, van item 4, engine ticked with item 1 give "111040111": three
    // ticks, the van item as two digits "04", security item 0, engine tick 1, edition 1, database
    // 1.
    EXPECT_EQ(ReadValue(ProductKey, "SetupOption"), GetParam().option);
    EXPECT_EQ(ReadValue(ProductKey, "SetupFolder"), "D:\\Shop\\");

    // What is stored comes back as it was chosen.
    testsupport::SetupFormFixture again;
    // A second, fresh form loads the stored run, which deletes the values; saving again from that
    // form and reading "SetupOption" back shows every field survived the round trip.
    ASSERT_TRUE(again.Form().LoadResumeState());
    again.Form().SaveResumeState(true);
    EXPECT_EQ(ReadValue(ProductKey, "SetupOption"), GetParam().option);
}

INSTANTIATE_TEST_SUITE_P(
    Resume, SaveResume,
    ::testing::Values(
        SaveCase{"programs_van_engine_database",
                 [](TSetupMainForm& f) {
                     f.ProgramBackCheckBox->SetChecked(true);
                     f.ProgramPosCheckBox->SetChecked(true);
                     f.VanModuleCheckBox->SetChecked(true);
                     f.VanModuleComboBox->SetItemIndex(4);
                     f.SQLEngineCheckBox->SetChecked(true);
                     f.SQLEngineComboBox->SetItemIndex(1);
                 },
                 "111040111"},
        SaveCase{"pos_alone", [](TSetupMainForm& f) { f.ProgramPosCheckBox->SetChecked(true); }, "010   0 0"},
        SaveCase{"van_item_12_with_softcamp_ps2",
                 [](TSetupMainForm& f) {
                     f.VanModuleCheckBox->SetChecked(true);
                     // Item 12 fills both van digits and security item 3 the next place, giving
                     // "0011230 0"; with the engine unticked, its edition place stays blank.
                     f.VanModuleComboBox->SetItemIndex(12);
                     f.VanSecurityModuleComboBox->SetItemIndex(3);
                 },
                 "0011230 0"},
        // A box that an installed engine disabled is not chosen, whatever its tick.
        SaveCase{"installed_engine_is_not_chosen",
                 [](TSetupMainForm& f) {
                     f.SQLEngineCheckBox->SetChecked(true);
                     // The box stays ticked but is disabled, so the engine place reads 0 and its
                     // edition place stays blank; the database place still reads 1.
                     f.SQLEngineCheckBox->SetEnabled(false);
                     f.SQLEngineComboBox->SetItemIndex(0);
                 },
                 "000   0 1"}),
    testsupport::ByName());

TEST(SaveResumeState, RunOnceNamesThePackageOrTheProgram) {
    testsupport::TempPc pc("xp-sp3");
    testsupport::SetupFormFixture fixture;
    TSetupMainForm& f = fixture.Form();
    // The RunOnce value is named after Application->Title, so the test fixes the title first.
    Application->Title = "ValdoroShop Setup";

    // A PC without the RunOnce key: nothing is registered, the options are still stored.
    {
        win::TRegistry reg;
        reg.RootKey = win::HKEY_LOCAL_MACHINE;
        // With RunOnce gone, SaveResumeState does not create it, yet "SetupOption" is written all
        // the same.
        ASSERT_TRUE(reg.DeleteKey(RunOnceKey));
    }
    f.SaveResumeState(true);
    EXPECT_EQ(ReadValue(RunOnceKey, "ValdoroShop Setup"), "<no key>");
    EXPECT_EQ(ReadValue(ProductKey, "SetupOption"), "000   0 0");

    // Recreates the key with an unrelated value, which the save must leave untouched.
    WriteValue(RunOnceKey, "Other", "x");
    f.SaveResumeState(true);
    EXPECT_EQ(ReadValue(RunOnceKey, "Other"), "x");
    // Without a package, the entry is the program's own path in double quotes.
    EXPECT_EQ(ReadValue(RunOnceKey, "ValdoroShop Setup"), "\"" + Application->ExeName() + "\"");

    // Once SevenZipSetupFile is set, the entry names that package, also quoted, in place of the
    // program.
    f.SevenZipSetupFile = "D:\\Pkg\\FoodSetup.exe";
    f.SaveResumeState(true);
    EXPECT_EQ(ReadValue(RunOnceKey, "ValdoroShop Setup"), "\"D:\\Pkg\\FoodSetup.exe\"");
}

// ---- Restoring ------------------------------------------------------------------------------

struct LoadCase {
    const char* name;
    std::string option; // "<none>": no value; "<number>": a value of another type
    std::string folder; // "": no value; "<number>": a value of another type
    // What LoadResumeState must return.
    bool restored;
    // back, pos, van, engine, database ticks; VAN item, security item, edition item
    std::array<bool, 5> ticks;
    // Expected item indexes after the load; -1 means nothing is selected.
    int van, security, edition;
    std::string folderAfter;
};
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class LoadResume : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadResume, RestoresAndDeletesTheStoredRun) {
    const LoadCase& c = GetParam();
    testsupport::TempPc pc("xp-sp3");
    testsupport::SetupFormFixture fixture;
    TSetupMainForm& f = fixture.Form();
    // This proposed folder stays unless a string "SetupFolder" is restored.
    f.SetupFolderEdit->SetText("C:\\Proposed\\");
    if (c.option != "<none>") WriteValue(ProductKey, "SetupOption", c.option);
    if (!c.folder.empty()) WriteValue(ProductKey, "SetupFolder", c.folder);
    WriteValue(ProductKey, "path", "D:\\Kept\\");

    EXPECT_EQ(f.LoadResumeState(), c.restored);
    const std::array<bool, 5> ticks = {f.ProgramBackCheckBox->Checked(), f.ProgramPosCheckBox->Checked(),
                                       f.VanModuleCheckBox->Checked(), f.SQLEngineCheckBox->Checked(),
                                       f.SQLDBFileCheckBox->Checked()};
    EXPECT_EQ(ticks, c.ticks);
    EXPECT_EQ(f.VanModuleComboBox->ItemIndex(), c.van);
    EXPECT_EQ(f.VanSecurityModuleComboBox->ItemIndex(), c.security);
    EXPECT_EQ(f.SQLEngineComboBox->ItemIndex(), c.edition);
    EXPECT_EQ(f.SetupFolderEdit->Text(), c.folderAfter);

    bool exists = true;
    // Both values are gone after every load, whether it restored the run or not, and also when a
    // value had the wrong type.
    ReadValue(ProductKey, "SetupOption", &exists);
    EXPECT_FALSE(exists);
    ReadValue(ProductKey, "SetupFolder", &exists);
    EXPECT_FALSE(exists);
    EXPECT_EQ(ReadValue(ProductKey, "path"), "D:\\Kept\\") << "the product's own value stays";
}

// "001083111xyz" is read by its first nine only: van tick 1, van item "08" gives 8, security 3,
// engine 1, edition 1, database 1. In "001997191" the van item 99, security 7 and edition 9 are
// past their lists, so each selects -1. Cases that restore nothing leave the edition list at 3,
// the item the fixture's form starts with.
INSTANTIATE_TEST_SUITE_P(
    Resume, LoadResume,
    ::testing::Values(
        LoadCase{"nine_characters", "111040111", "D:\\Shop\\", true, {1, 1, 1, 1, 1}, 4, 0, 1, "D:\\Shop\\"},
        LoadCase{"blanks_restore_no_van_and_edition_0", "010   0 0", "D:\\Shop\\", true, {0, 1, 0, 0, 0}, -1, 0, 0,
                 "D:\\Shop\\"},
        // The database's stored state wins over the tick an engine brings.
        LoadCase{"engine_without_database", "000   120", "", true, {0, 0, 0, 1, 0}, -1, 0, 2, "C:\\Proposed\\"},
        LoadCase{"eight_characters_restore_nothing_but_the_folder", "11104011", "D:\\Shop\\", false,
                 {0, 0, 0, 0, 0}, -1, 0, 3, "D:\\Shop\\"},
        LoadCase{"folder_without_options", "<none>", "D:\\Shop\\", false, {0, 0, 0, 0, 0}, -1, 0, 3, "D:\\Shop\\"},
        // A value of another type counts as missing; both values are deleted all the same.
        LoadCase{"options_of_another_type", "<number>", "D:\\Shop\\", false, {0, 0, 0, 0, 0}, -1, 0, 3,
                 "D:\\Shop\\"},
        LoadCase{"folder_of_another_type", "111040111", "<number>", true, {1, 1, 1, 1, 1}, 4, 0, 1,
                 "C:\\Proposed\\"},
        LoadCase{"nothing_stored", "<none>", "", false, {0, 0, 0, 0, 0}, -1, 0, 3, "C:\\Proposed\\"},
        LoadCase{"longer_value_reads_its_first_nine", "001083111xyz", "", true, {0, 0, 1, 1, 1}, 8, 3, 1,
                 "C:\\Proposed\\"},
        // Digits that name no item select nothing.
        LoadCase{"items_past_the_lists", "001997191", "", true, {0, 0, 1, 1, 1}, -1, -1, -1, "C:\\Proposed\\"}),
    testsupport::ByName());

TEST(RestartWindows, TellsTheUserFirst) {
    testsupport::TempPc pc("xp-sp3");
    testsupport::SetupFormFixture fixture;
    fixture.Form().RestartWindows();
    const std::vector<std::string> expected = {
        "지금 'Microsoft Windows'를 재시작 해야합니다.\r열려있는 모든 프로그램을 닫고 '확인'을 눌러 주십시오."};
    // Exactly one message box text is recorded, and it is the restart notice.
    EXPECT_EQ(fixture.Ui().Texts(), expected);
    EXPECT_EQ(fixture.Ui().boxes[0].type, win::MB_OK | win::MB_ICONINFORMATION);
}

} // namespace
