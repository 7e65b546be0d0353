// standin.exe: the Windows stand-ins of the sample update tree. One program for every entry of
// the table (tools/standins); a copy learns which one it is from the line the update tree's
// build appends to it ("VALDORO-STANDIN:NAME"), else from its own file name.
#include "tools/standins/Standins.h"
#include "tools/standins/win32/HostJob.h"
#include "tools/standins/win32/VersionedPe.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <fstream>

namespace standins {
namespace {

// The trailer prefix that PlaceStandin and InstallEngine append, as marker, entry name and "\n",
// to a copy of this program; `sizeof kMarker - 1` is its length without the terminating zero.
const char kMarker[] = "VALDORO-STANDIN:";

// Full path of the running executable; n is the count of characters GetModuleFileNameW copied, so
// the string ends where the path does.
std::wstring ModulePath() {
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, n);
}

// The program image without its name line, and the name it carries ("" without one).
std::string SplitTrailer(const std::string& image, std::string& name) {
    name.clear();
    // rfind takes the last marker, because the marker text also sits inside the program's own data
    // as this constant. A marker more than 200 bytes from the end, or an image not ending in '\n',
    // is not treated as a trailer, and the whole image comes back with an empty name.
    const std::size_t at = image.rfind(kMarker);
    if (at == std::string::npos || image.size() - at > 200 || image.back() != '\n') return image;
    // For an image ending "...VALDORO-STANDIN:7za.exe\r\n", the name is "7za.exe" once the loop
    // below drops the trailing '\n' and '\r'.
    name = image.substr(at + sizeof kMarker - 1);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
        name.pop_back();
    // Only the bytes before the marker are kept, so a copy made from this image carries exactly
    // one trailer.
    return image.substr(0, at);
}

// ASCII-only upper-casing: bytes outside 'a'..'z' are left as they are, which is enough for the
// root names compared in SplitKey.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// HKLM\..., HKEY_LOCAL_MACHINE\... : the root and the rest.
bool SplitKey(const std::string& full, HKEY& root, std::wstring& sub) {
    // With no backslash, substr(0, npos) is the whole text, so "HKLM" alone gives the root and an
    // empty subkey. "hkcu\Software\X" gives HKEY_CURRENT_USER and L"Software\X". Any other root
    // makes the function return false.
    const std::size_t slash = full.find('\\');
    const std::string head = Upper(full.substr(0, slash));
    if (head == "HKLM" || head == "HKEY_LOCAL_MACHINE")
        root = HKEY_LOCAL_MACHINE;
    else if (head == "HKCU" || head == "HKEY_CURRENT_USER")
        root = HKEY_CURRENT_USER;
    else
        return false;
    sub = slash == std::string::npos ? L"" : Wide(full.substr(slash + 1));
    return true;
}

// Parent folders of a file, made as needed.
bool MakeParents(const std::wstring& path) {
    // Only a backslash separates folders here; a bare file name has no parent to make.
    const std::size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos) return true;
    const std::wstring folder = path.substr(0, slash);
    const int r = ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    // SHCreateDirectoryExW makes every missing level, and a folder that is already there counts as
    // success.
    return r == ERROR_SUCCESS || r == ERROR_ALREADY_EXISTS || r == ERROR_FILE_EXISTS;
}

// Shares its name with the Win32 function, so the calls to the API in this file are written
// ::WriteFile. The binary mode keeps bytes unchanged, with no CRLF translation, and trunc replaces
// any old file.
bool WriteFile(const std::wstring& path, const std::string& data) {
    if (!MakeParents(path)) return false;
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out << data;
    // The stream state after the write tells whether the open and every byte succeeded.
    return static_cast<bool>(out);
}

// Writes straight to the standard error handle, unbuffered, with a newline added. It does nothing
// when the process has no such handle.
void ErrorLine(const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (err && err != INVALID_HANDLE_VALUE) ::WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Raw pass-through with no newline added. SevenZip uses it to relay the host job's output
// unchanged; empty text is skipped.
void Write(DWORD which, const std::string& text) {
    DWORD written = 0;
    HANDLE h = ::GetStdHandle(which);
    if (h && h != INVALID_HANDLE_VALUE && !text.empty())
        ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// --- A question in a real window, answered by a click (the setup's watcher clicks it). -----

struct Asking {
    // clicked holds the caption of the pressed button and stays empty when the window is closed or
    // times out. done ends Ask's message loop. The struct lives on Ask's stack, and its address
    // reaches AskProc through lpCreateParams.
    std::wstring clicked;
    bool done = false;
};

LRESULT CALLBACK AskProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    // Messages that come before WM_CREATE find no pointer yet, so each use below checks asking
    // first.
    auto* asking = reinterpret_cast<Asking*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    // Stores the &asking passed to CreateWindowExW, so later messages reach the caller's state.
    case WM_CREATE:
        ::SetWindowLongPtrW(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
        return 0;
    case WM_COMMAND:
        // Any child button's click answers. l is the button's own window, and its caption, cut at
        // 127 characters, becomes the answer.
        if (HIWORD(w) == BN_CLICKED && asking) {
            wchar_t text[128];
            ::GetWindowTextW(reinterpret_cast<HWND>(l), text, 128);
            asking->clicked = text;
            asking->done = true;
            ::DestroyWindow(window);
        }
        return 0;
    // Closing from the caption bar ends the question with no caption, so Ask returns nullopt.
    case WM_CLOSE:
        if (asking) asking->done = true;
        ::DestroyWindow(window);
        return 0;
    default: return ::DefWindowProcW(window, message, w, l);
    }
}

// The class is registered on each call; when it already exists the registration fails, and
// CreateWindowExW still uses the existing class.
std::optional<std::string> Ask(const std::string& title, const std::vector<std::string>& buttons, int timeoutMs) {
    HINSTANCE self = ::GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = AskProc;
    wc.hInstance = self;
    wc.lpszClassName = L"ValdoroStandinQuestion";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    ::RegisterClassW(&wc);
    Asking asking;
    // The width grows by 110 per button. Two buttons give 340 pixels, with buttons 100 wide at x =
    // 20 and x = 130.
    HWND window = ::CreateWindowExW(0, wc.lpszClassName, Wide(title).c_str(), WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                                    CW_USEDEFAULT, CW_USEDEFAULT, 120 + 110 * static_cast<int>(buttons.size()), 140,
                                    nullptr, nullptr, self, &asking);
    if (!window) {
        ErrorLine("cannot open the window \"" + title + "\" (error " + std::to_string(::GetLastError()) + ")");
        return std::nullopt;
    }
    // Each button gets the control ID 100 + i, but AskProc reads the caption, not the ID.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        ::CreateWindowW(L"BUTTON", Wide(buttons[i]).c_str(), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                        20 + 110 * static_cast<int>(i), 50, 100, 28, window, reinterpret_cast<HMENU>(100 + i), self,
                        nullptr);
    ::ShowWindow(window, SW_SHOWNORMAL);
    // The deadline in milliseconds of GetTickCount64, checked once per round of the loop.
    const ULONGLONG until = ::GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    MSG msg;
    while (!asking.done) {
        if (::GetTickCount64() > until) {
            ::DestroyWindow(window);
            return std::nullopt;
        }
        // Drains every queued message, then sleeps until new input or at most 50 ms, so the
        // deadline is checked often without spinning.
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    // An empty caption covers both a closed window and a button without text.
    if (asking.clicked.empty()) return std::nullopt;
    return Utf8(asking.clicked);
}

// --- 7za.exe ----------------------------------------------------------------------------

// 7-Zip's own reading of its raw command line: blanks split words, quotes group, backslashes
// are plain (a quoted folder may end in "\").
std::vector<std::string> SplitRaw(const std::wstring& line) {
    // Example: `x "C:\out dir\" -y` gives "x", "C:\out dir\" and "-y". Because `any` is set by a
    // quote, `""` yields an empty word of its own.
    std::vector<std::string> words;
    std::wstring word;
    bool quoted = false, any = false;
    for (wchar_t c : line) {
        if (c == L'"') {
            quoted = !quoted;
            any = true;
        } else if ((c == L' ' || c == L'\t') && !quoted) {
            if (any) words.push_back(Utf8(word));
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) words.push_back(Utf8(word));
    return words;
}

// The parameters after the program's own name in the raw command line.
std::wstring RawParameters() {
    // GetCommandLineW returns the whole line, program name included. A quoted name is skipped up
    // to its closing quote, an unquoted one up to the first blank.
    const wchar_t* p = ::GetCommandLineW();
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"')
            ++p;
        if (*p) ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t')
            ++p;
    }
    // Leading blanks before the first parameter are dropped.
    while (*p == L' ' || *p == L'\t')
        ++p;
    return p;
}

// The exit codes that 7-Zip itself uses for a fatal error and for a command-line error.
constexpr int kSevenZipFatal = 2, kSevenZipCommandLine = 7;

// Accepts only `x <archive> [-o<folder>] [-y]`, in any order. The output folder follows -o with no
// space, as in "-oC:\dest".
int SevenZip() {
    std::string command, archive, out;
    for (const std::string& a : SplitRaw(RawParameters())) {
        // -y is accepted and ignored, since the host command always passes -y.
        if (a.size() >= 2 && a[0] == '-' && (a[1] == 'o' || a[1] == 'O')) {
            out = a.substr(2);
        } else if (a == "-y" || a == "-Y") {
        } else if (!a.empty() && a[0] == '-') {
            ErrorLine("Command Line Error: Unsupported switch: " + a);
            return kSevenZipCommandLine;
        } else if (command.empty()) {
            command = a;
        } else if (archive.empty()) {
            archive = a;
        } else {
            ErrorLine("Command Line Error: Unsupported file filter: " + a);
            return kSevenZipCommandLine;
        }
    }
    // An empty command, from no parameters at all, also lands here, with an empty name in the
    // message.
    if (command != "x" && command != "X") {
        ErrorLine("Command Line Error: Unsupported command: " + command);
        return kSevenZipCommandLine;
    }
    if (archive.empty()) {
        ErrorLine("Command Line Error: Cannot find archive name");
        return kSevenZipCommandLine;
    }
    wchar_t full[MAX_PATH];
    // Without -o, the extraction goes to the current directory.
    if (out.empty()) {
        ::GetCurrentDirectoryW(MAX_PATH, full);
        out = Utf8(full);
    }
    // Trailing backslashes go, but a length of 3 is kept, so "D:\out\\" becomes "D:\out" and "C:\"
    // stays a drive root.
    while (out.size() > 3 && out.back() == '\\')
        out.pop_back();
    // The archive must exist and must not be a folder.
    const DWORD attributes = ::GetFileAttributesW(Wide(archive).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ErrorLine("ERROR: The system cannot find the file specified: " + archive);
        return kSevenZipFatal;
    }
    // The output folder is made, with its parents, before its full path is mapped to the host.
    const int made = ::SHCreateDirectoryExW(nullptr, Wide(out).c_str(), nullptr);
    if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS) {
        ErrorLine("ERROR: cannot create the output folder " + out + " (error " + std::to_string(made) + ")");
        return kSevenZipFatal;
    }
    ::GetFullPathNameW(Wide(archive).c_str(), MAX_PATH, full, nullptr);
    // Both paths go through GetFullPathNameW first, so relative arguments resolve against the
    // current directory before HostPath maps them.
    const auto hostArchive = HostPath(full);
    ::GetFullPathNameW(Wide(out).c_str(), MAX_PATH, full, nullptr);
    const auto hostOut = HostPath(full);
    if (!hostArchive || !hostOut) {
        ErrorLine("ERROR: this 7-Zip hands its work to the host's 7-Zip, which is reachable only under Wine");
        return kSevenZipFatal;
    }
    // The host's 7-Zip does the extraction; its messages and exit code are 7-Zip's own.
    const std::string script =
        "for z in 7zz 7z 7za; do command -v $z >/dev/null && exec $z x -y -bd -o" + ShellQuote(*hostOut) + " -- " +
        ShellQuote(*hostArchive) + "; done; echo 'ERROR: no 7-Zip on the host' >&2; exit 2";
    // Each name in the host script's loop is tried in turn, and exec replaces the shell with the
    // first one found, so its exit code is the job's. -bd turns off 7-Zip's progress indicator,
    // and "--" keeps the archive path from being read as a switch. The job has a 600000 ms (ten
    // minute) limit.
    const HostJobResult r = RunHostJob(script, 600000);
    // A negative code means the job itself did not run, and r.problem says why; any other code
    // comes from the host's 7-Zip.
    if (r.code < 0) {
        ErrorLine("ERROR: " + r.problem);
        return kSevenZipFatal;
    }
    Write(STD_OUTPUT_HANDLE, r.out);
    Write(STD_ERROR_HANDLE, r.err);
    return r.code;
}

// --- The engine: its service hands the instance to the simulated PC's TDS server. -------------

const wchar_t kServiceName[] = L"MSSQLSERVER";
// The key that holds HostPcsim, HostPc and SettingsKey. InstallEngine writes them, and the service
// reads them on each start and stop.
const wchar_t kParameters[] = L"SYSTEM\\CurrentControlSet\\Services\\MSSQLSERVER\\Parameters";

// KEY_WOW64_64KEY makes 32-bit and 64-bit copies read the same registry view.
std::optional<std::wstring> ReadString(HKEY root, const std::wstring& key, const std::wstring& name) {
    HKEY h;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return std::nullopt;
    wchar_t data[2048];
    DWORD size = sizeof data - sizeof(wchar_t), type = 0;
    const LONG r = ::RegQueryValueExW(h, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    ::RegCloseKey(h);
    if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
    data[size / sizeof(wchar_t)] = 0;
    return std::wstring(data);
}

// A .reg text (UTF-8) of a key's values and subkeys: strings and numbers, as regedit writes them.
void ExportKey(HKEY root, const std::wstring& rootName, const std::wstring& key, std::wstring& text) {
    HKEY h;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return;
    // Writes a header such as "[HKEY_LOCAL_MACHINE\Software\X]", preceded by a blank line.
    text += L"\r\n[" + rootName + L"\\" + key + L"]\r\n";
    for (DWORD i = 0;; ++i) {
        wchar_t name[512];
        BYTE data[4096];
        DWORD nameSize = 512, dataSize = sizeof data - 2, type = 0;
        if (::RegEnumValueW(h, i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) break;
        std::wstring quoted = nameSize == 0 ? L"@" : L"\"";
        if (nameSize != 0) {
            for (DWORD k = 0; k < nameSize; ++k)
                quoted += name[k] == L'\\' || name[k] == L'"' ? std::wstring(L"\\") + name[k] : std::wstring(1, name[k]);
            quoted += L"\"";
        }
        // A REG_DWORD of 42 is written as dword:0000002a. Only REG_DWORD and REG_SZ values are
        // written; other types are left out.
        if (type == REG_DWORD) {
            wchar_t number[16];
            std::swprintf(number, 16, L"dword:%08lx", static_cast<unsigned long>(*reinterpret_cast<DWORD*>(data)));
            text += quoted + L"=" + number + L"\r\n";
        } else if (type == REG_SZ) {
            data[dataSize] = data[dataSize + 1] = 0;
            std::wstring value;
            for (const wchar_t* c = reinterpret_cast<const wchar_t*>(data); *c; ++c)
                value += *c == L'\\' || *c == L'"' ? std::wstring(L"\\") + *c : std::wstring(1, *c);
            text += quoted + L"=\"" + value + L"\"\r\n";
        }
    }
    for (DWORD i = 0;; ++i) {
        wchar_t sub[512];
        DWORD subSize = 512;
        // Subkeys are listed by index while h stays open, and each is exported under its full
        // path.
        if (::RegEnumKeyExW(h, i, sub, &subSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        ExportKey(root, rootName, key + L"\\" + sub, text);
    }
    ::RegCloseKey(h);
}

// The instance's settings (its port among them) go to the server's registry before each start.
std::string SyncSettingsScript(const std::wstring& settingsKey, const std::string& pcsim, const std::string& pc) {
    // The text starts with the regedit header, so the import recognizes it.
    std::wstring text = L"Windows Registry Editor Version 5.00\r\n";
    ExportKey(HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE", settingsKey, text);
    // The quoted heredoc delimiter stops the shell from expanding $ or backslashes in the .reg
    // text. "$T" is the temporary file that SetServerState's script creates first, so this
    // fragment works only after that prefix. A failed import ends the job with 1.
    return "cat >\"$T\" <<'VALDORO_REG_END'\n" + Utf8(text) + "\nVALDORO_REG_END\n" + ShellQuote(pcsim) + " reg import " +
           ShellQuote(pc) + " \"$T\" >/dev/null || exit 1\n";
}

// State shared by ServiceMain and Control, which runs on the dispatcher's thread. status is reused
// so that dwCheckPoint keeps rising across reports. stopEvent is manual-reset: Control sets it and
// ServiceMain waits on it.
SERVICE_STATUS_HANDLE statusHandle = nullptr;
SERVICE_STATUS status{};
HANDLE stopEvent = nullptr;

// Stop and shutdown are accepted only while running. A nonzero exit code is reported as
// service-specific, so Report(SERVICE_STOPPED, 3) sets ERROR_SERVICE_SPECIFIC_ERROR with 3 as the
// specific code.
void Report(DWORD state, DWORD exitCode = NO_ERROR, DWORD waitMs = 0) {
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    status.dwWin32ExitCode = exitCode == NO_ERROR ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = exitCode;
    status.dwWaitHint = waitMs;
    ++status.dwCheckPoint;
    ::SetServiceStatus(statusHandle, &status);
}

std::wstring SettingsKey() {
    // An empty name when InstallEngine has not written the value.
    return ReadString(HKEY_LOCAL_MACHINE, kParameters, L"SettingsKey").value_or(L"");
}

// The server's state follows the service: "running" starts the simulated PC's TDS server (which
// reads its port as the instance does), "stopped" stops it.
HostJobResult SetServerState(const std::string& state, const std::wstring& settingsKey) {
    // Missing parameters become empty strings, which are still quoted into the script.
    const std::string pcsim = Utf8(ReadString(HKEY_LOCAL_MACHINE, kParameters, L"HostPcsim").value_or(L""));
    const std::string pc = Utf8(ReadString(HKEY_LOCAL_MACHINE, kParameters, L"HostPc").value_or(L""));
    // Makes a temporary file and removes it on every exit of the script, whether it succeeds or
    // not.
    std::string script = "T=$(mktemp) || exit 1\ntrap 'rm -f \"$T\"' EXIT\n";
    // Only a start syncs the settings, so the server reads the instance's current port before it
    // starts serving.
    if (state == "running") script += SyncSettingsScript(settingsKey, pcsim, pc);
    script += ShellQuote(pcsim) + " service " + ShellQuote(pc) + " MSSQLSERVER --state " + state + "\n";
    // The job has a one-minute limit.
    return RunHostJob(script, 60000);
}

// The server stops within the stop request itself: Wine's "net stop" does not wait for the
// stopped state, and a client right after it must find the port closed.
DWORD WINAPI Control(DWORD control, DWORD, LPVOID, LPVOID) {
    // Other control codes are answered with NO_ERROR and change nothing.
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
        // The 30-second hint covers the synchronous host job that follows. ServiceMain reports the
        // stopped state once the event is set.
        Report(SERVICE_STOP_PENDING, NO_ERROR, 30000);
        SetServerState("stopped", SettingsKey());
        ::SetEvent(stopEvent);
    }
    return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
    // The handler must be registered first, because Report uses statusHandle on every call.
    statusHandle = ::RegisterServiceCtrlHandlerExW(kServiceName, Control, nullptr);
    if (!statusHandle) return;
    // The event exists before the start is reported, so a stop arriving during the start can set
    // it.
    stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Report(SERVICE_START_PENDING, NO_ERROR, 60000);
    HostJobResult started = SetServerState("running", SettingsKey());
    // A failed start stops the service with the job's code, or with 1 when the job itself did not
    // run (a negative code).
    if (started.code != 0) {
        Report(SERVICE_STOPPED, started.code > 0 ? static_cast<DWORD>(started.code) : 1);
        return;
    }
    Report(SERVICE_RUNNING);
    ::WaitForSingleObject(stopEvent, INFINITE);
    Report(SERVICE_STOPPED);
}

// Blocks until the service stops. It returns 1 when the process was not started by the service
// manager, because the dispatcher call then fails.
int RunService() {
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(kServiceName), ServiceMain}, {nullptr, nullptr}};
    return ::StartServiceCtrlDispatcherW(table) ? 0 : 1;
}

// Creates the key when missing. The byte size counts the terminator, as REG_SZ needs.
bool SetRegString(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value) {
    HKEY h;
    if (::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &h, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const LONG r = ::RegSetValueExW(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(h);
    return r == ERROR_SUCCESS;
}

// --- The host: Windows itself. --------------------------------------------------------------

class WinHost : public Host {
public:
    // image_ is this program without its trailer; PlaceStandin and InstallEngine append a new
    // trailer to it.
    explicit WinHost(std::string image) : image_(std::move(image)) {}

    Profile GetProfile() override {
        Profile p;
        SYSTEM_INFO si{};
        ::GetNativeSystemInfo(&si);
        // The native information reports x64 even when a 32-bit build of this program runs under
        // WOW64.
        p.x64 = si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
        OSVERSIONINFOW v{};
        v.dwOSVersionInfoSize = sizeof v;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        ::GetVersionExW(&v);
#pragma GCC diagnostic pop
        p.major = static_cast<int>(v.dwMajorVersion);
        p.minor = static_cast<int>(v.dwMinorVersion);
        wchar_t path[MAX_PATH];
        ::GetWindowsDirectoryW(path, MAX_PATH);
        p.windowsFolder = Utf8(path);
        // The folders a 32-bit program gets: SysWOW64 and "Program Files (x86)" on x64.
        UINT n = p.x64 ? ::GetSystemWow64DirectoryW(path, MAX_PATH) : 0;
        if (n == 0) ::GetSystemDirectoryW(path, MAX_PATH);
        p.systemFolder = Utf8(path);
        // A folder that cannot be resolved keeps the Profile's default value.
        if (::SHGetFolderPathW(nullptr, p.x64 ? CSIDL_PROGRAM_FILESX86 : CSIDL_PROGRAM_FILES, nullptr, 0, path) == S_OK)
            p.programFilesFolder = Utf8(path);
        if (::SHGetFolderPathW(nullptr, CSIDL_FONTS, nullptr, 0, path) == S_OK) p.fontsFolder = Utf8(path);
        DWORD size = MAX_PATH;
        if (::GetComputerNameW(path, &size)) p.computerName = Utf8(path);
        // The size is reset because GetComputerNameW overwrote it with the name's length.
        size = MAX_PATH;
        if (::GetUserNameW(path, &size)) p.userName = Utf8(path);
        return p;
    }

    bool SetValue(const std::string& key, const std::string& name, const std::string& type,
                  const std::vector<std::string>& data) override {
        HKEY root;
        std::wstring sub;
        HKEY h;
        if (!SplitKey(key, root, sub) ||
            ::RegCreateKeyExW(root, sub.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &h, nullptr) !=
                ERROR_SUCCESS) {
            Error("cannot create the key " + key);
            return false;
        }
        LONG r;
        const std::wstring wname = Wide(name);
        if (type == "dword") {
            // The first datum is parsed as an unsigned number, and std::stoul throws on text that
            // is not one. No data writes 0.
            const DWORD v = static_cast<DWORD>(std::stoul(data.empty() ? "0" : data[0]));
            r = ::RegSetValueExW(h, wname.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
        } else if (type == "multi_sz") {
            std::wstring all;
            // Each item ends with a zero and one more zero closes the list, so {"a","b"} gives
            // a\0b\0\0: five wide characters, or 10 bytes.
            for (const std::string& d : data)
                all += Wide(d) + L'\0';
            all += L'\0';
            r = ::RegSetValueExW(h, wname.c_str(), 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(all.data()),
                                 static_cast<DWORD>(all.size() * sizeof(wchar_t)));
        } else {
            // Every other type name is written as REG_SZ from the first datum, or as an empty
            // string when there is none.
            const std::wstring v = Wide(data.empty() ? "" : data[0]);
            r = ::RegSetValueExW(h, wname.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                                 static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
        }
        ::RegCloseKey(h);
        if (r != ERROR_SUCCESS) Error("cannot write " + key + "\\" + name + " (error " + std::to_string(r) + ")");
        return r == ERROR_SUCCESS;
    }

    std::optional<std::string> QueryValue(const std::string& key, const std::string& name) override {
        HKEY root, h;
        std::wstring sub;
        if (!SplitKey(key, root, sub) || ::RegOpenKeyExW(root, sub.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS)
            return std::nullopt;
        std::vector<BYTE> data(65536);
        DWORD size = static_cast<DWORD>(data.size() - 4), type = 0;
        const LONG r = ::RegQueryValueExW(h, Wide(name).c_str(), nullptr, &type, data.data(), &size);
        ::RegCloseKey(h);
        if (r != ERROR_SUCCESS) return std::nullopt;
        // A DWORD comes back in decimal, so 42 is returned as "42".
        if (type == REG_DWORD) return std::to_string(*reinterpret_cast<DWORD*>(data.data()));
        data[size] = data[size + 1] = data[size + 2] = data[size + 3] = 0;
        const wchar_t* text = reinterpret_cast<const wchar_t*>(data.data());
        if (type == REG_MULTI_SZ) {
            std::string out;
            // Items are joined by '\n', so a\0b\0\0 reads as "a\nb".
            for (const wchar_t* p = text; *p; p += std::wcslen(p) + 1)
                out += (out.empty() ? "" : "\n") + Utf8(p);
            return out;
        }
        return Utf8(text);
    }

    bool KeyExists(const std::string& key) override {
        HKEY root, h;
        std::wstring sub;
        // The key exists exactly when it can be opened in the 64-bit view.
        if (!SplitKey(key, root, sub) || ::RegOpenKeyExW(root, sub.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS)
            return false;
        ::RegCloseKey(h);
        return true;
    }

    bool DeleteKey(const std::string& key) override {
        HKEY root, h;
        std::wstring sub;
        if (!SplitKey(key, root, sub)) return false;
        // The key must have a parent below the root. "HKLM\Software\Foo\Bar" splits into parent
        // "Software\Foo" and leaf "Bar", while "HKLM\Software" returns false.
        const std::size_t slash = sub.find_last_of(L'\\');
        if (slash == std::wstring::npos) return false;
        if (::RegOpenKeyExW(root, sub.substr(0, slash).c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS)
            return false;
        // The tree below the key in this view (RegDeleteTreeW alone ignores the view under Wine).
        HKEY target;
        // When the key cannot be opened, this error is what gets reported below.
        LONG r = ::RegOpenKeyExW(h, sub.substr(slash + 1).c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &target);
        if (r == ERROR_SUCCESS) {
            ::RegDeleteTreeW(target, nullptr);
            ::RegCloseKey(target);
            r = ::RegDeleteKeyExW(h, sub.substr(slash + 1).c_str(), KEY_WOW64_64KEY, 0);
        }
        ::RegCloseKey(h);
        if (r != ERROR_SUCCESS) Error("cannot delete " + key + " (error " + std::to_string(r) + ")");
        return r == ERROR_SUCCESS;
    }

    bool MakeVersionedFile(const std::string& path, const std::string& version, bool x64) override {
        unsigned parts[4];
        // ParseVersion must fill all four parts before MakeVersionedImage builds the file, and a
        // failure of either one is reported the same way.
        if (!ParseVersion(version, parts) || !WriteFile(Wide(path), MakeVersionedImage(parts, x64))) {
            Error("cannot write " + path);
            return false;
        }
        return true;
    }

    bool MakeFont(const std::string& path) override {
        // The same small TrueType file the simulated PC's font package leaves: a header and one
        // empty "name" table record.
        static const char kFont[] = "\x00\x01\x00\x00\x00\x01\x00\x10\x00\x00\x00\x00name"
                                    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00";
        // The length passed keeps every byte, including the embedded zeros, and drops only the
        // literal's terminator.
        if (!WriteFile(Wide(path), std::string(kFont, sizeof kFont - 1))) {
            Error("cannot write " + path);
            return false;
        }
        return true;
    }

    bool PlaceStandin(const std::string& path, const std::string& entry) override {
        // The trailer names the entry, so the copy acts as that entry whatever its file name.
        if (!WriteFile(Wide(path), image_ + kMarker + entry + "\n")) {
            Error("cannot write " + path);
            return false;
        }
        return true;
    }

    std::optional<std::pair<int, int>> FileVersion(const std::string& path) override {
        const std::wstring wide = Wide(path);
        DWORD handle = 0;
        const DWORD size = ::GetFileVersionInfoSizeW(wide.c_str(), &handle);
        if (size == 0) return std::nullopt;
        std::vector<BYTE> block(size);
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        // The "\\" query returns the fixed version block.
        if (!::GetFileVersionInfoW(wide.c_str(), 0, size, block.data()) ||
            !::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed)
            return std::nullopt;
        // Only major and minor are returned: file version 10.0.x.y gives (10, 0).
        return std::pair{static_cast<int>(HIWORD(fixed->dwFileVersionMS)), static_cast<int>(LOWORD(fixed->dwFileVersionMS))};
    }

    std::optional<std::string> AskWindow(const std::string& title, const std::vector<std::string>& buttons,
                                         int timeoutMs) override {
        return Ask(title, buttons, timeoutMs);
    }

    bool InstallEngine(const EngineInstall& in, std::string& error) override;

    // The arguments are ignored, and 7-Zip's own parsing of the raw command line is used instead.
    int SevenZip(const std::vector<std::string>&) override { return standins::SevenZip(); }

    void Error(const std::string& line) override { ErrorLine(line); }

private:
    std::string image_;
};

// The instance: the simulated PC's engine on the host holds its databases and logins, in a PC
// folder beside the Wine prefix whose C: drive is the prefix's own; the Windows service starts
// and stops its TDS server, on 127.0.0.1 at the port of the instance's key.
bool WinHost::InstallEngine(const EngineInstall& in, std::string& error) {
    // The host's pcsim program must be named in the environment, and C: must map to a host folder.
    const char* pcsimEnv = std::getenv("VALDORO_HOST_PCSIM");
    const auto driveC = HostPath(L"C:\\");
    if (!pcsimEnv || !*pcsimEnv || !driveC) {
        error = "the engine runs on the host under Wine: VALDORO_HOST_PCSIM names its pcsim";
        return false;
    }
    const Profile p = GetProfile();
    // The script runs with set -e, so the first failing command ends it. C is the physical path of
    // drive_c, and E is a folder beside it that is removed and recreated on every install.
    const std::string q = ShellQuote(pcsimEnv);
    // The PC folder sits beside the prefix's drive_c (C: itself would hold a loop through it).
    std::string script = "set -e\nC=$(cd -P " + ShellQuote(*driveC) + " && pwd)\nE=$(dirname \"$C\")/valdoro-engine/MSSQLSERVER\n"
                         "rm -rf \"$E\"\nmkdir -p \"$(dirname \"$E\")\"\n" +
                         q + " create --profile " + (p.x64 ? "server-2008-r2" : "xp-sp3") + " --computer-name " +
                         ShellQuote(p.computerName) + " --user-name " + ShellQuote(p.userName) + " \"$E\" >/dev/null\n";
    // Its files are the prefix's; it serves on the loopback address the setup reaches.
    script += "rm -rf \"$E/drives/C\"\nln -s \"$C\" \"$E/drives/C\"\n"
              "sed -i 's/^loopback_address=.*/loopback_address=127.0.0.1/' \"$E/profile.ini\"\n";
    script += q + " sql \"$E\" --install " + in.version + " --mode " + (in.mixed ? "mixed" : "windows") +
              " --collation " + ShellQuote(in.collation) + " --bits " + (in.x64 ? "x64" : "x86") + " --start-type auto";
    if (in.mixed) script += " --sa-password " + ShellQuote(in.saPassword);
    for (const std::string& a : in.sysadmins)
        script += " --sysadmin " + ShellQuote(a);
    // The server is left stopped, so that the Windows service's start is what runs it. The script
    // prints "$E" as its last line.
    script += " >/dev/null\n" + q + " service \"$E\" MSSQLSERVER --state stopped\necho \"$E\"\n";
    const HostJobResult r = RunHostJob(script, 120000);
    if (r.code != 0) {
        // Either the reason the job did not run or its stderr, without trailing newlines.
        error = r.code < 0 ? r.problem : r.err;
        while (!error.empty() && error.back() == '\n')
            error.pop_back();
        return false;
    }
    std::string pc = r.out;
    while (!pc.empty() && pc.back() == '\n')
        pc.pop_back();
    // The last line of output is the PC folder. With a single line, find_last_of returns npos, and
    // npos + 1 is 0, which keeps the whole string.
    pc = pc.substr(pc.find_last_of('\n') + 1);

    // The service program: this program, run by the service manager.
    const std::string binn = "C:\\Program Files\\Microsoft SQL Server\\" +
                             (in.instanceKey.empty() ? std::string("MSSQL") : in.instanceKey + "\\MSSQL") + "\\Binn\\";
    // With an empty instance key the copy goes under "MSSQL\Binn\", otherwise under
    // "<instanceKey>\MSSQL\Binn\".
    const std::string program = binn + "sqlservice.exe";
    // wmain checks --service before it looks up any entry, so the service command runs this copy
    // in service mode.
    if (!WriteFile(Wide(program), image_ + kMarker + "sqlservice.exe\n")) {
        error = "cannot write " + program;
        return false;
    }
    // Edition "2000" uses a fixed settings path, and every other edition includes the instance
    // key. SyncSettingsScript exports this key before each start.
    const std::wstring settings =
        Wide(in.engineRoot + (in.edition == "2000" ? std::string("Microsoft\\MSSQLServer\\MSSQLServer")
                                                   : "Microsoft\\Microsoft SQL Server\\" + in.instanceKey + "\\MSSQLServer"));
    // These three values must be written before the start below, because ServiceMain reads them
    // when it starts.
    if (!SetRegString(HKEY_LOCAL_MACHINE, kParameters, L"HostPcsim", Wide(pcsimEnv)) ||
        !SetRegString(HKEY_LOCAL_MACHINE, kParameters, L"HostPc", Wide(pc)) ||
        !SetRegString(HKEY_LOCAL_MACHINE, kParameters, L"SettingsKey", settings)) {
        error = "cannot write the service's parameters";
        return false;
    }
    SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        error = "cannot open the service manager (error " + std::to_string(::GetLastError()) + ")";
        return false;
    }
    // The program path is quoted so that the spaces in the folder names stay part of the path.
    const std::wstring command = L"\"" + Wide(program) + L"\" --service";
    SC_HANDLE service = ::CreateServiceW(manager, kServiceName, L"SQL Server (MSSQLSERVER)", SERVICE_ALL_ACCESS,
                                         SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                         command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    // An existing service is reopened as it is, with its command left unchanged.
    if (!service && ::GetLastError() == ERROR_SERVICE_EXISTS)
        service = ::OpenServiceW(manager, kServiceName, SERVICE_ALL_ACCESS);
    if (!service) {
        error = "cannot create the service (error " + std::to_string(::GetLastError()) + ")";
        ::CloseServiceHandle(manager);
        return false;
    }
    bool running = false;
    // A service that is already running counts as started. While the state is pending, it is
    // polled every 50 ms for up to 60 s.
    if (::StartServiceW(service, 0, nullptr) || ::GetLastError() == ERROR_SERVICE_ALREADY_RUNNING) {
        const ULONGLONG until = ::GetTickCount64() + 60000;
        SERVICE_STATUS s{};
        while (::QueryServiceStatus(service, &s) && s.dwCurrentState == SERVICE_START_PENDING && ::GetTickCount64() < until)
            ::Sleep(50);
        // Only SERVICE_RUNNING counts. A start that ends in SERVICE_STOPPED, or a start call that
        // failed, leaves running false.
        running = s.dwCurrentState == SERVICE_RUNNING;
    }
    if (!running) error = "the service MSSQLSERVER did not start";
    ::CloseServiceHandle(service);
    ::CloseServiceHandle(manager);
    return running;
}

} // namespace
} // namespace standins

int wmain(int argc, wchar_t** argv) {
    using namespace standins;
    std::string image;
    // The program image must be read first, because copies are made from it.
    if (!ReadWholeFile(ModulePath(), image)) {
        ErrorLine("cannot read " + Utf8(ModulePath()));
        return 1;
    }
    std::string name;
    image = SplitTrailer(image, name);
    // Service mode is checked before any name lookup, so it works whatever the trailer says.
    if (argc >= 2 && std::wstring(argv[1]) == L"--service") return RunService();
    std::wstring module = ModulePath();
    const std::wstring base = module.substr(module.find_last_of(L"\\/") + 1);
    // The trailer's name comes first, and the file name is used only when there is no trailer.
    if (name.empty()) name = Utf8(base);
    const Entry* entry = Find(name);
    if (!entry) {
        ErrorLine(Utf8(base) + ": no stand-in named " + name);
        return 1;
    }
    std::vector<std::string> args;
    // Every argument after the program's own name is passed on, converted to UTF-8.
    for (int i = 1; i < argc; ++i)
        args.push_back(Utf8(argv[i]));
    WinHost host(image);
    // The file name is passed along with the entry and the arguments.
    return Run(*entry, Utf8(base), args, host);
}
