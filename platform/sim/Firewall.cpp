// netsh: the firewall command families of the PC's Windows ("firewall" from XP SP2 and Server
// 2003 SP1, "advfirewall" from Vista) over one rule table in the state store.
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "platform/sim/Builtins.h"
#include "platform/sim/Firewall.h"
#include "platform/sim/Pc.h"
#include "platform/sim/StoreSql.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>

namespace sim {

namespace {

// The firewall_rules table holds both command families, told apart by the family column; an empty
// local_port, program or profile means any, and enabled is stored as 0 or 1.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS firewall_rules (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    family TEXT NOT NULL,
    name TEXT NOT NULL,
    direction TEXT NOT NULL,
    action TEXT NOT NULL,
    protocol TEXT NOT NULL,
    local_port TEXT NOT NULL,
    program TEXT NOT NULL,
    enabled INTEGER NOT NULL,
    profile TEXT NOT NULL
);
)sql";

// Texts netsh prints (our wording).
constexpr const char* kOk = "확인.";
constexpr const char* kNotFound = "다음 명령을 찾을 수 없습니다: ";
// Printed when advfirewall show or delete finds no rule that fits the filter.
constexpr const char* kNoMatch = "지정한 조건에 맞는 규칙이 없습니다.";
constexpr const char* kBadValue = "지정한 값이 올바르지 않습니다: ";
constexpr const char* kMissing = "필요한 값이 빠졌습니다: ";
// Also printed when firewall delete finds no entry to remove, not only when add names a program
// file that does not exist.
constexpr const char* kFileNotFound = "지정한 파일을 찾을 수 없습니다.";
constexpr const char* kPortNeedsProtocol = "포트를 지정하려면 protocol을 TCP 또는 UDP로 지정해야 합니다.";
constexpr const char* kDeprecated =
    "\n중요: 명령을 실행했습니다.\n그러나 \"netsh firewall\"은 더 이상 쓰지 않는 명령입니다.\n"
    "대신 \"netsh advfirewall firewall\"을 쓰십시오.\n";

// Rebuilds a command line for error texts, quoting only arguments that contain a space: {"add",
// "my app"} gives add "my app".
std::string Join(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) {
        if (!out.empty()) out += ' ';
        out += a.find(' ') != std::string::npos ? "\"" + a + "\"" : a;
    }
    return out;
}

// Runs the CREATE IF NOT EXISTS schema on each call, so the table exists before any read or write,
// even on a PC where netsh has never run.
Store& PcStore() {
    Store& store = Pc::Current().GetStore();
    store.Exec(kSchema);
    return store;
}

// Prints the text as one line and returns 1, the exit code for a failed command.
int Fail(const std::string& text) {
    std::cout << text << "\n";
    return 1;
}

// Prints the success text and returns the exit code 0.
int Done() {
    std::cout << kOk << "\n";
    return 0;
}

void Insert(Store& store, const FirewallRule& r) {
    Statement insert(store.Db(),
                     "INSERT INTO firewall_rules (family, name, direction, action, protocol, local_port, program, "
                     "enabled, profile) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Parameters are numbered from 1 in column order; enabled goes in as the integer 1 or 0, which
    // ListFirewallRules turns back into a bool.
    insert.Bind(1, r.family).Bind(2, r.name).Bind(3, r.direction).Bind(4, r.action).Bind(5, r.protocol);
    insert.Bind(6, r.localPort).Bind(7, r.program).Bind(8, std::int64_t{r.enabled ? 1 : 0}).Bind(9, r.profile);
    insert.Run();
}

void Remove(Store& store, std::int64_t id) {
    Statement remove(store.Db(), "DELETE FROM firewall_rules WHERE id = ?");
    remove.Bind(1, id).Run();
}

// A port list as netsh takes it: numbers 1-65535, ranges "a-b", separated by commas, or "any".
bool ValidPorts(const std::string& text) {
    // The word any passes in any letter case; everything else must parse as a list of numbers or
    // ranges.
    if (win::LowerAscii(text) == "any") return true;
    std::size_t start = 0;
    // Uses <= so that a trailing comma yields one more, empty part, which fails: "80," is
    // rejected, as is an empty text.
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const auto dash = part.find('-');
        // Checks both ends of a range; with no dash the whole part is checked twice, and "1-2-3"
        // fails because "2-3" is not all digits.
        for (const std::string& n : {part.substr(0, dash), dash == std::string::npos ? part : part.substr(dash + 1)}) {
            // The five-digit limit keeps stol from overflowing before the range check.
            if (n.empty() || n.size() > 5 || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return false;
            const long value = std::stol(n);
            if (value < 1 || value > 65535) return false;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

bool SamePath(const std::string& a, const std::string& b) {
    // Compares paths without regard to ASCII letter case; separators and other spellings are not
    // normalised.
    return win::LowerAscii(a) == win::LowerAscii(b);
}

// --- "firewall" (Windows XP SP2, Server 2003 SP1; kept, deprecated, from Vista on) ---

// Positional parameters with the named form (name=value) allowed for each.
bool Bind(const std::vector<std::string>& args, const std::vector<std::string>& names,
          std::map<std::string, std::string>& out, std::string& bad) {
    // Index of the next positional name; it only moves forward.
    std::size_t next = 0;
    for (const std::string& arg : args) {
        const auto eq = arg.find('=');
        if (eq != std::string::npos) {
            // Only a known name before = makes a named argument; "foo=1" falls through and is
            // taken as a positional value, equal sign included.
            const std::string key = win::LowerAscii(arg.substr(0, eq));
            if (std::find(names.begin(), names.end(), key) != names.end()) {
                out[key] = arg.substr(eq + 1);
                continue;
            }
        }
        // Skips names already set, so "name=App C:\a.exe" puts C:\a.exe into program, the first
        // unset name.
        while (next < names.size() && out.count(names[next]))
            ++next;
        // More positional values than free names: the first extra argument is reported as the bad
        // value.
        if (next >= names.size()) {
            bad = arg;
            return false;
        }
        // A later named argument of the same name overwrites this value, since out[key] is
        // assigned either way.
        out[names[next++]] = arg;
    }
    return true;
}

int FirewallCommand(const std::vector<std::string>& args, bool deprecated) {
    // args: add|delete allowedprogram|portopening ...
    const std::string verb = args.size() > 0 ? win::LowerAscii(args[0]) : "";
    // Missing arguments become empty strings, so a short command falls into the not-found check
    // below instead of indexing out of range.
    const std::string what = args.size() > 1 ? win::LowerAscii(args[1]) : "";
    const std::vector<std::string> rest(args.begin() + std::min<std::size_t>(2, args.size()), args.end());
    // The not-found text shows the command as typed, with the family word put back in front.
    std::vector<std::string> context = {"firewall"};
    context.insert(context.end(), args.begin(), args.end());
    if ((verb != "add" && verb != "delete") || (what != "allowedprogram" && what != "portopening"))
        return Fail(kNotFound + Join(context));

    const bool program = what == "allowedprogram";
    const bool add = verb == "add";
    // Each verb and object has its own positional order; delete takes only the fields that
    // identify an entry.
    std::vector<std::string> names;
    if (program)
        names = add ? std::vector<std::string>{"program", "name", "mode", "scope", "addresses", "profile"}
                    : std::vector<std::string>{"program", "profile"};
    else
        names = add ? std::vector<std::string>{"protocol", "port", "name", "mode", "scope", "addresses", "profile"}
                    : std::vector<std::string>{"protocol", "port", "profile"};
    std::map<std::string, std::string> p;
    std::string bad;
    // A failed Bind reports the argument it could not place.
    if (!Bind(rest, names, p, bad)) return Fail(kBadValue + bad);
    for (const char* required : {"program", "name", "protocol", "port"}) {
        const bool wanted = std::find(names.begin(), names.end(), required) != names.end();
        // Only names this command's list contains are required; the && stops p[required] from
        // creating entries for the others.
        if (wanted && p[required].empty()) return Fail(std::string(kMissing) + required);
    }
    // Mode defaults to ENABLE; any case is accepted and compared in upper case.
    const std::string mode = p.count("mode") ? win::UpperAscii(p["mode"]) : "ENABLE";
    if (mode != "ENABLE" && mode != "DISABLE") return Fail(kBadValue + p["mode"]);
    const std::string protocol = win::UpperAscii(p["protocol"]);
    // Protocol is checked only for portopening; for allowedprogram it stays unused.
    if (!program && protocol != "TCP" && protocol != "UDP" && protocol != "ALL") return Fail(kBadValue + p["protocol"]);
    // This family takes a single port: a list, a range or any is rejected even though ValidPorts
    // would pass it, so 8080 passes and 80,443 fails.
    if (!program && (!ValidPorts(p["port"]) || p["port"].find_first_of(",-") != std::string::npos ||
                     win::LowerAscii(p["port"]) == "any"))
        return Fail(kBadValue + p["port"]);

    Store& store = PcStore();
    // Reading, removing and inserting happen in one transaction, so the replace-or-delete below
    // works on the list it just read.
    Transaction transaction(store);
    const std::vector<FirewallRule> rules = ListFirewallRules(store);
    // This family keeps one entry per program, and one per protocol and port.
    auto same = [&](const FirewallRule& r) {
        // Advfirewall rules are never matched or changed by this family.
        if (r.family != "firewall") return false;
        // Program entries are those with a program path and are keyed by that path; port entries
        // have no program and are keyed by protocol and port, with ALL stored as any.
        return program ? !r.program.empty() && SamePath(r.program, p["program"])
                       : r.program.empty() && r.protocol == (protocol == "ALL" ? "any" : protocol) &&
                             r.localPort == p["port"];
    };
    const auto found = std::find_if(rules.begin(), rules.end(), same);
    if (add) {
        // The program file must exist; this return comes before Commit.
        if (program && !win::FileExists(p["program"])) return Fail(kFileNotFound);
        // Adding an existing entry replaces it: the old row goes and the new one gets a later id,
        // so it moves to the end of the list.
        if (found != rules.end()) Remove(store, found->id);
        FirewallRule rule;
        rule.family = "firewall";
        rule.name = p["name"];
        rule.direction = "in";
        rule.action = "allow";
        // Program entries cover all protocols and ports.
        rule.protocol = program ? "any" : (protocol == "ALL" ? "any" : protocol);
        rule.localPort = program ? "" : p["port"];
        rule.program = program ? p["program"] : "";
        rule.enabled = mode == "ENABLE";
        // Profile is stored lowercased; left out, it stays empty, meaning all profiles.
        rule.profile = p.count("profile") ? win::LowerAscii(p["profile"]) : "";
        Insert(store, rule);
    } else {
        // Deleting an entry that does not exist fails with the file-not-found text.
        if (found == rules.end()) return Fail(kFileNotFound);
        Remove(store, found->id);
    }
    transaction.Commit();
    // From Vista on, the deprecation notice comes before the success line.
    if (deprecated) std::cout << kDeprecated;
    return Done();
}

// --- "advfirewall firewall" (Vista and later) ---

const std::vector<std::string> kRuleKeys = {"name",   "dir",        "action",   "program",     "protocol",
                                            "localport", "remoteport", "localip", "remoteip",  "enable",
                                            "profile", "description", "service", "interfacetype", "edge",
                                            "security"};

// Unlike Bind, every argument must be key=value with a key from kRuleKeys; one unknown or bare
// argument rejects the whole command.
bool ParseKeyValues(const std::vector<std::string>& args, std::map<std::string, std::string>& out,
                    std::string& bad) {
    for (const std::string& arg : args) {
        const auto eq = arg.find('=');
        const std::string key = eq == std::string::npos ? "" : win::LowerAscii(arg.substr(0, eq));
        if (key.empty() || std::find(kRuleKeys.begin(), kRuleKeys.end(), key) == kRuleKeys.end()) {
            bad = arg;
            return false;
        }
        // A repeated key keeps its last value.
        out[key] = arg.substr(eq + 1);
    }
    return true;
}

// Returns the matching allowed spelling in lower case, or nullopt; the allowed lists are written
// in lower case, so the match ignores case.
std::optional<std::string> OneOf(const std::string& value, std::initializer_list<const char*> allowed) {
    for (const char* a : allowed)
        if (win::LowerAscii(value) == a) return std::string(a);
    return std::nullopt;
}

// Protocol as shown: TCP, UDP, or "any"; other names and numbers pass in upper case.
std::string ProtocolName(const std::string& value) {
    const std::string lower = win::LowerAscii(value);
    // An empty or absent protocol counts as any, the same as the word any.
    if (lower.empty() || lower == "any") return "any";
    return win::UpperAscii(value);
}

// Takes the parsed arguments as its filter; it is non-const because operator[] is used, which adds
// an empty name entry if none exists.
bool Matches(const FirewallRule& r, std::map<std::string, std::string>& filter) {
    if (r.family != "advfirewall") return false;
    // The name all matches every advfirewall rule; otherwise names compare without regard to case.
    if (win::LowerAscii(filter["name"]) != "all" && win::LowerAscii(r.name) != win::LowerAscii(filter["name"])) return false;
    if (filter.count("dir") && win::LowerAscii(filter["dir"]) != r.direction) return false;
    if (filter.count("program") && !SamePath(filter["program"], r.program)) return false;
    // The filter protocol is normalised like stored values, so tcp matches TCP, and protocol=any
    // matches only rules stored as any.
    if (filter.count("protocol") && ProtocolName(filter["protocol"]) != r.protocol) return false;
    // Local ports compare as exact text: a filter of 80 does not match a rule stored as 80,443.
    if (filter.count("localport") && filter["localport"] != r.localPort) return false;
    return true;
}

int AdvFirewallCommand(const std::vector<std::string>& args) {
    // args: firewall add|delete|show rule key=value...
    std::vector<std::string> context = {"advfirewall"};
    // The not-found text shows the command as typed, with the family word put back in front.
    context.insert(context.end(), args.begin(), args.end());
    // Requires the shape firewall <verb> rule; args[1] is read only after this size check.
    if (args.size() < 3 || win::LowerAscii(args[0]) != "firewall" || win::LowerAscii(args[2]) != "rule")
        return Fail(kNotFound + Join(context));
    const std::string verb = win::LowerAscii(args[1]);
    if (verb != "add" && verb != "delete" && verb != "show") return Fail(kNotFound + Join(context));
    std::map<std::string, std::string> p;
    std::string bad;
    // Everything after the word rule must be key=value pairs.
    if (!ParseKeyValues(std::vector<std::string>(args.begin() + 3, args.end()), p, bad)) return Fail(kBadValue + bad);
    // Name is required for every verb, show and delete included.
    if (p["name"].empty()) return Fail(std::string(kMissing) + "name");
    if (p.count("dir") && !OneOf(p["dir"], {"in", "out"})) return Fail(std::string(kBadValue) + "dir=" + p["dir"]);
    // Any local or remote port requires protocol tcp or udp; a missing protocol fails too, because
    // p["protocol"] is then empty.
    const bool hasPorts = p.count("localport") || p.count("remoteport");
    if (hasPorts && !OneOf(p["protocol"], {"tcp", "udp"})) return Fail(kPortNeedsProtocol);
    // Only localport is checked for a valid port list.
    if (p.count("localport") && !ValidPorts(p["localport"])) return Fail(std::string(kBadValue) + "localport=" + p["localport"]);

    Store& store = PcStore();
    // Add requires dir and action, and the name all is kept for filters.
    if (verb == "add") {
        if (!p.count("dir")) return Fail(std::string(kMissing) + "dir");
        if (!p.count("action")) return Fail(std::string(kMissing) + "action");
        if (win::LowerAscii(p["name"]) == "all") return Fail(std::string(kBadValue) + "name=" + p["name"]);
        const auto action = OneOf(p["action"], {"allow", "block", "bypass"});
        if (!action) return Fail(std::string(kBadValue) + "action=" + p["action"]);
        // Enable defaults to yes when left out.
        const auto enable = p.count("enable") ? OneOf(p["enable"], {"yes", "no"}) : std::optional<std::string>("yes");
        if (!enable) return Fail(std::string(kBadValue) + "enable=" + p["enable"]);
        FirewallRule rule;
        rule.family = "advfirewall";
        rule.name = p["name"];
        rule.direction = win::LowerAscii(p["dir"]);
        rule.action = *action;
        rule.protocol = ProtocolName(p["protocol"]);
        // A local port of any, in any case, is stored empty, the same as leaving it out.
        rule.localPort = win::LowerAscii(p["localport"]) == "any" ? "" : p["localport"];
        rule.program = p["program"];
        rule.enabled = *enable == "yes";
        // Profile any is stored empty, meaning all profiles; other values are stored lowercased.
        rule.profile = win::LowerAscii(p["profile"]) == "any" ? "" : win::LowerAscii(p["profile"]);
        // A rule of the same name is another rule: names need not be unique.
        Insert(store, rule);
        // Add inserts a single row without a transaction.
        return Done();
    }

    std::vector<FirewallRule> matching;
    {
        // For delete, matching and removal share one transaction, so the count printed is the
        // number of rows removed; show only reads and never commits.
        Transaction transaction(store);
        for (const FirewallRule& r : ListFirewallRules(store))
            if (Matches(r, p)) matching.push_back(r);
        if (verb == "delete") {
            for (const FirewallRule& r : matching)
                Remove(store, r.id);
            transaction.Commit();
        }
    }
    // Show and delete both fail when nothing matches.
    if (matching.empty()) return Fail(kNoMatch);
    if (verb == "delete") {
        std::cout << "규칙 " << matching.size() << "개를 삭제했습니다.\n";
        return Done();
    }
    for (const FirewallRule& r : matching) {
        // Empty profile, port and program show as all; any action other than allow or block shows
        // as bypass.
        std::cout << "\n규칙 이름:        " << r.name << "\n"
                  << "----------------------------------------------------------------------\n"
                  << "사용:             " << (r.enabled ? "예" : "아니요") << "\n"
                  << "방향:             " << (r.direction == "in" ? "In" : "Out") << "\n"
                  << "프로필:           " << (r.profile.empty() ? "도메인,개인,공용" : r.profile) << "\n"
                  << "프로토콜:         " << (r.protocol == "any" ? "모두" : r.protocol) << "\n"
                  << "로컬 포트:        " << (r.localPort.empty() ? "모두" : r.localPort) << "\n"
                  << "프로그램:         " << (r.program.empty() ? "모두" : r.program) << "\n"
                  << "작업:             " << (r.action == "allow" ? "허용" : r.action == "block" ? "차단" : "우회")
                  << "\n";
    }
    return Done();
}

// On XP and Server 2003 the firewall commands' helper needs framedyn.dll, which Windows keeps in
// its WMI folder: the helper loads only when the system or Windows folder holds the file, or a
// folder of the system search path does.
bool FirewallHelperLoads() {
    const Profile& p = Pc::Current().GetProfile();
    // The system and Windows folders are always searched first.
    std::vector<std::string> folders = {p.systemFolder, p.windowsFolder};
    win::TRegistry reg(win::KeyAccess::ReadOnly);
    reg.RootKey = win::HKEY_LOCAL_MACHINE;
    // If the machine Environment key cannot be opened, only those two folders are searched.
    if (reg.OpenKeyReadOnly("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment")) {
        // Variables in the machine Path are expanded before it is split at semicolons.
        const std::string path = win::ExpandEnvironmentStrings(reg.ReadString("Path"));
        for (std::size_t start = 0; start <= path.size();) {
            const auto end = path.find(';', start);
            std::string folder = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // Trailing backslashes are dropped so that "\framedyn.dll" can be appended:
            // "C:\Tools\\" becomes C:\Tools.
            while (!folder.empty() && folder.back() == '\\')
                folder.pop_back();
            // Empty entries, as from ";;", are skipped.
            if (!folder.empty()) folders.push_back(folder);
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    return std::any_of(folders.begin(), folders.end(),
                       [](const std::string& folder) { return win::FileExists(folder + "\\framedyn.dll"); });
}

} // namespace

std::vector<FirewallRule> ListFirewallRules(Store& store) {
    // Ensures the table exists, so a store with no rules gives an empty list rather than an error.
    store.Exec(kSchema);
    // AUTOINCREMENT ids are never reused, so ordering by id gives the order of addition,
    // replacements included.
    Statement query(store.Db(), "SELECT id, family, name, direction, action, protocol, local_port, program, enabled, "
                                "profile FROM firewall_rules ORDER BY id");
    std::vector<FirewallRule> rules;
    while (query.Step()) {
        FirewallRule r;
        r.id = query.Int(0);
        r.family = query.Text(1);
        r.name = query.Text(2);
        r.direction = query.Text(3);
        r.action = query.Text(4);
        r.protocol = query.Text(5);
        r.localPort = query.Text(6);
        r.program = query.Text(7);
        r.enabled = query.Int(8) != 0;
        r.profile = query.Text(9);
        rules.push_back(r);
    }
    return rules;
}

int NetshMain(const std::vector<std::string>& args) {
    // With no arguments it fails; there is no interactive mode.
    if (args.empty()) return Fail("netsh: 이 PC에서는 대화형 netsh를 쓸 수 없습니다. 명령을 함께 주십시오.");
    const Profile& profile = Pc::Current().GetProfile();
    const std::string family = win::LowerAscii(args[0]);
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // The "firewall" family came with XP SP2 and Server 2003 SP1; "advfirewall" with Vista.
    const bool vistaOrLater = profile.majorVersion >= 6;
    // Example: 5.1 with service pack 2 or 5.2 with service pack 1 gets the firewall family; 5.1
    // with service pack 1 does not, and 6.0 gets both families.
    const bool hasFirewall = vistaOrLater || (profile.majorVersion == 5 && profile.minorVersion == 1 &&
                                              profile.servicePackMajor >= 2) ||
                             (profile.majorVersion == 5 && profile.minorVersion >= 2 && profile.servicePackMajor >= 1);
    // Before Vista the family also needs its helper DLL to load; from Vista on that check is
    // skipped and the deprecation notice is printed.
    if (family == "firewall" && hasFirewall && (vistaOrLater || FirewallHelperLoads()))
        return FirewallCommand(rest, vistaOrLater);
    if (family == "advfirewall" && vistaOrLater) return AdvFirewallCommand(rest);
    // Anything else, including a family this version lacks, gets the not-found text with the
    // arguments as given.
    return Fail(kNotFound + Join(args));
}

} // namespace sim
