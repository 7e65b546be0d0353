// The settings file beside the program: "[Setup]" with key=value lines.
#include "app/Settings.h"

#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <charconv>

// Starts with the compiled-in defaults of TSetupSettings for each field.
TSetupSettings SetupSettings;

namespace {

// Accepts only a whole decimal number: from_chars must consume every character, so "84x", " 84"
// and "" fail, as does a value outside long long. A leading '-' parses, so callers still check the
// range.
bool ParseNumber(std::string_view text, long long& value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// "host" or "host:port" with a host name, an IPv4 address or a bracketed IPv6 address; the
// host goes into a URL, so nothing else may pass. Adds the default port 84.
bool NormaliseHost(const std::string& value, std::string& host, std::string& problem) {
    std::string name = value;
    std::string port;
    std::string scheme;
    for (const char* prefix : {"http://", "https://"}) {
        const std::string_view p(prefix);
        if (name.size() >= p.size() && win::SameText(std::string_view(name).substr(0, p.size()), p)) {
            // Plain HTTP needs no prefix: the stored form stays "host:port".
            if (p == "https://") scheme = "https://";
            name.erase(0, p.size());
            if (!name.empty() && name.back() == '/') name.pop_back();
        }
    }
    // The brackets stay in the stored name so the port's colon is unambiguous. For "[::1]:8080",
    // inner is "::1", rest is ":8080", and the result is "[::1]:8080".
    if (!name.empty() && name.front() == '[') {
        const auto close = name.find(']');
        if (close == std::string::npos) return problem = "unclosed '[' in the host", false;
        const std::string inner = name.substr(1, close - 1);
        if (inner.empty() || inner.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos)
            return problem = "bad IPv6 address", false;
        std::string rest = name.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return problem = "text after the IPv6 address", false;
            port = rest.substr(1);
            if (port.empty()) return problem = "empty port", false;
        }
        name = name.substr(0, close + 1);
    } else {
        // The first colon splits host from port. So an unbracketed "::1" gives port ":1" and an
        // empty name, and is refused as "empty host".
        const auto colon = name.find(':');
        if (colon != std::string::npos) {
            port = name.substr(colon + 1);
            name.resize(colon);
            if (port.empty()) return problem = "empty port", false;
        }
        if (name.empty()) return problem = "empty host", false;
        if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") !=
            std::string::npos)
            return problem = "the host may hold only letters, digits, '.' and '-'", false;
    }
    // 84 is kept when no port is given. "srv" becomes "srv:84", while "srv:0" and "srv:70000" fail
    // the range check.
    long long number = 84;
    if (!port.empty() && (!ParseNumber(port, number) || number < 1 || number > 65535))
        return problem = "the port must be a number from 1 to 65535", false;
    host = scheme + name + ":" + std::to_string(number);
    return true;
}

// The folder of a Windows path, with its backslash ("" for a bare name).
std::string FolderOf(const std::string& windowsPath) {
    // "C:\App\s.ini" gives "C:\App\", with the trailing backslash kept so a name can be appended
    // directly.
    const auto slash = windowsPath.find_last_of('\\');
    return slash == std::string::npos ? std::string() : windowsPath.substr(0, slash + 1);
}

} // namespace

bool LoadSettings(const std::string& windowsPath, TSetupSettings& settings, std::string& error) {
    const auto slash = windowsPath.find_last_of('\\');
    // Only the last path component goes into error messages, never the full path.
    const std::string fileName = slash == std::string::npos ? windowsPath : windowsPath.substr(slash + 1);
    // Only a file that is not there means the built-in defaults: a folder, or a link that leads
    // out of the PC, is a settings file that cannot be read.
    const win::DWORD attributes = win::GetFileAttributes(windowsPath);
    if (attributes == win::INVALID_FILE_ATTRIBUTES) {
        const win::DWORD code = win::GetLastError();
        // The settings are left untouched, so the caller keeps whatever it passed in, usually the
        // defaults.
        if (code == win::ERROR_FILE_NOT_FOUND || code == win::ERROR_PATH_NOT_FOUND) return true;
        error = fileName + ": cannot be read (error " + std::to_string(code) + ")";
        return false;
    }
    if ((attributes & win::FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = fileName + ": cannot be read (it is a folder)";
        return false;
    }
    // A pipe or a device would hold the reader for as long as nobody writes to it.
    if (!win::FileExists(windowsPath)) {
        error = fileName + ": cannot be read (it is not a regular file)";
        return false;
    }

    std::string data;
    if (!win::ReadFileBytes(windowsPath, data)) {
        error = fileName + ": cannot be read (error " + std::to_string(win::GetLastError()) + ")";
        return false;
    }
    // A UTF-8 byte order mark is removed so the first line's '[' or key is recognised.
    if (data.starts_with("\xEF\xBB\xBF")) data.erase(0, 3);

    // Parsing works on a copy: a failure on any line leaves the caller's settings as they were,
    // and only a complete pass commits them.
    TSetupSettings read = settings;
    bool inSetup = false;
    std::vector<std::string> seen;
    std::size_t lineNo = 0;
    std::size_t from = 0;
    // The loop uses <= so a last line without '\n' is still read. Data ending in '\n' adds one
    // empty line, which is skipped, and an empty file is a single empty line.
    while (from <= data.size()) {
        auto end = data.find('\n', from);
        if (end == std::string::npos) end = data.size();
        std::string_view raw(data.data() + from, end - from);
        from = end + 1;
        ++lineNo;
        // Handles CRLF line endings.
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        const std::string line = win::Trim(raw);
        auto fail = [&](const std::string& what) {
            error = fileName + " line " + std::to_string(lineNo) + ": " + what;
            return false;
        };
        // Blank lines and lines starting with ';' or '#' are ignored anywhere, even before the
        // section.
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            // The line is non-empty here, so back() is valid. The section name is trimmed, so "[
            // Setup ]" passes, and a repeated [Setup] simply keeps inSetup true.
            if (line.back() != ']') return fail("a section line must end with ']'");
            if (!win::SameText(win::Trim(std::string_view(line).substr(1, line.size() - 2)), "Setup"))
                return fail("unknown section " + line + " (only [Setup])");
            inSetup = true;
            continue;
        }
        // The split is at the first '=', so a value may hold '=': "DatabasePassword = a=b" yields
        // the value "a=b".
        const auto equals = line.find('=');
        if (equals == std::string::npos) return fail("expected key=value");
        const std::string key = win::Trim(std::string_view(line).substr(0, equals));
        const std::string value = win::Trim(std::string_view(line).substr(equals + 1));
        if (!inSetup) return fail("key " + key + " before the [Setup] section");
        // A key given twice is refused even when both values agree. The first occurrence is stored
        // as typed in seen.
        for (const auto& known : seen)
            if (win::SameText(known, key)) return fail("key " + key + " given twice");
        seen.push_back(key);

        std::string problem;
        if (win::SameText(key, "UpdateServerHost")) {
            // NormaliseHost writes the host only on success and fills problem otherwise.
            if (!NormaliseHost(value, read.UpdateServerHost, problem))
                return fail("UpdateServerHost: " + problem);
        } else if (win::SameText(key, "DatabasePassword")) {
            // The value itself never goes into a message.
            if (value.empty()) return fail("DatabasePassword must not be empty");
            // It goes into installer command lines inside double quotes.
            for (unsigned char c : value)
                if (c == '"' || c < 0x20 || c == 0x7F)
                    return fail("DatabasePassword must not hold a double quote or a control character");
            read.DatabasePassword = value;
        } else if (win::SameText(key, "UpdateServerCertificate")) {
            // A bare name or a relative path is beside the settings file.
            const bool absolute = value.size() > 2 && (value[1] == ':' || value.starts_with("\\\\"));
            const std::string file = absolute ? value : FolderOf(windowsPath) + value;
            std::string pem;
            if (value.empty() || !win::ReadFileBytes(file, pem))
                return fail("UpdateServerCertificate: " + value + " cannot be read (error " +
                            std::to_string(win::GetLastError()) + ")");
            // Only the presence of a PEM header is checked; the whole file text is kept as it is.
            if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
                return fail("UpdateServerCertificate: " + value + " holds no PEM certificate");
            read.UpdateServerCertificates = pem;
        } else if (win::SameText(key, "UpdatePublicKey")) {
            if (!crypto::IsRsaPublicKey(value))
                return fail("UpdatePublicKey must be an RSA public key of 2048 bits or more, "
                            "in base64 on one line");
            read.UpdatePublicKey = value;
        } else if (win::SameText(key, "RequireHashList")) {
            // Only the exact strings "0" and "1" are accepted; "true" or " 1" inside the value are
            // refused.
            if (value != "0" && value != "1") return fail("RequireHashList must be 0 or 1");
            read.RequireHashList = value == "1";
        } else if (win::SameText(key, "DownloadReadTimeoutMs")) {
            long long ms = 0;
            // The upper bound of 86400000 ms is one day and fits in int, so the cast below loses
            // nothing.
            if (!ParseNumber(value, ms) || ms < 1 || ms > 86400000)
                return fail("DownloadReadTimeoutMs must be a number of milliseconds from 1 to 86400000");
            read.DownloadReadTimeoutMs = static_cast<int>(ms);
        } else if (win::SameText(key, "ServiceWaitTimeoutMs")) {
            long long ms = 0;
            if (!ParseNumber(value, ms) || ms < 1 || ms > 86400000)
                return fail("ServiceWaitTimeoutMs must be a number of milliseconds from 1 to 86400000");
            read.ServiceWaitTimeoutMs = static_cast<int>(ms);
        } else {
            // Any other key, including a misspelt one, fails the whole file.
            return fail("unknown key " + key);
        }
    }
    // The parsed settings are committed only after every line has passed.
    settings = read;
    return true;
}
