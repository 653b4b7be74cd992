// A virtual X server (Xvfb) for the tests of windows and real terminal emulators.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/process.hpp"

namespace testing_support {

// A virtual X server on a free display that it picks itself, the screen 1280x1024. It keeps
// running as it is when its last client goes: a server that resets then refuses the next
// client for as long as the reset takes, which on a busy machine is long enough to fail a test.
class VirtualScreen {
 public:
  explicit VirtualScreen(const std::string& size = "1280x1024") {
    int ready[2];
    if (pipe(ready) != 0) return;
    fcntl(ready[0], F_SETFD, FD_CLOEXEC);  // only the writing end goes to the server
    try {
      // The writing end is the server's descriptor 3.
      server_ = std::make_unique<Child>(kServer,
                                        std::vector<std::string>{"-displayfd", "3", "-screen", "0", size + "x24",
                                                                 "-nolisten", "tcp", "-noreset"},
                                        ready[1]);
    } catch (const std::runtime_error&) {
      // not installed: the display stays empty
    }
    close(ready[1]);
    // The server writes its display number once it takes connections.
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    char byte = 0;
    while (poll(&wait, 1, 15000) == 1 &&
           read(ready[0], &byte, 1) == 1 && byte != '\n') {
      number += byte;
    }
    close(ready[0]);
    if (byte == '\n' && !number.empty()) display_ = ":" + number;
  }

  // Empty when the server didn't start.
  const std::string& display() const { return display_; }
  // Whether there is a server to start: where there is, one that didn't start is a fault.
  static bool installed() { return ::access(kServer, X_OK) == 0; }

 private:
  static constexpr const char* kServer = "/usr/bin/Xvfb";
  std::unique_ptr<Child> server_;
  std::string display_;
};

}  // namespace testing_support

// In a test or its SetUp: skips it where no Xvfb is installed, fails it where one is and
// didn't start.
#define SKIP_WITHOUT_VIRTUAL_SCREEN(screen)                                              \
  do {                                                                                   \
    if (!(screen).display().empty()) break;                                              \
    if (::testing_support::VirtualScreen::installed()) FAIL() << "Xvfb didn't start";    \
    GTEST_SKIP() << "Xvfb isn't installed";                                              \
  } while (false)
