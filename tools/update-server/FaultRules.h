// Fault rules of the update server: which request paths misbehave, how, and how often.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct FaultAction {
    int Status = 0;                         // answer with this status instead of the file
    int DelayMs = 0;                        // wait before sending the headers
    std::optional<std::size_t> StallAfter;  // pause the body after this many bytes...
    int StallMs = 0;                        // ...for this long
    std::optional<std::size_t> CutAfter;    // close the connection after this many body bytes
    bool Drop = false;                      // close the connection without any response
    bool NoLastModified = false;            // leave out the Last-Modified header
    std::optional<long> RateBytesPerSecond; // send the body at this rate (instead of the line's)
    std::optional<int> RttMs;               // round trip before the answer (instead of the line's)
    enum class Range { Honour, Ignore, WrongStart, WrongLength, Unasked };
    Range RangeMode = Range::Honour; // how a Range header is answered

    std::string Describe() const;
};

struct FaultRule {
    std::string Pattern;       // exact path or a glob (fnmatch: * and ? also match '/')
    std::string Method;        // empty = GET and HEAD
    std::optional<long> First; // applies to the first N matching requests only
    long Used = 0;
    FaultAction Action;
    int Line = 0;
};

class FaultRules {
public:
    bool Load(const std::string& file, std::string& error);
    bool Parse(const std::string& text, std::string& error);
    // The first rule that matches and is not used up; counts the use.
    std::optional<FaultAction> Match(const std::string& method, const std::string& path);

private:
    std::mutex mutex_;
    std::vector<FaultRule> rules_;
};
