#pragma once
// The viewer's archive over the mail engine.

#include <memory>

#include "ui/viewer_archive.h"

namespace vt_ui {

/// A closed archive object of the mail engine, behind the viewer's interface.
std::unique_ptr<ViewerArchive> MakeEngineArchive();

}  // namespace vt_ui
