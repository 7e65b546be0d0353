// The installer stand-ins of the sample update tree: one table of what each package checks and
// leaves behind, and one interpreter of it. The simulated PC runs it through `pcsim standin`, a
// Windows PC through standin.exe; each kind supplies a Host, so the two cannot drift apart.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace standins {

enum class Kind {
    Package,       // checks its quiet switch, then leaves keys (both views on x64) and versioned files
    Record,        // writes one value (native view) and ends: driver installers, MDAC
    Font,          // a font file in the fonts folder and its font value
    Ends,          // starts and ends: Flash, the product's programs
    Engine,        // a SQL Server package: switches, prerequisites, keys, files, the instance
    SevenZip,      // 7za.exe: extracts an archive
    SecurityForum, // installs its console, asks "POS INSTALL", waits for the watcher's click
    SecurityCamp,  // installs its remover, shows "POS Security Setup", waits for OK
    Remover,       // a security module's remover: deletes the module's key
};

enum class Folder { Windows, System, ProgramFiles, Fonts };

struct Key {
    std::string path; // below HKLM\SOFTWARE
    std::string name;
    std::string type; // sz or dword
    std::string data;
};

struct File {
    Folder folder;
    std::string path; // below the folder
    std::string version;
};

struct Entry {
    std::string name;    // the file name served
    std::string summary; // one line: what it stands in for
    std::string version; // its own file version ("" when it has none)
    Kind kind = Kind::Package;
    std::string requiredSwitch; // Package: without it the package waits for a user
    std::vector<Key> keys;
    std::vector<File> files;
    // Record, Font, Remover: a full native key ("HKLM\..."), its value and data.
    std::string key, value, type = "sz", data;
    // Engine
    std::string edition; // 2012, 2008R2, 2005 or 2000
    bool x64 = false;
};

const std::vector<Entry>& Table();
const Entry* Find(const std::string& name); // by file name, in any letter case

// What a package sees of the PC: the folders are a 32-bit program's.
struct Profile {
    bool x64 = false;
    int major = 5, minor = 1;
    std::string windowsFolder, systemFolder, programFilesFolder, fontsFolder;
    std::string computerName, userName;
};

// The instance an engine package leaves: its service automatic and started.
struct EngineInstall {
    std::string edition, version; // version: 8.0, 9.0, 10.50 or 11.0
    bool x64 = false;
    bool mixed = false;
    std::string saPassword, collation;
    std::vector<std::string> sysadmins;
    std::string engineRoot; // "SOFTWARE\" or "SOFTWARE\Wow6432Node\": the view of its keys
    std::string instanceKey; // MSSQL10_50.MSSQLSERVER ("" for 2000)
};

class Host {
public:
    virtual ~Host() = default;
    virtual Profile GetProfile() = 0;
    // Keys are full native paths ("HKLM\SOFTWARE\Wow6432Node\..."); data of a multi_sz is one
    // string an element. False (with a message) when it cannot be written.
    virtual bool SetValue(const std::string& key, const std::string& name, const std::string& type,
                          const std::vector<std::string>& data) = 0;
    // REG_SZ as is, REG_DWORD in decimal, REG_MULTI_SZ one element a line.
    virtual std::optional<std::string> QueryValue(const std::string& key, const std::string& name) = 0;
    virtual bool KeyExists(const std::string& key) = 0;
    virtual bool DeleteKey(const std::string& key) = 0;
    virtual bool MakeVersionedFile(const std::string& path, const std::string& version, bool x64) = 0;
    virtual bool MakeFont(const std::string& path) = 0;
    // Places another stand-in of the table (a remover) at path.
    virtual bool PlaceStandin(const std::string& path, const std::string& entry) = 0;
    // Major and minor of a file's fixed version.
    virtual std::optional<std::pair<int, int>> FileVersion(const std::string& path) = 0;
    // Opens a top-level window with these buttons and waits for a click: the button's text, or
    // nullopt when none came in time.
    virtual std::optional<std::string> AskWindow(const std::string& title, const std::vector<std::string>& buttons,
                                                 int timeoutMs) = 0;
    virtual bool InstallEngine(const EngineInstall& install, std::string& error) = 0;
    virtual int SevenZip(const std::vector<std::string>& args) = 0;
    virtual void Error(const std::string& line) = 0; // one line to stderr
};

// Runs the entry with its parameters; returns the exit code.
int Run(const Entry& entry, const std::string& programName, const std::vector<std::string>& args, Host& host);

// The simulated PC's program file of an entry: a "#!/bin/sh" script that runs it.
std::string SimScript(const Entry& entry);

// The fixed version "A.B.C.D" read as numbers; false when malformed.
bool ParseVersion(const std::string& text, unsigned parts[4]);

} // namespace standins
