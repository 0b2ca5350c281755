// Written forms of date and time bounds, literal choice lists, and value excerpts.
#include <gtest/gtest.h>

#include <string>

#include "contract/definition/input_options.h"
#include "platform/json/reader.h"

namespace qv::def {
namespace {

// Holds the accepted spellings of date and time bounds, the cut length of value excerpts and the
// checks on literal choice lists to exact results. The bound tests pass plain text straight to a
// predicate, while the others work on a JSON value. Choice faults are compared by id, code and
// full message, so rewording a message means changing its row too. The tests share no state and
// can run in any order.
TEST(BoundForms, DatesAreRealGregorianDays) {
  for (const char* ok : {"2024-02-29", "2000-02-29", "0001-01-01", "9999-12-31", "2023-04-30"}) {
    EXPECT_TRUE(is_valid_date_text(ok)) << ok;
  }
  // 1900 divides by 100 but not by 400, so it has no 29 February, while 2000 has one. Widths are
  // fixed as well: 2024-2-29 is refused although the day exists.
  for (const char* bad : {"2023-02-29", "1900-02-29", "2024-2-29", "2024-02-30", "0000-01-01", "2024-13-01",
                          "2024-00-10", "2024-01-00", "2024-04-31", "2024/01/01", "24-04-01", "2024-01-011", "20240229", "", "2024-01-0a"}) {
    EXPECT_FALSE(is_valid_date_text(bad)) << bad;
  }
}

TEST(BoundForms, TimesAreHoursAndMinutes) {
  for (const char* ok : {"00:00", "23:59", "07:30"}) EXPECT_TRUE(is_valid_time_text(ok)) << ok;
  for (const char* bad : {"24:00", "7:30", "23:60", "12:00:00", "12:00Z", "ab:cd", ""}) {
    EXPECT_FALSE(is_valid_time_text(bad)) << bad;
  }
}

TEST(Excerpt, CutsAfter120ScalarValuesNotBytes) {
  std::string hangul;
  for (int i = 0; i < 130; ++i) hangul += "가";
  json::Value v(hangul);
  // With both quotes the full text has 132 scalar values. The first 120 take 1 + 119 * 3 = 358
  // bytes, so the closing quote is cut off.
  std::string excerpt = json_value_excerpt(v);
  // The opening quote and 119 syllables of three bytes each; nothing appended.
  EXPECT_EQ(excerpt, "\"" + hangul.substr(0, 119 * 3));
  EXPECT_EQ(json_value_excerpt(json::parse(R"({"a":[1,2]})").value()), R"({"a":[1,2]})");
}

struct OptionsCase {
  const char* options;
  const char* id;  // nullptr: no fault
  const char* message;
};

TEST(InputOptions, FirstFaultInElementOrder) {
  // Messages count elements from 1, so the 3 in ["a",3] is the second choice. An empty object
  // reports value before label, and an unknown key such as extra is accepted.
  const OptionsCase cases[] = {
      {R"([])", nullptr, nullptr},
      {R"(["a",{"value":"b","label":"B","description":"d","extra":1}])", nullptr, nullptr},
      {R"({"value":"a"})", "APP_INPUT_OPTIONS_ARRAY_INVALID",
       R"(/ui/options: 입력 선택지 자료가 배열이 아닙니다. 받은 값: {"value":"a"}. 앱 정의의 options 자료를 배열로 고치세요.)"},
      {R"(["a",3])", "APP_INPUT_OPTIONS_ITEM_INVALID",
       "/ui/options: 입력 선택지 2번째가 문자열도 객체도 아닙니다. 받은 값: 3. 앱 정의의 options 항목을 문자열 또는 객체로 고치세요."},
      {R"(["a",{"value":"b"}])", "APP_INPUT_OPTIONS_KEY_MISSING",
       "/ui/options: 입력 선택지 2번째에 label 키가 없습니다. 앱 정의의 options 객체에 이 키를 문자열로 더하세요."},
      {R"([{}])", "APP_INPUT_OPTIONS_KEY_MISSING",
       "/ui/options: 입력 선택지 1번째에 value 키가 없습니다. 앱 정의의 options 객체에 이 키를 문자열로 더하세요."},
      {R"([{"value":1,"label":"x"}])", "APP_INPUT_OPTIONS_KEY_NOT_STRING",
       "/ui/options: 입력 선택지 1번째의 value 키 값이 문자열이 아닙니다. 받은 값: 1. 앱 정의의 options 자료에서 해당 키를 문자열로 고치세요."},
      {R"([{"value":"a","label":"x","description":5}])", "APP_INPUT_OPTIONS_KEY_NOT_STRING",
       "/ui/options: 입력 선택지 1번째의 description 키 값이 문자열이 아닙니다. 받은 값: 5. 앱 정의의 options 자료에서 해당 키를 문자열로 고치세요."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    Result<void, CoreError> checked = check_input_options_value("/ui", json::parse(c.options).value());
    if (c.id == nullptr) {
      EXPECT_TRUE(checked);
      continue;
    }
    // Ends the test when no fault came back, because the lines below read the error of a failed
    // result.
    ASSERT_FALSE(checked);
    const CoreError* e = &checked.error();
    EXPECT_EQ(e->id, c.id);
    EXPECT_EQ(e->code, ErrorCode::InvalidAppDefinition);
    EXPECT_EQ(e->message, c.message);
    EXPECT_TRUE(e->details.empty());
  }
}

// Presence of the key decides, so a null description counts, while a bare string spelling the word
// does not.
TEST(InputOptions, DescriptionsAreFoundInGroupsAtAnyDepth) {
  EXPECT_FALSE(options_have_description(json::parse(R"(["a",{"value":"b","label":"B"}])").value()));
  EXPECT_TRUE(options_have_description(json::parse(R"([{"value":"b","label":"B","description":null}])").value()));
  EXPECT_TRUE(options_have_description(
      json::parse(R"([{"label":"g","options":[{"label":"h","options":[{"value":"x","description":"d"}]}]}])").value()));
  EXPECT_FALSE(options_have_description(json::parse(R"("description")").value()));
}

}  // namespace
}  // namespace qv::def
