// The user-script language of the headless front end and the JSON quoting of the transcript.
#include "platform/ui/headless/Headless.h"

#include "platform/Text.h"

#include "platform/ui/Controls.h"

#include <cctype>
#include <charconv>

namespace ui::headless {

namespace {

// Only space and tab separate words; other whitespace such as a stray '\r' stays part of a word.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

using win::Trim;
using win::TrimLeft;

// Splits off the first word; rest keeps everything after the single separating blank.
std::string FirstWord(const std::string& s, std::string& rest) {
    // Scans to the first blank and drops exactly that one blank, so "click  OK" gives "click" with
    // rest " OK"; callers trim rest when extra blanks do not matter.
    std::size_t end = 0;
    while (end < s.size() && !IsBlank(s[end]))
        ++end;
    std::string word = s.substr(0, end);
    rest = end < s.size() ? s.substr(end + 1) : std::string();
    return word;
}

// The keys a script can press: named ones, and a letter, a digit or "." that types itself.
bool ParseKey(const std::string& name, ScriptAction& action) {
    std::string rest = name;
    auto lower = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    // substr clamps on short names, so "Up" compares "up" against "shift+" without going out of
    // range. "Shift+Tab" sets shift and leaves "Tab" for the lookup below.
    if (lower(rest.substr(0, 6)) == "shift+") {
        action.shift = true;
        rest = rest.substr(6);
    }
    static const struct {
        const char* name;
        std::uint16_t key;
    } named[] = {{"enter", win::VK_RETURN}, {"escape", win::VK_ESCAPE}, {"tab", win::VK_TAB},
                 {"up", win::VK_UP},        {"down", win::VK_DOWN},     {"left", win::VK_LEFT},
                 {"right", win::VK_RIGHT},  {"space", win::VK_SPACE},   {"backspace", win::VK_BACK}};
    // Named keys match in any letter case. Of them only Space also fills text, since it is the
    // only named key that types a character.
    for (const auto& key : named)
        if (lower(rest) == key.name) {
            action.key = key.key;
            if (key.key == win::VK_SPACE) action.text.assign(1, ' ');
            return true;
        }
    // A modifier is accepted only with a named key, so "Shift+a" fails here while "Shift+Tab"
    // succeeded above.
    if (rest.size() != 1 || action.shift) return false;
    const unsigned char c = static_cast<unsigned char>(rest[0]);
    if (!std::isalnum(c) && c != '.') return false;
    // The code is the uppercase character itself ('a' becomes 'A', '7' stays '7'), while text
    // keeps the character as written, so "a" types a lowercase a.
    action.key = c == '.' ? win::VK_OEM_PERIOD : static_cast<std::uint16_t>(std::toupper(c));
    action.text = rest;
    return true;
}

bool ParsePlain(const std::string& text, int line, ScriptAction& action, std::string& why) {
    // Starts from a fresh action so fields from an earlier parse or a failed trigger attempt never
    // leak into this one; source is the trimmed line unless a verb rebuilds it.
    action = ScriptAction{};
    action.line = line;
    action.source = Trim(text);
    std::string rest;
    const std::string verb = FirstWord(TrimLeft(text), rest);
    const std::string args = Trim(rest);
    auto oneName = [&](Verb v) {
        action.verb = v;
        std::string more;
        action.name = FirstWord(args, more);
        if (action.name.empty()) {
            why = verb + " needs a control name";
            return false;
        }
        if (!Trim(more).empty()) {
            why = verb + " takes only a control name";
            return false;
        }
        return true;
    };
    if (verb == "tick") return oneName(Verb::Tick);
    if (verb == "untick") return oneName(Verb::Untick);
    if (verb == "click") return oneName(Verb::Click);
    if (verb == "select") {
        action.verb = Verb::Select;
        std::string more;
        action.name = FirstWord(args, more);
        const std::string index = Trim(more);
        int value = -1;
        // The whole index must be consumed: "1x" leaves end short and an over-large number sets
        // ec, both rejected; "-1" parses but fails the value < 0 check.
        const auto [end, ec] = std::from_chars(index.data(), index.data() + index.size(), value);
        if (action.name.empty() || index.empty() || ec != std::errc() || end != index.data() + index.size() ||
            value < 0) {
            why = "select needs a control name and an item index (0, 1, ...)";
            return false;
        }
        action.index = value;
        return true;
    }
    if (verb == "type") {
        action.verb = Verb::Type;
        // The text is the rest of the line exactly, blanks included.
        std::string typed;
        // Only the blanks before the control name are dropped. After the single separating blank
        // the text keeps its leading and trailing blanks, so "type Name  hi " types " hi ". The
        // source is rebuilt so the transcript shows what will be typed.
        action.name = FirstWord(TrimLeft(rest), typed);
        if (action.name.empty()) {
            why = "type needs a control name";
            return false;
        }
        action.text = typed;
        action.source = "type " + action.name + (typed.empty() ? "" : " " + typed);
        return true;
    }
    if (verb == "key") {
        action.verb = Verb::Key;
        // Blanks are rejected before ParseKey, so "Shift+ Tab" or "a b" is refused rather than
        // half-read.
        if (args.empty() || args.find_first_of(" \t") != std::string::npos || !ParseKey(args, action)) {
            why = "key needs one key: Enter, Escape, Tab, Shift+Tab, Up, Down, Left, Right, Space, Backspace, "
                  "a letter, a digit or .";
            return false;
        }
        return true;
    }
    if (verb == "answer") {
        action.verb = Verb::Answer;
        action.text = args;
        // The words are compared as written, so "Yes" is rejected.
        if (args != "yes" && args != "no" && args != "ok" && args != "cancel") {
            why = "answer must be yes, no, ok or cancel";
            return false;
        }
        return true;
    }
    if (verb == "browse") {
        action.verb = Verb::Browse;
        if (args.empty()) {
            why = "browse needs a folder or cancel";
            return false;
        }
        // The word cancel always means a cancelled browse, leaving text empty; a folder named
        // "cancel" cannot be given.
        action.cancel = args == "cancel";
        if (!action.cancel) action.text = args;
        return true;
    }
    if (verb == "screenshot") {
        action.verb = Verb::Screenshot;
        action.text = args;
        if (args.empty()) {
            why = "screenshot needs a file name";
            return false;
        }
        return true;
    }
    if (verb == "dump") {
        action.verb = Verb::Dump;
        if (!args.empty()) {
            why = "dump takes no argument";
            return false;
        }
        return true;
    }
    why = verb.empty() ? "empty action" : "unknown action '" + verb + "'";
    return false;
}

bool ParseTrigger(const std::string& rest, int line, ScriptTrigger& trigger, std::string& why) {
    std::string after;
    // rest starts after "on", so the next word must be the event name; "progress" is the only
    // event accepted.
    const std::string event = FirstWord(TrimLeft(rest), after);
    if (event != "progress") {
        why = "on needs 'progress' (on progress PATTERN do ACTION)";
        return false;
    }
    trigger = ScriptTrigger{};
    trigger.line = line;
    const std::string body = TrimLeft(after);
    auto finish = [&](const std::string& pattern, const std::string& actionText) {
        if (pattern.empty()) {
            why = "the progress pattern is empty";
            return false;
        }
        if (!ParsePlain(actionText, line, trigger.action, why)) return false;
        // Answers and browse lines are consumed in script order by open dialogs, so a trigger
        // firing at an arbitrary time may not carry one.
        if (trigger.action.verb == Verb::Answer || trigger.action.verb == Verb::Browse) {
            why = "a trigger cannot answer; put answer and browse lines in the script's order";
            return false;
        }
        trigger.pattern = pattern;
        return true;
    };
    if (!body.empty() && body.front() == '"') {
        // A quoted pattern may hold " do " itself.
        const std::size_t close = body.find('"', 1);
        if (close == std::string::npos) {
            why = "the quoted pattern has no closing quote";
            return false;
        }
        const std::string actionText = TrimLeft(body.substr(close + 1));
        std::string tail;
        if (FirstWord(actionText, tail) != "do") {
            why = "on progress needs 'do ACTION' after the pattern";
            return false;
        }
        return finish(body.substr(1, close - 1), tail);
    }
    // The pattern ends at the first " do " that is followed by a valid action.
    why = "on progress needs 'do ACTION' after the pattern";
    // Each " do " is tried in order. For "Copying do files do dump" the first split fails (unknown
    // action 'files'), the second gives the pattern "Copying do files" and the action "dump". A
    // failed attempt only overwrites trigger.action, which the next attempt resets.
    for (std::size_t at = body.find(" do "); at != std::string::npos; at = body.find(" do ", at + 1)) {
        if (finish(Trim(body.substr(0, at)), body.substr(at + 4))) return true;
    }
    return false;
}

} // namespace

bool ParseScript(const std::string& text, Script& script, std::string& error, int* errorLine) {
    // The script is cleared first; on failure it keeps the lines parsed before the bad one.
    script = Script{};
    std::size_t start = 0;
    // A leading UTF-8 byte order mark is skipped and does not shift line numbering.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) start = 3;
    int lineNumber = 0;
    // Using <= lets a last line without a newline be read; text ending in '\n' yields one more
    // empty line, which is skipped.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Numbers count every physical line, blank and comment lines included, so errors point at
        // the line as seen in an editor.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string trimmed = Trim(line);
        // Only whole lines starting with '#' are comments; a '#' after an action is part of it.
        if (trimmed.empty() || trimmed.front() == '#') continue;
        std::string why;
        std::string rest;
        // Any line whose first word is "on" is a trigger; it never falls through to plain-action
        // parsing.
        if (FirstWord(TrimLeft(line), rest) == "on") {
            ScriptTrigger trigger;
            if (!ParseTrigger(rest, lineNumber, trigger, why)) {
                error = "script line " + std::to_string(lineNumber) + ": " + why;
                if (errorLine) *errorLine = lineNumber;
                return false;
            }
            script.triggers.push_back(std::move(trigger));
            continue;
        }
        ScriptAction action;
        if (!ParsePlain(line, lineNumber, action, why)) {
            error = "script line " + std::to_string(lineNumber) + ": " + why;
            if (errorLine) *errorLine = lineNumber;
            return false;
        }
        script.actions.push_back(std::move(action));
    }
    return true;
}

bool MatchesPattern(const std::string& pattern, const std::string& text) {
    // Glob match of "*PATTERN*" with backtracking on the last star.
    const std::string glob = "*" + pattern + "*";
    std::size_t p = 0, t = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        if (p < glob.size() && glob[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < glob.size() && glob[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest; for empty text a pattern with any non-star character
    // fails here.
    while (p < glob.size() && glob[p] == '*')
        ++p;
    return p == glob.size();
}

std::string JsonQuote(const std::string& text) {
    static const char* hex = "0123456789abcdef";
    std::string out = "\"";
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
            }
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence passes through; anything else becomes U+FFFD.
        std::size_t len = 0;
        unsigned lowest = 0;
        // Lead bytes C0, C1, F5 and above, and stray continuation bytes leave len at 0 and are
        // replaced.
        if (c >= 0xC2 && c <= 0xDF)
            len = 2, lowest = 0x80;
        else if (c >= 0xE0 && c <= 0xEF)
            len = 3, lowest = 0x800;
        else if (c >= 0xF0 && c <= 0xF4)
            len = 4, lowest = 0x10000;
        bool ok = len != 0 && i + len <= n;
        // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. E2 82 AC builds 0x2 then 0x82 then 0x20AC, at least 0x800, so it passes.
        unsigned code = ok ? (c & (0xFF >> (len + 1))) : 0;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                code = (code << 6) | (s[i + k] & 0x3F);
        }
        // Rejects overlong forms such as E0 80 80 (below 0x800), values past U+10FFFF and UTF-16
        // surrogate halves.
        if (ok && (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) ok = false;
        if (ok) {
            out.append(text, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Only the bad lead byte is consumed, so following bytes are examined again: E2 28
            // yields U+FFFD then '('. A sequence cut off at the end gives one replacement per
            // byte.
            ++i;
        }
    }
    out += '"';
    return out;
}

} // namespace ui::headless
