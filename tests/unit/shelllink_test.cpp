// Shell links: what we write is a real Shell Link file (checked by lnkinfo, a reader no one here
// wrote), links other programs wrote are read back, and files that are not links are refused.
#include "TestSupport.h"

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/ShellLink.h"
#include "platform/sim/Pc.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// lnkinfo's report of a file: its exit code and the "name : value" lines.
struct LnkInfo {
    // -1 stays unless pclose reports a normal exit, so a pipe that could not be opened, or a
    // reader ended by a signal, fails the exit-code check.
    int exitCode = -1;
    // Keyed by the trimmed text before the first ": " of a line. When a name appears twice, the
    // later line's value replaces the earlier one.
    std::map<std::string, std::string> fields;
    // The whole report, stderr included, is kept so it can be printed beside any failed
    // expectation.
    std::string text;
};

// Runs lnkinfo on a host file and parses its report. The path goes inside single quotes for the
// shell. The ANSI code page is given as windows-949, so strings saved in code page 949 come back
// as the text the tests expect.
LnkInfo RunLnkinfo(const fs::path& file) {
    LnkInfo info;
    // "2>&1" folds lnkinfo's error messages into the captured text, so a refusal shows its reason.
    const std::string command = "lnkinfo -c windows-949 '" + file.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return info;
    std::array<char, 4096> buffer{};
    // fgets stops at each newline or after 4095 bytes, so a longer line arrives in pieces, which
    // are appended in order.
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr)
        info.text += buffer.data();
    const int status = ::pclose(pipe);
    // WIFEXITED is false when the process ended by a signal; that case is reported as -1 rather
    // than as a status.
    info.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(info.text);
    for (std::string line; std::getline(lines, line);) {
        // Only the first ": " splits the line, so a value that itself holds ": " keeps all of it.
        const auto colon = line.find(": ");
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        // Tabs and blanks on both sides of the name are dropped, so "\tLocal path\t: C:\x" is
        // filed under "Local path".
        while (!name.empty() && (name.back() == '\t' || name.back() == ' '))
            name.pop_back();
        while (!name.empty() && (name.front() == '\t' || name.front() == ' '))
            name.erase(0, 1);
        info.fields[name] = line.substr(colon + 2);
    }
    return info;
}

// Each test gets a fresh simulated PC in pc. Write and Read translate a Windows path to the host
// file behind it.
class ShellLinkTest : public ::testing::Test {
protected:
    void Write(const std::string& windowsPath, const std::string& bytes) {
        const fs::path host = pc.Host(windowsPath);
        // Parent folders are created first, because the ofstream alone cannot open a file in a
        // missing folder.
        fs::create_directories(host.parent_path());
        // Binary mode keeps the bytes exact. The stream is a temporary, so the file is closed when
        // the statement ends, before any later read.
        std::ofstream(host, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& windowsPath) {
        std::ifstream in(pc.Host(windowsPath), std::ios::binary);
        std::stringstream s;
        // Copies the whole file, NUL bytes included, into one string; a missing file gives an
        // empty string.
        s << in.rdbuf();
        return s.str();
    }
    testsupport::TempPc pc;
};

// One link to write: what labels the trace, and targetExists decides whether a seven-byte file is
// created at the target before saving.
struct LinkCase {
    const char* what;
    std::string target;
    bool targetExists;
    std::string arguments, folder, description;
};

TEST_F(ShellLinkTest, WrittenLinksPassLnkinfoAndReadBack) {
    const std::string desktop = "C:\\Documents and Settings\\All Users\\바탕 화면\\";
    const std::vector<LinkCase> cases = {
        {"the POS shortcut, arguments with quotes and blanks", "D:\\ValdoroSys\\FoodPOS\\ValdoroSys.exe", true,
         "/pos \"C:\\a b\\\" -x", "D:\\ValdoroSys\\FoodPOS", "발도로시스 발도로시스 푸드 POS 프로그램"},
        {"a Korean target folder, no arguments", "C:\\발도로시스\\관리 프로그램\\ValdoroDine.exe", true, "",
         "C:\\발도로시스\\관리 프로그램", "발도로시스 관리 프로그램"},
        {"a target that does not exist yet, no description", "C:\\Program Files\\Later\\Later.exe", false, "/s",
         "C:\\Program Files\\Later", ""},
        {"a management console file", "C:\\Program Files\\Microsoft SQL Server\\80\\Tools\\Binn\\SQL Server Enterprise Manager.msc",
         true, "", "C:\\Program Files\\Microsoft SQL Server\\80\\Tools\\Binn",
         "발도로시스 엔터프라이즈 관리자 프로그램"},
    };
    sim::CreateOptions options;
    options.drives = {{'C', 3}, {'D', 3}};
    // The first case's target and folder are on D:, so these links are made on a PC given both C:
    // and D: drives, not on the fixture's pc.
    testsupport::TempPc twoDrives("xp-sp3", options);
    int n = 0;
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.targetExists) {
            const fs::path host = twoDrives.Host(c.target);
            fs::create_directories(host.parent_path());
            // "program" is seven bytes, which is why lnkinfo must report "File size" as "7 bytes"
            // for existing targets.
            std::ofstream(host, std::ios::binary) << "program";
        }
        // Each case saves to its own file, link1.lnk to link4.lnk, on the All Users desktop with
        // its Korean folder name.
        const std::string file = desktop + "link" + std::to_string(++n) + ".lnk";
        std::unique_ptr<win::ShellLink> link;
        ASSERT_EQ(win::CoCreateShellLink(link), win::S_OK);
        link->SetDescription(c.description);
        link->SetPath(c.target);
        link->SetArguments(c.arguments);
        link->SetWorkingDirectory(c.folder);
        ASSERT_EQ(link->Save(file, false), win::S_OK);

        // lnkinfo reads the host file behind the Windows path, checking the written bytes
        // independently of ShellLink's own reader.
        LnkInfo info = RunLnkinfo(twoDrives.Host(file));
        ASSERT_EQ(info.exitCode, 0) << info.text;
        EXPECT_EQ(info.fields["Local path"], c.target) << info.text;
        EXPECT_EQ(info.fields["Command line arguments"], c.arguments) << info.text;
        EXPECT_EQ(info.fields["Working directory"], c.folder) << info.text;
        EXPECT_EQ(info.fields["Description"], c.description) << info.text;
        if (c.targetExists) {
            EXPECT_EQ(info.fields["File size"], "7 bytes") << info.text;
        }

        win::ShellLink back;
        // A fresh object loads the file, so nothing carries over from the object that saved it.
        ASSERT_EQ(back.Load(file, 0), win::S_OK);
        std::string path, arguments, folder, description;
        EXPECT_EQ(back.GetPath(path, win::MAX_PATH, win::SLGP_UNCPRIORITY), win::S_OK);
        back.GetArguments(arguments);
        back.GetWorkingDirectory(folder);
        back.GetDescription(description);
        EXPECT_EQ(path, c.target);
        EXPECT_EQ(arguments, c.arguments);
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(description, c.description);
    }
}

TEST_F(ShellLinkTest, SaveAndLoadFailLikeFiles) {
    const std::string folder = "C:\\Links\\";
    // Writing keep.txt creates C:\Links. Save needs the folder, since saving into a missing folder
    // fails, as a later check shows.
    Write(folder + "keep.txt", "x");
    win::ShellLink link;
    link.SetPath("C:\\A\\One.exe");
    ASSERT_EQ(link.Save(folder + "a.lnk", false), win::S_OK);

    // An existing link is overwritten.
    link.SetPath("C:\\B\\Two.exe");
    ASSERT_EQ(link.Save(folder + "a.lnk", false), win::S_OK);
    win::ShellLink back;
    std::string path;
    ASSERT_EQ(back.Load(folder + "a.lnk", 0), win::S_OK);
    back.GetPath(path, win::MAX_PATH, 0);
    EXPECT_EQ(path, "C:\\B\\Two.exe");

    const fs::path held = pc.Host(folder + "a.lnk");
    // The lock is placed on the host file behind a.lnk, so the next Save must fail with a sharing
    // violation.
    sim::Pc::Current().GetStore().Lock(held, "Explorer");
    EXPECT_EQ(link.Save(folder + "a.lnk", false), win::HRESULT_FROM_WIN32(win::ERROR_SHARING_VIOLATION));
    // Unlocked again so the lock does not affect the later checks of this test.
    sim::Pc::Current().GetStore().Unlock(held);
    EXPECT_EQ(link.Save("C:\\No Such Folder\\b.lnk", false), win::HRESULT_FROM_WIN32(win::ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(link.Save("C:\\Links\\bad|name.lnk", false), win::HRESULT_FROM_WIN32(win::ERROR_INVALID_NAME));
    // back still holds the link loaded earlier after this failure, and the GetPath checks below
    // rely on that.
    EXPECT_EQ(back.Load(folder + "missing.lnk", 0), win::HRESULT_FROM_WIN32(win::ERROR_FILE_NOT_FOUND));

    // GetPath gives at most cchMaxPath - 1 characters; a link without a target gives S_FALSE.
    EXPECT_EQ(back.GetPath(path, 6, 0), win::S_OK);
    // Six is the buffer size including its terminator, so five characters of "C:\B\Two.exe"
    // remain.
    EXPECT_EQ(path, "C:\\B\\");
    win::ShellLink empty;
    EXPECT_EQ(empty.GetPath(path, win::MAX_PATH, 0), win::S_FALSE);
    // path is emptied rather than left holding the previous "C:\B\".
    EXPECT_EQ(path, "");
}

// Builds links as other programs write them, byte by byte.
class LinkBytes {
public:
    // Appends the low eight bits of v as one byte. Each builder returns *this, so a record is
    // built in one chained expression.
    LinkBytes& U8(unsigned v) {
        bytes += static_cast<char>(v);
        return *this;
    }
    // Little-endian: 0x1234 becomes the bytes 0x34 then 0x12.
    LinkBytes& U16(unsigned v) { return U8(v & 0xFF).U8(v >> 8); }
    // Low half first, so 0x00020000 becomes 00 00 02 00.
    LinkBytes& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    LinkBytes& Raw(const std::string& s) {
        bytes += s;
        return *this;
    }
    std::string bytes;
};

// Flag bits for Header, combined with |, telling which optional parts follow the header.
constexpr std::uint32_t kIdList = 0x01, kLinkInfo = 0x02, kName = 0x04, kUnicode = 0x80;

// The header is 4 + 16 + 4 + 4 + 24 + 24 = 76 bytes. That is why index 0x4C in
// FilesThatAreNotLinksFailToLoad is the first byte after it.
std::string Header(std::uint32_t flags) {
    LinkBytes b;
    b.U32(0x4C).Raw(std::string("\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16));
    b.U32(flags).U32(0x20);
    for (int i = 0; i < 6; ++i)
        b.U32(0); // creation, access and write times
    b.U32(0).U32(0).U32(1).U16(0).U16(0).U32(0).U32(0);
    return b.bytes;
}

// Prefixes body with a two-byte size that counts the prefix itself, so an 18-byte body gets size
// 20.
std::string Item(const std::string& body) {
    LinkBytes b;
    b.U16(static_cast<unsigned>(body.size() + 2)).Raw(body);
    return b.bytes;
}

std::string MyComputerItem() {
    return Item(std::string("\x1F\x50\xE0\x4F\xD0\x20\xEA\x3A\x69\x10\xA2\xD8\x08\x00\x2B\x30\x30\x9D", 18));
}

std::string ControlPanelItem() {
    return Item(std::string("\x1F\x70\x20\x20\xEC\x21\xEA\x3A\x69\x10\xA2\xDD\x08\x00\x2B\x30\x30\x9D", 18));
}

std::string VolumeItem(const std::string& drive) {
    std::string body = "\x2F" + drive;
    // One type byte and the drive string are padded with zeros to 23 bytes, so "C:\" gets 19 zeros
    // and an item size of 25.
    body.resize(23, '\0');
    return Item(body);
}

// A file entry item (folder or file) with its 8.3 name and, when longName is set, the
// 0xBEEF0004 extension block of Windows XP (version 3) holding the long name.
std::string FileItem(bool folder, const std::string& shortName, const std::string& longName) {
    LinkBytes b;
    // The fixed part before the name is 1 + 1 + 4 + 4 + 2 = 12 bytes.
    b.U8(folder ? 0x31 : 0x32).U8(0).U32(folder ? 0 : 7).U32(0x3C2C6939).U16(folder ? 0x10 : 0x20);
    b.Raw(shortName).U8(0);
    // Pads so that the item, counting its two-byte size prefix, has even length before any
    // extension. "9DDE~1" gives 12 + 6 + 1 = 19 bytes, 21 with the prefix, so one zero is added.
    if ((b.bytes.size() + 2) % 2 != 0) b.U8(0);
    if (!longName.empty()) {
        const std::string wide = win::Utf8ToUtf16Le(longName);
        // Offset of the extension block from the start of the item, prefix included: 22 in the
        // "9DDE~1" example.
        const std::size_t extAt = b.bytes.size() + 2;
        LinkBytes e;
        // The size counts the 20 fixed bytes, the UTF-16 name, its two-byte terminator and the
        // trailing two-byte offset, so "발도로시스" (10 bytes in UTF-16) gives 34.
        e.U16(static_cast<unsigned>(18 + 2 + wide.size() + 2 + 2)).U16(3).U32(0xBEEF0004);
        e.U32(0x3C2C6939).U32(0x3C2C6939).U16(0x14).U16(0).Raw(wide).U16(0).U16(static_cast<unsigned>(extAt));
        b.Raw(e.bytes);
    }
    return Item(b.bytes);
}

// Items are followed by a two-byte zero terminator. The whole is prefixed with a size that counts
// the items and the terminator but not itself, so one 20-byte item gives size 22.
std::string IdList(const std::vector<std::string>& items) {
    LinkBytes list;
    for (const auto& i : items)
        list.Raw(i);
    list.U16(0);
    LinkBytes b;
    b.U16(static_cast<unsigned>(list.bytes.size())).Raw(list.bytes);
    return b.bytes;
}

// Link info of the older form (header 0x1C): a local path in the ANSI code page, or a network
// share with a path suffix.
std::string LocalLinkInfo(const std::string& ansiPath) {
    LinkBytes vol;
    // The volume block's first field, 0x11, equals its own length: four four-byte fields and one
    // zero byte make 17.
    vol.U32(0x11).U32(3).U32(0x1234).U32(0x10).U8(0);
    // The path follows the 28-byte header and the volume block, so it starts at 28 + 17 = 45.
    const std::uint32_t local = 0x1C + static_cast<std::uint32_t>(vol.bytes.size());
    // An empty suffix string follows the path and its terminator; its single zero byte makes the
    // total suffix + 1. For "C:\x.exe" (8 bytes) these are 54 and 55.
    const std::uint32_t suffix = local + static_cast<std::uint32_t>(ansiPath.size()) + 1;
    LinkBytes b;
    // Seven four-byte fields make the 28 bytes (0x1C) that the offsets above start from.
    b.U32(suffix + 1).U32(0x1C).U32(1).U32(0x1C).U32(local).U32(0).U32(suffix);
    b.Raw(vol.bytes).Raw(ansiPath).U8(0).U8(0);
    return b.bytes;
}

std::string NetworkLinkInfo(const std::string& share, const std::string& suffixPath) {
    LinkBytes cnrl;
    // The share block's length is its 20 fixed bytes plus the share name and its terminator,
    // matching the bytes written below.
    cnrl.U32(0x14 + static_cast<std::uint32_t>(share.size()) + 1).U32(0).U32(0x14).U32(0).U32(0x20000);
    cnrl.Raw(share).U8(0);
    const std::uint32_t suffix = 0x1C + static_cast<std::uint32_t>(cnrl.bytes.size());
    LinkBytes b;
    // The total size runs to the end of the suffix path and its terminator.
    b.U32(suffix + static_cast<std::uint32_t>(suffixPath.size()) + 1).U32(0x1C).U32(2).U32(0).U32(0).U32(0x1C).U32(suffix);
    b.Raw(cnrl.bytes).Raw(suffixPath).U8(0);
    return b.bytes;
}

std::string Description(const std::string& text) {
    const std::string wide = win::Utf8ToUtf16Le(text);
    LinkBytes b;
    // The count is in UTF-16 units, not bytes, and no terminator follows: "관리" gives count 2 and
    // four bytes.
    b.U16(static_cast<unsigned>(wide.size() / 2)).Raw(wide);
    return b.bytes;
}

struct ForeignCase {
    const char* what;
    std::string bytes;
    win::HRESULT result;
    std::string path; // GetPath with SLGP_UNCPRIORITY
};

TEST_F(ShellLinkTest, ReadsLinksOtherProgramsWrote) {
    // Four zero bytes end every fixture, after the optional parts.
    const std::string terminal(4, '\0');
    // Only two of the five items carry a long name, so the expected path mixes long names with the
    // 8.3 name FOODPOS.
    const std::string xpItems = IdList({MyComputerItem(), VolumeItem("C:\\"), FileItem(true, "9DDE~1", "발도로시스"),
                                        FileItem(true, "FOODPOS", ""), FileItem(false, "VALDOR~1.EXE", "ValdoroSys.exe")});
    const std::vector<ForeignCase> cases = {
        {"ID list only, long names in extension blocks", Header(kIdList | kUnicode) + xpItems + terminal, win::S_OK,
         "C:\\발도로시스\\FOODPOS\\ValdoroSys.exe"},
        {"ID list only, 8.3 names", Header(kIdList) + IdList({MyComputerItem(), VolumeItem("D:\\"), FileItem(true, "PROGRA~1", ""), FileItem(false, "APP.EXE", "")}) + terminal,
         win::S_OK, "D:\\PROGRA~1\\APP.EXE"},
        {"link info only, a path in code page 949",
         Header(kLinkInfo | kName | kUnicode) + LocalLinkInfo(win::Utf8ToAnsi("C:\\발도로시스\\ValdoroDine.exe")) +
             Description("관리") + terminal,
         win::S_OK, "C:\\발도로시스\\ValdoroDine.exe"},
        {"link info of a network share", Header(kLinkInfo) + NetworkLinkInfo("\\\\SERVER\\POS", "Bin\\Pos.exe") + terminal,
         win::S_OK, "\\\\SERVER\\POS\\Bin\\Pos.exe"},
        {"the ID list wins over the link info",
         Header(kIdList | kLinkInfo) + xpItems + LocalLinkInfo("C:\\Old\\ValdoroSys.exe") + terminal, win::S_OK,
         "C:\\발도로시스\\FOODPOS\\ValdoroSys.exe"},
        {"a link to a virtual folder has no path", Header(kIdList) + IdList({ControlPanelItem()}) + terminal,
         win::S_FALSE, ""},
    };
    for (const ForeignCase& c : cases) {
        SCOPED_TRACE(c.what);
        Write("C:\\Foreign\\x.lnk", c.bytes);
        // The fixture itself is a valid link to an independent reader.
        const LnkInfo info = RunLnkinfo(pc.Host("C:\\Foreign\\x.lnk"));
        // EXPECT rather than ASSERT, so a fixture lnkinfo rejects is reported but ShellLink is
        // still tried on it.
        EXPECT_EQ(info.exitCode, 0) << info.text;
        win::ShellLink link;
        ASSERT_EQ(link.Load("C:\\Foreign\\x.lnk", 0), win::S_OK);
        std::string path;
        // Every case must load; only GetPath differs, giving S_FALSE and an empty path for a link
        // to a virtual folder.
        EXPECT_EQ(link.GetPath(path, win::MAX_PATH, win::SLGP_UNCPRIORITY), c.result);
        EXPECT_EQ(path, c.path);
    }
}

TEST_F(ShellLinkTest, FilesThatAreNotLinksFailToLoad) {
    win::ShellLink good;
    good.SetPath("C:\\Good\\Good.exe");
    good.SetDescription("좋은 바로가기");
    good.SetArguments("/a");
    ASSERT_EQ(good.Save("C:\\good.lnk", false), win::S_OK);
    // A link saved by ShellLink itself is the base that two of the broken files are edited from,
    // and cut short from.
    const std::string valid = Read("C:\\good.lnk");
    std::string wrongClsid = valid;
    // Byte 4 is the first byte of the 16-byte class id, right after the header's four-byte first
    // field, as Header lays it out.
    wrongClsid[4] = '\x02';
    std::string longCount = valid;
    // The arguments' count, the last counted string before the terminal block, made too large.
    longCount[valid.size() - 4 - 2 * 2 - 2] = '\x7F';
    std::string infoTooLong = Header(kLinkInfo) + LocalLinkInfo("C:\\x.exe");
    // The link info starts at 0x4C, so this is the low byte of its size: 55 becomes 112, reaching
    // byte 188 of a 131-byte file.
    infoTooLong[0x4C] = '\x70';

    const std::vector<std::pair<const char*, std::string>> cases = {
        {"an empty file", ""},
        {"a text file", "[InternetShortcut]\r\nURL=http://127.0.0.1/\r\n"},
        {"a program", std::string("MZ\x90\x00", 4) + std::string(200, '\0')},
        {"another class id", wrongClsid},
        {"cut short in the string data", valid.substr(0, valid.size() - 9)},
        {"cut short in the header", valid.substr(0, 40)},
        {"a string count past the end", longCount},
        {"link info larger than the file", infoTooLong},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        Write("C:\\Bad\\x.lnk", bytes);
        win::ShellLink link;
        // Loading a good link first gives the object content that a failed Load must leave
        // untouched.
        ASSERT_EQ(link.Load("C:\\good.lnk", 0), win::S_OK);
        // Every kind of bad file gives the same E_FAIL, never a more specific code.
        EXPECT_EQ(link.Load("C:\\Bad\\x.lnk", 0), win::E_FAIL);
        // The object keeps what it had.
        std::string path, description;
        link.GetPath(path, win::MAX_PATH, 0);
        link.GetDescription(description);
        EXPECT_EQ(path, "C:\\Good\\Good.exe");
        EXPECT_EQ(description, "좋은 바로가기");
    }
}

} // namespace
