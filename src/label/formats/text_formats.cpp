// The two formats of lines of text: text, for reading, and tsv, for
// tables; both write a label's control bytes (and tsv its separators) %XX.

#include <algorithm>
#include <string>
#include <string_view>

#include "label/formats/writers.h"

namespace {

constexpr const char* kHex = "0123456789ABCDEF";

// Writes two upper-case hex digits, high half first: a tab (0x09) becomes %09 and `|` (0x7C)
// becomes %7C.
void append_hex_escape(unsigned char byte, std::string* out) {
  out->push_back('%');
  out->push_back(kHex[byte >> 4]);
  out->push_back(kHex[byte & 0xF]);
}

// Bytes from 0x80 up do not count as control bytes, so UTF-8 sequences pass through whole.
bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// Appends `text` with control bytes, and the bytes of `also`, written %XX.
void append_escaped(std::string_view text, std::string_view also, std::string* out) {
  for (char c : text) {
    if (is_control(static_cast<unsigned char>(c)) || also.find(c) != std::string_view::npos) {
      append_hex_escape(static_cast<unsigned char>(c), out);
    } else {
      out->push_back(c);
    }
  }
}

// The separator is written as it is. The list can be split back only if `also` holds the
// separator's character and `%`: with "|" and "%|", the labels "a|b" and "c" give "a%7Cb|c".
void append_list(const std::vector<std::string>& labels, std::string_view separator,
                 std::string_view also, std::string* out) {
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out->append(separator);
    append_escaped(labels[i], also, out);
  }
}

// Prepares the four line heads once, then builds each concept's block in text_, a buffer reused
// from call to call, and sends it to the stream in one piece.
class TextWriter : public ListingWriter {
 public:
  TextWriter(const ColumnNames& names, std::ostream& out) : out_(out) {
    absent_head_ = "  absent:";
    size_t width = 0;
    std::array<std::string, 4> shown;
    for (size_t k = 0; k < 4; ++k) {
      append_escaped(column_heading(names, k), "", &shown[k]);
      // Measured after escaping, since that is the form that gets printed.
      width = std::max(width, shown[k].size());
    }
    for (size_t k = 0; k < 4; ++k) {
      // Pads the heads to one length so the labels start in the same column: for headings of 5 and
      // 9 bytes, the colon is followed by 5 spaces and 1 space.
      heads_[k] = "  " + shown[k] + ":" + std::string(width - shown[k].size() + 1, ' ');
    }
  }

  void write(const LabelledConcept& c) override {
    text_.clear();
    // The empty line goes before every block but the first, so the output does not end with one.
    if (written_) text_.push_back('\n');
    written_ = true;
    // The row count appears only when the concept has one, and the absent count only above zero:
    // "1 row", "2 rows", or nothing.
    text_ += "Concept " + std::to_string(c.id) + ": " + std::to_string(c.sizes[0]) +
             " users x " + std::to_string(c.sizes[1]) + " tags x " + std::to_string(c.sizes[2]) +
             " resources x " + std::to_string(c.sizes[3]) + " values, area " +
             std::to_string(c.area) +
             (c.rows ? ", " + std::to_string(*c.rows) + (*c.rows == 1 ? " row" : " rows") : "") +
             (c.absent > 0 ? ", " + std::to_string(c.absent) + " absent" : "") + "\n";
    for (size_t k = 0; k < 4; ++k) {
      text_ += heads_[k];
      append_list(c.labels[k], " | ", "", &text_);
      text_.push_back('\n');
    }
    for (const std::array<std::string, 4>& tuple : c.missing) {
      text_ += absent_head_ + " (";
      for (size_t k = 0; k < 4; ++k) {
        if (k > 0) text_ += ", ";
        append_escaped(tuple[k], "", &text_);
      }
      text_ += ")\n";
    }
    out_ << text_;
  }

  // Nothing is held back between concepts, so a listing without concepts produces no output at
  // all.
  void finish() override {}

 private:
  std::ostream& out_;
  std::array<std::string, 4> heads_;
  std::string absent_head_;
  std::string text_;
  bool written_ = false;
};

// Builds the header in the constructor but holds it until the first write() or finish(), so
// creating the writer leaves the stream untouched. The header and the rows test the same columns_
// flags in the same order, which keeps fields under their headings; a new column has to be added
// in both places.
class TsvWriter : public ListingWriter {
 public:
  TsvWriter(const ColumnNames& names, std::ostream& out, ListingColumns columns)
      : out_(out), columns_(columns) {
    std::array<std::string, 4> shown;
    // Headings are escaped like labels, so a tab in a column name cannot split the header.
    for (size_t k = 0; k < 4; ++k) append_escaped(column_heading(names, k), "%|", &shown[k]);
    header_ = "id";
    for (size_t k = 0; k < 4; ++k) header_ += "\t" + shown[k];
    for (size_t k = 0; k < 4; ++k) header_ += "\tn_" + shown[k];
    header_ += "\tarea\tabsent";
    if (columns_.rows) header_ += "\trows";
    if (columns_.missing) header_ += "\tmissing";
    header_ += "\n";
  }

  void write(const LabelledConcept& c) override {
    text_.clear();
    // Must come right after the clear: it puts the header, when still due, ahead of this concept's
    // fields in the same buffer.
    start();
    text_ += std::to_string(c.id);
    for (size_t k = 0; k < 4; ++k) {
      text_.push_back('\t');
      append_list(c.labels[k], "|", "%|", &text_);
    }
    for (size_t k = 0; k < 4; ++k) {
      text_.push_back('\t');
      text_ += std::to_string(c.sizes[k]);
    }
    text_.push_back('\t');
    text_ += std::to_string(c.area);
    text_.push_back('\t');
    text_ += std::to_string(c.absent);
    if (columns_.rows) {
      text_.push_back('\t');
      // The tab above is written even without a count, leaving an empty field so that later
      // columns do not shift.
      if (c.rows) text_ += std::to_string(*c.rows);
    }
    if (columns_.missing) {
      text_.push_back('\t');
      for (size_t i = 0; i < c.missing.size(); ++i) {
        if (i > 0) text_.push_back('|');
        for (size_t k = 0; k < 4; ++k) {
          if (k > 0) text_.push_back(';');
          // Here `;` is escaped as well, because it separates the labels of a tuple: "a;b", "c",
          // "d", "e" give "a%3Bb;c;d;e".
          append_escaped(c.missing[i][k], "%|;", &text_);
        }
      }
    }
    text_.push_back('\n');
    out_ << text_;
  }

  // Gives a listing without concepts its header line; after any write() the buffer stays empty and
  // nothing is added.
  void finish() override {
    text_.clear();
    start();
    out_ << text_;
  }

 private:
  // Appends to text_ and not to the stream, so the caller must clear text_ before and write it out
  // after.
  void start() {
    if (started_) return;
    started_ = true;
    text_ += header_;
  }

  std::ostream& out_;
  ListingColumns columns_;
  std::string header_;
  std::string text_;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<ListingWriter> make_text_writer(const ListingHeading& heading, std::ostream& out) {
  return std::make_unique<TextWriter>(heading.names, out);
}

std::unique_ptr<ListingWriter> make_tsv_writer(const ListingHeading& heading, std::ostream& out) {
  return std::make_unique<TsvWriter>(heading.names, out, heading.columns);
}
