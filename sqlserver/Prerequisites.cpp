// Windows prerequisites of the newer SQL Server editions: the .NET Framework (with the imaging
// component on embedded Windows), Windows Installer 4.5 and Windows PowerShell 1.0, each
// downloaded from the common folder, run unattended and confirmed by detecting again.
#include "app/SetupMain.h"

#include "app/SetupText.h"
#include "platform/Files.h"
#include "platform/Library.h"
#include "platform/Registry.h"

namespace {

const char* const ImagingName = "Microsoft Windows Imaging Component";
const char* const DotNet35Name = "Microsoft .NET Framework 3.5 SP1";
const char* const DotNet20Name = "Microsoft .NET Framework 2.0 SP2";
const char* const InstallerName = "Microsoft Windows Installer 4.5";
const char* const PowerShellName = "Microsoft Windows PowerShell 1.0";
const char* const PassiveSwitches = "/passive /norestart";
const char* const LocalisedSwitches = "/passive /norestart /lang:KOR";
const char* const QuietSwitches = "/quiet /norestart";

} // namespace

// The edition the chosen SQL Server needs prerequisites for: 0 to 3, or -1 when no engine is to
// be installed in this run (box off, or disabled because one is installed).
static int WantedEdition(const TSetupMainForm& form) {
    if (!form.SQLEngineCheckBox->Enabled() || !form.SQLEngineCheckBox->Checked()) return -1;
    const int edition = form.SQLEngineComboBox->ItemIndex();
    return edition >= 0 && edition <= 3 ? edition : -1;
}

// Downloads a package from the common folder and runs it from the source folder; on failure
// shows the component's failure message.
static bool FetchAndRun(TSetupMainForm& form, const std::string& name, const std::string& package,
                        const std::string& switches) {
    if (!form.DownloadFile(name, package, true, form.CommonBaseURL()) ||
        !form.RunProgram(form.SourceFolder + package, switches, name, true, true)) {
        form.ShowError(InstallFailedText(name));
        return false;
    }
    return true;
}

// A follow-up update: fetched and run when the server has it; nothing is reported.
static void FetchAndRunQuietly(TSetupMainForm& form, const std::string& name, const std::string& package) {
    if (form.DownloadFile(name, package, true, form.CommonBaseURL()))
        form.RunProgram(form.SourceFolder + package, PassiveSwitches, name, true, true);
}

// An update records itself under "SOFTWARE\Microsoft\Updates\KBnnnnnn" with "Installed" = 1.
static bool UpdateInstalled(const std::string& kb) {
    win::TRegistry reg(win::KeyAccess::ReadOnly);
    reg.RootKey = win::HKEY_LOCAL_MACHINE;
    try {
        return reg.OpenKey("SOFTWARE\\Microsoft\\Updates\\" + kb, false) && reg.ValueExists("Installed") &&
               reg.ReadInteger("Installed") == 1;
    } catch (const win::ERegistryException&) {
        return false; // a value of another type: not recorded
    }
}

// The updates that follow .NET 3.5 SP1, each run when its own record is missing: a run killed
// while the framework's installer worked finds the framework and still lacks them.
static void InstallDotNet35Updates(TSetupMainForm& form) {
    if (!UpdateInstalled("KB958484"))
        FetchAndRunQuietly(form, DotNet35Name,
                           form.Windows64bit ? "NDP35SP1-KB958484-x64.exe" : "NDP35SP1-KB958484-x86.exe");
    if (form.WindowsMajorVersion == 6 && form.WindowsMinorVersion == 0 && form.Windows64bit &&
        !UpdateInstalled("KB967190"))
        FetchAndRunQuietly(form, DotNet35Name, "Windows6.0-KB967190-x64.msu");
}

// Likewise the update that follows .NET 2.0 SP2, on the Windows that the setup installs it on.
static void InstallDotNet20Update(TSetupMainForm& form) {
    std::string update;
    if (form.WindowsMajorVersion == 5)
        update = form.Windows64bit ? "NDP20SP2-KB958481-x64.exe" : "NDP20SP2-KB958481-x86.exe";
    else if (form.WindowsMajorVersion == 6 && form.WindowsMinorVersion == 0)
        update = form.Windows64bit ? "Windows6.0-KB958481-x64.msu" : "Windows6.0-KB958481-x86.msu";
    if (!update.empty() && !UpdateInstalled("KB958481")) FetchAndRunQuietly(form, DotNet20Name, update);
}

bool TSetupMainForm::InstallDotNetFramework() {
    const int edition = WantedEdition(*this);
    if (DotNetFxVersion < 3.5 && (edition == 0 || edition == 1)) {
        if (WindowsEmbedded) {
            // The imaging package is fetched first: when it cannot be had, the system's own
            // copy of the codec stays in place.
            const std::string wic = "wic_x86_enu.exe";
            if (!DownloadFile(ImagingName, wic, true, CommonBaseURL())) {
                ShowError(InstallFailedText(ImagingName));
                return false;
            }
            const std::string codec = SystemFolder + "wmphoto.dll";
            if (win::FileExists(codec)) {
                win::UnregisterLibrary(codec);
                win::DeleteFile(codec);
            }
            if (!RunProgram(SourceFolder + wic, PassiveSwitches, ImagingName, true, true)) {
                ShowError(InstallFailedText(ImagingName));
                return false;
            }
        }
        if (!FetchAndRun(*this, DotNet35Name, "dotnetfx35.exe", LocalisedSwitches)) return false;
        DetectInstalledComponents(false);
        if (Tag == 1) return false;
        if (DotNetFxVersion != 3.5) {
            ShowError(InstallFailedText(DotNet35Name));
            return false;
        }
        InstallDotNet35Updates(*this);
        return true;
    }
    // Present already: on a Windows that does not bring .NET 3.5 itself, it came from an
    // earlier run (or another installer), and its updates may still be missing.
    if (edition == 0 || edition == 1) {
        if (WindowsMajorVersion < 6 || (WindowsMajorVersion == 6 && WindowsMinorVersion == 0))
            InstallDotNet35Updates(*this);
        return true;
    }

    if (DotNetFxVersion >= 2.0 || edition != 2) return true;
    if (!FetchAndRun(*this, DotNet20Name, Windows64bit ? "NetFx20SP2_x64.exe" : "NetFx20SP2_x86.exe",
                     LocalisedSwitches))
        return false;
    DetectInstalledComponents(false);
    if (Tag == 1) return false;
    if (DotNetFxVersion != 2.0) {
        ShowError(InstallFailedText(DotNet20Name));
        return false;
    }
    InstallDotNet20Update(*this);
    return true;
}

bool TSetupMainForm::InstallWindowsInstaller() {
    if (InstallerVersion >= 4.5) return true;
    const int edition = WantedEdition(*this);
    if (edition != 0 && edition != 1) return true;

    std::string package;
    if (WindowsMajorVersion == 5 && WindowsMinorVersion == 1)
        package = "WindowsXP-KB942288-v3-x86.exe";
    else if (WindowsMajorVersion == 5 && WindowsMinorVersion == 2)
        package = Windows64bit ? "WindowsServer2003-KB942288-v4-x64.exe" : "WindowsServer2003-KB942288-v4-x86.exe";
    else if (WindowsMajorVersion == 6 && WindowsMinorVersion == 0)
        package = Windows64bit ? "Windows6.0-KB942288-v2-x64.msu" : "Windows6.0-KB942288-v2-x86.msu";
    if (package.empty()) {
        // Later Windows bring a newer Windows Installer of their own.
        InstallerVersion = 4.5;
        return true;
    }

    if (!FetchAndRun(*this, InstallerName, package, QuietSwitches)) return false;
    DetectInstalledComponents(false);
    if (Tag == 1) return false;
    if (InstallerVersion == 4.5) return true;
    ShowError(InstallFailedText(InstallerName));
    return false;
}

bool TSetupMainForm::InstallPowerShell() {
    if (PowerShellVersion >= 1.0) return true;
    const int edition = WantedEdition(*this);
    if (edition != 0 && edition != 1) return true;

    const std::string x64 = "WindowsServer2003.WindowsXP-KB926139-v2-x64-ENU.exe";
    std::string package;
    if (WindowsMajorVersion == 5 && WindowsMinorVersion == 1)
        package = Windows64bit ? x64 : WindowsEmbedded ? "WindowsXP-KB926139-v2-x86-ENU.exe"
                                                       : "WindowsXP-KB926140-v5-x86-KOR.exe";
    else if (WindowsMajorVersion == 5 && WindowsMinorVersion == 2)
        package = Windows64bit ? x64 : "WindowsServer2003-KB926140-v5-x86-KOR.exe";
    else if (WindowsMajorVersion == 6 && WindowsMinorVersion == 0)
        package = Windows64bit ? "Windows6.0-KB928439-x64.msu" : "Windows6.0-KB928439-x86.msu";
    if (package.empty()) return true;

    if (!FetchAndRun(*this, PowerShellName, package, QuietSwitches)) return false;
    DetectInstalledComponents(false);
    if (Tag == 1) return false;
    if (PowerShellVersion == 1.0) {
        // The engine's installer needs PowerShell loaded: store the run and restart; the next
        // logon continues it.
        SaveResumeState(true);
        RestartWindows();
        Close();
        return false;
    }
    ShowError(InstallFailedText(PowerShellName));
    return false;
}
