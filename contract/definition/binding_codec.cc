// Descriptions of value slots and their reference records.
#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "contract/definition/binding.h"

namespace qv::def {

Binding::Binding(const Binding&) = default;
Binding::Binding(Binding&&) noexcept = default;
Binding& Binding::operator=(const Binding&) = default;
Binding& Binding::operator=(Binding&&) noexcept = default;
Binding::~Binding() = default;
bool operator==(const Binding& a, const Binding& b) {
  return static_cast<const Binding::Variant&>(a) == static_cast<const Binding::Variant&>(b);
}

namespace {

using codec::Record;
using codec::Source;
using codec::TypeDesc;
using codec::Union;

// Tries `T` on `v` quietly (no message is built for a failed try); true and the record in `out`
// when it reads. `v` holds each key once, so the buffered-content rules read it as a value would.
template <class T>
bool try_ref(const json::Value& v, Binding& out) {
  T ref;
  if (!codec::try_from_content(v, ref)) return false;
  out = std::move(ref);
  return true;
}

// What an object of one member reads as, decided from its key and value without trying each
// reference record: every reference record is strict and has one field, so an object with two
// different keys, or one key that is none of theirs, is a literal.
enum class RefShape { Literal, State, Expr, Client, Item, ParentItem, Message, Try };

RefShape shape_of(const json::Value& v) {
  auto members = v.members();
  if (members.empty()) return RefShape::Literal;
  std::string_view key = members[0].key();
  if (members.size() > 1) return members[1].key() == key ? RefShape::Try : RefShape::Literal;
  const json::Value& value = members[0].value;
  RefShape named = RefShape::Literal;
  switch (key.size()) {
    case 4:
      if (key == "expr") named = RefShape::Expr;
      else if (key == "item") named = RefShape::Item;
      break;
    case 5:
      if (key == "state") named = RefShape::State;
      break;
    case 6:
      if (key == "client") named = RefShape::Client;
      break;
    case 7:
      if (key == "message") named = value.is_string() ? RefShape::Message : RefShape::Try;  // or an item key
      break;
    case 11:
      if (key == "parent_item") named = RefShape::ParentItem;
      break;
    default:
      break;
  }
  if (named == RefShape::Try) return named;
  // A reference key whose value is no text is refused by its own record and by all others.
  return value.is_string() ? named : RefShape::Literal;
}

// Takes the reference of a one-member object that shape_of() named.
void take_ref(RefShape shape, const json::Value& v, Binding& out) {
  std::string text(v.members()[0].value.as_string());
  switch (shape) {
    case RefShape::State:
      out.emplace<StateRef>().state = std::move(text);
      break;
    case RefShape::Expr:
      out.emplace<ExprRef>().expr = std::move(text);
      break;
    case RefShape::Client:
      out.emplace<ClientRef>().client = std::move(text);
      break;
    case RefShape::Item:
      out.emplace<ItemRef>().item = std::move(text);
      break;
    case RefShape::ParentItem:
      out.emplace<ParentItemRef>().parent_item = std::move(text);
      break;
    case RefShape::Message:
      out.emplace<MessageRef>().message = MessageKey(std::move(text));
      break;
    default:
      break;
  }
}

bool try_refs(const json::Value& v, Binding& b) {
  return try_ref<StateRef>(v, b) || try_ref<ExprRef>(v, b) || try_ref<ClientRef>(v, b) || try_ref<ItemRef>(v, b) ||
         try_ref<ParentItemRef>(v, b) || try_ref<MessageRef>(v, b);
}

// Only an object is tried as a reference, each reference record in turn on the whole object;
// every other value, and an object that none of them reads, is a literal. A tree is looked at in
// place: a reference is taken from it directly and only a literal is copied.
bool read_binding(Source& src, void* obj) {
  auto& b = *static_cast<Binding*>(obj);
  if (const codec::Content* at = src.peek_in_place()) {
    if (!at->is_object()) return src.any_value(b.emplace<json::Value>());
    RefShape shape = shape_of(*at);
    if (shape == RefShape::Literal) return src.any_value(b.emplace<json::Value>());
    if (shape != RefShape::Try) {
      take_ref(shape, *at, b);
      src.take_in_place();
      return true;
    }
  }
  json::Value v;
  if (!src.any_value(v)) return false;
  if (v.is_object()) {
    RefShape shape = shape_of(v);
    if (shape == RefShape::Try ? try_refs(v, b) : shape != RefShape::Literal) {
      if (shape != RefShape::Try) take_ref(shape, v, b);
      return true;
    }
  }
  b = std::move(v);
  return true;
}

}  // namespace

const TypeDesc& qv_describe(const StateRef*) {
  static const TypeDesc d = Record<StateRef>("StateRef")
                                .field<&StateRef::state>("state")
                                .doc("창 상태 키 하나를 읽는다. 예: `{ \"state\": \"current_file\" }`.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const ExprRef*) {
  static const TypeDesc d = Record<ExprRef>("ExprRef")
                                .field<&ExprRef::expr>("expr")
                                .doc("식 바인딩. 예: `{ \"expr\": \"$data.cards.cards[status = 'running']\" }`.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const ClientRef*) {
  static const TypeDesc d = Record<ClientRef>("ClientRef")
                                .field<&ClientRef::client>("client")
                                .doc("창에서 실행하는 클라이언트가 발행한 값.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const ItemRef*) {
  static const TypeDesc d = Record<ItemRef>("ItemRef")
                                .field<&ItemRef::item>("item")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const ParentItemRef*) {
  static const TypeDesc d =
      Record<ParentItemRef>("ParentItemRef")
          .field<&ParentItemRef::parent_item>("parent_item")
          .build();
  return d;
}

const TypeDesc& qv_describe(const MessageKey*) {
  static const TypeDesc d = Union<MessageKey>("MessageKey")
                                .untagged()
                                .variant<0>("fixed")
                                .variant<1>("item")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const MessageRef*) {
  static const TypeDesc d = Record<MessageRef>("MessageRef")
                                .field<&MessageRef::message>("message")
                                .doc("정의의 `messages`에서 창의 언어로 고른 글. 예: `{ \"message\": \"title\" }`.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const Binding*) {
  static const TypeDesc d = Union<Binding>("Binding")
                                .untagged()
                                .variant<0>("state")
                                .variant<1>("expr")
                                .variant<2>("client")
                                .variant<3>("item")
                                .variant<4>("parent_item")
                                .variant<5>("message")
                                .variant<6>("literal")
                                .reader(&read_binding)
                                .doc("4판 블록의 값 자리. 리터럴, 창 상태, 식 가운데 하나다.\n\n- `{ \"state\": \"키\" }`: 창 상태 하나. 화면이 스스로 푼다.\n- `{ \"expr\": \"JSONata 식\" }`: 코어가 계산한 값. 규칙은 이 모듈 머리글에 있다.\n- 그 밖의 JSON: 그대로의 값. `state`나 `expr` 하나만 가진 객체는 리터럴로 쓸 수 없다(검사가 거부한다).")
                                .build();
  return d;
}

}  // namespace qv::def
