#include "core/shop/shop_collection.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/catalog/item_category.h"
#include "core/collect/row_sink.h"
#include "core/lists/shop_list.h"
#include "core/model/surface.h"
#include "core/shop/item_details.h"
#include "core/shop/shop_listing.h"
#include "core/text/charset.h"
#include "core/text/text.h"
#include "core/web/http.h"

namespace quillark {

using Clock = std::chrono::steady_clock;

ShopCollection::ShopCollection(TextTable& list_, ShopOptions& options_, Surface& surface_, ThumbnailStore& thumbnails_)
    : list(list_), options(options_), surface(surface_), thumbnails(thumbnails_) {}

namespace {

}  // namespace

std::shared_ptr<CollectionRun> ShopCollection::CurrentRun() const { return runs_.Newest(); }
std::vector<std::shared_ptr<CollectionRun>> ShopCollection::RunningRuns() const { return runs_.Running(); }
void ShopCollection::AddRun(std::shared_ptr<CollectionRun> run) { runs_.Add(std::move(run)); }

namespace {

// When each row of a run was written: its stock request waits from then.
class WriteTimes {
 public:
  void Note(RowId row) {
    std::lock_guard lock(mutex_);
    times_[row] = Clock::now();
  }
  Clock::time_point Of(RowId row) const {
    std::lock_guard lock(mutex_);
    const auto it = times_.find(row);
    return it == times_.end() ? Clock::now() : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<RowId, Clock::time_point> times_;
};

// The pools of one run, created when it starts. The walk holds them; once
// it ends they are released, and their workers finish the queued tasks,
// then end.
struct RunPools {
  ThreadPool details;
  ThreadPool thumbnails;  // ShopPool
};

void ShopCollect(ShopCollection& c, const std::string& label, CollectionRun& run, WriteTimes& written,
                 RunPools& pools) {
  RowSink sink(c.list, run);
  PageSteps steps;
  steps.address = [&label](int page) { return ShopListingAddress(label, page); };
  steps.fetch = [&label](int page) {
    RequestResult result;
    std::string headers = ShopListingHeaders();
    const std::string bytes = HttpComRequest(ShopListingAddress(label, page), HttpMethod::Get, {}, nullptr, &headers,
                                             15, RequestProfile::ListingPage, &result);
    return PageAnswer{Utf8ToGbk(bytes), result.status >= 400 || result.curlCode != 0, result.finalUrl};
  };
  // The page count is read from page 1; no page is tried twice.
  steps.take = [&](int page, const std::string& text) {
    PageYield yield;
    yield.complete = true;
    if (page == 1) yield.pageCount = ShopPageCount(text);
    const std::vector<ShopItem> items = ParseShopListingPage(text);
    yield.items = static_cast<int>(items.size());
    for (const ShopItem& item : items) {
      if (run.StopRequested()) break;
      // One row per item, appended with its first cells: its identity is
      // what the detail and thumbnail workers write to.
      const RowId row = sink.Append({{kShopColItemId, item.itemId},
                                     {kShopColTitle, item.title},
                                     {kShopColPictureUrl, item.pictureUrl},
                                     {kShopColListPrice, item.listPrice},
                                     {kShopColSalePrice, item.salePrice},
                                     {kShopColItemUrl, item.itemUrl}},
                                    kShopColSerial);
      written.Note(row);
      run.OnLookupQueued();
      if (pools.details.AddTask(row) < 0) run.OnLookupDone(false);
      if (c.options.thumbnails.load()) {
        // Slots are numbered by 序号; none beyond the store's last slot.
        if (LeadingInteger(c.list.CellOf(row, kShopColSerial)) <= ThumbnailStore::kMaxSlots) {
          run.OnLookupQueued();
          if (pools.thumbnails.AddTask(row, 0) < 0) run.OnLookupDone(false);
        }
      }
    }
    return yield;
  };
  // After the last page: the pictures are revealed (with thumbnails
  // ticked), and the listing is asked once more past its count, as the walk
  // always has; that answer is not read. Both happen before the loop tells
  // the run it is done: once it is, the collection may be gone.
  steps.beyond = [&c, &run, &steps](int page) {
    if (c.revealPaceMs >= 0 && c.options.thumbnails.load()) {
      ShopCollection* collection = &c;
      std::shared_ptr<const CancelToken> token = run.Token();
      RunInWorker([collection, token] {
        CancelScope scope(token);
        ShowShopThumbnails(*collection);
      });
    }
    // The walk never goes past its last possible page, not even for this.
    if (page <= kShopMaxPages) steps.fetch(page);
  };
  RetryPolicy once;
  once.maxAttempts = 1;
  RunPageLoop(run, 1, once, steps);
}

}  // namespace

void CollectItemDetails(ShopCollection& c, RowId row, Clock::time_point writtenAt) {
  const ShopOptions& o = c.options;
  const std::string id = c.list.CellOf(row, kShopColItemId);
  if (c.list.IndexOf(row) < 0) return;  // cleared or deleted meanwhile
  const bool ask = IsItemIdForRequest(id);
  std::string sold, stock, category, listingEnd, attributes, rating;
  if (o.stock.load()) {
    const auto due = writtenAt + std::chrono::milliseconds(c.stockWaitMs);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
    if (left > 0 && !StoppableSleep(static_cast<int>(left))) return;
    if (ask) {
      const StockAnswer a = ReadStockAnswer(FetchStockAnswer(id));
      sold = a.sold;
      stock = a.stock;
    }
  }
  if (o.category.load() && ask && !CancelRequested()) {
    const std::string module = FetchItemModule(id);
    listingEnd = ListingEndCell(TextBetween(module, "\"itemEnds\":", ","));
    // Asked even when the module named no leaf category.
    category = FetchCategoryPath(LeafCategoryIdOf(module));
  }
  if (o.attributes.load() && ask && !CancelRequested()) attributes = AttributeText(AttributePairs(FetchItemPackage(id)));
  if (o.rating.load() && ask && !CancelRequested()) rating = ReadRating(FetchRatingAnswer(id));
  if (CancelRequested()) return;
  // Only the options ticked now are written; one ticked after its fetch
  // step writes an empty cell.
  RowCells cells;
  if (o.stock.load()) {
    cells.emplace_back(kShopColSold, std::move(sold));
    cells.emplace_back(kShopColStock, std::move(stock));
  }
  if (o.category.load()) {
    cells.emplace_back(kShopColListingEnd, std::move(listingEnd));
    cells.emplace_back(kShopColCategory, std::move(category));
  }
  if (o.attributes.load()) cells.emplace_back(kShopColAttributes, std::move(attributes));
  if (o.rating.load()) cells.emplace_back(kShopColRating, std::move(rating));
  if (!cells.empty()) c.list.SetCellsOf(row, std::move(cells));
}

bool FetchShopThumbnail(ShopCollection& c, RowId row) {
  const std::string picture = c.list.CellOf(row, kShopColPictureUrl);
  if (c.list.IndexOf(row) < 0) return true;
  RequestResult result;
  // An error answer is kept as an empty slot (a failed thumbnail), never as a picture.
  std::string bytes = FetchPicture(picture + "_100x100q100.jpg", RequestProfile::Thumbnail, &result);
  if (CancelRequested() || c.list.IndexOf(row) < 0) return true;
  const bool got = !bytes.empty();
  c.thumbnails.Put(row, std::move(bytes));
  return got;
}

void ShowShopThumbnails(ShopCollection& c) {
  for (int i = 0; i < c.list.RowCount(); ++i) {
    if (!StoppableSleep(c.revealPaceMs)) return;
    const RowId row = c.list.IdAt(i);
    if (row != kNoRow) c.thumbnails.Reveal({row});
  }
}

ShopStart CheckShopAddress(const std::string& address, std::string& message) {
  if (address.empty()) {
    message = G("请输入要采集的首页！");
    return ShopStart::NoAddress;
  }
  if (address.find("taobao") != std::string::npos) {
    message = G("抱歉，暂时不支持淘宝店铺！");
    return ShopStart::TaobaoShop;
  }
  message.clear();
  return ShopStart::Started;
}

ShopStart StartShopCollection(ShopCollection& c, const std::string& address) {
  std::string message;
  if (const ShopStart refused = CheckShopAddress(address, message); refused != ShopStart::Started) {
    c.surface.ShowMessage(message);
    return refused;
  }
  auto run = std::make_shared<CollectionRun>(c.surface, 1, c.observer);
  c.AddRun(run);
  const std::string label = ShopLabelOf(address);
  if (!IsValidShopLabel(label)) {
    // Not a host name: nothing is asked, the run ends with no rows.
    run->Begin();
    run->OnScraperFinished();
    return ShopStart::InvalidLabel;
  }
  if (c.onRunEnd) {
    const std::weak_ptr<CollectionRun> weak = run;
    run->SetEndHook([onEnd = c.onRunEnd, weak, label,
                     started = static_cast<std::int64_t>(std::time(nullptr))](RunState) {
      if (const auto ended = weak.lock()) onEnd(ended, label, started);
    });
  }
  run->Begin();

  // This run's own pools: an earlier run's walk goes on filling its own.
  ShopCollection* collection = &c;
  auto written = std::make_shared<WriteTimes>();
  auto pools = std::make_shared<RunPools>();
  pools->details.Create(CollectionRun::PoolTask(run,
                                                [collection, written](int row) {
                                                  CollectItemDetails(*collection, row, written->Of(row));
                                                  return true;
                                                }),
                        c.detailWorkers);
  // The pool's tasks hold the run, so the plain pointer outlives each task.
  pools->thumbnails.Create(CollectionRun::PoolTask(run,
                                                   [collection, counted = run.get()](int row) {
                                                     if (!FetchShopThumbnail(*collection, row))
                                                       counted->OnPictureFailed();
                                                     return true;
                                                   }),
                           c.thumbnailWorkers);
  const bool started = RunInWorker([collection, label, run, written, pools] {
    CancelScope scope(run->Token());
    ShopCollect(*collection, label, *run, *written, *pools);
  });
  if (!started) {
    run->OnScraperFinished();
    return ShopStart::NotStarted;
  }
  return ShopStart::Started;
}

void StopShopCollection(ShopCollection& c) {
  if (const std::shared_ptr<CollectionRun> run = c.CurrentRun()) run->Stop();
}

void StopEveryShopCollection(ShopCollection& c) {
  for (const std::shared_ptr<CollectionRun>& run : c.RunningRuns()) run->Stop();
}

}  // namespace quillark
