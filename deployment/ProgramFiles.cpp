// Program file deployment: MDAC where it is missing, then every file that the published list
// "ValdoroSetup.ini" names for the chosen programs, copied into its destination folder.
#include "app/SetupMain.h"
#include "app/SetupCommonConst.h"
#include "app/SetupConst.h"
#include "app/SetupText.h"
#include "deployment/Controls.h"

#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"

#include <string>
#include <vector>

namespace {

const char* const ListFile = "ValdoroSetup.ini";
const char* const MdacInstaller = "MDAC_TYP.exe";
const char* const MdacTitle = "MDAC";
constexpr double MdacRequired = 2.81;

// "2.81.1117.0" -> "2.81", "6.0.6001.18000" -> "6.0": major.minor of the installed MDAC, or ""
// when the text has no such shape.
std::string MdacMajorMinor(std::string version) {
    if (version.size() <= 4) return "";
    if (version[3] == '.')
        version.resize(3);
    else if (version[4] == '.')
        version.resize(4);
    else if (version.size() > 5 && version[5] == '.')
        version.resize(5);
    if (version.size() < 3 || version.size() > 5 || version.find('.') == std::string::npos) return "";
    return version;
}

std::string InstalledMdacVersion() {
    win::TRegistry registry(win::KeyAccess::ReadOnly);
    registry.RootKey = win::HKEY_LOCAL_MACHINE;
    if (!registry.OpenKeyReadOnly("SOFTWARE\\Microsoft\\DataAccess")) return "";
    return registry.ValueExists("FullInstallVer") ? registry.ReadString("FullInstallVer") : "";
}

// The local name of a requested name: what follows its first "/".
std::string LocalName(const std::string& requested) {
    const auto slash = requested.find('/');
    return slash == std::string::npos ? requested : requested.substr(slash + 1);
}

// A local name becomes a path under its destination folder: it must stay there. Empty names,
// drive or stream colons, ".." parts and rooted names would write elsewhere.
bool SafeLocalName(const std::string& local) {
    if (local.empty() || local.find(':') != std::string::npos) return false;
    if (local.front() == '\\' || local.front() == '/') return false;
    std::size_t from = 0;
    for (;;) {
        const auto end = local.find_first_of("\\/", from);
        const std::string part = local.substr(from, end == std::string::npos ? std::string::npos : end - from);
        if (part == "..") return false;
        if (end == std::string::npos) return true;
        from = end + 1;
    }
}

} // namespace

bool TSetupMainForm::InstallProgramFiles() {
    const bool pos = Chosen(ProgramPosCheckBox);
    const bool back = Chosen(ProgramBackCheckBox);
    if (!pos && !back) return true;

    auto fail = [this] {
        if (Chosen(ProgramBackCheckBox)) ProgramBackCheckBox->SetChecked(false);
        if (Chosen(ProgramPosCheckBox)) ProgramPosCheckBox->SetChecked(false);
        return false;
    };
    // A control that cannot be registered ends the whole run through the exception report;
    // the programs are then not done.
    struct UntickOnThrow {
        TSetupMainForm* form;
        bool armed = true;
        ~UntickOnThrow() {
            if (!armed) return;
            if (Chosen(form->ProgramBackCheckBox)) form->ProgramBackCheckBox->SetChecked(false);
            if (Chosen(form->ProgramPosCheckBox)) form->ProgramPosCheckBox->SetChecked(false);
        }
    } untickOnThrow{this};

    // 1. MDAC on 32-bit client Windows.
    if (!WindowsServer && !Windows64bit) {
        if (SafeStrToFloat(MdacMajorMinor(InstalledMdacVersion())) < MdacRequired) {
            if (!DownloadFile(MdacTitle, MdacInstaller, false, CommonBaseURL()) ||
                !RunProgram(SourceFolder + MdacInstaller, "/q", MdacTitle, true, true)) {
                ShowError(InstallFailedText(MdacTitle));
                untickOnThrow.armed = false;
                return fail();
            }
        }
    }

    // 2. The list of files.
    if (!DownloadFile(ProductName, ListFile, false, "") || !win::FileExists(SourceFolder + ListFile)) {
        ShowError(DownloadFailedText(ProductName, ListFile));
        untickOnThrow.armed = false;
        return fail();
    }

    // 3. The sections of the wanted programs, then the common one.
    std::vector<std::string> files;
    std::vector<std::string> codes;
    {
        win::TIniFile list(SourceFolder + ListFile);
        auto add = [&](const char* section) {
            for (const std::string& name : list.ReadSection(section)) {
                files.push_back(name);
                codes.push_back(list.ReadString(section, name, "APP"));
            }
        };
        if (pos) add("POS");
        if (back) add("BACK");
        add("COMMON");
    }

    // A name that would land outside its destination is refused before anything is fetched.
    for (const std::string& name : files) {
        if (!SafeLocalName(LocalName(name))) {
            ShowError(DownloadFailedText(ProductName, name));
            untickOnThrow.armed = false;
            return fail();
        }
    }

    // 4. Every file in one download.
    THTTPResult results;
    DownloadFiles("", files, true, "", results);
    if (results.empty() || results.size() != files.size()) {
        ShowError(DownloadFailedText(ProductName, ""));
        untickOnThrow.armed = false;
        return fail();
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!results[i]) {
            ShowError(DownloadFailedText(ProductName, files[i]));
            untickOnThrow.armed = false;
            return fail();
        }
    }

    // 5. From here on, files are known by their local names.
    for (std::string& name : files)
        name = LocalName(name);

    // 6. Both subfolders, whether or not a file goes there.
    const std::string folder = SetupFolderEdit->Text();
    if (!ForceFolder(folder + "DLL", ProductName) || !ForceFolder(folder + "Download", ProductName)) {
        untickOnThrow.armed = false;
        return fail();
    }

    auto destination = [&](const std::string& code) {
        if (win::SameText(code, "WIN")) return WindowsFolder;
        if (win::SameText(code, "SYS")) return SystemFolder;
        if (win::SameText(code, "DLL")) return folder + "DLL\\";
        if (win::SameText(code, "Download")) return folder + "Download\\";
        return folder;
    };

    // 7. Copy, registering the controls where they land.
    std::string lastFolder = folder;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string target = destination(codes[i]);
        lastFolder = target;
        ShowProgress(FormatText("%s 복사 중...", {ProductName}));
        if (!ReplaceFile(SourceFolder + files[i], target + files[i])) {
            ShowError(CopyFailedText(ProductName, files[i]));
            untickOnThrow.armed = false;
            return fail();
        }
        if (win::LowerAscii(files[i]).find(".ocx") != std::string::npos) RegisterControl(target + files[i]);
    }
    untickOnThrow.armed = false;

    // 8. The manual under its Korean name, beside the last file; only when it was shipped, so
    // that a missing manual never deletes the copy already there.
    if (win::FileExists(lastFolder + HelpFileNames[0])) ReplaceFile(lastFolder + HelpFileNames[0], lastFolder + HelpFileNames[1]);

    // 9. Done.
    if (Chosen(ProgramBackCheckBox)) ProgramBackCheckBox->SetEnabled(false);
    if (Chosen(ProgramPosCheckBox)) ProgramPosCheckBox->SetEnabled(false);
    return true;
}
