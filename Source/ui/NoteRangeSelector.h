#pragma once

#include <wx/panel.h>

#include <functional>
#include <string>

class wxChoice;
class wxStaticText;

namespace ui {

// "From" and "To" choices over every note of the guitar range (E2 to E7) and
// an orange warning line, shown while the user leaves the range reversed.
class NoteRangeSelector : public wxPanel {
public:
    // from, to: UTF-8 note names to select; a name outside the list selects
    // E2 for From and E7 for To.
    NoteRangeSelector(wxWindow* parent, const std::string& from, const std::string& to);
    ~NoteRangeSelector() override;

    // Both choices have a selection and From does not stand above To.
    bool isValid() const;

    // The selected names as UTF-8, empty when a choice has no selection.
    std::string fromNote() const;
    std::string toNote() const;

    // Called after either choice changed; may be left empty.
    std::function<void()> onChanged;

private:
    void onChoiceChanged();

    wxStaticText* fromLabel = nullptr;
    wxChoice* fromChoice = nullptr;
    wxStaticText* toLabel = nullptr;
    wxChoice* toChoice = nullptr;
    wxStaticText* errorText = nullptr;
};

} // namespace ui
