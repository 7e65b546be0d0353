// The registry of the simulated PC: the key tree in the state store and TRegistry over it, with
// the VCL's semantics and the 32-bit view that the setup, a 32-bit program, has on a 64-bit PC.
#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/sim/Pc.h"
#include "platform/sim/RegistryStore.h"
#include "platform/sim/StoreSql.h"

#include <sqlite3.h>

#include <array>
#include <stdexcept>
#include <string_view>

namespace sim::reg {

namespace {

// Keys under HKLM\SOFTWARE that WOW64 shares between the 32-bit and the 64-bit view (Windows 7's
// list); everything else under SOFTWARE is redirected. Folded, relative to SOFTWARE.
constexpr std::string_view kSharedKeys[] = {
    "classes",
    "microsoft\\com3",
    "microsoft\\cryptography\\calais\\current",
    "microsoft\\cryptography\\calais\\readers",
    "microsoft\\cryptography\\services",
    "microsoft\\ctf\\systemshared",
    "microsoft\\ctf\\tip",
    "microsoft\\dfs",
    "microsoft\\driver signing",
    "microsoft\\enterprisecertificates",
    "microsoft\\eventsystem",
    "microsoft\\msmq",
    "microsoft\\non-driver signing",
    "microsoft\\notepad\\defaultfonts",
    "microsoft\\ole",
    "microsoft\\ras",
    "microsoft\\rpc",
    "microsoft\\shared tools\\msinfo",
    "microsoft\\systemcertificates",
    "microsoft\\termservlicensing",
    "microsoft\\transaction server",
    "microsoft\\windows\\currentversion\\app paths",
    "microsoft\\windows\\currentversion\\control panel\\cursors\\schemes",
    "microsoft\\windows\\currentversion\\explorer\\autoplayhandlers",
    "microsoft\\windows\\currentversion\\explorer\\driveicons",
    "microsoft\\windows\\currentversion\\explorer\\kindmap",
    "microsoft\\windows\\currentversion\\group policy",
    "microsoft\\windows\\currentversion\\policies",
    "microsoft\\windows\\currentversion\\previewhandlers",
    "microsoft\\windows\\currentversion\\setup",
    "microsoft\\windows\\currentversion\\telephony",
    "microsoft\\windows nt\\currentversion\\console",
    "microsoft\\windows nt\\currentversion\\fontdpi",
    "microsoft\\windows nt\\currentversion\\fontlink",
    "microsoft\\windows nt\\currentversion\\fontmapper",
    "microsoft\\windows nt\\currentversion\\fonts",
    "microsoft\\windows nt\\currentversion\\fontsubstitutes",
    "microsoft\\windows nt\\currentversion\\gre_initialize",
    "microsoft\\windows nt\\currentversion\\image file execution options",
    "microsoft\\windows nt\\currentversion\\languagepack",
    "microsoft\\windows nt\\currentversion\\networkcards",
    "microsoft\\windows nt\\currentversion\\perflib",
    "microsoft\\windows nt\\currentversion\\ports",
    "microsoft\\windows nt\\currentversion\\print",
    "microsoft\\windows nt\\currentversion\\profilelist",
    "microsoft\\windows nt\\currentversion\\time zones",
    "policies",
    "registeredapplications",
    "wow6432node",
};

// Only called by MapKey with a path of at least two parts under SOFTWARE. For each listed key it
// folds and joins the parts after SOFTWARE until the joined text is at least as long as the listed
// key, then compares. For example, {SOFTWARE, Microsoft, OLE, X} against "microsoft\ole" stops at
// "microsoft\ole" (13 characters) and matches, so every subkey of a listed key is shared too. A
// near name such as "classesx" stops at 8 characters and does not match.
bool IsSharedKey(const std::vector<std::string>& parts) {
    // parts[0] is SOFTWARE; a key is shared when a listed key is it or one of its parents.
    for (std::string_view shared : kSharedKeys) {
        std::string path;
        // The loop starts at 1 to skip SOFTWARE. With only one part the path stays empty and
        // matches no listed key.
        for (std::size_t i = 1; i < parts.size(); ++i) {
            if (i > 1) path += '\\';
            path += FoldName(parts[i]);
            // Stopping at the listed key's length keeps deeper parts out of the comparison, so a
            // match has to end at a part boundary.
            if (path.size() >= shared.size()) break;
        }
        if (path == shared) return true;
    }
    return false;
}

// Ties a root handle to its long and short spelling. ParseFullKey reads both spellings, and
// RootName and FullName write the long one.
struct RootEntry {
    const char* longName;
    const char* shortName;
    win::HKEY root;
};
constexpr std::array<RootEntry, 4> kRoots = {{
    {"HKEY_LOCAL_MACHINE", "HKLM", win::HKEY_LOCAL_MACHINE},
    {"HKEY_CURRENT_USER", "HKCU", win::HKEY_CURRENT_USER},
    {"HKEY_USERS", "HKU", win::HKEY_USERS},
    {"HKEY_CLASSES_ROOT", "HKCR", win::HKEY_CLASSES_ROOT},
}};

// Returns the id of the direct child of parentId whose folded name matches, or 0 when there is
// none. FindKey and CreateKey treat 0 as "no such key".
std::int64_t FindChild(Store& store, std::int64_t parentId, const std::string& name) {
    Statement query(store.Db(), "SELECT id FROM keys WHERE parent_id = ? AND name_fold = ?");
    query.Bind(1, parentId).Bind(2, FoldName(name));
    return query.Step() ? query.Int(0) : 0;
}

} // namespace

// Key and value names are compared case-insensitively by storing and querying this lower-case fold
// next to the name as written.
std::string FoldName(const std::string& name) {
    return win::LowerAscii(name);
}

// Empty parts are dropped, so a leading, trailing or doubled backslash changes nothing:
// "\Software\\Acme\" gives {Software, Acme}, and "" or "\" gives no parts.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\') {
            if (!part.empty()) parts.push_back(std::move(part));
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    return parts;
}

// The first part must name a root, long or short and in any case. "hkcu\Software\X" gives
// HKEY_CURRENT_USER with {Software, X}, and "HKLM" alone gives HKLM with no parts. Any other first
// part, or empty text, returns false and leaves key untouched.
bool ParseFullKey(const std::string& text, KeyName& key) {
    std::vector<std::string> parts = SplitPath(text);
    if (parts.empty()) return false;
    const std::string root = FoldName(parts.front());
    for (const RootEntry& entry : kRoots) {
        if (root == FoldName(entry.longName) || root == FoldName(entry.shortName)) {
            key.root = entry.root;
            key.parts.assign(parts.begin() + 1, parts.end());
            return true;
        }
    }
    return false;
}

// A root not in kRoots is written as HKEY_LOCAL_MACHINE.
std::string RootName(win::HKEY root) {
    for (const RootEntry& entry : kRoots)
        if (entry.root == root) return entry.longName;
    return "HKEY_LOCAL_MACHINE";
}

// The parts are joined as stored, so FullName of ParseFullKey("hkcu\a") reads
// "HKEY_CURRENT_USER\a".
std::string FullName(const KeyName& key) {
    std::string name = RootName(key.root);
    for (const std::string& part : key.parts)
        name += "\\" + part;
    return name;
}

// Turns a root and path into a store root id plus parts. HKCR is stored under
// HKLM\SOFTWARE\Classes, so the two names reach the same keys.
StoreKey MapKey(const KeyName& key, View view, bool wow64) {
    StoreKey mapped;
    switch (key.root) {
    case win::HKEY_CURRENT_USER:
        mapped.rootId = kCurrentUserId;
        break;
    case win::HKEY_USERS:
        mapped.rootId = kUsersId;
        break;
    case win::HKEY_CLASSES_ROOT:
        mapped.rootId = kLocalMachineId;
        // These two parts come before the caller's parts, so HKCR\.txt maps to HKLM {SOFTWARE,
        // Classes, .txt}.
        mapped.parts = {"SOFTWARE", "Classes"};
        break;
    case win::HKEY_LOCAL_MACHINE:
        mapped.rootId = kLocalMachineId;
        break;
    }
    mapped.parts.insert(mapped.parts.end(), key.parts.begin(), key.parts.end());
    // Redirection applies only to the 32-bit view on a 64-bit PC, only under HKLM\SOFTWARE and
    // only below SOFTWARE itself (two parts or more). HKLM\Software\Acme becomes {Software,
    // Wow6432Node, Acme}. Listing Wow6432Node as shared keeps a path that already names it from
    // gaining it twice. HKCR is skipped by the root check, and its Classes key is shared in any
    // case.
    if (view == View::Wow32 && wow64 && key.root == win::HKEY_LOCAL_MACHINE && mapped.parts.size() >= 2 &&
        FoldName(mapped.parts[0]) == "software" && !IsSharedKey(mapped.parts))
        mapped.parts.insert(mapped.parts.begin() + 1, "Wow6432Node");
    return mapped;
}

bool IsWow64Pc(const Pc& pc) {
    const win::WORD arch = pc.GetProfile().processorArchitecture;
    return arch == 9 || arch == 6; // PROCESSOR_ARCHITECTURE_AMD64, PROCESSOR_ARCHITECTURE_IA64
}

// Walks down from the root one query per part and stops at the first missing part. An empty parts
// list returns the root id itself.
std::int64_t FindKey(Store& store, const StoreKey& key) {
    std::int64_t id = key.rootId;
    for (const std::string& part : key.parts) {
        id = FindChild(store, id, part);
        if (id == 0) return 0;
    }
    return id;
}

// Each part is reused when it exists, matched by folded name, and inserted only when missing. An
// existing "SOFTWARE" therefore keeps its case even when the caller writes "Software". All inserts
// run in one transaction that is committed after the last part.
std::int64_t CreateKey(Store& store, const StoreKey& key) {
    Transaction transaction(store);
    std::int64_t id = key.rootId;
    for (const std::string& part : key.parts) {
        std::int64_t child = FindChild(store, id, part);
        if (child == 0) {
            Statement insert(store.Db(), "INSERT INTO keys (parent_id, name, name_fold) VALUES (?, ?, ?)");
            insert.Bind(1, id).Bind(2, part).Bind(3, FoldName(part)).Run();
            // The new row's id becomes the parent of the next part.
            child = sqlite3_last_insert_rowid(store.Db());
        }
        id = child;
    }
    transaction.Commit();
    return id;
}

void DeleteKeyTree(Store& store, std::int64_t keyId) {
    // Level by level, the deepest first: each key then has no subkeys left when it goes, so the
    // foreign-key cascade (which takes its values) never recurses, however deep the tree.
    Transaction transaction(store);
    // Gathers the tree breadth first. Each entry holds one depth, and the loop ends once a depth
    // comes back empty. For A with children B and C, where B has D, levels is {A},{B,C},{D},{}.
    // Deletion then runs D, then B and C, then A.
    std::vector<std::vector<std::int64_t>> levels{{keyId}};
    Statement children(store.Db(), "SELECT id FROM keys WHERE parent_id = ?");
    while (!levels.back().empty()) {
        std::vector<std::int64_t> next;
        for (const std::int64_t id : levels.back()) {
            children.Bind(1, id);
            while (children.Step())
                next.push_back(children.Int(0));
            // The one prepared query is reset after each parent so that it can be bound again for
            // the next.
            children.Reset();
        }
        levels.push_back(std::move(next));
    }
    Statement remove(store.Db(), "DELETE FROM keys WHERE id = ?");
    for (auto level = levels.rbegin(); level != levels.rend(); ++level)
        for (const std::int64_t id : *level)
            remove.Bind(1, id).Run();
    transaction.Commit();
}

bool KeyIdExists(Store& store, std::int64_t keyId) {
    Statement query(store.Db(), "SELECT 1 FROM keys WHERE id = ?");
    query.Bind(1, keyId);
    return query.Step();
}

// Matches the name case-insensitively but returns the name as it was first stored. The data comes
// back as raw bytes whatever the type.
bool GetValue(Store& store, std::int64_t keyId, const std::string& name, Value& value) {
    Statement query(store.Db(), "SELECT name, type, data FROM key_values WHERE key_id = ? AND name_fold = ?");
    query.Bind(1, keyId).Bind(2, FoldName(name));
    if (!query.Step()) return false;
    value.name = query.Text(0);
    value.type = static_cast<win::DWORD>(query.Int(1));
    value.data = query.Blob(2);
    return true;
}

// Returns false, and writes nothing, when the key id no longer exists, for example after
// DeleteKeyTree removed it. WriteValue turns that false into ERROR_CANTWRITE.
bool SetValue(Store& store, std::int64_t keyId, const std::string& name, win::DWORD type,
              const std::string& data) {
    Transaction transaction(store);
    if (!KeyIdExists(store, keyId)) return false;
    Statement update(store.Db(),
                     "UPDATE key_values SET type = ?, data = ? WHERE key_id = ? AND name_fold = ?");
    update.Bind(1, static_cast<std::int64_t>(type)).BindBlob(2, data).Bind(3, keyId).Bind(4, FoldName(name));
    update.Run();
    // No changed row means no value of that name yet, so one is inserted. An update keeps the row,
    // which keeps the stored case of the name and its place in ListValues.
    if (sqlite3_changes(store.Db()) == 0) {
        Statement insert(
            store.Db(),
            "INSERT INTO key_values (key_id, name, name_fold, type, data) VALUES (?, ?, ?, ?, ?)");
        insert.Bind(1, keyId).Bind(2, name).Bind(3, FoldName(name)).Bind(4, static_cast<std::int64_t>(type));
        insert.BindBlob(5, data).Run();
    }
    transaction.Commit();
    return true;
}

bool DeleteValue(Store& store, std::int64_t keyId, const std::string& name) {
    Statement remove(store.Db(), "DELETE FROM key_values WHERE key_id = ? AND name_fold = ?");
    remove.Bind(1, keyId).Bind(2, FoldName(name)).Run();
    // True only when a row was removed, so a missing value reports false.
    return sqlite3_changes(store.Db()) > 0;
}

std::vector<Value> ListValues(Store& store, std::int64_t keyId) {
    std::vector<Value> values;
    // Ordering by id lists values in the order they were first created.
    Statement query(store.Db(), "SELECT name, type, data FROM key_values WHERE key_id = ? ORDER BY id");
    query.Bind(1, keyId);
    while (query.Step())
        values.push_back({query.Text(0), static_cast<win::DWORD>(query.Int(1)), query.Blob(2)});
    return values;
}

std::vector<SubKey> ListSubKeys(Store& store, std::int64_t keyId) {
    std::vector<SubKey> keys;
    Statement query(store.Db(), "SELECT id, name FROM keys WHERE parent_id = ? ORDER BY id");
    query.Bind(1, keyId);
    while (query.Step())
        keys.push_back({query.Int(0), query.Text(1)});
    return keys;
}

// Little-endian: 0x12345678 becomes the bytes 78 56 34 12.
std::string EncodeDword(win::DWORD value) {
    std::string data(4, '\0');
    for (int i = 0; i < 4; ++i)
        data[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return data;
}

// Data of any length but 4 is rejected and value is left as it was.
bool DecodeDword(const std::string& data, win::DWORD& value) {
    if (data.size() != 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<win::DWORD>(static_cast<unsigned char>(data[i])) << (8 * i);
    return true;
}

// Values are joined with single NUL separators and no terminator: {"a","b"} becomes "a\0b", and an
// empty list gives empty data.
std::string EncodeMultiString(const std::vector<std::string>& values) {
    std::string data;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) data += '\0';
        data += values[i];
    }
    return data;
}

// Splits at every NUL. "a\0b" gives {a,b}, a trailing NUL as in "a\0" gives {"a",""}, and empty
// data gives no values.
std::vector<std::string> DecodeMultiString(const std::string& data) {
    std::vector<std::string> values;
    if (data.empty()) return values;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = data.find('\0', start);
        values.push_back(data.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return values;
}

} // namespace sim::reg

namespace win {

namespace {

using sim::reg::View;

// Looked up on every call, so each operation goes to the store of whichever Pc is current at that
// moment.
sim::Store& CurrentStore() {
    return sim::Pc::Current().GetStore();
}

// The store key of a path under a root, as the setup (a 32-bit program) sees it, or in the
// 64-bit view when the key was opened for it.
sim::reg::StoreKey SetupView(HKEY root, const std::string& path, KeyView keyView) {
    // IsWow64Pc decides whether the Wow32 view is redirected at all. On a 32-bit PC both views map
    // alike.
    sim::Pc& pc = sim::Pc::Current();
    return sim::reg::MapKey({root, sim::reg::SplitPath(path)},
                            keyView == KeyView::Native64 ? View::Native : View::Wow32, sim::reg::IsWow64Pc(pc));
}

// VCL: a name that begins with "\\" is relative to RootKey, any other to the open key.
// The path below RootKey that a key name given to OpenKey and friends stands for.
std::string PathOf(const std::string& key, bool keyOpen, const std::string& currentPath) {
    // An empty name counts as relative. With a key open it maps to the open key itself, because
    // SplitPath drops the empty part after the trailing backslash.
    const bool relative = key.empty() || key.front() != '\\';
    if (!relative) return key.substr(1);
    // With "Software\Acme" open, "Sub" gives "Software\Acme\Sub" and "\Other" gives "Other". With
    // no key open, "Sub" is taken below RootKey.
    return keyOpen ? currentPath + "\\" + key : key;
}

// The error code is set before the throw so that callers catching ERegistryException can still
// read it.
[[noreturn]] void ThrowSetFailed(const std::string& name, DWORD code) {
    SetLastError(code);
    throw ERegistryException("Failed to set data for '" + name + "'");
}
[[noreturn]] void ThrowGetFailed(const std::string& name) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    throw ERegistryException("Failed to get data for '" + name + "'");
}
// Unlike the two helpers above it, this one leaves the last error as it was.
[[noreturn]] void ThrowInvalidType(const std::string& name) {
    throw ERegistryException("Invalid data type for '" + name + "'");
}

} // namespace

TRegistry::TRegistry(KeyAccess access, KeyView view) : access_(access), view_(view) {}

// An open key is only an id, so closing it frees nothing in the store.
TRegistry::~TRegistry() {
    CloseKey();
}

// The path is resolved against the currently open key before anything changes. On failure keyId_
// and currentPath_ stay as they were, so the previously open key remains open. A read-only
// registry can open existing keys but never creates one.
bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    const std::string path = PathOf(key, keyId_ != 0, currentPath_);
    sim::Store& store = CurrentStore();
    const sim::reg::StoreKey target = SetupView(RootKey, path, view_);
    std::int64_t id = sim::reg::FindKey(store, target);
    if (id == 0) {
        if (!canCreate) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        if (access_ == KeyAccess::ReadOnly) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        id = sim::reg::CreateKey(store, target);
    }
    keyId_ = id;
    currentPath_ = path;
    return true;
}

// keyId_ 0 marks "no key open". The value methods check it, and PathOf then takes relative names
// from RootKey.
void TRegistry::CloseKey() {
    keyId_ = 0;
    currentPath_.clear();
}

// Only looks the key up. The open key and current path are left unchanged.
bool TRegistry::KeyExists(const std::string& key) {
    const std::string path = PathOf(key, keyId_ != 0, currentPath_);
    if (sim::reg::FindKey(CurrentStore(), SetupView(RootKey, path, view_)) != 0) return true;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
}

// The access check comes before the lookup, so a read-only registry reports ERROR_ACCESS_DENIED
// even for a key that does not exist.
bool TRegistry::DeleteKey(const std::string& key) {
    const std::string path = PathOf(key, keyId_ != 0, currentPath_);
    if (access_ == KeyAccess::ReadOnly) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    sim::Store& store = CurrentStore();
    const sim::reg::StoreKey target = SetupView(RootKey, path, view_);
    // Empty parts after mapping mean the path names a root itself, as "\" under HKLM, HKCU or HKU
    // does.
    if (target.parts.empty()) { // a root key cannot be deleted
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    const std::int64_t id = sim::reg::FindKey(store, target);
    if (id == 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    // Deleting the key that is currently open leaves keyId_ pointing at a removed id. Later writes
    // then throw with ERROR_CANTWRITE, and reads report it as missing.
    sim::reg::DeleteKeyTree(store, id);
    return true;
}

// Returns false both with no key open and with no such value, and sets no last error.
bool TRegistry::ValueExists(const std::string& name) {
    sim::reg::Value value;
    return keyId_ != 0 && sim::reg::GetValue(CurrentStore(), keyId_, name, value);
}

bool TRegistry::DeleteValue(const std::string& name) {
    if (keyId_ == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (access_ == KeyAccess::ReadOnly) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (sim::reg::DeleteValue(CurrentStore(), keyId_, name)) return true;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
}

// The stored type number is cast as it is, so types outside RegDataType's named values come
// through unchanged.
bool TRegistry::GetDataType(const std::string& name, RegDataType& type) {
    sim::reg::Value value;
    if (keyId_ == 0 || !sim::reg::GetValue(CurrentStore(), keyId_, name, value)) {
        SetLastError(keyId_ == 0 ? ERROR_INVALID_HANDLE : ERROR_FILE_NOT_FOUND);
        return false;
    }
    type = static_cast<RegDataType>(value.type);
    return true;
}

namespace {

// Reads a value of the open key; false (last error set) when there is none.
bool ReadValue(std::int64_t keyId, const std::string& name, sim::reg::Value& value) {
    if (keyId != 0 && sim::reg::GetValue(CurrentStore(), keyId, name, value)) return true;
    SetLastError(keyId == 0 ? ERROR_INVALID_HANDLE : ERROR_FILE_NOT_FOUND);
    return false;
}

// The open-handle check runs before the access check, so with no key open the error is
// ERROR_INVALID_HANDLE even on a read-only registry.
void WriteValue(std::int64_t keyId, KeyAccess access, const std::string& name, RegDataType type,
                const std::string& data) {
    if (keyId == 0) ThrowSetFailed(name, ERROR_INVALID_HANDLE);
    if (access == KeyAccess::ReadOnly) ThrowSetFailed(name, ERROR_ACCESS_DENIED);
    // A key deleted through another handle is Windows' own failure; a broken store is not
    // and passes as it is.
    if (!sim::reg::SetValue(CurrentStore(), keyId, name, static_cast<DWORD>(type), data))
        ThrowSetFailed(name, ERROR_CANTWRITE);
}

} // namespace

// A missing value or no open key returns an empty string without throwing, unlike the other Read
// methods. A value of another type throws.
std::string TRegistry::ReadString(const std::string& name) {
    sim::reg::Value value;
    if (!ReadValue(keyId_, name, value)) return {};
    const auto type = static_cast<RegDataType>(value.type);
    if (type != RegDataType::REG_SZ && type != RegDataType::REG_EXPAND_SZ) ThrowInvalidType(name);
    return value.data;
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
    WriteValue(keyId_, access_, name, RegDataType::REG_SZ, value);
}

void TRegistry::WriteExpandString(const std::string& name, const std::string& value) {
    WriteValue(keyId_, access_, name, RegDataType::REG_EXPAND_SZ, value);
}

// Needs REG_DWORD with exactly 4 bytes of data. The cast to int makes 0xFFFFFFFF read as -1.
int TRegistry::ReadInteger(const std::string& name) {
    sim::reg::Value value;
    if (!ReadValue(keyId_, name, value)) ThrowGetFailed(name);
    DWORD number = 0;
    if (static_cast<RegDataType>(value.type) != RegDataType::REG_DWORD ||
        !sim::reg::DecodeDword(value.data, number))
        ThrowInvalidType(name);
    return static_cast<int>(number);
}

// The int is stored by its bit pattern, so -1 is written as FF FF FF FF and ReadInteger gives -1
// back.
void TRegistry::WriteInteger(const std::string& name, int value) {
    WriteValue(keyId_, access_, name, RegDataType::REG_DWORD,
               sim::reg::EncodeDword(static_cast<DWORD>(value)));
}

std::vector<std::string> TRegistry::ReadMultiString(const std::string& name) {
    sim::reg::Value value;
    if (!ReadValue(keyId_, name, value)) ThrowGetFailed(name);
    if (static_cast<RegDataType>(value.type) != RegDataType::REG_MULTI_SZ) ThrowInvalidType(name);
    return sim::reg::DecodeMultiString(value.data);
}

void TRegistry::WriteMultiString(const std::string& name, const std::vector<std::string>& values) {
    WriteValue(keyId_, access_, name, RegDataType::REG_MULTI_SZ, sim::reg::EncodeMultiString(values));
}

// REG_MULTI_SZ, REG_BINARY and any unnamed type number are all returned as their raw bytes.
std::string TRegistry::ReadBinary(const std::string& name) {
    sim::reg::Value value;
    if (!ReadValue(keyId_, name, value)) ThrowGetFailed(name);
    // The VCL reads binary data from any value that is not a string or an integer.
    const auto type = static_cast<RegDataType>(value.type);
    if (type == RegDataType::REG_SZ || type == RegDataType::REG_EXPAND_SZ || type == RegDataType::REG_DWORD)
        ThrowInvalidType(name);
    return value.data;
}

void TRegistry::WriteBinary(const std::string& name, const std::string& bytes) {
    WriteValue(keyId_, access_, name, RegDataType::REG_BINARY, bytes);
}

// Names come back as stored and in creation order. With no key open the list is empty and no last
// error is set.
std::vector<std::string> TRegistry::GetValueNames() {
    std::vector<std::string> names;
    if (keyId_ == 0) return names;
    for (const sim::reg::Value& value : sim::reg::ListValues(CurrentStore(), keyId_))
        names.push_back(value.name);
    return names;
}

// Subkey names are in creation order and in the case they were first created with.
std::vector<std::string> TRegistry::GetKeyNames() {
    std::vector<std::string> names;
    if (keyId_ == 0) return names;
    for (const sim::reg::SubKey& key : sim::reg::ListSubKeys(CurrentStore(), keyId_))
        names.push_back(key.name);
    return names;
}

} // namespace win
