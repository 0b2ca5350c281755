// Descriptions of the UI block kinds. The older kinds, read and folded into current ones: textarea, file tree, markdown editor and
// view, code editor and view, agent chat, keypad.

#include "contract/definition/block.h"
#include "contract/definition/block_field_opts.h"
#include "contract/definition/box_codec.h"

namespace qv::def {

using namespace block_fields;

// Unlike the layout kinds, the kinds described from here on set no edition and no doc text. They
// are also leaves to the tree walk, which has no branch for them.
const codec::TypeDesc& qv_describe(const FileTreeBlock*) {
  static const codec::TypeDesc d = codec::Record<FileTreeBlock>::variant_of("RawBlock", FileTreeBlock::kKind.name)
      .field<&FileTreeBlock::root>("root")
      .field<&FileTreeBlock::extensions>("extensions", kDefaultOmitEmpty)
      .field<&FileTreeBlock::selected>("selected")
      .field<&FileTreeBlock::on_select>("on_select")
      .build();
  return d;
}

// Both sources are marked kOpt, so the record itself does not say that one must be given or that
// they exclude each other.
const codec::TypeDesc& qv_describe(const MarkdownEditorBlock*) {
  static const codec::TypeDesc d =
      codec::Record<MarkdownEditorBlock>::variant_of("RawBlock", MarkdownEditorBlock::kKind.name)
          .field<&MarkdownEditorBlock::file>("file", kOpt)
          .field<&MarkdownEditorBlock::document>("document", kOpt)
          .build();
  return d;
}

// Takes the same two sources as the editor plus an inline `value`, all three kOpt, so the choice
// between them is not expressed here either.
const codec::TypeDesc& qv_describe(const MarkdownViewBlock*) {
  static const codec::TypeDesc d =
      codec::Record<MarkdownViewBlock>::variant_of("RawBlock", MarkdownViewBlock::kKind.name)
          .field<&MarkdownViewBlock::file>("file", kOpt)
          .field<&MarkdownViewBlock::document>("document", kOpt)
          .field<&MarkdownViewBlock::value>("value", kOpt)
          .build();
  return d;
}

// `file` has no kOpt here, in contrast to the markdown editor, because this record offers no other
// source for the text.
const codec::TypeDesc& qv_describe(const CodeEditorBlock*) {
  static const codec::TypeDesc d = codec::Record<CodeEditorBlock>::variant_of("RawBlock", CodeEditorBlock::kKind.name)
      .field<&CodeEditorBlock::file>("file")
      .field<&CodeEditorBlock::language>("language", kOpt)
      .field<&CodeEditorBlock::wrap>("wrap", kOpt)
      .build();
  return d;
}

// `value` and `file` are alternative sources, both kOpt. `follow` uses kDefault instead, as `wrap`
// and `language` do not.
const codec::TypeDesc& qv_describe(const CodeViewBlock*) {
  static const codec::TypeDesc d = codec::Record<CodeViewBlock>::variant_of("RawBlock", CodeViewBlock::kKind.name)
      .field<&CodeViewBlock::value>("value", kOpt)
      .field<&CodeViewBlock::file>("file", kOpt)
      .field<&CodeViewBlock::language>("language", kOpt)
      .field<&CodeViewBlock::follow>("follow", kDefault)
      .field<&CodeViewBlock::wrap>("wrap", kOpt)
      .build();
  return d;
}

// The kind has no fields, so its variant name is all that the description carries. The record is
// still built so that this kind is described in the same way as the others.
const codec::TypeDesc& qv_describe(const AgentChatBlock*) {
  static const codec::TypeDesc d = codec::Record<AgentChatBlock>::variant_of("RawBlock", AgentChatBlock::kKind.name)
      .build();
  return d;
}

// The `kind` field is ordinary data of the textarea and is separate from the static kKind, whose
// name identifies the variant. Mixing them up would change which block is described.
const codec::TypeDesc& qv_describe(const TextareaBlock*) {
  static const codec::TypeDesc d = codec::Record<TextareaBlock>::variant_of("RawBlock", TextareaBlock::kKind.name)
      .field<&TextareaBlock::value>("value")
      .field<&TextareaBlock::on_change>("on_change")
      .field<&TextareaBlock::label>("label", kOpt)
      .field<&TextareaBlock::kind>("kind", kDefault)
      .field<&TextareaBlock::rows>("rows", kOpt)
      .field<&TextareaBlock::placeholder>("placeholder", kOpt)
      .field<&TextareaBlock::on_submit>("on_submit", kOpt)
      .build();
  return d;
}

// All three fields are listed without options. `on_press` sits on the keypad, beside the `buttons`
// list, so one action is described for the whole pad.
const codec::TypeDesc& qv_describe(const KeypadBlock*) {
  static const codec::TypeDesc d = codec::Record<KeypadBlock>::variant_of("RawBlock", KeypadBlock::kKind.name)
      .field<&KeypadBlock::columns>("columns")
      .field<&KeypadBlock::buttons>("buttons")
      .field<&KeypadBlock::on_press>("on_press")
      .build();
  return d;
}

}  // namespace qv::def
