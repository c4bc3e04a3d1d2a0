#pragma once
// Text that arrives from outside the editor (a drop, the primary selection) as the buffer takes
// it: decoded by its target (STRING is Latin-1, every other text target UTF-8 with U+FFFD for each
// bad sequence, cut at the first NUL as the clipboard does), every CR LF and lone CR made an LF.
//
// Any thread.

#include <string_view>

#include "ustring.h"

ustring dropped_text(std::string_view bytes, std::string_view target);
