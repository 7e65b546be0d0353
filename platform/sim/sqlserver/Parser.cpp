// The statement parser of the simulated SQL Server: a lexer for the server's tokens and a
// recursive descent over the shapes the engine runs.
#include "platform/sim/sqlserver/Parser.h"

#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace sim::sqlserver::parse {

// Parts are joined with dots and empty parts stay visible: {"master", "", "sp_who"} reads
// "master..sp_who".
std::string Name::Text() const {
    std::string text;
    for (std::size_t i = 0; i < Parts.size(); ++i)
        text += (i == 0 ? "" : ".") + Parts[i];
    return text;
}

namespace {

// CheckLength counts this limit in UTF-8 characters, not bytes.
constexpr std::size_t kMaxIdentifier = 128; // characters
// Through Nesting, each statement counts one level, including those inside IF and BEGIN...END, and
// so does each level of a condition.
constexpr int kMaxNesting = 64;              // statements and conditions inside each other

// Line is the line where the token starts. The End token carries the line on which the text ended.
struct Token {
    enum class Kind { Word, Delimited, String, Number, Variable, GlobalVariable, Symbol, End };
    Kind Type = Kind::End;
    std::string Text; // the value: a name without its delimiters, a literal without quotes
    int Line = 1;
};

// Reserved words that cannot stand as a bare name.
constexpr std::array<std::string_view, 66> kReserved = {
    "add",     "all",     "alter",    "and",       "any",     "as",       "asc",      "begin",  "between",
    "by",      "case",    "check",    "column",    "create",  "cross",    "current",  "database", "declare",
    "default", "delete",  "desc",     "distinct",  "drop",    "else",     "end",      "exec",   "execute",
    "exists",  "for",     "from",     "function",  "grant",   "group",    "having",   "if",     "in",
    "insert",  "into",    "is",       "join",      "key",     "like",     "not",      "null",   "of",
    "on",      "or",      "order",    "proc",      "procedure", "return", "revoke",   "select", "set",
    "table",   "then",    "to",       "top",       "union",   "update",   "use",      "user",
    "commit",  "rollback", "tran",    "transaction",
};

// Session options that a client library sets on connecting; they change nothing for the
// statements the engine runs.
constexpr std::array<std::string_view, 15> kSetOptions = {
    "ansi_null_dflt_off", "ansi_null_dflt_on",       "ansi_nulls",           "ansi_padding", "ansi_warnings",
    "arithabort",         "arithignore",             "concat_null_yields_null", "cursor_close_on_commit",
    "implicit_transactions", "nocount",              "numeric_roundabort",   "quoted_identifier", "xact_abort",
    "ansi_defaults",
};

std::string Lower(std::string_view text) {
    return win::LowerAscii(std::string(text));
}

// The check ignores case, so "SELECT" and "select" are both reserved.
bool IsReserved(std::string_view word) {
    const std::string lower = Lower(word);
    return std::find(kReserved.begin(), kReserved.end(), lower) != kReserved.end();
}

std::size_t CharacterCount(const std::string& utf8) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é" (two bytes)
    // counts as one character.
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The first count characters of a UTF-8 text.
std::string FirstCharacters(const std::string& utf8, std::size_t count) {
    // Stops at the lead byte of character count+1, so a multi-byte character is never cut. "abé"
    // with count 2 gives "ab"; with count 3 it gives the whole text.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
            if (seen == count) return utf8.substr(0, i);
            ++seen;
        }
    }
    return utf8;
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// Thrown inside the parser; Parse turns it into the result.
struct Failure {
    std::vector<SyntaxError> Errors;
};

// Number 156 is for a keyword and 102 for anything else; Fail chooses by whether the token is a
// reserved word.
Failure NearError(const std::string& near, int line, bool keyword) {
    SyntaxError error;
    error.Number = keyword ? 156 : 102;
    error.Line = line;
    error.Text = keyword ? "Incorrect syntax near the keyword '" + near + "'." : "Incorrect syntax near '" + near + "'.";
    return Failure{{error}};
}

bool IsWordStart(unsigned char c) {
    // Bytes from 0x80 up count as letters, so UTF-8 names lex as words. '#' may start a word,
    // while digits, '@' and '$' may only continue one.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '#' || c >= 0x80;
}

bool IsWordPart(unsigned char c) {
    return IsWordStart(c) || (c >= '0' && c <= '9') || c == '@' || c == '$';
}

bool IsSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Tracks the current line as it goes, so each token and each lexical error carries the line it
// starts on.
class Lexer {
public:
    // Holds a reference to text, which must outlive the lexer; Parse keeps the batch alive for the
    // whole call.
    explicit Lexer(const std::string& text) : text_(text) {}

    std::vector<Token> Run() {
        std::vector<Token> tokens;
        for (;;) {
            SkipSpaceAndComments();
            Token token;
            token.Line = line_;
            // The token list always ends with exactly one End token, which Parser::Peek and
            // Select's scan rely on.
            if (pos_ >= text_.size()) {
                tokens.push_back(token);
                return tokens;
            }
            const auto c = static_cast<unsigned char>(text_[pos_]);
            const auto next = pos_ + 1 < text_.size() ? static_cast<unsigned char>(text_[pos_ + 1]) : 0;
            // The N prefix is dropped, so N'x' and 'x' give the same String token.
            if ((c == 'N' || c == 'n') && next == '\'') {
                ++pos_;
                token.Type = Token::Kind::String;
                token.Text = Delimited('\'', '\'');
            } else if (c == '\'') {
                token.Type = Token::Kind::String;
                token.Text = Delimited('\'', '\'');
            } else if (c == '[') {
                token.Type = Token::Kind::Delimited;
                token.Text = Delimited('[', ']');
                CheckLength(token);
            } else if (c == '"') {
                token.Type = Token::Kind::Delimited;
                token.Text = Delimited('"', '"');
                CheckLength(token);
            } else if (c == '@') {
                const std::size_t start = pos_;
                // Two leading @ make a global variable. The token text keeps its @ signs, so
                // CheckLength counts them.
                pos_ += next == '@' ? 2 : 1;
                while (pos_ < text_.size() && IsWordPart(static_cast<unsigned char>(text_[pos_])))
                    ++pos_;
                token.Type = next == '@' ? Token::Kind::GlobalVariable : Token::Kind::Variable;
                token.Text = text_.substr(start, pos_ - start);
                CheckLength(token);
            } else if (IsWordStart(c)) {
                const std::size_t start = pos_;
                while (pos_ < text_.size() && IsWordPart(static_cast<unsigned char>(text_[pos_])))
                    ++pos_;
                token.Type = Token::Kind::Word;
                token.Text = text_.substr(start, pos_ - start);
                CheckLength(token);
            } else if (c >= '0' && c <= '9') {
                // Numbers are digits only: "1.5" lexes as Number "1", Symbol "." and Number "5".
                const std::size_t start = pos_;
                while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')
                    ++pos_;
                token.Type = Token::Kind::Number;
                token.Text = text_.substr(start, pos_ - start);
            } else {
                // Any other byte becomes a one-character symbol, so "<=" arrives as two symbols.
                token.Type = Token::Kind::Symbol;
                token.Text = std::string(1, static_cast<char>(c));
                ++pos_;
            }
            tokens.push_back(std::move(token));
        }
    }

private:
    void SkipSpaceAndComments() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (IsSpace(static_cast<unsigned char>(c))) {
                if (c == '\n') ++line_;
                ++pos_;
            } else if (text_.compare(pos_, 2, "--") == 0) {
                // Stops at the newline without consuming it, so the next pass counts the line.
                while (pos_ < text_.size() && text_[pos_] != '\n')
                    ++pos_;
            } else if (text_.compare(pos_, 2, "/*") == 0) {
                const int startLine = line_;
                int depth = 0;
                do {
                    if (text_.compare(pos_, 2, "/*") == 0) {
                        ++depth;
                        pos_ += 2;
                    } else if (text_.compare(pos_, 2, "*/") == 0) {
                        --depth;
                        pos_ += 2;
                    } else {
                        if (text_[pos_] == '\n') ++line_;
                        ++pos_;
                    }
                } while (depth > 0 && pos_ < text_.size());
                // An unclosed comment is reported at the line where it began.
                if (depth > 0) {
                    SyntaxError error;
                    error.Number = 113;
                    error.Line = startLine;
                    error.Text = "Missing end comment mark '*/'.";
                    throw Failure{{error}};
                }
            } else {
                return;
            }
        }
    }

    // Reads from the opening delimiter to the closing one; a doubled closing one stands for itself.
    std::string Delimited(char open, char close) {
        const int startLine = line_;
        ++pos_; // the opening delimiter
        std::string value;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == close) {
                // A doubled closing delimiter stands for one: 'it''s' gives it's, and [a]]b] gives
                // a]b.
                if (pos_ + 1 < text_.size() && text_[pos_ + 1] == close) {
                    value += close;
                    pos_ += 2;
                    continue;
                }
                ++pos_;
                return value;
            }
            if (c == '\n') ++line_;
            value += c;
            ++pos_;
        }
        (void)open;
        // The unclosed-quote error 105 comes with a 102 near-error that names the text read so
        // far.
        SyntaxError unclosed;
        unclosed.Number = 105;
        unclosed.Line = startLine;
        unclosed.Text = "Unclosed quotation mark after the character string '" + value + "'.";
        SyntaxError near = NearError(value, startLine, false).Errors.front();
        throw Failure{{unclosed, near}};
    }

    void CheckLength(const Token& token) const {
        // An empty delimited name ([] or "") is error 1038, raised before any length check.
        if (token.Type == Token::Kind::Delimited && token.Text.empty()) {
            SyntaxError error;
            error.Number = 1038;
            error.State = 4;
            error.Line = token.Line;
            error.Text = "An object or column name is missing or empty. For SELECT INTO statements, verify each column "
                         "has a column name. In other statements, look for empty alias names. Aliases defined as \"\" "
                         "or [] are not allowed. Change the alias to a valid name.";
            throw Failure{{error}};
        }
        // For example, a 130-character name fails with 103, and the message quotes its first 128
        // characters.
        if (CharacterCount(token.Text) <= kMaxIdentifier) return;
        SyntaxError error;
        error.Number = 103;
        error.Line = token.Line;
        error.Text = "The identifier that starts with '" + FirstCharacters(token.Text, kMaxIdentifier) +
                     "' is too long. Maximum length is 128.";
        throw Failure{{error}};
    }

    const std::string& text_;
    // pos_ is a byte offset into text_. line_ counts newlines from 1, including those inside
    // strings and comments.
    std::size_t pos_ = 0;
    int line_ = 1;
};

class Parser {
public:
    // The tokens must end with an End token, as Lexer::Run produces them.
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    std::vector<Statement> Batch() {
        std::vector<Statement> statements;
        bool first = true;
        // Stray semicolons are skipped. Only the first real statement may be a procedure call
        // without EXEC.
        while (!AtEnd()) {
            if (IsSymbol(";")) {
                ++pos_;
                continue;
            }
            statements.push_back(ParseStatement(first));
            first = false;
        }
        return statements;
    }

private:
    const Token& Peek(std::size_t ahead = 0) const {
        // Clamps to the last token, End, so a lookahead past the end reads End instead of running
        // off the vector.
        return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)];
    }
    bool AtEnd() const { return Peek().Type == Token::Kind::End; }
    bool IsSymbol(const char* symbol, std::size_t ahead = 0) const {
        return Peek(ahead).Type == Token::Kind::Symbol && Peek(ahead).Text == symbol;
    }
    bool IsKeyword(const char* keyword, std::size_t ahead = 0) const {
        return Peek(ahead).Type == Token::Kind::Word && Lower(Peek(ahead).Text) == keyword;
    }

    // A syntax error at the current token (at the end: near the last one).
    [[noreturn]] void Fail() const {
        // At the end of the batch the error names the last token read; a keyword flag is set only
        // when that token is a reserved word.
        const Token& token = Peek();
        if (token.Type == Token::Kind::End) {
            if (pos_ == 0) throw NearError("", token.Line, false);
            const Token& last = tokens_[pos_ - 1];
            throw NearError(last.Text, last.Line, last.Type == Token::Kind::Word && IsReserved(last.Text));
        }
        throw NearError(token.Text, token.Line, token.Type == Token::Kind::Word && IsReserved(token.Text));
    }

    void ExpectSymbol(const char* symbol) {
        if (!IsSymbol(symbol)) Fail();
        ++pos_;
    }
    void ExpectKeyword(const char* keyword) {
        if (!IsKeyword(keyword)) Fail();
        ++pos_;
    }
    bool AcceptKeyword(const char* keyword) {
        if (!IsKeyword(keyword)) return false;
        ++pos_;
        return true;
    }

    // A one-part name: a bare word that is not reserved, or a delimited name.
    std::string Identifier() {
        const Token& token = Peek();
        // Reserved words are names only in brackets or quotes: [select] passes, select does not.
        if (token.Type == Token::Kind::Delimited || (token.Type == Token::Kind::Word && !IsReserved(token.Text))) {
            ++pos_;
            return token.Text;
        }
        Fail();
    }

    bool AtIdentifier() const {
        const Token& token = Peek();
        return token.Type == Token::Kind::Delimited || (token.Type == Token::Kind::Word && !IsReserved(token.Text));
    }

    // server.database.schema.object with empty parts allowed before the last.
    Name MultiPartName() {
        Name name;
        for (;;) {
            // A leading or repeated dot adds an empty part, so "master..sp_who" gives {"master",
            // "", "sp_who"}.
            if (IsSymbol(".")) {
                name.Parts.emplace_back();
            } else {
                name.Parts.push_back(Identifier());
                if (!IsSymbol(".")) break;
            }
            ++pos_; // "."
            // After the fourth part, a further dot fails, so "a.b.c.d" is the longest name
            // accepted.
            if (name.Parts.size() == 4) Fail();
        }
        return name;
    }

    std::string StringLiteral() {
        if (Peek().Type != Token::Kind::String) Fail();
        // Returns the literal without its quotes or N prefix.
        return tokens_[pos_++].Text;
    }

    Statement ParseStatement(bool first) {
        // Each statement, nested or not, counts against kMaxNesting until it returns.
        const Nesting nesting(*this);
        Statement statement;
        statement.Line = Peek().Line;
        // USE takes a one-part name only.
        if (AcceptKeyword("use")) {
            statement.Type = Statement::Kind::Use;
            statement.Target = Identifier();
        } else if (IsKeyword("exec") || IsKeyword("execute")) {
            ++pos_;
            Exec(statement);
        } else if (first && AtIdentifier() && !IsKeyword("create") && !IsKeyword("begin")) {
            // A batch may start with a procedure call without EXEC.
            Exec(statement);
        } else if (AcceptKeyword("create")) {
            // CREATE may be followed only by LOGIN or USER; anything else fails near the word
            // after CREATE.
            if (AcceptKeyword("login")) {
                CreateLogin(statement);
            } else if (AcceptKeyword("user")) {
                CreateUser(statement);
            } else {
                Fail();
            }
        } else if (AcceptKeyword("if")) {
            statement.Type = Statement::Kind::If;
            Condition(statement.Negated, statement.Condition);
            // THEN and ELSE each take exactly one statement; a BEGIN...END block is needed to hold
            // more.
            statement.Then.push_back(ParseStatement(false));
            // An ELSE right after the THEN statement binds to this IF, so with nested IFs it goes
            // to the innermost one.
            if (AcceptKeyword("else")) statement.Else.push_back(ParseStatement(false));
        } else if (IsKeyword("begin") && (IsKeyword("tran", 1) || IsKeyword("transaction", 1))) {
            // Skips BEGIN and TRAN/TRANSACTION. This branch comes before the plain BEGIN block
            // below, so BEGIN TRAN never opens a block.
            pos_ += 2;
            statement.Type = Statement::Kind::Begin;
            TransactionName();
        } else if (IsKeyword("commit") || IsKeyword("rollback")) {
            statement.Type = IsKeyword("commit") ? Statement::Kind::Commit : Statement::Kind::Rollback;
            ++pos_;
            if (AcceptKeyword("tran") || AcceptKeyword("transaction")) {
                TransactionName();
            } else {
                // COMMIT and ROLLBACK may also stand alone or take WORK.
                AcceptKeyword("work");
            }
        } else if (AcceptKeyword("set")) {
            Set(statement);
        } else if (AcceptKeyword("begin")) {
            statement.Type = Statement::Kind::Block;
            // Statements are read until END; reaching End first fails near the last token.
            while (!IsKeyword("end")) {
                if (AtEnd()) Fail();
                if (IsSymbol(";")) {
                    ++pos_;
                    continue;
                }
                statement.Body.push_back(ParseStatement(false));
            }
            ++pos_; // END
        } else if (IsKeyword("select")) {
            Select(statement);
        } else {
            Fail();
        }
        return statement;
    }

    // The optional name after BEGIN/COMMIT/ROLLBACK TRAN.
    void TransactionName() {
        // The name is skipped only when it does not start a statement, so a statement that follows
        // BEGIN TRAN is kept.
        if (AtIdentifier() && !AtStatementEnd()) ++pos_;
    }

    // SET option[, option...] ON|OFF, SET TEXTSIZE n, SET TRANSACTION ISOLATION LEVEL ...
    void Set(Statement& statement) {
        statement.Type = Statement::Kind::Set;
        // SET @x is a variable assignment and is reported as undeclared (137) before anything else
        // is checked.
        if (Peek().Type == Token::Kind::Variable) Undeclared(Peek());
        if (AcceptKeyword("textsize")) {
            if (Peek().Type != Token::Kind::Number) Fail();
            ++pos_;
            return;
        }
        if (AcceptKeyword("transaction")) {
            ExpectKeyword("isolation");
            ExpectKeyword("level");
            if (AcceptKeyword("read")) {
                // ISOLATION LEVEL accepts READ COMMITTED, READ UNCOMMITTED, REPEATABLE READ,
                // SERIALIZABLE and SNAPSHOT, and records none of them.
                if (!AcceptKeyword("committed") && !AcceptKeyword("uncommitted")) Fail();
            } else if (AcceptKeyword("repeatable")) {
                ExpectKeyword("read");
            } else if (!AcceptKeyword("serializable") && !AcceptKeyword("snapshot")) {
                Fail();
            }
            return;
        }
        for (;;) {
            const Token& token = Peek();
            if (token.Type != Token::Kind::Word) Fail();
            // An unknown option that is a reserved word is a syntax error; any other unknown word
            // is error 195. For example, SET FOO ON gives "'FOO' is not a recognized SET option."
            if (std::find(kSetOptions.begin(), kSetOptions.end(), Lower(token.Text)) == kSetOptions.end()) {
                if (IsReserved(token.Text)) Fail();
                SyntaxError error;
                error.Number = 195;
                error.Line = token.Line;
                error.Text = Quoted(token.Text) + " is not a recognized SET option.";
                throw Failure{{error}};
            }
            ++pos_;
            if (!IsSymbol(",")) break;
            ++pos_;
        }
        // A single ON or OFF closes the whole list, as in SET NOCOUNT, XACT_ABORT ON.
        OnOff();
    }

    void Exec(Statement& statement) {
        statement.Type = Statement::Kind::Exec;
        // EXEC @var is reported as an undeclared variable.
        if (Peek().Type == Token::Kind::Variable) Undeclared(Peek());
        statement.Procedure = MultiPartName();
        // A call with no arguments ends here.
        if (AtStatementEnd()) return;
        for (;;) {
            Argument argument;
            argument.Line = Peek().Line;
            // A named argument has the form @name = value, and the parameter name keeps its @.
            if (Peek().Type == Token::Kind::Variable && IsSymbol("=", 1)) {
                argument.Parameter = Peek().Text;
                pos_ += 2;
            }
            const Token& token = Peek();
            switch (token.Type) {
            case Token::Kind::String:
                argument.Data = {Value::Kind::Text, token.Text};
                break;
            case Token::Kind::Number:
                argument.Data = {Value::Kind::Number, token.Text};
                break;
            case Token::Kind::Delimited:
                argument.Data = {Value::Kind::Text, token.Text};
                break;
            case Token::Kind::Word:
                // A bare word stands for a text, as the server takes it; NULL is no value.
                if (Lower(token.Text) == "null") {
                    argument.Data = {Value::Kind::Null, ""};
                } else if (!IsReserved(token.Text)) {
                    argument.Data = {Value::Kind::Text, token.Text};
                } else {
                    Fail();
                }
                break;
            case Token::Kind::Variable:
                // Undeclared throws, so a variable argument never reaches the default case.
                Undeclared(token);
            default:
                Fail();
            }
            ++pos_;
            statement.Arguments.push_back(std::move(argument));
            if (!IsSymbol(",")) break;
            ++pos_;
        }
        // After the last argument, only a statement end may follow.
        if (!AtStatementEnd()) Fail();
    }

    // Where a statement may end: the end, ";" or the start of the next statement.
    bool AtStatementEnd() const {
        if (AtEnd() || IsSymbol(";")) return true;
        // These keywords let a new statement follow without a semicolon; TransactionName and a
        // bare alias also stop at them.
        for (const char* keyword :
             {"use", "exec", "execute", "create", "if", "else", "begin", "end", "select", "set", "commit", "rollback"})
            if (IsKeyword(keyword)) return true;
        return false;
    }

    [[noreturn]] void Undeclared(const Token& token) const {
        SyntaxError error;
        error.Number = 137;
        error.State = 2;
        error.Line = token.Line;
        error.Text = "Must declare the scalar variable \"" + token.Text + "\".";
        throw Failure{{error}};
    }

    void CreateLogin(Statement& statement) {
        statement.Type = Statement::Kind::CreateLogin;
        statement.Target = Identifier();
        // FROM WINDOWS may stand alone or take WITH options. A SQL login needs WITH PASSWORD =
        // 'literal', and any further options follow after a comma.
        if (AcceptKeyword("from")) {
            ExpectKeyword("windows");
            statement.WindowsLogin = true;
            if (!AcceptKeyword("with")) return;
        } else {
            ExpectKeyword("with");
            ExpectKeyword("password");
            ExpectSymbol("=");
            statement.Password = StringLiteral();
            if (!IsSymbol(",")) return;
            ++pos_;
        }
        for (;;) {
            const std::string option = Lower(Peek().Text);
            if (Peek().Type != Token::Kind::Word) Fail();
            // Each option is accepted only once, so a repeat fails as a syntax error.
            // CHECK_EXPIRATION and CHECK_POLICY are refused for Windows logins.
            if (option == "default_database" && !statement.DefaultDatabase) {
                ++pos_;
                ExpectSymbol("=");
                statement.DefaultDatabase = Identifier();
            } else if (option == "default_language" && !statement.DefaultLanguage) {
                ++pos_;
                ExpectSymbol("=");
                statement.DefaultLanguage = Identifier();
            } else if (option == "check_expiration" && !statement.CheckExpiration && !statement.WindowsLogin) {
                ++pos_;
                ExpectSymbol("=");
                statement.CheckExpiration = OnOff();
            } else if (option == "check_policy" && !statement.CheckPolicy && !statement.WindowsLogin) {
                ++pos_;
                ExpectSymbol("=");
                statement.CheckPolicy = OnOff();
            } else {
                Fail();
            }
            if (!IsSymbol(",")) return;
            ++pos_;
        }
    }

    bool OnOff() {
        if (AcceptKeyword("on")) return true;
        if (AcceptKeyword("off")) return false;
        Fail();
    }

    void CreateUser(Statement& statement) {
        statement.Type = Statement::Kind::CreateUser;
        statement.Target = Identifier();
        // FOR LOGIN and FROM LOGIN mean the same; without either, ForLogin stays unset.
        if (AcceptKeyword("for") || AcceptKeyword("from")) {
            ExpectKeyword("login");
            statement.ForLogin = Identifier();
        }
        if (AcceptKeyword("with")) {
            // DEFAULT_SCHEMA is the only WITH option accepted.
            ExpectKeyword("default_schema");
            ExpectSymbol("=");
            statement.DefaultSchema = Identifier();
        }
    }

    // [NOT] EXISTS (query), with any parentheses around it.
    void Condition(bool& negated, CatalogQuery& query) {
        const Nesting nesting(*this);
        // Parentheses around the condition are peeled off by recursion, and Nesting counts each
        // level.
        if (IsSymbol("(")) {
            ++pos_;
            Condition(negated, query);
            ExpectSymbol(")");
            return;
        }
        if (AcceptKeyword("not")) {
            bool inner = false;
            Condition(inner, query);
            // NOT flips the inner result, so NOT NOT EXISTS(...) gives negated false. A plain
            // EXISTS leaves negated as the caller set it.
            negated = !inner;
            return;
        }
        ExpectKeyword("exists");
        ExpectSymbol("(");
        // The subquery must have the form SELECT list FROM name, with an optional WHERE.
        ExpectKeyword("select");
        SelectList(query);
        if (!AcceptKeyword("from")) Fail();
        FromWhere(query);
        ExpectSymbol(")");
    }

    void SelectList(CatalogQuery& query) {
        for (;;) {
            CatalogQuery::Column column;
            const Token& token = Peek();
            if (IsSymbol("*")) {
                column.Kind = CatalogQuery::Item::Star;
            } else if (token.Type == Token::Kind::Number || token.Type == Token::Kind::String) {
                column.Kind = CatalogQuery::Item::Constant;
                column.Name = token.Text;
            } else if (token.Type == Token::Kind::Word && Lower(token.Text) == "null") {
                // NULL is a constant with an empty Name.
                column.Kind = CatalogQuery::Item::Constant;
            } else if (AtIdentifier()) {
                column.Kind = CatalogQuery::Item::Column;
                column.Name = token.Text;
            } else {
                Fail();
            }
            // Every branch that does not fail consumes exactly one token; list items carry no
            // aliases.
            ++pos_;
            query.Columns.push_back(std::move(column));
            if (!IsSymbol(",")) return;
            ++pos_;
        }
    }

    void FromWhere(CatalogQuery& query) {
        query.Object = MultiPartName();
        if (!AcceptKeyword("where")) return;
        // There is one equality filter against a string literal, written either way: WHERE name =
        // 'x' or WHERE 'x' = name.
        if (Peek().Type == Token::Kind::String) {
            query.FilterValue = StringLiteral();
            ExpectSymbol("=");
            query.FilterColumn = Identifier();
        } else {
            query.FilterColumn = Identifier();
            ExpectSymbol("=");
            query.FilterValue = StringLiteral();
        }
    }

    void Select(Statement& statement) {
        ++pos_; // SELECT
        // A FROM after the list makes it a catalog query.
        const std::size_t start = pos_;
        // The scan stops without moving pos_ at the first depth-0 reserved word other than NULL
        // and AS, at an unmatched ")", or at End. SELECT name FROM sys.databases stops at FROM;
        // SELECT @@VERSION stops at End and is read as scalars.
        std::size_t depth = 0;
        std::size_t scan = pos_;
        for (; tokens_[scan].Type != Token::Kind::End; ++scan) {
            const Token& token = tokens_[scan];
            if (token.Type == Token::Kind::Symbol && token.Text == "(") ++depth;
            if (token.Type == Token::Kind::Symbol && token.Text == ")") {
                if (depth == 0) break;
                --depth;
            }
            if (depth == 0 && token.Type == Token::Kind::Word && IsReserved(token.Text) &&
                Lower(token.Text) != "null" && Lower(token.Text) != "as")
                break;
        }
        if (tokens_[scan].Type == Token::Kind::Word && Lower(tokens_[scan].Text) == "from") {
            statement.Type = Statement::Kind::SelectCatalog;
            pos_ = start;
            SelectList(statement.Query);
            ExpectKeyword("from");
            FromWhere(statement.Query);
            return;
        }
        statement.Type = Statement::Kind::SelectScalars;
        // Scalar items are separated by commas, and no FROM follows them.
        for (;;) {
            statement.Scalars.push_back(ScalarItem());
            if (!IsSymbol(",")) return;
            ++pos_;
        }
    }

    Scalar ScalarItem() {
        Scalar scalar;
        const Token& token = Peek();
        if (token.Type == Token::Kind::GlobalVariable) {
            const std::string name = Lower(token.Text);
            // Only these four global variables are known; any other fails as a syntax error at the
            // variable.
            if (name == "@@version") {
                scalar.Type = Scalar::Kind::Version;
            } else if (name == "@@servername") {
                scalar.Type = Scalar::Kind::ServerName;
            } else if (name == "@@spid") {
                scalar.Type = Scalar::Kind::Spid;
            } else if (name == "@@trancount") {
                scalar.Type = Scalar::Kind::TranCount;
            } else {
                Fail();
            }
            ++pos_;
        } else if (token.Type == Token::Kind::Variable) {
            Undeclared(token);
        } else if (token.Type == Token::Kind::String) {
            scalar.Type = Scalar::Kind::Text;
            scalar.Argument = token.Text;
            ++pos_;
        } else if (token.Type == Token::Kind::Number) {
            scalar.Type = Scalar::Kind::Number;
            scalar.Argument = token.Text;
            ++pos_;
        } else if (IsKeyword("null")) {
            scalar.Type = Scalar::Kind::Null;
            ++pos_;
        } else if (IsKeyword("db_name") && IsSymbol("(", 1)) {
            scalar.Type = Scalar::Kind::DbName;
            pos_ += 2;
            ExpectSymbol(")");
        } else if (IsKeyword("serverproperty") && IsSymbol("(", 1)) {
            scalar.Type = Scalar::Kind::ServerProperty;
            pos_ += 2;
            scalar.Argument = StringLiteral();
            ExpectSymbol(")");
        } else {
            Fail();
        }
        // An alias follows AS as a string or a name. It may also stand without AS when it is a
        // name that does not start the next statement, as in SELECT @@SPID id.
        if (AcceptKeyword("as")) {
            if (Peek().Type == Token::Kind::String) {
                scalar.Alias = StringLiteral();
            } else {
                scalar.Alias = Identifier();
            }
        } else if (AtIdentifier() && !AtStatementEnd()) {
            scalar.Alias = Identifier();
        }
        return scalar;
    }

    // Bounds the recursion, so that a deeply nested batch is an error and not a stack overflow.
    class Nesting {
    public:
        explicit Nesting(Parser& parser) : parser_(parser) {
            // depth_ rises before the check, so the 65th level fails with error 191. When the
            // constructor throws, the destructor does not run and depth_ stays raised; this does
            // not matter, because the Failure ends the whole parse.
            if (++parser_.depth_ > kMaxNesting) {
                SyntaxError error;
                error.Number = 191;
                error.Line = parser_.Peek().Line;
                error.Text = "Some part of your SQL statement is nested too deeply. Rewrite the query or break it up "
                             "into smaller queries.";
                throw Failure{{error}};
            }
        }
        ~Nesting() { --parser_.depth_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        Parser& parser_;
    };

    std::vector<Token> tokens_;
    // pos_ indexes tokens_ and never passes its final End token. depth_ holds the current nesting
    // count kept by Nesting.
    std::size_t pos_ = 0;
    int depth_ = 0;
};

} // namespace

bool Parse(const std::string& batch, std::vector<Statement>& statements, std::vector<SyntaxError>& errors) {
    // Both outputs are cleared first. On failure, statements is empty and errors holds one or two
    // errors; on success, errors is empty.
    statements.clear();
    errors.clear();
    try {
        Lexer lexer(batch);
        // Lexing finishes before parsing begins, so a lexical error later in the batch means no
        // statement of the batch is returned.
        Parser parser(lexer.Run());
        statements = parser.Batch();
        return true;
    } catch (const Failure& failure) {
        errors = failure.Errors;
        statements.clear();
        return false;
    }
}

} // namespace sim::sqlserver::parse
