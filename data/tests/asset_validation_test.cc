// The asset checks: the upload record's steps in order, Base64 and size limits, the digest, and the
// content check of every format (text encodings, fonts, real images made in memory, SVG).
#include <gtest/gtest.h>
#include <png.h>

#include <string>

#include "data/asset_validation.h"
#include "platform/image/tests/encoders.h"
#include "platform/testing/reference_digest.h"
#include "platform/text/base64.h"

namespace {

using qv::data::decode_base64_strict;
using qv::data::validate_asset_bytes;
using qv::data::validate_asset_content;
using qv::data::validate_asset_upload;
using qv::decl::AssetFormat;
using qv::decl::AssetUpload;

std::string base64(std::string_view bytes) { return qv::text::base64_encode(bytes); }

// Digest and Base64 are both made from the same bytes, so a record is consistent until a test
// changes one field. The expected digest comes from the reference implementation in the test
// support.
AssetUpload upload_of(AssetFormat format, std::string_view bytes, std::string id = "logo") {
  return AssetUpload{std::move(id), 1, format, qv::test_support::reference_sha256_hex(bytes), "made here", "CC0", base64(bytes)};
}

// An empty text stands for success and "?" for an error that carries no id, so one string
// comparison covers both outcomes in the tables below.
std::string id_of(const qv::Result<std::vector<uint8_t>, qv::CoreError>& r) {
  return r ? "" : r.error().id.value_or("?");
}
std::string id_of(const qv::Result<void, qv::CoreError>& r) { return r ? "" : r.error().id.value_or("?"); }

TEST(AssetUpload, RecordStepsInOrder) {
  // Nine bytes, which give 12 Base64 characters and no "=". Dropping the last character leaves 11,
  // which is not a multiple of four.
  const std::string html = "<p>hi</p>";
  struct Case {
    const char* name;
    AssetUpload upload;
    const char* want;
  };
  // Each row starts from a fresh valid record and changes only what it names, so the error found
  // belongs to that change.
  auto with = [&](auto change) {
    AssetUpload u = upload_of(AssetFormat::Html, html);
    change(u);
    return u;
  };
  // Several rows break two rules at once to fix the order of the checks: the 65-byte id in
  // capitals reports its length, and the record with neither source nor license reports the
  // source. The two long rows sit on either side of the encoded limit: 27962029 characters are
  // refused by length alone, while 27962028 decode to 27962028 / 4 * 3 = 20971521 bytes, one more
  // than 20 MiB.
  const Case cases[] = {
      {"valid", with([](AssetUpload&) {}), ""},
      {"64-byte id", with([](AssetUpload& u) { u.id = std::string(64, 'a'); }), ""},
      {"65-byte id with bad bytes", with([](AssetUpload& u) { u.id = std::string(65, 'A'); }), "ASSET_UPLOAD_ID_TOO_LONG"},
      {"hyphen, digit, double hyphen", with([](AssetUpload& u) { u.id = "-"; }), ""},
      {"builtin- prefix", with([](AssetUpload& u) { u.id = "builtin-"; }), "ASSET_UPLOAD_ID_RESERVED"},
      {"builtinx", with([](AssetUpload& u) { u.id = "builtinx"; }), ""},
      {"blank source and license", with([](AssetUpload& u) { u.source = "  "; u.license = ""; }),
       "ASSET_UPLOAD_SOURCE_REQUIRED"},
      {"over-long Base64", with([](AssetUpload& u) { u.data_base64 = std::string(27962029, 'A'); }),
       "ASSET_UPLOAD_ENCODING_TOO_LARGE"},
      {"27962028 bytes without padding", with([](AssetUpload& u) { u.data_base64 = std::string(27962028, 'A'); }),
       "ASSET_UPLOAD_BYTES_TOO_LARGE"},
      {"line break", with([](AssetUpload& u) { u.data_base64.insert(4, "\n"); }), "ASSET_UPLOAD_ENCODING_INVALID"},
      {"missing padding", with([](AssetUpload& u) { u.data_base64.pop_back(); }), "ASSET_UPLOAD_ENCODING_INVALID"},
      {"upper-case digest", with([](AssetUpload& u) { for (char& c : u.sha256) c = static_cast<char>(toupper(c)); }),
       "ASSET_UPLOAD_HASH_MISMATCH"},
      {"digest with a space", with([](AssetUpload& u) { u.sha256 += " "; }), "ASSET_UPLOAD_HASH_MISMATCH"},
      {"content check last", with([](AssetUpload& u) { u.format = AssetFormat::Png; }),
       "ASSET_UPLOAD_IMAGE_FORMAT_MISMATCH"},
  };
  for (const Case& c : cases) EXPECT_EQ(id_of(validate_asset_upload(c.upload)), c.want) << c.name;

  // The rows are picked by position from here on, so a row added or moved above index 10 changes
  // which message is compared.
  auto too_large = validate_asset_upload(cases[7].upload);
  EXPECT_EQ(too_large.error().message,
            "인코딩 데이터가 허용 크기 26.67MB보다 커서 등록하지 못했습니다. 파일 크기를 줄이세요. 자산: logo");
  auto bytes_large = validate_asset_upload(cases[8].upload);
  EXPECT_EQ(bytes_large.error().message,
            "파일이 허용 크기 20MB보다 커서 자산을 등록하지 못했습니다. 더 작은 파일을 올리세요. 자산: logo");
  auto invalid = validate_asset_upload(cases[9].upload);
  ASSERT_EQ(invalid.error().details.size(), 1u);
  // The line break was inserted after four characters; the detail gives its byte value, 10, and
  // its offset.
  EXPECT_EQ(invalid.error().details[0], "Invalid symbol 10, offset 4.");
  auto ok = validate_asset_upload(cases[0].upload);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(std::string(ok->begin(), ok->end()), html);
}

TEST(AssetUpload, TwentyMebibytesPassTheSizeTest) {
  // Exactly the limit: 20971520 is 3 * 6990506 + 2, so the encoding has 6990507 groups of four,
  // 27962028 characters with one "=". The format is a script because a page of nothing but spaces
  // would be refused as empty.
  const std::string data(20971520, ' ');
  AssetUpload u = upload_of(AssetFormat::Javascript, data);
  EXPECT_EQ(u.data_base64.size(), 27962028u);
  EXPECT_EQ(id_of(validate_asset_upload(u)), "");
}

TEST(AssetUpload, StrictBase64) {
  struct Case {
    const char* text;
    const char* want;  // decoded text, or the fault
    bool ok;
  };
  // In "YR==" the R has value 17, binary 010001, and a single decoded byte uses only its top two
  // bits; the leftover 0001 is not zero, so the symbol is refused. In "YWJ=" the J is 9, binary
  // 001001, with 01 left over. Numbers in the messages are character codes, such as 82 for R. The
  // last row shows that the URL alphabet with "-" and "_" is not accepted.
  const Case cases[] = {
      {"", "", true},
      {"YQ==", "a", true},
      {"YWI=", "ab", true},
      {"YWJj", "abc", true},
      {"YR==", "Invalid last symbol 82, offset 1.", false},
      {"YWJ=", "Invalid last symbol 74, offset 2.", false},
      {"YQ", "Invalid input length.", false},
      {"YQ=", "Invalid padding.", false},
      {"Y===", "Invalid padding at offset 1.", false},
      {"YQ==YQ==", "Invalid padding at offset 2.", false},
      {"YW J", "Invalid symbol 32, offset 2.", false},
      {"YW-_", "Invalid symbol 45, offset 2.", false},
  };
  for (const Case& c : cases) {
    auto r = decode_base64_strict(c.text);
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(std::string(r->begin(), r->end()), c.want) << c.text;
    else EXPECT_EQ(r.error(), c.want) << c.text;
  }
}

TEST(AssetContent, EveryFormat) {
  using namespace qv::image::testing;
  struct Case {
    const char* name;
    AssetFormat format;
    std::string bytes;
    const char* want;
  };
  const std::string png = make_png(8, 8, PNG_COLOR_TYPE_RGB);
  // Strings with zero bytes are built with an explicit length, because a plain literal would end
  // at the first zero. The font rows hold little more than a signature, so they pass on their
  // leading bytes alone. In the page rows, E3 80 80 is the ideographic space, which counts as
  // white space, and C0 80 is an overlong form that UTF-8 forbids. The PNG is cut at 33 bytes, 8
  // of signature and 25 of header chunk: enough to be recognised as PNG, so it fails in decoding
  // and not on the format.
  const Case cases[] = {
      {"empty script", AssetFormat::Javascript, "", ""},
      {"script not UTF-8", AssetFormat::Javascript, "a\xFF", "ASSET_UPLOAD_JAVASCRIPT_ENCODING_INVALID"},
      {"empty page", AssetFormat::Html, "", "ASSET_UPLOAD_HTML_EMPTY"},
      {"page of white space", AssetFormat::Html, " \n\xE3\x80\x80", "ASSET_UPLOAD_HTML_EMPTY"},
      {"page not UTF-8", AssetFormat::Html, "\xC0\x80", "ASSET_UPLOAD_HTML_ENCODING_INVALID"},
      {"empty font", AssetFormat::Woff2, "", "ASSET_UPLOAD_FONT_FORMAT_MISMATCH"},
      {"woff2", AssetFormat::Woff2, "wOF2....", ""},
      {"ttf 0100", AssetFormat::Ttf, std::string("\0\1\0\0rest", 8), ""},
      {"ttf true", AssetFormat::Ttf, "true", ""},
      {"OTTO as ttf", AssetFormat::Ttf, "OTTO", "ASSET_UPLOAD_FONT_FORMAT_MISMATCH"},
      {"otf", AssetFormat::Otf, "OTTO", ""},
      {"empty image", AssetFormat::Png, "", "ASSET_UPLOAD_IMAGE_FORMAT_MISMATCH"},
      {"png", AssetFormat::Png, png, ""},
      {"jpeg", AssetFormat::Jpeg, make_jpeg(9, 9), ""},
      {"gif", AssetFormat::Gif, make_gif(9, 9), ""},
      {"webp", AssetFormat::Webp, make_webp(9, 9, true), ""},
      {"gif as png", AssetFormat::Png, make_gif(4, 4), "ASSET_UPLOAD_IMAGE_FORMAT_MISMATCH"},
      {"bmp", AssetFormat::Gif, std::string("BM\x46\0\0\0", 6), "ASSET_UPLOAD_IMAGE_FORMAT_MISMATCH"},
      {"png cut after its header", AssetFormat::Png, png.substr(0, 33), "ASSET_UPLOAD_IMAGE_DECODE_FAILED"},
      {"empty svg", AssetFormat::Svg, "", "ASSET_UPLOAD_SVG_STRUCTURE_INVALID"},
      {"svg", AssetFormat::Svg, "<svg/>", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(id_of(validate_asset_bytes(c.format, c.bytes, "label")), c.want) << c.name;

  auto font = validate_asset_bytes(AssetFormat::Ttf, "OTTO", "f");
  EXPECT_EQ(font.error().message,
            "폰트 데이터가 선언한 형식과 맞지 않습니다. 형식이 맞는 파일을 올리세요. 자산: f, 선언된 형식: TTF");
  auto image = validate_asset_bytes(AssetFormat::Png, make_gif(4, 4), "g");
  EXPECT_EQ(image.error().message,
            "이미지 데이터가 선언한 형식과 맞지 않습니다. 형식이 맞는 파일을 올리세요. 자산: g, 선언된 형식: PNG");
  // Cut at 40 bytes, seven past the header chunk. The failure also carries one detail, whose
  // wording is left open here.
  auto cut = validate_asset_bytes(AssetFormat::Png, png.substr(0, 40), "p");
  EXPECT_EQ(cut.error().message, "이미지 자산을 선언한 그림 형식으로 읽지 못했습니다. 파일이 손상되지 않았는지 확인하세요. "
                                 "자산: p, 형식: PNG");
  ASSERT_EQ(cut.error().details.size(), 1u);
  // This entry point takes no label, so the message names the asset by its format.
  auto page = validate_asset_content(AssetFormat::Html, "   ");
  EXPECT_EQ(page.error().message,
            "HTML 자산에 내용이 없어 등록하지 못했습니다. 페이지 내용을 넣어 다시 올리세요. 자산: HTML");
  auto script = validate_asset_content(AssetFormat::Javascript, "ab\xE2\x82");
  ASSERT_EQ(script.error().details.size(), 1u);
  // E2 announces a sequence of three bytes but only two are there, so the fault is reported where
  // the sequence starts, after "ab".
  EXPECT_EQ(script.error().details[0], "incomplete utf-8 byte sequence from index 2");
}

}  // namespace
