// Domain to ASCII over ICU's UTS #46 implementation.
#include <unicode/uidna.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/url/host.h"

namespace qv::url {

namespace {

// Meant for the finished name: mapping can create these bytes from other characters (U+FF0F
// becomes '/'), so testing the input alone would not be enough.
bool forbidden_domain_byte(unsigned char c) {
  switch (c) {
    case ' ': case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@': case '[':
    case '\\': case ']': case '^': case '|': case 0x7F:
      return true;
    default:
      return c < 0x20;
  }
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Ignores case because labels are tested before anything has lower-cased them.
bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' && label[2] == '-' &&
         label[3] == '-';
}

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Errors that only matter with hyphen and DNS length checks, which URLs do not make.
constexpr uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
// Errors that say a label's Punycode is bad; domain_to_ascii forgives them for labels that are
// wholly ASCII.
constexpr uint32_t kAceErrors = UIDNA_ERROR_PUNYCODE | UIDNA_ERROR_INVALID_ACE_LABEL;

// The static is set once, on the first call, and shared from then on. A failed open is remembered
// too: later calls get nullptr again and icu_to_ascii keeps returning false.
const UIDNA* uts46() {
  static const UIDNA* idna = [] {
    UErrorCode ec = U_ZERO_ERROR;
    UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                   UIDNA_NONTRANSITIONAL_TO_UNICODE,
                               &ec);
    return U_SUCCESS(ec) ? p : nullptr;
  }();
  return idna;
}

// ToASCII of `name`; false on a failure of ICU itself.
bool icu_to_ascii(std::string_view name, std::string& out, uint32_t& errors) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return false;
  out.assign(name.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode ec = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t n = uidna_nameToASCII_UTF8(idna, name.data(), static_cast<int32_t>(name.size()), out.data(),
                                       static_cast<int32_t>(out.size()), &info, &ec);
    // On overflow ICU returns the length it needs, so the second attempt gets that size plus one
    // byte for the terminator. A second overflow ends the loop and counts as a failure.
    if (ec == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(n) + 1, '\0');
      continue;
    }
    // `ec` reports trouble in ICU itself; what is wrong with the name comes back in info.errors,
    // which the caller judges.
    if (U_FAILURE(ec)) return false;
    out.resize(static_cast<size_t>(n));
    errors = info.errors;
    return true;
  }
  return false;
}

// Splits on the four dots UTS #46 maps to '.': U+002E, U+3002, U+FF0E, U+FF61.
std::vector<std::string_view> split_labels(std::string_view s) {
  // The views point into `s`, which must outlive them. There is one label more than there are
  // dots, so "a." gives "a" and "", and an empty `s` gives one empty label.
  std::vector<std::string_view> labels;
  size_t start = 0;
  for (size_t i = 0; i < s.size();) {
    size_t width = 0;
    if (s[i] == '.') width = 1;
    else if (s.compare(i, 3, "\xE3\x80\x82") == 0 || s.compare(i, 3, "\xEF\xBC\x8E") == 0 ||
             s.compare(i, 3, "\xEF\xBD\xA1") == 0)
      width = 3;
    if (width == 0) {
      ++i;
      continue;
    }
    labels.push_back(s.substr(start, i - start));
    i += width;
    start = i;
  }
  labels.push_back(s.substr(start));
  return labels;
}

}  // namespace

qv::Result<std::string, UrlError> domain_to_ascii(std::string_view domain) {
  const UrlError failure{"domain-to-ASCII"};
  std::string result;
  bool plain = is_ascii(domain);
  if (plain) {
    // A single label with the ACE prefix sends the whole name through ICU, because its Punycode
    // has to be checked.
    for (std::string_view label : split_labels(domain)) plain = plain && !starts_with_ace_prefix(label);
  }
  if (plain) {
    result.reserve(domain.size());
    for (char c : domain) result.push_back(ascii_lower(c));
  } else {
    // ASCII labels with the ACE prefix whose Punycode does not decode stay as they are (lower-cased). They
    // are set aside under the stand-in label "a" so the rest of the name goes through IDNA, bidi checks
    // included, and put back by position.
    std::string name;
    std::vector<std::optional<std::string>> kept;
    for (std::string_view label : split_labels(domain)) {
      // `kept` gains one entry per label, so it is empty only before the first. Whichever dot
      // split the labels, `name` gets a plain '.'.
      if (!kept.empty()) name.push_back('.');
      kept.emplace_back();
      if (starts_with_ace_prefix(label) && is_ascii(label)) {
        std::string single;
        uint32_t errors = 0;
        if (!icu_to_ascii(label, single, errors)) return qv::Err(failure);
        // Set aside only when bad Punycode is the sole error beyond the ignored ones. With any
        // other error the label stays in `name` and is judged with the rest.
        if ((errors & kAceErrors) != 0 && (errors & ~(kAceErrors | kIgnoredErrors)) == 0) {
          std::string lowered;
          for (char c : label) lowered.push_back(ascii_lower(c));
          kept.back() = std::move(lowered);
          name.push_back('a');
          continue;
        }
      }
      name.append(label);
    }
    uint32_t errors = 0;
    if (!icu_to_ascii(name, result, errors)) return qv::Err(failure);
    if ((errors & ~kIgnoredErrors) != 0) return qv::Err(failure);
    bool any_kept = false;
    for (const auto& k : kept) any_kept = any_kept || k.has_value();
    if (any_kept) {
      std::vector<std::string_view> labels = split_labels(result);
      if (labels.size() != kept.size()) return qv::Err(failure);  // a mapping made new labels
      // The labels are views into `result`, so the new name is built apart and moved in only when
      // they are no longer needed.
      std::string restored;
      for (size_t i = 0; i < labels.size(); ++i) {
        if (i > 0) restored.push_back('.');
        restored += kept[i] ? std::string_view(*kept[i]) : labels[i];
      }
      result = std::move(restored);
    }
  }
  // Empty labels are among the ignored errors, so a name that maps to nothing, such as a lone soft
  // hyphen (U+00AD), is caught here.
  if (result.empty()) return qv::Err(failure);
  for (char c : result) {
    if (forbidden_domain_byte(static_cast<unsigned char>(c))) return qv::Err(UrlError{"domain-invalid-code-point"});
  }
  return result;
}

}  // namespace qv::url
