/*
 * Gives a test a temporary folder and runs programs in it with their output kept. A ScratchDir
 * creates its folder when constructed and removes it, contents included, when destroyed. runIn
 * forks a child whose output goes to files in a second ScratchDir, waits for it and reads the
 * files back into an Outcome. With files instead of pipes, the parent need not drain anything
 * while the child runs.
 */
#include "tools/tool_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace kavro::tooltest {
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Names are compared up to and including the "=", so "PATH=" does not replace "PATHEXT=". Each
// entry of `extra` must contain one: without it, npos + 1 is 0 and the empty prefixes would match
// every inherited entry.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    bool replaced = false;
    for (const std::string& add : extra) {
      auto eq = add.find('=');
      if (text.substr(0, eq + 1) == std::string_view(add).substr(0, eq + 1)) replaced = true;
    }
    if (!replaced) merged.emplace_back(text);
  }
  merged.insert(merged.end(), extra.begin(), extra.end());
  return merged;
}

}  // namespace

ScratchDir::ScratchDir() {
  // mkdtemp replaces the X's in place, so it needs a writable string, which then holds the real
  // path.
  std::string pattern = (fs::temp_directory_path() / "kavro-tools-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Read-only files and folders must not keep the folder alive.
  for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
    // The iterator enters a folder only on its next step, so the rights added here come in time
    // for it.
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

// The mode is set last, once the stream is closed, so that a read-only mode cannot block the
// write. The first chmod lifts such a mode from an earlier write; for a new file it fails without
// effect.
void ScratchDir::write(std::string_view name, std::string_view bytes, unsigned mode) const {
  std::string file = at(name);
  ::chmod(file.c_str(), 0644);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ::chmod(file.c_str(), mode);
}

void ScratchDir::script(std::string_view name, std::string_view body) const {
  write(name, "#!/bin/sh\n" + std::string(body) + "\n", 0755);
}

void ScratchDir::makeDirectory(std::string_view name) const { fs::create_directory(at(name)); }

void ScratchDir::copyIn(const std::string& from, std::string_view name) const {
  fs::copy_file(from, at(name), fs::copy_options::overwrite_existing);
}

std::string ScratchDir::read(std::string_view name) const { return slurp(at(name)); }

bool ScratchDir::exists(std::string_view name) const { return fs::exists(at(name)); }

std::vector<std::string> ScratchDir::names() const {
  std::vector<std::string> result;
  for (const auto& entry : fs::directory_iterator(path_)) {
    result.push_back(entry.path().filename().string());
  }
  std::sort(result.begin(), result.end());
  return result;
}

Outcome runIn(const std::string& dir, const std::vector<std::string>& argv,
              const std::vector<std::string>& env, const std::string& executable) {
  // No PATH search takes place, and a relative path is resolved in `dir`, because the child
  // changes folder before execve.
  const std::string& file = executable.empty() ? argv.at(0) : executable;
  ScratchDir capture;
  const std::string outPath = capture.at("out"), errPath = capture.at("err");
  std::vector<std::string> environment = mergedEnvironment(env);
  // These arrays point into `argv` and `environment`, which must stay unchanged until execve. They
  // are built before the fork so that the child needs only system calls.
  std::vector<char*> args, envp;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  pid_t child = ::fork();
  if (child == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0 || ::chdir(dir.c_str()) != 0) {
      ::_exit(125);
    }
    ::execve(file.c_str(), args.data(), envp.data());
    ::_exit(127);
  }
  Outcome run;
  int status = 0;
  // A failed fork or wait leaves the initial status of -1 and empty texts.
  if (child < 0 || ::waitpid(child, &status, 0) != child) return run;
  // A child killed by signal 9 gives 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = slurp(outPath);
  run.err = slurp(errPath);
  return run;
}

std::string helper(std::string_view name) {
  return std::string(KAVRO_LIBEXEC_DIR) + "/" + std::string(name);
}

}  // namespace kavro::tooltest
