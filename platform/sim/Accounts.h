// The PC's local user accounts (for net user): the built-in Administrator and Guest and the
// profile's user. Internal to the sim backend.
#pragma once

#include <string>
#include <vector>

namespace sim {

class Store;
struct Profile;

struct Account {
    std::string name;
    bool active = false;
};

// A fresh PC has Administrator (active on XP and Server 2003, disabled from Vista on), Guest
// (disabled) and the profile's user (active). Names are compared without letter case.
std::vector<Account> ListAccounts(Store& store, const Profile& profile);
bool GetAccount(Store& store, const Profile& profile, const std::string& name, Account& account);
bool SetAccountActive(Store& store, const Profile& profile, const std::string& name, bool active);

} // namespace sim
