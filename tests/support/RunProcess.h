// Runs a program and collects its exit status, stdout and stderr.
#pragma once

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

struct ProcessResult {
  bool TimedOut = false;   // killed when it outlived its deadline
  bool Signalled = false;  // ended by a signal of its own (a crash)
  int Status = -1;
  std::string Out;
  std::string Err;
};

inline std::string ReadAllFd(int fd) {
  std::string s;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

// What the program reads on standard input: the test's own, a text through a
// pipe, or a file.
struct ProcessInput {
  bool Piped = false;
  std::string Text;      // written to the pipe, which is then closed
  std::string File;      // opened as standard input when not empty
  bool Endless = false;  // Text written again and again until the reader goes
};

inline ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                                std::chrono::seconds deadline = std::chrono::seconds(30),
                                const ProcessInput& input = {}) {
  char outName[] = "/tmp/quenfit-out-XXXXXX";
  char errName[] = "/tmp/quenfit-err-XXXXXX";
  int out = ::mkstemp(outName), err = ::mkstemp(errName);
  ::unlink(outName);
  ::unlink(errName);
  int pipeFds[2] = {-1, -1};
  if (input.Piped && ::pipe(pipeFds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    if (input.Piped) {
      ::dup2(pipeFds[0], 0);
      ::close(pipeFds[0]);
      ::close(pipeFds[1]);
    } else if (!input.File.empty()) {
      int in = ::open(input.File.c_str(), O_RDONLY);
      if (in < 0) ::_exit(126);
      ::dup2(in, 0);
    }
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  std::thread feeder;
  if (input.Piped) {
    ::close(pipeFds[0]);
    // A thread, so a program that stops reading cannot hold up the deadline;
    // a write to a pipe nobody reads raises SIGPIPE, which this process ignores.
    ::signal(SIGPIPE, SIG_IGN);
    feeder = std::thread([fd = pipeFds[1], text = input.Text, endless = input.Endless] {
      bool reading = true;  // until a write fails: the reader has gone
      do {
        for (std::size_t done = 0; reading && done < text.size();) {
          ssize_t n = ::write(fd, text.data() + done, text.size() - done);
          reading = n > 0;
          if (reading) done += static_cast<std::size_t>(n);
        }
      } while (endless && reading);
      ::close(fd);
    });
  }
  ProcessResult r;
  // The wait blocks until the program ends; a watchdog ends one that outlives
  // its deadline. The program is reaped only once the watchdog can no longer
  // signal it, so its number cannot have gone to another process.
  std::mutex m;
  std::condition_variable cv;
  bool ended = false;
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, deadline, [&] { return ended; })) {
      r.TimedOut = true;
      ::kill(pid, SIGKILL);
    }
  });
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    std::lock_guard lock(m);
    ended = true;
  }
  cv.notify_all();
  watchdog.join();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (feeder.joinable()) feeder.join();
  r.Signalled = WIFSIGNALED(status) && !r.TimedOut;
  r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ::lseek(out, 0, SEEK_SET);
  ::lseek(err, 0, SEEK_SET);
  r.Out = ReadAllFd(out);
  r.Err = ReadAllFd(err);
  ::close(out);
  ::close(err);
  return r;
}

// A message of quenfit-cli about a file or operand, as it prints it on stderr.
inline std::string CliMessage(const std::string& subject, const std::string& text) {
  return "quenfit-cli: " + subject + ": " + text + "\n";
}

#ifdef QUENFIT_CLI_PATH
// quenfit-cli with these arguments.
inline ProcessResult RunCli(const std::vector<std::string>& args,
                            std::chrono::seconds deadline = std::chrono::seconds(30), const ProcessInput& input = {}) {
  std::vector<std::string> argv{QUENFIT_CLI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, {}, deadline, input);
}
#endif
