// Constant tables shared by every ValdoroSys setup.
#include "app/SetupCommonConst.h"

// The order must match the items of SQLEngineComboBox: the option rules check index 0 and index 3
// against the Windows version.
const std::array<std::string, 4> SQLEngineNames = {
    "Microsoft SQL Server 2012 Express Edition",
    "Microsoft SQL Server 2008 R2 Express Edition",
    "Microsoft SQL Server 2005 Express Edition SP4",
    "Microsoft SQL Server 2000 MSDE SP4",
};

// Paired by index with VanNames; VanCount fixes both lengths at 13.
const std::array<std::string, VanCount> VanCodes = {
    "FDIK",  "JTNET", "KCP",  "KFTC",    "KICC", "KIS",     "KOCES",
    "KOVAN", "KSNET", "NICE", "Smartro", "SPC",  "StarVAN",
};

const std::array<std::string, VanCount> VanNames = {
    "FDIK (퍼스트데이타코리아)", "JTNET (제이티넷)",      "KCP (한국사이버결제)",     "KFTC (금융결제원)",
    "KICC (한국정보통신)",       "KIS (KIS정보통신)",     "KOCES (한국신용카드결제)", "KOVAN (코밴)",
    "KSNET (케이에스넷)",        "NICE (나이스정보통신)", "Smartro (스마트로)",       "SPC (SPC네트웍스)",
    "StarVAN (스타밴코리아)",
};

// Index 1 is the module the dialog watcher handles as SoftForum, and indexes 2 and 3 are the ones
// it treats as "POS Security" dialogs.
const std::array<std::string, 4> SecurityModuleNames = {
    "보안모듈 설치 안 함",
    "소프트포럼 보안모듈",
    "소프트캠프 보안모듈",
    "소프트캠프 보안모듈(PS/2 MSR용)",
};

const std::array<std::string, 2> HelpFileNames = {"manual.chm", "매뉴얼.chm"};
