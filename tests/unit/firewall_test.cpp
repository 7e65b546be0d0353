// The built-in netsh: both firewall command families over the PC's rule table, with the output
// and errors of the Windows version, and its start through the shell as the setup starts it.
#include "TestSupport.h"

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/sim/Builtins.h"
#include "platform/sim/Firewall.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;

// The program path doubles as a Windows path for posFile, which creates the file, and as the
// program field of the expected rules.
const std::string kPos = "C:\\ValdoroSys\\FoodPOS\\ValdoroSys.exe";
const std::string kSql = "Microsoft SQL Server 2008 R2 Express Edition";

// Each rule is flattened into one string, in the order
// family|direction|action|protocol|localPort|on/off|name|program. A port rule has no program, so
// its string ends with "|". A vector keeps the table's order, so comparisons also check order.
std::vector<std::string> Rules() {
    std::vector<std::string> out;
    for (const sim::FirewallRule& r : sim::ListFirewallRules(sim::Pc::Current().GetStore()))
        out.push_back(r.family + "|" + r.direction + "|" + r.action + "|" + r.protocol + "|" + r.localPort + "|" +
                      (r.enabled ? "on" : "off") + "|" + r.name + "|" + r.program);
    return out;
}

// Runs netsh with a raw command line; its output in out.
int Netsh(const std::string& commandLine, std::string& out) {
    // Stdout is captured around the builtin, so anything netsh prints lands in out. The exit code
    // is returned separately.
    testing::internal::CaptureStdout();
    const int code = sim::RunBuiltin("netsh", win::SplitCommandLine(commandLine));
    out = testing::internal::GetCapturedStdout();
    return code;
}

// The file is written through pc.Host straight to the host, without the win:: calls.
void WriteFile(testsupport::TempPc& pc, const std::string& windowsPath, const std::string& data) {
    const fs::path host = pc.Host(windowsPath);
    fs::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << data;
}

// This sets the machine-wide Path value in the registry as an expandable string. An ASSERT failing
// in this void helper returns only from the helper, not from the test.
void SetSystemPath(const std::string& path) {
    win::TRegistry reg;
    reg.RootKey = win::HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", false));
    reg.WriteExpandString("Path", path);
}

// prepare runs on the fresh PC before any command. before lists commands that must each exit 0.
// command is the one judged by exitCode, output and rules.
struct NetshCase {
    const char* what;
    const char* profile;
    std::function<void(testsupport::TempPc&)> prepare;
    std::vector<std::string> before; // commands that must succeed first
    std::string command;
    int exitCode;
    std::string output; // a part of the last command's output
    // The rule table expected after the last command, in the format Rules() produces.
    std::vector<std::string> rules;
};

TEST(NetshTest, CommandsChangeTheRuleTableAsWindowsDoes) {
    const std::string addIn = "advfirewall firewall add rule name=\"발도로시스 푸드 POS\" dir=in action=allow program=\"" +
                              kPos + "\" enable=yes";
    const std::string addOut = "advfirewall firewall add rule name=\"발도로시스 푸드 POS\" dir=out action=allow program=\"" +
                               kPos + "\" enable=yes";
    const std::string del = "advfirewall firewall delete rule name=\"발도로시스 푸드 POS\"  program=\"" + kPos + "\"";
    const std::string xpProgram = "firewall add allowedprogram \"" + kPos + "\" \"발도로시스 푸드 POS\" ENABLE";
    // A program rule has protocol any, an empty port and is on. The XP family's rule differs only
    // in its family field.
    const std::string posIn = "advfirewall|in|allow|any||on|발도로시스 푸드 POS|" + kPos;
    const std::string posOut = "advfirewall|out|allow|any||on|발도로시스 푸드 POS|" + kPos;
    const std::string xpPos = "firewall|in|allow|any||on|발도로시스 푸드 POS|" + kPos;
    // posFile creates the program file, which the XP allowedprogram command requires, as the
    // "missing program file" case shows.
    auto posFile = [](testsupport::TempPc& pc) { WriteFile(pc, kPos, "exe"); };
    auto none = [](testsupport::TempPc&) {};

    // In the advfirewall family the same add twice yields two rules, and delete removes every rule
    // matching both name and program. In the XP family, adding a program again updates its one
    // entry's name and mode.
    const std::vector<NetshCase> cases = {
        {"7: the port rules in and out",
         "7-sp1",
         none,
         {"advfirewall firewall add rule name=\"" + kSql + "\" dir=in action=allow protocol=TCP localport=4171"},
         "advfirewall firewall add rule name=\"" + kSql + "\" dir=out action=allow protocol=TCP localport=4171",
         0,
         "확인.",
         {"advfirewall|in|allow|TCP|4171|on|" + kSql + "|", "advfirewall|out|allow|TCP|4171|on|" + kSql + "|"}},
        {"7: the same rule again is a second rule", "7-sp1", none, {addIn}, addIn, 0, "확인.", {posIn, posIn}},
        {"7: delete removes every rule of the name and program", "7-sp1", none, {addIn, addOut, addIn}, del, 0,
         "규칙 3개를 삭제했습니다.", {}},
        {"7: delete again finds nothing", "7-sp1", none, {addIn, del}, del, 1, "지정한 조건에 맞는 규칙이 없습니다.", {}},
        {"7: delete keeps a rule of the same name for another program",
         "7-sp1",
         none,
         {addIn, "advfirewall firewall add rule name=\"발도로시스 푸드 POS\" dir=in action=allow program=\"D:\\Other.exe\""},
         del,
         0,
         "규칙 1개를",
         {"advfirewall|in|allow|any||on|발도로시스 푸드 POS|D:\\Other.exe"}},
        {"7: a port without a protocol is refused", "7-sp1", none, {},
         "advfirewall firewall add rule name=x dir=in action=allow localport=4171", 1, "protocol을 TCP 또는 UDP로", {}},
        {"7: a rule without a direction is refused", "7-sp1", none, {},
         "advfirewall firewall add rule name=x action=allow", 1, "필요한 값이 빠졌습니다: dir", {}},
        {"7: an unknown keyword is refused", "7-sp1", none, {},
         "advfirewall firewall add rule name=x dir=in action=allow colour=red", 1, "올바르지 않습니다: colour=red", {}},
        {"7: a bad port is refused", "7-sp1", none, {},
         "advfirewall firewall add rule name=x dir=in action=allow protocol=TCP localport=70000", 1,
         "localport=70000", {}},
        {"7: the XP family still works, with its deprecation notice", "7-sp1", posFile, {}, xpProgram, 0,
         "netsh advfirewall firewall", {xpPos}},
        {"XP: a program and the port", "xp-sp3", posFile, {xpProgram},
         "firewall add portopening TCP 4171 \"" + kSql + "\"", 0, "확인.",
         {xpPos, "firewall|in|allow|TCP|4171|on|" + kSql + "|"}},
        {"XP: a program added again keeps one entry", "xp-sp3", posFile, {xpProgram},
         "firewall add allowedprogram program=\"" + kPos + "\" name=\"새 이름\" mode=DISABLE", 0, "확인.",
         {"firewall|in|allow|any||off|새 이름|" + kPos}},
        {"XP: a missing program file is refused", "xp-sp3", none, {}, xpProgram, 1, "지정한 파일을 찾을 수 없습니다.", {}},
        {"XP: delete, as the removal sends it", "xp-sp3", posFile, {xpProgram},
         "firewall delete allowedprogram \"" + kPos + "\" ", 0, "확인.", {}},
        {"XP: a bad mode is refused", "xp-sp3", posFile, {},
         "firewall add allowedprogram \"" + kPos + "\" \"x\" MAYBE", 1, "MAYBE", {}},
        {"XP: there is no advfirewall", "xp-sp3", none, {}, addIn, 1,
         "다음 명령을 찾을 수 없습니다: advfirewall firewall add rule", {}},
        {"XP SP1: there is no firewall family yet", "xp-sp1", posFile, {}, xpProgram, 1,
         "다음 명령을 찾을 수 없습니다: firewall add allowedprogram", {}},
        {"XP: the system path lacks the WMI folder", "xp-sp3",
         [&](testsupport::TempPc& pc) {
             posFile(pc);
             // A system path without the Wbem folder is expected to make the XP command
             // unavailable.
             SetSystemPath("%SystemRoot%\\system32;%SystemRoot%");
         },
         {}, xpProgram, 1, "다음 명령을 찾을 수 없습니다", {}},
        {"XP: framedyn.dll missing from the WMI folder", "xp-sp3",
         [&](testsupport::TempPc& pc) {
             posFile(pc);
             win::DeleteFile("C:\\WINDOWS\\system32\\Wbem\\framedyn.dll");
         },
         {}, xpProgram, 1, "다음 명령을 찾을 수 없습니다", {}},
        {"XP: framedyn.dll copied into the system folder repairs it", "xp-sp3",
         [&](testsupport::TempPc& pc) {
             posFile(pc);
             SetSystemPath("%SystemRoot%\\system32");
             // With the path reduced to system32, a copy of framedyn.dll placed there is expected
             // to make the command work again.
             win::CopyFile("C:\\WINDOWS\\system32\\Wbem\\framedyn.dll", "C:\\WINDOWS\\system32\\framedyn.dll", true);
         },
         {}, xpProgram, 0, "확인.", {xpPos}},
        {"an unknown context", "7-sp1", none, {}, "wlan show profiles", 1, "다음 명령을 찾을 수 없습니다: wlan", {}},
    };
    // Each case builds a new TempPc from its profile inside the loop body. It is destroyed at the
    // end of the iteration, so rules do not carry over between cases.
    for (const NetshCase& c : cases) {
        // SCOPED_TRACE adds the case label to every failure reported inside this iteration.
        SCOPED_TRACE(c.what);
        testsupport::TempPc pc(c.profile);
        c.prepare(pc);
        std::string out;
        for (const std::string& command : c.before)
            ASSERT_EQ(Netsh(command, out), 0) << command << "\n" << out;
        EXPECT_EQ(Netsh(c.command, out), c.exitCode) << out;
        // The output only has to contain c.output somewhere, not equal it.
        EXPECT_NE(out.find(c.output), std::string::npos) << out;
        EXPECT_EQ(Rules(), c.rules);
    }
}

TEST(NetshTest, StartsThroughTheShellAsTheSetupStartsIt) {
    // ScopedEnv sets VALDORO_PCSIM to the path from testsupport for the rest of this test.
    testsupport::ScopedEnv pcsim("VALDORO_PCSIM", testsupport::PcsimPath());
    testsupport::TempPc pc("7-sp1-x64");
    win::SHELLEXECUTEINFO info;
    info.lpFile = "netsh";
    info.lpParameters = "advfirewall firewall add rule name=\"" + kSql + "\" dir=in action=allow protocol=TCP localport=4171";
    info.nShow = win::SW_HIDE;
    // RunAndWait should return the started program's exit code. On failure, the last error is
    // printed with it.
    EXPECT_EQ(testsupport::RunAndWait(info), 0) << win::GetLastError();
    EXPECT_EQ(Rules(), std::vector<std::string>{"advfirewall|in|allow|TCP|4171|on|" + kSql + "|"});
}

} // namespace
