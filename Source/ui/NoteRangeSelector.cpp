/*
 * Fills two choices with the same note names in rising pitch, so comparing selection positions
 * compares pitches, which isValid relies on. The constructor selects the given names, binds both
 * choices to onChoiceChanged and keeps the warning hidden. Each later user change re-checks the
 * order, shows or hides the warning, lays the panel out again and then calls onChanged.
 */
#include "ui/NoteRangeSelector.h"

#include "core/NoteNames.h"
#include "ui/Fonts.h"

#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace ui {

namespace {
const wxColour kWarningColour(255, 165, 0);
}

NoteRangeSelector::NoteRangeSelector(wxWindow* parent, const std::string& from, const std::string& to)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel")
{
    fromLabel = new wxStaticText(this, wxID_ANY, "From");
    toLabel = new wxStaticText(this, wxID_ANY, "To");

    fromChoice = new wxChoice(this, wxID_ANY);
    toChoice = new wxChoice(this, wxID_ANY);

    // Entries in rising pitch, so a position orders the notes.
    const std::int32_t lowest = noteNameToMidi("E2");
    const std::int32_t highest = noteNameToMidi("E7");
    int fromIndex = 0;
    // The defaults are the first entry, E2, and the last, E7; a name the loop never matches leaves
    // them in place.
    int toIndex = highest - lowest;
    for (std::int32_t midi = lowest; midi <= highest; ++midi) {
        const std::string name = midiNoteToName(midi);
        // An entry's position equals its offset from the lowest note, because both choices append
        // in the same order.
        const int index = midi - lowest;
        fromChoice->Append(wxString::FromUTF8(name));
        toChoice->Append(wxString::FromUTF8(name));
        if (name == from)
            fromIndex = index;
        if (name == to)
            toIndex = index;
    }
    fromChoice->SetSelection(fromIndex);
    toChoice->SetSelection(toIndex);

    fromChoice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { onChoiceChanged(); });
    toChoice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { onChoiceChanged(); });

    errorText = new wxStaticText(this, wxID_ANY, "'From' note must not be higher than 'To' note",
                                 wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    errorText->SetFont(makeFont(9, false));
    errorText->SetForegroundColour(kWarningColour);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(fromLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    row->Add(fromChoice, 0, wxALIGN_CENTER_VERTICAL, 0);
    row->AddSpacer(16);
    row->Add(toLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    row->Add(toChoice, 0, wxALIGN_CENTER_VERTICAL, 0);

    auto* root = new wxBoxSizer(wxVERTICAL);
    root->Add(row, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    // wxEXPAND stretches the warning across the panel so its centred alignment centres the text
    // under the row.
    root->Add(errorText, 0, wxEXPAND | wxTOP, 4);
    SetSizer(root);

    // The warning follows the user's changes only, not the saved pair.
    errorText->Hide();
}

NoteRangeSelector::~NoteRangeSelector() = default;

bool NoteRangeSelector::isValid() const
{
    const int fromIndex = fromChoice->GetSelection();
    const int toIndex = toChoice->GetSelection();
    // A choice without a selection never counts as a valid range.
    if (fromIndex == wxNOT_FOUND || toIndex == wxNOT_FOUND)
        return false;
    // Equal notes form a valid one-note range; From at position 5 with To at position 3 is
    // reversed.
    return fromIndex <= toIndex;
}

std::string NoteRangeSelector::fromNote() const
{
    return fromChoice->GetStringSelection().utf8_string();
}

std::string NoteRangeSelector::toNote() const
{
    return toChoice->GetStringSelection().utf8_string();
}

void NoteRangeSelector::onChoiceChanged()
{
    // Layout is needed because showing or hiding the warning changes the panel's height.
    errorText->Show(!isValid());
    Layout();
    // onChanged runs after the warning is updated, so isValid inside it gives the same answer the
    // user sees.
    if (onChanged)
        onChanged();
}

} // namespace ui
