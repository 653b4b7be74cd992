// The terminal's abilities from its environment and its answers to queries.
#include "host/terminal/detect.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <charconv>
#include <vector>

#include "host/terminal/sequences.hpp"

namespace host {

namespace {

bool starts_with(const char* value, std::string_view prefix) {
  return value != nullptr && std::string_view(value).substr(0, prefix.size()) == prefix;
}
bool is(const char* value, std::string_view expected) { return value != nullptr && expected == value; }
bool set(const char* value) { return value != nullptr && *value != '\0'; }

// The numbers of a sequence's parameters, "1;0;256" -> {1, 0, 256}; an empty one is 0.
std::vector<unsigned> numbers(std::string_view parameters) {
  std::vector<unsigned> result;
  while (true) {
    const std::size_t end = std::min(parameters.find(';'), parameters.size());
    unsigned value = 0;
    std::from_chars(parameters.data(), parameters.data() + end, value);
    result.push_back(value);
    if (end == parameters.size()) return result;
    parameters.remove_prefix(end + 1);
  }
}

// Control strings longer than this are no answer of ours; they are dropped unread.
constexpr std::size_t kLongestString = 4096;
constexpr std::size_t kLongestSequence = 64;

}  // namespace

namespace {

constexpr std::string_view kKittyQuery = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";  // would it show a 1x1 image?

// XTSMGRAPHICS asks the largest sixel image for the window as it is (Pa=1) and then the largest
// for any window size (Pa=4, xterm since 2020); an answer that came later wins, so a terminal
// that knows only the first is still heard, and a grown window can show a larger image.
constexpr std::string_view kSixelQueries =
    "\x1b[?1;1;0S"                                // XTSMGRAPHICS: how many colour registers
    "\x1b[?2;1;0S\x1b[?2;4;0S";                    // XTSMGRAPHICS: the largest sixel image
constexpr std::string_view kCellQuery = "\x1b[16t";  // the cell's size in pixels
constexpr std::string_view kAreaQuery = "\x1b[14t";  // the text area's size in pixels
constexpr std::string_view kKeysQuery = "\x1b[?u";   // kitty's keyboard protocol
constexpr std::string_view kAttributesQuery = "\x1b[c";  // primary device attributes

}  // namespace

std::string terminal_queries(const TerminalAbilities& from_environment) {
  // tmux can't pass kitty's query on and shows the string as the pane's title instead.
  std::string queries = from_environment.tmux ? "" : std::string(kKittyQuery);
  for (const std::string_view query : {kSixelQueries, kCellQuery, kAreaQuery, kKeysQuery, kAttributesQuery}) queries += query;
  return queries;
}

std::string outer_terminal_queries() {
  std::string queries;
  for (const std::string_view query : {kKittyQuery, kSixelQueries, kCellQuery, kAttributesQuery}) {
    queries += tmux_passthrough(query);
  }
  return queries;
}

void take_outer_abilities(TerminalAbilities& abilities, const TerminalAbilities& outer) {
  abilities.outer_answered = outer.answered;
  abilities.kitty = outer.kitty;
  abilities.sixel = outer.sixel;
  abilities.sixel_registers = outer.sixel_registers;
  abilities.sixel_max_width = outer.sixel_max_width;
  abilities.sixel_max_height = outer.sixel_max_height;
  if (outer.cell_width != 0 && outer.cell_height != 0) {
    abilities.cell_width = outer.cell_width;
    abilities.cell_height = outer.cell_height;
  }
}

TerminalAbilities abilities_from_environment(const std::function<const char*(const char*)>& get) {
  TerminalAbilities abilities;
  const char* term = get("TERM");
  const char* program = get("TERM_PROGRAM");
  abilities.tmux = set(get("TMUX")) || set(get("STY")) || starts_with(term, "tmux") || starts_with(term, "screen");
  if (set(get("KITTY_WINDOW_ID")) || is(term, "xterm-kitty")) abilities.kitty = abilities.sextants = true;
  if (is(program, "iTerm.app") || is(get("LC_TERMINAL"), "iTerm2")) abilities.iterm = true;
  if (is(program, "WezTerm")) abilities.kitty = abilities.iterm = abilities.sixel = abilities.sextants = true;
  if (starts_with(term, "foot")) abilities.sixel = abilities.sextants = true;
  // Inside tmux the variables describe the terminal tmux was started in, not the one it shows in.
  if (abilities.tmux) abilities.kitty = abilities.iterm = abilities.sixel = abilities.sextants = false;
  return abilities;
}

void AnswerReader::feed(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char byte = bytes[i];
    if (sequence_.empty()) {
      if (byte == '\x1b') {
        sequence_ = byte;
      } else {
        keys_ += byte;
      }
      continue;
    }
    if (sequence_.size() == 1) {  // after ESC
      if (byte == '[' || opens_control_string(static_cast<std::uint8_t>(byte))) {
        sequence_ += byte;
        string_end_ = {};
      } else if (byte == '\x1b') {
        keys_ += '\x1b';  // the first stood alone
      } else {
        keys_ += sequence_;
        keys_ += byte;
        sequence_.clear();
      }
      continue;
    }
    const char kind = sequence_[1];
    if (kind == '[') {
      const auto value = static_cast<unsigned char>(byte);
      if (value < 0x20 || value >= 0x7F || sequence_.size() >= kLongestSequence) {
        keys_ += sequence_;  // not one of ours: the bytes are read as keys
        sequence_.clear();
        --i;
        continue;
      }
      sequence_ += byte;
      if (value >= 0x40) finish_sequence();
      continue;
    }
    // A control string: never a key.
    switch (string_end_.next(static_cast<std::uint8_t>(byte))) {
      case ControlStringEnd::Step::kInside:
        if (sequence_.size() < kLongestString) sequence_ += byte;
        break;
      case ControlStringEnd::Step::kEnded:
        sequence_ += byte;
        finish_sequence();
        break;
      case ControlStringEnd::Step::kBroken:  // dropped; its last Esc begins what follows
        sequence_ = '\x1b';
        --i;
        break;
    }
  }
}

void AnswerReader::finish_sequence() {
  const std::string sequence = std::move(sequence_);
  sequence_.clear();
  if (sequence[1] == '[') return answer_csi(sequence);
  if (sequence[1] == '_') answer_apc(sequence);
}

void AnswerReader::answer_csi(std::string_view sequence) {
  const char final_byte = sequence.back();
  const bool is_private = sequence.size() > 3 && sequence[2] == '?';
  const std::string_view parameters = sequence.substr(is_private ? 3 : 2, sequence.size() - (is_private ? 4 : 3));
  const std::vector<unsigned> n = numbers(parameters);
  if (is_private && final_byte == 'c') {
    abilities_.answered = true;
    for (std::size_t k = 1; k < n.size(); ++k) {
      if (n[k] == 4) abilities_.sixel = true;
    }
    done_ = true;
    return;
  }
  if (is_private && final_byte == 'u') {
    abilities_.unambiguous_keys = true;
    return;
  }
  if (is_private && final_byte == 'S') {
    if (n.size() >= 3 && n[0] == 1 && n[1] == 0) abilities_.sixel_registers = n[2];
    if (n.size() >= 4 && n[0] == 2 && n[1] == 0) {
      abilities_.sixel_max_width = n[2];
      abilities_.sixel_max_height = n[3];
    }
    return;
  }
  if (!is_private && final_byte == 't' && n.size() == 3) {
    if (n[0] == 6) {
      abilities_.cell_height = n[1];
      abilities_.cell_width = n[2];
      return;
    }
    if (n[0] == 4) {
      abilities_.area_height = n[1];
      abilities_.area_width = n[2];
      return;
    }
  }
  keys_ += sequence;  // no answer: a key, perhaps
}

void AnswerReader::answer_apc(std::string_view sequence) {
  // "ESC _ G i=31;OK ESC \": kitty would show the image.
  if (sequence.substr(0, 3) == "\x1b_G" && sequence.find("i=31") != std::string_view::npos &&
      sequence.find(";OK") != std::string_view::npos) {
    abilities_.kitty = true;
  }
}

std::string AnswerReader::take_keys() {
  std::string keys = std::move(keys_);
  keys_.clear();
  // An unfinished escape sequence may be a key the user is typing; an unfinished string isn't.
  if (sequence_.size() <= 1 || sequence_[1] == '[') keys += sequence_;
  sequence_.clear();
  return keys;
}

std::optional<bool> tmux_passes_images_on(int milliseconds) {
  const char* tmux = std::getenv("TMUX");
  if (tmux == nullptr || *tmux == '\0') return std::nullopt;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char* const argv[] = {const_cast<char*>("tmux"), const_cast<char*>("show-options"), const_cast<char*>("-Apv"),
                        const_cast<char*>("allow-passthrough"), nullptr};
  pid_t child = -1;
  const bool started = ::posix_spawnp(&child, "tmux", &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  bool ended = false;
  while (started && !ended) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fd{out[0], POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char bytes[64];
    const ssize_t count = ::read(out[0], bytes, sizeof bytes);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) ended = true;
    if (count > 0 && answer.size() < 64) answer.append(bytes, static_cast<std::size_t>(count));
  }
  ::close(out[0]);
  if (started) {
    if (!ended) ::kill(child, SIGKILL);  // tmux didn't answer in time
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  return answer == "on\n" || answer == "all\n";
}

void query_terminal(int input, int output, std::string_view queries, int milliseconds, TerminalAbilities& abilities,
                    std::string& keys) {
  while (!queries.empty()) {
    const ssize_t written = ::write(output, queries.data(), queries.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    queries.remove_prefix(static_cast<std::size_t>(written));
  }
  AnswerReader reader(abilities);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!reader.done()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fd{input, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(fd.revents & POLLIN)) break;
    char bytes[1024];
    const ssize_t count = ::read(input, bytes, sizeof bytes);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) break;
    reader.feed(std::string_view(bytes, static_cast<std::size_t>(count)));
  }
  keys += reader.take_keys();
}

}  // namespace host
