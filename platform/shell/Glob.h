#pragma once

#include <string_view>

namespace VELMOR::SHELL {

// Whole-text glob match: `*` stands for any run of characters (the empty run included),
// every other character stands for itself. Case counts. Linear in practice: the
// classic single-backtrack-point algorithm, no recursion.
bool globMatch(std::string_view pattern, std::string_view text);

}  // namespace VELMOR::SHELL
