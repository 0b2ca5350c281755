// qv-schema: prints the JSON Schema of an app definition (the root schema, compact JSON).
// qv-schema --tool NAME: prints the input schema of the tool NAME.
#include <cstdio>
#include <string>
#include <string_view>

#include "contract/schema/app_schema.h"
#include "contract/schema/tool_schemas.h"

int main(int argc, char** argv) {
  if (argc == 1) {
    std::fputs(qv::schema::app_definition_schema_text().c_str(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }
  if (argc == 3 && std::string_view(argv[1]) == "--tool") {
    const std::string* text = qv::schema::tool_input_schema_text(argv[2]);
    if (!text) {
      std::fprintf(stderr, "qv-schema: unknown tool `%s`\n", argv[2]);
      return 1;
    }
    std::fputs(text->c_str(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--tools") {
    for (const auto& name : qv::schema::tool_names()) std::printf("%s\n", std::string(name).c_str());
    return 0;
  }
  std::fputs("usage: qv-schema [--tool NAME | --tools]\n", stderr);
  return 2;
}
