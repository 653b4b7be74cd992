// The man pages and the bash completions against the options table: each program's page
// describes exactly the options it takes, with their values, bounds, defaults and choices, and
// its completion offers exactly them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "host/options.hpp"

namespace {

using host::OptionRecord;
using host::ValueKind;

// The three programs as their entry files describe them, as far as their options go.
const host::Program kPrograms[] = {
    {.name = "vnxview", .arguments = "", .summary = "", .main = nullptr, .art = art_layout::ArtLayout::kVnx},
    {.name = "selfshow", .arguments = "", .summary = "", .main = nullptr, .art_option = true,
     .art = art_layout::ArtLayout::kSelfDisplaying},
    {.name = "pcxconv", .arguments = "", .summary = "", .main = nullptr, .show_option = true},
};

// Reads a whole file below the source directory. One that can't be opened gives an empty string
// rather than a failure here; for a man page that shows up later as missing options.
std::string source_file(const std::string& path) {
  std::ifstream in(std::string(TOOLKIT_SOURCE_DIR) + "/" + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A man page's option entries: name, the value as the heading shows it ("" for none), and the
// entry's text up to the next heading.
struct ManEntry {
  std::string value, text;
};

std::map<std::string, ManEntry> man_entries(const host::Program& program) {
  std::string page = source_file(std::string("man/") + program.name + ".1.scd");
  // The options shared between pages live in one file, put in place of the marker before parsing,
  // so their headings are read like the page's own. Only the first marker is replaced.
  if (const auto at = page.find("@HOST_OPTIONS@"); at != std::string::npos) {
    page.replace(at, std::string("@HOST_OPTIONS@").size(), source_file("man/host-options.scd"));
  }
  // Group 1 is the name and group 3 the bare value: "*--size*=_N_" gives "size" and "N". Without a
  // value group 3 is unmatched and reads as "".
  static const std::regex kHeading(R"(^\*--([a-z-]+)\*(=_([^_]+)_)?$)");
  std::map<std::string, ManEntry> entries;
  // Points into the map, which is safe across later insertions because std::map never moves its
  // elements.
  ManEntry* entry = nullptr;
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    std::smatch heading;
    if (std::regex_match(line, heading, kHeading)) {
      entry = &entries[heading[1]];
      entry->value = heading[3];
    } else if (line.rfind("# ", 0) == 0) {
      // A top-level section ends the entry, so the prose after it isn't taken for the last
      // option's text. A "## " line doesn't match and stays in the entry.
      entry = nullptr;
    } else if (entry != nullptr) {
      entry->text += line + "\n";
    }
  }
  return entries;
}

// The words a bash command prints, split on white space.
std::set<std::string> bash_words(const std::string& command) {
  const std::string script = "source '" + std::string(TOOLKIT_SOURCE_DIR) + "/completions/vga-art-toolkit.bash'; " + command;
  std::string quoted;
  // popen runs the command through sh, so the script is wrapped in single quotes. Each quote
  // inside closes the string, adds an escaped quote and opens it again: a'b becomes a'\''b, and
  // bash receives a'b.
  for (const char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  FILE* pipe = ::popen(("bash -c '" + quoted + "'").c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::set<std::string> words;
  // The width in the format below leaves one byte for the terminating null; a longer word would
  // arrive in pieces.
  char word[256];
  while (pipe != nullptr && std::fscanf(pipe, "%255s", word) == 1) words.insert(word);
  if (pipe != nullptr) {
    EXPECT_EQ(::pclose(pipe), 0) << command;
  }
  return words;
}

TEST(OptionsTable, EachManPageDescribesTheOptionsItsProgramTakes) {
  for (const host::Program& program : kPrograms) {
    // A fresh copy for each program: entries are erased as options claim them, so whatever is left
    // at the end belongs to no option.
    auto entries = man_entries(program);
    for (const OptionRecord& option : host::option_table()) {
      const std::string where = std::string(program.name) + "(1) --" + option.name;
      const auto entry = entries.find(option.name);
      if (!host::takes(program, option)) {
        EXPECT_EQ(entry, entries.end()) << where << " is described, but the program doesn't take it";
        continue;
      }
      // The entry is dereferenced next, so a missing one ends the whole test, later programs
      // included.
      ASSERT_NE(entry, entries.end()) << where << " is missing";
      EXPECT_EQ(entry->second.value, option.value != nullptr ? option.value : "") << where;
      const std::string& text = entry->second.text;
      if (option.kind == ValueKind::kNumber) {
        // The text keeps its line breaks, so the page must have the bounds, such as "1 to 9",
        // unbroken on one line to be found.
        EXPECT_NE(text.find(std::to_string(option.least) + " to " + std::to_string(option.most)), std::string::npos)
            << where << " doesn't give the bounds:\n" << text;
        if (option.default_number) {
          EXPECT_NE(text.find("Default: " + std::to_string(*option.default_number)), std::string::npos)
              << where << " doesn't give the default:\n" << text;
        }
      }
      for (const host::OptionChoice& choice : option.choices) {
        EXPECT_NE(text.find(std::string("*") + choice.name + "*"), std::string::npos) << where << " lacks " << choice.name;
      }
      entries.erase(entry);
    }
    for (const auto& [name, entry] : entries) ADD_FAILURE() << program.name << "(1) describes --" << name << ", no option";
  }
}

TEST(OptionsTable, TheCompletionOffersTheOptionsEachProgramTakes) {
  for (const host::Program& program : kPrograms) {
    std::set<std::string> expected;
    for (const OptionRecord& option : host::option_table()) {
      // An option that takes a value is offered with its equals sign, ready for the value to
      // follow.
      if (host::takes(program, option)) expected.insert(std::string("--") + option.name + (option.kind == ValueKind::kNone ? "" : "="));
    }
    EXPECT_EQ(bash_words(std::string("_vga_art_toolkit_options ") + program.name), expected) << program.name;
  }
  // The values it completes: the choices, and every number of a short range.
  for (const OptionRecord& option : host::option_table()) {
    std::set<std::string> expected;
    for (const host::OptionChoice& choice : option.choices) expected.insert(choice.name);
    // A range of 1 to 10 differs by 9, so its ten numbers are expected; 0 to 10 differs by 10 and
    // is left out.
    if (option.kind == ValueKind::kNumber && option.most - option.least < 10) {
      for (auto n = option.least; n <= option.most; ++n) expected.insert(std::to_string(n));
    }
    // Options with neither choices nor a short range aren't checked here, whatever the completion
    // offers for them.
    if (expected.empty()) continue;
    // Bash completions are left in the COMPREPLY array, so echo prints them for bash_words to
    // split. As the last command, echo also sets the exit status checked there.
    EXPECT_EQ(bash_words(std::string("_vga_art_toolkit_value --") + option.name + " ''; echo \"${COMPREPLY[*]}\""),
              expected)
        << "--" << option.name;
  }
}

}  // namespace
