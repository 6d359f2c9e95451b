#include "DebugLog.h"
#include "Micro/Body.h"
#include "Models/AuthModels.h"

#include <benchmark/benchmark.h>

#include <string_view>

namespace tandrel::bench {

namespace {

constexpr std::string_view loginReply =
    R"({"access_token":"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0MiIsImV4cCI6MTc5NTMwMDAwMH0.c2lnbmF0dXJl",)"
    R"("refresh_token":"4f1d0c3a5b6e7f8091a2b3c4d5e6f708","token_type":"bearer","user":{"id":"42",)"
    R"("email":"demo@quorvane.example","full_name":"Demo Person","account_id":"7","roles":["user"]}})";

constexpr std::string_view pendingSession =
    R"({"session_id":"5f0c5b6e-8a43-4d0e-9a39-3c2a4a7d9f10","token":"c3RyZWFtLXRva2VuLXN0cmVhbQ",)"
    R"("interview_id":"9b2d6c1a-0d0f-4c55-8d7a-51d0f8d9e6b2","status":"pending"})";

template <typename Record>
Body decoding(const char* name, std::string_view json) {
    return {name, "reply", 1,
            [json] { return [json] { benchmark::DoNotOptimize(decodeAnswer<Record>(json)); }; }};
}

Body logLine() {
    return {"log", "line", 1, [] {
                return [] {
                    DebugLog::write("[sendAudioData] #100 state=connected bytes=682 hasTask=true");
                };
            }};
}

} // namespace

std::vector<Body> textBodies() {
    return {logLine(), decoding<LoginResponse>("json/login", loginReply),
            decoding<TandrelSessionResponse>("json/session", pendingSession)};
}

} // namespace tandrel::bench
