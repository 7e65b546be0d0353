// Message boxes and the folder browser belong to the front end of the process.
#include "platform/ui/Dialogs.h"

#include "platform/ui/FrontEnd.h"

namespace win {

int MessageBox(TForm* owner, const std::string& text, const std::string& caption, unsigned type) {
    return ui::Current().MessageBox(owner, text, caption, type);
}

bool BrowseForFolder(TForm* owner, const std::string& title, const std::string& initialFolder,
                     std::string& path) {
    return ui::Current().BrowseForFolder(owner, title, initialFolder, path);
}

} // namespace win
