// qv-schema: prints the JSON Schema of an app definition (the root schema, compact JSON).
// qv-schema --tool NAME: prints the input schema of the tool NAME.
// qv-schema --page-events: prints the JSON Schema of the events the core sends to the page.
// qv-schema --core-records NAME...: prints the JSON Schema of the records the core's operation table
// names (by those names).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "contract/schema/app_schema.h"
#include "contract/schema/page_event_schema.h"
#include "contract/schema/tool_schemas.h"
#include "tools/qv_schema/core_records.h"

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
  if (argc == 2 && std::string_view(argv[1]) == "--page-events") {
    std::fputs(qv::schema::page_event_schema_text().c_str(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--tools") {
    for (const auto& name : qv::schema::tool_names()) std::printf("%s\n", std::string(name).c_str());
    return 0;
  }
  if (argc >= 2 && std::string_view(argv[1]) == "--core-records") {
    const std::vector<std::string> names(argv + 2, argv + argc);
    std::string unknown;
    auto text = qv::schema::core_records_schema_text(names, unknown);
    if (!text) {
      std::fprintf(stderr, "qv-schema: no described record `%s`\n", unknown.c_str());
      return 1;
    }
    std::fputs(text->c_str(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }
  std::fputs("usage: qv-schema [--tool NAME | --tools | --page-events | --core-records NAME...]\n", stderr);
  return 2;
}
