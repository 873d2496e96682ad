#include "core/DetectionConfig.h"

#include "core/IniFile.h"

#include <wx/filefn.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

namespace {

bool isTrimmedSpace(wxUniChar c)
{
    const auto code = c.GetValue();
    return code == ' ' || code == '\t' || code == '\n' || code == '\v' || code == '\f' || code == '\r';
}

// Removes ASCII white space at both ends; every other character stays.
std::string trimmedUtf8(const wxString& text)
{
    size_t end = text.length();
    while (end > 0 && isTrimmedSpace(text[end - 1]))
        --end;
    size_t begin = 0;
    while (begin < end && isTrimmedSpace(text[begin]))
        ++begin;
    return text.substr(begin, end - begin).utf8_string();
}

// A whole base-10 integer with an optional sign that fits 64 signed bits.
std::optional<std::int64_t> parseInteger(std::string_view text)
{
    const bool plus = !text.empty() && text.front() == '+';
    const std::string_view number = plus ? text.substr(1) : text; // from_chars takes no plus sign
    const bool minus = !plus && !number.empty() && number.front() == '-';
    const std::string_view digits = minus ? number.substr(1) : number;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return value;
}

// Rounds to the nearest float; beyond the float range gives an infinity
// (a plain cast of such a double would be undefined behaviour).
float toNearestFloat(double value)
{
    // Half an ulp above FLT_MAX: from here on, rounding to nearest overflows.
    constexpr double kOverflowEdge = 0x1.ffffffp127;
    if (std::fabs(value) >= kOverflowEdge && std::isfinite(value))
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

std::optional<float> parseFloat(const wxString& trimmed)
{
    double value = 0.0;
    if (!trimmed.ToCDouble(&value))
        return std::nullopt;
    return toNearestFloat(value);
}

template <typename Number> std::string boundText(Number bound)
{
    if constexpr (std::is_floating_point_v<Number>)
        return formatFloat(bound);
    else
        return std::to_string(bound);
}

// The shared steps of every readConfigValue: read, trim, parse, range test,
// store. `parse` turns the trimmed text into the field's type or nothing.
template <typename Number, typename Parse>
void readEntry(const wxConfigBase& config, const wxString& key, Number& field, Number lower,
               Number upper, std::vector<std::string>& issues, Parse parse)
{
    wxString raw;
    if (!config.Read(key, &raw))
        return;
    const std::string text = trimmedUtf8(raw);
    const std::string keyText = key.utf8_string();
    const std::optional<Number> value = parse(text);
    if (!value) {
        issues.push_back(keyText + " = \"" + text + "\" is not a valid number, using the default");
        return;
    }
    if (!(lower <= *value && *value <= upper)) {
        issues.push_back(keyText + " = " + text + " is out of range [" + boundText(lower) + ", "
                         + boundText(upper) + "], using the default");
        return;
    }
    field = *value;
}

// Parses an integer and keeps it only when the field's type can hold it.
template <typename Integer> std::optional<Integer> parseIntegerAs(const std::string& text)
{
    const auto value = parseInteger(text);
    if (!value)
        return std::nullopt;
    if constexpr (std::is_signed_v<Integer>) {
        if (*value < std::numeric_limits<Integer>::min() || *value > std::numeric_limits<Integer>::max())
            return std::nullopt;
    } else {
        if (*value < 0 || static_cast<std::uint64_t>(*value) > std::numeric_limits<Integer>::max())
            return std::nullopt;
    }
    return static_cast<Integer>(*value);
}

template <typename Integer>
void readIntegerEntry(const wxConfigBase& config, const wxString& key, Integer& field, Integer lower,
                      Integer upper, std::vector<std::string>& issues)
{
    readEntry(config, key, field, lower, upper, issues, parseIntegerAs<Integer>);
}

} // namespace

void readConfigValue(const wxConfigBase& config, const wxString& key, std::uint32_t& field,
                     std::uint32_t lower, std::uint32_t upper, std::vector<std::string>& issues)
{
    readIntegerEntry(config, key, field, lower, upper, issues);
}

void readConfigValue(const wxConfigBase& config, const wxString& key, std::uint64_t& field,
                     std::uint64_t lower, std::uint64_t upper, std::vector<std::string>& issues)
{
    readIntegerEntry(config, key, field, lower, upper, issues);
}

void readConfigValue(const wxConfigBase& config, const wxString& key, std::int32_t& field,
                     std::int32_t lower, std::int32_t upper, std::vector<std::string>& issues)
{
    readIntegerEntry(config, key, field, lower, upper, issues);
}

void readConfigValue(const wxConfigBase& config, const wxString& key, float& field, float lower,
                     float upper, std::vector<std::string>& issues)
{
    readEntry(config, key, field, lower, upper, issues,
              [](const std::string& text) { return parseFloat(wxString::FromUTF8(text)); });
}

std::string formatFloat(float value)
{
    return wxString::Format("%g", static_cast<double>(value)).utf8_string();
}

DetectionConfig loadDetectionConfig(const wxString& path, std::vector<std::string>& issues)
{
    DetectionConfig config;
    if (!wxFileExists(path))
        return config;

    const IniFile ini = openIniFile(path); // read only: the user's file is never rewritten
    if (ini.state == IniFileState::TooLarge || ini.state == IniFileState::TooDeep) {
        // Not parsed at all, so every entry keeps its default; one line says why.
        issues.push_back("the whole file: " + describeIniFileState(ini.state) + ", using the defaults");
        return config;
    }
    const auto& file = ini.config;

    // OverlapDenominator starts at 2: with 1 the onset frames would never advance.
    readConfigValue(*file, "/OnsetDetection/OverlapDenominator", config.overlapDenominator,
                    kMinOverlapDenominator, 1024u, issues);
    readConfigValue(*file, "/OnsetDetection/AmplitudeAcceptanceThreshold",
                    config.amplitudeAcceptanceThreshold, 1e-9f, 1.0f, issues);
    readConfigValue(*file, "/OnsetDetection/SmoothingWindowSize", config.smoothingWindowSize,
                    std::uint64_t{1}, std::uint64_t{100}, issues);
    readConfigValue(*file, "/OnsetDetection/AdaptiveThresholdOffset", config.adaptiveThresholdOffset,
                    0.0f, 1000.0f, issues);
    readConfigValue(*file, "/OnsetDetection/PastMklMeanUpdateRate", config.pastMklMeanUpdateRate,
                    0.0001f, 1.0f, issues);
    readConfigValue(*file, "/OnsetDetection/SamplesToSkipAfterOnset", config.samplesToSkipAfterOnset,
                    std::uint64_t{0}, std::uint64_t{65536}, issues);
    readConfigValue(*file, "/NoteDetection/NoteToNoiseRatioThreshold",
                    config.noteToNoiseRatioThreshold, 0.0f, 1.0f, issues);
    readConfigValue(*file, "/Session/NotesPerSession", config.notesPerSession, std::int32_t{1},
                    std::int32_t{1000}, issues);
    return config;
}
