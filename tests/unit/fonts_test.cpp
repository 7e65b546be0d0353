// Fonts of the session: AddFontResource finds bare names in the fonts folder and counts the fonts
// of a file, refuses what is not a font, and the font-change broadcast is recorded.
#include "TestSupport.h"

#include "platform/Files.h"
#include "platform/Fonts.h"
#include "platform/sim/FontStore.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Each loaded font becomes one string "path facesxloads", so a single comparison checks the path,
// the number of faces and how often the file was loaded. For example, a two-face collection added
// twice reads "...\hmfmmuex.ttc 2x2".
std::vector<std::string> Loaded() {
    std::vector<std::string> out;
    for (const sim::LoadedFont& f : sim::ListLoadedFonts(sim::Pc::Current().GetStore()))
        out.push_back(f.windowsPath + " " + std::to_string(f.faces) + "x" + std::to_string(f.loads));
    return out;
}

// The parent folder is created only when it is missing. An ASSERT failing in this void helper
// returns from the helper alone, and the calling test goes on.
void Write(const std::string& windowsPath, const std::string& bytes) {
    const auto slash = windowsPath.find_last_of('\\');
    ASSERT_TRUE(win::DirectoryExists(windowsPath.substr(0, slash)) ||
                win::ForceDirectories(windowsPath.substr(0, slash)));
    ASSERT_TRUE(win::WriteFileBytes(windowsPath, bytes));
}

// One row of the table test. prepare runs inside a fresh simulated PC just before the call, and
// loaded is what Loaded() must list afterwards.
struct FontCase {
    const char* what;
    std::function<void()> prepare;
    std::string fileName;
    int result;
    win::DWORD error; // when result is 0
    std::vector<std::string> loaded;
};

TEST(FontsTest, AddFontResourceFindsCountsAndRefuses) {
    const std::string fonts = "C:\\WINDOWS\\Fonts\\";
    // The cases below use shortCollection, the first 14 bytes, as a cut-short collection, and
    // emptyCollection, with byte 11 zeroed, as a collection holding no fonts.
    const std::string collection = sim::MakeFontFile(2);
    std::string shortCollection = collection.substr(0, 14);
    std::string emptyCollection = collection;
    emptyCollection[11] = '\0';
    // In the fourth case, prepare already loads the file once, so the checked call is the second
    // load and the count reads 2. In the fifth case, a bare name is looked up only in the fonts
    // folder, even though the file exists elsewhere.
    const std::vector<FontCase> cases = {
        {"a bare name of a collection in the fonts folder", [&] { Write(fonts + "hmfmmuex.ttc", collection); },
         "hmfmmuex.ttc", 2, 0, {fonts + "hmfmmuex.ttc 2x1"}},
        {"a bare name in another letter case", [&] { Write(fonts + "malgun.ttf", sim::MakeFontFile(1)); }, "MALGUN.TTF",
         1, 0, {fonts + "malgun.ttf 1x1"}},
        {"a full path outside the fonts folder", [&] { Write("C:\\Temp\\x.ttf", sim::MakeFontFile(1)); },
         "C:\\Temp\\x.ttf", 1, 0, {"C:\\Temp\\x.ttf 1x1"}},
        {"the same file twice is loaded twice",
         [&] {
             Write(fonts + "hmfmmuex.ttc", collection);
             win::AddFontResource("hmfmmuex.ttc");
         },
         "hmfmmuex.ttc", 2, 0, {fonts + "hmfmmuex.ttc 2x2"}},
        {"a bare name missing from the fonts folder (it is elsewhere)",
         [&] { Write("C:\\Temp\\hmfmmuex.ttc", collection); }, "hmfmmuex.ttc", 0, win::ERROR_FILE_NOT_FOUND, {}},
        {"a missing folder", [] {}, "C:\\No\\x.ttf", 0, win::ERROR_PATH_NOT_FOUND, {}},
        {"a text file named like a font", [&] { Write(fonts + "fake.ttf", "not a font at all"); }, "fake.ttf", 0,
         win::ERROR_INVALID_PARAMETER, {}},
        {"a collection cut short", [&] { Write(fonts + "cut.ttc", shortCollection); }, "cut.ttc", 0,
         win::ERROR_INVALID_PARAMETER, {}},
        {"a collection of no fonts", [&] { Write(fonts + "none.ttc", emptyCollection); }, "none.ttc", 0,
         win::ERROR_INVALID_PARAMETER, {}},
        {"an empty name", [] {}, "", 0, win::ERROR_INVALID_PARAMETER, {}},
    };
    // Each case gets its own TempPc, so fonts loaded by one case never show up in the next.
    for (const FontCase& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempPc pc("xp-sp3");
        c.prepare();
        // The last error is cleared first so that a stale code cannot satisfy the check below.
        // That check runs only on failure, because error is meaningful only when result is 0.
        win::SetLastError(0);
        EXPECT_EQ(win::AddFontResource(c.fileName), c.result);
        if (c.result == 0) {
            EXPECT_EQ(win::GetLastError(), c.error);
        }
        EXPECT_EQ(Loaded(), c.loaded);
    }
}

// The bare name and the full path name the same file, so two adds make one entry loaded twice.
// Each remove undoes a single load, and once nothing is left the remove fails.
TEST(FontsTest, RemoveUndoesOneLoadAndBroadcastsAreRecorded) {
    testsupport::TempPc pc("7-sp1");
    Write("C:\\Windows\\Fonts\\malgun.ttf", sim::MakeFontFile(1));
    ASSERT_EQ(win::AddFontResource("malgun.ttf"), 1);
    ASSERT_EQ(win::AddFontResource("C:\\Windows\\Fonts\\malgun.ttf"), 1);
    EXPECT_TRUE(win::RemoveFontResource("malgun.ttf"));
    EXPECT_EQ(Loaded(), std::vector<std::string>{"C:\\Windows\\Fonts\\malgun.ttf 1x1"});
    EXPECT_TRUE(win::RemoveFontResource("malgun.ttf"));
    EXPECT_EQ(Loaded(), std::vector<std::string>{});
    EXPECT_FALSE(win::RemoveFontResource("malgun.ttf"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);

    // The send to HWND_BROADCAST is recorded. The send to the unknown handle 4242 fails and is not
    // recorded, which is why exactly one broadcast is listed.
    EXPECT_TRUE(win::SendNotifyMessage(win::HWND_BROADCAST, win::WM_FONTCHANGE, 0, 0));
    EXPECT_FALSE(win::SendNotifyMessage(4242, win::WM_FONTCHANGE, 0, 0));
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_WINDOW_HANDLE);
    const auto sent = sim::ListBroadcasts(sim::Pc::Current().GetStore());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].message, win::WM_FONTCHANGE);

    // A restart ends the session: no font stays loaded.
    ASSERT_EQ(win::AddFontResource("malgun.ttf"), 1);
    // Forgetting the loaded fonts in the store plays the part of the restart that the comment
    // above describes.
    sim::ForgetLoadedFonts(sim::Pc::Current().GetStore());
    EXPECT_EQ(Loaded(), std::vector<std::string>{});
}

} // namespace
