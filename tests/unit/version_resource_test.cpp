// Version resources on every backend: images the mingw toolchain built, read by the PE reader and
// through the file API, and the errors of files without a version.
#include "unit/SharedSupport.h"

#include "platform/Files.h"
#include "platform/Version.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string ReadFixture(const std::string& name) {
    std::ifstream in(std::filesystem::path(VALDORO_SOURCE_DIR) / "tests/fixtures/version" / name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void ExpectFixtureVersion(const win::VS_FIXEDFILEINFO& v, const std::string& name) {
    EXPECT_EQ(v.dwFileVersionMS, 0x00010002u) << name;
    EXPECT_EQ(v.dwFileVersionLS, 0x00030004u) << name;
    EXPECT_EQ(v.dwProductVersionMS, 0x00050006u) << name;
    EXPECT_EQ(v.dwProductVersionLS, 0x00070008u) << name;
}

TEST(PeVersion, ReadsImagesBuiltByTheMingwToolchain) {
    for (const char* name : {"versioned.exe", "versioned64.exe"}) {
        const auto v = win::ParsePeFixedVersion(ReadFixture(name));
        ASSERT_TRUE(v) << name;
        ExpectFixtureVersion(*v, name);
    }
}

TEST(PeVersion, ImageWithoutResourcesHasNoVersion) {
    const std::string image = ReadFixture("noversion.exe");
    ASSERT_EQ(image.substr(0, 2), "MZ");
    EXPECT_FALSE(win::ParsePeFixedVersion(image));
}

// The file API: the version of a file on the PC, and which error says there is none.
TEST(FileVersion, FilesWithAndWithoutVersion) {
    testsupport::TestFolder folder("version");
    for (const char* name : {"versioned.exe", "versioned64.exe", "noversion.exe"})
        ASSERT_TRUE(win::WriteFileBytes(folder / name, ReadFixture(name))) << name;
    ASSERT_TRUE(win::WriteFileBytes(folder / "plain.txt", "just text"));
    win::VS_FIXEDFILEINFO info;
    for (const char* name : {"versioned.exe", "versioned64.exe"}) {
        EXPECT_NE(win::GetFileVersionInfoSize(folder / name), 0u) << name;
        ASSERT_TRUE(win::GetFileFixedVersion(folder / name, info)) << name;
        ExpectFixtureVersion(info, name);
    }
    EXPECT_EQ(win::GetFileVersionInfoSize(folder / "plain.txt"), 0u);
    EXPECT_EQ(win::GetLastError(), win::ERROR_RESOURCE_DATA_NOT_FOUND);
    // An image without a resource section (an image with resources but no version: 1813).
    EXPECT_EQ(win::GetFileVersionInfoSize(folder / "noversion.exe"), 0u);
    EXPECT_EQ(win::GetLastError(), win::ERROR_RESOURCE_DATA_NOT_FOUND);
    EXPECT_FALSE(win::GetFileFixedVersion(folder / "noversion.exe", info));
    EXPECT_EQ(win::GetFileVersionInfoSize(folder / "missing.dll"), 0u);
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(win::GetFileFixedVersion(folder / "missing.dll", info));
}

} // namespace
