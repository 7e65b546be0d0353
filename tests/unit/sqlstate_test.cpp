// The simulated SQL Server instances in the state store: installing, describing, removing.
#include "platform/sim/sqlserver/State.h"
#include "unit/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sim::sqlserver::InstallOptions;
using sim::sqlserver::InstanceInfo;
using sim::sqlserver::SecurityMode;

// Builds options for a mixed-mode install with an sa password and one Windows sysadmin account;
// Instance is left at its default, which the tests below find under the name MSSQLSERVER.
InstallOptions Options(const std::string& version) {
    InstallOptions options;
    options.Version = version;
    options.Mode = SecurityMode::Mixed;
    options.SaPassword = "quimbre";
    options.SysadminAccounts = {"POS-PC\\Owner"};
    return options;
}

// @@VERSION of each version the setup installs, on the PC it would be installed on.
TEST(SqlState, VersionTextsHaveTheShapeOfEachRelease) {
    // Each case pairs a machine profile and a version with the exact @@VERSION text, compared byte
    // for byte, so the tab after each line break and the blanks before line ends are part of the
    // expectation; the edition is always the words before " on Windows NT", and the Windows part
    // follows the profile, e.g. xp-sp2 gives Service Pack 2 and 7-sp1-x64 gives NT 6.1 build 7601.
    const struct {
        const char* name;
        const char* profile;
        const char* version;
        const char* text;
        const char* edition;
    } cases[] = {
        {"msde2000_on_xp", "xp-sp3", "8.0",
         "Microsoft SQL Server  2000 - 8.00.2039 (Intel X86) \n\tMay  3 2005 23:18:38 \n\t"
         "Copyright (c) 1988-2003 Microsoft Corporation\n\tDesktop Engine on Windows NT 5.1 (Build 2600: Service Pack 3)\n",
         "Desktop Engine"},
        {"express2005_on_xp", "xp-sp2", "9.0",
         "Microsoft SQL Server 2005 - 9.00.5000.00 (Intel X86) \n\tDec 10 2010 10:56:29 \n\t"
         "Copyright (c) 1988-2005 Microsoft Corporation\n\tExpress Edition with Advanced Services on Windows NT 5.1 "
         "(Build 2600: Service Pack 2)\n",
         "Express Edition with Advanced Services"},
        {"express2008r2_on_xp", "xp-sp3", "10.50",
         "Microsoft SQL Server 2008 R2 (RTM) - 10.50.1600.1 (Intel X86) \n\tApr  2 2010 15:48:46 \n\t"
         "Copyright (c) Microsoft Corporation\n\tExpress Edition on Windows NT 5.1 <X86> (Build 2600: Service Pack 3)\n",
         "Express Edition"},
        {"express2012_on_7_x64", "7-sp1-x64", "11.0",
         "Microsoft SQL Server 2012 - 11.0.2100.60 (X64) \n\tFeb 10 2012 19:39:15 \n\t"
         "Copyright (c) Microsoft Corporation\n\tExpress Edition (64-bit) on Windows NT 6.1 <X64> "
         "(Build 7601: Service Pack 1)\n",
         "Express Edition (64-bit)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh TempPc for each case, so each install starts on a PC with no instance; the calls
        // below reach it through Pc::Current().
        testsupport::TempPc pc(c.profile);
        std::string error;
        ASSERT_TRUE(sim::sqlserver::InstallInstance(sim::Pc::Current(), Options(c.version), error)) << error;
        InstanceInfo info;
        // The lower-case name finds the instance installed as MSSQLSERVER, so lookup ignores
        // letter case.
        ASSERT_TRUE(sim::sqlserver::DescribeInstance(sim::Pc::Current(), "mssqlserver", info, error)) << error;
        EXPECT_EQ(info.VersionText, c.text);
        EXPECT_EQ(info.Edition, c.edition);
    }
}

TEST(SqlState, InstallMakesSystemDatabasesAndSysadminLogins) {
    testsupport::TempPc pc("xp-sp3");
    sim::Pc& thePc = sim::Pc::Current();
    std::string error;
    ASSERT_TRUE(sim::sqlserver::InstallInstance(thePc, Options("10.50"), error)) << error;
    InstanceInfo info;
    ASSERT_TRUE(sim::sqlserver::DescribeInstance(thePc, "MSSQLSERVER", info, error));
    // FormatInstance lists the four system databases in the order master, tempdb, model, msdb,
    // each with its data and log file under the MSSQL10_50.MSSQLSERVER folder that version 10.50
    // and the default name give, then the logins, the Windows account before sa.
    const std::string text = sim::sqlserver::FormatInstance(info);
    EXPECT_EQ(text,
              "instance MSSQLSERVER\n"
              "version 10.50 (10.50.1600.1 RTM), Express Edition\n"
              "collation Korean_Wansung_CI_AS\n"
              "authentication mixed\n"
              "databases:\n"
              "  master (system)\n"
              "    file C:\\Program Files\\Microsoft SQL Server\\MSSQL10_50.MSSQLSERVER\\MSSQL\\DATA\\master.mdf\n"
              "    file C:\\Program Files\\Microsoft SQL Server\\MSSQL10_50.MSSQLSERVER\\MSSQL\\DATA\\mastlog.ldf\n"
              "  tempdb (system)\n"
              "    file C:\\Program Files\\Microsoft SQL Server\\MSSQL10_50.MSSQLSERVER\\MSSQL\\DATA\\tempdb.mdf\n"
              "    file C:\\Program Files\\Microsoft SQL Server\\MSSQL10_50.MSSQLSERVER\\MSSQL\\DATA\\templog.ldf\n"
              "  model (system)\n"
              "    file C:\\Program Files\\Microsoft SQL Server\\MSSQL10_50.MSSQLSERVER\\MSSQL\\DATA\\model.mdf\n"
              "    file C:\\Program Files\\Microsoft SQL Server\\MSSQL10_50.MSSQLSERVER\\MSSQL\\DATA\\modellog.ldf\n"
              "  msdb (system)\n"
              "    file C:\\Program Files\\Microsoft SQL Server\\MSSQL10_50.MSSQLSERVER\\MSSQL\\DATA\\MSDBData.mdf\n"
              "    file C:\\Program Files\\Microsoft SQL Server\\MSSQL10_50.MSSQLSERVER\\MSSQL\\DATA\\MSDBLog.ldf\n"
              "logins:\n"
              "  POS-PC\\Owner (windows), default database master: sysadmin\n"
              "  sa (sql), default database master: sysadmin\n");
    // The password is kept only as a hash.
    EXPECT_EQ(text.find("quimbre"), std::string::npos);

    // A second installation of the same instance is refused, in any letter case.
    InstallOptions again = Options("11.0");
    // Both the version and the spelling differ from the installed instance; the refusal, and its
    // message that uses the stored spelling, show that only the name matters and that it is
    // compared without case.
    again.Instance = "MSSQLServer";
    EXPECT_FALSE(sim::sqlserver::InstallInstance(thePc, again, error));
    EXPECT_EQ(error, "the SQL Server instance MSSQLSERVER is installed already");
    // The refused install leaves the list as it was, with its one entry.
    EXPECT_EQ(sim::sqlserver::ListInstances(thePc), std::vector<std::string>{"MSSQLSERVER"});

    ASSERT_TRUE(sim::sqlserver::RemoveInstance(thePc, "MSSQLSERVER", error));
    EXPECT_FALSE(sim::sqlserver::DescribeInstance(thePc, "MSSQLSERVER", info, error));
    EXPECT_EQ(error, "no SQL Server instance MSSQLSERVER is installed");
    // Removing a second time fails because nothing is left to remove.
    EXPECT_FALSE(sim::sqlserver::RemoveInstance(thePc, "MSSQLSERVER", error));
    EXPECT_TRUE(sim::sqlserver::ListInstances(thePc).empty());
    // The options refused earlier now succeed, so removal frees the name.
    ASSERT_TRUE(sim::sqlserver::InstallInstance(thePc, again, error)) << error;
}

TEST(SqlState, BadInstallOptionsAreRefused) {
    testsupport::TempPc pc("xp-sp3");
    // Version strings are matched exactly: "10.5" is refused although "10.50" is known, and the
    // message lists every accepted version.
    const struct {
        const char* name;
        const char* version;
        const char* instance;
        const char* error;
    } cases[] = {
        {"unknown_version", "10.5", "MSSQLSERVER", "unknown SQL Server version '10.5' (8.0, 9.0, 10.0, 10.50 or 11.0)"},
        {"empty_instance", "9.0", "", "invalid instance name ''"},
        {"instance_with_backslash", "9.0", "A\\B", "invalid instance name 'A\\B'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallOptions options = Options(c.version);
        // Setting Instance explicitly to an empty string is refused rather than falling back to
        // the default name.
        options.Instance = c.instance;
        std::string error;
        EXPECT_FALSE(sim::sqlserver::InstallInstance(sim::Pc::Current(), options, error));
        EXPECT_EQ(error, c.error);
    }
    // All cases share one PC, so this checks that no refused install left an instance behind.
    EXPECT_TRUE(sim::sqlserver::ListInstances(sim::Pc::Current()).empty());
}

} // namespace
