// Fuzzes the simulated SQL Server's statement parser: any batch text either parses into
// statements or yields syntax errors with the server's numbers, never both, never a crash.
#include "platform/sim/sqlserver/Parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using sim::sqlserver::parse::Statement;

// Every name in a parsed statement has a last part, as the engine relies on.
void CheckNames(const std::vector<Statement>& statements) {
    for (const Statement& statement : statements) {
        if (statement.Type == Statement::Kind::Exec &&
            (statement.Procedure.Parts.empty() || statement.Procedure.Parts.back().empty()))
            std::abort();
        if (statement.Type == Statement::Kind::If &&
            (statement.Condition.Object.Parts.empty() || statement.Then.size() != 1 || statement.Else.size() > 1))
            std::abort();
        if (statement.Type == Statement::Kind::SelectCatalog && statement.Query.Object.Parts.empty()) std::abort();
        CheckNames(statement.Then);
        CheckNames(statement.Else);
        CheckNames(statement.Body);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string batch(reinterpret_cast<const char*>(data), size);
    std::vector<Statement> statements;
    std::vector<sim::sqlserver::parse::SyntaxError> errors;
    const bool parsed = sim::sqlserver::parse::Parse(batch, statements, errors);
    if (parsed != errors.empty()) std::abort();
    if (!parsed && !statements.empty()) std::abort();
    for (const auto& error : errors) {
        const bool known = error.Number == 102 || error.Number == 103 || error.Number == 105 || error.Number == 113 ||
                           error.Number == 137 || error.Number == 156 ||
                           error.Number == 191 || error.Number == 195 || error.Number == 1038;
        if (!known || error.Line < 1 || error.Text.empty()) std::abort();
    }
    CheckNames(statements);
    return 0;
}
