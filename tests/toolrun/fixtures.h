#pragma once
// Test fixtures for the runner: a scratch directory, the stand-in installed in it, environment
// settings undone at the end, and a capture of file descriptor 1 (console lines go there
// directly, past any stdio buffer).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "support/scratch_dir.h"
#include "support/stand_in_paths.h"

namespace toolrun_test {

/// Redirects fd 1 into a temporary file until `take()`.
class StdoutCapture {
 public:
  StdoutCapture() {
    std::fflush(stdout);
    char tmpl[] = "/tmp/mv-capture-XXXXXX";
    file_ = ::mkstemp(tmpl);
    ::unlink(tmpl);
    saved_ = ::dup(1);
    ::dup2(file_, 1);
  }
  ~StdoutCapture() { take(); }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  /// Puts fd 1 back and returns everything written to it meanwhile.
  std::string take() {
    if (saved_ < 0) return text_;
    ::dup2(saved_, 1);
    ::close(saved_);
    saved_ = -1;
    char buf[65536];
    off_t at = 0;
    for (ssize_t n; (n = ::pread(file_, buf, sizeof buf, at)) > 0; at += n)
      text_.append(buf, static_cast<size_t>(n));
    ::close(file_);
    return text_;
  }

 private:
  int file_ = -1;
  int saved_ = -1;
  std::string text_;
};

/// Sets environment variables for the test and puts the old values back afterwards.
class EnvGuard {
 public:
  ~EnvGuard() {
    for (auto& [name, old] : saved_) {
      if (old)
        ::setenv(name.c_str(), old->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  void set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
  }

 private:
  void remember(const std::string& name) {
    if (saved_.count(name)) return;
    const char* v = std::getenv(name.c_str());
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

/// A scratch directory with a plan file and a log for the stand-in.
class ToolDir : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch::makeDir("mv-toolrun-").string();
    ASSERT_FALSE(root_.empty());
    dir_ = root_;
    env_.set("STANDIN_LOG", root_ + "/log.jsonl");
    env_.unset("STANDIN_PLAN");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  /// Copies the stand-in into the scratch directory under `name`, mode `mode`; returns its path.
  std::string installTool(const std::string& name = "arduino-cli", unsigned mode = 0755,
                          const std::string& dir = "") {
    std::string target = (dir.empty() ? dir_ : dir) + "/" + name;
    std::filesystem::copy_file(standin::toolPath(), target, std::filesystem::copy_options::overwrite_existing);
    ::chmod(target.c_str(), mode);
    return target;
  }

  /// Writes the plan file and points STANDIN_PLAN at it.
  void plan(const std::string& rules) {
    std::string p = root_ + "/plan.txt";
    std::ofstream(p, std::ios::binary) << rules;
    env_.set("STANDIN_PLAN", p);
  }

  std::string logPath() const { return root_ + "/log.jsonl"; }

  std::string root_;  // removed at the end
  std::string dir_;   // where tools go by default
  EnvGuard env_;
};

}  // namespace toolrun_test
