// The workbook past one sheet's limits: rows go on in further sheets, and
// addresses past the sheet's hyperlinks are plain text, without a word on
// standard error.
#include "core/lists/xlsx.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/text/charset.h"
#include "tests/cli/cli_process.h"

namespace quillark {
namespace {

using testing::PrivateTempDir;
using testing::ReadFile;
using testing::RunShell;

// Every member of the workbook, unpacked once into a folder beside it.
class Unpacked {
 public:
  explicit Unpacked(const std::string& xlsx) : dir_(xlsx + ".d") {
    ok_ = RunShell("python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' '" + xlsx +
                   "' '" + dir_ + "'") == 0;
  }
  bool Ok() const { return ok_; }
  // The member as text, "" when it is not there.
  std::string operator[](const std::string& member) const { return ReadFile(dir_ + "/" + member); }

 private:
  std::string dir_;
  bool ok_ = false;
};

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

std::string Repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

TEST(Xlsx, ALongListGoesOnInFurtherSheetsEachWithItsHeaderAndItsOwnLinks) {
  XlsxSheet sheet;
  sheet.header = {"id", "url"};
  sheet.textColumns = {0};
  sheet.urlColumn = 1;
  std::vector<TextTable::Row> rows;
  for (int i = 0; i < 8; ++i) rows.push_back({std::to_string(i), "http://item.example/" + std::to_string(i)});
  // A header and three rows a sheet, two links a sheet: sheets of 3, 3 and 2 rows.
  XlsxLimits limits;
  limits.rowsPerSheet = 4;
  limits.linksPerSheet = 2;

  const struct {
    const char* name;
    std::string sheetName;  // UTF-8
    std::vector<std::string> expected;
  } cases[] = {
      {"the list's name", "数据采集", {"数据采集", "数据采集 (2)", "数据采集 (3)"}},
      {"a name of 31 characters is cut to make room",
       Repeat("店", 31),
       {Repeat("店", 31), Repeat("店", 27) + " (2)", Repeat("店", 27) + " (3)"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sheet.name = Utf8ToGbk(c.sheetName);
    const std::string path = PrivateTempDir() + "/long" + std::to_string(++n) + ".xlsx";
    std::string error;
    ASSERT_TRUE(WriteXlsxFile(path, sheet, rows, &error, limits)) << error;

    const Unpacked book(path);
    ASSERT_TRUE(book.Ok());
    const std::string workbook = book["xl/workbook.xml"];
    for (const std::string& name : c.expected)
      EXPECT_NE(workbook.find("name=\"" + name + "\""), std::string::npos) << name << "\n" << workbook;
    EXPECT_EQ(Count(workbook, "<sheet "), 3u);
    const std::size_t lastRowOf[] = {4, 4, 3};
    for (std::size_t s = 0; s < 3; ++s) {
      SCOPED_TRACE(s + 1);
      const std::string xml = book["xl/worksheets/sheet" + std::to_string(s + 1) + ".xml"];
      ASSERT_FALSE(xml.empty());
      EXPECT_NE(xml.find("state=\"frozen\""), std::string::npos);
      EXPECT_NE(xml.find("<row r=\"1\""), std::string::npos);
      EXPECT_NE(xml.find("<row r=\"" + std::to_string(lastRowOf[s]) + "\""), std::string::npos);
      EXPECT_EQ(xml.find("<row r=\"" + std::to_string(lastRowOf[s] + 1) + "\""), std::string::npos);
      EXPECT_EQ(Count(xml, "<hyperlink "), 2u);
    }
    // The third address of the first sheet is past its links: text.
    EXPECT_NE(book["xl/worksheets/sheet1.xml"].find("<c r=\"B4\" t=\"inlineStr\""), std::string::npos);
  }
}

TEST(Xlsx, AddressesPastTheSheetsLinkLimitAreQuietlyPlainText) {
  // Excel's real limit of links in a sheet, and a few addresses more.
  constexpr int kLinks = 65530;
  XlsxSheet sheet;
  sheet.name = G("数据采集");
  sheet.header = {"url"};
  sheet.urlColumn = 0;
  std::vector<TextTable::Row> rows;
  for (int i = 0; i < kLinks + 10; ++i) rows.push_back({"http://item.example/" + std::to_string(i)});
  const std::string path = PrivateTempDir() + "/links.xlsx";
  std::string error;
  ::testing::internal::CaptureStderr();
  const bool written = WriteXlsxFile(path, sheet, rows, &error);
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(written) << error;
  EXPECT_EQ(said.substr(0, 500), "") << said.size() << " bytes on standard error";

  const std::string xml = Unpacked(path)["xl/worksheets/sheet1.xml"];
  EXPECT_EQ(Count(xml, "<hyperlink "), static_cast<std::size_t>(kLinks));
  const std::string firstText = "A" + std::to_string(kLinks + 2);  // after the header and the links
  EXPECT_NE(xml.find("<c r=\"" + firstText + "\" t=\"inlineStr\""), std::string::npos);
  EXPECT_EQ(xml.find("<hyperlink ref=\"" + firstText + "\""), std::string::npos);
  EXPECT_NE(xml.find("<row r=\"" + std::to_string(kLinks + 11) + "\""), std::string::npos);  // every row is there
}

// Rows handed over one at a time, never all held: each goes into the sheet
// as it comes, strings inline in their cells, with the cells, types, widths,
// frozen header and continuation sheets of any export.
TEST(Xlsx, RowsFromASourceAreWrittenOneByOneWithTheirTypes) {
  XlsxSheet sheet;
  sheet.name = G("数据采集");
  sheet.header = {G("商品ID"), G("价格"), G("标题")};
  sheet.widths = {80, 60};
  sheet.textColumns = {0};
  int made = 0;
  TextTable::Row row;
  const XlsxRowSource source = [&]() -> const TextTable::Row* {
    if (made == 5) return nullptr;
    ++made;
    row = {std::to_string(590000000000 + made), std::to_string(made) + ".5", made == 1 ? " <=1+1> " : G("连衣裙")};
    return &row;
  };
  const std::string dir = PrivateTempDir() + "/source";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/streamed.xlsx";
  XlsxLimits limits;
  limits.rowsPerSheet = 4;  // a header and three rows a sheet
  std::string error;
  ASSERT_TRUE(WriteXlsxFileFromSource(path, sheet, source, &error, limits)) << error;
  EXPECT_EQ(made, 5);

  const Unpacked book(path);
  ASSERT_TRUE(book.Ok());
  EXPECT_EQ(book["xl/sharedStrings.xml"], "");  // every string is in its cell
  const std::string first = book["xl/worksheets/sheet1.xml"], second = book["xl/worksheets/sheet2.xml"];
  for (const std::string* xml : {&first, &second}) {
    EXPECT_NE(xml->find("state=\"frozen\""), std::string::npos);
    EXPECT_NE(xml->find("<col min=\"1\" max=\"1\" width=\"11.42578125\""), std::string::npos);  // 80 pixels
    EXPECT_NE(xml->find("<c r=\"A1\" s=\"1\" t=\"inlineStr\"><is><t>商品ID</t></is></c>"), std::string::npos);
  }
  EXPECT_NE(first.find("<c r=\"A2\" t=\"inlineStr\"><is><t>590000000001</t></is></c>"), std::string::npos);
  EXPECT_NE(first.find("<c r=\"B2\"><v>1.5</v></c>"), std::string::npos);
  EXPECT_NE(first.find("<t xml:space=\"preserve\"> &lt;=1+1&gt; </t>"), std::string::npos);
  EXPECT_NE(first.find("<row r=\"4\""), std::string::npos);
  EXPECT_NE(second.find("<c r=\"A3\" t=\"inlineStr\"><is><t>590000000005</t></is></c>"), std::string::npos);
  EXPECT_NE(second.find("<c r=\"C3\" t=\"inlineStr\"><is><t>连衣裙</t></is></c>"), std::string::npos);
  EXPECT_EQ(second.find("<row r=\"4\""), std::string::npos);
  // Nothing but the workbook (and its unpacked copy) is left in the folder.
  EXPECT_EQ(static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {})), 2u);
}

}  // namespace
}  // namespace quillark
