// Constant tables shared by every ValdoroSys setup: SQL Server editions, VANs, security modules
// and help file names. Indexes are the item indexes of the window's lists.
#pragma once

#include <array>
#include <string>

// SQL Server's default instance: its service, and the TCP port the setup gives it unless the
// PC's engine already listens on another.
inline constexpr const char* SQLServiceName = "MSSQLSERVER";
inline constexpr const char* DefaultSQLPort = "4171";

// Items of SQLEngineComboBox: 2012, 2008 R2, 2005 SP4, 2000 MSDE SP4.
extern const std::array<std::string, 4> SQLEngineNames;

// VAN code i (used in the VAN module's files and the VAN file list) and VAN name i (shown to the
// user, the items of VanModuleComboBox) belong together. Append only: a VAN's index is stored on
// shop PCs (the VAN-dedicated setup's marker "FDV", the resume options), so inserting, removing
// or reordering a VAN would change what stored values mean. Data of a VAN elsewhere is keyed by
// its code.
constexpr int VanCount = 13;
extern const std::array<std::string, VanCount> VanCodes;
extern const std::array<std::string, VanCount> VanNames;

// Items of VanSecurityModuleComboBox: none, SoftForum, SoftCamp, SoftCamp for PS/2 readers.
extern const std::array<std::string, 4> SecurityModuleNames;

// The manual as shipped, then the name it is copied to.
extern const std::array<std::string, 2> HelpFileNames;
