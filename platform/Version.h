// Version resources: the fixed file version of a file (GetFileVersionInfo, VerQueryValue "\\").
#pragma once

#include "platform/WinTypes.h"

#include <optional>
#include <string>

namespace win {

struct VS_FIXEDFILEINFO {
    DWORD dwFileVersionMS = 0;
    DWORD dwFileVersionLS = 0;
    DWORD dwProductVersionMS = 0;
    DWORD dwProductVersionLS = 0;
};

// GetFileVersionInfoSize: 0 (last error 1813 or 2) when the file has no version resource.
DWORD GetFileVersionInfoSize(const std::string& path);
// GetFileVersionInfo + VerQueryValue("\\"): false when there is no fixed version record.
bool GetFileFixedVersion(const std::string& path, VS_FIXEDFILEINFO& info);
// The same, from the bytes of a PE image (used by the backend and by tests). `hasResources`, when
// given, says whether the image has a resource section it could read: Windows tells an image
// without one (1812) from one without a version resource (1813).
std::optional<VS_FIXEDFILEINFO> ParsePeFixedVersion(const std::string& image, bool* hasResources = nullptr);

} // namespace win
