// A stand-in for a Windows CE device on 127.0.0.1:990, for SynCE's client
// library: it reads the library's requests and answers those of an upload
// (create a file, write it, close it, start a program) as a device would.
// Requests travel as a 32-bit little-endian length and that many bytes: a
// command word, then its arguments; replies likewise, led by a word that is 0
// when the call went through. It can be told to misbehave (TFaults).
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class TStandInDevice {
 public:
  enum : std::uint32_t {
    kCreateFile = 0x05,
    kWriteFile = 0x07,
    kCloseHandle = 0x08,
    kCreateProcess = 0x19,
    kDeleteFile = 0x1c,
  };

  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
  // Faults, by the bytes a file holds when a write would take it past them.
  struct TFaults {
    bool ShortWrites = false;               // each write takes half its bytes and succeeds
    std::uint64_t FailWriteAfter = kNever;  // the write fails (error 29) having taken nothing
    std::uint64_t StallAfter = kNever;      // the write is not answered until Release()
    std::uint64_t DropAfter = kNever;       // the device hangs up
    bool RefuseStart = false;               // programs do not start (error 193)
  };
  void SetFaults(const TFaults& f) {
    std::lock_guard lock(m_);
    faults_ = f;
    released_ = resumed_ = false;
  }
  // Ends a stall: the device hangs up (Release) or answers the write and
  // goes on (Resume).
  void Release() { EndStall(false); }
  void Resume() { EndStall(true); }
  // True once a write is held by StallAfter.
  bool Stalled() {
    std::lock_guard lock(m_);
    return stalled_;
  }

  struct TRequest {
    std::uint32_t Command = 0;
    std::vector<std::uint32_t> Words;  // the 32-bit arguments, in order
    std::u16string Path;               // the file or program path
    std::u16string CommandLine;
    std::size_t Bytes = 0;  // of a write
  };

  // Listens on the device's port: 0, or the system's error code.
  int Listen() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(990);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 4) != 0) {
      int error = errno;
      if (listen_ >= 0) ::close(listen_);
      listen_ = -1;
      return error;
    }
    server_ = std::thread([this] { Serve(); });
    return 0;
  }

  ~TStandInDevice() {
    stopping_ = true;
    Release();
    if (listen_ >= 0) ::shutdown(listen_, SHUT_RDWR);
    if (int c = connection_.load(); c >= 0) ::shutdown(c, SHUT_RDWR);
    if (server_.joinable()) server_.join();
    if (listen_ >= 0) ::close(listen_);
  }

  std::vector<TRequest> Requests() {
    std::lock_guard lock(m_);
    return requests_;
  }
  // The bytes of the file at a device path, as written.
  std::vector<std::uint8_t> File(const std::u16string& path) {
    std::lock_guard lock(m_);
    return files_[path];
  }
  bool HasFile(const std::u16string& path) {
    std::lock_guard lock(m_);
    return files_.count(path) != 0;
  }
  int Connections() const { return connections_; }

 private:
  // Returns once the held write has been let go.
  void EndStall(bool answer) {
    std::unique_lock lock(m_);
    (answer ? resumed_ : released_) = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return !stalled_; });
  }

  // A request's arguments, read in order.
  struct TReader {
    const std::vector<std::uint8_t>& B;
    std::size_t At = 0;
    std::uint32_t Word() {
      std::uint32_t v = 0;
      if (At + 4 <= B.size()) std::memcpy(&v, B.data() + At, 4);
      At += 4;
      return v;
    }
    std::u16string Chars(std::size_t count) {
      std::u16string s;
      for (std::size_t i = 0; i < count && At + 2 <= B.size(); ++i, At += 2)
        s += static_cast<char16_t>(B[At] | B[At + 1] << 8);
      if (!s.empty() && s.back() == 0) s.pop_back();
      return s;
    }
    // "present, count in characters, characters"
    std::u16string String() { return Word() ? Chars(Word()) : u""; }
    // "present, size in bytes, sent, bytes"
    std::u16string OptionalString() {
      if (!Word()) return u"";
      std::uint32_t size = Word();
      return Word() ? Chars(size / 2) : u"";
    }
  };

  static bool ReadAll(int fd, void* to, std::size_t n) {
    auto* p = static_cast<std::uint8_t*>(to);
    while (n) {
      ssize_t got = ::recv(fd, p, n, 0);
      if (got <= 0) return false;
      p += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }

  static bool Reply(int fd, std::vector<std::uint32_t> words) {
    std::uint32_t size = static_cast<std::uint32_t>(words.size() * 4);
    words.insert(words.begin(), size);
    return ::send(fd, words.data(), words.size() * 4, MSG_NOSIGNAL) == static_cast<ssize_t>(words.size() * 4);
  }

  void Serve() {
    while (!stopping_) {
      int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      ++connections_;
      connection_ = c;
      if (!stopping_)
        while (Answer(c)) {
        }
      connection_ = -1;
      ::close(c);
    }
  }

  // One request and its reply; false when the connection ends.
  bool Answer(int fd) {
    std::uint32_t size = 0;
    if (!ReadAll(fd, &size, 4) || size > (1u << 20)) return false;
    std::vector<std::uint8_t> body(size);
    if (!ReadAll(fd, body.data(), size)) return false;
    TReader in{body};
    TRequest r;
    r.Command = in.Word();
    std::vector<std::uint32_t> reply;
    std::unique_lock lock(m_);
    switch (r.Command) {
      case kCreateFile: {
        for (int i = 0; i < 5; ++i) r.Words.push_back(in.Word());  // access, share, disposition, attributes, template
        r.Path = in.String();
        std::uint32_t handle = nextHandle_++;
        handles_[handle] = r.Path;
        files_[r.Path].clear();
        reply = {0, 0, handle};  // no error, the handle
        break;
      }
      case kWriteFile: {
        std::uint32_t handle = in.Word();
        r.Words.push_back(handle);
        const bool known = handles_.count(handle) != 0;
        std::vector<std::uint8_t> bytes;
        if (in.Word()) {
          r.Bytes = in.Word();
          if (in.At + r.Bytes <= body.size())
            bytes.assign(body.begin() + static_cast<std::ptrdiff_t>(in.At),
                         body.begin() + static_cast<std::ptrdiff_t>(in.At + r.Bytes));
        }
        auto& file = files_[handles_[handle]];
        const std::uint64_t after = file.size() + r.Bytes;
        if (after > faults_.DropAfter) {
          requests_.push_back(r);
          return false;
        }
        if (after > faults_.StallAfter) {
          stalled_ = true;
          cv_.wait(lock, [&] { return released_ || resumed_; });
          stalled_ = false;
          cv_.notify_all();
          faults_.StallAfter = kNever;
          if (!resumed_) {
            requests_.push_back(r);
            return false;
          }
        }
        std::uint32_t error = known ? 0u : 6u;
        if (after > faults_.FailWriteAfter) {
          error = 29;
          bytes.clear();
        }
        if (faults_.ShortWrites) bytes.resize(bytes.size() / 2);
        file.insert(file.end(), bytes.begin(), bytes.end());
        const bool ok = error == 0;
        reply = {0, error, ok ? 1u : 0u, ok ? static_cast<std::uint32_t>(bytes.size()) : 0u};
        break;
      }
      case kCloseHandle: {
        std::uint32_t handle = in.Word();
        r.Words.push_back(handle);
        bool known = handles_.erase(handle) != 0;
        reply = {0, known ? 0u : 6u, known ? 1u : 0u};
        break;
      }
      case kCreateProcess: {
        r.Path = in.OptionalString();
        r.CommandLine = in.OptionalString();
        bool exists = files_.count(r.Path) != 0;
        std::uint32_t error = !exists ? 2u : faults_.RefuseStart ? 193u : 0u;
        reply = {0, error, error ? 0u : 1u, 0};  // no process information sent back
        break;
      }
      case kDeleteFile: {
        r.Path = in.OptionalString();
        bool existed = files_.erase(r.Path) != 0;
        reply = {0, existed ? 0u : 2u, existed ? 1u : 0u};
        break;
      }
      default:
        reply = {1, 0x80004001u};  // not implemented
    }
    requests_.push_back(r);
    return Reply(fd, reply);
  }

  int listen_ = -1;
  std::atomic<int> connection_{-1};
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread server_;
  std::mutex m_;
  std::condition_variable cv_;
  TFaults faults_;
  bool released_ = false;
  bool resumed_ = false;
  bool stalled_ = false;
  std::vector<TRequest> requests_;
  std::map<std::u16string, std::vector<std::uint8_t>> files_;
  std::map<std::uint32_t, std::u16string> handles_;
  std::uint32_t nextHandle_ = 0x1000;
};
