// Where a command writes a list: --csv FILE (GBK CSV, the bytes the list's
// 导出 writes), --xlsx FILE (an Excel workbook), both, or the CSV on
// standard output when neither file is named.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/history/history_store.h"

#include "core/lists/list_schema.h"
#include "core/lists/xlsx.h"
#include "core/model/text_table.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace quillark::cli {

struct ListOutputs {
  std::string csvPath, xlsxPath;  // empty: not asked for
};

// The --csv and --xlsx options of a command that writes a list, as given.
struct ListOutputOptions {
  std::string csv, xlsx;
  CLI::Option* csvOption = nullptr;
  CLI::Option* xlsxOption = nullptr;
};

inline constexpr const char* kCsvHelp = "write the list to FILE instead of standard output";
inline constexpr const char* kXlsxHelp =
    "also (or, without --csv, instead of standard output) write the list as an Excel workbook to FILE";

// Adds --csv and --xlsx, each taking the file `typeName` names, to `command`.
void AddListOutputOptions(CLI::App& command, ListOutputOptions& given, const char* csvHelp = kCsvHelp,
                          const char* xlsxHelp = kXlsxHelp, const char* typeName = "FILE");
// The files named in `to`, or the reason of a usage error: an option given
// an empty name.
std::string NamedOutputs(const ListOutputOptions& given, ListOutputs& to);
// NamedOutputs, then OutputClash.
std::string ReadListOutputs(const ListOutputOptions& given, ListOutputs& to);

// Why the outputs cannot be written as named (for a usage error, before any
// work): one file named as both --csv and --xlsx, or an output that is the
// collection history's file, which the export would destroy. Empty: none.
std::string OutputClash(const ListOutputs& to);

// 0 when every output was written; 1 (with the reason on standard error,
// "quillark-cli COMMAND: cannot write FILE: ...") when one could not be.
int WriteListOutputs(const std::string& command, const ListOutputs& to, const ListSchema& schema,
                     const std::string& sheetName, const TextTable& list);
// When `entry` is given, the list's rows saved with it in the history, then
// the list written by WriteListOutputs under the saved list layout
// `layoutName` ("search", "shop", "rank"): the history first, so an output
// that fails or waits for its reader never loses the collection; a history
// that cannot be written (its lock waits a bounded time) is only a warning
// on standard error. A `failed` run (no page reached) writes no output, so
// an earlier file stays as it was. 0, or 1 when an output could not be
// written.
int WriteListAndSave(const std::string& command, const ListOutputs& to, const char* layoutName,
                     const TextTable& list, const std::optional<HistoryEntry>& entry, bool failed = false);
// "quillark-cli COMMAND: cannot write FILE: ERROR; ..." on standard error;
// returns 1.
int CannotWrite(const std::string& command, const std::string& path, const std::string& error);
// The xlsx file alone, for outputs that are not a list view (the grid).
int WriteXlsxOutput(const std::string& command, const std::string& path, const XlsxSheet& sheet,
                    const std::vector<TextTable::Row>& rows);

}  // namespace quillark::cli
