// Profile (ini) files with the rules of the Windows profile functions, stored in code page 949.
#include "platform/IniFile.h"

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/sim/PathRules.h"

#include <cctype>
#include <charconv>
#include <exception>

namespace win {

namespace {

using win::Trim;

enum class LineKind { Other, Section, Key };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::string name;  // trimmed section or key name
    std::string value; // trimmed value as written
};

// Any trimmed line that is not blank, not a ';' comment and not a bracketed header is a key line,
// so a line without '=' is a key whose whole text is the name and whose value stays empty.
ParsedLine Parse(const std::string& line) {
    ParsedLine parsed;
    std::string text = Trim(line);
    if (text.empty() || text[0] == ';') return parsed;
    if (text[0] == '[') {
        // rfind takes the last ']', so "[A]]" names section "A]" and anything after it is dropped;
        // "[A" with no ']' falls through and becomes a key named "[A".
        std::size_t close = text.rfind(']');
        if (close != std::string::npos) {
            parsed.kind = LineKind::Section;
            parsed.name = Trim(text.substr(1, close - 1));
            return parsed;
        }
    }
    parsed.kind = LineKind::Key;
    std::size_t eq = text.find('=');
    parsed.name = Trim(text.substr(0, eq));
    if (eq != std::string::npos) parsed.value = Trim(text.substr(eq + 1));
    return parsed;
}

// A pair of matching quotes around the whole value is dropped on read.
std::string Unquote(const std::string& value) {
    // The size check keeps a lone quote character, and the quotes must be the same kind: "abc" in
    // double quotes reads as abc, while a value opening with ' and closing with " is kept whole.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// The file as UTF-8 lines; a file that cannot be read is empty.
class Document {
public:
    // Splits at each '\n' and drops one trailing '\r', so CRLF and LF files parse alike; text
    // ending in a newline gives no empty last line, and an unreadable file leaves lines_ empty, so
    // reads fall back to defaults and writes start from nothing.
    explicit Document(const std::string& fileName) : fileName_(fileName) {
        std::string bytes;
        if (!ReadFileBytes(fileName_, bytes)) return;
        std::string text = AnsiToUtf8(bytes);
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines_.push_back(line);
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }

    // Writers edit these lines in place and then call Save; nothing is written until then.
    std::vector<std::string>& Lines() { return lines_; }

    // The first section of that name: index of its header and one past its last line.
    bool FindSection(const std::string& section, std::size_t& header, std::size_t& end) const {
        std::string wanted = Trim(section);
        // Only the first header with that name is found, so a later section with the same name is
        // never read, changed or erased.
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            ParsedLine p = Parse(lines_[i]);
            if (p.kind == LineKind::Section && win::SameText(p.name, wanted)) {
                header = i;
                end = i + 1;
                // Blank and comment lines before the next header count as part of this section, so
                // EraseSection removes them along with its keys.
                while (end < lines_.size() && Parse(lines_[end]).kind != LineKind::Section)
                    ++end;
                return true;
            }
        }
        return false;
    }

    bool FindKey(const std::string& section, const std::string& key, std::size_t& index,
                 ParsedLine& parsed) const {
        std::size_t header = 0, end = 0;
        if (!FindSection(section, header, end)) return false;
        std::string wanted = Trim(key);
        // Only the first matching section is searched, and the first matching key in it wins.
        for (std::size_t i = header + 1; i < end; ++i) {
            ParsedLine p = Parse(lines_[i]);
            if (p.kind == LineKind::Key && win::SameText(p.name, wanted)) {
                index = i;
                parsed = p;
                return true;
            }
        }
        return false;
    }

    // Written whole, with CRLF line ends, in the ANSI code page.
    bool Save() const {
        std::string text;
        for (const auto& line : lines_)
            text += line + "\r\n";
        return WriteFileBytes(fileName_, Utf8ToAnsi(text));
    }

private:
    std::string fileName_;
    std::vector<std::string> lines_;
};

// A bare file name lives in the Windows folder, as the profile functions place it.
std::string FilePath(const std::string& fileName) {
    // Example: "app.ini" becomes the Windows folder plus "\app.ini", while "sub\app.ini" and
    // "C:app.ini" (':' at index 1) stay as given; an empty name stays empty.
    if (!fileName.empty() && fileName.find_first_of("\\/") == std::string::npos &&
        !(fileName.size() >= 2 && fileName[1] == ':'))
        return sim::Pc::Current().GetProfile().windowsFolder + "\\" + fileName;
    return fileName;
}

} // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) {
    // Each call reads the file anew, so changes made between calls are seen.
    Document doc(FilePath(fileName_));
    std::size_t index = 0;
    ParsedLine parsed;
    if (doc.FindKey(section, key, index, parsed)) return Unquote(parsed.value);
    return def;
}

bool TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    Document doc(FilePath(fileName_));
    auto& lines = doc.Lines();
    std::size_t index = 0, header = 0, end = 0;
    ParsedLine parsed;
    // Three cases: an existing key is rewritten in place, a missing key goes at the end of its
    // section, and a missing section is appended with the key at the end of the file.
    if (doc.FindKey(section, key, index, parsed)) {
        // The rewritten line loses any spacing, so "Key = 1" becomes "Key=" plus the value,
        // written as given without quotes.
        lines[index] = parsed.name + "=" + value; // the key keeps its spelling in the file
    } else if (doc.FindSection(section, header, end)) {
        std::size_t at = end;
        while (at > header + 1 && Trim(lines[at - 1]).empty())
            --at;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), Trim(key) + "=" + value);
    } else {
        // Appended, not "[" + ...: GCC 12 at -O3 warns falsely (restrict) on the insert.
        lines.push_back(std::string("[").append(Trim(section)).append("]"));
        lines.push_back(Trim(key) + "=" + value);
    }
    return doc.Save();
}

bool TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    // Decimal text, e.g. -5 is written as "-5".
    return WriteString(section, key, std::to_string(value));
}

bool TIniFile::DeleteKey(const std::string& section, const std::string& key) {
    Document doc(FilePath(fileName_));
    std::size_t index = 0;
    ParsedLine parsed;
    // A key that is not there counts as deleted, and the file is not rewritten.
    if (!doc.FindKey(section, key, index, parsed)) return true;
    doc.Lines().erase(doc.Lines().begin() + static_cast<std::ptrdiff_t>(index));
    return doc.Save();
}

bool TIniFile::EraseSection(const std::string& section) {
    Document doc(FilePath(fileName_));
    std::size_t header = 0, end = 0;
    // A missing section counts as erased; otherwise the header through the line before the next
    // header is removed.
    if (!doc.FindSection(section, header, end)) return true;
    auto& lines = doc.Lines();
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(header),
                lines.begin() + static_cast<std::ptrdiff_t>(end));
    return doc.Save();
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) {
    std::vector<std::string> keys;
    Document doc(FilePath(fileName_));
    std::size_t header = 0, end = 0;
    if (!doc.FindSection(section, header, end)) return keys;
    // Duplicate keys are listed each time, in file order, including key lines without '='.
    for (std::size_t i = header + 1; i < end; ++i) {
        ParsedLine p = Parse(doc.Lines()[i]);
        if (p.kind == LineKind::Key) keys.push_back(p.name);
    }
    return keys;
}

std::vector<std::string> TIniFile::ReadSections() {
    std::vector<std::string> sections;
    Document doc(FilePath(fileName_));
    // Every header is listed in file order, duplicates included.
    for (const auto& line : doc.Lines()) {
        ParsedLine p = Parse(line);
        if (p.kind == LineKind::Section) sections.push_back(p.name);
    }
    return sections;
}

} // namespace win
