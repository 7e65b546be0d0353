// The statement parser of the simulated SQL Server: the batch text becomes a list of statements
// of the few shapes the engine knows. Identifiers in [...] (with ]] for ]) and "..." (with ""),
// literals in '...' and N'...' (with '' for '), comments -- and /* */ (nested) are read as the
// server reads them. Anything outside those shapes is a syntax error, and nothing of a batch
// runs when any part of it fails to parse.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sim::sqlserver::parse {

// A name of one to four parts, as written ("master..sysdatabases" has an empty middle part).
struct Name {
    std::vector<std::string> Parts;
    std::string Text() const; // the parts joined with "."
};

struct Value {
    enum class Kind { Text, Number, Null };
    Kind Type = Kind::Text;
    std::string Text; // the literal's text, or the number as written
};

// An argument of a procedure call: positional, or named ("@dbname").
struct Argument {
    std::string Parameter; // empty: positional
    Value Data;
    int Line = 1;
};

// SELECT ... FROM <catalog> [WHERE <column> = <literal>], alone or inside EXISTS.
struct CatalogQuery {
    enum class Item { Star, Constant, Column };
    struct Column {
        Item Kind = Item::Star;
        std::string Name; // Column: the column's name; Constant: its text
    };
    std::vector<Column> Columns;
    Name Object;
    std::optional<std::string> FilterColumn;
    std::string FilterValue;
};

// One expression of a SELECT without FROM.
struct Scalar {
    enum class Kind { Version, ServerName, Spid, TranCount, DbName, ServerProperty, Text, Number, Null };
    Kind Type = Kind::Null;
    std::string Argument; // SERVERPROPERTY's property; the literal of Text and Number
    std::string Alias;    // the column's name (empty: none)
};

struct Statement {
    enum class Kind {
        Use,
        Exec,
        CreateLogin,
        CreateUser,
        If,
        Block,
        SelectScalars,
        SelectCatalog,
        Set,      // a session option a client library sets (SET ANSI_NULLS ON, SET TEXTSIZE n, ...)
        Begin,    // BEGIN TRAN
        Commit,   // COMMIT [TRAN]
        Rollback, // ROLLBACK [TRAN]
    };
    Kind Type = Kind::Block;
    int Line = 1;

    std::string Target; // Use: database; CreateLogin, CreateUser: the principal

    Name Procedure; // Exec
    std::vector<Argument> Arguments;

    // CreateLogin
    bool WindowsLogin = false; // FROM WINDOWS
    std::optional<std::string> Password;
    std::optional<std::string> DefaultDatabase;
    std::optional<std::string> DefaultLanguage;
    std::optional<bool> CheckExpiration;
    std::optional<bool> CheckPolicy;

    // CreateUser
    std::optional<std::string> ForLogin;
    std::optional<std::string> DefaultSchema;

    // If: [NOT] EXISTS (query); the branches hold one statement each (Else may be empty)
    bool Negated = false;
    CatalogQuery Condition;
    std::vector<Statement> Then;
    std::vector<Statement> Else;

    // Block: BEGIN ... END
    std::vector<Statement> Body;

    std::vector<Scalar> Scalars; // SelectScalars
    CatalogQuery Query;          // SelectCatalog
};

// A syntax error as the server reports it: 102 (incorrect syntax), 156 (near a keyword),
// 105 (unclosed quotation mark), 113 (missing end of comment), 103 (identifier too long),
// 137 (undeclared variable), 191 (nested too deeply), 195 (unknown SET option), 1038 (empty
// delimited name).
struct SyntaxError {
    int Number = 102;
    int State = 1;
    int Line = 1;
    std::string Text;
};

// False with the first error; statements are then empty.
bool Parse(const std::string& batch, std::vector<Statement>& statements, std::vector<SyntaxError>& errors);

} // namespace sim::sqlserver::parse
