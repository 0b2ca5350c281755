// Descriptions of the UI block kinds. Collections: tree, folder, explorer, list, table, properties, feed.

#include "contract/definition/block.h"
#include "contract/definition/block_field_opts.h"
#include "contract/definition/box_codec.h"

namespace qv::def {

using namespace block_fields;

const codec::TypeDesc& qv_describe(const TreeBlock*) {
  static const codec::TypeDesc d = codec::Record<TreeBlock>::variant_of("RawBlock", "Tree")
      .field<&TreeBlock::items>("items", kOptNullKept)
      .field<&TreeBlock::root>("root", kOpt)
      .field<&TreeBlock::extensions>("extensions", kDefaultOmitEmpty)
      .field<&TreeBlock::by>("by", kDefault)
      .field<&TreeBlock::image_shape>("image_shape", kOpt)
      .field<&TreeBlock::selected>("selected", kOpt)
      .field<&TreeBlock::on_select>("on_select", kOpt)
      .field<&TreeBlock::on_check>("on_check", kOpt)
      .field<&TreeBlock::default_expanded>("default_expanded", kDefault)
      .field<&TreeBlock::item_menu>("item_menu", kOpt)
      .field<&TreeBlock::on_edit>("on_edit", kOpt)
      .field<&TreeBlock::on_edit_cancel>("on_edit_cancel", kOpt)
      .field<&TreeBlock::on_move>("on_move", kOpt)
      .field<&TreeBlock::empty_text>("empty_text", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const FolderBlock*) {
  static const codec::TypeDesc d = codec::Record<FolderBlock>::variant_of("RawBlock", "Folder")
      .field<&FolderBlock::root>("root")
      .field<&FolderBlock::header>("header", kDefault)
      .field<&FolderBlock::extensions>("extensions", kDefaultOmitEmpty)
      .field<&FolderBlock::selected>("selected", kOpt)
      .field<&FolderBlock::on_select>("on_select", kOpt)
      .field<&FolderBlock::read_only>("read_only", kDefault)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ExplorerBlock*) {
  static const codec::TypeDesc d = codec::Record<ExplorerBlock>::variant_of("RawBlock", "Explorer")
      .field<&ExplorerBlock::root>("root")
      .field<&ExplorerBlock::folder>("folder", kOpt)
      .field<&ExplorerBlock::on_folder>("on_folder", kOpt)
      .field<&ExplorerBlock::view>("view", kOpt)
      .field<&ExplorerBlock::on_view>("on_view", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ListBlock*) {
  static const codec::TypeDesc d = codec::Record<ListBlock>::variant_of("RawBlock", "List")
      .field<&ListBlock::items>("items")
      .field<&ListBlock::layout>("layout", kDefault)
      .field<&ListBlock::item_width>("item_width", kOpt)
      .field<&ListBlock::image_shape>("image_shape", kOpt)
      .field<&ListBlock::grouped>("grouped", kDefault)
      .field<&ListBlock::select_on_focus>("select_on_focus", kDefault)
      .field<&ListBlock::selection>("selection", kDefault)
      .field<&ListBlock::current>("current", kOpt)
      .field<&ListBlock::selected>("selected", kOpt)
      .field<&ListBlock::disabled>("disabled", kOpt)
      .field<&ListBlock::on_select>("on_select", kOpt)
      .field<&ListBlock::on_activate>("on_activate", kOpt)
      .field<&ListBlock::on_remove>("on_remove", kOpt)
      .field<&ListBlock::group_actions>("group_actions", kOpt)
      .field<&ListBlock::item_menu>("item_menu", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const TableBlock*) {
  static const codec::TypeDesc d = codec::Record<TableBlock>::variant_of("RawBlock", "Table")
      .field<&TableBlock::rows>("rows")
      .field<&TableBlock::columns>("columns")
      .field<&TableBlock::selection>("selection", kDefault)
      .field<&TableBlock::row_header>("row_header", kOpt)
      .field<&TableBlock::sort>("sort", kOpt)
      .field<&TableBlock::selected>("selected", kOpt)
      .field<&TableBlock::on_select>("on_select", kOpt)
      .field<&TableBlock::item_menu>("item_menu", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const PropertiesBlock*) {
  static const codec::TypeDesc d = codec::Record<PropertiesBlock>::variant_of("RawBlock", "Properties")
      .field<&PropertiesBlock::fields>("fields")
      .field<&PropertiesBlock::layout>("layout", kOpt)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const FeedBlock*) {
  static const codec::TypeDesc d = codec::Record<FeedBlock>::variant_of("RawBlock", "Feed")
      .field<&FeedBlock::entries>("entries")
      .field<&FeedBlock::grouped>("grouped", kDefault)
      .field<&FeedBlock::format>("format", kDefault)
      .field<&FeedBlock::follow>("follow", kDefault)
      .field<&FeedBlock::columns>("columns", kDefault)
      .field<&FeedBlock::copy>("copy", kDefault)
      .field<&FeedBlock::collapsible>("collapsible", kDefault)
      .field<&FeedBlock::selected>("selected", kOpt)
      .field<&FeedBlock::on_select>("on_select", kOpt)
      .field<&FeedBlock::item_menu>("item_menu", kOpt)
      .build();
  return d;
}

}  // namespace qv::def
