// Descriptions of the UI block kinds. Inputs and controls: slider, color, input, select, toggle, button, button grid.

#include "contract/definition/block.h"
#include "contract/definition/block_field_opts.h"
#include "contract/definition/box_codec.h"

namespace qv::def {

using namespace block_fields;

const codec::TypeDesc& qv_describe(const SliderBlock*) {
  static const codec::TypeDesc d = codec::Record<SliderBlock>::variant_of("RawBlock", "Slider")
      .field<&SliderBlock::value>("value")
      .field<&SliderBlock::on_change>("on_change")
      .field<&SliderBlock::label>("label", kOpt)
      .field<&SliderBlock::label_position>("label_position", kDefault)
      .field<&SliderBlock::show_value>("show_value", kDefault)
      .field<&SliderBlock::min>("min")
      .field<&SliderBlock::max>("max")
      .field<&SliderBlock::step>("step", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ColorBlock*) {
  static const codec::TypeDesc d = codec::Record<ColorBlock>::variant_of("RawBlock", "Color")
      .field<&ColorBlock::value>("value")
      .field<&ColorBlock::on_change>("on_change")
      .field<&ColorBlock::label>("label", kOpt)
      .field<&ColorBlock::label_position>("label_position", kDefault)
      .field<&ColorBlock::disabled>("disabled", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const InputBlock*) {
  static const codec::TypeDesc d = codec::Record<InputBlock>::variant_of("RawBlock", "Input")
      .field<&InputBlock::spin>("spin", kOpt)
      .field<&InputBlock::options>("options", kOpt)
      .field<&InputBlock::options_only>("options_only", kOpt)
      .field<&InputBlock::read_only>("read_only", kOpt)
      .field<&InputBlock::disabled>("disabled", kOpt)
      .field<&InputBlock::min>("min", kOpt)
      .field<&InputBlock::max>("max", kOpt)
      .field<&InputBlock::step>("step", kOpt)
      .field<&InputBlock::format>("format", kOpt)
      .field<&InputBlock::commit>("commit", kOpt)
      .field<&InputBlock::focus>("focus", kOpt)
      .field<&InputBlock::on_cancel>("on_cancel", kOpt)
      .field<&InputBlock::value>("value")
      .field<&InputBlock::on_change>("on_change")
      .field<&InputBlock::label>("label", kOpt)
      .field<&InputBlock::label_position>("label_position", kDefault)
      .field<&InputBlock::kind>("kind", kDefault)
      .field<&InputBlock::multiline>("multiline", kDefault)
      .field<&InputBlock::rows>("rows", kOpt)
      .field<&InputBlock::max_rows>("max_rows", kOpt)
      .field<&InputBlock::columns>("columns", kOpt)
      .field<&InputBlock::placeholder>("placeholder", kOpt)
      .field<&InputBlock::on_submit>("on_submit", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const SelectBlock*) {
  static const codec::TypeDesc d = codec::Record<SelectBlock>::variant_of("RawBlock", "Select")
      .field<&SelectBlock::value>("value")
      .field<&SelectBlock::on_change>("on_change")
      .field<&SelectBlock::options>("options")
      .field<&SelectBlock::label>("label", kOpt)
      .field<&SelectBlock::label_position>("label_position", kDefault)
      .field<&SelectBlock::style>("style", kDefault)
      .field<&SelectBlock::placeholder>("placeholder", kOpt)
      .field<&SelectBlock::disabled>("disabled", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ToggleBlock*) {
  static const codec::TypeDesc d = codec::Record<ToggleBlock>::variant_of("RawBlock", "Toggle")
      .field<&ToggleBlock::value>("value")
      .field<&ToggleBlock::on_change>("on_change")
      .field<&ToggleBlock::label>("label")
      .field<&ToggleBlock::disabled>("disabled", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ButtonBlock*) {
  static const codec::TypeDesc d = codec::Record<ButtonBlock>::variant_of("RawBlock", "Button")
      .field<&ButtonBlock::pressed>("pressed", kOpt)
      .field<&ButtonBlock::label>("label")
      .field<&ButtonBlock::description>("description", kOpt)
      .field<&ButtonBlock::icon>("icon", kOpt)
      .field<&ButtonBlock::icon_only>("icon_only", kDefault)
      .field<&ButtonBlock::variant>("variant", kDefault)
      .field<&ButtonBlock::on_click>("on_click")
      .field<&ButtonBlock::confirm>("confirm", kOpt)
      .field<&ButtonBlock::disabled>("disabled", kOpt)
      .field<&ButtonBlock::preview>("preview", kOpt)
      .field<&ButtonBlock::prefix>("prefix", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ButtonGridBlock*) {
  static const codec::TypeDesc d = codec::Record<ButtonGridBlock>::variant_of("RawBlock", "ButtonGrid")
      .field<&ButtonGridBlock::columns>("columns")
      .field<&ButtonGridBlock::buttons>("buttons")
      .field<&ButtonGridBlock::on_press>("on_press")
      .build();
  return d;
}

}  // namespace qv::def
