// Shell shortcuts for all users: made on the common desktop and in a start-menu group, found by
// the program they point to, and removed with the group folders they leave empty.
#include "app/SetupMain.h"
#include "app/SetupText.h"
#include "deployment/Controls.h"

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/ShellLink.h"
#include "platform/System.h"
#include "platform/Text.h"

#include <memory>
#include <string>
#include <vector>

namespace {

std::string FileNamePart(const std::string& path) {
    const auto slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string ShellFolder(win::CSIDL csidl) {
    std::string folder;
    if (!win::SHGetFolderPath(csidl, folder)) return "";
    return folder;
}

// The target of a shortcut file; empty when it cannot be read as one.
std::string LinkTarget(const std::string& file) {
    std::unique_ptr<win::ShellLink> link;
    if (win::FAILED(win::CoCreateShellLink(link))) return "";
    if (win::FAILED(link->Load(file, 0))) return "";
    std::string target;
    if (link->GetPath(target, win::MAX_PATH, win::SLGP_UNCPRIORITY) != win::S_OK) return "";
    return target;
}

// A depth-first search below Folder for the first shortcut that Matches.
template <class Match> void FindShortcut(const std::string& Folder, const Match& matches, std::string& FoundPath) {
    FoundPath.clear();
    std::vector<win::FindData> entries;
    win::FindFiles(Folder + "*.*", entries);
    for (const auto& entry : entries) {
        if (entry.name.empty() || entry.name[0] == '.') continue;
        if (entry.IsDirectory()) {
            FindShortcut(Folder + entry.name + "\\", matches, FoundPath);
            if (!FoundPath.empty()) return;
        } else if (win::LowerAscii(entry.name).find(".lnk") != std::string::npos) {
            if (matches(LinkTarget(Folder + entry.name))) {
                FoundPath = Folder + entry.name;
                return;
            }
        }
    }
}

// Climbs from folder while the group folders are empty, never to the programs folder itself.
void RemoveEmptyGroups(const std::string& programs, std::string folder) {
    while (folder.size() > programs.size() && win::SameText(folder.substr(0, programs.size() + 1), programs + "\\")) {
        const std::string parent = FolderOf(folder);
        if (!win::SetCurrentDirectory(parent.size() == 2 ? parent + "\\" : parent) ||
            !win::RemoveDirectory(FileNamePart(folder)))
            break;
        folder = parent;
    }
}

} // namespace

void DeleteShortcuts(const std::string& Folder, const std::string& FileName, std::string& FoundPath) {
    FindShortcut(
        Folder, [&](const std::string& target) { return !target.empty() && FileNamePart(target) == FileName; },
        FoundPath);
}

bool TSetupMainForm::CreateShortcut(const std::string& FileName, const std::string& Arguments,
                                    const std::string& ShortcutName, const std::string& GroupName, bool OnDesktop,
                                    bool InProgramGroup) {
    if (!win::FileExists(FileName)) return true;

    std::unique_ptr<win::ShellLink> link;
    // The object itself not being there is the system's OLE error, which the caller lets escape.
    if (win::FAILED(win::CoCreateShellLink(link))) throw EOleSysError(win::SysErrorMessage(win::GetLastError()));
    link->SetDescription("발도로시스 " + ShortcutName + " 프로그램");
    link->SetPath(FileName);
    link->SetArguments(Arguments);
    link->SetWorkingDirectory(FolderOf(FileName));

    if (OnDesktop &&
        win::FAILED(link->Save(ShellFolder(win::CSIDL::COMMON_DESKTOPDIRECTORY) + "\\" + ShortcutName + ".lnk", false)))
        return false;
    if (InProgramGroup) {
        const std::string group = ShellFolder(win::CSIDL::COMMON_PROGRAMS) + "\\" + GroupName;
        if (!ForceFolder(group, "프로그램 그룹")) return false;
        if (win::FAILED(link->Save(group + "\\" + ShortcutName + ".lnk", false))) return false;
    }
    return true;
}

void TSetupMainForm::RemoveShortcuts(const std::string& FileName, bool FromDesktop, bool FromProgramGroup) {
    // The setup's own file name is generic ("Setup.exe"): only a shortcut to the copy in the
    // Windows folder is the product's.
    std::string setupName = FileNamePart(win::ParamStr(0));
    const bool ownSetup = win::SameText(FileName, setupName);
    auto matches = [&](const std::string& target) {
        if (target.empty() || FileNamePart(target) != FileName) return false;
        return !ownSetup || win::SameText(target, WindowsFolder + FileName);
    };

    std::string found;
    if (FromDesktop) {
        FindShortcut(IncludeBackslash(ShellFolder(win::CSIDL::COMMON_DESKTOPDIRECTORY)), matches, found);
        if (!found.empty()) win::DeleteFile(found);
    }
    if (FromProgramGroup) {
        const std::string programs = ShellFolder(win::CSIDL::COMMON_PROGRAMS);
        FindShortcut(IncludeBackslash(programs), matches, found);
        if (!found.empty()) {
            win::DeleteFile(found);
            RemoveEmptyGroups(programs, FolderOf(found));
        }
    }
}

void TSetupMainForm::RemoveProgramGroup(const std::string& GroupName) {
    // Empty already when a removal that deleted the last shortcut was ended before its climb.
    const std::string programs = ShellFolder(win::CSIDL::COMMON_PROGRAMS);
    if (!programs.empty() && !GroupName.empty()) RemoveEmptyGroups(programs, programs + "\\" + GroupName);
}
