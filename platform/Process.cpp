// The command-line rules every backend shares.
#include "platform/Process.h"

namespace win {

std::vector<std::string> SplitProgramParameters(const std::string& parameters) {
    std::vector<std::string> args;
    std::string current;
    bool quoted = false;
    for (char c : parameters) {
        if (c == '"') {
            // A quote only toggles and is dropped: a"b c"d gives one argument, ab cd.
            quoted = !quoted;
        } else if (!quoted && static_cast<unsigned char>(c) <= ' ') {
            if (!current.empty()) args.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    // The last argument has no blank after it.
    if (!current.empty()) args.push_back(std::move(current));
    return args;
}

} // namespace win
