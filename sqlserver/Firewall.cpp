// Windows Firewall openings through netsh: the SQL Server port and the product's programs, in
// the command family of the Windows version; and the removal of the program rules.
#include "app/SetupConst.h"
#include "app/SetupMain.h"
#include "app/SetupText.h"

#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/Text.h"

#include <string>

namespace {

const char* const Netsh = "netsh";

} // namespace

void TSetupMainForm::ConfigureFirewall(const std::string& Folder, bool Open) {
    // An empty Folder falls back to the folder in the form's setup folder box.
    const std::string folder = Folder.empty() ? SetupFolderEdit->Text() : Folder;
    // Major version 5 selects the older "netsh firewall" commands; any other version uses
    // "advfirewall".
    const bool xpFamily = WindowsMajorVersion == 5;
    // Every command goes through RunProgram with the same flags, and its result is never checked.
    auto netsh = [this](const std::string& parameters) { RunProgram(Netsh, parameters, "", false, true); };

    // The firewall commands of XP and Server 2003 need WMI's framework library on the path.
    if (xpFamily) {
        bool broken = false;
        {
            // The registry object lives only in this block, so it is gone before the file checks.
            win::TRegistry registry(win::KeyAccess::ReadOnly);
            registry.RootKey = win::HKEY_LOCAL_MACHINE;
            // Broken when the lower-cased system Path lacks "\system32\wbem". A key that cannot be
            // opened leaves broken false.
            if (registry.OpenKeyReadOnly("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment") &&
                win::LowerAscii(registry.ReadString("Path")).find("\\system32\\wbem") == std::string::npos)
                broken = true;
        }
        if (!broken && !win::FileExists(SystemFolder + "Wbem\\" + "framedyn.dll")) broken = true;
        // A missing framedyn.dll is replaced from dllcache into the system folder; broken ends up
        // as the negation of ReplaceFile's result.
        if (broken && win::FileExists(SystemFolder + "dllcache\\" + "framedyn.dll"))
            broken = !ReplaceFile(SystemFolder + "dllcache\\" + "framedyn.dll", SystemFolder + "framedyn.dll");
        // Only a message is shown; the firewall commands below still run.
        if (broken)
            ShowError("Microsoft Windows 방화벽 환경이 잘못되어 방화벽 해제를 할 수 없습니다.\r프로그램과 데이터베이스가 "
                      "한 PC에서 돌아가는 경우가 아니라면 Windows 방화벽을 해제하여 주십시오.");
    }

    if (Open && SQLEngineCheckBox->Checked()) {
        // SQLPort goes through SafeStrToInt and back, so the commands carry the port as a plain
        // decimal number.
        const std::string port = std::to_string(SafeStrToInt(SQLPort));
        const std::string edition = SQLEngineComboBox->Text();
        if (xpFamily) {
            netsh(FormatText("firewall add portopening TCP %s \"%s\"", {port, edition}));
        } else {
            // On newer Windows the port gets two rules with the same name, one inbound and one
            // outbound.
            for (const char* direction : {"in", "out"})
                netsh(FormatText("advfirewall firewall add rule name=\"%s\" dir=%s action=allow protocol=TCP localport=%s",
                                 {edition, direction, port}));
        }
    }

    // Opening follows the ticked programs; removal, run without any option ticked, takes the
    // rules of every product program whose file is in the folder.
    for (const auto* programs : {&BackOfficePrograms, &PosPrograms}) {
        // Each program list is paired with its own check box, which gates opening but not removal.
        const TCheckBox* box = programs == &BackOfficePrograms ? ProgramBackCheckBox : ProgramPosCheckBox;
        if (Open && !box->Checked()) continue;
        // ProgramExecutables and ProgramDisplayNames are parallel lists read at the same index. An
        // empty executable or a file absent from the folder is skipped when opening and when
        // removing.
        for (std::size_t i = 0; i < (*programs)[ProgramExecutables].size(); ++i) {
            const std::string& executable = (*programs)[ProgramExecutables][i];
            const std::string& name = (*programs)[ProgramDisplayNames][i];
            if (executable.empty() || !win::FileExists(folder + executable)) continue;
            const std::string path = folder + executable;
            if (Open) {
                if (xpFamily) {
                    netsh(FormatText("firewall add allowedprogram \"%s\" \"%s\" ENABLE", {path, name}));
                } else {
                    for (const char* direction : {"in", "out"})
                        netsh(FormatText("advfirewall firewall add rule name=\"%s\" dir=%s action=allow program=\"%s\" "
                                         "enable=yes",
                                         {name, direction, path}));
                }
            } else if (xpFamily) {
                // The second argument is empty, so the command ends after the quoted path.
                netsh(FormatText("firewall delete allowedprogram \"%s\" %s", {path, ""}));
            } else {
                // Opening adds two rules under this name and program, one per direction; the
                // delete is issued twice to match them.
                for (int twice = 0; twice < 2; ++twice)
                    netsh(FormatText("advfirewall firewall delete rule name=\"%s\" %s program=\"%s\"", {name, "", path}));
            }
        }
    }
}
