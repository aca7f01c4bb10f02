/*
 * Runs an upload on a detached thread while the caller follows it through a state block that both
 * sides hold. Start launches Run, which connects, copies and publishes the outcome; during the
 * copy the Progress callback updates the status, and its answer carries a cancel or a let-go back
 * to the copy. The stall time-out has no timer of its own: it is checked only inside Wait, so the
 * caller has to keep calling Wait for a silent device to be given up. LetGo and Finished change
 * under one mutex, so a late thread cannot overwrite the outcome Wait has set.
 */
#include "device/UploadJob.h"

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;

// Jobs' threads still running, for WaitForUploadThreads.
struct TThreads {
  std::mutex M;
  std::condition_variable Cv;
  int Running = 0;
};
// Never destroyed: a let-go thread may still run while the program ends.
TThreads& Threads() {
  static auto* t = new TThreads;
  return *t;
}
}  // namespace

std::chrono::milliseconds UploadStallTimeout() {
  const char* v = std::getenv("QUENFIT_UPLOAD_TIMEOUT");
  if (!v || !*v) return kUploadStallTimeout;
  char* end = nullptr;
  double seconds = std::strtod(v, &end);
  // The whole value must be a number: "10s" leaves "s" unread and gives the default, as do "inf"
  // and "-1".
  if (*end || !std::isfinite(seconds) || seconds <= 0) return kUploadStallTimeout;
  const double ms = std::min(seconds * 1000.0, 1e9);  // a month at most
  // At least 1 ms: 0.0004 seconds would round to 0, and Wait would then give up a copy as soon as
  // it connected.
  return std::chrono::milliseconds(std::max<long long>(1, std::llround(ms)));
}

std::string StallTimeoutText(std::chrono::milliseconds timeout) {
  char b[32];
  std::snprintf(b, sizeof b, "%g s", static_cast<double>(timeout.count()) / 1000.0);
  return b;
}

// Held through a shared_ptr by the job and its thread, so a let-go thread can still use it after
// the job is destroyed. File, Path and ConnectTimeoutMs are set before the thread starts, and Run
// reads them without the mutex.
struct TUploadJob::TShared {
  std::mutex M;
  std::condition_variable Cv;
  TUploadStatus Status;
  std::uint32_t Result = kUploadNoConnection;
  TUploadReport Report;
  bool CancelRequested = false;
  bool LetGo = false;  // the caller no longer waits; the thread only leaves
  Clock::time_point LastProgress;
  Clock::time_point CancelAt;
  plat::FileHandle File = plat::INVALID_FILE_HANDLE;
  std::string Path;
  std::uint32_t ConnectTimeoutMs = kConnectTimeoutMs;
};

TUploadJob::TUploadJob(plat::FileHandle localFile, std::string devicePath, std::chrono::milliseconds stallTimeout,
                       std::uint32_t connectTimeoutMs)
    : shared_(std::make_shared<TShared>()), devicePath_(std::move(devicePath)), stallTimeout_(stallTimeout) {
  shared_->File = localFile;
  shared_->Path = devicePath_;
  shared_->ConnectTimeoutMs = connectTimeoutMs;
  std::uint64_t size = 0;
  // Only the rest of the file counts: at position 1000 of 5000 bytes, Total is 4000. It stays 0
  // when the size or position cannot be read or nothing is left.
  std::int64_t at = plat::FilePosition(localFile);
  if (plat::GetFileSize(localFile, size) && at >= 0 && static_cast<std::uint64_t>(at) < size)
    shared_->Status.Total = size - static_cast<std::uint64_t>(at);
}

TUploadJob::~TUploadJob() {
  // Only a connected job is abandoned here. One still connecting just gets LetGo, and Run ends the
  // connection if it is made after all.
  bool abandon = false;
  {
    std::lock_guard lock(shared_->M);
    if (!shared_->Status.Finished) {
      shared_->LetGo = true;
      abandon = shared_->Status.Connected;
    }
  }
  if (abandon) rapi::AbandonConnection();
  // Never started: the file is still the job's.
  if (!started_) plat::CloseFile(shared_->File);
}

bool TUploadJob::Start() {
  // The library is bound here, on the caller's thread, as the binding wants;
  // without it there is nothing to run.
  if (!rapi::BindRapi()) {
    std::lock_guard lock(shared_->M);
    shared_->Status.Finished = true;
    shared_->Report.Step = TUploadStep::Library;
    shared_->Report.Detail = rapi::RapiLoadError();
    return false;
  }
  TThreads& t = Threads();
  {
    std::lock_guard lock(t.M);
    // Counted before the thread exists, so WaitForUploadThreads cannot see zero between the launch
    // and the thread's first step.
    ++t.Running;
  }
  try {
    std::thread([s = shared_] {
      Run(s);
      TThreads& all = Threads();
      std::lock_guard lock(all.M);
      --all.Running;
      all.Cv.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    {
      std::lock_guard lock(t.M);
      --t.Running;
    }
    std::lock_guard lock(shared_->M);
    shared_->Status.Finished = true;
    shared_->Report.Step = TUploadStep::Library;
    shared_->Report.Detail = std::string("no thread for the upload: ") + e.what();
    return false;
  }
  started_ = true;
  return true;
}

bool TUploadJob::Wait(std::chrono::milliseconds upTo) {
  TShared& s = *shared_;
  std::unique_lock lock(s.M);
  const Clock::time_point until = Clock::now() + upTo;
  // Changes are measured from this call's start, so earlier progress does not end the wait; a job
  // already finished returns at once.
  const TUploadStatus seen = s.Status;
  auto changed = [&] {
    return s.Status.Finished || s.Status.Written != seen.Written || s.Status.Connected != seen.Connected;
  };
  // When the device must have answered: the stall time-out after the last
  // progress, sooner once the user cancelled (at once while connecting).
  auto givenUpAt = [&] {
    Clock::time_point at = s.LastProgress + stallTimeout_;
    // With a 10 s time-out, last progress at 0 s and a cancel at 3 s, the limit is 4 s; progress
    // at 3.5 s moves it to 4.5 s.
    if (s.CancelRequested) at = std::min(at, std::max(s.LastProgress, s.CancelAt) + kUploadCancelGrace);
    return at;
  };
  for (;;) {
    if (changed()) return s.Status.Finished;
    const Clock::time_point now = Clock::now();
    if (s.Status.Connected && now >= givenUpAt()) break;
    if (!s.Status.Connected && s.CancelRequested) break;  // nothing sent yet: no need to wait
    if (now >= until) return false;
    Clock::time_point deadline = until;
    if (s.Status.Connected) deadline = std::min(deadline, givenUpAt());
    s.Cv.wait_until(lock, deadline);
  }
  // The device is given up, the thread left to end its connection once the
  // call it waits for returns; what was sent stays on the device.
  s.LetGo = true;
  s.Status.Finished = true;
  s.Result = kUploadWriteFailed;
  s.Report = {};
  s.Report.Step = s.CancelRequested ? TUploadStep::Cancelled : TUploadStep::Stalled;
  s.Report.NothingSent = !s.Status.Connected;
  s.Report.Written = s.Status.Written;
  // Total may be 0 or too small if the size was unknown or the file grew; the report still never
  // shows more written than the total.
  s.Report.Total = std::max(s.Status.Total, s.Status.Written);
  s.Cv.notify_all();
  lock.unlock();
  rapi::AbandonConnection();
  return true;
}

TUploadStatus TUploadJob::Status() const {
  std::lock_guard lock(shared_->M);
  return shared_->Status;
}

void TUploadJob::Cancel() {
  std::lock_guard lock(shared_->M);
  if (shared_->Status.Finished) return;
  // Only the first cancel sets the time, so repeating it does not prolong the grace period.
  if (!shared_->CancelRequested) shared_->CancelAt = Clock::now();
  shared_->CancelRequested = true;
  shared_->Status.Cancelling = true;
  shared_->Cv.notify_all();
}

std::uint32_t TUploadJob::Result() const {
  std::lock_guard lock(shared_->M);
  return shared_->Result;
}

TUploadReport TUploadJob::Report() const {
  std::lock_guard lock(shared_->M);
  return shared_->Report;
}

std::string TUploadJob::Message() const {
  TUploadReport r = Report();
  // Also the answer before the job has finished, since Result starts as kUploadNoConnection with
  // no step recorded.
  if (Result() != kUploadOk && r.Step == TUploadStep::None) return kMsgUploadFailed;
  return UploadFailureText(r, devicePath_, StallTimeoutText(stallTimeout_));
}

void WaitForUploadThreads() {
  TThreads& t = Threads();
  std::unique_lock lock(t.M);
  t.Cv.wait(lock, [&] { return t.Running == 0; });
}

void TUploadJob::Run(const std::shared_ptr<TShared>& s) {
  TMyRAPI device;
  device.ConnectTimeoutMs = s->ConnectTimeoutMs;
  std::uint32_t result = TUploadJob::kUploadNoConnection;
  bool connected = device.Connect();
  if (connected) {
    bool goOn;
    {
      std::lock_guard lock(s->M);
      // Tested and acted on under one lock: either Run sees LetGo here, or the destructor sees
      // Connected and abandons the connection itself.
      goOn = !s->LetGo && !s->CancelRequested;
      if (goOn) {
        s->Status.Connected = true;
        s->LastProgress = Clock::now();
        s->Cv.notify_all();
      } else if (!s->LetGo) {
        device.Report = {};
        device.Report.Step = TUploadStep::Cancelled;
        device.Report.Total = s->Status.Total;
        device.Report.NothingSent = true;
      }
    }
    if (goOn) {
      device.Progress = [&s](std::uint64_t written) {
        std::lock_guard lock(s->M);
        // Checked before the status is touched, so the figures Wait reported stay as they were.
        if (s->LetGo) return TMyRAPI::TGoOn::Drop;
        s->Status.Written = written;
        // Renewed even when Written is unchanged, as after the create or the close; Wait then
        // moves its limit without returning.
        s->LastProgress = Clock::now();
        s->Cv.notify_all();
        return s->CancelRequested ? TMyRAPI::TGoOn::Cancel : TMyRAPI::TGoOn::Yes;
      };
      result = device.UploadAndRun(s->File, s->Path);
    } else {
      result = kUploadWriteFailed;
    }
  }
  // Closed on every path and before Run sets Finished, so a caller who sees the thread's own
  // outcome finds the file already released.
  plat::CloseFile(s->File);
  bool letGo, copying;
  {
    std::lock_guard lock(s->M);
    s->File = plat::INVALID_FILE_HANDLE;
    letGo = s->LetGo;
    copying = s->Status.Connected;
    if (!letGo) {
      s->Result = result;
      s->Report = device.Report;
      s->Status.Written = device.Report.Written;
      s->Status.Finished = true;
      s->Cv.notify_all();
    }
  }
  // Let go while connecting: nobody ends the connection made after all.
  if (letGo && connected && !copying) rapi::AbandonConnection();
}
