/*
 * Closed sets of choices for the fields of the UI blocks, each paired with a qv_describe overload
 * that returns its codec description. The first name of each set has the number 0, so a
 * value-initialised enum holds that name; this need not be what a block starts with, since
 * StackBlock starts its gap at Medium while Gap{} is None. Order therefore matters: moving a name
 * to the front changes the zero value, and kOptOmitInitial leaves out a field that holds the first
 * name.
 */
#pragma once
// Enumerations of the UI block kinds. Each is held as one byte, in the declared order of its
// names; it is read from a bare name or a single-key object and written back as the bare name.

#include <cstdint>

#include "contract/codec/describe.h"

namespace qv::def {

enum class Gap : std::uint8_t { None, Small, Medium, Large };
enum class RepeatLayout : std::uint8_t { Row, Column, Grid };
enum class SplitDirection : std::uint8_t { Row, Column };
// A set with a single name, like WhenWidthScope and PropertiesLayout below. The blocks hold each
// of these three as an optional, so none stays distinct from the one name.
enum class StackPlace : std::uint8_t { Center };
enum class StackAlign : std::uint8_t { Start, Center, End, Baseline };
enum class WhenWidthScope : std::uint8_t { Container };
enum class LabelPosition : std::uint8_t { Inline, Top, Hidden };
enum class CanvasFit : std::uint8_t { Contain, Cover };
enum class TimelineScale : std::uint8_t { Seconds, Dates };
enum class TimelineLanes : std::uint8_t { Single, Pack, Each };
enum class TreeBy : std::uint8_t { Children, Path };
enum class ImageShape : std::uint8_t { Square, Circle };
enum class ListLayout : std::uint8_t { Rows, Grid, Icons };
enum class ListSelection : std::uint8_t { Single, Multiple };
enum class TableSelection : std::uint8_t { Row, Cell };
enum class PropertiesLayout : std::uint8_t { Rows };
enum class TextFormat : std::uint8_t { Plain, Markdown };
// TextBlock uses this set and FeedBlock uses TextFormat, so Time can be held by a text but not by
// a feed.
enum class DisplayTextFormat : std::uint8_t { Plain, Markdown, Time };
enum class TextStyle : std::uint8_t { Body, Title, Meta };
enum class InputCommit : std::uint8_t { Debounce, Blur, Submit };
enum class InputKind : std::uint8_t { Text, Search, Number, Date, Time };
enum class SelectStyle : std::uint8_t { Dropdown, Segmented };
enum class NoticeKind : std::uint8_t { Info, Error, Loading };
enum class CodeLanguage : std::uint8_t {
  Plain, Json, Yaml, Toml, Javascript, Typescript, Python, Rust, Css, Html, Sql, Shell, Xml, Markdown
};
enum class ImageFit : std::uint8_t { Contain, Cover };
enum class MediaKind : std::uint8_t { Audio, Video };
enum class ChartKind : std::uint8_t { Line, Bar, Area, Candlestick };
// Shared by charts and maps. Both start at Medium, which is number 1, not the zero value Compact.
enum class ChartHeight : std::uint8_t { Compact, Medium, Tall };

// The pointer only selects the overload by its type. A new enumeration needs its own declaration
// here before a description can be asked for.
const codec::TypeDesc& qv_describe(const Gap*);
const codec::TypeDesc& qv_describe(const RepeatLayout*);
const codec::TypeDesc& qv_describe(const SplitDirection*);
const codec::TypeDesc& qv_describe(const StackPlace*);
const codec::TypeDesc& qv_describe(const StackAlign*);
const codec::TypeDesc& qv_describe(const WhenWidthScope*);
const codec::TypeDesc& qv_describe(const LabelPosition*);
const codec::TypeDesc& qv_describe(const CanvasFit*);
const codec::TypeDesc& qv_describe(const TimelineScale*);
const codec::TypeDesc& qv_describe(const TimelineLanes*);
const codec::TypeDesc& qv_describe(const TreeBy*);
const codec::TypeDesc& qv_describe(const ImageShape*);
const codec::TypeDesc& qv_describe(const ListLayout*);
const codec::TypeDesc& qv_describe(const ListSelection*);
const codec::TypeDesc& qv_describe(const TableSelection*);
const codec::TypeDesc& qv_describe(const PropertiesLayout*);
const codec::TypeDesc& qv_describe(const TextFormat*);
const codec::TypeDesc& qv_describe(const DisplayTextFormat*);
const codec::TypeDesc& qv_describe(const TextStyle*);
const codec::TypeDesc& qv_describe(const InputCommit*);
const codec::TypeDesc& qv_describe(const InputKind*);
const codec::TypeDesc& qv_describe(const SelectStyle*);
const codec::TypeDesc& qv_describe(const NoticeKind*);
const codec::TypeDesc& qv_describe(const CodeLanguage*);
const codec::TypeDesc& qv_describe(const ImageFit*);
const codec::TypeDesc& qv_describe(const MediaKind*);
const codec::TypeDesc& qv_describe(const ChartKind*);
const codec::TypeDesc& qv_describe(const ChartHeight*);

}  // namespace qv::def
