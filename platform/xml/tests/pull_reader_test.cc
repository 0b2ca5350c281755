// The pull reader: event sequences and syntax errors from tables, and a differential test against
// xmllint on mutated documents (skipped when xmllint is not installed).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/testing/fixture_start.h"
#include "platform/testing/line_program.h"
#include "platform/xml/pull_reader.h"

namespace {

using qv::xml::EventKind;
using qv::xml::PullReader;

// Events as a compact text: S(name)[attr=value,...]/ for empty tags, E(name), T, C (CDATA), M (comment),
// X (declaration), P, D (doctype), R(ref); or "error" for a syntax error.
std::string trace(std::string_view doc) {
  PullReader r(doc);
  std::string out;
  while (true) {
    auto e = r.next();
    if (!e) return out + "error";
    switch (e->kind) {
      case EventKind::kStartTag: {
        out += "S(" + std::string(e->name) + ")";
        while (true) {
          auto a = r.next_attribute();
          if (!a) return out + "error";
          if (!*a) break;
          out += "[" + std::string((*a)->name) + "=" + (*a)->value + "]";
        }
        if (r.tag_was_empty()) out += "/";
        break;
      }
      case EventKind::kEndTag: out += "E(" + std::string(e->name) + ")"; break;
      case EventKind::kText: out += "T"; break;
      case EventKind::kCData: out += "C"; break;
      case EventKind::kComment: out += "M"; break;
      case EventKind::kDeclaration: out += "X"; break;
      case EventKind::kProcessingInstruction: out += "P"; break;
      case EventKind::kDoctype: out += "D"; break;
      case EventKind::kReference: out += "R(" + std::string(e->name) + ")"; break;
      case EventKind::kEnd: return out;
    }
  }
}

TEST(PullReader, EventsAndErrors) {
  struct Case {
    const char* doc;
    const char* want;
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\"?><svg a='1' b=\"x&amp;y&#65;&#x42;\t\"/>", "XS(svg)[a=1][b=x&yAB ]/"},
      {"<svg><g></g ></svg>", "S(svg)S(g)E(g)E(svg)"},
      {"<svg>a&amp;b</svg>", "S(svg)TR(&amp;)TE(svg)"},
      {"<svg>&#x41;&unknown;</svg>", "S(svg)R(&#x41;)R(&unknown;)E(svg)"},
      {"<svg>a & b</svg>", "S(svg)Terror"},
      {"<svg>&amp</svg>", "S(svg)error"},
      {"<svg>&#0;</svg>", "S(svg)error"},
      {"<!-- a -- b --><svg/>", "MS(svg)/"},
      {"<!DOCTYPE svg [<!ENTITY x \"]>\">]><svg/>", "DS(svg)/"},
      {"<?xml-stylesheet href='a.css'?><svg/>", "PS(svg)/"},
      {"<svg><![CDATA[<&>]]></svg>", "S(svg)CE(svg)"},
      {"<svg></g>", "S(svg)error"},
      {"</svg>", "error"},
      {"<svg>", "S(svg)"},  // open at the end: the caller decides
      {"<svg a='1' a='2'/>", "S(svg)[a=1]error"},
      {"<svg a='1'b='2'/>", "S(svg)[a=1]error"},
      {"<svg a/>", "S(svg)error"},
      {"<svg a=1/>", "S(svg)error"},
      {"<svg a='1/>", "S(svg)error"},
      {"<svg a='&foo;'/>", "S(svg)error"},
      {"<svg a='&#xD800;'/>", "S(svg)error"},
      {"<svg a='x<y'/>", "S(svg)error"},
      {"<svg a = \"1\" />", "S(svg)[a=1]/"},
      {"< svg/>", "error"},
      {"<!-- open", "error"},
      {"<![CDATA[ open", "error"},
      {"<!ELEMENT x>", "error"},
      {"<svg", "S(svg)error"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trace(c.doc), c.want) << c.doc;
}

// Our reading of "well-formed": no syntax error, one root, nothing left open, no undeclared entity, no
// "--" in comments, no document type declaration, no text outside the root but white space.
bool ours_well_formed(std::string_view doc) {
  PullReader r(doc);
  int roots = 0;
  while (true) {
    auto e = r.next();
    if (!e) return false;
    if (e->kind == EventKind::kEnd) return roots == 1 && r.depth() == 0;
    if (e->kind == EventKind::kDoctype) return false;
    if (e->kind == EventKind::kStartTag && r.depth() == 0 && ++roots > 1) return false;
    if (e->kind == EventKind::kReference) {
      std::string_view n = e->name;
      if (!(n == "&amp;" || n == "&lt;" || n == "&gt;" || n == "&apos;" || n == "&quot;" || n.starts_with("&#"))) {
        return false;
      }
      if (r.depth() == 0) return false;
    }
    if ((e->kind == EventKind::kText) && r.depth() == 0 &&
        e->name.find_first_not_of(" \t\r\n") != std::string_view::npos) {
      return false;
    }
    if ((e->kind == EventKind::kCData) && r.depth() == 0) return false;
  }
}

TEST(PullReader, AgreesWithXmllintOnMutatedDocuments) {
  if (!qv::test_support::on_path("xmllint")) GTEST_SKIP() << "xmllint is not installed";
  const std::string seed =
      "<?xml version=\"1.0\"?>\n<svg version=\"1.1\" width='10'>"
      "<g id=\"a\"><rect x=\"1\" y='2'/><text>a &amp; b &#x41;</text></g><![CDATA[x]]>"
      "<!-- c --><?pi data?></svg>\n";
  const std::string alphabet = "<>/=\"'&;#! ?-ax\n";
  std::mt19937 rng(99);
  const std::string dir = testing::TempDir() + "xml_diff_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  std::vector<std::string> docs;
  for (int i = 0; i < 300; ++i) {
    std::string d = seed;
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < edits; ++k) {
      // Not inside the XML declaration, whose pseudo-attributes this reader does not read.
      size_t at = 22 + rng() % (d.size() - 22);
      switch (rng() % 3) {
        case 0: d[at] = alphabet[rng() % alphabet.size()]; break;
        case 1: d.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        default: d.erase(at, 1); break;
      }
    }
    if (d.find("--", d.find("<!--") + 4) < d.find("-->")) continue;  // allowed here, refused by xmllint
    docs.push_back(d);
  }
  // One xmllint run over all files; it names each file that fails.
  std::vector<std::string> command{"xmllint", "--noout", "--nonet"};
  for (size_t i = 0; i < docs.size(); ++i) {
    const std::string path = dir + "/" + std::to_string(i) + ".xml";
    std::ofstream(path, std::ios::binary) << docs[i];
    command.push_back(path);
  }
  qv::test_support::ProgramOptions options;
  options.text_only = true;
  options.errors_with_output = true;
  const std::string text = qv::test_support::run_program(command, {}, options).text;
  int disagreements = 0;
  for (size_t i = 0; i < docs.size(); ++i) {
    const bool xmllint_ok = text.find(dir + "/" + std::to_string(i) + ".xml:") == std::string::npos;
    if (xmllint_ok != ours_well_formed(docs[i]) && ++disagreements <= 10) {
      ADD_FAILURE() << "xmllint " << (xmllint_ok ? "accepts" : "refuses") << ":\n" << docs[i];
    }
  }
  EXPECT_EQ(disagreements, 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
