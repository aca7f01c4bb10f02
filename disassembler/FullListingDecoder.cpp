// The full decoder ahead of a listing: Capstone takes most of a row's time,
// and the words of a listing are known in advance, so a block of them is
// decoded at once by several decoders, each on a thread and a part of its own.
// The texts are those of MakeFullDecoder: each part's decoder is one.

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "disassembler/DecodeContext.h"
#include "disassembler/WordDecoder.h"

namespace disasm {
namespace {

constexpr std::size_t kBlockWords = 16384;
constexpr unsigned kMaxThreads = 4;

class TFullListingDecoder final : public IWordDecoder {
 public:
  explicit TFullListingDecoder(const TDecodeContext* context) : context_(context) {
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
    for (unsigned t = 0; t < threads; ++t) parts_.push_back({MakeFullDecoder(context), {}, {}});
  }

  TDecoded Decode(std::uint32_t word, std::uint64_t address, char* out) const override {
    // A new block when the rows reach the end of the last one (or at the first
    // row); rows asked for out of order are decoded one by one.
    const bool next = count_ == 0 || address == start_ + 4 * count_;
    if (!InBlock(word, address) && !(next && context_ && Fill(address) && InBlock(word, address)))
      return parts_[0].Decoder->Decode(word, address, out);
    const std::size_t i = (address - start_) / 4;
    const TPart& part = parts_[i / partWords_];
    const TRow& row = part.Rows[i % partWords_];
    std::memcpy(out, part.Texts.data() + row.Offset, row.Decoded.Length);
    return row.Decoded;
  }

 private:
  struct TRow {
    std::uint32_t Word;
    std::uint32_t Offset;  // in its part's texts
    TDecoded Decoded;
  };
  struct TPart {
    std::unique_ptr<IWordDecoder> Decoder;
    std::vector<TRow> Rows;
    std::string Texts;
  };

  bool InBlock(std::uint32_t word, std::uint64_t address) const {
    if (address < start_ || address - start_ >= 4 * count_ || (address - start_) % 4 != 0) return false;
    const std::size_t i = (address - start_) / 4;
    return parts_[i / partWords_].Rows[i % partWords_].Word == word;
  }

  // Decodes the block of words from address on; false when the view holds none there.
  bool Fill(std::uint64_t address) const {
    const std::size_t count = std::min(context_->WordsFrom(address), kBlockWords);
    if (count == 0) return false;
    start_ = address;
    count_ = count;
    partWords_ = (count + parts_.size() - 1) / parts_.size();
    auto run = [this](std::size_t p) {
      TPart& part = parts_[p];
      part.Rows.clear();
      part.Texts.clear();
      char text[kMaxRowText];
      for (std::size_t i = p * partWords_; i < std::min(count_, (p + 1) * partWords_); ++i) {
        TRow row{};
        const std::uint64_t at = start_ + 4 * i;
        context_->ReadWord(at, row.Word);
        row.Decoded = part.Decoder->Decode(row.Word, at, text);
        row.Offset = static_cast<std::uint32_t>(part.Texts.size());
        part.Texts.append(text, row.Decoded.Length);
        part.Rows.push_back(row);
      }
    };
    std::vector<std::thread> threads;
    for (std::size_t p = 1; p < parts_.size(); ++p) threads.emplace_back(run, p);
    run(0);
    for (std::thread& t : threads) t.join();
    return true;
  }

  const TDecodeContext* context_;
  mutable std::vector<TPart> parts_;
  mutable std::uint64_t start_ = 0;
  mutable std::size_t count_ = 0;
  mutable std::size_t partWords_ = 1;
};

}  // namespace

std::unique_ptr<IWordDecoder> MakeFullListingDecoder(const TDecodeContext* context) {
  return std::make_unique<TFullListingDecoder>(context);
}

}  // namespace disasm
