// vnxmake on the page: a picture the page has decoded itself (the web build has no PNG library)
// made into a VNX file among the module's files, with what the command line would say.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/vnxmake/make.hpp"
#include "tools/vnxmake/messages.hpp"
#include "tools/vnxmake/picture.hpp"

namespace {

std::string said;  // the messages of the last picture made

}  // namespace

extern "C" {

// Makes the picture `name`, `width` by `height` pixels of 8-bit red, green, blue and alpha (not
// premultiplied), into the VNX file `out`. Returns 0 when the art was written, 1 otherwise, as the
// command-line tool does; web_made() then gives its messages, a line each.
EMSCRIPTEN_KEEPALIVE int web_make_art(const std::uint8_t* rgba, unsigned width, unsigned height, const char* name,
                                      const char* out) {
  said.clear();
  auto say = [](const std::string& message) { said += message + "\n"; };
  try {
    vnxmake::PictureMaker maker(tools::quoted(name), width, height, std::nullopt);
    std::vector<std::uint16_t> line(std::size_t{width} * 4);
    for (unsigned y = 0; y < height; ++y) {
      const std::uint8_t* narrow = rgba + std::size_t{width} * 4 * y;
      for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<std::uint16_t>(narrow[i] * 257);
      maker.add_line(line.data());
    }
    const vnxmake::Picture picture = maker.finish();
    for (const std::string& note : vnxmake::reading_notes(picture)) say(note);
    const vnxmake::Art art = vnxmake::make_art(picture, {});
    for (const std::string& note : vnxmake::result_notes(art)) say(note);
    vnxmake::write_art(out, art);
  } catch (const tools::Failure& failure) {
    say(failure.what());
    return 1;
  }
  return 0;
}

EMSCRIPTEN_KEEPALIVE const char* web_made() { return said.c_str(); }

}  // extern "C"
