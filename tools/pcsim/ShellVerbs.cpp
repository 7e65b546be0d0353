// pcsim verbs for the shell's parts of the PC: shortcuts.
#include "platform/Files.h"
#include "platform/ShellLink.h"
#include "tools/pcsim/Verbs.h"

#include <iostream>
#include <memory>
#include <sstream>

namespace pcsim {

namespace {

std::string HresultText(win::HRESULT hr) {
    std::ostringstream s;
    s << "0x" << std::hex << std::uppercase << static_cast<std::uint32_t>(hr);
    return s.str();
}

void AddLnk(CLI::App& app) {
    struct Args {
        std::string dir, path;
    };
    auto args = std::make_shared<Args>();
    CLI::App* lnk = app.add_subcommand("lnk", "Shows a shortcut (.lnk) on a simulated PC");
    lnk->add_option("DIR", args->dir, "PC folder")->required();
    lnk->add_option("PATH", args->path, "Windows path of the .lnk file")->required();
    lnk->callback([args] {
        UsePc(args->dir);
        win::ShellLink link;
        const win::HRESULT hr = link.Load(args->path, 0);
        if (win::FAILED(hr)) throw VerbError("cannot load " + args->path + " as a shortcut (" + HresultText(hr) + ")");
        std::string target, arguments, folder, description, icon;
        int iconIndex = 0;
        link.GetPath(target, 32768, win::SLGP_UNCPRIORITY);
        link.GetArguments(arguments);
        link.GetWorkingDirectory(folder);
        link.GetDescription(description);
        link.GetIconLocation(icon, iconIndex);
        std::cout << "target: " << target << "\n"
                  << "arguments: " << arguments << "\n"
                  << "working folder: " << folder << "\n"
                  << "description: " << description << "\n";
        if (!icon.empty()) std::cout << "icon: " << icon << "," << iconIndex << "\n";
    });
}

void AddMklnk(CLI::App& app) {
    struct Args {
        std::string dir, path, target, arguments, folder, description, icon;
        int iconIndex = 0;
    };
    auto args = std::make_shared<Args>();
    CLI::App* mklnk = app.add_subcommand("mklnk", "Writes a shortcut (.lnk) on a simulated PC, as another program would");
    mklnk->add_option("DIR", args->dir, "PC folder")->required();
    mklnk->add_option("PATH", args->path, "Windows path of the .lnk file (missing folders are made)")->required();
    mklnk->add_option("--target", args->target, "Target path")->required();
    mklnk->add_option("--arguments", args->arguments, "Arguments");
    mklnk->add_option("--working-folder", args->folder, "Working folder");
    mklnk->add_option("--description", args->description, "Description");
    mklnk->add_option("--icon", args->icon, "Icon file");
    mklnk->add_option("--icon-index", args->iconIndex, "Icon index");
    mklnk->callback([args] {
        UsePc(args->dir);
        const auto slash = args->path.find_last_of('\\');
        if (slash != std::string::npos && slash > 2) {
            const std::string folder = args->path.substr(0, slash);
            if (!win::DirectoryExists(folder) && !win::ForceDirectories(folder))
                throw VerbError("cannot create " + folder + " (" + Describe(win::GetLastError()) + ")");
        }
        win::ShellLink link;
        link.SetPath(args->target);
        link.SetArguments(args->arguments);
        link.SetWorkingDirectory(args->folder);
        link.SetDescription(args->description);
        if (!args->icon.empty()) link.SetIconLocation(args->icon, args->iconIndex);
        const win::HRESULT hr = link.Save(args->path, true);
        if (win::FAILED(hr)) throw VerbError("cannot write " + args->path + " (" + HresultText(hr) + ")");
    });
}

} // namespace

void AddShellVerbs(CLI::App& app) {
    AddLnk(app);
    AddMklnk(app);
}

} // namespace pcsim
