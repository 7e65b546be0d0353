// Resuming a download: which answers may continue the part of a file already held, by one set
// of rules whatever HTTP client fetched them.
#pragma once

#include "platform/Http.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace resume {

struct ContentRange {
    std::int64_t First = 0;
    std::int64_t Last = 0; // inclusive
    std::int64_t Total = 0;
};

// "bytes FIRST-LAST/TOTAL" with FIRST <= LAST < TOTAL; none for anything else (an unknown
// total "*" included: such a part could never be known to be whole).
std::optional<ContentRange> ParseContentRange(std::string_view text);

// The part of a file held in a working file: its bytes so far, and the stamp and length of the
// file they came from.
struct Part {
    std::int64_t Have = 0;
    std::int64_t Total = 0;
    std::int64_t Stamp = 0;
};

// The part a whole answer (200) starts: none when the answer names no stamp or no length, for
// then a later answer could never be shown to be of the same file.
std::optional<Part> PartOf(const net::HttpResponse& whole);

// A part worth asking the rest for: neither empty nor whole.
bool Resumable(const std::optional<Part>& part);

enum class Use {
    Whole,  // the whole file from its first byte (a 200, also to a range request)
    Rest,   // the rest of the part asked for
    Refuse, // neither: the attempt fails and nothing of the answer is written
};

// How to use an answer. `asked` is the part whose rest was asked for, none when the whole file
// was. A 206 is the rest only as the answer to that request, with a Content-Range of exactly
// the missing bytes of a file of the part's length, and with the part's stamp when it names one.
Use Judge(const net::HttpResponse& answer, const std::optional<Part>& asked);

// The stamp as HTTP writes it, e.g. "Sun, 13 Sep 2020 12:26:41 GMT" (If-Range).
std::string HttpDate(std::int64_t secondsSince1970);

} // namespace resume
