// The main window of the setup: the one object of a run, with every field, control, event
// handler and installation step. Its methods are defined in the folder of their subsystem.
#pragma once

#include "app/SetupCommonConst.h"
#include "platform/Database.h"
#include "platform/WinTypes.h"
#include "platform/ui/Controls.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A titled top-level window seen by the installer dialog watcher.
struct TWindowList {
    std::intptr_t Handle = 0;
    std::string Caption;
};

// One element per requested file, in request order: the file is available in the source folder.
using THTTPResult = std::vector<bool>;

// The signed hash list of one folder of the update server, as this run found it.
struct THashList {
    bool Loaded = false;  // the server answered for it (a transport failure asks again later)
    bool InForce = false; // present and signed by the trusted key: every file is checked
    std::uint32_t Refusal = 0; // not 0: every download from the folder fails with this code
    std::map<std::string, std::string> Hashes; // name in lower case -> SHA-256 in hex
};

// An option is chosen when its check box is enabled and ticked (ticked and disabled: done).
inline bool Chosen(const TCheckBox* box) {
    return box->Enabled() && box->Checked();
}

// The text colour of an option label that is not ticked (a ticked one takes clInfoBk).
constexpr TColor LabelTextColor = RGBColor(0xEE, 0xEE, 0xEE);

// The current state of a service as the service manager reports it (2 start pending, 4 running,
// ...), or 0 when the service manager or the service cannot be opened or queried.
unsigned GetServiceState(const std::string& ServiceName);

// The working file a download is received into, beside its target, before it is renamed to it
// (download/): short enough that every target whose path fits has one that fits too.
std::string DownloadWorkingName(const std::string& target);

// The first shortcut below Folder (ending with "\\") whose target's file name is FileName
// (case respected); FoundPath is empty when there is none. It deletes nothing.
void DeleteShortcuts(const std::string& Folder, const std::string& FileName, std::string& FoundPath);

// Fields and methods are public so that tests can drive each operation on its own; the
// system's code treats the fields as the window's private state.
class TSetupMainForm : public TForm {
public:
    explicit TSetupMainForm(TComponent* owner);
    ~TSetupMainForm() override;

    // ---- Controls ------------------------------------------------------------------------
    TImage* TitleImage;
    TLabel* VersionLabel;
    TLabel* TitleLabel;
    TLabel* TitleSubLabel;
    TPanel* MainPanel;
    TCheckBox* ProgramBackCheckBox;
    TLabel* ProgramBackLabel;
    TCheckBox* ProgramPosCheckBox;
    TLabel* ProgramPosLabel;
    TCheckBox* VanModuleCheckBox;
    TLabel* VanModuleLabel;
    TComboBox* VanModuleComboBox;
    TComboBox* VanSecurityModuleComboBox;
    TBevel* ProgramBevel;
    TCheckBox* SQLEngineCheckBox;
    TLabel* SQLEngineLabel;
    TComboBox* SQLEngineComboBox;
    TCheckBox* SQLDBFileCheckBox;
    TLabel* SQLDBFileLabel;
    TBevel* SQLBevel;
    TLabel* SetupFolderLabel;
    TEdit* SetupFolderEdit;
    TSpeedButton* SetupFolderButton;
    TButton* SetupButton;
    TButton* CloseButton;
    TPanel* ProgressPanel;
    TShape* ProgressShape;
    TLabel* ProgressTitleLabel;
    TLabel* ProgressLabel;
    TProgressBar* ProgressBar;
    TTimer* Timer;
    TUniConnection* DBConnection;
    TUniScript* DBScript;
    TUniQuery* DBQuery;

    // ---- Fields --------------------------------------------------------------------------
    double DotNetFxVersion = 0;
    double InstallerVersion = 0;
    double PowerShellVersion = 0;
    double SQLVersion = 0;
    std::string SQLPort = DefaultSQLPort;
    // The port is read from the registry by the first detection of a run only.
    bool SQLPortDecided = false;
    std::string SevenZipSetupFile;
    int WindowsMajorVersion = 0;
    int WindowsMinorVersion = 0;
    int WindowsServicePack = 0;
    bool WindowsServer = false;
    bool Windows64bit = false;
    bool WindowsEmbedded = false;
    bool UninstallMode = false;
    std::string SourceFolder;
    std::string ProgramInstalledFolder;
    std::string UninstallFolder;
    std::string WindowsFolder;
    std::string SystemFolder;
    std::string ProgramFilesFolder;
    std::vector<TWindowList>* ProcessList = nullptr;
    bool SoftForumInstalled = false;
    bool DBFileInstalled = false;

    // ---- Start-up and run modes (app/) ---------------------------------------------------
    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    // The part of FormShow that fills captions and lists from the constant tables.
    void FillCaptionsAndLists();
    // The part of FormCreate that reads the PC: its system folders and its Windows version.
    void ReadWindowsFacts();
    void FormClose(TObject* Sender, TCloseAction& Action);
    void FormDestroy(TObject* Sender);
    void SetCompatibilityMode();

    // ---- Options and selection rules (app/) ----------------------------------------------
    void CheckBoxClick(TObject* Sender);
    void CheckBoxLabelClick(TObject* Sender);
    void SetupFolderButtonClick(TObject* Sender);

    // ---- Install pipeline (app/) ---------------------------------------------------------
    void SetupButtonClick(TObject* Sender);
    void CloseButtonClick(TObject* Sender);

    // ---- Messages and progress (app/) ----------------------------------------------------
    void ShowInformation(const std::string& Text);
    void ShowError(const std::string& Text);
    bool AskQuestion(const std::string& Text);
    void ShowProgress(const std::string& Text);

    // ---- Resume after restart (app/) ------------------------------------------------------
    void SaveResumeState(bool Save);
    bool LoadResumeState();
    void RestartWindows();
    // A completed run removes the RunOnce value of a run stored before (one killed after
    // writing it), so that the setup does not start again at the next logon.
    void RemoveResumeEntry();

    // ---- Installer dialog watcher (app/, later) ------------------------------------------
    void TimerTimer(TObject* Sender);

    // ---- Windows profile, components, source folder, utilities (inspection/) -------------
    void GetWindowsVersion(int& MajorVersion, int& MinorVersion, int& ServicePack, bool& Server, bool& Is64bit,
                           bool& Embedded);
    void DetectInstalledComponents(bool CheckSQLServer);
    bool WaitForSQLServer();
    void LoadInstalledFolder();
    void CleanTemporaryFiles();
    std::string GetFileVersionText(const std::string& FileName);
    std::string GetFileVersionString(const std::string& FileName);
    bool ReplaceFile(const std::string& SourceFile, const std::string& TargetFile);
    bool ForceFolder(const std::string& Folder, const std::string& DisplayName);
    bool DeleteFolder(const std::string& Folder, bool WholeFolder);
    int SafeStrToInt(const std::string& Text);
    double SafeStrToFloat(const std::string& Text);
    std::string IncludeBackslash(const std::string& Path);
    // True when SourceFolder is a folder of this run's own (a numbered candidate or the
    // unpacking folder it was started from); false when it is the temp folder itself.
    bool SourceFolderOwned = false;
    // Removes SourceFolder at the end of a run (FormDestroy), but never a folder this run
    // does not own.
    void RemoveSourceFolder();

    // ---- Downloads, program runner, version check (download/) ----------------------------
    void DownloadFiles(const std::string& Title, const std::vector<std::string>& FileNames, bool DateCheck,
                       const std::string& BaseURL, THTTPResult& Results);
    bool DownloadFile(const std::string& Title, const std::string& FileName, bool DateCheck,
                      const std::string& BaseURL);
    void HTTPWork(TObject* ASender, int AWorkMode, std::int64_t AWorkCount);
    // The update server's two folders ("http://host:port/FTP/Update/.../Setup/"): callers pass
    // CommonBaseURL() or "" (the product's folder) to DownloadFiles.
    std::string CommonBaseURL() const;
    std::string ProductBaseURL() const;
    // The signed hash lists, by base URL (download/HashList.cpp). HashListAllows: the file may
    // be requested (no list, or the list names it); HashListMatches: the local file has the
    // hash the folder's list gives it, or no list is in force.
    std::map<std::string, THashList> HashLists;
    THashList& LoadHashList(const std::string& BaseURL);
    bool HashListAllows(const std::string& BaseURL, const std::string& FileName, std::uint32_t& Refusal);
    bool HashListMatches(const std::string& BaseURL, const std::string& FileName, const std::string& LocalFile);
    // ExitCode, when given, receives the program's exit code after a wait (STILL_ACTIVE when it
    // was not waited for or cannot be read).
    bool RunProgram(const std::string& FileName, const std::string& Parameters, const std::string& Title,
                    bool Show, bool Wait, win::DWORD* ExitCode = nullptr);
    // SourceFolder + 7za.exe with the parameters, hidden, waiting: false with the last error set
    // when it cannot be started or ends with an exit code other than 0 (files not unpacked).
    bool RunSevenZip(const std::string& Parameters);
    void CheckSetupVersion();

    // ---- Installation steps (each in the folder of its subsystem) -------------------------
    bool InstallDotNetFramework();  // sqlserver/
    bool InstallWindowsInstaller(); // sqlserver/
    bool InstallPowerShell();       // sqlserver/
    bool InstallSQLEngine();        // sqlserver/
    void ConfigureSQLNetwork();     // sqlserver/, the last stage of InstallSQLEngine
    bool InstallDatabaseFile();     // database/
    bool InstallProgramFiles();     // deployment/
    bool InstallVanModule();        // deployment/
    bool InstallFonts();            // deployment/
    bool InstallSupportFiles();     // deployment/
    bool ConfigureEnvironment();    // deployment/

    // ---- Database connection (database/) -------------------------------------------------
    // Server empty: this computer with Windows authentication; Port empty: SQLPort; Database
    // empty: the product database (ignored with UseMaster).
    bool ConnectDatabase(bool ShowErrors, bool UseMaster, const std::string& Server, const std::string& Port,
                         const std::string& Database);
    bool DisconnectDatabase();

    // ---- Firewall (sqlserver/) -----------------------------------------------------------
    // Folder empty: the text of SetupFolderEdit. Open false removes the program rules.
    void ConfigureFirewall(const std::string& Folder, bool Open);

    // ---- Shortcuts (deployment/) ---------------------------------------------------------
    bool CreateShortcut(const std::string& FileName, const std::string& Arguments, const std::string& ShortcutName,
                        const std::string& GroupName, bool OnDesktop, bool InProgramGroup);
    void RemoveShortcuts(const std::string& FileName, bool FromDesktop, bool FromProgramGroup);
    // Removes the group's folders below the start menu's programs folder while they are empty.
    void RemoveProgramGroup(const std::string& GroupName);

    // ---- Uninstall (uninstall/) -----------------------------------------------------------
    bool UninstallProgram(bool VanModuleOnly);
};
