// The folder of a previous installation, and the source folder that receives this run's files.
#include "app/SetupCommonConst.h"
#include "app/SetupMain.h"
#include "app/SetupConst.h"

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/System.h"
#include "platform/Text.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* const DefaultSubFolder = "ValdoroSys\\FoodPOS\\";
const char* const DefaultTempFolder = "C:\\Temp\\";
// The name the self-extracting module gives its unpacking folders.
const char* const SfxFolderPrefix = "7ZipSfx.";
const char* const LeftoverMask = "*valdoro*.*";
// Written into a candidate as soon as a run takes it, before any download: a run that is
// killed leaves its folder with this mark, so the next run knows the folder for its own and
// clears it, whatever the killed run had fetched into it.
const char* const OwnerMark = "ValdoroSetup.source";
constexpr int CandidateCount = 1000;

// The first line of a text file, as a string list loaded from it would hold it.
bool ReadFirstLine(const std::string& path, std::string& line) {
    std::string data;
    if (!win::ReadFileBytes(path, data) || data.empty()) return false;
    data = win::TextFileToUtf8(data);
    line = data.substr(0, data.find_first_of("\r\n"));
    return true;
}

// Entries of a listing, without those whose name is empty or begins with ".".
bool HasRealEntries(const std::string& pattern) {
    std::vector<win::FindData> found;
    if (!win::FindFiles(pattern, found)) return false;
    for (const auto& entry : found)
        if (!entry.name.empty() && entry.name[0] != '.') return true;
    return false;
}

} // namespace

// The candidate becomes this run's source folder, marked as ours.
static void TakeSourceFolder(TSetupMainForm& form, const std::string& candidate) {
    form.SourceFolder = candidate;
    form.SourceFolderOwned = true;
    win::WriteFileBytes(candidate + OwnerMark, "");
}

// Empties a source folder entry by entry, all but its owner mark. Deleted with the rest, the
// mark goes where its name sorts, before packages such as "WindowsXP-...": a run killed just
// after it, while clearing or removing the folder, left the folder unmarked with the rest of
// its packages, and every later run took it for another program's. False when an entry stays
// (a program still holds it); the mark then stays with it.
static bool ClearAllButMark(TSetupMainForm& form, const std::string& folder) {
    std::vector<win::FindData> entries;
    if (!win::FindFiles(folder + "*.*", entries)) {
        const win::DWORD error = win::GetLastError();
        return error == win::ERROR_FILE_NOT_FOUND || error == win::ERROR_PATH_NOT_FOUND;
    }
    bool cleared = true;
    for (const auto& entry : entries) {
        if (win::LowerAscii(entry.name) == win::LowerAscii(OwnerMark)) continue;
        if (!form.DeleteFolder(folder + entry.name, true)) cleared = false;
    }
    return cleared;
}

void TSetupMainForm::LoadInstalledFolder() {
    std::string folder;
    {
        win::TRegistry registry(win::KeyAccess::ReadOnly);
        registry.RootKey = win::HKEY_LOCAL_MACHINE;
        try {
            if (registry.OpenKey(ProductKey, false)) folder = registry.ReadString("path");
        } catch (const win::ERegistryException&) {
            folder.clear(); // a "path" of another type is no usable folder: propose the default
        }
    }
    SetupFolderEdit->SetText(folder);

    if (SetupFolderEdit->Text().empty()) {
        std::string base;
        if (win::GetDriveType("D:\\") == win::DRIVE_FIXED) {
            base = "D:\\";
        } else {
            std::string programFiles;
            if (win::SHGetFolderPath(win::CSIDL::PROGRAM_FILES, programFiles))
                base = IncludeBackslash(programFiles);
        }
        if (!base.empty()) base += DefaultSubFolder;
        SetupFolderEdit->SetText(base);
    }
    SetupFolderEdit->SetText(IncludeBackslash(SetupFolderEdit->Text()));
    ProgramInstalledFolder = SetupFolderEdit->Text();

    // Preselect the VAN of the previous installation; its option stays unticked.
    std::string line;
    if (!ReadFirstLine(SystemFolder + VanListFileName, line)) return;
    if (line.empty() || line[0] != '[') return;
    std::string code;
    for (char c : line.substr(1))
        if (c != ']') code += c;
    if (code.empty()) return;
    for (int i = 0; i < VanCount; ++i) {
        if (VanCodes[i] == code) {
            VanModuleComboBox->SetItemIndex(i);
            return;
        }
    }
}

void TSetupMainForm::CleanTemporaryFiles() {
    std::string temp = win::GetTempPath();
    // A temp path that does not fit the query's buffer comes back empty, as Windows leaves the
    // buffer unfilled; never a cut, different path.
    if (win::Utf16Length(temp) >= win::MAX_PATH) temp.clear();
    if (temp.empty()) temp = DefaultTempFolder;
    SourceFolder = IncludeBackslash(temp);
    SourceFolderOwned = false;

    // Started from a folder that a self-extracting package unpacked for this run: use it as it
    // is, without clearing.
    std::string exe = win::ParamStr(0);
    if (win::LowerAscii(exe).find(win::LowerAscii(SourceFolder + SfxFolderPrefix)) != std::string::npos) {
        SourceFolder = exe.substr(0, exe.find_last_of('\\') + 1);
        SourceFolderOwned = true;
        return;
    }

    const std::string temporaryFolder = SourceFolder;
    for (int number = 0; number < CandidateCount; ++number) {
        char name[16];
        std::snprintf(name, sizeof name, "%s%03d\\", SfxFolderPrefix, number);
        std::string candidate = temporaryFolder + name;
        if (win::DirectoryExists(candidate)) {
            // Empty, or holding leftovers of an earlier setup run: ours to clear. Anything else
            // belongs to another program and is left alone.
            bool usable = win::FileExists(candidate + OwnerMark) || !HasRealEntries(candidate + "*.*") ||
                          HasRealEntries(candidate + LeftoverMask);
            if (!usable) continue;
            TakeSourceFolder(*this, candidate);
            ClearAllButMark(*this, candidate);
            return;
        }
        if (ForceFolder(candidate, "")) {
            TakeSourceFolder(*this, candidate);
            return;
        }
    }
    // No candidate usable: the temp folder itself, which the end of the run must not remove.
}

void TSetupMainForm::RemoveSourceFolder() {
    // The temp folder itself holds other programs' files: files this run downloaded there stay.
    if (!SourceFolderOwned || SourceFolder.empty()) return;
    // The mark goes last, with the folder: until then the next run knows the folder for its own.
    if (!ClearAllButMark(*this, SourceFolder)) return;
    DeleteFolder(SourceFolder, true);
}
