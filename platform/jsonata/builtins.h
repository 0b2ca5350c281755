// Internal: the built-in functions, by family (builtins_<family>.cc), and what they share.
#pragma once

#include <string>
#include <vector>

#include "platform/jsonata/eval.h"
#include "platform/jsonata/format/format.h"

namespace qv::jsonata::detail {

using Args = std::vector<Value>;
#define QV_JSONATA_BUILTIN(name) Value name(Ctx& ctx, Args& a, const Value& input, Frame* env)

// The argument at i, or undefined.
inline const Value& arg(Args& a, size_t i) {
  static const Value undef;
  return i < a.size() ? a[i] : undef;
}

// A result sequence of the items.
inline Value seqOf(std::vector<Value> items) {
  Value s = makeSequence();
  s.asArray().items = std::move(items);
  return s;
}

// A failure of the picture and date-time functions as the evaluator's failure.
[[noreturn]] void formatFailure(const format::FormatError& e);

// The clock of this evaluation (read once, then the same for every call).
int64_t evalNowMillis(Ctx& ctx);

Value fSum(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fCount(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fMax(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fMin(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fAverage(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fString(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fSubstring(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fSubstringBefore(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fSubstringAfter(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fLowercase(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fUppercase(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fLength(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fTrim(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fPad(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fMatch(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fContains(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fReplace(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fSplit(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fJoin(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fFormatNumber(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fFormatBase(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fFormatInteger(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fParseInteger(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fNumber(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fFloor(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fCeil(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fRound(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fAbs(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fSqrt(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fPower(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fRandom(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fBoolean(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fNot(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fMap(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fZip(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fFilter(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fSingle(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fReduce(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fSift(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fKeys(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fLookup(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fAppend(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fExists(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fSpread(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fMerge(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fReverse(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fEach(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fError(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fAssert(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fType(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fSort(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fShuffle(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fDistinct(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fBase64encode(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fBase64decode(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fDecodeUrlComponent(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fDecodeUrl(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fEval(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fToMillis(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fFromMillis(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fNow(Ctx& ctx, Args& a, const Value& input, Frame* env);
Value fMillis(Ctx& ctx, Args& a, const Value& input, Frame* env);

}  // namespace qv::jsonata::detail
