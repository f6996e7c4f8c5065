/*
 * Turns a command's --csv and --xlsx options into file paths, rejects bad names before any work,
 * then writes a list to those files or to standard output. AddListOutputOptions registers the
 * options. ReadListOutputs (NamedOutputs, then OutputClash) fills a ListOutputs. WriteListAndSave
 * saves the history entry first and then hands the list to WriteListOutputs. Every write failure
 * goes through CannotWrite, whose returned 1 becomes the command's status.
 */
#include "cli/list_output.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cstdio>
#include <tuple>
#include <utility>

#include "app/search_history.h"
#include "cli/standard_output.h"
#include "cli/terminal_text.h"
#include "core/history/comparison.h"
#include "core/history/history_store.h"
#include "core/io/atomic_file.h"
#include "core/lists/list_operations.h"
#include "core/text/charset.h"

namespace quillark::cli {

namespace {

// The CSV as a terminal shows it: every cell's control characters replaced
// as other server text on a terminal is (an ESC sequence in a title would
// otherwise move the cursor or retitle the window), in the terminal's UTF-8.
std::string TerminalCsv(const ListSchema& schema, const TextTable& list) {
  // Each cell goes through SafeGbk before its row is moved into shown, so the export below sees
  // only the replaced text.
  TextTable shown(list.ColumnCount());
  for (TextTable::Row& row : list.Snapshot()) {
    for (std::string& cell : row) cell = SafeGbk(cell);
    shown.AppendRow(std::move(row));
  }
  // The export is still built in GBK; only the finished CSV text is converted to UTF-8 for the
  // terminal.
  return GbkToUtf8(ExportListCsvText(schema, shown));
}

}  // namespace

// Callers return this value as their exit status, so a failed write always ends with 1.
int CannotWrite(const std::string& command, const std::string& path, const std::string& error) {
  std::fprintf(stderr, "quillark-cli %s: cannot write %s: %s; an earlier file of that name is unchanged\n",
               command.c_str(), path.c_str(), error.c_str());
  return 1;
}

void AddListOutputOptions(CLI::App& command, ListOutputOptions& given, const char* csvHelp, const char* xlsxHelp,
                          const char* typeName) {
  // The Option pointers are kept so NamedOutputs can tell an option given an empty value from one
  // not given at all.
  given.csvOption = command.add_option("--csv", given.csv, csvHelp)->type_name(typeName);
  given.xlsxOption = command.add_option("--xlsx", given.xlsx, xlsxHelp)->type_name(typeName);
}

std::string NamedOutputs(const ListOutputOptions& given, ListOutputs& to) {
  // Each tuple ties an option to its given text and to the ListOutputs field it fills, so both
  // options pass the same checks, --csv first: "--csv '' --xlsx ''" reports only --csv.
  for (const auto& [option, name, path] : {std::tuple{given.csvOption, &given.csv, &to.csvPath},
                                           std::tuple{given.xlsxOption, &given.xlsx, &to.xlsxPath}}) {
    // An option not given leaves its path empty, which later code reads as "not asked for".
    if (option->count() == 0) continue;
    // The check stops at the first empty name; a --csv path already copied stays in `to`.
    if (name->empty()) return option->get_name() + " needs a file name";
    *path = *name;
  }
  return {};
}

std::string ReadListOutputs(const ListOutputOptions& given, ListOutputs& to) {
  // The clash check only runs once every given name is non-empty.
  if (std::string e = NamedOutputs(given, to); !e.empty()) return e;
  return OutputClash(to);
}

std::string OutputClash(const ListOutputs& to) {
  // The same-file test runs only when both paths are named; one empty path can clash with nothing.
  if (!to.csvPath.empty() && !to.xlsxPath.empty() && SameFile(to.csvPath, to.xlsxPath))
    return "--csv and --xlsx name the same file";
  // Each named output is checked against three names: the history path itself and the same path
  // with "-wal" and with "-shm" appended.
  const std::string history = DefaultHistoryPath();
  for (const auto& [option, path] : {std::pair{"--csv", &to.csvPath}, std::pair{"--xlsx", &to.xlsxPath}})
    for (const char* part : {"", "-wal", "-shm"})
      if (!path->empty() && SameFile(*path, history + part))
        return std::string(option) + " names the collection history's file " + history + part +
               "; writing there would destroy it";
  return {};
}

int WriteXlsxOutput(const std::string& command, const std::string& path, const XlsxSheet& sheet,
                    const std::vector<TextTable::Row>& rows) {
  std::string error;
  // WriteXlsxFile fills error only on failure, and CannotWrite then prints it.
  return WriteXlsxFile(path, sheet, rows, &error) ? 0 : CannotWrite(command, path, error);
}

int WriteListOutputs(const std::string& command, const ListOutputs& to, const ListSchema& schema,
                     const std::string& sheetName, const TextTable& list) {
  // With no file named, the CSV goes to standard output: TerminalCsv's UTF-8 text when it is a
  // terminal, the GBK export unchanged otherwise.
  int status = 0;
  // A pipe or a file gets the bytes as exported.
  if (to.csvPath.empty() && to.xlsxPath.empty())
    return WriteStandardOutput(::isatty(STDOUT_FILENO) != 0 ? TerminalCsv(schema, list)
                                                             : ExportListCsvText(schema, list))
               ? 0
               : 1;
  // The two files are attempted independently: if the CSV fails and the workbook is written, both
  // happen, one message is printed and 1 is returned.
  if (!to.csvPath.empty()) {
    std::string error;
    if (!ExportListCsvToFile(to.csvPath, schema, list, &error)) status = CannotWrite(command, to.csvPath, error);
  }
  // WriteXlsxOutput has already printed the reason, so only the status is set here.
  if (!to.xlsxPath.empty() && WriteXlsxOutput(command, to.xlsxPath, XlsxSheetOf(schema, sheetName), list.Snapshot()) != 0)
    status = 1;
  return status;
}

int WriteListAndSave(const std::string& command, const ListOutputs& to, const char* layoutName,
                     const TextTable& list, const std::optional<HistoryEntry>& entry, bool failed) {
  // The named layout supplies both the CSV schema and the workbook's sheet name.
  const SavedListLayout& layout = *SavedListLayoutNamed(layoutName);
  // Saving comes before any output, so an output that fails or blocks on its reader cannot lose
  // the collection.
  if (entry) {
    const std::string note = SaveToHistory(DefaultHistoryPath(), *entry, list.Snapshot());
    // A save note is a warning, not a failure: the status still comes from the outputs alone.
    if (!note.empty()) {
      std::fprintf(stderr, "quillark-cli %s: warning: %s\n", command.c_str(), GbkToUtf8(note).c_str());
      // Flushed so the warning reaches the terminal before the list that follows.
      std::fflush(stderr);
    }
  }
  // A failed run returns 0 without touching any output file.
  return failed ? 0 : WriteListOutputs(command, to, *layout.schema, layout.sheetName, list);
}

}  // namespace quillark::cli
