#include "DebugLog.h"
#include "Foundation/LogFile.h"
#include "Micro/Body.h"
#include "Models/AuthModels.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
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

constexpr std::string_view lineOfTheLog =
    "[sendAudioData] #100 state=connected bytes=682 hasTask=true";

Body logLine() {
    return {"log", "line", 1, [] { return [] { DebugLog::write(lineOfTheLog); }; }};
}

/// At the end of a file that has grown already, as after months.
Body logLine(std::size_t megabytes) {
    const std::string name = "log/" + std::to_string(megabytes) + "-MB";
    return {name, "line", 1, [megabytes] {
                const auto path = std::filesystem::path(DebugLog::path())
                                      .replace_filename(std::to_string(megabytes) + ".log");
                std::ofstream(path, std::ios::binary) << std::string(megabytes * 1'000'000, '.');
                return [file = std::make_shared<LogFile>(path.string())] {
                    file->write(lineOfTheLog);
                };
            }};
}

} // namespace

std::vector<Body> textBodies() {
    return {logLine(), logLine(1), logLine(10), decoding<LoginResponse>("json/login", loginReply),
            decoding<TandrelSessionResponse>("json/session", pendingSession)};
}

} // namespace tandrel::bench
