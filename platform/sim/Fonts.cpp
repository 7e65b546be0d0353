// Fonts loaded in the session and the messages broadcast to all windows, kept in the state store
// so that pcsim and later processes see them.
#include "platform/Fonts.h"

#include "platform/Files.h"
#include "platform/sim/FontStore.h"
#include "platform/sim/Pc.h"
#include "platform/sim/StoreSql.h"

namespace sim {

namespace {

// host_path is the primary key, so each resolved file has one row; loads counts AddFontResource
// calls not yet matched by RemoveFontResource.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS loaded_fonts (
    host_path TEXT PRIMARY KEY,
    windows_path TEXT NOT NULL,
    faces INTEGER NOT NULL,
    loads INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS broadcasts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    message INTEGER NOT NULL,
    wparam INTEGER NOT NULL,
    lparam INTEGER NOT NULL
);
)sql";

// Creates both tables if needed before handing out the store.
Store& FontStore() {
    Store& store = Pc::Current().GetStore();
    store.Exec(kSchema);
    return store;
}

// Reads four bytes most significant first: 00 00 00 02 gives 2; the caller must ensure at + 4 <=
// bytes.size().
std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// Where AddFontResource looks for a file: a bare name in the fonts folder, anything else as
// a path of its own.
std::string FontPath(const std::string& fileName) {
    // Any backslash, slash or colon makes the name a path of its own; "arial.ttf" becomes the
    // fonts folder plus \arial.ttf.
    if (fileName.find_first_of("\\/:") != std::string::npos) return fileName;
    const std::string& folder = Pc::Current().GetProfile().fontsFolder;
    return folder + "\\" + fileName;
}

bool ResolveFont(const std::string& fileName, fs::path& host) {
    win::DWORD error = 0;
    // An empty name fails with ERROR_INVALID_PARAMETER before resolving; otherwise the error
    // ResolvePath reports becomes the last error.
    if (fileName.empty() || !Pc::Current().ResolvePath(FontPath(fileName), host, error, ResolveMode::Existing)) {
        win::SetLastError(fileName.empty() ? win::ERROR_INVALID_PARAMETER : error);
        return false;
    }
    return true;
}

} // namespace

int FontFaceCount(const std::string& bytes) {
    // Twelve bytes cover both headers checked below, including the 32-bit count at offset 8.
    if (bytes.size() < 12) return 0;
    const std::string tag = bytes.substr(0, 4);
    if (tag == "ttcf") {
        // A collection: tag, version, number of fonts, then one table offset per font.
        const std::uint32_t count = BigEndian32(bytes, 8);
        // Zero fonts, more than 1024, or too few bytes for one 4-byte offset per font give 0;
        // three fonts need at least 24 bytes.
        if (count == 0 || count > 1024 || bytes.size() < 12 + 4 * static_cast<std::size_t>(count)) return 0;
        return static_cast<int>(count);
    }
    // One TrueType or OpenType font: the sfnt version, then the number of tables.
    if (tag == std::string("\x00\x01\x00\x00", 4) || tag == "true" || tag == "OTTO") {
        // The table count is the 16-bit big-endian value at offset 4; a font with no tables counts
        // as none.
        const unsigned tables = static_cast<unsigned char>(bytes[4]) << 8 | static_cast<unsigned char>(bytes[5]);
        return tables > 0 ? 1 : 0;
    }
    return 0;
}

std::string MakeFontFile(int faces) {
    auto be32 = [](std::uint32_t v) {
        std::string out;
        for (int shift = 24; shift >= 0; shift -= 8)
            out += static_cast<char>((v >> shift) & 0xFF);
        return out;
    };
    // sfnt header with one table record ("name"), pointing at nothing further.
    const std::string font = std::string("\x00\x01\x00\x00\x00\x01\x00\x10\x00\x00\x00\x00", 12) + "name" +
                             be32(0) + be32(0) + be32(0);
    // Zero or negative faces also give a single font.
    if (faces <= 1) return font;
    std::string out = "ttcf" + be32(0x00010000) + be32(static_cast<std::uint32_t>(faces));
    // Font data starts after the 12-byte collection header and the offsets: with 2 faces, first is
    // 20 and the offsets are 20 and 52.
    const std::uint32_t first = 12 + 4 * static_cast<std::uint32_t>(faces);
    for (int i = 0; i < faces; ++i)
        out += be32(first + static_cast<std::uint32_t>(i * font.size()));
    for (int i = 0; i < faces; ++i)
        out += font;
    return out;
}

std::vector<LoadedFont> ListLoadedFonts(Store& store) {
    store.Exec(kSchema);
    // Rowid keeps first-load order, since the upsert in AddFontResource updates the row in place.
    Statement query(store.Db(), "SELECT windows_path, faces, loads FROM loaded_fonts ORDER BY rowid");
    std::vector<LoadedFont> fonts;
    while (query.Step())
        fonts.push_back({query.Text(0), static_cast<int>(query.Int(1)), static_cast<int>(query.Int(2))});
    return fonts;
}

std::vector<Broadcast> ListBroadcasts(Store& store) {
    store.Exec(kSchema);
    Statement query(store.Db(), "SELECT message, wparam, lparam FROM broadcasts ORDER BY id");
    std::vector<Broadcast> sent;
    while (query.Step())
        sent.push_back({static_cast<win::UINT>(query.Int(0)), query.Int(1), query.Int(2)});
    return sent;
}

void ForgetLoadedFonts(Store& store) {
    store.Exec(kSchema);
    // Only loaded fonts are forgotten; recorded broadcasts stay.
    store.Exec("DELETE FROM loaded_fonts");
}

} // namespace sim

namespace win {

int AddFontResource(const std::string& fileName) {
    sim::fs::path host;
    if (!sim::ResolveFont(fileName, host)) return 0;
    std::string bytes;
    // The resolved host path is turned back into a Windows path to read the file's bytes.
    if (!ReadFileBytes(sim::Pc::Current().WindowsPathOf(host), bytes)) return 0;
    const int faces = sim::FontFaceCount(bytes);
    // A file that is not a font or collection fails with ERROR_INVALID_PARAMETER and is not
    // recorded.
    if (faces == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    sim::Store& store = sim::FontStore();
    sim::Statement add(store.Db(),
                       "INSERT INTO loaded_fonts (host_path, windows_path, faces, loads) VALUES (?, ?, ?, 1) "
                       "ON CONFLICT(host_path) DO UPDATE SET loads = loads + 1, faces = excluded.faces");
    // Keying on the lexically normalised host path makes two spellings of one file share a row.
    add.Bind(1, host.lexically_normal().string()).Bind(2, sim::Pc::Current().WindowsPathOf(host));
    add.Bind(3, std::int64_t{faces}).Run();
    return faces;
}

bool RemoveFontResource(const std::string& fileName) {
    sim::fs::path host;
    if (!sim::ResolveFont(fileName, host)) return false;
    sim::Store& store = sim::FontStore();
    // Reading the count and then decrementing or deleting happens in one transaction.
    sim::Transaction transaction(store);
    sim::Statement find(store.Db(), "SELECT loads FROM loaded_fonts WHERE host_path = ?");
    find.Bind(1, host.lexically_normal().string());
    // A file that is not loaded fails with ERROR_FILE_NOT_FOUND.
    if (!find.Step()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    const std::int64_t loads = find.Int(0);
    // The query is reset before other statements change the same row.
    find.Reset();
    // Example: a font added twice is decremented to 1 on the first removal, deleted on the second,
    // and a third removal fails.
    if (loads > 1) {
        sim::Statement less(store.Db(), "UPDATE loaded_fonts SET loads = loads - 1 WHERE host_path = ?");
        less.Bind(1, host.lexically_normal().string()).Run();
    } else {
        sim::Statement remove(store.Db(), "DELETE FROM loaded_fonts WHERE host_path = ?");
        remove.Bind(1, host.lexically_normal().string()).Run();
    }
    transaction.Commit();
    return true;
}

bool SendNotifyMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Only HWND_BROADCAST is recorded; any other handle fails with ERROR_INVALID_WINDOW_HANDLE.
    if (hWnd != HWND_BROADCAST) {
        // Messages to one window go through the window list of the PC, not this broadcast record.
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    sim::Store& store = sim::FontStore();
    sim::Statement record(store.Db(), "INSERT INTO broadcasts (message, wparam, lparam) VALUES (?, ?, ?)");
    // Each broadcast becomes one row, in sending order, with its parameters stored as 64-bit
    // integers.
    record.Bind(1, std::int64_t{msg}).Bind(2, static_cast<std::int64_t>(wParam)).Bind(3, std::int64_t{lParam}).Run();
    return true;
}

} // namespace win
