// Descriptions of the UI block kinds. Containers and layout: repeat, when, dialog, tour, anchor, split, stack, tabs, toolbar, section.

#include "contract/definition/block.h"
#include "contract/definition/block_field_opts.h"
#include "contract/definition/box_codec.h"

namespace qv::def {

using namespace block_fields;

const codec::TypeDesc& qv_describe(const RepeatBlock*) {
  static const codec::TypeDesc d = codec::Record<RepeatBlock>::variant_of("RawBlock", "Repeat")
      .field<&RepeatBlock::items>("items")
      .field<&RepeatBlock::key>("key")
      .field<&RepeatBlock::gap>("gap", kOpt)
      .field<&RepeatBlock::layout>("layout", kDefault)
      .field<&RepeatBlock::grid>("grid", kOpt)
      .field<&RepeatBlock::virtual_>("virtual", kDefault)
      .field<&RepeatBlock::follow_key>("follow_key", kOpt)
      .field<&RepeatBlock::follow_pause_ms>("follow_pause_ms", kOpt)
      .field<&RepeatBlock::template_>("template")
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const WhenBlock*) {
  static const codec::TypeDesc d = codec::Record<WhenBlock>::variant_of("RawBlock", "When")
      .field<&WhenBlock::value>("value", kOptNullKept)
      .field<&WhenBlock::min_width>("min_width", kOpt)
      .field<&WhenBlock::max_width>("max_width", kOpt)
      .field<&WhenBlock::width_scope>("width_scope", kOpt)
      .field<&WhenBlock::child>("child")
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const DialogBlock*) {
  static const codec::TypeDesc d = codec::Record<DialogBlock>::variant_of("RawBlock", "Dialog")
      .field<&DialogBlock::open>("open")
      .field<&DialogBlock::title>("title")
      .field<&DialogBlock::close_label>("close_label", kOpt)
      .field<&DialogBlock::cancel_label>("cancel_label", kOpt)
      .field<&DialogBlock::on_confirm>("on_confirm", kOpt)
      .field<&DialogBlock::confirm_disabled>("confirm_disabled", kOpt)
      .field<&DialogBlock::danger>("danger", kDefault)
      .field<&DialogBlock::child>("child")
      .field<&DialogBlock::on_close>("on_close")
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const TourBlock*) {
  static const codec::TypeDesc d = codec::Record<TourBlock>::variant_of("RawBlock", "Tour")
      .field<&TourBlock::open>("open")
      .field<&TourBlock::step>("step")
      .field<&TourBlock::steps>("steps")
      .field<&TourBlock::labels>("labels", kOpt)
      .field<&TourBlock::on_step>("on_step")
      .field<&TourBlock::on_close>("on_close")
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AnchorBlock*) {
  static const codec::TypeDesc d = codec::Record<AnchorBlock>::variant_of("RawBlock", "Anchor")
      .field<&AnchorBlock::id>("id")
      .field<&AnchorBlock::child>("child")
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const SplitBlock*) {
  static const codec::TypeDesc d = codec::Record<SplitBlock>::variant_of("RawBlock", "Split")
      .field<&SplitBlock::direction>("direction")
      .field<&SplitBlock::column_below>("column_below", kOpt)
      .field<&SplitBlock::sizes>("sizes", kOpt)
      .field<&SplitBlock::children>("children")
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const StackBlock*) {
  static const codec::TypeDesc d = codec::Record<StackBlock>::variant_of("RawBlock", "Stack")
      .field<&StackBlock::direction>("direction")
      .field<&StackBlock::scroll_reset>("scroll_reset", kOpt)
      .field<&StackBlock::gap>("gap", kDefault)
      .field<&StackBlock::fill>("fill", kOpt)
      .field<&StackBlock::wrap>("wrap", kOpt)
      .field<&StackBlock::place>("place", kOpt)
      .field<&StackBlock::align>("align", kOpt)
      .field<&StackBlock::children>("children")
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const TabsBlock*) {
  static const codec::TypeDesc d = codec::Record<TabsBlock>::variant_of("RawBlock", "Tabs")
      .field<&TabsBlock::tabs>("tabs")
      .field<&TabsBlock::header>("header", kDefault)
      .field<&TabsBlock::keep_mounted>("keep_mounted", kDefault)
      .field<&TabsBlock::collapsible>("collapsible", kDefault)
      .field<&TabsBlock::selected>("selected", kOpt)
      .field<&TabsBlock::on_change>("on_change", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ToolbarBlock*) {
  static const codec::TypeDesc d = codec::Record<ToolbarBlock>::variant_of("RawBlock", "Toolbar")
      .field<&ToolbarBlock::start>("start")
      .field<&ToolbarBlock::end>("end", kDefaultOmitEmpty)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const SectionBlock*) {
  static const codec::TypeDesc d = codec::Record<SectionBlock>::variant_of("RawBlock", "Section")
      .field<&SectionBlock::title>("title")
      .field<&SectionBlock::meta>("meta", kOpt)
      .field<&SectionBlock::collapsible>("collapsible", kDefault)
      .field<&SectionBlock::collapsed>("collapsed", kDefault)
      .field<&SectionBlock::actions>("actions", kOpt)
      .field<&SectionBlock::menu>("menu", kOpt)
      .field<&SectionBlock::editing>("editing", kOpt)
      .field<&SectionBlock::on_edit>("on_edit", kOpt)
      .field<&SectionBlock::on_edit_cancel>("on_edit_cancel", kOpt)
      .field<&SectionBlock::on_move>("on_move", kOpt)
      .field<&SectionBlock::child>("child")
      .build();
  return d;
}

}  // namespace qv::def
