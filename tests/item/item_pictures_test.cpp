/*
 * Runs CollectItemPictures against a local market that serves item pages, descriptions and
 * pictures, then checks the files on disk, the returned ItemPictureRun and the requests the run
 * made. The fixture serves the demo item routes in SetUp and builds links for both shop kinds, and
 * ScratchFolder gives each test a fresh folder. Single routes are then replaced with market.Serve
 * or market.Handle to cover hostile ids and addresses, failed downloads that must not replace
 * earlier files, limits on count and bytes, unwritable paths and a stop. FirstPictureTest then
 * checks the search list's one-picture save and its optional listing-end lookup.
 */
#include "core/item/item_pictures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/lists/search_list.h"
#include "core/model/search_options.h"
#include "core/model/surface.h"
#include "core/model/text_table.h"
#include "core/text/charset.h"
#include "core/text/text.h"
#include "core/threads/threads.h"
#include "tests/item/item_scratch.h"
#include "tests/support/demo_item.h"

namespace quillark {
namespace {

namespace fs = std::filesystem;
using testing::FakeMarketplace;
using testing::ReadWholeFile;
using testing::ScratchFolder;
using H = HostRole;

// Each id is both the id= value of its link and the name of the item folder that must be made
// under the scratch folder.
constexpr const char* kTaobaoId = "524375412093";
constexpr const char* kTmallId = "45612378901";

// One file a run must write. The name is joined under the item folder, and host is the route that
// served it. picture gives the demo bytes the file must hold; a null picture means the file holds
// the description text instead.
struct ExpectedFile {
  const char* name;     // below the item folder, UTF-8 as on disk
  H host;
  const char* picture;  // the path its bytes come from; null for the description
};

class ItemPicturesTest : public ::testing::Test {
 protected:
  // Every test starts with the whole demo item served; later overrides replace only the routes
  // they name.
  void SetUp() override { testing::ServeItemDemo(market, 0); }

  // The id goes right after the query start and is followed by spm, so the id is not the last
  // thing in the link.
  std::string TaobaoLink(const char* path = testing::kItemDemoTaobaoPath) const {
    return market.Url(H::TaobaoItemHost, std::string(path) + "?id=" + kTaobaoId + "&spm=a1z10");
  }
  std::string TmallLink() const {
    return market.Url(H::TmallItemHost, std::string("/item.htm?spm=a220o&id=") + kTmallId);
  }
  // The saved description is the fixture script with its var desc=' opening and '; ending removed,
  // so only the text between them is compared.
  std::string Description(const char* fixture) const {
    return MultiReplace(testing::ItemFixture(market, fixture), {{"var desc='", ""}, {"';", ""}});
  }

  FakeMarketplace market;
  ScratchFolder scratch;
  RecordingSurface surface;
};

TEST_F(ItemPicturesTest, SavesEveryListOfBothShopKindsUnderTheirNames) {
  struct Case {
    std::string link;
    const char* id;
    const char* page;
    const char* description;
    std::vector<ExpectedFile> files;
  } cases[] = {
      {TaobaoLink(), kTaobaoId, "taobaoitemhost/item_pictures.htm", "taobaoitemhost/desc_taobao.js",
       {{"首图1.jpg", H::TaobaoItemHost, "/bao/main1.jpg"},
        {"首图2.png", H::TaobaoItemHost, "/bao/main2.png"},
        {"颜色图1.jpg", H::TaobaoItemHost, "/bao/red.jpg"},
        {"颜色图2.jpg", H::TaobaoItemHost, "/bao/green.jpg"},
        {"颜色图3.gif", H::TaobaoItemHost, "/bao/blue.gif"},
        {"详情页描述代码.txt", H::TaobaoItemHost, nullptr},
        {"详情图1.jpg", H::TaobaoItemHost, "/desc/d1.jpg"},
        // Its address goes on with "?x=image/w_750": the extension stays jpg.
        {"详情图2.jpg", H::TaobaoItemHost, "/desc/d2.jpg"}}},
      {TmallLink(), kTmallId, "tmallitemhost/item_pictures.htm", "tmallitemhost/desc_tmall.js",
       {{"首图1.jpg", H::TmallItemHost, "/bao/t1.jpg"},
        {"首图2.jpg", H::TmallItemHost, "/bao/t2.jpg"},
        {"首图3.webp", H::TmallItemHost, "/bao/t3.webp"},
        {"颜色图1.jpg", H::TmallItemHost, "/bao/black.jpg"},
        {"颜色图2.png", H::TmallItemHost, "/bao/white.png"},
        {"详情页描述代码.txt", H::TmallItemHost, nullptr},
        {"详情图1.jpg", H::TmallItemHost, "/desc/s1.jpg"},
        {"详情图2.jpg", H::TmallItemHost, "/desc/s2.jpg"},
        {"详情图3.jpg", H::TmallItemHost, "/desc/s3.jpg"}}},
  };
  // The surface records events across runs, so it is cleared before each shop kind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    surface.Clear();
    const ItemPictureRun run = CollectItemPictures(c.link, scratch.Path(), &surface);
    EXPECT_EQ(run.failure, "");
    EXPECT_FALSE(run.stopped);
    EXPECT_EQ(run.itemId, c.id);
    EXPECT_EQ(run.folder, scratch / c.id);
    // ASSERT stops this case before run.files could be indexed past its end.
    ASSERT_EQ(run.files.size(), c.files.size());
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      const ExpectedFile& want = c.files[i];
      // scratch / name joins with a slash and yields a std::string, so it compares directly with
      // the recorded path.
      const std::string path = scratch / (std::string(c.id) + "/" + want.name);
      // The names are UTF-8 on disk, in the order they were written.
      EXPECT_EQ(run.files[i].path, path);
      EXPECT_EQ(run.files[i].relative, std::string(c.id) + "/" + want.name);
      // A description entry is compared with the stripped script, and every other entry with the
      // demo bytes of its picture path.
      const std::string bytes = want.picture ? testing::DemoPictureBytes(want.picture) : Description(c.description);
      EXPECT_EQ(ReadWholeFile(path), bytes) << want.name;
      EXPECT_EQ(run.files[i].size, bytes.size());
    }
    // Counting the folder's entries shows that no extra or temporary file was left beside the
    // expected ones.
    std::size_t onDisk = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(run.folder)) ++onDisk;
    EXPECT_EQ(onDisk, c.files.size());
    // The whole page, as it came, went to the clipboard.
    const auto events = surface.Events();
    // Exactly one event is expected: the page text copied to the clipboard, and no message.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, "clipboard");
    EXPECT_EQ(events[0].text, testing::ItemFixture(market, c.page));
  }
}

// The plain path serves a page whose description is found in another form. The description must
// still be saved, its two pictures counted, and its script requested at /i7/desc_taobao.js.
TEST_F(ItemPicturesTest, FindsTheDescriptionInItsSecondTaobaoForm) {
  const ItemPictureRun run = CollectItemPictures(TaobaoLink(testing::kItemDemoTaobaoPlainPath), scratch.Path());
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(ReadWholeFile(scratch / (std::string(kTaobaoId) + "/详情页描述代码.txt")),
            Description("taobaoitemhost/desc_taobao.js"));
  EXPECT_EQ(run.descriptionPictures, 2);
  bool asked = false;
  for (const auto& r : market.RequestsTo(H::TaobaoItemHost)) asked = asked || r.path == "/i7/desc_taobao.js";
  EXPECT_TRUE(asked);
}

// Six thumbnail addresses, each with _50x50.jpg appended, are served on /evil.htm, and the ids try
// to climb out of the program folder or replace it.
TEST_F(ItemPicturesTest, HostileIdsAndAddressesStayInsideTheFolder) {
  const std::string img = "//img.taobaoitemhost.localhost:" + std::to_string(market.Port()) + "/bao/";
  std::string thumbs;
  for (const std::string& address : {img + "main1.jpg?x=image/w_750", img + "noext", img + "x.j/../../../../evil",
                                    img + "main2.png\\..\\..\\evil", img + "main1.<script>", img + "a.abcdefghijklmnopq"})
    thumbs += "<li><img data-src=\"" + address + "_50x50.jpg\" /></li>";
  market.Serve(H::TaobaoItemHost, "/evil.htm",
               testing::Ok("<ul id=\"J_UlThumb\">" + thumbs + "</ul>"));
  const std::string program = scratch / "program";
  fs::create_directories(program);

  // The first id climbs upward, the second is absolute, and the third is the parent folder itself.
  for (const char* id : {"../../escape", "/abs/x", ".."}) {
    SCOPED_TRACE(id);
    const ItemPictureRun run =
        CollectItemPictures(market.Url(H::TaobaoItemHost, std::string("/evil.htm?id=") + id), program);
    EXPECT_EQ(run.failure, "");
    // The page has only thumbnails, so the run holds no colour or description pictures.
    ASSERT_EQ(run.files.size(), 7u);  // six main pictures and the description file
    for (const SavedItemFile& f : run.files) {
      // weakly_canonical resolves .. even for paths that may not exist. The prefix check shows
      // each file lies under the item folder, and the next line shows the item folder lies
      // directly in program.
      const std::string where = fs::weakly_canonical(f.path).string();
      EXPECT_EQ(where.rfind(fs::weakly_canonical(run.folder).string() + "/", 0), 0u) << where;
      EXPECT_EQ(fs::weakly_canonical(run.folder).parent_path(), fs::weakly_canonical(program));
    }
    // The noext, x.j/.., backslash and 17-byte addresses all give an empty extension after the
    // dot. The query after main1.jpg is ignored, and <script> becomes _script_.
    EXPECT_EQ(fs::path(run.files[0].path).filename(), "首图1.jpg");
    EXPECT_EQ(fs::path(run.files[1].path).filename(), "首图2.");
    EXPECT_EQ(fs::path(run.files[2].path).filename(), "首图3.");
    EXPECT_EQ(fs::path(run.files[3].path).filename(), "首图4.");
    EXPECT_EQ(fs::path(run.files[4].path).filename(), "首图5._script_");
    EXPECT_EQ(fs::path(run.files[5].path).filename(), "首图6.");
  }
  // Nothing appeared beside the program's folder.
  std::vector<std::string> beside;
  // Only program is found in the scratch folder, so no id wrote anything beside it.
  for (const auto& entry : fs::directory_iterator(scratch.Path())) beside.push_back(entry.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{"program"});
}

// Five routes are replaced: an error page, an empty answer, a 404, a 9 MiB picture and a 65 MiB
// one. Files written before the run must survive every failure.
TEST_F(ItemPicturesTest, AFailedDownloadNeverReplacesAGoodFileAndIsNamed) {
  const std::string folder = scratch / kTaobaoId;
  fs::create_directories(folder);
  testing::WriteWholeFile(folder + "/首图1.jpg", "good earlier bytes");
  testing::WriteWholeFile(folder + "/颜色图1.jpg", "good red");
  testing::Response nineMiB;
  nineMiB.fault = testing::Response::Fault::Large;
  // The streamed body starts with these two bytes and is then filled out to largeBytes.
  nineMiB.body = "\xFF\xD8";
  nineMiB.largeBytes = 9u << 20;  // over a thumbnail's cap, a full-size picture all the same
  testing::Response overCap = nineMiB;
  // 65 MiB is past the cap for a full-size picture, so this answer is cut off.
  overCap.largeBytes = 65u << 20;
  market.Serve(H::TaobaoItemHost, "/bao/main1.jpg", testing::Status(500, "<html>500 ERROR PAGE</html>"));
  market.Serve(H::TaobaoItemHost, "/bao/main2.png", testing::Ok(""));
  market.Serve(H::TaobaoItemHost, "/bao/red.jpg", testing::Status(404, "no such picture"));
  market.Serve(H::TaobaoItemHost, "/bao/green.jpg", nineMiB);
  market.Serve(H::TaobaoItemHost, "/bao/blue.gif", overCap);

  const ItemPictureRun run = CollectItemPictures(TaobaoLink(), scratch.Path());
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.pageFailure, "");
  struct Want {
    const char* name;
    std::uintmax_t size;  // on disk afterwards
    bool failed, keptEarlier;
  } want[] = {
      {"首图1.jpg", 18, true, true},     // an error page kept off a good file
      {"首图2.png", 0, true, false},     // an empty answer with no earlier file: the empty mark
      {"颜色图1.jpg", 8, true, true},    // likewise for a 404
      {"颜色图2.jpg", 9u << 20, false, false},
      {"颜色图3.gif", 0, true, false},   // cut at the picture cap: no bytes of it are written
  };
  // ASSERT_GE because the description file and its pictures follow the five entries checked here.
  ASSERT_GE(run.files.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(run.files[i].relative, std::string(kTaobaoId) + "/" + want[i].name);
    EXPECT_EQ(fs::file_size(folder + "/" + want[i].name), want[i].size);
    EXPECT_EQ(run.files[i].failed, want[i].failed);
    EXPECT_EQ(run.files[i].keptEarlier, want[i].keptEarlier);
  }
  EXPECT_EQ(ReadWholeFile(folder + "/首图1.jpg"), "good earlier bytes");
  EXPECT_EQ(ReadWholeFile(folder + "/颜色图1.jpg"), "good red");
  // Four of the five picture files failed, so the run counts as failed even though its overall
  // failure text is empty.
  EXPECT_TRUE(ItemPictureRunFailed(run));
  // The note names each failed file by relative path, in run order, joined by the list mark, and
  // leaves out the 9 MiB picture that arrived. The notes come back in GBK, hence GbkToUtf8.
  EXPECT_EQ(GbkToUtf8(ItemPictureRunNotes(run)),
            std::string("下载失败 4 个：") + kTaobaoId + "/首图1.jpg、" + kTaobaoId + "/首图2.png、" + kTaobaoId +
                "/颜色图1.jpg、" + kTaobaoId + "/颜色图3.gif");
  // No temporary file is left behind.
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename().string().find(".quillark-"), std::string::npos) << entry.path();

  // A run where everything arrived has nothing to say.
  testing::ServeItemDemo(market, 0);
  // After the demo routes are served again, a second run over the same folder replaces every file
  // and has no notes.
  const ItemPictureRun clean = CollectItemPictures(TaobaoLink(), scratch.Path());
  EXPECT_FALSE(ItemPictureRunFailed(clean));
  EXPECT_EQ(ItemPictureRunNotes(clean), "");
}

// A 404 gives the exact reason status 404. Port 1 on loopback has no server, so the reason text
// depends on the system and is only checked to be non-empty.
TEST_F(ItemPicturesTest, AnItemPageThatCannotBeFetchedIsSaid) {
  struct Case {
    const char* name;
    std::string link;
    const char* reason;
  } cases[] = {
      {"error status", market.Url(H::TaobaoItemHost, "/gone.htm?id=7"), "status 404"},
      {"no server", "http://127.0.0.1:1/taobao/item.htm?id=7", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ItemPictureRun run = CollectItemPictures(c.link, scratch.Path());
    EXPECT_EQ(run.failure, "");
    if (c.reason) {
      EXPECT_EQ(run.pageFailure, c.reason);
    } else {
      EXPECT_NE(run.pageFailure, "");
    }
    EXPECT_TRUE(ItemPictureRunFailed(run));
    const std::string notes = GbkToUtf8(ItemPictureRunNotes(run));
    // The notes must open with the page failure line, its reason in full-width brackets.
    EXPECT_EQ(notes.rfind("商品页面未能获取（" + run.pageFailure + "）", 0), 0u) << notes;
    // The description file is still the empty mark, named as failed.
    ASSERT_EQ(run.files.size(), 1u);
    EXPECT_EQ(run.files[0].kind, ItemFileKind::Description);
    EXPECT_TRUE(run.files[0].failed);
  }
}

TEST_F(ItemPicturesTest, ARunStaysWithinItsLimitsAndCountsWhatItLeftOut) {
  // With the byte limit at main1 + 1, the first picture fits and the second would pass the limit.
  const std::uint64_t main1 = testing::DemoPictureBytes("/bao/main1.jpg").size();
  struct Case {
    const char* name;
    ItemPictureLimits limits;
    std::vector<std::string> written;  // file names, in order
    int overCount, overBytes;
    std::vector<std::string> notAsked;  // picture paths never requested
    const char* note;
  } cases[] = {
      {"description pictures", {1, 1u << 30},
       {"首图1.jpg", "首图2.png", "颜色图1.jpg", "颜色图2.jpg", "颜色图3.gif", "详情页描述代码.txt", "详情图1.jpg"},
       1, 0, {"/desc/d2.jpg"}, "详情图超过 1 张，其余 1 张未采集"},
      // The second picture would carry the run past its bytes: it and every
      // file after it are left out, and nothing more is asked.
      {"bytes", {1000, main1 + 1}, {"首图1.jpg"}, 0, 7, {"/bao/red.jpg", "/desc/d1.jpg", "/desc/d2.jpg"},
       "总量已达上限 0 MB，其余 7 个文件未采集"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is removed and the requests cleared so that the file count and the notAsked check
    // see only this case's run.
    fs::remove_all(scratch / kTaobaoId);
    market.ClearRequests();
    const ItemPictureRun run = CollectItemPictures(TaobaoLink(), scratch.Path(), nullptr, c.limits);
    EXPECT_EQ(run.failure, "");
    std::vector<std::string> written;
    for (const SavedItemFile& f : run.files) written.push_back(fs::path(f.path).filename());
    EXPECT_EQ(written, c.written);
    std::size_t onDisk = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(run.folder)) ++onDisk;
    EXPECT_EQ(onDisk, c.written.size());
    EXPECT_EQ(run.leftOutOverCount, c.overCount);
    EXPECT_EQ(run.leftOutOverBytes, c.overBytes);
    // The run's fetched bytes never pass the byte limit.
    EXPECT_LE(run.bytesFetched, c.limits.bytes);
    // Leaving files out because of a limit is not a failure: only the note tells of it.
    EXPECT_FALSE(ItemPictureRunFailed(run));
    EXPECT_EQ(GbkToUtf8(ItemPictureRunNotes(run)), c.note);
    for (const auto& r : market.RequestsTo(H::TaobaoItemHost))
      for (const std::string& path : c.notAsked) EXPECT_NE(r.path, path);
  }
}

TEST_F(ItemPicturesTest, AFolderOrFileThatCannotBeWrittenIsNamed) {
  // The program's folder is a plain file: no item folder can be made.
  const std::string notAFolder = scratch / "plain";
  testing::WriteWholeFile(notAFolder, "x");
  // The run fails before any request, and the failure names the item folder path it could not
  // make.
  ItemPictureRun run = CollectItemPictures(TaobaoLink(), notAFolder);
  EXPECT_NE(run.failure.find(notAFolder + "/" + kTaobaoId), std::string::npos) << GbkToUtf8(run.failure);
  EXPECT_TRUE(run.files.empty());
  EXPECT_TRUE(market.RequestsTo(H::TaobaoItemHost).empty());

  // A folder stands where the first picture goes: the run ends there.
  fs::create_directories(scratch / (std::string(kTaobaoId) + "/首图1.jpg"));
  // The failure names that path, no file is recorded, and the second picture is never written
  // after it.
  run = CollectItemPictures(TaobaoLink(), scratch.Path());
  EXPECT_NE(GbkToUtf8(run.failure).find(scratch / (std::string(kTaobaoId) + "/首图1.jpg")), std::string::npos)
      << GbkToUtf8(run.failure);
  EXPECT_TRUE(run.files.empty());
  EXPECT_FALSE(fs::exists(scratch / (std::string(kTaobaoId) + "/首图2.png")));
}

// The handler for main2.png cancels the token while it answers. The run under the scope then
// stops: main1 is the only file recorded, the bytes of main2 are not written, and red.jpg is never
// requested.
TEST_F(ItemPicturesTest, AStopWritesNothingFurther) {
  auto token = std::make_shared<CancelToken>();
  market.Handle(H::TaobaoItemHost, "/bao/main2.png", [token](const testing::RecordedRequest&) {
    token->Cancel();
    return testing::Ok(testing::DemoPictureBytes("/bao/main2.png"));
  });
  CancelScope scope(token);
  const ItemPictureRun run = CollectItemPictures(TaobaoLink(), scratch.Path());
  EXPECT_TRUE(run.stopped);
  ASSERT_EQ(run.files.size(), 1u);
  std::vector<std::string> onDisk;
  for (const auto& entry : fs::directory_iterator(scratch / kTaobaoId)) onDisk.push_back(entry.path().filename());
  EXPECT_EQ(onDisk, std::vector<std::string>{"首图1.jpg"});
  for (const auto& r : market.RequestsTo(H::TaobaoItemHost)) EXPECT_NE(r.path, "/bao/red.jpg");
}

// The first-picture entry of the search list's menu.
class FirstPictureTest : public ItemPicturesTest {
 protected:
  // Row 0 is left blank and row 1 holds the item, so the row under test is the list's last. The
  // picture address carries a query with its own .jpg text, and the saved file must still end in
  // .jpg.
  void SetUp() override {
    ItemPicturesTest::SetUp();
    std::vector<std::string> cells(kSearchColumnCount);
    cells[kColItemId] = kTaobaoId;
    cells[kColItemUrl] = "http://item.taobao.com/item.htm?id=524375412093";
    cells[kColPictureUrl] = market.Url(H::TaobaoItemHost, "/demo/first.jpg?TB1x_!!0-item_pic.jpg");
    list.AppendRow(std::vector<std::string>(kSearchColumnCount));
    list.AppendRow(cells);
    env.list = &list;
    env.options = &options;
    env.surface = &surface;
    env.pauseMs = 1;
  }
  TextTable list{kSearchColumnCount};
  SearchOptions options;
  ListingEndEnv env;
};

TEST_F(FirstPictureTest, LooksTheRowUpAsAskedThenSavesItsPicture) {
  struct Case {
    const char* name;
    int selected;
    bool lookup;
    bool saved;
  } cases[] = {
      {"no row selected", -1, true, false},
      {"listing end on", 1, true, true},
      {"listing end off", 1, false, true},
  };
  // The picture is saved straight in the given folder, named by the fixed prefix plus the item id.
  const std::string file = scratch / (std::string("首图") + kTaobaoId + ".jpg");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    market.ClearRequests();
    surface.Clear();
    fs::remove(file);
    // The listing-end cell is emptied so each case can show whether its lookup filled it again.
    list.SetCell(1, kColListingEnd, "");
    list.SetSelectedRow(c.selected);
    // Only the first lookup flag changes between cases; the second stays off.
    options.SetLookup({c.lookup, false});

    const FirstPictureResult result = SaveSelectedRowFirstPicture(env, scratch.Path());
    EXPECT_EQ(result.saved, c.saved);
    EXPECT_EQ(fs::exists(file), c.saved);
    if (c.saved) {
      EXPECT_EQ(result.path, file);
      EXPECT_EQ(ReadWholeFile(file), testing::DemoPictureBytes("/demo/first.jpg"));
    }
    // A request to the module host is what tells a lookup was made.
    const bool looked = !market.RequestsTo(H::ItemModuleHost).empty();
    EXPECT_EQ(looked, c.saved && c.lookup);
    EXPECT_EQ(list.Cell(1, kColListingEnd).empty(), !looked);
    // The row is the list's last: the lookup announces it, as the lookup entry does.
    EXPECT_EQ(surface.Messages(), looked ? std::vector<std::string>{G("数据采集完毕!")} : std::vector<std::string>{});
    if (c.selected < 0) {
      EXPECT_TRUE(market.Requests().empty());
    }
  }
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(scratch.Path())) ++files;
  // The file is removed before each case, so only the last saved picture remains at the end.
  EXPECT_EQ(files, 1u);
}

TEST_F(FirstPictureTest, AnErrorAnswerKeepsTheGoodFileAndIsNamed) {
  const std::string file = scratch / (std::string("首图") + kTaobaoId + ".jpg");
  testing::WriteWholeFile(file, "good earlier bytes");
  market.Serve(H::TaobaoItemHost, "/demo/first.jpg", testing::Status(500, "<html>500 ERROR PAGE</html>"));
  // SaveRowFirstPicture takes the row by its RowId, without any selection.
  const FirstPictureResult result = SaveRowFirstPicture(list.IdAt(1), env, scratch.Path());
  EXPECT_EQ(ReadWholeFile(file), "good earlier bytes");
  // The failure text names the full file path and the HTTP status in full-width brackets.
  EXPECT_EQ(GbkToUtf8(result.failure), "图片下载失败：" + file + "（status 500）");
}

// The lookup route deletes row 1 and then answers 500. The save must find that its RowId no longer
// exists and write nothing.
TEST_F(FirstPictureTest, ARowDeletedDuringTheLookupSavesNothing) {
  const RowId row = list.IdAt(1);
  options.SetLookup({true, false});
  market.Handle(H::ItemModuleHost, "/modulet/jsonp.do", [this](const testing::RecordedRequest&) {
    list.DeleteRow(1);
    return testing::Status(500, "");
  });
  const FirstPictureResult result = SaveRowFirstPicture(row, env, scratch.Path());
  EXPECT_FALSE(result.saved);
  EXPECT_TRUE(fs::is_empty(scratch.Path()));
}

}  // namespace
}  // namespace quillark
