#pragma once
// Compares what the renderer draws of a view tree with a stored image under
// tests/fixtures/snapshots, with the host's tolerance for antialiasing.
// ORNIVO_UPDATE_SNAPSHOTS=1 writes the images anew (look at them before committing).

#include <string>

#include "platform/ui/View.h"

namespace testsupport {

// Stored at half the device's points: small files, and still every edge and glyph.
inline constexpr double kSnapshotScale = 0.5;

void expectSnapshot(ui::View& root, const std::string& name, double scale = kSnapshotScale);

}  // namespace testsupport
