// Saving one item's pictures: the main pictures, the colour choices and the
// description's pictures, with the description's markup, into a folder named
// after the item; and the first picture of one search-list row.
//
// Every file goes through a temporary file and a rename. A download that
// failed (no answer, an error status, an answer over the picture cap) or came
// back empty is named in the run's notes and counts as empty: it leaves an
// empty file where there was none (the mark of a failed picture), but never
// replaces a file that holds bytes. After a stop (the run's token or the
// process closing) no further request is sent and nothing fetched after it
// is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/lookup/listing_end_lookup.h"

namespace quillark {

class Surface;

enum class ItemFileKind { MainPicture, ColourPicture, Description, DescriptionPicture };

struct SavedItemFile {
  ItemFileKind kind;
  std::string path;      // as opened, in the file system's encoding
  std::string relative;  // the same below the program's folder
  std::uint64_t size = 0;  // bytes on disk afterwards
  bool keptEarlier = false;  // an empty download left a good earlier file as it was
  // Its download failed or came back empty: the file holds nothing new.
  bool failed = false;
};

// What one run fetches at most. Pictures past either limit are not fetched
// (or, past the byte limit, not written) and are counted as left out.
struct ItemPictureLimits {
  int descriptionPictures = 1000;
  std::uint64_t bytes = 2ull * 1024 * 1024 * 1024;  // written by the run in all
};

struct ItemPictureRun {
  std::string itemId;  // GBK, as cut from the link
  std::string folder;  // the item folder, in the file system's encoding
  std::vector<SavedItemFile> files;  // in write order
  int mainPictures = 0, colourPictures = 0, descriptionPictures = 0;  // matches found
  // Why the run could not write the folder or a file, naming the path (GBK);
  // empty when everything was written. The run ends at the first such write.
  std::string failure;
  bool stopped = false;
  std::string pageFailure;      // why the item page could not be fetched (ASCII); empty when it was
  int leftOutOverCount = 0;     // description pictures past limits.descriptionPictures
  int leftOutOverBytes = 0;     // pictures past limits.bytes
  std::uint64_t bytesFetched = 0;  // of every file handed to be written
  ItemPictureLimits limits;
};

// The lines (GBK, LF between them) that tell what a run could not do: the
// item page, the files that failed (named), the pictures left out. Empty
// when it did everything.
std::string ItemPictureRunNotes(const ItemPictureRun& run);

// The run has a failure to report: its page or a file failed.
bool ItemPictureRunFailed(const ItemPictureRun& run);

// Fetches the item page at `link`, puts it on the clipboard (when a surface
// is given) and saves every picture and the description file into
// programDir/<item id>/. `programDir` is in the file system's encoding; a
// link without an id saves straight into programDir.
ItemPictureRun CollectItemPictures(const std::string& link, const std::string& programDir,
                                   Surface* surface = nullptr, const ItemPictureLimits& limits = {});

struct FirstPictureResult {
  bool saved = false;    // false: the row was gone, the run stopped, or the write failed
  std::string path;      // the file written, in the file system's encoding
  // GBK, naming the path, when the file could not be written or the picture
  // could not be downloaded (an earlier file of that name is then kept).
  std::string failure;
};

// The first-picture tool of the search list's menu for the row `row` (its
// id): the listing-end lookup of that row in row mode, with its effects, then
// the row's 首图地址 fetched unchanged and saved as programDir/首图<item id>.<ext>.
FirstPictureResult SaveRowFirstPicture(RowId row, const ListingEndEnv& env, const std::string& programDir);

// The menu entry: the selected row of env.list; nothing at all without one.
FirstPictureResult SaveSelectedRowFirstPicture(const ListingEndEnv& env, const std::string& programDir);

}  // namespace quillark
