// The whole art of a file as one picture: every row, drawn by the one renderer with the adapter
// as the viewer set it up (its palette, font, cell width and backgrounds), 16 pixel lines a row.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <span>
#include <string>

#include "formats/art_file.hpp"
#include "pc/vga/adapter.hpp"
#include "writer/output.hpp"

namespace host {

using art_file::ArtLayout;
using art_file::ArtRows;

// Writes the rows, read through `read` (offsets counted from the rows' start), as a palette-indexed PNG to `out`, each pixel enlarged to `scale` by `scale`,
// and commits it. The rows go through text memory a screenful at a time, so the memory needed
// doesn't grow with the art; a last incomplete row is completed with zero bytes, as the screen
// buffer would be. False with `error` on failure (nothing of `out` is then kept), and so when
// `unchanged` says, once every row is drawn, that what they were read from changed meanwhile.
bool export_art(const pc::vga::Adapter& adapter, const ArtRows& rows, const art_file::ReadAt& read,
                const std::function<bool()>& unchanged, writer::Output& out, unsigned scale, std::string& error);

// An art file opened for export: its descriptor and where its rows lie.
class ArtFile {
 public:
  ArtFile() = default;
  ~ArtFile();
  ArtFile(const ArtFile&) = delete;
  ArtFile& operator=(const ArtFile&) = delete;

  // False with `error` when the file can't be read (missing, a directory, no permission) or is
  // not a regular file: the art is read where it lies, and a pipe, a FIFO or a device has no
  // place to seek to.
  bool open(const std::string& path, ArtLayout layout, std::string& error);
  // Whether the file was cut, grown or written since it was opened: what was read from it may
  // then be a mixture of two files.
  bool changed() const;
  const ArtRows& rows() const { return rows_; }
  std::uint64_t size() const { return size_; }
  art_file::ReadAt reader() const;  // offsets counted from the start of the rows
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  writer::Protection protection_;
  std::uint64_t size_ = 0;
  struct timespec modified_ {};
  ArtRows rows_;
};

}  // namespace host
