#pragma once
// The stand-in tool's log (STANDIN_LOG): the one place its record line is written down, for the
// tool that appends it and the tests that read it back, with the small JSON string handling
// they need. The standard library alone, as the tool has.

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

/// The record line's two keys, in this order: {"args":[...],"cwd":"..."}.
inline constexpr std::string_view argsKey = "{\"args\":", cwdKey = ",\"cwd\":";

/// `s` as a JSON string literal: \" \\ \n \r \t escaped, \u00XX for other control bytes, every
/// other byte unchanged (UTF-8 stays UTF-8).
inline std::string jsonText(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

/// The line one run appends to the log: {"args":["word1","word2",...],"cwd":"/the/dir"}, then
/// "\n".
inline std::string logRecord(const std::vector<std::string>& args, std::string_view cwd) {
  std::string record(argsKey);
  record += "[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) record += ",";
    record += jsonText(args[i]);
  }
  record += "]";
  record += cwdKey;
  return record + jsonText(cwd) + "}\n";
}

/// Reads a JSON string literal at s[i] (which must be '"'); leaves i after it. Handles the
/// escapes \" \\ \/ \b \f \n \r \t and \uXXXX (surrogate pairs too), giving UTF-8.
inline std::optional<std::string> readJsonString(std::string_view s, size_t& i) {
  if (i >= s.size() || s[i] != '"') return std::nullopt;
  ++i;
  std::string out;
  auto hex4 = [&](size_t at) -> long {
    if (at + 4 > s.size()) return -1;
    long v = 0;
    for (size_t k = at; k < at + 4; ++k) {
      char c = s[k];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  };
  auto putUtf8 = [&](unsigned long cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xc0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xe0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    }
  };
  while (i < s.size()) {
    char c = s[i++];
    if (c == '"') return out;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i >= s.size()) return std::nullopt;
    char e = s[i++];
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        long cp = hex4(i);
        if (cp < 0) return std::nullopt;
        i += 4;
        if (cp >= 0xd800 && cp < 0xdc00 && i + 6 <= s.size() && s[i] == '\\' && s[i + 1] == 'u') {
          long low = hex4(i + 2);
          if (low >= 0xdc00 && low < 0xe000) {
            cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
            i += 6;
          }
        }
        putUtf8(static_cast<unsigned long>(cp));
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

/// A JSON list of strings, such as ["a", "b"]; nullopt when `s` is not one.
inline std::optional<std::vector<std::string>> readJsonStringList(std::string_view s, size_t& i) {
  auto skip = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  skip();
  if (i >= s.size() || s[i] != '[') return std::nullopt;
  ++i;
  std::vector<std::string> list;
  skip();
  if (i < s.size() && s[i] == ']') {
    ++i;
    return list;
  }
  while (true) {
    skip();
    auto item = readJsonString(s, i);
    if (!item) return std::nullopt;
    list.push_back(std::move(*item));
    skip();
    if (i < s.size() && s[i] == ',') {
      ++i;
      continue;
    }
    if (i < s.size() && s[i] == ']') {
      ++i;
      return list;
    }
    return std::nullopt;
  }
}

/// One run of the stand-in: the arguments it received (its own name left out) and its
/// working directory.
struct Record {
  std::vector<std::string> args;
  std::string cwd;
};

/// The records of a STANDIN_LOG file, in the order of the runs; a line that does not parse
/// gives a record with the cwd "<unreadable record>".
inline std::vector<Record> readLog(const std::string& logPath) {
  std::vector<Record> records;
  std::ifstream in(logPath, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    Record r;
    size_t i = argsKey.size();
    std::optional<std::vector<std::string>> args;
    std::optional<std::string> cwd;
    if (line.rfind(argsKey, 0) == 0 && (args = readJsonStringList(line, i)) &&
        line.compare(i, cwdKey.size(), cwdKey) == 0) {
      i += cwdKey.size();
      cwd = readJsonString(line, i);
    }
    if (args && cwd) {
      r.args = std::move(*args);
      r.cwd = std::move(*cwd);
    } else {
      r.cwd = "<unreadable record>";
    }
    records.push_back(std::move(r));
  }
  return records;
}

}  // namespace standin
