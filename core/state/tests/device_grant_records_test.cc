// The three kinds of access kept in "device.json", read from JSON text and from buffered values: the
// same record must come out of both, and a refused record must name the same fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/codec/tests/read_through.h"
#include "contract/device/device_records.h"

namespace qv::core {
namespace {

using codec::testing::From;

// "ok <written form>" or the reader's message without its place.
template <class T>
std::string outcome(From from, std::string_view text) {
  // The record starts value-initialised and is written out again only when the read succeeded, so
  // a half-filled record from a refused read never shows up in the result.
  T out{};
  auto r = codec::testing::read_through(from, text, out);
  // Folding success and failure into one string lets a single comparison check both: on success
  // every written field counts, on failure the message does. The "ok " prefix keeps an accepted
  // record from being taken for an error message.
  return r ? "ok " + codec::to_text(out) : r.error().message;
}

// One input with the outcome expected from each source.
struct Case {
  const char* name;
  std::string in;
  std::string want;          // from both sources, unless `want_text` differs
  // Left empty it means "same as `want`", so an empty outcome cannot be expected from the text
  // source alone.
  std::string want_text{};   // from text, when the text reader words it its own way
};

// Reads each input twice, once per source. The checks are EXPECT, so one mismatch does not stop
// the later cases, and the suffix in the failure message tells which source went wrong.
template <class T>
void check_both_sources(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(outcome<T>(From::Content, c.in), c.want) << c.name << " (buffered)";
    // For example, six values for a Grant must give "invalid length 6, ..." when buffered but
    // "trailing characters" from text, whereas four values leave `want_text` empty and must give
    // the same message from both.
    EXPECT_EQ(outcome<T>(From::Text, c.in), c.want_text.empty() ? c.want : c.want_text) << c.name << " (text)";
  }
}

// The array form has no keys, so position decides the field: window, permission, path, name, time.
// Adding or moving a field of Grant changes these arrays as well as the counts of 5 in the
// messages.
TEST(DeviceGrantRecords, GrantFromTextAndBuffered) {
  // Serves as input and as expected output, so its key order, lack of spaces and unescaped Korean
  // text must be exactly what the writer produces.
  const std::string full = R"({"window_id":"w","permission":"docs","root_path":"/home/u/문서","root_name":"문서","granted_at":"t"})";
  check_both_sources<Grant>({
      {"all five keys", full, "ok " + full},
      {"an undeclared key of any shape is skipped",
       R"({"window_id":"w","note":{"a":[1,{"b":null}]},"permission":"docs","root_path":"/home/u/문서","root_name":"문서","granted_at":"t"})",
       "ok " + full},
      {"without root_name",
       R"({"window_id":"w","permission":"docs","root_path":"/r","granted_at":"t"})", "missing field `root_name`"},
      {"without anything names the first key", "{}", "missing field `window_id`"},
      {"five texts in order", R"(["w","docs","/home/u/문서","문서","t"])", "ok " + full},
      {"four texts", R"(["w","docs","/r","r"])", "invalid length 4, expected struct Grant with 5 elements"},
      {"six values", R"(["w","docs","/r","r","t",1])", "invalid length 6, expected 5 elements in sequence",
       "trailing characters"},
      {"a null root path",
       R"({"window_id":"w","permission":"docs","root_path":null,"root_name":"r","granted_at":"t"})",
       "invalid type: null, expected a string"},
      {"a time given as a number",
       R"({"window_id":"w","permission":"docs","root_path":"/r","root_name":"r","granted_at":5})",
       "invalid type: integer `5`, expected a string"},
      {"a string where the record belongs", R"("w")", R"(invalid type: string "w", expected struct Grant)"},
  });
}

// An unknown key such as "scope" is dropped and does not come back in the written form, but a
// repeated known key is refused; the second "app_id" does not replace the first.
TEST(DeviceGrantRecords, PcAccessFromTextAndBuffered) {
  const std::string full = R"({"app_id":"a","permission":"all","granted_at":"t"})";
  check_both_sources<PcAccess>({
      {"three keys", full, "ok " + full},
      {"scope is not a key of its own", R"({"app_id":"a","permission":"all","scope":"pc","granted_at":"t"})",
       "ok " + full},
      {"without the time", R"({"app_id":"a","permission":"all"})", "missing field `granted_at`"},
      {"three texts", R"(["a","all","t"])", "ok " + full},
      {"two texts", R"(["a","all"])", "invalid length 2, expected struct PcAccess with 3 elements"},
      {"four values", R"(["a","all","t","x"])", "invalid length 4, expected 3 elements in sequence",
       "trailing characters"},
      {"the app twice", R"({"app_id":"a","app_id":"b","permission":"all","granted_at":"t"})",
       "duplicate field `app_id`"},
      {"null", "null", "invalid type: null, expected struct PcAccess"},
  });
}

// Folder and access are enumerations that may be given as a bare name or as an object with that
// name as its single key and null beside it. Both spellings are written back as the bare name.
TEST(DeviceGrantRecords, DefaultFolderAccessFromTextAndBuffered) {
  // The arguments are pasted in as raw JSON, so a caller supplies the quotes for a string; passing
  // 3 or {} without them makes the field a number or an object.
  const auto with = [](std::string_view folder, std::string_view access) {
    return R"({"app_id":"a","permission":"docs","folder":)" + std::string(folder) + R"(,"access":)" +
           std::string(access) + R"(,"granted_at":"t"})";
  };
  // Four spellings must all end in this one form: bare names, the folder as an object, the access
  // as an object, and the five-value array.
  const std::string music_read = "ok " + with(R"("music")", R"("read")");
  check_both_sources<DefaultFolderAccess>({
      {"named folder and access", with(R"("music")", R"("read")"), music_read},
      {"read and write", with(R"("videos")", R"("readwrite")"), "ok " + with(R"("videos")", R"("readwrite")")},
      {"folder as an object holding null", with(R"({"music":null})", R"("read")"), music_read},
      {"access as an object holding null", with(R"("music")", R"({"read":null})"), music_read},
      {"folder name with a capital", with(R"("Desktop")", R"("read")"),
       "unknown variant `Desktop`, expected one of `desktop`, `documents`, `downloads`, `pictures`, `music`, `videos`"},
      {"access that is not one of the two", with(R"("music")", R"("write")"),
       "unknown variant `write`, expected `read` or `readwrite`"},
      {"folder as a number", with("3", R"("read")"), "invalid type: integer `3`, expected string or map",
       "expected value"},
      {"folder as an empty object", with("{}", R"("read")"), "invalid value: map, expected map with a single key",
       "expected value"},
      {"without access", R"({"app_id":"a","permission":"docs","folder":"music","granted_at":"t"})",
       "missing field `access`"},
      {"five values in order", R"(["a","docs","music","read","t"])", music_read},
      {"four values", R"(["a","docs","music","read"])",
       "invalid length 4, expected struct DefaultFolderAccess with 5 elements"},
  });
}

// Here `{"read":{}}` counts as "read" and is written back as the bare name, while a number beside
// the name or a second name is refused.
TEST(DeviceGrantRecords, EnumerationValuesOnlyBufferedFormsAccept) {
  const auto with_access = [](std::string_view access) {
    return R"({"app_id":"a","permission":"docs","folder":"music","access":)" + std::string(access) +
           R"(,"granted_at":"t"})";
  };
  // Hides the Case of the enclosing namespace, and holds one expected outcome because a single
  // source is read.
  struct Case {
    const char* name;
    std::string in;
    std::string buffered;
  } cases[] = {
      {"an empty object beside the name", with_access(R"({"read":{}})"),
       "ok " + with_access(R"("read")")},
      {"a number beside the name", with_access(R"({"read":1})"), "invalid type: integer `1`, expected unit"},
      {"two names", with_access(R"({"read":null,"readwrite":null})"),
       "invalid value: map, expected map with a single key"},
  };
  // Calls outcome directly, since check_both_sources would also demand a result from the text
  // reader.
  for (const Case& c : cases) EXPECT_EQ(outcome<DefaultFolderAccess>(From::Content, c.in), c.buffered) << c.name;
}

}  // namespace
}  // namespace qv::core
