// The fixed file version of a PE image: DOS header, NT headers, the resource tree down to the
// first RT_VERSION entry, then VS_VERSIONINFO and its VS_FIXEDFILEINFO. Every read is checked
// against the image, so a truncated or hostile file yields "no version", never a crash.
#include "platform/Version.h"

#include "platform/PeLayout.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace win {
namespace {

// Little-endian reads that fail instead of running past the end.
class Reader {
public:
    explicit Reader(std::string_view data) : data_(data) {}
    std::size_t Size() const { return data_.size(); }
    // Has compares length with the room left after offset instead of adding offset and length, so
    // huge values cannot wrap around; e.g. with 100 bytes, offset 98 and length 4 fail because 4 >
    // 2.
    bool Has(std::uint64_t offset, std::uint64_t length) const {
        return offset <= data_.size() && length <= data_.size() - offset;
    }
    bool U16(std::uint64_t offset, std::uint16_t& value) const {
        if (!Has(offset, 2)) return false;
        // Little-endian: bytes 0x34 then 0x12 give 0x1234.
        value = static_cast<std::uint16_t>(Byte(offset) | Byte(offset + 1) << 8);
        return true;
    }
    bool U32(std::uint64_t offset, std::uint32_t& value) const {
        if (!Has(offset, 4)) return false;
        // Each byte is widened to 32 bits before it is shifted, so the top byte shifted by 24
        // stays in range.
        value = static_cast<std::uint32_t>(Byte(offset)) | static_cast<std::uint32_t>(Byte(offset + 1)) << 8 |
                static_cast<std::uint32_t>(Byte(offset + 2)) << 16 |
                static_cast<std::uint32_t>(Byte(offset + 3)) << 24;
        return true;
    }

private:
    // The cast through unsigned char makes bytes above 0x7F read as 128 to 255. Callers check Has
    // first, because Byte itself does no bounds check.
    unsigned Byte(std::uint64_t offset) const { return static_cast<unsigned char>(data_[offset]); }
    std::string_view data_;
};

// Only the header fields Map needs to turn an RVA into a file offset.
struct Section {
    std::uint32_t virtualAddress = 0;
    std::uint32_t virtualSize = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawOffset = 0;
};

class PeImage {
public:
    explicit PeImage(std::string_view image) : reader_(image), view_(image) {}

    // Walks from the DOS header to the NT signature, the COFF file header and the optional header,
    // takes the resource data directory and copies the section table. Map, FindEntry and
    // VersionResource rely on what it stores, so it must succeed first.
    bool ReadHeaders() {
        std::uint16_t mz = 0;
        std::uint32_t ntOffset = 0;
        if (!reader_.U16(0, mz) || mz != pe::DosMagic || !reader_.U32(pe::NtHeadersOffsetField, ntOffset))
            return false;
        std::uint32_t signature = 0;
        if (!reader_.U32(ntOffset, signature) || signature != pe::NtSignature) return false;
        // The COFF header follows the 4-byte signature. The sum is made in 64 bits, so an ntOffset
        // near 0xFFFFFFFF cannot wrap.
        const std::uint64_t coff = std::uint64_t{ntOffset} + 4;
        std::uint16_t sectionCount = 0, optionalSize = 0;
        if (!reader_.U16(coff + pe::SectionCountField, sectionCount) ||
            !reader_.U16(coff + pe::OptionalHeaderSizeField, optionalSize))
            return false;
        const std::uint64_t optional = coff + pe::FileHeaderSize;
        std::uint16_t magic = 0;
        if (!reader_.U16(optional, magic)) return false;
        std::uint64_t countOffset = 0;
        // PE32 and PE32+ keep the directory count at different places, so the magic picks the
        // offset; any other magic is refused.
        if (magic == pe::Pe32Magic)
            countOffset = pe::Pe32DirectoryCountField;
        else if (magic == pe::Pe32PlusMagic)
            countOffset = pe::Pe32PlusDirectoryCountField;
        else
            return false;
        std::uint32_t directoryCount = 0;
        if (!reader_.U32(optional + countOffset, directoryCount)) return false;
        // The count must reach past the resource entry's index, or the image declares no resource
        // directory.
        if (directoryCount <= pe::ResourceDirectoryIndex) return false;
        const std::uint64_t directory = optional + countOffset + 4 + pe::DirectorySize * pe::ResourceDirectoryIndex;
        // The directory must lie inside the optional header the file declares.
        if (directory + pe::DirectorySize > optional + optionalSize) return false;
        if (!reader_.U32(directory, resourceRva_) || !reader_.U32(directory + 4, resourceSize_)) return false;
        // A zero RVA or size means no resource data, which ParsePeFixedVersion reports through
        // hasResources.
        if (resourceRva_ == 0 || resourceSize_ == 0) return false;

        // The section table starts where the declared optional header ends, whatever size the
        // magic would suggest.
        const std::uint64_t table = optional + optionalSize;
        // sections_ is a fixed array, so a larger count is refused rather than written past its
        // end.
        if (sectionCount > pe::MaxSections) return false;
        // The whole table is checked once here, which is why the reads in the loop ignore their
        // results.
        if (!reader_.Has(table, std::uint64_t{sectionCount} * pe::SectionHeaderSize)) return false;
        for (std::uint16_t i = 0; i < sectionCount; ++i) {
            const std::uint64_t at = table + std::uint64_t{i} * pe::SectionHeaderSize;
            Section s;
            reader_.U32(at + 8, s.virtualSize);
            reader_.U32(at + 12, s.virtualAddress);
            reader_.U32(at + 16, s.rawSize);
            reader_.U32(at + 20, s.rawOffset);
            sections_[i] = s;
        }
        // Set only after the table is copied, so after a failed ReadHeaders Map finds no section.
        sectionCount_ = sectionCount;
        return true;
    }

    // The file offset of length bytes at rva, all inside one section's raw data and the file.
    bool Map(std::uint64_t rva, std::uint64_t length, std::uint64_t& offset) const {
        // Section data beyond rawSize is not in the file, so only raw bytes map. Example: a
        // section at 0x2000 with 0x400 raw bytes at file 0x600 maps rva 0x2010, length 0x10, to
        // 0x610. Rva 0x23F8 with length 0x10 skips that section, since only 8 bytes remain.
        for (std::size_t i = 0; i < sectionCount_; ++i) {
            const Section& s = sections_[i];
            if (rva < s.virtualAddress) continue;
            const std::uint64_t delta = rva - s.virtualAddress;
            if (delta >= s.rawSize || length > s.rawSize - delta) continue;
            offset = std::uint64_t{s.rawOffset} + delta;
            return reader_.Has(offset, length);
        }
        return false;
    }

    // Reads a resource directory at offset (from the start of the resource data) and gives the
    // OffsetToData of the entry with the wanted id, or of the first entry when id is absent.
    bool FindEntry(std::uint32_t directoryOffset, const std::uint32_t* id, std::uint32_t& target) const {
        std::uint64_t at = 0;
        // Directory offsets count from the start of the resource data, so they are checked against
        // resourceSize_ and then mapped from resourceRva_.
        if (directoryOffset >= resourceSize_ ||
            !Map(std::uint64_t{resourceRva_} + directoryOffset, pe::ResourceDirectoryHeaderSize, at))
            return false;
        std::uint16_t named = 0, ids = 0;
        // Bytes 12 and 14 of a resource directory hold its named and id entry counts.
        reader_.U16(at + 12, named);
        reader_.U16(at + 14, ids);
        const std::uint32_t count = std::uint32_t{named} + ids;
        std::uint64_t entries = 0;
        // All entries are mapped as one block, so the loop's reads need no checks. Two 16-bit
        // counts keep count times the entry size far below overflow.
        if (!Map(std::uint64_t{resourceRva_} + directoryOffset + pe::ResourceDirectoryHeaderSize,
                 std::uint64_t{count} * pe::ResourceEntrySize, entries))
            return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t name = 0, data = 0;
            reader_.U32(entries + pe::ResourceEntrySize * i, name);
            reader_.U32(entries + pe::ResourceEntrySize * i + 4, data);
            // An entry whose Name has this bit set is named, so it never matches an id.
            const bool isNamed = (name & pe::SubdirectoryFlag) != 0;
            // With no id, the first entry is taken, whatever kind it is.
            if (id == nullptr || (!isNamed && name == *id)) {
                target = data;
                return true;
            }
        }
        return false;
    }

    // The bytes of the first RT_VERSION resource.
    bool VersionResource(std::string_view& data) const {
        std::uint32_t level = 0;
        // Three levels follow: type (RT_VERSION), then name, then language. The first two must
        // lead to subdirectories and the third to a data entry. The flag is masked off to get the
        // next offset.
        if (!FindEntry(0, &pe::RtVersion, level) || !(level & pe::SubdirectoryFlag)) return false;
        if (!FindEntry(level & ~pe::SubdirectoryFlag, nullptr, level) || !(level & pe::SubdirectoryFlag)) return false;
        if (!FindEntry(level & ~pe::SubdirectoryFlag, nullptr, level) || (level & pe::SubdirectoryFlag)) return false;
        std::uint64_t entry = 0;
        // A data entry holds the data's RVA and size first. That RVA is image-relative, unlike
        // directory offsets, so it is mapped without adding resourceRva_.
        if (level >= resourceSize_ || !Map(std::uint64_t{resourceRva_} + level, 16, entry)) return false;
        std::uint32_t dataRva = 0, dataSize = 0;
        reader_.U32(entry, dataRva);
        reader_.U32(entry + 4, dataSize);
        std::uint64_t offset = 0;
        if (dataSize == 0 || !Map(dataRva, dataSize, offset)) return false;
        // view_ holds the same bytes as reader_, so the range Map checked is valid here.
        data = view_.substr(offset, dataSize);
        return true;
    }

private:
    Reader reader_;
    std::string_view view_;
    std::uint32_t resourceRva_ = 0, resourceSize_ = 0;
    Section sections_[pe::MaxSections];
    std::size_t sectionCount_ = 0;
};

// VS_VERSIONINFO: wLength, wValueLength, wType, L"VS_VERSION_INFO", padding to 32 bits, then
// the VS_FIXEDFILEINFO as its value.
std::optional<VS_FIXEDFILEINFO> ParseVersionInfo(std::string_view block) {
    const Reader r(block);
    std::uint16_t length = 0, valueLength = 0;
    if (!r.U16(0, length) || !r.U16(2, valueLength)) return std::nullopt;
    // wLength must fit in the block, because it then bounds the fixed info.
    if (length > block.size()) return std::nullopt;
    std::uint64_t at = 6;
    // Comparing unit by unit rejects another key or a truncated one.
    for (char16_t c : pe::VersionInfoKey) { // includes the terminating zero
        std::uint16_t unit = 0;
        if (!r.U16(at, unit) || unit != c) return std::nullopt;
        at += 2;
    }
    // Rounds up to a multiple of 4: the 16-unit key ends at 6 + 32 = 38, so the value starts at
    // 40.
    at = (at + 3) & ~std::uint64_t{3};
    // The value must declare a full VS_FIXEDFILEINFO and lie within wLength.
    if (valueLength < pe::FixedInfoSize || at + pe::FixedInfoSize > length) return std::nullopt;
    std::uint32_t signature = 0;
    VS_FIXEDFILEINFO info;
    r.U32(at, signature);
    if (signature != pe::FixedInfoSignature) return std::nullopt;
    // The signature and the structure version come first, then the file version and product
    // version, high and low DWORD each.
    r.U32(at + 8, info.dwFileVersionMS);
    r.U32(at + 12, info.dwFileVersionLS);
    r.U32(at + 16, info.dwProductVersionMS);
    r.U32(at + 20, info.dwProductVersionLS);
    return info;
}

} // namespace

std::optional<VS_FIXEDFILEINFO> ParsePeFixedVersion(const std::string& image, bool* hasResources) {
    PeImage pe(image);
    const bool resources = pe.ReadHeaders();
    // This reports ReadHeaders alone, so a caller can tell "no resources" (1812) from "no version
    // resource" (1813).
    if (hasResources != nullptr) *hasResources = resources;
    if (!resources) return std::nullopt;
    std::string_view block;
    if (!pe.VersionResource(block)) return std::nullopt;
    return ParseVersionInfo(block);
}

} // namespace win
