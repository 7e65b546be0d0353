// Parses and matches the update server's fault rules (format in docs/update-server.md).
#include "FaultRules.h"

#include <fnmatch.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace {

// Succeeds only when the whole text is one number that fits T and is not negative. Empty text, a
// leading '+' or trailing characters such as "12x" (parsing stops at 'x') all fail.
template <typename T> bool ParseNumber(const std::string& text, T& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= 0;
}

// Splits a line into blank-separated words; a word may be double-quoted to hold blanks.
bool SplitWords(const std::string& line, std::vector<std::string>& words) {
    // Walks the line once. Blanks, tabs and carriage returns separate words, so a file with CRLF
    // line ends parses like one with LF ends.
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        // '#' starts a comment only where a word would begin: in "a#b" it stays part of the word.
        if (line[i] == '#') break;
        std::string word;
        if (line[i] == '"') {
            // A quote with no closing quote fails the whole line. An empty pair "" gives an empty
            // word. Example: /a "x y" drop gives the words /a, x y and drop.
            std::size_t close = line.find('"', i + 1);
            if (close == std::string::npos) return false;
            word = line.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            // An unquoted word runs to the next blank, so a '"' inside it is kept as an ordinary
            // character.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                word += line[i++];
        }
        words.push_back(word);
    }
    return true;
}

} // namespace

// Joins each field that differs from its default, in this fixed order, with single spaces; an
// all-default action gives an empty string. Example: DelayMs 50 and Drop set gives "delay=50
// drop".
std::string FaultAction::Describe() const {
    std::string text;
    auto add = [&](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
    if (DelayMs) add("delay=" + std::to_string(DelayMs));
    if (Drop) add("drop");
    if (Status) add("status=" + std::to_string(Status));
    if (StallAfter) add("stall=" + std::to_string(*StallAfter) + ":" + std::to_string(StallMs));
    if (CutAfter) add("cut=" + std::to_string(*CutAfter));
    if (NoLastModified) add("no-last-modified");
    if (RateBytesPerSecond) add("rate=" + std::to_string(*RateBytesPerSecond));
    if (RttMs) add("rtt=" + std::to_string(*RttMs));
    switch (RangeMode) {
    case Range::Honour:
        break;
    case Range::Ignore:
        add("range=ignore");
        break;
    case Range::WrongStart:
        add("range=wrong-start");
        break;
    case Range::WrongLength:
        add("range=wrong-length");
        break;
    case Range::Unasked:
        add("range=unasked");
        break;
    }
    return text;
}

// Reads the whole file before parsing. A failed parse prefixes the file name to Parse's
// line-numbered message and leaves the previously loaded rules as they were.
bool FaultRules::Load(const std::string& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read fault rules file " + file;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (!Parse(text.str(), error)) {
        error = file + ": " + error;
        return false;
    }
    return true;
}

// Builds the rules in a local vector and swaps them in only after every line has passed, so one
// bad line rejects the whole text and keeps the old rules in force. Blank and comment-only lines
// are skipped but still counted for the line numbers.
bool FaultRules::Parse(const std::string& text, std::string& error) {
    std::vector<FaultRule> rules;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        };
        std::vector<std::string> words;
        if (!SplitWords(line, words)) return fail("unclosed quote");
        if (words.empty()) continue;
        FaultRule rule;
        rule.Line = lineNo;
        rule.Pattern = words[0];
        if (rule.Pattern.empty() || rule.Pattern[0] != '/') return fail("a path pattern must start with /");
        bool anyAction = false;
        for (std::size_t i = 1; i < words.size(); ++i) {
            const std::string& word = words[i];
            // A word without '=' makes the whole word the key with no value. hasValue is what
            // tells "drop" apart from "drop=", which falls through to unknown word.
            std::size_t eq = word.find('=');
            std::string key = word.substr(0, eq);
            std::string value = eq == std::string::npos ? std::string() : word.substr(eq + 1);
            bool hasValue = eq != std::string::npos;
            FaultAction& a = rule.Action;
            // A key given twice keeps its last value.
            if (key == "drop" && !hasValue) {
                a.Drop = anyAction = true;
            } else if (key == "no-last-modified" && !hasValue) {
                a.NoLastModified = anyAction = true;
            } else if (key == "method" && (value == "GET" || value == "HEAD")) {
                rule.Method = value;
            } else if (key == "first") {
                long n = 0;
                // ParseNumber already rejects negatives; n < 1 also turns away first=0.
                if (!ParseNumber(value, n) || n < 1) return fail("first= needs a count of 1 or more");
                rule.First = n;
            } else if (key == "status") {
                if (!ParseNumber(value, a.Status) || a.Status < 100 || a.Status > 599)
                    return fail("status= needs a status code 100-599");
                anyAction = true;
            } else if (key == "delay") {
                if (!ParseNumber(value, a.DelayMs)) return fail("delay= needs milliseconds");
                anyAction = true;
            } else if (key == "cut") {
                std::size_t n = 0;
                if (!ParseNumber(value, n)) return fail("cut= needs a byte count");
                a.CutAfter = n;
                anyAction = true;
            } else if (key == "rate") {
                long rate = 0;
                if (!ParseNumber(value, rate) || rate < 1)
                    return fail("rate= needs bytes per second, 1 or more");
                a.RateBytesPerSecond = rate;
                anyAction = true;
            } else if (key == "rtt") {
                int rtt = 0;
                if (!ParseNumber(value, rtt)) return fail("rtt= needs milliseconds");
                a.RttMs = rtt;
                anyAction = true;
            } else if (key == "range") {
                using R = FaultAction::Range;
                if (value == "ignore")
                    a.RangeMode = R::Ignore;
                else if (value == "wrong-start")
                    a.RangeMode = R::WrongStart;
                else if (value == "wrong-length")
                    a.RangeMode = R::WrongLength;
                else if (value == "unasked")
                    a.RangeMode = R::Unasked;
                else
                    return fail("range= needs ignore, wrong-start, wrong-length or unasked");
                anyAction = true;
            } else if (key == "stall") {
                // The value is BYTES:MILLISECONDS. Example: stall=1024:500 sets StallAfter 1024
                // and StallMs 500. Without a colon, or with either side not a number, the line
                // fails.
                std::size_t colon = value.find(':');
                std::size_t bytes = 0;
                if (colon == std::string::npos || !ParseNumber(value.substr(0, colon), bytes) ||
                    !ParseNumber(value.substr(colon + 1), a.StallMs))
                    return fail("stall= needs BYTES:MILLISECONDS");
                a.StallAfter = bytes;
                anyAction = true;
            } else {
                return fail("unknown word '" + word + "'");
            }
        }
        // method= and first= only narrow when a rule applies, so a rule holding nothing but those
        // is refused.
        if (!anyAction) return fail("rule has no fault");
        rules.push_back(rule);
    }
    std::lock_guard lock(mutex_);
    rules_ = std::move(rules);
    return true;
}

// Tries the rules in file order, and the first one passing the method, use-count and path checks
// wins. Only that rule's Used grows, and the caller gets its own copy of the action.
std::optional<FaultAction> FaultRules::Match(const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex_);
    for (FaultRule& rule : rules_) {
        if (!rule.Method.empty() && rule.Method != method) continue;
        // A rule without first= is never used up. Example: with first=2, the third matching
        // request skips this rule and goes on to the rules after it.
        if (rule.First && rule.Used >= *rule.First) continue;
        if (rule.Pattern != path && fnmatch(rule.Pattern.c_str(), path.c_str(), 0) != 0) continue;
        ++rule.Used;
        return rule.Action;
    }
    return std::nullopt;
}
