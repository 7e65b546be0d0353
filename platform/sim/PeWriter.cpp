// Writes the smallest PE image Windows' version functions accept: headers, one section table
// entry and a .rsrc section with the tree RT_VERSION / 1 / Korean -> VS_VERSIONINFO.
#include "platform/sim/PeWriter.h"

#include "platform/PeLayout.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace sim {
namespace {

namespace pe = win::pe;

// Raw data sizes are rounded up to this, and the headers are padded to one unit of it.
constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kSectionAlignment = 0x1000;
// The single section is mapped here, the first section-aligned address after the headers. The
// resource data entry, BaseOfCode, BaseOfData and the resource directory all use this address.
constexpr std::uint32_t kResourceRva = 0x1000;
// This must agree with the string table key "041204B0" below, whose first four hex digits are this
// value. The last four, 0x04B0, equal 1200, the code page written in Translation.
constexpr std::uint16_t kLanguage = 0x0412;

// Rounds up to a multiple: AlignUp(0x1A4, 0x200) = 0x3A3 / 0x200 * 0x200 = 0x200. An aligned
// value, or 0, is returned unchanged.
std::uint32_t AlignUp(std::uint32_t value, std::uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Builds a byte image in a std::string, always little-endian: U32(0x12345678) appends 78 56 34 12.
class Bytes {
public:
    void U8(std::uint8_t v) { data_.push_back(static_cast<char>(v)); }
    void U16(std::uint16_t v) {
        U8(v & 0xFF);
        U8(v >> 8);
    }
    void U32(std::uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void U64(std::uint64_t v) {
        U32(static_cast<std::uint32_t>(v));
        U32(static_cast<std::uint32_t>(v >> 32));
    }
    void Text(const std::string& s) { data_ += s; }
    void Utf16z(const std::u16string& s) {
        for (char16_t c : s)
            U16(c);
        U16(0);
    }
    // Only grows the buffer with zero bytes; a size below the current one leaves it as is.
    void PadTo(std::size_t size) { data_.resize(std::max(size, data_.size()), '\0'); }
    // A size of 10 becomes 12, while 12 stays 12.
    void Align4() { PadTo((data_.size() + 3) & ~std::size_t{3}); }
    std::size_t Size() const { return data_.size(); }
    const std::string& Data() const { return data_; }
    // Overwrites two bytes that must already have been written, low byte first.
    void Patch16(std::size_t at, std::uint16_t v) {
        data_[at] = static_cast<char>(v & 0xFF);
        data_[at + 1] = static_cast<char>(v >> 8);
    }

private:
    std::string data_;
};

// One node of a version resource: wLength, wValueLength, wType, key, padding, value, padding,
// children. wLength counts everything but the padding after the last child.
std::string VersionNode(const std::u16string& key, const std::string& value, std::uint16_t valueLength,
                        std::uint16_t type, const std::vector<std::string>& children) {
    // wLength is unknown until the key, the value and the children are in, so a zero is written
    // first and patched at the end.
    Bytes b;
    b.U16(0); // wLength, patched below
    b.U16(valueLength);
    b.U16(type);
    b.Utf16z(key);
    b.Align4();
    b.Text(value);
    for (const std::string& child : children) {
        b.Align4();
        b.Text(child);
    }
    b.Patch16(0, static_cast<std::uint16_t>(b.Size()));
    return b.Data();
}

std::string StringNode(const std::u16string& key, const std::u16string& value) {
    Bytes v;
    v.Utf16z(value);
    return VersionNode(key, v.Data(), static_cast<std::uint16_t>(value.size() + 1), 1, {});
}

// Widens byte by byte, which suits the digits and dots that VersionText produces.
std::u16string Ascii16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

std::string VersionInfo(const win::VS_FIXEDFILEINFO& version) {
    // Thirteen DWORDs (52 bytes) of VS_FIXEDFILEINFO form the binary value of the root node.
    Bytes fixed;
    fixed.U32(pe::FixedInfoSignature);
    fixed.U32(0x00010000); // dwStrucVersion
    fixed.U32(version.dwFileVersionMS);
    fixed.U32(version.dwFileVersionLS);
    fixed.U32(version.dwProductVersionMS);
    fixed.U32(version.dwProductVersionLS);
    fixed.U32(0x3F);       // dwFileFlagsMask
    fixed.U32(0);          // dwFileFlags
    fixed.U32(0x00040004); // dwFileOS: VOS_NT_WINDOWS32
    fixed.U32(1);          // dwFileType: VFT_APP
    fixed.U32(0);          // dwFileSubtype
    fixed.U32(0);          // dwFileDateMS
    fixed.U32(0);          // dwFileDateLS

    win::VS_FIXEDFILEINFO product{version.dwProductVersionMS, version.dwProductVersionLS, 0, 0};
    const std::string table = VersionNode(u"041204B0", "", 0, 1,
                                          {StringNode(u"FileVersion", Ascii16(VersionText(version))),
                                           StringNode(u"ProductVersion", Ascii16(VersionText(product)))});
    const std::string strings = VersionNode(u"StringFileInfo", "", 0, 1, {table});
    Bytes translation;
    translation.U16(kLanguage);
    translation.U16(1200); // Unicode
    // The binary Translation value holds 4 bytes: the language, then the code page, in the same
    // order as the string table key.
    const std::string vars =
        VersionNode(u"VarFileInfo", "", 0, 1, {VersionNode(u"Translation", translation.Data(), 4, 0, {})});
    // The root node, whose binary type 0 makes wValueLength a byte count, holds StringFileInfo and
    // then VarFileInfo as children.
    return VersionNode(pe::VersionInfoKey, fixed.Data(), static_cast<std::uint16_t>(fixed.Size()), 0,
                       {strings, vars});
}

// The .rsrc section: three directory levels with one entry each, the data entry, the data.
std::string ResourceSection(const std::string& versionInfo) {
    // Each directory is a 16-byte header plus one 8-byte entry, 24 bytes in all, hence levels at
    // 24 and 48. The 16-byte data entry sits at 72 and the data at 88, all counted from the start
    // of the section.
    constexpr std::uint32_t kLevel2 = 24, kLevel3 = 48, kDataEntry = 72, kData = 88;
    Bytes b;
    auto directory = [&b](std::uint32_t id, std::uint32_t target) {
        b.U32(0); // Characteristics
        b.U32(0); // TimeDateStamp
        b.U16(0); // MajorVersion
        b.U16(0); // MinorVersion
        b.U16(0); // NumberOfNamedEntries
        b.U16(1); // NumberOfIdEntries
        b.U32(id);
        b.U32(target);
    };
    // The first two entries carry the subdirectory flag, while the language entry points straight
    // at the data entry.
    directory(pe::RtVersion, pe::SubdirectoryFlag | kLevel2);
    directory(1, pe::SubdirectoryFlag | kLevel3); // VS_VERSION_INFO is resource 1
    directory(kLanguage, kDataEntry);
    // The data entry needs an RVA rather than a section offset, so the section's mapped address is
    // added.
    b.U32(kResourceRva + kData);
    b.U32(static_cast<std::uint32_t>(versionInfo.size()));
    b.U32(0); // CodePage
    b.U32(0); // Reserved
    b.Text(versionInfo);
    return b.Data();
}

} // namespace

// The file is laid out as DOS stub, NT headers at 0x40, one section header, padding to 0x200, and
// then the .rsrc data padded to file alignment. For a 0x2F0-byte section, rawSize is 0x400,
// SizeOfImage is 0x2000 and the file is 0x600 bytes long.
std::string MakeVersionedPe(const win::VS_FIXEDFILEINFO& version, PeKind kind) {
    const bool plus = kind == PeKind::Pe32Plus;
    const std::string rsrc = ResourceSection(VersionInfo(version));
    const auto rsrcSize = static_cast<std::uint32_t>(rsrc.size());
    const std::uint32_t rawSize = AlignUp(rsrcSize, kFileAlignment);
    constexpr std::uint32_t kHeadersSize = 0x200;
    // The kind selects the optional header size, the magic, the machine, the characteristics, the
    // ImageBase width and the stack/heap field width.
    const std::uint16_t optionalSize = plus ? pe::Pe32PlusOptionalHeaderSize : pe::Pe32OptionalHeaderSize;

    Bytes b;
    b.U16(pe::DosMagic);
    b.PadTo(pe::NtHeadersOffsetField);
    // This offset must equal where the next write lands, that is NtHeadersOffsetField + 4.
    b.U32(0x40); // the NT headers right after the DOS header
    b.U32(pe::NtSignature);
    b.U16(plus ? 0x8664 : 0x014C); // Machine
    b.U16(1);                      // NumberOfSections
    b.U32(0);                      // TimeDateStamp
    b.U32(0);                      // PointerToSymbolTable
    b.U32(0);                      // NumberOfSymbols
    b.U16(optionalSize);
    b.U16(plus ? 0x0022 : 0x0102); // executable; large-address-aware, resp. 32-bit machine

    b.U16(plus ? pe::Pe32PlusMagic : pe::Pe32Magic);
    b.U8(8);                     // linker version
    b.U8(0);
    b.U32(0);            // SizeOfCode
    b.U32(rawSize);      // SizeOfInitializedData
    b.U32(0);            // SizeOfUninitializedData
    b.U32(0);            // AddressOfEntryPoint
    b.U32(kResourceRva); // BaseOfCode
    if (plus) {
        b.U64(0x140000000ull); // ImageBase
    } else {
        b.U32(kResourceRva); // BaseOfData
        b.U32(0x400000);     // ImageBase
    }
    b.U32(kSectionAlignment);
    b.U32(kFileAlignment);
    // The OS and subsystem versions are 5.2 for PE32+ and 5.1 otherwise.
    b.U16(5); // operating system version
    b.U16(plus ? 2 : 1);
    b.U16(0); // image version
    b.U16(0);
    b.U16(5); // subsystem version
    b.U16(plus ? 2 : 1);
    b.U32(0);                                                   // Win32VersionValue
    b.U32(kResourceRva + AlignUp(rsrcSize, kSectionAlignment)); // SizeOfImage
    // Every header written up to the section table must fit in these 0x200 bytes; PadTo cannot
    // shrink the buffer, so extra headers would shift the section away from PointerToRawData.
    b.U32(kHeadersSize);
    b.U32(0);                                                                      // CheckSum
    b.U16(2);                                                                      // Subsystem: Windows GUI
    b.U16(0);                                                                      // DllCharacteristics
    // These are stack reserve, stack commit, heap reserve and heap commit, 8 bytes each in PE32+
    // and 4 bytes otherwise.
    for (std::uint64_t value : {0x100000ull, 0x1000ull, 0x100000ull, 0x1000ull}) { // stack, heap
        if (plus)
            b.U64(value);
        else
            b.U32(static_cast<std::uint32_t>(value));
    }
    b.U32(0);  // LoaderFlags
    b.U32(pe::DirectoryCount);
    // Only the resource directory is filled; every other data directory is zero.
    for (std::uint32_t i = 0; i < pe::DirectoryCount; ++i) {
        b.U32(i == pe::ResourceDirectoryIndex ? kResourceRva : 0);
        b.U32(i == pe::ResourceDirectoryIndex ? rsrcSize : 0);
    }

    // The explicit length keeps the embedded nulls, so the name fills exactly 8 bytes.
    b.Text(std::string(".rsrc\0\0\0", 8));
    b.U32(rsrcSize);     // VirtualSize
    b.U32(kResourceRva); // VirtualAddress
    b.U32(rawSize);      // SizeOfRawData
    // The raw data starts right where the padded headers end.
    b.U32(kHeadersSize); // PointerToRawData
    b.U32(0);            // PointerToRelocations
    b.U32(0);            // PointerToLinenumbers
    b.U16(0);
    b.U16(0);
    b.U32(0x40000040); // initialized data, readable

    b.PadTo(kHeadersSize);
    b.Text(rsrc);
    // This pads the file to the full SizeOfRawData, so the loader can read that many bytes.
    b.PadTo(kHeadersSize + rawSize);
    return b.Data();
}

win::VS_FIXEDFILEINFO FixedVersion(win::WORD a, win::WORD b, win::WORD c, win::WORD d) {
    win::VS_FIXEDFILEINFO info;
    // This packs two words per DWORD, and file and product versions are equal: FixedVersion(5, 1,
    // 2600, 0) gives MS 0x00050001 and LS 0x0A280000.
    info.dwFileVersionMS = info.dwProductVersionMS = win::DWORD{a} << 16 | b;
    info.dwFileVersionLS = info.dwProductVersionLS = win::DWORD{c} << 16 | d;
    return info;
}

// Accepts exactly four decimal parts, each 0..65535, with single dots between them and nothing
// after. "1.2.3", "1..2.3.4", "1.2.3.4.5" and "70000.0.0.0" all yield nullopt.
std::optional<win::VS_FIXEDFILEINFO> ParseVersionText(const std::string& text) {
    win::WORD parts[4] = {};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (p == end || *p != '.') return std::nullopt;
            ++p;
        }
        unsigned value = 0;
        auto [next, ec] = std::from_chars(p, end, value);
        if (ec != std::errc() || next == p || value > 0xFFFF) return std::nullopt;
        parts[i] = static_cast<win::WORD>(value);
        p = next;
    }
    if (p != end) return std::nullopt;
    return FixedVersion(parts[0], parts[1], parts[2], parts[3]);
}

// This reverses FixedVersion using the file version fields only: MS 0x00050001 and LS 0x0A280000
// give "5.1.2600.0".
std::string VersionText(const win::VS_FIXEDFILEINFO& version) {
    return std::to_string(version.dwFileVersionMS >> 16) + "." +
           std::to_string(version.dwFileVersionMS & 0xFFFF) + "." +
           std::to_string(version.dwFileVersionLS >> 16) + "." +
           std::to_string(version.dwFileVersionLS & 0xFFFF);
}

} // namespace sim
