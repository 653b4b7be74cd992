// The tools' command-line failures, said the one way.
#include "tools/common/command_line.hpp"

#include <string_view>
#include <vector>

#include "tools/common/input_file.hpp"

namespace tools {

namespace {

// The long options `given` is the start of, when it is the start of more than one (an
// abbreviation getopt_long can't take): "--status or --stub". Empty otherwise.
std::string long_options_starting(const option* options, const std::string& given) {
  if (given.rfind("--", 0) != 0) return {};
  const std::string name = given.substr(2, given.find('=') - 2);
  std::vector<std::string> matches;
  for (const option* o = options; o->name != nullptr; ++o) {
    if (std::string_view(o->name).starts_with(name)) matches.push_back(std::string("--") + o->name);
  }
  if (matches.size() < 2) return {};
  std::string text = matches.front();
  for (std::size_t i = 1; i < matches.size(); ++i) text += (i + 1 == matches.size() ? " or " : ", ") + matches[i];
  return text;
}

}  // namespace

std::string option_failure(int id, const option* options, const std::string& given) {
  if (id == ':') return "option " + tools::quoted(given) + " needs a value";
  if (optopt != 0) return "unknown option " + tools::quoted(std::string("-") + static_cast<char>(optopt));
  if (const std::string possible = long_options_starting(options, given); !possible.empty()) {
    return "option " + tools::quoted(given) + " is ambiguous: " + possible;
  }
  return "unknown option " + tools::quoted(given);
}

}  // namespace tools
