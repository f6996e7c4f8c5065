#include "core/io/atomic_file.h"
#include "core/io/write_all.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace quillark {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("atomic_file_test." + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Nothing but the named files: a failed write leaves no temporary behind.
  std::size_t Entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }

  fs::path dir_;
};

TEST_F(AtomicFileTest, ReplacesTheTargetAndLeavesNoTemporary) {
  const fs::path target = dir_ / "e.csv";
  std::ofstream(target) << "old";
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(target.string(), "new bytes", &error)) << error;
  EXPECT_EQ(Read(target), "new bytes");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFileTest, AFailedWriteKeepsThePreviousFileByteForByte) {
  const fs::path target = dir_ / "e.csv";
  const std::string good(35 * 1024, 'g');
  std::ofstream(target, std::ios::binary) << good;

  // A file size limit, as `ulimit -f 8` sets it; the signal is ignored so the
  // write fails with an error instead of ending the process.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = before;
  limited.rlim_cur = 8 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::string error;
  const bool ok = WriteFileAtomically(target.string(), std::string(64 * 1024, 'n'), &error);
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(ok);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Read(target), good);
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFileTest, TargetsThatCannotBeReplacedSayWhy) {
  struct Case {
    const char* name;
    fs::path target;
  };
  const Case cases[] = {
      {"a directory", dir_},
      {"a missing folder", dir_ / "missing" / "e.csv"},
      {"a full device", "/dev/full"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(c.target.string(), "bytes", &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(AtomicFileTest, ALinkKeepsPointingAtTheReplacedFile) {
  const fs::path real = dir_ / "real.csv";
  const fs::path link = dir_ / "link.csv";
  std::ofstream(real) << "old";
  fs::create_symlink(real, link);
  ASSERT_TRUE(WriteFileAtomically(link.string(), "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Read(real), "new");
}

// A FIFO is written in place, never waited for: with no reader the file
// says so at once; with one, the bytes arrive whole at Commit; a reader that
// stops reading holds the write only until the write interrupt says stop.
TEST_F(AtomicFileTest, AFifoIsNeverWaitedForBeyondTheWriteInterrupt) {
  const fs::path fifo = dir_ / "out.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string error;
  EXPECT_FALSE(WriteFileAtomically(fifo.string(), "bytes", &error));
  EXPECT_EQ(error, "no process reads the FIFO");

  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(WriteFileAtomically(fifo.string(), "bytes", &error)) << error;
  char got[16] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 5);
  EXPECT_EQ(std::string(got, 5), "bytes");
  EXPECT_TRUE(fs::is_fifo(fifo));

  // More than the pipe holds, and nobody reads.
  static std::atomic<bool> stop{false};
  SetWriteInterrupt([]() -> const char* { return stop ? "stopped" : nullptr; });
  std::thread later([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
  });
  EXPECT_FALSE(WriteFileAtomically(fifo.string(), std::string(1 << 20, 'x'), &error));
  later.join();
  SetWriteInterrupt(nullptr);
  EXPECT_EQ(error, "stopped");
  ::close(reader);
  EXPECT_EQ(Entries(), 1u);  // nothing but the FIFO
}

}  // namespace
}  // namespace quillark
