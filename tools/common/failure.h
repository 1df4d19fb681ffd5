// One line saying what went wrong, for the user: every part of the tool
// throws it, and the command prints it.
#pragma once

#include <stdexcept>

namespace kotool {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace kotool
