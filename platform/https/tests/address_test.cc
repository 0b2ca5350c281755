// The public-address test over the edges of every range, and reading address texts.
#include <gtest/gtest.h>

#include "platform/https/ip_address.h"

namespace {

using qv::https::is_public_ip;
using qv::https::parse_ip;

TEST(PublicAddress, RangeEdges) {
  struct Case {
    const char* address;
    bool is_public;
  };
  const Case cases[] = {
      {"0.0.0.0", false},          {"0.255.255.255", false},   {"1.0.0.0", true},
      {"9.255.255.255", true},     {"10.0.0.0", false},        {"10.255.255.255", false},
      {"11.0.0.0", true},          {"100.63.255.255", true},   {"100.64.0.0", false},
      {"100.127.255.255", false},  {"100.128.0.0", true},      {"127.0.0.1", false},
      {"126.255.255.255", true},   {"128.0.0.0", true},        {"169.253.255.255", true},
      {"169.254.0.1", false},      {"169.255.0.0", true},      {"172.15.255.255", true},
      {"172.16.0.0", false},       {"172.31.255.255", false},  {"172.32.0.0", true},
      {"192.0.0.1", false},        {"192.0.1.1", true},        {"192.0.2.1", false},
      {"192.0.3.1", true},         {"192.88.99.1", false},     {"192.88.98.1", true},
      {"192.168.1.1", false},      {"192.169.0.0", true},      {"198.17.255.255", true},
      {"198.18.0.0", false},       {"198.19.255.255", false},  {"198.20.0.0", true},
      {"198.51.100.7", false},     {"198.51.101.7", true},     {"203.0.113.9", false},
      {"203.0.114.9", true},       {"223.255.255.255", true},  {"224.0.0.1", false},
      {"255.255.255.255", false},  {"8.8.8.8", true},
      {"2001:4860::8888", true},   {"2000::", true},           {"3fff:1000::", true},
      {"3fff:fff::1", false},      {"4000::", false},          {"1fff::", false},
      {"::1", false},              {"::", false},              {"::ffff:8.8.8.8", false},
      {"::8.8.8.8", false},        {"fc00::1", false},         {"fe80::1", false},
      {"ff02::1", false},          {"2001::1", false},         {"2001:1ff::1", false},
      {"2001:200::1", true},       {"2001:db8::1", false},     {"2001:db9::1", true},
      {"2002::1", false},          {"2003::1", true},          {"64:ff9b::808:808", false},
  };
  for (const Case& c : cases) {
    auto a = parse_ip(c.address);
    // Ends the test at an unreadable text, since the next line dereferences the value. The EXPECT
    // there goes on, so one run shows each wrong row.
    ASSERT_TRUE(a.has_value()) << c.address;
    EXPECT_EQ(is_public_ip(*a), c.is_public) << c.address;
  }
}

// The refused texts include forms other parsers take: hexadecimal parts, three-part addresses, a
// zone suffix. Brackets belong to URLs, so a caller must take them off before parsing.
TEST(PublicAddress, ReadsOnlyPlainAddressForms) {
  for (const char* bad : {"", "1.2.3", "0x7f.0.0.1", "1.2.3.4.5", "[::1]", "example.com", "::1%eth0", "256.0.0.1"}) {
    EXPECT_FALSE(parse_ip(bad).has_value()) << bad;
  }
  // text() gives IPv6 in lower case whatever the input used.
  EXPECT_EQ(parse_ip("2001:DB8::1")->text(), "2001:db8::1");
  EXPECT_EQ(parse_ip("8.8.4.4")->text(), "8.8.4.4");
  // v4_of takes the first octet in the highest byte: 0x7F000001 is 127.0.0.1.
  EXPECT_EQ(qv::https::IpAddress::v4_of(0x7F000001), *parse_ip("127.0.0.1"));
}

}  // namespace
