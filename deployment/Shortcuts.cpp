// Shell shortcuts (not built yet: none is made).
#include "app/SetupMain.h"

bool TSetupMainForm::CreateShortcut(const std::string&, const std::string&, const std::string&, const std::string&,
                                    bool, bool) {
    return true;
}
