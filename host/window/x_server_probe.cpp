// The X server's probe: a connection opened as Xlib would open it and the opening of the X
// protocol sent, within a deadline.
#include "host/window/x_server_probe.hpp"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace host {

namespace {

// How long an X server has to answer before the display counts as gone.
constexpr auto kDisplayPatience = std::chrono::seconds(5);

// A socket connected to `address` within `deadline`, or -1 and `why` says why not.
int connect_by(const sockaddr* address, socklen_t length, int family,
               std::chrono::steady_clock::time_point deadline, std::string& why) {
  const int socket = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket < 0) {
    why = std::strerror(errno);
    return -1;
  }
  for (;;) {
    if (::connect(socket, address, length) == 0) return socket;
    if (errno == EINPROGRESS) {  // TCP: wait for the connection to be made or refused
      pollfd made{socket, POLLOUT, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      int error = ETIMEDOUT;
      socklen_t size = sizeof error;
      if (::poll(&made, 1, static_cast<int>(std::max<long>(left.count(), 0))) == 1) {
        ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size);
      }
      if (error == 0) return socket;
      why = std::strerror(error);
      break;
    }
    // A local server whose queue of connections is full: try again until the deadline.
    if (errno == EAGAIN && std::chrono::steady_clock::now() < deadline) {
      ::poll(nullptr, 0, 50);
      continue;
    }
    why = std::strerror(errno);
    break;
  }
  ::close(socket);
  return -1;
}

// Reads `size` bytes from `socket` by `deadline`: true when they came, or the server closed
// the connection (an answer too); false when the time ran out first.
bool receive(int socket, unsigned char* bytes, std::size_t size, std::chrono::steady_clock::time_point deadline,
             bool& closed) {
  while (size > 0 && !closed) {
    pollfd readable{socket, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int ready = ::poll(&readable, 1, static_cast<int>(std::max<long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 1) return false;
    const ssize_t got = ::recv(socket, bytes, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      closed = true;
      break;
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

std::string x_server_problem(const std::string& display, int& connection) {
  const auto deadline = std::chrono::steady_clock::now() + kDisplayPatience;
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return "the display \"" + display + "\" names no X server";
  std::string host = display.substr(0, colon);
  const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
  for (const char* protocol : {"unix/", "tcp/"}) {
    if (host.starts_with(protocol)) host.erase(0, std::strlen(protocol));
  }
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    return "the display \"" + display + "\" names no X server";
  }

  std::string why;
  int socket = -1;
  if (host.empty() || host == "unix" || host.starts_with('/')) {
    // The server's socket in the abstract namespace, then in the file system (or the path given).
    const std::string path = host.starts_with('/') ? host : "/tmp/.X11-unix/X" + number;
    for (const bool abstract : {true, false}) {
      if (abstract && host.starts_with('/')) continue;
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.size() + 1 >= sizeof address.sun_path) return "the display's socket path is too long";
      std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
      const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
      socket = connect_by(reinterpret_cast<const sockaddr*>(&address), length, AF_UNIX, deadline, why);
      if (socket >= 0) break;
    }
  } else {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(6000 + std::stoul(number.substr(0, 5)));
    if (const int error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); error != 0) {
      return "display " + display + " can't be reached (" + ::gai_strerror(error) + ")";
    }
    for (const addrinfo* at = found; at != nullptr && socket < 0; at = at->ai_next) {
      socket = connect_by(at->ai_addr, at->ai_addrlen, at->ai_family, deadline, why);
    }
    ::freeaddrinfo(found);
  }
  if (socket < 0) return "display " + display + " can't be reached (" + why + ")";

  // The connection setup: little-endian, protocol 11.0, no authorisation. A refusal is an
  // answer too, and so is the server closing the connection.
  static constexpr unsigned char kSetup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  unsigned char reply = 0;
  bool closed = ::send(socket, kSetup, sizeof kSetup, MSG_NOSIGNAL) != sizeof kSetup;
  if (!receive(socket, &reply, 1, deadline, closed)) {
    ::close(socket);
    return "no answer from display " + display;
  }
  connection = socket;
  return {};
}

}  // namespace host
