// The state of one open Squish area that every SquishBase of this process
// open on it shares: the open data and index files (held with other writers
// denied), the cached base header and the list of handles.
//
// The base header holds the chain heads and the counters; two handles that
// each cached and wrote back their own copy would undo each other's changes
// and break the chains.  So the first handle to open an area makes this
// object, later handles on the same files (same device and inode, whatever
// the spelling) join it, and the last one to close destroys it.  A handle
// keeps only its own position and open message; whenever one handle moves a
// message or removes an index record it tells the others (see
// SquishBase::OnRecordRemoved and OnRecordMoved), because Squish navigation
// is by index position.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "formats/index_block.h"
#include "formats/shared_area.h"
#include "formats/squish/squish_files.h"
#include "formats/squish/squish_free_index.h"
#include "platform/path.h"
#include <varkit/stream.h>

namespace varkit {

class FileStream;
class SquishBase;

// What the shares of one area (squish_shares.cc) hold in common, kept by the
// area of the handle they were made from.  Its mutex guards every field of
// that area that a share reads or writes: the base header, the change mark
// and a change that failed half way.
struct SquishShareCommon {
  std::mutex mutex;
  SquishBase* main = nullptr;  // the handle the shares were made from
};

struct SquishArea {
  std::unique_ptr<Stream> data;
  std::unique_ptr<Stream> index;
  // The data stream where it is a file stream (nullptr where the stream
  // factories made another kind): a walk reads headers straight out of its
  // buffer and rewrites them there.
  FileStream* data_file = nullptr;
  SquishBaseHeader header;
  // The base header as this process last read or wrote it, when known: a
  // header unchanged since is not written again.
  SquishBaseHeader header_on_disk;
  bool header_on_disk_known = false;
  // True when the file is known to hold `header` as it stands: set where a
  // comparison showed it, cleared by every SquishBase::Header() (through
  // which alone the header is changed).  A walk that rewrites message
  // headers one after another compares the base header once, not each time.
  bool header_unchanged_since_compared = false;
  // Opened with OpenReadOnly: the files are open for reading under the
  // reader's lock, and nothing of the area is ever written.
  bool read_only = false;
  // Counts the writes of this process into the data file other than of the
  // base header, failed ones too: bytes read from a frame while the count
  // stood where it stands still lie in the file as read.
  uint64_t frame_writes = 0;
  // The data file's size as last asked (-1 when not), and frame_writes then.
  int64_t data_size = -1;
  uint64_t data_size_writes = 0;
  // True while the base header on disk carries the change mark (see
  // squish_files.h); the bytes the mark covers held `unmarked` before.
  bool change_marked = false;
  uint8_t unmarked[sizeof kSquishChangeMark] = {};
  // A change that failed half way may have left what only a repair mends:
  // the mark then stays on disk for the next open.
  bool change_failed = false;
  // Records of the index file that repeat the record before them: holes
  // kills of this process left, closed up when the last handle closes
  // (squish_index_holes.cc).  0 when the index is whole.
  int32_t index_holes = 0;
  // The free chain for the search of a frame to write into (see
  // squish_free_index.h); every write into the data file is told to it.
  SquishFreeIndex free_index;
  // The handles sharing this area, linked through SquishBase::next_sharer_.
  SquishBase* first_handle = nullptr;
  // On the area of a handle that shares were made from, from the first on.
  std::unique_ptr<SquishShareCommon> share_common;
  // On a share's own area: the common part of the area it is a share of.
  // Such an area never writes the base header, and its change mark is the
  // other area's (see squish_shares.cc).  Null on every other area.
  SquishShareCommon* share_of = nullptr;
  // frame_writes when a plan last offered shares (-1: none since): shares
  // open only on an area planned and not written since.
  int64_t shares_planned_at = -1;

  // A block of the index file as it was read last, and the file's size, so
  // that a walk asks the index stream once a block instead of twice a
  // record.  Only this process writes the index while the area is open, and
  // every index write of it (also a failed one) drops both: what they hold
  // is what reading the file again would give.  An area whose index is its
  // data file (a link) keeps neither (see separate_files).
  IndexBlock<512, kSquishIndexRecordSize> index_block;
  int32_t index_size = -1;         // -1 when not known
  // False when the index file is the data file (a link): nothing read from
  // either is taken for what the file still holds.
  bool separate_files = true;
  void ForgetIndex() {
    index_block.Forget();
    index_size = -1;
  }
};

using SquishAreaRegistry = SharedAreaRegistry<platform::FileId, SquishArea>;
using SquishAreaRef = SquishAreaRegistry::Ref;

// The one registry of the process.
SquishAreaRegistry& SquishAreas();

// The name of one of the area's files (extension "SQD", "SQI" or "SQL") for
// the base path P.  An existing file is found in any letter case.  A file
// that does not exist yet gets the spelling of the area's existing files
// (NETMAIL.SQD beside NETMAIL.SQI), or a lower-case extension where the area
// has none.
std::string SquishFileName(const std::string& base_path, const char* extension);

}  // namespace varkit
