// cmd.exe of the simulated PC: runs batch files ("cmd /c FILE.bat") of the one kind Windows
// programs leave for the next logon, lines of `del "PATH"`. Each line goes through cmd's own
// percent expansion first, and del takes `?` and `*` in the name as wildcards, so a name
// written without doubling its `%` deletes what cmd makes of it, as on Windows. Texts are in
// the PC's ANSI code page (949). A line of any other command is reported and passed over.
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/System.h"
#include "platform/sim/Builtins.h"
#include "platform/sim/PathRules.h"

#include <iostream>

namespace sim {

namespace {

constexpr int kNotACommand = 9009;

// Batch-file percent expansion: "%%" gives "%", "%0".."%9" and "%*" the batch's parameters,
// "%NAME%" the variable or nothing when it is not set, and a "%" without a closing one is dropped.
std::string ExpandPercents(const std::string& line, const std::vector<std::string>& parameters) {
    std::string out;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < line.size() && line[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        if (i + 1 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '9') {
            const std::size_t index = static_cast<std::size_t>(line[i + 1] - '0');
            if (index < parameters.size()) out += parameters[index];
            i += 2;
            continue;
        }
        if (i + 1 < line.size() && line[i + 1] == '*') {
            for (std::size_t p = 1; p < parameters.size(); ++p)
                out += (p > 1 ? " " : "") + parameters[p];
            i += 2;
            continue;
        }
        const std::size_t close = line.find('%', i + 1);
        if (close == std::string::npos) {
            ++i; // a lone percent sign disappears
            continue;
        }
        const std::string reference = line.substr(i, close - i + 1);
        const std::string value = win::ExpandEnvironmentStrings(reference);
        if (value != reference) out += value; // an unset variable expands to nothing
        i = close + 1;
    }
    return out;
}

// The words of a command line: blanks separate outside quotes; the quotes are removed.
bool SplitWords(const std::string& line, std::vector<std::string>& words) {
    words.clear();
    std::string word;
    bool quoted = false, inWord = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else if (!quoted && (c == '&' || c == '|' || c == '<' || c == '>' || c == '^')) {
            return false; // command chaining and redirection are no part of these files
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return true;
}

std::string FileInFolder(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '\\' || folder.back() == ':' ? folder + name : folder + "\\" + name;
}

void ReportFailure(const std::string& path, win::DWORD error) {
    std::cout << path << "\n" << win::SysErrorMessage(error);
}

// del PATH...: files only; a name with ? or * deletes every file it matches.
void Del(const std::vector<std::string>& paths) {
    for (const std::string& given : paths) {
        std::string folder, name;
        paths::SplitLast(given, folder, name);
        if (!paths::HasWildcard(name)) {
            const win::DWORD attributes = win::GetFileAttributes(given);
            if (attributes == win::INVALID_FILE_ATTRIBUTES) {
                std::cout << given << "을(를) 찾을 수 없습니다.\n";
                continue;
            }
            if (attributes & win::FILE_ATTRIBUTE_DIRECTORY) {
                // That would ask before emptying the folder; no one answers here.
                std::cout << given << "\\*, 확인할 사람이 없어 지우지 않았습니다.\n";
                continue;
            }
            if (!win::DeleteFile(given)) ReportFailure(given, win::GetLastError());
            continue;
        }
        std::vector<win::FindData> found;
        bool any = false;
        if (win::FindFiles(given, found)) {
            for (const win::FindData& entry : found) {
                if (entry.IsDirectory()) continue;
                any = true;
                const std::string path = FileInFolder(folder, entry.name);
                if (!win::DeleteFile(path)) ReportFailure(path, win::GetLastError());
            }
        }
        if (!any) std::cout << given << "을(를) 찾을 수 없습니다.\n";
    }
}

int RunBatch(const std::string& batch, const std::vector<std::string>& parameters) {
    std::string bytes;
    if (!win::ReadFileBytes(batch, bytes)) {
        std::cout << "배치 파일을 찾을 수 없습니다.\n";
        return 1;
    }
    // cmd reads the file again for each line; a batch that deleted itself ends there.
    std::size_t offset = 0;
    int errorLevel = 0;
    while (offset < bytes.size()) {
        std::size_t end = bytes.find('\n', offset);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(offset, end - offset);
        offset = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = ExpandPercents(win::AnsiToUtf8(line), parameters);
        std::vector<std::string> words;
        const bool plain = SplitWords(line, words);
        if (plain && words.empty()) continue;
        if (plain && win::SameText(words[0], "del")) {
            Del(std::vector<std::string>(words.begin() + 1, words.end()));
            errorLevel = 0;
        } else {
            std::cout << "'" << (words.empty() ? line : words[0])
                      << "'은(는) 이 컴퓨터의 cmd가 실행할 수 있는 명령이 아닙니다.\n";
            errorLevel = kNotACommand;
        }
        std::string again;
        if (!win::ReadFileBytes(batch, again)) {
            std::cout << "배치 파일을 찾을 수 없습니다.\n";
            return errorLevel;
        }
        bytes = std::move(again);
    }
    return errorLevel;
}

bool IsBatchFile(const std::string& path) {
    const std::string lower = win::LowerAscii(path);
    return lower.ends_with(".bat") || lower.ends_with(".cmd");
}

} // namespace

int CmdMain(const std::vector<std::string>& args) {
    // Without /c (or /k) cmd would wait for typed commands; there is no one to type them.
    std::size_t first = 0;
    while (first < args.size() && win::LowerAscii(args[first]) != "/c" && win::LowerAscii(args[first]) != "/k")
        ++first;
    if (first + 1 >= args.size()) return 0;
    std::vector<std::string> words(args.begin() + static_cast<std::ptrdiff_t>(first) + 1, args.end());
    // "cmd /c ""C:\x.bat" a"" and "cmd /c C:\x.bat a" alike.
    std::string file = words[0];
    if (!IsBatchFile(file)) {
        std::cout << "'" << file << "'은(는) 이 컴퓨터의 cmd가 실행할 수 있는 명령이 아닙니다.\n";
        return kNotACommand;
    }
    std::vector<std::string> parameters{file};
    parameters.insert(parameters.end(), words.begin() + 1, words.end());
    return RunBatch(file, parameters);
}

} // namespace sim
