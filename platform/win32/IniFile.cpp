// Profile files through the W profile functions (Windows keeps the ANSI code page in the file).
#include "platform/win32/Win32.h"

namespace win {

namespace {

// A list of strings each ended by NUL, the list by a second NUL.
std::vector<std::string> SplitList(const std::wstring& buffer, ::DWORD length) {
    // Each item is narrowed from UTF-16 on its own, and only the first length characters of the
    // buffer are scanned.
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start < length) {
        const std::size_t end = buffer.find(L'\0', start);
        // Stops at the empty string that ends the list, or when no NUL is left in the buffer; an
        // answer of length zero gives an empty list.
        if (end == start || end == std::wstring::npos) break;
        items.push_back(win32::Narrow(buffer.substr(start, end - start)));
        start = end + 1;
    }
    return items;
}

// Calls get with a growing buffer until the answer fits (Windows answers size - 2 when cut).
template <typename Get> std::vector<std::string> ReadList(Get get) {
    // Starts at 4096 characters and doubles; at the cap of 1 << 24 characters the answer is split
    // as it stands, whether cut or not.
    for (::DWORD size = 4096;; size *= 2) {
        std::wstring buffer(size, L'\0');
        const ::DWORD n = get(buffer.data(), size);
        // A cut list comes back as size - 2: with size 4096, an answer of 4094 fails 4094 + 2 <
        // 4096, so the loop retries with 8192.
        if (n + 2 < size || size >= (1u << 24)) return SplitList(buffer, n);
    }
}

} // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) {
    // The run-time library reads into 2048 characters.
    wchar_t buffer[2048];
    const ::DWORD n = ::GetPrivateProfileStringW(win32::Wide(section).c_str(), win32::Wide(key).c_str(),
                                                 win32::Wide(def).c_str(), buffer, 2048, win32::Wide(fileName_).c_str());
    // n counts the copied characters without the final NUL, so only they are narrowed; when the
    // key is missing, the buffer holds def.
    return win32::Narrow(buffer, n);
}

bool TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    return ::WritePrivateProfileStringW(win32::Wide(section).c_str(), win32::Wide(key).c_str(),
                                        win32::Wide(value).c_str(), win32::Wide(fileName_).c_str()) != 0;
}

bool TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    return WriteString(section, key, std::to_string(value));
}

bool TIniFile::DeleteKey(const std::string& section, const std::string& key) {
    // A null value makes the profile function remove the key from its section.
    return ::WritePrivateProfileStringW(win32::Wide(section).c_str(), win32::Wide(key).c_str(), nullptr,
                                        win32::Wide(fileName_).c_str()) != 0;
}

bool TIniFile::EraseSection(const std::string& section) {
    // A null key name makes the profile function remove the whole section together with its keys.
    return ::WritePrivateProfileStringW(win32::Wide(section).c_str(), nullptr, nullptr,
                                        win32::Wide(fileName_).c_str()) != 0;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) {
    const std::wstring wideSection = win32::Wide(section), file = win32::Wide(fileName_);
    return ReadList([&](wchar_t* buffer, ::DWORD size) {
        // A null key name asks for every key name in the section; the empty default leaves the
        // list empty when the section is missing.
        return ::GetPrivateProfileStringW(wideSection.c_str(), nullptr, L"", buffer, size, file.c_str());
    });
}

std::vector<std::string> TIniFile::ReadSections() {
    const std::wstring file = win32::Wide(fileName_);
    return ReadList([&](wchar_t* buffer, ::DWORD size) {
        return ::GetPrivateProfileSectionNamesW(buffer, size, file.c_str());
    });
}

} // namespace win
