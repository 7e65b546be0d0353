// The state store: a broken file, concurrent writers in two processes, transactions, file locks.
#include "platform/sim/Pc.h"
#include "platform/sim/RegistryStore.h"
#include "platform/sim/StoreSql.h"
#include "unit/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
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
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("corrupt"), std::string::npos) << message;
        EXPECT_NE(message.find(file.string()), std::string::npos) << message;
    }

    // A folder where the file should be cannot be opened either.
    fs::create_directory(folder_ / "dir.db");
    EXPECT_THROW(sim::Store(folder_ / "dir.db"), std::runtime_error);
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
