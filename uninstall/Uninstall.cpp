// Removal of an installation, and of an earlier VAN module before a new one is installed.
#include "app/SetupMain.h"
#include "app/SetupConst.h"
#include "app/SetupText.h"

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Windows.h"

#include <string>
#include <vector>

namespace {

const char* const BatchFileName = "ValdoroDel.bat";
const char* const UnregisterParameters = "/u /s \"%s%s\"";

std::string DeleteLine(const std::string& path) {
    return "del \"" + path + "\"";
}

// cmd expands %VAR% even inside quotes; a doubled % is one literal %.
std::string BatchEscape(const std::string& path) {
    std::string out;
    for (char c : path) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// "X:\..." : a path that names its drive and starts at its root.
bool IsFullLocalPath(const std::string& path) {
    return path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
           path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// The folder part (with its "\") and the name of a full path.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const auto slash = path.find_last_of('\\');
    folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// True for a folder that removing would take the system, the programs or a whole drive with it:
// a drive root, the Windows, system or program-files folder, or any folder holding one of them.
// Both sides end with "\".
bool ProtectedFolder(const std::string& folder, const std::vector<std::string>& systemFolders) {
    const std::string lower = win::LowerAscii(folder);
    if (lower.size() <= 3) return true; // "c:\"
    for (const std::string& system : systemFolders) {
        if (system.empty()) continue;
        const std::string guarded = win::LowerAscii(system);
        if (guarded.rfind(lower, 0) == 0) return true; // the folder is or contains it
    }
    return false;
}

// The lines of a text as a string list splits them: at CR LF, LF or CR.
std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(line);
            line.clear();
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += text[i];
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

} // namespace

bool TSetupMainForm::UninstallProgram(bool VanModuleOnly) {
    std::vector<std::string> pending;

    if (!VanModuleOnly) {
        // The folder comes from the command line: only a full path of a real installation
        // folder is removed, never a drive, the system's folders or anything holding them.
        if (UninstallFolder.empty() || !win::DirectoryExists(UninstallFolder)) {
            ShowError(FormatText("%s 설치 폴더를 지정하지 않아 설치를 제거할 수 없습니다.", {ProductName}));
            return true;
        }
        // A relative path would be taken against whatever the current folder happens to be.
        std::string folder;
        if (!IsFullLocalPath(UninstallFolder) || !win::GetFullPathName(UninstallFolder, folder)) folder.clear();
        folder = IncludeBackslash(folder);
        if (folder.size() <= 1 || win::LowerAscii(folder).find(win::LowerAscii(WindowsFolder)) != std::string::npos ||
            ProtectedFolder(folder, {IncludeBackslash(WindowsFolder), IncludeBackslash(SystemFolder), IncludeBackslash(ProgramFilesFolder)})) {
            ShowError(FormatText("%s 프로그램이 시스템 폴더에 설치되어 있어 제거할 수 없습니다.", {ProductName}));
            return true;
        }
        UninstallFolder = folder;

        ConfigureFirewall(UninstallFolder, false);

        RemoveShortcuts(BackOfficePrograms[ProgramExecutables][0], true, true);
        RemoveShortcuts(PosPrograms[ProgramExecutables][0], true, true);
        std::string setupFolder, setupName;
        SplitPath(win::ParamStr(0), setupFolder, setupName);
        RemoveShortcuts(setupName, false, true);
        RemoveProgramGroup(ProductGroup);

        // Controls of the installation folder and of its "DLL" folder, where the program files
        // put theirs.
        for (const std::string& controls : {UninstallFolder, UninstallFolder + "DLL\\"}) {
            std::vector<win::FindData> found;
            win::FindFiles(controls + "*.ocx", found);
            for (const auto& entry : found)
                if (!entry.name.empty() && entry.name[0] != '.')
                    RunProgram("regsvr32.exe", FormatText(UnregisterParameters, {controls, entry.name}), "", false,
                               true);
        }
    }

    // C1, C2: the uninstallers of the security module and of the POS management program.
    RunProgram(FormatText("%sSoftCamp\\Secure KeyStroke for POS\\%s", {ProgramFilesFolder, "UnSCSKPOS.exe"}), "-u",
               "", false, true);
    RunProgram(SystemFolder + "TillConsole.exe", "-u", "", false, true);

    // C3: the files the VAN module put into the system folder.
    const std::string vanList = SystemFolder + VanListFileName;
    if (win::FileExists(vanList)) {
        std::string bytes;
        win::ReadFileBytes(vanList, bytes);
        for (const std::string& line : TextLines(win::TextFileToUtf8(bytes))) {
            if (line.empty() || line[0] == '[' || !win::FileExists(line)) continue;
            if (win::LowerAscii(line).find(".ocx") != std::string::npos) {
                std::string folder, name;
                SplitPath(line, folder, name);
                RunProgram("regsvr32.exe", FormatText(UnregisterParameters, {folder, name}), "", false, true);
            }
            if (!win::DeleteFile(line)) pending.push_back(line);
        }
        win::DeleteFile(vanList);
    }

    if (VanModuleOnly) {
        if (pending.empty()) return true;
        ShowError("기존 VAN 모듈이 사용 중이어서 새로 설치할 수 없습니다.\r재부팅 후 다시 설치하여 주십시오.");
        Close();
        return false;
    }

    // Ask the product's running programs to end, three times over.
    for (int pass = 0; pass < 3; ++pass) {
        for (std::size_t row = 0; row < ProgramWindows[ProgramWindowTitles].size(); ++row) {
            const std::string& title = ProgramWindows[ProgramWindowTitles][row];
            const std::string& windowClass = ProgramWindows[ProgramWindowClasses][row];
            if (title.empty() && windowClass.empty()) continue;
            // An empty column matches any, as a null name does.
            const win::HWND window = win::FindWindow(windowClass.empty() ? nullptr : windowClass.c_str(),
                                                     title.empty() ? nullptr : title.c_str());
            if (window == 0) continue;
            win::SendMessage(window, win::WM_QUERYENDSESSION, 0, 0);
            win::Sleep(500);
        }
    }

    // The folder's contents; a folder holding database files stays with them.
    std::vector<win::FindData> entries;
    win::FindFiles(UninstallFolder + "*.*", entries);
    for (const auto& entry : entries) {
        if (entry.name.empty() || entry.name[0] == '.') continue;
        const std::string path = UninstallFolder + entry.name;
        if (!entry.IsDirectory()) {
            if (!win::DeleteFile(path)) pending.push_back(path);
            continue;
        }
        std::vector<win::FindData> inner;
        win::FindFiles(path + "\\*.*", inner);
        bool holdsDatabase = false;
        for (const auto& file : inner)
            if (!file.IsDirectory() && win::LowerAscii(file.name).find(".mdf") != std::string::npos) holdsDatabase = true;
        if (!holdsDatabase) DeleteFolder(path, true);
    }

    // The emptied folder, then each parent that has become empty.
    std::string path = UninstallFolder.substr(0, UninstallFolder.size() - 1);
    for (;;) {
        const auto slash = path.find_last_of('\\');
        if (slash == std::string::npos || slash + 1 >= path.size()) break;
        const std::string name = path.substr(slash + 1);
        path = path.substr(0, slash);
        if (!win::SetCurrentDirectory(path.size() == 2 ? path + "\\" : path) || !win::RemoveDirectory(name)) break;
    }

    {
        win::TRegistry registry;
        registry.RootKey = win::HKEY_LOCAL_MACHINE;
        if (registry.OpenKey(ProductKey, false) && registry.ValueExists("path")) registry.DeleteValue("path");
    }

    // Files still in use go at the next logon. A name the ANSI code page cannot hold would turn
    // into "?", a wildcard for del: such a file is left to the user.
    std::vector<std::string> batchLines;
    for (const std::string& file : pending)
        if (win::AnsiToUtf8(win::Utf8ToAnsi(file)) == file) batchLines.push_back(DeleteLine(BatchEscape(file)));
    if (!pending.empty()) {
        const std::string batchFile = WindowsFolder + BatchFileName;
        batchLines.push_back(DeleteLine(BatchEscape(batchFile)));
        std::string text;
        for (const std::string& line : batchLines)
            text += line + "\r\n";
        win::WriteFileBytes(batchFile, win::Utf8ToAnsi(text));
        win::TRegistry registry;
        registry.RootKey = win::HKEY_LOCAL_MACHINE;
        if (registry.OpenKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", false))
            registry.WriteString(BatchFileName, "\"" + batchFile + "\"");
    }

    {
        win::TRegistry registry;
        registry.RootKey = win::HKEY_LOCAL_MACHINE;
        if (registry.OpenKey(UninstallKey, false) &&
            registry.KeyExists(UninstallKeyName))
            registry.DeleteKey(UninstallKeyName);
    }

    if (!pending.empty())
        ShowInformation(FormatText("%s 프로그램 제거 도중 일부 파일이 삭제되지 않았습니다.\r재부팅하면 지워지지만 "
                                   "지워지지 않을 경우 수동으로 제거하십시오.",
                                   {ProductName}));
    ShowInformation(FormatText("%s 프로그램 제거가 완료되었습니다.", {ProductName}));
    return true;
}
