// The expressions that make two built-in apps work, evaluated as their windows evaluate them: the
// calculator's keys and the weather app's picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/apps/builtin_assets.h"
#include "core/apps/builtin_files.h"
#include "platform/json/reader.h"
#include "platform/jsonata/jsonata.h"

namespace qv::core {
namespace {

// The expressions are taken from the definitions built into the shell, so the tests cover what is
// carried and not a copy of it. Widgets are found by their position among the children, so a
// change of layout in a definition has to be followed here. The calculator test replays key
// presses through the steps of the button grid and carries one state from key to key. The weather
// test evaluates the condition of every picture for one code at a time.
json::Value definition(std::string_view id) {
  for (const EmbeddedFile& f : builtin_definition_files()) {
    if (f.path == std::string(id) + ".json") {
      auto v = json::parse(f.content);
      EXPECT_TRUE(v);
      return v ? std::move(*v) : json::Value();
    }
  }
  ADD_FAILURE() << id;
  return json::Value();
}

// Evaluates `text` with $state, $data and $event bound; undefined comes back as null.
json::Value evaluate(std::string_view text, const json::Value& state, const json::Value& data, const json::Value& event) {
  auto expr = jsonata::Expression::compile(text);
  EXPECT_TRUE(expr) << text;
  if (!expr) return json::Value();
  // A new environment for each call, so an expression sees only the values passed to this
  // evaluation and nothing bound for an earlier one.
  jsonata::Environment env;
  env.bind("state", jsonata::from_json(state));
  env.bind("data", jsonata::from_json(data));
  env.bind("event", jsonata::from_json(event));
  auto r = (*expr)->evaluate(env);
  EXPECT_TRUE(r) << text;
  return r ? jsonata::to_json(*r) : json::Value();
}

// Keeps the types apart: a result that is the number 3 becomes "<not text>" and does not pass for
// the expected text "3".
std::string text_of(const json::Value& v) { return v.is_string() ? std::string(v.as_string()) : "<not text>"; }

TEST(BuiltinAppExpressions, CalculatorKeysBuildAndComputeTheEntry) {
  const json::Value calc = definition("calculator");
  const json::Value& grid = calc.at("ui").at("children")[2];
  ASSERT_EQ(grid.at("type").as_string(), "button_grid");
  std::vector<std::string> keys;
  for (const json::Value& b : grid.at("buttons").items()) keys.emplace_back(b.at("key").as_string());
  // Refers into `calc`, as `grid` does, so `calc` has to outlive both.
  const json::Value& steps = grid.at("on_press");

  struct Case {
    std::vector<std::string> pressed;
    const char* entry;
    const char* result;
  } cases[] = {
      {{"1", "+", "2", "="}, "1+2", "3"},
      {{"(", "1", "+", "2", ")", "*", "3", "="}, "(1+2)*3", "9"},
      {{"1", "/", "4", "="}, "1/4", "0.25"},
      {{"7", "back", "8"}, "8", ""},
      {{"9", "-", "2", "=", "C"}, "", ""},
      {{"=", "5"}, "5", ""},
  };
  // Each case starts with empty entry and result. "back" takes off one character, so 7, back, 8
  // leaves "8"; "=" on an empty entry leaves both empty, so a following 5 gives just "5".
  for (const Case& c : cases) {
    json::Value state = json::Value::object({{"entry", json::Value("")}, {"result", json::Value("")}});
    std::string pressed;
    for (const std::string& key : c.pressed) {
      // Keeps a case from pressing something that the grid has no button for.
      ASSERT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key << " is no key of the calculator";
      pressed += key + " ";
      // The steps run in order, each seeing the state the one before it left.
      for (const json::Value& step : steps.items()) {
        const std::string target(step.at("set_state").as_string());
        state.set(target, evaluate(step.at("value").at("expr").as_string(), state, json::Value::object(), json::Value(key)));
      }
    }
    EXPECT_EQ(text_of(state.at("entry")), c.entry) << pressed;
    EXPECT_EQ(text_of(state.at("result")), c.result) << pressed;
  }
}

// Every weather code of the forecast service shows exactly one of the pictures the shell carries;
// without a forecast there is none.
TEST(BuiltinAppExpressions, WeatherCodesShowOneCarriedPicture) {
  const json::Value weather = definition("weather");
  const json::Value& pictures = weather.at("ui").at("children")[1].at("children")[0];
  // The cases below name eight different pictures, so a picture added to the definition needs a
  // case of its own.
  ASSERT_EQ(pictures.at("children").size(), 8u);
  // Collects every picture whose condition holds instead of stopping at the first, so overlapping
  // conditions give two entries and fail the comparison with a single one.
  const auto shown = [&](const json::Value& data) {
    std::vector<std::string> out;
    for (const json::Value& when : pictures.at("children").items()) {
      const json::Value& src = when.at("child").at("src");
      // Checked for all the pictures on each call, including those that are not shown.
      EXPECT_TRUE(builtin_asset(std::string(src.at("asset").as_string()), src.at("version").as_uint()));
      const json::Value on = evaluate(when.at("value").at("expr").as_string(), json::Value::object(), data, json::Value());
      // Without a forecast a condition may be undefined, which arrives here as null; only a true
      // boolean shows the picture.
      if (on.is_bool() && on.as_bool()) out.emplace_back(src.at("asset").as_string());
    }
    return out;
  };
  const auto forecast = [](int code) {
    return json::Value::object(
        {{"forecast", json::Value::object({{"current", json::Value::object({{"weather_code", json::Value(std::int64_t{code})}})}})}});
  };
  struct Case {
    int code;
    const char* picture;
  } cases[] = {{0, "clear"},  {1, "partly-cloudy"}, {2, "partly-cloudy"}, {3, "cloudy"}, {45, "fog"},
               {48, "fog"},   {51, "rain"},         {61, "rain"},          {67, "rain"},   {71, "snow"},
               {77, "snow"},  {80, "showers"},      {82, "showers"},       {86, "snow"},   {95, "thunderstorm"},
               {99, "thunderstorm"}};
  // Neighbouring codes test where the groups divide: 67 is still rain and 71 is snow, while 80 and
  // 82 are showers and 86 is snow again.
  for (const Case& c : cases) {
    EXPECT_EQ(shown(forecast(c.code)), std::vector<std::string>{std::string("builtin-weather-") + c.picture}) << c.code;
  }
  EXPECT_TRUE(shown(json::Value::object()).empty());
}

}  // namespace
}  // namespace qv::core
