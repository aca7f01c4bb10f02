// The rows of the two header views, built from the image for the window and
// for quenfit-cli alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TBinFile;

struct TNameValue {
  std::string Name;
  std::string Value;
  bool IsNumber = false;  // Value is the hexadecimal text of a header field
};
using TNameValueRows = std::vector<TNameValue>;

// "------------>", the value of a heading row.
inline constexpr const char* kHeadingMarker = "------------>";

// One header field as the view shows it and as scripts read it.
enum class TFieldKind { Number, Address };  // an address or file position, or any other number
struct THeaderField {
  const char* Row;  // the view's name, "ImageBase"
  const char* Key;  // the name for scripts, "image_base"
  std::uint64_t Value;
  int Digits;  // of the view's hexadecimal text
  TFieldKind Kind = TFieldKind::Number;
};
using THeaderFields = std::vector<THeaderField>;
// The fields of the MZ header, the PE file header and the optional header
// (the data directories apart), in the views' order.
THeaderFields MZFields(const TBinFile& image);
THeaderFields FileHeaderFields(const TBinFile& image);
THeaderFields OptionalHeaderFields(const TBinFile& image);

void AppendMZRows(const TBinFile& image, TNameValueRows& rows);
void AppendPERows(const TBinFile& image, TNameValueRows& rows);  // PE and data-directory rows
void AppendSectionRows(const TBinFile& image, TNameValueRows& rows);
void AppendImportRows(const TBinFile& image, TNameValueRows& rows);
// The text of a section name: the 8 name bytes, trimmed of blanks, zero bytes
// and control characters at both ends.
std::string SectionNameText(const unsigned char name[8]);
