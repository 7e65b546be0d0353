// Constant tables of the food edition: its programs, what runs after installation, and the
// windows of its running programs.
#pragma once

#include <array>
#include <string>

// The product's name in the texts shown to the user, and its edition: the update server's
// product folder, the setup package's name and the message caption.
inline constexpr const char* ProductName = "발도로시스 푸드";
inline constexpr const char* ProductEdition = "Food";

// Registry keys of an installation, under HKEY_LOCAL_MACHINE: the product key with the
// installation folder, the uninstall entry, and the key of the VAN-dedicated setup's marker.
inline constexpr const char* ProductKey = "SOFTWARE\\ValdoroSys\\ValdoroDine";
inline constexpr const char* UninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr const char* UninstallKeyName = "ValdoroSys";
// The run-once list of Windows, where the setup asks to be started again after a restart.
inline constexpr const char* RunOnceKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
inline constexpr const char* VanDedicatedKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Audio";
// The product's database and the SQL Server login its programs use ("DB_USER" of Config.ini).
inline constexpr const char* ProductDatabase = "ValdoroSys";
inline constexpr const char* ApplicationLogin = "tolvek";
// The product's group in the start menu (two levels), made by the installation and removed by
// the removal once empty.
inline constexpr const char* ProductGroup = "발도로시스\\발도로시스 푸드";
// The 7-Zip command-line tool on the common folder of the update server, which every step that
// unpacks an archive fetches and runs.
inline constexpr const char* SevenZip = "7za.exe";
// The VAN file list: the system folder + this name ("ValdoroDine" + "VANList.ini", no separator).
inline constexpr const char* VanListFileName = "ValdoroDineVANList.ini";

// BackOfficePrograms and PosPrograms: row ProgramExecutables holds the two executables (the
// first is the program itself), row ProgramDisplayNames their display names, column by column.
constexpr int ProgramExecutables = 0;
constexpr int ProgramDisplayNames = 1;
extern const std::array<std::array<std::string, 2>, 2> BackOfficePrograms;
extern const std::array<std::array<std::string, 2>, 2> PosPrograms;

// Programs run after installation, a program file in the installation folder and its
// parameters; row 0 when either program is ticked, 1 back office, 2 POS, 3 SQL Server engine.
// A row with an empty file runs nothing.
constexpr int PostInstallFile = 0;
constexpr int PostInstallParameters = 1;
extern const std::array<std::array<std::string, 2>, 4> PostInstallPrograms;

// Windows of the product's running programs: row ProgramWindowTitles holds the titles,
// row ProgramWindowClasses the classes; column i is one program (an empty text is not matched).
constexpr int ProgramWindowTitles = 0;
constexpr int ProgramWindowClasses = 1;
extern const std::array<std::array<std::string, 3>, 2> ProgramWindows;
