// The registry, TRegistry-shaped: one key open at a time under a root key.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace win {

enum class HKEY : std::uint32_t {
    HKEY_CLASSES_ROOT = 0x80000000,
    HKEY_CURRENT_USER = 0x80000001,
    HKEY_LOCAL_MACHINE = 0x80000002,
    HKEY_USERS = 0x80000003,
};
constexpr HKEY HKEY_CLASSES_ROOT = HKEY::HKEY_CLASSES_ROOT;
constexpr HKEY HKEY_CURRENT_USER = HKEY::HKEY_CURRENT_USER;
constexpr HKEY HKEY_LOCAL_MACHINE = HKEY::HKEY_LOCAL_MACHINE;
constexpr HKEY HKEY_USERS = HKEY::HKEY_USERS;

enum class RegDataType : DWORD {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
};

// TRegistry: Read* of a missing value or of a value of another type throws ERegistryException,
// as the VCL does; callers test ValueExists first or catch.
class ERegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class KeyAccess { ReadWrite, ReadOnly };
// Which view of HKLM\SOFTWARE a key is opened in on 64-bit Windows: the 32-bit program's own
// (redirected to Wow6432Node), or the 64-bit one (KEY_WOW64_64KEY). The same on 32-bit Windows.
enum class KeyView { Program, Native64 };

class TRegistry {
public:
    explicit TRegistry(KeyAccess access = KeyAccess::ReadWrite, KeyView view = KeyView::Program);
    ~TRegistry(); // closes the key
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    HKEY RootKey = HKEY_CURRENT_USER;

    // Opens the key (relative to RootKey; a leading "\\" is allowed), creating it and its
    // parents when canCreate is set. False (last error 2) when missing and not created.
    bool OpenKey(const std::string& key, bool canCreate);
    bool OpenKeyReadOnly(const std::string& key);
    void CloseKey();
    bool KeyExists(const std::string& key);
    // Deletes the key with all its subkeys.
    bool DeleteKey(const std::string& key);
    const std::string& CurrentPath() const { return currentPath_; }

    bool ValueExists(const std::string& name);
    bool DeleteValue(const std::string& name);
    bool GetDataType(const std::string& name, RegDataType& type);

    std::string ReadString(const std::string& name); // REG_SZ or REG_EXPAND_SZ; "" when missing
    void WriteString(const std::string& name, const std::string& value);
    void WriteExpandString(const std::string& name, const std::string& value);
    int ReadInteger(const std::string& name); // REG_DWORD; throws when missing or of another type
    void WriteInteger(const std::string& name, int value);
    std::vector<std::string> ReadMultiString(const std::string& name);
    void WriteMultiString(const std::string& name, const std::vector<std::string>& values);
    std::string ReadBinary(const std::string& name);
    void WriteBinary(const std::string& name, const std::string& bytes);

    std::vector<std::string> GetValueNames();
    std::vector<std::string> GetKeyNames();

private:
    KeyAccess access_;
    KeyView view_;
    std::int64_t keyId_ = 0; // 0: no key open
    std::string currentPath_;
};

// ".reg" files, as regedit reads and writes them: both header forms ("REGEDIT4", "Windows
// Registry Editor Version 5.00"), UTF-16LE with BOM or ANSI (code page 949). Values of type
// string, dword, hex(2), hex(7) and hex; "[-Key]" deletes a key, "\"v\"=-" a value.
// Import returns false with a message naming the line on a malformed file.
bool RegImportFile(const std::string& windowsPath, std::string& error);
bool RegImportText(const std::string& utf8Text, std::string& error);
// Export of a key with its subkeys in the "Windows Registry Editor Version 5.00" form (UTF-8
// text here; RegExportFile writes UTF-16LE with BOM as regedit does).
bool RegExportText(const std::string& fullKey, std::string& utf8Text);
bool RegExportFile(const std::string& fullKey, const std::string& windowsPath);

} // namespace win
