#include "UrlCommand.h"

#include "Foundation/Utf8.h"

#include <gmock/gmock.h>

#include <string>
#include <string_view>

namespace tandrel {
namespace {

struct Case {
    std::string_view url;
    std::string_view scheme;
    std::string_view host;
};

class UrlCommandTable : public testing::TestWithParam<Case> {};

TEST_P(UrlCommandTable, TakesSchemeAndHostFromTheRawText) {
    const UrlCommand command = UrlCommand::parse(GetParam().url);
    EXPECT_EQ(command.scheme, GetParam().scheme);
    EXPECT_EQ(command.host, GetParam().host);
}

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(
    Commands, UrlCommandTable,
    testing::Values(Case{"quorvane-tandrel://stop", "quorvane-tandrel", "stop"},
                    Case{"quorvane-tandrel://start", "quorvane-tandrel", "start"},
                    Case{"quorvane-tandrel://stop/path?a=b#c", "quorvane-tandrel", "stop"},
                    Case{"quorvane-tandrel://stop?a", "quorvane-tandrel", "stop"},
                    Case{"quorvane-tandrel://stop#a", "quorvane-tandrel", "stop"},
                    // Neither folded nor decoded.
                    Case{"quorvane-tandrel://STOP", "quorvane-tandrel", "STOP"},
                    Case{"QUORVANE-TANDREL://stop", "QUORVANE-TANDREL", "stop"},
                    Case{"quorvane-tandrel://st%6Fp", "quorvane-tandrel", "st%6Fp"},
                    Case{"quorvane-tandrel:// stop", "quorvane-tandrel", " stop"},
                    Case{"quorvane-tandrel://stop ", "quorvane-tandrel", "stop "},
                    Case{" quorvane-tandrel://stop", " quorvane-tandrel", "stop"},
                    // User information and port.
                    Case{"quorvane-tandrel://user@stop", "quorvane-tandrel", "stop"},
                    Case{"quorvane-tandrel://user:secret@stop:80/x", "quorvane-tandrel", "stop"},
                    Case{"quorvane-tandrel://a@b@stop", "quorvane-tandrel", "stop"},
                    Case{"quorvane-tandrel://stop:80", "quorvane-tandrel", "stop"},
                    Case{"quorvane-tandrel://start/@stop", "quorvane-tandrel", "start"},
                    Case{"quorvane-tandrel://start?x@stop", "quorvane-tandrel", "start"},
                    Case{"quorvane-tandrel://[::1]", "quorvane-tandrel", "["},
                    // No host.
                    Case{"quorvane-tandrel://", "quorvane-tandrel", ""},
                    Case{"quorvane-tandrel:///stop", "quorvane-tandrel", ""},
                    Case{"quorvane-tandrel:stop", "quorvane-tandrel", ""},
                    Case{"quorvane-tandrel:/stop//stop", "quorvane-tandrel", ""},
                    Case{"quorvane-tandrel:", "quorvane-tandrel", ""},
                    // Other schemes, and no scheme.
                    Case{"https://stop", "https", "stop"},
                    Case{"quorvane-tandrel2://stop", "quorvane-tandrel2", "stop"},
                    Case{"stop", "", ""}, Case{"//stop", "", ""}, Case{"", "", ""},
                    Case{":", "", ""}, Case{"://stop", "", "stop"},
                    // Control characters stand for themselves.
                    Case{"quorvane-tandrel://st\nop", "quorvane-tandrel", "st\nop"},
                    Case{"quorvane-tandrel://stop\0x"sv, "quorvane-tandrel", "stop\0x"sv}));

TEST(UrlCommand, AShortURLIsTakenWhole) {
    const std::string url(UrlCommand::maxURLSize, 'a');
    EXPECT_EQ(UrlCommand::bounded(url), url);
}

TEST(UrlCommand, ALongURLIsCut) {
    const std::string url = "quorvane-tandrel://stop?" + std::string(1'000'000, 'a');
    const std::string cut = UrlCommand::bounded(url);
    EXPECT_EQ(cut, url.substr(0, UrlCommand::maxURLSize));
    EXPECT_EQ(UrlCommand::parse(cut).host, "stop");
}

TEST(UrlCommand, ALongURLIsCutBetweenCharacters) {
    for (std::size_t shift = 0; shift < 4; ++shift) {
        std::string url(shift, 'a');
        while (url.size() <= UrlCommand::maxURLSize) {
            url += "\xf0\x9f\x8e\xa7";
        }
        const std::string cut = UrlCommand::bounded(url);
        EXPECT_LE(cut.size(), UrlCommand::maxURLSize);
        EXPECT_GT(cut.size(), UrlCommand::maxURLSize - 4);
        EXPECT_TRUE(isValidUtf8(cut)) << shift;
    }
}

} // namespace
} // namespace tandrel
