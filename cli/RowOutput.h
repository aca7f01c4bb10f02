// Output for scripts. JSON: one document, written as it goes (memory does not
// grow with the rows), objects that are array elements one a line; every
// address and file position a hexadecimal text ("0x00011000"), any other
// number a number. TSV: the fields of a row joined by TABs, LF endings,
// texts as they are.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// The version of the JSON documents' layout: it changes only when a field
// changes its meaning or goes away, never for a field added.
inline constexpr int kJsonFormat = 1;

// "0x" and at least 8 hexadecimal digits.
std::string AddressJsonText(std::uint64_t value);

class TJsonWriter {
 public:
  explicit TJsonWriter(std::FILE* out) : out_(out) {}
  // A key is given inside an object and left out (nullptr) inside an array.
  TJsonWriter& Object(const char* key = nullptr);
  TJsonWriter& Array(const char* key = nullptr);
  TJsonWriter& End();  // of the innermost object or array
  // Texts are 8-bit text in the locale's encoding.
  TJsonWriter& Text(const char* key, std::string_view text);
  TJsonWriter& Number(const char* key, std::uint64_t value);
  TJsonWriter& Address(const char* key, std::uint64_t value);
  TJsonWriter& Bool(const char* key, bool value);
  // Ends the document (every open object and array too) and flushes; false
  // when any write failed.
  bool Finish();

 private:
  void Value(const char* key, bool object);
  void Put(std::string_view s);
  void Drain();

  struct TLevel {
    bool Array;
    bool Empty = true;
    bool Objects = false;  // an array that holds objects: its end on a line of its own
  };
  std::FILE* out_;
  std::vector<TLevel> levels_;
  std::string buf_;
  bool started_ = false;
  bool ok_ = true;
};

// Opens the object of a file's document: {"format": 1, "file": the FILE
// operand as given ("-" for standard input), ...; the caller ends it.
TJsonWriter& FileDocument(TJsonWriter& w, const std::string& operand);

// A listing row for scripts: {"address", "offset" (its file position),
// "bytes", "text", "comment"}.
void PutListingJsonRow(TJsonWriter& w, std::uint64_t address, std::uint64_t offset, std::string_view bytes,
                       std::string_view text, std::string_view comment);

// One line of TSV.
void PutTsvLine(std::FILE* out, const std::string_view* fields, std::size_t count);
