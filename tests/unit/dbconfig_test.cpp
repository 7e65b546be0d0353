// The database settings dialog driven by a user script: where the focus goes on Enter, the
// arrows and a blank box, the default and cancel buttons, the close question and the test
// connection against a server that does not answer.
#include "app/Settings.h"
#include "app/SetupDBConfig.h"
#include "platform/ui/Controls.h"
#include "platform/ui/FrontEnd.h"
#include "platform/ui/headless/Headless.h"
#include "unit/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string NoConnection = "입력한 데이터베이스 서버로 접속할 수 없습니다.\\r입력한 값을 그냥 적용하시겠습니까?";
const std::string CloseQuestion = "데이터베이스 설정을 하지 않고 종료하시겠습니까?\\r\\r그냥 종료할 경우 "
                                  "기본값(127.0.0.1 - ValdoroSys)으로 설정됩니다.";

struct DialogCase {
    const char* name;
    const char* dbip; // the values the dialog is given
    const char* dbname;
    const char* script;
    int result;
    const char* dbipOut; // the values it hands back
    const char* dbnameOut;
    std::vector<std::string> focus;     // the focused control at each dump
    std::vector<std::string> okEnabled; // OKButton's "enabled" at each dump
    std::vector<std::string> boxes;     // message texts with their answers
};

// Pulls a field's value out of each state event (the transcript's own JSON, no parser needed).
std::vector<std::string> Field(const std::vector<std::string>& lines, const std::string& before,
                               const std::string& end) {
    std::vector<std::string> values;
    for (const std::string& line : lines) {
        if (line.rfind(R"({"event":"state")", 0) != 0) continue;
        const std::size_t at = line.find(before);
        if (at == std::string::npos) continue;
        const std::size_t from = at + before.size();
        values.push_back(line.substr(from, line.find(end, from) - from));
    }
    return values;
}

class DBConfigDialog : public ::testing::TestWithParam<DialogCase> {
protected:
    void SetUp() override {
        delete Application;
        Application = new TApplication();
        SetupSettings.DatabasePassword = "pass-word";
    }
    void TearDown() override {
        ui::Install(nullptr);
        delete Application;
        Application = new TApplication();
        fs::remove_all(folder_);
    }
    std::vector<std::string> Lines() const {
        std::ifstream in(folder_ / "t.jsonl", std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    testsupport::TempPc pc_{"xp-sp3"};
    testsupport::ScopedSettings settings_;
    fs::path folder_ = testsupport::ScratchFolder("dbconfig");
};

TEST_P(DBConfigDialog, KeysFocusAndAnswers) {
    const DialogCase& c = GetParam();
    ui::headless::Script script;
    std::string error;
    ASSERT_TRUE(ui::headless::ParseScript(c.script, script, error)) << error;
    ui::Install(std::make_unique<ui::headless::HeadlessFrontEnd>(script, (folder_ / "t.jsonl").string()));
    TFormPtr<TSetupDBConfigForm> dialog(new TSetupDBConfigForm(nullptr));
    dialog->DoCreate();
    dialog->DBIP = c.dbip;
    dialog->DBName = c.dbname;
    EXPECT_EQ(dialog->ShowModal(), c.result);
    EXPECT_EQ(dialog->DBIP, c.dbipOut);
    EXPECT_EQ(dialog->DBName, c.dbnameOut);
    EXPECT_FALSE(dialog->DBConnection->Connected()) << "the test connection is closed again";
    EXPECT_TRUE(dialog->CancelButton->Enabled()) << "the buttons are enabled again after the test";

    const std::vector<std::string> lines = Lines();
    EXPECT_EQ(Field(lines, R"(],"focused":")", "\""), c.focus);
    EXPECT_EQ(Field(lines, R"({"name":"OKButton","kind":"TButton","enabled":)", ","), c.okEnabled);
    std::vector<std::string> boxes;
    for (const std::string& line : lines) {
        const std::string head = R"({"event":"messagebox","kind":"question","caption":"데이터베이스 설정","text":")";
        if (line.rfind(head, 0) == 0) boxes.push_back(line.substr(head.size(), line.size() - head.size() - 1));
    }
    std::vector<std::string> expected;
    for (const std::string& box : c.boxes)
        expected.push_back(box);
    EXPECT_EQ(boxes, expected);
    EXPECT_EQ(lines.back(), R"({"event":"window","form":"SetupDBConfigForm","caption":"데이터베이스 설정","state":"closed"})");
}

// 192.168.0.10 is no server of this PC: the two-second test fails, and nothing leaves the host.
const std::string Yes = R"(","answer":"yes")", No = R"(","answer":"no")";
const DialogCase Cases[] = {
    {"GivenValuesOkAtOnceEnterPressesOkAndADeadServerIsAppliedOnYes", "192.168.0.10", "ValdoroSys",
     "dump\nkey Enter\nanswer yes\n", mrOk, "192.168.0.10", "ValdoroSys", {"DBIPEdit"}, {"true"},
     {NoConnection + Yes}},
    {"EmptyDatabaseEnterMovesOnTypingEnablesOkNoKeepsTheDialogWithTheFocusOnTheServer", "srv ", "",
     "dump\nkey Enter\ndump\nkey D\nkey b\ndump\nkey Enter\nanswer no\ndump\nkey Escape\nanswer yes\n", mrCancel,
     "srv ", "", {"DBIPEdit", "DBNameEdit", "DBNameEdit", "DBIPEdit"}, {"false", "false", "true", "true"},
     {NoConnection + No, CloseQuestion + Yes}},
    {"ArrowsFollowTheTabOrderSkipADisabledOkAndWrap", "a", "b",
     "key Down\nkey Down\ndump\n"         // server, database, OK
     "type DBNameEdit\nkey Down\ndump\n" // OK disabled: Cancel
     "key Down\nkey Up\ndump\n"         // around to the server, then up to Cancel
     "key Enter\nanswer no\ndump\n"      // Enter on Cancel: the close question, refused
     "key Escape\nanswer yes\n",
     mrCancel, "a", "b", {"OKButton", "CancelButton", "CancelButton", "CancelButton"},
     {"true", "false", "false", "false"}, {CloseQuestion + No, CloseQuestion + Yes}},
    {"ABlankBoxTakesTheFocusOnOk", "  ", "x",
     "key Tab\ndump\nkey Enter\ndump\n"                       // blank server: Enter presses OK, focus back
     "type DBIPEdit s\ntype DBNameEdit  \nclick OKButton\ndump\n" // blank database
     "key Escape\nanswer yes\n",
     mrCancel, "  ", "x", {"DBNameEdit", "DBIPEdit", "DBNameEdit"}, {"true", "true", "true"}, {CloseQuestion + Yes}},
    {"APastedTabIsABlankToo", "\t", " \t",
     "click OKButton\ndump\ntype DBIPEdit s\nclick OKButton\ndump\nkey Escape\nanswer yes\n", mrCancel, "\t", " \t",
     {"DBIPEdit", "DBNameEdit"}, {"true", "true"}, {CloseQuestion + Yes}},
};

INSTANTIATE_TEST_SUITE_P(Rows, DBConfigDialog, ::testing::ValuesIn(Cases), testsupport::ByName());

} // namespace
