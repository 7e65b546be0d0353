// Version resources on the simulated PC: the PE reader on written and broken images, the
// profile's system files, and simulated programs that declare their version (images the
// toolchain built, and files without a version: version_resource_test.cpp).
#include "TestSupport.h"

#include "platform/Files.h"
#include "platform/Version.h"
#include "platform/sim/PeWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace {

std::string Text(const std::optional<win::VS_FIXEDFILEINFO>& v) {
    return v ? sim::VersionText(*v) : "none";
}

TEST(PeVersion, WriterOutputReadsBackForBothImageKinds) {
    for (auto kind : {sim::PeKind::Pe32, sim::PeKind::Pe32Plus}) {
        // Extreme parts catch swapped halves and truncation to 8 bits.
        for (auto [a, b, c, d] :
             {std::array<win::WORD, 4>{6, 1, 7601, 17514}, {65535, 0, 1, 65535}, {0, 0, 0, 0}}) {
            const auto version = sim::FixedVersion(a, b, c, d);
            const std::string image = sim::MakeVersionedPe(version, kind);
            EXPECT_EQ(image.size() % 0x200, 0u);
            const auto parsed = win::ParsePeFixedVersion(image);
            ASSERT_TRUE(parsed);
            EXPECT_EQ(parsed->dwFileVersionMS, version.dwFileVersionMS);
            EXPECT_EQ(parsed->dwFileVersionLS, version.dwFileVersionLS);
            EXPECT_EQ(parsed->dwProductVersionMS, version.dwProductVersionMS);
        }
    }
    // The optional header says which kind it is.
    EXPECT_EQ(sim::MakeVersionedPe(sim::FixedVersion(1, 0, 0, 0), sim::PeKind::Pe32Plus).substr(0x58, 2),
              std::string("\x0B\x02", 2));
    EXPECT_EQ(sim::MakeVersionedPe(sim::FixedVersion(1, 0, 0, 0)).substr(0x58, 2),
              std::string("\x0B\x01", 2));
}

void Put32(std::string& image, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        image[at + i] = static_cast<char>(value >> (8 * i));
}

// A broken image must give "no version", never a crash or a read past the end.
TEST(PeVersion, BrokenImagesHaveNoVersion) {
    const std::string good = sim::MakeVersionedPe(sim::FixedVersion(1, 2, 3, 4));
    ASSERT_TRUE(win::ParsePeFixedVersion(good));
    // Offsets in the writer's layout: NT headers at 0x40, section table at 0x138, .rsrc at 0x200
    // (directories at +0, +24, +48, data entry at +72, VS_VERSIONINFO at +88).
    const struct {
        const char* what;
        std::function<void(std::string&)> damage;
    } cases[] = {
        {"empty file", [](std::string& s) { s.clear(); }},
        {"only the DOS signature", [](std::string& s) { s.resize(2); }},
        {"cut inside the NT headers", [](std::string& s) { s.resize(0x60); }},
        {"cut inside the section table", [](std::string& s) { s.resize(0x140); }},
        {"cut inside the resource tree", [](std::string& s) { s.resize(0x220); }},
        {"cut inside VS_VERSIONINFO", [](std::string& s) { s.resize(0x200 + 88 + 60); }},
        {"no MZ", [](std::string& s) { s[0] = 'X'; }},
        {"e_lfanew past the end", [](std::string& s) { Put32(s, 0x3C, 0xFFFFFFF0u); }},
        {"no PE signature", [](std::string& s) { s[0x41] = 'X'; }},
        {"unknown optional header magic", [](std::string& s) { s[0x58] = 0x07; }},
        {"no resource directory", [](std::string& s) { Put32(s, 0x58 + 96 + 16, 0); }},
        {"resource RVA outside every section", [](std::string& s) { Put32(s, 0x58 + 96 + 16, 0x50000); }},
        {"section raw data past the end", [](std::string& s) { Put32(s, 0x138 + 20, 0x7FFFFFF0u); }},
        {"section count huge", [](std::string& s) { s[0x46] = '\xFF'; }},
        {"no RT_VERSION type", [](std::string& s) { Put32(s, 0x200 + 16, 3); }},
        {"type entry is not a directory", [](std::string& s) { Put32(s, 0x200 + 20, 24); }},
        {"directory loops to itself", [](std::string& s) { Put32(s, 0x200 + 20, 0x80000000u); }},
        {"entry count past the section", [](std::string& s) { s[0x200 + 24 + 14] = '\xFF'; }},
        {"data RVA past the end", [](std::string& s) { Put32(s, 0x200 + 72, 0x7FFFFFF0u); }},
        {"data size past the section", [](std::string& s) { Put32(s, 0x200 + 76, 0x10000); }},
        {"wrong VS_VERSION_INFO key", [](std::string& s) { s[0x200 + 88 + 6] = 'X'; }},
        {"no fixed record (value length 0)",
         [](std::string& s) { s[0x200 + 88 + 2] = 0, s[0x200 + 88 + 3] = 0; }},
        {"wrong fixed signature", [](std::string& s) { s[0x200 + 88 + 40] = 0; }},
        {"block length shorter than the record",
         [](std::string& s) { s[0x200 + 88] = 60, s[0x200 + 89] = 0; }},
    };
    for (const auto& c : cases) {
        std::string image = good;
        c.damage(image);
        EXPECT_EQ(Text(win::ParsePeFixedVersion(image)), "none") << c.what;
    }
    // Every truncation of a valid image, byte by byte, is safe.
    for (std::size_t size = 0; size < good.size(); size += 7)
        win::ParsePeFixedVersion(good.substr(0, size));
}

TEST(VersionText, ParsesFourNumbersOnly) {
    EXPECT_EQ(Text(sim::ParseVersionText("10.50.1600.1")), "10.50.1600.1");
    EXPECT_EQ(Text(sim::ParseVersionText("65535.0.0.65535")), "65535.0.0.65535");
    for (const char* bad :
         {"", "1.2.3", "1.2.3.4.5", "1.2.3.65536", "a.b.c.d", "1..2.3", " 1.2.3.4", "1.2.3.-4"})
        EXPECT_FALSE(sim::ParseVersionText(bad)) << bad;
}

class FileVersion : public ::testing::Test {
protected:
    testsupport::TempPc pc{"xp-sp3"};
    void Write(const std::string& path, const std::string& data) {
        ASSERT_TRUE(win::WriteFileBytes(path, data)) << path;
    }
};

TEST_F(FileVersion, SystemFilesOfTheProfileCarryTheirVersions) {
    win::VS_FIXEDFILEINFO info;
    ASSERT_TRUE(win::GetFileFixedVersion("C:\\WINDOWS\\system32\\kernel32.dll", info));
    EXPECT_EQ(sim::VersionText(info), "5.1.2600.5512");
    EXPECT_NE(win::GetFileVersionInfoSize("c:\\windows\\SYSTEM32\\MSI.DLL"), 0u);
}

// An image with resources, none of them a version: 1813, as on Windows (an image without a
// resource section: 1812, version_resource_test.cpp).
TEST_F(FileVersion, ImageWithResourcesButNoVersion) {
    std::string image = sim::MakeVersionedPe(sim::FixedVersion(1, 2, 3, 4));
    Put32(image, 0x200 + 16, 3); // its one resource type becomes icons
    Write("C:\\icons.exe", image);
    EXPECT_EQ(win::GetFileVersionInfoSize("C:\\icons.exe"), 0u);
    EXPECT_EQ(win::GetLastError(), win::ERROR_RESOURCE_TYPE_NOT_FOUND);
}

TEST_F(FileVersion, SimulatedProgramsDeclareTheirVersionNearTheTop) {
    const struct {
        const char* script;
        const char* version; // "none": no version resource
    } cases[] = {
        {"#!/bin/sh\n# FileVersion: 2009.100.1600.1\necho hi\n", "2009.100.1600.1"},
        {"#!/bin/sh\r\n#FileVersion:   1.0.0.7  \r\nexit 0\r\n", "1.0.0.7"},
        {"#!/bin/sh\n\n\n\n\n\n\n\n\n# FileVersion: 3.1.0.0\n", "3.1.0.0"}, // the 10th line
        {"#!/bin/sh\n\n\n\n\n\n\n\n\n\n# FileVersion: 3.1.0.0\n", "none"},  // the 11th line
        {"#!/bin/sh\necho '# FileVersion: 1.2.3.4'\n", "none"},             // not a comment
        {"#!/bin/sh\n# FileVersion: 1.2.3\n", "none"},                      // malformed
        {"# FileVersion: 1.2.3.4\n", "none"},                               // not a script
    };
    for (const auto& c : cases) {
        Write("C:\\tool.exe", c.script);
        win::VS_FIXEDFILEINFO info;
        const bool found = win::GetFileFixedVersion("C:\\tool.exe", info);
        EXPECT_EQ(found ? sim::VersionText(info) : "none", c.version) << c.script;
        EXPECT_EQ(win::GetFileVersionInfoSize("C:\\tool.exe") != 0, found) << c.script;
    }
}

} // namespace
