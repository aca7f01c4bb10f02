// The full decoder ahead of a listing: Capstone takes most of a row's time,
// and the words of a listing are known in advance, so blocks of them are
// decoded by several decoders, each on a thread of its own and a part of the
// block, while the listing reads the block before. The texts are those of
// MakeFullDecoder: each thread's decoder is one.

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "arm/DecodeContext.h"
#include "arm/WordDecoder.h"

namespace disasm {
namespace {

constexpr std::size_t kBlockWords = 16384;
constexpr unsigned kMaxThreads = 4;

class TFullListingDecoder final : public IWordDecoder {
 public:
  explicit TFullListingDecoder(const TDecodeContext* context) : context_(context), single_(MakeFullDecoder(context)) {
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
    decoders_.resize(threads);
    for (TBlock& b : blocks_)
      for (unsigned t = 0; t < threads; ++t) b.Parts.push_back(std::make_unique<TPart>());
    // Each worker makes its own decoder: Capstone's handle and instruction are
    // written at every word, and made on one thread they would lie side by
    // side, so that the threads would keep taking the same cache lines.
    for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this, t] { Work(t); });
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
    // The next block when the rows reach the end of this one (or at the first
    // row); rows asked for out of order are decoded one by one.
    if (InBlock(blocks_[cur_], word, address)) return Answer(blocks_[cur_], address, out);
    const TBlock& c = blocks_[cur_];
    // Rows of other code (Thumb) may come between: the words go on past them.
    const std::uint64_t end = c.Start + 4 * c.Count;
    const bool next = c.Count == 0 || (address >= end && address - end < 4 * kBlockWords);
    if (next && context_ && Advance(address) && InBlock(blocks_[cur_], word, address))
      return Answer(blocks_[cur_], address, out);
    return single_->Decode(word, address, out);
  }

 private:
  struct TRow {
    std::uint32_t Word;
    std::uint32_t Offset;  // in its part's texts
    TDecoded Decoded;
  };
  // A cache line or more of its own: each thread writes its part at every word.
  struct alignas(64) TPart {
    std::vector<TRow> Rows;
    std::string Texts;
  };
  struct TBlock {
    std::uint64_t Start = 0;
    std::size_t Count = 0;
    std::size_t PartWords = 1;
    std::vector<std::unique_ptr<TPart>> Parts;  // one for each thread
  };

  static bool InBlock(const TBlock& b, std::uint32_t word, std::uint64_t address) {
    if (address < b.Start || address - b.Start >= 4 * b.Count || (address - b.Start) % 4 != 0) return false;
    const std::size_t i = (address - b.Start) / 4;
    return b.Parts[i / b.PartWords]->Rows[i % b.PartWords].Word == word;
  }
  static TDecoded Answer(const TBlock& b, std::uint64_t address, char* out) {
    const std::size_t i = (address - b.Start) / 4;
    const TPart& part = *b.Parts[i / b.PartWords];
    const TRow& row = part.Rows[i % b.PartWords];
    std::memcpy(out, part.Texts.data() + row.Offset, row.Decoded.Length);
    return row.Decoded;
  }

  // Makes the current block the one from address on: the block decoded ahead
  // when it starts there, else one decoded now. Then asks for the block after
  // it. False when the view holds no word at address.
  bool Advance(std::uint64_t address) const {
    if (ahead_) {
      Wait();
      ahead_ = false;
      const TBlock& a = blocks_[1 - cur_];
      if (a.Count > 0 && a.Start == address) {
        cur_ = 1 - cur_;
        Ahead();
        return true;
      }
    }
    TBlock& b = blocks_[cur_];
    if (!Place(b, address)) return false;
    Start(b);
    Wait();
    Ahead();
    return true;
  }
  void Ahead() const {
    const TBlock& c = blocks_[cur_];
    TBlock& a = blocks_[1 - cur_];
    if (!Place(a, c.Start + 4 * c.Count)) {
      a.Count = 0;
      return;
    }
    Start(a);
    ahead_ = true;
  }
  bool Place(TBlock& b, std::uint64_t address) const {
    const std::size_t count = std::min(context_->WordsFrom(address), kBlockWords);
    if (count == 0) return false;
    b.Start = address;
    b.Count = count;
    b.PartWords = (count + decoders_.size() - 1) / decoders_.size();
    return true;
  }

  // The workers' side.
  void Start(TBlock& b) const {
    {
      std::lock_guard lock(mutex_);
      job_ = &b;
      pending_ = workers_.size();
      ++generation_;
    }
    start_.notify_all();
  }
  void Wait() const {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return pending_ == 0; });
  }
  void Run(TBlock& b, std::size_t p) const {
    TPart& part = *b.Parts[p];
    part.Rows.clear();
    part.Texts.clear();
    char text[kMaxRowText];
    for (std::size_t i = p * b.PartWords; i < std::min(b.Count, (p + 1) * b.PartWords); ++i) {
      TRow row{};
      const std::uint64_t at = b.Start + 4 * i;
      context_->ReadWord(at, row.Word);
      row.Decoded = decoders_[p]->Decode(row.Word, at, text);
      row.Offset = static_cast<std::uint32_t>(part.Texts.size());
      part.Texts.append(text, row.Decoded.Length);
      part.Rows.push_back(row);
    }
  }
  void Work(std::size_t p) {
    try {
      decoders_[p] = MakeFullDecoder(context_);
    } catch (...) {
      std::lock_guard lock(mutex_);
      failed_ = true;
    }
    {
      std::lock_guard lock(mutex_);
      ++ready_;
    }
    done_.notify_all();
    std::uint64_t seen = 0;
    for (;;) {
      TBlock* job = nullptr;
      {
        std::unique_lock lock(mutex_);
        start_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        job = job_;
      }
      Run(*job, p);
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
    start_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }

  const TDecodeContext* context_;
  std::unique_ptr<IWordDecoder> single_;                 // the rows out of order, on the listing's thread
  std::vector<std::unique_ptr<IWordDecoder>> decoders_;  // one for each worker
  std::vector<std::thread> workers_;
  // The block the listing reads (cur_) and the one decoded ahead; the
  // listing's thread alone touches cur_ and ahead_.
  mutable TBlock blocks_[2];
  mutable int cur_ = 0;
  mutable bool ahead_ = false;
  // Guarded by mutex_.
  mutable std::mutex mutex_;
  mutable std::condition_variable start_, done_;
  mutable TBlock* job_ = nullptr;
  mutable std::uint64_t generation_ = 0;
  mutable std::size_t pending_ = 0;
  std::size_t ready_ = 0;
  bool failed_ = false, stop_ = false;
};

}  // namespace

std::unique_ptr<IWordDecoder> MakeFullListingDecoder(const TDecodeContext* context) {
  return std::make_unique<TFullListingDecoder>(context);
}

}  // namespace disasm
