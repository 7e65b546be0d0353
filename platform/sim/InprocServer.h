// In-process server stand-ins: the text files that play ".ocx" and ".dll" controls on the
// simulated PC, and what their registration writes. Internal to the sim backend and pcsim.
#pragma once

#include "platform/Com.h"

#include <optional>
#include <string>
#include <vector>

namespace sim {

// A stand-in file is UTF-8 text whose first line is kInprocHeader; then one directive a line
// (blank lines and lines starting with '#' are skipped):
//   load ok|CODE                         CODE: the Win32 error LoadLibrary fails with
//   DllRegisterServer ok|missing|HRESULT  (0x80004005, ...) the same for DllUnregisterServer
//   class {CLSID} PROGID DESCRIPTION...  a class the server registers (any number)
// Missing directives mean ok.
constexpr const char* kInprocHeader = "VALDORO-INPROC-SERVER";

struct InprocClass {
    std::string clsid;       // "{...}"
    std::string progId;
    std::string description; // may hold blanks
};

// An export's behaviour: absent, or present and answering result.
struct InprocExport {
    bool present = true;
    win::HRESULT result = win::S_OK;
};

struct InprocServer {
    win::DWORD loadError = 0; // 0: it loads
    InprocExport registerServer, unregisterServer;
    std::vector<InprocClass> classes;
};

// Reads a stand-in; nullopt when the text is not one (or a directive is malformed).
std::optional<InprocServer> ParseInprocServer(const std::string& text);
std::string FormatInprocServer(const InprocServer& server);

// A class for a control named by its file: a CLSID made from the lower-case name, ProgID
// "<name>.Control".
InprocClass DefaultInprocClass(const std::string& fileName);

// What DllRegisterServer and DllUnregisterServer do for a server loaded from modulePath: the
// class keys under HKEY_CLASSES_ROOT (CLSID\{..} with InprocServer32 and ProgID, and the ProgID's
// key), written or removed.
void RegisterInprocClasses(const InprocServer& server, const std::string& modulePath);
void UnregisterInprocClasses(const InprocServer& server);

} // namespace sim
