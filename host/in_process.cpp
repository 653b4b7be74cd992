// Programs run in process on a freshly reset stand-in PC, and what they printed, escaped.
#include "host/in_process.hpp"

#include "common/printable.hpp"

namespace host {

ProgramStart program_start(std::string program_path, const std::vector<std::string>& arguments, bool show,
                           std::optional<std::uint64_t> far_heap) {
  ProgramStart start;
  start.args.push_back(std::move(program_path));
  start.args.insert(start.args.end(), arguments.begin(), arguments.end());
  if (show) start.dos.environment["PCXSHOW"] = "1";
  start.dos.far_heap = far_heap;
  return start;
}

int run_in_process(ProgramMain main, std::vector<std::string> args, pc::Host& host, const DosStart& start) {
  pc::Machine& machine = pc::reset_machine();
  machine.dos.program_path = args.front();
  machine.dos.environment = start.environment;
  if (start.far_heap) machine.dos.far_heap_free = *start.far_heap;
  // The argument vector ends with a null pointer, as C gives it; argc leaves the null out.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  machine.attach(host);
  int status = 0;
  try {
    status = main(static_cast<int>(argv.size() - 1), argv.data());
  } catch (const pc::ProcessExit& exit) {
    status = exit.status;
  } catch (...) {
    machine.detach();
    throw;
  }
  machine.detach();
  return status;
}

// The programs print the names they were given as they are; shown, they are escaped.
std::string shown_output(const pc::Machine& machine) { return printable(machine.dos.standard_output, LineBreaks::kKept); }

std::string shown_errors(const pc::Machine& machine, const char* program_name, const std::string& failure) {
  std::string shown = printable(machine.dos.standard_error, LineBreaks::kKept);
  if (!failure.empty()) shown += std::string(program_name) + ": " + printable(failure) + "\n";
  return shown;
}

}  // namespace host
