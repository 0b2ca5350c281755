// Process specifications and their consent keys, store records, and window-control requests.
#include <gtest/gtest.h>

#include "contract/declarations/process_launch.h"
#include "contract/declarations/store.h"
#include "contract/declarations/tests/read_helpers.h"
#include "contract/declarations/window_control.h"

namespace qv::decl {
namespace {

using testing::read_ok;
using testing::read_text;
using testing::read_value;

// The keys are hashes of JSON text with sorted member names and no blanks. Any change to that
// order, the spacing or the escapes gives a different key for the same specification, so the fixed
// digests must not simply be refreshed when they stop matching.
TEST(ProcessSpecKeys, CanonicalTextsHashed) {
  // The initializer order is name, command, args, env, which differs from the sorted order in the
  // hashed text.
  ProcessSpec git{"x", "git", {"status", "-s"}, {{"LANG", "C"}}};
  // sha256 of {"args":["status","-s"],"command":"git","env":{"LANG":"C"},"name":"x"}
  EXPECT_EQ(process_spec_hash(git), "52bb861803f1c13dec381d33db83e6602490ca2eb4c3ced3d9e268c411d2db5a");
  // sha256 of {"command":"git","env":{"LANG":"C"},"scope":"command"}
  EXPECT_EQ(command_grant_hash(git), "595e12f80cde62550be134944812e89662d9060b99139792ba9482e5e66f22db");
  // sha256 of {"args":[],"command":"","env":{},"name":""}
  EXPECT_EQ(process_spec_hash(ProcessSpec{}), "6a275979f2d5f6650f163b077fe04b9f9b48718271c26964cc3be2a5479be12d");
  // A tab is written \t; a non-ASCII character as its UTF-8 bytes.
  EXPECT_EQ(process_spec_hash(ProcessSpec{"n", "비", {"a\tb"}, {}}),
            "81f90e33be81ffad698bf17b235f3f32241106d78ef95a59c1c5746d13db3ee7");
}

// The process key covers name, command, args and env. The command key covers command and env but
// not name or args, so it stays the same when a command is run with other arguments.
TEST(ProcessSpecKeys, WhatChangesWhichKey) {
  // The two texts list the same environment in opposite orders, and both keys must come out equal.
  ProcessSpec a = read_ok<ProcessSpec>(R"({"name":"x","command":"git","args":["s"],"env":{"B":"2","A":"1"}})");
  ProcessSpec b = read_ok<ProcessSpec>(R"({"name":"x","command":"git","args":["s"],"env":{"A":"1","B":"2"}})");
  EXPECT_EQ(process_spec_hash(a), process_spec_hash(b));
  EXPECT_EQ(command_grant_hash(a), command_grant_hash(b));
  // Each variant is a copy of a with one member changed, so a differing key can have no other
  // cause.
  ProcessSpec other_args = a;
  other_args.args = {"t"};
  ProcessSpec other_name = a;
  other_name.name = "y";
  ProcessSpec other_env = a;
  other_env.env["A"] = "9";
  // Arguments and name enter the process key and leave the command key as it was.
  for (const ProcessSpec* s : {&other_args, &other_name}) {
    EXPECT_NE(process_spec_hash(*s), process_spec_hash(a));
    EXPECT_EQ(command_grant_hash(*s), command_grant_hash(a));
  }
  // The environment enters both keys: changing A from 1 to 9 is enough to change each of them.
  EXPECT_NE(process_spec_hash(other_env), process_spec_hash(a));
  EXPECT_NE(command_grant_hash(other_env), command_grant_hash(a));
  // A SHA-256 digest has 32 bytes, which makes 64 hex digits. They must be lowercase, since keys
  // are compared as text.
  for (const std::string& key : {process_spec_hash(a), command_grant_hash(a)}) {
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

// The array form takes the members in order. In the object form env is required even when there is
// nothing to set, and an undeclared member such as cwd is refused.
TEST(ProcessSpecKeys, Reading) {
  EXPECT_EQ(read_text<ProcessSpec>(R"(["n","c",[],{}])"), "ok");
  EXPECT_NE(read_text<ProcessSpec>(R"({"name":"n","command":"c","args":[]})"), "ok");
  EXPECT_NE(read_text<ProcessSpec>(R"({"name":"n","command":"c","args":[],"env":{},"cwd":"/"})"), "ok");
  EXPECT_NE(read_value<ProcessSpec>("5"), "ok");
}

// Strictness differs by record: StoreOrigin refuses the undeclared x, while StoreLatest accepts an
// undeclared extra.
TEST(StoreRecords, StrictnessAndOptionalArguments) {
  EXPECT_EQ(read_text<StoreOrigin>(R"({"store_url":"u","store_app_id":"a","release":1,"digest":"d"})"), "ok");
  EXPECT_NE(read_text<StoreOrigin>(R"({"store_url":"u","store_app_id":"a","release":1,"digest":"d","x":1})"), "ok");
  EXPECT_EQ(read_text<StoreLatest>(R"({"release":2,"compatible":true,"extra":1})"), "ok");

  // An absent optional argument reads as nullopt and is left out again on writing, so the last
  // expectation gets the input text back.
  UpdateAppFromStoreArgs only = read_ok<UpdateAppFromStoreArgs>(R"({"app_id":"notes"})");
  EXPECT_EQ(only, (UpdateAppFromStoreArgs{"notes", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  // A null store_url is accepted like an absent one and does not disturb the members after it.
  EXPECT_EQ(read_ok<UpdateAppFromStoreArgs>(R"({"app_id":"notes","store_url":null,"replace":true})").replace, true);
  EXPECT_NE(read_text<UpdateAppFromStoreArgs>(R"({"app_id":"notes","force":true})"), "ok");
  EXPECT_NE(read_text<UpdateAppFromStoreArgs>(R"({"store_url":"u"})"), "ok");
  EXPECT_EQ(codec::to_text(only), R"({"app_id":"notes"})");
}

// One row of the table below: the input and the text expected when the action read from it is
// written again.
struct ActionCase {
  const char* json;
  const char* written;  // nullptr: refused
};

// Accepted actions are read from text, written back and compared, then read a second time through
// a parsed value. Refused ones are tried from text alone.
TEST(WindowControl, ActionsReadAndWriteBack) {
  // The written text may differ from the input: y given as 0 returns as 0.0 because coordinates
  // are floating point. A choice by value takes arbitrary JSON such as {"id":[1]}, while one by
  // label needs a string. The gesture may be missing from a click but not from a point, and type
  // needs its mode.
  const ActionCase cases[] = {
      {R"({"kind":"click","target":3})", R"({"kind":"click","target":3})"},
      {R"({"kind":"click","target":3,"gesture":"double_click"})", R"({"kind":"click","target":3,"gesture":"double_click"})"},
      {R"({"kind":"type","target":1,"text":"안녕","mode":"append"})", R"({"kind":"type","target":1,"text":"안녕","mode":"append"})"},
      {R"({"kind":"select","target":2,"choice":{"by":"label","value":"Two"}})",
       R"({"kind":"select","target":2,"choice":{"by":"label","value":"Two"}})"},
      {R"({"kind":"select","target":2,"choice":{"by":"value","value":{"id":[1]}}})",
       R"({"kind":"select","target":2,"choice":{"by":"value","value":{"id":[1]}}})"},
      {R"({"kind":"scroll","direction":"down","amount":120})", R"({"kind":"scroll","direction":"down","amount":120})"},
      {R"({"kind":"key","key":"Control+Enter"})", R"({"kind":"key","key":"Control+Enter"})"},
      {R"({"kind":"point","x":10.5,"y":0,"gesture":"click"})", R"({"kind":"point","x":10.5,"y":0.0,"gesture":"click"})"},
      {R"({"kind":"drag","target":1})", nullptr},
      {R"({"target":1})", nullptr},
      {R"({"kind":"click","target":1,"text":"x"})", nullptr},
      {R"({"kind":"click"})", nullptr},
      {R"({"kind":"type","target":1,"text":"x"})", nullptr},
      {R"({"kind":"select","target":1,"choice":{"by":"label","value":5}})", nullptr},
      {R"({"kind":"select","target":1,"choice":{"by":"value"}})", nullptr},
      {R"({"kind":"scroll","direction":"sideways","amount":1})", nullptr},
      {R"({"kind":"point","x":1,"y":2})", nullptr},
  };
  for (const auto& c : cases) {
    auto r = codec::from_text<WindowAction>(c.json);
    if (c.written == nullptr) {
      EXPECT_FALSE(r.ok()) << c.json;
      // Refused rows stop here, because the result holds no action to write back.
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.json << ": " << r.error().text();
    EXPECT_EQ(codec::to_text(*r), c.written);
    EXPECT_EQ(read_value<WindowAction>(c.json), "ok") << c.json;
  }
  // An absent gesture stays unset after reading and is not filled in, so code using the action has
  // to supply the meaning itself.
  ClickWindowAction click = std::get<ClickWindowAction>(read_ok<WindowAction>(R"({"kind":"click","target":3})"));
  EXPECT_FALSE(click.gesture.has_value());  // a single click
  EXPECT_FALSE(
      std::get<ScrollWindowAction>(read_ok<WindowAction>(R"({"kind":"scroll","direction":"up","amount":1})")).target);
  // Failures from a parsed value carry no place in the text, so the whole message can be compared.
  EXPECT_EQ(read_value<WindowAction>("5"), "invalid type: integer `5`, expected internally tagged enum WindowAction");
  EXPECT_EQ(read_value<WindowChoice>("5"), "invalid type: integer `5`, expected adjacently tagged enum WindowChoice");
  // The kind is judged before the fields: target is missing here too, but the unknown variant is
  // what gets reported.
  EXPECT_EQ(read_value<WindowAction>(R"({"kind":"drag"})"),
            "unknown variant `drag`, expected one of `click`, `type`, `select`, `scroll`, `key`, `point`");
}

TEST(WindowControl, ArgumentRecords) {
  ReadWindowArgs read = read_ok<ReadWindowArgs>(R"({"window_id":"w1"})");
  // image may be absent, and value_or(false) treats that as no image wanted.
  EXPECT_FALSE(read.image.value_or(false));
  // view_id belongs to acting, not reading: here it is refused as undeclared, while ActWindowArgs
  // below fails without it.
  EXPECT_NE(read_text<ReadWindowArgs>(R"({"window_id":"w1","view_id":"v"})"), "ok");
  ActWindowArgs act =
      read_ok<ActWindowArgs>(R"({"window_id":"w1","view_id":"v7","action":{"kind":"key","key":"Tab"},"image":true})");
  EXPECT_EQ(act.view_id, "v7");
  EXPECT_EQ(act.image, true);
  EXPECT_NE(read_text<ActWindowArgs>(R"({"window_id":"w1","action":{"kind":"key","key":"Tab"}})"), "ok");
}

TEST(WindowControl, KeyChords) {
  // A chord is zero or more distinct modifiers followed by one named key, joined by plus signs.
  for (const char* ok : {"Enter", "Control+Enter", "Control+Alt+Meta+Shift+Delete", "Shift+ArrowUp", "Space"})
    EXPECT_TRUE(is_valid_key_chord(ok)) << ok;
  // The refused chords show the limits: a modifier after the key, a modifier given twice, an empty
  // part on either side of the plus, a wrong case or a short form such as Ctrl, and key names
  // outside the accepted set, such as F5 and a.
  for (const char* bad : {"", "Enter+Control", "Control+Control+Enter", "F5", "a", "Control+", "+Enter",
                          "control+Enter", "Ctrl+Enter"})
    EXPECT_FALSE(is_valid_key_chord(bad)) << bad;
}

}  // namespace
}  // namespace qv::decl
