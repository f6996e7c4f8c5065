#include "core/item/item_pictures.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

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

// Writes one file as the rules above say; empty bytes are a failed download.
// False, with `failure` set, when it could not be written.
bool SaveBytes(const std::string& path, const std::string& bytes, SavedItemFile& saved, std::string& failure) {
  saved.path = path;
  saved.failed = bytes.empty();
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

// Writes the run's files in order on a thread of its own, so that each
// file's sync to disk overlaps the next request instead of adding to it; the
// requests still go out one after another. Until Finish() returns, only the
// writer thread touches run.files and run.failure.
class PictureRunWriter {
 public:
  PictureRunWriter(ItemPictureRun& run, std::string folderName)
      : run_(run), folderName_(std::move(folderName)), thread_([this] { WriteLoop(); }) {}
  ~PictureRunWriter() { Finish(); }
  PictureRunWriter(const PictureRunWriter&) = delete;
  PictureRunWriter& operator=(const PictureRunWriter&) = delete;

  // Queues one file. False once the run has to end: stopped (nothing
  // fetched after the stop is written), or a write failed. A file that would
  // carry the run past its byte limit is left out, and so is every file after
  // it.
  bool Save(ItemFileKind kind, const std::string& gbkName, std::string bytes) {
    if (CancelRequested()) {
      run_.stopped = true;
      return false;
    }
    if (full_ || run_.bytesFetched + bytes.size() > run_.limits.bytes) {
      full_ = true;
      ++run_.leftOutOverBytes;
      return true;
    }
    run_.bytesFetched += bytes.size();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < kDepth || failed_; });
    if (failed_) return false;
    queue_.push_back({kind, FileSystemName(gbkName), std::move(bytes)});
    changed_.notify_all();
    return true;
  }

  // Fetches each address and saves it as prefix + number + "." + extension.
  // Once the run is full, the rest are counted without a request.
  bool SavePictures(ItemFileKind kind, const std::string& prefix, const std::vector<std::string>& addresses) {
    int number = 0;
    for (const std::string& address : addresses) {
      ++number;
      if (full_) {
        ++run_.leftOutOverBytes;
        continue;
      }
      if (!Save(kind, prefix + std::to_string(number) + "." + PictureExtension(address),
                FetchPicture(NormalizeUrl(address), RequestProfile::Picture)))
        return false;
    }
    return true;
  }

  // Waits until every queued file is written (or a write failed).
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  struct Pending {
    ItemFileKind kind;
    std::string name;  // file system encoding
    std::string bytes;
  };
  // Pictures are capped at 64 MB each, so a short queue bounds the memory
  // (two queued and one arriving).
  static constexpr std::size_t kDepth = 2;

  void WriteLoop() {
    for (;;) {
      Pending next;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
        if (queue_.empty()) return;
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      bool ok = false;
      try {
        SavedItemFile saved{next.kind, {}, folderName_.empty() ? next.name : folderName_ + "/" + next.name};
        ok = SaveBytes(JoinPath(run_.folder, next.name), next.bytes, saved, run_.failure);
        if (ok) run_.files.push_back(std::move(saved));
      } catch (const std::exception& e) {
        run_.failure = WriteFailure(JoinPath(run_.folder, next.name), e.what());
      }
      std::lock_guard<std::mutex> lock(mutex_);
      if (!ok) {
        failed_ = true;
        queue_.clear();
      }
      changed_.notify_all();
      if (failed_) return;
    }
  }

  ItemPictureRun& run_;
  const std::string folderName_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Pending> queue_;
  bool closing_ = false;
  bool failed_ = false;
  bool full_ = false;  // the byte limit is reached; the fetching thread's alone
  std::thread thread_;  // last: starts once everything above exists
};

// Steps 2 to 8 after the folder exists; false when the run ended early.
bool CollectInto(PictureRunWriter& writer, ItemPictureRun& run, const std::string& link, Surface* surface) {
  // The page and the description are taken byte for byte, as the markers are.
  std::string headers;
  RequestResult pageResult;
  std::string page = HttpInetRequest(link, &headers, RequestProfile::ItemPage, &pageResult);
  if (CancelRequested()) {
    run.stopped = true;
    return false;
  }
  // An error page or a broken-off answer is no item page: nothing is cut
  // from it, and the run says so.
  if (RequestFailed(pageResult)) {
    run.pageFailure = RequestFailureReason(pageResult);
    page.clear();
  }
  if (surface) surface->SetClipboard(page);
  const bool taobao = IsTaobaoLink(link);
  const PictureMarkers& markers = MarkersFor(taobao);

  const auto mainPictures = FirstGroups(markers.mainPattern, TextBetween(page, markers.mainLeft, markers.mainRight));
  run.mainPictures = static_cast<int>(mainPictures.size());
  if (!writer.SavePictures(ItemFileKind::MainPicture, G("首图"), mainPictures)) return false;

  const auto colourPictures =
      FirstGroups(markers.colourPattern, TextBetween(page, markers.colourLeft, markers.colourRight));
  run.colourPictures = static_cast<int>(colourPictures.size());
  if (!writer.SavePictures(ItemFileKind::ColourPicture, G("颜色图"), colourPictures)) return false;

  const std::string descriptionAddress = taobao ? TaobaoDescriptionAddress(page) : TmallDescriptionAddress(page);
  std::string descriptionHeaders;
  RequestResult descriptionResult;
  std::string description = HttpInetRequest(NormalizeUrl(descriptionAddress), &descriptionHeaders,
                                            RequestProfile::ItemPage, &descriptionResult);
  // Likewise a failed description: its file counts as a failed download.
  if (RequestFailed(descriptionResult)) description.clear();
  auto descriptionPictures = FirstGroups(kDescriptionPicturePattern, description);
  run.descriptionPictures = static_cast<int>(descriptionPictures.size());
  const auto allowed = static_cast<std::size_t>(std::max(0, run.limits.descriptionPictures));
  if (descriptionPictures.size() > allowed) {
    run.leftOutOverCount = static_cast<int>(descriptionPictures.size() - allowed);
    descriptionPictures.resize(allowed);
  }
  if (!writer.Save(ItemFileKind::Description, G("详情页描述代码.txt"),
                   MultiReplace(description, {{"var desc='", ""}, {"';", ""}})))
    return false;
  return writer.SavePictures(ItemFileKind::DescriptionPicture, G("详情图"), descriptionPictures);
}

}  // namespace

ItemPictureRun CollectItemPictures(const std::string& link, const std::string& programDir, Surface* surface,
                                   const ItemPictureLimits& limits) {
  ItemPictureRun run;
  run.limits = limits;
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

  PictureRunWriter writer(run, folderName);
  CollectInto(writer, run, link, surface);
  writer.Finish();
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
  RequestResult fetched;
  const std::string bytes = FetchPicture(address, RequestProfile::Picture, &fetched);
  if (CancelRequested()) return result;
  const std::string base = programDir.empty() ? std::string(".") : programDir;
  const std::string name = FileSystemName(SafeNameComponent(G("首图") + itemId) + "." + PictureExtension(address));
  SavedItemFile saved{ItemFileKind::MainPicture, {}, name};
  result.saved = SaveBytes(JoinPath(base, name), bytes, saved, result.failure);
  result.path = saved.path;
  if (result.saved && saved.failed) {
    const std::string why = RequestFailed(fetched) ? RequestFailureReason(fetched) : std::string("empty answer");
    result.failure = G("图片下载失败：") + GbkOfFileSystemName(saved.path) + G("（") + why + G("）");
  }
  return result;
}

std::string ItemPictureRunNotes(const ItemPictureRun& run) {
  // A message box has room for this many names.
  constexpr int kNamesShown = 20;
  std::vector<std::string> lines;
  if (!run.pageFailure.empty()) lines.push_back(G("商品页面未能获取（") + run.pageFailure + G("）"));
  std::string names;
  int failed = 0;
  for (const SavedItemFile& f : run.files) {
    if (!f.failed) continue;
    if (++failed > kNamesShown) continue;
    if (!names.empty()) names += G("、");
    names += GbkOfFileSystemName(f.relative);
  }
  if (failed > kNamesShown) names += G(" 等");
  if (failed > 0) lines.push_back(G("下载失败 ") + std::to_string(failed) + G(" 个：") + names);
  if (run.leftOutOverCount > 0)
    lines.push_back(G("详情图超过 ") + std::to_string(run.limits.descriptionPictures) + G(" 张，其余 ") +
                    std::to_string(run.leftOutOverCount) + G(" 张未采集"));
  if (run.leftOutOverBytes > 0)
    lines.push_back(G("总量已达上限 ") + std::to_string(run.limits.bytes / (1024 * 1024)) + G(" MB，其余 ") +
                    std::to_string(run.leftOutOverBytes) + G(" 个文件未采集"));
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

bool ItemPictureRunFailed(const ItemPictureRun& run) {
  if (!run.pageFailure.empty()) return true;
  for (const SavedItemFile& f : run.files)
    if (f.failed) return true;
  return false;
}

FirstPictureResult SaveSelectedRowFirstPicture(const ListingEndEnv& env, const std::string& programDir) {
  if (!env.list) return {};
  const RowId selected = env.list->IdAt(env.list->SelectedRow());
  if (selected == kNoRow) return {};
  return SaveRowFirstPicture(selected, env, programDir);
}

}  // namespace quillark
