#pragma once
// Where an archive entry lands: the containment rule as a pure function over texts, so that
// both the Windows and the POSIX rules are checked on every platform.

#include <string>
#include <string_view>

#include "base/path.h"

namespace fetch {

/// The target of an entry: `filePath` is the clean form of `destination`, one separator and
/// `name`; `contained` says whether it begins with the clean form of `destination` followed by
/// one separator, byte for byte. A name that resolves to the destination itself, climbs above
/// it or reaches a sibling such as "work2" beside "work" is not contained; a leading separator
/// or drive letter in the name is just part of the name. With a root as destination ("/",
/// "C:\") nothing is contained, since the prefix then ends in two separators.
struct EntryTarget {
  std::string filePath;
  bool contained = false;
};

EntryTarget entryTarget(std::string_view destination, std::string_view name,
                        base::path::Rules rules = base::path::hostRules);

}  // namespace fetch
