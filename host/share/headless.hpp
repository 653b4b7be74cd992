// The headless front-end: keys from a script, frames saved as PNG files, no terminal needed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/front_end/front_end.hpp"
#include "pc/machine.hpp"

namespace host {

class HeadlessHost : public FrontEnd {
 public:
  // Once the keys are used up every key read gets Esc. With a frames directory, the screen is
  // saved there as 0001.png, 0002.png, ... each time the program takes a new key; at the end,
  // frames an earlier run left there beyond this run's are removed.
  HeadlessHost(pc::Machine& machine, std::vector<pc::Key> keys, std::optional<std::string> frames_dir);

  pc::Key read_key() override;
  void end() override;
  void pause(unsigned) override {}
  void bell() override { ++bells_; }
  unsigned bells() const { return bells_; }

 private:
  std::string frame_name(unsigned number) const;

  pc::Machine& machine_;
  std::vector<pc::Key> keys_;
  std::size_t next_key_ = 0;
  std::optional<std::string> frames_dir_;
  int name_digits_;
  unsigned frames_saved_ = 0;
  unsigned bells_ = 0;
};

}  // namespace host
