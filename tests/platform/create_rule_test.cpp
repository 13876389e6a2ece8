// How the Windows back end creates or truncates a file, from what is there: the rule's table
// (src/platform/create_rule.h, with its source), on every platform.
#include "platform/create_rule.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::fs::windows;
namespace a = platform::fs::windows::attribute;

TEST(CreateRule, HiddenAndSystemFilesAreRewrittenWithTheirOwnAttributes) {
  constexpr auto createNew = Disposition::createNew;
  constexpr auto createAlways = Disposition::createAlways;
  struct Case {
    const char* there;
    std::optional<uint32_t> existing;
    bool ownerWrite;
    CreateCall call;
  } cases[] = {
      {"nothing, writable mode", std::nullopt, true, {createNew, a::normal}},
      {"nothing, read-only mode", std::nullopt, false, {createNew, a::readOnly}},
      {"a plain file, writable mode", a::normal, true, {createAlways, a::normal}},
      {"a plain file, read-only mode: stays writable", a::normal, false, {createAlways, a::normal}},
      {"an archived file", a::archive, true, {createAlways, a::normal}},
      {"a hidden file", a::hidden | a::archive, true, {createAlways, a::hidden}},
      {"a hidden file, read-only mode", a::hidden, false, {createAlways, a::hidden}},
      {"a system file", a::system, true, {createAlways, a::system}},
      {"a hidden system file", a::hidden | a::system | a::archive, true, {createAlways, a::hidden | a::system}},
      // Not made writable: CREATE_ALWAYS on a read-only file is refused with access denied.
      {"a read-only file", a::readOnly, true, {createAlways, a::normal}},
      {"a read-only hidden file", a::readOnly | a::hidden, true, {createAlways, a::hidden}},
      {"a directory: the system's error", a::directory, true, {createAlways, a::normal}},
  };
  for (const Case& c : cases) {
    const CreateCall call = createCall(c.existing, c.ownerWrite);
    EXPECT_EQ(call.disposition, c.call.disposition) << c.there;
    EXPECT_EQ(call.attributes, c.call.attributes) << c.there;
  }
}

}  // namespace
