// The browser front-end: runs a DOS program on the stand-in PC inside the page, shows each
// screen on the page's canvas and suspends the program at a key read until the page has a key.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/art_file.hpp"
#include "formats/art_layout.hpp"
#include "host/front_end/keys.hpp"
#include "host/in_process.hpp"
#include "host/render/frame.hpp"
#include "pc/dos/stdio.hpp"
#include "pc/machine.hpp"
#include "web/file_kind.hpp"
#include "web/file_reader.hpp"
#include "web/programs.hpp"
#include "web/whole_art.hpp"

// The page's side, in the script the page loads. The key wait and the pause suspend the
// program (Asyncify) and resume it with the key or once the time has passed.
EM_JS(void, page_show_frame, (const std::uint8_t* rgba, unsigned width, unsigned height), {
  Module.showFrame(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
});
EM_ASYNC_JS(int, page_wait_key, (char* name, int size), {
  const key = await Module.nextKey();
  return stringToUTF8(key, name, size);
});
EM_ASYNC_JS(void, page_pause, (unsigned milliseconds), {
  await new Promise(resolve => setTimeout(resolve, milliseconds));
});
EM_JS(void, page_bell, (), { Module.bell(); });
// Where the viewer stands in its art (the first row shown, -1 when unknown, of the art's rows)
// and what the program has written to standard error so far, given each time it waits.
EM_JS(void, page_show_progress, (int first_row, unsigned shown_rows, unsigned rows, const char* errors), {
  Module.showProgress(first_row, shown_rows, rows, UTF8ToString(errors));
});

namespace {

struct WebProgram {
  const char* name;
  host::ProgramMain main;
};

constexpr WebProgram kPrograms[] = {
    {"vnxview", vnxview_program::MAIN},
    {"selfshow", selfshow_program::MAIN},
    {"pcxconv", pcxconv_program::MAIN},
};

// Where the art lies in the file a viewer reads, and how many of its rows a screen shows.
struct ViewedArt {
  std::uint64_t start = 0;
  unsigned rows = 0;
  unsigned shown_rows = 0;  // 0: the program shows no art rows
};

ViewedArt viewed_art(std::string_view program_name, const char* file) {
  const bool vnx = program_name == "vnxview";
  if (!vnx && program_name != "selfshow") return {};
  const art_file::ArtRows rows = web::art_rows(file, vnx ? web::FileKind::kVnx : web::FileKind::kSelfDisplaying);
  return {rows.start, static_cast<unsigned>(rows.rows()),
          static_cast<unsigned>(vnx ? art_layout::kScreenRows : art_layout::kSelfShowRows)};
}

// The first art row on the viewer's screen. Both viewers seek to their position and read a
// whole 25-row screen buffer before they wait for a key, so the position is their stream's,
// less that buffer; art shorter than a screen is shown from its first row.
int first_shown_row(const pc::Machine& machine, const ViewedArt& art) {
  if (art.shown_rows == 0) return -1;
  for (dos::FILE* stream : machine.dos.streams) {
    if (stream->fd < 0) continue;
    const std::int64_t after_read = dos::ftell(stream);
    const std::int64_t position = after_read - std::int64_t{art_layout::kScreenBytes};
    if (after_read < 0 || position <= static_cast<std::int64_t>(art.start)) return 0;
    return static_cast<int>((static_cast<std::uint64_t>(position) - art.start) / art_layout::kRowBytes);
  }
  return -1;
}

void present(const pc::Machine& machine, const char* program_name, const ViewedArt& art) {
  const host::IndexedFrame frame = host::render_indexed(machine.vga);
  page_show_frame(host::to_rgba(frame).data(), frame.width, frame.height);
  page_show_progress(first_shown_row(machine, art), art.shown_rows, art.rows,
                     host::shown_errors(machine, program_name, "").c_str());
}

// Keys given with the page's address come first, as --keys gives them, then the user's.
class PageFrontEnd : public pc::Host {
 public:
  PageFrontEnd(pc::Machine& machine, const char* program_name, ViewedArt art, std::vector<pc::Key> first_keys)
      : machine_(machine), program_name_(program_name), art_(art), first_keys_(std::move(first_keys)) {}

  pc::Key read_key() override {
    if (next_first_key_ < first_keys_.size()) return first_keys_[next_first_key_++];
    present(machine_, program_name_, art_);
    for (;;) {
      char name[16];
      const int length = page_wait_key(name, sizeof name);
      if (auto key = host::key_from_name(std::string_view(name, static_cast<std::size_t>(length)))) return *key;
    }
  }

  void pause(unsigned milliseconds) override {
    present(machine_, program_name_, art_);
    page_pause(milliseconds);
  }

  void bell() override { page_bell(); }

 private:
  pc::Machine& machine_;
  const char* program_name_;
  ViewedArt art_;
  std::vector<pc::Key> first_keys_;
  std::size_t next_first_key_ = 0;
};

// What the last run printed, as the command line shows it: standard output, standard error,
// then the host's own message.
std::string printed;

void report(const WebProgram& program, const pc::Machine& machine, const std::string& failure) {
  printed = host::shown_output(machine) + host::shown_errors(machine, program.name, failure);
}

const WebProgram* find_program(std::string_view name) {
  for (const WebProgram& program : kPrograms) {
    if (name == program.name) return &program;
  }
  return nullptr;
}

// Runs `program` on `file` as the command line would, its keys from `host`; pcxconv converts
// into `output` and shows the picture. Returns the exit status.
int run_program(const WebProgram& program, const char* file, const char* output, pc::Host& host) {
  const std::string_view name = program.name;
  const bool converter = name == "pcxconv";
  // The stub's file shows itself, as --art=FILE has it; the converter shows the picture it made,
  // as --show has it.
  const host::ProgramStart start =
      name == "selfshow" ? host::program_start(file, {})
                         : host::program_start("A:\\" + std::string(name) + ".EXE",
                                               converter ? std::vector<std::string>{file, output}
                                                         : std::vector<std::string>{file},
                                               converter);
  int status = 0;
  std::string failure;
  try {
    status = host::run_in_process(program.main, start.args, host, start.dos);
  } catch (const std::exception& problem) {
    failure = problem.what();
    status = 2;
  }
  report(program, pc::machine(), failure);
  return status;
}

// Takes the adapter as the viewer has set it up for the art, at its first key read, and ends
// the viewer.
class ArtSetUp : public pc::Host {
 public:
  explicit ArtSetUp(pc::Machine& machine) : machine_(machine) {}
  pc::Key read_key() override {
    if (!adapter) adapter = machine_.vga;
    return pc::kEscKey;
  }
  void pause(unsigned) override {}
  std::optional<pc::vga::Adapter> adapter;

 private:
  pc::Machine& machine_;
};

std::optional<web::WholeArt> whole_art;
std::vector<std::uint8_t> whole_art_pixels;

}  // namespace

extern "C" {

// Runs `program_name` ("vnxview", "selfshow" or "pcxconv") on `file` in the current directory,
// taking `keys` (a key script, as --keys takes it) before the user's keys; pcxconv converts
// into `output` and shows the picture. Returns the exit status; web_printed() then gives the
// text.
EMSCRIPTEN_KEEPALIVE int web_run(const char* program_name, const char* file, const char* keys, const char* output) {
  const WebProgram* program = find_program(program_name);
  if (program == nullptr) return 2;
  pc::Machine& machine = pc::machine();
  machine.reset();
  std::string error;
  const auto first_keys = host::parse_key_script(keys, error);
  if (!first_keys) {
    report(*program, machine, "keys: " + error);
    return 2;
  }
  PageFrontEnd front_end(machine, program->name, viewed_art(program->name, file), *first_keys);
  return run_program(*program, file, output, front_end);
}

EMSCRIPTEN_KEEPALIVE const char* web_printed() { return printed.c_str(); }

// The title, author and group of the SAUCE record a VNX file ends with, as --info reads them,
// one a line ("" without a record). A field never holds a line break: its control characters
// are written \xNN.
EMSCRIPTEN_KEEPALIVE const char* web_sauce(const char* file) {
  static std::string fields;
  web::FileReader in(file);
  const auto sauce = art_file::read_sauce(in.size(), [&in](std::uint64_t offset, std::span<std::uint8_t> buffer) {
    return in.read(offset, buffer) == buffer.size();
  });
  fields = sauce ? sauce->title + "\n" + sauce->author + "\n" + sauce->group : "";
  return fields.c_str();
}

// The program that shows a file: "pcxconv", "selfshow" or "vnxview".
EMSCRIPTEN_KEEPALIVE const char* web_program_for(const char* file) {
  return web::program_name(web::kind_of_file(file));
}

// Prepares the whole art of `file` as `program_name` (a viewer) shows it; returns its number of
// rows, or -1 when the viewer doesn't show it. web_whole_art_rows then draws it in pieces.
EMSCRIPTEN_KEEPALIVE int web_whole_art(const char* program_name, const char* file) {
  whole_art.reset();
  const WebProgram* program = find_program(program_name);
  if (program == nullptr || std::string_view(program->name) == "pcxconv") return -1;
  pc::Machine& machine = pc::machine();
  machine.reset();
  ArtSetUp set_up(machine);
  if (run_program(*program, file, "", set_up) != 0 || !set_up.adapter) return -1;
  const auto kind = std::string_view(program->name) == "selfshow" ? web::FileKind::kSelfDisplaying : web::FileKind::kVnx;
  const art_file::ArtRows rows = web::art_rows(file, kind);
  whole_art.emplace(*set_up.adapter, file, rows);
  return static_cast<int>(whole_art->rows());
}

EMSCRIPTEN_KEEPALIVE unsigned web_whole_art_width() { return whole_art ? whole_art->width() : 0; }
EMSCRIPTEN_KEEPALIVE unsigned web_whole_art_screen_rows() { return whole_art ? whole_art->screen_rows() : 0; }

// Rows [first, first + count) of the prepared art as 8-bit RGBA pixels, a screen's rows at most.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_whole_art_rows(unsigned first, unsigned count) {
  whole_art_pixels = whole_art ? whole_art->render_rows(first, count) : std::vector<std::uint8_t>{};
  return whole_art_pixels.data();
}
EMSCRIPTEN_KEEPALIVE std::size_t web_whole_art_rows_bytes() { return whole_art_pixels.size(); }

// The prepared art as a palette PNG: its bit depth, its palette (8-bit red, green, blue a
// colour), and rows [first, first + count) as scan lines, a screen's rows at most; the scan
// lines' bytes are then web_whole_art_rows_bytes().
EMSCRIPTEN_KEEPALIVE unsigned web_whole_art_png_bit_depth() { return whole_art ? whole_art->png_rows().bit_depth() : 0; }
EMSCRIPTEN_KEEPALIVE unsigned web_whole_art_png_colours() {
  return whole_art ? static_cast<unsigned>(whole_art->png_rows().colours().size()) : 0;
}
EMSCRIPTEN_KEEPALIVE const host::Rgb8* web_whole_art_png_palette() {
  static_assert(sizeof(host::Rgb8) == 3);
  return whole_art ? whole_art->png_rows().colours().data() : nullptr;
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_whole_art_png_rows(unsigned first, unsigned count) {
  whole_art_pixels = whole_art ? whole_art->png_scanlines(first, count) : std::vector<std::uint8_t>{};
  return whole_art_pixels.data();
}

}  // extern "C"
