#include "installer/installer.h"

#include <cstdlib>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "fetch/download.h"
#include "fetch/unzip.h"
#include "installer/fatal_stamp.h"
#include "installer/settings.h"
#include "installer/tool_setup.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/local_time.h"
#include "platform/system_error.h"
#include "platform/window_pause.h"

namespace installer {

namespace {

// The system's text for memory that ran out, formed before main so that telling it needs none.
const std::string outOfMemoryText = platform::systemErrorText(platform::outOfMemoryCode());

const std::string toolArchiveName = "arduino-cli_0.33.0_Windows_64bit.zip";
const std::string toolArchivePath = "/arduino/arduino-cli/releases/download/0.33.0/" + toolArchiveName;

// Allocates nothing: it is also the way out when memory has run out.
[[noreturn]] void fatalStop(std::string_view text) {
  platform::console::errorLine(fatalStamp(platform::localTime(std::time(nullptr))).text, text);
  platform::pauseBeforeClose();
  std::_Exit(1);
}

// Memory that runs out inside a file stage, in any of its allocations, is that stage's failure.
// Stages report failures as values and hold every resource by an owner, so an exception for
// memory unwinds cleanly to here, where that is turned into the fatal stop. (The tool runs do
// the same in the runner, where running out of memory is a failed run.)
template <class Stage>
void fileStage(Stage&& stage) {
  base::Error err;
  try {
    err = stage();
  } catch (const std::bad_alloc&) {
    fatalStop(outOfMemoryText);
  }
  if (err) fatalStop(err.text());
}

// Download, unpack into the working directory, remove: the shape of every product archive.
void installArchive(const char* name, const char* downloading, const char* unzipping) {
  platform::console::line(downloading);
  fileStage([&] { return downloadFile(name, std::string(settings::productFilesBase) + "/" + name); });
  platform::console::line(unzipping);
  fileStage([&] { return unzipSource(name, ""); });
  fileStage([&] { return platform::fs::removeFile(name); });
}

int installationSequence() {
  // Never empty: settings.cpp does not compile with a digest that is not 64 hex digits.
  const std::optional<fetch::Sha256Digest> toolDigest = fetch::parseSha256Digest(settings::toolArchiveDigest);

  platform::console::line("Downloading arduino command line interface...");
  fileStage([&] {
    return downloadFile(toolArchiveName, std::string(settings::toolReleaseBase) + toolArchivePath, toolDigest);
  });
  platform::console::line("Installing the arduino command line interface...");
  fileStage([&] { return unzipSource(toolArchiveName, ""); });
  fileStage([&] { return platform::fs::removeFile("LICENSE.txt"); });
  fileStage([&] { return platform::fs::removeFile(toolArchiveName); });

  platform::console::line("Downloading arduino configuration file...");
  fileStage([&] {
    return downloadFile(toolConfigFile, std::string(settings::productFilesBase) + "/" + toolConfigFile);
  });

  toolSetup();

  installArchive("marivolta.zip", "Downloading marivolta companion app...",
                 "Unzipping the marivolta companion app...");
  installArchive("Sketch.zip", "Downloading arduino libraries...", "Unzipping the arduino libraries...");
  installArchive("pico.zip", "Downloading raspberry pico libraries...",
                 "Unzipping the raspberry pico libraries...");

  platform::console::line("The installation completed successfully.");
  platform::console::line("Now you can run the marivolta program and open the web interface.");
  return 0;
}

}  // namespace

int runInstaller() {
  try {
    return installationSequence();
  } catch (const std::bad_alloc&) {
    // Only where even reporting a failure in its place found no memory.
    fatalStop(outOfMemoryText);
  }
}

}  // namespace installer
