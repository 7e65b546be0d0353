// Shell links (".lnk" shortcuts): the shell link object as the setup sees it through
// IShellLinkW and IPersistFile. Strings are UTF-8.
#pragma once

#include "platform/Com.h"
#include "platform/WinTypes.h"

#include <memory>
#include <string>

namespace win {

// GetPath flags.
constexpr DWORD SLGP_SHORTPATH = 0x1;
constexpr DWORD SLGP_UNCPRIORITY = 0x2;
constexpr DWORD SLGP_RAWPATH = 0x4;

// One link object (CoCreateInstance of CLSID_ShellLink). A new object has empty fields and the
// shell's defaults (no icon of its own, show normal, no hot key).
class ShellLink {
public:
    ShellLink();
    ~ShellLink();
    ShellLink(const ShellLink&) = delete;
    ShellLink& operator=(const ShellLink&) = delete;

    // IShellLinkW
    HRESULT SetPath(const std::string& path);
    HRESULT SetArguments(const std::string& arguments);
    HRESULT SetWorkingDirectory(const std::string& folder);
    HRESULT SetDescription(const std::string& description);
    HRESULT SetIconLocation(const std::string& path, int index);
    // The target's full path, at most cchMaxPath - 1 UTF-16 units. S_FALSE and an empty path
    // when the link has no file-system target (a link to a virtual folder, say). With
    // SLGP_UNCPRIORITY a target on a network share is given by its UNC name.
    HRESULT GetPath(std::string& path, int cchMaxPath, DWORD flags) const;
    HRESULT GetArguments(std::string& arguments) const;
    HRESULT GetWorkingDirectory(std::string& folder) const;
    HRESULT GetDescription(std::string& description) const;
    HRESULT GetIconLocation(std::string& path, int& index) const;

    // IPersistFile. Save writes the Shell Link binary format, replacing an existing file; a
    // failure is HRESULT_FROM_WIN32 of the file error (3 missing folder, 5, 32 in use, ...).
    // Load reads any link (with an item ID list, link info or both); a file that is not a
    // link fails with E_FAIL and leaves the object as it was.
    HRESULT Save(const std::string& fileName, bool remember);
    HRESULT Load(const std::string& fileName, DWORD mode);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// CoCreateInstance(CLSID_ShellLink, ..., IID_IShellLinkW): a new link object.
HRESULT CoCreateShellLink(std::unique_ptr<ShellLink>& link);

} // namespace win
