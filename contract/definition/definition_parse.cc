#include "contract/definition/definition_parse.h"

#include "contract/codec/codec.h"
#include "contract/definition/input_rules.h"
#include "platform/json/reader.h"

namespace qv::def {

CoreError app_definition_json_invalid(std::string_view cause) {
  std::string message = "앱 정의 JSON의 문법이 틀렸습니다. 문법을 고친 뒤 다시 시도하세요. 원인: ";
  message += cause;
  return core_error_new("APP_DEFINITION_JSON_INVALID", ErrorCode::InvalidAppDefinition, std::move(message));
}

CoreError app_definition_format_invalid(std::string_view cause) {
  std::string message = "앱 정의의 필드나 값이 형식에 맞지 않습니다. 원인에 나온 필드를 고친 뒤 다시 시도하세요. 원인: ";
  message += cause;
  return core_error_new("APP_DEFINITION_FORMAT_INVALID", ErrorCode::InvalidAppDefinition, std::move(message));
}

bool deserialize_app_definition(const json::Value& value, AppDefinition& out, std::string& message) {
  codec::ReadError error;
  if (codec::from_value(value, out, error)) return true;
  message = error.text();
  return false;
}

DefinitionResult parse_app_definition(std::string_view text) {
  DefinitionResult result;
  json::ParseResult parsed = json::try_parse(text);
  if (!parsed) {
    result.error = app_definition_json_invalid(parsed.error->text());
    return result;
  }
  AppDefinition definition;
  std::string message;
  if (!deserialize_app_definition(parsed.value, definition, message)) {
    result.error = app_definition_format_invalid(message);
    return result;
  }
  if (std::optional<CoreError> rule = check_input_rules(definition)) {
    result.error = std::move(rule);
    return result;
  }
  result.definition = std::move(definition);
  return result;
}

}  // namespace qv::def
