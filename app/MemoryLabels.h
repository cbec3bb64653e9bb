#pragma once

#include <array>
#include <functional>
#include <string>

#include "platform/SupportDefs.h"

// The three marks of the label strip, in whole megabytes of pages of kPageSizeBytes: three
// quarters, one half and one quarter of physical memory, top to bottom, for any page count >= 0.
// The values are those of the 32-bit formula wherever that one does not overflow (multiplication
// first, each division truncating).
std::array<int64, 3> MemoryLabelMegabytes(int64 maxPages);

// Whether a label text fits its frame whole in the font it is drawn with.
using LabelFits = std::function<bool(const std::string& text)>;

// The text of one label, the first of these that fits:
//  1. the exact amount, "%dMB";
//  2. gigabytes rounded to one decimal, "7.8GB", written without the decimal when it is 0
//     ("12GB" for 12288 MB); only from 1.0 GB on;
//  3. whole gigabytes, "12GB" for 11.7 GB; only from 10 GB on;
//  4. and 5. the same two in terabytes, then in petabytes and exabytes.
// So a number with a decimal is never below 1 and one without never below 10: every shortened
// text is within 5.3 % (0.5 / 9.5) of the exact amount. If none fits, the shortest of them.
std::string MemoryLabelText(int64 megabytes, const LabelFits& fits);
