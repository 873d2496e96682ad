#include "ui/Logo.h"

namespace ui {

// Drawn with plain shapes only (rect, circle) so every SVG renderer the
// toolkit may use draws it the same way. The strings thicken towards the
// bottom like a guitar's low strings; the marked note sits on one of them.
const char kLogoSvg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 256 256" width="256" height="256">
  <rect x="8" y="8" width="240" height="240" rx="48" ry="48" fill="#1d3557"/>
  <rect x="28" y="60" width="200" height="136" rx="8" ry="8" fill="#8d5a34"/>
  <rect x="28" y="60" width="14" height="136" fill="#f1e6cf"/>
  <rect x="86" y="60" width="6" height="136" fill="#c9ced6"/>
  <rect x="140" y="60" width="6" height="136" fill="#c9ced6"/>
  <rect x="190" y="60" width="6" height="136" fill="#c9ced6"/>
  <circle cx="116" cy="128" r="7" fill="#e9dcc0"/>
  <rect x="28" y="71" width="200" height="3" fill="#f4f4f4"/>
  <rect x="28" y="93" width="200" height="3" fill="#f4f4f4"/>
  <rect x="28" y="115" width="200" height="4" fill="#f4f4f4"/>
  <rect x="28" y="137" width="200" height="4" fill="#e3c892"/>
  <rect x="28" y="159" width="200" height="5" fill="#e3c892"/>
  <rect x="28" y="181" width="200" height="6" fill="#e3c892"/>
  <circle cx="168" cy="139" r="19" fill="#ffb703" stroke="#ffffff" stroke-width="5"/>
</svg>
)svg";

} // namespace ui
