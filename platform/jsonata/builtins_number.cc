// Built-in functions of the number family: conversion, rounding, powers, random numbers, number pictures and aggregation.
#include <cmath>
#include <cstring>
#include <random>

#include "platform/jsonata/builtins.h"

namespace qv::jsonata::detail {

// --- numbers
bool isJsonNumberText(const std::string& s) {
  size_t i = 0, n = s.size();
  if (i < n && s[i] == '-') ++i;
  if (i >= n) return false;
  if (s[i] >= '0' && s[i] <= '9') {
    while (i < n && isdigit(static_cast<unsigned char>(s[i]))) ++i;
  } else {
    return false;
  }
  if (i < n && s[i] == '.') {
    ++i;
    if (i >= n || !isdigit(static_cast<unsigned char>(s[i]))) return false;
    while (i < n && isdigit(static_cast<unsigned char>(s[i]))) ++i;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= n || !isdigit(static_cast<unsigned char>(s[i]))) return false;
    while (i < n && isdigit(static_cast<unsigned char>(s[i]))) ++i;
  }
  return i == n;
}

QV_JSONATA_BUILTIN(fNumber) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  if (x.isNumber()) return x;
  if (x.isBool()) return Value(x.asBool() ? 1.0 : 0.0);
  if (x.isString()) {
    const std::string& s = x.asString();
    if (isJsonNumberText(s)) {
      double d = std::strtod(s.c_str(), nullptr);
      if (std::isfinite(d)) return Value(d);
    }
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X' || s[1] == 'o' || s[1] == 'O' || s[1] == 'b' || s[1] == 'B')) {
      int base = (s[1] == 'x' || s[1] == 'X') ? 16 : (s[1] == 'o' || s[1] == 'O') ? 8 : 2;
      double v = 0;
      bool ok = true;
      for (size_t i = 2; i < s.size(); ++i) {
        int d;
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
        else { ok = false; break; }
        if (d >= base) { ok = false; break; }
        v = v * base + d;
      }
      if (ok) return Value(v);
    }
  }
  failValue("D3030", -1, x);
}

QV_JSONATA_BUILTIN(fAbs) { return arg(a, 0).isUndefined() ? Value() : Value(std::fabs(arg(a, 0).asNumber())); }
QV_JSONATA_BUILTIN(fFloor) { return arg(a, 0).isUndefined() ? Value() : Value(std::floor(arg(a, 0).asNumber())); }
QV_JSONATA_BUILTIN(fCeil) { return arg(a, 0).isUndefined() ? Value() : Value(std::ceil(arg(a, 0).asNumber())); }

double shiftDecimal(double x, int places) {
  // x * 10^places without binary rounding drift: go through the shortest text
  std::string t = format::js_number_to_string(x);
  size_t e = t.find('e');
  std::string mant = e == std::string::npos ? t : t.substr(0, e);
  long exp = e == std::string::npos ? 0 : std::strtol(t.c_str() + e + 1, nullptr, 10);
  std::string s = mant + "e" + std::to_string(exp + places);
  return std::strtod(s.c_str(), nullptr);
}

QV_JSONATA_BUILTIN(fRound) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  double v = x.asNumber();
  int precision = arg(a, 1).isNumber() ? static_cast<int>(arg(a, 1).asNumber()) : 0;
  if (precision) v = shiftDecimal(v, precision);
  double r = std::floor(v + 0.5);
  double diff = r - v;
  if (std::fabs(diff) == 0.5 && std::fabs(std::fmod(r, 2)) == 1) r -= 1;
  if (precision) r = shiftDecimal(r, -precision);
  if (r == 0) r = 0;
  return Value(r);
}

QV_JSONATA_BUILTIN(fPower) {
  const Value& b = arg(a, 0);
  if (b.isUndefined()) return Value();
  double r = std::pow(b.asNumber(), arg(a, 1).asNumber());
  if (!std::isfinite(r)) {
    Failure f;
    f.code = "D3061";
    f.value = b;
    f.value2 = arg(a, 1);
    f.hasValue = true;
    throw f;
  }
  return Value(r);
}

QV_JSONATA_BUILTIN(fSqrt) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  if (x.asNumber() < 0) failValue("D3060", -1, x);
  return Value(std::sqrt(x.asNumber()));
}

QV_JSONATA_BUILTIN(fRandom) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return Value(std::uniform_real_distribution<double>(0.0, 1.0)(rng));
}

QV_JSONATA_BUILTIN(fFormatNumber) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  format::DecimalFormat df;
  if (arg(a, 2).isObject())
    for (auto& [k, v] : arg(a, 2).asObject().members)
      if (v.isString()) df.set(k, v.asString());
  try {
    return Value(format::format_number(x.asNumber(), arg(a, 1).asString(), df));
  } catch (const format::FormatError& e) {
    formatFailure(e);
  }
}

QV_JSONATA_BUILTIN(fFormatBase) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  try {
    std::optional<double> radix;
    if (arg(a, 1).isNumber()) radix = arg(a, 1).asNumber();
    return Value(format::format_base(x.asNumber(), radix));
  } catch (const format::FormatError& e) {
    formatFailure(e);
  }
}

QV_JSONATA_BUILTIN(fFormatInteger) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  try {
    return Value(format::format_integer(x.asNumber(), arg(a, 1).asString()));
  } catch (const format::FormatError& e) {
    formatFailure(e);
  }
}

QV_JSONATA_BUILTIN(fParseInteger) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  try {
    auto r = format::parse_integer(x.asString(), arg(a, 1).asString());
    return r ? Value(*r) : Value();
  } catch (const format::FormatError& e) {
    formatFailure(e);
  }
}

// --- aggregation
QV_JSONATA_BUILTIN(fSum) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  double s = 0;
  for (const Value& v : x.asArray().items) s += v.asNumber();
  return Value(s);
}

QV_JSONATA_BUILTIN(fCount) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value(0);
  return Value(x.asArray().items.size());
}

QV_JSONATA_BUILTIN(fMax) {
  const Value& x = arg(a, 0);
  if (x.isUndefined() || x.asArray().items.empty()) return Value();
  double m = -INFINITY;
  for (const Value& v : x.asArray().items) m = std::max(m, v.asNumber());
  return Value(m);
}

QV_JSONATA_BUILTIN(fMin) {
  const Value& x = arg(a, 0);
  if (x.isUndefined() || x.asArray().items.empty()) return Value();
  double m = INFINITY;
  for (const Value& v : x.asArray().items) m = std::min(m, v.asNumber());
  return Value(m);
}

QV_JSONATA_BUILTIN(fAverage) {
  const Value& x = arg(a, 0);
  if (x.isUndefined() || x.asArray().items.empty()) return Value();
  double s = 0;
  for (const Value& v : x.asArray().items) s += v.asNumber();
  return Value(s / static_cast<double>(x.asArray().items.size()));
}

}  // namespace qv::jsonata::detail
