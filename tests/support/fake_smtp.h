// A mail server on loopback that speaks enough ESMTP for libcurl (EHLO,
// AUTH PLAIN, MAIL, RCPT, DATA, RSET, NOOP, QUIT), keeps every message it
// took, and refuses recipients or logins on demand. One connection at a
// time; plain text only (a loopback relay).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quillark::testing {

struct ReceivedMail {
  std::string from;
  std::vector<std::string> to;
  std::string data;  // the message as sent, dot-stuffing undone, without the final "."
  std::string auth;  // the AUTH PLAIN credentials as sent (Base64), "" when none
};

class FakeSmtp {
 public:
  FakeSmtp() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      throw std::runtime_error("fake smtp: cannot listen");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeSmtp() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  FakeSmtp(const FakeSmtp&) = delete;
  FakeSmtp& operator=(const FakeSmtp&) = delete;

  std::string Url() const { return "smtp://127.0.0.1:" + std::to_string(port_); }
  std::vector<ReceivedMail> Mails() const {
    std::lock_guard lock(mutex_);
    return mails_;
  }
  // Every RCPT is answered with this reply ("550 5.1.1 no such user"), "" for 250.
  void RefuseRecipients(std::string reply) {
    std::lock_guard lock(mutex_);
    rcptReply_ = std::move(reply);
  }
  // Advertises AUTH PLAIN and takes only these credentials (Base64 of
  // "\0user\0password").
  void RequireLogin(std::string plainBase64) {
    std::lock_guard lock(mutex_);
    login_ = std::move(plainBase64);
  }

 private:
  // One line (CR LF cut off); false when the client went or the server stops.
  bool ReadLine(int fd, std::string& buffer, std::string& line) {
    for (;;) {
      if (const auto end = buffer.find("\r\n"); end != std::string::npos) {
        line = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        return true;
      }
      pollfd p{fd, POLLIN, 0};
      if (stop_) return false;
      if (::poll(&p, 1, 50) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }
  static void Say(int fd, const std::string& reply) {
    const std::string out = reply + "\r\n";
    [[maybe_unused]] const ssize_t n = ::write(fd, out.data(), out.size());
  }
  void Talk(int fd) {
    std::string buffer, line, login, rcptReply;
    {
      std::lock_guard lock(mutex_);
      login = login_;
      rcptReply = rcptReply_;
    }
    Say(fd, "220 fake.localhost ESMTP");
    ReceivedMail mail;
    while (ReadLine(fd, buffer, line)) {
      const std::string verb = line.substr(0, 4);
      if (verb == "EHLO" || verb == "HELO") {
        Say(fd, login.empty() ? "250 fake.localhost" : "250-fake.localhost\r\n250 AUTH PLAIN");
      } else if (verb == "AUTH") {
        std::string given = line.size() > 11 ? line.substr(11) : "";
        if (given.empty()) {
          Say(fd, "334 ");
          if (!ReadLine(fd, buffer, given)) return;
        }
        mail.auth = given;
        Say(fd, given == login ? "235 2.7.0 Authentication successful" : "535 5.7.8 Authentication failed");
      } else if (verb == "MAIL") {
        mail.from = line.substr(line.find(':') + 1);
        Say(fd, "250 OK");
      } else if (verb == "RCPT") {
        if (!rcptReply.empty()) {
          Say(fd, rcptReply);
          continue;
        }
        mail.to.push_back(line.substr(line.find(':') + 1));
        Say(fd, "250 OK");
      } else if (verb == "DATA") {
        Say(fd, "354 End data with <CR><LF>.<CR><LF>");
        while (ReadLine(fd, buffer, line) && line != ".") mail.data += (line.rfind("..", 0) == 0 ? line.substr(1) : line) + "\r\n";
        {
          std::lock_guard lock(mutex_);
          mails_.push_back(mail);
        }
        mail = {};
        Say(fd, "250 OK queued");
      } else if (verb == "QUIT") {
        Say(fd, "221 Bye");
        return;
      } else if (verb == "RSET" || verb == "NOOP") {
        Say(fd, "250 OK");
      } else {
        Say(fd, "502 Command not implemented");
      }
    }
  }
  void Serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      Talk(fd);
      ::close(fd);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<ReceivedMail> mails_;
  std::string rcptReply_, login_;
  std::thread thread_;
};

}  // namespace quillark::testing
