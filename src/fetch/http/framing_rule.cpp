/*
 * Judges from a response's Content-Length and Transfer-Encoding values whether its body's end is
 * certain, returning an empty Error on success or a failure carrying a failure_text cause.
 * Transfer-Encoding lines, when present, decide alone. Content-Length values are split on commas,
 * trimmed and parsed as overflow-checked decimals.
 */
#include "fetch/http/framing_rule.h"

#include <algorithm>
#include <cstdint>

#include "base/text.h"
#include "fetch/http/failure_text.h"

namespace fetch::http {
namespace {

// The elements of a comma-separated list, each without the blanks around it.
std::vector<std::string_view> listElements(std::string_view value) {
  std::vector<std::string_view> out;
  for (;;) {
    const size_t comma = value.find(',');
    // "5," yields "5" and an empty element, which decimal refuses; "" yields one empty element.
    out.push_back(base::text::trim(value.substr(0, comma)));
    if (comma == std::string_view::npos) return out;
    value.remove_prefix(comma + 1);
  }
}

std::optional<uint64_t> decimal(std::string_view s) {
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Refuses any value above UINT64_MAX: for "18446744073709551616", v = 1844674407370955161
    // exceeds (UINT64_MAX - 6) / 10.
    if (v > (UINT64_MAX - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

}  // namespace

base::Error framingFault(const std::vector<std::string>& lengths, const std::vector<std::string>& codings) {
  if (!codings.empty()) {
    std::string joined;
    std::vector<std::string_view> all;
    for (const std::string& c : codings) {
      joined += (joined.empty() ? "" : ", ") + c;
      for (std::string_view e : listElements(c)) all.push_back(e);
    }
    // "Chunked" is taken; "gzip", "gzip, chunked" or "chunked" on two lines are refused.
    if (all.size() != 1 || !base::text::equalsIgnoreCase(all[0], "chunked")) {
      return base::Error::failure(unsupportedTransferEncodingCause(joined));
    }
    return {};
  }
  std::optional<std::pair<uint64_t, std::string>> first;
  for (const std::string& line : lengths) {
    for (std::string_view e : listElements(line)) {
      const auto v = decimal(e);
      if (!v) return base::Error::failure(invalidContentLengthCause(line));
      if (!first) {
        first.emplace(*v, std::string(e));
      } else if (first->first != *v) {
        return base::Error::failure(conflictingContentLengthCause(first->second, e));
      }
    }
  }
  return {};
}

}  // namespace fetch::http
