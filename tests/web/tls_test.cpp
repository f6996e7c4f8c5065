// Every routine checks the server's certificate: a TLS server whose
// certificate no known authority signed gets the handshake refused, although
// the certificate names the host correctly and is in its validity period.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/threads/threads.h"
#include "core/web/http.h"
#include "tests/web/every_routine.h"

namespace quillark {
namespace {

// A one-page HTTPS server on 127.0.0.1 with a freshly made self-signed
// certificate for "localhost" and 127.0.0.1. It counts connections and the
// handshakes that completed.
class SelfSignedServer {
 public:
  // Builds a certificate that is valid in every respect except its signer, so a refused handshake
  // can only come from the signer not being trusted.
  SelfSignedServer() {
    key_ = EVP_EC_gen("P-256");
    cert_ = X509_new();
    if (key_ == nullptr || cert_ == nullptr) throw std::runtime_error("cannot make a key");
    // The version field counts from zero, so 2 means X.509 v3, which the subjectAltName extension
    // below needs.
    X509_set_version(cert_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
    // Valid from an hour ago until a day ahead, so clock differences cannot be why the handshake
    // is refused.
    X509_gmtime_adj(X509_getm_notBefore(cert_), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 24 * 3600);
    X509_set_pubkey(cert_, key_);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1,
                               -1, 0);
    // The issuer is the subject itself, and the certificate is signed below with its own key, so
    // no known authority vouches for it.
    X509_set_issuer_name(cert_, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert_, cert_, nullptr, nullptr, 0);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    if (san == nullptr) throw std::runtime_error("cannot name the host");
    X509_add_ext(cert_, san, -1);
    X509_EXTENSION_free(san);
    if (X509_sign(cert_, key_, EVP_sha256()) == 0) throw std::runtime_error("cannot sign");

    ctx_ = SSL_CTX_new(TLS_server_method());
    if (ctx_ == nullptr || SSL_CTX_use_certificate(ctx_, cert_) != 1 || SSL_CTX_use_PrivateKey(ctx_, key_) != 1)
      throw std::runtime_error("cannot set up TLS");

    // The address has port 0, so the system picks a free port, which getsockname then reads back
    // into addr.
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listen_, 16) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("cannot listen");
    port_ = ntohs(addr.sin_port);
    // The serving thread starts last, after the context and socket it uses are ready.
    thread_ = std::thread([this] { Serve(); });
  }

  ~SelfSignedServer() {
    // Serve() checks stop_ at least every 50 ms, so join waits about that long before the
    // resources are freed.
    stop_ = true;
    thread_.join();
    close(listen_);
    SSL_CTX_free(ctx_);
    X509_free(cert_);
    EVP_PKEY_free(key_);
  }

  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/page"; }
  int Connections() const { return connections_; }
  int Handshakes() const { return handshakes_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) continue;
      ++connections_;
      timeval bound{5, 0};  // a client that goes quiet cannot hold the server
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      // Only a completed handshake is counted and answered; a client that refuses the certificate
      // makes SSL_accept fail, and the connection is simply closed.
      if (SSL_accept(ssl) == 1) {
        ++handshakes_;
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
          const int n = SSL_read(ssl, buf, sizeof buf);
          if (n <= 0) break;
          request.append(buf, static_cast<std::size_t>(n));
        }
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecret";
        SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
        SSL_shutdown(ssl);
      }
      // Clears the OpenSSL errors left on this thread by a failed handshake, so they do not carry
      // over to the next connection.
      ERR_clear_error();
      SSL_free(ssl);
      close(fd);
    }
  }

  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
  SSL_CTX* ctx_ = nullptr;
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> handshakes_{0};
};

// Write callback for curl: appends each chunk to the string and returns the full byte count, which
// tells curl the data was taken.
size_t Append(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

TEST(Certificates, AnUntrustedCertificateIsRefusedByEveryRoutine) {
  ResetStopForTests();
  SelfSignedServer server;

  // The server itself works: a client told to skip the check gets the page.
  {
    std::string body;
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, server.Url().c_str());
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    EXPECT_EQ(curl_easy_perform(h), CURLE_OK);
    curl_easy_cleanup(h);
    EXPECT_EQ(body, "secret");
  }
  // The control client's handshake is the only one so far, so any later handshake would raise this
  // count.
  ASSERT_EQ(server.Handshakes(), 1);

  const std::string url = server.Url();
  // Each routine must return an empty result yet still open a connection, so the failure comes
  // from the certificate check and not from an unreachable server.
  for (const auto& c : testing::EveryRoutine(url)) {
    const int before = server.Connections();
    EXPECT_EQ(c.call(), "") << c.name;
    EXPECT_GT(server.Connections(), before) << c.name << ": never reached the server";
  }
  // Still one: no routine completed a handshake with the untrusted certificate.
  EXPECT_EQ(server.Handshakes(), 1);
}

}  // namespace
}  // namespace quillark
