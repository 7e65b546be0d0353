// Test helpers every backend shares. What differs between the backends is the environment's
// calls (Windows keeps it in UTF-16) and the PC a test folder is made on.
#include "unit/SharedSupport.h"

#include "platform/Files.h"
#include "platform/System.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// A name no other test process picks: the process, a count and a random part.
std::string UniqueName(const std::string& prefix) {
    static std::atomic<unsigned> counter{0};
    static std::random_device random;
    return prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(random() % 100000);
}

#ifdef _WIN32
// The program reads its environment as UTF-16 (GetEnvironmentVariableW); UTF-8 text is set
// and read as such, never through the code page.
std::wstring Wide(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}
std::optional<std::string> GetEnv(const std::string& name) {
    const wchar_t* value = ::_wgetenv(Wide(name).c_str());
    if (value == nullptr) return std::nullopt;
    const std::u8string utf8 = fs::path(value).u8string();
    return std::string(utf8.begin(), utf8.end());
}
void SetEnv(const std::string& name, const std::optional<std::string>& value) {
    // "NAME=" removes the variable; the run-time passes it on to SetEnvironmentVariableW.
    ::_wputenv((Wide(name) + L"=" + (value ? Wide(*value) : std::wstring())).c_str());
}
#else
std::optional<std::string> GetEnv(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}
void SetEnv(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}
#endif

} // namespace

#ifdef _WIN32
std::shared_ptr<void> NewTestPc() {
    return nullptr; // the Windows the test runs on
}
#endif

fs::path ScratchFolder(const std::string& prefix) {
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base / UniqueName(prefix);
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) return candidate;
    }
    throw std::runtime_error("cannot create a scratch folder under " + base.string());
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

TestFolder::TestFolder(const std::string& prefix) : pc_(NewTestPc()) {
    const std::string base = win::GetTempPath();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const std::string candidate = base + UniqueName(prefix);
        if (win::CreateDirectory(candidate)) path_ = candidate;
    }
    if (path_.empty()) throw std::runtime_error("cannot create a test folder under " + base);
}

TestFolder::~TestFolder() {
    win::ShellDelete(path_);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), saved_(GetEnv(name_)) {
    Set(value);
}

ScopedEnv::~ScopedEnv() {
    Set(saved_);
}

void ScopedEnv::Set(const std::optional<std::string>& value) {
    SetEnv(name_, value);
}

std::string CaseName(std::string_view text) {
    std::string name(text);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
    return name;
}

} // namespace testsupport
