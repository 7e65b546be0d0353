// VAN module installation: the chosen VAN's driver archive unpacked into the system and program
// folders, its controls registered, registry files imported, driver installers run, the VAN
// file list and the marker written; then the keyboard-security module with its own installer.
#include "app/SetupMain.h"
#include "app/SetupCommonConst.h"
#include "app/SetupConst.h"
#include "app/SetupText.h"
#include "deployment/Controls.h"

#include "platform/BackendFailure.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/Registry.h"

#include <set>
#include <string>
#include <vector>

namespace {

const char* const DriverFolder = "VANDriver";

// VANs whose libraries have a build for the keyboard-security modules, by VAN code: "%s" is ""
// for the plain build and "S" for the security build.
struct TSecurityLibraries {
    const char* VanCode;
    std::vector<const char*> Libraries;
};
const TSecurityLibraries SecurityLibraryTable[] = {
    {"KIS", {"Kisvan32%s.dll", "TestKisvan32%s.dll"}},
    {"KOCES", {"AuthComm%s.dll"}},
};

// The security modules by their item in VanSecurityModuleComboBox (item 0 installs none).
struct TSecurityModule {
    int Item;
    const char* Archive;    // on the common folder of the update server
    const char* Installer;  // in the archive
    const char* Parameters;
};
const TSecurityModule SecurityModules[] = {
    {1, "SoftForum.7z", "Pos_Installer.exe", ""},
    {2, "SoftCamp.7z", "SCSKFPInst.exe", "usenewps2"},
    {3, "SoftCamp.7z", "SCSKFPInst.exe", ""},
};

std::vector<const char*> SecurityLibraries(const std::string& vanCode) {
    for (const auto& row : SecurityLibraryTable)
        if (vanCode == row.VanCode) return row.Libraries;
    return {};
}

const TSecurityModule* SecurityModule(int item) {
    for (const auto& row : SecurityModules)
        if (row.Item == item) return &row;
    return nullptr;
}

std::vector<win::FindData> ListEntries(const std::string& pattern) {
    std::vector<win::FindData> found;
    win::FindFiles(pattern, found);
    std::vector<win::FindData> entries;
    for (const auto& entry : found)
        if (!entry.name.empty() && entry.name[0] != '.') entries.push_back(entry);
    return entries;
}

// Names of the system folder's entries before unpacking, lower-cased: what was there already
// belongs to someone else.
std::set<std::string> ExistingNames(const std::string& folder) {
    std::set<std::string> names;
    std::vector<win::FindData> found;
    win::FindFiles(folder + "*.*", found);
    for (const auto& entry : found)
        names.insert(win::LowerAscii(entry.name));
    return names;
}

} // namespace

bool TSetupMainForm::InstallVanModule() {
    if (!Chosen(VanModuleCheckBox) || VanModuleComboBox->ItemIndex() < 0) return true;

    const int van = VanModuleComboBox->ItemIndex();
    const int security = VanSecurityModuleComboBox->ItemIndex();
    const std::string moduleName = FormatText("%s %s", {VanModuleComboBox->Text(), VanModuleLabel->Caption()});
    const std::string folder = SetupFolderEdit->Text();
    auto fail = [this](const std::string& message) {
        VanModuleCheckBox->SetChecked(false);
        ShowError(message);
        return false;
    };

    // Stage 1: the VAN module, after the module of an earlier installation is gone.
    if (!UninstallProgram(true)) return false;

    const std::string code = VanCodes[static_cast<std::size_t>(van)];
    const std::string archive = code + ".7z";
    {
        THTTPResult results;
        DownloadFiles(moduleName, {SevenZip, archive}, true, CommonBaseURL(), results);
        if (results.size() != 2 || !results[0] || !results[1])
            return fail(DownloadFailedText(moduleName, archive));
    }

    ShowProgress(FormatText("%s 복사 중...", {moduleName}));
    auto unpackFailed = [&] { return fail(InstallFailedText(moduleName)); };
    // The listing folder first: it shows the archive's root entries and nothing else, so the
    // module's own files are known before any of them reaches the system folder.
    DeleteFolder(SourceFolder + DriverFolder, true);
    if (!RunSevenZip(FormatText("x -y -o\"%s%s\" \"%s%s\"", {SourceFolder, DriverFolder, SourceFolder, archive})))
        return unpackFailed();
    const auto entries = ListEntries(FormatText("%s%s\\%s", {SourceFolder, DriverFolder, "*.*"}));

    // The VAN file list names only what the archive puts into the system folder: a name that
    // stood there before belongs to another product and a removal must never take it. It is
    // written before unpacking, so that a run ended half-way leaves the module's files listed
    // and the next run's removal of the earlier module takes them.
    {
        const std::set<std::string> before = ExistingNames(SystemFolder);
        std::vector<std::string> list;
        for (const auto& entry : entries)
            if (before.count(win::LowerAscii(entry.name)) == 0) list.push_back(SystemFolder + entry.name);
        if (!list.empty()) {
            std::string text = FormatText("[%s]", {code}) + "\r\n";
            for (const std::string& line : list)
                text += line + "\r\n";
            if (!win::WriteFileBytes(SystemFolder + VanListFileName, win::Utf8ToAnsi(text))) return unpackFailed();
        }
    }

    if (!RunSevenZip(FormatText("x -y -o\"%s\"   \"%s%s\"", {SystemFolder, SourceFolder, archive})) ||
        !RunSevenZip(FormatText("x -y -o\"%s\"   \"%s%s\"", {folder, SourceFolder, archive})))
        return unpackFailed();

    // The security builds take the plain libraries' names, only where the archive has them: a
    // VAN never loses its library to a missing security build.
    if (security > 0) {
        for (const std::string library : SecurityLibraries(code)) {
            const std::string plain = FormatText(library, {""});
            const std::string secure = FormatText(library, {"S"});
            for (const std::string& target : {SystemFolder, folder}) {
                if (!win::FileExists(target + secure)) continue;
                if (win::FileExists(target + plain)) win::DeleteFile(target + plain);
                ReplaceFile(target + secure, target + plain);
            }
        }
    }

    ShowProgress(FormatText("%s 설치 중...", {moduleName}));

    for (const auto& entry : entries) {
        const std::string name = entry.name;
        const std::string lower = win::LowerAscii(name);
        if (lower.find(".ocx") != std::string::npos) {
            RegisterControl(SystemFolder + name);
        } else if (lower.find(".reg") != std::string::npos) {
            RunProgram("regedit.exe", FormatText("/s \"%s\"", {SystemFolder + name}), "", false, true);
        } else if (lower.find("interop.") != std::string::npos) {
            if (win::FileExists(SystemFolder + name)) win::DeleteFile(SystemFolder + name);
            if (win::FileExists(folder + name)) win::DeleteFile(folder + name);
        }
    }

    if (win::DirectoryExists(SystemFolder + DriverFolder)) {
        for (const auto& entry : ListEntries(SystemFolder + DriverFolder + "\\*.exe"))
            RunProgram(SystemFolder + DriverFolder + "\\" + entry.name, "", "", true, true);
        DeleteFolder(SystemFolder + DriverFolder, true);
    }

    {
        win::TRegistry registry;
        registry.RootKey = win::HKEY_LOCAL_MACHINE;
        if (registry.OpenKey(VanDedicatedKey, true)) registry.WriteInteger("FDV", -1);
    }

    // Stage 2: the keyboard-security module, its dialogs answered by the watcher.
    if (const TSecurityModule* module = SecurityModule(security)) {
        const std::string securityName = VanSecurityModuleComboBox->Text();
        const std::string securityArchive = module->Archive;
        THTTPResult results;
        DownloadFiles(securityName, {SevenZip, securityArchive}, true, CommonBaseURL(), results);
        if (results.size() != 2 || !results[0] || !results[1])
            return fail(DownloadFailedText(securityName, securityArchive));

        ShowProgress(FormatText("%s 설치 중...", {securityName}));
        if (!RunSevenZip(FormatText("x -y -o\"%s\" \"%s%s\"", {SourceFolder, SourceFolder, securityArchive})))
            return fail(CopyFailedText(securityName, securityArchive));

        bool started = false;
        {
            // The watcher runs only while the installer does, however the run ends.
            struct TimerGuard {
                TTimer* timer;
                explicit TimerGuard(TTimer* t) : timer(t) { timer->SetEnabled(true); }
                ~TimerGuard() { timer->SetEnabled(false); }
            } watching(Timer);
            started = RunProgram(SourceFolder + module->Installer, module->Parameters, "", false, true);
        }
        if (!started)
            return fail(InstallFailedText(securityName));
    }

    // Stage 3: done.
    VanModuleCheckBox->SetEnabled(false);
    VanModuleComboBox->SetEnabled(VanModuleCheckBox->Enabled());
    VanSecurityModuleComboBox->SetEnabled(VanModuleCheckBox->Enabled());
    return true;
}
