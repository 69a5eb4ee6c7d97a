// The numbers that name a report's source file: every file that can be the
// site of a failure has one, and the README and the man page list them as
// the code has them, so that a renamed file cannot silently report FFFF.
#include "driver/failure_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace kavro {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceRoot = fs::path(KAVRO_SOURCE_DIR);

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<fs::path> sourcesUnderSrc(std::string_view extension) {
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(kSourceRoot / "src")) {
    if (entry.is_regular_file() && entry.path().extension() == extension) {
      paths.push_back(entry.path());
    }
  }
  return paths;
}

// The operations that take their caller's site by default: a call of one
// makes the calling file a place a report can point at.
std::set<std::string> siteTakingOperations() {
  std::set<std::string> names{"raiseFailure"};
  const std::regex declaration(R"((\w+)\([^;{}()]*Site site = Site::current\(\)\))");
  for (const fs::path& header : sourcesUnderSrc(".h")) {
    std::string text = readText(header);
    for (char& c : text) {
      if (c == '\n') c = ' ';
    }
    for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it) {
      names.insert((*it)[1]);
    }
  }
  return names;
}

// A line that names one of them and is not a declaration or definition
// (those carry the parameter itself).
bool callsAny(const fs::path& source, const std::set<std::string>& operations) {
  std::string names;
  for (const std::string& name : operations) names += (names.empty() ? "" : "|") + name;
  const std::regex call("\\b(" + names + ")\\(");
  std::istringstream lines(readText(source));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Site site") == std::string::npos && std::regex_search(line, call)) return true;
  }
  return false;
}

// number -> path below the source root, as a document lists them.
using Listing = std::map<std::string, std::string>;

Listing codeListing() {
  std::map<std::string, fs::path> byName;
  for (const fs::path& source : sourcesUnderSrc(".cpp")) {
    byName[source.filename().string()] = fs::relative(source, kSourceRoot);
  }
  Listing listing;
  for (const NumberedSourceFile& file : numberedSourceFiles()) {
    char number[5];
    std::snprintf(number, sizeof number, "%04X", file.number);
    auto found = byName.find(std::string(file.name));
    listing[number] =
        found == byName.end() ? "(no such file) " + std::string(file.name) : found->second.string();
  }
  return listing;
}

Listing documentListing(const fs::path& document, const std::regex& entry) {
  Listing listing;
  std::string text = readText(kSourceRoot / document);
  for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it) {
    listing[(*it)[1]] = (*it)[2];
  }
  return listing;
}

TEST(SourceFileNumbers, EveryFileThatCanBeASiteHasOne) {
  const std::set<std::string> operations = siteTakingOperations();
  ASSERT_GT(operations.size(), 10u) << "the declarations were not found";
  std::set<std::string> numbered;
  for (const NumberedSourceFile& file : numberedSourceFiles())
    numbered.insert(std::string(file.name));

  int sites = 0;
  for (const fs::path& source : sourcesUnderSrc(".cpp")) {
    if (!callsAny(source, operations)) continue;
    ++sites;
    EXPECT_TRUE(numbered.count(source.filename().string()))
        << fs::relative(source, kSourceRoot) << " can be a failure's site but has no number";
  }
  EXPECT_GE(sites, 10);
}

TEST(SourceFileNumbers, NameOneFileEachAndDifferentNumbers) {
  std::map<std::string, int> names;
  for (const fs::path& source : sourcesUnderSrc(".cpp")) ++names[source.filename().string()];
  for (const auto& [name, count] : names) EXPECT_EQ(count, 1) << name << " is not one file";

  std::set<std::uint16_t> numbers;
  for (const NumberedSourceFile& file : numberedSourceFiles()) {
    EXPECT_TRUE(numbers.insert(file.number).second) << file.name;
    EXPECT_EQ(names.count(std::string(file.name)), 1u) << file.name << " is not under src/";
  }
}

TEST(SourceFileNumbers, TheReadmeAndTheManPageListThemAsTheCodeHasThem) {
  const Listing code = codeListing();
  EXPECT_EQ(documentListing("docs/guide.md", std::regex(R"(\| ([0-9A-F]{4}) \| (src/[^ |]+) \|)")),
            code);
  EXPECT_EQ(documentListing("man/kavrodos.1", std::regex(R"(\.B ([0-9A-F]{4})\n(src/\S+))")), code);
}

}  // namespace
}  // namespace kavro
