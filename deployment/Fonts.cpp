// Korean fonts: Malgun Gothic and the Human font pair where Windows lacks them, and ClearType
// font smoothing.
#include "app/SetupMain.h"
#include "app/SetupText.h"

#include "platform/BackendFailure.h"
#include "platform/Files.h"
#include "platform/Fonts.h"
#include "platform/Registry.h"
#include "platform/System.h"
#include "platform/Text.h"

#include <string>

namespace {

const char* const FontsKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
const char* const FontTitle = "글꼴";
const char* const MalgunFile = "malgun.ttf";
const char* const MalgunPackage = "VistaFont_KOR.exe";
const char* const HumanFile = "hmfmmuex.ttc";
const char* const HumanValue = "휴먼모음T & 휴먼엑스포 (TrueType)";

// OpenKey with false does not create the key, so a missing key is left untouched; FontSmoothing is
// written as a string and FontSmoothingType as an integer.
void WriteSmoothing(win::HKEY root, const std::string& key) {
    win::TRegistry registry;
    registry.RootKey = root;
    if (!registry.OpenKey(key, false)) return;
    registry.WriteString("FontSmoothing", "2");
    registry.WriteInteger("FontSmoothingType", 2);
}

} // namespace

bool TSetupMainForm::InstallFonts() {
    // Fonts matter only for the back-office or POS programs; with neither chosen there is nothing
    // to do, which counts as success.
    if (!ProgramBackCheckBox->Checked() && !ProgramPosCheckBox->Checked()) return true;

    bool malgun = false;
    bool human = false;
    {
        // The read-only registry object lives in this block, so it is closed before the later
        // writes to the same key.
        win::TRegistry registry(win::KeyAccess::ReadOnly);
        registry.RootKey = win::HKEY_LOCAL_MACHINE;
        if (registry.OpenKeyReadOnly(FontsKey)) {
            for (const std::string& name : registry.GetValueNames()) {
                win::RegDataType type;
                // Only string data is read, since each value's data holds a font file name; other
                // types are skipped.
                if (!registry.GetDataType(name, type) ||
                    (type != win::RegDataType::REG_SZ && type != win::RegDataType::REG_EXPAND_SZ))
                    continue;
                const std::string data = win::LowerAscii(registry.ReadString(name));
                if (data == MalgunFile) malgun = true;
                if (data == HumanFile) human = true;
                // Once both files are found the method returns at once, which also skips the
                // smoothing writes at the end.
                if (malgun && human) return true;
            }
        }
    }

    // A failed download skips the package quietly, and the installer's result is not checked.
    if (!malgun && DownloadFile(FontTitle, MalgunPackage, true, CommonBaseURL()))
        RunProgram(SourceFolder + MalgunPackage, "/q", FontTitle, true, true);

    if (!human && DownloadFile(FontTitle, HumanFile, true, CommonBaseURL())) {
        std::string fonts;
        // When the shell lookup fails or gives an empty path, the fonts folder under WindowsFolder
        // is used.
        if (!win::SHGetFolderPath(win::CSIDL::FONTS, fonts) || fonts.empty()) fonts = WindowsFolder + "Fonts";
        fonts = IncludeBackslash(fonts);
        if (win::DirectoryExists(fonts)) {
            ShowProgress(FormatText("%s 복사 중...", {FontTitle}));
            ReplaceFile(SourceFolder + HumanFile, fonts + HumanFile);
            // A font registered without its file would stay broken for good.
            if (win::FileExists(fonts + HumanFile)) {
                {
                    win::TRegistry registry;
                    registry.RootKey = win::HKEY_LOCAL_MACHINE;
                    // OpenKey with false does not create the key; the file, already copied, then
                    // stays unregistered.
                    if (registry.OpenKey(FontsKey, false)) registry.WriteString(HumanValue, HumanFile);
                }
                ShowProgress(FormatText("%s 설치 중...", {FontTitle}));
                try {
                    // AddFontResource returns how many fonts it added; only a nonzero count
                    // broadcasts WM_FONTCHANGE so running programs see the font.
                    if (win::AddFontResource(HumanFile) != 0)
                        win::SendNotifyMessage(win::HWND_BROADCAST, win::WM_FONTCHANGE, 0, 0);
                } catch (const win::EBackendFailure&) {
                    throw;
                } catch (const std::exception&) {
                    // Making the font available at once is a courtesy; it is there after a restart.
                }
            }
        }
    }

    // Both the current user's settings and the .DEFAULT profile under HKEY_USERS get the smoothing
    // values.
    WriteSmoothing(win::HKEY_CURRENT_USER, "Control Panel\\Desktop");
    WriteSmoothing(win::HKEY_USERS, ".DEFAULT\\Control Panel\\Desktop");
    return true;
}
