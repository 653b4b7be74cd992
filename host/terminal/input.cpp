// Terminal key sequences to BIOS key codes.
#include "host/terminal/input.hpp"

#include <algorithm>
#include <optional>

#include "host/front_end/keys.hpp"
#include "host/terminal/sequences.hpp"

namespace host {

namespace {

constexpr std::uint8_t kEscape = 0x1B;

// Modifier bits as xterm numbers them (its parameter is 1 + these).
constexpr unsigned kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

void put(PcKeyId key, unsigned xterm_modifiers, std::vector<pc::Key>& keys) {
  const unsigned held = (xterm_modifiers & kShift ? kShiftHeld : 0) | (xterm_modifiers & kCtrl ? kCtrlHeld : 0) |
                        (xterm_modifiers & (kAlt | kMeta) ? kAltHeld : 0);
  keys.push_back(key_with(key, held));
}

// xterm's modifier parameter: absent or 1 is none.
unsigned modifiers_of(unsigned parameter) { return parameter > 1 ? parameter - 1 : 0; }

// The keys of "ESC [ n ~" (xterm, VT220, rxvt), or nothing.
std::optional<PcKeyId> tilde_key(unsigned n) {
  switch (n) {
    case 1: case 7: return PcKeyId::kHome;
    case 2: return PcKeyId::kIns;
    case 3: return PcKeyId::kDel;
    case 4: case 8: return PcKeyId::kEnd;
    case 5: return PcKeyId::kPgUp;
    case 6: return PcKeyId::kPgDn;
    case 11: case 12: case 13: case 14: case 15: return function_key(n - 10);
    case 17: case 18: case 19: case 20: case 21: return function_key(n - 11);
    case 23: case 24: return function_key(n - 12);
    default: return std::nullopt;
  }
}

// The keys that end in a letter in both forms: cursor keys, Home, End and F1..F4.
std::optional<PcKeyId> letter_key(std::uint8_t letter) {
  switch (letter) {
    case 'A': return PcKeyId::kUp;
    case 'B': return PcKeyId::kDown;
    case 'C': return PcKeyId::kRight;
    case 'D': return PcKeyId::kLeft;
    case 'H': return PcKeyId::kHome;
    case 'F': return PcKeyId::kEnd;
    case 'P': case 'Q': case 'R': case 'S': return function_key(letter - 'P' + 1u);
    default: return std::nullopt;
  }
}

// rxvt's modified cursor keys: lower-case letters a..d for Up, Down, Right, Left.
std::optional<PcKeyId> rxvt_arrow(std::uint8_t letter) {
  if (letter < 'a' || letter > 'd') return std::nullopt;
  return letter_key(static_cast<std::uint8_t>(letter - 'a' + 'A'));
}

bool is_control(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

// A mouse report's button number: the wheel is Up and Down (with the keyboard's modifiers held
// then), every other button and movement nothing.
void put_wheel(unsigned button, std::vector<pc::Key>& keys) {
  if ((button & 0xC3) != 0x40 && (button & 0xC3) != 0x41) return;
  const unsigned modifiers = (button & 4 ? kShift : 0) | (button & 8 ? kAlt : 0) | (button & 16 ? kCtrl : 0);
  put(button & 1 ? PcKeyId::kDown : PcKeyId::kUp, modifiers, keys);
}

}  // namespace

void TerminalKeyDecoder::feed(std::span<const std::uint8_t> bytes, std::vector<pc::Key>& keys) {
  for (const std::uint8_t byte : bytes) {
    switch (state_) {
      case State::kGround: ground(byte, keys); break;
      case State::kEscape: escape(byte, keys); break;
      case State::kString: string(byte, keys); break;
      case State::kX10Mouse:
        x10_bytes_[x10_count_++] = byte;
        if (x10_count_ == 3) {
          state_ = State::kGround;
          put_wheel(x10_bytes_[0] - 32u, keys);
        }
        break;
      default: sequence(byte, keys); break;
    }
  }
}

void TerminalKeyDecoder::feed(std::string_view bytes, std::vector<pc::Key>& keys) {
  feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), keys);
}

void TerminalKeyDecoder::timeout(std::vector<pc::Key>& keys) {
  const State waiting = state_;
  state_ = State::kGround;
  if (waiting == State::kEscape) keys.push_back(pc::kEscKey);
  // Nothing came after the opening: the two bytes were typed, not a terminal's answer.
  if (waiting == State::kString && string_length_ == 0) escaped_key(string_opener_, keys);
}

void TerminalKeyDecoder::ground(std::uint8_t byte, std::vector<pc::Key>& keys) {
  switch (byte) {
    case kEscape: state_ = State::kEscape; return;
    case '\r': case '\n': keys.push_back(pc_key(PcKeyId::kEnter).plain); return;
    case 0x7F: case 0x08: keys.push_back(pc_key(PcKeyId::kBackspace).plain); return;
    case '\t': keys.push_back(pc_key(PcKeyId::kTab).plain); return;
    case 0x00: keys.push_back(kCtrlAt); return;
    default:
      if (byte < 0x80) keys.push_back({byte, 0});  // printable and control characters as themselves
      return;
  }
}

void TerminalKeyDecoder::escape(std::uint8_t byte, std::vector<pc::Key>& keys) {
  if (byte == '[') return start_sequence(State::kCsi);
  if (byte == 'O') return start_sequence(State::kSs3);
  if (byte == kEscape) {  // the first Esc stood alone
    keys.push_back(pc::kEscKey);
    return;
  }
  if (opens_control_string(byte)) {
    state_ = State::kString;
    string_opener_ = byte;
    string_length_ = 0;
    string_end_ = {};
    return;
  }
  state_ = State::kGround;
  if (byte == '\\') return;  // a string terminator whose string broke off: no key
  escaped_key(byte, keys);
}

void TerminalKeyDecoder::escaped_key(std::uint8_t byte, std::vector<pc::Key>& keys) {
  if (const auto alt = byte < 0x80 ? alt_character(static_cast<char>(byte)) : std::nullopt) {
    keys.push_back(*alt);
    return;
  }
  keys.push_back(pc::kEscKey);
  ground(byte, keys);
}

void TerminalKeyDecoder::string(std::uint8_t byte, std::vector<pc::Key>& keys) {
  ++string_length_;
  switch (string_end_.next(byte)) {
    case ControlStringEnd::Step::kInside: return;
    case ControlStringEnd::Step::kEnded: state_ = State::kGround; return;
    case ControlStringEnd::Step::kBroken:
      state_ = State::kEscape;
      escape(byte, keys);
      return;
  }
}

void TerminalKeyDecoder::start_sequence(State state) {
  state_ = state;
  std::fill(std::begin(parameters_), std::end(parameters_), 0u);
  parameter_count_ = 0;
  has_digits_ = false;
  mouse_ = false;
  unknown_ = false;
}

void TerminalKeyDecoder::sequence(std::uint8_t byte, std::vector<pc::Key>& keys) {
  const bool first = parameter_count_ == 0 && !has_digits_ && !unknown_ && !mouse_;
  if (byte == kEscape) {  // the sequence broke off; a new one starts
    state_ = State::kEscape;
    return;
  }
  if (is_control(byte) || byte >= 0x80) {  // breaks the sequence off; a control key counts
    state_ = State::kGround;
    ground(byte, keys);
    return;
  }
  if (state_ == State::kLinuxFunction) {  // "ESC [ [ A" .. "ESC [ [ E": F1..F5
    state_ = State::kGround;
    if (byte >= 'A' && byte <= 'E') put(function_key(byte - 'A' + 1u), 0, keys);
    return;
  }
  if (state_ == State::kCsi && first && byte == '[') {
    state_ = State::kLinuxFunction;
    return;
  }
  if (state_ == State::kCsi && first && byte == '<') {
    mouse_ = true;
    return;
  }
  if (byte >= '0' && byte <= '9') {
    unsigned& value = parameters_[std::min(parameter_count_, kMaxParameters - 1)];
    value = std::min(value * 10 + (byte - '0'), 100000u);
    has_digits_ = true;
    return;
  }
  if (byte == ';') {
    if (++parameter_count_ >= kMaxParameters) unknown_ = true;
    return;
  }
  // rxvt ends its Shift forms with '$', which is an intermediate byte elsewhere.
  const bool final_byte = byte >= 0x40 || (state_ == State::kCsi && byte == '$');
  if (!final_byte) {  // private markers (< = > ?), ':' and intermediates: no key we know
    unknown_ = true;
    return;
  }
  const State finished = state_;
  state_ = State::kGround;
  if (unknown_) return;
  if (mouse_) {
    if (byte == 'M' && parameter_count_ == 2) put_wheel(parameters_[0], keys);  // 'm' is a release
    return;
  }
  if (parameter_count_ >= 2) return;  // keys have at most two parameters
  if (finished == State::kCsi && byte == 'M' && parameter_count_ == 0 && !has_digits_) {
    state_ = State::kX10Mouse;
    x10_count_ = 0;
    return;
  }
  if (finished == State::kCsi) {
    finish_csi(byte, keys);
  } else {
    finish_ss3(byte, keys);
  }
}

void TerminalKeyDecoder::finish_csi(std::uint8_t final_byte, std::vector<pc::Key>& keys) {
  const unsigned number = parameters_[0], modifier = modifiers_of(parameters_[1]);
  switch (final_byte) {
    case '~': case '$': case '^': case '@': {
      const auto key = tilde_key(number);
      if (!key) return;
      const unsigned modifiers = final_byte == '~'   ? modifier
                                 : final_byte == '$' ? kShift
                                 : final_byte == '^' ? kCtrl
                                                     : kCtrl | kShift;
      put(*key, modifiers, keys);
      return;
    }
    case 'Z': put(PcKeyId::kTab, kShift, keys); return;
    case 'u': return unambiguous_key(number, modifier, keys);
    case 'I': focus_in_ = true; return;
    default:
      if (const auto key = letter_key(final_byte)) {
        put(*key, modifier, keys);
      } else if (const auto arrow = rxvt_arrow(final_byte)) {
        put(*arrow, kShift, keys);
      }
      return;
  }
}

// Kitty's keyboard protocol, "CSI code ; modifiers u": the key's Unicode code, or one of the
// protocol's own for the keypad; the lock keys' modifier bits (64, 128) don't count. A
// character comes as the bytes a legacy terminal would have sent for it, so that it gives
// the same key: Ctrl makes a control character, Alt puts Esc before it.
void TerminalKeyDecoder::unambiguous_key(unsigned code, unsigned modifiers, std::vector<pc::Key>& keys) {
  modifiers &= 63;
  const auto named = [&](PcKeyId key) { put(key, modifiers, keys); };
  switch (code) {
    case 27: return named(PcKeyId::kEsc);
    case 13: case 57414: return named(PcKeyId::kEnter);
    case 9: return named(PcKeyId::kTab);
    case 8: case 127: return named(PcKeyId::kBackspace);
    case 57417: return named(PcKeyId::kLeft);
    case 57418: return named(PcKeyId::kRight);
    case 57419: return named(PcKeyId::kUp);
    case 57420: return named(PcKeyId::kDown);
    case 57421: return named(PcKeyId::kPgUp);
    case 57422: return named(PcKeyId::kPgDn);
    case 57423: return named(PcKeyId::kHome);
    case 57424: return named(PcKeyId::kEnd);
    case 57425: return named(PcKeyId::kIns);
    case 57426: return named(PcKeyId::kDel);
    default: break;
  }
  // The keypad's characters: the digits, then ". / * - + (Enter) = ,".
  static constexpr char kKeypad[] = "0123456789./*-+\r=,";
  if (code >= 57399 && code <= 57416) code = static_cast<unsigned char>(kKeypad[code - 57399]);
  if (code < 0x20 || code >= 0x7F) return;  // no key of the PC's
  auto byte = static_cast<std::uint8_t>(code);
  if (modifiers & kCtrl) {
    if (byte == ' ') byte = 0;
    if ((byte >= '@' && byte <= '_') || (byte >= 'a' && byte <= 'z')) byte &= 0x1F;
  }
  if (modifiers & (kAlt | kMeta)) return escaped_key(byte, keys);
  if (byte == kEscape) return keys.push_back(pc::kEscKey);  // Ctrl-[, which can't begin a sequence here
  ground(byte, keys);
}

void TerminalKeyDecoder::finish_ss3(std::uint8_t final_byte, std::vector<pc::Key>& keys) {
  // Old xterms put the modifier straight after "ESC O".
  const unsigned modifier = modifiers_of(parameters_[0]);
  if (const auto key = letter_key(final_byte)) return put(*key, modifier, keys);
  if (const auto arrow = rxvt_arrow(final_byte)) return put(*arrow, kCtrl, keys);
  // The keypad in application mode: Enter, '=', and "*+,-./" and the digits from 'j' on.
  if (final_byte == 'M') return put(PcKeyId::kEnter, 0, keys);
  if (final_byte == 'X') return keys.push_back({'=', 0});
  if (final_byte >= 'j' && final_byte <= 'y') {
    static constexpr char kKeypad[] = "*+,-./0123456789";
    keys.push_back({static_cast<std::uint8_t>(kKeypad[final_byte - 'j']), 0});
  }
}

}  // namespace host
