#include "core/item/item_pictures.h"

#include <filesystem>
#include <system_error>

#include "core/io/atomic_file.h"
#include "core/item/item_link.h"
#include "core/lists/search_list.h"
#include "core/model/surface.h"
#include "core/model/text_table.h"
#include "core/text/charset.h"
#include "core/text/regex_object.h"
#include "core/text/text.h"
#include "core/threads/threads.h"
#include "core/web/http.h"

namespace quillark {

namespace {

namespace fs = std::filesystem;

// Where each list is cut from the page and how its addresses are matched;
// group 1 of a match is the address without its size suffix.
struct PictureMarkers {
  std::string mainLeft, mainRight, mainPattern;
  std::string colourLeft, colourRight, colourPattern;
};

const PictureMarkers& MarkersFor(bool taobao) {
  static const PictureMarkers kTaobao{
      "J_UlThumb", "</ul>", R"(<img data-src="([\s\S]*?)_50)",
      G("颜色分类"), "</ul>", R"(background:url\(([\s\S]*?)_30)"};
  static const PictureMarkers kTmall{
      G("<ul id=#引号J_UlThumb#引号 class=#引号tb-thumb tm-clear#引号>"), "</ul>", R"(<img src="([\s\S]*?)_60)",
      G("<dt class=#引号tb-metatit#引号>颜色分类</dt>"), "</dd>", R"(background:url\(([\s\S]*?)_40)"};
  return taobao ? kTaobao : kTmall;
}

constexpr const char* kDescriptionPicturePattern = R"re(src="([\s\S]*?)")re";

std::vector<std::string> FirstGroups(std::string_view pattern, std::string_view text) {
  RegexObject regex;
  std::vector<std::string> groups;
  if (!regex.Search(pattern, text)) return groups;
  for (int m = 1; m <= regex.MatchCount(); ++m) groups.push_back(regex.SubMatchText(m, 1));
  return groups;
}

// The description's address on a Taobao page: the address written for plain
// http pages, else the one in double quotes after location.protocol.
std::string TaobaoDescriptionAddress(std::string_view page) {
  std::string address = TextBetween(TextBetween(page, "location.protocol==='http:'", ")"), "'", "'");
  if (address.empty()) address = TextBetween(TextBetween(page, "location.protocol", ")"), "\"", "\"");
  return address;
}

std::string TmallDescriptionAddress(std::string_view page) {
  return TextBetween(page, G("{#引号descUrl#引号:#引号"), "\"");
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string GbkOfFileSystemName(const std::string& name) {
#ifdef _WIN32
  return name;
#else
  return Utf8ToGbk(name);
#endif
}

std::string WriteFailure(const std::string& path, const std::string& reason) {
  std::string text = G("无法写入：") + GbkOfFileSystemName(path);
  if (!reason.empty()) text += G("（") + reason + G("）");
  return text;
}

// Writes one file as the rules above say. False, with `failure` set, when it
// could not be written.
bool SaveBytes(const std::string& path, const std::string& bytes, SavedItemFile& saved, std::string& failure) {
  saved.path = path;
  if (bytes.empty()) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
      const std::uintmax_t size = fs::file_size(path, ec);
      if (!ec && size > 0) {
        saved.size = size;
        saved.keptEarlier = true;
        return true;
      }
    }
  }
  std::string error;
  if (!WriteFileAtomically(path, bytes, &error)) {
    failure = WriteFailure(path, error);
    return false;
  }
  saved.size = bytes.size();
  return true;
}

class PictureRunWriter {
 public:
  PictureRunWriter(ItemPictureRun& run, std::string folderName) : run_(run), folderName_(std::move(folderName)) {}

  // False once the run has to end: stopped, or a write failed.
  bool Save(ItemFileKind kind, const std::string& gbkName, const std::string& bytes) {
    if (CancelRequested()) {
      run_.stopped = true;
      return false;
    }
    const std::string name = FileSystemName(gbkName);
    SavedItemFile saved{kind, {}, folderName_.empty() ? name : folderName_ + "/" + name};
    if (!SaveBytes(JoinPath(run_.folder, name), bytes, saved, run_.failure)) return false;
    run_.files.push_back(std::move(saved));
    return true;
  }

  // Fetches each address and saves it as prefix + number + "." + extension.
  bool SavePictures(ItemFileKind kind, const std::string& prefix, const std::vector<std::string>& addresses) {
    int number = 0;
    for (const std::string& address : addresses) {
      ++number;
      const std::string bytes = PlainGet(NormalizeUrl(address), RequestProfile::Thumbnail);
      if (!Save(kind, prefix + std::to_string(number) + "." + PictureExtension(address), bytes)) return false;
    }
    return true;
  }

 private:
  ItemPictureRun& run_;
  std::string folderName_;
};

}  // namespace

ItemPictureRun CollectItemPictures(const std::string& link, const std::string& programDir, Surface* surface) {
  ItemPictureRun run;
  run.itemId = ItemIdOfLink(link);
  const std::string base = programDir.empty() ? std::string(".") : programDir;
  const std::string folderName = FileSystemName(SafeNameComponent(run.itemId));
  run.folder = folderName.empty() ? base : JoinPath(base, folderName);
  {
    std::error_code ec;
    fs::create_directories(run.folder, ec);
    if (!fs::is_directory(run.folder)) {
      run.failure = WriteFailure(run.folder, ec ? ec.message() : std::string("not a folder"));
      return run;
    }
  }

  // The page and the description are taken byte for byte, as the markers are.
  std::string headers;
  const std::string page = HttpInetRequest(link, &headers, RequestProfile::ItemPage);
  if (CancelRequested()) {
    run.stopped = true;
    return run;
  }
  if (surface) surface->SetClipboard(page);
  const bool taobao = IsTaobaoLink(link);
  const PictureMarkers& markers = MarkersFor(taobao);
  PictureRunWriter writer(run, folderName);

  const auto mainPictures = FirstGroups(markers.mainPattern, TextBetween(page, markers.mainLeft, markers.mainRight));
  run.mainPictures = static_cast<int>(mainPictures.size());
  if (!writer.SavePictures(ItemFileKind::MainPicture, G("首图"), mainPictures)) return run;

  const auto colourPictures =
      FirstGroups(markers.colourPattern, TextBetween(page, markers.colourLeft, markers.colourRight));
  run.colourPictures = static_cast<int>(colourPictures.size());
  if (!writer.SavePictures(ItemFileKind::ColourPicture, G("颜色图"), colourPictures)) return run;

  const std::string descriptionAddress = taobao ? TaobaoDescriptionAddress(page) : TmallDescriptionAddress(page);
  std::string descriptionHeaders;
  const std::string description =
      HttpInetRequest(NormalizeUrl(descriptionAddress), &descriptionHeaders, RequestProfile::ItemPage);
  const auto descriptionPictures = FirstGroups(kDescriptionPicturePattern, description);
  run.descriptionPictures = static_cast<int>(descriptionPictures.size());
  if (!writer.Save(ItemFileKind::Description, G("详情页描述代码.txt"),
                   MultiReplace(description, {{"var desc='", ""}, {"';", ""}})))
    return run;
  writer.SavePictures(ItemFileKind::DescriptionPicture, G("详情图"), descriptionPictures);
  return run;
}

FirstPictureResult SaveRowFirstPicture(RowId row, const ListingEndEnv& env, const std::string& programDir) {
  FirstPictureResult result;
  if (!env.list || row == kNoRow) return result;
  ListingEndLookup(row, 0, env);
  // The row may have been deleted while the lookup waited on the web.
  if (CancelRequested() || env.list->IndexOf(row) < 0) return result;
  const std::string address = env.list->CellOf(row, kColPictureUrl);
  const std::string itemId = env.list->CellOf(row, env.schema->itemIdColumn);
  const std::string bytes = PlainGet(address, RequestProfile::Thumbnail);
  if (CancelRequested()) return result;
  const std::string base = programDir.empty() ? std::string(".") : programDir;
  const std::string name = FileSystemName(SafeNameComponent(G("首图") + itemId) + "." + PictureExtension(address));
  SavedItemFile saved{ItemFileKind::MainPicture, {}, name};
  result.saved = SaveBytes(JoinPath(base, name), bytes, saved, result.failure);
  result.path = saved.path;
  return result;
}

FirstPictureResult SaveSelectedRowFirstPicture(const ListingEndEnv& env, const std::string& programDir) {
  if (!env.list) return {};
  const RowId selected = env.list->IdAt(env.list->SelectedRow());
  if (selected == kNoRow) return {};
  return SaveRowFirstPicture(selected, env, programDir);
}

}  // namespace quillark
