// Code page 949 (the Korean ANSI code page) to and from UTF-8 through iconv.
#include "platform/CodePage.h"

#include "platform/BackendFailure.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <string_view>

namespace win {

namespace {

// One conversion descriptor per call; iconv_t is not safe to share between threads.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw win::EBackendFailure(std::string("iconv cannot convert from ") + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts text; an input sequence that cannot be converted becomes '?' and is skipped by
    // the length skip() gives for it.
    template <typename Skip> std::string Convert(const std::string& text, Skip skip) {
        std::string out;
        out.reserve(text.size() * 3 / 2 + 4);
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size();
        char buffer[1024];
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            std::size_t rc = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer, outPtr - buffer);
            if (rc != static_cast<std::size_t>(-1)) break;
            if (errno == E2BIG) continue;
            // EILSEQ (not convertible) or EINVAL (cut short at the end).
            out.push_back('?');
            std::size_t n = std::min(inLeft, skip(in, inLeft));
            in += n;
            inLeft -= n;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    iconv_t cd_;
};

} // namespace

std::string Utf8ToAnsi(const std::string& utf8) {
    Converter c("CP949", "UTF-8");
    return c.Convert(utf8, Utf8SequenceLength);
}

std::string AnsiToUtf8(const std::string& ansi) {
    Converter c("UTF-8", "CP949");
    // A bad pair gives one '?' for its lead byte; the next byte is tried on its own.
    return c.Convert(ansi, [](const char*, std::size_t) -> std::size_t { return 1; });
}

} // namespace win
