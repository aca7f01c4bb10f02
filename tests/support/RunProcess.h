// Runs a program and collects its exit status, stdout and stderr.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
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

inline ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                                std::chrono::seconds deadline = std::chrono::seconds(30)) {
  char outName[] = "/tmp/quenfit-out-XXXXXX";
  char errName[] = "/tmp/quenfit-err-XXXXXX";
  int out = ::mkstemp(outName), err = ::mkstemp(errName);
  ::unlink(outName);
  ::unlink(errName);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ProcessResult r;
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      r.TimedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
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

#ifdef QUENFIT_CLI_PATH
// quenfit-cli with these arguments.
inline ProcessResult RunCli(const std::vector<std::string>& args,
                            std::chrono::seconds deadline = std::chrono::seconds(30)) {
  std::vector<std::string> argv{QUENFIT_CLI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, {}, deadline);
}
#endif
