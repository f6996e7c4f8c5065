// What the market analysis needs beyond its core procedure, for the window
// and the command line alike: the process's word dictionary (loaded once,
// shared by every analysis) and the lists it reads, from an exported file or
// from the history. No Qt.
#pragma once

#include <cstdint>
#include <string>

#include "core/analysis/market.h"
#include "core/history/history_store.h"
#include "core/words/segmenter.h"

namespace quillark {

// The dictionary of the data folder (jieba's data, the user's words),
// loaded by the first call; a call on another thread meanwhile waits for
// that load. Loaded once per process: later calls return the same.
const LoadedWords& ProcessWordDictionary();
// Cuts with the process's dictionary; null when it could not be loaded.
WordSplitter ProcessWordSplitter();

struct MarketInput {
  MarketList list;
  std::string error;  // UTF-8, one line; empty when the list was read
};

// A search or shop list exported as CSV (told apart by its header line).
MarketInput MarketInputOfCsv(const std::string& path);
// A search or shop collection of the history; its shop label names the shop
// of a shop collection.
MarketInput MarketInputOfCollection(HistoryStore& store, std::int64_t id);

}  // namespace quillark
