// pcxconv's main module in a namespace of its own: the three programs share one WebAssembly
// module, and each keeps its own MAIN and globals there. Its headers come first, outside the
// namespace, so that its own includes of them are no-ops; its loader is only its own and is
// built as it is.
#include <cerrno>
#include <cstring>

#include "pc/dos/conio.hpp"
#include "pc/dos/dos.hpp"
#include "pc/dos/stdio.hpp"
#include "pcxconv/load_pcx.hpp"

namespace pcxconv_program {
#include "pcxconv/main.cpp"
}  // namespace pcxconv_program
