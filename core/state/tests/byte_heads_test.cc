// The JSON heads of the byte operations, read from their bytes: the written record, or the fault.
#include <gtest/gtest.h>

#include <string>

#include "contract/codec/codec.h"
#include "core/state/byte_heads.h"

namespace qv::core {
namespace {

// Reads raw bytes into one of the head records and folds the outcome into a single string, so that
// a table row can state success and failure alike. A head that reads is written back after "ok ",
// which shows what was kept of the input; one that does not read gives the decoder's message word
// for word. The one test walks a table of such rows over the four head types, and the rows share
// nothing but a text fragment and can stand in any order.
template <class T>
std::string head(std::string_view bytes) {
  auto r = codec::from_text<T>(bytes);
  // Writing the record back shows changes that a plain success would hide: an unknown member such
  // as "extra" is gone, and headers given as x-b, x-a come back as x-a, x-b.
  return r ? "ok " + codec::to_text(*r) : r.error().message;
}

struct Case {
  const char* name;
  // A plain function pointer lets rows for different head types share one array:
  // head<HttpReadHead> and head<RealtimeSendHead> have the same signature once instantiated.
  std::string (*read)(std::string_view);
  // Owned text, because some rows build their input by joining pieces; a view or pointer would be
  // left hanging once the joined temporary is gone.
  std::string in;
  std::string want;
};

// Where an input has several faults, the row fixes which one is reported. A method of "get" is
// refused although path, query and headers are missing too, and a second permission counts as a
// duplicate before its number value is looked at. With both method and headers absent, method is
// named.
TEST(ByteHeads, ReadFromTheirBytes) {
  // Four members without the outer braces, so a row can add headers or leave them out. The
  // expected text reuses the fragment, so it also fixes the order in which these members are
  // written.
  const std::string request = R"("permission":"api","method":"POST","path":"/v1","query":{})";
  // Heads may also come as arrays, with values matched by position. Too few values give a length
  // fault, while a third value after the two of a send header gives "trailing characters". For
  // "after", 18446744073709551615 is the largest 64-bit unsigned number and reads; -1 is a wrong
  // value, and 1.0 is a wrong type even though it is whole.
  const Case cases[] = {
      // "client.http_read"
      {"read head with an empty query", head<HttpReadHead>, R"({"permission":"api","path":"/x","query":{}})",
       R"(ok {"permission":"api","path":"/x","query":{}})"},
      {"read head without query", head<HttpReadHead>, R"({"permission":"api","path":"/x"})", "missing field `query`"},
      {"query keys in byte order, the later repeat kept", head<HttpReadHead>,
       R"({"permission":"api","path":"/x","query":{"b":1,"a":[true,null],"b":{"n":"2"}}})",
       R"(ok {"permission":"api","path":"/x","query":{"a":[true,null],"b":{"n":"2"}}})"},
      {"query as an array", head<HttpReadHead>, R"({"permission":"api","path":"/x","query":[]})",
       "invalid type: sequence, expected a map"},
      {"query null", head<HttpReadHead>, R"({"permission":"api","path":"/x","query":null})",
       "invalid type: null, expected a map"},
      {"read head as three values", head<HttpReadHead>, R"(["api","/x",{"q":1}])",
       R"(ok {"permission":"api","path":"/x","query":{"q":1}})"},
      {"read head as two values", head<HttpReadHead>, R"(["api","/x"])",
       "invalid length 2, expected struct Request with 3 elements"},
      {"permission twice", head<HttpReadHead>, R"({"permission":"a","permission":1,"path":"/x","query":{}})",
       "duplicate field `permission`"},
      {"path null", head<HttpReadHead>, R"({"permission":"api","path":null,"query":{}})",
       "invalid type: null, expected a string"},
      {"read head as a text", head<HttpReadHead>, R"("GET /x")", R"(invalid type: string "GET /x", expected struct Request)"},
      {"a second value after the head", head<HttpReadHead>, R"({"permission":"api","path":"/x","query":{}} {})",
       "trailing characters"},
      {"white space after the head", head<HttpReadHead>, "{\"permission\":\"api\",\"path\":\"/x\",\"query\":{}}\r\n ",
       R"(ok {"permission":"api","path":"/x","query":{}})"},
      // "client.http_request"
      {"request head", head<HttpRequestHead>, "{" + request + R"(,"headers":{"x-b":"2","x-a":"1"},"extra":[1]})",
       "ok {" + request + R"(,"headers":{"x-a":"1","x-b":"2"}})"},
      {"method in lower case", head<HttpRequestHead>, R"({"permission":"api","method":"get"})",
       "unknown variant `get`, expected one of `GET`, `POST`, `PUT`, `PATCH`, `DELETE`"},
      {"method as an object holding null", head<HttpRequestHead>,
       R"({"permission":"api","method":{"GET":null},"path":"/","query":{},"headers":{}})",
       R"(ok {"permission":"api","method":"GET","path":"/","query":{},"headers":{}})"},
      {"request head without headers", head<HttpRequestHead>, "{" + request + "}", "missing field `headers`"},
      {"without method and headers", head<HttpRequestHead>, R"({"permission":"api","path":"/","query":{}})",
       "missing field `method`"},
      {"a header value that is a number", head<HttpRequestHead>, "{" + request + R"(,"headers":{"x-n":1}})",
       "invalid type: integer `1`, expected a string"},
      {"request head as four values", head<HttpRequestHead>, R"(["api","PUT","/",{}])",
       "invalid length 4, expected struct Request with 5 elements"},
      // "connection.realtime.read"
      {"after zero", head<RealtimeReadHead>, R"({"session":"s","after":0})", R"(ok {"session":"s","after":0})"},
      {"after the largest sequence", head<RealtimeReadHead>, R"({"session":"s","after":18446744073709551615})",
       R"(ok {"session":"s","after":18446744073709551615})"},
      {"after below zero", head<RealtimeReadHead>, R"({"session":"s","after":-1})",
       "invalid value: integer `-1`, expected u64"},
      {"after as a text", head<RealtimeReadHead>, R"({"session":"s","after":"5"})",
       R"(invalid type: string "5", expected u64)"},
      {"after with a fraction", head<RealtimeReadHead>, R"({"session":"s","after":1.0})",
       "invalid type: floating point `1.0`, expected u64"},
      {"read body of one value", head<RealtimeReadHead>, R"(["s"])",
       "invalid length 1, expected struct ReadBody with 2 elements"},
      {"read body as a text", head<RealtimeReadHead>, R"("s")", R"(invalid type: string "s", expected struct ReadBody)"},
      // "connection.realtime.send"
      {"send header with an extra member", head<RealtimeSendHead>, R"({"session":"s","extra":{"a":1},"kind":"text"})",
       R"(ok {"session":"s","kind":"text"})"},
      {"send header of three values", head<RealtimeSendHead>, R"(["s","text","more"])", "trailing characters"},
      {"send header without kind", head<RealtimeSendHead>, R"({"session":"s"})", "missing field `kind`"},
      {"send header as a number", head<RealtimeSendHead>, "1", "invalid type: integer `1`, expected struct SendHeader"},
  };
  // EXPECT_EQ does not stop the loop, so one run reports each row that differs, labelled with its
  // name.
  for (const Case& c : cases) EXPECT_EQ(c.read(c.in), c.want) << c.name;
}

}  // namespace
}  // namespace qv::core
