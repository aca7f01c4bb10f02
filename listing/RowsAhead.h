// Rows of ARM and Thumb code mixed, decoded a block at a time by several
// decoders at once: Capstone takes most of a row's time, and neither the ARM
// words' read-ahead nor a single Thumb decoder would use more than one
// processor for such rows. Nothing runs between two calls, so the names and
// marks the decoders read may change between them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "arm/ThumbDecoder.h"
#include "arm/WordDecoder.h"
#include "listing/RowProducer.h"

class TRowsAhead {
 public:
  using TArmMaker = std::function<std::unique_ptr<disasm::IWordDecoder>()>;
  using TThumbMaker = std::function<std::unique_ptr<disasm::IThumbDecoder>()>;
  // The makers give each part of a block decoders of its own.
  TRowsAhead(const TCodeRows& rows, TArmMaker arm, TThumbMaker thumb);
  // Row n's text and targets at text (disasm::kMaxRowText bytes), from the
  // block that holds n, which is decoded first when it is not the last one.
  // False when the row's bytes are no longer those decoded (a patch).
  bool Decode(std::uint32_t row, char* text, disasm::TDecoded& decoded);

 private:
  struct TRow {
    TRowCode Code;  // the bytes decoded
    std::uint32_t Offset = 0;
    disasm::TDecoded Decoded;
  };
  // A cache line or more of its own: each thread writes its part at every row.
  struct alignas(64) TPart {
    std::vector<TRow> Rows;
    std::string Texts;
    std::unique_ptr<disasm::IWordDecoder> Arm;
    std::unique_ptr<disasm::IThumbDecoder> Thumb;
  };
  void DecodeBlock(std::uint32_t first);
  void DecodePart(TPart& part, std::uint32_t first, std::uint32_t last) const;

  TCodeRows rows_;
  TArmMaker arm_;
  TThumbMaker thumb_;
  std::vector<TPart> parts_;
  std::uint32_t first_ = 0, count_ = 0, partRows_ = 1;  // the block decoded: rows first_ .. first_ + count_ - 1
};

// A Thumb decoder for row n of rows, on a state of its own: new, it has read
// the Thumb rows before n that an IT may reach (ARM code ends an IT's reach),
// so that n reads as it reads when every row is read in order.
std::unique_ptr<disasm::IThumbDecoder> ThumbDecoderAt(const TCodeRows& rows, std::uint32_t row,
                                                      const TRowsAhead::TThumbMaker& make);

// The producer's rows through a TRowsAhead where one is given.
class TAheadRowProducer {
 public:
  TAheadRowProducer(const TCodeRows& rows, const disasm::IWordDecoder& decoder, const disasm::IThumbDecoder* thumb,
                    TRowsAhead* ahead)
      : rows_(rows), single_(rows, decoder, thumb), ahead_(ahead) {}
  std::uint32_t Rows() const { return single_.Rows(); }
  TProducedRow Produce(std::uint32_t row, char* text) const;

 private:
  TCodeRows rows_;
  TRowProducer single_;
  TRowsAhead* ahead_;
};
