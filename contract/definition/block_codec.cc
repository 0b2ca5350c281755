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
  constexpr std::size_t b = block_kind_of_raw_kind(R);
  if constexpr (b >= kBlockKinds) {
    return false;
  } else {
    return std::is_same_v<std::variant_alternative_t<R, RawBlockVariant>, std::variant_alternative_t<b, BlockVariant>>;
  }
}

template <std::size_t R>
bool read_kind_into_block(codec::Source& src, void* obj) {
  if constexpr (shared_kind<R>()) {
    constexpr std::size_t kBlockIndex = block_kind_of_raw_kind(R);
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

// Each kind is named by its tag, and a read kind also by its second tag.
template <std::size_t... R>
void add_read_kinds(codec::Union<RawBlock>& u, std::index_sequence<R...>) {
  auto add = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
    constexpr BlockKindFacts k = kRawBlockKindFacts[I];
    if constexpr (k.second_tag.empty()) {
      u.variant<I>(k.tag);
    } else {
      u.variant<I>({k.tag, {k.second_tag}});
    }
  };
  (add(std::integral_constant<std::size_t, R>{}), ...);
}

template <std::size_t... B>
void add_current_kinds(codec::Union<Block>& u, std::index_sequence<B...>) {
  (u.variant<B>(std::variant_alternative_t<B, BlockVariant>::kKind.tag), ...);
}

}  // namespace

const codec::TypeDesc& qv_describe(const RawBlock*) {
  static const codec::TypeDesc d = [] {
    codec::Union<RawBlock> u("RawBlock");
    u.internally_tagged("type").doc(
        "A UI block as read: 48 kinds, older kinds and second names included. Its schema name is Block.");
    add_read_kinds(u, std::make_index_sequence<kRawBlockKinds>{});
    return u.build();
  }();
  return d;
}

const codec::TypeDesc& qv_describe(const Block*) {
  static const codec::TypeDesc d = [] {
    codec::Union<Block> u("Block");
    u.internally_tagged("type")
        .doc("블록. 블록 세트 4판의 전부다. 새 블록은 쉘 릴리스로만 더한다.\n\n4판 블록의 값 자리는 [`Binding`](리터럴, 창 상태, 식)이고, 이벤트 자리는 [`Actions`]다. 블록이 받는 데이터\n모양은 [`data`] 모듈의 [`data::ListItem`] 등에 있다. 식의 값이 아직 없으면(원천을 받는 중, 실패, 로그인 필요)\n데이터 블록은 그 상태를 그 자리에 보인다. 4판 블록은 쉘의 토큰과 공통 부품만으로 그리고, 앱이 색이나 크기를\n정하지 않는다(항목의 `color`와 배지 색만 예외).");
    add_current_kinds(u, std::make_index_sequence<kBlockKinds>{});
    u.reader(&read_block);
    return u.build();
  }();
  return d;
}

}  // namespace qv::def
