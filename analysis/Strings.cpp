#include "analysis/Strings.h"

#include <algorithm>

#include "base/Escape.h"
#include "base/TextConv.h"
#include "pe/BinFile.h"

namespace {

constexpr std::size_t kAnnotationChars = 60;
// A string longer than this is listed cut; its Length says how long it is.
constexpr std::size_t kMaxTextChars = 4096;

bool AsciiChar(unsigned c) { return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r'; }

// Text characters of the scripts programs of the time were written in; others
// (private use, surrogates, most symbols) end a UTF-16 string, which keeps
// code and tables of numbers from reading as text.
bool Utf16Char(unsigned u) {
  return AsciiChar(u) || (u >= 0xA0 && u <= 0x24F) || (u >= 0x370 && u <= 0x52F) || (u >= 0x2010 && u <= 0x205E) ||
         u == 0x20AC || u == 0x2122 || (u >= 0x3000 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF) ||
         (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xFF00 && u <= 0xFFEF);
}

void PutUtf8(std::string& out, unsigned u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

struct TBytes {
  const std::uint8_t* Data = nullptr;
  std::size_t Size = 0;
  std::uint64_t Address = 0;  // of Data[0]
  int Section = -1;
};

// The file bytes of each section, clipped to the file and to the section's size in memory.
std::vector<TBytes> SectionBytes(const TBinFile& image) {
  std::vector<TBytes> out;
  if (!image.MappedView) return out;
  for (std::size_t i = 0; i < image.Sections.size(); ++i) {
    const auto& s = image.Sections[i];
    if (s.PointerToRawData >= image.MappedSize()) continue;
    std::size_t size = std::min<std::uint64_t>(s.SizeOfRawData, image.MappedSize() - s.PointerToRawData);
    if (s.VirtualSize != 0) size = std::min<std::size_t>(size, s.VirtualSize);
    if (size == 0) continue;
    out.push_back({image.MappedView + s.PointerToRawData, size, std::uint64_t{image.ImageBase()} + s.VirtualAddress,
                   static_cast<int>(i)});
  }
  return out;
}

// The ASCII string at p, or nullopt.
std::optional<TImageString> AsciiAt(const TBytes& b, std::size_t at, std::size_t minChars) {
  std::size_t n = 0;
  while (at + n < b.Size && AsciiChar(b.Data[at + n])) ++n;
  if (n < minChars || at + n >= b.Size || b.Data[at + n] != 0) return std::nullopt;
  TImageString s{b.Address + at, b.Section, TStringKind::Ascii, static_cast<std::uint32_t>(n), {}};
  s.Text.assign(reinterpret_cast<const char*>(b.Data + at), std::min(n, kMaxTextChars));
  return s;
}

unsigned Unit(const TBytes& b, std::size_t at) { return b.Data[at] | unsigned{b.Data[at + 1]} << 8; }

std::optional<TImageString> Utf16At(const TBytes& b, std::size_t at, std::size_t minChars) {
  std::size_t n = 0;
  while (at + 2 * n + 1 < b.Size && Utf16Char(Unit(b, at + 2 * n))) ++n;
  if (n < minChars || at + 2 * n + 1 >= b.Size || Unit(b, at + 2 * n) != 0) return std::nullopt;
  // Two letters of ASCII text make one CJK character: bytes that hold an
  // ASCII string are that string, not UTF-16.
  std::size_t run = 0;
  for (std::size_t k = 0; k < 2 * n + 2; ++k) {
    const std::uint8_t c = b.Data[at + k];
    if (c == 0 && run >= minChars) return std::nullopt;
    run = AsciiChar(c) ? run + 1 : 0;
  }
  TImageString s{b.Address + at, b.Section, TStringKind::Utf16, static_cast<std::uint32_t>(n), {}};
  for (std::size_t k = 0; k < std::min(n, kMaxTextChars); ++k) PutUtf8(s.Text, Unit(b, at + 2 * k));
  return s;
}

}  // namespace

TStringScan::TStringScan(const TBinFile& image, std::size_t minChars)
    : image_(image), minChars_(std::max<std::size_t>(minChars, 1)) {}

bool TStringScan::Step(std::size_t count) {
  const std::vector<TBytes> parts = SectionBytes(image_);
  while (part_ < parts.size()) {
    const TBytes& b = parts[part_];
    if (!started_) {
      first_ = out_.size();
      at_ = 0;
      pass_ = 0;
      started_ = true;
    }
    if (pass_ == 0) {
      // ASCII: runs of text characters that end in a NUL.
      for (std::size_t i = at_; i < b.Size;) {
        if (count == 0) {
          at_ = i;
          return false;
        }
        if (!AsciiChar(b.Data[i])) {
          ++i;
          --count;
          continue;
        }
        std::size_t n = 0;
        while (i + n < b.Size && AsciiChar(b.Data[i + n])) ++n;
        if (auto s = AsciiAt(b, i, minChars_)) out_.push_back(std::move(*s));
        i += n;
        count -= std::min(count, n);
      }
      pass_ = 1;
      at_ = b.Address & 1;
    }
    // UTF-16 on even addresses.
    for (std::size_t i = at_; i + 1 < b.Size;) {
      if (count == 0) {
        at_ = i;
        return false;
      }
      if (!Utf16Char(Unit(b, i)) || Unit(b, i) == 0) {
        i += 2;
        count -= std::min<std::size_t>(count, 2);
        continue;
      }
      std::size_t n = 0;
      while (i + 2 * n + 1 < b.Size && Utf16Char(Unit(b, i + 2 * n))) ++n;
      if (auto s = Utf16At(b, i, minChars_)) out_.push_back(std::move(*s));
      i += 2 * n;
      count -= std::min(count, 2 * n);
    }
    std::sort(out_.begin() + static_cast<std::ptrdiff_t>(first_), out_.end(),
              [](const TImageString& x, const TImageString& y) { return x.Address < y.Address; });
    ++part_;
    started_ = false;
  }
  return true;
}

std::vector<TImageString> TStringScan::Take() {
  std::stable_sort(out_.begin(), out_.end(),
                   [](const TImageString& x, const TImageString& y) { return x.Address < y.Address; });
  return std::move(out_);
}

std::vector<TImageString> FindStrings(const TBinFile& image, std::size_t minChars) {
  TStringScan scan(image, minChars);
  while (!scan.Step(std::size_t{1} << 24)) {
  }
  return scan.Take();
}

std::optional<TImageString> StringAt(const TBinFile& image, std::uint64_t address, std::size_t minChars) {
  minChars = std::max<std::size_t>(minChars, 1);
  // The last section in table order that holds the address wins, as for every other reading.
  const auto sections = SectionBytes(image);
  for (auto it = sections.rbegin(); it != sections.rend(); ++it) {
    if (address < it->Address || address - it->Address >= it->Size) continue;
    const std::size_t at = static_cast<std::size_t>(address - it->Address);
    if (auto s = AsciiAt(*it, at, minChars)) return s;
    return Utf16At(*it, at, minChars);
  }
  return std::nullopt;
}

std::string StringAnnotation(const TImageString& s) {
  // Cut by characters, not bytes: the text is UTF-8.
  std::string cut;
  std::size_t chars = 0, i = 0;
  for (; i < s.Text.size() && chars < kAnnotationChars; ++chars) {
    std::size_t n = 1;
    while (i + n < s.Text.size() && (static_cast<unsigned char>(s.Text[i + n]) & 0xC0) == 0x80) ++n;
    cut.append(s.Text, i, n);
    i += n;
  }
  std::string out = s.Kind == TStringKind::Utf16 ? "=L\"" : "=\"";
  out += conv::EscapeText(cut);
  out += '"';
  if (s.Length > chars) out += "...";
  return out;
}
