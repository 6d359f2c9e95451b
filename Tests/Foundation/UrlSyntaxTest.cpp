#include "Foundation/UrlSyntax.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tandrel {
namespace {

using namespace std::string_view_literals;

struct Case {
    std::string_view text;
    bool valid;
};

class UrlSyntax : public testing::TestWithParam<Case> {};

TEST_P(UrlSyntax, FollowsTheGrammarOfRFC3986) {
    EXPECT_EQ(isValidUrl(GetParam().text), GetParam().valid) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    WholeUrls, UrlSyntax,
    testing::Values(Case{"https://api.example", true}, Case{"https://api.example/", true},
                    Case{"https://api.example/api/auth/login", true},
                    Case{"https://api.example//two//slashes/", true},
                    Case{"https://api.example/a;b=c,d:e@f!$&'()*+~_-.", true},
                    Case{"https://api.example?query", true},
                    Case{"https://api.example#fragment", true},
                    Case{"https://api.example/?a=b/c?d#e/f?g", true},
                    Case{"wss://api.example/stream?token=a.b-c_d~e%2F%2f%41", true},
                    Case{"h+t-t.p2://host", true}, Case{"", false}, Case{"https:", false},
                    Case{"https:/host", false}, Case{"https:host", false}, Case{"https://", false},
                    Case{"https:///path", false}, Case{"//host/path", false}, Case{"/path", false},
                    Case{"://host", false}, Case{"2http://host", false},
                    Case{"ht tp://host", false}, Case{"ht_tp://host", false},
                    Case{" https://host", false}, Case{"https://host ", false}));

INSTANTIATE_TEST_SUITE_P(
    Characters, UrlSyntax,
    testing::Values(Case{"https://host/a b", false}, Case{"https://host/?a b", false},
                    Case{"https://host/#a b", false}, Case{"https://ho st/", false},
                    Case{"https://host/a\tb", false}, Case{"https://host/a\nb", false},
                    Case{"https://host/a\r\nX: y", false}, Case{"https://host/a\0b"sv, false},
                    Case{"https://host/a\x7f", false}, Case{"https://host/\xc3\xa9", false},
                    Case{"https://host/?\xe2\x82\xac", false}, Case{"https://host/\xff", false},
                    Case{"https://host/<", false}, Case{"https://host/>", false},
                    Case{"https://host/\"", false}, Case{"https://host/\\", false},
                    Case{"https://host/^", false}, Case{"https://host/`", false},
                    Case{"https://host/{", false}, Case{"https://host/}", false},
                    Case{"https://host/|", false}, Case{"https://host/[", false},
                    Case{"https://host/?a[]=b", false}, Case{"https://host/#a#b", false}));

INSTANTIATE_TEST_SUITE_P(
    PercentSequences, UrlSyntax,
    testing::Values(Case{"https://host/%20", true}, Case{"https://host/%00", true},
                    Case{"https://host/%Ff?%aB#%09", true}, Case{"https://h%6Fst/", true},
                    Case{"https://host/%", false}, Case{"https://host/%2", false},
                    Case{"https://host/%zz", false}, Case{"https://host/%2g", false},
                    Case{"https://host/?%", false}, Case{"https://host/?%4", false},
                    Case{"https://host/#%x1", false}, Case{"https://h%2/", false}));

INSTANTIATE_TEST_SUITE_P(
    Authorities, UrlSyntax,
    testing::Values(
        Case{"https://127.0.0.1:8787/", true}, Case{"https://host:0", true},
        Case{"https://host:65535/", true}, Case{"https://host:00080/", true},
        Case{"https://host:/", true}, Case{"https://host:65536/", false},
        Case{"https://host:99999999999999999999/", false}, Case{"https://host:80a/", false},
        Case{"https://host:-1/", false}, Case{"https://host:80:80/", false},
        Case{"https://host: 80/", false}, Case{"https://:80/", false},
        Case{"https://user@host/", true}, Case{"https://user:pass@host:80/", true},
        Case{"https://@host/", true}, Case{"https://user@/", false},
        Case{"https://user@:80/", false}, Case{"https://a@b@host/", false},
        Case{"https://us er@host/", false}, Case{"https://user[@host/", false},
        Case{"https://[::1]/", true}, Case{"https://[::1]:80/", true}, Case{"https://[::]", true},
        Case{"https://[1:2:3:4:5:6:7:8]", true}, Case{"https://[1:2:3:4:5:6:7::]", true},
        Case{"https://[::2:3:4:5:6:7:8]", true}, Case{"https://[2001:db8::ABCD]", true},
        Case{"https://[::ffff:192.0.2.1]", true}, Case{"https://[1:2:3:4:5:6:192.0.2.1]", true},
        Case{"https://[v1.a:b]", true}, Case{"https://[]", false}, Case{"https://[::1", false},
        Case{"https://::1]", false}, Case{"https://[::1]x", false},
        Case{"https://[1:2:3:4:5:6:7]", false}, Case{"https://[1:2:3:4:5:6:7:8:9]", false},
        Case{"https://[1:2:3:4:5:6:7:8::]", false}, Case{"https://[1::2::3]", false},
        Case{"https://[:::]", false}, Case{"https://[:1]", false}, Case{"https://[1:]", false},
        Case{"https://[12345::]", false}, Case{"https://[g::]", false},
        Case{"https://[::256.0.0.1]", false}, Case{"https://[::1.2.3]", false},
        Case{"https://[::1.2.3.04]", false}, Case{"https://[192.0.2.1::]", false},
        Case{"https://[fe80::1%25eth0]", false}, Case{"https://[v.a]", false},
        Case{"https://[v1.]", false}, Case{"https://[v1]", false}));

TEST(UrlSyntaxBytes, PermitsInAPathExactlyTheCharactersOfTheGrammar) {
    const std::string permitted = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                  "-._~!$&'()*+,;=:@/";
    for (int byte = 0; byte <= 255; ++byte) {
        const char c = static_cast<char>(byte);
        const bool startsQueryOrFragment = c == '?' || c == '#';
        EXPECT_EQ(isValidUrl(std::string("https://host/") + c),
                  permitted.find(c) != std::string::npos || startsQueryOrFragment)
            << byte;
    }
}

} // namespace
} // namespace tandrel
