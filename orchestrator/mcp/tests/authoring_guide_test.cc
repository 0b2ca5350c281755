// The authoring guide the MCP endpoint sends as its instructions: its form, and that what it says holds
// on this server (tool names, the definition's top-level fields, the worked example).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "contract/schema/tool_schemas.h"
#include "contract/validation/load.h"
#include "contract/validation/supported.h"
#include "orchestrator/mcp/authoring_guide.h"
#include "orchestrator/mcp/catalogue.h"
#include "orchestrator/mcp/tests/tools_fixture.h"
#include "platform/digest/sha256.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/text/base64.h"

namespace qv::mcp_tools {
namespace {

using testing::ToolsFixture;

std::vector<std::string_view> guide_lines() {
  const std::string_view guide = authoring_guide();
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < guide.size();) {
    std::size_t end = guide.find("\r\n", at);
    if (end == std::string_view::npos) break;
    lines.push_back(guide.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The index of the first line at or after `from` that starts with `prefix`; the end when none does.
std::size_t line_starting(const std::vector<std::string_view>& lines, std::size_t from, std::string_view prefix) {
  for (std::size_t i = from; i < lines.size(); ++i)
    if (lines[i].starts_with(prefix)) return i;
  return lines.size();
}

// The full definitions the guide gives as examples: the JSON after the first "{" of each line that
// opens with "정의 예".
std::vector<std::string> example_definitions() {
  std::vector<std::string> out;
  for (std::string_view line : guide_lines())
    if (line.starts_with("정의 예")) out.emplace_back(line.substr(line.find('{')));
  return out;
}

// The client code the guide gives for its examples, as the upload_asset arguments an agent makes of it: each
// line "client 코드 예(자산 ID N판, format javascript): ...: CODE", the code after the line's first ". ".
std::vector<std::string> example_code_uploads() {
  std::vector<std::string> out;
  constexpr std::string_view kOpen = "client 코드 예(자산 ";
  for (std::string_view line : guide_lines()) {
    if (!line.starts_with(kOpen)) continue;
    std::string_view rest = line.substr(kOpen.size());
    const std::string id(rest.substr(0, rest.find(' ')));
    rest = rest.substr(rest.find(' ') + 1);
    const std::string version(rest.substr(0, rest.find("판")));
    const std::string_view code = line.substr(line.find(". ") + 2);
    json::Value upload = json::Value::object();
    upload.set("id", json::Value(id));
    upload.set("version", json::Value(static_cast<std::uint64_t>(std::stoul(version))));
    upload.set("format", json::Value("javascript"));
    upload.set("sha256", json::Value(digest::sha256_hex(code)));
    upload.set("source", json::Value("authoring guide"));
    upload.set("license", json::Value("MIT"));
    upload.set("data_base64", json::Value(text::base64_encode(code)));
    out.push_back(json::to_string(upload));
  }
  return out;
}

TEST(AuthoringGuide, IsKoreanTextInCrLfLinesWithItsSectionsAndReferenceTopicsInOrder) {
  const std::string_view guide = authoring_guide();
  ASSERT_TRUE(guide.ends_with("\r\n"));
  const auto lines = guide_lines();
  std::size_t crlf_bytes = 0;
  for (std::string_view line : lines) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string_view::npos) << line;
    crlf_bytes += line.size() + 2;
  }
  EXPECT_EQ(crlf_bytes, guide.size());  // nothing after the last line end
  EXPECT_EQ(lines[0], "quorvellanta 앱 제작 지침");
  EXPECT_TRUE(lines[1].ends_with("정확한 형식의 정본은 upload_app의 입력 스키마입니다."));
  std::size_t last = 0;
  for (std::string_view heading :
       {"앱이란", "갈래 고르기", "할 수 있는 것", "할 수 없는 것", "확인 순서", "앱을 올릴 수 없는 세션", "참조"}) {
    auto at = std::find(lines.begin() + static_cast<std::ptrdiff_t>(last), lines.end(), heading);
    ASSERT_NE(at, lines.end()) << heading;
    EXPECT_EQ(*(at - 1), "") << heading;
    last = static_cast<std::size_t>(at - lines.begin());
  }
  // The reference section: one paragraph per line, no blank line, its topics in this order.
  const std::size_t reference = last;
  for (std::size_t i = reference + 1; i < lines.size(); ++i) EXPECT_FALSE(lines[i].empty()) << i;
  std::size_t at = reference + 1;
  for (std::string_view topic : {
           "앱 창의 커멘트", "도구의 workspace_id를 빼면 이 MCP 연결의 작업을 씁니다.", "정의의 최상위 필드는", "id와 권한 id는",
           "requires는", "판 규칙", "스키마 설명의 대괄호 이름", "블록별 첫 판", "파일 놓기", "stack은", "chat은", "list는",
           "자산 아이콘", "requires와 permissions", "되풀이 메시지", "쉘의 글은 한국어입니다", "split은", "ui 블록", "화면 위쪽에 요약 줄을 두지 않습니다.",
           "tree는", "항목 메뉴", "table은", "chart는", "html_view 문서 모음", "sandbox", "canvas", "캔버스 포인터(on_pointer)",
           "저장소 변경 알림",
           "대화 상자", "입력(input)", "라벨", "반복 배치", "글 형식", "$modifiers", "timeline", "client HTTP 권한", "blob",
           "다른 앱 아이콘", "process 모듈", "시작한 프로그램의 도구 주소", "식과 값", "원천(sources", "스토어 목록",
           "설치와 $apps", "스토어 도구의 카탈로그 이름은 tool_update_app_from_store", "쉘 동작은 action 목록에 둡니다.",
           "쪽 나누기", "없어도 되는 원천", "새로 고치기", "권한 식별자", "profiler 모듈", "저장소 항목과 문서 모음",
           "저장소 도구", "파일 권한은 판마다 다릅니다.", "worker 웹훅과 앱 사이 호출", "설정과 창 제목", "배지", "단추",
           "아이콘 이름", "46판부터의 아이콘", "블록이 받는 값의 모양",
           "창 크기: 최소 폭은 360, 높이는 240이며 생략하면 880×600입니다.", "한 창만 여는 앱", "묶은 목록",
           "메시지를 받는 약속", "agent 절 4와 5", "글 선택지", "날짜와 시각 입력", "시각과 오늘", "스토어 서버 동의", "기본 폴더", "정의 예",
           "HTML 보기의 글자 색은 색 토큰 \"--qv-color-text\"를 씁니다."}) {
    const std::size_t found = line_starting(lines, at, topic);
    ASSERT_LT(found, lines.size()) << "missing or out of order: " << topic;
    at = found + 1;
  }
  EXPECT_EQ(at, lines.size());  // the colour token is the last line
  EXPECT_NE(guide.find("호스트마다 기본 화면의 분당 호출이 6회를 넘지 않게 합니다"), std::string_view::npos);
  EXPECT_NE(guide.find("앱은 커멘트를 읽거나 쓰지 못합니다"), std::string_view::npos);
  EXPECT_NE(guide.find("실행 한 번은 60초까지입니다"), std::string_view::npos);
  EXPECT_NE(guide.find("항목이나 문서 하나에 1MiB까지"), std::string_view::npos);
  EXPECT_NE(guide.find("한 앱에서 섞어도 됩니다."), std::string_view::npos);
}

// Words that look like tool names: a tool verb, "_", then lower-case letters and "_".
std::set<std::string> tool_like_words(std::string_view text) {
  static constexpr std::string_view kVerbs[] = {"list_", "get_", "read_", "write_", "reset_", "move_", "upload_", "open_",
                                                "delete_", "preview_", "approve_", "revoke_", "set_", "invoke_", "reply_",
                                                "resolve_", "act_", "tool_", "update_"};
  // Definition members, actions and reply members that begin like tools.
  static const std::set<std::string, std::less<>> kNotTools = {"set_state", "set_storage", "open_sent_to", "open_target", "open_url", "read_only",
                                                               "open_reason"};
  std::set<std::string> out;
  auto word_char = [](char c) { return (c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9'); };
  for (std::size_t i = 0; i < text.size();) {
    if (!word_char(text[i]) || (i > 0 && (word_char(text[i - 1]) || text[i - 1] == '.' || text[i - 1] == '$'))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && word_char(text[end])) ++end;
    std::string word(text.substr(i, end - i));
    for (std::string_view verb : kVerbs)
      if (word.starts_with(verb) && word.size() > verb.size() && !kNotTools.contains(word)) out.insert(word);
    i = end;
  }
  return out;
}

TEST(AuthoringGuide, EveryToolItNamesIsInTheCatalogue) {
  auto catalogue = make_tool_catalogue(nullptr);
  const auto named = tool_like_words(authoring_guide());
  std::size_t tools = 0;
  for (const std::string& word : named) {
    EXPECT_NE(catalogue->find_tool(word), nullptr) << word;
    if (catalogue->find_tool(word)) ++tools;
  }
  EXPECT_GE(tools, 22u);
  EXPECT_TRUE(named.contains("tool_update_app_from_store"));
  // The reader itself: it finds tool names and leaves members and expressions alone.
  EXPECT_EQ(tool_like_words("upload_app, open_sent_to와 $storage.list_x, requires.get_y; update_app_from_store"),
            (std::set<std::string>{"update_app_from_store", "upload_app"}));
}

TEST(AuthoringGuide, TheTopLevelFieldsItListsAreThoseOfTheUploadSchema) {
  const auto lines = guide_lines();
  const std::size_t line = line_starting(lines, 0, "정의의 최상위 필드는 이 순서입니다: ");
  ASSERT_LT(line, lines.size());
  std::string_view list = lines[line].substr(std::string_view("정의의 최상위 필드는 이 순서입니다: ").size());
  list = list.substr(0, list.find(". "));
  std::vector<std::string> listed;
  for (std::size_t at = 0; at <= list.size();) {
    std::size_t comma = list.find(", ", at);
    if (comma == std::string_view::npos) comma = list.size();
    listed.emplace_back(list.substr(at, comma - at));
    at = comma + 2;
  }
  const std::string* text = schema::tool_input_schema_text("upload_app");
  ASSERT_NE(text, nullptr);
  auto upload = json::parse(*text);
  ASSERT_TRUE(upload);
  const json::Value& properties = upload->at("$defs").at("AppDefinition").at("properties");
  std::set<std::string> in_schema;
  for (const json::Member& m : properties.members()) in_schema.insert(std::string(m.key()));
  const std::set<std::string> in_guide(listed.begin(), listed.end());
  EXPECT_EQ(in_guide.size(), listed.size()) << "a field listed twice";
  EXPECT_EQ(in_guide, in_schema);
  // The order the guide gives keeps these fields in this order.
  const std::vector<std::string> order = {"id", "name", "description", "icon", "badge", "requires", "permissions",
                                          "state", "state_migrate", "sources", "streams", "assets", "storage", "agent",
                                          "client", "worker", "opens", "file_drop", "shortcuts", "messages", "locale",
                                          "ui"};
  std::vector<std::string> kept;
  for (const std::string& f : listed)
    if (std::find(order.begin(), order.end(), f) != order.end()) kept.push_back(f);
  EXPECT_EQ(kept, order);
}

// Every definition type the guide names is described in the upload schema, and every "… 설명" it sends the
// reader to names such a type.
TEST(AuthoringGuide, TheTypesItNamesAreDescribedInTheUploadSchema) {
  const std::string* text = schema::tool_input_schema_text("upload_app");
  ASSERT_NE(text, nullptr);
  auto upload = json::parse(*text);
  ASSERT_TRUE(upload);
  const json::Value& defs = upload->at("$defs");
  const std::string_view guide = authoring_guide();
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  std::set<std::string> named, sent_to;
  for (std::size_t at = 0; at < guide.size();) {
    if (!letter(guide[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < guide.size() && letter(guide[end])) ++end;
    const std::string word(guide.substr(at, end - at));
    const bool camel = word.size() > 1 && word[0] >= 'A' && word[0] <= 'Z' &&
                       std::any_of(word.begin() + 1, word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    if (camel && defs.contains(word)) named.insert(word);
    if (camel && guide.substr(end).starts_with(" 설명")) sent_to.insert(word);
    at = end;
  }
  EXPECT_TRUE(sent_to.contains("ClientDecl"));
  for (const std::string& type : sent_to) EXPECT_TRUE(defs.contains(type)) << type << " is no type of the upload schema";
  for (const std::string& type : named) {
    const json::Value* description = defs.at(type).find("description");
    EXPECT_TRUE(description && description->is_string() && !description->as_string().empty()) << type;
  }
}

// The storage tools line names every argument write_app_storage's input schema has, each described there, and
// says which of them an app that is not built in may not give.
TEST(AuthoringGuide, TheStorageWriteArgumentsItNamesAreThoseOfTheToolSchema) {
  const std::string* text = schema::tool_input_schema_text("write_app_storage");
  ASSERT_NE(text, nullptr);
  auto input = json::parse(*text);
  ASSERT_TRUE(input);
  const auto lines = guide_lines();
  const std::size_t line = line_starting(lines, 0, "저장소 도구");
  ASSERT_LT(line, lines.size());
  const std::string_view said = lines[line].substr(lines[line].find("write_app_storage는"));
  for (const auto& m : input->at("properties").members()) {
    const std::string name(m.key());
    const json::Value& property = m.value;
    EXPECT_NE(said.find(name), std::string_view::npos) << name << " is not named where the guide tells what write_app_storage takes";
    const json::Value* description = property.find("description");
    EXPECT_TRUE(description && description->is_string() && !description->as_string().empty()) << name;
  }
  EXPECT_EQ(said.find("kind를 받지 않습니다"), std::string_view::npos);
}

// The newest block set and module editions are given once, in the requires line, and are what the upload check takes.
TEST(AuthoringGuide, TheNewestEditionsItGivesAreThoseThisServerTakes) {
  const auto lines = guide_lines();
  const std::size_t line = line_starting(lines, 0, "requires는 ");
  ASSERT_LT(line, lines.size());
  const std::string_view text = lines[line];
  const validation::Supported supported = validation::current_supported();
  EXPECT_NE(text.find("블록 세트 " + std::to_string(supported.blocks) + "이고"), std::string_view::npos) << text;
  constexpr std::string_view kModules = "모듈은 ";
  const std::size_t from = text.find(kModules);
  ASSERT_NE(from, std::string_view::npos) << text;
  const std::size_t to = text.find("까지입니다", from);
  ASSERT_NE(to, std::string_view::npos) << text;
  std::map<std::string, std::uint32_t> listed;
  const std::string_view list = text.substr(from + kModules.size(), to - from - kModules.size());
  for (std::size_t at = 0; at < list.size();) {
    std::size_t comma = list.find(", ", at);
    if (comma == std::string_view::npos) comma = list.size();
    const std::string_view pair = list.substr(at, comma - at);
    const std::size_t space = pair.rfind(' ');
    ASSERT_NE(space, std::string_view::npos) << pair;
    listed[std::string(pair.substr(0, space))] = static_cast<std::uint32_t>(std::stoul(std::string(pair.substr(space + 1))));
    at = comma + 2;
  }
  EXPECT_EQ(listed, supported.modules);
}

class AuthoringGuideExamples : public ToolsFixture {};

TEST_F(AuthoringGuideExamples, EveryExamplePassesTheUploadCheckAndPreview) {
  const auto examples = example_definitions();
  ASSERT_FALSE(examples.empty());
  // The code of the client example goes up first, as the guide tells.
  const auto uploads = example_code_uploads();
  EXPECT_FALSE(uploads.empty());
  for (const std::string& upload : uploads) {
    auto uploaded = call("upload_asset", upload);
    EXPECT_FALSE(uploaded.is_error) << uploaded.text;
  }
  for (const std::string& example : examples) {
    SCOPED_TRACE(example);
    auto checked = validation::load_app_definition(example);
    EXPECT_TRUE(checked) << (checked ? "" : checked.error().message);
    auto previewed = call("preview_app", R"({"definition":)" + example + "}");
    EXPECT_FALSE(previewed.is_error) << previewed.text;
    const json::Value values = previewed.value();
    ASSERT_TRUE(values.is_object()) << previewed.text;
    for (const json::Value& v : values.at("values").items())
      EXPECT_EQ(v.at("status").as_string(), "ready") << json::to_string(v);
    // Nothing to fix; an app whose code publishes values is told that the preview shows their defaults.
    const auto client_outputs = [](const std::string& text) { return json::parse(text)->at("client").contains("outputs"); };
    for (const json::Value& note : values.at("notes").items())
      EXPECT_TRUE(example.find("\"client\"") != std::string::npos && client_outputs(example) &&
                  note.as_string() == "클라이언트 출력은 기본값으로 표시하며 실제 값은 창의 런타임에서 계산합니다")
          << previewed.text;
    auto uploaded = call("upload_app", R"({"open":false,"definition":)" + example + "}");
    EXPECT_FALSE(uploaded.is_error) << uploaded.text;
    EXPECT_EQ(uploaded.value().find("warnings"), nullptr) << uploaded.text;
  }
}

}  // namespace
}  // namespace qv::mcp_tools
