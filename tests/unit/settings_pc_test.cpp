// The settings file on the simulated PC: what only its files can be, a link that leads out of the
// PC and a pipe, is a settings file that cannot be read (the rest: settings_test.cpp).
#include "unit/TestSupport.h"

#include "app/Settings.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>

namespace {

const std::string IniPath = "C:\\Setup\\ValdoroSysSetup.ini";

TEST(Settings, FilesOnlyTheSimulatedPcHasAreRefused) {
    const struct {
        const char* name;
        std::function<void(testsupport::TempPc&)> plant;
        std::string error;
    } cases[] = {
        {"link_out_of_the_pc",
         [](testsupport::TempPc& pc) {
             std::ofstream(pc.Root() / "outside.ini") << "[Setup]\nUpdateServerHost=evil\n";
             std::filesystem::create_symlink(pc.Root() / "outside.ini", pc.Host(IniPath));
         },
         "ValdoroSysSetup.ini: cannot be read (error 5)"},
        // A pipe nobody writes to would hold the reader for good.
        {"fifo", [](testsupport::TempPc& pc) { ASSERT_EQ(::mkfifo(pc.Host(IniPath).c_str(), 0600), 0); },
         "ValdoroSysSetup.ini: cannot be read (it is not a regular file)"},
    };
    for (const auto& c : cases) {
        testsupport::TempPc pc("xp-sp3");
        ASSERT_TRUE(win::ForceDirectories("C:\\Setup"));
        c.plant(pc);
        TSetupSettings settings;
        std::string error;
        EXPECT_FALSE(LoadSettings(IniPath, settings, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(settings.UpdateServerHost, "127.0.0.1:84") << c.name;
    }
}

} // namespace
