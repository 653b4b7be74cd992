// The terminal front-end.
#include "host/front_end.hpp"

namespace host {

std::unique_ptr<FrontEnd> make_terminal_front_end(pc::Machine&) { return nullptr; }

}  // namespace host
