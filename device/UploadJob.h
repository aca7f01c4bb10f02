// One upload run apart from the caller's thread: the connect, the copy and
// the start on a thread of their own, so a window keeps answering and a
// terminal can show the progress. The caller follows it (Wait, Status), may
// cancel it, and gets its outcome; a device that stops answering for the
// stall time-out is let go, its connection ended on its own thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "device/MyRAPI.h"

// How long a copy may go without progress before it is given up.
inline constexpr std::chrono::milliseconds kUploadStallTimeout{10000};

// How long a cancelled copy waits for the device's answer to the call it is
// in before the device is given up all the same.
inline constexpr std::chrono::milliseconds kUploadCancelGrace{1000};

// QUENFIT_UPLOAD_TIMEOUT: seconds (a fraction allowed) without progress after
// which a copy fails; unset, empty or not a positive number: the default.
std::chrono::milliseconds UploadStallTimeout();
// "10 s", "0.25 s": a time-out as the messages give it.
std::string StallTimeoutText(std::chrono::milliseconds timeout);

struct TUploadStatus {
  bool Connected = false;  // the copy has begun
  bool Finished = false;
  bool Cancelling = false;
  std::uint64_t Written = 0;
  std::uint64_t Total = 0;
};

class TUploadJob {
 public:
  // The job takes the local file from its current position (and closes it).
  TUploadJob(plat::FileHandle localFile, std::string devicePath,
             std::chrono::milliseconds stallTimeout = UploadStallTimeout(),
             std::uint32_t connectTimeoutMs = kConnectTimeoutMs);
  // A job still running is let go, as after a stall.
  ~TUploadJob();
  TUploadJob(const TUploadJob&) = delete;
  TUploadJob& operator=(const TUploadJob&) = delete;

  // Starts the thread; false (and finished, with the reason) when it cannot.
  bool Start();
  // Waits until the job changes (progress, the end) or upTo has passed, and
  // gives the job up when its copy has made no progress for the stall
  // time-out. True once the job has finished.
  bool Wait(std::chrono::milliseconds upTo);
  TUploadStatus Status() const;
  // Asks the copy to stop: the device file is closed and deleted where the
  // library can. The job finishes once the device has answered, or is given
  // up when it has not within kUploadCancelGrace (or the stall time-out).
  void Cancel();

  // Once finished: UploadAndRun's result (Connect failed: kUploadNoConnection)
  // and what failed.
  std::uint32_t Result() const;
  TUploadReport Report() const;
  // The text for the user: kMsgUploadDone or the failure's.
  std::string Message() const;
  const std::string& DevicePath() const { return devicePath_; }

  static constexpr std::uint32_t kUploadNoConnection = 0xFFFFFFFFu;

 private:
  struct TShared;
  static void Run(const std::shared_ptr<TShared>& s);
  std::shared_ptr<TShared> shared_;
  bool started_ = false;
  std::string devicePath_;
  std::chrono::milliseconds stallTimeout_;
};

// For tests: waits until the thread of every job, let go ones included, has
// left (a device that stopped answering must have been let go on).
void WaitForUploadThreads();
