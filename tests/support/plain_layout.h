// The layout rules of the printer written the plain way, one byte at a time, for the tests and
// fuzz targets to hold the block-driven layout to.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tollcaller::testing {

inline bool isJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The layout rules one byte at a time, for a document that passed the check.
inline std::string plainLayout(std::string_view doc) {
  std::string out;
  size_t depth = 0;
  auto line = [&](size_t d) { out += '\n' + std::string(2 * d, ' '); };
  for (size_t i = 0; i < doc.size(); ++i) {
    const char c = doc[i];
    if (isJsonBlank(c)) continue;
    if (c == '"') {
      out += '"';
      for (++i; doc[i] != '"'; ++i) {
        if (doc[i] == '\\') {
          out.append(doc.substr(i, 2));
          ++i;
        } else if (doc[i] == '<') {
          out += "\\u003c";
        } else if (doc[i] == '>') {
          out += "\\u003e";
        } else if (doc[i] == '&') {
          out += "\\u0026";
        } else if (doc.compare(i, 3, "\xe2\x80\xa8") == 0) {
          out += "\\u2028";
          i += 2;
        } else if (doc.compare(i, 3, "\xe2\x80\xa9") == 0) {
          out += "\\u2029";
          i += 2;
        } else {
          out += doc[i];
        }
      }
      out += '"';
    } else if (c == '{' || c == '[') {
      size_t j = i + 1;
      while (isJsonBlank(doc[j])) ++j;
      out += c;
      if (doc[j] == c + 2) {
        out += static_cast<char>(c + 2);
        i = j;
      } else {
        line(++depth);
      }
    } else if (c == '}' || c == ']') {
      line(--depth);
      out += c;
    } else if (c == ',') {
      out += ',';
      line(depth);
    } else if (c == ':') {
      out += ": ";
    } else {
      out += c;
    }
  }
  return out + '\n';
}

}  // namespace tollcaller::testing
