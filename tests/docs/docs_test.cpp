// The documentation: the exit statuses as the README's table, each man page and each program's
// --help give them (the same statuses, each kind of ending under the status the programs give
// it), and the man pages as man shows them, with no markup left over.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.hpp"

namespace {

using Statuses = std::map<int, std::string>;  // status -> what the text says of it

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The text from the line that starts with `heading` to the next heading of that level.
std::string section(const std::string& text, const std::string& heading, const std::string& next_heading) {
  const std::size_t start = text.find("\n" + heading + "\n");
  if (start == std::string::npos) return {};
  const std::size_t end = text.find("\n" + next_heading, start + heading.size() + 2);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Lines joined with spaces, so that a phrase broken over two lines is found.
std::string one_line(const std::string& text) {
  const std::string joined = std::regex_replace(text, std::regex("\\s+"), " ");
  const std::size_t start = joined.find_first_not_of(' '), end = joined.find_last_not_of(' ');
  return start == std::string::npos ? std::string() : joined.substr(start, end - start + 1);
}

// The README's table: rows "| N | text |".
Statuses readme_statuses() {
  const std::string table = section(read_text(SOURCE_DIR "/README.md"), "## Exit status", "## ");
  Statuses statuses;
  const std::regex row("\\n\\| ([0-9]+) \\| ([^\\n]*) \\|");
  for (std::sregex_iterator it(table.begin(), table.end(), row), end; it != end; ++it) {
    statuses[std::stoi((*it)[1])] = (*it)[2];
  }
  return statuses;
}

// A man page's EXIT STATUS: items "*N*" followed by their indented text.
Statuses man_statuses(const std::string& program) {
  const std::string text = section(read_text(SOURCE_DIR "/man/" + program + ".1.scd"), "# EXIT STATUS", "# ");
  Statuses statuses;
  const std::regex item("\\n\\*([0-9]+)\\*\\n((?:\\t[^\\n]*\\n?)+)");
  for (std::sregex_iterator it(text.begin(), text.end(), item), end; it != end; ++it) {
    statuses[std::stoi((*it)[1])] = one_line((*it)[2]);
  }
  return statuses;
}

// --help's closing sentence: "Exit status: 0 on ...; 1 when ...; 2 for ...".
Statuses help_statuses(const std::string& executable) {
  const std::string help = testing_support::run(executable, {"--help"}).out;
  const std::size_t start = help.find("Exit status:");
  if (start == std::string::npos) return {};
  const std::string sentence = one_line(help.substr(start + 12, help.find("\n\n", start) - start - 12));
  Statuses statuses;
  const std::regex part("(?:^|[;,] )([0-9]) ((?:on|when|for|as) (?:[^;,]|, (?![0-9] ))*)");
  for (std::sregex_iterator it(sentence.begin(), sentence.end(), part), end; it != end; ++it) {
    statuses[std::stoi((*it)[1])] = (*it)[2];
  }
  return statuses;
}

// What only a usage error is: each of these, wherever a text names it, stands under status 2.
const std::vector<std::string> kUsageErrors = {"usage error", "wrong option", "command line is wrong",
                                               "status text is too long", "unknown option"};

void expect_agreement(const std::string& what, const Statuses& statuses) {
  SCOPED_TRACE(what);
  std::vector<int> numbers;
  for (const auto& [status, text] : statuses) numbers.push_back(status);
  EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2}));
  for (const auto& [status, text] : statuses) {
    for (const std::string& usage : kUsageErrors) {
      if (status != 2) {
        EXPECT_EQ(text.find(usage), std::string::npos) << "status " << status << " says \"" << usage << "\": " << text;
      }
    }
  }
  const auto two = statuses.find(2);
  ASSERT_NE(two, statuses.end());
  EXPECT_TRUE(two->second.find("usage") != std::string::npos || two->second.find("wrong option") != std::string::npos ||
              two->second.find("command line is wrong") != std::string::npos)
      << "status 2 names no usage error: " << two->second;
}

TEST(ExitStatus, TheReadmeTheManPagesAndTheHelpAgree) {
  expect_agreement("README", readme_statuses());
  const std::map<std::string, std::string> programs = {
      {"vnxview", VNXVIEW_PATH}, {"selfshow", SELFSHOW_PATH}, {"pcxconv", PCXCONV_PATH}, {"selfpack", SELFPACK_PATH},
      {"vnxmake", VNXMAKE_PATH}};
  for (const auto& [name, executable] : programs) {
    expect_agreement(name + "(1)", man_statuses(name));
    expect_agreement(name + " --help", help_statuses(executable));
  }
}

// Markup scdoc took for text: emphasis inside a word (\\x__NN__ shown as it stands), or an
// underscore or asterisk pair around a word that man shows literally.
TEST(ManPages, ShowNoMarkupAsText) {
  for (const std::string program : {"vnxview", "selfshow", "pcxconv", "selfpack", "vnxmake"}) {
    SCOPED_TRACE(program);
    const testing_support::Outcome shown =
        testing_support::run("/usr/bin/env", {"MANWIDTH=80", "man", "-l", std::string(MAN_DIR) + "/" + program + ".1"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    const std::regex leftover("__|\\b_[A-Za-z][A-Za-z0-9-]*_\\b|\\*[a-z-]+\\*");
    std::smatch found;
    EXPECT_FALSE(std::regex_search(shown.out, found, leftover)) << "\"" << found.str() << "\" in " << program << "(1)";
  }
}

}  // namespace
