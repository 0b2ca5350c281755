// The two block unions: the read form, and the current form read through it.

#include "contract/definition/block.h"

#include <new>
#include <type_traits>
#include <utility>
#include <variant>

#include "contract/definition/box_codec.h"

namespace qv::def {

namespace {

// A block is read with the read form's description (its tags, texts and order of checks), but a
// kind that both forms share is read straight into the block; only the older kinds are read into
// their read form first and converted.
template <std::size_t R>
constexpr bool shared_kind() {
  constexpr std::size_t b = R < 29 ? R : R - 1;  // the read kind 29 is the older textarea
  if constexpr (R == 29 || b >= kBlockKinds) {
    return false;
  } else {
    return std::is_same_v<std::variant_alternative_t<R, RawBlockVariant>, std::variant_alternative_t<b, BlockVariant>>;
  }
}

template <std::size_t R>
bool read_kind_into_block(codec::Source& src, void* obj) {
  if constexpr (shared_kind<R>()) {
    constexpr std::size_t kBlockIndex = R < 29 ? R : R - 1;
    auto& kind = static_cast<BlockVariant*>(obj)->template emplace<kBlockIndex>();
    return codec::read(src, kind);
  } else {
    RawBlock raw;
    auto& kind = static_cast<RawBlockVariant&>(raw).template emplace<R>();
    if (!codec::read(src, kind)) return false;
    // The converted block is made in its place rather than moved there.
    Block& out = *static_cast<Block*>(obj);
    out.~Block();
    try {
      new (&out) Block(block_from_raw_block(std::move(raw)));
    } catch (...) {
      new (&out) Block();  // the slot holds a block again before the failure goes on
      throw;
    }
    return true;
  }
}

template <std::size_t... R>
codec::TypeDesc block_reading_desc(std::index_sequence<R...>) {
  codec::TypeDesc d = qv_describe(static_cast<const RawBlock*>(nullptr));
  constexpr codec::ReadFn kReads[] = {&read_kind_into_block<R>...};
  for (auto& v : d.variants) {
    v.read = kReads[v.alt];
    v.emplace = nullptr;  // the variants stand for read kinds: nothing else is made through them
    v.get = nullptr;
    v.write = nullptr;
  }
  return d;
}

bool read_block(codec::Source& src, void* obj) {
  static const codec::TypeDesc d = block_reading_desc(std::make_index_sequence<kRawBlockKinds>{});
  return codec::read_described(src, d, obj);
}

}  // namespace

const codec::TypeDesc& qv_describe(const RawBlock*) {
  static const codec::TypeDesc d = codec::Union<RawBlock>("RawBlock")
      .internally_tagged("type")
      .doc("A UI block as read: 48 kinds, older kinds and second names included. Its schema name is Block.")
      .variant<0>("repeat")
      .variant<1>("when")
      .variant<2>("dialog")
      .variant<3>("tour")
      .variant<4>("anchor")
      .variant<5>("progress")
      .variant<6>("canvas")
      .variant<7>("timeline")
      .variant<8>({"sandbox", {"interactive_html"}})
      .variant<9>("slider")
      .variant<10>("color")
      .variant<11>("split")
      .variant<12>("tree")
      .variant<13>("folder")
      .variant<14>("markdown")
      .variant<15>("html_view")
      .variant<16>("chat")
      .variant<17>("web_view")
      .variant<18>("explorer")
      .variant<19>("stack")
      .variant<20>("tabs")
      .variant<21>("toolbar")
      .variant<22>("section")
      .variant<23>("list")
      .variant<24>("table")
      .variant<25>("properties")
      .variant<26>({"feed", {"thread"}})
      .variant<27>("text")
      .variant<28>("input")
      .variant<29>("textarea")
      .variant<30>("select")
      .variant<31>("toggle")
      .variant<32>("notice")
      .variant<33>("button")
      .variant<34>("code")
      .variant<35>("image")
      .variant<36>("media")
      .variant<37>("metrics")
      .variant<38>("button_grid")
      .variant<39>("chart")
      .variant<40>("map")
      .variant<41>("file_tree")
      .variant<42>("markdown_editor")
      .variant<43>("markdown_view")
      .variant<44>("code_editor")
      .variant<45>("code_view")
      .variant<46>("agent_chat")
      .variant<47>("keypad")
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const Block*) {
  static const codec::TypeDesc d = codec::Union<Block>("Block")
      .internally_tagged("type")
      .doc("블록. 블록 세트 4판의 전부다. 새 블록은 쉘 릴리스로만 더한다.\n\n4판 블록의 값 자리는 [`Binding`](리터럴, 창 상태, 식)이고, 이벤트 자리는 [`Actions`]다. 블록이 받는 데이터\n모양은 [`data`] 모듈의 [`data::ListItem`] 등에 있다. 식의 값이 아직 없으면(원천을 받는 중, 실패, 로그인 필요)\n데이터 블록은 그 상태를 그 자리에 보인다. 4판 블록은 쉘의 토큰과 공통 부품만으로 그리고, 앱이 색이나 크기를\n정하지 않는다(항목의 `color`와 배지 색만 예외).")
      .variant<0>("repeat")
      .variant<1>("when")
      .variant<2>("dialog")
      .variant<3>("tour")
      .variant<4>("anchor")
      .variant<5>("progress")
      .variant<6>("canvas")
      .variant<7>("timeline")
      .variant<8>("sandbox")
      .variant<9>("slider")
      .variant<10>("color")
      .variant<11>("split")
      .variant<12>("tree")
      .variant<13>("folder")
      .variant<14>("markdown")
      .variant<15>("html_view")
      .variant<16>("chat")
      .variant<17>("web_view")
      .variant<18>("explorer")
      .variant<19>("stack")
      .variant<20>("tabs")
      .variant<21>("toolbar")
      .variant<22>("section")
      .variant<23>("list")
      .variant<24>("table")
      .variant<25>("properties")
      .variant<26>("feed")
      .variant<27>("text")
      .variant<28>("input")
      .variant<29>("select")
      .variant<30>("toggle")
      .variant<31>("notice")
      .variant<32>("button")
      .variant<33>("code")
      .variant<34>("image")
      .variant<35>("media")
      .variant<36>("metrics")
      .variant<37>("button_grid")
      .variant<38>("chart")
      .variant<39>("map")
      .reader(&read_block)
      .build();
  return d;
}

}  // namespace qv::def
