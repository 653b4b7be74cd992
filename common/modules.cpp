// Finds, checks and loads the executables' modules.
#include "common/modules.hpp"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "common/executable.hpp"

namespace host {

namespace {

namespace fs = std::filesystem;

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

}  // namespace

void* module_factory(const Module& module, std::string& error) {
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

}  // namespace host
