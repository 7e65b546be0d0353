// The state store: a broken file, concurrent writers in two processes, transactions, file locks.
#include "platform/BackendFailure.h"
#include "platform/sim/Pc.h"
#include "platform/sim/RegistryStore.h"
#include "platform/sim/StoreSql.h"
#include "unit/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <vector>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = testsupport::ScratchFolder("valdoro-store"); }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

TEST_F(StoreTest, ABrokenFileIsRefusedWithAClearError) {
    const fs::path file = folder_ / "state.db";
    {
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < 512; ++i)
            out << "this is not a database file at all. ";
    }
    try {
        sim::Store store(file);
        FAIL() << "a garbage file opened as a store";
    } catch (const win::EBackendFailure& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("corrupt"), std::string::npos) << message;
        EXPECT_NE(message.find(file.string()), std::string::npos) << message;
    }

    // A folder where the file should be cannot be opened either.
    fs::create_directory(folder_ / "dir.db");
    EXPECT_THROW(sim::Store(folder_ / "dir.db"), win::EBackendFailure);
}

TEST_F(StoreTest, DataSurvivesReopening) {
    const fs::path file = folder_ / "state.db";
    {
        sim::Store store(file);
        const auto id = sim::reg::CreateKey(store, {sim::reg::kLocalMachineId, {"SOFTWARE", "Kept"}});
        sim::reg::SetValue(store, id, "v", 1, "value");
    }
    sim::Store store(file); // the schema is created once and left alone afterwards
    const auto id = sim::reg::FindKey(store, {sim::reg::kLocalMachineId, {"software", "KEPT"}});
    ASSERT_NE(id, 0);
    sim::reg::Value value;
    ASSERT_TRUE(sim::reg::GetValue(store, id, "V", value));
    EXPECT_EQ(value.data, "value");
}

TEST_F(StoreTest, AnUncommittedTransactionLeavesNothing) {
    sim::Store store(folder_ / "state.db");
    {
        sim::Transaction transaction(store);
        sim::reg::CreateKey(store, {sim::reg::kLocalMachineId, {"SOFTWARE", "Half"}});
    }
    EXPECT_EQ(sim::reg::FindKey(store, {sim::reg::kLocalMachineId, {"SOFTWARE", "Half"}}), 0);
}

TEST_F(StoreTest, TwoProcessesWritingAtOnceLoseNothing) {
    const fs::path file = folder_ / "state.db";
    { sim::Store create(file); }
    constexpr int kValues = 200;
    auto writeValues = [&](const std::string& prefix) {
        sim::Store store(file); // each process has its own connection
        for (int i = 0; i < kValues; ++i) {
            const auto id = sim::reg::CreateKey(store, {sim::reg::kLocalMachineId, {"SOFTWARE", "Shared"}});
            sim::reg::SetValue(store, id, prefix + std::to_string(i), 4, sim::reg::EncodeDword(i));
        }
    };
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        int code = 0;
        try {
            writeValues("child");
        } catch (...) {
            code = 1;
        }
        _exit(code);
    }
    EXPECT_NO_THROW(writeValues("parent"));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child could not write";

    sim::Store store(file);
    const auto id = sim::reg::FindKey(store, {sim::reg::kLocalMachineId, {"SOFTWARE", "Shared"}});
    ASSERT_NE(id, 0);
    EXPECT_EQ(sim::reg::ListValues(store, id).size(), 2u * kValues);
    sim::reg::Value value;
    EXPECT_TRUE(sim::reg::GetValue(store, id, "child199", value));
    EXPECT_TRUE(sim::reg::GetValue(store, id, "parent0", value));
}

// Runs pcsim with the given arguments and extra environment; its exit code and output.
// (A forked copy of this process must not use SQLite while the parent holds a connection.)
int RunPcsim(const std::vector<std::string>& args, const std::vector<std::string>& env, std::string& output,
             const std::function<void()>& whileRunning = {}) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        for (const std::string& setting : env)
            putenv(const_cast<char*>(setting.c_str()));
        std::vector<char*> argv{const_cast<char*>("pcsim")};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const std::string pcsim = testsupport::PcsimPath();
        execv(pcsim.c_str(), argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    if (whileRunning) whileRunning();
    output.clear();
    char buffer[256];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// While one process holds a long write (a big import), others read the last committed state at
// once, and another writer waits for it instead of failing, or says why when it gives up.
TEST(StoreProcesses, ReadersNeverWaitAndWritersWaitForTheirTurn) {
    testsupport::TempPc pc("xp-sp3");
    const std::string root = pc.Root().string();
    sim::Store& store = sim::Pc::Current().GetStore();
    sim::reg::CreateKey(store, {sim::reg::kLocalMachineId, {"SOFTWARE", "Kept"}});
    auto transaction = std::make_unique<sim::Transaction>(store);
    sim::reg::CreateKey(store, {sim::reg::kLocalMachineId, {"SOFTWARE", "Importing"}});

    // A short wait makes a reader that waits fail instead of hanging the test.
    std::string out;
    EXPECT_EQ(RunPcsim({"reg", "query", root, "HKLM\\SOFTWARE"}, {"VALDORO_STORE_WAIT_MS=2000"}, out), 0) << out;
    EXPECT_NE(out.find("Kept"), std::string::npos) << out;
    EXPECT_EQ(out.find("Importing"), std::string::npos) << out; // not committed yet

    EXPECT_EQ(RunPcsim({"reg", "set", root, "HKLM\\SOFTWARE\\Other", "v", "--data", "x"},
                       {"VALDORO_STORE_WAIT_MS=300"}, out),
              1);
    EXPECT_NE(out.find("stayed locked by another program's change for 300 ms; nothing was changed"),
              std::string::npos)
        << out;

    // With the normal wait the second writer goes on once the first has committed.
    EXPECT_EQ(RunPcsim({"reg", "set", root, "HKLM\\SOFTWARE\\Other", "v", "--data", "x"}, {}, out,
                       [&] {
                           usleep(300 * 1000);
                           transaction->Commit();
                       }),
              0)
        << out;
    transaction.reset();
    EXPECT_NE(sim::reg::FindKey(store, {sim::reg::kLocalMachineId, {"SOFTWARE", "Other"}}), 0);
    EXPECT_NE(sim::reg::FindKey(store, {sim::reg::kLocalMachineId, {"SOFTWARE", "Importing"}}), 0);
}

TEST_F(StoreTest, FileLocksComeAndGo) {
    sim::Store store(folder_ / "state.db");
    const fs::path pos = folder_ / "drives" / "C" / "ValdoroSys" / "Pos.exe";
    const fs::path back = folder_ / "drives" / "C" / "ValdoroSys" / "Back.exe";
    EXPECT_FALSE(store.IsLocked(pos));
    store.Lock(pos, "Pos.exe");
    store.Lock(back, "Back.exe");
    store.Lock(pos, "again"); // locking twice is one lock
    EXPECT_TRUE(store.IsLocked(pos));
    store.Unlock(pos);
    EXPECT_FALSE(store.IsLocked(pos));
    EXPECT_TRUE(store.IsLocked(back));
    store.UnlockAll();
    EXPECT_FALSE(store.IsLocked(back));
}

} // namespace
