// Built-in functions of the number family: conversion, rounding, powers, random numbers, number pictures and aggregation.
#include <cmath>
#include <cstring>
#include <random>

#include "platform/jsonata/builtins.h"

namespace qv::jsonata::detail {

// --- numbers
bool is_json_number_text(const std::string& s) {
  // A single left-to-right scan: optional minus, digits, optional fraction, optional exponent.
  // "-1.5e3" passes; "+1", ".5", "1." and "1e" do not.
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
  // The whole text must be consumed, so trailing characters or spaces, as in "12 ", make it fail.
  return i == n;
}

QV_JSONATA_BUILTIN(builtin_number) {
  const Value& x = arg(a, 0);
  if (x.is_undefined()) return Value();
  if (x.is_number()) return x;
  if (x.is_bool()) return Value(x.as_bool() ? 1.0 : 0.0);
  if (x.is_string()) {
    const std::string& s = x.as_string();
    if (is_json_number_text(s)) {
      double d = std::strtod(s.c_str(), nullptr);
      // Text such as "1e999" has valid syntax but overflows to infinity; it falls through to the
      // D3030 failure below.
      if (std::isfinite(d)) return Value(d);
    }
    // More than two characters are required so that at least one digit follows the prefix; "0x"
    // alone is refused.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X' || s[1] == 'o' || s[1] == 'O' || s[1] == 'b' || s[1] == 'B')) {
      int base = (s[1] == 'x' || s[1] == 'X') ? 16 : (s[1] == 'o' || s[1] == 'O') ? 8 : 2;
      double v = 0;
      bool ok = true;
      for (size_t i = 2; i < s.size(); ++i) {
        int d;
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
        // Letters map to 10 and up, and the base check then rejects those too large. "0x1F" gives
        // 1 * 16 + 15 = 31, while "0b12" stops at the 2.
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
        else { ok = false; break; }
        if (d >= base) { ok = false; break; }
        v = v * base + d;
      }
      if (ok) return Value(v);
    }
  }
  fail_value("D3030", -1, x);
}

QV_JSONATA_BUILTIN(builtin_abs) { return arg(a, 0).is_undefined() ? Value() : Value(std::fabs(arg(a, 0).as_number())); }
QV_JSONATA_BUILTIN(builtin_floor) { return arg(a, 0).is_undefined() ? Value() : Value(std::floor(arg(a, 0).as_number())); }
QV_JSONATA_BUILTIN(builtin_ceil) { return arg(a, 0).is_undefined() ? Value() : Value(std::ceil(arg(a, 0).as_number())); }

double shift_decimal(double x, int places) {
  // x * 10^places without binary rounding drift: go through the shortest text
  std::string t = format::js_number_to_string(x);
  size_t e = t.find('e');
  std::string mant = e == std::string::npos ? t : t.substr(0, e);
  // The text may already carry an exponent, so places is added to it: "1e-7" shifted by 3 becomes
  // "1e-4".
  long exp = e == std::string::npos ? 0 : std::strtol(t.c_str() + e + 1, nullptr, 10);
  // 1.005 shifted by 2 is parsed from "1.005e2" as 100.5, where a binary multiplication by 100
  // would fall just below it.
  std::string s = mant + "e" + std::to_string(exp + places);
  return std::strtod(s.c_str(), nullptr);
}

QV_JSONATA_BUILTIN(builtin_round) {
  const Value& x = arg(a, 0);
  if (x.is_undefined()) return Value();
  double v = x.as_number();
  int precision = arg(a, 1).is_number() ? static_cast<int>(arg(a, 1).as_number()) : 0;
  // Shifts the digit to be rounded to the units place; a negative precision rounds to tens,
  // hundreds and so on.
  if (precision) v = shift_decimal(v, precision);
  double r = std::floor(v + 0.5);
  double diff = r - v;
  // Ties go to the even neighbour. 2.5 first becomes 3, which is odd and exactly 0.5 away, so it
  // drops to 2; 3.5 becomes 4 and stays. With precision -1, 125 goes to 12.5, 13, 12 and back to
  // 120.
  if (std::fabs(diff) == 0.5 && std::fabs(std::fmod(r, 2)) == 1) r -= 1;
  if (precision) r = shift_decimal(r, -precision);
  if (r == 0) r = 0;
  return Value(r);
}

QV_JSONATA_BUILTIN(builtin_power) {
  const Value& b = arg(a, 0);
  if (b.is_undefined()) return Value();
  double r = std::pow(b.as_number(), arg(a, 1).as_number());
  // Catches overflow as well as NaN, for example a negative base with a fractional exponent. The
  // failure is built by hand because it carries both base and exponent.
  if (!std::isfinite(r)) {
    Failure f;
    f.code = "D3061";
    f.value = b;
    f.value2 = arg(a, 1);
    f.has_value = true;
    throw f;
  }
  return Value(r);
}

QV_JSONATA_BUILTIN(builtin_sqrt) {
  const Value& x = arg(a, 0);
  if (x.is_undefined()) return Value();
  // std::sqrt would return NaN for a negative number, so it is reported as D3060 instead.
  if (x.as_number() < 0) fail_value("D3060", -1, x);
  return Value(std::sqrt(x.as_number()));
}

QV_JSONATA_BUILTIN(builtin_random) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  // The range is half open: 0 can occur, 1 is excluded.
  return Value(std::uniform_real_distribution<double>(0.0, 1.0)(rng));
}

QV_JSONATA_BUILTIN(builtin_format_number) {
  const Value& x = arg(a, 0);
  if (x.is_undefined()) return Value();
  // Starts from the default symbols; options whose value is not a string are skipped and leave the
  // default in place.
  format::DecimalFormat df;
  if (arg(a, 2).is_object())
    for (auto& [k, v] : arg(a, 2).as_object().members)
      if (v.is_string()) df.set(k, v.as_string());
  try {
    return Value(format::format_number(x.as_number(), arg(a, 1).as_string(), df));
  } catch (const format::FormatError& e) {
    format_failure(e);
  }
}

QV_JSONATA_BUILTIN(builtin_format_base) {
  const Value& x = arg(a, 0);
  if (x.is_undefined()) return Value();
  try {
    // Stays empty when no numeric radix is given, which leaves the choice of base to format_base.
    std::optional<double> radix;
    if (arg(a, 1).is_number()) radix = arg(a, 1).as_number();
    return Value(format::format_base(x.as_number(), radix));
  } catch (const format::FormatError& e) {
    format_failure(e);
  }
}

QV_JSONATA_BUILTIN(builtin_format_integer) {
  const Value& x = arg(a, 0);
  if (x.is_undefined()) return Value();
  try {
    return Value(format::format_integer(x.as_number(), arg(a, 1).as_string()));
  } catch (const format::FormatError& e) {
    format_failure(e);
  }
}

QV_JSONATA_BUILTIN(builtin_parse_integer) {
  const Value& x = arg(a, 0);
  if (x.is_undefined()) return Value();
  try {
    auto r = format::parse_integer(x.as_string(), arg(a, 1).as_string());
    // Text for which parse_integer returns no value gives undefined; only a FormatError becomes a
    // failure.
    return r ? Value(*r) : Value();
  } catch (const format::FormatError& e) {
    format_failure(e);
  }
}

// --- aggregation
QV_JSONATA_BUILTIN(builtin_sum) {
  const Value& x = arg(a, 0);
  if (x.is_undefined()) return Value();
  // An empty array sums to 0, whereas max, min and average return undefined for it.
  double s = 0;
  for (const Value& v : x.as_array().items) s += v.as_number();
  return Value(s);
}

QV_JSONATA_BUILTIN(builtin_count) {
  const Value& x = arg(a, 0);
  // Undefined counts as zero items here, while the other aggregates pass undefined on.
  if (x.is_undefined()) return Value(0);
  return Value(x.as_array().items.size());
}

QV_JSONATA_BUILTIN(builtin_max) {
  const Value& x = arg(a, 0);
  if (x.is_undefined() || x.as_array().items.empty()) return Value();
  // Negative infinity is the neutral start for a maximum. The empty check above keeps it from
  // being returned as a result.
  double m = -INFINITY;
  for (const Value& v : x.as_array().items) m = std::max(m, v.as_number());
  return Value(m);
}

QV_JSONATA_BUILTIN(builtin_min) {
  const Value& x = arg(a, 0);
  if (x.is_undefined() || x.as_array().items.empty()) return Value();
  // Mirror image of builtin_max: any finite item is below the starting value.
  double m = INFINITY;
  for (const Value& v : x.as_array().items) m = std::min(m, v.as_number());
  return Value(m);
}

QV_JSONATA_BUILTIN(builtin_average) {
  const Value& x = arg(a, 0);
  // The empty check also prevents a division of 0 by 0 in the last line.
  if (x.is_undefined() || x.as_array().items.empty()) return Value();
  double s = 0;
  for (const Value& v : x.as_array().items) s += v.as_number();
  return Value(s / static_cast<double>(x.as_array().items.size()));
}

}  // namespace qv::jsonata::detail
