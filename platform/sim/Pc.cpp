// The simulated PC of this process: found through VALDORO_PC, loaded once and kept.
#include "platform/sim/Pc.h"

#include "platform/BackendFailure.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace sim {

namespace {

std::mutex currentMutex;
std::unique_ptr<Pc> current; // the cached PC of this process

// Absolute, normalised and without a trailing separator, so that one folder has one spelling.
fs::path Canonical(const fs::path& root) {
    fs::path p = fs::absolute(root).lexically_normal();
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p;
}

} // namespace

Pc::Pc(fs::path root) : root_(std::move(root)) {
    std::string error;
    if (!profile_.Load(root_ / "profile.ini", error))
        throw win::EBackendFailure("cannot load the profile of the simulated PC " + root_.string() + ": " +
                                 error);
    store_ = std::make_unique<Store>(root_ / "state.db");
}

Pc& Pc::Current() {
    std::lock_guard lock(currentMutex);
    const char* env = std::getenv("VALDORO_PC");
    if (env == nullptr || *env == '\0') throw win::EBackendFailure("no simulated PC: VALDORO_PC is not set");
    fs::path root = Canonical(env);
    if (current && current->Root() == root) return *current;
    if (!IsPcFolder(root))
        throw win::EBackendFailure("not a simulated PC folder (no profile.ini and state.db): " + root.string());
    current.reset(new Pc(root));
    return *current;
}

void Pc::Use(const fs::path& root) {
    fs::path absolute = Canonical(root);
    std::lock_guard lock(currentMutex);
    ::setenv("VALDORO_PC", absolute.c_str(), 1);
    current.reset();
    if (IsPcFolder(absolute)) current.reset(new Pc(absolute));
}

bool Pc::IsPcFolder(const fs::path& root) {
    std::error_code ec;
    return fs::is_regular_file(root / "profile.ini", ec) && fs::is_regular_file(root / "state.db", ec);
}

Store& Pc::GetStore() {
    return *store_;
}

} // namespace sim
