#pragma once
// The viewer's archive over the mail engine.

#include <memory>
#include <string>

#include "ui/viewer_archive.h"

namespace vt_ui {

/// A closed archive object of the mail engine, behind the viewer's interface.
std::unique_ptr<ViewerArchive> MakeEngineArchive();

/// What the window says when the engine cannot open `path`: the engine's
/// own texts as they are; a text of the archive library itself goes to the
/// log, and the user reads that the file is no archive (a 0-byte file, or
/// one without the archive signature) or that it cannot be read.
std::string OpenErrorForUser(const std::wstring& path, const std::string& engineText);

}  // namespace vt_ui
