// The asset tools: upload_asset, list_assets, get_asset.
#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "orchestrator/apps/asset_store.h"
#include "orchestrator/db/access.h"
#include "orchestrator/mcp/app_tools.h"

namespace qv::mcp_tools {

using json::Value;

namespace {

// The handlers below all build their replies through this one function, so a meta looks the same
// in the upload, list and get answers. The codec writes into its second argument instead of
// returning a value, hence the local that is filled and then returned.
Value meta_value(const orch::AssetMeta& meta) {
  Value v;
  codec::to_value(meta, v);
  return v;
}

}  // namespace

// Registration comes first and its error goes back as it is, so a reply with a meta means that the
// version was registered.
ToolValue handle_upload_asset(const ToolCall& call, decl::AssetUpload args) {
  QV_TRY_ASSIGN(orch::AssetMeta meta, apps::register_asset_version(call.state, args));
  return Value::object({{"meta", meta_value(meta)}});
}

// Keeps the order in which the store returns the versions; nothing is sorted or filtered here.
ToolValue handle_list_assets(const ToolCall& call) {
  QV_TRY_ASSIGN(std::vector<orch::AssetMeta> versions, apps::list_asset_versions(call.state));
  // Starting from an array and not from a plain Value keeps the answer an array when there are no
  // versions.
  Value list = Value::array();
  for (const orch::AssetMeta& meta : versions) list.push_back(meta_value(meta));
  return list;
}

ToolValue handle_get_asset(const ToolCall& call, tool_args::AssetIdArgs args) {
  // The lookup below takes the account as an argument, unlike the register and list calls, so it
  // is resolved first; without an account the call ends here.
  QV_TRY_ASSIGN(std::string account, orch::mcp_principal_account_id(call.state));
  // There are two ways to fail: an error of the lookup itself is passed on by the macro, while a
  // lookup that worked but found nothing gives an empty optional, handled next.
  QV_TRY_ASSIGN(std::optional<orch::AssetVersionRow> row,
                apps::find_asset_version(call.state, account, args.id, args.version));
  // Turns the empty optional into a not-found error that names both the id and the version asked
  // for. It must stay ahead of the dereference of row below.
  if (!row) return Err(err_mcp_get_asset_not_found(args.id, args.version));
  // Just the row's meta goes into the reply; whatever else the row holds stays on the server.
  return Value::object({{"meta", meta_value(row->meta)}});
}

}  // namespace qv::mcp_tools
