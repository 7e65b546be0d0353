// The state store of a simulated PC: one SQLite file shared by every process that works on the
// PC, in WAL mode with a busy time-out so that concurrent writers wait instead of failing.
#include "platform/BackendFailure.h"
#include "platform/sim/Pc.h"
#include "platform/sim/Session.h"
#include "platform/sim/StoreSql.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace sim {

namespace {

// A writer waits this long for another process's write to end (a big import takes minutes);
// VALDORO_STORE_WAIT_MS shortens it for tests. Readers never wait: WAL gives them the last
// committed state while a write goes on.
constexpr int kWriterWaitMs = 600000;

// Accepts only a whole decimal from 0 to 600000; an empty value, "12x", "-1" or anything above the
// maximum falls back to 600000 ms, while "250" gives 250 ms.
int WriterWaitMs() {
    const char* text = std::getenv("VALDORO_STORE_WAIT_MS");
    if (text == nullptr || *text == '\0') return kWriterWaitMs;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value >= 0 && value <= kWriterWaitMs ? static_cast<int>(value) : kWriterWaitMs;
}

// The tables the schema creates, read from its text.
std::vector<std::string> SchemaTables(const std::string& schema) {
    // Each name is the text after the marker up to the first space or "(", so "keys (" gives
    // "keys"; HasSchema checks only tables declared in exactly this form.
    std::vector<std::string> names;
    const std::string marker = "CREATE TABLE IF NOT EXISTS ";
    for (auto at = schema.find(marker); at != std::string::npos; at = schema.find(marker, at + 1)) {
        const auto start = at + marker.size();
        names.push_back(schema.substr(start, schema.find_first_of(" (", start) - start));
    }
    return names;
}

// Registry keys form a tree; the three roots have fixed ids (HKEY_CLASSES_ROOT is a view of
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes). Names are unique per parent in ASCII-folded form, as
// Windows compares key and value names without regard to letter case.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys (
    id INTEGER PRIMARY KEY,
    parent_id INTEGER REFERENCES keys(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    name_fold TEXT NOT NULL,
    UNIQUE (parent_id, name_fold)
);
INSERT OR IGNORE INTO keys (id, parent_id, name, name_fold) VALUES
    (1, NULL, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine'),
    (2, NULL, 'HKEY_CURRENT_USER', 'hkey_current_user'),
    (3, NULL, 'HKEY_USERS', 'hkey_users');
CREATE TABLE IF NOT EXISTS key_values (
    id INTEGER PRIMARY KEY,
    key_id INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    name_fold TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    UNIQUE (key_id, name_fold)
);
CREATE TABLE IF NOT EXISTS services (
    name TEXT PRIMARY KEY COLLATE NOCASE,
    display_name TEXT NOT NULL,
    state INTEGER NOT NULL,
    start_type INTEGER NOT NULL,
    pending_state INTEGER NOT NULL DEFAULT 0,
    pending_until_ms INTEGER NOT NULL DEFAULT 0,
    pending_target INTEGER NOT NULL DEFAULT 0,
    start_ms INTEGER NOT NULL DEFAULT 300,
    stop_ms INTEGER NOT NULL DEFAULT 300
);
CREATE TABLE IF NOT EXISTS file_locks (
    host_path TEXT PRIMARY KEY,
    holder TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS programs (
    pid INTEGER PRIMARY KEY,
    holder TEXT NOT NULL,
    windows_path TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS restart_request (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    flags INTEGER NOT NULL,
    reason INTEGER NOT NULL,
    program TEXT NOT NULL,
    requested_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS accounts (
    name TEXT PRIMARY KEY COLLATE NOCASE,
    active INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS windows (
    hwnd INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER NOT NULL DEFAULT 0,
    owner TEXT NOT NULL,
    class_name TEXT NOT NULL,
    title TEXT NOT NULL,
    visible INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS window_messages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    hwnd INTEGER NOT NULL,
    message INTEGER NOT NULL,
    wparam INTEGER NOT NULL,
    lparam INTEGER NOT NULL,
    answered INTEGER NOT NULL DEFAULT 0,
    result INTEGER NOT NULL DEFAULT 0
);
)sql";

// A null handle means sqlite3_open_v2 could not allocate one, which is reported as out of memory.
std::string DescribeFailure(sqlite3* db, const fs::path& file, const std::string& what) {
    const int code = db != nullptr ? sqlite3_errcode(db) : SQLITE_NOMEM;
    const std::string message = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
        return "the state store " + file.string() + " is corrupt: " + message;
    return "cannot " + what + " the state store " + file.string() + ": " + message;
}

} // namespace

Store::Store(const fs::path& databaseFile) {
    auto fail = [&](const char* what) {
        // The message is read before the handle is closed, because it belongs to the handle.
        sqlite3* failed = db_;
        db_ = nullptr;
        std::string message = DescribeFailure(failed, databaseFile, what);
        sqlite3_close(failed); // also ends an open transaction
        throw win::EBackendFailure(message);
    };
    // FULLMUTEX serializes calls on this single connection, so several threads may share it.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    // sqlite3_open_v2 can return a handle even when it fails; fail reads that handle's message and
    // closes it.
    if (sqlite3_open_v2(databaseFile.c_str(), &db_, flags, nullptr) != SQLITE_OK) fail("open");
    file_ = databaseFile;
    waitMs_ = WriterWaitMs();
    // The busy time-out covers every statement on this connection, BEGIN IMMEDIATE included.
    sqlite3_busy_timeout(db_, waitMs_);
    // SQLite reads the file lazily: a file that is not a database fails at the first pragma.
    const char* setup = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;";
    if (sqlite3_exec(db_, setup, nullptr, nullptr, nullptr) != SQLITE_OK) fail("open");
    // When every table already exists, no write lock is taken at all.
    if (HasSchema()) return; // opening only reads: a reader never waits for a running write
    // BEGIN IMMEDIATE takes the write lock first, so two processes setting up at once run one
    // after the other; the second is left unchanged by IF NOT EXISTS and INSERT OR IGNORE.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("set up");
}

// Returns true only when every table of the schema exists; a failed prepare counts as missing, so
// the constructor goes on to create them.
bool Store::HasSchema() {
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", -1, &query,
                           nullptr) != SQLITE_OK)
        return false;
    bool complete = true;
    for (const std::string& table : SchemaTables(kSchema)) {
        sqlite3_bind_text(query, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        complete = sqlite3_step(query) == SQLITE_ROW;
        sqlite3_reset(query);
        if (!complete) break;
    }
    sqlite3_finalize(query);
    return complete;
}

std::string Store::BusyMessage() const {
    // 600000 ms reads as "600 s", while 1500 stays "1500 ms", and so does 0.
    const std::string waited = waitMs_ >= 1000 && waitMs_ % 1000 == 0 ? std::to_string(waitMs_ / 1000) + " s"
                                                                       : std::to_string(waitMs_) + " ms";
    return "the state store " + file_.string() + " stayed locked by another program's change for " + waited +
           "; nothing was changed, try again when it has finished";
}

Store::~Store() {
    // sqlite3_close_v2 defers the close until every statement is finalized.
    if (db_ != nullptr) sqlite3_close_v2(db_);
}

void Store::Exec(const std::string& sql) {
    char* message = nullptr;
    if (const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message); rc != SQLITE_OK) {
        std::string text = message != nullptr ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        // Masking with 0xFF strips the extended result code, so every variant of SQLITE_BUSY is
        // reported as a busy store.
        if ((rc & 0xFF) == SQLITE_BUSY) throw win::EBackendFailure(BusyMessage());
        throw win::EBackendFailure("state store: " + text);
    }
}

bool Store::IsLocked(const fs::path& hostPath) {
    // Paths are normalized lexically only, so "a/./b" and "a/b" share one lock, but symbolic links
    // are not resolved.
    const std::string key = hostPath.lexically_normal().string();
    Statement query(db_, "SELECT holder FROM file_locks WHERE host_path = ?");
    query.Bind(1, key);
    if (!query.Step()) return false;
    // A program's lock ends with the program, even when no one saw it end.
    if (IsHolderAlive(query.Text(0))) return true;
    Statement remove(db_, "DELETE FROM file_locks WHERE host_path = ?");
    remove.Bind(1, key).Run();
    return false;
}

void Store::Lock(const fs::path& hostPath, const std::string& holder) {
    // REPLACE lets a new holder take over an existing lock without any check.
    Statement insert(db_, "INSERT OR REPLACE INTO file_locks (host_path, holder) VALUES (?, ?)");
    insert.Bind(1, hostPath.lexically_normal().string()).Bind(2, holder).Run();
}

void Store::Unlock(const fs::path& hostPath) {
    Statement remove(db_, "DELETE FROM file_locks WHERE host_path = ?");
    remove.Bind(1, hostPath.lexically_normal().string()).Run();
}

void Store::UnlockAll() {
    Exec("DELETE FROM file_locks");
}

// --- Statement ---

Statement::Statement(sqlite3* db, const char* sql) : db_(db), sql_(sql) {
    // A failed prepare throws with the SQL text, so the failing statement can be found.
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK)
        throw win::EBackendFailure("state store: " + std::string(sqlite3_errmsg(db_)) + " in: " + sql_);
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement& Statement::Bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

Statement& Statement::Bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so temporaries may be passed.
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::BindBlob(int index, const std::string& bytes) {
    // A zero-length blob must stay a blob, not NULL.
    sqlite3_bind_blob(stmt_, index, bytes.empty() ? "" : bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::BindNull(int index) {
    sqlite3_bind_null(stmt_, index);
    return *this;
}

bool Statement::Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    if ((rc & 0xFF) == SQLITE_BUSY)
        throw win::EBackendFailure("state store: it stayed locked by another program's change; nothing was "
                                 "changed, try again when it has finished");
    throw win::EBackendFailure("state store: " + std::string(sqlite3_errmsg(db_)) + " in: " + sql_);
}

void Statement::Run() {
    // Steps through every row and discards it, then Reset clears the bindings so the statement can
    // be run again.
    while (Step()) {
    }
    Reset();
}

void Statement::Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

std::int64_t Statement::Int(int column) const {
    // A NULL column reads as 0.
    return sqlite3_column_int64(stmt_, column);
}

std::string Statement::Text(int column) const {
    const auto* text = sqlite3_column_text(stmt_, column);
    // A NULL column reads as "", just like empty text; IsNull tells the two apart.
    if (text == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::string Statement::Blob(int column) const {
    const void* blob = sqlite3_column_blob(stmt_, column);
    if (blob == nullptr) return {};
    return std::string(static_cast<const char*>(blob),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool Statement::IsNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

// --- Transaction ---

Transaction::Transaction(Store& store) : store_(store) {
    // Only the outermost transaction begins and owns the work; nested ones do nothing, so the
    // outer Commit or rollback decides for all.
    if (sqlite3_get_autocommit(store_.Db()) != 0) {
        store_.Exec("BEGIN IMMEDIATE");
        owner_ = true;
    }
}

Transaction::~Transaction() {
    // A transaction that ends without Commit, or after a failed COMMIT, rolls back here; errors
    // are ignored because a destructor must not throw.
    if (owner_ && !done_) sqlite3_exec(store_.Db(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
    // If COMMIT throws, done_ stays false and the destructor rolls back; a nested transaction only
    // marks itself done.
    if (owner_ && !done_) store_.Exec("COMMIT");
    done_ = true;
}

std::int64_t NowMs() {
    using namespace std::chrono;
    // Wall-clock milliseconds since 1970, which move whenever the system clock is set.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace sim
