// The main window: its controls, start-up gates, run modes and end of run.
#include "app/SetupMain.h"
#include "platform/Database.h"

#include "app/SetupCommonConst.h"
#include "app/SetupConst.h"
#include "app/SetupText.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/System.h"
#include "platform/Text.h"

#include <cstdio>

namespace {

// ProgressColor is the darker fill of the progress panel and the background of its labels.
constexpr TColor WindowColor = RGBColor(0x7E, 0x7E, 0x7E);
constexpr TColor ProgressColor = RGBColor(0x6E, 0x6E, 0x6E);

// Marker of a POS prepared by a VAN-dedicated setup: the index of its VAN in VanNames, or -1.
const char* const CompatibilityKey =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";

// Creates a named control with the given owner; it is placed only when a parent is given.
template <class T> T* Make(TComponent* owner, TWinControl* parent, const char* name) {
    auto* control = new T(owner);
    control->Name = name;
    if (parent) control->SetParent(parent);
    return control;
}

// A copy of base with another face, size and colour. The negative height asks for a character
// height in pixels, so 13 gives 13-pixel characters.
TFont FontOf(const TFont& base, const char* name, int pixels, TColor color) {
    TFont font = base;
    font.Name = name;
    font.Height = -pixels;
    font.Color = color;
    return font;
}

} // namespace

// The window title: with ProductEdition "Food" it is "ValdoroSys Food Setup". The banner and the
// 64-bit notice reuse it.
std::string SetupCaption() {
    return FormatText("ValdoroSys %s Setup", {ProductEdition});
}

// Builds every control in code at fixed pixel positions. Captions and list items are filled later
// by FillCaptionsAndLists, and the start-up gates run in FormCreate.
TSetupMainForm::TSetupMainForm(TComponent* owner) : TForm(owner) {
    Name = "SetupMainForm";
    SetCaption(SetupCaption());
    ClientWidth = 614;
    ClientHeight = 412;
    SetBounds(0, 0, 630, 450); // fixed outer size
    BorderIcons = {TBorderIcon::biSystemMenu};
    Position = TPosition::poScreenCenter;
    Color = WindowColor;
    Font.Name = "돋움";
    Font.Height = -13;
    Font.Bold = true;
    Font.Charset = HANGEUL_CHARSET;
    Font.Color = clWindowText;
    ParentFont = false;

    // Zero size with AutoSize: each label grows to fit its caption.
    auto label = [this](TWinControl* parent, const char* name, int left, int top) {
        auto* l = Make<TLabel>(this, parent, name);
        l->SetBounds(left, top, 0, 0);
        l->AutoSize = true;
        l->Transparent = true;
        return l;
    };
    // Option labels send their clicks to CheckBoxLabelClick, so the text of an option answers
    // clicks as well as its box.
    auto optionLabel = [&](const char* name, int left, int top) {
        auto* l = label(MainPanel, name, left, top);
        l->ParentFont = false;
        l->Font = Font;
        l->Font.Bold = true;
        l->Font.Color = LabelTextColor;
        l->OnClick = [this](TObject* sender) { CheckBoxLabelClick(sender); };
        return l;
    };
    // Every check box runs CheckBoxClick, the single handler of the selection rules, on each
    // click.
    auto checkBox = [this](const char* name, int left, int top, int tabOrder) {
        auto* c = Make<TCheckBox>(this, MainPanel, name);
        c->SetBounds(left, top, 17, 17);
        c->TabOrder = tabOrder;
        c->OnClick = [this](TObject* sender) { CheckBoxClick(sender); };
        return c;
    };
    auto comboBox = [this](const char* name, int left, int top, int width, int lines, int tabOrder) {
        auto* c = Make<TComboBox>(this, MainPanel, name);
        c->SetBounds(left, top, width, 21);
        c->Style = TComboBoxStyle::csDropDownList; // a pick from the items only
        c->DropDownCount = lines;
        c->TabOrder = tabOrder;
        // A new pick in any list reruns the same rules as a tick.
        c->OnChange = [this](TObject* sender) { CheckBoxClick(sender); };
        return c;
    };

    // Banner.
    TitleImage = Make<TImage>(this, this, "TitleImage");
    TitleImage->SetBounds(0, 0, 614, 110);
    TitleImage->Align = TAlign::alTop;
    TitleImage->PictureFile = "SetupTitle.png";

    VersionLabel = label(this, "VersionLabel", 525, 87);
    VersionLabel->Transparent = false;
    VersionLabel->Color = RGBColor(0x0A, 0x74, 0xDE);
    VersionLabel->ParentFont = false;
    VersionLabel->Font = FontOf(Font, "돋움", 13, RGBColor(0x00, 0x53, 0xA6));

    TitleLabel = label(this, "TitleLabel", 20, 37);
    TitleLabel->Transparent = false;
    TitleLabel->Color = RGBColor(0x3C, 0x98, 0xF1);
    TitleLabel->ParentFont = false;
    TitleLabel->Font = FontOf(Font, "Arial", 33, clBlack);
    TitleLabel->Font.Charset = DEFAULT_CHARSET;

    TitleSubLabel = label(this, "TitleSubLabel", 21, 74);
    TitleSubLabel->Transparent = false;
    TitleSubLabel->Color = RGBColor(0x3C, 0x98, 0xF1);
    TitleSubLabel->ParentFont = false;
    TitleSubLabel->Font = FontOf(Font, "Arial", 24, RGBColor(0x38, 0x3E, 0x44));
    TitleSubLabel->Font.Charset = DEFAULT_CHARSET;

    // Options.
    MainPanel = Make<TPanel>(this, this, "MainPanel");
    MainPanel->SetBounds(0, 110, 614, 249);
    MainPanel->Align = TAlign::alTop;
    MainPanel->BevelOuter = TBevelCut::bvNone;
    MainPanel->ParentBackground = false;
    MainPanel->Color = WindowColor;
    MainPanel->TabOrder = 0;

    ProgramBackCheckBox = checkBox("ProgramBackCheckBox", 25, 17, 0);
    ProgramBackLabel = optionLabel("ProgramBackLabel", 50, 19);
    ProgramPosCheckBox = checkBox("ProgramPosCheckBox", 25, 47, 1);
    ProgramPosLabel = optionLabel("ProgramPosLabel", 50, 49);
    VanModuleCheckBox = checkBox("VanModuleCheckBox", 25, 77, 2);
    VanModuleLabel = optionLabel("VanModuleLabel", 50, 79);
    VanModuleComboBox = comboBox("VanModuleComboBox", 125, 75, 230, 13, 3);
    // Tab order 8 comes after the folder box (7), although the list sits beside the VAN list.
    VanSecurityModuleComboBox = comboBox("VanSecurityModuleComboBox", 365, 75, 230, 12, 8);

    ProgramBevel = Make<TBevel>(this, MainPanel, "ProgramBevel");
    ProgramBevel->SetBounds(20, 115, 585, 2);
    ProgramBevel->Shape = TBevelShape::bsTopLine;

    SQLEngineCheckBox = checkBox("SQLEngineCheckBox", 25, 137, 4);
    SQLEngineLabel = optionLabel("SQLEngineLabel", 50, 139);
    SQLEngineComboBox = comboBox("SQLEngineComboBox", 125, 135, 470, 11, 5);
    SQLDBFileCheckBox = checkBox("SQLDBFileCheckBox", 25, 167, 6);
    SQLDBFileLabel = optionLabel("SQLDBFileLabel", 50, 169);

    SQLBevel = Make<TBevel>(this, MainPanel, "SQLBevel");
    SQLBevel->SetBounds(20, 200, 585, 2);
    SQLBevel->Shape = TBevelShape::bsTopLine;

    // A plain label: not bold and without a click handler, unlike the option labels.
    SetupFolderLabel = label(MainPanel, "SetupFolderLabel", 50, 223);
    SetupFolderLabel->ParentFont = false;
    SetupFolderLabel->Font = Font;
    SetupFolderLabel->Font.Bold = false;
    SetupFolderLabel->Font.Color = LabelTextColor;

    SetupFolderEdit = Make<TEdit>(this, MainPanel, "SetupFolderEdit");
    SetupFolderEdit->SetBounds(125, 220, 450, 21);
    SetupFolderEdit->TabOrder = 7;

    SetupFolderButton = Make<TSpeedButton>(this, MainPanel, "SetupFolderButton");
    SetupFolderButton->SetBounds(575, 219, 22, 23);
    SetupFolderButton->Flat = true;
    SetupFolderButton->SetCaption("…");
    SetupFolderButton->ParentFont = false;
    SetupFolderButton->Font = FontOf(Font, "돋움", 9, clWindowText);
    SetupFolderButton->OnClick = [this](TObject* sender) { SetupFolderButtonClick(sender); };

    // Buttons.
    SetupButton = Make<TButton>(this, this, "SetupButton");
    SetupButton->SetBounds(406, 370, 90, 28);
    SetupButton->TabOrder = 1;
    SetupButton->OnClick = [this](TObject* sender) { SetupButtonClick(sender); };

    CloseButton = Make<TButton>(this, this, "CloseButton");
    CloseButton->SetBounds(506, 370, 90, 28);
    CloseButton->TabOrder = 2;
    CloseButton->OnClick = [this](TObject* sender) { CloseButtonClick(sender); };

    // Progress panel, over the options while installing.
    ProgressPanel = Make<TPanel>(this, this, "ProgressPanel");
    ProgressPanel->SetBounds(102, 212, 420, 115);
    ProgressPanel->BevelOuter = TBevelCut::bvNone;
    ProgressPanel->ParentBackground = false;
    ProgressPanel->Color = ProgressColor;
    ProgressPanel->SetVisible(false);

    ProgressShape = Make<TShape>(this, ProgressPanel, "ProgressShape");
    ProgressShape->SetBounds(0, 0, 420, 115);
    ProgressShape->Align = TAlign::alClient;
    ProgressShape->BrushColor = ProgressColor;
    ProgressShape->PenColor = RGBColor(0x57, 0x57, 0x57);
    ProgressShape->PenWidth = 2;

    ProgressTitleLabel = label(ProgressPanel, "ProgressTitleLabel", 25, 22);
    ProgressTitleLabel->Transparent = false;
    ProgressTitleLabel->Color = ProgressColor;
    ProgressTitleLabel->ParentFont = false;
    ProgressTitleLabel->Font = Font;
    ProgressTitleLabel->Font.Bold = true;
    ProgressTitleLabel->Font.Color = RGBColor(0xFF, 0xFF, 0x80);

    ProgressLabel = label(ProgressPanel, "ProgressLabel", 25, 58);
    ProgressLabel->AutoSize = false; // a longer text is cut at the edge
    ProgressLabel->SetBounds(25, 58, 370, 11);
    ProgressLabel->Transparent = false;
    ProgressLabel->Color = ProgressColor;
    ProgressLabel->ParentFont = false;
    ProgressLabel->Font = FontOf(Font, "돋움", 11, LabelTextColor);
    ProgressLabel->Font.Bold = false;

    // The bar starts hidden on its own, apart from the panel.
    ProgressBar = Make<TProgressBar>(this, ProgressPanel, "ProgressBar");
    ProgressBar->SetBounds(25, 76, 370, 18);
    ProgressBar->SetVisible(false);

    // Starts disabled; while enabled it calls TimerTimer every 500 ms.
    Timer = new TTimer(this);
    Timer->Name = "Timer";
    Timer->SetEnabled(false);
    Timer->Interval = 500;
    Timer->OnTimer = [this](TObject* sender) { TimerTimer(sender); };

    // One connection serves both the script and the query. With LoginPrompt off, connecting never
    // shows a login dialog, and the timeout option limits each connection attempt.
    DBConnection = new TUniConnection(this);
    DBConnection->Name = "DBConnection";
    DBConnection->ProviderName = "SQL Server";
    DBConnection->LoginPrompt = false;
    DBConnection->SpecificOptions["SQL Server.ConnectionTimeout"] = "3";
    DBScript = new TUniScript(this);
    DBScript->Name = "DBScript";
    DBScript->Connection = DBConnection;
    DBQuery = new TUniQuery(this);
    DBQuery->Name = "DBQuery";
    DBQuery->Connection = DBConnection;
    // The query reads forward only.
    DBQuery->UniDirectional = true;

    // FormCreate runs the gates before the window is shown; FormShow does the rest of start-up.
    OnCreate = [this](TObject* sender) { FormCreate(sender); };
    OnShow = [this](TObject* sender) { FormShow(sender); };
    OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
    OnDestroy = [this](TObject* sender) { FormDestroy(sender); };
}

TSetupMainForm::~TSetupMainForm() {
    // Free() has run FormDestroy already; a plain delete still must not leak the list.
    delete ProcessList;
}

// Ends the program before the window opens (gates of start-up and the uninstall run).
static void EndWithoutWindow() {
    // The main window is never shown, and Terminate then ends the run.
    Application->ShowMainForm = false;
    Application->Terminate();
}

// Order matters. The version label and Windows facts come first because the gate below uses them.
// Uninstall mode is decided before the 64-bit notice and the language gate, so a removal runs
// whatever the system language.
void TSetupMainForm::FormCreate(TObject*) {
    VersionLabel->SetCaption(GetFileVersionString(Application->ExeName()));
    ReadWindowsFacts();

    // Refused: any major version below 5, version 5.0, and 5.1 with a service pack below 2. For
    // example, 5.1 with SP1 ends the run, while 5.1 SP2 and 5.2 with any service pack pass.
    if (WindowsMajorVersion < 5 || (WindowsMajorVersion == 5 && WindowsMinorVersion == 0) ||
        (WindowsMajorVersion == 5 && WindowsMinorVersion == 1 && WindowsServicePack < 2)) {
        ShowError("이 프로그램은 'Microsoft Windows XP Service Pack 2' 이상에서 실행됩니다.");
        EndWithoutWindow();
        return;
    }

    // Lower-cased first, so /Uninstall and /UNINSTALL also match. The second argument is the
    // installation folder and gets a trailing backslash.
    UninstallMode = win::LowerAscii(win::ParamStr(1)) == "/uninstall";
    if (UninstallMode) {
        UninstallFolder = IncludeBackslash(win::ParamStr(2));
        if (AskQuestion(FormatText("%s 프로그램을 제거하시겠습니까?", {ProductName})))
            UninstallProgram(false);
        // In this mode the window never opens, whether the answer was Yes or No.
        EndWithoutWindow();
        return;
    }

    // Only a notice; setup goes on.
    if (Windows64bit)
        ShowInformation(
            FormatText("%s 프로그램은 Microsoft Windows 64bit 환경에 설치는 되지만 정상적인 실행을 "
                       "보장하지는 않습니다.",
                       {SetupCaption()}));

    // Any other system default language ends the run before the window opens.
    if (win::GetSystemDefaultLangID() != 0x0412) {
        ShowError("This setup program can only be run in Microsoft Windows KOREAN Version.");
        EndWithoutWindow();
        return;
    }

    // Allocated only once every gate has passed. A gated run leaves it null, which FormDestroy and
    // the destructor delete without effect.
    ProcessList = new std::vector<TWindowList>();
}

// Each folder is stored with a trailing backslash, so file names can be appended directly.
void TSetupMainForm::ReadWindowsFacts() {
    std::string programFiles;
    win::SHGetFolderPath(win::CSIDL::PROGRAM_FILES, programFiles);
    WindowsFolder = IncludeBackslash(win::GetWindowsDirectory());
    SystemFolder = IncludeBackslash(win::GetSystemDirectory());
    ProgramFilesFolder = IncludeBackslash(programFiles);

    GetWindowsVersion(WindowsMajorVersion, WindowsMinorVersion, WindowsServicePack, WindowsServer,
                      Windows64bit, WindowsEmbedded);
}

// The VAN-dedicated marker: -1 when the key or value is missing or is not an integer.
static int ReadVanDedicatedMarker() {
    // Read-only access, and OpenKey without creating the key, so checking the marker writes
    // nothing.
    win::TRegistry reg(win::KeyAccess::ReadOnly);
    reg.RootKey = win::HKEY_LOCAL_MACHINE;
    if (!reg.OpenKey(VanDedicatedKey, false) || !reg.ValueExists("FDV")) return -1;
    try {
        // A value of another type makes ReadInteger throw, which counts as no marker.
        return reg.ReadInteger("FDV");
    } catch (const win::ERegistryException&) {
        return -1;
    }
}

void TSetupMainForm::FillCaptionsAndLists() {
    // Centres the panel vertically, 10 pixels lower: (412 - 115) / 2 + 10 = 148 + 10 = 158 with
    // integer division.
    ProgressPanel->Top = (ClientHeight - ProgressPanel->Height) / 2 + 10;

    SetCaption(SetupCaption());
    // Takes the caption just set, so the banner repeats the window title.
    TitleSubLabel->SetCaption(Caption());
    TitleLabel->SetCaption("ValdoroSys");
    ProgramBackLabel->SetCaption(BackOfficePrograms[ProgramDisplayNames][0] + " 프로그램");
    ProgramPosLabel->SetCaption(PosPrograms[ProgramDisplayNames][0] + " 프로그램");
    VanModuleLabel->SetCaption("VAN 모듈");
    SQLEngineLabel->SetCaption("DB 엔진");
    SQLDBFileLabel->SetCaption(FormatText("%s 데이터베이스 파일", {"ValdoroSys 푸드"}));
    SetupFolderLabel->SetCaption("설치 폴더");
    ProgressTitleLabel->SetCaption("설치 중입니다...");
    SetupButton->SetCaption("설치");
    CloseButton->SetCaption("닫기");

    // The VAN list starts with nothing picked. The security module list starts on its first item,
    // and the engine list on index 3.
    VanModuleComboBox->Items.assign(VanNames.begin(), VanNames.end());
    VanModuleComboBox->SetItemIndex(-1);
    VanSecurityModuleComboBox->Items.assign(SecurityModuleNames.begin(), SecurityModuleNames.end());
    VanSecurityModuleComboBox->SetItemIndex(0);
    SQLEngineComboBox->Items.assign(SQLEngineNames.begin(), SQLEngineNames.end());
    SQLEngineComboBox->SetItemIndex(3);
}

// Start-up after the gates: the VAN-dedicated check, captions, component detection, the source
// folder argument, compatibility entries, the installed folder and temporary files. It then either
// resumes a stored run or checks the setup version.
void TSetupMainForm::FormShow(TObject*) {
    const int vanDedicated = ReadVanDedicatedMarker();
    if (vanDedicated >= 0) {
        // A marker past the table comes from a newer VAN-dedicated setup: still that kind of POS.
        const std::string van = vanDedicated < VanCount ? VanNames[vanDedicated] : std::string("VAN");
        ShowError(FormatText(
            "%s 전용 프로그램이 설치된 POS입니다.\r해당 VAN 전용 설치 프로그램을 실행하여 주십시오.", {van}));
        // Nothing more of start-up runs on such a POS.
        Close();
        return;
    }

    FillCaptionsAndLists();

    DetectInstalledComponents(true);
    if (Tag == 1) return; // the detection closed the window

    // The first argument counts only when it is an existing folder. That folder, with a backslash
    // added, gets ProductEdition + "Setup.exe", for example FoodSetup.exe. Any other argument
    // leaves the path empty.
    SevenZipSetupFile = win::ParamStr(1);
    if (!SevenZipSetupFile.empty() && !win::DirectoryExists(SevenZipSetupFile)) SevenZipSetupFile.clear();
    SevenZipSetupFile = IncludeBackslash(SevenZipSetupFile);
    if (!SevenZipSetupFile.empty()) SevenZipSetupFile += FormatText("%sSetup.exe", {ProductEdition});

    // Runs after SevenZipSetupFile is settled, because it registers that file too.
    SetCompatibilityMode();

    LoadInstalledFolder();
    CleanTemporaryFiles();

    // The rules run once now, so that the window opens consistent: nothing chosen, nothing to set up.
    CheckBoxClick(this);

    // A stored run resumes at once, as if Setup were clicked, and skips the version check.
    if (LoadResumeState())
        SetupButtonClick(SetupButton);
    else
        CheckSetupVersion();
}

// Tag 1 marks a closing window; FormShow checks it after DetectInstalledComponents to stop
// start-up.
void TSetupMainForm::FormClose(TObject*, TCloseAction&) {
    Tag = 1;
}

// Nulls the pointer after deleting the list, so the destructor's delete then does nothing.
void TSetupMainForm::FormDestroy(TObject*) {
    delete ProcessList;
    ProcessList = nullptr;
    RemoveSourceFolder();
}

void TSetupMainForm::SetCompatibilityMode() {
    // Windows versions 5.x and below get no layer entries.
    if (WindowsMajorVersion <= 5) return;
    try {
        win::TRegistry reg;
        reg.RootKey = win::HKEY_CURRENT_USER;
        // Opened under the current user and created when missing. If it cannot be opened, nothing
        // is written.
        if (!reg.OpenKey(CompatibilityKey, true)) return;
        // The value name is the program's full path and the data is WINXPSP2. The unpacked setup
        // file, when known, gets the same entry.
        reg.WriteString(Application->ExeName(), "WINXPSP2");
        if (!SevenZipSetupFile.empty()) reg.WriteString(SevenZipSetupFile, "WINXPSP2");
    } catch (const win::ERegistryException&) {
        // Without the compatibility layer the setup still runs.
    }
}
