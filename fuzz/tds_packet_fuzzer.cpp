// Fuzzes the simulated SQL Server's wire protocol: any byte stream a client sends, cut into
// packets as the listener cuts it, goes through the conversation of one connection (PRELOGIN,
// LOGIN7, the NTLM answer, batches, attention) without a crash, an overread or a hang; every
// reply is a sequence of well-formed packets. The engine behind it is a small stand-in, so that
// only the protocol is judged.
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. fuzz/tds_packet_fuzzer.cpp \
//     platform/sim/sqlserver/{Tds,Ntlm,TdsServer}.cpp platform/sim/CodePage.cpp -lcrypto
#include "platform/sim/sqlserver/Ntlm.h"
#include "platform/sim/sqlserver/Tds.h"
#include "platform/sim/sqlserver/TdsServer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

namespace sq = sim::sqlserver;

sq::TdsHandlers& Handlers() {
    static sq::TdsHandlers h = [] {
        sq::TdsHandlers made;
        made.login = [](const sq::LoginRequest& r, sq::Session& s, sq::Message& m) {
            if (r.User == "sa" || r.Windows) {
                s.Login = r.User;
                s.Database = r.Database.empty() ? "master" : r.Database;
                return true;
            }
            m = {18456, 1, 14, "Login failed for user '" + r.User + "'.", 1};
            return false;
        };
        made.execute = [](sq::Session& s, const std::string& batch) {
            sq::BatchResult r;
            if (batch.rfind("use ", 0) == 0) {
                r.NewDatabase = batch.substr(4);
                s.Database = *r.NewDatabase;
            }
            r.Results.push_back({{"", "x"}, {{batch}, {std::nullopt}}});
            r.Messages.push_back({102, 1, 15, "Incorrect syntax near '" + batch.substr(0, 20) + "'.", 1});
            return r;
        };
        made.logout = [](sq::Session&) {};
        made.accountHash = [](const std::string& user, std::string& hash) {
            hash = sq::ntlm::NtHash("pw");
            return user == "Owner";
        };
        return made;
    }();
    return h;
}

// Every reply must be whole packets with lengths that add up.
void CheckReply(const std::string& reply) {
    std::size_t at = 0;
    while (at < reply.size()) {
        if (reply.size() - at < sq::tds::kHeaderSize) std::abort();
        const std::size_t length = static_cast<unsigned char>(reply[at + 2]) << 8 | static_cast<unsigned char>(reply[at + 3]);
        if (length < sq::tds::kHeaderSize || length > reply.size() - at) std::abort();
        at += length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::mutex engineMutex;
    static const sq::ServerIdentity identity;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    sq::TdsConversation conversation(identity, Handlers(), engineMutex);
    sq::tds::MessageReader reader(1 << 16);
    std::string reply, error;
    std::size_t at = 0;
    while (bytes.size() - at >= sq::tds::kHeaderSize) {
        sq::tds::PacketHeader header;
        if (!sq::tds::ParseHeader(data + at, header, error)) break;
        if (header.length > bytes.size() - at) break;
        if (!reader.Add(bytes.substr(at, header.length), error)) break;
        at += header.length;
        if (!reader.Complete()) continue;
        const std::uint8_t type = reader.Type();
        const bool keep = conversation.OnMessage(type, reader.Take(), reply, error);
        CheckReply(reply);
        if (!keep) break;
    }
    // The parsers on their own, over the raw bytes.
    sq::tds::Prelogin prelogin;
    sq::tds::ParsePrelogin(bytes, prelogin, error);
    sq::tds::Login7 login;
    sq::tds::ParseLogin7(bytes, login, error);
    std::string text;
    sq::tds::ParseSqlBatch(bytes, sq::tds::kTds74, text, error);
    sq::ntlm::Authenticate answer;
    sq::ntlm::ParseAuthenticate(bytes, answer, error);
    return 0;
}
