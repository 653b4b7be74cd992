// The host's options: one table of records, and getopt_long, --help and the usage errors made
// from it, each failure reported by the option's name.
#include "host/options.hpp"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "common/printable.hpp"
#include "host/front_end/failure.hpp"
#include "host/front_end/keys.hpp"
#include "pc/dos/runtime.hpp"
#include "writer/output.hpp"

namespace host {

namespace {

// Drives the help, the parsing and the usage errors of the host's options from one table,
// kOptions. parse_options builds getopt_long's table from the records the program takes, checks
// each value by its kind and stores it by its id, then applies the rules between options once the
// command line has been read. Records stand in OptionId order: an id is an index into the table
// and, plus one, the value getopt_long returns. Usage errors leave as a Failure, so a caller gets
// either complete Options or an exception.
constexpr OptionChoice kViewChoices[] = {
    {view_name(View::kAuto), "the best the terminal can do"},
    {view_name(View::kKitty), "pixel for pixel, in kitty's graphics protocol (reduced where 1x doesn't fit)"},
    {view_name(View::kSixel), "pixel for pixel, in sixel graphics (reduced where 1x doesn't fit)"},
    {view_name(View::kIterm), "pixel for pixel, in iTerm2's inline images (reduced where 1x doesn't fit)"},
    {view_name(View::kSymbols), "the pixels in block symbols fitted to the terminal"},
    {view_name(View::kCells), "each character as the Unicode character nearest its glyph in the art's own font"},
    {view_name(View::kWindow), "in a window (needs a graphical display)"},
};

constexpr OptionChoice kSymbolColourChoices[] = {
    {symbol_colours_name(SymbolColours::kFrame),
     "each cell in the two of the frame's colours under it that come nearest its pixels"},
    {symbol_colours_name(SymbolColours::kBlended),
     "each cell in the two colours libchafa chooses, between the frame's where a cell covers more than two "
     "(needs libchafa)"},
};

// A choice's place in its table is its value's in the enum.
template <std::size_t size>
constexpr bool named_in_order(const OptionChoice (&choices)[size], const char* const (&names)[size]) {
  // Both arrays share one size parameter, so a choice added to just one of them fails to compile,
  // as a pair in the wrong order does. string_view makes this a comparison of text, not of
  // pointers.
  for (std::size_t i = 0; i < size; ++i) {
    if (std::string_view(choices[i].name) != names[i]) return false;
  }
  return true;
}
// parse_options casts a choice's place to the enum, so a table out of step would silently select
// another view.
static_assert(named_in_order(kViewChoices, kViewNames));
static_assert(named_in_order(kSymbolColourChoices, kSymbolColourNames));

// Exporting and informing show no screen and script none, so nothing that does goes with them.
constexpr OptionId kShowsOrScriptsAScreen[] = {OptionId::kKeys,   OptionId::kFrames, OptionId::kState,
                                               OptionId::kView,   OptionId::kWindow, OptionId::kPixels,
                                               OptionId::kAspect, OptionId::kSymbolColours, OptionId::kShow};
// Exclusions are looked up from either side's record, so a pair needs listing once: kInfo stands
// here and the info record doesn't name kPng.
constexpr OptionId kNotWithPng[] = {OptionId::kKeys,   OptionId::kFrames,         OptionId::kState,
                                    OptionId::kView,   OptionId::kWindow,         OptionId::kPixels,
                                    OptionId::kAspect, OptionId::kSymbolColours, OptionId::kShow,
                                    OptionId::kInfo};

// No more far heap than conventional memory holds.
constexpr std::uint64_t kLargestFarHeap = 640 * 1024;

// A new option needs an enumerator in OptionId, a record at the same place here and a case in the
// last switch of parse_options. The assertion below compares the count alone, so the order has to
// be kept by hand.
const OptionRecord kOptions[] = {
    {.id = OptionId::kKeys,
     .name = "keys",
     .kind = ValueKind::kKeyScript,
     .value = "SCRIPT",
     .help = "run headless, taking keys from SCRIPT: space-separated names (Esc Up Down Left Right PgUp PgDn Home "
             "End Ins Del Enter Tab Backspace F1..F12, each also after Shift+ Ctrl+ Alt+; Alt+ a letter or digit; a "
             "character, ^A..^Z, 0xNN); then Esc"},
    {.id = OptionId::kFrames,
     .name = "frames",
     .kind = ValueKind::kFileName,
     .value = "DIR",
     .help = "run headless, saving the screen as DIR/0001.png, ... each time the program takes a new key"},
    {.id = OptionId::kState,
     .name = "state",
     .kind = ValueKind::kFileName,
     .value = "FILE",
     .help = "when the program ends, write the video adapter's state as JSON"},
    {.id = OptionId::kFarHeap,
     .name = "far-heap",
     .kind = ValueKind::kNumber,
     .value = "BYTES",
     .number = "a number of bytes",
     .least = 0,
     .most = kLargestFarHeap,
     .default_number = dos::kFarHeapAtStart,
     .help = "memory left for the program's far heap"},
    {.id = OptionId::kView,
     .name = "view",
     .kind = ValueKind::kChoice,
     .value = "VIEW",
     .choices = kViewChoices,
     .help = "how the screen is shown (--keys and --frames win over it):"},
    {.id = OptionId::kWindow, .name = "window", .help = "the same as --view=window"},
    {.id = OptionId::kAspect, .name = "aspect", .help = "in the window, the 4:3 shape of the original monitor"},
    {.id = OptionId::kPixels, .name = "pixels", .help = "the same as --view=symbols"},
    {.id = OptionId::kSymbolColours,
     .name = "symbol-colours",
     .kind = ValueKind::kChoice,
     .value = "COLOURS",
     .choices = kSymbolColourChoices,
     .help = "the colours of the symbols view:"},
    {.id = OptionId::kArt,
     .name = "art",
     .kind = ValueKind::kFileName,
     .value = "FILE",
     .help = "show the art appended to FILE instead of to this program",
     .takers = Takers::kArtFile},
    {.id = OptionId::kShow,
     .name = "show",
     .help = "after converting, show the picture until a key is pressed",
     .takers = Takers::kShow},
    {.id = OptionId::kPng,
     .name = "png",
     .kind = ValueKind::kFileName,
     .value = "OUT.png",
     .help = "write the whole art as one PNG picture, without a display (--png=- to standard output); "
             "--png=DIR/ FILE... writes DIR/NAME.png for each file",
     .self_displaying_help = "write the whole art as one PNG picture, without a display (--png=- to standard "
                             "output)",
     .takers = Takers::kArtShown,
     .excludes = kNotWithPng},
    {.id = OptionId::kScale,
     .name = "scale",
     .kind = ValueKind::kNumber,
     .value = "N",
     .number = "a whole number",
     .least = 1,
     .most = 8,
     .default_number = 1,
     .help = "with --png, each pixel N times larger",
     .takers = Takers::kArtShown,
     .needs = OptionId::kPng},
    {.id = OptionId::kInfo,
     .name = "info",
     .help = "print each file's size, art rows and SAUCE record (title, author, group, date, comments)",
     .self_displaying_help = "print the art's size, start, status text and rows",
     .takers = Takers::kArtShown,
     .excludes = kShowsOrScriptsAScreen},
    {.id = OptionId::kJson,
     .name = "json",
     .help = "with --info, as one JSON array",
     .self_displaying_help = "with --info, as JSON",
     .takers = Takers::kArtShown,
     .needs = OptionId::kInfo},
    {.id = OptionId::kHelp, .name = "help", .help = "show this help and end"},
    {.id = OptionId::kVersion, .name = "version", .help = "show the version and end"},
};

// Holds only while kVersion is the last enumerator and each id before it has a record.
static_assert(std::size(kOptions) == static_cast<std::size_t>(OptionId::kVersion) + 1);

// getopt_long's value for an option: its id, past 0, ':' and '?' never.
int getopt_value(OptionId id) { return static_cast<int>(id) + 1; }
// Undoes getopt_value: 1 gives the first option and 17 the last, while 0, '?' (63) and letters
// give nothing. The table must stay shorter than ':' (58) for the two ranges to keep apart.
std::optional<OptionId> option_of(int getopt_value) {
  if (getopt_value < 1 || getopt_value > static_cast<int>(std::size(kOptions))) return std::nullopt;
  return static_cast<OptionId>(getopt_value - 1);
}

std::string with_dashes(const OptionRecord& option) { return std::string("--") + option.name; }

// "--name" or "--name=VALUE", as the help and the man pages show an option.
std::string synopsis(const OptionRecord& option) {
  return with_dashes(option) + (option.kind == ValueKind::kNone ? "" : std::string("=") + option.value);
}

// `text` in lines of at most 80 columns, the first after `first` (padded to `indent`, or
// followed by a space where it reaches it), the rest indented by `indent`; `tail` is kept
// whole on one line.
void print_wrapped(std::string first, const std::string& text, std::size_t indent, const std::string& tail = {}) {
  constexpr std::size_t kWidth = 80;
  std::vector<std::string> words;
  // Words are cut at single spaces. At the last word find returns npos, min makes it the length,
  // and stepping one past that ends the loop.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t space = std::min(text.find(' ', at), text.size());
    words.push_back(text.substr(at, space - at));
    at = space + 1;
  }
  if (!tail.empty()) words.push_back(tail);
  std::string line = std::move(first);
  // At least one space follows the option even when it overruns the column: "
  // --symbol-colours=COLOURS" is 26 characters long, so its text starts at column 27 instead of
  // 19, and later lines return to the indent.
  line.resize(std::max(line.size() + 1, indent), ' ');
  bool line_empty = true;
  for (const std::string& word : words) {
    // The added 1 is the space before the word. A line with no word yet is never broken, so a word
    // too long for the width gets a line of its own and runs over instead of looping or being
    // split.
    if (!line_empty && line.size() + 1 + word.size() > kWidth) {
      std::printf("%s\n", line.c_str());
      line.assign(indent, ' ');
      line_empty = true;
    }
    if (!line_empty) line += ' ';
    line += word;
    line_empty = false;
  }
  std::printf("%s\n", line.c_str());
}

// What the help says of an option for `program`.
std::string help_text(const Program& program, const OptionRecord& option) {
  // Without a text of its own for self-displaying programs, an option shows its general help there
  // too.
  return program.art == art_layout::ArtLayout::kSelfDisplaying && option.self_displaying_help != nullptr
             ? option.self_displaying_help
             : option.help;
}

// A number's bounds and default, as the help gives them.
std::string bounds_text(const OptionRecord& option) {
  if (option.kind != ValueKind::kNumber) return {};
  // For scale this gives "(1 to 8; default 1)"; an option without a default number ends after the
  // upper bound.
  std::string text = "(" + std::to_string(option.least) + " to " + std::to_string(option.most);
  if (option.default_number) text += "; default " + std::to_string(*option.default_number);
  return text + ")";
}

// Text from the command line is escaped before it is quoted, so control characters in it show as
// text in the message.
std::string quoted(const std::string& text) { return "'" + printable(text) + "'"; }

[[noreturn]] void usage_error(const std::string& message) { throw Failure(Fault::kUsage, message); }

}  // namespace

void print_help(const Program& program) {
  constexpr std::size_t kHelpColumn = 19, kChoiceColumn = 21, kChoiceHelpColumn = 30;
  // The separating space is printed only when the program has arguments, so the usage line has no
  // trailing blank.
  std::printf("Usage: %s [OPTION]...%s%s\n%s\n\n", program.name, *program.arguments ? " " : "", program.arguments,
              program.summary);
  std::printf("Options (before the program's own arguments; -- ends them):\n");
  for (const OptionRecord& option : kOptions) {
    if (!takes(program, option)) continue;
    print_wrapped("  " + synopsis(option), help_text(program, option), kHelpColumn, bounds_text(option));
    for (std::size_t i = 0; i < option.choices.size(); ++i) {
      const OptionChoice& choice = option.choices[i];
      // The first choice of a table is announced as the default, so it has to be the value Options
      // starts with.
      print_wrapped(std::string(kChoiceColumn, ' ') + choice.name, std::string(choice.help) + (i == 0 ? " (the default)" : ""),
                    kChoiceHelpColumn);
    }
  }
  std::printf(
      "\nIn a terminal the screen is shown there; without one, use --window, --keys or\n"
      "--frames.\n\n"
      "Exit status: 0 on success; 1 when a file named on the command line can't be read\n"
      "or written, or as the program itself reports; 2 for a usage error or when no\n"
      "screen can be shown.\n");
}

namespace {

// Digits only (strtoull would take a sign and leading spaces, and wrap a negative number
// round), within the bounds.
std::optional<std::uint64_t> number_within(const std::string& text, const OptionRecord& option) {
  // An empty text would pass the loop untouched and count as 0.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Tested after each digit, so the value is never above the upper bound when it is multiplied
    // by 10 and can't overflow with the bounds in the table. The lower bound has to wait for the
    // last digit, since a number starts small. Leading zeros are accepted: "08" is 8.
    if (value > option.most) return std::nullopt;
  }
  if (value < option.least) return std::nullopt;
  return value;
}

// "a, b or c".
std::string choice_list(std::span<const OptionChoice> choices) {
  std::string list;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    // The last name is joined with "or" and those between with commas; a single choice stands
    // alone.
    if (i > 0) list += i + 1 == choices.size() ? " or " : ", ";
    list += choices[i].name;
  }
  return list;
}

}  // namespace

std::span<const OptionRecord> option_table() { return kOptions; }

// Plain indexing, which is right only while the records follow the order of OptionId.
const OptionRecord& option_record(OptionId id) { return kOptions[static_cast<std::size_t>(id)]; }

// Governs both the help and getopt_long's table, so an option that the program doesn't take is
// left out of the one and reported as unknown by the other.
bool takes(const Program& program, const OptionRecord& option) {
  switch (option.takers) {
    case Takers::kEvery: return true;
    case Takers::kArtFile: return program.art_option;
    case Takers::kShow: return program.show_option;
    case Takers::kArtShown: return program.art != art_layout::ArtLayout::kNone;
  }
  return false;
}

Options parse_options(const Program& program, int argc, char* argv[]) {
  // The options the program takes, then getopt_long's all-zero end.
  std::array<option, std::size(kOptions) + 1> table{};
  std::size_t taken = 0;
  for (const OptionRecord& record : kOptions) {
    if (!takes(program, record)) continue;
    // With a null flag pointer getopt_long returns the last field, here the id plus one, instead
    // of storing it. The records taken are packed to the front so that the zero entry after them
    // ends the table.
    table[taken++] = {record.name, record.kind == ValueKind::kNone ? no_argument : required_argument, nullptr,
                      getopt_value(record.id)};
  }

  Options options;
  // Records which options appeared, apart from their values: --scale=1 equals the default, yet it
  // must still be refused without --png.
  bool given[std::size(kOptions)] = {};
  // getopt_long keeps its state in globals. Clearing opterr stops it from printing messages of its
  // own, and setting optind to 1 starts at the first argument even if an earlier call has already
  // parsed a command line.
  opterr = 0;
  optind = 1;
  for (;;) {
    // "+": the options end at the program's first argument; ":": a missing value is told apart
    // from an unknown option.
    const int value_id = getopt_long(argc, argv, "+:", table.data(), nullptr);
    if (value_id == -1) break;
    // No short options are declared, so a missing value can only belong to a long option from the
    // table; optopt then holds that option's value and option_of always finds it.
    if (value_id == ':') usage_error("option " + quoted(with_dashes(option_record(*option_of(optopt)))) + " needs a value");
    const std::optional<OptionId> id = option_of(value_id);
    if (!id) {
      // getopt_long leaves in optopt the value of an option given a value it takes none of, the
      // letter of an unknown short option (which may stand in a group such as -xyz), and 0
      // for an unknown or ambiguous long one, named then by the element being parsed.
      if (const auto flag = option_of(optopt)) usage_error("option " + quoted(with_dashes(option_record(*flag))) + " takes no value");
      // For -x, optopt is 'x' (120), far above the option values, so the test before this one
      // finds no option.
      if (optopt != 0) usage_error("unknown option " + quoted(std::string("-") + static_cast<char>(optopt)));
      // optind has already moved past the long option at fault, which is therefore the element
      // before it.
      usage_error("unknown or ambiguous option " + quoted(argv[optind - 1]));
    }
    const OptionRecord& record = option_record(*id);
    given[static_cast<std::size_t>(*id)] = true;
    // optarg is null for an option without a value, and a std::string can't be made from a null
    // pointer.
    const std::string value = optarg != nullptr ? optarg : "";
    const auto as_given = [&] { return with_dashes(record) + "=" + value; };

    std::vector<pc::Key> keys;
    std::uint64_t number = 0;
    std::size_t choice = 0;
    // This switch checks the value by its kind and leaves the result in a local; the next one
    // stores it by id. A bad value therefore throws before its field is touched.
    switch (record.kind) {
      case ValueKind::kNone: break;
      case ValueKind::kKeyScript: {
        std::string error;
        // An empty script is valid and gives an empty list of keys.
        auto parsed = parse_key_script(value, error);
        if (!parsed) usage_error(with_dashes(record) + ": " + printable(error));
        keys = std::move(*parsed);
        break;
      }
      case ValueKind::kFileName:
        // Refused here because --png= would otherwise count as given with an empty name.
        if (value.empty()) usage_error(with_dashes(record) + " needs a file name");
        break;
      case ValueKind::kNumber: {
        const auto within = number_within(value, record);
        if (!within) {
          usage_error(quoted(as_given()) + ": give " + record.number + " from " + std::to_string(record.least) +
                             " to " + std::to_string(record.most));
        }
        number = *within;
        break;
      }
      case ValueKind::kChoice: {
        const auto chosen = std::find_if(record.choices.begin(), record.choices.end(),
                                         [&](const OptionChoice& c) { return value == c.name; });
        if (chosen == record.choices.end()) usage_error(quoted(as_given()) + ": give " + choice_list(record.choices));
        // The place in the table is kept as a number and cast to the option's own enum when it is
        // stored.
        choice = static_cast<std::size_t>(chosen - record.choices.begin());
        break;
      }
    }

    // A repeated option keeps its last value. --view, --window and --pixels write the same field,
    // so --view=cells --pixels ends with the symbols view.
    switch (*id) {
      case OptionId::kKeys: options.keys = std::move(keys); break;
      case OptionId::kFrames: options.frames_dir = value; break;
      case OptionId::kState: options.state_file = value; break;
      case OptionId::kArt: options.art_file = value; break;
      case OptionId::kPng: options.png = value; break;
      case OptionId::kFarHeap: options.far_heap = number; break;
      case OptionId::kScale: options.scale = static_cast<unsigned>(number); break;
      case OptionId::kView: options.view = static_cast<View>(choice); break;
      case OptionId::kWindow: options.view = View::kWindow; break;
      case OptionId::kPixels: options.view = View::kSymbols; break;
      case OptionId::kAspect: options.aspect = true; break;
      case OptionId::kSymbolColours: options.symbol_colours = static_cast<SymbolColours>(choice); break;
      case OptionId::kShow: options.show = true; break;
      case OptionId::kInfo: options.info = true; break;
      case OptionId::kJson: options.json = true; break;
      // Help and version end the parsing at once: what follows them isn't read, the rules between
      // options aren't applied and the program's arguments stay empty. An error that comes before
      // them on the command line is still reported.
      case OptionId::kHelp: options.help = true; return options;
      case OptionId::kVersion: options.version = true; return options;
    }
  }
  // optind now stands at the first argument that isn't an option, or just after "--", so the
  // program's own arguments pass through unchanged, even those that begin with a dash.
  for (int i = optind; i < argc; ++i) options.arguments.emplace_back(argv[i]);

  // Goes through the table, not the command line, so the same set of options gives the same
  // message in whatever order they were typed: --keys with --png is always reported as --png not
  // going with --keys.
  for (const OptionRecord& record : kOptions) {
    if (!given[static_cast<std::size_t>(record.id)]) continue;
    for (const OptionId excluded : record.excludes) {
      if (given[static_cast<std::size_t>(excluded)]) {
        usage_error(with_dashes(record) + " doesn't go with " + with_dashes(option_record(excluded)));
      }
    }
  }
  for (const OptionRecord& record : kOptions) {
    // Runs after the exclusions, so a clash is reported before a missing partner. --scale=2 alone
    // gives "--scale goes with --png".
    if (given[static_cast<std::size_t>(record.id)] && record.needs && !given[static_cast<std::size_t>(*record.needs)]) {
      usage_error(with_dashes(record) + " goes with " + with_dashes(option_record(*record.needs)));
    }
  }
  // A terminal by any name: "-", /dev/stdout, /dev/tty, a terminal device or a link to one.
  if (options.png && writer::writes_to_a_terminal(*options.png, {.dash_is_standard_output = true})) {
    // Refused while parsing, before any of the picture has been written.
    usage_error("--png=" + *options.png + " would send the picture to a terminal; send it to a file or a pipe");
  }
  return options;
}

}  // namespace host
