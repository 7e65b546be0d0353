// Resume after a restart of Windows: the chosen options and folder stored in the registry, the
// setup registered to start once at the next logon, and the restart itself.
#include "app/SetupMain.h"

#include "app/SetupConst.h"
#include "app/SetupText.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Restart.h"
#include "platform/System.h"

#include <cstdio>

namespace {

const char* const SetupOptionValue = "SetupOption";
const char* const SetupFolderValue = "SetupFolder";
constexpr std::size_t SetupOptionLength = 9;

// Digits that name no item of the list select nothing; the pipeline then drops that option.
void SelectStored(TComboBox* list, int index) {
    list->SetItemIndex(index >= 0 && index < static_cast<int>(list->Items.size()) ? index : -1);
}

const char* Flag(bool on) {
    return on ? "1" : "0";
}

// A stored value of another type counts as missing.
std::string ReadStored(win::TRegistry& reg, const char* name) {
    try {
        return reg.ReadString(name);
    } catch (const win::ERegistryException&) {
        return {};
    }
}

} // namespace

void TSetupMainForm::SaveResumeState(bool) {
    // The folder first, then the options, then the entry that starts the setup: a run ended
    // between two of these writes leaves options that resume into the chosen folder, never
    // options without their folder (the resumed run would install into the default one) nor an
    // entry that starts the setup with nothing to resume.
    try {
        win::TRegistry reg;
        reg.RootKey = win::HKEY_LOCAL_MACHINE;
        // A product key that cannot be opened stores nothing; the entry is still written.
        if (reg.OpenKey(ProductKey, true)) {
            std::string option;
            option += Flag(Chosen(ProgramBackCheckBox));
            option += Flag(Chosen(ProgramPosCheckBox));
            const bool van = Chosen(VanModuleCheckBox);
            option += Flag(van);
            if (van) {
                char items[16];
                std::snprintf(items, sizeof items, "%02d%d", VanModuleComboBox->ItemIndex(),
                              VanSecurityModuleComboBox->ItemIndex());
                option += items;
            } else {
                option += "   ";
            }
            const bool engine = Chosen(SQLEngineCheckBox);
            option += Flag(engine);
            option += engine ? std::to_string(SQLEngineComboBox->ItemIndex()) : std::string(" ");
            option += Flag(Chosen(SQLDBFileCheckBox));
            reg.WriteString(SetupFolderValue, SetupFolderEdit->Text());
            reg.WriteString(SetupOptionValue, option);
        }
    } catch (const win::ERegistryException&) {
        // Nothing stored: the next start opens a fresh window.
    }

    try {
        win::TRegistry reg;
        reg.RootKey = win::HKEY_LOCAL_MACHINE;
        if (reg.OpenKey(RunOnceKey, false)) {
            // Appended piece by piece: the concatenated temporaries make GCC 12 at -O3 warn (restrict).
            std::string command = "\"";
            command += SevenZipSetupFile.empty() ? Application->ExeName() : SevenZipSetupFile;
            command += '"';
            reg.WriteString(Application->Title, command);
        }
    } catch (const win::ERegistryException&) {
        // Without the entry the user starts the setup again by hand; the options still wait.
    }
}

bool TSetupMainForm::LoadResumeState() {
    win::TRegistry reg;
    reg.RootKey = win::HKEY_LOCAL_MACHINE;
    if (!reg.OpenKey(ProductKey, true)) return false;

    bool restored = false;
    const std::string option = ReadStored(reg, SetupOptionValue);
    if (option.size() >= SetupOptionLength) {
        // Each tick raises the option rules with what is restored so far; the database
        // comes last so that its stored state wins over the engine's automatic tick.
        ProgramBackCheckBox->SetChecked(option[0] == '1');
        ProgramPosCheckBox->SetChecked(option[1] == '1');
        VanModuleCheckBox->SetChecked(option[2] == '1');
        const std::string vanItem = option.substr(3, 2);
        SelectStored(VanModuleComboBox, vanItem == "  " ? -1 : SafeStrToInt(vanItem));
        SelectStored(VanSecurityModuleComboBox, option[5] == ' ' ? 0 : SafeStrToInt(option.substr(5, 1)));
        SQLEngineCheckBox->SetChecked(option[6] == '1');
        SelectStored(SQLEngineComboBox, option[7] == ' ' ? 0 : SafeStrToInt(option.substr(7, 1)));
        SQLDBFileCheckBox->SetChecked(option[8] == '1');
        restored = true;
    }

    const std::string folder = ReadStored(reg, SetupFolderValue);
    if (!folder.empty()) SetupFolderEdit->SetText(folder);

    // Whatever was found: a stored run is read once.
    reg.DeleteValue(SetupOptionValue);
    reg.DeleteValue(SetupFolderValue);
    return restored;
}

void TSetupMainForm::RestartWindows() {
    ShowInformation("지금 'Microsoft Windows'를 재시작 해야합니다.\r열려있는 모든 프로그램을 닫고 '확인'을 "
                    "눌러 주십시오.");
    // Without the privilege, or when Windows refuses, the user restarts by hand.
    win::OSVERSIONINFOEXW version;
    if (win::GetVersionEx(version) && version.dwPlatformId == win::VER_PLATFORM_WIN32_NT) {
        win::HANDLE token = 0;
        if (win::OpenProcessToken(win::GetCurrentProcess(), win::TOKEN_ADJUST_PRIVILEGES | win::TOKEN_QUERY, token)) {
            win::TOKEN_PRIVILEGES privileges;
            privileges.PrivilegeCount = 1;
            privileges.Privileges[0].Attributes = win::SE_PRIVILEGE_ENABLED;
            if (win::LookupPrivilegeValue("", win::SE_SHUTDOWN_NAME, privileges.Privileges[0].Luid))
                win::AdjustTokenPrivileges(token, false, privileges);
            win::CloseHandle(token);
        }
    }
    win::ExitWindowsEx(win::EWX_REBOOT, 0);
}

void TSetupMainForm::RemoveResumeEntry() {
    if (Application->Title.empty()) return; // no name: the key's default value is none of ours
    win::TRegistry reg;
    reg.RootKey = win::HKEY_LOCAL_MACHINE;
    if (reg.OpenKey(RunOnceKey, false) && reg.ValueExists(Application->Title)) reg.DeleteValue(Application->Title);
}
