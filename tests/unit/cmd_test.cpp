// The simulated cmd running a delayed-deletion batch file: cmd's percent expansion, del with
// wildcards, files in use, the batch deleting itself, code page 949.
#include "TestSupport.h"

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/sim/Builtins.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

// Each test gets its own simulated PC (pc_) with files under C:\Shop whose names exercise percent
// signs, wildcards, letter case, blanks and Hangul.
class CmdTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each file's content is its own name; "Data\\Orvanti_data.mdf" also creates the Data
        // folder. Rewriting a file that already exists is harmless, so SetUp can be called again
        // for each table row.
        for (const char* name : {"50%할인.txt", "50할인.txt", "a%b%c.txt", "ac.txt", "x1.txt", "x2.txt", "x10.txt",
                                 "Pos.exe", "Data\\Orvanti_data.mdf", "할인 목록.txt"}) {
            const fs::path host = pc_.Host(std::string("C:\\Shop\\") + name);
            fs::create_directories(host.parent_path());
            std::ofstream(host) << name;
        }
    }
    // Writes the batch in the PC's ANSI code page with CR LF, runs it, returns what cmd printed.
    std::string RunBatch(const std::vector<std::string>& lines, bool ansi = true) {
        // With ansi false the UTF-8 bytes go unchanged into the batch, which
        // TheBatchIsReadInCodePage949 uses to show that cmd reads them as code page 949.
        std::string text;
        for (const std::string& line : lines)
            text += (ansi ? win::Utf8ToAnsi(line) : line) + "\r\n";
        EXPECT_TRUE(win::WriteFileBytes("C:\\WINDOWS\\ValdoroDel.bat", text));
        testing::internal::CaptureStdout();
        // stdout is captured because cmd prints its messages there; exitCode_ keeps cmd's result
        // for the tests to check.
        exitCode_ = sim::CmdMain({"/c", "C:\\WINDOWS\\ValdoroDel.bat"});
        return testing::internal::GetCapturedStdout();
    }
    std::vector<std::string> Left() {
        std::vector<win::FindData> found;
        win::FindFiles("C:\\Shop\\*", found);
        std::vector<std::string> names;
        for (const auto& f : found)
            names.push_back(f.name);
        // Sorting makes the comparison with AllBut independent of the listing order.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> AllBut(std::vector<std::string> gone) {
        // This list is already in the byte order std::sort gives: '%' before Hangul, "x1." before
        // "x10" because '.' sorts before '0', and the Hangul name last.
        std::vector<std::string> all{"50%할인.txt", "50할인.txt", "Data", "Pos.exe", "a%b%c.txt", "ac.txt",
                                     "x1.txt", "x10.txt", "x2.txt", "할인 목록.txt"};
        // Whatever is not named in gone must still be in C:\Shop; the Data folder counts as a
        // name.
        std::erase_if(all, [&](const std::string& n) { return std::find(gone.begin(), gone.end(), n) != gone.end(); });
        return all;
    }
    testsupport::TempPc pc_;
    int exitCode_ = -1;
};

TEST_F(CmdTest, DelLinesDeleteWhatCmdMakesOfThem) {
    const struct {
        const char* name;
        std::string line;
        std::vector<std::string> gone;
        const char* output; // part of what cmd prints; "" for nothing
    } cases[] = {
        {"doubled percent: the file itself", R"(del "C:\Shop\50%%할인.txt")", {"50%할인.txt"}, ""},
        {"a lone percent is dropped: another file", R"(del "C:\Shop\50%할인.txt")", {"50할인.txt"}, ""},
        {"a pair of percents is an unset variable", R"(del "C:\Shop\a%b%c.txt")", {"ac.txt"}, ""},
        {"doubled pair", R"(del "C:\Shop\a%%b%%c.txt")", {"a%b%c.txt"}, ""},
        {"a set variable is expanded", R"(del "%SystemDrive%\Shop\ac.txt")", {"ac.txt"}, ""},
        {"question mark: one character", R"(del "C:\Shop\x?.txt")", {"x1.txt", "x2.txt"}, ""},
        {"star: any run", R"(del "C:\Shop\x*.txt")", {"x1.txt", "x10.txt", "x2.txt"}, ""},
        {"blanks inside the quotes", R"(del "C:\Shop\할인 목록.txt")", {"할인 목록.txt"}, ""},
        {"any letter case", R"(DEL "c:\shop\POS.EXE")", {"Pos.exe"}, ""},
        {"a missing file is reported", R"(del "C:\Shop\None.txt")", {}, "C:\\Shop\\None.txt을(를) 찾을 수 없습니다."},
        {"a folder is never emptied without an answer", R"(del "C:\Shop\Data")", {}, "확인할 사람이 없어"},
        {"other commands are not run", R"(rd /s /q "C:\Shop")", {}, "'rd'은(는)"},
        {"no chaining", R"(del "C:\Shop\ac.txt" & del "C:\Shop\x1.txt")", {}, "'del'은(는)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one PC, so earlier deletions are undone by recreating the files before
        // each row.
        SetUp(); // every row on the whole set of files
        const std::string output = RunBatch({c.line});
        EXPECT_EQ(Left(), AllBut(c.gone));
        // An empty output means the row checks only the files left.
        if (*c.output) {
            EXPECT_NE(output.find(c.output), std::string::npos) << output;
        }
    }
}

TEST_F(CmdTest, AFileInUseStaysAndTheBatchGoesOnThenDeletesItself) {
    // Locking the host file as "pos" makes deleting Pos.exe fail with a sharing violation; cmd
    // prints the name and the error message and goes on with the next lines.
    sim::Pc::Current().GetStore().Lock(pc_.Host("C:\\Shop\\Pos.exe"), "pos");
    const std::string output = RunBatch({R"(del "C:\Shop\Pos.exe")", R"(del "C:\Shop\50%%할인.txt")",
                                         R"(del "C:\WINDOWS\ValdoroDel.bat")"});
    EXPECT_EQ(Left(), AllBut({"50%할인.txt"}));
    EXPECT_NE(output.find("C:\\Shop\\Pos.exe\n" + win::SysErrorMessage(win::ERROR_SHARING_VIOLATION)),
              std::string::npos)
        << output;
    // The last line deletes the batch itself; cmd then cannot read on and prints that the batch
    // file is not found, yet still ends with code 0.
    EXPECT_FALSE(win::FileExists("C:\\WINDOWS\\ValdoroDel.bat"));
    EXPECT_NE(output.find("배치 파일을 찾을 수 없습니다."), std::string::npos) << output;
    EXPECT_EQ(exitCode_, 0);
}

TEST_F(CmdTest, TheBatchIsReadInCodePage949) {
    // Written as UTF-8, the Hangul name reads as other characters and names no file.
    RunBatch({R"(del "C:\Shop\50%%할인.txt")"}, false);
    // The UTF-8 line deletes nothing; the same line written in code page 949 then deletes the file
    // with the literal percent.
    EXPECT_EQ(Left(), AllBut({}));
    RunBatch({R"(del "C:\Shop\50%%할인.txt")"}, true);
    EXPECT_EQ(Left(), AllBut({"50%할인.txt"}));
}

TEST_F(CmdTest, WithoutABatchFileCmdEndsAtOnce) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(sim::CmdMain({}), 0); // no /c: it would wait for typing; there is no one
    // A missing batch file ends with 1 and prints the not-found message; a /c target that is not a
    // batch file ends with 9009.
    EXPECT_EQ(sim::CmdMain({"/c", "C:\\WINDOWS\\Missing.bat"}), 1);
    EXPECT_EQ(sim::CmdMain({"/c", "notepad.exe"}), 9009);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("배치 파일을 찾을 수 없습니다."), std::string::npos) << output;
}

} // namespace
