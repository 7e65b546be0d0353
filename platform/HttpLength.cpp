// The Content-Length rule both HTTP clients keep.
#include "platform/Http.h"

#include "platform/Text.h"

namespace net {

// Each item is compared with the first: "100, 100" gives "100", "100, 200" gives none.
std::optional<std::string> SingleContentLength(std::string_view value) {
    std::optional<std::string> length;
    for (;;) {
        const auto comma = value.find(',');
        const std::string item = win::Trim(value.substr(0, comma), " \t");
        if (length && *length != item) return std::nullopt;
        length = item;
        // With no comma left, the last item's trimmed text is the answer.
        if (comma == std::string_view::npos) return length;
        value.remove_prefix(comma + 1);
    }
}

} // namespace net
