// The fixed file version of a PE image: DOS header, NT headers, the resource tree down to the
// first RT_VERSION entry, then VS_VERSIONINFO and its VS_FIXEDFILEINFO. Every read is checked
// against the image, so a truncated or hostile file yields "no version", never a crash.
#include "platform/Version.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace win {
namespace {

constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
constexpr std::size_t kFixedInfoSize = 52;

// Little-endian reads that fail instead of running past the end.
class Reader {
public:
    explicit Reader(std::string_view data) : data_(data) {}
    std::size_t Size() const { return data_.size(); }
    bool Has(std::uint64_t offset, std::uint64_t length) const {
        return offset <= data_.size() && length <= data_.size() - offset;
    }
    bool U16(std::uint64_t offset, std::uint16_t& value) const {
        if (!Has(offset, 2)) return false;
        value = static_cast<std::uint16_t>(Byte(offset) | Byte(offset + 1) << 8);
        return true;
    }
    bool U32(std::uint64_t offset, std::uint32_t& value) const {
        if (!Has(offset, 4)) return false;
        value = static_cast<std::uint32_t>(Byte(offset)) | static_cast<std::uint32_t>(Byte(offset + 1)) << 8 |
                static_cast<std::uint32_t>(Byte(offset + 2)) << 16 |
                static_cast<std::uint32_t>(Byte(offset + 3)) << 24;
        return true;
    }

private:
    unsigned Byte(std::uint64_t offset) const { return static_cast<unsigned char>(data_[offset]); }
    std::string_view data_;
};

struct Section {
    std::uint32_t virtualAddress = 0;
    std::uint32_t virtualSize = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawOffset = 0;
};

class PeImage {
public:
    explicit PeImage(std::string_view image) : reader_(image), view_(image) {}

    bool ReadHeaders() {
        std::uint16_t mz = 0;
        std::uint32_t ntOffset = 0;
        if (!reader_.U16(0, mz) || mz != 0x5A4D || !reader_.U32(0x3C, ntOffset)) return false;
        std::uint32_t signature = 0;
        if (!reader_.U32(ntOffset, signature) || signature != 0x00004550) return false;
        const std::uint64_t coff = std::uint64_t{ntOffset} + 4;
        std::uint16_t sectionCount = 0, optionalSize = 0;
        if (!reader_.U16(coff + 2, sectionCount) || !reader_.U16(coff + 16, optionalSize)) return false;
        const std::uint64_t optional = coff + 20;
        std::uint16_t magic = 0;
        if (!reader_.U16(optional, magic)) return false;
        std::uint64_t countOffset = 0;
        if (magic == kPe32Magic)
            countOffset = 92;
        else if (magic == kPe32PlusMagic)
            countOffset = 108;
        else
            return false;
        std::uint32_t directoryCount = 0;
        if (!reader_.U32(optional + countOffset, directoryCount)) return false;
        if (directoryCount <= kResourceDirectoryIndex) return false;
        const std::uint64_t directory = optional + countOffset + 4 + 8 * kResourceDirectoryIndex;
        // The directory must lie inside the optional header the file declares.
        if (directory + 8 > optional + optionalSize) return false;
        if (!reader_.U32(directory, resourceRva_) || !reader_.U32(directory + 4, resourceSize_)) return false;
        if (resourceRva_ == 0 || resourceSize_ == 0) return false;

        const std::uint64_t table = optional + optionalSize;
        if (sectionCount > kMaxSections) return false;
        if (!reader_.Has(table, std::uint64_t{sectionCount} * 40)) return false;
        for (std::uint16_t i = 0; i < sectionCount; ++i) {
            const std::uint64_t at = table + std::uint64_t{i} * 40;
            Section s;
            reader_.U32(at + 8, s.virtualSize);
            reader_.U32(at + 12, s.virtualAddress);
            reader_.U32(at + 16, s.rawSize);
            reader_.U32(at + 20, s.rawOffset);
            sections_[i] = s;
        }
        sectionCount_ = sectionCount;
        return true;
    }

    // The file offset of length bytes at rva, all inside one section's raw data and the file.
    bool Map(std::uint64_t rva, std::uint64_t length, std::uint64_t& offset) const {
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
        if (directoryOffset >= resourceSize_ || !Map(std::uint64_t{resourceRva_} + directoryOffset, 16, at))
            return false;
        std::uint16_t named = 0, ids = 0;
        reader_.U16(at + 12, named);
        reader_.U16(at + 14, ids);
        const std::uint32_t count = std::uint32_t{named} + ids;
        std::uint64_t entries = 0;
        if (!Map(std::uint64_t{resourceRva_} + directoryOffset + 16, std::uint64_t{count} * 8, entries))
            return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t name = 0, data = 0;
            reader_.U32(entries + 8 * i, name);
            reader_.U32(entries + 8 * i + 4, data);
            const bool isNamed = (name & 0x80000000u) != 0;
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
        if (!FindEntry(0, &kRtVersion, level) || !(level & 0x80000000u)) return false;
        if (!FindEntry(level & 0x7FFFFFFFu, nullptr, level) || !(level & 0x80000000u)) return false;
        if (!FindEntry(level & 0x7FFFFFFFu, nullptr, level) || (level & 0x80000000u)) return false;
        std::uint64_t entry = 0;
        if (level >= resourceSize_ || !Map(std::uint64_t{resourceRva_} + level, 16, entry)) return false;
        std::uint32_t dataRva = 0, dataSize = 0;
        reader_.U32(entry, dataRva);
        reader_.U32(entry + 4, dataSize);
        std::uint64_t offset = 0;
        if (dataSize == 0 || !Map(dataRva, dataSize, offset)) return false;
        data = view_.substr(offset, dataSize);
        return true;
    }

private:
    static constexpr std::size_t kMaxSections = 96; // the loader's own limit
    Reader reader_;
    std::string_view view_;
    std::uint32_t resourceRva_ = 0, resourceSize_ = 0;
    Section sections_[kMaxSections];
    std::size_t sectionCount_ = 0;
};

// VS_VERSIONINFO: wLength, wValueLength, wType, L"VS_VERSION_INFO", padding to 32 bits, then
// the VS_FIXEDFILEINFO as its value.
std::optional<VS_FIXEDFILEINFO> ParseVersionInfo(std::string_view block) {
    const Reader r(block);
    std::uint16_t length = 0, valueLength = 0;
    if (!r.U16(0, length) || !r.U16(2, valueLength)) return std::nullopt;
    if (length > block.size()) return std::nullopt;
    static const char16_t kKey[] = u"VS_VERSION_INFO";
    std::uint64_t at = 6;
    for (char16_t c : kKey) { // includes the terminating zero
        std::uint16_t unit = 0;
        if (!r.U16(at, unit) || unit != c) return std::nullopt;
        at += 2;
    }
    at = (at + 3) & ~std::uint64_t{3};
    if (valueLength < kFixedInfoSize || at + kFixedInfoSize > length) return std::nullopt;
    std::uint32_t signature = 0;
    VS_FIXEDFILEINFO info;
    r.U32(at, signature);
    if (signature != kFixedSignature) return std::nullopt;
    r.U32(at + 8, info.dwFileVersionMS);
    r.U32(at + 12, info.dwFileVersionLS);
    r.U32(at + 16, info.dwProductVersionMS);
    r.U32(at + 20, info.dwProductVersionLS);
    return info;
}

} // namespace

std::optional<VS_FIXEDFILEINFO> ParsePeFixedVersion(const std::string& image) {
    PeImage pe(image);
    if (!pe.ReadHeaders()) return std::nullopt;
    std::string_view block;
    if (!pe.VersionResource(block)) return std::nullopt;
    return ParseVersionInfo(block);
}

} // namespace win
