#include "fetch/unzip.h"

#include <string>
#include <vector>

#include "activity/activity.h"
#include "base/path.h"
#include "base/text.h"
#include "fetch/entry_target.h"
#include "fetch/zip/reader.h"
#include "platform/fs.h"
#include "platform/system_error.h"

namespace {

constexpr size_t copyBufferSize = 256 * 1024;

// Writes the entries of one open archive. Holds what is worth keeping from one entry to the
// next: the copy buffer and the directory the last entry went into. Nothing here grows with
// the number of entries: the central directory is the only thing held per entry.
class Unzipper {
 public:
  explicit Unzipper(fetch::zip::Reader& reader) : reader_(reader) {}

  /// Writes the entry `f` strictly below `destination`, an absolute, clean path.
  base::Error unzipFile(const fetch::zip::Entry& f, const std::string& destination);

 private:
  base::Error makeDirectories(const std::string& dir);

  fetch::zip::Reader& reader_;
  std::vector<char> buffer_;
  // Entries only ever add to the tree, and archives list the entries of one directory
  // together: the directory made last is mostly the one the next entry needs.
  std::string lastDirectory_;
};

base::Error Unzipper::makeDirectories(const std::string& dir) {
  if (!lastDirectory_.empty() && dir == lastDirectory_) return {};
  if (base::Error err = platform::fs::makeDirectories(dir, 0777)) return err;
  lastDirectory_ = dir;
  return {};
}

base::Error Unzipper::unzipFile(const fetch::zip::Entry& f, const std::string& destination) {
  const fetch::EntryTarget target = fetch::entryTarget(destination, f.name);
  const std::string& filePath = target.filePath;
  if (!target.contained) return base::Error::failure("invalid file path: " + base::text::escapeControls(filePath));

  if (f.isDirectory()) return makeDirectories(filePath);

  if (base::Error err = makeDirectories(base::path::dir(filePath))) return err;
  // Opening the target would truncate the archive under the reader when the target is the
  // archive itself, by its own name, another link or (Windows) its short name: the same file,
  // not the same text, is what counts.
  if (reader_.fileId() && platform::fs::fileId(filePath) == reader_.fileId())
    return platform::fileOpError("open", filePath, fetch::overwritesArchive);
  // Declared first so that it is closed last.
  auto destinationFile =
      platform::fs::File::create(filePath, f.mode() & fetch::zip::modePerm, platform::fs::File::Mode::writeOnly);
  // The file comes before the content: one that cannot be opened is the failure, whatever
  // the entry's method.
  if (!destinationFile) return destinationFile.error();
  auto zippedFile = reader_.openEntry(f);
  if (!zippedFile) return zippedFile.error();

  if (buffer_.empty()) buffer_.resize(copyBufferSize);
  for (;;) {
    auto n = zippedFile->read(buffer_.data(), buffer_.size());
    if (!n) return n.error();
    if (*n == 0) return {};
    if (base::Error err = destinationFile->write(buffer_.data(), *n)) return err;
  }
}

}  // namespace

base::Error unzipSource(const std::string& source, const std::string& destination) {
  auto reader = fetch::zip::Reader::open(source);
  if (!reader) return reader.error();
  auto cleanDestination = platform::fs::absolutePath(destination);
  if (!cleanDestination) return cleanDestination.error();
  Unzipper unzipper(*reader);
  activity::Extraction shown(reader->entries().size());
  for (const fetch::zip::Entry& f : reader->entries()) {
    if (base::Error err = unzipper.unzipFile(f, *cleanDestination)) return err;
    shown.entryDone();
  }
  return {};
}
