/*
 * Walks the expressions of an app definition and derives from them how sources depend on each
 * other, which sources the UI reads, and how often each server is asked. The bindings of a source
 * are listed in one place, which feeds both the full expression walk and the dependency functions.
 * The walk hands each expression to a visitor with its pointer path, and the UI read set is built
 * by filtering on those paths and then following reads from source to source. The request estimate
 * runs that read set with the initially hidden parts of the UI left out, then sums refresh rates
 * per server or connection.
 */
#include "contract/validation/source_reads.h"

#include <algorithm>
#include <type_traits>
#include <unordered_set>

#include "contract/codec/codec.h"
#include "contract/validation/block_tree.h"
#include "contract/validation/definition_slots.h"
#include "contract/validation/expression_refs.h"
#include "contract/validation/path_trie.h"
#include "contract/validation/walk_lists.h"
#include "platform/url/url.h"

namespace qv::validation {
namespace {

using def::Binding;

// Null for a binding that is not an expression, which is how the callers skip literals and other
// kinds.
const def::ExprRef* expression_of(const Binding& b) { return std::get_if<def::ExprRef>(&b); }

// Paths hidden on the default screen: the tabs other than the initially selected one, and the child of
// a collapsed section ("/ui" only).
std::vector<std::string> default_hidden_paths(const def::AppDefinition& d) {
  std::vector<std::string> out;
  walk_blocks(d.ui, "/ui", [&](const std::string& p, const def::Block& block) {
    if (const auto* tabs = std::get_if<def::TabsBlock>(&block)) {
      // The shown tab comes from the value the definition gives the state. With three tabs and the
      // value 1, "/tabs/0" and "/tabs/2" are hidden. A missing state, a value of another type, or
      // one past the end such as 3 falls back to the first tab.
      std::size_t selected = 0;
      if (tabs->selected) {
        auto it = d.state.find(tabs->selected->state);
        if (it != d.state.end() && it->second.is_uint() && it->second.as_uint() < tabs->tabs.size()) {
          selected = static_cast<std::size_t>(it->second.as_uint());
        }
      }
      for (std::size_t i = 0; i < tabs->tabs.size(); ++i) {
        if (i != selected) out.push_back(p + "/tabs/" + std::to_string(i));
      }
    } else if (const auto* section = std::get_if<def::SectionBlock>(&block)) {
      if (section->collapsed) out.push_back(p + "/child");
    }
  });
  return out;
}

std::set<std::string> all_sources(const def::AppDefinition& d) {
  std::set<std::string> out;
  for (const auto& [id, source] : d.sources) out.insert(id);
  return out;
}

// `substr` clamps to the length of `s`, so a text shorter than the prefix compares unequal instead
// of reading past its end.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The server or connection a source's requests go to; empty when it has none.
std::string request_key(const def::AppDefinition& d, const def::SourceDecl& source) {
  if (const auto* request = std::get_if<def::RequestSource>(&source)) {
    for (const def::PermissionDecl& p : d.permissions) {
      if (const auto* http = std::get_if<def::HttpPermission>(&p)) {
        // Permissions are tried in declaration order and the first one with the requested id
        // settles the key, even when it yields an empty one. A base URL that does not parse or has
        // no host gives the empty key, which keeps the source out of the rate estimate.
        if (http->id != request->permission) continue;
        auto url = url::parse(http->base_url);
        if (!url || !url->host || url->host->kind == url::HostKind::kEmpty) return "";
        return url->hostname();
      }
      if (const auto* conn = std::get_if<def::ConnectionPermission>(&p)) {
        if (conn->id == request->permission) return conn->connection;
        continue;
      }
      // Other kinds: the first permission with this id decides.
      bool same = std::visit([&](const auto& other) { return other.id == request->permission; },
                             static_cast<const def::PermissionDecl::Variant&>(p));
      if (same) return "";
    }
    return "";
  }
  if (const auto* store = std::get_if<def::StoreSource>(&source)) {
    auto server_key = [](const Binding& server) -> std::string {
      // A literal text names the server as it is; any other binding by its compact JSON form, so
      // that sources declaring the same server share one entry.
      if (const json::Value* v = server.literal(); v != nullptr && v->is_string()) {
        // The "store:" prefix keeps a store server apart from a request host or connection with
        // the same text, since all keys share one map: the literal "main" becomes "store:main".
        return "store:" + std::string(v->as_string());
      }
      return "store:" + codec::to_text(server);
    };
    // Only these two store kinds name a single server. Any other store falls through to the empty
    // key.
    if (const auto* index = std::get_if<def::IndexStoreSource>(store)) return server_key(index->server);
    if (const auto* app = std::get_if<def::AppStoreSource>(store)) return server_key(app->server);
  }
  return "";
}

std::optional<std::uint32_t> refresh_of(const def::SourceDecl& source) {
  return std::visit(
      [](const auto& s) -> std::optional<std::uint32_t> {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, def::StoreSource>) {
          return std::visit(
              [](const auto& inner) -> std::optional<std::uint32_t> {
                // Store kinds without a `refresh_secs` member must compile too, so the member is
                // tested for and its absence counts as no refresh. Every source kind other than a
                // store has to have the member, or the branch below fails to compile.
                if constexpr (requires { inner.refresh_secs; }) return inner.refresh_secs;
                return std::nullopt;
              },
              static_cast<const def::StoreSource::Variant&>(s));
        } else {
          return s.refresh_secs;
        }
      },
      static_cast<const def::SourceDecl::Variant&>(source));
}

}  // namespace

namespace {

// Calls `visit(binding, path)` for each binding of one source in source_binding_slots' order;
// `path()` gives the binding's path relative to the source, built only when it is asked for.
template <class F>
void each_source_binding(const def::SourceDecl& source, F&& visit) {
  // Wraps a fixed name as a path closure, so that all slots can be passed to `visit` in the same
  // form. The view is safe to keep because it is only given string literals.
  auto fixed = [](std::string_view p) { return [p] { return std::string(p); }; };
  if (const auto* r = std::get_if<def::RequestSource>(&source)) {
    visit(r->path, fixed("path"));
    // The closure refers to the key inside the source rather than copying it, so it must not
    // outlive the source. Escaping keeps a slash within a key from reading as a further path step:
    // the key "a/b" gives "query/a~1b".
    for (const auto& [key, b] : r->query) visit(b, [&key = key] { return "query/" + escape_pointer_token(key); });
    if (r->watch) {
      for (std::size_t m = 0; m < r->watch->on.size(); ++m) {
        const auto& where = r->watch->on[m].where;
        // An entry without a `where` has no bindings, but `m` still counts it, so the paths keep
        // the entry's real position in the list.
        if (!where) continue;
        for (const auto& [key, b] : *where) {
          visit(b, [&key = key, m] { return "watch/on/" + std::to_string(m) + "/where/" + escape_pointer_token(key); });
        }
      }
    }
  } else if (const auto* store = std::get_if<def::StoreSource>(&source)) {
    if (const auto* index = std::get_if<def::IndexStoreSource>(store)) {
      visit(index->server, fixed("server"));
    } else if (const auto* app = std::get_if<def::AppStoreSource>(store)) {
      visit(app->server, fixed("server"));
      visit(app->id, fixed("id"));
    } else if (const auto* indexes = std::get_if<def::IndexesStoreSource>(store)) {
      visit(indexes->servers, fixed("servers"));
    }
  } else if (const auto* file = std::get_if<def::FileSource>(&source)) {
    visit(file->path, fixed("path"));
  } else if (const auto* folder = std::get_if<def::FolderSource>(&source)) {
    if (folder->dir) visit(*folder->dir, fixed("dir"));
  }
}

}  // namespace

std::vector<std::pair<std::string, const Binding*>> source_binding_slots(const def::SourceDecl& source) {
  std::vector<std::pair<std::string, const Binding*>> out;
  // The returned pointers point into `source`, so the list is valid only while the source lives
  // and is not changed.
  each_source_binding(source, [&](const Binding& b, auto path) { out.emplace_back(path(), &b); });
  return out;
}

std::vector<ExpressionEntry> walk_sources(const def::AppDefinition& d) { return walk_sources(d, collect_actions(d)); }

std::vector<ExpressionEntry> walk_sources(const def::AppDefinition& d, const std::vector<ActionEntry>& actions) {
  std::vector<ExpressionEntry> out;
  each_expression(d, actions, [&](std::string_view path, std::string_view expression) {
    // The path has to be copied: the view may point into the buffer that each_expression_with
    // overwrites for the next expression.
    out.push_back(ExpressionEntry{std::string(path), expression});
  });
  return out;
}

void each_expression(const def::AppDefinition& d, const std::vector<ActionEntry>& actions,
                     const ExpressionVisitor& visit) {
  each_expression_with(d, actions, [&](const BindingVisitor& bindings) { each_binding(d, bindings); }, visit);
}

void each_expression(const def::AppDefinition& d, const std::vector<ActionEntry>& actions, const SlotExpressions& slots,
                     const ExpressionVisitor& visit) {
  each_expression_with(
      d, actions,
      [&](const BindingVisitor& bindings) {
        // The expressions held by `slots` go straight to `visit` when each_binding calls the two
        // callbacks. Only what arrives through `bindings` is still tested for being an expression.
        each_binding(
            d, [&] { slots.each_value(visit); }, [&] { slots.each_action(visit); }, bindings);
      },
      visit);
}

void each_expression_with(const def::AppDefinition& d, const std::vector<ActionEntry>& actions,
                          const std::function<void(const BindingVisitor&)>& bindings, const ExpressionVisitor& visit) {
  // Paths are built in one buffer, and only for the bindings that are expressions.
  std::string path;
  // The order of the visit is fixed: badge, sources, the bindings of the caller's walk, actions,
  // agent. A path view passed to `visit` is good only during that call.
  if (d.badge) {
    if (const auto* e = std::get_if<def::ExprRef>(&*d.badge)) visit("/badge", e->expr);
  }
  for (const auto& entry : d.sources) {
    const std::string& id = entry.first;
    bool based = false;
    each_source_binding(entry.second, [&](const Binding& b, auto relative) {
      const def::ExprRef* e = expression_of(b);
      if (e == nullptr) return;
      // The source's prefix is built at its first expression and then kept. Each binding appends
      // its relative path and the buffer is cut back to `base` afterwards; without the cut the
      // next path would be glued onto the previous one.
      if (!based) {
        path = "/sources/" + escape_pointer_token(id) + "/";
        based = true;
      }
      const std::size_t base = path.size();
      path += relative();
      visit(path, e->expr);
      path.resize(base);
    });
  }
  bindings([&](std::string_view p, const Binding& b) {
    if (const def::ExprRef* e = expression_of(b)) visit(p, e->expr);
  });
  for (const ActionEntry& e : actions) {
    const auto* list = std::get_if<std::vector<def::Action>>(e.actions);
    // An entry that holds something other than an action list has no bindings to visit here.
    if (list == nullptr) continue;
    for (std::size_t i = 0; i < list->size(); ++i) {
      each_action_binding((*list)[i], [&](const Binding& b, auto relative) {
        const def::ExprRef* x = expression_of(b);
        if (x == nullptr) return;
        // The buffer is rebuilt from the start for each expression, so nothing is left over from
        // the sources above. For an entry path "/x", the third action and the relative path
        // "value" this gives "/x/2/value".
        path = e.path;
        path += '/';
        path += std::to_string(i);
        path += '/';
        path += relative();
        visit(path, x->expr);
      });
    }
  }
  if (d.agent) {
    const def::AgentProvider& a = *d.agent;
    const std::pair<const char*, const Binding*> slots[] = {
        {"namespace", &a.namespace_},
        {"profile", &a.profile},
        {"collection", &a.collection},
        {"model_order", &a.model_order},
        {"selected_model", &a.selected_model},
        {"title_template", &a.title_template},
        {"initial_instruction_template", &a.initial_instruction_template},
        {"instructions_template", &a.instructions_template},
        {"attached_instructions_template", a.attached_instructions_template ? &*a.attached_instructions_template : nullptr},
    };
    for (const auto& [name, b] : slots) {
      // The optional template is null in the table when the agent does not set it.
      if (b == nullptr) continue;
      if (const def::ExprRef* e = expression_of(*b)) visit(std::string("/agent/") + name, e->expr);
    }
  }
}

std::vector<std::string> source_data_refs(const def::SourceDecl& source) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& [r, b] : source_binding_slots(source)) {
    const auto* e = expression_of(*b);
    if (e == nullptr) continue;
    for (std::string& name : collect_data_refs(e->expr)) {
      // Keeps the first appearance of each name, so the result follows the order of the bindings.
      // Names are not checked against the declared sources, which is left to the callers.
      if (seen.insert(name).second) out.push_back(std::move(name));
    }
  }
  return out;
}

SourceOrder order_sources(const def::AppDefinition& d) {
  // The depth-first visit of visit_source_dependencies over every source in identifier order, with the
  // sources by their place in that order: each one's reads (the known sources among source_data_refs,
  // distinct, in order), whether it is done, where it stands on the path being visited.
  SourceOrder result;
  const std::size_t n = d.sources.size();
  std::vector<std::string_view> ids;
  std::vector<const def::SourceDecl*> decls;
  ids.reserve(n);
  decls.reserve(n);
  for (const auto& [id, source] : d.sources) {
    ids.push_back(id);
    decls.push_back(&source);
  }
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  auto index_of = [&](std::string_view name) {
    // The binary search needs `ids` in ascending order, which rests on `d.sources` being iterated
    // that way. An unknown name gives kNone.
    auto it = std::lower_bound(ids.begin(), ids.end(), name);
    return it != ids.end() && *it == name ? static_cast<std::size_t>(it - ids.begin()) : kNone;
  };
  std::vector<std::size_t> read_by(n, kNone);  // the last source whose reads took each one
  auto reads_of = [&](std::size_t source, std::vector<std::size_t>& out) {
    out.clear();
    each_source_binding(*decls[source], [&](const Binding& b, auto) {
      const def::ExprRef* e = expression_of(b);
      if (e == nullptr) return;
      each_prefixed_ref(e->expr, "$data.", [&](std::string_view name) {
        const std::size_t k = index_of(name);
        // Marking a read with the source that took it removes duplicates without clearing the
        // table between sources. This works because `enter` asks for the reads of each source at
        // most once; a second call for the same source could come back empty.
        if (k == kNone || read_by[k] == source) return;
        read_by[k] = source;
        out.push_back(k);
      });
    });
  };
  std::vector<char> done(n, 0);
  std::vector<std::size_t> on_path(n, kNone);
  std::vector<std::size_t> path;
  struct Frame {
    std::vector<std::size_t> reads;
    std::size_t next = 0;
  };
  std::vector<Frame> frames;
  std::size_t depth = 0;  // frames in use (the vectors of finished frames are kept for reuse)
  // Starts the visit of a source and returns true only when that closes a cycle. A source that is
  // already done needs no second visit.
  auto enter = [&](std::size_t x) {
    if (on_path[x] != kNone) {
      // The cycle runs from the earlier place of `x` on the path to its end, with `x` repeated to
      // close it. On the path a, b, c, where c reads b, it is b, c, b; a source reading itself
      // gives a, a. `order` then holds only the sources finished before that.
      for (std::size_t i = on_path[x]; i < path.size(); ++i) result.cycle.emplace_back(ids[path[i]]);
      result.cycle.emplace_back(ids[x]);
      return true;
    }
    if (done[x]) return false;
    on_path[x] = path.size();
    path.push_back(x);
    if (frames.size() == depth) frames.emplace_back();
    reads_of(x, frames[depth].reads);
    frames[depth].next = 0;
    ++depth;
    return false;
  };
  for (std::size_t root = 0; root < n; ++root) {
    if (enter(root)) return result;
    while (depth != 0) {
      // The reference is fetched anew on every turn because `enter` may grow `frames` and so
      // invalidate it. It must not be used after the call below.
      Frame& f = frames[depth - 1];
      if (f.next < f.reads.size()) {
        if (enter(f.reads[f.next++])) return result;
        continue;
      }
      // All reads of `x` are finished here, so it is appended after everything it depends on: if a
      // reads b, the order is b, a.
      const std::size_t x = path.back();
      done[x] = 1;
      result.order.emplace_back(ids[x]);
      // `enter` looks at `on_path` before `done`, so without this reset a second reader of a
      // finished source would be reported as a cycle.
      on_path[x] = kNone;
      path.pop_back();
      --depth;
    }
  }
  return result;
}

std::set<std::string> collect_ui_source_reads(const def::AppDefinition& d, const std::vector<std::string>& excluded) {
  PathTrie excluded_set;
  for (const std::string& p : excluded) excluded_set.insert(p);
  std::set<std::string> s;
  for (const ExpressionEntry& e : walk_sources(d)) {
    // Expressions inside sources do not count by themselves; they matter only once their source is
    // read, which the work list below takes care of. Agent expressions and those under an excluded
    // path are left out altogether.
    if (starts_with(e.path, "/sources/") || starts_with(e.path, "/agent/") || excluded_set.any_within(e.path)) continue;
    // An expression that refers to the data as a whole may touch any source, so every source is
    // returned at once.
    if (refers_to_whole_data(e.expression)) return all_sources(d);
    std::vector<std::string> reads = collect_data_refs(e.expression);
    for (std::string& name : collect_data_meta_refs(e.expression)) reads.push_back(std::move(name));
    // A single read from a "/client/" expression likewise counts as a read of every source.
    if (starts_with(e.path, "/client/") && !reads.empty()) return all_sources(d);
    for (std::string& name : reads) s.insert(std::move(name));
  }
  // Follows the reads transitively. A source is queued only when it is new to `s`, so the loop
  // ends even if sources read each other in a cycle. Names read directly by the UI stay in the
  // result even when no source of that name is declared.
  std::vector<std::string> work(s.begin(), s.end());
  while (!work.empty()) {
    std::string name = std::move(work.back());
    work.pop_back();
    auto it = d.sources.find(name);
    if (it == d.sources.end()) continue;
    for (std::string& read : source_data_refs(it->second)) {
      if (d.sources.count(read) != 0 && s.insert(read).second) work.push_back(std::move(read));
    }
  }
  return s;
}

std::vector<RequestRate> estimate_request_rates(const def::AppDefinition& d) {
  const std::set<std::string> read_by_default = collect_ui_source_reads(d, default_hidden_paths(d));
  std::map<std::string, RequestRate> by_key;
  for (const auto& [id, source] : d.sources) {
    std::string key = request_key(d, source);
    if (key.empty()) continue;
    // The entry is created before the refresh is looked at, so a server whose sources never
    // refresh is still listed, with rates of zero.
    RequestRate& rate = by_key[key];
    rate.key = key;
    // A refresh of zero is skipped, which also avoids dividing by it. Two sources on one host
    // refreshing every 30 seconds add 2 each, a total of 4 per minute; if only one of them is read
    // on the default screen, the default rate is 2.
    if (auto secs = refresh_of(source); secs && *secs != 0) {
      const double per_minute = 60.0 / static_cast<double>(*secs);
      rate.total_per_minute += per_minute;
      if (read_by_default.count(id) != 0) rate.default_per_minute += per_minute;
    }
  }
  std::vector<RequestRate> out;
  out.reserve(by_key.size());
  // The map hands the entries out sorted by key, so the result does not depend on which source
  // came first.
  for (auto& [key, rate] : by_key) out.push_back(std::move(rate));
  return out;
}

}  // namespace qv::validation
