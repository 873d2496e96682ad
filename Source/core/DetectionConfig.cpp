#include "core/DetectionConfig.h"

DetectionConfig loadDetectionConfig(const wxString&, std::vector<std::string>&) { return {}; }

std::string formatFloat(float) { return {}; }
