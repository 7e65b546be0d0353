// Small RAII helpers over the state store's SQLite connection: prepared statements and write
// transactions. Internal to the sim backend and pcsim.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace sim {

class Store;

// A prepared statement; every failure throws std::runtime_error naming the statement.
class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, std::int64_t value);
    Statement& Bind(int index, const std::string& text);
    Statement& BindBlob(int index, const std::string& bytes);
    Statement& BindNull(int index);
    // Steps once: true while a row is available.
    bool Step();
    // Runs a statement without results to completion.
    void Run();
    void Reset();

    std::int64_t Int(int column) const;
    std::string Text(int column) const;
    std::string Blob(int column) const;
    bool IsNull(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    std::string sql_;
};

// A write transaction (BEGIN IMMEDIATE, so that two processes never deadlock on a lock upgrade).
// Inside another transaction of the same connection it joins it and commits nothing itself.
// Rolled back unless Commit() ran.
class Transaction {
public:
    explicit Transaction(Store& store);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    Store& store_;
    bool owner_ = false;
    bool done_ = false;
};

// Milliseconds since 1970-01-01 UTC (the clock of timed service phases).
std::int64_t NowMs();

} // namespace sim
