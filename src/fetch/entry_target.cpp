#include "fetch/entry_target.h"

#include "base/path.h"

namespace fetch {

EntryTarget entryTarget(std::string_view destination, std::string_view name, base::path::Rules rules) {
  const bool windows = rules == base::path::Rules::windows;
  const char separator = windows ? '\\' : '/';
  auto clean = [rules](std::string_view p) { return base::path::clean(p, rules); };
  std::string joined;
  joined.reserve(destination.size() + 1 + name.size());
  joined.append(destination).push_back(separator);
  joined.append(name);

  EntryTarget t;
  t.filePath = clean(joined);
  // Cleaning has resolved every "..", so a plain prefix test is enough; the separator at the
  // end of the prefix keeps out siblings whose name merely begins with the destination's.
  std::string prefix = clean(destination);
  prefix.push_back(separator);
  t.contained =
      t.filePath.size() > prefix.size() && std::string_view(t.filePath).substr(0, prefix.size()) == prefix;
  // Below a relative destination such as "..", a further ".." keeps the prefix but climbs.
  if (t.contained) {
    std::string_view rest = std::string_view(t.filePath).substr(prefix.size());
    t.contained = !(rest == ".." || (rest.size() > 2 && rest.substr(0, 2) == ".." && rest[2] == separator));
  }
  // A destination without a volume ("\") and a name beginning "host\share" join into a
  // share path that still begins with the prefix: the volume must stay the destination's.
  if (windows && t.contained)
    t.contained =
        base::path::windows::volumeNameLength(t.filePath) == base::path::windows::volumeNameLength(prefix);
  return t;
}

}  // namespace fetch
