#include "core/IniFile.h"

#include "NestedGroups.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The toolkit drops the backslash of an escaped character before it splits a
// header into groups, so "\/" nests a group as "/" does, and the depth limit
// counts both. A file at the limit is parsed, and the toolkit's own lookup of
// its deepest entry shows how deep the header really nests.
TEST(IniFile, GroupsNestedPastTheLimitWithPlainOrEscapedSlashesAreNotParsed)
{
    // The toolkit's path of the deepest group: the names joined by `step`.
    const auto deepest = [](int levels, const std::string& step) {
        std::string path = "/a";
        for (int i = 1; i < levels; ++i)
            path += step + "a";
        return path;
    };
    const int limit = kMaxIniGroupDepth;
    const struct {
        const char* what;
        std::string text;
        IniFileState state;
        std::optional<std::string> deepestGroup;
    } cases[] = {
        {"plain slashes, at the limit", nestedGroup(limit, "/"), IniFileState::Read, deepest(limit, "/")},
        {"plain slashes, past it", nestedGroup(limit + 1, "/"), IniFileState::TooDeep, {}},
        {"escaped slashes, at the limit", nestedGroup(limit, "\\/"), IniFileState::Read, deepest(limit, "/")},
        {"escaped slashes, past it", nestedGroup(limit + 1, "\\/"), IniFileState::TooDeep, {}},
        {"escaped slashes, 10,900 levels in 32,700 bytes", nestedGroup(10900, "\\/"), IniFileState::TooDeep, {}},
        {"an escaped backslash, then a slash, at the limit", nestedGroup(limit, "\\\\/"), IniFileState::Read,
         deepest(limit, "\\/")},
        {"an escaped backslash, then a slash, past it", nestedGroup(limit + 1, "\\\\/"), IniFileState::TooDeep, {}},
        {"an escaped backslash, then an escaped slash, at the limit", nestedGroup(limit, "\\\\\\/"),
         IniFileState::Read, deepest(limit, "\\/")},
        {"an escaped backslash, then an escaped slash, past it", nestedGroup(limit + 1, "\\\\\\/"),
         IniFileState::TooDeep, {}},
    };
    TempFolder temp;
    const auto path = temp.path() / "test.ini";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, c.text);
        const IniFile file = openIniFile(wxString::FromUTF8(path.string()));
        EXPECT_EQ(file.state, c.state);
        if (c.deepestGroup)
            EXPECT_TRUE(file.config->HasEntry(wxString::FromUTF8(*c.deepestGroup + "/Key"))) << *c.deepestGroup;
        else
            EXPECT_EQ(file.config->GetNumberOfGroups(), 0u);
    }
}

} // namespace
