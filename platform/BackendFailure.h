// The one exception a backend throws for its own breakage (no simulated PC, a corrupt state
// store, a host call that fails in a way Windows never would). It is not an expected failure:
// no step turns it into a message of its own, and every catch-all lets it pass first.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace win {

class EBackendFailure : public std::exception {
public:
    explicit EBackendFailure(std::string what) : what_(std::move(what)) {}
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string what_;
};

} // namespace win
