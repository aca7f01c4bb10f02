// The functions of an image: where the file says they are (its function
// table, its entry point, its exports) and where its code calls (BL), and the
// literal words its loads read.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "arm/ThumbDecoder.h"
#include "base/BitSet.h"
#include "pe/Directories.h"

class TBinFile;

enum TFunctionFrom : std::uint8_t {
  kFromTable = 1,   // the function table (.pdata)
  kFromEntry = 2,   // the entry point
  kFromExport = 4,  // an export
  kFromCall = 8,    // the target of a BL in the code
  kFromJump = 16,   // a BX or BLX through a register loaded from a literal (images with Thumb code)
};

struct TFunction {
  std::uint64_t Address = 0;
  std::uint32_t Size = 0;  // bytes; the table's length, else up to the next function
  std::string Name;        // "start", the export's name, or sub_ and the address
  bool Thumb = false;
  std::uint8_t From = 0;      // TFunctionFrom bits
  std::uint32_t Callers = 0;  // BL instructions that call it, and jumps (kFromJump) to it
};

// What one instruction reaches: a branch, a call (BL, BLX), a jump through a
// register that a PC-relative load just set (BX/BLX Rn), or a PC-relative
// load's literal.
enum class TRefKind : std::uint8_t { Branch, Call, Jump, Load };
struct TCodeRef {
  std::uint64_t To = 0;    // the target (a jump's without its low bit), or the literal's address
  std::uint32_t From = 0;  // the instruction's offset in the code section
  TRefKind Kind = TRefKind::Branch;
  bool Thumb = false;      // a call's or jump's target runs Thumb code
  bool FromThumb = false;  // the instruction is Thumb code
  std::uint8_t Rd = 0;     // a load's register
};
// An ARM word at address: B, BL, LDR Rd, [R15, #n]; with interworking also BLX imm.
bool ArmCodeRef(std::uint32_t word, std::uint64_t address, bool interworking, TCodeRef& ref);
// A Thumb instruction at address (first, second: its halfwords; size: its
// length by ThumbLength): B, B<cond>, BL, BLX, LDR Rd, [PC, #n]; with
// Thumb-2 also CBZ, CBNZ, B.W, B<cond>.W and LDR.W Rt, [PC, #+/-n].
bool ThumbCodeRef(std::uint16_t first, std::uint16_t second, std::size_t size, std::uint64_t address,
                  disasm::TThumbSet set, TCodeRef& ref);

// One pass over the code words, in steps, so that a window can go on
// answering between them. An ARM image (01C0) is read as ARM words only. An
// image with Thumb code (01C2: ARM with Thumb interworking; 01C4: Thumb-2
// throughout) is read in its own mode a range: ARM words outside the Thumb
// ranges, Thumb instructions inside; for 01C2 the Thumb ranges are the
// table's 16-bit functions and the Thumb code that interworking reaches
// (see ThumbRanges).
class TCodeScan {
 public:
  // Counts: every call and load is kept, for Functions' callers and
  // LiteralLoads. Marks: only one bit a word marks a call's target or a
  // literal, which a listing of any size can afford; Functions then knows the
  // file's own starts only.
  enum class TKeep { Counts, Marks };
  TCodeScan(const TBinFile& image, std::vector<TFunctionEntry> table, std::vector<TExport> exports,
            TKeep keep = TKeep::Counts);
  // Reads up to about count more words; true once every word is read.
  bool Step(std::uint32_t count);
  bool Done() const { return done_; }
  // After the last step: in address order, one per address, only in the code section.
  std::vector<TFunction> Functions() const;
  // After the last step: the addresses in the code section that PC-relative
  // loads read, in address order, each once.
  std::vector<std::uint64_t> Literals() const;
  // The same with the number of loads that read each.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> LiteralLoads() const;
  // With Marks, after the last step: a bit a code word, set where a call
  // lands, and where a load reads a literal. Given away once.
  // The call targets have a bit a halfword where HalfwordMarks() (images
  // with Thumb code, whose functions may start at any halfword), else a bit
  // a word; the literals a bit a word.
  TBitSet TakeCallTargets() { return std::move(callBits_); }
  TBitSet TakeLiterals() { return std::move(literalBits_); }
  bool HalfwordMarks() const { return mixed_; }
  // With Counts, after the last step, for an image with Thumb code: every
  // branch, call, jump and load found, in the order found; ARM code's only
  // outside the Thumb ranges. Empty for an ARM image.
  const std::deque<TCodeRef>& Refs() const { return refs_; }
  // The starts the file names: its table, its entry point, its exports.
  std::vector<TFunction> KnownFunctions() const;
  // After the last step: the code's Thumb ranges [first, second), in address
  // order, apart from each other: the whole code of a Thumb-2 image; else the
  // table's 16-bit functions and, for 01C2, the Thumb code found from
  // interworking where no table entry covers it: the target of a Thumb BL,
  // of an ARM BLX imm, of a BX/BLX Rn through a literal with its low bit set
  // (the load at most four instructions before, no instruction between that
  // may write Rn by its register fields), and an odd entry point or export.
  // Such a range runs to the next start known otherwise (a table entry, the
  // entry point, an export, a call target of the other code, or another
  // Thumb start) or the code's end, and is read as Thumb in turn, until
  // nothing new is found. Not undone: a start found from ARM words that a
  // later range shows to be Thumb code stays.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ThumbRanges() const;
  bool InThumb(std::uint64_t address) const;

 private:
  using TRange = std::pair<std::uint64_t, std::uint64_t>;
  bool StepMixed(std::uint32_t count);
  // Reads Thumb code at walk_ up to its range's end or the budget; true at the end.
  bool WalkThumb(std::uint64_t& budget);
  void ScanArmWord(std::uint32_t i, std::uint32_t word);
  void AddRef(const TCodeRef& r);
  // Makes Thumb ranges of about budget candidates; false once none is left to look at or read.
  bool Discover(std::uint64_t& budget);
  std::uint64_t NextStart(std::uint64_t t) const;
  void AddThumbRange(std::uint64_t a, std::uint64_t b);
  void FinishMixed();
  std::uint16_t Half(std::uint64_t offset) const {
    return static_cast<std::uint16_t>(code_[offset] | code_[offset + 1] << 8);
  }

  const TBinFile& image_;
  std::vector<TFunctionEntry> table_;
  std::vector<TExport> exports_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> thumb_;  // the table's Thumb ranges
  std::uint64_t start_ = 0;
  std::uint32_t words_ = 0;
  std::uint32_t next_ = 0;
  bool armCode_ = true;
  bool done_ = false;
  TKeep keep_ = TKeep::Counts;
  TBitSet callBits_, literalBits_;
  std::vector<std::uint32_t> calls_;     // word indices of BL targets; halfword indices where mixed_
  std::vector<std::uint32_t> literals_;  // word indices of literals
  // Images with Thumb code.
  bool mixed_ = false;
  disasm::TThumbSet set_ = disasm::TThumbSet::Thumb;
  const std::uint8_t* code_ = nullptr;
  int phase_ = 0;              // 0: ARM words; 1: Thumb ranges; 2: done
  std::size_t armRange_ = 0;   // the first Thumb range not wholly before the ARM pass
  std::vector<TRange> walks_;  // Thumb ranges still to read
  std::uint64_t walk_ = 0;     // offset of the next Thumb instruction of walks_.back()
  bool walking_ = false;
  TBitSet thumbData_;                 // words that Thumb loads read: literal pools the walk steps over
  std::deque<TCodeRef> refs_;         // grows without copying what it holds
  std::vector<TCodeRef> candidates_;  // calls and jumps to Thumb code, looked at from candidate_ on
  std::size_t candidate_ = 0;
  bool found_ = false;                   // Thumb code found beyond the table's
  std::vector<std::uint64_t> starts_;    // sorted: the table's, the entry point, the exports
  std::vector<std::uint64_t> armCalls_;  // ARM calls' target << 32 | from, offsets in the code, sorted
  bool armCallsMade_ = false;
  std::vector<std::uint64_t> trusted_;  // sorted: Thumb calls' targets and found Thumb starts
  std::vector<std::uint64_t> trustedNew_;
  std::vector<TRange> tableRanges_;   // joined: every table entry's bytes in the code
  std::vector<std::uint32_t> jumps_;  // halfword indices of jump targets
};

// All of it at once.
std::vector<TFunction> FindFunctions(const TBinFile& image, const std::vector<TFunctionEntry>& table,
                                     const std::vector<TExport>& exports);

// "sub_" and the address in at least five hexadecimal digits, as the listing's labels.
std::string DefaultFunctionName(std::uint64_t address);
