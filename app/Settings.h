// The setup's two settings, read once at start from "ValdoroSysSetup.ini" beside the program
// (see docs/settings.md); the defaults are compiled in.
#pragma once

#include <string>

// The public key the setup trusts for the update server's hash lists, built in from a file
// named when the program is built (base64 of an X.509 SubjectPublicKeyInfo, one line).
extern const char* const BuiltInUpdatePublicKey;

struct TSetupSettings {
    // Host and port of the update server ("host:port"; port 84 when none is given), with
    // "https://" in front when it is reached over HTTPS.
    std::string UpdateServerHost = "127.0.0.1:84";
    // Certificates (PEM) that an HTTPS update server's certificate must chain to, in place of
    // the system's; empty: the system's.
    std::string UpdateServerCertificates;
    // The key that must have signed a folder's hash list.
    std::string UpdatePublicKey = BuiltInUpdatePublicKey;
    // Refuse every download from a folder without a signed hash list that can be checked.
    bool RequireHashList = false;
    // The password given to the SQL Server "sa" account and the product's SQL login. Never
    // shown, logged or written to a transcript.
    std::string DatabasePassword = "quimbre";
    // Read time-out of a GET in milliseconds (no byte for that long fails the attempt). Only
    // tests change it.
    int DownloadReadTimeoutMs = 1200000;
    // Longest wait for the SQL Server service to leave a pending phase, in milliseconds; the
    // setup then goes on as if the wait had ended. Only tests change it.
    int ServiceWaitTimeoutMs = 180000;
};

// The settings of this run; filled by LoadSettings before the main window is created.
extern TSetupSettings SetupSettings;

// Reads the settings file at the given Windows path. A missing file keeps the defaults; a
// malformed one gives false and a one-line error naming the line.
bool LoadSettings(const std::string& windowsPath, TSetupSettings& settings, std::string& error);
