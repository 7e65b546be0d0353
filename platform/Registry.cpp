// What both backends' registry objects share.
#include "platform/Registry.h"

namespace win {

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
    // The object stays read-only from here on, as the toolkit's registry object does.
    const KeyAccess previous = access_;
    access_ = KeyAccess::ReadOnly;
    if (OpenKey(key, false)) return true;
    access_ = previous;
    return false;
}

} // namespace win
