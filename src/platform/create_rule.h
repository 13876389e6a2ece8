#pragma once
// How the Windows back end asks CreateFileW to create a file or truncate the one that is there
// (platform::fs::File::create), as a pure function of what is there: compiled and tested on every
// platform, since Wine does not show the rule it follows.

#include <cstdint>
#include <optional>

namespace platform::fs::windows {

/// File attributes and creation dispositions, numbered as the Win32 API numbers them.
namespace attribute {
inline constexpr uint32_t readOnly = 0x1;    // FILE_ATTRIBUTE_READONLY
inline constexpr uint32_t hidden = 0x2;      // FILE_ATTRIBUTE_HIDDEN
inline constexpr uint32_t system = 0x4;      // FILE_ATTRIBUTE_SYSTEM
inline constexpr uint32_t directory = 0x10;  // FILE_ATTRIBUTE_DIRECTORY
inline constexpr uint32_t archive = 0x20;    // FILE_ATTRIBUTE_ARCHIVE
inline constexpr uint32_t normal = 0x80;     // FILE_ATTRIBUTE_NORMAL
}  // namespace attribute
enum class Disposition : uint32_t { createNew = 1, createAlways = 2 };  // CREATE_NEW, CREATE_ALWAYS

/// The disposition and attributes handed to CreateFileW.
struct CreateCall {
  Disposition disposition;
  uint32_t attributes;
};

/// The call that creates the file, or truncates the file that is there, given `existing`, the
/// attributes of what is there now (GetFileAttributesW; nullopt when nothing is), and whether the
/// mode asked for has the owner-write bit (0200):
///
/// | there now                           | call                                                    |
/// |-------------------------------------|---------------------------------------------------------|
/// | nothing, owner write                | CREATE_NEW, FILE_ATTRIBUTE_NORMAL                        |
/// | nothing, no owner write             | CREATE_NEW, FILE_ATTRIBUTE_READONLY                      |
/// | a file (any mode asked for)         | CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL                     |
/// | a hidden and/or system file         | CREATE_ALWAYS with the same hidden and system attributes |
/// | a read-only file (hidden or not)    | as above; the system refuses it: access denied           |
/// | a directory                         | CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL; the system's error |
///
/// Source, learn.microsoft.com, CreateFileW, dwFlagsAndAttributes: "If CREATE_ALWAYS and
/// FILE_ATTRIBUTE_NORMAL are specified, CreateFile fails and sets the last error to
/// ERROR_ACCESS_DENIED if the file exists and has the FILE_ATTRIBUTE_HIDDEN or
/// FILE_ATTRIBUTE_SYSTEM attribute. To avoid the error, specify the same attributes as the
/// existing file." So an existing file keeps its hidden and system attributes, is truncated and
/// rewritten, and stays writable whatever the mode (the mode counts for a new file only; CREATE_ALWAYS
/// sets the attributes given, plus FILE_ATTRIBUTE_ARCHIVE). A read-only file is not made writable:
/// "Applications can read the file, but cannot write to it" (File Attribute Constants,
/// FILE_ATTRIBUTE_READONLY), and CREATE_ALWAYS fails on it with ERROR_ACCESS_DENIED.
/// Nothing there is CREATE_NEW, so that a file made in between is not given the read-only
/// attribute of a new one: the caller looks again and takes the row of what it finds.
CreateCall createCall(std::optional<uint32_t> existing, bool ownerWrite);

}  // namespace platform::fs::windows
