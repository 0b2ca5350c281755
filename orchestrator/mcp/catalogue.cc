/*
 * Joins three sources by tool name, the descriptions here, the generated input schemas and the
 * route groups, into one table that answers both listing and calling. The table is built on first
 * use and then shared by each catalogue object, so sessions differ only in the state handle they
 * carry. A call looks its name up in that table, wraps the state and the session context in a
 * ToolCall and hands it to the route's adapter. A description without a usable schema or a route
 * stops the process while the table is built.
 */
#include "orchestrator/mcp/catalogue.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "contract/schema/tool_schemas.h"
#include "orchestrator/mcp/authoring_guide.h"
#include "orchestrator/mcp/tool_route.h"
#include "orchestrator/server/http_router.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::mcp_tools {

namespace {

// This list decides what exists: a route whose name is not here is neither listed nor callable.
// Each name must match its schema and its route byte for byte, or tables() aborts. The texts are
// sent to the agent as they stand, so they carry usage rules as well as summaries.
constexpr ToolDescription kDescriptions[] = {
    {"upload_app", "앱 정의를 검사해 레지스트리에 새 버전으로 올립니다. workspace_id를 빼면 이 MCP 연결의 작업을 사용합니다. 에이전트가 앱을 만들거나 고친 뒤 list_apps와 get_app으로 확인하고 사용합니다. 스토어에서 설치한 앱을 upload_app으로 올리면 스토어 배포를 받지 않는 고친 사본이 되므로, 스토어 원본을 고쳐 update_app_from_store로 적용합니다."},
    {"upload_asset", "계정에 불변 자산 한 판을 등록합니다."},
    {"list_assets", "계정에 등록된 자산의 판과 메타데이터를 나열합니다."},
    {"get_asset", "계정의 자산 한 판에 대한 메타데이터를 읽습니다."},
    {"list_apps", "레지스트리에 있는 앱의 현재 버전과 이름을 나열합니다. 수정할 앱을 찾을 때 사용합니다."},
    {"delete_app", "레지스트리 앱을 지웁니다. 그 앱의 창은 닫힙니다. 기본 앱은 지울 수 없습니다. 같은 id로 다시 올리면 되살아납니다."},
    {"get_app", "앱 정의를 읽습니다. 수정 전에 현재 버전을 확인하거나 특정 버전을 살필 때 사용합니다."},
    {"preview_app", "앱 정의의 식이 무엇을 내는지 디렉터 화면 없이 봅니다. workspace_id를 빼면 이 MCP 연결의 작업을 사용합니다. relay 원천은 서버가 받고, 기기 원천(폴더, 파일, oauth)은 data로 표본을 줍니다. window_id를 주면 그 창의 지금 상태로 계산합니다."},
    {"open_app", "현재 버전의 앱을 엽니다. workspace_id를 빼면 이 MCP 연결의 작업을 사용합니다. 이 MCP 연결이 기기에서 왔다면 그 기기에 창을 엽니다."},
    {"get_workspace", "작업의 데스크톱과 창, 현재 상태를 읽습니다. 기기마다의 창 상태와 고른 폴더, data_errors(코드와 원인)가 나오고, 오류에는 그것을 낸 기기의 device_id와 device_name이 붙습니다. workspace_id를 빼면 이 MCP 연결의 작업을 사용합니다."},
    {"get_shared_view", "같이 보기로 켠 창에 지금 보이는 글 전체를 읽습니다. workspace_id를 빼면 이 MCP 연결의 작업을 사용합니다."},
    {"read_window", "같이 보기로 켠 창 하나를 번호 붙은 글과 선택적 격리 그림으로 읽습니다. 조작 전에 먼저 호출해 view_id와 요소 번호를 얻습니다."},
    {"act_window", "read_window에서 얻은 view_id와 번호 또는 좌표로 같이 보기 창을 조작하고 바뀐 내용을 돌려받습니다."},
    {"tool_update_app_from_store", "앱을 스토어의 최신 판으로 기기에서 갱신하거나 새로 설치합니다. 앱을 스토어에 올린 뒤 이 도구로 기기에 반영합니다. store_url을 생략하면 기기에 설치된 앱의 현재 출처를 씁니다. 설치되지 않은 앱은 store_url이 필요하고 늘 사용자 동의를 받습니다. replace=true는 출처나 수정본을 스토어 판으로 명시 전환하며, 권한 검토 범위가 같으면 동의 없이 적용합니다. 결과가 consent_required이면 사용자에게 쉘의 확인 창을 눌러 달라고 알리십시오. 스토어 게시 성공과 기기 적용 성공은 따로 확인합니다."},
    {"list_workspaces", "현재 작업과 창 개수를 나열합니다."},
    {"delete_workspace", "작업을 지웁니다. 제공자에 로그인한 기기가 정합화할 때 대화를 보관합니다. 마지막 작업은 지울 수 없습니다. workspace_id가 필요하며 MCP 연결의 작업을 자동 사용하지 않습니다."},
    {"approve_device", "쉘에 표시된 연결 코드를 승인해 해당 기기에 토큰을 발급합니다. 디렉터가 코드를 전달한 뒤 사용합니다."},
    {"list_devices", "연결된 쉘 기기와 연결 상태를 나열합니다. 기기 id는 연결을 끊을 때 씁니다."},
    {"revoke_device", "기기의 연결 토큰을 폐기해 해당 쉘의 이벤트 스트림을 끊습니다. 분실하거나 더 이상 쓰지 않을 때 사용합니다."},
    {"set_connection", "이름 붙인 연결을 등록하거나 기존 설정을 바꿉니다. 헤더 값은 조회할 수 없습니다."},
    {"list_connections", "등록된 연결 목록을 읽습니다. relay 헤더는 이름만 보이고 값은 반환하지 않습니다."},
    {"delete_connection", "이름 붙인 연결을 삭제합니다."},
    {"list_app_storage", "앱의 저장소 선언과 고정 항목을 나열합니다. entry_id를 주면 해당 문서 모음의 본문 없는 문서 목록을 반환합니다."},
    {"read_app_storage", "entry_id로 고정 저장 항목을 읽습니다. 문서 모음은 doc을 함께 지정합니다. 기본 앱은 key로도 지정할 수 있습니다."},
    {"write_app_storage", "expected_revision으로 비교해 기록합니다. 문서 모음은 doc으로 문서를 지정하며, 기본 앱은 entry_id 또는 key를 씁니다."},
    {"move_app_storage", "expected_revision으로 비교해 문서 모음 안의 문서 이름을 바꿉니다."},
    {"reset_app_storage", "expected_revision으로 비교해 고정 항목을 기본값으로 되돌리거나, 문서 모음에서 doc 문서를 지웁니다. 기본 앱은 entry_id 또는 key를 씁니다."},
    {"set_app_secret", "앱 워커에 선언된 시크릿을 저장합니다. 값은 다시 표시하지 않습니다."},
    {"list_app_secrets", "앱 워커의 시크릿 설정 여부를 조회합니다."},
    {"delete_app_secret", "앱 워커의 시크릿을 지웁니다."},
    {"invoke_app_worker", "앱 워커에 선언된 서버 동작을 실행합니다."},
    {"get_app_worker_status", "앱 워커의 최근 실행 상태를 조회합니다."},
    {"list_worker_runs", "앱 워커의 최근 실행 기록을 조회합니다. 기록은 서버가 켜져 있는 동안 유지됩니다."},
    {"list_app_comments", "사용자가 제출한 저장 커멘트의 앱별 메타 또는 앱별 목록을 읽습니다. 기본 앱은 리포 apps/ 또는 쉘을 고쳐 릴리스하며 get_app과 upload_app으로 정의를 고칠 수 없습니다. 개인 앱은 get_app으로 확인해 upload_app으로 올립니다. 스토어 앱은 스토어 원본을 고쳐 새 판을 설치하세요. 고친 뒤 reply_app_comment로 무엇을 고쳤는지 답하고 resolve_app_comment로 닫으세요. 고치지 못하면 답글로 까닭을 알리세요."},
    {"get_app_comment", "사용자가 제출한 커멘트와 답글을 읽습니다. image=true는 현재 화면이 아닌 저장된 PNG를 함께 돌려줍니다. 저장 위치의 재부착은 보장되지 않습니다. 기본 앱은 리포 apps/ 또는 쉘에서 고쳐 릴리스하고, 개인 앱은 get_app과 upload_app으로, 스토어 앱은 스토어 원본에서 고칩니다. 현재 화면 읽기는 read_window의 동의가 필요합니다. 고친 뒤 reply_app_comment로 무엇을 고쳤는지 답하고 resolve_app_comment로 닫으세요. 고치지 못하면 답글로 까닭을 알리세요."},
    {"reply_app_comment", "저장 커멘트에 에이전트 답글을 추가합니다. reply_id를 생략하면 서버가 만듭니다."},
    {"resolve_app_comment", "커멘트를 해결하거나 다시 엽니다. 고친 앱 판이 있으면 fixed_app_version을 함께 기록합니다."},
};

// A route must supply at least one of the two adapters, since a null async_adapter leads straight
// to a call through adapter. The description view points at the literals of kDescriptions, which
// live as long as the process.
struct Tool {
  std::string_view description;
  ToolAdapter adapter = nullptr;
  AsyncToolAdapter async_adapter = nullptr;
  // The same object serves both find_tool and the listing, so the two cannot disagree.
  json::Value descriptor;  // "name", "description", "inputSchema"
};

// Everything about the tools that never changes: the routes by name and the listing text.
struct Tables {
  // The transparent std::less<> lets a lookup take a string_view without building a std::string.
  std::map<std::string, Tool, std::less<>> tools;  // ordered by the names' bytes
  std::string list_text;
};

// The static local runs the lambda once, even when several threads arrive first together. Nothing
// changes the table afterwards, which is why callers may keep references and pointers into it
// without a lock.
const Tables& tables() {
  static const Tables made = [] {
    Tables t;
    std::map<std::string_view, ToolRoute> adapters;
    // emplace keeps the first route of a name, so a second one with the same name would be dropped
    // without a message.
    for (auto group : {app_tool_routes(), storage_tool_routes(), worker_tool_routes(), comment_tool_routes()})
      for (const ToolRoute& r : group) adapters.emplace(r.name, r);
    for (const ToolDescription& d : kDescriptions) {
      const std::string* schema_text = schema::tool_input_schema_text(d.name);
      // A missing schema is parsed as "null", which is not an object, so it ends in the same abort
      // as a schema that fails to parse or has another root type.
      auto schema = schema_text ? json::parse(*schema_text) : json::parse("null");
      if (!schema || !schema->is_object() || !schema->find("type") || !schema->find("type")->is_string() ||
          schema->find("type")->as_string() != "object") {
        std::fprintf(stderr, "Invalid input schema for `%.*s`: the root type is not \"object\"\n",
                     static_cast<int>(d.name.size()), d.name.data());
        std::abort();
      }
      // Checked here so that a described tool without a route shows up at the first use of the
      // table and not when an agent calls it.
      auto adapter = adapters.find(d.name);
      if (adapter == adapters.end()) {
        std::fprintf(stderr, "tool `%.*s` has no route\n", static_cast<int>(d.name.size()), d.name.data());
        std::abort();
      }
      Tool tool{d.description, adapter->second.adapter, adapter->second.async_adapter,
                json::Value::object({{"name", json::Value(d.name)},
                                     {"description", json::Value(d.description)},
                                     {"inputSchema", std::move(*schema)}})};
      t.tools.emplace(std::string(d.name), std::move(tool));
    }
    // Walking the map, not kDescriptions, gives the sorted listing: act_window comes out first
    // although upload_app is declared first.
    json::Value list = json::Value::array();
    for (const auto& [name, tool] : t.tools) list.push_back(tool.descriptor);
    t.list_text = json::to_string(list);
    return t;
  }();
  return made;
}

class ToolCatalogue final : public mcp::ToolProvider {
 public:
  explicit ToolCatalogue(orch::StateHandle state) : state_(std::move(state)) {}

  // The returned view stays valid because the text belongs to the static table.
  std::string_view tools_json() const override { return tables().list_text; }

  // Null means there is no such tool. Otherwise the pointer goes into the static table and
  // outlives this object.
  const json::Value* find_tool(std::string_view name) const override {
    const auto& tools = tables().tools;
    auto it = tools.find(name);
    return it == tools.end() ? nullptr : &it->second.descriptor;
  }

  // An unknown name is an RPC error, not a tool result. The arguments are taken by value so that
  // an async adapter can own them across its suspensions, while a synchronous one only reads them.
  http::Task<Result<json::Value, mcp::RpcError>> call(std::string_view name, json::Value arguments,
                                                      const mcp::CallContext& context) override {
    const auto& tools = tables().tools;
    auto it = tools.find(name);
    if (it == tools.end()) co_return Err(mcp::RpcError{-32602, "tool not found", {}});
    // The call carries the state twice: as a reference for direct use and as the handle for work
    // that is started from the call.
    const ToolCall call{*state_, context, state_};
    // When a route has both adapters the async one wins. Passing the address of the local call is
    // sound because it sits in this coroutine's frame, which stays alive until the awaited adapter
    // finishes.
    if (it->second.async_adapter) co_return co_await it->second.async_adapter(&call, std::move(arguments));
    co_return it->second.adapter(call, arguments);
  }

 private:
  orch::StateHandle state_;
};

}  // namespace

std::span<const ToolDescription> tool_descriptions() { return kDescriptions; }

std::shared_ptr<mcp::ToolProvider> make_tool_catalogue(orch::StateHandle state) {
  return std::make_shared<ToolCatalogue>(std::move(state));
}

// The factory is passed as a function pointer, so the catalogue is made later, once a state handle
// is at hand.
orch::McpTools local_server_mcp_tools() { return orch::McpTools{std::string(authoring_guide()), &make_tool_catalogue}; }

// The reader's text alone: tool arguments are read from a value, so there is no position, and the
// member path the codec keeps is not part of what the agent is told.
mcp::RpcError deserialize_error(const codec::ReadError& error) {
  // JSON-RPC's code for invalid params, the same one that call() returns for an unknown tool name.
  return mcp::RpcError{-32602, "failed to deserialize parameters: " + error.text(), {}};
}

// An argument that is present wins even if it is an empty string, as only its presence is tested.
// Otherwise the workspace of the connection's principal is used.
std::optional<std::string> effective_workspace(const ToolCall& call, const std::optional<std::string>& argument) {
  if (argument) return argument;
  return call.principal().workspace_id;
}

}  // namespace qv::mcp_tools
