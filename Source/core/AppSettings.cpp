#include "core/AppSettings.h"

void AppSettings::load() {}

bool AppSettings::save() const { return false; }

wxString settingsFilePath() { return wxString(); }
