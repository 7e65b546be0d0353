// Fuzzes the simulated SQL Server's engine: any batch on an administrator's connection gives
// messages and result sets of a sound shape, never a crash or a failing state store, and the
// connection keeps working.
#include "fuzz/FuzzSupport.h"
#include "platform/sim/Pc.h"
#include "platform/sim/sqlserver/Engine.h"
#include "platform/sim/sqlserver/State.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace sq = sim::sqlserver;

struct Instance {
    std::unique_ptr<sq::Engine> Engine;
    sq::Session Admin;
};

// An installed 2008 R2 instance with two database files to attach, and a sysadmin session.
Instance& TheInstance() {
    static Instance* instance = [] {
        fuzz::UseScratchPc();
        sim::Pc& pc = sim::Pc::Current();
        sq::InstallOptions options;
        options.Version = "10.50";
        options.Mode = sq::SecurityMode::Mixed;
        options.SaPassword = "pw";
        std::string error;
        if (!sq::InstallInstance(pc, options, error)) std::abort();
        const auto folder = pc.Root() / "drives" / "C" / "db";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "a.mdf") << "data";
        std::ofstream(folder / "a.ldf") << "log";
        auto* made = new Instance;
        made->Engine = std::make_unique<sq::Engine>(pc, "MSSQLSERVER");
        sq::LoginRequest login;
        login.User = "sa";
        login.Password = "pw";
        sq::Message failure;
        if (!made->Engine->Login(login, made->Admin, failure)) std::abort();
        return made;
    }();
    return *instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Instance& instance = TheInstance();
    const std::string batch(reinterpret_cast<const char*>(data), size);
    const sq::BatchResult result = instance.Engine->Execute(instance.Admin, batch);
    for (const sq::Message& message : result.Messages)
        if (message.Number == 50000 || message.Text.empty()) std::abort();
    for (const sq::ResultSet& set : result.Results)
        for (const auto& row : set.Rows)
            if (row.size() != set.Columns.size()) std::abort();
    const sq::BatchResult check = instance.Engine->Execute(instance.Admin, "select db_name()");
    if (check.Results.size() != 1 || check.Results[0].Rows[0][0].value_or("") != instance.Admin.Database)
        std::abort();
    return 0;
}
