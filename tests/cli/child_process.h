// Runs the built quillark-cli as a child process that a test can signal,
// limit (RLIMIT_FSIZE) and wait for with a deadline, its standard output and
// error read through pipes (a pipe is not bound by the file size limit).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace quillark::testing {

struct ChildSpec {
  std::vector<std::string> args;  // after the program's name
  std::vector<std::string> env;   // "NAME=value", added to (or replacing in) this process's environment
  std::string stdoutPath;         // when set, standard output is this file (e.g. /dev/full) instead of a pipe
  bool stdoutReaderGone = false;  // standard output is a pipe nobody reads any more (`| head` that ended)
  long long fileSizeLimit = -1;   // RLIMIT_FSIZE of the child in bytes, as `ulimit -f` sets it
  std::string stdinPath;          // when set, standard input is this file (else it is inherited)
};

struct ChildResult {
  bool timedOut = false;  // the deadline passed; the child was killed
  bool exited = false;    // ended by exit, not by a signal
  int status = -1;        // exit status when `exited`
  int signal = 0;         // the signal that ended it otherwise
  std::string out, err;
};

class Child {
 public:
  Child(const std::string& program, const ChildSpec& spec) {
    // Everything the child needs is built before fork: between fork and exec
    // a child of a threaded process may only make async-signal-safe calls.
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), spec.args.begin(), spec.args.end());
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      bool replaced = false;
      for (const auto& add : spec.env)
        replaced = replaced || entry.compare(0, add.find('=') + 1, add, 0, add.find('=') + 1) == 0;
      if (!replaced) envStrings.push_back(entry);
    }
    envStrings.insert(envStrings.end(), spec.env.begin(), spec.env.end());
    std::vector<char*> argv, envp;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    int outPipe[2] = {-1, -1}, errPipe[2];
    if (spec.stdoutPath.empty() && ::pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const int outFile = spec.stdoutPath.empty() ? -1 : ::open(spec.stdoutPath.c_str(), O_WRONLY | O_CLOEXEC);
    if (!spec.stdoutPath.empty() && outFile < 0) throw std::runtime_error("cannot open " + spec.stdoutPath);
    const int inFile = spec.stdinPath.empty() ? -1 : ::open(spec.stdinPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (!spec.stdinPath.empty() && inFile < 0) throw std::runtime_error("cannot open " + spec.stdinPath);
    const rlimit limit{static_cast<rlim_t>(spec.fileSizeLimit), static_cast<rlim_t>(spec.fileSizeLimit)};

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::dup2(outFile >= 0 ? outFile : outPipe[1], STDOUT_FILENO);
      ::dup2(errPipe[1], STDERR_FILENO);
      if (inFile >= 0) ::dup2(inFile, STDIN_FILENO);
      // As a shell starts it, whatever this process does with the signal.
      ::signal(SIGPIPE, SIG_DFL);
      if (spec.fileSizeLimit >= 0) ::setrlimit(RLIMIT_FSIZE, &limit);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    if (outFile >= 0) ::close(outFile);
    if (inFile >= 0) ::close(inFile);
    if (outPipe[1] >= 0) ::close(outPipe[1]);
    ::close(errPipe[1]);
    out_ = outPipe[0];
    if (spec.stdoutReaderGone && out_ >= 0) {
      ::close(out_);  // the child's copy closed at exec (O_CLOEXEC)
      out_ = -1;
    }
    err_ = errPipe[0];
  }

  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void Signal(int signal) { ::kill(pid_, signal); }

  // Reads both outputs until the child has closed them and ended, or until
  // `timeout` passed (then the child is killed).
  ChildResult Wait(std::chrono::milliseconds timeout) {
    ChildResult r;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out_ >= 0 || err_ >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        r.timedOut = true;
        break;
      }
      pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
      if (::poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
      Drain(fds[0], out_, r.out);
      Drain(fds[1], err_, r.err);
    }
    int raw = 0;
    if (r.timedOut) ::kill(pid_, SIGKILL);
    // The outputs are closed, so the child is ending; a stuck one was killed.
    ::waitpid(pid_, &raw, 0);
    reaped_ = true;
    r.exited = WIFEXITED(raw);
    r.status = r.exited ? WEXITSTATUS(raw) : -1;
    r.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    return r;
  }

 private:
  static void Drain(const pollfd& p, int& fd, std::string& to) {
    if (fd < 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      to.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      ::close(fd);
      fd = -1;
    }
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  int out_ = -1, err_ = -1;
};

}  // namespace quillark::testing
