#pragma once
// The expressions of a whole definition with their paths, what its sources read of each other and in
// which order they load, which sources the user interface reads, and how often the default screen
// makes requests to each server.

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "contract/definition/app_definition.h"
#include "contract/validation/definition_slots.h"

namespace qv::validation {

// One JSONata expression of the definition and the JSON Pointer of its place.
struct ExpressionEntry {
  std::string path;
  std::string_view expression;  // borrowed from the definition
};

// The bindings of one source, with paths relative to the source ("path", "query/a~1b",
// "watch/on/0/where/k", "server", "id", "servers", "dir").
std::vector<std::pair<std::string, const def::Binding*>> source_binding_slots(const def::SourceDecl& source);

// Every expression: the badge, the sources' (by identifier), the computed bindings, the bindings
// inside core action lists, the agent section's.
std::vector<ExpressionEntry> walk_sources(const def::AppDefinition& definition);
// The same with the definition's `collect_actions` gathered once by the caller.
std::vector<ExpressionEntry> walk_sources(const def::AppDefinition& definition, const std::vector<ActionEntry>& actions);
// The same entries in the same order, visited; a path is valid during its call only.
using ExpressionVisitor = std::function<void(std::string_view path, std::string_view expression)>;
void each_expression(const def::AppDefinition& definition, const std::vector<ActionEntry>& actions,
                     const ExpressionVisitor& visit);
// The same with the expressions of the trees' slots gathered by a caller that walked the slots already:
// those among the value slots (each_value_slot's order) and those among the bindings of single actions
// (single_action_binding with its suffix, each_action_slot's order).
// Their paths are kept in one text.
class SlotExpressions {
 public:
  // `path` followed by `suffix`
  void add_value(std::string_view path, std::string_view expression) { add(values_, path, {}, expression); }
  void add_action(std::string_view path, std::string_view suffix, std::string_view expression) {
    add(actions_, path, suffix, expression);
  }
  template <class F>
  void each_value(F&& visit) const { each(values_, visit); }
  template <class F>
  void each_action(F&& visit) const { each(actions_, visit); }

 private:
  struct Entry {
    std::size_t at = 0;
    std::size_t size = 0;
    std::string_view expression;
  };
  void add(std::vector<Entry>& to, std::string_view path, std::string_view suffix, std::string_view expression) {
    const std::size_t at = text_.size();
    text_ += path;
    text_ += suffix;
    to.push_back(Entry{at, text_.size() - at, expression});
  }
  template <class F>
  void each(const std::vector<Entry>& from, F& visit) const {
    for (const Entry& e : from) visit(std::string_view(text_).substr(e.at, e.size), e.expression);
  }
  std::string text_;
  std::vector<Entry> values_;
  std::vector<Entry> actions_;
};
void each_expression(const def::AppDefinition& definition, const std::vector<ActionEntry>& actions,
                     const SlotExpressions& slots, const ExpressionVisitor& visit);
// The common body: `bindings` visits what each_binding would, with the visitor it is given.
void each_expression_with(const def::AppDefinition& definition, const std::vector<ActionEntry>& actions,
                          const std::function<void(const BindingVisitor&)>& bindings, const ExpressionVisitor& visit);

// The source identifiers the source's own expressions read ("$data.<id>"), distinct, in order.
std::vector<std::string> source_data_refs(const def::SourceDecl& source);

// The sources in an order where each comes after those it reads, or a dependency cycle (the
// identifiers along it, the first repeated at the end).
struct SourceOrder {
  std::vector<std::string> order;
  std::vector<std::string> cycle;  // not empty when there is one; `order` is then incomplete
};
SourceOrder order_sources(const def::AppDefinition& definition);

// The sources the user interface reads (with what they read in turn), leaving out expressions at or
// below `excluded` paths; every declared source when an expression reads all data at once.
std::set<std::string> collect_ui_source_reads(const def::AppDefinition& definition,
                                              const std::vector<std::string>& excluded);

// Calls per minute to one server or connection.
struct RequestRate {
  std::string key;
  double default_per_minute = 0;  // by the sources the default screen reads
  double total_per_minute = 0;    // by all sources with this key
  bool operator==(const RequestRate&) const = default;
};

// One entry per server or connection that some source calls, ordered by key.
std::vector<RequestRate> estimate_request_rates(const def::AppDefinition& definition);

}  // namespace qv::validation
