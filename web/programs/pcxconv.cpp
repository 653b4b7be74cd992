// pcxconv, its main module and its loader, in a namespace of its own: the three programs share
// one WebAssembly module, and each keeps its own MAIN and globals there. The headers it shares
// with the others come first, outside the namespace, so that its own includes of them are
// no-ops; its own header is declared inside.
#include <cerrno>
#include <cstring>

#include "display/display.hpp"
#include "pc/dos/conio.hpp"
#include "pc/dos/dos.hpp"
#include "pc/dos/stdio.hpp"

namespace pcxconv_program {
#include "pcxconv/load_pcx.cpp"
#include "pcxconv/main.cpp"
}  // namespace pcxconv_program
