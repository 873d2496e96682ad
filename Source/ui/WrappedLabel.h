#pragma once

#include <wx/string.h>

class wxStaticText;

namespace ui {

// Narrower than this, wrapping would give one word per line: such a width
// leaves a label as it stands.
inline constexpr int kMinWrapWidth = 100;

// Sets `label` to `text` broken into lines of at most `width` pixels (at word
// boundaries). Wrap() writes its breaks into the label, so a label that
// follows its window's width is always re-wrapped from its original text:
// wrapping the wrapped label again could only ever narrow it.
void setWrappedLabel(wxStaticText& label, const wxString& text, int width);

} // namespace ui
