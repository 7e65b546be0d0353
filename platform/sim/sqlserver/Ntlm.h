// The server side of an NTLM exchange inside TDS (Windows authentication): the CHALLENGE the
// instance sends and the check of the client's NTLMv2 answer against an account's NT hash.
#pragma once

#include <string>

namespace sim::sqlserver::ntlm {

// MD4 of the UTF-16LE password: what Windows keeps of an account's password.
std::string NtHash(const std::string& passwordUtf8);

// True when bytes are an NTLM message of the given type (1 NEGOTIATE, 2 CHALLENGE, 3 AUTHENTICATE).
bool IsMessage(const std::string& bytes, int type);

// The CHALLENGE message for an 8-byte server challenge, naming the computer as its own domain.
std::string BuildChallenge(const std::string& serverChallenge, const std::string& computerName);

struct Authenticate {
    std::string user, domain, workstation; // UTF-8
    std::string ntResponse;
};

bool ParseAuthenticate(const std::string& bytes, Authenticate& message, std::string& error);

// NTLMv2: the client's proof must match HMAC-MD5 over the challenge and its blob, keyed by the
// account's NT hash, upper-cased user name and the domain the client named.
bool VerifyV2(const Authenticate& message, const std::string& ntHash, const std::string& serverChallenge);

} // namespace sim::sqlserver::ntlm
