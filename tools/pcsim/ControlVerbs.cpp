// pcsim mkcontrol: writes an in-process server stand-in (".ocx", ".dll") on the PC.
#include "platform/Files.h"
#include "platform/sim/InprocServer.h"
#include "tools/pcsim/Verbs.h"

#include <memory>

namespace pcsim {

namespace {

// "ok", "missing" or an HRESULT such as 0x80004005.
std::string CheckExport(const std::string& text) {
    const std::string line = std::string(sim::kInprocHeader) + "\nDllRegisterServer " + text + "\n";
    return sim::ParseInprocServer(line) ? std::string() : "expected ok, missing or an HRESULT such as 0x80004005";
}

} // namespace

void AddControlVerbs(CLI::App& app) {
    struct Args {
        std::string dir, path, registerServer = "ok", unregisterServer = "ok", load = "ok";
        std::vector<std::string> classes;
    };
    // Shared so the callback, which runs after parsing and captures this pointer, still sees the
    // fields the options write into.
    auto args = std::make_shared<Args>();
    CLI::App* mk = app.add_subcommand("mkcontrol", "Write an in-process server stand-in (.ocx/.dll) on a simulated PC");
    mk->add_option("DIR", args->dir, "PC folder")->required();
    mk->add_option("PATH", args->path, "Windows path of the control (missing folders are made)")->required();
    mk->add_option("--class", args->classes,
                   "A class it registers: \"{CLSID} PROGID [DESCRIPTION]\" (repeatable; default: one made from the file name)");
    mk->add_option("--register", args->registerServer, "DllRegisterServer: ok, missing or an HRESULT")->check(CheckExport);
    mk->add_option("--unregister", args->unregisterServer, "DllUnregisterServer: ok, missing or an HRESULT")
        ->check(CheckExport);
    mk->add_option("--load", args->load, "ok, or the Win32 error LoadLibrary fails with (193, 1114, ...)");
    mk->callback([args] {
        std::string text = std::string(sim::kInprocHeader) + "\nload " + args->load + "\nDllRegisterServer " +
                           args->registerServer + "\nDllUnregisterServer " + args->unregisterServer + "\n";
        // A class made from the path is added only when no --class is given; any given classes are
        // written instead.
        if (args->classes.empty()) {
            const sim::InprocClass c = sim::DefaultInprocClass(args->path);
            text += "class " + c.clsid + " " + c.progId + " " + c.description + "\n";
        }
        for (const std::string& c : args->classes)
            text += "class " + c + "\n";
        // The whole text is checked before the PC is touched, so a bad --class or --load leaves
        // nothing written.
        if (!sim::ParseInprocServer(text)) throw VerbError("not a valid stand-in (check --class and --load): " + args->path);
        UsePc(args->dir);
        // Made before writing, as the help text promises, so a path into new folders can be
        // written.
        MakeParentFolder(args->path);
        if (!win::WriteFileBytes(args->path, text))
            throw VerbError("cannot write " + args->path + " (" + Describe(win::GetLastError()) + ")");
    });
}

} // namespace pcsim
