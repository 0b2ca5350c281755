// Descriptions of media references, display values and the item records of blocks.
#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "contract/definition/display.h"
#include "contract/definition/field_opts.h"
#include "contract/definition/items.h"
#include "contract/definition/media_ref.h"

namespace qv::def {

using codec::Record;
using codec::Source;
using codec::TypeDesc;
using codec::Union;
using namespace fields;

// ---- media references ---------------------------------------------------------------------

const TypeDesc& qv_describe(const Crop*) {
  // The unnamed pointer parameter only picks the overload by type and has no name to read it by.
  // The description is built on the first call and kept for the whole run, so callers may hold the
  // returned reference; C++ makes concurrent first calls wait until it is built. The other
  // describe functions here follow the same pattern. All four keys are required, so the zero
  // initialisers of Crop don't stand in for a missing key, and a crop giving only w and h is
  // incomplete.
  static const TypeDesc d = Record<Crop>("Crop")
                                .lenient()
                                .field<&Crop::x>("x", req())
                                .field<&Crop::y>("y", req())
                                .field<&Crop::w>("w", req())
                                .field<&Crop::h>("h", req())
                                .build();
  return d;
}

// Not lenient, unlike the Crop nested in it, so keys tolerated inside the crop aren't tolerated
// beside it. An absent query reads as an empty map and an empty map is left out again, so a
// reference with just permission and path keeps that short form. The two required keys also tell
// this form apart in the untagged MediaRef.
const TypeDesc& qv_describe(const ResourceMediaRef*) {
  static const TypeDesc d =
      Record<ResourceMediaRef>("ResourceMediaRef")
          .field<&ResourceMediaRef::permission>("permission", req())
          .field<&ResourceMediaRef::path>("path", req())
          .field<&ResourceMediaRef::query>("query", dflt_omit_empty())
          .field<&ResourceMediaRef::crop>("crop", opt())
          .build();
  return d;
}

// The version is optional rather than defaulted, so an unpinned asset stays distinct from one
// pinned to 0. Only the asset key is required, and no other form of MediaRef has a key of that
// name.
const TypeDesc& qv_describe(const AssetMediaRef*) {
  static const TypeDesc d = Record<AssetMediaRef>("AssetMediaRef")
                                .field<&AssetMediaRef::asset>("asset", req())
                                .field<&AssetMediaRef::version>("version", opt())
                                .field<&AssetMediaRef::crop>("crop", opt())
                                .build();
  return d;
}

// Requires blob alone, which is the key that sets this form apart from the other media references.
// A missing crop stays an empty optional and doesn't become a crop of four zeros.
const TypeDesc& qv_describe(const BlobMediaRef*) {
  static const TypeDesc d = Record<BlobMediaRef>("BlobMediaRef")
                                .field<&BlobMediaRef::blob>("blob", req())
                                .field<&BlobMediaRef::crop>("crop", opt())
                                .build();
  return d;
}

// Both keys are required here, whereas the version of an asset reference may be left out. This
// form has no crop, so code handling MediaRef can't assume that each alternative carries one. The
// store permission and the block set edition named in the doc are text for readers of the
// description; no option on these fields enforces them.
const TypeDesc& qv_describe(const AppIconMediaRef*) {
  static const TypeDesc d = Record<AppIconMediaRef>("AppIconMediaRef")
                                .field<&AppIconMediaRef::app_icon>("app_icon", req())
                                .field<&AppIconMediaRef::app_version>("app_version", req())
                                .doc("설치된 다른 앱의 아이콘. `app_icon`은 앱 id, `app_version`은 그 앱의 판이다. `$apps` 항목의 `icon`이 이 모양이다.\n이 참조를 그리는 창의 앱은 스토어 권한(`$apps`를 읽는 권한)을 선언해야 한다. 블록 세트 63판이 필요하다.")
                                .build();
  return d;
}

// The numbers are positions in the std::variant of media_ref.h and must change together with it.
// With no tag in the data, the form is found by trying the alternatives in order: {"asset":
// "logo", "version": 3} lacks the required permission and path, so position 0 fails and position 1
// takes it. A new alternative needs a required key of its own, or an earlier form could claim its
// data. The names given here are labels and don't appear as a tag in the data.
const TypeDesc& qv_describe(const MediaRef*) {
  static const TypeDesc d = Union<MediaRef>("MediaRef")
                                .untagged()
                                .variant<0>("resource")
                                .variant<1>("asset")
                                .variant<2>("blob")
                                .variant<3>("app_icon")
                                .build();
  return d;
}

// ---- display values -------------------------------------------------------------------------

const TypeDesc& qv_describe(const MetricValue*) {
  // A bare value with no tag around it. Position 0 is tried before position 1, so the number form
  // gets the first chance and text takes what it refuses. Swapping the alternatives in the C++
  // type means swapping these numbers too.
  static const TypeDesc d =
      Union<MetricValue>("MetricValue").untagged().variant<0>("number").variant<1>("text").build();
  return d;
}

// Either a flag or a tone, told apart by the shape of the value alone. The flag form is tried
// first, so tone only sees values that aren't flags.
const TypeDesc& qv_describe(const ListDot*) {
  static const TypeDesc d = Union<ListDot>("ListDot").untagged().variant<0>("flag").variant<1>("tone").build();
  return d;
}

namespace {

// Holds the field list in one place for two users: read_colored_badge reads through it, and the
// public description of ColoredBadge starts as a copy of it. A field added here therefore reaches
// both. It is registered as the Colored variant of Badge, not as a record with a name of its own.
const TypeDesc& colored_badge_fields() {
  static const TypeDesc d = Record<ColoredBadge>::variant_of("Badge", "Colored")
                                .lenient()
                                .field<&ColoredBadge::text>("text", req())
                                .field<&ColoredBadge::color>("color", opt())
                                .build();
  return d;
}

// The coloured form is read from an object only.
bool read_colored_badge(Source& src, void* obj) {
  // Uses the plain field description, not the public one that carries this function as its
  // custom_read. Going through the public one would lead reading back to this hook.
  const TypeDesc& d = colored_badge_fields();
  // Looks at the next value without consuming it, so an object is still whole when read_described
  // gets it. A sequence such as ["New", "red"] ends here with an invalid type error that uses the
  // expecting text of the record; without this line it would go on to read_described. Other wrong
  // kinds, such as a number, are left for read_described to judge.
  if (src.peek() == codec::Next::Seq) return codec::fail_invalid_type_next(src, d.expecting);
  return codec::read_described(src, d, obj);
}

}  // namespace

// Public description of the coloured form: the same fields as colored_badge_fields, plus the hook
// that refuses sequences.
const TypeDesc& qv_describe(const ColoredBadge*) {
  static const TypeDesc d = [] {
    // Takes a copy on purpose. Setting custom_read on the shared description itself isn't
    // possible, as it is const, and would also put the hook into the description that the hook
    // reads through.
    TypeDesc t = colored_badge_fields();
    t.custom_read = &read_colored_badge;
    return t;
  }();
  return d;
}

// The plain text form is tried first and the coloured object second. {"text": "New"} isn't plain
// text, so it falls to the coloured form, where color may be missing. The sequence check of that
// form keeps a list from being taken for a badge.
const TypeDesc& qv_describe(const Badge*) {
  static const TypeDesc d = Union<Badge>("Badge").untagged().variant<0>("text").variant<1>("colored").build();
  return d;
}

// ---- items of blocks ------------------------------------------------------------------------

const TypeDesc& qv_describe(const Column*) {
  // Not lenient, unlike the item records below. Width and format take a default when absent, while
  // max_lines and sort_field stay unset, so a reader can tell that no limit or no separate sort
  // key was given. For example, a column showing "9 MB" and "10 MB" can name a row field holding
  // the byte counts in sort_field and be ordered by size while its text stays the same.
  static const TypeDesc d = Record<Column>("Column")
                                .field<&Column::field>("field", req("행 객체의 키."))
                                .field<&Column::label>("label", req())
                                .field<&Column::width>("width", dflt())
                                .field<&Column::format>("format", dflt())
                                .field<&Column::max_lines>("max_lines", opt())
                                .field<&Column::sort_field>("sort_field", since(62, opt("머리를 눌러 정렬할 때 이 열의 칸 대신 읽을 행 필드. 보이는 칸 글은 그대로 둔다.\n행 표의 머리 정렬에만 쓰인다. 칸 고르기 표(selection cell)는 머리 정렬이 없다.")))
                                .doc("표의 열.")
                                .build();
  return d;
}

// The key is optional here, though list, keypad, map and tree items require one, so code that
// matches metric items by key must cope with its absence. Only label and value have to be given.
const TypeDesc& qv_describe(const MetricItem*) {
  static const TypeDesc d = Record<MetricItem>("MetricItem")
                                .lenient()
                                .field<&MetricItem::key>("key", opt())
                                .field<&MetricItem::label>("label", req())
                                .field<&MetricItem::value>("value", req())
                                .field<&MetricItem::unit>("unit", opt())
                                .field<&MetricItem::subtext>("subtext", opt())
                                .field<&MetricItem::tone>("tone", opt())
                                .field<&MetricItem::align>("align", opt())
                                .field<&MetricItem::featured>("featured", opt())
                                .field<&MetricItem::badge>("badge", opt())
                                .field<&MetricItem::image>("image", opt())
                                .build();
  return d;
}

// The fields variant, span and disabled always hold a value after reading, since a missing key
// gives the default. Sublabel, icon and shortcut instead stay empty, and users must check them
// before use.
const TypeDesc& qv_describe(const KeypadButton*) {
  static const TypeDesc d = Record<KeypadButton>("KeypadButton")
                                .lenient()
                                .field<&KeypadButton::key>("key", req())
                                .field<&KeypadButton::label>("label", req())
                                .field<&KeypadButton::sublabel>("sublabel", opt())
                                .field<&KeypadButton::icon>("icon", opt())
                                .field<&KeypadButton::variant>("variant", dflt())
                                .field<&KeypadButton::span>("span", dflt())
                                .field<&KeypadButton::disabled>("disabled", dflt())
                                .field<&KeypadButton::shortcut>("shortcut", opt())
                                .build();
  return d;
}

// Only x is required. A point may give y, or open, high, low and close, or a mix, and the
// description doesn't tie these together: {"x": 1} alone is accepted. Code that draws points has
// to check each value it uses.
const TypeDesc& qv_describe(const ChartPoint*) {
  static const TypeDesc d = Record<ChartPoint>("ChartPoint")
                                .lenient()
                                .field<&ChartPoint::x>("x", req())
                                .field<&ChartPoint::y>("y", opt())
                                .field<&ChartPoint::open>("open", opt())
                                .field<&ChartPoint::high>("high", opt())
                                .field<&ChartPoint::low>("low", opt())
                                .field<&ChartPoint::close>("close", opt())
                                .field<&ChartPoint::label>("label", opt())
                                .build();
  return d;
}

// The points key must be present even when the series has no data, so an empty series is written
// with an empty list. Color alone carries a since mark, 62, wrapped around its optional setting.
const TypeDesc& qv_describe(const ChartSeries*) {
  static const TypeDesc d = Record<ChartSeries>("ChartSeries")
                                .lenient()
                                .field<&ChartSeries::key>("key", req())
                                .field<&ChartSeries::name>("name", req())
                                .field<&ChartSeries::points>("points", req())
                                .field<&ChartSeries::color>("color", since(62, opt()))
                                .build();
  return d;
}

// An absent selectable stays unset and so differs from an explicit false. Badges work the other
// way: a missing list and an empty one read the same, and an empty list isn't written. A new field
// with a later edition should follow dot and wrap its options in since.
const TypeDesc& qv_describe(const ListItem*) {
  static const TypeDesc d = Record<ListItem>("ListItem")
                                .lenient()
                                .field<&ListItem::key>("key", req())
                                .field<&ListItem::title>("title", req())
                                .field<&ListItem::selectable>("selectable", opt())
                                .field<&ListItem::icon>("icon", opt())
                                .field<&ListItem::subtitle>("subtitle", opt())
                                .field<&ListItem::meta>("meta", opt())
                                .field<&ListItem::color>("color", opt())
                                .field<&ListItem::badges>("badges", dflt_omit_empty())
                                .field<&ListItem::image>("image", opt())
                                .field<&ListItem::dot>("dot", since(70, opt()))
                                .build();
  return d;
}

// Both coordinates are required along with the key, and everything else may be missing. The
// coordinates have no range check in this description. A point takes one optional badge, whereas
// list and tree items take a list of them.
const TypeDesc& qv_describe(const MapPoint*) {
  static const TypeDesc d = Record<MapPoint>("MapPoint")
                                .lenient()
                                .field<&MapPoint::key>("key", req())
                                .field<&MapPoint::lat>("lat", req())
                                .field<&MapPoint::lng>("lng", req())
                                .field<&MapPoint::label>("label", opt())
                                .field<&MapPoint::sublabel>("sublabel", opt())
                                .field<&MapPoint::size>("size", opt())
                                .field<&MapPoint::tone>("tone", opt())
                                .field<&MapPoint::badge>("badge", opt())
                                .build();
  return d;
}

// A node needs only its key; even the title may be missing, unlike in ListItem. Leaving out
// children means the same as giving an empty list, so a leaf is written without that key. Checked
// is optional and thus has three states, unset, false and true, while editing has two: false is
// its default and is left out when written.
const TypeDesc& qv_describe(const TreeItem*) {
  static const TypeDesc d = Record<TreeItem>("TreeItem")
                                .lenient()
                                .field<&TreeItem::key>("key", req())
                                .field<&TreeItem::title>("title", opt())
                                .field<&TreeItem::subtitle>("subtitle", since(67, opt()))
                                .field<&TreeItem::path>("path", opt())
                                .field<&TreeItem::meta>("meta", opt())
                                .field<&TreeItem::badges>("badges", dflt_omit_empty())
                                .field<&TreeItem::image>("image", since(67, opt()))
                                .field<&TreeItem::children>("children", dflt_omit_empty())
                                .field<&TreeItem::checked>("checked", opt())
                                .field<&TreeItem::editing>("editing", dflt_omit_false())
                                .build();
  return d;
}

// ---- timeline and clock -----------------------------------------------------------------------

const TypeDesc& qv_describe(const TimelineTime*) {
  // Seconds are tried before text, and no tag says which was meant. Code using a TimelineTime must
  // handle both forms, as nothing here turns the text into seconds.
  static const TypeDesc d =
      Union<TimelineTime>("TimelineTime").untagged().variant<0>("seconds").variant<1>("text").build();
  return d;
}

// The time is required, so a marker always has a place, whereas an item may leave out its start
// and end. Movable falls back to its default when the key is absent.
const TypeDesc& qv_describe(const TimelineMarker*) {
  static const TypeDesc d = Record<TimelineMarker>("TimelineMarker")
                                .field<&TimelineMarker::id>("id", req())
                                .field<&TimelineMarker::time>("time", req())
                                .field<&TimelineMarker::label>("label", opt())
                                .field<&TimelineMarker::movable>("movable", dflt())
                                .build();
  return d;
}

// All five fields are required, so a clock can't be given in part: a stopped one still needs its
// rate, and a reader never has to fill in a missing sampled_at.
const TypeDesc& qv_describe(const Clock*) {
  static const TypeDesc d = Record<Clock>("Clock")
                                .field<&Clock::position>("position", req())
                                .field<&Clock::sampled_at>("sampled_at", req())
                                .field<&Clock::rate>("rate", req())
                                .field<&Clock::running>("running", req())
                                .field<&Clock::duration>("duration", req())
                                .build();
  return d;
}

// Start and end are optional independently of each other, so a reader may meet one without the
// other and must handle each case. Their order isn't checked here.
const TypeDesc& qv_describe(const Waveform*) {
  static const TypeDesc d = Record<Waveform>("Waveform")
                                .field<&Waveform::peaks>("peaks", req())
                                .field<&Waveform::start>("start", opt())
                                .field<&Waveform::end>("end", opt())
                                .build();
  return d;
}

// Only the id is required. The four flags take defaults, so they can be read directly, but start
// and end need a check first. The description sets no rule between resizable and
// resize_start_only; both pass through as given.
const TypeDesc& qv_describe(const TimelineItem*) {
  static const TypeDesc d = Record<TimelineItem>("TimelineItem")
                                .field<&TimelineItem::id>("id", req())
                                .field<&TimelineItem::start>("start", opt())
                                .field<&TimelineItem::end>("end", opt())
                                .field<&TimelineItem::muted>("muted", dflt())
                                .field<&TimelineItem::label>("label", opt())
                                .field<&TimelineItem::tone>("tone", opt())
                                .field<&TimelineItem::series>("series", opt())
                                .field<&TimelineItem::movable>("movable", dflt())
                                .field<&TimelineItem::resizable>("resizable", dflt())
                                .field<&TimelineItem::resize_start_only>("resize_start_only", dflt())
                                .build();
  return d;
}

// Items must be present even for an empty track, in contrast to the children of a TreeItem, which
// may be left out. The waveform belongs to the track and not to its items. This record, like the
// other timeline records, isn't lenient.
const TypeDesc& qv_describe(const TimelineTrack*) {
  static const TypeDesc d = Record<TimelineTrack>("TimelineTrack")
                                .field<&TimelineTrack::id>("id", req())
                                .field<&TimelineTrack::label>("label", opt())
                                .field<&TimelineTrack::meta>("meta", opt())
                                .field<&TimelineTrack::image>("image", opt())
                                .field<&TimelineTrack::locked>("locked", dflt())
                                .field<&TimelineTrack::items>("items", req())
                                .field<&TimelineTrack::waveform>("waveform", opt())
                                .build();
  return d;
}

}  // namespace qv::def
