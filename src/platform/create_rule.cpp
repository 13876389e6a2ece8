/*
 * Picks CreateFileW's disposition and attributes from what the path holds now.
 */
#include "platform/create_rule.h"

namespace platform::fs::windows {

CreateCall createCall(std::optional<uint32_t> existing, bool ownerWrite) {
  if (!existing) return {Disposition::createNew, ownerWrite ? attribute::normal : attribute::readOnly};
  // Only hidden and system carry over; read-only, archive and directory bits are dropped.
  const uint32_t kept = *existing & (attribute::hidden | attribute::system);
  return {Disposition::createAlways, kept != 0 ? kept : attribute::normal};
}

}  // namespace platform::fs::windows
