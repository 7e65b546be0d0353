// Windows of the simulated PC's programs: rows in the state store, shared by every process. A
// message is a row that the sender adds and the owning program answers (pcsim window wait); the
// sender polls for the answer, so nothing but the store connects the two.
#include "platform/Windows.h"

#include "platform/sim/Pc.h"
#include "platform/sim/PathRules.h"
#include "platform/sim/Session.h"
#include "platform/sim/StoreSql.h"
#include "platform/sim/WindowStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace sim {

namespace {

// Used by SendMessage when VALDORO_SEND_TIMEOUT_MS is unset or not usable.
constexpr std::int64_t kDefaultSendLimitMs = 5000;
// Both waiting loops sleep this long between polls of the store, so a new message or answer is
// noticed roughly one slice after it is written.
constexpr auto kPollSlice = std::chrono::milliseconds(5);

// FromRow reads these columns by position. Changing the order here means changing the indexes
// there.
constexpr const char* kColumns = "SELECT hwnd, parent, owner, class_name, title, visible FROM windows";

WindowInfo FromRow(const Statement& row) {
    WindowInfo window;
    window.hwnd = static_cast<win::HWND>(row.Int(0));
    window.parent = static_cast<win::HWND>(row.Int(1));
    window.owner = row.Text(2);
    window.className = row.Text(3);
    window.title = row.Text(4);
    window.visible = row.Int(5) != 0;
    return window;
}

// Windows of programs that have ended go with them, as Windows destroys them.
void ForgetWindowsOfEndedPrograms(Store& store) {
    // The owners are collected first. The SELECT is finalized at the end of its block, so no
    // DELETE runs while that query is still stepping.
    std::vector<std::string> ended;
    {
        Statement owners(store.Db(), "SELECT DISTINCT owner FROM windows");
        while (owners.Step())
            if (!IsHolderAlive(owners.Text(0))) ended.push_back(owners.Text(0));
    }
    for (const std::string& owner : ended) {
        // Deleting by owner removes top-level windows and their buttons alike, because OpenWindow
        // gives each button row the opener's owner.
        Statement remove(store.Db(), "DELETE FROM windows WHERE owner = ?");
        remove.Bind(1, owner).Run();
    }
}

// A null pattern matches any value. Otherwise the comparison uses SameText.
bool Matches(const char* wanted, const std::string& actual) {
    return wanted == nullptr || win::SameText(wanted, actual);
}

// Messages for hwnd or one of its children that no one has answered yet, oldest first.
bool NextMessage(Store& store, win::HWND hwnd, std::int64_t& id, win::HWND& target, win::UINT& message) {
    Statement query(store.Db(), "SELECT id, hwnd, message FROM window_messages WHERE answered = 0 AND "
                                "(hwnd = ? OR hwnd IN (SELECT hwnd FROM windows WHERE parent = ?)) "
                                "ORDER BY id LIMIT 1");
    query.Bind(1, static_cast<std::int64_t>(hwnd)).Bind(2, static_cast<std::int64_t>(hwnd));
    if (!query.Step()) return false;
    id = query.Int(0);
    target = static_cast<win::HWND>(query.Int(1));
    message = static_cast<win::UINT>(query.Int(2));
    return true;
}

// The sender's poll in SendAndWait reads answered and result from this row and then deletes it.
void Answer(Store& store, std::int64_t id, std::int64_t result) {
    Statement update(store.Db(), "UPDATE window_messages SET answered = 1, result = ? WHERE id = ?");
    update.Bind(1, result).Bind(2, id).Run();
}

} // namespace

win::HWND OpenWindow(Store& store, const std::string& owner, const std::string& className,
                     const std::string& title, bool visible, const std::vector<std::string>& buttons) {
    // The transaction lets other processes see the window and all its buttons together or not at
    // all.
    Transaction transaction(store);
    Statement insert(store.Db(), "INSERT INTO windows (parent, owner, class_name, title, visible) "
                                 "VALUES (?, ?, ?, ?, ?)");
    insert.Bind(1, std::int64_t{0}).Bind(2, owner).Bind(3, className).Bind(4, title);
    insert.Bind(5, std::int64_t{visible ? 1 : 0}).Run();
    // The handle is the rowid of the top-level row. It is read before any button insert replaces
    // the last rowid, and each button row then gets it as parent.
    const auto hwnd = static_cast<win::HWND>(sqlite3_last_insert_rowid(store.Db()));
    for (const std::string& caption : buttons) {
        // The statement is reused for every button, with all five values bound again: parent is
        // the new window and visible is always 1.
        insert.Bind(1, static_cast<std::int64_t>(hwnd)).Bind(2, owner).Bind(3, std::string("Button"));
        insert.Bind(4, caption).Bind(5, std::int64_t{1}).Run();
    }
    transaction.Commit();
    return hwnd;
}

bool CloseWindow(Store& store, win::HWND hwnd) {
    Transaction transaction(store);
    // Only direct children are removed, which is the single level that OpenWindow creates.
    Statement remove(store.Db(), "DELETE FROM windows WHERE hwnd = ? OR parent = ?");
    remove.Bind(1, static_cast<std::int64_t>(hwnd)).Bind(2, static_cast<std::int64_t>(hwnd)).Run();
    // sqlite3_changes counts the rows this DELETE removed, so a handle with no row reports false.
    const bool closed = sqlite3_changes(store.Db()) > 0;
    transaction.Commit();
    return closed;
}

std::vector<WindowInfo> ListWindows(Store& store) {
    // Windows of ended programs are purged first, so EnumWindows and FindWindow never see them.
    // The largest handle is listed first.
    ForgetWindowsOfEndedPrograms(store);
    std::vector<WindowInfo> windows;
    Statement query(store.Db(), (std::string(kColumns) + " WHERE parent = 0 ORDER BY hwnd DESC").c_str());
    while (query.Step())
        windows.push_back(FromRow(query));
    return windows;
}

std::vector<WindowInfo> ListChildren(Store& store, win::HWND parent) {
    std::vector<WindowInfo> children;
    Statement query(store.Db(), (std::string(kColumns) + " WHERE parent = ? ORDER BY hwnd").c_str());
    query.Bind(1, static_cast<std::int64_t>(parent));
    while (query.Step())
        children.push_back(FromRow(query));
    return children;
}

bool GetWindow(Store& store, win::HWND hwnd, WindowInfo& window) {
    Statement query(store.Db(), (std::string(kColumns) + " WHERE hwnd = ?").c_str());
    query.Bind(1, static_cast<std::int64_t>(hwnd));
    if (!query.Step()) return false;
    window = FromRow(query);
    // A row whose owner has ended counts as no window. The purge runs only in that case, so
    // looking up a live window costs a single query.
    if (IsHolderAlive(window.owner)) return true;
    ForgetWindowsOfEndedPrograms(store);
    return false;
}

WindowMessage WaitForWindowMessage(Store& store, win::HWND hwnd, bool endSession, std::int64_t timeoutMs) {
    // A negative timeout puts the deadline in the past, but the check below ignores the deadline
    // in that case.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        WindowInfo window;
        // The window is checked every round, so the loop ends with Gone once CloseWindow or the
        // purge has removed it.
        if (!GetWindow(store, hwnd, window)) return WindowMessage{WindowMessage::Kind::Gone, {}};
        std::int64_t id = 0;
        win::HWND target = 0;
        win::UINT message = 0;
        // All pending messages are handled in id order within one round. Messages that do not end
        // the wait are answered 0, so their senders stop waiting.
        while (NextMessage(store, hwnd, id, target, message)) {
            // A click ends the wait only when it is aimed at a child button. A BM_CLICK sent to
            // the window itself falls through and is answered 0. If the button row has gone, the
            // reported caption is empty.
            if (message == win::BM_CLICK && target != hwnd) {
                WindowInfo button;
                GetWindow(store, target, button);
                Answer(store, id, 0);
                return WindowMessage{WindowMessage::Kind::Click, button.title};
            }
            if (message == win::WM_QUERYENDSESSION && target == hwnd) {
                // The sender receives 1 when endSession is true and 0 otherwise.
                Answer(store, id, endSession ? 1 : 0);
                return WindowMessage{WindowMessage::Kind::QueryEndSession, {}};
            }
            if (message == win::WM_CLOSE && target == hwnd) {
                Answer(store, id, 0);
                return WindowMessage{WindowMessage::Kind::Close, {}};
            }
            Answer(store, id, 0); // anything else: what the default window procedure gives
        }
        // The deadline is checked only after the queue is drained, so a timeout of 0 still handles
        // the messages already waiting, once.
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline)
            return WindowMessage{WindowMessage::Kind::TimedOut, {}};
        std::this_thread::sleep_for(kPollSlice);
    }
}

std::int64_t SendMessageLimitMs() {
    // The value must be decimal digits that strtoll consumes completely, and it must not be
    // negative. "250" gives 250; "5s", "-1" or an empty value fall back to 5000. A value of 0
    // gives a single check for an answer.
    const char* text = std::getenv("VALDORO_SEND_TIMEOUT_MS");
    if (text != nullptr && *text != '\0') {
        char* end = nullptr;
        const long long value = std::strtoll(text, &end, 10);
        if (end != nullptr && *end == '\0' && value >= 0) return value;
    }
    return kDefaultSendLimitMs;
}

} // namespace sim

namespace win {

namespace {

sim::Store& TheStore() {
    return sim::Pc::Current().GetStore();
}

bool Fail(DWORD code) {
    SetLastError(code);
    return false;
}

// The number of UTF-16 code units of a UTF-8 text, and the cut that keeps at most `units` of them.
std::size_t CutToUtf16Units(const std::string& text, std::size_t units, std::size_t& counted) {
    // Code units are counted from lead bytes. A 4-byte sequence is a surrogate pair and counts 2;
    // every other sequence counts 1. Example: "aé" plus a 4-byte emoji, with units 2, counts 'a'
    // and 'é', stops before the emoji, and cuts at byte 3.
    counted = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::size_t width = length == 4 ? 2 : 1;
        if (counted + width > units) break;
        counted += width;
        i += length;
    }
    // min keeps the cut inside the text when a final sequence claims more bytes than remain.
    return std::min(i, text.size());
}

} // namespace

bool EnumWindows(WNDENUMPROC callback, LPARAM lParam) {
    for (const sim::WindowInfo& window : sim::ListWindows(TheStore()))
        if (!callback(window.hwnd, lParam)) return false;
    return true;
}

int GetWindowText(HWND window, std::string& text, int maxCount) {
    text.clear();
    sim::WindowInfo info;
    if (!sim::GetWindow(TheStore(), window, info)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // maxCount includes room for a terminating null, so at most maxCount - 1 units are copied. For
    // example, title "Setup" with maxCount 4 gives "Set" and returns 3. A maxCount of 0 or 1 gives
    // empty text.
    if (maxCount <= 1) return 0;
    std::size_t counted = 0;
    text = info.title.substr(0, CutToUtf16Units(info.title, static_cast<std::size_t>(maxCount - 1), counted));
    return static_cast<int>(counted);
}

bool IsWindowVisible(HWND window) {
    sim::WindowInfo info;
    if (!sim::GetWindow(TheStore(), window, info)) return false;
    if (!info.visible) return false;
    // A window counts as visible only if it and every ancestor are visible. An ancestor with no
    // live row makes it invisible.
    return info.parent == 0 || IsWindowVisible(info.parent);
}

bool ShowWindow(HWND window, int command) {
    sim::WindowInfo info;
    if (!sim::GetWindow(TheStore(), window, info)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    sim::Statement update(TheStore().Db(), "UPDATE windows SET visible = ? WHERE hwnd = ?");
    // Every command other than SW_HIDE shows the window. The return value is the visibility before
    // the call.
    update.Bind(1, std::int64_t{command == SW_HIDE ? 0 : 1}).Bind(2, static_cast<std::int64_t>(window)).Run();
    return info.visible;
}

bool IsWindow(HWND window) {
    sim::WindowInfo info;
    return sim::GetWindow(TheStore(), window, info);
}

HWND FindWindow(const char* className, const char* windowName) {
    for (const sim::WindowInfo& window : sim::ListWindows(TheStore()))
        if (sim::Matches(className, window.className) && sim::Matches(windowName, window.title)) return window.hwnd;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
}

HWND FindWindowEx(HWND parent, HWND childAfter, const char* className, const char* windowName) {
    // With a nonzero childAfter, candidates up to and including it are skipped. If childAfter is
    // not among them, nothing matches and the call fails with ERROR_FILE_NOT_FOUND.
    bool after = childAfter == 0;
    const std::vector<sim::WindowInfo> candidates =
        parent == 0 ? sim::ListWindows(TheStore()) : sim::ListChildren(TheStore(), parent);
    for (const sim::WindowInfo& window : candidates) {
        if (!after) {
            after = window.hwnd == childAfter;
            continue;
        }
        if (sim::Matches(className, window.className) && sim::Matches(windowName, window.title)) return window.hwnd;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
}

namespace {

// Posts the message and waits up to limitMs for the owning program's answer.
bool SendAndWait(HWND window, UINT message, WPARAM wParam, LPARAM lParam, std::int64_t limitMs, LRESULT& answer) {
    sim::Store& store = TheStore();
    sim::WindowInfo info;
    if (!sim::GetWindow(store, window, info)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    std::int64_t id = 0;
    {
        sim::Statement insert(store.Db(), "INSERT INTO window_messages (hwnd, message, wparam, lparam) "
                                          "VALUES (?, ?, ?, ?)");
        insert.Bind(1, static_cast<std::int64_t>(window)).Bind(2, static_cast<std::int64_t>(message));
        insert.Bind(3, static_cast<std::int64_t>(wParam)).Bind(4, static_cast<std::int64_t>(lParam)).Run();
        // The row id identifies this message for polling and for deleting it.
        id = sqlite3_last_insert_rowid(store.Db());
    }
    // forget deletes the row on every exit, so answered and abandoned messages do not pile up. A
    // message that times out and is removed before the owner reads it is never answered.
    auto forget = [&] {
        sim::Statement remove(store.Db(), "DELETE FROM window_messages WHERE id = ?");
        remove.Bind(1, id).Run();
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        {
            sim::Statement query(store.Db(), "SELECT answered, result FROM window_messages WHERE id = ?");
            query.Bind(1, id);
            if (query.Step() && query.Int(0) != 0) {
                answer = static_cast<LRESULT>(query.Int(1));
                // Reset ends this read before forget deletes the same row on the same connection.
                query.Reset();
                forget();
                SetLastError(ERROR_SUCCESS);
                return true;
            }
        }
        // If the owner closes the window or ends, the wait stops with ERROR_INVALID_WINDOW_HANDLE
        // instead of running out the limit.
        if (!sim::GetWindow(store, window, info)) {
            forget();
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            forget();
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
        std::this_thread::sleep_for(sim::kPollSlice);
    }
}

} // namespace

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT answer = 0;
    // A failure returns 0, which can be told apart from a genuine answer of 0 only by the last
    // error. A success sets the last error to ERROR_SUCCESS.
    return SendAndWait(window, message, wParam, lParam, sim::SendMessageLimitMs(), answer) ? answer : 0;
}

bool SendMessageTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT, UINT timeoutMs,
                        LRESULT& result) {
    // result is zeroed first, so it holds 0 on every failure. The unnamed flags argument is
    // ignored.
    result = 0;
    return SendAndWait(window, message, wParam, lParam, timeoutMs, result);
}

} // namespace win
