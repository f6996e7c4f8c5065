// Reading a file the user named: regular files only, bounded, never blocking.
#include "core/io/read_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quillark {
namespace {

namespace fs = std::filesystem;

class ReadFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("read_file_test." + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ReadFileTest, ReadsARegularFileWhole) {
  const std::string bytes = std::string("a,b\r\n\0\xff", 7) + std::string(200000, 'x');
  const fs::path p = dir_ / "list.csv";
  std::ofstream(p, std::ios::binary) << bytes;
  std::string read;
  EXPECT_EQ(ReadRegularFile(p.string(), bytes.size(), "1 MB", read), "");
  EXPECT_EQ(read, bytes);
  // Exactly at the limit is allowed, one byte over is not.
  EXPECT_NE(ReadRegularFile(p.string(), bytes.size() - 1, "the limit", read).find(": it is larger than the limit"),
            std::string::npos);
  EXPECT_EQ(read, "");
}

TEST_F(ReadFileTest, RefusesEverythingButRegularFilesWithoutBlocking) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path sparse = dir_ / "sparse.csv";
  { std::ofstream(sparse, std::ios::binary) << "x"; }
  fs::resize_file(sparse, (std::uintmax_t{3} << 30));  // 3 GB of holes, no disk used
  const struct {
    std::string path;
    const char* says;
  } cases[] = {
      {dir_.string(), "it is a directory, not a regular file"},
      {fifo.string(), "it is a FIFO, not a regular file"},  // no writer: opening must not wait for one
      {"/dev/zero", "it is a device, not a regular file"},  // would never end
      {"/dev/null", "it is a device, not a regular file"},
      {"/proc/self/mem", "it is a file of the kernel"},     // claims to be regular, reads fail
      {"/proc/self/status", "it is a file of the kernel"},
      {sparse.string(), "it is larger than 2 GB"},
      {(dir_ / "missing").string(), "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string read = "old";
    const auto start = std::chrono::steady_clock::now();
    const std::string err = ReadRegularFile(c.path, std::uint64_t{2} << 30, "2 GB", read);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(err.starts_with(c.path + ": ")) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(read, "");
  }
}

TEST(EscapeForMessage, KeepsPrintableTextAndEscapesTheRest) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"/tmp/hosts.txt", "/tmp/hosts.txt"},
      {"/tmp/主机.txt", "/tmp/主机.txt"},                        // printable UTF-8 stays readable
      {"a\x1b[31mred\x07", "a\\x1b[31mred\\x07"},                // terminal controls
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"tab\there\r\n", "tab\\x09here\\x0d\\x0a"},
      {"\x7f", "\\x7f"},
      {"\xc2\x9b" "2J", "\\xc2\\x9b2J"},                         // C1 CSI, encoded in UTF-8
      {"\xd6\xd0", "\\xd6\\xd0"},                                // GBK, not UTF-8
      {"\xe4\xb8", "\\xe4\\xb8"},                                // cut-off sequence
      {"\xc0\xaf", "\\xc0\\xaf"},                                // overlong
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                       // surrogate
      {"a\xe2\x80\xa8" "b", "a\\xe2\\x80\\xa8b"},                // line separator
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeForMessage(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace quillark
