// Finds, checks and loads the display modules, and makes their front-ends.
#include "host/display_modules.hpp"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "host/executable.hpp"

namespace host {

namespace {

namespace fs = std::filesystem;

struct Module {
  const char* what;     // what it shows, for messages
  const char* file;     // its file name
  const char* factory;  // the C function it exports
  const char* library;  // the library it is linked against, by its soname
  const char* package;  // the Debian package that installs that library
};

constexpr Module kWindowModule{"the window", "vga-art-window.so", "vga_art_window_front_end", "libSDL2-2.0.so.0",
                               "libsdl2-2.0-0"};
constexpr Module kSymbolsModule{"the symbols view", "vga-art-symbols.so", "vga_art_symbols_view", "libchafa.so.0",
                                "libchafa0"};

// The executable's directory (the build tree), then the install tree's module directory.
std::vector<fs::path> module_directories() {
  const fs::path executable = own_executable({});
  if (executable.empty()) return {};
  const fs::path directory = executable.parent_path();
  return {directory, (directory.parent_path() / "lib" / "vga-art-toolkit").lexically_normal()};
}

// Only root or the user running the program may have made or changed what is loaded: the file
// and its directory owned by one of them and writable by no one else.
bool trusted(const struct stat& info) {
  return (info.st_uid == 0 || info.st_uid == ::geteuid()) && !(info.st_mode & (S_IWGRP | S_IWOTH));
}

// Loads the module; it stays loaded for the rest of the run (the libraries behind them don't
// all unload cleanly). Null, and `error` says why, when it can't be loaded.
void* factory_of(const Module& module, std::string& error) {
  // The library first, so that a missing one is named as a user can put it right.
  if (::dlopen(module.library, RTLD_LAZY | RTLD_LOCAL) == nullptr) {
    error = std::string(module.what) + " needs " + module.library + ": install " + module.package;
    return nullptr;
  }
  const std::vector<fs::path> directories = module_directories();
  for (const fs::path& directory : directories) {
    const fs::path path = directory / module.file;
    struct stat file_info {}, directory_info {};
    if (::lstat(path.c_str(), &file_info) != 0) continue;
    if (!S_ISREG(file_info.st_mode) || !trusted(file_info) || ::stat(directory.c_str(), &directory_info) != 0 ||
        !trusted(directory_info)) {
      error = "won't load " + path.string() + ": users other than its owner could have changed it";
      return nullptr;
    }
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      error = "can't load " + path.string() + ": " + ::dlerror();
      return nullptr;
    }
    void* factory = ::dlsym(handle, module.factory);
    if (factory == nullptr) error = path.string() + " isn't a module of this version: it has no " + module.factory;
    return factory;
  }
  error = std::string(module.what) + "'s module " + module.file + " is missing";
  if (!directories.empty()) error += " (looked in " + directories[0].string() + " and " + directories[1].string() + ")";
  return nullptr;
}

}  // namespace

std::unique_ptr<FrontEnd> load_window_front_end(pc::Machine& machine, const std::string& title, bool aspect) {
  std::string error;
  void* factory = factory_of(kWindowModule, error);
  if (factory == nullptr) throw std::runtime_error(error);
  return std::unique_ptr<FrontEnd>(reinterpret_cast<decltype(&vga_art_window_front_end)>(factory)(machine, title, aspect));
}

// Defined where the executable links the symbols' own source file, else null.
[[gnu::weak]] TerminalPicture pixel_picture(const Frame& frame, const SymbolGrid& grid);

PixelPictureFunction load_symbols_view(std::string& error) {
  if (&pixel_picture != nullptr) return &pixel_picture;
  static std::string failure;
  static const PixelPictureFunction loaded = [] {
    void* factory = factory_of(kSymbolsModule, failure);
    return factory ? reinterpret_cast<decltype(&vga_art_symbols_view)>(factory)() : nullptr;
  }();
  if (loaded == nullptr) error = failure;
  return loaded;
}

}  // namespace host
