/*
 * Decodes listing rows in blocks, split over at most four threads, and serves single rows out of
 * the last block decoded. A request outside that block starts a new one at the requested row, and
 * every part is finished before the row is copied out. As a call may replace the block, one object
 * must not be used from two threads at once. When a row's bytes have changed since, the producer
 * decodes it singly instead.
 */
#include "listing/RowsAhead.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <thread>

namespace {
constexpr std::uint32_t kBlockRows = 32768;
constexpr unsigned kMaxParts = 4;
// An IT's conditions reach at most four instructions.
constexpr std::uint32_t kItReach = 4;
}  // namespace

TRowsAhead::TRowsAhead(const TCodeRows& rows, TArmMaker arm, TThumbMaker thumb)
    : rows_(rows), arm_(std::move(arm)), thumb_(std::move(thumb)) {
  // The thread count may be reported as 0 when unknown; the lower bound keeps one part, since
  // DecodeBlock divides by their number.
  parts_.resize(std::clamp(std::thread::hardware_concurrency(), 1u, kMaxParts));
}

std::unique_ptr<disasm::IThumbDecoder> ThumbDecoderAt(const TCodeRows& rows, std::uint32_t row,
                                                      const TRowsAhead::TThumbMaker& make) {
  std::unique_ptr<disasm::IThumbDecoder> d = make();
  char text[disasm::kMaxRowText];
  std::size_t size = 0;
  // Row 10 reads rows 6 to 9 first; rows up to 4 start at row 1, as the subtraction would give 0
  // or wrap around.
  for (std::uint32_t r = row > kItReach ? row - kItReach : 1; r < row; ++r) {
    const TRowPlace p = rows.Layout.Place(r);
    if (p.Thumb)
      d->Decode(rows.View + p.FilePos, p.Size, p.Address, text, size);
    else
      d = make();
  }
  return d;
}

void TRowsAhead::DecodePart(TPart& part, std::uint32_t first, std::uint32_t last) const {
  part.Rows.clear();
  part.Texts.clear();
  // The ARM decoder is made once for the part; the Thumb one anew for each
  // block, so that no IT of its last part reaches this one.
  if (!part.Arm) part.Arm = arm_();
  part.Thumb = ThumbDecoderAt(rows_, first, thumb_);
  disasm::IWordDecoder& arm = *part.Arm;
  disasm::IThumbDecoder& thumb = *part.Thumb;
  char text[disasm::kMaxRowText];
  std::size_t size = 0;
  for (std::uint32_t r = first; r <= last; ++r) {
    const TRowPlace p = rows_.Layout.Place(r);
    const std::uint8_t* bytes = rows_.View + p.FilePos;
    TRow row;
    row.Code = TRowCode(bytes, p.Size);
    row.Decoded =
        p.Thumb ? thumb.Decode(bytes, p.Size, p.Address, text, size) : arm.Decode(row.Code.Word(), p.Address, text);
    // An offset, not a pointer: Texts may move as it grows.
    row.Offset = static_cast<std::uint32_t>(part.Texts.size());
    part.Texts.append(text, row.Decoded.Length);
    part.Rows.push_back(row);
  }
}

void TRowsAhead::DecodeBlock(std::uint32_t first) {
  const std::uint32_t rows = rows_.Count();
  first_ = first;
  count_ = std::min(kBlockRows, rows - first + 1);
  // Rounded up so that the parts cover the block: 10 rows in 4 parts make 3, 3, 3 and 1.
  partRows_ = (count_ + static_cast<std::uint32_t>(parts_.size()) - 1) / static_cast<std::uint32_t>(parts_.size());
  std::vector<std::future<void>> running;
  for (std::size_t p = 1; p < parts_.size(); ++p) {
    const std::uint32_t from = first + static_cast<std::uint32_t>(p) * partRows_;
    // A short block may leave parts without rows: 5 rows in 4 parts make 2, 2 and 1. The unused
    // part keeps old rows, which no index reaches.
    if (from >= first + count_) break;
    const std::uint32_t to = std::min(first + count_ - 1, from + partRows_ - 1);
    running.push_back(std::async(std::launch::async, [this, p, from, to] { DecodePart(parts_[p], from, to); }));
  }
  DecodePart(parts_[0], first, std::min(first + count_ - 1, first + partRows_ - 1));
  for (auto& r : running) r.get();  // an exception of a part's goes on from here
}

bool TRowsAhead::Decode(std::uint32_t row, char* text, disasm::TDecoded& decoded) {
  if (row < 1 || row > rows_.Count()) return false;
  if (count_ == 0 || row < first_ || row >= first_ + count_) DecodeBlock(row);
  // With first_ 1 and partRows_ 8192, row 10000 has i 9999: part 1, entry 1807.
  const std::uint32_t i = row - first_;
  const TPart& part = parts_[i / partRows_];
  const TRow& r = part.Rows[i % partRows_];
  const TRowPlace p = rows_.Layout.Place(row);
  if (!(TRowCode(rows_.View + p.FilePos, p.Size) == r.Code)) return false;
  std::memcpy(text, part.Texts.data() + r.Offset, r.Decoded.Length);
  decoded = r.Decoded;
  return true;
}

TProducedRow TAheadRowProducer::Produce(std::uint32_t row, char* text) const {
  disasm::TDecoded d;
  if (!ahead_ || !ahead_->Decode(row, text, d)) return single_.Produce(row, text);
  TProducedRow r;
  r.Row = row;
  r.Place = rows_.Layout.Place(row);
  r.Code = TRowCode(rows_.View + r.Place.FilePos, r.Place.Size);
  r.Text = {text, d.Length};
  r.HasTarget = d.HasTarget;
  r.Target = d.Target;
  return r;
}
