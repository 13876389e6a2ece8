/*
 * Installs the tool and the product files into the working directory as a fixed sequence of
 * stages. Each stage returns an Error, and stopOnFailure turns any failure into fatalStop, which
 * writes a timestamped line to standard error and ends the process with status 1. So a later stage
 * runs only after every earlier one succeeded. The exception is toolSetup, which reports its own
 * failures and lets the sequence go on.
 */
#include "installer.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "fetch/download.h"
#include "fetch/unzip.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/local_time_native.h"
#include "settings.h"
#include "tool_setup.h"

namespace {

const std::string toolArchiveName = "arduino-cli_0.33.0_Windows_64bit.zip";
// The release path is appended to settings::toolReleaseBase at the download; the file lands
// locally under toolArchiveName.
const std::string toolArchivePath = "/arduino/arduino-cli/releases/download/0.33.0/" + toolArchiveName;

[[noreturn]] void fatalStop(const Error& err) {
  // The stamp uses local time, not UTC.
  const std::tm local = platform::localTime(std::time(nullptr));
  char stamp[64];
  // std::tm counts years from 1900 and months from 0, hence the added 1900 and 1.
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  console::errorLine(stamp + err.text());
  // std::_Exit ends the process without running static destructors or atexit handlers.
  std::_Exit(1);
}

void stopOnFailure(Error err) {
  // An Error that tests false means the stage succeeded, and the sequence simply continues.
  if (err) fatalStop(err);
}

// Download, unpack into the working directory, remove: the shape of every product archive.
void installArchive(const std::string& name, const char* downloading, const char* unzipping) {
  console::line(downloading);
  stopOnFailure(downloadFile(name, std::string(settings::productFilesBase) + "/" + name));
  console::line(unzipping);
  stopOnFailure(unzipSource(name, ""));
  stopOnFailure(files::removeFile(name));
}

}  // namespace

int runInstaller() {
  // Never empty: settings.cpp does not compile with a digest that is not 64 hex digits.
  const std::optional<crypto::Sha256Digest> toolDigest = crypto::parseSha256Digest(settings::toolArchiveDigest);

  console::line("Downloading arduino command line interface...");
  stopOnFailure(downloadFile(
      toolArchiveName, std::string(settings::toolReleaseBase) + toolArchivePath, toolDigest));
  console::line("Installing the arduino command line interface...");
  stopOnFailure(unzipSource(toolArchiveName, ""));
  // LICENSE.txt is removed before the archive itself; a failure to remove either one stops the
  // installation.
  stopOnFailure(files::removeFile("LICENSE.txt"));
  stopOnFailure(files::removeFile(toolArchiveName));

  console::line("Downloading arduino configuration file...");
  stopOnFailure(downloadFile(toolConfigFile,
                             std::string(settings::productFilesBase) + "/" + toolConfigFile));

  // This runs after the configuration file is downloaded, because the set-up commands name that
  // file.
  toolSetup();

  installArchive("marivolta.zip", "Downloading marivolta companion app...",
                 "Unzipping the marivolta companion app...");
  installArchive("Sketch.zip", "Downloading arduino libraries...",
                 "Unzipping the arduino libraries...");
  installArchive("pico.zip", "Downloading raspberry pico libraries...",
                 "Unzipping the raspberry pico libraries...");

  console::line("The installation completed successfully.");
  console::line("Now you can run the marivolta program and open the web interface.");
  return 0;
}
