// Rows of named fields for scripts: one JSON document (an array with an
// object a row, one row a line) or TSV (the fields of a row joined by TABs,
// one row a line, LF endings, texts as they are).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

enum class TRowFormat { Json, Tsv };

class TRowWriter {
 public:
  TRowWriter(std::FILE* out, TRowFormat format);
  // Fields of the current row, in order (in JSON too: an object's fields
  // come in the columns' order). Names are plain ASCII words. Texts are
  // 8-bit text in the locale's encoding; TSV writes numbers as JSON does.
  TRowWriter& Text(const char* name, std::string_view text);
  TRowWriter& Number(const char* name, std::uint64_t value);
  // In JSON written only when true, so ordinary rows stay short; in TSV the
  // name or an empty field.
  TRowWriter& Flag(const char* name, bool value);
  void EndRow();
  // Ends the document and flushes; false when any write failed.
  bool Finish();
  TRowFormat Format() const { return format_; }

 private:
  void Put(std::string_view s);
  void Key(const char* name);

  std::FILE* out_;
  TRowFormat format_;
  std::string row_;  // the JSON fields of the current row, without braces
  bool firstField_ = true;
  bool firstRow_ = true;
  bool ok_ = true;
};

// One row of the listing as the formats for scripts take it: the word's
// address and the four cell texts.
struct TListingRow {
  std::uint64_t Address = 0;
  std::string_view Offset, Bytes, Text, Comment;
};
// JSON: offset (a number), bytes, text, comment. TSV: the four cells.
void PutListingRow(TRowWriter& w, const TListingRow& row);
