// Differential test: generated URL texts, absolute and relative to assorted bases, parsed by us and by
// node's built-in URL class; every attribute must agree. Skips when node is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/json/writer.h"
#include "platform/testing/fixture_start.h"
#include "platform/testing/line_program.h"
#include "platform/url/url.h"

namespace {

// The mixed-case names check lower-casing, and "" leaves the input without a scheme, so that it is
// a relative reference or a failure.
const std::vector<std::string> kSchemes = {"http:", "https:", "ws:", "wss:", "HTTP:", "hTTps:", "foo:", "file:", ""};
// Entries are picked evenly, so repeating one raises its share: "//" comes up three times in
// eight.
const std::vector<std::string> kSlashes = {"//", "//", "//", "/", "\\\\", "///", "", "/\\"};
// In "a@b@" the last "@" ends the user information and the earlier one belongs to it.
const std::vector<std::string> kUserinfo = {"", "", "", "user@", "user:pass@", "uu:p:q@", "a@b@", ":@",
                                            "%41b@", "\xC3\xBC:x@", "a b:c d@"};
// Several entries sit on a limit: 4294967295 is the largest IPv4 value, while 4294967296 and
// 0x100000000 are both one more. Some literals are split in two because a \x escape takes in every
// hex digit that follows: "\xBC" written together with "cher" would swallow the "c".
const std::vector<std::string> kHosts = {
    "example.com", "EXAMPLE.com", "exa%41mple.com", "127.0.0.1", "0x7f.1", "2130706433", "0177.0.0.1",
    "1.2.3", "1.2.3.4.", "999.1.1.1", "4294967295", "4294967296", "0x100000000", "1.0x", "0x.0x.0",
    "[::1]", "[1:2:3:4:5:6:7:8]", "[::ffff:1.2.3.4]", "[1::2::3]", "[0:0:0:0:0:0:0:1]", "[1:0:0:2:0:0:0:3]",
    "[::1.2.3]", "[FFFF::]", "[1:2:3:4:5:6:7:8:9]", "[", "[::1", "fa\xC3\x9F.de", "\xE4\xBE\x8B\xE3\x81\x88.jp",
    "b\xC3\xBC" "cher.example", "\xEF\xBD\x81\xEF\xBD\x82\xEF\xBD\x83.com", "a..b", "", "a b", "%zz", "a%2fb",
    "ex%00ample", "\xD9\x85\xD8\xAB\xD8\xA7\xD9\x84.com", "a.b.c.d.e", "foo.09", "foo.0x", "a\xE2\x80\x8D" "b.com", "localhost",
    "a<b", "a%25b", "A.B.C.", "\xE2\x91\xA0.com", "\xF0\x9F\x92\xA9.la", "www.\xE3\x80\x82" "com"};
// 65535 is the highest port and 65536 the first one too high; 80 and 443 are defaults that must
// vanish for some schemes and stay for others.
const std::vector<std::string> kPorts = {"", "", "", ":80", ":443", ":0", ":08080", ":65535", ":65536", ":",
                                         ":a", ":99999999999", ":21"};
const std::vector<std::string> kPaths = {"", "/", "/a/b", "/a/./b/../c", "/%2e%2E/x", "/a/..", "/./", "/a b",
                                         "/\xC3\xBC", "/{x}|", "/a\\b", "/..\\..", "/%", "/%zz", "/C:/x",
                                         "/a;b=c", "/.%2e/", "/a/%2e", "/c|/d", "/\"<>`"};
const std::vector<std::string> kQueries = {"", "", "?", "?a=b", "?a='b c", "?\xC3\xBC", "?\"<>`{}"};
const std::vector<std::string> kFragments = {"", "", "#", "#x y", "#`a`", "#\xC3\xBC", "#%", "#a#b"};
const std::vector<std::string> kRelatives = {"", "../x", "./y/../z", "?q", "#f", "//host/p", "/abs", "\\\\h\\p",
                                             "..", "a:b", "http:rel", "https:/x", "C|/x", "/C:", ".//p",
                                             "//[::1]:8080", "///x", "%2e%2e/y", "\xC3\xBC?\xC3\xBC#\xC3\xBC"};
const std::vector<std::string> kBases = {"http://example.com/a/b?c#d", "https://u:p@h:8080/x/y/",
                                         "wss://[::1]/", "file:///C:/a/b", "foo://h/p/q", "data:text,abc",
                                         "http://h", "file://host/share/f", "foo:/a/b"};

struct Case {
  std::string input;
  std::string base;  // empty: none
};

// Builds exactly `count` cases. The seed is the only source of randomness, so a failing case comes
// back on the next run of the same build.
std::vector<Case> generate(unsigned seed, int count) {
  std::mt19937 rng(seed);
  auto pick = [&](const std::vector<std::string>& v) -> const std::string& { return v[rng() % v.size()]; };
  std::vector<Case> out;
  // A case dropped by a `continue` below adds nothing to `out`, so the loop draws another in its
  // place.
  while (static_cast<int>(out.size()) < count) {
    Case c;
    // About seven inputs in ten are built from a scheme onwards, a quarter of them with a base as
    // well; the rest are relative references, which get a base each time.
    if (rng() % 10 < 7) {
      c.input = pick(kSchemes) + pick(kSlashes) + pick(kUserinfo) + pick(kHosts) + pick(kPorts) + pick(kPaths) +
                pick(kQueries) + pick(kFragments);
      if (rng() % 4 == 0) c.base = pick(kBases);
    } else {
      c.input = pick(kRelatives) + pick(kPaths) + pick(kQueries) + pick(kFragments);
      c.base = pick(kBases);
    }
    // The parser has to strip white space at both ends.
    if (rng() % 8 == 0) c.input = " \t" + c.input + "\n ";
    // A tab is removed wherever it stands, even inside a scheme or a host. The emptiness test
    // comes first because a remainder by zero is undefined.
    if (rng() % 10 == 0 && !c.input.empty()) c.input.insert(rng() % c.input.size(), "\t");
    // Known differences of node 20's parser from the current URL standard: "^" in paths is now encoded,
    // ACE labels that are not Punycode are now kept, spaces of opaque paths are now kept.
    // Node 20 also accepts some relative references to a base with an opaque path (they must fail: see
    // the unit tests), and labels of Arabic-Indic digits alone, which the IDNA bidi rule refuses.
    if (c.input.find('^') != std::string::npos) continue;
    // This looks at the finished input, so a fragment that was given leading white space above is
    // dropped too.
    if (c.base.starts_with("data:") && !c.input.starts_with("#")) continue;
    out.push_back(std::move(c));
  }
  return out;
}

// Gives the eleven attributes as a JSON array on one line, or the word "failure". The result is
// compared as text with the script's line, so the order of the values and their escaping must
// match what the script prints.
std::string ours(const Case& c) {
  auto url = c.base.empty() ? qv::url::parse(c.input) : qv::url::parse(c.input, std::string_view(c.base));
  if (!url) return "failure";
  const std::string values[] = {url->href(),      url->origin(),   url->protocol(), url->username,
                                url->password,    url->host_text(), url->hostname(), url->port_text(),
                                url->pathname(),  url->search(),   url->hash()};
  std::string out = "[";
  for (const std::string& v : values) {
    // `out` starts as "[", so a length above 1 means that a value is already there and a comma is
    // due.
    if (out.size() > 1) out.push_back(',');
    qv::json::write_escaped_string(out, v);
  }
  return out + "]";
}

TEST(UrlDifferential, AgreesWithNodeOnGeneratedInputs) {
  if (!qv::test_support::on_path("node")) GTEST_SKIP() << "node is not installed";
  const char* src = std::getenv("QV_SOURCE_DIR");
  const std::string script = std::string(src ? src : "../..") + "/platform/url/tests/node_url.js";
  const std::vector<Case> cases = generate(20261217, 4000);
  std::vector<std::string> lines;
  for (const Case& c : cases) {
    std::string line = "[";
    qv::json::write_escaped_string(line, c.input);
    line += ",";
    // A missing base is sent as null, because an empty string would itself be a base that fails to
    // parse.
    if (c.base.empty()) line += "null";
    else qv::json::write_escaped_string(line, c.base);
    lines.push_back(line + "]");
  }
  qv::test_support::ProgramOptions options;
  options.text_only = true;
  // All the cases go to one node process, one line each, so node starts once and not 4000 times.
  const auto run = qv::test_support::run_program({"node", script}, lines, options);
  ASSERT_EQ(run.status, 0) << run.text.substr(0, 2000);
  std::istringstream out(run.text);
  std::string line;
  size_t i = 0;
  int mismatches = 0;
  // The n-th line of output answers the n-th case. The bound on `i` keeps surplus output from
  // indexing past the cases.
  while (std::getline(out, line) && i < cases.size()) {
    const Case& c = cases[i++];
    std::string mine = ours(c);
    // The counter moves only on a mismatch, and printing stops after 20, so a broad disagreement
    // is still counted in full without flooding the log.
    if (mine != line && ++mismatches <= 20) {
      ADD_FAILURE() << "input <" << c.input << "> base <" << c.base << ">\n  node: " << line << "\n  ours: " << mine;
    }
  }
  // Output that ends early leaves `i` short of the number of cases; without this check the
  // unanswered cases would pass.
  EXPECT_EQ(i, cases.size());
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
