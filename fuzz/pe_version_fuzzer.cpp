// The version-resource reader on any bytes: a file the setup inspects may be anything.
#include "platform/Version.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string image(reinterpret_cast<const char*>(data), size);
    (void)win::ParsePeFixedVersion(image);
    return 0;
}
