// Program entry of the setup: the front end, the settings, the application object and the main
// window.
#include "app/Settings.h"
#include "app/SetupMain.h"
#include "app/SetupText.h"
#include "platform/Process.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FrontEnd.h"

#include <clocale>
#include <cstdio>
#include <exception>

namespace {

// The settings file sits beside the program.
std::string SettingsPath() {
    const std::string self = win::ParamStr(0);
    const auto slash = self.find_last_of('\\');
    return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + "ValdoroSysSetup.ini";
}

} // namespace

int main() {
#ifndef _WIN32
    // Korean names inside archives and paths need a UTF-8 locale (Windows takes UTF-16 names).
    std::setlocale(LC_ALL, "C.UTF-8");
#endif

    std::string error;
    if (!ui::InstallFromEnvironment(error)) {
        win::ShowStartupError(error);
        return ui::ExitScriptError;
    }
    try {
        if (!LoadSettings(SettingsPath(), SetupSettings, error)) {
            // Started from a shortcut, nobody reads standard error: the user sees it in a box.
            std::fprintf(stderr, "ValdoroSysSetup: %s\n", error.c_str());
            win::MessageBox(nullptr, error, SetupCaption(), win::MB_OK | win::MB_ICONERROR);
            return 1;
        }
        ui::RegisterSecret(SetupSettings.DatabasePassword);

        Application->Title = "ValdoroShop Setup";
        Application->MainFormOnTaskBar = true;
        Application->CreateForm<TSetupMainForm>();
        return Application->Run();
    } catch (const std::exception& e) {
        // Nothing of the run can go on: the simulated PC is missing or broken.
        win::ShowStartupError(e.what());
        return 1;
    }
}
