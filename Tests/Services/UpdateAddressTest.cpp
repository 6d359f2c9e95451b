#include "Services/UpdateAddress.h"

#include <gmock/gmock.h>

#include <string>

namespace tandrel {
namespace {

constexpr const char* secureFeed = "https://www.quorvane.example/appcast.xml";
constexpr const char* localFeed = "http://127.0.0.1:8787/appcast.xml";

TEST(UpdateAddress, FollowsHttps) {
    for (const char* feed : {secureFeed, localFeed}) {
        EXPECT_TRUE(mayFollow("https://cdn.example/p.deb", feed));
        EXPECT_TRUE(mayFollow("https://cdn.example:8443/p.deb?a=b", feed));
    }
}

TEST(UpdateAddress, FollowsNothingElseFromASecureFeed) {
    for (const char* url :
         {"http://www.quorvane.example/p.deb", "http://127.0.0.1/p.deb", "http://localhost/p.deb",
          "file:///etc/passwd", "ftp://cdn.example/p.deb", "HTTPS://cdn.example/p.deb", "p.deb",
          "//cdn.example/p.deb", "", "https://", "https:///p.deb", "https://cdn.example/a b",
          "javascript://https/", "https://user@cdn.example/p.deb",
          "https://user:secret@cdn.example/p.deb"}) {
        EXPECT_FALSE(mayFollow(url, secureFeed)) << url;
    }
}

TEST(UpdateAddress, FollowsPlainHttpOnThisMachineFromThere) {
    for (const char* url : {"http://127.0.0.1:1/p.deb", "http://127.8.8.8/p.deb",
                            "http://localhost:8787/p.deb", "http://[::1]:8787/p.deb"}) {
        EXPECT_TRUE(mayFollow(url, localFeed)) << url;
    }
    for (const char* url :
         {"http://example.com/p.deb", "http://127.0.0.1.example.com/p.deb", "http://127.evil/p.deb",
          "http://localhost.example/p.deb", "http://localhost:x@evil.example/p.deb",
          "http://127.0.0.1@evil.example/p.deb", "http://[::2]/p.deb", "http://10.0.0.1/p.deb",
          "http://127.256.0.1/p.deb", "http://127...1/p.deb", "http://127.0.0.1./p.deb",
          "http://127.0.0.01/p.deb", "ftp://127.0.0.1/p.deb", "ws://localhost/p.deb"}) {
        EXPECT_FALSE(mayFollow(url, localFeed)) << url;
    }
}

TEST(UpdateAddress, BoundsAddresses) {
    const std::string start = "https://cdn.example/";
    EXPECT_TRUE(mayFollow(start + std::string(2048 - start.size(), 'a'), secureFeed));
    EXPECT_FALSE(mayFollow(start + std::string(2049 - start.size(), 'a'), secureFeed));
}

} // namespace
} // namespace tandrel
