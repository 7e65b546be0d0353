// The new default instance's TCP port and protocol: stop the service, write the settings the
// installed version reads, start it again.
#include "app/SetupMain.h"

#include "app/Settings.h"
#include "app/SetupText.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Services.h"

#include <chrono>

namespace {

constexpr win::DWORD ServicePollMs = 500;

struct NetworkValue {
    std::string Key;
    const char* Name;
    std::string Data;
};

// Writes the values in order; a key that cannot be opened or created is skipped.
void WriteValues(const std::vector<NetworkValue>& values, win::KeyView view) {
    for (const NetworkValue& value : values) {
        try {
            win::TRegistry reg(win::KeyAccess::ReadWrite, view);
            reg.RootKey = win::HKEY_LOCAL_MACHINE;
            if (reg.OpenKey(value.Key, true)) reg.WriteString(value.Name, value.Data);
        } catch (const win::ERegistryException&) {
            // Unwritable: the engine keeps its own setting there.
        }
    }
}

} // namespace

void TSetupMainForm::ConfigureSQLNetwork() {
    if (WaitForSQLServer()) RunProgram("net", std::string("stop ") + SQLServiceName, "", false, true);

    // Stopping counts only once the service is stopped, not while its stop is pending. A service
    // that never stops is given up on after the limit: the settings then take effect at its
    // next start.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(SetupSettings.ServiceWaitTimeoutMs);
    for (;;) {
        const unsigned state = GetServiceState(SQLServiceName);
        if (state != win::SERVICE_RUNNING && state != win::SERVICE_STOP_PENDING &&
            state != win::SERVICE_START_PENDING)
            break;
        if (std::chrono::steady_clock::now() >= deadline) break;
        win::Sleep(ServicePollMs);
        Application->ProcessMessages();
    }

    std::vector<NetworkValue> values;
    if (SQLVersion >= 10)
        values.push_back({FormatText("SOFTWARE\\Microsoft\\Microsoft SQL Server\\MSSQL%s.MSSQLSERVER\\MSSQLServer\\"
                                     "SuperSocketNetLib\\Tcp\\IPAll",
                                     {SQLVersion == 11.0 ? "11" : SQLVersion == 10.5 ? "10_50" : "10"}),
                          "TcpPort", SQLPort});
    if (SQLVersion == 9.0)
        values.push_back(
            {"SOFTWARE\\Microsoft\\Microsoft SQL Server\\MSSQL.1\\MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll",
             "TcpPort", SQLPort});
    values.push_back({"SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer\\SuperSocketNetLib", "ProtocolList", "tcp"});
    values.push_back({"SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer\\SuperSocketNetLib\\Tcp", "TcpPort", SQLPort});

    WriteValues(values, win::KeyView::Program);
    // A 64-bit engine reads its settings from the 64-bit view, which a 32-bit program does not
    // reach by default: without these rows it would keep listening on its own port.
    if (Windows64bit && SQLVersion >= 10) WriteValues(values, win::KeyView::Native64);

    RunProgram("net", std::string("start ") + SQLServiceName, "", false, true);
}
