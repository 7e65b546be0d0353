// net of the simulated PC: "net start|stop SERVICE" through the service control manager's
// pending phases, and "net user NAME [/active:yes|no]". It never reads the console, so a run
// without one never waits for an answer. Korean output in our own words; exit codes as net's:
// 0 done, 1 syntax, 2 a failed request.
#include "platform/Services.h"
#include "platform/System.h"
#include "platform/sim/Accounts.h"
#include "platform/sim/Builtins.h"
#include "platform/Text.h"
#include "platform/sim/Pc.h"
#include "platform/sim/ServiceStore.h"
#include "platform/sim/StoreSql.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace sim {

namespace {

// Exit codes as net's: 0 done, 1 syntax, 2 a failed request.
constexpr int kDone = 0;
constexpr int kSyntax = 1;
constexpr int kFailed = 2;
constexpr std::int64_t kDefaultWaitMs = 10000;
constexpr const char* kDoneText = "명령을 잘 마쳤습니다.";

// Every message with a number returns kFailed, so each such path exits with 2.
int Help(int number, const std::string& text) {
    std::cout << text << "\n\nNET HELPMSG " << number << " 을(를) 입력하면 도움말을 더 볼 수 있습니다.\n\n";
    return kFailed;
}

int Syntax() {
    std::cout << "이 명령의 구문은 다음과 같습니다.\n\n"
                 "NET START 서비스\nNET STOP 서비스\nNET USER [사용자 이름 [/ACTIVE:{YES | NO}]]\n\n";
    return kSyntax;
}

// How long net waits for a pending phase to end: VALDORO_NET_WAIT_MS, else 10 seconds.
std::int64_t WaitLimitMs() {
    // Only a whole non-negative decimal counts: "abc", "5s" and "-1" give 10000, while "0" makes a
    // pending phase end after one check.
    const char* text = std::getenv("VALDORO_NET_WAIT_MS");
    if (text != nullptr && *text != '\0') {
        char* end = nullptr;
        const long long value = std::strtoll(text, &end, 10);
        if (end != nullptr && *end == '\0' && value >= 0) return value;
    }
    return kDefaultWaitMs;
}

// A service by its name or its display name, as net accepts either.
bool FindService(Store& store, const std::string& given, ServiceInfo& service) {
    // The exact service name is tried first, then display names in ListServices order, the first
    // match winning.
    if (GetService(store, given, service)) return true;
    for (const ServiceInfo& candidate : ListServices(store))
        if (win::SameText(candidate.displayName, given)) {
            service = candidate;
            return true;
        }
    return false;
}

// Polls until the service leaves pendingState, printing a dot now and then as net does.
win::DWORD WaitWhilePending(Store& store, const std::string& name, win::DWORD pendingState) {
    // The deadline is fixed once; nextDot starts at now, so the first dot appears on the first
    // poll that finds the service still pending.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitLimitMs());
    auto nextDot = std::chrono::steady_clock::now();
    for (;;) {
        ServiceInfo service;
        // A service that vanishes while pending is reported as stopped.
        if (!GetService(store, name, service)) return win::SERVICE_STOPPED;
        const win::DWORD state = EffectiveState(service, NowMs());
        if (state != pendingState) return state;
        const auto now = std::chrono::steady_clock::now();
        // On timeout the pending state itself comes back, which both callers treat as not
        // finished.
        if (now >= deadline) return state;
        if (now >= nextDot) {
            std::cout << "." << std::flush;
            nextDot = now + std::chrono::milliseconds(500);
        }
        // Polls every 20 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int StartOrStop(bool start, const std::string& given) {
    Store& store = Pc::Current().GetStore();
    ServiceInfo service;
    if (!FindService(store, given, service)) return Help(2185, "서비스 이름이 올바르지 않습니다.");
    // The display name when there is one, else the service name.
    const std::string& shown = service.displayName.empty() ? service.name : service.displayName;
    const win::DWORD state = EffectiveState(service, NowMs());
    // A service in either pending phase is refused before any request is made.
    if (state == win::SERVICE_START_PENDING || state == win::SERVICE_STOP_PENDING)
        return Help(2189,
                    "서비스를 시작하거나 멈추는 중이어서 요청을 처리할 수 없습니다. 나중에 다시 하십시오.");
    if (start) {
        if (state == win::SERVICE_RUNNING) return Help(2182, "요청한 서비스는 벌써 시작되어 있습니다.");
        // A disabled service is refused before any request, so the store is left unchanged.
        if (service.startType == SERVICE_DISABLED) {
            std::cout << shown << " 서비스를 시작하지 못했습니다.\n\n시스템 오류 1058이(가) 생겼습니다.\n\n"
                      << "사용하지 않도록 설정된 서비스여서 시작할 수 없습니다.\n\n";
            return kFailed;
        }
        std::cout << shown << " 서비스를 시작합니다" << std::flush;
        RequestServiceStart(store, service.name);
        const win::DWORD after = WaitWhilePending(store, service.name, win::SERVICE_START_PENDING);
        // Ends the line of dots whatever the outcome.
        std::cout << ".\n";
        if (after == win::SERVICE_RUNNING) {
            std::cout << shown << " 서비스가 시작되었습니다.\n\n";
            return kDone;
        }
        // A start that outlasts the wait ends through Help and exits 2.
        std::cout << shown << " 서비스가 제때 시작되지 않았습니다.\n\n";
        return Help(3534, "서비스가 오류를 알리지 않았습니다.");
    }
    if (state == win::SERVICE_STOPPED) return Help(3521, shown + " 서비스가 시작되어 있지 않습니다.");
    std::cout << shown << " 서비스를 멈춥니다" << std::flush;
    RequestServiceStop(store, service.name);
    const win::DWORD after = WaitWhilePending(store, service.name, win::SERVICE_STOP_PENDING);
    std::cout << ".\n";
    if (after == win::SERVICE_STOPPED) {
        std::cout << shown << " 서비스를 멈췄습니다.\n\n";
        return kDone;
    }
    // A stop that outlasts the wait also exits 2, but without a message number.
    std::cout << shown << " 서비스가 제때 멈추지 않았습니다.\n\n";
    return kFailed;
}

int User(const std::vector<std::string>& args) {
    Pc& pc = Pc::Current();
    Store& store = pc.GetStore();
    if (args.empty()) {
        std::cout << "\\\\" << win::GetComputerName() << "의 사용자 계정\n\n"
                  << "-------------------------------------------------------------------------------\n";
        for (const Account& account : ListAccounts(store, pc.GetProfile()))
            std::cout << account.name << "\n";
        std::cout << kDoneText << "\n\n";
        return kDone;
    }
    std::string active;
    // Options follow the name, and the last one wins; any other option gives a syntax error before
    // the account is looked up, so an unknown user with a bad option exits 1, not 2.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string option = win::LowerAscii(args[i]);
        if (option == "/active" || option == "/active:yes")
            active = "yes";
        else if (option == "/active:no")
            active = "no";
        else
            return Syntax(); // passwords and the rest are not part of this PC ("*" would ask)
    }
    Account account;
    // args[0] is taken as the user name even when it starts with '/'.
    if (!GetAccount(store, pc.GetProfile(), args[0], account))
        return Help(2221, "사용자 이름을 찾을 수 없습니다.");
    if (active.empty()) {
        std::cout << "사용자 이름                   " << account.name << "\n"
                  << "활성 계정                     " << (account.active ? "예" : "아니요") << "\n\n"
                  << kDoneText << "\n\n";
        return kDone;
    }
    // Sets the account's active flag from the option: "yes" makes it active, "no" inactive.
    SetAccountActive(store, pc.GetProfile(), account.name, active == "yes");
    std::cout << kDoneText << "\n\n";
    return kDone;
}

} // namespace

int NetMain(const std::vector<std::string>& args) {
    if (args.empty()) return Syntax();
    // Commands are matched case-insensitively.
    const std::string command = win::LowerAscii(args[0]);
    std::vector<std::string> rest(args.begin() + 1, args.end());
    // "/y" answers a question before it is asked; net never waits for one here.
    std::erase_if(rest, [](const std::string& a) {
        return win::LowerAscii(a) == "/y" || win::LowerAscii(a) == "/yes";
    });
    // A bare "net start" lists the services now running.
    if (command == "start" && rest.empty()) {
        std::cout << "다음 Windows 서비스가 시작되어 있습니다.\n\n";
        for (const ServiceInfo& service : ListServices(Pc::Current().GetStore()))
            if (EffectiveState(service, NowMs()) == win::SERVICE_RUNNING)
                std::cout << "   " << (service.displayName.empty() ? service.name : service.displayName)
                          << "\n";
        std::cout << "\n" << kDoneText << "\n\n";
        return kDone;
    }
    if (command == "start" || command == "stop") {
        // Exactly one name is allowed, so a display name with blanks must arrive as a single
        // argument.
        if (rest.size() != 1) return Syntax();
        return StartOrStop(command == "start", rest[0]);
    }
    if (command == "user") return User(rest);
    return Syntax();
}

} // namespace sim
