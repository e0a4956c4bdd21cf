#pragma once

// The script of the scriptable stand-in programs (the fake engine and the fake
// scanner): one action a line, its argument after the first space, and text
// arguments that may name the last request's id and bytes a line cannot hold.
#include <string>
#include <vector>

namespace VELMOR::TEST {

struct ScriptStep {
  std::string action;
  std::string argument;  // empty when the line has no space
};

// The steps of the script file at `path`, in order; none when it cannot be read.
std::vector<ScriptStep> readScript(const std::string& path);

// `text` with {id} replaced by `id` and \r \n \\ \xHH decoded.
std::string decodeScriptText(const std::string& text, const std::string& id);

}  // namespace VELMOR::TEST
