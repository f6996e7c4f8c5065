// Helpers for the tests that run the built quillark-cli as a process.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

namespace quillark::testing {

// The whole file, or "" when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The exit status from a wait status, or -1 when the process did not exit normally.
inline int ExitStatus(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

// Runs a shell command line and returns its exit status as ExitStatus does.
inline int RunShell(const std::string& command) { return ExitStatus(std::system(command.c_str())); }

// One member of a workbook (a zip file) as text, or "" when it cannot be read.
inline std::string Unzipped(const std::string& xlsx, const std::string& member) {
  const std::string out = xlsx + "." + std::to_string(std::hash<std::string>{}(member)) + ".xml";
  const std::string command = "python3 -c 'import sys, zipfile; open(sys.argv[3], \"wb\").write("
                              "zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' '" +
                              xlsx + "' '" + member + "' '" + out + "'";
  if (RunShell(command) != 0) return {};
  return ReadFile(out);
}

// A directory of this process's own under the system's temporary directory,
// removed with everything in it at exit. Other builds may run the same test
// at the same moment, so fixed names directly in /tmp would be shared.
inline const std::string& PrivateTempDir() {
  struct Dir {
    std::string path;
    Dir() {
      std::string pattern = (std::filesystem::temp_directory_path() / "quillark-test-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary directory");
      path = pattern;
    }
    ~Dir() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Dir dir;
  return dir.path;
}

// A folder of the running test case's own, `prefix` + the case's name,
// inside PrivateTempDir (made when missing).
inline std::string CaseDir(const std::string& prefix) {
  const std::string dir = PrivateTempDir() + "/" + prefix +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace quillark::testing
