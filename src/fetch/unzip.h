#pragma once
// Unpacking a ZIP archive below a directory.

#include <string>
#include <string_view>

#include "base/error.h"

/// Unpacks every entry of the archive file at path `source` (relative to the working
/// directory unless absolute) below `destination` ("" is the working directory; a missing
/// directory is created by the first entry that needs it), in central-directory order. An
/// entry whose target is not strictly below the destination stops the extraction with
/// "invalid file path: <target>", the target's control characters escaped
/// (base::text::escapeControls), as in every text that names an entry. A file entry whose
/// target is the archive file itself (by any name or link) stops it with
/// "open <target>: " and fetch::overwritesArchive, the archive untouched. The first error ends the
/// extraction and is returned unchanged; what earlier entries wrote stays on disk. The archive
/// file is closed before the call returns, on every path.
namespace fetch {
inline constexpr std::string_view overwritesArchive = "the entry would overwrite the archive being unpacked";
}  // namespace fetch

base::Error unzipSource(const std::string& source, const std::string& destination);
