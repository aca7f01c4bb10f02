// The full decoder ahead of a listing: Capstone takes most of a row's time,
// and the words of a listing are known in advance, so a block of them is
// decoded at once by several decoders, each on a thread and a part of its own.
// The texts are those of MakeFullDecoder: each part's decoder is one.

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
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
    for (unsigned t = 0; t < threads; ++t) parts_.push_back(std::make_unique<TPart>());
    parts_[0]->Decoder = MakeFullDecoder(context);
    // Each worker makes its own decoder: Capstone's handle and instruction are
    // written at every word, and made on one thread they would lie side by
    // side, so that the threads would keep taking the same cache lines.
    for (unsigned t = 1; t < threads; ++t) workers_.emplace_back([this, t] { Work(t); });
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return ready_ == workers_.size(); });
    if (failed_) {
      lock.unlock();
      Stop();
      throw std::runtime_error("Capstone does not open for ARM");
    }
  }
  ~TFullListingDecoder() override { Stop(); }
  TFullListingDecoder(const TFullListingDecoder&) = delete;
  TFullListingDecoder& operator=(const TFullListingDecoder&) = delete;

  TDecoded Decode(std::uint32_t word, std::uint64_t address, char* out) const override {
    // A new block when the rows reach the end of the last one (or at the first
    // row); rows asked for out of order are decoded one by one.
    const bool next = count_ == 0 || address == start_ + 4 * count_;
    if (!InBlock(word, address) && !(next && context_ && Fill(address) && InBlock(word, address)))
      return parts_[0]->Decoder->Decode(word, address, out);
    const std::size_t i = (address - start_) / 4;
    const TPart& part = *parts_[i / partWords_];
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
  // A cache line or more of its own: each thread writes its part at every word.
  struct alignas(64) TPart {
    std::unique_ptr<IWordDecoder> Decoder;
    std::vector<TRow> Rows;
    std::string Texts;
  };

  bool InBlock(std::uint32_t word, std::uint64_t address) const {
    if (address < start_ || address - start_ >= 4 * count_ || (address - start_) % 4 != 0) return false;
    const std::size_t i = (address - start_) / 4;
    return parts_[i / partWords_]->Rows[i % partWords_].Word == word;
  }

  void Run(std::size_t p) const {
    TPart& part = *parts_[p];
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
  }

  void Work(std::size_t p) {
    try {
      parts_[p]->Decoder = MakeFullDecoder(context_);
    } catch (...) {
      std::lock_guard lock(mutex_);
      failed_ = true;
    }
    std::uint64_t seen = 0;
    {
      std::lock_guard lock(mutex_);
      ++ready_;
    }
    done_.notify_all();
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        start_cv_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
      }
      Run(p);
      {
        std::lock_guard lock(mutex_);
        --pending_;
      }
      done_.notify_all();
    }
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    start_cv_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }

  // Decodes the block of words from address on; false when the view holds none there.
  bool Fill(std::uint64_t address) const {
    const std::size_t count = std::min(context_->WordsFrom(address), kBlockWords);
    if (count == 0) return false;
    start_ = address;
    count_ = count;
    partWords_ = (count + parts_.size() - 1) / parts_.size();
    {
      std::lock_guard lock(mutex_);
      pending_ = workers_.size();
      ++generation_;
    }
    start_cv_.notify_all();
    Run(0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return pending_ == 0; });
    return true;
  }

  const TDecodeContext* context_;
  std::vector<std::unique_ptr<TPart>> parts_;
  std::vector<std::thread> workers_;
  mutable std::mutex mutex_;
  mutable std::condition_variable start_cv_, done_;
  mutable std::uint64_t generation_ = 0;
  mutable std::size_t pending_ = 0;
  std::size_t ready_ = 0;
  bool failed_ = false, stop_ = false;
  // The block; written by Fill while no worker runs.
  mutable std::uint64_t start_ = 0;
  mutable std::size_t count_ = 0;
  mutable std::size_t partWords_ = 1;
};

}  // namespace

std::unique_ptr<IWordDecoder> MakeFullListingDecoder(const TDecodeContext* context) {
  return std::make_unique<TFullListingDecoder>(context);
}

}  // namespace disasm
