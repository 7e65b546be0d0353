// The database settings dialog: where the product database is, when the local engine does not
// serve it. Shown modally by ConfigureEnvironment; DBIP and DBName carry the values in and out.
#pragma once

#include "platform/Database.h"
#include "platform/ui/Controls.h"

#include <cstdint>
#include <string>

class TSetupDBConfigForm : public TForm {
public:
    explicit TSetupDBConfigForm(TComponent* owner);

    std::string DBIP;
    std::string DBName;

    TShape* BackShape;
    TLabel* DBIPLabel;
    TLabel* DBNameLabel;
    TEdit* DBIPEdit;
    TEdit* DBNameEdit;
    TButton* OKButton;
    TButton* CancelButton;
    TUniConnection* DBConnection;

    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    void EditChange(TObject* Sender);
    void EditKeyDown(TObject* Sender, std::uint16_t& Key, const TShiftState& Shift);
    void OKButtonClick(TObject* Sender);
    void CancelButtonClick(TObject* Sender);
    bool TestConnection();
    void CloseConnection();
    bool AskConfirmation(const std::string& Text);
};
