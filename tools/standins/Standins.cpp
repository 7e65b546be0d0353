// The installer stand-ins' table and its interpreter (Standins.h).
#include "tools/standins/Standins.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <map>

namespace standins {

namespace {

// Upper-cases each byte on its own; names, switches and property names are compared through it so
// that case does not matter.
std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Each Key is a path below SOFTWARE, a value name, a type and data; these two keys are shared by
// the 3.5 package and both 2.0 SP2 packages.
const std::vector<Key> kNet20 = {{"Microsoft\\NET Framework Setup\\NDP\\v2.0.50727", "Install", "dword", "1"},
                                 {"Microsoft\\NET Framework Setup\\NDP\\v2.0.50727", "SP", "dword", "2"}};
// Each File is a folder, a path below it and a file version; this one is placed by the 3.5 package
// and both 2.0 SP2 packages.
const File kMscorlib = {Folder::Windows, "Microsoft.NET\\Framework\\v2.0.50727\\mscorlib.dll", "2.0.50727.3053"};
const std::vector<Key> kPowerShell = {{"Microsoft\\PowerShell\\1", "Install", "dword", "1"},
                                      {"Microsoft\\PowerShell\\1\\PowerShellEngine", "PowerShellVersion", "sz", "1.0"}};
const File kPowerShellExe = {Folder::System, "WindowsPowerShell\\v1.0\\powershell.exe", "6.0.6000.16386"};
const File kMsi45 = {Folder::System, "msi.dll", "4.5.6001.22159"};

// Fields not set here keep their defaults. RunPackage reads only requiredSwitch, keys and files,
// while version is printed by SimScript.
Entry Package(std::string name, std::string summary, std::string version, std::string requiredSwitch,
              std::vector<Key> keys, std::vector<File> files) {
    Entry e;
    e.name = std::move(name);
    e.summary = std::move(summary);
    e.version = std::move(version);
    e.kind = Kind::Package;
    e.requiredSwitch = std::move(requiredSwitch);
    e.keys = std::move(keys);
    e.files = std::move(files);
    return e;
}

// An update writes only one key, Microsoft\Updates\KB with Installed set to 1 (e.g. "KB958481"
// gives Microsoft\Updates\KB958481), and places no file.
Entry Update(std::string name, std::string what, std::string kb, std::string version, std::string requiredSwitch) {
    return Package(std::move(name), "Update " + kb + " for " + what + " (leaves an update record)", std::move(version),
                   std::move(requiredSwitch), {{"Microsoft\\Updates\\" + kb, "Installed", "dword", "1"}}, {});
}

// Every PowerShell entry writes the same two keys and the same file and, like Installer45, needs
// /quiet rather than /passive.
Entry PowerShell(std::string name, const std::string& what) {
    return Package(std::move(name), "Windows PowerShell 1.0 for " + what + " (leaves the PowerShell key and program)",
                   "6.0.6000.16386", "/quiet", kPowerShell, {kPowerShellExe});
}

// Places only msi.dll, whose version 4.5 is what RunEngine requires for the 2012 and 2008 R2
// engines.
Entry Installer45(std::string name, const std::string& what) {
    return Package(std::move(name), "Windows Installer 4.5 for " + what + " (leaves msi.dll 4.5)", "4.5.6001.22159",
                   "/quiet", {}, {kMsi45});
}

// Used for the kinds whose work is coded in Run; their version is only read by SimScript.
Entry Simple(std::string name, std::string summary, Kind kind, std::string version = {}) {
    Entry e;
    e.name = std::move(name);
    e.summary = std::move(summary);
    e.kind = kind;
    e.version = std::move(version);
    return e;
}

// A record's key is a full path starting with HKEY_LOCAL_MACHINE, unlike a package's keys, which
// are relative to SOFTWARE; data is written as the value's single item.
Entry Record(std::string name, std::string summary, std::string key, std::string value, std::string type,
             std::string data) {
    Entry e = Simple(std::move(name), std::move(summary), Kind::Record);
    e.key = std::move(key);
    e.value = std::move(value);
    e.type = std::move(type);
    e.data = std::move(data);
    return e;
}

// edition must be a key of Engines() ("2012", "2008R2", "2005" or "2000"), or Engines().at throws
// when the entry runs; x64 marks a package that refuses to run on 32-bit Windows.
Entry Engine(std::string name, std::string what, std::string version, std::string edition, bool x64) {
    Entry e = Simple(std::move(name),
                     "Microsoft SQL Server " + what + ": checks its switches and prerequisites as the real package "
                     "does, then leaves the default instance MSSQLSERVER",
                     Kind::Engine, std::move(version));
    e.edition = std::move(edition);
    e.x64 = x64;
    return e;
}

// Called once, through Table. Since Find returns the first entry whose name matches in any case,
// names must stay distinct regardless of case.
std::vector<Entry> MakeTable() {
    std::vector<Entry> t;
    // The .NET Framework, its updates and the imaging component.
    t.push_back(Package("dotnetfx35.exe", "Microsoft .NET Framework 3.5 SP1 (leaves the framework's keys and files)",
                        "3.5.30729.1", "/passive",
                        {kNet20[0], kNet20[1], {"Microsoft\\NET Framework Setup\\NDP\\v3.0", "Install", "dword", "1"},
                         {"Microsoft\\NET Framework Setup\\NDP\\v3.5", "Install", "dword", "1"},
                         {"Microsoft\\NET Framework Setup\\NDP\\v3.5", "SP", "dword", "1"}},
                        {kMscorlib,
                         {Folder::Windows, "Microsoft.NET\\Framework\\v3.5\\Microsoft.Build.Tasks.v3.5.dll",
                          "3.5.30729.1"}}));
    // Each pass adds three entries, six in all; the architecture changes only names and summaries,
    // not what the entries write.
    for (const char* arch : {"x86", "x64"}) {
        t.push_back(Package(std::string("NetFx20SP2_") + arch + ".exe",
                            std::string("Microsoft .NET Framework 2.0 SP2 (") + arch + ") (leaves the framework's key and file)",
                            "2.0.50727.3053", "/passive", kNet20, {kMscorlib}));
        t.push_back(Update(std::string("NDP20SP2-KB958481-") + arch + ".exe",
                           std::string(".NET Framework 2.0 SP2 (") + arch + ")", "KB958481", "2.0.50727.3053", "/passive"));
        t.push_back(Update(std::string("NDP35SP1-KB958484-") + arch + ".exe",
                           std::string(".NET Framework 3.5 SP1 (") + arch + ")", "KB958484", "3.5.30729.1", "/passive"));
    }
    t.push_back(Update("Windows6.0-KB958481-x86.msu", "Windows Vista", "KB958481", "6.0.6001.18000", "/passive"));
    t.push_back(Update("Windows6.0-KB958481-x64.msu", "Windows Vista x64", "KB958481", "6.0.6001.18000", "/passive"));
    t.push_back(Update("Windows6.0-KB967190-x64.msu", "Windows Vista x64", "KB967190", "6.0.6001.18000", "/passive"));
    t.push_back(Package("wic_x86_enu.exe", "Windows Imaging Component (leaves the imaging codecs)", "7.0.6001.18000",
                        "/passive", {{"Microsoft\\WIC", "Version", "sz", "7.0.6001.18000"}},
                        {{Folder::System, "WindowsCodecs.dll", "7.0.6001.18000"},
                         {Folder::System, "wmphoto.dll", "7.0.6001.18000"}}));
    // Windows Installer 4.5 and PowerShell 1.0.
    t.push_back(Installer45("WindowsXP-KB942288-v3-x86.exe", "Windows XP"));
    t.push_back(Installer45("WindowsServer2003-KB942288-v4-x86.exe", "Windows Server 2003"));
    t.push_back(Installer45("WindowsServer2003-KB942288-v4-x64.exe", "Windows Server 2003 x64"));
    t.push_back(Installer45("Windows6.0-KB942288-v2-x86.msu", "Windows Vista"));
    t.push_back(Installer45("Windows6.0-KB942288-v2-x64.msu", "Windows Vista x64"));
    t.push_back(PowerShell("WindowsXP-KB926139-v2-x86-ENU.exe", "Windows XP (English)"));
    t.push_back(PowerShell("WindowsXP-KB926140-v5-x86-KOR.exe", "Windows XP (Korean)"));
    t.push_back(PowerShell("WindowsServer2003-KB926140-v5-x86-KOR.exe", "Windows Server 2003 (Korean)"));
    t.push_back(PowerShell("WindowsServer2003.WindowsXP-KB926139-v2-x64-ENU.exe", "x64 Windows"));
    t.push_back(PowerShell("Windows6.0-KB928439-x86.msu", "Windows Vista"));
    t.push_back(PowerShell("Windows6.0-KB928439-x64.msu", "Windows Vista x64"));
    // The engines and the 2000 engine's package (inside SQL2000SP4.7z).
    t.push_back(Engine("SQLEXPRWT2012_x86_KOR.exe", "2012 Express with Tools (x86, Korean)", "11.0.2100.60", "2012", false));
    t.push_back(Engine("SQLEXPRWT2012_x64_KOR.exe", "2012 Express with Tools (x64, Korean)", "11.0.2100.60", "2012", true));
    t.push_back(Engine("SQLEXPRWT_x86_KOR.exe", "2008 R2 Express with Tools (x86, Korean)", "10.50.1600.1", "2008R2", false));
    t.push_back(Engine("SQLEXPRWT_x64_KOR.exe", "2008 R2 Express with Tools (x64, Korean)", "10.50.1600.1", "2008R2", true));
    t.push_back(Engine("SQLEXPR_ADV_KOR.exe", "2005 Express Edition SP4 with Advanced Services (Korean)", "9.0.5000.0",
                       "2005", false));
    t.push_back(Engine("Setup.exe", "2000 Desktop Engine SP4 (Korean)", "8.0.2039.0", "2000", false));
    // Data access, fonts, Flash, 7-Zip.
    t.push_back(Record("MDAC_TYP.exe", "Microsoft Data Access Components 2.8 SP1: records the installed version",
                       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\DataAccess", "FullInstallVer", "sz", "2.81.1117.0"));
    {
        Entry font = Record("VistaFont_KOR.exe",
                            "The Korean font package (Malgun Gothic): places \"malgun.ttf\" in the fonts folder and "
                            "registers its font value",
                            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts",
                            "맑은 고딕 (TrueType)", "sz", "malgun.ttf");
        // Built as a record and then switched to Font, so Run also places the font file named by
        // data in the fonts folder before writing the value.
        font.kind = Kind::Font;
        t.push_back(font);
    }
    t.push_back(Simple("install_flash_player.exe", "A Flash player installer: -install ends at once", Kind::Ends));
    t.push_back(Simple("install_flash_player_ax.exe", "A Flash player installer: -install ends at once", Kind::Ends));
    t.push_back(Simple("7za.exe", "7-Zip command-line tool: x -y -o\"OUT\" \"ARCHIVE\"", Kind::SevenZip, "9.20.0.0"));
    // The VAN module's drivers and the keyboard-security modules.
    for (const char* n : {"1", "2"})
        t.push_back(Record(std::string("Setup") + n + ".exe",
                           std::string("Driver installer ") + n + " of a VAN module: records that it ran",
                           "HKEY_LOCAL_MACHINE\\SOFTWARE\\VANModule\\KSNET\\Drivers", std::string("Setup") + n,
                           "dword", "1"));
    {
        // The key set below is where Run records Installed; the console entry copies it, so
        // running the console deletes what the installer recorded.
        Entry forum = Simple("Pos_Installer.exe",
                             "The SoftForum keyboard-security installer: installs its console into the system folder, "
                             "then asks in its window \"POS INSTALL\" whether to restart now and waits for the answer",
                             Kind::SecurityForum);
        forum.key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\SoftForum\\TillConsole";
        t.push_back(forum);
        Entry console = Simple("TillConsole.exe", "The SoftForum console; -u removes the module", Kind::Remover);
        console.key = forum.key;
        t.push_back(console);
        // Its key is where Run writes Mode after OK, and the remover entry copies the key so that
        // it deletes that key.
        Entry camp = Simple("SCSKFPInst.exe",
                            "The SoftCamp keyboard-security installer: installs the module and its remover, then "
                            "shows \"POS Security Setup\" with OK; only the click switches the module on",
                            Kind::SecurityCamp);
        camp.key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\SoftCamp\\SecureKeyStroke";
        t.push_back(camp);
        Entry remover = Simple("UnSCSKPOS.exe", "The SoftCamp remover; -u removes the module", Kind::Remover);
        remover.key = camp.key;
        t.push_back(remover);
    }
    // The product's own programs.
    for (const char* p : {"ValdoroSys.exe", "ValdoroDine.exe", "DineSync.exe", "Warden.exe"})
        t.push_back(Simple(p, std::string(p) + " of the product: a program that starts and ends", Kind::Ends));
    t.push_back(Simple("Refresher.exe", "The product's updater: started after installation, it has nothing to fetch",
                       Kind::Ends));
    return t;
}

// A Folder value outside the four cases gives an empty string.
std::string FolderPath(const Profile& p, Folder f) {
    switch (f) {
    case Folder::Windows: return p.windowsFolder;
    case Folder::System: return p.systemFolder;
    case Folder::ProgramFiles: return p.programFilesFolder;
    case Folder::Fonts: return p.fontsFolder;
    }
    return {};
}

// The quiet switch as the packages test for it: one whole word of the command line.
bool HasSwitch(const std::vector<std::string>& args, const std::string& wanted) {
    // Comparison is exact and case-sensitive on whole arguments: "/passive" matches, but
    // "/PASSIVE" and "/passive:x" do not.
    return std::find(args.begin(), args.end(), wanted) != args.end();
}

// Returns 1 after printing one message when the switch is missing, 1 without a message when the
// host fails a write, and 0 otherwise.
int RunPackage(const Entry& e, const std::string& program, const std::vector<std::string>& args, Host& host) {
    if (!HasSwitch(args, e.requiredSwitch)) {
        // Without it the real package opens its wizard and waits for a user: here it ends with an error.
        host.Error(program + ": " + e.requiredSwitch + " is needed");
        return 1;
    }
    const Profile p = host.GetProfile();
    // Writing stops at the first failure; keys and files already written stay.
    for (const Key& k : e.keys) {
        // In the view a 32-bit program reads, and in the native view on x64.
        if (!host.SetValue("HKLM\\SOFTWARE\\" + k.path, k.name, k.type, {k.data})) return 1;
        if (p.x64 && !host.SetValue("HKLM\\SOFTWARE\\Wow6432Node\\" + k.path, k.name, k.type, {k.data})) return 1;
    }
    // Each file is made as a 32-bit file at the profile's folder plus its path, e.g.
    // Folder::System and msi.dll give the system folder followed by \msi.dll.
    for (const File& f : e.files)
        if (!host.MakeVersionedFile(FolderPath(p, f.folder) + "\\" + f.path, f.version, false)) return 1;
    return 0;
}

// toolsKey is below Microsoft\Microsoft SQL Server and toolsFile below the Program Files folder.
// toolsVersion also goes to sqlservr.exe for every edition except 2000, instanceKey names the
// instance's key and folder, and version goes to Setup\Version and to InstallEngine.
struct EngineFacts {
    std::string toolsKey, toolsFile, toolsVersion, instanceKey, version;
};

// Built once on first call. The empty instanceKey of 2000 is never part of a registry path, since
// that edition's keys are written under Microsoft\MSSQLServer.
const std::map<std::string, EngineFacts>& Engines() {
    // tools key and file (as a 32-bit program sees them), tools version, instance key, version
    static const std::map<std::string, EngineFacts> engines = {
        {"2012", {"110\\Tools", "Microsoft SQL Server\\110\\Tools\\Binn\\SQLSVC.DLL", "2011.110.2100.60",
                  "MSSQL11.MSSQLSERVER", "11.0"}},
        {"2008R2", {"100\\Tools", "Microsoft SQL Server\\100\\Tools\\Binn\\SQLSVC.DLL", "2009.100.1600.1",
                    "MSSQL10_50.MSSQLSERVER", "10.50"}},
        {"2005", {"90\\Tools", "Microsoft SQL Server\\90\\Tools\\Binn\\SQLSVC90.DLL", "2005.90.5000.0", "MSSQL.1",
                  "9.0"}},
        {"2000", {"80\\Replication\\ArticleResolver", "Microsoft SQL Server\\80\\Tools\\Binn\\sqlsvc.DLL",
                  "2000.80.2039.0", "", "8.0"}},
    };
    return engines;
}

// Parses the arguments, runs the edition's checks, writes the engine's keys and sqlservr.exe, adds
// MSSQLSERVER to InstalledInstances, writes the client tools and finally asks the host for the
// instance; every check runs before anything is written.
int RunEngine(const Entry& e, const std::string& program, const std::vector<std::string>& args, Host& host) {
    // Prints "PROGRAM: TEXT" through the host and yields 1, so each check can return it directly.
    auto fail = [&](const std::string& text) {
        host.Error(program + ": " + text);
        return 1;
    };
    // Switches (/NAME or /NAME=VALUE) and properties (NAME=VALUE), names in any case.
    std::set<std::string> switches;
    std::map<std::string, std::string> props;
    // For example, "/Q" adds Q to switches, "/ACTION=Install" and "ACTION=Install" both set ACTION
    // to "Install", and a bare "foo" sets FOO to an empty value. Only names are upper-cased, so
    // the checks upper-case values themselves.
    for (const std::string& arg : args) {
        const bool isSwitch = !arg.empty() && (arg[0] == '/' || arg[0] == '-');
        const std::string body = isSwitch ? arg.substr(1) : arg;
        const auto eq = body.find('=');
        if (isSwitch && eq == std::string::npos)
            switches.insert(Upper(body));
        else
            props[Upper(body.substr(0, eq))] = eq == std::string::npos ? "" : body.substr(eq + 1);
    }
    // A property given with an empty value counts as present, and its empty value is returned.
    auto prop = [&](const std::string& name, const std::string& otherwise) {
        auto it = props.find(name);
        return it == props.end() ? otherwise : it->second;
    };
    auto any = [&](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(), [&](const char* n) { return switches.count(n) > 0; });
    };

    const Profile p = host.GetProfile();
    // An edition missing from the map makes at throw std::out_of_range.
    const EngineFacts& facts = Engines().at(e.edition);
    if (e.x64 && !p.x64) return fail("this 64-bit package does not run on 32-bit Windows");
    // A 32-bit package on a 64-bit PC writes below Wow6432Node; the setup, a 32-bit program, reads there.
    const std::string wow = p.x64 ? "SOFTWARE\\Wow6432Node\\" : "SOFTWARE\\";
    const std::string native = "SOFTWARE\\";

    std::vector<std::string> sysadmins;
    std::string collation;
    // Mixed authentication applies only for SECURITYMODE=SQL, in any case; otherwise Windows
    // authentication is used.
    bool mixed = Upper(prop("SECURITYMODE", "")) == "SQL";
    bool tcp = false;
    // For example, computer "till" and user "admin" give "TILL\admin"; only the computer name is
    // upper-cased.
    const std::string account = Upper(p.computerName) + "\\" + p.userName;
    // The checks run in this order, and the first one missing ends the run with its message.
    if (e.edition == "2012" || e.edition == "2008R2") {
        if (!any({"Q", "QS", "QUIET", "QUIETSIMPLE"}))
            return fail("without /Q or /QS the installation wizard waits for a user");
        if (!switches.count("IACCEPTSQLSERVERLICENSETERMS"))
            return fail("the license terms must be accepted with /IACCEPTSQLSERVERLICENSETERMS");
        if (Upper(prop("ACTION", "")) != "INSTALL") return fail("/ACTION=Install is needed");
        if (!host.KeyExists("HKLM\\" + wow + "Microsoft\\NET Framework Setup\\NDP\\v3.5"))
            return fail("Microsoft .NET Framework 3.5 SP1 is not installed");
        // A missing file counts as 0.0. Pairs compare the major version first, so 4.5 and 5.0 pass
        // while 3.1 fails.
        if (host.FileVersion(p.systemFolder + "\\msi.dll").value_or(std::pair{0, 0}) < std::pair{4, 5})
            return fail("Windows Installer 4.5 is not installed");
        // Only Windows with a major version below 6, or exactly 6.0, must have PowerShell; 6.1 and
        // later skip this check.
        if (p.major < 6 || (p.major == 6 && p.minor == 0))
            if (host.QueryValue("HKLM\\" + wow + "Microsoft\\PowerShell\\1", "Install").value_or("") != "1")
                return fail("Windows PowerShell 1.0 is not installed");
        std::string list = prop("SQLSYSADMINACCOUNTS", "");
        // Splits on spaces and tabs and drops empty words, e.g. "A  B\tC" gives A, B and C; quotes
        // are not understood.
        for (std::size_t at = 0; at < list.size();) {
            const std::size_t space = list.find_first_of(" \t", at);
            const std::string word = list.substr(at, space == std::string::npos ? std::string::npos : space - at);
            if (!word.empty()) sysadmins.push_back(word);
            if (space == std::string::npos) break;
            at = space + 1;
        }
        collation = prop("SQLCOLLATION", "Korean_Wansung_CI_AS");
        // TCP is on only for TCPENABLED=1 exactly.
        tcp = prop("TCPENABLED", "0") == "1";
    } else if (e.edition == "2005") {
        // 2005 takes /qb, /qn, /qb-, /qb+ or /qn+ in any case and only checks for .NET 2.0; its
        // sysadmin is always the current account.
        if (!any({"QB", "QN", "QB-", "QN+", "QB+"}))
            return fail("without /qb or /qn the installation wizard waits for a user");
        if (!host.KeyExists("HKLM\\" + wow + "Microsoft\\NET Framework Setup\\NDP\\v2.0.50727"))
            return fail("Microsoft .NET Framework 2.0 is not installed");
        sysadmins = {account};
        collation = prop("SQLCOLLATION", "Korean_Wansung_CI_AS");
        // TCP is on only when DISABLENETWORKPROTOCOLS=0 is given; when the property is absent it
        // means "1", so TCP is off.
        tcp = prop("DISABLENETWORKPROTOCOLS", "1") == "0";
    } else {
        // The remaining edition, 2000, has no switch or prerequisite checks and a fixed collation.
        sysadmins = {account};
        collation = "Korean_Wansung_CI_AS";
        tcp = prop("DISABLENETWORKPROTOCOLS", "1") == "0";
    }
    // Checked for every edition: INSTANCENAME=mssqlserver passes, and INSTANCENAME=SQLEXPRESS
    // fails.
    if (Upper(prop("INSTANCENAME", "MSSQLSERVER")) != "MSSQLSERVER")
        return fail("only the default instance is installed by this stand-in");
    const std::string password = prop("SAPWD", "");
    // In mixed mode only an empty or missing SAPWD is refused.
    if (mixed && password.empty()) return fail("mixed authentication needs a strong sa password (SAPWD)");

    // The engine's own keys, in the view of the engine's bitness.
    const std::string engineRoot = e.x64 || !p.x64 ? native : wow;
    const std::string sql = "Microsoft\\Microsoft SQL Server\\";
    auto set = [&](const std::string& root, const std::string& key, const std::string& name, const std::string& data,
                   const std::string& type = "sz") { return host.SetValue("HKLM\\" + root + key, name, type, {data}); };
    // This folder is fixed and not taken from the profile's Program Files folder.
    const std::string programs = "C:\\Program Files\\Microsoft SQL Server\\";
    // The writes are chained with &&, so the first failure skips the rest, and what was already
    // written stays.
    bool ok = true;
    if (e.edition == "2000") {
        const std::string server = "Microsoft\\MSSQLServer\\MSSQLServer\\";
        // 2000 keeps its settings under Microsoft\MSSQLServer and shows TCP through "tcp np"
        // versus "np" in ProtocolList rather than through an Enabled value.
        ok = set(engineRoot, server, "LoginMode", mixed ? "2" : "1", "dword") &&
             set(engineRoot, server + "SuperSocketNetLib\\", "ProtocolList", tcp ? "tcp np" : "np") &&
             set(engineRoot, server + "SuperSocketNetLib\\Tcp\\", "TcpPort", "1433") &&
             set(engineRoot, "Microsoft\\MSSQLServer\\Setup\\", "SQLPath", programs + "MSSQL") &&
             set(wow, sql + "80\\Tools\\ClientSetup\\", "SQLPath", programs + "80\\Tools") &&
             host.MakeVersionedFile(programs + "MSSQL\\Binn\\sqlservr.exe", "2000.80.2039.0", false);
    } else {
        const std::string base = sql + facts.instanceKey + "\\";
        const std::string ipAll = base + "MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll\\";
        ok = set(engineRoot, sql + "Instance Names\\SQL\\", "MSSQLSERVER", facts.instanceKey) &&
             set(engineRoot, base + "Setup\\", "Version", facts.version) &&
             set(engineRoot, base + "Setup\\", "Collation", collation) &&
             set(engineRoot, base + "Setup\\", "SQLPath", programs + facts.instanceKey + "\\MSSQL") &&
             set(engineRoot, base + "MSSQLServer\\", "LoginMode", mixed ? "2" : "1", "dword") &&
             set(engineRoot, base + "MSSQLServer\\SuperSocketNetLib\\Tcp\\", "Enabled", tcp ? "1" : "0", "dword") &&
             set(engineRoot, ipAll, "TcpDynamicPorts", "") && set(engineRoot, ipAll, "TcpPort", "1433") &&
             host.MakeVersionedFile(programs + facts.instanceKey + "\\MSSQL\\Binn\\sqlservr.exe", facts.toolsVersion,
                                    e.x64);
    }
    if (!ok) return 1;
    std::vector<std::string> names;
    // The existing list is split on newlines, any MSSQLSERVER in any case is dropped, and
    // MSSQLSERVER is added last, so running twice lists it once; e.g. "SQLEXPRESS\nmssqlserver"
    // becomes SQLEXPRESS, MSSQLSERVER.
    const std::string existing = host.QueryValue("HKLM\\" + engineRoot + sql, "InstalledInstances").value_or("");
    for (std::size_t at = 0; at < existing.size();) {
        const std::size_t nl = existing.find('\n', at);
        const std::string n = existing.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (!n.empty() && Upper(n) != "MSSQLSERVER") names.push_back(n);
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    names.push_back("MSSQLSERVER");
    if (!host.SetValue("HKLM\\" + engineRoot + sql, "InstalledInstances", "multi_sz", names)) return 1;

    // The client tools, where a 32-bit program looks for them.
    if (!set(wow, sql + facts.toolsKey + "\\", "", "") ||
        !host.MakeVersionedFile(p.programFilesFolder + "\\" + facts.toolsFile, facts.toolsVersion, false))
        return 1;

    // The instance itself with its service, automatic and started: it listens on the port just written.
    EngineInstall install;
    // The instance is requested last, after every registry write and file; a failure here leaves
    // those in place.
    install.edition = e.edition;
    install.version = facts.version;
    install.x64 = e.x64;
    install.mixed = mixed;
    install.saPassword = password;
    install.collation = collation;
    install.sysadmins = sysadmins;
    install.engineRoot = engineRoot;
    install.instanceKey = facts.instanceKey;
    std::string error;
    if (!host.InstallEngine(install, error)) return fail("the instance could not be installed: " + error);
    return 0;
}

} // namespace

// Built on first call and kept for the program's life, so pointers returned by Find stay valid.
const std::vector<Entry>& Table() {
    static const std::vector<Entry> table = MakeTable();
    return table;
}

// A linear, case-insensitive search that returns the first match, e.g. "setup.exe" finds
// "Setup.exe"; it returns null when nothing matches.
const Entry* Find(const std::string& name) {
    for (const Entry& e : Table())
        if (Upper(e.name) == Upper(name)) return &e;
    return nullptr;
}

bool ParseVersion(const std::string& text, unsigned parts[4]) {
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        std::size_t end = at;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        // The 5-digit limit keeps stoul within range before the 65535 check.
        if (end == at || end - at > 5) return false;
        const unsigned long v = std::stoul(text.substr(at, end - at));
        if (v > 65535) return false;
        parts[i] = static_cast<unsigned>(v);
        if (i < 3 && (end >= text.size() || text[end] != '.')) return false;
        at = end + 1;
        if (i == 3 && end != text.size()) return false;
    }
    return true;
}

// The returned value becomes the process's exit code, where 0 means success.
int Run(const Entry& e, const std::string& program, const std::vector<std::string>& args, Host& host) {
    switch (e.kind) {
    case Kind::Package: return RunPackage(e, program, args, host);
    case Kind::Engine: return RunEngine(e, program, args, host);
    case Kind::Ends: return 0;
    case Kind::SevenZip: return host.SevenZip(args);
    case Kind::Record: return host.SetValue(e.key, e.value, e.type, {e.data}) ? 0 : 1;
    case Kind::Font: {
        const Profile p = host.GetProfile();
        // The font file is made before the value is written, so a failure here ends with 1 before
        // any registry change.
        if (!host.MakeFont(p.fontsFolder + "\\" + e.data)) return 1;
        return host.SetValue(e.key, e.value, e.type, {e.data}) ? 0 : 1;
    }
    // The whole key is deleted, whatever arguments were given.
    case Kind::Remover: return host.DeleteKey(e.key) ? 0 : 1;
    case Kind::SecurityForum: {
        const Profile p = host.GetProfile();
        // The console and Installed=1 are left in place before the question, so a refusal or a
        // timeout still leaves them.
        if (!host.PlaceStandin(p.systemFolder + "\\TillConsole.exe", "TillConsole.exe")) return 1;
        if (!host.SetValue(e.key, "Installed", "dword", {"1"})) return 1;
        // "아니오(&N)" leaves the restart to the caller; no answer within a minute: it gives up.
        const auto answer = host.AskWindow("POS INSTALL", {"예(&Y)", "아니오(&N)"}, 60000);
        return answer && *answer == "아니오(&N)" ? 0 : 1;
    }
    case Kind::SecurityCamp: {
        const Profile p = host.GetProfile();
        const std::string folder = p.programFilesFolder + "\\SoftCamp\\Secure KeyStroke for POS";
        if (!host.PlaceStandin(folder + "\\UnSCSKPOS.exe", "UnSCSKPOS.exe")) return 1;
        // "usenewps2" for USB keyboards, none for PS/2 card readers.
        const std::string mode = !args.empty() && args[0] == "usenewps2" ? "usb" : "ps2";
        const auto answer = host.AskWindow("POS Security Setup", {"OK"}, 60000);
        // Mode is written only after OK; without it the remover has been placed but no Mode is
        // recorded.
        if (!answer || *answer != "OK") return 1;
        return host.SetValue(e.key, "Mode", "sz", {mode}) ? 0 : 1;
    }
    }
    return 1;
}

// The script's comments carry the summary and, when set, the version. exec then replaces the shell
// with pcsim standin on the PC named by the environment, passing the entry's name in single quotes
// and every argument unchanged.
std::string SimScript(const Entry& e) {
    std::string s = "#!/bin/sh\n# " + e.summary + ".\n";
    if (!e.version.empty()) s += "# FileVersion: " + e.version + "\n";
    s += "# The stand-ins' table (tools/standins) says what it checks and leaves; this file is made from it.\n";
    s += "exec \"$VALDORO_PCSIM\" standin \"$VALDORO_PC\" '" + e.name + "' \"$@\"\n";
    return s;
}

} // namespace standins
