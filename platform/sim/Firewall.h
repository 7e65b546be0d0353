// The firewall's rule table in the state store, as netsh changes it. Internal to the sim backend
// and pcsim.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class Store;

struct FirewallRule {
    std::int64_t id = 0;     // order of addition
    std::string family;      // "firewall" (the XP command family) or "advfirewall"
    std::string name;
    std::string direction;   // "in" or "out"
    std::string action;      // "allow", "block" or "bypass"
    std::string protocol;    // "any", "TCP", "UDP", ...
    std::string localPort;   // empty: any
    std::string program;     // empty: any program
    bool enabled = true;
    std::string profile;     // empty: all profiles
};

// Every rule, in the order it was added.
std::vector<FirewallRule> ListFirewallRules(Store& store);

} // namespace sim
