#include "Micro/Body.h"
#include "Platform/Clock.h"
#include "Platform/CredentialStore.h"
#include "Platform/HttpTransport.h"
#include "Services/APIClient.h"
#include "Services/KeychainService.h"
#include "Services/SessionService.h"

#include <memory>
#include <string>
#include <utility>

namespace tandrel::bench {

namespace {

// Doubles that keep nothing of what is over, unlike those of the tests: a million polls are to cost
// the millionth as much as the first.

/// Holds the one action that waits.
class TurnClock : public Clock {
public:
    Handle after(Duration /*delay*/, std::function<void()> action) override {
        action_ = std::move(action);
        return std::make_unique<Operation>();
    }
    Handle every(Duration delay, std::function<void()> action) override {
        return after(delay, std::move(action));
    }

    void turn() {
        const auto action = std::exchange(action_, nullptr);
        action();
    }

private:
    std::function<void()> action_;
};

/// Holds the one request that waits.
class AnsweringTransport : public HttpTransport {
public:
    std::unique_ptr<HttpExchange> send(const HttpRequest& /*request*/,
                                       Completion completion) override {
        class Exchange : public HttpExchange {
            void cancel() override {}
        };
        completion_ = std::move(completion);
        return std::make_unique<Exchange>();
    }

    void answer(int statusCode) {
        const auto completion = std::exchange(completion_, nullptr);
        completion(HttpResponse{statusCode, {}});
    }

private:
    Completion completion_;
};

class OneToken : public CredentialStore {
public:
    CredentialStatus add(std::string_view /*service*/, std::string_view /*account*/,
                         std::string_view /*value*/) override {
        return CredentialStatus::success;
    }
    CredentialStatus copyMatching(std::string_view /*service*/, std::string_view /*account*/,
                                  std::string& value) override {
        value = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0MiIsImV4cCI6MTc5NTMwMDAwMH0.c2lnbmF0dXJl";
        return CredentialStatus::success;
    }
    CredentialStatus remove(std::string_view /*service*/, std::string_view /*account*/) override {
        return CredentialStatus::success;
    }
};

struct Poller {
    TurnClock clock;
    AnsweringTransport transport;
    OneToken token;
    KeychainService keychain{token};
    APIClient apiClient{"https://api.test", transport, keychain, clock};
    SessionService service{apiClient, keychain, clock};
};

} // namespace

/// The poll of somebody who is signed in and has started no session: what the program does most.
std::vector<Body> pollBodies() {
    return {{"poll", "poll", 1, [] {
                 auto poller = std::make_shared<Poller>();
                 poller->service.startPolling();
                 return [poller] {
                     poller->clock.turn();
                     poller->transport.answer(404);
                 };
             }}};
}

} // namespace tandrel::bench
