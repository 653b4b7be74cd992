// Runs commands in turn (A B C B C A C A B ...) and prints each one's median wall time and peak
// memory, and its ratio to the first: on a shared, noisy machine only figures measured side by
// side, in the same rounds, can be compared.
//
//   interleave ROUNDS [--above=COMMAND] NAME=COMMAND...
//
// A COMMAND is split at spaces and run directly, its standard output sent to a file when it
// ends in "> FILE", or it is run by /bin/sh when it holds any other of the shell's special
// characters. Standard input is /dev/null, and so is standard output unless sent to a file. With --above, that
// command (a shell loop running /bin/true, say) is run in the same rounds and its median is
// taken off every other median before the ratios are formed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::string name, text;
  std::vector<double> milliseconds;
  long peak_kib = 0;
  std::string output = "/dev/null";
};

std::vector<std::string> words_of(std::string text, std::string& output) {
  const std::size_t redirect = text.rfind(" > ");
  if (redirect != std::string::npos && text.find_first_of(" ", redirect + 3) == std::string::npos &&
      text.find_first_of(";|&<>$*\"'`(){}", 0) == redirect + 1) {
    output = text.substr(redirect + 3);
    text.resize(redirect);
  }
  if (text.find_first_of(";|&<>$*\"'`(){}") != std::string::npos) return {"/bin/sh", "-c", text};
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

void run_once(Command& command) {
  std::vector<std::string> words = words_of(command.text, command.output);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, command.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto started = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fprintf(stderr, "interleave: can't run %s: %s\n", argv[0], std::strerror(spawned));
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const auto ended = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "interleave: %s failed (status %d)\n", command.text.c_str(), status);
    std::exit(1);
  }
  command.milliseconds.push_back(std::chrono::duration<double, std::milli>(ended - started).count());
  command.peak_kib = std::max(command.peak_kib, usage.ru_maxrss);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: interleave ROUNDS [--above=COMMAND] NAME=COMMAND...\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  std::vector<Command> commands;
  bool above = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--above=", 0) == 0) {
      commands.insert(commands.begin(), {"(above)", arg.substr(8), {}, 0});
      above = true;
      continue;
    }
    const std::size_t equals = arg.find('=');
    if (equals == std::string::npos) {
      std::fprintf(stderr, "interleave: %s: NAME=COMMAND expected\n", arg.c_str());
      return 2;
    }
    commands.push_back({arg.substr(0, equals), arg.substr(equals + 1), {}, 0});
  }
  for (Command& command : commands) run_once(command);  // a first round to warm the caches, not counted
  for (Command& command : commands) command.milliseconds.clear();
  // Each round starts one command later, so that each follows every other as often: a command
  // run after a long one (that loads a large library, say) would otherwise pay for it every round.
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < commands.size(); ++i) run_once(commands[(round + i) % commands.size()]);
  }

  const double baseline = above ? median(commands.front().milliseconds) : 0;
  const std::size_t first = above ? 1 : 0;
  const double reference = median(commands[first].milliseconds) - baseline;
  std::printf("  %-28s %12s %12s %10s %10s\n", "", above ? "median above" : "median ms", above ? "min above" : "min ms",
              "ratio", "peak MiB");
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const Command& c = commands[i];
    const double taken_off = i >= first ? baseline : 0;
    const double value = median(c.milliseconds) - taken_off;
    const double fastest = *std::min_element(c.milliseconds.begin(), c.milliseconds.end()) - taken_off;
    char ratio[32] = "";
    if (i >= first) std::snprintf(ratio, sizeof ratio, "%.2f", value / reference);
    std::printf("  %-28s %12.3f %12.3f %10s %10.1f\n", c.name.c_str(), value, fastest, ratio, c.peak_kib / 1024.0);
  }
  std::printf("  (%d rounds)\n", rounds);
  return 0;
}
