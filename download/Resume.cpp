// Resuming a download: the rules for a part and for the answers that may continue it.
#include "download/Resume.h"

#include <charconv>
#include <chrono>
#include <cstdio>

namespace resume {

namespace {

// Reads a non-negative decimal and moves text past it. from_chars accepts a leading '-' and
// reports overflow as an error, so negatives and values beyond int64 are refused, and text is left
// unmoved on any failure.
bool ReadNumber(std::string_view& text, std::int64_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data() || value < 0) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

// Consumes expected only when text starts with it exactly; otherwise text is left as it was.
bool Take(std::string_view& text, std::string_view expected) {
    if (text.substr(0, expected.size()) != expected) return false;
    text.remove_prefix(expected.size());
    return true;
}

void TrimBlanks(std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
}

} // namespace

std::optional<ContentRange> ParseContentRange(std::string_view text) {
    TrimBlanks(text);
    ContentRange range;
    // For "bytes 100-199/200" this yields First 100, Last 199 and Total 200. A "*" total fails
    // ReadNumber, and anything after the total fails the empty check.
    if (!Take(text, "bytes ") || !ReadNumber(text, range.First) || !Take(text, "-") ||
        !ReadNumber(text, range.Last) || !Take(text, "/") || !ReadNumber(text, range.Total) || !text.empty())
        return std::nullopt;
    if (range.First > range.Last || range.Last >= range.Total) return std::nullopt;
    return range;
}

std::optional<Part> PartOf(const net::HttpResponse& whole) {
    // A negative ContentLength is refused, so only a known length becomes the part's Total; Have
    // starts at 0.
    if (whole.ResponseCode != 200 || whole.ContentLength < 0 || !whole.LastModified) return std::nullopt;
    return Part{0, whole.ContentLength, *whole.LastModified};
}

bool Resumable(const std::optional<Part>& part) {
    return part && part->Have > 0 && part->Have < part->Total;
}

Use Judge(const net::HttpResponse& answer, const std::optional<Part>& asked) {
    if (answer.ResponseCode == 200) return Use::Whole;
    if (answer.ResponseCode != 206 || !asked || !answer.ContentRange) return Use::Refuse;
    const std::optional<ContentRange> range = ParseContentRange(*answer.ContentRange);
    // Example: for an asked part with Have 100 of Total 200, only 100-199/200 passes, and a stated
    // ContentLength must then be exactly 100.
    if (!range || range->First != asked->Have || range->Last != asked->Total - 1 ||
        range->Total != asked->Total)
        return Use::Refuse;
    if (answer.ContentLength >= 0 && answer.ContentLength != range->Last - range->First + 1)
        return Use::Refuse;
    // An answer that names no Last-Modified is not refused here; only a stated stamp that differs
    // is.
    if (answer.LastModified && *answer.LastModified != asked->Stamp) return Use::Refuse;
    return Use::Rest;
}

std::string HttpDate(std::int64_t secondsSince1970) {
    // Fixed English names: strftime's %a and %b would follow the locale.
    static const char* const dayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    using namespace std::chrono;
    const sys_seconds time{seconds{secondsSince1970}};
    // floor rounds toward earlier days, so negative seconds still leave a time of day between 0
    // and 86399. For example, 86400 gives "Fri, 02 Jan 1970 00:00:00 GMT".
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    char text[64];
    std::snprintf(
        text, sizeof text, "%s, %02u %s %04d %02lld:%02lld:%02lld GMT", dayNames[weekday{day}.c_encoding()],
        static_cast<unsigned>(date.day()), months[static_cast<unsigned>(date.month()) - 1],
        static_cast<int>(date.year()), static_cast<long long>(clock.hours().count()),
        static_cast<long long>(clock.minutes().count()), static_cast<long long>(clock.seconds().count()));
    return text;
}

} // namespace resume
