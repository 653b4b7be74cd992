// The one scaler of the terminal's views: a frame as palette indices, enlarged by a whole
// number for the image views, or averaged down to any size for the symbol views.
#pragma once

#include <cstdint>
#include <vector>

#include "host/render/frame.hpp"

namespace host {

// The renderer's palette indices turned into distinct colours, each an index into a palette of
// the colours in the order they first appear: a palette may hold one colour more than once,
// and what the terminal is told (how many colour registers a sixel image needs) counts colours,
// not registers.
IndexedFrame distinct_colours(const IndexedFrame& frame);

// Each pixel a `factor` x `factor` block.
IndexedFrame enlarged(const IndexedFrame& image, unsigned factor);

// The largest whole number by which `width` x `height` fits in `area_width` x `area_height`
// (0 when it doesn't fit at all).
unsigned whole_scale(unsigned width, unsigned height, unsigned area_width, unsigned area_height);

// The frame at `width` x `height` RGB pixels, each the average of the frame's pixels under it
// (by area, so that a whole-number ratio takes whole pixels and blends nothing).
std::vector<std::uint8_t> averaged(const Frame& frame, unsigned width, unsigned height);

// The frame averaged down to `width` x `height` (as a monitor shows a picture smaller than its
// pixels), in at most `most_colours` (2..256) colours: the averages themselves where there are
// no more, else as many colours chosen by median cut, each pixel the one of its group.
IndexedFrame reduced(const Frame& frame, unsigned width, unsigned height, unsigned most_colours);

}  // namespace host
