// Select Graphic Rendition: the colours and style given to new characters.
#pragma once

#include "cell.hpp"
#include "parser.hpp"

namespace corvane::term {

// Applies the parameters of CSI ... m to `attrs`, in order. An extended colour
// that cannot be completed ends the sequence; what came before it stays.
void apply_sgr(CellAttrs& attrs, const SequenceParams& params);

}  // namespace corvane::term
