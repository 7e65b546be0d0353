// The SQL Server client on ODBC. The backend names the driver and where a server name leads
// (platform/SqlRoute.h); everything else is shared. Every value of the connection string goes
// through ConnectionValue, and everything goes to and from the driver as UTF-16 (the wide
// calls), so that a password, name, batch or message outside ASCII arrives as typed.
#include "platform/Sql.h"

#include "platform/CodePage.h"
#include "platform/SqlRoute.h"

#ifdef _WIN32
#include <windows.h> // Windows' ODBC headers build on its types
#endif
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace sql {

namespace {

// A connection-string value as the driver will read it back: as it is when nothing in it could
// end it early (";", a leading "{", blanks at its ends), else in braces; each pair is ended by
// ";". A driver that reads "}}" as "}" gets every "}" doubled; one that ends a braced value at
// the first "};" cannot be given a value holding "};" (false).
bool ConnectionValue(const std::string& value, bool undoublesBraces, std::string& out) {
    const bool plain = value.find(';') == std::string::npos &&
                       (value.empty() || (value.front() != '{' && value.front() != ' ' && value.back() != ' '));
    if (plain) {
        out = value;
        return true;
    }
    if (!undoublesBraces) {
        if (value.find("};") != std::string::npos) return false;
        out = "{" + value + "}";
        return true;
    }
    out = "{";
    for (char c : value) {
        out += c;
        if (c == '}') out += '}';
    }
    out += "}";
    return true;
}

// UTF-8 to the driver's UTF-16 units, ended by a zero unit, and back.
std::vector<SQLWCHAR> Wide(const std::string& utf8) {
    std::string bytes = win::Utf8ToUtf16Le(utf8);
    std::vector<SQLWCHAR> units(bytes.size() / 2 + 1, 0);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units[i / 2] = static_cast<SQLWCHAR>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8));
    std::fill(bytes.begin(), bytes.end(), '\0');
    return units;
}

std::string Narrow(const SQLWCHAR* units, std::size_t count) {
    std::string bytes;
    bytes.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        bytes += static_cast<char>(units[i] & 0xFF);
        bytes += static_cast<char>((units[i] >> 8) & 0xFF);
    }
    return win::Utf16LeToUtf8(bytes);
}

// The driver manager's and driver's "[vendor][component]" prefixes go; the server's text stays.
std::string StripPrefixes(std::string text) {
    while (!text.empty() && text[0] == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) break;
        text.erase(0, close + 1);
    }
    return text;
}

// Text that might carry a secret loses it where it stands as the connection string's password
// (drivers echo connection strings in some errors); the same letters elsewhere stay.
std::string Scrub(std::string text, const std::string& secret) {
    if (secret.empty()) return text;
    for (const std::string& form : {"PWD=" + secret + ";", "PWD={" + secret + "};"}) {
        for (auto at = text.find(form); at != std::string::npos; at = text.find(form, at + 1))
            text.replace(at + 4, form.size() - 5, "********");
    }
    return text;
}

// The first diagnostic that carries a server error number, else the first one.
Error Diagnose(SQLSMALLINT type, SQLHANDLE handle, const std::string& secret) {
    Error first, server;
    bool haveFirst = false, haveServer = false;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        std::vector<SQLWCHAR> text(4096, 0);
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRecW(type, handle, i, state, &native, text.data(),
                                            static_cast<SQLSMALLINT>(text.size()), &length);
        if (!SQL_SUCCEEDED(rc)) break;
        const std::size_t units = std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)),
                                                        text.size() - 1);
        Error e;
        // FreeTDS numbers its own connection failures from 20000 with SQLSTATE class 08; those
        // are the client's, not the server's.
        const bool clientSide = native >= 20000 && native < 21000 && state[0] == '0' && state[1] == '8';
        if (clientSide) native = 0;
        e.Number = static_cast<int>(native);
        e.Message = Scrub(StripPrefixes(Narrow(text.data(), units)), secret);
        if (!haveFirst) {
            first = e;
            haveFirst = true;
        }
        if (native != 0 && !haveServer) {
            server = e;
            haveServer = true;
        }
    }
    if (haveServer) return server;
    if (haveFirst) return first;
    Error none;
    none.Message = "The SQL Server client failed without a message.";
    return none;
}

} // namespace

struct Connection::Impl {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool connected = false;
    std::string secret; // to keep it out of error texts

    void Free() {
        if (dbc != SQL_NULL_HDBC) {
            if (connected) SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            dbc = SQL_NULL_HDBC;
        }
        if (env != SQL_NULL_HENV) {
            SQLFreeHandle(SQL_HANDLE_ENV, env);
            env = SQL_NULL_HENV;
        }
        connected = false;
        secret.clear();
    }

    // Runs a batch and walks all its results; fetch gets the first column of the first row.
    bool Run(const std::string& batch, std::optional<std::string>* fetch, Error& error) {
        if (!connected) {
            error = {0, 0, 0, "The connection is not open."};
            return false;
        }
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
            error = Diagnose(SQL_HANDLE_DBC, dbc, secret);
            return false;
        }
        bool ok = true;
        bool fetched = false;
        std::vector<SQLWCHAR> wideBatch = Wide(batch);
        SQLRETURN rc = SQLExecDirectW(stmt, wideBatch.data(), SQL_NTS);
        for (;;) {
            if (rc == SQL_ERROR) {
                if (ok) error = Diagnose(SQL_HANDLE_STMT, stmt, secret);
                ok = false;
            } else if (rc == SQL_NO_DATA) {
                break;
            } else if (fetch != nullptr && !fetched) {
                SQLSMALLINT columns = 0;
                SQLNumResultCols(stmt, &columns);
                if (columns > 0) {
                    fetched = true;
                    if (SQL_SUCCEEDED(SQLFetch(stmt))) {
                        std::vector<SQLWCHAR> value;
                        bool isNull = false;
                        SQLWCHAR buffer[512];
                        constexpr std::size_t kUnits = sizeof buffer / sizeof buffer[0];
                        for (;;) {
                            SQLLEN indicator = 0;
                            const SQLRETURN got = SQLGetData(stmt, 1, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
                            if (got == SQL_NO_DATA) break;
                            if (!SQL_SUCCEEDED(got)) {
                                if (ok) error = Diagnose(SQL_HANDLE_STMT, stmt, secret);
                                ok = false;
                                break;
                            }
                            if (indicator == SQL_NULL_DATA) {
                                isNull = true;
                                break;
                            }
                            // Indicator counts bytes; a part that did not fit fills all but the
                            // ending zero unit.
                            const std::size_t n = indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buffer)
                                                      ? kUnits - 1
                                                      : static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR);
                            value.insert(value.end(), buffer, buffer + n);
                            if (got == SQL_SUCCESS) break;
                        }
                        if (!isNull) *fetch = Narrow(value.data(), value.size());
                    }
                }
            }
            rc = SQLMoreResults(stmt);
            if (rc == SQL_NO_DATA) break;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return ok;
    }
};

Connection::Connection() : impl_(std::make_unique<Impl>()) {}

Connection::~Connection() {
    impl_->Free();
}

bool Connection::Open(const ConnectParams& params, Error& error) {
    Close();
    error = Error{};
    Route route;
    if (!RouteConnection(params, route, error)) return false;
    if (!route.Reachable) {
        // No server answers at that name: the driver would wait for its time-out. So do we,
        // without sending anything anywhere.
        std::this_thread::sleep_for(std::chrono::seconds(std::max(params.TimeoutSeconds, 0)));
        error = {0, 0, 0, "SQL Server does not exist or access denied. (" + params.Host + ")"};
        return false;
    }
    Impl& d = *impl_;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &d.env)) ||
        !SQL_SUCCEEDED(SQLSetEnvAttr(d.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
        !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, d.env, &d.dbc))) {
        d.Free();
        error = {0, 0, 0, "The ODBC driver manager cannot be used."};
        return false;
    }
    const auto timeout = static_cast<SQLULEN>(std::max(params.TimeoutSeconds, 1));
    SQLSetConnectAttr(d.dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeout), 0);

    std::string user, password;
    if (params.Auth == Authentication::Windows) {
        user = route.WindowsUser;
        password = route.WindowsPassword;
    } else {
        user = params.User;
        password = params.Password;
    }
    std::string text;
    auto add = [&](const char* key, const std::string& value) {
        std::string quoted;
        if (!ConnectionValue(value, route.DriverUndoublesBraces, quoted)) return false;
        text += std::string(key) + "=" + quoted + ";";
        return true;
    };
    // The driver's name in braces as driver managers write it; a path stays as it is.
    bool expressed = true;
    if (route.Driver.find_first_of("/\\") == std::string::npos) {
        expressed = route.Driver.find('}') == std::string::npos;
        text += "DRIVER={" + route.Driver + "};";
    } else {
        expressed = add("DRIVER", route.Driver);
    }
    expressed = expressed && add("SERVER", route.Server);
    if (!route.Port.empty()) expressed = expressed && add("PORT", route.Port);
    text += route.DriverKeys;
    if (!params.Database.empty()) expressed = expressed && add("DATABASE", params.Database);
    if (route.TrustedConnection) text += "Trusted_Connection=yes;";
    else if (!user.empty()) expressed = expressed && add("UID", user) && add("PWD", password);
    d.secret = password;
    if (!expressed) {
        std::fill(text.begin(), text.end(), '\0');
        d.Free();
        error = {0, 0, 0, "The SQL Server driver cannot be given this login name, password or database name."};
        return false;
    }

    // The wide call: the driver takes UTF-16 as it is, where it would read narrow text as
    // Latin-1 or the ANSI code page.
    std::vector<SQLWCHAR> units = Wide(text);
    std::fill(text.begin(), text.end(), '\0');
    const SQLRETURN rc = SQLDriverConnectW(d.dbc, nullptr, units.data(), SQL_NTS, nullptr, 0, nullptr,
                                           SQL_DRIVER_NOPROMPT);
    // The connection string held the password: wipe it before anything else happens.
    std::fill(units.begin(), units.end(), 0);
    if (!SQL_SUCCEEDED(rc)) {
        error = Diagnose(SQL_HANDLE_DBC, d.dbc, d.secret);
        d.Free();
        return false;
    }
    d.connected = true;
    return true;
}

void Connection::Close() {
    impl_->Free();
}

bool Connection::Connected() const {
    return impl_->connected;
}

bool Connection::Execute(const std::string& batch, Error& error) {
    return impl_->Run(batch, nullptr, error);
}

bool Connection::QueryValue(const std::string& batch, std::optional<std::string>& value, Error& error) {
    value.reset();
    return impl_->Run(batch, &value, error);
}

} // namespace sql
