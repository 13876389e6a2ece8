// extract ARCHIVE DEST: unpacks ARCHIVE below DEST. On failure the error's text goes to
// standard error as one line and the exit status is 1.
#include "fetch/unzip.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  console::guardStandardStreams();
  if (argc != 3) {
    console::errorLine("usage: extract ARCHIVE DEST");
    return 2;
  }
  Error err = unzipSource(argv[1], argv[2]);
  if (!err) return 0;
  console::errorLine(err.text());
  return 1;
}
