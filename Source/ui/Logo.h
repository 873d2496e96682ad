#pragma once

namespace ui {

// The program's logo as an SVG document (view box 0 0 256 256, ASCII): a
// fretboard with one marked note on a rounded dark-blue tile. The about page
// shows it; the main window renders it for its icons.
extern const char kLogoSvg[];

} // namespace ui
