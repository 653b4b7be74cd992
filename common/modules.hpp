// Modules that the executables load when a run needs them (a display library's front-end), each
// looked for beside the executable (the build tree) and then in ../lib/vga-art-toolkit/ from the
// executable's directory (the install tree), never anywhere a user or the current directory
// could name. Each exports one C factory function.
#pragma once

#include <string>

namespace host {

struct Module {
  const char* what;     // what it shows, for messages
  const char* file;     // its file name
  const char* factory;  // the C function it exports
  const char* library;  // the library it is linked against, by its soname
  const char* package;  // the Debian package that installs that library
};

// Loads the module; it stays loaded for the rest of the run (the libraries behind them don't
// all unload cleanly). Its factory function, or null and `error` says why.
void* module_factory(const Module& module, std::string& error);

}  // namespace host
