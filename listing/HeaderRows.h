// The rows of the two header views, built from the image for the window and
// for quenfit-cli alike.
#pragma once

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

void AppendMZRows(const TBinFile& image, TNameValueRows& rows);
void AppendPERows(const TBinFile& image, TNameValueRows& rows);  // PE and data-directory rows
void AppendSectionRows(const TBinFile& image, TNameValueRows& rows);
void AppendImportRows(const TBinFile& image, TNameValueRows& rows);
// The text of a section name: the 8 name bytes, trimmed of blanks, zero bytes
// and control characters at both ends.
std::string SectionNameText(const unsigned char name[8]);
