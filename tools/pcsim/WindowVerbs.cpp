// pcsim verbs for windows of the PC's programs: listing them, and the helper verbs with which a
// simulated program opens a window, waits for what the user (or another program) does to it,
// and closes it.
#include "platform/sim/Pc.h"
#include "platform/sim/Session.h"
#include "platform/sim/WindowStore.h"
#include "tools/pcsim/Verbs.h"

#include <iostream>

namespace pcsim {

namespace {

// Prints each top-level window on one tab-separated line (handle, visible or hidden, class, title)
// in the order ListWindows gives, with each of its children under it indented by two spaces.
void AddWindowsList(CLI::App& app) {
    auto* verb = app.add_subcommand("windows", "List the top-level windows of the PC's programs, topmost first");
    auto dir = std::make_shared<std::string>();
    verb->add_option("dir", *dir, "PC folder")->required();
    verb->callback([dir] {
        UsePc(*dir);
        sim::Store& store = sim::Pc::Current().GetStore();
        for (const sim::WindowInfo& window : sim::ListWindows(store)) {
            std::cout << window.hwnd << "\t" << (window.visible ? "visible" : "hidden") << "\t" << window.className
                      << "\t" << window.title << "\n";
            for (const sim::WindowInfo& child : sim::ListChildren(store, window.hwnd))
                std::cout << "  " << child.hwnd << "\t" << (child.visible ? "visible" : "hidden") << "\t"
                          << child.className << "\t" << child.title << "\n";
        }
    });
}

// Base 0 lets stoull take decimal, 0x hex or 0-prefixed octal. Any trailing text or a value of
// zero is rejected, so "0x1a" passes but "0x1a " and "0" do not, and stoull's own errors end in
// the same ValidationError.
win::HWND ParseHandle(const std::string& text) {
    try {
        std::size_t used = 0;
        const unsigned long long value = std::stoull(text, &used, 0);
        if (used == text.size() && value != 0) return static_cast<win::HWND>(value);
    } catch (const std::exception&) {
    }
    throw CLI::ValidationError("HWND", "not a window handle: " + text);
}

void AddWindowVerb(CLI::App& app) {
    auto* window = app.add_subcommand("window", "Helper verbs of simulated programs: open, wait, close");
    // Exactly one of open, wait or close must follow window.
    window->require_subcommand(1);

    auto* open = window->add_subcommand("open", "Open a top-level window; prints its handle");
    struct OpenOptions {
        std::string dir, title, className = "#32770";
        std::vector<std::string> buttons;
        bool hidden = false;
        // Zero (the default) or a negative pid means the owner is found from the running program.
        long long ownerPid = 0;
    };
    auto o = std::make_shared<OpenOptions>();
    open->add_option("dir", o->dir, "PC folder")->required();
    open->add_option("--title", o->title, "window title");
    open->add_option("--class", o->className, "window class (default #32770, a dialog)");
    open->add_option("--button", o->buttons, "a child button with this caption (repeatable)");
    open->add_flag("--hidden", o->hidden, "open it hidden");
    open->add_option("--owner-pid", o->ownerPid, "the owning program's process (default: the program running this)");
    open->callback([o] {
        UsePc(o->dir);
        sim::Store& store = sim::Pc::Current().GetStore();
        // An explicit pid names that process's program holder; otherwise the store's nearest
        // holder is used.
        std::string owner = o->ownerPid > 0 ? sim::ProgramHolder(static_cast<pid_t>(o->ownerPid))
                                            : sim::NearestProgramHolder(store);
        if (owner.empty()) owner = "pcsim"; // opened by hand: it stays until closed or the PC restarts
        // Only the handle is printed, on one line, for the caller to read back.
        std::cout << sim::OpenWindow(store, owner, o->className, o->title, !o->hidden, o->buttons) << "\n";
    });

    auto* wait = window->add_subcommand(
        "wait", "Wait for a click on one of the window's buttons, WM_QUERYENDSESSION or WM_CLOSE");
    struct WaitOptions {
        std::string dir, hwnd, endSession = "yes";
        // timeoutMs stays -1 unless given and is passed on as is.
        long long timeoutMs = -1;
    };
    auto w = std::make_shared<WaitOptions>();
    wait->add_option("dir", w->dir, "PC folder")->required();
    wait->add_option("hwnd", w->hwnd, "the window's handle")->required();
    wait->add_option("--timeout-ms", w->timeoutMs, "give up after this long (default: no limit)");
    // The value is checked against yes and no while parsing, then passed on as a bool.
    wait->add_option("--end-session", w->endSession, "the answer to WM_QUERYENDSESSION")
        ->check(CLI::IsMember({"yes", "no"}));
    wait->callback([w] {
        UsePc(w->dir);
        const win::HWND hwnd = ParseHandle(w->hwnd);
        const sim::WindowMessage message = sim::WaitForWindowMessage(
            sim::Pc::Current().GetStore(), hwnd, w->endSession == "yes", w->timeoutMs);
        // Click, end-session query and close exit with 0, while timeout and gone exit with 1, so a
        // caller can tell an answer from none by the exit code alone.
        int code = 0;
        switch (message.kind) {
        case sim::WindowMessage::Kind::Click: std::cout << "click " << message.button << "\n"; break;
        case sim::WindowMessage::Kind::QueryEndSession: std::cout << "queryendsession\n"; break;
        case sim::WindowMessage::Kind::Close: std::cout << "close\n"; break;
        case sim::WindowMessage::Kind::TimedOut:
            std::cout << "timeout\n";
            code = 1;
            break;
        case sim::WindowMessage::Kind::Gone:
            std::cout << "gone\n";
            code = 1;
            break;
        }
        std::cout.flush();
        // The callback ends the process itself, since returning would let main end it with 0.
        std::exit(code);
    });

    auto* close = window->add_subcommand("close", "Close a window with its buttons");
    // first is the PC folder and second is the window handle.
    auto c = std::make_shared<std::pair<std::string, std::string>>();
    close->add_option("dir", c->first, "PC folder")->required();
    close->add_option("hwnd", c->second, "the window's handle")->required();
    close->callback([c] {
        UsePc(c->first);
        // An unknown handle becomes a VerbError with exit code 1; a malformed one fails earlier in
        // ParseHandle.
        if (!sim::CloseWindow(sim::Pc::Current().GetStore(), ParseHandle(c->second)))
            throw VerbError("no such window: " + c->second);
    });
}

} // namespace

void AddWindowVerbs(CLI::App& app) {
    AddWindowsList(app);
    AddWindowVerb(app);
}

} // namespace pcsim
