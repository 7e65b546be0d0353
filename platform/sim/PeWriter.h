// Minimal PE images that carry a version resource, for the system files of a simulated PC and
// for `pcsim mkfile --version`.
#pragma once

#include "platform/Version.h"

#include <optional>
#include <string>

namespace sim {

enum class PeKind { Pe32, Pe32Plus };

// A valid PE image (one .rsrc section holding a VS_VERSIONINFO with the fixed record, the
// StringFileInfo versions and a translation) that real tools and win::ParsePeFixedVersion read.
std::string MakeVersionedPe(const win::VS_FIXEDFILEINFO& version, PeKind kind = PeKind::Pe32);

// File and product version both a.b.c.d.
win::VS_FIXEDFILEINFO FixedVersion(win::WORD a, win::WORD b, win::WORD c, win::WORD d);
// "A.B.C.D" with four numbers of 0..65535; nullopt otherwise.
std::optional<win::VS_FIXEDFILEINFO> ParseVersionText(const std::string& text);
// "A.B.C.D" of the file version.
std::string VersionText(const win::VS_FIXEDFILEINFO& version);

} // namespace sim
