#include "app/output_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/item/item_scratch.h"

namespace quillark {
namespace {

namespace fs = std::filesystem;

// Tests run as root in CI, where permission bits refuse nothing: a folder
// below a plain file is one that nobody can write.
TEST(OutputFolder, TheProgramsFolderOnlyWhenItCanBeWritten) {
  testing::ScratchFolder scratch;
  const std::string program = scratch / "bin";
  fs::create_directories(program);
  std::ofstream(scratch / "plain") << "x";
  const std::string fallback = scratch / "documents/Quillark";
  struct Case {
    const char* name;
    std::string programDir;
    bool away;
  } cases[] = {
      {"writable", program, false},
      {"below a plain file", scratch / "plain/bin", true},
      {"missing", scratch / "gone", true},
      {"a plain file", scratch / "plain", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OutputFolder chosen = ChooseOutputFolder(c.programDir, fallback);
    EXPECT_EQ(chosen.away, c.away);
    EXPECT_EQ(chosen.path, c.away ? fallback : c.programDir);
    EXPECT_EQ(FolderWritable(c.programDir), !c.away);
    // The fallback is made when chosen; the check leaves nothing behind.
    if (c.away) {
      EXPECT_TRUE(fs::is_directory(fallback));
    }
    fs::remove_all(scratch / "documents");
    EXPECT_TRUE(fs::is_empty(program));
  }
}

}  // namespace
}  // namespace quillark
