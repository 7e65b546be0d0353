// Constant tables of the food edition.
#include "app/SetupConst.h"

const std::array<std::array<std::string, 2>, 2> BackOfficePrograms = {{
    {"ValdoroDine.exe", "DineSync.exe"},
    {"발도로시스 푸드 관리", "발도로시스 푸드 Sync"},
}};

const std::array<std::array<std::string, 2>, 2> PosPrograms = {{
    {"ValdoroSys.exe", "Warden.exe"},
    {"발도로시스 푸드 POS", "발도로시스 푸드 POS Warden"},
}};

// Only row 0 names a program here; rows 1 to 3 have an empty file, so nothing runs for them.
const std::array<std::array<std::string, 2>, 4> PostInstallPrograms = {{
    {"Refresher.exe", "dinesetup"},
    {"", ""},
    {"", ""},
    {"", ""},
}};

// Column 1 has an empty title, so its program is matched by class only.
const std::array<std::array<std::string, 3>, 2> ProgramWindows = {{
    {"TillMainForm", "", "ValdoroDine™ ASP 자료 전송"},
    {"TMainWnd", "TfrmHome", "TDineSyncForm"},
}};
