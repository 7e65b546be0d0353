// The simulated PC: a folder with the profile, the drives and the state store. Internal to the
// sim backend, pcsim and tests; the setup reaches it only through the platform API.
#pragma once

#include "platform/WinTypes.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace sim {

namespace fs = std::filesystem;

struct DriveInfo {
    char letter = 'C';       // upper case
    win::UINT type = 3;      // DRIVE_FIXED, DRIVE_CDROM, ... ; DRIVE_NO_ROOT_DIR: missing
};

// The facts of one PC, kept as a text file "profile.ini" in the PC folder.
struct Profile {
    std::string name; // the ready-made profile it was created from, e.g. "xp-sp3"
    win::DWORD majorVersion = 5, minorVersion = 1, buildNumber = 2600;
    win::DWORD platformId = 2;
    std::string csdVersion; // "Service Pack 3"
    win::WORD servicePackMajor = 0, servicePackMinor = 0;
    win::WORD suiteMask = 0x0100;
    unsigned char productType = 1;
    win::WORD processorArchitecture = 0; // native
    bool hasNativeSystemInfo = true;     // GetNativeSystemInfo present in kernel32
    bool versionQueryFails = false;      // GetVersionEx fails (for tests of the fallback)
    win::DWORD runtimeMajor = 5, runtimeMinor = 1; // what the run-time library records at start
    win::LANGID defaultLanguage = 0x0412;
    win::UINT ansiCodePage = 949;
    std::string computerName = "POS-PC";
    std::string userName = "Owner";
    // Folders as Windows gives them (no trailing "\\"), as a 32-bit process sees them.
    std::string windowsFolder = "C:\\WINDOWS";
    std::string systemFolder = "C:\\WINDOWS\\system32";
    std::string programFilesFolder = "C:\\Program Files";
    std::string commonDesktopFolder;
    std::string commonProgramsFolder;
    std::string desktopFolder;  // the user's own desktop and start menu programs
    std::string programsFolder;
    std::string fontsFolder;
    std::string tempFolder; // the user's temp folder
    std::vector<DriveInfo> drives;
    // The PC's own loopback address (127.77.x.y), where its SQL Server instance listens.
    std::string loopbackAddress;

    bool Load(const fs::path& file, std::string& error);
    bool Save(const fs::path& file, std::string& error) const;
};

class Store;

// Creating a PC from a ready-made profile (pcsim create).
struct CreateOptions {
    std::string computerName; // empty: the profile's
    std::string userName;     // empty: the profile's
    std::vector<DriveInfo> drives; // empty: the profile's (C: fixed, D: CD-ROM)
};
// The names of the ready-made profiles ("xp-sp3", "7-sp1-x64", ...).
std::vector<std::string> ProfileNames();
// Makes a new PC folder: profile.ini, the drives with the Windows folders and system files
// (kernel32.dll, msi.dll, ... with their version resources), and a new state store with the
// registry of a fresh installation. False with a one-line error.
bool CreatePc(const fs::path& root, const std::string& profileName, const CreateOptions& options,
              std::string& error);

enum class ResolveMode {
    Existing,     // every component must exist
    ParentExists, // every component but the last must exist; the last may be new
};

class Pc {
public:
    // The PC of this process: the folder named by VALDORO_PC. Throws std::runtime_error when
    // it is unset or not a PC folder.
    static Pc& Current();
    // Makes root the PC of this process (and of the programs it starts: sets VALDORO_PC).
    static void Use(const fs::path& root);
    static bool IsPcFolder(const fs::path& root);

    const fs::path& Root() const { return root_; }
    const Profile& GetProfile() const { return profile_; }
    Store& GetStore();

    // Maps a Windows path to the host path under drives/<LETTER>/, matching existing
    // components in any letter case (a new component is spelled as given). Fails with the
    // Windows error code: 123 for invalid characters or forms, 3 for a missing parent folder
    // or drive, 2 for a missing last component (Existing), 21 for a CD-ROM drive without a
    // disc.
    bool ResolvePath(const std::string& windowsPath, fs::path& hostPath, win::DWORD& error,
                     ResolveMode mode) const;
    // The Windows path of a host path under drives/ (for listings and messages).
    std::string WindowsPathOf(const fs::path& hostPath) const;

private:
    explicit Pc(fs::path root);
    fs::path root_;
    Profile profile_;
    std::unique_ptr<Store> store_;
};

// The state store: SQLite in WAL mode with a busy time-out, shared by the setup and the
// programs it starts. Holds the registry, services, file locks, windows, firewall rules,
// fonts, the SQL Server instance and a pending restart.
class Store {
public:
    explicit Store(const fs::path& databaseFile); // throws std::runtime_error when corrupt
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    sqlite3* Db() const { return db_; }
    // Runs statements without results; throws std::runtime_error on failure.
    void Exec(const std::string& sql);

    // File locks: a process holding a file open (the POS holding its exe). Keys are host
    // paths as ResolvePath gives them.
    bool IsLocked(const fs::path& hostPath);
    void Lock(const fs::path& hostPath, const std::string& holder);
    void Unlock(const fs::path& hostPath);
    void UnlockAll();

    // The error of a write that gave up waiting for another process's write.
    std::string BusyMessage() const;

private:
    bool HasSchema();
    sqlite3* db_ = nullptr;
    fs::path file_;
    int waitMs_ = 0;
};

} // namespace sim
