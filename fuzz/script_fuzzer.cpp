// The user-script parser on any text: it parses or names the line it refuses.
#include "platform/ui/headless/Headless.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ui::headless::Script script;
    std::string error;
    int line = 0;
    if (!ui::headless::ParseScript(text, script, error, &line) && (error.empty() || line < 1)) {
        std::fprintf(stderr, "refused without a reason or line (%d): %s\n", line, error.c_str());
        std::abort();
    }
    (void)ui::headless::JsonQuote(text);
    return 0;
}
