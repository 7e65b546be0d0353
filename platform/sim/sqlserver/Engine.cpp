// The simulated SQL Server's engine: logins and the statements of a batch, run on the rows of
// the state store. Messages carry the numbers, states, severities and English texts the
// engine's release uses. Values in statements are only ever stored or compared as data.
#include "platform/sim/sqlserver/Engine.h"

#include "platform/Text.h"
#include "platform/WinTypes.h"
#include "platform/sim/Pc.h"
#include "platform/sim/StoreSql.h"
#include "platform/sim/sqlserver/Parser.h"
#include "platform/sim/sqlserver/StateStore.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <set>

namespace sim::sqlserver {

namespace {

using parse::CatalogQuery;
using parse::Statement;
using state::Instance;

// Builds one message for the client. The line defaults to 1, which is what login errors use
// because they have no statement. Severity 0 marks an informational message such as 5701.
Message Error(int number, int state, int severity, std::string text, int line = 1) {
    Message message;
    message.Number = number;
    message.State = state;
    message.Severity = severity;
    message.Text = std::move(text);
    message.Line = line;
    return message;
}

// Wraps a name in single quotes the way the messages print it, e.g. sa becomes 'sa'.
std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}


// An error that ends the batch (what the engine finds while compiling it).
struct BatchAbort {};

// The catalog a query names, resolved for the engine's version.
enum class Catalog { Databases, Logins, ServerPrincipals, Users };

// A procedure's parameters in order; the first `required` must be given.
struct Procedure {
    // Compared with the last part of an EXEC name through Inst.Key.
    const char* Name;
    // Lower-case names in positional order. A positional argument takes the slot at its index, and
    // a named argument is lowercased and matched against these.
    std::vector<const char*> Parameters;
    // How many leading parameters must be passed, even if as NULL. For sp_attach_db that is
    // @dbname and @filename1.
    std::size_t Required;
};

// The only procedures EXEC knows; any other name fails with 2812. The table is built once, on
// first use, and Exec keeps pointers into it.
const std::vector<Procedure>& Procedures() {
    static const std::vector<Procedure> procedures = {
        {"sp_attach_db",
         {"@dbname", "@filename1", "@filename2", "@filename3", "@filename4", "@filename5", "@filename6",
          "@filename7", "@filename8", "@filename9", "@filename10", "@filename11", "@filename12", "@filename13",
          "@filename14", "@filename15", "@filename16"},
         2},
        {"sp_detach_db", {"@dbname", "@skipchecks", "@keepfulltextindexfile"}, 1},
        {"sp_addlogin", {"@loginame", "@passwd", "@defdb", "@deflanguage", "@sid", "@encryptopt"}, 1},
        {"sp_grantdbaccess", {"@loginame", "@name_in_db"}, 1},
        {"sp_adduser", {"@loginame", "@name_in_db", "@grpname"}, 1},
        {"sp_addrolemember", {"@rolename", "@membername"}, 2},
        {"sp_addsrvrolemember", {"@loginame", "@rolename"}, 2},
    };
    return procedures;
}

} // namespace

// State shared by every connection: the PC, the instance name, the store, the lock and the
// transaction counts. The public Engine methods take Mutex before calling into it, so logins and
// batches never run at the same time.
struct Engine::Impl {
    Pc& ThePc;
    std::string InstanceName;
    Store Db;
    // Held by Login, Execute and Logout for the whole call, which serialises all store access and
    // all changes to TranCounts.
    std::mutex Mutex;
    // Open transactions (BEGIN TRAN) of each session by its id.
    std::map<long long, int> TranCounts;

    // Opens the state store in the file state.db under the PC's root, then makes sure its schema
    // exists before any login or batch reads from it.
    Impl(Pc& pc, std::string instance)
        : ThePc(pc), InstanceName(std::move(instance)), Db(pc.Root() / "state.db") {
        state::EnsureSchema(Db);
    }

    // Checks the credentials and the database, then registers the session. On failure it fills
    // error and returns false.
    bool Login(const LoginRequest& request, Session& session, Message& error);
    // Parses the batch, checks it, runs it and collects the results and messages.
    BatchResult Execute(Session& session, const std::string& batch);

    // --- the messages that differ between releases ---

    static bool Old(const Instance& instance) { return instance.Facts->Major < 9; }

    // Severity 14 and the same text whether the login is unknown, the password is wrong or the
    // kind of login does not match, so the client cannot tell these cases apart.
    static Message LoginFailed(const std::string& user) {
        return Error(18456, 1, 14, "Login failed for user " + Quoted(user) + ".");
    }

    // Only releases before major 9 report 18452 for a SQL login on an instance that accepts
    // Windows logins only. Later releases give the plain 18456.
    static Message NotTrusted(const Instance& instance, const std::string& user) {
        if (Old(instance))
            return Error(18452, 1, 14,
                         "Login failed for user " + Quoted(user) + ". Reason: Not associated with a trusted SQL "
                                                                  "Server connection.");
        return LoginFailed(user);
    }

    // The same number 4060 on every release; only the wording and the quoting of the name change.
    static Message CannotOpen(const Instance& instance, const std::string& database) {
        if (Old(instance))
            return Error(4060, 1, 11, "Cannot open database requested in login " + Quoted(database) + ". Login fails.");
        return Error(4060, 1, 11, "Cannot open database \"" + database + "\" requested by the login. The login failed.");
    }

    // Error 911 for USE of an unknown database. The line is that of the USE statement.
    static Message NoSuchDatabase(const Instance& instance, const std::string& database, int line) {
        if (Old(instance))
            return Error(911, 1, 16,
                         "Could not locate entry in sysdatabases for database " + Quoted(database) +
                             ". No entry found with that name. Make sure that the name is entered correctly.",
                         line);
        return Error(911, 1, 16,
                     "Database " + Quoted(database) + " does not exist. Make sure that the name is entered correctly.",
                     line);
    }

    // Error 15007, raised where a named login is not found.
    static Message NotAValidLogin(const Instance& instance, const std::string& login, int line) {
        if (Old(instance)) return Error(15007, 1, 16, "The login " + Quoted(login) + " does not exist.", line);
        return Error(15007, 1, 16, Quoted(login) + " is not a valid login or you do not have permission.", line);
    }

    // The single refusal used by every permission check in the procedures and in CREATE LOGIN and
    // CREATE USER.
    static Message NoPermission(int line) {
        return Error(15247, 1, 16, "User does not have permission to perform this action.", line);
    }

    // --- the rules of access ---

    bool IsSysadmin(const Instance& instance, const Session& session) {
        // Decided by the state store for the session's login.
        return state::IsSysadmin(Db, instance, session.Login);
    }

    // Exact string comparison against the role names the store returns for the login.
    bool HasServerRole(const Instance& instance, const Session& session, const std::string& role) {
        const auto roles = state::ServerRolesOf(Db, instance, session.Login);
        return std::find(roles.begin(), roles.end(), role) != roles.end();
    }

    // A login may use a database as a sysadmin, as its owner, through its user there, or as a
    // guest of the system databases that let every login in.
    bool CanAccess(const Instance& instance, const std::string& login, const state::Database& database) {
        // Owner and login are compared through Inst.Key, so the names match the way the instance
        // compares names.
        if (state::IsSysadmin(Db, instance, login) || instance.Key(database.Owner) == instance.Key(login)) return true;
        state::User user;
        // Any user mapped to the login in that database is enough; its roles do not matter here.
        if (state::FindUserOfLogin(Db, instance, database.Name, login, user)) return true;
        // Only databases marked System get guest access, and only master, tempdb and msdb. For
        // example, model is still refused to a plain login.
        const std::string name = win::LowerAscii(database.Name);
        return database.System && (name == "master" || name == "tempdb" || name == "msdb");
    }

    // Membership of a fixed database role in the session's database (sysadmins hold them all).
    bool HasDatabaseRole(const Instance& instance, const Session& session, std::initializer_list<const char*> roles) {
        // Sysadmins pass first, then the database owner, who counts as dbo. Otherwise the login's
        // user must hold at least one of the listed roles. With no session database found and no
        // user, the answer is false.
        if (IsSysadmin(instance, session)) return true;
        state::Database database;
        if (state::FindDatabase(Db, instance, session.Database, database) &&
            instance.Key(database.Owner) == instance.Key(session.Login))
            return true; // the owner is dbo
        state::User user;
        if (!state::FindUserOfLogin(Db, instance, session.Database, session.Login, user)) return false;
        const auto held = state::RolesOf(Db, instance, session.Database, user.Name);
        for (const char* role : roles)
            if (std::find(held.begin(), held.end(), role) != held.end()) return true;
        return false;
    }

    // --- one batch ---

    struct Run {
        // Self, Inst, Sess and Result are references that live only for one call of Impl::Execute.
        // Sess is the caller's session, which USE changes.
        Impl& Self;
        const Instance& Inst;
        Session& Sess;
        BatchResult& Result;

        // Only records the message. Each caller decides whether to return, carry on, or throw
        // BatchAbort to end the batch.
        void Fail(Message message) { Result.Messages.push_back(std::move(message)); }

        // Checks what the engine checks before running a batch: the objects and columns that
        // queries name (in the database a "use" before them makes current), and the statements
        // this release knows.
        void Compile(const std::vector<Statement>& statements, std::string& database) {
            // Walks every statement, including nested Then, Else and Body lists, before anything
            // runs, so one bad object name stops the whole batch with no side effects. database is
            // passed by reference, so a USE inside a branch also affects later statements. For
            // example, "use db1; select name from sysusers" resolves sysusers in db1.
            for (const Statement& statement : statements) {
                // On releases before 9, CREATE LOGIN and CREATE USER are syntax errors found at
                // compile time. None of the batch runs.
                if (Self.Old(Inst) && statement.Type == Statement::Kind::CreateLogin) {
                    Fail(Error(102, 1, 15, "Incorrect syntax near 'LOGIN'.", statement.Line));
                    throw BatchAbort{};
                }
                if (Self.Old(Inst) && statement.Type == Statement::Kind::CreateUser) {
                    Fail(Error(156, 1, 15, "Incorrect syntax near the keyword 'USER'.", statement.Line));
                    throw BatchAbort{};
                }
                state::Database target;
                // A USE of a database that does not exist leaves database unchanged here. Its 911
                // comes later, when Use runs it.
                if (statement.Type == Statement::Kind::Use && state::FindDatabase(Self.Db, Inst, statement.Target, target))
                    database = target.Name;
                // Both IF conditions and catalog selects are checked, whichever branch would run
                // later.
                if (statement.Type == Statement::Kind::If) ResolveQuery(statement.Condition, database, statement.Line);
                if (statement.Type == Statement::Kind::SelectCatalog) ResolveQuery(statement.Query, database, statement.Line);
                Compile(statement.Then, database);
                Compile(statement.Else, database);
                Compile(statement.Body, database);
            }
        }

        // The catalog and database a query reads; 208 or 207 end the batch.
        std::pair<Catalog, std::string> ResolveQuery(const CatalogQuery& query, const std::string& current, int line) {
            // The name parts are read from the right. For "master.dbo.sysdatabases", object is
            // sysdatabases, schema is dbo and database is master. Object and schema are keyed; the
            // database part is kept as written for FindDatabase.
            const std::vector<std::string>& parts = query.Object.Parts;
            const std::string object = Inst.Key(parts.back());
            const std::string schema = parts.size() >= 2 ? Inst.Key(parts[parts.size() - 2]) : std::string();
            std::string database = parts.size() >= 3 ? parts[parts.size() - 3] : std::string();
            const bool modern = !Self.Old(Inst);
            auto invalid = [&]() {
                Fail(Error(208, 1, 16, "Invalid object name " + Quoted(query.Object.Text()) + ".", line));
                throw BatchAbort{};
            };
            // Four or more parts, such as a server-qualified name, are invalid object names (208).
            if (parts.size() > 3) invalid();
            state::Database found;
            // A database part that names no database is also a 208, not a 911.
            if (!database.empty() && !state::FindDatabase(Self.Db, Inst, database, found)) invalid();
            // Without a database part, the query reads the database current at that point of the
            // batch.
            const std::string inDatabase = database.empty() ? current : found.Name;
            const bool inMaster = win::LowerAscii(inDatabase) == "master";
            // Old-style names accept no schema or dbo, and on modern releases also sys.
            const bool compatSchema = schema.empty() || schema == Inst.Key("dbo") || (modern && schema == Inst.Key("sys"));
            Catalog catalog;
            // On old releases sysdatabases and syslogins resolve only when the query reads master.
            // sysusers resolves in any database on every release.
            if (compatSchema && object == Inst.Key("sysdatabases") && (modern || inMaster)) {
                catalog = Catalog::Databases;
            } else if (compatSchema && object == Inst.Key("syslogins") && (modern || inMaster)) {
                catalog = Catalog::Logins;
            } else if (compatSchema && object == Inst.Key("sysusers")) {
                catalog = Catalog::Users;
            } else if (modern && schema == Inst.Key("sys") && object == Inst.Key("databases")) {
                catalog = Catalog::Databases;
            } else if (modern && schema == Inst.Key("sys") && object == Inst.Key("server_principals")) {
                catalog = Catalog::ServerPrincipals;
            } else if (modern && schema == Inst.Key("sys") && object == Inst.Key("database_principals")) {
                catalog = Catalog::Users;
            } else {
                // invalid always throws, so catalog is set on every path that returns.
                invalid();
            }
            // These catalogs have just one column, name. For example, "select dbid from
            // sysdatabases" ends the batch with 207 'dbid'.
            auto checkColumn = [&](const std::string& column) {
                if (Inst.Key(column) != Inst.Key("name")) {
                    Fail(Error(207, 1, 16, "Invalid column name " + Quoted(column) + ".", line));
                    throw BatchAbort{};
                }
            };
            // Constant select items are not columns, so they are never checked.
            for (const CatalogQuery::Column& column : query.Columns)
                if (column.Kind == CatalogQuery::Item::Column) checkColumn(column.Name);
            if (query.FilterColumn) checkColumn(*query.FilterColumn);
            return {catalog, inDatabase};
        }

        // Names the catalog lists, in the order the store returns them. Both Query and IsPrincipal
        // read this list.
        std::vector<std::string> CatalogNames(Catalog catalog, const std::string& database) {
            std::vector<std::string> names;
            switch (catalog) {
            case Catalog::Databases:
                for (const state::Database& item : state::ListDatabases(Self.Db, Inst))
                    names.push_back(item.Name);
                break;
            case Catalog::ServerPrincipals:
            // The server principals list adds public and the fixed server roles ahead of the
            // logins; syslogins lists logins only.
            case Catalog::Logins: {
                if (catalog == Catalog::ServerPrincipals) {
                    names.push_back("public");
                    for (const std::string& role : state::FixedServerRoles())
                        names.push_back(role);
                }
                // Reads the logins table directly, in insertion order, for this instance only.
                sim::Statement logins(Self.Db.Db(), "SELECT name FROM sql_logins WHERE instance = ? ORDER BY rowid");
                logins.Bind(1, Inst.Name);
                while (logins.Step())
                    names.push_back(logins.Text(0));
                break;
            }
            // Built-in principals and fixed roles come first, then the users of the given
            // database, so IsPrincipal also treats the built-in and role names as taken.
            case Catalog::Users:
                for (const std::string& name : state::BuiltinDatabasePrincipals(Inst))
                    names.push_back(name);
                for (const std::string& role : state::FixedDatabaseRoles())
                    names.push_back(role);
                for (const state::User& user : state::ListUsers(Self.Db, Inst, database))
                    names.push_back(user.Name);
                break;
            }
            return names;
        }

        // The rows a query gives: one vector of values per row.
        ResultSet Query(const CatalogQuery& query, int line) {
            const auto [catalog, database] = ResolveQuery(query, Sess.Database, line);
            ResultSet set;
            for (const CatalogQuery::Column& column : query.Columns)
                set.Columns.push_back(column.Kind == CatalogQuery::Item::Constant ? std::string() : std::string("name"));
            for (const std::string& name : CatalogNames(catalog, database)) {
                // The only filter is equality on name, compared through Inst.Key.
                if (query.FilterColumn && Inst.Key(name) != Inst.Key(query.FilterValue)) continue;
                std::vector<std::optional<std::string>> row;
                for (const CatalogQuery::Column& column : query.Columns) {
                    if (column.Kind == CatalogQuery::Item::Constant)
                        row.push_back(column.Name.empty() ? std::nullopt : std::optional<std::string>(column.Name));
                    else
                        row.push_back(name);
                }
                set.Rows.push_back(std::move(row));
            }
            return set;
        }

        // Runs one statement. Errors that are not thrown leave the rest of the batch running; a
        // thrown BatchAbort ends it.
        void Execute(const Statement& statement) {
            switch (statement.Type) {
            case Statement::Kind::Use:
                Use(statement);
                break;
            case Statement::Kind::Exec:
                Exec(statement);
                break;
            case Statement::Kind::CreateLogin:
                // Refused while the session has an open transaction (574); the statement is
                // skipped and the batch goes on.
                if (InTransaction(Error(574, 1, 16, "CREATE LOGIN statement cannot be used inside a user transaction.",
                                        statement.Line)))
                    break;
                CreateLogin(statement);
                break;
            case Statement::Kind::CreateUser:
                if (InTransaction(Error(574, 1, 16, "CREATE USER statement cannot be used inside a user transaction.",
                                        statement.Line)))
                    break;
                // Without FOR LOGIN, the login has the user's own name. Without a default schema,
                // the schema is dbo.
                AddUser(statement.Target, statement.ForLogin.value_or(statement.Target),
                        statement.DefaultSchema.value_or("dbo"), statement.Line);
                break;
            case Statement::Kind::If: {
                // IF EXISTS runs Then when rows exist. IF NOT EXISTS (Negated) flips that: for
                // example, no rows gives exists false, which differs from Negated true, so Then
                // runs.
                const bool exists = !Query(statement.Condition, statement.Line).Rows.empty();
                const auto& branch = exists != statement.Negated ? statement.Then : statement.Else;
                for (const Statement& inner : branch)
                    Execute(inner);
                break;
            }
            case Statement::Kind::Block:
                for (const Statement& inner : statement.Body)
                    Execute(inner);
                break;
            case Statement::Kind::SelectScalars:
                SelectScalars(statement);
                break;
            // SET options are accepted and have no effect.
            case Statement::Kind::Set:
                break;
            case Statement::Kind::Begin:
                // Nested BEGINs are counted per session id.
                ++Self.TranCounts[Sess.Id];
                break;
            case Statement::Kind::Commit:
            case Statement::Kind::Rollback:
                EndTransaction(statement);
                break;
            case Statement::Kind::SelectCatalog: {
                ResultSet set = Query(statement.Query, statement.Line);
                // RowCount reflects the last catalog select that ran.
                Result.RowCount = static_cast<long long>(set.Rows.size());
                Result.Results.push_back(std::move(set));
                break;
            }
            }
        }

        // 0 when the session has no entry, which is the same as no open transaction.
        int TranCount() {
            auto found = Self.TranCounts.find(Sess.Id);
            return found == Self.TranCounts.end() ? 0 : found->second;
        }

        // COMMIT ends the innermost transaction, ROLLBACK all of them. Nothing inside one has
        // changed anything (see InTransaction), so there is nothing to undo.
        void EndTransaction(const Statement& statement) {
            // With no transaction open, the request fails with 3902 (COMMIT) or 3903 (ROLLBACK).
            // Two BEGINs followed by a COMMIT leave a count of 1; a second COMMIT, or any
            // ROLLBACK, removes the entry.
            const bool commit = statement.Type == Statement::Kind::Commit;
            if (TranCount() == 0) {
                Fail(Error(commit ? 3902 : 3903, 1, 16,
                           std::string("The ") + (commit ? "COMMIT" : "ROLLBACK") +
                               " TRANSACTION request has no corresponding BEGIN TRANSACTION.",
                           statement.Line));
                return;
            }
            if (commit && --Self.TranCounts[Sess.Id] > 0) return;
            Self.TranCounts.erase(Sess.Id);
        }

        // Changes are refused inside a transaction: the state store cannot undo them for one
        // connection while the others go on.
        bool InTransaction(const Message& refusal) {
            // Used before every change. It records the given refusal and returns true when at
            // least one transaction is open.
            if (TranCount() == 0) return false;
            Fail(refusal);
            return true;
        }

        // A missing database (911) or a refused one (916) ends the batch. Statements that already
        // ran keep their effects.
        void Use(const Statement& statement) {
            state::Database database;
            if (!state::FindDatabase(Self.Db, Inst, statement.Target, database)) {
                Fail(NoSuchDatabase(Inst, statement.Target, statement.Line));
                throw BatchAbort{};
            }
            if (!Self.CanAccess(Inst, Sess.Login, database)) {
                if (Self.Old(Inst))
                    Fail(Error(916, 1, 14,
                               "Server user " + Quoted(Sess.Login) + " is not a valid user in database " +
                                   Quoted(database.Name) + ".",
                               statement.Line));
                else
                    Fail(Error(916, 1, 14,
                               "The server principal \"" + Sess.Login + "\" is not able to access the database \"" +
                                   database.Name + "\" under the current security context.",
                               statement.Line));
                throw BatchAbort{};
            }
            // The store keeps the session's current database, which Detach's in-use count reads.
            // The Session object is updated too, and NewDatabase tells the caller about the
            // switch.
            state::SetSessionDatabase(Self.Db, Inst, Sess.Id, database.Name);
            Sess.Database = database.Name;
            Result.NewDatabase = database.Name;
            // Informational, severity 0, reported on every successful USE.
            Result.Messages.push_back(
                Error(5701, 1, 0, "Changed database context to " + Quoted(database.Name) + ".", statement.Line));
        }

        // --- procedures ---

        void Exec(const Statement& statement) {
            // The procedure is matched by its last name part only. The prefix is checked
            // separately, so an unknown procedure and a bad prefix both give 2812.
            const std::vector<std::string>& parts = statement.Procedure.Parts;
            const Procedure* procedure = nullptr;
            for (const Procedure& known : Procedures())
                if (Inst.Key(parts.back()) == Inst.Key(known.Name)) procedure = &known;
            // At most three parts. The schema part may be empty, as in master..sp_addlogin, or
            // dbo, or sys on modern releases. A database part must name an existing database.
            bool prefixOk = parts.size() <= 3;
            if (prefixOk && parts.size() >= 2) {
                const std::string schema = Inst.Key(parts[parts.size() - 2]);
                prefixOk = schema.empty() || schema == Inst.Key("dbo") || (!Self.Old(Inst) && schema == Inst.Key("sys"));
            }
            state::Database unused;
            if (prefixOk && parts.size() == 3 && !state::FindDatabase(Self.Db, Inst, parts[0], unused)) prefixOk = false;
            // State 62. The statement fails but the batch continues.
            if (procedure == nullptr || !prefixOk) {
                Fail(Error(2812, 62, 16, "Could not find stored procedure " + Quoted(statement.Procedure.Text()) + ".",
                           statement.Line));
                return;
            }
            // values stays empty for NULL or for parameters not passed. given records what was
            // passed, even as NULL, so the required check and the NULL check give different
            // errors.
            std::vector<std::optional<std::string>> values(procedure->Parameters.size());
            std::vector<bool> given(procedure->Parameters.size(), false);
            bool named = false;
            std::size_t position = 0;
            for (const parse::Argument& argument : statement.Arguments) {
                std::size_t index = 0;
                if (argument.Parameter.empty()) {
                    // Once a named argument appears, a positional one is error 119. position + 1
                    // is the 1-based number of that argument among the positional ones.
                    if (named) {
                        Fail(Error(119, 1, 15,
                                   "Must pass parameter number " + std::to_string(position + 1) +
                                       " and subsequent parameters as '@name = value'. After the form '@name = value' "
                                       "has been used, all subsequent parameters must be passed in the form "
                                       "'@name = value'.",
                                   statement.Line));
                        return;
                    }
                    index = position++;
                    // For example, an 18th positional argument to sp_attach_db, which has 17
                    // parameters, gives 8144.
                    if (index >= procedure->Parameters.size()) {
                        Fail(Error(8144, 2, 16,
                                   "Procedure or function " + std::string(procedure->Name) +
                                       " has too many arguments specified.",
                                   statement.Line));
                        return;
                    }
                } else {
                    named = true;
                    auto found = std::find_if(procedure->Parameters.begin(), procedure->Parameters.end(),
                                              [&](const char* name) { return win::LowerAscii(argument.Parameter) == name; });
                    if (found == procedure->Parameters.end()) {
                        Fail(Error(8145, 2, 16,
                                   argument.Parameter + " is not a parameter for procedure " + procedure->Name + ".",
                                   statement.Line));
                        return;
                    }
                    index = static_cast<std::size_t>(found - procedure->Parameters.begin());
                }
                given[index] = true;
                // A NULL argument counts as given but leaves the value empty, so Required reports
                // 15004 rather than 201.
                if (argument.Data.Type != parse::Value::Kind::Null) values[index] = argument.Data.Text;
            }
            // The first missing required parameter is reported (201). For example, sp_attach_db
            // with only @dbname names @filename1. Old releases omit "or function".
            for (std::size_t i = 0; i < procedure->Required; ++i) {
                if (given[i]) continue;
                const std::string head = Self.Old(Inst) ? "Procedure " : "Procedure or function ";
                Fail(Error(201, 4, 16,
                           head + Quoted(procedure->Name) + " expects parameter " + Quoted(procedure->Parameters[i]) +
                               ", which was not supplied.",
                           statement.Line));
                return;
            }
            const std::string name = procedure->Name;
            const int line = statement.Line;
            // Attach and detach give error 226, the other procedures 15002, when a transaction is
            // open. Nothing changes in either case.
            if (name == "sp_attach_db" || name == "sp_detach_db") {
                const std::string what = name == "sp_attach_db" ? "CREATE DATABASE" : "ALTER DATABASE";
                if (InTransaction(Error(226, 1, 16, what + " statement not allowed within multi-statement transaction.", line)))
                    return;
            } else if (InTransaction(Error(15002, 1, 16,
                                           "The procedure " + Quoted(name) + " cannot be executed within a transaction.",
                                           line))) {
                return;
            }
            if (name == "sp_attach_db") {
                Attach(values, line);
            } else if (name == "sp_detach_db") {
                Detach(values[0], line);
            } else if (name == "sp_addlogin") {
                if (!Required(values[0], line)) return;
                // SQL logins may not contain a backslash, which would mark a Windows name.
                if (values[0]->find('\\') != std::string::npos) {
                    Fail(Error(15006, 1, 16,
                               Quoted(*values[0]) + " is not a valid name because it contains invalid characters.", line));
                    return;
                }
                // Defaults when omitted: empty password, master, us_english. The state passed for
                // an existing login is 1, where CREATE LOGIN uses 2.
                AddLogin(*values[0], false, values[1].value_or(""), values[2].value_or("master"),
                         values[3].value_or("us_english"), 1, line);
            } else if (name == "sp_grantdbaccess" || name == "sp_adduser") {
                if (!Required(values[0], line)) return;
                // The user name defaults to the login name; for example, sp_adduser 'bob' maps
                // user bob to login bob. The role is added only if the user was created.
                if (!AddUser(values[1].value_or(*values[0]), *values[0], "dbo", line)) return;
                if (name == "sp_adduser" && values[2]) AddRoleMember(*values[2], values[1].value_or(*values[0]), line);
            } else if (name == "sp_addrolemember") {
                if (!Required(values[0], line) || !Required(values[1], line)) return;
                AddRoleMember(*values[0], *values[1], line);
            } else if (name == "sp_addsrvrolemember") {
                if (!Required(values[0], line) || !Required(values[1], line)) return;
                AddServerRole(*values[0], *values[1], line);
            }
        }

        // Error 15004 when a procedure receives NULL where a name is needed.
        bool Required(const std::optional<std::string>& value, int line) {
            if (value) return true;
            Fail(Error(15004, 1, 16, "Name cannot be NULL.", line));
            return false;
        }

        // Checks, in this order: permission (sysadmin or dbcreator), a non-NULL name, a name not
        // already taken, and then every file. The first failure stops the attach and nothing is
        // stored.
        void Attach(const std::vector<std::optional<std::string>>& values, int line) {
            if (!Self.IsSysadmin(Inst, Sess) && !Self.HasServerRole(Inst, Sess, "dbcreator")) {
                Fail(NoPermission(line));
                return;
            }
            if (!Required(values[0], line)) return;
            const std::string& name = *values[0];
            state::Database existing;
            if (state::FindDatabase(Self.Db, Inst, name, existing)) {
                if (Self.Old(Inst))
                    Fail(Error(1801, 3, 16, "Database " + Quoted(name) + " already exists.", line));
                else
                    Fail(Error(1801, 3, 16, "Database " + Quoted(name) + " already exists. Choose a different database name.",
                               line));
                return;
            }
            state::Database database;
            database.Name = name;
            database.Owner = Sess.Login;
            std::set<std::string> seen;
            // Index 0 is @dbname. The file parameters that are NULL or omitted are skipped.
            for (std::size_t i = 1; i < values.size(); ++i) {
                if (!values[i]) continue;
                const std::string& file = *values[i];
                fs::path host;
                win::DWORD osError = 0;
                if (Self.ThePc.ResolvePath(file, host, osError, ResolveMode::Existing)) {
                    std::error_code ec;
                    // The normalised host path is the key for spotting the same file given twice,
                    // which is reported as a sharing violation, as is a file the store reports
                    // locked.
                    const std::string key = host.lexically_normal().string();
                    // A path that exists but is not a regular file, such as a folder, is reported
                    // as access denied.
                    if (!fs::is_regular_file(host, ec))
                        osError = win::ERROR_ACCESS_DENIED;
                    else if (seen.count(key) > 0 || Self.Db.IsLocked(host))
                        osError = win::ERROR_SHARING_VIOLATION;
                    seen.insert(key);
                }
                if (osError != 0) {
                    FileError(name, file, osError, line);
                    return;
                }
                // The database keeps both the path as the client wrote it and the normalised host
                // path.
                database.Files.push_back(file);
                database.HostFiles.push_back(host.lexically_normal().string());
            }
            state::AddDatabase(Self.Db, Inst, database);
        }

        // Old releases report two messages (5105, then 1813). Modern ones report 5120 with the OS
        // code twice, the second time with the system text in parentheses.
        void FileError(const std::string& database, const std::string& file, win::DWORD osError, int line) {
            if (Self.Old(Inst)) {
                Fail(Error(5105, 2, 16,
                           "Device activation error. The physical file name " + Quoted(file) + " may be incorrect.", line));
                Fail(Error(1813, 2, 16, "Could not open new database " + Quoted(database) + ". CREATE DATABASE is aborted.",
                           line));
                return;
            }
            const std::string code = std::to_string(osError);
            Fail(Error(5120, 101, 16,
                       "Unable to open the physical file \"" + file + "\". Operating system error " + code + ": \"" + code +
                           "(" + win::SysErrorMessage(osError) + ")\".",
                       line));
        }

        // Checks, in this order: the name exists, the caller is sysadmin or the owner, the
        // database is not a system one, and no session has it as its current database.
        void Detach(const std::optional<std::string>& value, int line) {
            if (!Required(value, line)) return;
            const std::string& name = *value;
            state::Database database;
            if (!state::FindDatabase(Self.Db, Inst, name, database)) {
                if (Self.Old(Inst))
                    Fail(Error(15010, 1, 16,
                               "The database " + Quoted(name) + " does not exist. Use sp_helpdb to show available databases.",
                               line));
                else
                    Fail(Error(15010, 1, 16,
                               "The database " + Quoted(name) +
                                   " does not exist. Supply a valid database name. To see available databases, use "
                                   "sys.databases.",
                               line));
                return;
            }
            if (!Self.IsSysadmin(Inst, Sess) && Inst.Key(database.Owner) != Inst.Key(Sess.Login)) {
                Fail(NoPermission(line));
                return;
            }
            if (database.System) {
                Fail(Error(7940, 1, 16, "System databases master, model, msdb, and tempdb cannot be detached.", line));
                return;
            }
            // A session counts here, the caller's own included, when its current database, set by
            // login or USE, is this one.
            if (state::SessionsIn(Self.Db, Inst, database.Name) > 0) {
                Fail(Error(3703, 2, 16,
                           "Cannot detach the database " + Quoted(database.Name) + " because it is currently in use.", line));
                return;
            }
            state::RemoveDatabase(Self.Db, Inst, database.Name);
        }

        void CreateLogin(const Statement& statement) {
            const int line = statement.Line;
            if (statement.WindowsLogin) {
                if (statement.Target.find('\\') == std::string::npos) {
                    Fail(Error(15401, 1, 16,
                               "Windows NT user or group " + Quoted(statement.Target) +
                                   " not found. Check the name again.",
                               line));
                    return;
                }
            } else if (statement.Target.find('\\') != std::string::npos) {
                Fail(Error(15006, 1, 16,
                           Quoted(statement.Target) + " is not a valid name because it contains invalid characters.", line));
                return;
            }
            AddLogin(statement.Target, statement.WindowsLogin, statement.Password.value_or(""),
                     statement.DefaultDatabase.value_or("master"), statement.DefaultLanguage.value_or("us_english"), 2,
                     line);
        }

        void AddLogin(const std::string& name, bool windows, const std::string& password, const std::string& database,
                      const std::string& language, int existsState, int line) {
            // Only sysadmin or securityadmin may add logins, by CREATE LOGIN or by sp_addlogin.
            if (!Self.IsSysadmin(Inst, Sess) && !Self.HasServerRole(Inst, Sess, "securityadmin")) {
                Fail(NoPermission(line));
                return;
            }
            state::Login login;
            if (state::FindLogin(Self.Db, Inst, name, login)) {
                // Old releases word the duplicate error differently and always use state 1. Modern
                // ones use existsState, which is 1 or 2 depending on the caller.
                if (Self.Old(Inst))
                    Fail(Error(15025, 1, 16, "The login " + Quoted(name) + " already exists.", line));
                else
                    Fail(Error(15025, existsState, 16, "The server principal " + Quoted(name) + " already exists.", line));
                return;
            }
            login = state::Login{name, windows, {}, database, language};
            // Only SQL logins store a password hash. An empty password is still hashed.
            if (!windows) login.PasswordHash = state::HashPassword(password);
            state::AddLogin(Self.Db, Inst, login);
        }

        // Returns false on any failure, so sp_adduser skips the role step. The checks run in
        // order: db_owner or db_accessadmin in the session's database, the login exists, the user
        // name is free, and the login has no user there yet.
        bool AddUser(const std::string& name, const std::string& loginName, const std::string& schema, int line) {
            if (!Self.HasDatabaseRole(Inst, Sess, {"db_owner", "db_accessadmin"})) {
                Fail(NoPermission(line));
                return false;
            }
            state::Login login;
            if (!state::FindLogin(Self.Db, Inst, loginName, login)) {
                Fail(NotAValidLogin(Inst, loginName, line));
                return false;
            }
            state::User user;
            if (IsPrincipal(name)) {
                Fail(Error(15023, 1, 16,
                           "User, group, or role " + Quoted(name) + " already exists in the current database.", line));
                return false;
            }
            if (state::FindUserOfLogin(Self.Db, Inst, Sess.Database, login.Name, user)) {
                Fail(Error(15063, 1, 16, "The login already has an account under a different user name.", line));
                return false;
            }
            // The user is stored against the login's stored name, not the name as it was typed.
            state::AddUser(Self.Db, Inst, Sess.Database, state::User{name, login.Name, schema});
            return true;
        }

        // A name taken in the session's database: a user, a fixed role or a built-in principal.
        bool IsPrincipal(const std::string& name) {
            for (const std::string& taken : CatalogNames(Catalog::Users, Sess.Database))
                if (Inst.Key(taken) == Inst.Key(name)) return true;
            return false;
        }

        // The role is checked before the permission, so an unknown role gives 15014 even to a
        // caller without rights. The member must be an existing user other than dbo, and the role
        // is stored with its listed spelling.
        void AddRoleMember(const std::string& role, const std::string& member, int line) {
            const auto& roles = state::FixedDatabaseRoles();
            auto found = std::find_if(roles.begin(), roles.end(),
                                      [&](const std::string& known) { return Inst.Key(known) == Inst.Key(role); });
            if (found == roles.end()) {
                Fail(Error(15014, 1, 16, "The role " + Quoted(role) + " does not exist in the current database.", line));
                return;
            }
            if (!Self.HasDatabaseRole(Inst, Sess, {"db_owner", "db_securityadmin"})) {
                Fail(NoPermission(line));
                return;
            }
            if (Inst.Key(member) == Inst.Key("dbo")) {
                Fail(Error(15405, 1, 11, "Cannot use the special principal 'dbo'.", line));
                return;
            }
            state::User user;
            if (!state::FindUser(Self.Db, Inst, Sess.Database, member, user)) {
                Fail(Error(15410, 1, 11, "User or role " + Quoted(member) + " does not exist in this database.", line));
                return;
            }
            state::AddRoleMember(Self.Db, Inst, Sess.Database, *found, user.Name);
        }

        // Only fixed server roles are accepted, and only a sysadmin may add members. The role is
        // checked first, then permission, then the login. Both names are stored with their stored
        // spelling.
        void AddServerRole(const std::string& loginName, const std::string& role, int line) {
            const auto& roles = state::FixedServerRoles();
            auto found = std::find_if(roles.begin(), roles.end(),
                                      [&](const std::string& known) { return Inst.Key(known) == Inst.Key(role); });
            if (found == roles.end()) {
                Fail(Error(15402, 1, 16, Quoted(role) + " is not a fixed server role.", line));
                return;
            }
            if (!Self.IsSysadmin(Inst, Sess)) {
                Fail(NoPermission(line));
                return;
            }
            state::Login login;
            if (!state::FindLogin(Self.Db, Inst, loginName, login)) {
                Fail(NotAValidLogin(Inst, loginName, line));
                return;
            }
            state::AddServerRole(Self.Db, Inst, login.Name, *found);
        }

        // --- SELECT without FROM ---

        std::optional<std::string> ServerProperty(const std::string& property) {
            // Unknown property names give NULL, matched case-insensitively. The computer name is
            // upper-cased. A named instance reports MACHINE\INSTANCE as its server name and its
            // own name as InstanceName, while the default instance MSSQLSERVER gives the machine
            // name and NULL. For example, computer pc1 with instance SQLEXPRESS gives
            // PC1\SQLEXPRESS.
            const Profile& profile = Self.ThePc.GetProfile();
            const std::string machine = win::UpperAscii(profile.computerName);
            const bool named = Inst.Name != "MSSQLSERVER";
            const std::map<std::string, std::optional<std::string>> properties = {
                {"productversion", Inst.Facts->ProductVersion},
                {"productlevel", Inst.Facts->ProductLevel},
                {"edition", Inst.EditionText()},
                {"engineedition", Self.Old(Inst) ? "1" : "4"},
                {"machinename", machine},
                {"servername", named ? machine + "\\" + Inst.Name : machine},
                {"instancename", named ? std::optional<std::string>(Inst.Name) : std::nullopt},
                {"collation", Inst.Collation},
                {"isintegratedsecurityonly", Inst.Mixed ? "0" : "1"},
                {"isclustered", "0"},
                {"isfulltextinstalled", "0"},
                {"issingleuser", "0"},
            };
            auto found = properties.find(win::LowerAscii(property));
            return found == properties.end() ? std::nullopt : found->second;
        }

        // Always yields exactly one row, with one column per item under its alias. Text and number
        // items are returned as their written text.
        void SelectScalars(const Statement& statement) {
            ResultSet set;
            std::vector<std::optional<std::string>> row;
            for (const parse::Scalar& scalar : statement.Scalars) {
                set.Columns.push_back(scalar.Alias);
                switch (scalar.Type) {
                case parse::Scalar::Kind::Version:
                    row.push_back(state::VersionText(Inst, Self.ThePc.GetProfile()));
                    break;
                case parse::Scalar::Kind::ServerName:
                    row.push_back(ServerProperty("ServerName"));
                    break;
                case parse::Scalar::Kind::Spid:
                    row.push_back(std::to_string(Sess.Id));
                    break;
                case parse::Scalar::Kind::TranCount:
                    row.push_back(std::to_string(TranCount()));
                    break;
                case parse::Scalar::Kind::DbName:
                    row.push_back(Sess.Database);
                    break;
                case parse::Scalar::Kind::ServerProperty:
                    row.push_back(ServerProperty(scalar.Argument));
                    break;
                case parse::Scalar::Kind::Text:
                case parse::Scalar::Kind::Number:
                    row.push_back(scalar.Argument);
                    break;
                case parse::Scalar::Kind::Null:
                    row.push_back(std::nullopt);
                    break;
                }
            }
            set.Rows.push_back(std::move(row));
            Result.RowCount = 1;
            Result.Results.push_back(std::move(set));
        }
    };
};

// The instance name picks this engine's rows in the shared store.
Engine::Engine(Pc& pc, std::string instance) : impl_(std::make_unique<Impl>(pc, std::move(instance))) {}

Engine::~Engine() = default;

namespace {

// A failure of the state store (a broken or locked file) fails the login or the statement with
// its text, and the server goes on serving.
Message StoreFailure(const std::exception& failure) {
    // Error 50000, severity 16, with the exception's own text.
    return Error(50000, 1, 16, failure.what());
}

} // namespace

// Exceptions from the store become a failed login instead of leaving the server.
bool Engine::Login(const LoginRequest& request, Session& session, Message& error) {
    std::lock_guard lock(impl_->Mutex);
    try {
        return impl_->Login(request, session, error);
    } catch (const std::exception& failure) {
        error = StoreFailure(failure);
        return false;
    }
}

// The checks run in order: the instance is installed, SQL logins require mixed mode, the login
// exists with the same Windows or SQL kind, and the password is correct. A login with no stored
// hash accepts only an empty password.
bool Engine::Impl::Login(const LoginRequest& request, Session& session, Message& error) {
    Store& db = Db;
    Instance instance;
    if (!state::LoadInstance(db, InstanceName, instance)) {
        error = LoginFailed(request.User);
        return false;
    }
    state::Login login;
    if (!request.Windows && !instance.Mixed) {
        error = NotTrusted(instance, request.User);
        return false;
    }
    if (!state::FindLogin(db, instance, request.User, login) || login.Windows != request.Windows ||
        (!request.Windows && !(login.PasswordHash ? state::CheckPassword(*login.PasswordHash, request.Password)
                                                  : request.Password.empty()))) {
        error = LoginFailed(request.User);
        return false;
    }
    // No requested database means the login's default. Failing to open it is 4064; failing to open
    // a named database is 4060.
    const bool byDefault = request.Database.empty();
    const std::string wanted = byDefault ? login.DefaultDatabase : request.Database;
    state::Database database;
    if (!state::FindDatabase(db, instance, wanted, database) || !CanAccess(instance, login.Name, database)) {
        error = byDefault ? Error(4064, 1, 11, "Cannot open user default database. Login failed.")
                          : CannotOpen(instance, wanted);
        return false;
    }
    session.Login = login.Name;
    session.Database = database.Name;
    // The session row is added only after every check passes, so failed logins leave nothing in
    // the store.
    session.Id = state::AddSession(db, instance, login.Name, database.Name);
    return true;
}

// Store exceptions end the batch with error 50000. Messages gathered before the exception are not
// returned.
BatchResult Engine::Execute(Session& session, const std::string& batch) {
    std::lock_guard lock(impl_->Mutex);
    try {
        return impl_->Execute(session, batch);
    } catch (const std::exception& failure) {
        BatchResult result;
        result.Messages.push_back(StoreFailure(failure));
        return result;
    }
}

// Syntax errors are all reported at severity 15, and nothing runs. Compile works on a copy of the
// session database, so only Use really changes the session. BatchAbort is caught here, and the
// messages gathered up to that point are kept.
BatchResult Engine::Impl::Execute(Session& session, const std::string& batch) {
    BatchResult result;
    std::vector<parse::Statement> statements;
    std::vector<parse::SyntaxError> errors;
    if (!parse::Parse(batch, statements, errors)) {
        for (const parse::SyntaxError& error : errors)
            result.Messages.push_back(Error(error.Number, error.State, 15, error.Text, error.Line));
        return result;
    }
    Instance instance;
    if (!state::LoadInstance(Db, InstanceName, instance)) {
        result.Messages.push_back(Error(50000, 1, 16, "The instance " + InstanceName + " is not installed."));
        return result;
    }
    Run run{*this, instance, session, result};
    try {
        std::string database = session.Database;
        run.Compile(statements, database);
        for (const parse::Statement& statement : statements)
            run.Execute(statement);
    } catch (const BatchAbort&) {
    }
    return result;
}

// The transaction count is cleared before touching the store, so it goes even if the store fails.
// The caller's session is reset to its default value.
void Engine::Logout(Session& session) {
    std::lock_guard lock(impl_->Mutex);
    impl_->TranCounts.erase(session.Id);
    try {
        Instance instance;
        if (state::LoadInstance(impl_->Db, impl_->InstanceName, instance))
            state::RemoveSession(impl_->Db, instance, session.Id);
    } catch (const std::exception&) {
        // The row stays; it stops counting when the server process ends.
    }
    session = Session{};
}

} // namespace sim::sqlserver
