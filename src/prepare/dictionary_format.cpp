#include "prepare/dictionary_format.h"

void AppendEscapedLabel(std::string_view label, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : label) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || byte == '%') {
      out->push_back('%');
      out->push_back(kHex[byte >> 4]);
      out->push_back(kHex[byte & 0xF]);
    } else {
      out->push_back(c);
    }
  }
}

void AppendTagLayoutEntry(uint32_t code, std::string_view label, std::string* out) {
  AppendEscapedLabel(label, out);
  out->append(" 0 ");
  out->append(std::to_string(code));
  out->append(" 0 -\n");
}

void AppendUrlLayoutEntry(uint32_t code, std::string_view label, std::string* out) {
  out->append("- 0 0 ");
  out->append(std::to_string(code));
  out->push_back(' ');
  AppendEscapedLabel(label, out);
  out->push_back('\n');
}
