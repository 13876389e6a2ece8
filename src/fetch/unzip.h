#pragma once
// Unpacking a ZIP archive below a directory.

#include <string>

#include "base/error.h"

/// Unpacks every entry of the archive file at path `source` (relative to the working
/// directory unless absolute) below `destination` ("" is the working directory; a missing
/// directory is created by the first entry that needs it), in central-directory order. An
/// entry whose target is not strictly below the destination stops the extraction with
/// "invalid file path: <target>". The first error ends the extraction and is returned
/// unchanged; what earlier entries wrote stays on disk. The archive file is closed before the
/// call returns, on every path.
base::Error unzipSource(const std::string& source, const std::string& destination);
