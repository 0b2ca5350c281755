// The comparison of each block kind, made once: the comparisons of Block and RawBlock and every other
// comparison of a kind call these.

#include "contract/definition/block.h"

namespace qv::def {

// Each defaulted comparison goes through the members in declaration order and stops at the first
// difference. A member added to a record joins the comparison without an edit here; the static
// kKind takes no part. The include of block.h is needed because block_kinds.h only
// forward-declares Block and Tab.
bool RepeatBlock::operator==(const RepeatBlock&) const = default;
bool WhenBlock::operator==(const WhenBlock&) const = default;
bool DialogBlock::operator==(const DialogBlock&) const = default;
bool TourBlock::operator==(const TourBlock&) const = default;
bool AnchorBlock::operator==(const AnchorBlock&) const = default;
// max, warning_at and danger_at are compared as doubles, so a block holding NaN in one of them is
// unequal even to itself.
bool ProgressBlock::operator==(const ProgressBlock&) const = default;
bool CanvasBlock::operator==(const CanvasBlock&) const = default;
bool TimelineBlock::operator==(const TimelineBlock&) const = default;
bool SandboxBlock::operator==(const SandboxBlock&) const = default;
bool SliderBlock::operator==(const SliderBlock&) const = default;
bool ColorBlock::operator==(const ColorBlock&) const = default;
// Children are compared through the operator of Block, which leads back to the operators here, so
// the cost grows with the whole subtree. Order counts: children A, B differ from B, A.
bool SplitBlock::operator==(const SplitBlock&) const = default;
bool TreeBlock::operator==(const TreeBlock&) const = default;
bool FolderBlock::operator==(const FolderBlock&) const = default;
bool MarkdownBlock::operator==(const MarkdownBlock&) const = default;
bool HtmlViewBlock::operator==(const HtmlViewBlock&) const = default;
bool WebViewBlock::operator==(const WebViewBlock&) const = default;
bool ExplorerBlock::operator==(const ExplorerBlock&) const = default;
// An empty optional differs from one that holds a value: a stack with no wrap is not equal to one
// with wrap false.
bool StackBlock::operator==(const StackBlock&) const = default;
bool TabsBlock::operator==(const TabsBlock&) const = default;
bool ToolbarBlock::operator==(const ToolbarBlock&) const = default;
bool SectionBlock::operator==(const SectionBlock&) const = default;
bool ListBlock::operator==(const ListBlock&) const = default;
bool TableBlock::operator==(const TableBlock&) const = default;
bool PropertiesBlock::operator==(const PropertiesBlock&) const = default;
bool FeedBlock::operator==(const FeedBlock&) const = default;
bool TextBlock::operator==(const TextBlock&) const = default;
bool InputBlock::operator==(const InputBlock&) const = default;
bool TextareaBlock::operator==(const TextareaBlock&) const = default;
bool SelectBlock::operator==(const SelectBlock&) const = default;
bool ToggleBlock::operator==(const ToggleBlock&) const = default;
bool NoticeBlock::operator==(const NoticeBlock&) const = default;
bool ButtonBlock::operator==(const ButtonBlock&) const = default;
bool CodeBlock::operator==(const CodeBlock&) const = default;
bool ImageBlock::operator==(const ImageBlock&) const = default;
bool MediaBlock::operator==(const MediaBlock&) const = default;
bool MetricsBlock::operator==(const MetricsBlock&) const = default;
bool ButtonGridBlock::operator==(const ButtonGridBlock&) const = default;
bool ChartBlock::operator==(const ChartBlock&) const = default;
bool MapBlock::operator==(const MapBlock&) const = default;
bool FileTreeBlock::operator==(const FileTreeBlock&) const = default;
bool MarkdownEditorBlock::operator==(const MarkdownEditorBlock&) const = default;
bool MarkdownViewBlock::operator==(const MarkdownViewBlock&) const = default;
bool CodeEditorBlock::operator==(const CodeEditorBlock&) const = default;
bool CodeViewBlock::operator==(const CodeViewBlock&) const = default;
// The record has no data members, so two of them always compare equal.
bool AgentChatBlock::operator==(const AgentChatBlock&) const = default;
// Both operands have the same type, so a keypad is not compared with a button grid here, even with
// the same buttons.
bool KeypadBlock::operator==(const KeypadBlock&) const = default;

}  // namespace qv::def
