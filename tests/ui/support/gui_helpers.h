#pragma once
// Helpers of the window tests: the toolkit, an event pump and screenshots.

#include <functional>
#include <string>

namespace vt_gui {

bool StartToolkitForTest();

/// Dispatches events until `done` is true or the time passes; false on time-out.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);

void Pump(int ms);

/// Runs a shell command; its standard output and error.
std::string Shell(const std::string& command);

/// The whole screen into a PNG file.
bool Screenshot(const std::string& file);

}  // namespace vt_gui
