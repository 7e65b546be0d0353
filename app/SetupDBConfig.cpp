// The database settings dialog: the server and database entered, tested with the product's login.
#include "app/SetupDBConfig.h"
#include "app/SetupCommonConst.h"
#include "app/SetupConst.h"
#include "app/SetupText.h"
#include "app/Settings.h"

#include "platform/BackendFailure.h"
#include "platform/Text.h"
#include "platform/ui/Dialogs.h"

#include <exception>

namespace {

// Characters that show as nothing in a one-line box.
constexpr std::string_view WhiteSpace = " \t\r\n\v\f";

// The caption of the dialog and of every question it asks.
const char* const DialogCaption = "데이터베이스 설정";
// FieldBackColor fills the framed box and backs the labels drawn on it, so they blend into it.
constexpr TColor DialogColor = RGBColor(0x7E, 0x7E, 0x7E);
constexpr TColor FieldBackColor = RGBColor(0x6E, 0x6E, 0x6E);
constexpr TColor FieldBorderColor = RGBColor(0x57, 0x57, 0x57);
constexpr TColor LabelColor = RGBColor(0xEE, 0xEE, 0xEE);

// Creates a control with the given owner, names it and places it on the parent; the constructor
// makes each of its controls this way.
template <class T> T* Make(TComponent* owner, TWinControl* parent, const char* name) {
    auto* control = new T(owner);
    control->Name = name;
    control->SetParent(parent);
    return control;
}

} // namespace

// Builds the whole dialog in code: a framed box, two labelled boxes, OK and Cancel, and a
// connection used only for the test. Texts are set later, in FormCreate.
TSetupDBConfigForm::TSetupDBConfigForm(TComponent* owner) : TForm(owner) {
    Name = "SetupDBConfigForm";
    ClientWidth = 380;
    ClientHeight = 215;
    SetBounds(0, 0, 386, 244);
    BorderIcons = {TBorderIcon::biSystemMenu};
    Position = TPosition::poMainFormCenter;
    Color = DialogColor;
    Font.Name = "돋움";
    Font.Height = -13;
    Font.Bold = true;
    Font.Charset = HANGEUL_CHARSET;

    BackShape = Make<TShape>(this, this, "BackShape");
    BackShape->SetBounds(20, 21, 340, 136);
    BackShape->BrushColor = FieldBackColor;
    BackShape->PenColor = FieldBorderColor;
    BackShape->PenWidth = 2;

    // Each label copies the form's bold font and changes only its face and colour.
    auto label = [this](const char* name, int top) {
        auto* l = Make<TLabel>(this, this, name);
        l->SetBounds(65, top, 80, 13);
        l->Font = Font;
        l->Font.Name = "돋움체";
        l->Font.Color = LabelColor;
        l->Color = FieldBackColor;
        return l;
    };
    DBIPLabel = label("DBIPLabel", 63);
    DBNameLabel = label("DBNameLabel", 103);

    DBIPEdit = Make<TEdit>(this, this, "DBIPEdit");
    DBIPEdit->SetBounds(155, 60, 150, 21);
    DBIPEdit->TabOrder = 0;
    DBNameEdit = Make<TEdit>(this, this, "DBNameEdit");
    DBNameEdit->SetBounds(155, 100, 150, 21);
    DBNameEdit->TabOrder = 1;
    // Both boxes share the handlers: any edit re-evaluates OK, and the Enter and arrow keys move
    // between controls.
    for (TEdit* edit : {DBIPEdit, DBNameEdit}) {
        edit->OnChange = [this](TObject* sender) { EditChange(sender); };
        edit->OnKeyDown = [this](TObject* sender, std::uint16_t& key, const TShiftState& shift) {
            EditKeyDown(sender, key, shift);
        };
    }

    OKButton = Make<TButton>(this, this, "OKButton");
    OKButton->SetBounds(170, 171, 90, 28);
    OKButton->Default = true;
    // OK starts disabled until FormShow's call to EditChange finds both values non-empty.
    OKButton->SetEnabled(false);
    OKButton->TabOrder = 2;
    OKButton->OnClick = [this](TObject* sender) { OKButtonClick(sender); };
    CancelButton = Make<TButton>(this, this, "CancelButton");
    CancelButton->SetBounds(270, 171, 90, 28);
    // Escape presses this button, which closes through FormCloseQuery.
    CancelButton->Cancel = true;
    CancelButton->TabOrder = 3;
    CancelButton->OnClick = [this](TObject* sender) { CancelButtonClick(sender); };

    DBConnection = new TUniConnection(this);
    DBConnection->Name = "DBConnection";
    // A whole string moved in: assigning the literal makes GCC 12 at -O3 warn (restrict).
    DBConnection->SpecificOptions["SQL Server.ConnectionTimeout"] = std::string("2");

    OnCreate = [this](TObject* sender) { FormCreate(sender); };
    OnShow = [this](TObject* sender) { FormShow(sender); };
    OnCloseQuery = [this](TObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };
}

void TSetupDBConfigForm::FormCreate(TObject*) {
    SetCaption(DialogCaption);
    DBIPLabel->SetCaption("서버 이름");
    DBNameLabel->SetCaption("ＤＢ 이름");
    OKButton->SetCaption("확인");
    CancelButton->SetCaption("취소");
}

// Loads what the caller put in DBIP and DBName, then sets OK's state for those values, so OK is
// usable at once when both came in non-empty.
void TSetupDBConfigForm::FormShow(TObject*) {
    DBIPEdit->SetText(DBIP);
    DBNameEdit->SetText(DBName);
    EditChange(this);
}

// Untrimmed text: a value of only spaces enables OK, and OKButtonClick then refuses it.
void TSetupDBConfigForm::EditChange(TObject*) {
    OKButton->SetEnabled(!DBIPEdit->Text().empty() && !DBNameEdit->Text().empty());
}

void TSetupDBConfigForm::EditKeyDown(TObject*, std::uint16_t& Key, const TShiftState&) {
    // Enter reaches a box only while OK is disabled: with OK enabled it presses OK.
    if (Key == win::VK_RETURN || Key == win::VK_DOWN) {
        SelectNext(ActiveControl(), true, true);
        // Setting Key to 0 consumes the key, so the box does not handle it as well.
        Key = 0;
    } else if (Key == win::VK_UP) {
        SelectNext(ActiveControl(), false, true);
        Key = 0;
    }
}

void TSetupDBConfigForm::OKButtonClick(TObject*) {
    // A blank value keeps the dialog open with the focus in the box to fill in; a pasted tab or
    // line end is as blank as a space.
    if (win::Trim(DBIPEdit->Text(), WhiteSpace).empty()) {
        DBIPEdit->SetFocus();
        return;
    }
    if (win::Trim(DBNameEdit->Text(), WhiteSpace).empty()) {
        DBNameEdit->SetFocus();
        return;
    }
    // Busy state for the test: both buttons are disabled, so no second click or close can start
    // while a connection attempt waits.
    Cursor = TCursor::crHourGlass;
    OKButton->SetEnabled(false);
    CancelButton->SetEnabled(false);
    // The destructor undoes the busy state on every way out, including an EBackendFailure rethrown
    // by TestConnection, and closes the connection so the next test opens a new one.
    struct Restore {
        TSetupDBConfigForm* form;
        ~Restore() {
            form->CloseConnection();
            form->OKButton->SetEnabled(true);
            form->CancelButton->SetEnabled(true);
            form->Cursor = TCursor::crDefault;
        }
    } restore{this};
    // Even when the test fails, a Yes still applies the values. They are stored as typed, without
    // trimming, and mrOk ends the modal dialog.
    if (TestConnection() ||
        AskConfirmation("입력한 데이터베이스 서버로 접속할 수 없습니다.\r입력한 값을 그냥 적용하시겠습니까?")) {
        DBIP = DBIPEdit->Text();
        DBName = DBNameEdit->Text();
        ModalResult = mrOk;
    } else {
        DBIPEdit->SetFocus();
    }
}

void TSetupDBConfigForm::CancelButtonClick(TObject*) {
    Close();
}

// Only a close after OK passes without asking. Cancel, Escape and the system menu all ask, and No
// keeps the dialog open.
void TSetupDBConfigForm::FormCloseQuery(TObject*, bool& CanClose) {
    if (ModalResult == mrOk) {
        CanClose = true;
        return;
    }
    CanClose = AskConfirmation(FormatText("데이터베이스 설정을 하지 않고 종료하시겠습니까?\r\r그냥 종료할 경우 "
                                          "기본값(127.0.0.1 - %s)으로 설정됩니다.",
                                          {ProductDatabase}));
}

// An open connection counts as success. OKButtonClick closes it after each test, so each click
// normally connects again with the current texts.
bool TSetupDBConfigForm::TestConnection() {
    if (DBConnection->Connected()) return true;
    try {
        DBConnection->SpecificOptions["Authentication"] = "auServer";
        DBConnection->Server = DBIPEdit->Text() + "," + DefaultSQLPort;
        DBConnection->Database = DBNameEdit->Text();
        DBConnection->Username = ApplicationLogin;
        DBConnection->Password = SetupSettings.DatabasePassword;
        DBConnection->Open();
        return true;
    } catch (const win::EBackendFailure&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
}

// Closes a connection left open. Failures other than EBackendFailure are ignored; EBackendFailure
// is rethrown.
void TSetupDBConfigForm::CloseConnection() {
    try {
        if (DBConnection->Connected()) DBConnection->Close();
    } catch (const win::EBackendFailure&) {
        throw;
    } catch (const std::exception&) {
    }
}

// True only when the user picks Yes.
bool TSetupDBConfigForm::AskConfirmation(const std::string& Text) {
    return win::MessageBox(this, Text, DialogCaption, win::MB_YESNO | win::MB_ICONQUESTION) == win::IDYES;
}
