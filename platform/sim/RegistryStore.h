// The registry model in the state store: a case-insensitive key tree with typed values, the
// 32-bit view of a 64-bit PC, and .reg text. Internal to the sim backend and pcsim; the setup
// reaches it through win::TRegistry and win::RegImport*/RegExport*.
#pragma once

#include "platform/Registry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

class Pc;
class Store;

namespace reg {

// Which registry a caller sees. A 32-bit program on a 64-bit PC sees HKLM\SOFTWARE\<x> at
// HKLM\SOFTWARE\Wow6432Node\<x> (except the keys Windows shares between both views); pcsim
// and people see the native registry.
enum class View { Native, Wow32 };

// Fixed ids of the root keys in the store (HKEY_CLASSES_ROOT is HKLM\SOFTWARE\Classes).
constexpr std::int64_t kLocalMachineId = 1;
constexpr std::int64_t kCurrentUserId = 2;
constexpr std::int64_t kUsersId = 3;

// Windows compares key and value names with ASCII letters folded; Hangul has no case.
std::string FoldName(const std::string& name);

// A key as its caller names it: a root and the path components below it.
struct KeyName {
    win::HKEY root = win::HKEY_LOCAL_MACHINE;
    std::vector<std::string> parts;
};
// Splits "A\\B\\C" (leading, trailing and doubled backslashes ignored).
std::vector<std::string> SplitPath(const std::string& path);
// "HKEY_LOCAL_MACHINE\\A\\B", "HKLM\\A\\B", HKEY_CURRENT_USER/HKCU, HKEY_USERS/HKU,
// HKEY_CLASSES_ROOT/HKCR (root names in any letter case). False for an unknown root.
bool ParseFullKey(const std::string& text, KeyName& key);
std::string RootName(win::HKEY root); // "HKEY_LOCAL_MACHINE", ...
std::string FullName(const KeyName& key);

// Where a key lives in the store.
struct StoreKey {
    std::int64_t rootId = kLocalMachineId;
    std::vector<std::string> parts;
};
// Maps HKEY_CLASSES_ROOT onto HKLM\SOFTWARE\Classes and applies the 32-bit view's redirection
// when view is Wow32 and the PC is 64-bit.
StoreKey MapKey(const KeyName& key, View view, bool wow64);
// Whether the PC's native architecture runs 32-bit programs under WOW64 (x64, IA64).
bool IsWow64Pc(const Pc& pc);

std::int64_t FindKey(Store& store, const StoreKey& key);   // 0 when missing
std::int64_t CreateKey(Store& store, const StoreKey& key); // creates every missing level
void DeleteKeyTree(Store& store, std::int64_t keyId);      // the key, its subkeys and their values
bool KeyIdExists(Store& store, std::int64_t keyId);

struct Value {
    std::string name; // "" is the key's default value
    win::DWORD type = 0;
    std::string data; // strings as UTF-8; DWORD as 4 bytes little-endian; multi-strings NUL-separated
};
bool GetValue(Store& store, std::int64_t keyId, const std::string& name, Value& value);
// Creates or overwrites a value (an overwritten value keeps its place in the enumeration).
// False, and nothing written, when the key no longer exists.
bool SetValue(Store& store, std::int64_t keyId, const std::string& name, win::DWORD type,
              const std::string& data);
bool DeleteValue(Store& store, std::int64_t keyId, const std::string& name);
std::vector<Value> ListValues(Store& store, std::int64_t keyId); // in creation order

struct SubKey {
    std::int64_t id = 0;
    std::string name;
};
std::vector<SubKey> ListSubKeys(Store& store, std::int64_t keyId); // in creation order

std::string EncodeDword(win::DWORD value);
bool DecodeDword(const std::string& data, win::DWORD& value);
std::string EncodeMultiString(const std::vector<std::string>& values);
std::vector<std::string> DecodeMultiString(const std::string& data);

// .reg files. Bytes: UTF-16LE with BOM, else ANSI (code page 949). All of a file is applied in
// one transaction or nothing is; error is "line N: ...".
bool ImportRegBytes(Store& store, const std::string& bytes, View view, bool wow64, std::string& error);
bool ImportRegText(Store& store, const std::string& utf8Text, View view, bool wow64, std::string& error);
// "Windows Registry Editor Version 5.00" text of a key and its subkeys (keys sorted by name,
// values in creation order), lines ending with "\r\n". False when the key is missing.
bool ExportRegText(Store& store, const KeyName& key, View view, bool wow64, std::string& utf8Text);
// The same text handed to sink piece by piece (the header, then one key with its values at a
// time), for exports too large to hold; false, with nothing handed over, for a missing key.
using ExportSink = std::function<void(const std::string& utf8Chunk)>;
bool ExportReg(Store& store, const KeyName& key, View view, bool wow64, const ExportSink& sink);
// UTF-16LE with BOM, as regedit writes its files.
std::string Utf8ToUtf16LeWithBom(const std::string& utf8);

} // namespace reg
} // namespace sim
