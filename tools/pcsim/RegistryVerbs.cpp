// pcsim reg query|import|export|set|delete, service, lock and unlock: the registry (native view,
// as a person sees it), the services and the file locks of a simulated PC.
#include "platform/CodePage.h"
#include "platform/Services.h"
#include "platform/sim/Pc.h"
#include "platform/sim/RegistryStore.h"
#include "platform/sim/ServiceStore.h"
#include "platform/sim/StoreSql.h"
#include "tools/pcsim/Verbs.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace pcsim {

namespace {

using sim::reg::View;

// Checks that DIR is a PC folder before making it the current PC, so a wrong folder fails with a
// clear message instead of being opened; the reference returned is whatever sim::Pc::Current()
// gives after Use.
sim::Pc& OpenPc(const std::string& dir) {
    if (!sim::Pc::IsPcFolder(dir)) throw VerbError("not a simulated PC folder: " + dir);
    sim::Pc::Use(dir);
    return sim::Pc::Current();
}

// Turns full key text into a KeyName; a root the parser does not know is reported as a validation
// error against the KEY argument rather than as a runtime failure.
sim::reg::KeyName ParseKey(const std::string& text) {
    sim::reg::KeyName key;
    if (!sim::reg::ParseFullKey(text, key)) throw CLI::ValidationError("KEY", "unknown root key in " + text);
    return key;
}

// Maps the key for the native view with the same arguments the other verbs pass, and treats id 0
// as absent, so callers always get a nonzero id or an exception.
std::int64_t FindKeyOrThrow(sim::Store& store, const sim::reg::KeyName& key) {
    const std::int64_t id = sim::reg::FindKey(store, sim::reg::MapKey(key, View::Native, false));
    if (id == 0) throw VerbError("key not found: " + sim::reg::FullName(key));
    return id;
}

// Names the six data types these verbs handle; any other type number prints as REG_ followed by
// its decimal value, e.g. type 11 gives "REG_11".
std::string TypeName(win::DWORD type) {
    switch (static_cast<win::RegDataType>(type)) {
    case win::RegDataType::REG_NONE:
        return "REG_NONE";
    case win::RegDataType::REG_SZ:
        return "REG_SZ";
    case win::RegDataType::REG_EXPAND_SZ:
        return "REG_EXPAND_SZ";
    case win::RegDataType::REG_BINARY:
        return "REG_BINARY";
    case win::RegDataType::REG_DWORD:
        return "REG_DWORD";
    case win::RegDataType::REG_MULTI_SZ:
        return "REG_MULTI_SZ";
    }
    return "REG_" + std::to_string(type);
}

// The data of a value as one text: strings as they are, a DWORD in decimal, multi-strings
// joined by separator, anything else as hex digits.
std::string DataText(const sim::reg::Value& value, const std::string& separator) {
    // number is filled only by DecodeDword; when decoding fails the switch breaks out and the raw
    // bytes print as hex below.
    win::DWORD number = 0;
    switch (static_cast<win::RegDataType>(value.type)) {
    case win::RegDataType::REG_SZ:
    case win::RegDataType::REG_EXPAND_SZ:
        return value.data;
    case win::RegDataType::REG_DWORD:
        // Data that does not decode as a DWORD falls through to the hex dump rather than printing
        // a wrong number.
        if (sim::reg::DecodeDword(value.data, number)) return std::to_string(number);
        break;
    case win::RegDataType::REG_MULTI_SZ: {
        std::string text;
        const std::vector<std::string> items = sim::reg::DecodeMultiString(value.data);
        // The separator goes only between items, so ["a","b"] with "\\0" prints a\0b, and a single
        // item prints with no separator at all.
        for (std::size_t i = 0; i < items.size(); ++i)
            text += (i > 0 ? separator : "") + items[i];
        return text;
    }
    default:
        break;
    }
    // Each byte becomes two lowercase hex digits, e.g. bytes 0x0A 0xFF give "0aff"; empty data
    // gives empty text. REG_NONE, REG_BINARY, unknown types and undecodable DWORDs all end here.
    std::string hex;
    for (unsigned char byte : value.data) {
        char digits[3];
        // Three chars hold two digits and the terminator; the unsigned char loop variable keeps
        // bytes above 0x7F from printing sign-extended.
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex;
}

std::string ReadHostFile(const std::string& file) {
    // A folder opens like a file on Linux and reads as nothing.
    std::error_code ec;
    // ec absorbs any error from the folder check, so a missing file is not caught here but by the
    // open below.
    if (std::filesystem::is_directory(file, ec)) throw VerbError("cannot read " + file + ": it is a folder");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw VerbError("cannot read " + file);
    std::ostringstream bytes;
    // Copies the whole stream in binary mode, so the bytes reach the importer unchanged.
    bytes << in.rdbuf();
    // Only a read error on the input counts as failure; an empty file yields an empty string.
    if (in.bad()) throw VerbError("cannot read " + file);
    return bytes.str();
}

void AddRegVerbs(CLI::App& app) {
    CLI::App* reg =
        app.add_subcommand("reg", "Query and change the registry of a simulated PC (native view)");
    // Makes a bare "reg" an error and allows exactly one of the verbs below per call.
    reg->require_subcommand(1);

    {
        auto* cmd =
            reg->add_subcommand("query", "List a key's values and subkeys, or print one value's data");
        // Option values live in shared_ptrs captured by value, so they outlive this block and are
        // still valid when CLI11 runs the callback after parsing.
        auto dir = std::make_shared<std::string>();
        auto key = std::make_shared<std::string>();
        auto value = std::make_shared<std::string>();
        cmd->add_option("DIR", *dir, "PC folder")->required();
        cmd->add_option("KEY", *key, "full key name, e.g. HKLM\\SOFTWARE\\ValdoroSys")->required();
        // The option pointer is kept so count() can tell --value "" (the default value) from no
        // --value, which the string alone cannot.
        CLI::Option* valueOption =
            cmd->add_option("--value", *value, "print only this value's data (\"\": default)");
        cmd->callback([=] {
            sim::Store& store = OpenPc(*dir).GetStore();
            const sim::reg::KeyName name = ParseKey(*key);
            const std::int64_t id = FindKeyOrThrow(store, name);
            if (valueOption->count() > 0) {
                sim::reg::Value found;
                if (!sim::reg::GetValue(store, id, *value, found))
                    throw VerbError("value not found: " + sim::reg::FullName(name) + " " + *value);
                // With --value a multi-string prints one item per line, while the listing below
                // joins its items with a literal \0.
                std::cout << DataText(found, "\n") << "\n";
                return;
            }
            std::cout << sim::reg::FullName(name) << "\n";
            // Each value prints as name, type and data separated by four spaces; the unnamed value
            // shows as (Default).
            for (const sim::reg::Value& item : sim::reg::ListValues(store, id))
                std::cout << "    " << (item.name.empty() ? "(Default)" : item.name) << "    "
                          << TypeName(item.type) << "    " << DataText(item, "\\0") << "\n";
            // Each subkey prints as its full path under the queried key, each one preceded by a
            // newline so the list starts after a blank line.
            for (const sim::reg::SubKey& sub : sim::reg::ListSubKeys(store, id))
                std::cout << "\n" << sim::reg::FullName(name) << "\\" << sub.name;
            std::cout << "\n";
        });
    }
    {
        auto* cmd = reg->add_subcommand("import", "Import a .reg file of the host into the native registry");
        auto dir = std::make_shared<std::string>();
        auto file = std::make_shared<std::string>();
        cmd->add_option("DIR", *dir, "PC folder")->required();
        cmd->add_option("FILE", *file, ".reg file on the host")->required();
        cmd->callback([=] {
            sim::Store& store = OpenPc(*dir).GetStore();
            std::string error;
            // The whole host file is read into memory and imported into the native view; the
            // importer's message is prefixed with the file name.
            if (!sim::reg::ImportRegBytes(store, ReadHostFile(*file), View::Native, false, error))
                throw VerbError(*file + ": " + error);
        });
    }
    {
        auto* cmd = reg->add_subcommand("export", "Export a key with its subkeys to a .reg file on the host");
        auto dir = std::make_shared<std::string>();
        auto key = std::make_shared<std::string>();
        auto file = std::make_shared<std::string>();
        cmd->add_option("DIR", *dir, "PC folder")->required();
        cmd->add_option("KEY", *key, "full key name")->required();
        cmd->add_option("FILE", *file, "file to write (UTF-16LE with BOM)")->required();
        cmd->callback([=] {
            sim::Store& store = OpenPc(*dir).GetStore();
            const sim::reg::KeyName name = ParseKey(*key);
            // Written key by key: a deep tree's text would not fit in memory. The file is
            // opened with the first piece, so a missing key leaves no file behind.
            std::ofstream out;
            // ExportReg hands over the text piece by piece and returns false for a missing key;
            // each UTF-8 piece is converted to UTF-16LE, and the bytes FF FE are written once,
            // before the first piece.
            const bool found = sim::reg::ExportReg(store, name, View::Native, false, [&](const std::string& chunk) {
                if (!out.is_open()) {
                    out.open(*file, std::ios::binary | std::ios::trunc);
                    out << "\xFF\xFE";
                }
                out << win::Utf8ToUtf16Le(chunk);
            });
            if (!found) throw VerbError("key not found: " + sim::reg::FullName(name));
            out.close();
            // close() flushes the file; a failed open or write shows up as a failed stream here.
            if (!out) throw VerbError("cannot write " + *file);
        });
    }
    {
        auto* cmd = reg->add_subcommand("set", "Write a value, creating the key when it is missing");
        auto dir = std::make_shared<std::string>();
        auto key = std::make_shared<std::string>();
        auto name = std::make_shared<std::string>();
        // The type is sz when --type is not given.
        auto type = std::make_shared<std::string>("sz");
        auto data = std::make_shared<std::vector<std::string>>();
        cmd->add_option("DIR", *dir, "PC folder")->required();
        cmd->add_option("KEY", *key, "full key name")->required();
        cmd->add_option("NAME", *name, "value name (\"\": default value)")->required();
        cmd->add_option("--type", *type, "sz, expand_sz, dword, multi_sz or binary")
            ->check(CLI::IsMember({"sz", "expand_sz", "dword", "multi_sz", "binary"}));
        cmd->add_option("--data", *data, "the data; repeat for each string of a multi_sz")->required();
        cmd->callback([=] {
            sim::reg::Value value;
            // Every type but multi_sz takes exactly one --data; multi_sz takes one or more, each
            // becoming one string, and --data being required means there is at least one.
            if (*type != "multi_sz" && data->size() != 1)
                throw CLI::ValidationError("--data", "give exactly one --data for type " + *type);
            if (*type == "sz" || *type == "expand_sz") {
                value.type = static_cast<win::DWORD>(*type == "sz" ? win::RegDataType::REG_SZ
                                                                   : win::RegDataType::REG_EXPAND_SZ);
                value.data = data->front();
            } else if (*type == "dword") {
                // Decimal, or hex with 0x; a negative number is stored as its 32-bit pattern.
                std::size_t used = 0;
                long long number = 0;
                try {
                    // Base 0 lets stoll read decimal, 0x hex and also a leading 0 as octal, so
                    // "010" stores 8; no digits or an overflowing number throws, and both are
                    // mapped to used = 0.
                    number = std::stoll(data->front(), &used, 0);
                } catch (const std::exception&) {
                    used = 0;
                }
                // The whole text must be used, so "12abc" is refused; the range -2147483648 to
                // 4294967295 fits 32 bits, and -1 is stored as 0xFFFFFFFF by the cast below.
                if (used == 0 || used != data->front().size() || number < -2147483648LL ||
                    number > 0xFFFFFFFFLL)
                    throw CLI::ValidationError("--data", "not a 32-bit number: " + data->front());
                value.type = static_cast<win::DWORD>(win::RegDataType::REG_DWORD);
                value.data = sim::reg::EncodeDword(static_cast<win::DWORD>(number));
            } else if (*type == "multi_sz") {
                value.type = static_cast<win::DWORD>(win::RegDataType::REG_MULTI_SZ);
                value.data = sim::reg::EncodeMultiString(*data);
            } else {
                const std::string& hex = data->front();
                // An odd length or any non-hex character is refused before parsing, so stoi below
                // always sees two valid digits; "" passes and stores empty binary data.
                if (hex.size() % 2 != 0 ||
                    hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                    throw CLI::ValidationError("--data", "binary data must be pairs of hex digits");
                value.type = static_cast<win::DWORD>(win::RegDataType::REG_BINARY);
                for (std::size_t i = 0; i < hex.size(); i += 2)
                    value.data += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            }
            // The data is checked before the PC folder is opened, so bad --data fails without
            // touching the store.
            sim::Store& store = OpenPc(*dir).GetStore();
            // CreateKey is used instead of FindKeyOrThrow so set also works on a key that does not
            // exist yet; the id it returns is where SetValue writes.
            const std::int64_t id =
                sim::reg::CreateKey(store, sim::reg::MapKey(ParseKey(*key), View::Native, false));
            sim::reg::SetValue(store, id, *name, value.type, value.data);
        });
    }
    {
        auto* cmd = reg->add_subcommand("delete", "Delete a key with its subkeys, or one value");
        auto dir = std::make_shared<std::string>();
        auto key = std::make_shared<std::string>();
        auto value = std::make_shared<std::string>();
        cmd->add_option("DIR", *dir, "PC folder")->required();
        cmd->add_option("KEY", *key, "full key name")->required();
        // As in query, count() separates an explicit --value "" (the default value) from deleting
        // the whole key.
        CLI::Option* valueOption = cmd->add_option("--value", *value, "delete only this value");
        cmd->callback([=] {
            sim::Store& store = OpenPc(*dir).GetStore();
            const sim::reg::KeyName name = ParseKey(*key);
            const std::int64_t id = FindKeyOrThrow(store, name);
            if (valueOption->count() > 0) {
                if (!sim::reg::DeleteValue(store, id, *value))
                    throw VerbError("value not found: " + sim::reg::FullName(name) + " " + *value);
                return;
            }
            // A root key has no parts after parsing and is refused here; the check sits on the key
            // path only, so single values of a root key can still be deleted.
            if (name.parts.empty()) throw VerbError("a root key cannot be deleted");
            // Removes the key together with all its subkeys and values.
            sim::reg::DeleteKeyTree(store, id);
        });
    }
}

void AddServiceVerb(CLI::App& app) {
    auto* cmd =
        app.add_subcommand("service", "List the services of a PC, or show, add, change or remove one");
    // All options share one set of shared_ptrs captured by the callback; an empty NAME switches
    // between listing every service and acting on one.
    auto dir = std::make_shared<std::string>();
    auto name = std::make_shared<std::string>();
    auto display = std::make_shared<std::string>();
    auto startType = std::make_shared<std::string>("demand");
    auto state = std::make_shared<std::string>();
    auto target = std::make_shared<std::string>();
    auto pendingMs = std::make_shared<long long>(0);
    cmd->add_option("DIR", *dir, "PC folder")->required();
    cmd->add_option("NAME", *name, "service name");
    CLI::Option* add = cmd->add_flag("--add")->description("add the service (or reset an existing one)");
    cmd->add_option("--display-name", *display, "display name for --add (default: the name)");
    cmd->add_option("--start-type", *startType, "start type for --add")
        ->check(CLI::IsMember({"auto", "demand", "disabled"}));
    CLI::Option* stateOption =
        cmd->add_option("--state", *state, "stopped, running, start-pending or stop-pending")
            ->check(CLI::IsMember({"stopped", "running", "start-pending", "stop-pending"}));
    CLI::Option* pendingOption =
        cmd->add_option("--pending-ms", *pendingMs, "with a pending --state: how long it lasts")
            ->check(CLI::PositiveNumber);
    CLI::Option* targetOption =
        cmd->add_option("--target", *target, "with --pending-ms: the state after it")
            ->check(CLI::IsMember({"stopped", "running", "start-pending", "stop-pending"}));
    // Timings default to 300 ms, but they are written only when one of the two options is actually
    // given.
    auto startMs = std::make_shared<long long>(300);
    auto stopMs = std::make_shared<long long>(300);
    CLI::Option* startMsOption = cmd->add_option(
        "--start-ms", *startMs, "how long a start request stays pending (default 300; -1: for ever)");
    CLI::Option* stopMsOption = cmd->add_option(
        "--stop-ms", *stopMs, "how long a stop request stays pending (default 300; -1: for ever)");
    CLI::Option* remove = cmd->add_flag("--remove")->description("remove the service");
    // --pending-ms needs both --state and --target, and --target needs --pending-ms, so a pending
    // state always comes with its length and the state after it.
    pendingOption->needs(stateOption)->needs(targetOption);
    targetOption->needs(pendingOption);
    // --remove cannot be combined with --add or --state; timing options with --remove are accepted
    // but never applied, because removal returns first.
    remove->excludes(add)->excludes(stateOption);
    cmd->callback([=] {
        // Decided by whether the options were given, not by their values, so an explicit
        // --start-ms 300 still counts as a change.
        const bool timings = startMsOption->count() > 0 || stopMsOption->count() > 0;
        // -1 means pending for ever, so anything below -1 is refused here, since CLI11 checks
        // neither option.
        if (*startMs < -1 || *stopMs < -1) throw CLI::ValidationError("--start-ms/--stop-ms", "-1 or more");
        // Every action needs NAME; with no name and no action the verb lists all services instead.
        if (name->empty() && (add->count() > 0 || stateOption->count() > 0 || remove->count() > 0 || timings))
            throw CLI::ValidationError("NAME", "a service name is needed");
        sim::Store& store = OpenPc(*dir).GetStore();
        // One instant is taken so the listing and the final print compute EffectiveState from the
        // stored service at the same time.
        const std::int64_t now = sim::NowMs();
        if (name->empty()) {
            for (const sim::ServiceInfo& service : sim::ListServices(store))
                std::cout << service.name << "\t" << sim::ServiceStateName(sim::EffectiveState(service, now))
                          << "\t" << sim::StartTypeName(service.startType) << "\t" << service.displayName
                          << "\n";
            return;
        }
        if (remove->count() > 0) {
            if (!sim::RemoveService(store, *name)) throw VerbError("no such service: " + *name);
            return;
        }
        // Without --state, a service added here starts stopped.
        win::DWORD stateValue = win::SERVICE_STOPPED;
        // IsMember has already limited --state to the four names, so the parse result is not
        // checked.
        if (stateOption->count() > 0) sim::ParseServiceState(*state, stateValue);
        if (add->count() > 0) {
            win::DWORD type = sim::SERVICE_DEMAND_START;
            // --start-type is likewise limited by IsMember; demand is the value passed in.
            sim::ParseStartType(*startType, type);
            // --add on an existing service resets it; the display name falls back to the service
            // name when --display-name is empty.
            sim::AddService(store, *name, display->empty() ? *name : *display, type, stateValue);
        }
        sim::ServiceInfo service;
        // Read after --add so a service just added is found; the timings keep any value not given
        // from this copy, and a bare NAME prints its effective state from it.
        if (!sim::GetService(store, *name, service)) throw VerbError("no such service: " + *name);
        if (timings)
            sim::SetServiceTimings(store, *name, startMsOption->count() > 0 ? *startMs : service.startMs,
                                   stopMsOption->count() > 0 ? *stopMs : service.stopMs);
        // A pending state replaces a plain state change; with --add and a plain --state,
        // AddService has already stored the state, so it is not set again.
        if (pendingOption->count() > 0) {
            win::DWORD targetValue = win::SERVICE_STOPPED;
            sim::ParseServiceState(*target, targetValue);
            sim::SetServicePending(store, *name, stateValue, *pendingMs, targetValue);
        } else if (stateOption->count() > 0 && add->count() == 0) {
            sim::SetServiceState(store, *name, stateValue);
        }
        // Only a bare NAME, without add, state or timings, prints the state.
        if (add->count() == 0 && stateOption->count() == 0 && !timings) {
            std::cout << sim::ServiceStateName(sim::EffectiveState(service, now)) << "\n";
        }
    });
}

void AddLockVerbs(CLI::App& app) {
    // Both verbs are built in one loop; each pass makes its own shared_ptrs, so lock and unlock
    // never share option values.
    for (const bool locking : {true, false}) {
        auto* cmd =
            app.add_subcommand(locking ? "lock" : "unlock",
                               locking ? "Hold a file of the PC open, as a running program holds its exe"
                                       : "Release a file held with lock");
        auto dir = std::make_shared<std::string>();
        auto path = std::make_shared<std::string>();
        // unlock has no --holder option and never reads this value.
        auto holder = std::make_shared<std::string>("pcsim");
        cmd->add_option("DIR", *dir, "PC folder")->required();
        cmd->add_option("PATH", *path, "Windows path of the file, e.g. C:\\ValdoroSys\\Pos.exe")->required();
        if (locking) cmd->add_option("--holder", *holder, "name of the holding program");
        cmd->callback([=] {
            sim::Pc& pc = OpenPc(*dir);
            std::filesystem::path host;
            win::DWORD error = 0;
            // lock needs the file itself to exist; unlock only needs its parent folder, so it
            // works on a path whose file is gone.
            if (!pc.ResolvePath(*path, host, error,
                                locking ? sim::ResolveMode::Existing : sim::ResolveMode::ParentExists))
                throw VerbError("cannot resolve " + *path + " (error " + std::to_string(error) + ")");
            // The lock is kept in the store under the resolved host path, not the Windows path
            // given.
            if (locking)
                pc.GetStore().Lock(host, *holder);
            else
                pc.GetStore().Unlock(host);
        });
    }
}

} // namespace

// Registers reg with its verbs, service, lock and unlock on app.
void AddRegistryVerbs(CLI::App& app) {
    AddRegVerbs(app);
    AddServiceVerb(app);
    AddLockVerbs(app);
}

} // namespace pcsim
