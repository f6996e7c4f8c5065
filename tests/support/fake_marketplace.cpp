#include "tests/support/fake_marketplace.h"

#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef QUILLARK_FIXTURES_DIR
#error "QUILLARK_FIXTURES_DIR must name tests/fixtures"
#endif

namespace quillark::testing {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// httplib keeps request headers in a map sorted by name, so the order in which
// the client sent them is lost there. Each connection's worker peeks at the
// raw header block before httplib reads it and leaves it here for the handler,
// which runs on the same thread.
thread_local const HeaderList* t_rawHeaders = nullptr;
thread_local int t_socket = -1;

HeaderList ParseHeaderBlock(std::string_view block) {
  HeaderList out;
  bool first = true;
  std::size_t pos = 0;
  while (pos < block.size()) {
    auto end = block.find("\r\n", pos);
    if (end == std::string_view::npos) end = block.size();
    const auto line = block.substr(pos, end - pos);
    pos = end + 2;
    if (first) {  // request line
      first = false;
      continue;
    }
    if (line.empty()) break;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    out.emplace_back(std::string(line.substr(0, colon)), std::string(TrimSpaces(line.substr(colon + 1))));
  }
  return out;
}

// The port of one end of a socket (getsockname or getpeername), -1 if none.
int PortOf(int fd, int (*end)(int, sockaddr*, socklen_t*)) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (end(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return -1;
}

int LocalPort(int fd) { return PortOf(fd, getsockname); }
int PeerPort(int fd) { return PortOf(fd, getpeername); }

struct Route {
  std::function<Response(const RecordedRequest&)> handler;
};

// Debian's httplib is a compiled library whose listening socket takes a
// backlog of 5, whatever CPPHTTPLIB_LISTEN_BACKLOG says here: a burst of
// connects beyond that waits for a SYN retry, about a second. Linux lets a
// listening socket be given a new backlog by calling listen() again.
void WidenListenBacklog(int port) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const int fd = std::atoi(e->d_name);
    int listening = 0;
    socklen_t size = sizeof listening;
    if (LocalPort(fd) == port && getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 &&
        listening != 0)
      ::listen(fd, 1024);
  }
  closedir(dir);
}

}  // namespace

struct FakeMarketplace::Impl {
  httplib::Server server;
  std::thread listener;
  int port = 0;

  mutable std::mutex mutex;  // routes and recorded requests
  std::map<std::pair<int, std::string>, Route> routes;
  std::vector<RecordedRequest> requests;
  mutable std::condition_variable recorded;  // a request was added to `requests`

  std::atomic<bool> stopping{false};
  std::mutex waitMutex;
  std::condition_variable waitCv;

  // Waits up to `ms`; false when the server is shutting down.
  bool Pause(int ms) {
    if (ms <= 0) return !stopping;
    std::unique_lock lock(waitMutex);
    return !waitCv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping.load(); });
  }

  void HandleRequest(const httplib::Request& req, httplib::Response& res);
  void Apply(const Response& r, httplib::Response& res);
};

namespace {

// The server's connection queue: a fixed set of workers (enough for ten
// parallel lookups and the window tests at once). Each accepted connection
// serves one request, so the worker can read its header block first.
class ConnectionQueue : public httplib::TaskQueue {
 public:
  // The fd listing stays open for the queue's life: opening it per
  // connection would take and free a descriptor number that sockets reuse.
  ConnectionQueue(int port, std::size_t workers) : port_(port), fdDir_(opendir("/proc/self/fd")) {
    for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~ConnectionQueue() override {
    if (fdDir_ != nullptr) closedir(fdDir_);
  }
  ConnectionQueue(const ConnectionQueue&) = delete;
  ConnectionQueue& operator=(const ConnectionQueue&) = delete;

  void enqueue(std::function<void()> fn) override {
    // Runs on the accepting thread right after accept(): exactly one socket
    // on our port is connected and not yet claimed.
    std::pair<int, int> sock{-1, -1};
    {
      std::lock_guard lock(mutex_);
      sock = FindNewSocket();
      if (sock.first >= 0) claimed_.insert(sock);
      jobs_.push_back({std::move(fn), sock});
    }
    cv_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      shutdown_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }

 private:
  struct Job {
    std::function<void()> fn;
    std::pair<int, int> sock;  // fd, peer port
  };

  std::pair<int, int> FindNewSocket() const {
    if (fdDir_ == nullptr) return {-1, -1};
    rewinddir(fdDir_);  // the listing is made afresh on each read from its start
    std::pair<int, int> found{-1, -1};
    while (const dirent* e = readdir(fdDir_)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      const int fd = std::atoi(e->d_name);
      if (LocalPort(fd) != port_) continue;
      const int peer = PeerPort(fd);  // fails for the listening socket
      // Between the two calls another thread may close a served socket and
      // reuse its number for a client socket, whose peer is our port. Only
      // this thread makes server sockets, so the local port read again
      // proves both answers came from the same one of ours.
      if (peer < 0 || LocalPort(fd) != port_ || claimed_.count({fd, peer}) != 0) continue;
      found = {fd, peer};
      break;
    }
    return found;
  }

  static std::string PeekHeaderBlock(int fd) {
    std::string buf(64 * 1024, '\0');
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const auto n = recv(fd, buf.data(), buf.size(), MSG_PEEK | MSG_DONTWAIT);
      if (n <= 0) return {};
      const std::string_view seen(buf.data(), static_cast<std::size_t>(n));
      const auto end = seen.find("\r\n\r\n");
      if (end != std::string_view::npos) return std::string(seen.substr(0, end + 2));
      if (static_cast<std::size_t>(n) == buf.size()) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // rest of the block is on its way
    }
    return {};
  }

  void Work() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return shutdown_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      HeaderList raw;
      bool haveRaw = false;
      if (job.sock.first >= 0) {
        const auto block = PeekHeaderBlock(job.sock.first);
        if (!block.empty()) {
          raw = ParseHeaderBlock(block);
          haveRaw = true;
        }
      }
      t_rawHeaders = haveRaw ? &raw : nullptr;
      t_socket = job.sock.first;
      job.fn();  // serves the request and closes the socket
      t_rawHeaders = nullptr;
      t_socket = -1;
      if (job.sock.first >= 0) {
        std::lock_guard lock(mutex_);
        claimed_.erase(job.sock);
      }
    }
  }

  int port_;
  DIR* fdDir_;  // used under mutex_ only
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  std::set<std::pair<int, int>> claimed_;
  bool shutdown_ = false;
};

std::optional<HostRole> RoleOfHostHeader(std::string_view hostHeader) {
  std::string host = Lower(hostHeader);
  if (const auto colon = host.rfind(':'); colon != std::string::npos) host.resize(colon);
  constexpr std::string_view kSuffix = ".localhost";
  if (host.size() > kSuffix.size() && host.compare(host.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0)
    host.resize(host.size() - kSuffix.size());
  if (const auto dot = host.rfind('.'); dot != std::string::npos) host.erase(0, dot + 1);
  for (HostRole role : AllHostRoles())
    if (Lower(HostRoleName(role)) == host) return role;
  return std::nullopt;
}

// Waits until every byte written to `fd` has reached the peer (loopback
// acknowledges on receipt), or a few seconds passed.
void WaitUntilSent(int fd) {
  if (fd < 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int unsent = 0;
  while (ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ResetConnection(int fd) {
  if (fd < 0) return;
  linger l{1, 0};  // close() then sends RST instead of FIN
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

}  // namespace

std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (EqualsIgnoreCase(k, name)) return v;
  return {};
}

bool RecordedRequest::HasHeader(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (EqualsIgnoreCase(k, name)) return true;
  return false;
}

std::vector<std::string> RecordedRequest::HeaderValues(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers)
    if (EqualsIgnoreCase(k, name)) out.push_back(v);
  return out;
}

Response Ok(std::string body, std::string contentType) {
  Response r;
  r.body = std::move(body);
  r.contentType = std::move(contentType);
  return r;
}

Response Status(int status, std::string body) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Response RedirectTo(std::string location, int status) {
  Response r;
  r.status = status;
  r.fault = Response::Fault::Redirect;
  r.redirectTo = std::move(location);
  return r;
}

void FakeMarketplace::Impl::HandleRequest(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest rec;
  rec.method = req.method;
  rec.target = req.target;
  rec.path = req.target.substr(0, req.target.find('?'));
  rec.body = req.body;
  if (t_rawHeaders != nullptr) {
    rec.headers = *t_rawHeaders;
  } else {
    for (const auto& [k, v] : req.headers) rec.headers.emplace_back(k, v);
  }
  rec.host = rec.Header("Host");

  std::function<Response(const RecordedRequest&)> handler;
  const auto role = RoleOfHostHeader(rec.host);
  {
    std::lock_guard lock(mutex);
    requests.push_back(rec);
    recorded.notify_all();
    if (role) {
      auto it = routes.find({static_cast<int>(*role), rec.path});
      // "/folder/*" answers every path in that folder not routed on its own.
      if (it == routes.end()) it = routes.find({static_cast<int>(*role), rec.path.substr(0, rec.path.rfind('/') + 1) + "*"});
      if (it != routes.end()) handler = it->second.handler;
    }
  }
  if (!handler) {
    res.status = 404;
    res.set_content("fake marketplace: no route for " + rec.host + rec.path, "text/plain");
    return;
  }
  Apply(handler(rec), res);
}

void FakeMarketplace::Impl::Apply(const Response& r, httplib::Response& res) {
  if (!Pause(r.delayMs)) {
    ResetConnection(t_socket);
    res.status = 503;
    return;
  }
  res.status = r.status;
  for (const auto& [k, v] : r.headers) res.headers.emplace(k, v);
  switch (r.fault) {
    case Response::Fault::None:
      res.set_content(r.body, r.contentType);
      return;
    case Response::Fault::EmptyBody:
      res.set_content(std::string(), r.contentType);
      return;
    case Response::Fault::Redirect:
      if (r.status < 300 || r.status > 399) res.status = 302;
      res.set_header("Location", r.redirectTo);
      res.set_content(r.body, r.contentType);
      return;
    case Response::Fault::ResetMidBody: {
      const int fd = t_socket;
      const std::size_t half = r.body.size() / 2;
      res.set_content_provider(
          r.body.size(), r.contentType,
          [body = r.body, half, fd](std::size_t, std::size_t, httplib::DataSink& sink) {
            if (half > 0) sink.write(body.data(), half);
            // A reset discards whatever still waits in our send queue, so
            // wait until the client's side has taken the first half.
            WaitUntilSent(fd);
            ResetConnection(fd);
            return false;
          });
      return;
    }
    case Response::Fault::Trickle: {
      const auto chunk = static_cast<std::size_t>(std::max(1, r.trickleBytesPerChunk));
      const int delay = r.trickleDelayMs;
      res.set_content_provider(
          r.body.size(), r.contentType,
          [this, body = r.body, chunk, delay](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const auto n = std::min(chunk, length);
            if (!sink.write(body.data() + offset, n)) return false;
            return offset + n >= body.size() || Pause(delay);
          });
      return;
    }
    case Response::Fault::TrickleForever: {
      const int delay = std::max(1, r.trickleDelayMs);
      res.set_chunked_content_provider(
          r.contentType, [this, body = r.body, delay](std::size_t offset, httplib::DataSink& sink) {
            if (offset == 0 && !body.empty()) return sink.write(body.data(), body.size());
            // A write to a client that went away fails and ends the answer.
            return Pause(delay) && sink.write(" ", 1);
          });
      return;
    }
    case Response::Fault::Large: {
      // One 64 KB block of the repeated pattern serves every piece.
      const std::string pattern = r.body.empty() ? std::string("x") : r.body;
      auto block = std::make_shared<std::string>();
      while (block->size() < 64 * 1024) block->append(pattern);
      const std::size_t period = pattern.size();
      res.set_content_provider(
          r.largeBytes, r.contentType,
          [this, block, period](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (stopping) return false;
            const std::size_t skew = offset % period;
            const std::size_t n = std::min(length, block->size() - skew);
            return sink.write(block->data() + skew, n);
          });
      return;
    }
  }
}

FakeMarketplace::FakeMarketplace(int workers) : impl_(std::make_unique<Impl>()) {
  Impl* impl = impl_.get();
  auto dispatch = [impl](const httplib::Request& req, httplib::Response& res) { impl->HandleRequest(req, res); };
  impl->server.Get(".*", dispatch);
  impl->server.Post(".*", dispatch);
  impl->server.Put(".*", dispatch);
  impl->server.Delete(".*", dispatch);
  impl->server.Patch(".*", dispatch);
  impl->server.Options(".*", dispatch);
  impl->server.set_keep_alive_max_count(1);  // one request per connection; see ConnectionQueue

  impl->port = impl->server.bind_to_any_port("127.0.0.1");
  if (impl->port <= 0) throw std::runtime_error("fake marketplace: cannot bind a loopback port");
  const int port = impl->port;
  WidenListenBacklog(port);
  const auto threads = static_cast<std::size_t>(workers < 1 ? 1 : workers);
  impl->server.new_task_queue = [port, threads] { return new ConnectionQueue(port, threads); };
  impl->listener = std::thread([impl] { impl->server.listen_after_bind(); });
  // stop() is a no-op until the accept loop runs, so wait for it.
  for (int i = 0; i < 5000 && !impl->server.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  for (HostRole role : AllHostRoles()) OverrideHost(role, "http://" + Host(role));
}

FakeMarketplace::~FakeMarketplace() {
  impl_->stopping = true;
  {
    std::lock_guard lock(impl_->waitMutex);
  }
  impl_->waitCv.notify_all();
  impl_->server.stop();
  if (impl_->listener.joinable()) impl_->listener.join();
  ResetHostOverrides();
}

int FakeMarketplace::Port() const { return impl_->port; }

std::string FakeMarketplace::Host(HostRole role) const {
  return Lower(HostRoleName(role)) + ".localhost:" + std::to_string(impl_->port);
}

std::string FakeMarketplace::Url(HostRole role, std::string_view pathAndQuery) const {
  return "http://" + Host(role) + std::string(pathAndQuery);
}

void FakeMarketplace::Serve(HostRole role, std::string path, Response r) {
  Handle(role, std::move(path), [r = std::move(r)](const RecordedRequest&) { return r; });
}

void FakeMarketplace::Handle(HostRole role, std::string path,
                             std::function<Response(const RecordedRequest&)> h) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[{static_cast<int>(role), std::move(path)}] = Route{std::move(h)};
}

std::function<Response(const RecordedRequest&)> FakeMarketplace::HandlerOf(HostRole role,
                                                                           const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  const auto it = impl_->routes.find({static_cast<int>(role), path});
  return it == impl_->routes.end() ? nullptr : it->second.handler;
}

void FakeMarketplace::ServeFixture(HostRole role, std::string path, std::string fixture,
                                   std::string contentType) {
  Serve(role, std::move(path), Ok(Fixture(fixture), std::move(contentType)));
}

std::vector<RecordedRequest> FakeMarketplace::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::vector<RecordedRequest> FakeMarketplace::RequestsTo(HostRole role) const {
  std::vector<RecordedRequest> out;
  std::lock_guard lock(impl_->mutex);
  for (const auto& r : impl_->requests)
    if (RoleOfHostHeader(r.host) == role) out.push_back(r);
  return out;
}

bool FakeMarketplace::WaitForRequests(std::size_t n, int timeoutMs) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->recorded.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return impl_->requests.size() >= n; });
}

void FakeMarketplace::ClearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

std::string FakeMarketplace::WriteHostsFile(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (HostRole role : AllHostRoles()) out << HostRoleName(role) << "=http://" << Host(role) << "\n";
  if (!out) throw std::runtime_error("fake marketplace: cannot write " + path);
  return path;
}

std::string Fixture(const std::string& relPath) {
  const std::string full = std::string(QUILLARK_FIXTURES_DIR) + "/" + relPath;
  std::ifstream in(full, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + full);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace quillark::testing
