// The SVG scan: a table of documents and the first fault each must give, fault order, detail lines,
// and damaged documents that must never crash.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "data/svg_scan.h"

namespace {

using qv::data::scan_svg_asset;

// The error id a document gives, or "" when it is accepted.
std::string outcome(std::string_view doc) {
  // An error without an id gives `?`, so that it can never pass for the empty text that means
  // accepted.
  auto r = scan_svg_asset(doc, "icon");
  if (r) return "";
  return r.error().id.value_or("?");
}

TEST(SvgScan, DocumentsAndTheirFirstFault) {
  // Empty to match what outcome returns for an accepted document.
  const std::string ok = "";
  const std::string root = "ASSET_UPLOAD_SVG_ROOT_INVALID", structure = "ASSET_UPLOAD_SVG_STRUCTURE_INVALID",
                    multiple = "ASSET_UPLOAD_SVG_MULTIPLE_ROOTS", element = "ASSET_UPLOAD_SVG_ELEMENT_FORBIDDEN",
                    attribute = "ASSET_UPLOAD_SVG_ATTRIBUTE_FORBIDDEN",
                    external = "ASSET_UPLOAD_SVG_EXTERNAL_REFERENCE", xml = "ASSET_UPLOAD_SVG_XML_INVALID",
                    declaration = "ASSET_UPLOAD_SVG_DECLARATION_FORBIDDEN",
                    encoding = "ASSET_UPLOAD_SVG_ENCODING_INVALID";
  // Declares the default namespace and the `xlink` prefix for the rows that need them.
  const std::string ns = "xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
  struct Case {
    // An owning string, because some rows are put together from `ns` at run time.
    std::string doc;
    std::string want;
  };
  // Neighbouring rows mark where a rule ends. `on` is refused as an attribute name but `o` is not,
  // and a prefix or capitals do not help: `ev:onfocus` and `ONLOAD` are refused too. `&amp;` is
  // accepted in an attribute but refused in text. A space before `#g` is accepted in a bare `url(
  // #g)` but not inside its quotes. One good `url(#a)` does not excuse a later `url(b)`. An
  // element left open is a structure fault, whereas a wrong end tag is an XML fault.
  const Case cases[] = {
      {"<svg " + ns + "><rect width='1'/></svg>", ok},
      {"<SVG></SVG>", ok},
      {"<s:svg xmlns:s='http://www.w3.org/2000/svg'></s:svg>", ok},
      {"<html></html>", root},
      {"", structure},
      {"<?xml version='1.0'?><!-- only -->", structure},
      {"<svg/>", ok},
      {"<svg/><g/>", multiple},
      {"<svg/>\n  <!-- trailing comment -->\n", ok},
      {"<svg><g>", structure},
      {"<svg></g>", xml},
      {"<svg><x:SCRIPT xmlns:x='u'/></svg>", element},
      {"<svg><foreignObject/></svg>", element},
      {"<svg><animateTransform/></svg>", element},
      {"<svg><set/></svg>", element},
      {"<svg><use/><image/><a/><animateColor/></svg>", ok},
      {"<!DOCTYPE svg><svg/>", declaration},
      {"<svg><text>a &amp; b</text></svg>", declaration},
      {"<svg><text>&#65;</text></svg>", declaration},
      {"<svg><text title='a &amp; b'>x</text></svg>", ok},
      {"<?xml-stylesheet href='x.css'?><svg/>", ok},
      {"<svg onclick='x()'/>", attribute},
      {"<svg ONLOAD='x()'/>", attribute},
      {"<svg><g ev:onfocus='x' xmlns:ev='e'/></svg>", attribute},
      {"<svg on='1'/>", attribute},
      {"<svg o='1'/>", ok},
      {"<svg class='metadata:'/>", attribute},
      {"<svg " + ns + "><use xlink:href='#a'/></svg>", ok},
      {"<svg><use xlink:href='https://example.com/a.svg#x'/></svg>", attribute},
      {"<svg><use href='other.svg'/></svg>", external},
      {"<svg><use href='  #id  '/></svg>", ok},
      {"<svg><use href='#'/></svg>", ok},
      {"<svg><use href=''/></svg>", external},
      {"<svg><rect fill='url(#g)'/></svg>", ok},
      {"<svg><rect fill='URL( #g)'/></svg>", ok},
      {"<svg><rect fill=\"url('#g')\"/></svg>", ok},
      {"<svg><rect fill='url(\"#g\")'/></svg>", ok},
      {"<svg><rect fill='url(pic.png)'/></svg>", external},
      {"<svg><rect fill='url()'/></svg>", external},
      {"<svg><rect fill='url(\" #g\")'/></svg>", external},
      {"<svg><rect fill='url(#a) url(b)'/></svg>", external},
      {"<svg><rect style='fill:\\72 ed'/></svg>", attribute},
      {"<svg><rect style='@import \"x\"'/></svg>", attribute},
      {"<svg><a href='javascript:alert(1)'/></svg>", attribute},
      {"<svg><a href='JavaScript&#58;x'/></svg>", attribute},
      {"<svg><rect a='1' a='2'/></svg>", xml},
      {"<svg><rect a='&ent;'/></svg>", xml},
      {"<svg><rect a=1/></svg>", xml},
      {"<svg><rect onload='x' a=1/></svg>", attribute},  // attributes are read and tested in order
      {"<svg><rect a=1 onload='x'/></svg>", xml},
      {"<svg><script/><rect a=1/></svg>", element},
      {"\xEF\xBB\xBF<svg/>", ok},
      {"<svg>\xFF</svg>", encoding},
      {"<svg>a & b</svg>", xml},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.doc), c.want) << c.doc;
}

TEST(SvgScan, MessagesAndDetailLines) {
  // The five bytes of `<svg>` take indexes 0 to 4, so the damaged byte is at index 5, the number
  // the detail line must name. 0xC3 opens a two-byte UTF-8 sequence and the `<` after it cannot
  // complete one.
  auto bad_utf8 = scan_svg_asset("<svg>\xC3</svg>", "logo");
  ASSERT_FALSE(bad_utf8.ok());
  EXPECT_EQ(bad_utf8.error().message,
            "SVG 자산을 UTF-8 텍스트로 읽지 못했습니다. 파일 인코딩을 고쳐 다시 올리세요. 자산: logo");
  // ASSERT rather than EXPECT, because the next line reads element 0 and must not run on an empty
  // list.
  ASSERT_EQ(bad_utf8.error().details.size(), 1u);
  EXPECT_NE(bad_utf8.error().details[0].find("index 5"), std::string::npos) << bad_utf8.error().details[0];

  // A wrong end tag, a repeated attribute and an unknown entity share one message; the detail line
  // is what gives the position.
  for (const char* doc : {"<svg></g>", "<svg a='1' a='2'/>", "<svg a='&x;'/>"}) {
    auto r = scan_svg_asset(doc, "SVG");
    ASSERT_FALSE(r.ok()) << doc;
    EXPECT_EQ(r.error().message, "SVG 자산의 XML을 읽지 못했습니다. XML 문법을 고쳐 다시 올리세요. 자산: SVG");
    ASSERT_EQ(r.error().details.size(), 1u) << doc;
    EXPECT_NE(r.error().details[0].find("at byte"), std::string::npos) << r.error().details[0];
  }
  // A forbidden element is reported without detail lines, unlike the encoding and XML faults
  // above.
  auto element = scan_svg_asset("<svg><script/></svg>", "a");
  ASSERT_FALSE(element.ok());
  EXPECT_TRUE(element.error().details.empty());
  EXPECT_EQ(element.error().code, qv::ErrorCode::InvalidRequest);
}

TEST(SvgScan, DamagedDocumentsNeverCrash) {
  // The starting document is well formed and has a declaration, a gradient, a `url(#g)` reference,
  // a style, CDATA and a comment, so that damage can land in many kinds of syntax.
  const std::string seed =
      "<?xml version='1.0'?><svg xmlns='http://www.w3.org/2000/svg'><defs><linearGradient id='g'/></defs>"
      "<rect fill='url(#g)' style='x:y'/><text>hi<![CDATA[<>]]></text><!-- c --></svg>";
  // A fixed seed gives the same documents on each run, so a crash can be reproduced.
  std::mt19937 rng(5);
  for (int i = 0; i < 2000; ++i) {
    std::string d = seed;
    // The limit is drawn again at each check. The first step always runs and a fifth never does,
    // which gives one to four steps per document.
    for (int k = 0; k < 1 + static_cast<int>(rng() % 4); ++k) {
      const size_t at = rng() % d.size();
      // Half of the steps overwrite one byte with a random one, which can also break the UTF-8.
      // The others erase up to seven bytes; erase stops at the end of the string by itself.
      if (rng() % 2) d[at] = static_cast<char>(rng());
      else d.erase(at, rng() % 8);
      // The next step takes a remainder by the size, which must not be zero.
      if (d.empty()) break;
    }
    auto r = scan_svg_asset(d, "x");
    // Damage may leave an acceptable document, so both results are allowed, but a refusal must
    // carry an id.
    if (!r) EXPECT_TRUE(r.error().id.has_value());
  }
  // Deep nesting and long inputs stay linear.
  std::string deep = "<svg>";
  // The tags are balanced, so this must be accepted; a scan that called itself for each element
  // would go 100,000 calls deep.
  for (int i = 0; i < 100000; ++i) deep += "<g>";
  for (int i = 0; i < 100000; ++i) deep += "</g>";
  EXPECT_TRUE(scan_svg_asset(deep + "</svg>", "x").ok());
  // A million spaces stand before `url(` and another million between the bracket and `#a`. The
  // reference is still local, so the document is accepted.
  EXPECT_EQ(outcome("<svg a='" + std::string(1000000, ' ') + "url(" + std::string(1000000, ' ') + "#a)'/>"), "");
}

}  // namespace
