// Product database deployment: the shipped data and log files are unpacked into the program
// folder and attached to the local default instance, the application login gets its rights,
// and the product's download record forgets its scripts.
#include "app/SetupMain.h"
#include "app/SetupConst.h"
#include "app/Settings.h"
#include "app/SetupText.h"

#include "platform/Database.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/IniFile.h"

#include <array>
#include <exception>
#include <string>

namespace {

const char* const DatabaseArchive = "DB.7z";
const char* const DataFile = "Orvanti_data.mdf";
const char* const LogFile = "Orvanti_Log.ldf";
const std::array<const char*, 6> DatabaseRoles = {"db_accessadmin", "db_backupoperator", "db_datareader",
                                                  "db_datawriter",  "db_ddladmin",       "db_owner"};

// A text value as a string literal: every single quote doubled.
std::string Literal(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}
std::string UnicodeLiteral(const std::string& text) {
    // Appended, not concatenated: "N" + a temporary makes GCC 12 at -O3 warn (restrict).
    std::string out = "N";
    out += Literal(text);
    return out;
}
// A name in square brackets: every closing bracket doubled.
std::string Bracketed(const std::string& name) {
    std::string out = "[";
    for (char c : name) {
        out += c;
        if (c == ']') out += ']';
    }
    return out + "]";
}

} // namespace

bool TSetupMainForm::InstallDatabaseFile() {
    const std::string caption = SQLDBFileLabel->Caption();
    const std::string folder = SetupFolderEdit->Text();
    const std::string dataFolder = folder + "Data";
    const std::string overwriteQuestion = FormatText(
        "%s이 이미 설치되어 있습니다.\r새로 설치하면 기존 데이터는 모두 삭제되고 되살릴 수 없습니다.\r\r지금 "
        "덮어쓰시겠습니까?",
        {caption});
    // The answer "no" keeps the shop's data, and with it the download record that goes with it.
    bool dataKept = false;

    // Stage 1: attach the shipped database.
    if (SQLEngineCheckBox->Checked() && Chosen(SQLDBFileCheckBox)) {
        bool attached = false;
        // Every way out of the stage without an attach unticks the option, an escaping error
        // too; only the answer "no" to the overwrite question leaves it to do.
        struct UntickUnlessAttached {
            TCheckBox* box;
            const bool& attached;
            bool keep = false;
            ~UntickUnlessAttached() {
                if (!attached && !keep) box->SetChecked(false);
            }
        } untick{SQLDBFileCheckBox, attached};

        bool attach = true, unpack = true;
        if (DBFileInstalled) {
            if (!AskQuestion(overwriteQuestion)) {
                untick.keep = true;
                dataKept = true;
                attach = unpack = false;
            } else {
                if (!ConnectDatabase(true, true, "", "", "")) return false;
                try {
                    DBScript->SQL = "use [master]";
                    DBScript->Execute();
                    DBScript->SQL = "exec sp_detach_db " + Literal(ProductDatabase);
                    DBScript->Execute();
                } catch (const EDatabaseError& error) {
                    ShowError(std::string("기존 데이터베이스를 분리(사용중지)하지 못해 새로 설치할 수 없습니다.\r") +
                              error.what());
                    DisconnectDatabase();
                    return false;
                }
                DisconnectDatabase();
            }
        } else if (win::FileExists(dataFolder + "\\" + DataFile)) {
            // Data files that a removal kept, or that a detach left, are the shop's data: they
            // are overwritten only when the user says so, and attached as they are otherwise.
            unpack = AskQuestion(overwriteQuestion);
            dataKept = !unpack;
        }

        if (attach) {
            if (unpack) {
                if (!DownloadFile(caption, SevenZip, true, CommonBaseURL()) ||
                    !DownloadFile(caption, DatabaseArchive, true, "")) {
                    ShowError(DownloadFailedText(caption, DatabaseArchive));
                    return false;
                }

                if (!ForceFolder(dataFolder, caption)) return false;

                ShowProgress(FormatText("%s 복사 중...", {caption}));
                if (!RunSevenZip(FormatText("x -y -o\"%s\" \"%s%s\"", {dataFolder, SourceFolder, DatabaseArchive}))) {
                    ShowError(CopyFailedText(caption, DatabaseArchive));
                    return false;
                }
            }

            // A connection that fails has been reported; the database is not there, so the
            // installation cannot be called complete.
            ShowProgress(FormatText("%s 설치 중...", {caption}));
            if (!ConnectDatabase(true, true, "", "", "")) return false;
            try {
                DBScript->SQL = "use [master]";
                DBScript->Execute();
                DBScript->SQL = "exec sp_attach_db " + Literal(ProductDatabase) + ", " +
                                Literal(dataFolder + "\\" + DataFile) + ", " + Literal(dataFolder + "\\" + LogFile);
                DBScript->Execute();
            } catch (const EDatabaseError& error) {
                ShowError(FormatText("%s을 등록하지 못했습니다.\r", {caption}) + error.what());
                DisconnectDatabase();
                return false;
            }
            SQLDBFileCheckBox->SetEnabled(false);
            attached = true;
            DisconnectDatabase();
        }
    }

    // Stage 2: the application login, its database user and their rights. An error here is
    // reported and does not stop the installation. It runs after the answer "no" too: a run
    // ended between the attach and this stage left the database without its login, and the
    // statements create only what is missing.
    if (SQLEngineCheckBox->Checked() && SQLDBFileCheckBox->Checked() && ConnectDatabase(true, true, "", "", "")) {
        const std::string password = SetupSettings.DatabasePassword;
        std::vector<std::string> statements;
        statements.push_back("use [master]");
        if (SQLVersion == 8) {
            statements.push_back("if not exists (select * from master.dbo.syslogins where name = " +
                                 Literal(ApplicationLogin) + ") exec sp_addlogin " + Literal(ApplicationLogin) + ", " +
                                 Literal(password) + ", " + Literal(ProductDatabase));
        } else {
            statements.push_back("if not exists (select * from sys.server_principals where name = " +
                                 UnicodeLiteral(ApplicationLogin) + ") CREATE LOGIN " + Bracketed(ApplicationLogin) +
                                 " WITH PASSWORD=" + UnicodeLiteral(password) + ", DEFAULT_DATABASE=" +
                                 Bracketed(ProductDatabase) +
                                 ", DEFAULT_LANGUAGE=[한국어], CHECK_EXPIRATION=OFF, CHECK_POLICY=OFF");
        }
        statements.push_back("use " + Bracketed(ProductDatabase));
        if (SQLVersion == 8) {
            statements.push_back("if not exists (select * from dbo.sysusers where name = " + Literal(ApplicationLogin) +
                                 ") exec sp_adduser " + Literal(ApplicationLogin) + ", " + Literal(ApplicationLogin));
        } else {
            statements.push_back("if not exists (select * from sys.database_principals where name = " +
                                 UnicodeLiteral(ApplicationLogin) + ") CREATE USER " + Bracketed(ApplicationLogin) +
                                 " FOR LOGIN " + Bracketed(ApplicationLogin) + " WITH DEFAULT_SCHEMA=[dbo]");
        }
        for (const char* role : DatabaseRoles)
            statements.push_back("exec sp_addrolemember " + UnicodeLiteral(role) + ", " + UnicodeLiteral(ApplicationLogin));
        statements.push_back("exec sp_addsrvrolemember " + Literal(ApplicationLogin) + ", " + Literal("sysadmin"));

        try {
            for (const std::string& statement : statements) {
                DBScript->SQL = statement;
                DBScript->Execute();
            }
        } catch (const EDatabaseError& error) {
            ShowError(FormatText("%s을 등록하지 못했습니다.\r", {caption}) + error.what());
        }
        DisconnectDatabase();
    }

    // Stage 3: the product re-runs no script the new database already holds. Kept data keeps
    // its record.
    if (dataKept) return true;
    const std::string record = folder + "Download\\DN_FileInfo.ini";
    if (win::FileExists(record)) {
        win::TIniFile ini(record);
        for (const std::string& key : ini.ReadSection("DOWNLOADINFO"))
            if (win::LowerAscii(key).find(".sql") != std::string::npos) ini.DeleteKey("DOWNLOADINFO", key);
    }
    return true;
}
