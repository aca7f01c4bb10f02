// What the full decoder knows of the open file besides the word itself: the
// code bytes (to show the literal a PC-relative load reads, and to recognise
// import thunks at a branch target) and the import slots the import walk found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/BitSet.h"

namespace disasm {

class TDecodeContext {
 public:
  // The bytes that the file holds for the addresses [address, address + size).
  // The view must outlive the context's use.
  void SetBytes(std::uint64_t address, const std::uint8_t* data, std::size_t size);
  // One import address table slot, named "DLL!Name" or "DLL#ordinal". The
  // first name given for an address stays.
  void AddImportSlot(std::uint64_t address, std::string name);

  // The little-endian word at address, when all four bytes lie in the view.
  bool ReadWord(std::uint64_t address, std::uint32_t& word) const;
  // How many whole words the view holds from address on.
  std::size_t WordsFrom(std::uint64_t address) const;
  // The import whose slot is at address, or nullptr.
  const std::string* ImportAt(std::uint64_t address) const;
  // The import that a thunk at address jumps to, or nullptr when the words
  // there are no thunk. With interworking, the interworking thunk counts
  // too, and with Thumb ranges set, a Thumb thunk in them.
  const std::string* ThunkImportAt(std::uint64_t address) const;

  // What a branch to an address shows in place of its loc_ label: a name
  // given to it (a function's, a label's; the first given stays), else, at a
  // function's start, sub_ and the address.
  void AddName(std::uint64_t address, std::string name);
  const std::string* NameAt(std::uint64_t address) const;
  // A name the user gave: it goes before every other name of its address;
  // an empty name takes it away again.
  void SetLabel(std::uint64_t address, const std::string& name);
  // The address of a name: the one spelt so, else the one that reads the
  // same in capitals; nothing for none, or for two that read the same.
  std::optional<std::uint64_t> AddressOfName(std::string_view name) const;
  // The functions' starts and the data words of the code bytes at once: a
  // bit a word from the first, set for each (after SetBytes); with
  // halfwordStarts the starts have a bit a halfword, for code with Thumb
  // functions, which may start at any halfword.
  void SetCodeMarks(TBitSet functionStarts, TBitSet dataWords, bool halfwordStarts = false);
  // A start at a word or, for Thumb code, between two words.
  void MarkFunctionStart(std::uint64_t address);
  bool IsFunctionStart(std::uint64_t address) const;
  // Words of the code bytes that hold data, not instructions (a literal a
  // load reads, a thunk's slot address): listed as DCD.
  void MarkData(std::uint64_t address);
  bool IsData(std::uint64_t address) const;
  // The annotation of the string that starts at address (="text", =L"text"),
  // or an empty text; set by the image's reader.
  std::function<std::string(std::uint64_t address)> StringAnnotation;
  // The code's Thumb ranges [first, second), in order, apart (as the scan found them).
  void SetInterworking(bool on) { interworking_ = on; }
  void SetThumbRanges(std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges) { thumb_ = std::move(ranges); }
  const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ThumbRanges() const { return thumb_; }
  bool IsThumb(std::uint64_t address) const;

 private:
  std::uint64_t address_ = 0;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::unordered_map<std::uint64_t, std::string> slots_;
  std::unordered_map<std::uint64_t, std::string> names_;
  std::unordered_map<std::uint64_t, std::string> labels_;
  TBitSet starts_;  // one bit a code word; a halfword where halfStarts_
  // Without halfStarts_: the Thumb functions' starts between words.
  std::unordered_set<std::uint64_t> halfwordStarts_;
  TBitSet data_words_;  // one bit a code word
  bool halfStarts_ = false;
  bool interworking_ = false;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> thumb_;
};

// An import thunk at address, as the CE compilers emit it: load, an
// unconditional LDR Rx, [R15, #n] (Rx not R15), then jump, LDR R15, [Rx].
// literal: the address of the word that holds the slot's address.
bool ThunkLiteral(std::uint32_t load, std::uint32_t jump, std::uint64_t address, std::uint64_t& literal);

// The import thunk of ARM code with interworking: LDR Rx, [R15, #n] ;
// LDR Rx, [Rx] ; BX Rx (Rx not R15), all unconditional.
bool InterworkingThunkLiteral(std::uint32_t load, std::uint32_t read, std::uint32_t jump, std::uint64_t address,
                              std::uint64_t& literal);

// A Thumb import thunk at address: LDR Rx, [PC, #n] ; LDR Rx, [Rx] ; BX Rx
// (Rx R0 to R7), the three halfwords in order. literal: the address of the
// word that holds the slot's address.
bool ThumbThunkLiteral(std::uint16_t load, std::uint16_t read, std::uint16_t jump, std::uint64_t address,
                       std::uint64_t& literal);

// The address a load "LDR Rd, [R15, #+/-n]" (any condition) at address reads,
// and its Rd; false for every other word.
bool PcRelativeLoad(std::uint32_t word, std::uint64_t address, std::uint64_t& literal, unsigned& rd);

}  // namespace disasm
