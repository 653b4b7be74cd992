// The browser front-end: runs a DOS program on the stand-in PC inside the page, shows each
// screen on the page's canvas and suspends the program at a key read until the page has a key.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/front_end/keys.hpp"
#include "host/in_process.hpp"
#include "host/render/frame.hpp"
#include "pc/machine.hpp"
#include "web/file_kind.hpp"
#include "web/programs.hpp"
#include "web/whole_art.hpp"

// The page's side, in the script the page loads. The key wait and the pause suspend the
// program (Asyncify) and resume it with the key or once the time has passed.
EM_JS(void, page_show_frame, (const std::uint8_t* rgb, unsigned width, unsigned height), {
  Module.showFrame(HEAPU8.subarray(rgb, rgb + width * height * 3), width, height);
});
EM_ASYNC_JS(int, page_wait_key, (char* name, int size), {
  const key = await Module.nextKey();
  return stringToUTF8(key, name, size);
});
EM_ASYNC_JS(void, page_pause, (unsigned milliseconds), {
  await new Promise(resolve => setTimeout(resolve, milliseconds));
});
EM_JS(void, page_bell, (), { Module.bell(); });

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

void present(const pc::vga::Adapter& adapter) {
  const host::Frame frame = host::render(adapter);
  page_show_frame(frame.rgb.data(), frame.width, frame.height);
}

// Keys given with the page's address come first, as --keys gives them, then the user's.
class PageFrontEnd : public pc::Host {
 public:
  PageFrontEnd(pc::Machine& machine, std::vector<pc::Key> first_keys)
      : machine_(machine), first_keys_(std::move(first_keys)) {}

  pc::Key read_key() override {
    if (next_first_key_ < first_keys_.size()) return first_keys_[next_first_key_++];
    present(machine_.vga);
    for (;;) {
      char name[16];
      const int length = page_wait_key(name, sizeof name);
      if (auto key = host::key_from_name(std::string_view(name, static_cast<std::size_t>(length)))) return *key;
    }
  }

  void pause(unsigned milliseconds) override {
    present(machine_.vga);
    page_pause(milliseconds);
  }

  void bell() override { page_bell(); }

 private:
  pc::Machine& machine_;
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
  PageFrontEnd front_end(machine, *first_keys);
  return run_program(*program, file, output, front_end);
}

EMSCRIPTEN_KEEPALIVE const char* web_printed() { return printed.c_str(); }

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

// Rows [first, first + count) of the prepared art as 8-bit RGB pixels, a screen's rows at most.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_whole_art_rows(unsigned first, unsigned count) {
  whole_art_pixels = whole_art ? whole_art->render_rows(first, count) : std::vector<std::uint8_t>{};
  return whole_art_pixels.data();
}
EMSCRIPTEN_KEEPALIVE std::size_t web_whole_art_rows_bytes() { return whole_art_pixels.size(); }

}  // extern "C"
