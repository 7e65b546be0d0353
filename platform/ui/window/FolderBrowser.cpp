// The folder browser of the window front end: the PC's drives and folders as a tree, read as
// each folder opens.
#include "platform/ui/window/Window.h"

#include "platform/Files.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "platform/ui/Controls.h"
#include "platform/ui/window/DialogParts.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Tree.H>

#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace ui::window {

namespace {

// A modal dialog that shows the PC's drives and folders as a tree. It reads each folder's
// subfolders only when that folder is opened, and it keeps OK disabled until an item with a folder
// path is selected. OK stores the chosen path; Cancel and closing the window clear it; all three
// hide the dialog.
class BrowseDialog : public Fl_Double_Window {
public:
    BrowseDialog(const std::string& title, const std::string& caption) : Fl_Double_Window(330, 400) {
        copy_label(caption.c_str());
        color(fl_rgb_color(0xF0, 0xF0, 0xF0));
        Fl_Group::current(this);
        new TextBlock(15, 12, 300, 36, LineBreaks(title), FL_HELVETICA, DialogFontSize);
        tree_ = new Fl_Tree(15, 52, 300, 290);
        tree_->showroot(1);
        tree_->root_label("내 컴퓨터");
        tree_->selectmode(FL_TREE_SELECT_SINGLE);
        tree_->item_labelfont(FL_HELVETICA);
        tree_->item_labelsize(DialogFontSize);
        // Every tree event, including opening, closing and selecting, goes to TreeEvent, which
        // reads folders lazily and refreshes OK.
        tree_->callback([](Fl_Widget* w, void*) { static_cast<BrowseDialog*>(w->window())->TreeEvent(); });
        ok_ = new Fl_Button(132, 356, 88, 26, "확인");
        cancel_ = new Fl_Button(227, 356, 88, 26, "취소");
        for (Fl_Button* b : {ok_, cancel_}) {
            b->labelfont(FL_HELVETICA);
            b->labelsize(DialogFontSize);
        }
        ok_->callback([](Fl_Widget* w, void*) {
            auto* dialog = static_cast<BrowseDialog*>(w->window());
            dialog->chosen_ = dialog->SelectedPath();
            dialog->hide();
        });
        cancel_->callback([](Fl_Widget* w, void*) {
            auto* dialog = static_cast<BrowseDialog*>(w->window());
            dialog->chosen_.clear();
            dialog->hide();
        });
        end();
        set_modal();
        // Closing the window from its frame acts exactly like Cancel, so Chosen() is empty
        // afterwards.
        callback([](Fl_Widget* w, void*) { static_cast<BrowseDialog*>(w)->cancel_->do_callback(); });

        // The PC's drives under the root; the first fixed drive opened.
        Fl_Tree_Item* root = tree_->root();
        Fl_Tree_Item* firstFixed = nullptr;
        // Every letter A to Z is probed; letters that GetDriveType reports as unknown or without a
        // root are skipped, and any kind not listed below is labelled as a network drive.
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            const std::string drive = std::string(1, letter) + ":\\";
            const unsigned kind = win::GetDriveType(drive);
            if (kind == win::DRIVE_UNKNOWN || kind == win::DRIVE_NO_ROOT_DIR) continue;
            const char* what = kind == win::DRIVE_FIXED       ? "로컬 디스크"
                               : kind == win::DRIVE_CDROM     ? "CD 드라이브"
                               : kind == win::DRIVE_REMOVABLE ? "이동식 디스크"
                                                              : "네트워크 드라이브";
            Fl_Tree_Item* item = AddFolder(root, std::string(what) + " (" + letter + ":)", drive);
            if (kind == win::DRIVE_FIXED && !firstFixed) firstFixed = item;
        }
        // Only the first fixed drive is read and opened up front, so the dialog starts with one
        // drive's folders shown.
        if (firstFixed) {
            Populate(firstFixed);
            tree_->open(firstFixed, 0);
        }
        UpdateOk();
    }

    // The chosen folder, or "" when cancelled.
    const std::string& Chosen() const { return chosen_; }
    Fl_Button* Ok() const { return ok_; }
    Fl_Button* Cancel() const { return cancel_; }

    // Opens the folders along a path and selects its item; nullptr when the PC has no such folder.
    Fl_Tree_Item* Select(const std::string& path) {
        // Only paths that start with a drive letter are accepted. The parts after the "X:\" prefix
        // become the steps: for "C:\Users\\me", the empty piece between the double backslash is
        // skipped and the parts are "Users" and "me"; for "C:" there are no parts and the drive
        // itself is selected.
        if (path.size() < 2 || path[1] != ':') return nullptr;
        std::vector<std::string> parts;
        std::size_t start = 3;
        while (start < path.size()) {
            std::size_t end = path.find('\\', start);
            if (end == std::string::npos) end = path.size();
            if (end > start) parts.push_back(path.substr(start, end - start));
            start = end + 1;
        }
        Fl_Tree_Item* item = nullptr;
        // Drive items store paths such as "C:\", so "c:" plus a backslash, lowered, matches them
        // whatever the case.
        const std::string drive = win::LowerAscii(path.substr(0, 2) + "\\");
        for (int i = 0; i < tree_->root()->children(); ++i) {
            Fl_Tree_Item* child = tree_->root()->child(i);
            if (win::LowerAscii(PathOf(child)) == drive) item = child;
        }
        for (const std::string& part : parts) {
            if (!item) return nullptr;
            // Each step reads the item's folders first, which replaces the placeholder, so the
            // part can be found among real children.
            Populate(item);
            tree_->open(item, 0);
            Fl_Tree_Item* next = nullptr;
            for (int i = 0; i < item->children(); ++i)
                if (win::LowerAscii(item->child(i)->label() ? item->child(i)->label() : "") == win::LowerAscii(part))
                    next = item->child(i);
            item = next;
        }
        if (!item) return nullptr;
        tree_->select_only(item, 0);
        tree_->set_item_focus(item);
        tree_->show_item(item);
        UpdateOk();
        redraw();
        return item;
    }

private:
    Fl_Tree_Item* AddFolder(Fl_Tree_Item* parent, const std::string& label, const std::string& path) {
        Fl_Tree_Item* item = tree_->add(parent, label.c_str());
        paths_.push_back(path);
        // A deque keeps the addresses of its elements on push_back, so each item's user_data stays
        // valid for the life of the dialog.
        item->user_data(&paths_.back());
        // A placeholder shows the item as openable; the folders are read when it opens.
        if (HasSubfolders(path)) tree_->add(item, "");
        item->close();
        return item;
    }

    static std::string Join(const std::string& folder, const std::string& name) {
        // Expects a non-empty folder: drive roots already end in a backslash ("C:\" + "Windows"),
        // other folders get one added ("C:\Windows" + "\" + "System32").
        return folder.back() == '\\' ? folder + name : folder + "\\" + name;
    }

    static std::vector<std::string> Subfolders(const std::string& folder) {
        std::vector<win::FindData> found;
        std::vector<std::string> names;
        // A failed listing gives no subfolders, so unreadable folders just show as empty.
        if (!win::FindFiles(Join(folder, "*"), found)) return names;
        for (const win::FindData& entry : found)
            if (entry.IsDirectory() && !(entry.attributes & win::FILE_ATTRIBUTE_HIDDEN)) names.push_back(entry.name);
        // Sorted case-insensitively for ASCII, so "apps" comes before "Backup".
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return win::LowerAscii(a) < win::LowerAscii(b); });
        return names;
    }

    static bool HasSubfolders(const std::string& folder) { return !Subfolders(folder).empty(); }

    static std::string PathOf(Fl_Tree_Item* item) {
        auto* path = item ? static_cast<std::string*>(item->user_data()) : nullptr;
        return path ? *path : std::string();
    }

    void Populate(Fl_Tree_Item* item) {
        const std::string folder = PathOf(item);
        // Each item is read at most once; the root, which has no path, is never read.
        if (folder.empty() || populated_.count(item)) return;
        populated_.insert(item);
        // Removes the placeholder before adding the real subfolders.
        item->clear_children();
        for (const std::string& name : Subfolders(folder))
            AddFolder(item, name, Join(folder, name));
    }

    std::string SelectedPath() {
        Fl_Tree_Item* item = tree_->first_selected_item();
        return PathOf(item);
    }

    void UpdateOk() {
        if (SelectedPath().empty())
            ok_->deactivate();
        else
            ok_->activate();
    }

    void TreeEvent() {
        if (tree_->callback_reason() == FL_TREE_REASON_OPENED) {
            Populate(tree_->callback_item());
            tree_->redraw();
        }
        UpdateOk();
    }

    Fl_Tree* tree_;
    Fl_Button* ok_;
    Fl_Button* cancel_;
    std::deque<std::string> paths_;
    std::set<Fl_Tree_Item*> populated_;
    std::string chosen_;
};

} // namespace

bool WindowFrontEnd::BrowseForFolder(TForm* owner, const std::string& title, const std::string& initialFolder,
                                     std::string& path) {
    // No current group, so the dialog's widgets are not added to some other open window.
    Fl_Group::current(nullptr);
    // The dialog takes the owner's caption, or the title when there is no owner.
    BrowseDialog dialog(title, owner ? owner->Caption() : title);
    // The initial folder is selected if it exists; a missing one is silently ignored.
    if (!initialFolder.empty()) dialog.Select(initialFolder);
    CenterOver(&dialog, owner ? WindowOf(owner) : nullptr);
    ShowModalNow(&dialog);
    // A script answers with the next browse action, applied as clicks on the real buttons so the
    // same callbacks run as for a person.
    if (scripted_) {
        ScreenshotsBeforeAnswer();
        const headless::ScriptAction browse = TakeBrowse(title, initialFolder);
        if (browse.cancel) {
            ClickWidget(dialog.Cancel());
        } else {
            const std::string wanted = headless::FolderResult(browse.text);
            // A missing folder fails the script but the click on OK still happens.
            if (!dialog.Select(wanted)) FailScript(browse.line, "the PC has no folder " + wanted);
            // The new selection is drawn before OK is pressed.
            Fl::flush();
            ClickWidget(dialog.Ok());
        }
    }
    // Waits until OK, Cancel or the close callback hides the dialog, whether a person or the
    // script answered.
    while (dialog.shown())
        Fl::wait(0.05);
    const bool chosen = !dialog.Chosen().empty();
    if (chosen) path = headless::FolderResult(dialog.Chosen());
    // The transcript records both outcomes; on cancel, path is passed through unchanged.
    WriteBrowse(title, initialFolder, chosen, path);
    Fl::flush();
    return chosen;
}

} // namespace ui::window
