#pragma once

// Small fixture for running the tools for real: a scratch folder that is
// removed afterwards, and a program run in it with its output captured.

#include <string>
#include <string_view>
#include <vector>

namespace kavro::tooltest {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string at(std::string_view name) const { return path_ + "/" + std::string(name); }
  void write(std::string_view name, std::string_view bytes, unsigned mode = 0644) const;
  /// A small script that the tools can execute directly.
  void script(std::string_view name, std::string_view body) const;
  void makeDirectory(std::string_view name) const;
  /// A copy of a file from elsewhere, mode bits included.
  void copyIn(const std::string& from, std::string_view name) const;
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;
  /// Entry names, sorted, without "." and "..".
  std::vector<std::string> names() const;

 private:
  std::string path_;
};

struct Outcome {
  int status = -1;  ///< exit status, or 128 + signal
  std::string out;
  std::string err;
};

/// Runs `executable` (argv[0] when empty) with argv in `dir`, with the
/// test's environment plus `env` ("NAME=value"; a listed name replaces the
/// inherited one); standard input is /dev/null.
Outcome runIn(const std::string& dir, const std::vector<std::string>& argv,
              const std::vector<std::string>& env = {}, const std::string& executable = {});

/// Path of a built helper program (interpreter, stand-ins, recorder).
std::string helper(std::string_view name);

}  // namespace kavro::tooltest
