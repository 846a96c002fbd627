#include <gtest/gtest.h>

#include "restclient/NutanixException.h"
#include "restclient/ServerAddress.h"

namespace {

// The base URL a connection text gives, or the reason it is refused.
std::string Parsed(const std::string& text) {
    try {
        return afs_rest::ParseServerAddress(text).BaseUrl();
    } catch (const NutanixException& error) {
        return error.what();
    }
}

TEST(ServerAddress, ConnectionTextsGiveTheBaseUrlOrAReasonThatNeverRepeatsThem) {
    const std::string kBadPort = "invalid server address: the port is not a number from 1 to 65535";
    const std::pair<const char*, std::string> cases[] = {
        {"fs1.example.com", "https://fs1.example.com:9440/api/nutanix/v3"},
        {" 10.0.0.5 ", "https://10.0.0.5:9440/api/nutanix/v3"},
        {"fs1:8443", "https://fs1:8443/api/nutanix/v3"},
        {"fs1:65535", "https://fs1:65535/api/nutanix/v3"},
        {"fs1:1", "https://fs1:1/api/nutanix/v3"},
        {"HTTP://127.0.0.1:8080/", "http://127.0.0.1:8080/api/nutanix/v3"},
        {"https://fs1/custom/base/", "https://fs1:9440/custom/base"},
        {"::1", "https://[::1]:9440/api/nutanix/v3"},
        {"[fe80::1]:8443", "https://[fe80::1]:8443/api/nutanix/v3"},
        {"http://[::1]:81", "http://[::1]:81/api/nutanix/v3"},
        {"", "invalid server address: it is empty"},
        {"ftp://fs1", "invalid server address: only http:// and https:// are supported"},
        {"fs1:0", kBadPort},
        {"fs1:65536", kBadPort},
        {"fs1:065535", kBadPort},
        {"fs1:94x0", kBadPort},
        {"[::1]:", kBadPort},
        {"fs1/path", "invalid server address: a path needs a URL with http:// or https://"},
        {"https://fs1/api?x=1", "invalid server address: a query or fragment is not allowed in it"},
        {"fs 1", "invalid server address: the host has invalid characters"},
        {"https://admin:hunter22@fs1", "invalid server address: user information is not allowed in it"},
        {"[fe80::1", "invalid server address: the IPv6 address has no closing ']'"},
        {"[fe80::g]", "invalid server address: the IPv6 address has invalid characters"},
        {"[::1]x", "invalid server address: unexpected text after the IPv6 address"},
        {"http://:80", "invalid server address: the host is empty"},
    };
    for (const auto& test : cases) EXPECT_EQ(test.second, Parsed(test.first)) << test.first;
}

}  // namespace
