// One Tmall shop collection behind tab 5 (and quillark-cli shop): the walk
// over the shop's listing pages appending one row per item, a pool of detail
// workers filling the optional columns of each row, and a pool fetching the
// thumbnails. Everything a worker writes goes to its own item's row by id.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/collect/collection_run.h"
#include "core/collect/collection_runs.h"
#include "core/collect/page_loop.h"
#include "core/model/text_table.h"
#include "core/shop/thumbnail_store.h"
#include "core/threads/threads.h"

namespace quillark {

class Surface;

// The tab's option boxes, kept current by the window and read by the workers
// at the moment they need them.
struct ShopOptions {
  std::atomic<bool> category{false};    // 类目及下架时间
  std::atomic<bool> stock{false};       // 库存量/售件数
  std::atomic<bool> thumbnails{false};  // 单品首图展示
  std::atomic<bool> rating{false};      // 评分
  std::atomic<bool> attributes{false};  // 属性值
};

struct ShopCollection {
  ShopCollection(TextTable& list, ShopOptions& options, Surface& surface, ThumbnailStore& thumbnails);

  TextTable& list;  // tab 5's list, sixteen columns
  ShopOptions& options;
  Surface& surface;
  ThumbnailStore& thumbnails;
  std::shared_ptr<RunObserver> observer;  // the window's buttons, or nobody
  // Workers of each run's own detail pool and thumbnail pool (ShopPool).
  // Every run creates both when it starts and keeps them to itself: runs
  // may overlap, and a run's tasks, their count and its stop are its own.
  int detailWorkers = 24;
  int thumbnailWorkers = 10;
  int stockWaitMs = 2000;    // counted from the moment the row was written
  // After the last page, with thumbnails ticked, rows are revealed one at a
  // time this far apart on a worker; < 0: no reveal (the command line). The
  // reveal goes on after the run has finished, so whoever owns the
  // collection waits for the workers before it goes (the window does).
  int revealPaceMs = 300;
  // Told once when a run that walked a shop ends, finished or stopped, with
  // the shop's label and the run's start (seconds since the epoch), on the
  // thread that ended it: it must return at once. A run refused for its
  // label is not told. None: nobody hears.
  std::function<void(std::shared_ptr<CollectionRun> run, const std::string& label, std::int64_t startedAt)> onRunEnd;

  // The newest run: 停止 and the progress pane follow it.
  std::shared_ptr<CollectionRun> CurrentRun() const;
  // Every run started and not yet ended, oldest first.
  std::vector<std::shared_ptr<CollectionRun>> RunningRuns() const;
  // `run` becomes the newest; runs that have ended are forgotten.
  void AddRun(std::shared_ptr<CollectionRun> run);

 private:
  CollectionRuns runs_;
};

enum class ShopStart {
  Started,
  NoAddress,     // "请输入要采集的首页！" shown
  TaobaoShop,    // "抱歉，暂时不支持淘宝店铺！" shown
  InvalidLabel,  // the shop label cannot be a host name: nothing requested
  NotStarted,    // no thread could be started
};

// The collect button's checks of the address (GBK) before anything starts:
// NoAddress or TaobaoShop with the message the tab shows, else Started.
ShopStart CheckShopAddress(const std::string& address, std::string& message);
// The collect button: checks the address (GBK), then starts the walk on its
// own thread. With an invalid shop label the run ends at once with no rows.
ShopStart StartShopCollection(ShopCollection& collection, const std::string& address);
// The stop button: the newest run stops, earlier ones go on; rows written stay.
void StopShopCollection(ShopCollection& collection);
// The program is closing: every run under way stops (and is saved as stopped).
void StopEveryShopCollection(ShopCollection& collection);

// The detail worker of one row: the ticked options' requests, then one write
// of the options ticked at that moment. `writtenAt` is when the row was
// written (the stock request waits until stockWaitMs after it).
void CollectItemDetails(ShopCollection& collection, RowId row,
                        std::chrono::steady_clock::time_point writtenAt);
// One row's thumbnail into the store (nothing when the row is gone). False
// when the picture failed (an error answer, none, or one over its cap).
bool FetchShopThumbnail(ShopCollection& collection, RowId row);
// Reveals every row's picture, in list order, revealPaceMs apart.
void ShowShopThumbnails(ShopCollection& collection);

}  // namespace quillark
