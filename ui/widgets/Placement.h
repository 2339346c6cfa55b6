#pragma once

class QWidget;

/// Moves the top-level `window` to the centre of its owner's window, or of its screen when it
/// has no visible owner.
void centreOnOwner(QWidget *window);
