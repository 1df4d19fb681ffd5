// An effect streamed through a picture in bands of rows: the rows come from
// a reader (a decoder), each band goes through the effect's export on DCs of
// its own size, with the rows around it the effect needs, and leaves for a
// writer (an encoder), so that a picture is never held whole where a band
// serves.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "effects.h"
#include "rows.h"

namespace kotool {

// How many rows a band of a picture `width` wide holds: a quarter of a
// million pixels, about a megabyte, which stays in the cache between the
// decoder, the effect and the encoder.
int BandRows(int width);

// Runs an effect that streams (BandRuleOf) over a picture of `width` x
// `height`, read and written in bands of about `bandRows` rows (made a
// multiple of the effect's step); the alpha plane, when `alpha`, goes
// through unchanged.  The result is the whole picture's, row for row.
void RunInBands(const Effect &effect, const std::map<std::string, std::string> &values, int width, int height,
                bool alpha, int bandRows, const RowReader &read, const RowWriter &write);

}  // namespace kotool
