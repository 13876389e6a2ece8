/*
 * Creates or truncates the file before the request goes out, so nothing is sent when it cannot be
 * opened, then fails on any status but 200. The body is streamed through `takePiece`, which writes
 * each piece, hashes it when a digest is expected and reports progress. The digest is compared
 * only after the whole body has arrived. The file is not removed on any failure.
 */
#include "fetch/download.h"

#include "activity/activity.h"
#include "base/text.h"
#include "fetch/http/client.h"
#include "fetch/sha256.h"
#include "platform/fs.h"

base::Error downloadFile(const std::string& filepath, const std::string& url,
                         const std::optional<fetch::Sha256Digest>& expectedDigest) {
  auto file = platform::fs::File::create(filepath, 0666, platform::fs::File::Mode::readWrite);
  if (!file) return file.error();

  auto response = fetch::http::get(url);
  if (!response) return response.error();
  fetch::http::Body& body = response->body;
  if (response->code != 200) return base::Error::failure("bad status: " + response->statusText);

  std::optional<fetch::Sha256> sha;
  // The hasher exists only when a digest is expected, so `sha` doubles as the "check it" flag
  // below.
  if (expectedDigest) sha.emplace();
  activity::Download shown(response->length);
  // Each piece of the body is written and hashed as it arrives, in one pass.
  auto takePiece = [&](const char* data, size_t size) -> base::Error {
    if (auto werr = file->write(data, size)) return werr;
    if (sha) sha->update(data, size);
    shown.received(size);
    return {};
  };
  // A failed copy returns here and leaves in the file every piece written so far.
  if (auto err = body.copyTo(takePiece)) {
    return err;
  }
  if (sha) {
    const fetch::Sha256Digest actual = sha->finish();
    if (actual != *expectedDigest) {
      return base::Error::failure("checksum mismatch for " + base::text::escapeControls(filepath) +
                                  ": SHA-256 is " + base::text::toHex(actual) + ", expected " +
                                  base::text::toHex(*expectedDigest));
    }
  }
  return {};
}
