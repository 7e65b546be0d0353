// Shared helpers of the unit tests: a simulated PC in a scratch folder.
#pragma once

#include "platform/sim/Pc.h"

#include <filesystem>
#include <string>

namespace testsupport {

// Creates a simulated PC from a ready-made profile in a new scratch folder, makes it the PC
// of this process (sim::Pc::Use) and removes the folder when it goes.
class TempPc {
public:
    explicit TempPc(const std::string& profile = "xp-sp3", const sim::CreateOptions& options = {});
    ~TempPc();
    TempPc(const TempPc&) = delete;
    TempPc& operator=(const TempPc&) = delete;
    const std::filesystem::path& Root() const { return root_; }
    // The host path of a Windows path on this PC (the path need not exist).
    std::filesystem::path Host(const std::string& windowsPath) const;

private:
    std::filesystem::path root_;
};

// A fresh scratch folder (removed by the caller or left for inspection under /tmp).
std::filesystem::path ScratchFolder(const std::string& prefix);

// Paths of the built programs (from the environment CTest sets, or the build folder).
std::string PcsimPath();
std::string SetupPath();
std::string UpdateServerPath();

} // namespace testsupport
