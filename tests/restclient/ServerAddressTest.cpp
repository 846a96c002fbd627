#include <gtest/gtest.h>

#include "restclient/NutanixException.h"
#include "restclient/ServerAddress.h"

using afs_rest::ParseServerAddress;

TEST(ServerAddress, HostAloneGetsHttpsPort9440AndTheApiPath) {
    EXPECT_EQ("https://fs1.example.com:9440/api/nutanix/v3", ParseServerAddress("fs1.example.com").BaseUrl());
    EXPECT_EQ("https://10.0.0.5:9440/api/nutanix/v3", ParseServerAddress(" 10.0.0.5 ").BaseUrl());
}

TEST(ServerAddress, HostAndPort) {
    auto address = ParseServerAddress("fs1:8443");
    EXPECT_EQ("fs1", address.strHost);
    EXPECT_EQ(8443, address.uPort);
    EXPECT_EQ("https://fs1:8443/api/nutanix/v3", address.BaseUrl());
}

TEST(ServerAddress, UrlsKeepSchemeAndPath) {
    EXPECT_EQ("http://127.0.0.1:8080/api/nutanix/v3", ParseServerAddress("http://127.0.0.1:8080").BaseUrl());
    EXPECT_EQ("http://127.0.0.1:8080/api/nutanix/v3", ParseServerAddress("HTTP://127.0.0.1:8080/").BaseUrl());
    EXPECT_EQ("https://fs1:9440/custom/base", ParseServerAddress("https://fs1/custom/base/").BaseUrl());
    EXPECT_EQ("http://fs1:9440/api/nutanix/v3", ParseServerAddress("http://fs1").BaseUrl());
}

TEST(ServerAddress, Ipv6Literals) {
    EXPECT_EQ("https://[::1]:9440/api/nutanix/v3", ParseServerAddress("::1").BaseUrl());
    EXPECT_EQ("https://[fe80::1]:8443/api/nutanix/v3", ParseServerAddress("[fe80::1]:8443").BaseUrl());
    EXPECT_EQ("http://[::1]:81/api/nutanix/v3", ParseServerAddress("http://[::1]:81").BaseUrl());
}

TEST(ServerAddress, RejectsWithoutRepeatingTheText) {
    struct Case {
        const char* text;
        const char* why;
    };
    for (const Case& test :
         {Case{"", "empty"}, Case{"ftp://fs1", "only http"}, Case{"fs1:0", "port"}, Case{"fs1:65536", "port"},
          Case{"fs1:94x0", "port"}, Case{"fs1/path", "path"}, Case{"https://fs1/api?x=1", "query"},
          Case{"fs 1", "invalid characters"}, Case{"https://admin:hunter22@fs1", "user information"},
          Case{"[fe80::1", "closing"}}) {
        try {
            ParseServerAddress(test.text);
            ADD_FAILURE() << "accepted " << test.text;
        } catch (const NutanixException& error) {
            std::string text = error.what();
            EXPECT_NE(std::string::npos, text.find(test.why)) << text;
            EXPECT_EQ(std::string::npos, text.find("hunter22")) << text;
        }
    }
}
