// The registry through the W functions. The view is always named: the setup's own view is the
// 32-bit one (KEY_WOW64_32KEY) whatever this build's bitness, so that the 64-bit test build
// sees what the shipped 32-bit program sees; Native64 is KEY_WOW64_64KEY.
#include "platform/win32/Win32.h"

#include <cstring>

namespace win {

namespace {

::HKEY RootOf(HKEY root) {
    // The 32-bit root number is sign-extended through LONG, the way the predefined root handles
    // are built: 0x80000001 becomes 0xFFFFFFFF80000001 in a 64-bit build.
    return reinterpret_cast<::HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(static_cast<std::uint32_t>(root))));
}

REGSAM ViewOf(KeyView view) {
    // Any view other than Native64 maps to the 32-bit view.
    return view == KeyView::Native64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

REGSAM AccessOf(KeyAccess access) {
    return access == KeyAccess::ReadOnly ? KEY_READ : KEY_READ | KEY_WRITE;
}

// VCL: a name that begins with "\\" is relative to RootKey, any other to the open key.
std::string PathOf(const std::string& key, bool keyOpen, const std::string& currentPath) {
    const bool relative = key.empty() || key.front() != '\\';
    if (!relative) return key.substr(1);
    // With "Software\X" open, "Sub" gives "Software\X\Sub" and "\Other" gives "Other"; with no key
    // open, "Sub" stays "Sub". The result is always a full path from RootKey, never from the open
    // handle.
    return keyOpen && !currentPath.empty() ? currentPath + "\\" + key : key;
}

::HKEY Open(std::int64_t keyId) {
    // keyId_ keeps the raw handle bits; 0 means no key is open.
    return reinterpret_cast<::HKEY>(static_cast<std::intptr_t>(keyId));
}

bool Fail(LONG status) {
    ::SetLastError(static_cast<::DWORD>(status));
    // Setting the last error lets callers write return Fail(status) and keep the registry status
    // readable by whoever checks GetLastError.
    return false;
}

// RegDeleteKeyExW and RegDeleteTreeW are not in 32-bit XP's advapi32, and the shipped program
// must start there: the view-aware delete is looked up at run time. Without it there is no
// WOW64 either, so the plain delete reaches the only view there is.
LONG DeleteKeyInView(::HKEY parent, const wchar_t* name, REGSAM view) {
    using DeleteKeyEx = LONG(WINAPI*)(::HKEY, LPCWSTR, REGSAM, ::DWORD);
    // The lookup runs once, on the first delete; a null result selects the plain RegDeleteKeyW for
    // every later call.
    static const auto deleteKeyEx = reinterpret_cast<DeleteKeyEx>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"advapi32.dll"), "RegDeleteKeyExW")));
    return deleteKeyEx ? deleteKeyEx(parent, name, view, 0) : ::RegDeleteKeyW(parent, name);
}

// Empties an open key: each subkey, its own subkeys first. The handle already stands in its
// view, so its subkeys are reached in the same view.
LONG DeleteSubkeys(::HKEY key, REGSAM view) {
    for (;;) {
        wchar_t name[256];
        ::DWORD length = 256;
        // Index 0 is always read, because deleting the first subkey moves the next one to index 0;
        // 256 characters hold the longest key name plus its NUL.
        LONG status = ::RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (status != ERROR_SUCCESS) return status;
        ::HKEY child = nullptr;
        // DELETE on the child is needed so its own subkeys can be removed through it in the
        // recursive call.
        status = ::RegOpenKeyExW(key, name, 0, KEY_READ | KEY_WRITE | DELETE | view, &child);
        if (status != ERROR_SUCCESS) return status;
        status = DeleteSubkeys(child, view);
        ::RegCloseKey(child);
        // The first error stops the walk, and subkeys already deleted stay deleted.
        if (status != ERROR_SUCCESS) return status;
        status = DeleteKeyInView(key, name, view);
        if (status != ERROR_SUCCESS) return status;
    }
}

[[noreturn]] void ThrowSetFailed(const std::string& name, LONG status) {
    ::SetLastError(static_cast<::DWORD>(status));
    // The status goes into the last error before the throw, so a handler can still read the
    // registry's reason.
    throw ERegistryException("Failed to set data for '" + name + "'");
}
[[noreturn]] void ThrowGetFailed(const std::string& name, LONG status) {
    ::SetLastError(static_cast<::DWORD>(status));
    throw ERegistryException("Failed to get data for '" + name + "'");
}
[[noreturn]] void ThrowInvalidType(const std::string& name) {
    // No status exists here, so the last error is left as it was.
    throw ERegistryException("Invalid data type for '" + name + "'");
}

// A value's type and bytes; false with the status when there is none.
LONG Query(std::int64_t keyId, const std::string& name, ::DWORD& type, std::string& data) {
    if (keyId == 0) return ERROR_INVALID_HANDLE;
    const std::wstring wide = win32::Wide(name);
    for (;;) {
        ::DWORD size = 0;
        // The first call asks only for the size; a size of 0 leaves data empty.
        LONG status = ::RegQueryValueExW(Open(keyId), wide.c_str(), nullptr, &type, nullptr, &size);
        if (status != ERROR_SUCCESS) return status;
        data.assign(size, '\0');
        status = ::RegQueryValueExW(Open(keyId), wide.c_str(), nullptr, &type,
                                    reinterpret_cast<BYTE*>(data.data()), &size);
        // The value grew between the two calls, so the size is asked for again.
        if (status == ERROR_MORE_DATA) continue; // it grew in between
        if (status != ERROR_SUCCESS) return status;
        // The second call may report fewer bytes than the first, so the buffer is cut to the
        // reported size.
        data.resize(size);
        return ERROR_SUCCESS;
    }
}

std::string WideBytesToUtf8(const std::string& bytes) {
    // An odd final byte is dropped, since UTF-16 needs two bytes per unit.
    std::wstring wide(bytes.size() / 2, L'\0');
    if (!wide.empty()) std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
    // Stored strings usually carry their terminating NUL, as SetString writes it: the bytes of
    // "ab" plus NUL are three units, and only "ab" is narrowed.
    while (!wide.empty() && wide.back() == L'\0')
        wide.pop_back();
    return win32::Narrow(wide);
}

void Set(std::int64_t keyId, KeyAccess access, const std::string& name, ::DWORD type, const void* data, std::size_t size) {
    // Writes throw instead of returning false, so both the missing handle and the read-only mode
    // are reported through ThrowSetFailed.
    if (keyId == 0) ThrowSetFailed(name, ERROR_INVALID_HANDLE);
    if (access == KeyAccess::ReadOnly) ThrowSetFailed(name, ERROR_ACCESS_DENIED);
    const LONG status = ::RegSetValueExW(Open(keyId), win32::Wide(name).c_str(), 0, type,
                                         static_cast<const BYTE*>(data), static_cast<::DWORD>(size));
    if (status != ERROR_SUCCESS) ThrowSetFailed(name, status);
}

void SetString(std::int64_t keyId, KeyAccess access, const std::string& name, ::DWORD type, const std::string& value) {
    const std::wstring wide = win32::Wide(value);
    // The terminating NUL is part of the stored bytes: "abc" is written as (3 + 1) * 2 = 8 bytes.
    Set(keyId, access, name, type, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
}

} // namespace

TRegistry::TRegistry(KeyAccess access, KeyView view) : access_(access), view_(view) {}

TRegistry::~TRegistry() {
    // Releases the open handle, so a TRegistry owns at most one key handle, released on close or
    // destruction.
    CloseKey();
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    // The path is resolved before anything is closed, so a relative name still joins the current
    // path.
    const std::string path = PathOf(key, keyId_ != 0, currentPath_);
    const std::wstring wide = win32::Wide(path);
    const REGSAM sam = AccessOf(access_) | ViewOf(view_);
    ::HKEY opened = nullptr;
    LONG status = ::RegOpenKeyExW(RootOf(RootKey), wide.c_str(), 0, sam, &opened);
    if (status == ERROR_FILE_NOT_FOUND && canCreate) {
        // Creating needs write access, so a read-only registry refuses with ERROR_ACCESS_DENIED
        // instead of trying.
        if (access_ == KeyAccess::ReadOnly) return Fail(ERROR_ACCESS_DENIED);
        status = ::RegCreateKeyExW(RootOf(RootKey), wide.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr,
                                   &opened, nullptr);
    }
    if (status != ERROR_SUCCESS) return Fail(status);
    // The old key is closed only after the new one opened, so a failed OpenKey leaves the previous
    // key and path in place.
    CloseKey();
    keyId_ = reinterpret_cast<std::intptr_t>(opened);
    currentPath_ = path;
    return true;
}

void TRegistry::CloseKey() {
    if (keyId_ != 0) ::RegCloseKey(Open(keyId_));
    keyId_ = 0;
    currentPath_.clear();
}

bool TRegistry::KeyExists(const std::string& key) {
    const std::string path = PathOf(key, keyId_ != 0, currentPath_);
    ::HKEY opened = nullptr;
    // Only KEY_READ is asked for, so this works in read-only mode; any failure, access denied
    // included, reads as false with the status in the last error.
    const LONG status = ::RegOpenKeyExW(RootOf(RootKey), win32::Wide(path).c_str(), 0, KEY_READ | ViewOf(view_), &opened);
    if (status != ERROR_SUCCESS) return Fail(status);
    ::RegCloseKey(opened);
    return true;
}

bool TRegistry::DeleteKey(const std::string& key) {
    if (access_ == KeyAccess::ReadOnly) return Fail(ERROR_ACCESS_DENIED);
    const std::string path = PathOf(key, keyId_ != 0, currentPath_);
    // A path of "\" resolves to the empty string, which would name RootKey itself.
    if (path.empty()) return Fail(ERROR_ACCESS_DENIED); // a root key cannot be deleted
    // The tree is emptied through a handle opened in the key's view (RegDeleteTreeW would ignore
    // the view, and 32-bit XP lacks it), then the key is deleted in the same view.
    ::HKEY opened = nullptr;
    LONG status = ::RegOpenKeyExW(RootOf(RootKey), win32::Wide(path).c_str(), 0,
                                  KEY_READ | KEY_WRITE | DELETE | ViewOf(view_), &opened);
    if (status != ERROR_SUCCESS) return Fail(status);
    // The subtree is emptied first, because a key that still has subkeys cannot be deleted.
    status = DeleteSubkeys(opened, ViewOf(view_));
    ::RegCloseKey(opened);
    if (status != ERROR_SUCCESS) return Fail(status);
    // The key is deleted from RootKey by its full path, in the same view its subtree was emptied
    // in.
    status = DeleteKeyInView(RootOf(RootKey), win32::Wide(path).c_str(), ViewOf(view_));
    if (status != ERROR_SUCCESS) return Fail(status);
    return true;
}

bool TRegistry::ValueExists(const std::string& name) {
    ::DWORD type = 0;
    std::string data;
    // With no key open, Query reports ERROR_INVALID_HANDLE, so the answer is false; the last error
    // is not set here.
    return Query(keyId_, name, type, data) == ERROR_SUCCESS;
}

bool TRegistry::DeleteValue(const std::string& name) {
    if (keyId_ == 0) return Fail(ERROR_INVALID_HANDLE);
    if (access_ == KeyAccess::ReadOnly) return Fail(ERROR_ACCESS_DENIED);
    const LONG status = ::RegDeleteValueW(Open(keyId_), win32::Wide(name).c_str());
    // Fail returns false, so the expression is true only on success.
    return status == ERROR_SUCCESS || Fail(status);
}

bool TRegistry::GetDataType(const std::string& name, RegDataType& type) {
    ::DWORD found = 0;
    std::string data;
    const LONG status = Query(keyId_, name, found, data);
    if (status != ERROR_SUCCESS) return Fail(status);
    // The raw registry type number is cast straight into RegDataType.
    type = static_cast<RegDataType>(found);
    return true;
}

std::string TRegistry::ReadString(const std::string& name) {
    ::DWORD type = 0;
    std::string data;
    const LONG status = Query(keyId_, name, type, data);
    // A missing value or closed key yields an empty string with the status in the last error,
    // where the other readers throw.
    if (status != ERROR_SUCCESS) {
        Fail(status);
        return {};
    }
    // Both REG_SZ and REG_EXPAND_SZ are read as they are stored; environment references are not
    // expanded.
    if (type != REG_SZ && type != REG_EXPAND_SZ) ThrowInvalidType(name);
    return WideBytesToUtf8(data);
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
    SetString(keyId_, access_, name, REG_SZ, value);
}

void TRegistry::WriteExpandString(const std::string& name, const std::string& value) {
    SetString(keyId_, access_, name, REG_EXPAND_SZ, value);
}

int TRegistry::ReadInteger(const std::string& name) {
    ::DWORD type = 0;
    std::string data;
    const LONG status = Query(keyId_, name, type, data);
    if (status != ERROR_SUCCESS) ThrowGetFailed(name, status);
    // Only a REG_DWORD of exactly four bytes is accepted.
    if (type != REG_DWORD || data.size() != 4) ThrowInvalidType(name);
    std::uint32_t number = 0;
    std::memcpy(&number, data.data(), 4);
    // The stored 32 bits are taken as signed: 0xFFFFFFFF reads as -1, which WriteInteger stores
    // back as 0xFFFFFFFF.
    return static_cast<int>(number);
}

void TRegistry::WriteInteger(const std::string& name, int value) {
    const auto number = static_cast<std::uint32_t>(value);
    Set(keyId_, access_, name, REG_DWORD, &number, sizeof number);
}

std::vector<std::string> TRegistry::ReadMultiString(const std::string& name) {
    ::DWORD type = 0;
    std::string data;
    const LONG status = Query(keyId_, name, type, data);
    if (status != ERROR_SUCCESS) ThrowGetFailed(name, status);
    if (type != REG_MULTI_SZ) ThrowInvalidType(name);
    std::wstring wide(data.size() / 2, L'\0');
    if (!wide.empty()) std::memcpy(wide.data(), data.data(), wide.size() * 2);
    std::vector<std::string> values;
    std::size_t start = 0;
    // A last string without a terminating NUL is still taken, up to the end of the data.
    while (start < wide.size()) {
        const std::size_t end = wide.find(L'\0', start);
        const std::size_t stop = end == std::wstring::npos ? wide.size() : end;
        // The list ends at the first empty string: "a\0b\0\0" gives {"a", "b"}.
        if (stop == start) break; // the empty string that ends the list
        values.push_back(win32::Narrow(wide.substr(start, stop - start)));
        start = stop + 1;
    }
    return values;
}

void TRegistry::WriteMultiString(const std::string& name, const std::vector<std::string>& values) {
    std::wstring wide;
    for (const std::string& value : values) {
        wide += win32::Wide(value);
        wide.push_back(L'\0');
    }
    // The list gets its second NUL: {"a", "b"} becomes a\0b\0\0, five units or 10 bytes, and an
    // empty list is a single NUL of 2 bytes.
    wide.push_back(L'\0');
    Set(keyId_, access_, name, REG_MULTI_SZ, wide.data(), wide.size() * sizeof(wchar_t));
}

std::string TRegistry::ReadBinary(const std::string& name) {
    ::DWORD type = 0;
    std::string data;
    const LONG status = Query(keyId_, name, type, data);
    if (status != ERROR_SUCCESS) ThrowGetFailed(name, status);
    // The VCL reads binary data from any value that is not a string or an integer.
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_DWORD) ThrowInvalidType(name);
    // The bytes are returned as stored, with no conversion.
    return data;
}

void TRegistry::WriteBinary(const std::string& name, const std::string& bytes) {
    // The bytes are stored unchanged as REG_BINARY; an empty string writes a value of zero length.
    Set(keyId_, access_, name, REG_BINARY, bytes.data(), bytes.size());
}

std::vector<std::string> TRegistry::GetValueNames() {
    std::vector<std::string> names;
    // With no key open, the list is empty and no error is set.
    if (keyId_ == 0) return names;
    wchar_t name[16384];
    for (::DWORD i = 0;; ++i) {
        ::DWORD length = 16384;
        // Any failure ends the list, ERROR_NO_MORE_ITEMS as well as a real error, so a failed
        // enumeration returns the names found so far.
        if (::RegEnumValueW(Open(keyId_), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.push_back(win32::Narrow(name, length));
    }
    return names;
}

std::vector<std::string> TRegistry::GetKeyNames() {
    std::vector<std::string> names;
    if (keyId_ == 0) return names;
    wchar_t name[256];
    for (::DWORD i = 0;; ++i) {
        ::DWORD length = 256;
        if (::RegEnumKeyExW(Open(keyId_), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.push_back(win32::Narrow(name, length));
    }
    return names;
}

} // namespace win
