#pragma once

#include <exception>
#include <string>

// What a failure to open a window or to start says to the user, in a few words: the kit's own
// exceptions carry a whole sentence; the runtime's running out of memory says only its type.
std::string DescribeFailure(const std::exception& failure);
