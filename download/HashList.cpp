// Checking downloads against the signed hash list of their folder: the list is fetched once a
// run per folder, its signature checked with the built-in (or configured) key, and then every
// file from that folder must have the hash the list gives it before it is used.
#include "download/HashList.h"

#include "app/SetupMain.h"

#include "app/Settings.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Text.h"

namespace {

constexpr int FetchAttempts = 3;
constexpr int ConnectTimeoutMs = 1000;
constexpr std::size_t MaxListBytes = 8 << 20;
constexpr std::size_t MaxSignatureBytes = 16384;
const std::string_view FolderLine = "# folder ";

// A name a list may hold: a relative path inside the folder, as the setup requests it.
bool IsListedName(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '\\') return false;
    std::size_t start = 0;
    for (;;) {
        const auto end = name.find('/', start);
        const std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

bool IsHexDigest(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// The path part of a base URL ("http://host:port/FTP/.../" -> "/FTP/.../").
std::string PathOf(const std::string& url) {
    const auto scheme = url.find("://");
    const auto slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return slash == std::string::npos ? "/" : url.substr(slash);
}

enum class TFetch { Got, Missing, Failed };

// One small file of the folder into memory: Got (200), Missing (any other answer of the
// server), or Failed (no answer in three attempts, or larger than limit).
TFetch FetchSmallFile(const std::string& url, std::size_t limit, std::string& body) {
    net::THttpClient http;
    http.ConnectTimeout = ConnectTimeoutMs;
    http.ReadTimeout = SetupSettings.DownloadReadTimeoutMs;
    http.TrustedCertificates = SetupSettings.UpdateServerCertificates;
    for (int attempt = 1; attempt <= FetchAttempts; ++attempt) {
        body.clear();
        bool tooLarge = false;
        const bool got = http.Get(url, [&](const char* data, std::size_t size) {
            if (body.size() + size > limit) {
                tooLarge = true;
                return false;
            }
            body.append(data, size);
            return true;
        });
        if (tooLarge) return TFetch::Failed;
        if (got && http.Response.ResponseCode == 200) return TFetch::Got;
        if (http.Error == net::HttpError::Status) return TFetch::Missing;
    }
    return TFetch::Failed;
}

} // namespace

bool ParseHashList(std::string_view text, const std::string& folderPath, std::map<std::string, std::string>& hashes,
                   std::string& problem) {
    std::map<std::string, std::string> read;
    bool folderNamed = false;
    std::size_t lineNo = 0;
    std::size_t from = 0;
    while (from < text.size()) {
        auto end = text.find('\n', from);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(from, end - from);
        from = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto fail = [&](const std::string& what) {
            problem = "line " + std::to_string(lineNo) + ": " + what;
            return false;
        };
        if (line.empty()) continue;
        if (line.starts_with(FolderLine)) {
            if (folderNamed) return fail("a second folder line");
            if (line.substr(FolderLine.size()) != folderPath)
                return fail("the list is for " + std::string(line.substr(FolderLine.size())) + ", not " + folderPath);
            folderNamed = true;
            continue;
        }
        if (line.front() == '#') continue;
        // "HASH  name" as sha256sum writes it ("HASH *name" in its binary mode).
        if (line.size() < 67 || !IsHexDigest(line.substr(0, 64)) || line[64] != ' ' ||
            (line[65] != ' ' && line[65] != '*'))
            return fail("expected a SHA-256 in hex, two blanks and a name");
        if (!folderNamed) return fail("an entry before the folder line");
        const std::string_view name = line.substr(66);
        if (!IsListedName(name)) return fail("the name " + std::string(name) + " is not a path inside the folder");
        if (!read.emplace(win::LowerAscii(std::string(name)), win::LowerAscii(std::string(line.substr(0, 64)))).second)
            return fail("the name " + std::string(name) + " is listed twice");
    }
    if (!folderNamed) {
        problem = "no folder line";
        return false;
    }
    hashes = std::move(read);
    return true;
}

THashList& TSetupMainForm::LoadHashList(const std::string& BaseURL) {
    THashList& list = HashLists[BaseURL];
    if (list.Loaded) return list;
    list = THashList{};
    // Without a list the folder is served as before, unless the setting asks for one.
    auto withoutList = [&]() -> THashList& {
        list.Loaded = true;
        if (SetupSettings.RequireHashList) list.Refusal = win::TRUST_E_NOSIGNATURE;
        return list;
    };
    // No answer at all: this call's downloads fail as the server's would; the next one asks again.
    auto unreachable = [&]() -> THashList& {
        list.Refusal = win::ERROR_UNEXP_NET_ERR;
        return list;
    };
    auto refused = [&](win::DWORD code) -> THashList& {
        list.Loaded = true;
        list.Refusal = code;
        return list;
    };

    std::string text;
    switch (FetchSmallFile(BaseURL + HashListFile, MaxListBytes, text)) {
    case TFetch::Missing:
        return withoutList();
    case TFetch::Failed:
        return unreachable();
    case TFetch::Got:
        break;
    }
    std::string signature;
    switch (FetchSmallFile(BaseURL + HashListSignatureFile, MaxSignatureBytes, signature)) {
    case TFetch::Missing:
        return refused(win::TRUST_E_NOSIGNATURE); // a list nobody signed is no list to trust
    case TFetch::Failed:
        return unreachable();
    case TFetch::Got:
        break;
    }
    // One signature a line: while a key is replaced, the list is signed with both.
    crypto::TSignatureCheck check = crypto::TSignatureCheck::Invalid;
    std::size_t from = 0;
    while (from < signature.size() && check == crypto::TSignatureCheck::Invalid) {
        auto end = signature.find('\n', from);
        if (end == std::string::npos) end = signature.size();
        const std::string line = win::Trim(std::string_view(signature).substr(from, end - from));
        from = end + 1;
        if (!line.empty()) check = crypto::VerifyRsaSha256(SetupSettings.UpdatePublicKey, text, line);
    }
    switch (check) {
    case crypto::TSignatureCheck::Unsupported:
        return withoutList(); // this Windows cannot check it
    case crypto::TSignatureCheck::Invalid:
        return refused(win::TRUST_E_BAD_DIGEST);
    case crypto::TSignatureCheck::Valid:
        break;
    }
    std::string problem;
    if (!ParseHashList(text, PathOf(BaseURL), list.Hashes, problem)) return refused(win::TRUST_E_BAD_DIGEST);
    list.Loaded = true;
    list.InForce = true;
    return list;
}

bool TSetupMainForm::HashListAllows(const std::string& BaseURL, const std::string& FileName, std::uint32_t& Refusal) {
    const THashList& list = LoadHashList(BaseURL);
    Refusal = list.Refusal;
    if (Refusal == win::ERROR_SUCCESS && list.InForce && list.Hashes.count(win::LowerAscii(FileName)) == 0)
        Refusal = win::TRUST_E_NOSIGNATURE; // the signed list does not vouch for it
    return Refusal == win::ERROR_SUCCESS;
}

bool TSetupMainForm::HashListMatches(const std::string& BaseURL, const std::string& FileName,
                                     const std::string& LocalFile) {
    const THashList& list = LoadHashList(BaseURL);
    if (!list.InForce) return list.Refusal == win::ERROR_SUCCESS;
    const auto entry = list.Hashes.find(win::LowerAscii(FileName));
    std::string digest;
    return entry != list.Hashes.end() && crypto::Sha256File(LocalFile, digest) && digest == entry->second;
}
