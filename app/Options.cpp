// The option rules that keep the check boxes, lists, folder and Setup button consistent, the
// clickable option labels and the folder browser.
#include "app/SetupCommonConst.h"
#include "app/SetupMain.h"
#include "app/SetupText.h"
#include "platform/Text.h"
#include "platform/WinTypes.h"
#include "platform/ui/Dialogs.h"


void TSetupMainForm::CheckBoxClick(TObject* Sender) {
    // 1. The VAN lists follow the VAN option.
    VanModuleComboBox->SetEnabled(Chosen(VanModuleCheckBox));
    VanSecurityModuleComboBox->SetEnabled(VanModuleComboBox->Enabled());

    // 2. The database goes with a new engine. Ticking raises these rules again (re-entrant).
    if (Sender == SQLEngineCheckBox && Chosen(SQLEngineCheckBox) && !SQLDBFileCheckBox->Checked())
        SQLDBFileCheckBox->SetChecked(true);

    // 3. and 4. The edition list and the folder.
    SQLEngineComboBox->SetEnabled(Chosen(SQLEngineCheckBox));
    SetupFolderEdit->SetEnabled(Chosen(ProgramBackCheckBox) || Chosen(ProgramPosCheckBox) ||
                                Chosen(VanModuleCheckBox) || Chosen(SQLDBFileCheckBox));

    // 5. Something to install.
    const int edition = SQLEngineComboBox->ItemIndex();
    SetupButton->SetEnabled(Chosen(ProgramBackCheckBox) || Chosen(ProgramPosCheckBox) ||
                            (Chosen(VanModuleCheckBox) && VanModuleComboBox->ItemIndex() >= 0) ||
                            (Chosen(SQLEngineCheckBox) && edition >= 0 && edition <= 3) ||
                            Chosen(SQLDBFileCheckBox));

    // 6. A ticked option's label stands out, enabled or not.
    const std::pair<TCheckBox*, TLabel*> rows[] = {
        {ProgramBackCheckBox, ProgramBackLabel}, {ProgramPosCheckBox, ProgramPosLabel},
        {VanModuleCheckBox, VanModuleLabel},     {SQLEngineCheckBox, SQLEngineLabel},
        {SQLDBFileCheckBox, SQLDBFileLabel},
    };
    for (auto [box, label] : rows) {
        const TColor color = box->Checked() ? clInfoBk : LabelTextColor;
        if (label->Font.Color != color) {
            label->Font.Color = color;
            label->Refresh();
        }
    }

    // 7. Editions this Windows cannot take, only when the user picks one.
    if (Sender == SQLEngineComboBox && SQLEngineComboBox->Enabled()) {
        const int item = SQLEngineComboBox->ItemIndex();
        const bool before2012Windows =
            WindowsMajorVersion < 6 ||
            (WindowsMajorVersion == 6 && WindowsMinorVersion == 0 && WindowsServicePack < 2) ||
            (WindowsMajorVersion == 6 && WindowsMinorVersion == 1 && WindowsServicePack == 0);
        if (WindowsMajorVersion > 5 && item == 3) {
            ShowError(FormatText("%s은(는)\rWindows Vista, Windows 7 이상에는 설치할 수 없습니다.",
                                 {SQLEngineNames[3]}));
            SQLEngineComboBox->SetItemIndex(2);
        } else if (item == 0 && before2012Windows) {
            ShowError(FormatText(
                "%s은(는)\rWindows Vista/2008 SP2 이상 또는\rWindows 7/2008R2 SP1 이상에서 설치할 수 "
                "있습니다.",
                {SQLEngineNames[0]}));
            SQLEngineComboBox->SetItemIndex(1);
        }
    }

    // 8. Security modules the VAN does not support, on every event.
    const int van = VanModuleComboBox->ItemIndex();
    const int security = VanSecurityModuleComboBox->ItemIndex();
    if ((van == 2 || van == 9) && security > 0) {
        ShowError(FormatText("%s 밴은 보안모듈을 지원하지 않습니다.", {VanModuleComboBox->Text()}));
        VanSecurityModuleComboBox->SetItemIndex(0);
    } else if ((van == 1 || van == 3 || van == 6) && (security == 2 || security == 3)) {
        ShowError(
            FormatText("%s 밴은 %s만 지원합니다.", {VanModuleComboBox->Text(), SecurityModuleNames[1]}));
        VanSecurityModuleComboBox->SetItemIndex(1);
    } else if (van == 10 && security == 1) {
        ShowError(
            FormatText("%s 밴은 %s만 지원합니다.", {VanModuleComboBox->Text(), SecurityModuleNames[2]}));
        VanSecurityModuleComboBox->SetItemIndex(2);
    }
}

void TSetupMainForm::CheckBoxLabelClick(TObject* Sender) {
    const std::pair<TLabel*, TCheckBox*> rows[] = {
        {ProgramBackLabel, ProgramBackCheckBox}, {ProgramPosLabel, ProgramPosCheckBox},
        {VanModuleLabel, VanModuleCheckBox},     {SQLEngineLabel, SQLEngineCheckBox},
        {SQLDBFileLabel, SQLDBFileCheckBox},
    };
    for (auto [label, box] : rows)
        if (Sender == label && box->Enabled()) box->SetChecked(!box->Checked());
}

void TSetupMainForm::SetupFolderButtonClick(TObject*) {
    // The browser rooted at the desktop, file-system folders only, nothing preselected.
    auto BrowseFolderCallback = [this](std::string& folder) {
        std::string path;
        if (!win::BrowseForFolder(this, Caption(), "", path)) return false;
        // A path the shell cannot hand back in MAX_PATH characters counts as no choice.
        if (path.empty() || win::Utf16Length(path) >= win::MAX_PATH) return false;
        folder = path;
        return true;
    };
    std::string folder;
    if (BrowseFolderCallback(folder)) SetupFolderEdit->SetText(folder);
}
