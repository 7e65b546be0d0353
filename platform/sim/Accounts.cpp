// Local user accounts of the simulated PC, in the state store; made on first use from the profile.
#include "platform/sim/Accounts.h"

#include "platform/sim/Pc.h"
#include "platform/sim/StoreSql.h"

#include <sqlite3.h>

namespace sim {

namespace {

// Seeds the table only when it holds no rows. The seeding inserts run inside one transaction that
// Commit closes; an early return skips Commit.
void EnsureAccounts(Store& store, const Profile& profile) {
    Transaction transaction(store);
    Statement count(store.Db(), "SELECT COUNT(*) FROM accounts");
    count.Step();
    if (count.Int(0) > 0) return;
    Statement insert(store.Db(), "INSERT OR IGNORE INTO accounts (name, active) VALUES (?, ?)");
    // Administrator is active only before major version 6: 5 gives 1, 6 gives 0.
    insert.Bind(1, std::string("Administrator"))
        .Bind(2, std::int64_t{profile.majorVersion < 6 ? 1 : 0})
        .Run();
    insert.Bind(1, std::string("Guest")).Bind(2, std::int64_t{0}).Run();
    // The profile's user is the one logged on, so it is active whoever it is.
    Statement user(store.Db(), "INSERT INTO accounts (name, active) VALUES (?, 1) "
                               "ON CONFLICT (name) DO UPDATE SET active = 1");
    user.Bind(1, profile.userName).Run();
    transaction.Commit();
}

} // namespace

// Every call seeds first, so a fresh store lists the three accounts, ordered without letter case.
std::vector<Account> ListAccounts(Store& store, const Profile& profile) {
    EnsureAccounts(store, profile);
    std::vector<Account> accounts;
    Statement query(store.Db(), "SELECT name, active FROM accounts ORDER BY name COLLATE NOCASE");
    while (query.Step())
        accounts.push_back(Account{query.Text(0), query.Int(1) != 0});
    return accounts;
}

bool GetAccount(Store& store, const Profile& profile, const std::string& name, Account& account) {
    EnsureAccounts(store, profile);
    Statement query(store.Db(), "SELECT name, active FROM accounts WHERE name = ?");
    query.Bind(1, name);
    if (!query.Step()) return false;
    account = Account{query.Text(0), query.Int(1) != 0};
    return true;
}

bool SetAccountActive(Store& store, const Profile& profile, const std::string& name, bool active) {
    EnsureAccounts(store, profile);
    Statement update(store.Db(), "UPDATE accounts SET active = ? WHERE name = ?");
    update.Bind(1, std::int64_t{active ? 1 : 0}).Bind(2, name).Run();
    // sqlite3_changes counts the rows the UPDATE matched, so an unknown name gives false, while
    // setting the state an account already has still gives true.
    return sqlite3_changes(store.Db()) > 0;
}

} // namespace sim
