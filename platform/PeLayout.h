// The parts of the PE format and of the version resource that the version reader
// (platform/Version.cpp) parses and the simulated PC's writer (platform/sim/PeWriter.cpp) makes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace win::pe {

constexpr std::uint16_t DosMagic = 0x5A4D;            // "MZ"
constexpr std::uint32_t NtHeadersOffsetField = 0x3C;  // e_lfanew
constexpr std::uint32_t NtSignature = 0x00004550;     // "PE\0\0"
constexpr std::uint32_t FileHeaderSize = 20;          // the COFF header after the signature
constexpr std::uint32_t SectionCountField = 2;        // in the COFF header
constexpr std::uint32_t OptionalHeaderSizeField = 16; // in the COFF header

constexpr std::uint16_t Pe32Magic = 0x10B;
constexpr std::uint16_t Pe32PlusMagic = 0x20B;
// NumberOfRvaAndSizes in the optional header; the data directories follow it.
constexpr std::uint32_t Pe32DirectoryCountField = 92;
constexpr std::uint32_t Pe32PlusDirectoryCountField = 108;
constexpr std::uint32_t DirectoryCount = 16;
constexpr std::uint32_t DirectorySize = 8; // RVA and size
constexpr std::uint32_t ResourceDirectoryIndex = 2;
constexpr std::uint16_t Pe32OptionalHeaderSize = Pe32DirectoryCountField + 4 + DirectoryCount * DirectorySize;
constexpr std::uint16_t Pe32PlusOptionalHeaderSize = Pe32PlusDirectoryCountField + 4 + DirectoryCount * DirectorySize;
constexpr std::uint32_t SectionHeaderSize = 40;
constexpr std::size_t MaxSections = 96; // the loader's own limit

// Resource tree: type, name, language; an entry with the high bit points at a subdirectory.
constexpr std::uint32_t RtVersion = 16;
constexpr std::uint32_t SubdirectoryFlag = 0x80000000u;
constexpr std::uint32_t ResourceDirectoryHeaderSize = 16;
constexpr std::uint32_t ResourceEntrySize = 8;

// VS_VERSIONINFO: its key, and the VS_FIXEDFILEINFO that is its value.
constexpr char16_t VersionInfoKey[] = u"VS_VERSION_INFO";
constexpr std::uint32_t FixedInfoSignature = 0xFEEF04BD;
constexpr std::size_t FixedInfoSize = 52;

} // namespace win::pe
