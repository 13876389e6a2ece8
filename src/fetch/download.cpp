#include "fetch/download.h"

#include <algorithm>

#include "fetch/http/client.h"
#include "fetch/sha256_native.h"
#include "activity/activity.h"
#include "platform/fs.h"
#include "base/text.h"

std::optional<Sha256Digest> parseSha256Digest(std::string_view hex) {
  Sha256Digest d{};
  if (hex.size() != 2 * d.size()) return std::nullopt;
  for (size_t i = 0; i < d.size(); ++i) {
    const int hi = text::hexValue(hex[2 * i]), lo = text::hexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    d[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return d;
}

Error downloadFile(const std::string& filepath, const std::string& url,
                   const std::optional<Sha256Digest>& expectedDigest) {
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
    const crypto::Sha256Bytes actual = sha->finish();
    if (!std::equal(actual.begin(), actual.end(), expectedDigest->begin())) {
      return Error::failure("checksum mismatch for " + filepath + ": SHA-256 is " + text::toHex(actual) +
                            ", expected " + text::toHex(*expectedDigest));
    }
  }
  return {};
}
