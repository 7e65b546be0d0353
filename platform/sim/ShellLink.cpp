// Shell links on the simulated PC: the Shell Link binary format written and read byte for byte,
// so that other readers of ".lnk" files see what Windows would have written.
#include "platform/ShellLink.h"

#include "platform/CodePage.h"
#include "platform/Files.h"

#include <cstring>
#include <optional>
#include <vector>

namespace win {

namespace {

// Link flags of the header.
constexpr DWORD kHasLinkTargetIdList = 0x01;
// Serialize sets this flag only when a path is set, and it never writes a target ID list, so a
// saved link names its target only through its link info.
constexpr DWORD kHasLinkInfo = 0x02;
constexpr DWORD kHasName = 0x04;
// Parse reads a relative path when this flag is present, but Serialize never sets it, so a loaded
// relative path is not written back on Save.
constexpr DWORD kHasRelativePath = 0x08;
constexpr DWORD kHasWorkingDir = 0x10;
constexpr DWORD kHasArguments = 0x20;
constexpr DWORD kHasIconLocation = 0x40;
constexpr DWORD kIsUnicode = 0x80;

// Link info flags.
constexpr DWORD kVolumeIdAndLocalBasePath = 0x1;
// Only Parse acts on this flag; Serialize always writes link info without a network share.
constexpr DWORD kCommonNetworkRelativeLinkAndPathSuffix = 0x2;

// The header is 0x4C (76) bytes; Parse rejects any file whose first DWORD is not this value.
constexpr std::uint32_t kHeaderSize = 0x4C;
// CLSID_ShellLink {00021401-0000-0000-C000-000000000046} as stored.
constexpr unsigned char kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
// CLSID of "My Computer" {20D04FE0-3AEA-1069-A2D8-08002B30309D}, the root of file-system IDs.
constexpr unsigned char kMyComputerClsid[16] = {0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A, 0x69, 0x10,
                                                0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D};
// Serialize writes this drive type and the same serial number into the volume ID of every link it
// saves.
constexpr DWORD kDriveFixed = 3;
constexpr std::uint32_t kVolumeSerial = 0x5A3C1E07;

// Seconds since 1970 as a FILETIME (100 ns units since 1601).
std::uint64_t ToFileTime(std::int64_t seconds) {
    // 11644473600 is the number of seconds from 1601 to 1970; for example, 0 seconds gives
    // 11644473600 * 10^7 = 116444736000000000.
    return static_cast<std::uint64_t>(seconds + 11644473600LL) * 10000000ULL;
}

// Builds the file as a byte string of little-endian fields, appended in the order in which the
// format lays them out.
class Writer {
public:
    // Writes only the low 16 bits of v, low byte first, so 0x1234 becomes the bytes 34 12.
    void U16(unsigned v) {
        bytes_ += static_cast<char>(v & 0xFF);
        bytes_ += static_cast<char>((v >> 8) & 0xFF);
    }
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes_ += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    void U64(std::uint64_t v) {
        // Writes the low half first, as the little-endian format needs.
        U32(static_cast<std::uint32_t>(v));
        U32(static_cast<std::uint32_t>(v >> 32));
    }
    void Raw(const void* data, std::size_t size) { bytes_.append(static_cast<const char*>(data), size); }
    void Raw(const std::string& data) { bytes_ += data; }
    // Overwrites four bytes that are already written; at + 4 must not exceed Size(), because there
    // is no bounds check here.
    void PatchU32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes_[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    std::size_t Size() const { return bytes_.size(); }
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// Bounds-checked little-endian reads; any read past the end marks the file as broken.
class Reader {
public:
    // Keeps a reference, so the string must outlive the Reader; once a read fails, Ok() stays
    // false for the rest of its life.
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    // Compares size with the bytes left after at, rather than computing at + size, so huge values
    // cannot wrap; with 10 bytes, Has(8, 4) is false because only 2 remain.
    bool Has(std::size_t at, std::size_t size) const { return at <= bytes_.size() && size <= bytes_.size() - at; }
    std::uint32_t U16(std::size_t at) {
        // A failed read returns 0 and marks the reader broken, so callers can make several reads
        // and check Ok() once.
        if (!Has(at, 2)) return Fail();
        return Byte(at) | Byte(at + 1) << 8;
    }
    std::uint32_t U32(std::size_t at) {
        if (!Has(at, 4)) return Fail();
        return Byte(at) | Byte(at + 1) << 8 | Byte(at + 2) << 16 | static_cast<std::uint32_t>(Byte(at + 3)) << 24;
    }
    // A NUL-terminated byte string starting at at and ending before limit.
    std::string AnsiZ(std::size_t at, std::size_t limit) {
        // The limit is clamped to the buffer; with no NUL before it, the read fails and yields an
        // empty string, which only Ok() tells apart from a real empty string.
        limit = std::min(limit, bytes_.size());
        std::string out;
        for (std::size_t i = at;; ++i) {
            if (i >= limit) {
                Fail();
                return {};
            }
            if (bytes_[i] == '\0') return out;
            out += bytes_[i];
        }
    }
    // A UTF-16LE string terminated by a NUL unit, before limit; as UTF-8.
    std::string WideZ(std::size_t at, std::size_t limit) {
        limit = std::min(limit, bytes_.size());
        std::string raw;
        for (std::size_t i = at;; i += 2) {
            // Both bytes of a unit must lie before the limit; with at 0 and limit 5, the units at
            // 0 and 2 are read and the unit at 4 fails.
            if (i + 1 >= limit) {
                Fail();
                return {};
            }
            if (bytes_[i] == '\0' && bytes_[i + 1] == '\0') return Utf16LeToUtf8(raw);
            // Collects the raw UTF-16 bytes and converts them once, when the NUL unit is found.
            raw.append(bytes_, i, 2);
        }
    }
    std::string Slice(std::size_t at, std::size_t size) {
        if (!Has(at, size)) {
            Fail();
            return {};
        }
        return bytes_.substr(at, size);
    }
    bool Ok() const { return ok_; }
    // Returns 0 so that the numeric reads can return its result directly.
    std::uint32_t Fail() {
        ok_ = false;
        return 0;
    }

private:
    std::uint32_t Byte(std::size_t at) const { return static_cast<unsigned char>(bytes_[at]); }
    const std::string& bytes_;
    bool ok_ = true;
};

// Avoids a doubled backslash: "C:\" with "Windows" gives "C:\Windows", and "C:" with "x" gives
// "C:\x"; when either side is empty, the other is returned unchanged.
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (name.empty()) return folder;
    return folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

// The path an item ID list names, when it is a file-system path below "My Computer":
// root item, then a volume item ("C:\"), then one file entry item per folder and file.
std::optional<std::string> PathOfIdList(const std::string& list) {
    Reader r(list);
    std::size_t at = 0;
    std::string path;
    bool root = false, volume = false;
    while (true) {
        // Each item starts with a 2-byte size that counts the size field itself; a list that ends
        // without a terminal ID fails at this read.
        const std::uint32_t size = r.U16(at);
        if (!r.Ok()) return std::nullopt;
        if (size == 0) break; // terminal ID
        // An item needs at least 3 bytes to hold its type byte at offset 2, and it must fit in the
        // list.
        if (size < 3 || !r.Has(at, size)) return std::nullopt;
        const std::string item = list.substr(at, size);
        const auto type = static_cast<unsigned char>(item[2]);
        if (!root) {
            // Root folder item: type 0x1F, sort index, then the folder's CLSID.
            if (type != 0x1F || size < 20 || std::memcmp(item.data() + 4, kMyComputerClsid, 16) != 0)
                return std::nullopt;
            root = true;
        } else if (!volume) {
            // Bits 0x70 equal to 0x20 mark a volume item; its drive text, such as "C:\", starts at
            // offset 3.
            if ((type & 0x70) != 0x20) return std::nullopt;
            Reader vr(item);
            path = vr.AnsiZ(3, item.size());
            if (!vr.Ok() || path.size() < 2 || path[1] != ':') return std::nullopt;
            volume = true;
        } else {
            // Bits 0x30 mark a file entry item; its short name starts at offset 14.
            if ((type & 0x70) != 0x30 || size < 16) return std::nullopt;
            Reader ir(item);
            // Type bit 0x04 means the short name is stored as UTF-16.
            const bool unicodeName = (type & 0x04) != 0;
            std::string name;
            std::size_t after = 0;
            if (unicodeName) {
                name = ir.WideZ(14, item.size());
                // The offset past the name and its 2-byte terminator comes from re-encoding the
                // name; "AB" gives 14 + 4 + 2 = 20.
                after = 14 + (Utf8ToUtf16Le(name).size() + 2);
            } else {
                name = AnsiToUtf8(ir.AnsiZ(14, item.size()));
                // Reads the ANSI name again to measure its stored byte length, which can differ
                // from the length of its UTF-8 form; "DOC" gives 14 + 3 + 1 = 18.
                after = 14 + ir.AnsiZ(14, item.size()).size() + 1;
            }
            if (!ir.Ok()) return std::nullopt;
            // The extension block starts at an even offset: an ANSI name "ABCD" ends at 19, so the
            // block starts at 20.
            if (after % 2 != 0) ++after;
            // The long name lives in the 0xBEEF0004 extension block, when there is one.
            if (ir.Has(after, 8) && ir.U32(after + 4) == 0xBEEF0004) {
                const std::uint32_t extSize = ir.U16(after);
                const std::uint32_t version = ir.U16(after + 2);
                // The long name's offset grows with the block version; for version 9 it is 18 + 18
                // + 2 + 4 + 4 = 46 past the block, and for version 3 it is 20.
                std::size_t nameAt = after + 18;
                if (version >= 7) nameAt += 18;
                if (version >= 3) nameAt += 2;
                if (version >= 9) nameAt += 4;
                if (version >= 8) nameAt += 4;
                // The block must fit in the item, and its size bounds the read; if the long name
                // fails to read or is empty, the short name is kept.
                if (version >= 3 && extSize <= item.size() - after) {
                    const std::string longName = ir.WideZ(nameAt, after + extSize);
                    if (ir.Ok() && !longName.empty()) name = longName;
                }
            }
            path = JoinPath(path, name);
        }
        at += size;
    }
    // A list with no volume item names no file-system path; a list ending at the volume gives just
    // that volume, such as "C:\".
    if (!volume) return std::nullopt;
    return path;
}

} // namespace

struct ShellLink::Impl {
    std::string path, arguments, workingDirectory, description, iconPath, relativePath;
    int iconIndex = 0;
    // New links get a show command of 1, which is what Serialize writes unless a loaded link
    // brought another value.
    std::uint32_t showCommand = 1;
    std::uint32_t hotKey = 0;
    // What a loaded link says about its target besides a path set here.
    std::string uncPath;

    std::string Serialize() const;
    bool Parse(const std::string& bytes);
};

// An empty string field gets no flag and is left out of the file, so a field set to "" and a field
// never set save alike.
std::string ShellLink::Impl::Serialize() const {
    DWORD flags = kIsUnicode;
    if (!path.empty()) flags |= kHasLinkInfo;
    if (!description.empty()) flags |= kHasName;
    if (!workingDirectory.empty()) flags |= kHasWorkingDir;
    if (!arguments.empty()) flags |= kHasArguments;
    if (!iconPath.empty()) flags |= kHasIconLocation;

    // The header carries the target's attributes, times and size as the link was made.
    DWORD attributes = 0;
    std::uint64_t time = 0, size = 0;
    if (!path.empty()) {
        // The target is looked up at save time; if it is missing, the attributes, times and size
        // are written as zero.
        const DWORD a = GetFileAttributes(path);
        if (a != INVALID_FILE_ATTRIBUTES) {
            attributes = a;
            std::int64_t seconds = 0;
            if (GetFileTime(path, seconds)) time = ToFileTime(seconds);
            std::vector<FindData> found;
            // The size is taken only for a file, and only when FindFiles returns exactly one
            // entry.
            if ((a & FILE_ATTRIBUTE_DIRECTORY) == 0 && FindFiles(path, found) && found.size() == 1)
                size = found[0].size;
        }
    }

    Writer w;
    w.U32(kHeaderSize);
    w.Raw(kLinkClsid, sizeof kLinkClsid);
    w.U32(flags);
    w.U32(attributes);
    // The one modification time is written as creation, access and write time.
    w.U64(time); // creation
    w.U64(time); // access
    w.U64(time); // write
    // Only the low 32 bits of the size fit in the header.
    w.U32(static_cast<std::uint32_t>(size));
    // A negative icon index is stored as its two's-complement DWORD, and Parse casts it back to
    // int.
    w.U32(static_cast<std::uint32_t>(iconIndex));
    w.U32(showCommand);
    // After the hot key come 2 bytes and two DWORDs of zeros; the header totals
    // 4+16+4+4+24+4+4+4+2+2+4+4 = 76 bytes.
    w.U16(hotKey);
    w.U16(0);
    w.U32(0);
    w.U32(0);

    if (flags & kHasLinkInfo) {
        // Link info with a volume ID and the local base path, in the ANSI code page and, as the
        // path may hold characters that code page lacks, in UTF-16 too (header of 0x24 bytes).
        constexpr std::uint32_t kInfoHeader = 0x24;
        // The volume ID is four DWORDs plus the NUL of its empty label, 17 bytes.
        constexpr std::uint32_t kVolumeSize = 0x11;
        const std::string ansi = Utf8ToAnsi(path);
        const std::string wide = Utf8ToUtf16Le(path);
        const std::uint32_t volumeAt = kInfoHeader;
        const std::uint32_t localAt = volumeAt + kVolumeSize;
        // For "C:\a", the offsets are local 53, suffix 58, wide local 59 and wide suffix 59 + 8 +
        // 2 = 69, for a total of 71.
        const std::uint32_t suffixAt = localAt + static_cast<std::uint32_t>(ansi.size()) + 1;
        const std::uint32_t localWideAt = suffixAt + 1;
        const std::uint32_t suffixWideAt = localWideAt + static_cast<std::uint32_t>(wide.size()) + 2;
        const std::uint32_t total = suffixWideAt + 2;
        w.U32(total);
        w.U32(kInfoHeader);
        w.U32(kVolumeIdAndLocalBasePath);
        w.U32(volumeAt);
        w.U32(localAt);
        w.U32(0); // no network share
        w.U32(suffixAt);
        w.U32(localWideAt);
        w.U32(suffixWideAt);
        // Volume ID: size, drive type, serial number, label offset, empty label.
        w.U32(kVolumeSize);
        w.U32(kDriveFixed);
        w.U32(kVolumeSerial);
        // A label offset of 0x10 points just past the four DWORDs, at the single NUL that forms
        // the empty label.
        w.U32(0x10);
        w.Raw(std::string(1, '\0'));
        w.Raw(ansi);
        w.Raw(std::string(1, '\0'));
        w.Raw(std::string(1, '\0')); // empty common path suffix
        w.Raw(wide);
        // One zero unit ends the wide local path, and the next one is the empty wide suffix.
        w.U16(0);
        w.U16(0);
    }

    // String data: counted UTF-16 strings without terminator, in this order.
    auto counted = [&w](const std::string& text) {
        const std::string wide = Utf8ToUtf16Le(text);
        w.U16(static_cast<unsigned>(wide.size() / 2));
        w.Raw(wide);
    };
    // This order must match the order Parse reads in: name, relative path, working directory,
    // arguments, icon location.
    if (flags & kHasName) counted(description);
    if (flags & kHasWorkingDir) counted(workingDirectory);
    if (flags & kHasArguments) counted(arguments);
    if (flags & kHasIconLocation) counted(iconPath);
    // No extra data blocks are written, only the 4-byte zero that ends them.
    w.U32(0); // terminal block of the extra data
    return w.Bytes();
}

// Parses into a local Impl and assigns it only on success, so a failed Load leaves this link
// unchanged.
bool ShellLink::Impl::Parse(const std::string& bytes) {
    Reader r(bytes);
    // On a short file, U32(0) fails and returns 0, which rejects it; Has then guarantees the whole
    // header exists before memcmp reads the CLSID.
    if (r.U32(0) != kHeaderSize || !r.Has(0, kHeaderSize) || std::memcmp(bytes.data() + 4, kLinkClsid, 16) != 0)
        return false;
    // The header fields sit at fixed offsets 20, 56, 60 and 64, all inside the 76 bytes already
    // checked.
    const DWORD flags = r.U32(20);
    Impl loaded;
    loaded.iconIndex = static_cast<int>(r.U32(56));
    loaded.showCommand = r.U32(60);
    loaded.hotKey = r.U16(64);
    std::size_t at = kHeaderSize;

    std::optional<std::string> idPath;
    if (flags & kHasLinkTargetIdList) {
        // The ID list follows the header behind its own 2-byte size; a list that runs past the
        // file fails the load.
        const std::uint32_t size = r.U16(at);
        const std::string list = r.Slice(at + 2, size);
        if (!r.Ok()) return false;
        // A list that is not a file-system path only leaves idPath empty, and the load goes on.
        idPath = PathOfIdList(list);
        at += 2 + size;
    }

    std::string localPath, networkPath;
    if (flags & kHasLinkInfo) {
        const std::size_t start = at;
        const std::uint32_t size = r.U32(start);
        const std::uint32_t headerSize = r.U32(start + 4);
        // Rejects link info shorter than its minimal 0x1C header, or not fitting the file, before
        // any offset inside it is used.
        if (!r.Ok() || size < 0x1C || headerSize < 0x1C || headerSize > size || !r.Has(start, size)) return false;
        const std::size_t end = start + size;
        const DWORD infoFlags = r.U32(start + 8);
        const std::uint32_t localAt = r.U32(start + 16);
        const std::uint32_t networkAt = r.U32(start + 20);
        const std::uint32_t suffixAt = r.U32(start + 24);
        const bool wideOffsets = headerSize >= 0x24;
        const std::uint32_t localWideAt = wideOffsets ? r.U32(start + 28) : 0;
        const std::uint32_t suffixWideAt = wideOffsets ? r.U32(start + 32) : 0;
        std::string suffix;
        // The wide suffix wins over the ANSI one, and the same rule applies to the local path
        // below.
        if (suffixWideAt != 0)
            suffix = r.WideZ(start + suffixWideAt, end);
        else if (suffixAt != 0)
            suffix = AnsiToUtf8(r.AnsiZ(start + suffixAt, end));
        if (infoFlags & kVolumeIdAndLocalBasePath) {
            if (localWideAt != 0)
                localPath = r.WideZ(start + localWideAt, end);
            else
                localPath = AnsiToUtf8(r.AnsiZ(start + localAt, end));
            if (!suffix.empty()) localPath = JoinPath(localPath, suffix);
        }
        if ((infoFlags & kCommonNetworkRelativeLinkAndPathSuffix) && networkAt != 0) {
            // Common network relative link: size, flags, net name offset, device name offset,
            // provider type, and wide offsets when the net name offset is above 0x14.
            const std::size_t link = start + networkAt;
            const std::uint32_t linkSize = r.U32(link);
            const std::uint32_t netNameAt = r.U32(link + 8);
            if (!r.Ok() || linkSize < 0x14 || link + linkSize > end) return false;
            std::string netName;
            // A net name offset above 0x14 means the DWORD at +20 holds a wide net name offset.
            if (netNameAt > 0x14 && r.U32(link + 20) != 0)
                netName = r.WideZ(link + r.U32(link + 20), link + linkSize);
            else
                netName = AnsiToUtf8(r.AnsiZ(link + netNameAt, link + linkSize));
            networkPath = JoinPath(netName, suffix);
        }
        // Any failed read inside the link info rejects the whole file.
        if (!r.Ok()) return false;
        // Continues after the declared size, whatever the offsets inside pointed to.
        at = end;
    }

    // String data, in header order.
    const bool unicode = (flags & kIsUnicode) != 0;
    auto counted = [&](std::string& out) {
        const std::uint32_t count = r.U16(at);
        // The count is in characters, so 3 characters take 6 bytes when Unicode and 3 bytes
        // otherwise.
        const std::size_t bytesLong = unicode ? count * 2u : count;
        const std::string raw = r.Slice(at + 2, bytesLong);
        out = unicode ? Utf16LeToUtf8(raw) : AnsiToUtf8(raw);
        // The offset advances even after a failed read; one Ok() check after all the strings
        // catches any failure.
        at += 2 + bytesLong;
    };
    if (flags & kHasName) counted(loaded.description);
    if (flags & kHasRelativePath) counted(loaded.relativePath);
    if (flags & kHasWorkingDir) counted(loaded.workingDirectory);
    if (flags & kHasArguments) counted(loaded.arguments);
    if (flags & kHasIconLocation) counted(loaded.iconPath);
    if (!r.Ok()) return false;

    // The shell takes the target from the ID list; the link info serves links without one.
    loaded.path = idPath ? *idPath : localPath;
    loaded.uncPath = networkPath;
    if (loaded.path.empty() && !networkPath.empty()) loaded.path = networkPath;
    *this = std::move(loaded);
    return true;
}

ShellLink::ShellLink() : impl_(std::make_unique<Impl>()) {}
ShellLink::~ShellLink() = default;

HRESULT ShellLink::SetPath(const std::string& path) {
    // Clearing uncPath stops GetPath with SLGP_UNCPRIORITY from returning a network path loaded
    // earlier.
    impl_->path = path;
    impl_->uncPath.clear();
    return S_OK;
}

HRESULT ShellLink::SetArguments(const std::string& arguments) {
    impl_->arguments = arguments;
    return S_OK;
}

HRESULT ShellLink::SetWorkingDirectory(const std::string& folder) {
    impl_->workingDirectory = folder;
    return S_OK;
}

HRESULT ShellLink::SetDescription(const std::string& description) {
    impl_->description = description;
    return S_OK;
}

HRESULT ShellLink::SetIconLocation(const std::string& path, int index) {
    impl_->iconPath = path;
    impl_->iconIndex = index;
    return S_OK;
}

HRESULT ShellLink::GetPath(std::string& path, int cchMaxPath, DWORD flags) const {
    std::string target = (flags & SLGP_UNCPRIORITY) && !impl_->uncPath.empty() ? impl_->uncPath : impl_->path;
    if (cchMaxPath <= 0) return E_INVALIDARG;
    const std::string wide = Utf8ToUtf16Le(target);
    // cchMaxPath counts UTF-16 units including the terminator; with 4, "C:\abc" is cut to "C:\".
    const std::size_t maxUnits = static_cast<std::size_t>(cchMaxPath) - 1;
    if (wide.size() / 2 > maxUnits) target = Utf16LeToUtf8(wide.substr(0, maxUnits * 2));
    path = target;
    // An empty target still fills path, but the result is S_FALSE.
    return path.empty() ? S_FALSE : S_OK;
}

HRESULT ShellLink::GetArguments(std::string& arguments) const {
    arguments = impl_->arguments;
    return S_OK;
}

HRESULT ShellLink::GetWorkingDirectory(std::string& folder) const {
    folder = impl_->workingDirectory;
    return S_OK;
}

HRESULT ShellLink::GetDescription(std::string& description) const {
    description = impl_->description;
    return S_OK;
}

HRESULT ShellLink::GetIconLocation(std::string& path, int& index) const {
    path = impl_->iconPath;
    index = impl_->iconIndex;
    return S_OK;
}

HRESULT ShellLink::Save(const std::string& fileName, bool /*remember*/) {
    if (fileName.empty()) return E_INVALIDARG;
    // On a failed write, the error comes from GetLastError, as WriteFileBytes left it.
    if (!WriteFileBytes(fileName, impl_->Serialize())) return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
}

HRESULT ShellLink::Load(const std::string& fileName, DWORD /*mode*/) {
    std::string bytes;
    if (!ReadFileBytes(fileName, bytes)) return HRESULT_FROM_WIN32(GetLastError());
    // A file that reads but does not parse gives E_FAIL, and the link keeps its previous fields.
    return impl_->Parse(bytes) ? S_OK : E_FAIL;
}

HRESULT CoCreateShellLink(std::unique_ptr<ShellLink>& link) {
    link = std::make_unique<ShellLink>();
    return S_OK;
}

} // namespace win
