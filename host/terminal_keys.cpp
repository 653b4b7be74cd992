// Terminal key sequences to BIOS key codes.
#include "host/terminal_keys.hpp"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

constexpr std::uint8_t kEscape = 0x1B;
constexpr pc::Key kEnter{13, 0x1C};
constexpr pc::Key kBackspace{8, 0x0E};
constexpr pc::Key kTab{9, 0x0F};
constexpr pc::Key kShiftTab{0, 0x0F};
constexpr pc::Key kCtrlAt{0, 0x03};  // Ctrl-@ (and Ctrl-Space): the BIOS gives code 0, scan 3

// A key without a character code: its scan codes alone, with Shift, with Ctrl and with Alt.
struct ExtendedKey {
  std::uint8_t plain, shift, ctrl, alt;
};

constexpr ExtendedKey kUp{0x48, 0x48, 0x8D, 0x98}, kDown{0x50, 0x50, 0x91, 0xA0};
constexpr ExtendedKey kLeft{0x4B, 0x4B, 0x73, 0x9B}, kRight{0x4D, 0x4D, 0x74, 0x9D};
constexpr ExtendedKey kHome{0x47, 0x47, 0x77, 0x97}, kEnd{0x4F, 0x4F, 0x75, 0x9F};
constexpr ExtendedKey kPgUp{0x49, 0x49, 0x84, 0x99}, kPgDn{0x51, 0x51, 0x76, 0xA1};
constexpr ExtendedKey kIns{0x52, 0x52, 0x92, 0xA2}, kDel{0x53, 0x53, 0x93, 0xA3};
constexpr ExtendedKey kF11{0x85, 0x87, 0x89, 0x8B}, kF12{0x86, 0x88, 0x8A, 0x8C};

constexpr ExtendedKey function_key(unsigned n) {  // F1..F12
  if (n == 11) return kF11;
  if (n == 12) return kF12;
  const auto i = static_cast<std::uint8_t>(n - 1);
  return {static_cast<std::uint8_t>(0x3B + i), static_cast<std::uint8_t>(0x54 + i), static_cast<std::uint8_t>(0x5E + i),
          static_cast<std::uint8_t>(0x68 + i)};
}

// Modifier bits as xterm numbers them (its parameter is 1 + these).
constexpr unsigned kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

// The BIOS looks at Alt first, then Ctrl, then Shift.
void put(const ExtendedKey& key, unsigned modifiers, std::vector<pc::Key>& keys) {
  std::uint8_t scan = key.plain;
  if (modifiers & (kAlt | kMeta)) {
    scan = key.alt;
  } else if (modifiers & kCtrl) {
    scan = key.ctrl;
  } else if (modifiers & kShift) {
    scan = key.shift;
  }
  keys.push_back({0, scan});
}

// xterm's modifier parameter: absent or 1 is none.
unsigned modifiers_of(unsigned parameter) { return parameter > 1 ? parameter - 1 : 0; }

// The keys of "ESC [ n ~" (xterm, VT220, rxvt), or nothing.
const ExtendedKey* tilde_key(unsigned n) {
  static constexpr ExtendedKey kFunction[] = {function_key(1), function_key(2),  function_key(3), function_key(4),
                                              function_key(5), function_key(6),  function_key(7), function_key(8),
                                              function_key(9), function_key(10), kF11,            kF12};
  switch (n) {
    case 1: case 7: return &kHome;
    case 2: return &kIns;
    case 3: return &kDel;
    case 4: case 8: return &kEnd;
    case 5: return &kPgUp;
    case 6: return &kPgDn;
    case 11: case 12: case 13: case 14: case 15: return &kFunction[n - 11];
    case 17: case 18: case 19: case 20: case 21: return &kFunction[n - 12];
    case 23: case 24: return &kFunction[n - 13];
    default: return nullptr;
  }
}

// The keys that end in a letter in both forms: cursor keys, Home, End and F1..F4.
const ExtendedKey* letter_key(std::uint8_t letter) {
  static constexpr ExtendedKey kF1ToF4[] = {function_key(1), function_key(2), function_key(3), function_key(4)};
  switch (letter) {
    case 'A': return &kUp;
    case 'B': return &kDown;
    case 'C': return &kRight;
    case 'D': return &kLeft;
    case 'H': return &kHome;
    case 'F': return &kEnd;
    case 'P': case 'Q': case 'R': case 'S': return &kF1ToF4[letter - 'P'];
    default: return nullptr;
  }
}

// rxvt's modified cursor keys: lower-case letters a..d for Up, Down, Right, Left.
const ExtendedKey* rxvt_arrow(std::uint8_t letter) {
  return letter >= 'a' && letter <= 'd' ? letter_key(static_cast<std::uint8_t>(letter - 'a' + 'A')) : nullptr;
}

// Alt with a letter or digit: code 0 and the key's scan code (digits have codes of their own).
std::uint8_t alt_scan(std::uint8_t byte) {
  static constexpr char kRows[][11] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr std::uint8_t kRowStart[] = {0x10, 0x1E, 0x2C};
  if (byte >= '1' && byte <= '9') return static_cast<std::uint8_t>(0x78 + (byte - '1'));
  if (byte == '0') return 0x81;
  if (byte >= 'A' && byte <= 'Z') byte = static_cast<std::uint8_t>(byte - 'A' + 'a');
  for (unsigned row = 0; row < 3; ++row) {
    if (const char* at = std::strchr(kRows[row], byte); at != nullptr && byte != 0) {
      return static_cast<std::uint8_t>(kRowStart[row] + (at - kRows[row]));
    }
  }
  return 0;
}

bool is_control(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

// The bytes after Esc that open a string (OSC, DCS, APC, PM, SOS): a terminal's answer to a query.
bool opens_string(std::uint8_t byte) { return byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X'; }

// A mouse report's button number: the wheel is Up and Down (with the keyboard's modifiers held
// then), every other button and movement nothing.
void put_wheel(unsigned button, std::vector<pc::Key>& keys) {
  if ((button & 0xC3) != 0x40 && (button & 0xC3) != 0x41) return;
  const unsigned modifiers = (button & 4 ? kShift : 0) | (button & 8 ? kAlt : 0) | (button & 16 ? kCtrl : 0);
  put(button & 1 ? kDown : kUp, modifiers, keys);
}

}  // namespace

void TerminalKeyDecoder::feed(std::span<const std::uint8_t> bytes, std::vector<pc::Key>& keys) {
  for (const std::uint8_t byte : bytes) {
    switch (state_) {
      case State::kGround: ground(byte, keys); break;
      case State::kEscape: escape(byte, keys); break;
      case State::kString: case State::kStringEscape: string(byte, keys); break;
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
    case '\r': case '\n': keys.push_back(kEnter); return;
    case 0x7F: case 0x08: keys.push_back(kBackspace); return;
    case '\t': keys.push_back(kTab); return;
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
  if (opens_string(byte)) {
    state_ = State::kString;
    string_opener_ = byte;
    string_length_ = 0;
    return;
  }
  state_ = State::kGround;
  if (byte == '\\') return;  // a string terminator whose string broke off: no key
  escaped_key(byte, keys);
}

void TerminalKeyDecoder::escaped_key(std::uint8_t byte, std::vector<pc::Key>& keys) {
  if (const std::uint8_t scan = alt_scan(byte)) {
    keys.push_back({0, scan});
    return;
  }
  keys.push_back(pc::kEscKey);
  ground(byte, keys);
}

// A string ends with ST (ESC \) or, as xterm also allows, BEL; an Esc followed by anything else
// ends it too and begins what follows.
void TerminalKeyDecoder::string(std::uint8_t byte, std::vector<pc::Key>& keys) {
  if (state_ == State::kStringEscape) {
    state_ = State::kGround;
    if (byte != '\\') {
      state_ = State::kEscape;
      escape(byte, keys);
    }
    return;
  }
  ++string_length_;
  if (byte == 0x07) state_ = State::kGround;
  if (byte == kEscape) state_ = State::kStringEscape;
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
      const ExtendedKey* key = tilde_key(number);
      if (key == nullptr) return;
      const unsigned modifiers = final_byte == '~'   ? modifier
                                 : final_byte == '$' ? kShift
                                 : final_byte == '^' ? kCtrl
                                                     : kCtrl | kShift;
      put(*key, modifiers, keys);
      return;
    }
    case 'Z': keys.push_back(kShiftTab); return;
    default:
      if (const ExtendedKey* key = letter_key(final_byte)) {
        put(*key, modifier, keys);
      } else if (const ExtendedKey* arrow = rxvt_arrow(final_byte)) {
        put(*arrow, kShift, keys);
      }
      return;
  }
}

void TerminalKeyDecoder::finish_ss3(std::uint8_t final_byte, std::vector<pc::Key>& keys) {
  // Old xterms put the modifier straight after "ESC O".
  const unsigned modifier = modifiers_of(parameters_[0]);
  if (const ExtendedKey* key = letter_key(final_byte)) return put(*key, modifier, keys);
  if (const ExtendedKey* arrow = rxvt_arrow(final_byte)) return put(*arrow, kCtrl, keys);
  // The keypad in application mode: Enter, '=', and "*+,-./" and the digits from 'j' on.
  if (final_byte == 'M') return keys.push_back(kEnter);
  if (final_byte == 'X') return keys.push_back({'=', 0});
  if (final_byte >= 'j' && final_byte <= 'y') {
    static constexpr char kKeypad[] = "*+,-./0123456789";
    keys.push_back({static_cast<std::uint8_t>(kKeypad[final_byte - 'j']), 0});
  }
}

}  // namespace host
