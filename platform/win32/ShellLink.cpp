// Shell links through the shell's own link object (IShellLinkW + IPersistFile).
#include "platform/win32/Win32.h"

namespace win {

// Holds the shell's link object and whether this instance started COM. SUCCEEDED also counts
// S_FALSE (COM already started on this thread), which still needs its own CoUninitialize.
struct ShellLink::Impl {
    bool comStarted = false;
    IShellLinkW* link = nullptr;

    Impl() {
        // Each link object keeps COM started on its thread for as long as it lives.
        const ::HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        comStarted = SUCCEEDED(hr);
        // A failed creation leaves link null. The ShellLink constructor then throws through
        // Broken, so the setters below use link without checking it.
        if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                      reinterpret_cast<void**>(&link))))
            link = nullptr;
    }
    ~Impl() {
        // The link is released before COM is stopped on this thread, because a COM object may not
        // be used after its apartment ends.
        if (link != nullptr) link->Release();
        if (comStarted) ::CoUninitialize();
    }

    // Borrows the link's IPersistFile for one call and releases it whatever that call returns; a
    // failed QueryInterface is returned without making the call.
    template <typename Call> HRESULT WithFile(Call call) {
        if (link == nullptr) return E_UNEXPECTED;
        IPersistFile* file = nullptr;
        ::HRESULT hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
        if (FAILED(hr)) return hr;
        hr = call(file);
        file->Release();
        return hr;
    }
};

namespace {

// A getter's answer in a buffer of the shell's size.
template <typename Get> HRESULT ReadText(IShellLinkW* link, std::string& text, int size, Get get) {
    text.clear();
    if (link == nullptr) return E_UNEXPECTED;
    // The buffer has at least one character even for a size of zero or less; the getter still
    // receives size unchanged.
    std::wstring buffer(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
    const ::HRESULT hr = get(link, buffer.data(), size);
    // buffer.c_str() becomes a std::wstring ending at the first NUL, so the text stops where the
    // shell's answer ends, not at the buffer's size. On failure text stays empty.
    if (SUCCEEDED(hr)) text = win32::Narrow(buffer.c_str());
    return hr;
}

constexpr int kInfoTipSize = 1024; // INFOTIPSIZE

} // namespace

ShellLink::ShellLink() : impl_(std::make_unique<Impl>()) {
    if (impl_->link == nullptr) win32::Broken("The shell's link object cannot be created");
}

ShellLink::~ShellLink() = default;

HRESULT ShellLink::SetPath(const std::string& path) {
    return impl_->link->SetPath(win32::Wide(path).c_str());
}

HRESULT ShellLink::SetArguments(const std::string& arguments) {
    return impl_->link->SetArguments(win32::Wide(arguments).c_str());
}

HRESULT ShellLink::SetWorkingDirectory(const std::string& folder) {
    return impl_->link->SetWorkingDirectory(win32::Wide(folder).c_str());
}

HRESULT ShellLink::SetDescription(const std::string& description) {
    return impl_->link->SetDescription(win32::Wide(description).c_str());
}

HRESULT ShellLink::SetIconLocation(const std::string& path, int index) {
    return impl_->link->SetIconLocation(win32::Wide(path).c_str(), index);
}

HRESULT ShellLink::GetPath(std::string& path, int cchMaxPath, DWORD flags) const {
    return ReadText(impl_->link, path, cchMaxPath, [flags](IShellLinkW* link, wchar_t* buffer, int size) {
        return link->GetPath(buffer, size, nullptr, flags);
    });
}

HRESULT ShellLink::GetArguments(std::string& arguments) const {
    return ReadText(impl_->link, arguments, kInfoTipSize, [](IShellLinkW* link, wchar_t* buffer, int size) {
        return link->GetArguments(buffer, size);
    });
}

HRESULT ShellLink::GetWorkingDirectory(std::string& folder) const {
    return ReadText(impl_->link, folder, MAX_PATH, [](IShellLinkW* link, wchar_t* buffer, int size) {
        return link->GetWorkingDirectory(buffer, size);
    });
}

HRESULT ShellLink::GetDescription(std::string& description) const {
    return ReadText(impl_->link, description, kInfoTipSize, [](IShellLinkW* link, wchar_t* buffer, int size) {
        return link->GetDescription(buffer, size);
    });
}

HRESULT ShellLink::GetIconLocation(std::string& path, int& index) const {
    // index is captured by reference so the shell writes the icon index straight to the caller. On
    // failure index keeps its old value while path is still cleared.
    return ReadText(impl_->link, path, MAX_PATH, [&index](IShellLinkW* link, wchar_t* buffer, int size) {
        return link->GetIconLocation(buffer, size, &index);
    });
}

HRESULT ShellLink::Save(const std::string& fileName, bool remember) {
    const std::wstring wide = win32::Wide(fileName);
    // wide is built outside the lambda so the name outlives the Save call.
    return impl_->WithFile([&](IPersistFile* file) { return file->Save(wide.c_str(), remember ? TRUE : FALSE); });
}

HRESULT ShellLink::Load(const std::string& fileName, DWORD mode) {
    const std::wstring wide = win32::Wide(fileName);
    return impl_->WithFile([&](IPersistFile* file) { return file->Load(wide.c_str(), mode); });
}

HRESULT CoCreateShellLink(std::unique_ptr<ShellLink>& link) {
    // Always returns S_OK: a link object that cannot be created throws from the ShellLink
    // constructor instead.
    link = std::make_unique<ShellLink>();
    return S_OK;
}

} // namespace win
