/*
 * Turns a catalogue row and its arguments into a finished error. The arguments become texts that
 * fill the row's message template, and each detail adds zero or more lines in the order given.
 * Arguments and details only point at the caller's data, so that data must stay alive until the
 * call returns.
 */
#include "contract/error/message.h"

#include "contract/error/source_error.h"

namespace qv {

std::string fill_template(std::string_view tmpl, std::span<const std::string_view> values) {
  std::string out;
  // Template length plus all value lengths is never less than the result's length, so the appends
  // below need no further allocation.
  std::size_t size = tmpl.size();
  for (auto v : values) size += v.size();
  out.reserve(size);
  std::size_t next = 0;
  std::size_t pos = 0;
  while (true) {
    std::size_t at = tmpl.find("{}", pos);
    if (at == std::string_view::npos) {
      // After a placeholder at the very end, `pos` equals the template's size; substr then gives
      // an empty view instead of throwing.
      out.append(tmpl.substr(pos));
      return out;
    }
    out.append(tmpl.substr(pos, at - pos));
    if (next < values.size()) out.append(values[next]);
    ++next;
    // The search goes on in the template only, so a "{}" inside an inserted value stays as it is.
    // "a {} b {}" with the single value "x" gives "a x b ".
    pos = at + 2;
  }
}

}  // namespace qv

namespace qv::catalogue_detail {
namespace {

std::string arg_string(const CatalogueArg& a) {
  switch (a.kind) {
    case CatalogueArg::Kind::Int: return std::to_string(a.i);
    case CatalogueArg::Kind::Uint: return std::to_string(a.u);
    case CatalogueArg::Kind::Text: break;
  }
  return std::string(a.text);
}

}  // namespace

CoreError build_catalogue_error(const CatalogueEntry& entry, std::initializer_list<CatalogueArg> args,
                                std::initializer_list<CatalogueDetail> details) {
  std::vector<std::string> texts;
  texts.reserve(args.size());
  for (const auto& a : args) texts.push_back(arg_string(a));
  // The views point into `texts`, which must not change until the message is filled.
  std::vector<std::string_view> views(texts.begin(), texts.end());
  CoreError out = core_error_new(entry.id, entry.code, fill_template(entry.message, views));

  std::vector<std::string> lines;
  for (const auto& d : details) {
    switch (d.kind) {
      case CatalogueDetail::Kind::Skip: break;
      case CatalogueDetail::Kind::Text: lines.emplace_back(d.text); break;
      case CatalogueDetail::Kind::Io: lines.push_back(io_error_text(*d.io)); break;
      case CatalogueDetail::Kind::Lines:
        // Empties the caller's strings by moving them, so the vector behind a Lines detail must
        // not be read for its content afterwards.
        for (auto& l : *d.lines) lines.push_back(std::move(l));
        break;
      case CatalogueDetail::Kind::Error:
        // The wrapped error's message comes first, then its own details, all on one level.
        lines.push_back(d.error->message);
        lines.insert(lines.end(), d.error->details.begin(), d.error->details.end());
        break;
      case CatalogueDetail::Kind::ErrorDetails:
        lines.insert(lines.end(), d.error->details.begin(), d.error->details.end());
        break;
      case CatalogueDetail::Kind::Line: {
        // The named string keeps the number's text alive while the view in `one` refers to it.
        const std::string v = arg_string(d.value);
        const std::string_view one[] = {v};
        lines.push_back(fill_template(d.text, one));
        break;
      }
    }
  }
  return core_error_with_details(std::move(out), std::move(lines));
}

}  // namespace qv::catalogue_detail
