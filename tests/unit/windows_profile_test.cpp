// The Windows profile over the ready-made simulated PCs and their awkward variants.
#include "app/SetupMain.h"
#include "platform/Files.h"
#include "platform/System.h"
#include "platform/sim/Pc.h"
#include "platform/sim/PeWriter.h"
#include "platform/ui/Controls.h"
#include "unit/RecordingFrontEnd.h"
#include "unit/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace {

// The six values GetWindowsVersion is expected to report, in the order it takes its
// out-parameters.
struct Expected {
    int major, minor, servicePack;
    bool server, is64bit, embedded;
};

// One run: name is for traces and printing, profile picks a ready-made simulated PC, and a null
// hook leaves that part of the PC as it is.
struct ProfileCase {
    const char* name;
    const char* profile;
    // Changes to the PC before the run: its profile, or its system files.
    std::function<void(sim::Profile&)> changeProfile;
    // Receives the system folder with its trailing backslash, so a file name is simply appended,
    // e.g. system + "kernel32.dll".
    std::function<void(const std::string& systemFolder)> changeFiles;
    Expected expected;
};

// GoogleTest uses this to print a parameter in failure output, so a failing case reads as "8.1:
// kernel32.dll deleted: ...".
void PrintTo(const ProfileCase& c, std::ostream* out) {
    *out << c.profile << ": " << c.name;
}

// Overwrites kernel32.dll with a PE whose fixed version is a.b.9999.1; a failed ASSERT here only
// leaves this helper, and the calling test carries on.
void SetKernelVersion(const std::string& systemFolder, win::WORD a, win::WORD b) {
    ASSERT_TRUE(win::WriteFileBytes(systemFolder + "kernel32.dll",
                                    sim::MakeVersionedPe(sim::FixedVersion(a, b, 9999, 1))));
}

// Test names come from the index here, so inserting a case renames every case after it.
const ProfileCase Cases[] = {
    {"XP SP3 32-bit", "xp-sp3", nullptr, nullptr, {5, 1, 3, false, false, false}},
    {"XP x64 reports 5.2 and counts as a server", "xp-x64", nullptr, nullptr, {5, 2, 2, true, true, false}},
    {"Server 2003", "server-2003", nullptr, nullptr, {5, 2, 2, true, false, false}},
    {"7 workstation", "7", nullptr, nullptr, {6, 1, 0, false, false, false}},
    {"Server 2008 R2 by product type", "server-2008-r2", nullptr, nullptr, {6, 1, 1, true, true, false}},
    {"8.1: kernel32.dll says 6.3 where the query says 6.2",
     "8.1",
     nullptr,
     nullptr,
     {6, 3, 0, false, true, false}},
    {"10: kernel32.dll says 10.0", "10", nullptr, nullptr, {10, 0, 0, false, true, false}},
    {"XP embedded", "xp-embedded", nullptr, nullptr, {5, 1, 3, false, false, true}},
    {"7 SP1 x64: the native architecture, not the process's",
     "7-sp1-x64",
     nullptr,
     nullptr,
     {6, 1, 1, false, true, false}},
    {"kernel32.dll deleted: the query's 6.2 stands",
     "8.1",
     nullptr,
     [](const std::string& system) { ASSERT_TRUE(win::DeleteFile(system + "kernel32.dll")); },
     {6, 2, 0, false, true, false}},
    {"kernel32.dll of 6.0 on a 6.1 server: the file decides the server rule too",
     "server-2008-r2",
     nullptr,
     [](const std::string& system) { SetKernelVersion(system, 6, 0); },
     {6, 0, 1, true, true, false}},
    {"kernel32.dll of 5.2 under a workstation's 5.1 query: a server",
     "xp-sp3",
     nullptr,
     [](const std::string& system) { SetKernelVersion(system, 5, 2); },
     {5, 2, 3, true, false, false}},
    {"no GetNativeSystemInfo: not 64-bit, no error",
     "7-sp1-x64",
     [](sim::Profile& p) { p.hasNativeSystemInfo = false; },
     nullptr,
     {6, 1, 1, false, false, false}},
    {"failed version query: the run-time values and nothing else",
     "server-2008-r2",
     [](sim::Profile& p) {
         // Even on a server profile, a failed query is expected to give 6.0 with service pack 0
         // and every flag false.
         p.versionQueryFails = true;
         p.runtimeMajor = 6;
         p.runtimeMinor = 0;
     },
     nullptr,
     {6, 0, 0, false, false, false}},
    {"not an NT platform: the run-time values",
     "xp-embedded",
     [](sim::Profile& p) {
         // Here the run-time 4.90 is expected to come through unchanged, with no server, 64-bit or
         // embedded flag.
         p.platformId = win::VER_PLATFORM_WIN32_WINDOWS;
         p.runtimeMajor = 4;
         p.runtimeMinor = 90;
     },
     nullptr,
     {4, 90, 0, false, false, false}},
    {"NT older than 5: the run-time values",
     "xp-sp3",
     [](sim::Profile& p) {
         // The profile's own version and the run-time values are both set to 4.0, so the
         // expectation of 4.0 does not depend on which of them is read.
         p.majorVersion = 4;
         p.minorVersion = 0;
         p.runtimeMajor = 4;
         p.runtimeMinor = 0;
     },
     nullptr,
     {4, 0, 0, false, false, false}},
};

class WindowsProfileTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(WindowsProfileTest, FillsTheSixFields) {
    const ProfileCase& c = GetParam();
    SCOPED_TRACE(c.name);
    testsupport::TempPc pc(c.profile);
    // The hook works on the profile file itself: load it, change it, save it, then reload the PC
    // so later system calls see the change.
    if (c.changeProfile) {
        sim::Profile profile;
        std::string error;
        ASSERT_TRUE(profile.Load(pc.Root() / "profile.ini", error)) << error;
        c.changeProfile(profile);
        ASSERT_TRUE(profile.Save(pc.Root() / "profile.ini", error)) << error;
        sim::Pc::Use(pc.Root()); // reload the changed profile
    }
    testsupport::InstallRecordingFrontEnd();
    std::unique_ptr<TSetupMainForm> form(new TSetupMainForm(Application));
    // Must be set before changeFiles and GetWindowsVersion, because both use this folder for
    // kernel32.dll.
    form->SystemFolder = form->IncludeBackslash(win::GetSystemDirectory());
    if (c.changeFiles) c.changeFiles(form->SystemFolder);

    // Start from values that every case overwrites.
    int major = -1, minor = -1, servicePack = -1;
    // Each of these starts at the opposite of most expectations, and the numbers start at -1, so a
    // field left unwritten fails its check.
    bool server = true, is64bit = true, embedded = true;
    form->GetWindowsVersion(major, minor, servicePack, server, is64bit, embedded);

    EXPECT_EQ(major, c.expected.major);
    EXPECT_EQ(minor, c.expected.minor);
    EXPECT_EQ(servicePack, c.expected.servicePack);
    EXPECT_EQ(server, c.expected.server);
    EXPECT_EQ(is64bit, c.expected.is64bit);
    EXPECT_EQ(embedded, c.expected.embedded);
}

INSTANTIATE_TEST_SUITE_P(Profiles, WindowsProfileTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<ProfileCase>& info) {
                             // The descriptive case names contain spaces and punctuation, which
                             // GoogleTest does not allow in test names, so the index is used
                             // instead.
                             return "case" + std::to_string(info.index);
                         });

TEST(WindowsProfile, FillsTheFormsOwnFields) {
    testsupport::TempPc pc("server-2003");
    testsupport::InstallRecordingFrontEnd();
    std::unique_ptr<TSetupMainForm> form(new TSetupMainForm(Application));
    form->SystemFolder = form->IncludeBackslash(win::GetSystemDirectory());
    // Passes the form's own members as the out-parameters to show that writing straight into its
    // fields works; server-2003 should give 5.2 SP2 as a 32-bit server.
    form->GetWindowsVersion(form->WindowsMajorVersion, form->WindowsMinorVersion, form->WindowsServicePack,
                            form->WindowsServer, form->Windows64bit, form->WindowsEmbedded);
    EXPECT_EQ(form->WindowsMajorVersion, 5);
    EXPECT_EQ(form->WindowsMinorVersion, 2);
    EXPECT_EQ(form->WindowsServicePack, 2);
    EXPECT_TRUE(form->WindowsServer);
    EXPECT_FALSE(form->Windows64bit);
    EXPECT_FALSE(form->WindowsEmbedded);
}

} // namespace
