// The texts an image holds: NUL-terminated ASCII and UTF-16LE strings in its
// sections' bytes, and the string a literal's value points at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TBinFile;

enum class TStringKind : std::uint8_t { Ascii, Utf16 };

struct TImageString {
  std::uint64_t Address = 0;
  int Section = -1;  // index in the section table
  TStringKind Kind = TStringKind::Ascii;
  std::uint32_t Length = 0;  // characters, the NUL not counted
  std::string Text;          // UTF-8
};

inline constexpr std::size_t kMinStringChars = 4;

// Every string of at least minChars characters in the raw bytes of the
// image's sections, in address order; UTF-16 strings start on even addresses.
std::vector<TImageString> FindStrings(const TBinFile& image, std::size_t minChars = kMinStringChars);

// The same in steps, so that a window can go on answering between them.
class TStringScan {
 public:
  explicit TStringScan(const TBinFile& image, std::size_t minChars = kMinStringChars);
  // Reads about count more bytes (a string under way is read whole); true once all are read.
  bool Step(std::size_t count);
  // After the last step: FindStrings's strings.
  std::vector<TImageString> Take();

 private:
  const TBinFile& image_;
  std::size_t minChars_;
  std::size_t part_ = 0;   // the section part being read
  int pass_ = 0;           // 0: ASCII, 1: UTF-16
  std::size_t at_ = 0;     // the next byte of the pass
  std::size_t first_ = 0;  // the part's first string in out_
  bool started_ = false;
  std::vector<TImageString> out_;
};

// The string that starts at address, when a NUL-terminated ASCII or UTF-16LE
// string of at least minChars characters does.
std::optional<TImageString> StringAt(const TBinFile& image, std::uint64_t address,
                                     std::size_t minChars = kMinStringChars);

// The annotation of a literal that points at the string: ="text" or
// =L"text", escaped, cut at 60 characters with "...".
std::string StringAnnotation(const TImageString& s);
