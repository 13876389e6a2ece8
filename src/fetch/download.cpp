#include "fetch/download.h"

#include "fetch/http/client.h"
#include "fetch/sha256_native.h"
#include "activity/activity.h"
#include "platform/fs.h"
#include "base/text.h"

Error downloadFile(const std::string& filepath, const std::string& url,
                   const std::optional<crypto::Sha256Digest>& expectedDigest) {
  auto file = files::File::create(filepath, 0666, files::File::Mode::ReadWrite);
  if (!file) return file.error();

  auto response = http::get(url);
  if (!response) return response.error();
  http::Body& body = response->body;
  if (response->code != 200) return Error::failure("bad status: " + response->statusText);

  std::optional<crypto::Sha256> sha;
  if (expectedDigest) sha.emplace();
  activity::Download shown(response->length);
  // Each piece of the body is written and hashed as it arrives, in one pass.
  auto takePiece = [&](const char* data, size_t size) -> Error {
    if (auto werr = file->write(data, size)) return werr;
    if (sha) sha->update(data, size);
    shown.received(size);
    return {};
  };
  if (auto err = body.copyTo(takePiece)) {
    return err;
  }
  if (sha) {
    const crypto::Sha256Digest actual = sha->finish();
    if (actual != *expectedDigest) {
      return Error::failure("checksum mismatch for " + filepath + ": SHA-256 is " + text::toHex(actual) +
                            ", expected " + text::toHex(*expectedDigest));
    }
  }
  return {};
}
