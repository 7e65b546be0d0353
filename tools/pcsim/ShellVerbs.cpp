// pcsim verbs for the shell's parts of the PC: shortcuts, firewall rules, fonts.
#include "platform/Files.h"
#include "platform/Fonts.h"
#include "platform/ShellLink.h"
#include "platform/sim/Firewall.h"
#include "platform/sim/FontStore.h"
#include "platform/sim/Pc.h"
#include "tools/pcsim/Verbs.h"

#include <iostream>
#include <memory>
#include <sstream>

namespace pcsim {

namespace {

// Prints the HRESULT's bits as unsigned upper-case hex, so -2147024894 shows as 0x80070002 instead
// of a negative decimal.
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
    CLI::App* lnk = app.add_subcommand("lnk", "Show a shortcut (.lnk) on a simulated PC");
    lnk->add_option("DIR", args->dir, "PC folder")->required();
    lnk->add_option("PATH", args->path, "Windows path of the .lnk file")->required();
    lnk->callback([args] {
        UsePc(args->dir);
        win::ShellLink link;
        // Loaded after UsePc, so the Windows path resolves on the selected PC.
        const win::HRESULT hr = link.Load(args->path, 0);
        if (win::FAILED(hr)) throw VerbError("cannot load " + args->path + " as a shortcut (" + HresultText(hr) + ")");
        std::string target, arguments, folder, description, icon;
        int iconIndex = 0;
        // Results of these getters are not checked, so a field the shortcut lacks prints as empty.
        link.GetPath(target, 32768, win::SLGP_UNCPRIORITY);
        link.GetArguments(arguments);
        link.GetWorkingDirectory(folder);
        link.GetDescription(description);
        link.GetIconLocation(icon, iconIndex);
        std::cout << "target: " << target << "\n"
                  << "arguments: " << arguments << "\n"
                  << "working folder: " << folder << "\n"
                  << "description: " << description << "\n";
        // The icon line appears only when the shortcut has an icon location.
        if (!icon.empty()) std::cout << "icon: " << icon << "," << iconIndex << "\n";
    });
}

void AddMklnk(CLI::App& app) {
    struct Args {
        std::string dir, path, target, arguments, folder, description, icon;
        int iconIndex = 0;
    };
    auto args = std::make_shared<Args>();
    CLI::App* mklnk = app.add_subcommand("mklnk", "Write a shortcut (.lnk) on a simulated PC, as another program would");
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
        // Missing folders on the way to the .lnk are made first, so Save can create the file.
        MakeParentFolder(args->path);
        win::ShellLink link;
        link.SetPath(args->target);
        link.SetArguments(args->arguments);
        link.SetWorkingDirectory(args->folder);
        link.SetDescription(args->description);
        // The icon is set only when --icon is given, so --icon-index on its own changes nothing.
        if (!args->icon.empty()) link.SetIconLocation(args->icon, args->iconIndex);
        const win::HRESULT hr = link.Save(args->path, true);
        if (win::FAILED(hr)) throw VerbError("cannot write " + args->path + " (" + HresultText(hr) + ")");
    });
}

void AddFirewall(CLI::App& app) {
    auto dir = std::make_shared<std::string>();
    CLI::App* firewall = app.add_subcommand("firewall", "List the firewall rules of a simulated PC");
    firewall->add_option("DIR", *dir, "PC folder")->required();
    firewall->callback([dir] {
        UsePc(*dir);
        // One tab-separated line per rule; an empty local port or program prints as "-".
        for (const sim::FirewallRule& r : sim::ListFirewallRules(sim::Pc::Current().GetStore())) {
            std::cout << r.family << "\t" << r.direction << "\t" << r.action << "\t" << r.protocol << "\t"
                      << (r.localPort.empty() ? "-" : r.localPort) << "\t" << (r.enabled ? "enabled" : "disabled")
                      << "\t" << r.name << "\t" << (r.program.empty() ? "-" : r.program) << "\n";
        }
    });
}

void AddFonts(CLI::App& app) {
    auto dir = std::make_shared<std::string>();
    CLI::App* fonts = app.add_subcommand("fonts", "List the fonts loaded on a simulated PC and the font-change broadcasts");
    fonts->add_option("DIR", *dir, "PC folder")->required();
    fonts->callback([dir] {
        UsePc(*dir);
        sim::Store& store = sim::Pc::Current().GetStore();
        // One line per loaded font file with its face count and how many times it was loaded.
        for (const sim::LoadedFont& f : sim::ListLoadedFonts(store))
            std::cout << f.windowsPath << "\t" << f.faces << " font(s)\tloaded " << f.loads << "x\n";
        int changes = 0;
        // Only WM_FONTCHANGE messages are counted among the recorded broadcasts.
        for (const sim::Broadcast& b : sim::ListBroadcasts(store))
            if (b.message == win::WM_FONTCHANGE) ++changes;
        std::cout << "WM_FONTCHANGE broadcasts: " << changes << "\n";
    });
}

void AddMkfont(CLI::App& app) {
    struct Args {
        std::string dir, path;
        int faces = 1;
    };
    auto args = std::make_shared<Args>();
    CLI::App* mkfont = app.add_subcommand("mkfont", "Write a small font file (TrueType, or a collection) on a simulated PC");
    mkfont->add_option("DIR", args->dir, "PC folder")->required();
    mkfont->add_option("PATH", args->path, "Windows path of the font file (missing folders are made)")->required();
    // From 1 to 64 faces; more than one writes a collection.
    mkfont->add_option("--faces", args->faces, "Fonts in the file (above 1: a collection)")->check(CLI::Range(1, 64));
    mkfont->callback([args] {
        UsePc(args->dir);
        MakeParentFolder(args->path);
        // MakeFontFile builds the bytes for that many faces; on failure the message uses the last
        // error from the write.
        if (!win::WriteFileBytes(args->path, sim::MakeFontFile(args->faces)))
            throw VerbError("cannot write " + args->path + " (" + Describe(win::GetLastError()) + ")");
    });
}

} // namespace

// Registers mkfont, lnk, mklnk, firewall and fonts on app.
void AddShellVerbs(CLI::App& app) {
    AddMkfont(app);
    AddLnk(app);
    AddMklnk(app);
    AddFirewall(app);
    AddFonts(app);
}

} // namespace pcsim
