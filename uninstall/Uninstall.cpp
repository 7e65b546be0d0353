// Removal of an installation, and of an earlier VAN module before a new one is installed.
#include "app/SetupMain.h"
#include "app/SetupConst.h"
#include "app/SetupText.h"

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/System.h"
#include "platform/Windows.h"

#include <string>
#include <vector>

namespace {

const char* const BatchFileName = "ValdoroDel.bat";
const char* const NoFolderText = "%s 설치 폴더를 지정하지 않아 설치를 제거할 수 없습니다.";
const char* const SystemFolderText = "%s 프로그램이 시스템 폴더에 설치되어 있어 제거할 수 없습니다.";
const char* const UndeletedText = "%s 프로그램 제거 도중 일부 파일이 삭제되지 않았습니다.";
const char* const DeletedAtRestartText = "\r재부팅하면 지워지지만 지워지지 않을 경우 수동으로 제거하십시오.";
// How long a product window may take to answer the end-session query.
const win::UINT EndSessionAnswerMs = 2000;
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

// A folder as Windows itself names it, ending with "\": made full (no "." or "..", no relative
// part) and long (no 8.3 short names), so that no other spelling of a folder slips past the
// comparisons below. Empty for a relative path or one that cannot be resolved; a folder that
// does not exist keeps its full form when mayBeMissing is set.
std::string CanonicalFolder(const std::string& path, bool mayBeMissing) {
    std::string full, longPath;
    if (!IsFullLocalPath(path) || !win::GetFullPathName(path, full)) return "";
    if (!win::GetLongPathName(full, longPath)) {
        if (!mayBeMissing) return "";
        longPath = full;
    }
    if (longPath.empty() || longPath.back() != '\\') longPath += '\\';
    return longPath;
}

// The folders that no removal may take, nor any folder holding one of them: the Windows and
// system folders, both program-files folders and the engine's folders in them, and the shell's
// and profiles' folders (which also guards each profile and the profiles' root above them).
std::vector<std::string> ShellFolders(const TSetupMainForm& form) {
    std::vector<std::string> folders = {form.WindowsFolder, form.SystemFolder, form.ProgramFilesFolder,
                                        win::GetTempPath()};
    for (win::CSIDL csidl :
         {win::CSIDL::DESKTOP, win::CSIDL::PROGRAMS, win::CSIDL::PERSONAL, win::CSIDL::STARTMENU, win::CSIDL::FONTS,
          win::CSIDL::COMMON_STARTMENU, win::CSIDL::COMMON_PROGRAMS, win::CSIDL::COMMON_DESKTOPDIRECTORY,
          win::CSIDL::APPDATA, win::CSIDL::COMMON_APPDATA, win::CSIDL::WINDOWS, win::CSIDL::SYSTEM,
          win::CSIDL::PROGRAM_FILES, win::CSIDL::PROFILE, win::CSIDL::COMMON_DOCUMENTS}) {
        std::string folder;
        if (win::SHGetFolderPath(csidl, folder)) folders.push_back(folder);
    }
    // A 32-bit program is shown "Program Files (x86)" on 64-bit Windows; the native folder is
    // guarded as well.
    std::string native = win::ExpandEnvironmentStrings("%ProgramW6432%");
    if (native.find('%') != std::string::npos || native.empty()) {
        native = form.ProgramFilesFolder;
        while (!native.empty() && native.back() == '\\')
            native.pop_back();
        const std::string x86 = " (x86)";
        if (native.size() > x86.size() && win::EndsWithText(native, x86)) native.resize(native.size() - x86.size());
    }
    folders.push_back(native);
    for (const std::string& programFiles : {form.ProgramFilesFolder, native}) {
        std::string engine = programFiles;
        if (!engine.empty() && engine.back() != '\\') engine += '\\';
        folders.push_back(engine + "Microsoft SQL Server");
    }
    std::vector<std::string> canonical;
    for (const std::string& folder : folders) {
        const std::string c = CanonicalFolder(folder, true);
        if (!c.empty()) canonical.push_back(c);
    }
    return canonical;
}

// True for a drive root, or a folder that is one of the shell folders or holds one. Both sides
// canonical.
bool IsShellFolderOrAbove(const std::string& folder, const std::vector<std::string>& shellFolders) {
    const std::string lower = win::LowerAscii(folder);
    if (lower.size() <= 3) return true; // "c:\"
    for (const std::string& shell : shellFolders)
        if (win::LowerAscii(shell).rfind(lower, 0) == 0) return true;
    return false;
}

// The folder the installation recorded: the product key's "path" and the uninstall entry's
// "InstallLocation", when both are there and name the same folder; empty otherwise.
std::string RecordedFolder() {
    std::string productPath, entryPath;
    {
        win::TRegistry registry(win::KeyAccess::ReadOnly);
        registry.RootKey = win::HKEY_LOCAL_MACHINE;
        if (registry.OpenKey(ProductKey, false) && registry.ValueExists("path")) productPath = registry.ReadString("path");
    }
    {
        win::TRegistry registry(win::KeyAccess::ReadOnly);
        registry.RootKey = win::HKEY_LOCAL_MACHINE;
        if (registry.OpenKey(std::string(UninstallKey) + "\\" + UninstallKeyName, false) &&
            registry.ValueExists("InstallLocation"))
            entryPath = registry.ReadString("InstallLocation");
    }
    const std::string product = CanonicalFolder(productPath, false);
    if (product.empty() || !win::SameText(product, CanonicalFolder(entryPath, false))) return "";
    return product;
}

// The product's own files: its programs or its settings file.
bool HoldsProductFiles(const std::string& folder) {
    std::vector<std::string> names = {"Config.ini"};
    for (const auto* programs : {&BackOfficePrograms, &PosPrograms})
        for (const std::string& name : (*programs)[ProgramExecutables])
            names.push_back(name);
    for (const std::string& name : names)
        if (win::FileExists(folder + name)) return true;
    return false;
}

// Data and log files of a database and their backups: never deleted by the removal, never put
// into the batch file.
bool IsDatabaseFile(const std::string& name) {
    const std::string lower = win::LowerAscii(name);
    for (const char* extension : {".mdf", ".ldf", ".ndf", ".bak"})
        if (lower.find(extension) != std::string::npos) return true;
    return false;
}

// True when the folder or any folder below it holds a database file (or is too deep to tell).
bool HoldsDatabaseFiles(const std::string& folder, int depth = 0) {
    if (depth > 32) return true;
    std::vector<win::FindData> entries;
    win::FindFiles(folder + "\\*.*", entries);
    for (const auto& entry : entries) {
        if (entry.name.empty() || entry.name == "." || entry.name == "..") continue;
        if (entry.IsDirectory() ? HoldsDatabaseFiles(folder + "\\" + entry.name, depth + 1) : IsDatabaseFile(entry.name))
            return true;
    }
    return false;
}

// A VAN file list line is trusted only as the system folder followed by a plain file name, as
// the VAN module step writes it: another folder, "..", a relative path, a stream or a name that
// Windows would trim names a file the module did not put there.
bool IsVanModuleFile(const std::string& line, const std::string& systemFolder) {
    if (line.size() <= systemFolder.size() || !win::SameText(line.substr(0, systemFolder.size()), systemFolder))
        return false;
    const std::string name = line.substr(systemFolder.size());
    return name.find_first_of("\\/:*?\"<>|") == std::string::npos && name.back() != '.' && name.back() != ' ' &&
           name.front() != ' ' && !IsDatabaseFile(name);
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

// Phase 1 of the full removal: the folder comes from the command line, which anyone can change.
// Only the folder the installation recorded, holding the product's files, is removed; never a
// drive, the system's, shell's or profiles' folders or a folder holding one of them. False when
// the user has been told why nothing is removed.
static bool CheckRemovalFolder(TSetupMainForm& form) {
    if (form.UninstallFolder.empty() || !win::DirectoryExists(form.UninstallFolder)) {
        form.ShowError(FormatText(NoFolderText, {ProductName}));
        return false;
    }
    // A relative path would be taken against whatever the current folder happens to be.
    const std::string folder = CanonicalFolder(form.UninstallFolder, false);
    if (folder.empty() ||
        win::LowerAscii(folder).find(win::LowerAscii(CanonicalFolder(form.WindowsFolder, true))) != std::string::npos ||
        win::LowerAscii(folder).find(win::LowerAscii(form.WindowsFolder)) != std::string::npos ||
        IsShellFolderOrAbove(folder, ShellFolders(form))) {
        form.ShowError(FormatText(SystemFolderText, {ProductName}));
        return false;
    }
    if (!win::SameText(folder, RecordedFolder()) || !HoldsProductFiles(folder)) {
        form.ShowError(FormatText(NoFolderText, {ProductName}));
        return false;
    }
    form.UninstallFolder = folder;
    return true;
}

// Phase 2: firewall openings, shortcuts, and the controls of the installation folder and of its
// "DLL" folder, where the program files put theirs.
static void RemoveRegistrations(TSetupMainForm& form) {
    form.ConfigureFirewall(form.UninstallFolder, false);

    form.RemoveShortcuts(BackOfficePrograms[ProgramExecutables][0], true, true);
    form.RemoveShortcuts(PosPrograms[ProgramExecutables][0], true, true);
    std::string setupFolder, setupName;
    SplitPath(win::ParamStr(0), setupFolder, setupName);
    form.RemoveShortcuts(setupName, false, true);
    form.RemoveProgramGroup(ProductGroup);

    for (const std::string& controls : {form.UninstallFolder, form.UninstallFolder + "DLL\\"}) {
        std::vector<win::FindData> found;
        win::FindFiles(controls + "*.ocx", found);
        for (const auto& entry : found)
            if (!entry.name.empty() && entry.name[0] != '.')
                form.RunProgram("regsvr32.exe", FormatText(UnregisterParameters, {controls, entry.name}), "", false,
                                true);
    }
}

// Phase 3, common to both forms: the uninstallers of the security module and of the POS
// management program, then the files the VAN module put into the system folder. A file that
// cannot be deleted goes to pending.
static void RemoveVanModule(TSetupMainForm& form, std::vector<std::string>& pending) {
    form.RunProgram(FormatText("%sSoftCamp\\Secure KeyStroke for POS\\%s", {form.ProgramFilesFolder, "UnSCSKPOS.exe"}),
                    "-u", "", false, true);
    form.RunProgram(form.SystemFolder + "TillConsole.exe", "-u", "", false, true);

    const std::string vanList = form.SystemFolder + VanListFileName;
    if (!win::FileExists(vanList)) return;
    std::string bytes;
    win::ReadFileBytes(vanList, bytes);
    for (const std::string& line : TextLines(win::TextFileToUtf8(bytes))) {
        if (line.empty() || line[0] == '[' || !IsVanModuleFile(line, form.SystemFolder) || !win::FileExists(line))
            continue;
        if (win::LowerAscii(line).find(".ocx") != std::string::npos) {
            std::string folder, name;
            SplitPath(line, folder, name);
            form.RunProgram("regsvr32.exe", FormatText(UnregisterParameters, {folder, name}), "", false, true);
        }
        if (!win::DeleteFile(line)) pending.push_back(line);
    }
    win::DeleteFile(vanList);
}

// Phase 4: the product's running programs are asked to end, three times over.
static void AskProgramsToEnd() {
    for (int pass = 0; pass < 3; ++pass) {
        for (std::size_t row = 0; row < ProgramWindows[ProgramWindowTitles].size(); ++row) {
            const std::string& title = ProgramWindows[ProgramWindowTitles][row];
            const std::string& windowClass = ProgramWindows[ProgramWindowClasses][row];
            if (title.empty() && windowClass.empty()) continue;
            // An empty column matches any, as a null name does.
            const win::HWND window = win::FindWindow(windowClass.empty() ? nullptr : windowClass.c_str(),
                                                     title.empty() ? nullptr : title.c_str());
            if (window == 0) continue;
            // A program that never answers cannot hold the removal.
            win::LRESULT answer = 0;
            win::SendMessageTimeout(window, win::WM_QUERYENDSESSION, 0, 0, win::SMTO_ABORTIFHUNG, EndSessionAnswerMs,
                                    answer);
            win::Sleep(500);
        }
    }
}

// Phase 5: the folder's contents. Database files stay, and so does every folder that holds one
// at any depth. A file that cannot be deleted goes to pending.
static void RemoveFolderContents(TSetupMainForm& form, std::vector<std::string>& pending) {
    std::vector<win::FindData> entries;
    win::FindFiles(form.UninstallFolder + "*.*", entries);
    for (const auto& entry : entries) {
        if (entry.name.empty() || entry.name[0] == '.') continue;
        const std::string path = form.UninstallFolder + entry.name;
        if (!entry.IsDirectory()) {
            if (!IsDatabaseFile(entry.name) && !win::DeleteFile(path)) pending.push_back(path);
            continue;
        }
        if (!HoldsDatabaseFiles(path)) form.DeleteFolder(path, true);
    }
}

// Phase 6: the emptied folder, then each parent that has become empty, short of the shell's
// folders (an emptied "My Documents" stays).
static void RemoveEmptyFolders(const TSetupMainForm& form, const std::string& installationFolder) {
    const std::vector<std::string> shellFolders = ShellFolders(form);
    std::string path = installationFolder.substr(0, installationFolder.size() - 1);
    for (;;) {
        const auto slash = path.find_last_of('\\');
        if (slash == std::string::npos || slash + 1 >= path.size()) break;
        if (IsShellFolderOrAbove(path + "\\", shellFolders)) break;
        const std::string name = path.substr(slash + 1);
        path = path.substr(0, slash);
        if (!win::SetCurrentDirectory(path.size() == 2 ? path + "\\" : path) || !win::RemoveDirectory(name)) break;
    }
}

// Phase 7: the product key's folder, the batch file for what is still in use, the uninstall
// entry. Files still in use go at the next logon. A name the ANSI code page cannot hold would
// turn into "?", a wildcard for del, and a database file is never deleted: such a file gets no
// line. True when every pending file has its line.
static bool RemoveRegistryEntriesAndSchedule(TSetupMainForm& form, const std::vector<std::string>& pending) {
    {
        win::TRegistry registry;
        registry.RootKey = win::HKEY_LOCAL_MACHINE;
        if (registry.OpenKey(ProductKey, false) && registry.ValueExists("path")) registry.DeleteValue("path");
    }

    std::vector<std::string> batchLines;
    for (const std::string& file : pending) {
        std::string folder, name;
        SplitPath(file, folder, name);
        if (win::AnsiToUtf8(win::Utf8ToAnsi(file)) == file && !IsDatabaseFile(name))
            batchLines.push_back(DeleteLine(BatchEscape(file)));
    }
    const bool allNamed = batchLines.size() == pending.size();
    if (!batchLines.empty()) {
        const std::string batchFile = form.WindowsFolder + BatchFileName;
        batchLines.push_back(DeleteLine(BatchEscape(batchFile)));
        std::string text;
        for (const std::string& line : batchLines)
            text += line + "\r\n";
        win::WriteFileBytes(batchFile, win::Utf8ToAnsi(text));
        win::TRegistry registry;
        registry.RootKey = win::HKEY_LOCAL_MACHINE;
        if (registry.OpenKey(RunOnceKey, false))
            registry.WriteString(BatchFileName, "\"" + batchFile + "\"");
    }

    win::TRegistry registry;
    registry.RootKey = win::HKEY_LOCAL_MACHINE;
    if (registry.OpenKey(UninstallKey, false) && registry.KeyExists(UninstallKeyName)) registry.DeleteKey(UninstallKeyName);
    return allNamed;
}

bool TSetupMainForm::UninstallProgram(bool VanModuleOnly) {
    std::vector<std::string> pending;
    if (VanModuleOnly) {
        RemoveVanModule(*this, pending);
        if (pending.empty()) return true;
        ShowError("기존 VAN 모듈이 사용 중이어서 새로 설치할 수 없습니다.\r재부팅 후 다시 설치하여 주십시오.");
        Close();
        return false;
    }

    if (!CheckRemovalFolder(*this)) return true;
    RemoveRegistrations(*this);
    RemoveVanModule(*this, pending);
    AskProgramsToEnd();
    RemoveFolderContents(*this, pending);
    RemoveEmptyFolders(*this, UninstallFolder);
    const bool allScheduled = RemoveRegistryEntriesAndSchedule(*this, pending);

    // The restart is promised only when the batch file names every file that stayed.
    if (!pending.empty())
        ShowInformation(FormatText(std::string(UndeletedText) + (allScheduled ? DeletedAtRestartText : ""), {ProductName}));
    ShowInformation(FormatText("%s 프로그램 제거가 완료되었습니다.", {ProductName}));
    return true;
}
