// The adapter's state as JSON, for tests and scripts.
#pragma once

#include <string>

#include "pc/machine.hpp"

namespace host {

std::string state_json(const pc::Machine& machine);

}  // namespace host
