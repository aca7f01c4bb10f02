// The one entry that turns a code word into its listing text. The window's
// fill, quenfit-cli and the tests call it; each decoder (the classic one, the
// full one) implements it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace disasm {

// Room a decoder may use in out, annotations included.
inline constexpr std::size_t kMaxRowText = 256;

struct TDecoded {
  std::size_t Length = 0;  // bytes written to out
  // The address the instruction refers to: a branch or call target, or the
  // address a PC-relative load reads.
  bool HasTarget = false;
  std::uint32_t Target = 0;
};

class IWordDecoder {
 public:
  virtual ~IWordDecoder() = default;
  // word: the instruction as the processor reads it (the four file bytes,
  // little-endian). address: the row's address; it may need 33 bits.
  // Writes at most kMaxRowText bytes at out.
  virtual TDecoded Decode(std::uint32_t word, std::uint64_t address, char* out) const = 0;
};

class TDecodeContext;

// The classic decoder, the listing's default.
const IWordDecoder& ClassicDecoder();

// The full decoder (the whole ARM instruction set, on Capstone), without
// annotations. For the thread that first calls it.
const IWordDecoder& FullDecoder();
// The full decoder with the annotations that the context allows (the literal
// a load reads, the import a slot load or a call reaches). The context must
// outlive the decoder; one decoder serves one thread.
std::unique_ptr<IWordDecoder> MakeFullDecoder(const TDecodeContext* context);
// The same texts, for a listing that asks for the context's words in order:
// it decodes the words ahead in blocks, on several threads, and answers from
// the block. Any other word is decoded as it comes.
std::unique_ptr<IWordDecoder> MakeFullListingDecoder(const TDecodeContext* context);

}  // namespace disasm
