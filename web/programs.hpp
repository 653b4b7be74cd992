// The three DOS programs as the web build holds them, each MAIN in its own namespace.
#pragma once

namespace vnxview_program {
int MAIN(int argc, char* argv[]);
}
namespace selfshow_program {
int MAIN(int argc, char* argv[]);
}
namespace pcxconv_program {
int MAIN(int argc, char* argv[]);
}
